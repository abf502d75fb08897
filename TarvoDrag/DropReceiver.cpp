/*
 * Turns a drop onto the shelf into stored items. `accept` tries file promises first, then file
 * URLs, then a single item from image data, rich text, a link or plain text, and stops at the
 * first kind that yields anything; all store writes of one drop happen inside one burst. A
 * promised file first stands on the shelf as a placeholder in the receiving state, with a
 * `Promise` entry in `m_promises` under its serial and a timeout. Whichever comes first, the
 * answer or the timeout, erases the entry and completes, fails or replaces the placeholder;
 * answers come in on `m_operationQueue` and are reposted to the main thread, guarded by `m_alive`.
 * Content that is already held collapses onto the existing item, both at `take` and when a promise
 * settles.
 */
#include "DropReceiver.h"

#include "FileCopier.h"
#include "StoredName.h"

#include "TarvoConvert/ConversionError.h"
#include "TarvoConvert/TextConverter.h"
#include "TarvoCore/AtomicFile.h"
#include "TarvoCore/ContentHash.h"
#include "TarvoCore/FileError.h"
#include "TarvoCore/Files.h"
#include "TarvoCore/ItemStore.h"
#include "TarvoCore/Json.h"
#include "TarvoCore/L10n.h"
#include "TarvoCore/Log.h"
#include "TarvoCore/UniformType.h"
#include "TarvoPlatform/Clock.h"
#include "TarvoPlatform/FilePromiseReceiver.h"
#include "TarvoPlatform/Pasteboard.h"
#include "TarvoPlatform/TypeMapping.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTextBoundaryFinder>

#include <cmath>
#include <sys/stat.h>

namespace tarvo {

// One pending promised file, kept in `m_promises` under its serial; erasing the entry drops the
// timeout with it, so the timeout lives no longer than the entry.
struct DropReceiver::Promise {
    std::unique_ptr<ScheduledWork> timeout;
    // Taken from the receiver's first file name and used when the answered file has no name of its
    // own.
    QString fallbackName;
    // What the drop offered besides its promised files, taken when the
    // promise cannot be kept.
    std::optional<Item> instead;
};

namespace {

// The last component of a local path, also for a folder given with a
// trailing slash.
QString lastPathComponent(const QString& path) {
    // `cleanPath` drops the trailing slash first, so "/tmp/Photos/" gives "Photos" rather than an
    // empty name.
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

// Data that is present but empty counts as absent, so an empty PNG lets acceptImageData fall
// through to TIFF.
std::optional<QByteArray> nonEmpty(std::optional<QByteArray> data) {
    if (data && data->isEmpty())
        return std::nullopt;
    return data;
}

// Decodes through Qt's TIFF reader and re-encodes as PNG; any failure gives nullopt, which
// acceptImageData turns into a FileError so its folder is removed.
std::optional<QByteArray> pngFromTIFF(const QByteArray& tiff) {
    QImage image;
    if (!image.loadFromData(tiff, "TIFF") || image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}

// Counts user-perceived characters, so an emoji or an accented letter is one.
std::vector<qsizetype> graphemeBoundaries(const QString& text) {
    std::vector<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        bounds.push_back(at);
    return bounds;
}

// Unlike QString::trimmed, this strips only spaces and tabs; line breaks and other whitespace
// stay.
QString trimmedSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

DropReceiver::DropReceiver(ItemStore& store, Clock& clock) : m_store(store), m_clock(clock) {
    m_operationQueue.setObjectName(QStringLiteral("com.tarvoapp.Tarvo.promises"));
    m_copyQueue.setObjectName(QStringLiteral("com.tarvoapp.Tarvo.drops"));
    // With a two-thread limit, at most two copy jobs run at the same time.
    m_copyQueue.setMaxThreadCount(2);
}

DropReceiver::~DropReceiver() {
    *m_alive = false;
    m_promises.clear(); // cancels every timeout
    // Waits for the workers so none of them outlives the receiver it calls back into.
    m_operationQueue.waitForDone();
    m_copyQueue.waitForDone();
}

// --- helpers -----------------------------------------------------------------

Item DropReceiver::newItem(const QUuid& id, const std::optional<QString>& source) const {
    // Every new item starts ready, unpinned and stamped with the clock's current time; callers
    // then set its payload, name and hash.
    Item item;
    item.id = id;
    item.state = ItemState::ready();
    item.sourceBundleID = source;
    item.addedAt = m_clock.now();
    item.pinned = false;
    return item;
}

void DropReceiver::removeFolder(const QUuid& id) {
    m_store.discardItemDirectory(id);
}

// The item the store now holds for this content: the new one, or the one that
// was already there. A failed write of the store leaves nothing behind.
std::optional<Item> DropReceiver::take(const Item& item) {
    const ItemStore::AddResult result = m_store.add(item);
    if (result.is<ItemStore::AddResult::Failed>()) {
        removeFolder(item.id);
        return std::nullopt;
    }
    // On a duplicate the new folder is discarded, and the item already held is returned and noted
    // in `m_heldBefore`.
    if (result.is<ItemStore::AddResult::Duplicate>()) {
        removeFolder(item.id);
        m_heldBefore.insert(result.item().id);
    }
    return result.item();
}

// --- accept ------------------------------------------------------------------

std::vector<Item> DropReceiver::accept(const Pasteboard& pasteboard,
                                       const std::optional<QString>& sourceBundleID) {
    // `m_heldBefore` describes one drop only.
    m_heldBefore.clear();
    std::vector<Item> result;
    {
        // The items of one drop share one index write, not one each.
        const ItemStore::Burst burst(m_store);
        // File URLs are read only when no promise produced a placeholder, and the single kinds
        // only when neither produced anything.
        result = acceptPromises(pasteboard, sourceBundleID);
        if (result.empty()) {
            result = m_copiesOnWorker ? acceptFileURLsOnWorker(pasteboard, sourceBundleID)
                                      : acceptFileURLs(pasteboard, sourceBundleID);
        }
        if (result.empty()) {
            using Single = std::optional<Item> (DropReceiver::*)(const Pasteboard&,
                                                                 const std::optional<QString>&);
            // The order sets the precedence: a drop that carries both image data and text becomes
            // only an image item.
            for (Single kind : {&DropReceiver::acceptImageData, &DropReceiver::acceptRichText,
                                &DropReceiver::acceptURL, &DropReceiver::acceptString}) {
                if (std::optional<Item> item = (this->*kind)(pasteboard, sourceBundleID)) {
                    result.push_back(std::move(*item));
                    break;
                }
            }
        }
    }
    // Runs after the burst's scope has closed, and only when something was taken.
    if (!result.empty() && onItemsAdded)
        onItemsAdded(result);
    return result;
}

std::vector<Item> DropReceiver::acceptPromises(const Pasteboard& pasteboard,
                                               const std::optional<QString>& source) {
    const std::vector<std::shared_ptr<FilePromiseReceiver>> receivers =
        pasteboard.readFilePromiseReceivers();
    // Without promises the result is empty, so accept goes on to file URLs.
    if (receivers.empty())
        return {};
    // Read now: the pasteboard is gone by the time a promise is answered.
    const std::optional<Item> instead = offeredBesidePromises(pasteboard, source);
    std::vector<Item> placeholders;
    for (const std::shared_ptr<FilePromiseReceiver>& receiver : receivers) {
        const QUuid id = QUuid::createUuid();
        const QStringList names = receiver->fileNames();
        // For names {"/x/Report.pdf"} the fallback is "Report.pdf"; with no names, or a name of
        // "." or "..", it is "File".
        QString fallbackName = names.isEmpty() ? QString() : lastPathComponent(names.first());
        if (fallbackName.isEmpty() || fallbackName == QLatin1String(".") ||
            fallbackName == QLatin1String(".."))
            fallbackName = QStringLiteral("File");

        QString folder;
        try {
            folder = m_store.makeItemDirectory(id);
        } catch (const FileError&) {
            // A folder that cannot be made skips only this promise; the others are still received.
            continue;
        }
        Item placeholder = newItem(id, source);
        placeholder.payload = ItemPayload::file(StoredName::forDroppedName(fallbackName));
        placeholder.state = ItemState::receiving();
        placeholder.displayName = fallbackName;
        // A hash unique to this placeholder; it is replaced by the real file's hash in complete,
        // or by the offered item's hash in broken.
        placeholder.contentHash = QStringLiteral("pending-") + json::uuidText(id);

        const ItemStore::AddResult result = m_store.add(placeholder);
        if (result.is<ItemStore::AddResult::Failed>()) {
            removeFolder(id);
            continue;
        }
        // Only a newly added placeholder gets a receiver.
        if (!result.is<ItemStore::AddResult::Added>())
            continue;
        placeholders.push_back(placeholder);
        // Runs after the store holds the placeholder, because answers and timeouts look the
        // placeholder up by its id.
        receive(*receiver, folder, id, fallbackName, instead);
    }
    return placeholders;
}

std::vector<Item> DropReceiver::acceptFileURLs(const Pasteboard& pasteboard,
                                               const std::optional<QString>& source) {
    std::vector<Item> taken;
    for (const QUrl& url : pasteboard.readURLs(true)) {
        const QString path = url.toLocalFile();
        // Content already on the shelf is not copied a second time.
        if (std::optional<Item> held = itemHolding(path)) {
            m_store.setSelection({held->id});
            taken.push_back(std::move(*held));
            continue;
        }
        const QString name = lastPathComponent(path);
        const QUuid id = QUuid::createUuid();
        QString folder;
        try {
            folder = m_store.makeItemDirectory(id);
        } catch (const FileError&) {
            continue;
        }
        const QString stored = StoredName::forDroppedName(name);
        // Each URL is copied into its own item folder under a stored name; a failed copy logs,
        // removes that folder and moves on, and the other URLs are still taken.
        const QString copy = folder + u'/' + stored;
        try {
            FileCopier::copy(path, copy);
        } catch (const FileError& error) {
            Log::drag().error(QStringLiteral("could not copy %1: %2").arg(name, error.reason()));
            removeFolder(id);
            continue;
        }
        QString hash;
        try {
            // The hash is read from the copy, not from the source path.
            hash = ContentHash::ofPath(copy);
        } catch (const FileError&) {
            removeFolder(id);
            continue;
        }
        Item item = newItem(id, source);
        item.payload = storedPayload(copy, stored);
        // A path with no last component, such as the root, falls back to the stored name.
        item.displayName = name.isEmpty() ? stored : name;
        item.sourceURL = url;
        item.contentHash = hash;
        // On a duplicate, `take` returns the item already held instead of the copy.
        if (std::optional<Item> kept = take(item))
            taken.push_back(std::move(*kept));
    }
    return taken;
}

std::optional<Item> DropReceiver::acceptImageData(const Pasteboard& pasteboard,
                                                  const std::optional<QString>& source) {
    const std::optional<QByteArray> png = nonEmpty(pasteboard.data(TypeIdentifier::png));
    // TIFF is read only when there is no non-empty PNG.
    const std::optional<QByteArray> tiff =
        png ? std::nullopt : nonEmpty(pasteboard.data(TypeIdentifier::tiff));
    if (!png && !tiff)
        return std::nullopt;

    const QUuid id = QUuid::createUuid();
    QString folder;
    try {
        folder = m_store.makeItemDirectory(id);
    } catch (const FileError&) {
        return std::nullopt;
    }
    const QString name = QStringLiteral("Pasted Image ") +
                         timestamp(m_clock.now(), QTimeZone::systemTimeZone()) +
                         QStringLiteral(".png");
    // TIFF is converted so the file is always PNG, which the ".png" name requires; a failed
    // conversion is thrown as a FileError so the same catch removes the folder.
    const std::optional<QByteArray> bytes = png ? png : pngFromTIFF(*tiff);
    const QString file = folder + u'/' + name;
    try {
        if (!bytes)
            throw FileError(QStringLiteral("convert"), file, EINVAL);
        // Flushed with the item when it is added, not twice.
        AtomicFile::writeUnflushed(*bytes, file, AtomicFile::Access::shared);
    } catch (const FileError&) {
        removeFolder(id);
        return std::nullopt;
    }
    QString hash;
    try {
        // The hash is read back from the written file.
        hash = ContentHash::ofPath(file);
    } catch (const FileError&) {
        removeFolder(id);
        return std::nullopt;
    }
    Item item = newItem(id, source);
    item.payload = ItemPayload::image(name);
    item.displayName = name;
    item.contentHash = hash;
    return take(item);
}

std::optional<Item> DropReceiver::acceptRichText(const Pasteboard& pasteboard,
                                                 const std::optional<QString>& source) {
    const std::optional<QByteArray> rtfd = pasteboard.data(TypeIdentifier::flatRTFD);
    // RTFD wins over RTF; RTF is read only when RTFD is absent.
    const std::optional<QByteArray> rtf =
        rtfd ? std::nullopt : pasteboard.data(TypeIdentifier::rtf);
    if (!rtfd && !rtf)
        return std::nullopt;

    QString text;
    try {
        // The text is extracted before any folder exists, so a failed or empty extraction leaves
        // nothing behind to clean up.
        text =
            rtfd ? TextConverter::plainTextFromRTFD(*rtfd) : TextConverter::plainTextFromRTF(*rtf);
    } catch (const ConversionError&) {
        text.clear();
    }
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray& kept = rtfd ? *rtfd : *rtf;
    const QString name = rtfd ? QStringLiteral("Snippet.rtfd") : QStringLiteral("Snippet.rtf");

    const QUuid id = QUuid::createUuid();
    try {
        const QString folder = m_store.makeItemDirectory(id);
        AtomicFile::writeUnflushed(kept, folder + u'/' + name, AtomicFile::Access::shared);
    } catch (const FileError&) {
        removeFolder(id);
        return std::nullopt;
    }
    Item item = newItem(id, source);
    item.payload = ItemPayload::richText(name, text);
    item.displayName = previewName(text);
    // The hash covers the kept RTF/RTFD bytes, not the extracted text.
    item.contentHash = ContentHash::of(kept);
    return take(item);
}

// A link is preferred over plain text; the item gets no folder and no store entry here, only later
// if a promise breaks.
std::optional<Item>
DropReceiver::offeredBesidePromises(const Pasteboard& pasteboard,
                                    const std::optional<QString>& source) const {
    // Only the kinds read at once: files and image data would be read whole
    // on every drop of a promise, kept or not.
    if (std::optional<Item> link = linkOn(pasteboard, source))
        return link;
    return textOn(pasteboard, source);
}

// The folder is still made because take removes it on failure or duplicate, as it does for the
// other kinds.
std::optional<Item> DropReceiver::takeWithoutFiles(const std::optional<Item>& item) {
    if (!item)
        return std::nullopt;
    try {
        m_store.makeItemDirectory(item->id);
    } catch (const FileError&) {
        // the item lives in item.json alone
    }
    return take(*item);
}

std::optional<Item> DropReceiver::acceptURL(const Pasteboard& pasteboard,
                                            const std::optional<QString>& source) {
    return takeWithoutFiles(linkOn(pasteboard, source));
}

std::optional<Item> DropReceiver::linkOn(const Pasteboard& pasteboard,
                                         const std::optional<QString>& source) const {
    const QList<QUrl> urls = pasteboard.readURLs(false);
    // Only the first URL counts, and a local file is left to the file URL path.
    if (urls.isEmpty() || urls.first().isLocalFile())
        return std::nullopt;
    const QUrl url = urls.first();
    const QString absolute = url.toString(QUrl::FullyEncoded);

    // The URL's own name comes first; plain text is a title only when it differs from the URL's
    // full encoded form.
    std::optional<QString> title = pasteboard.string(TypeIdentifier::urlName);
    if (!title) {
        const std::optional<QString> plain = pasteboard.string(TypeIdentifier::utf8PlainText);
        if (plain && *plain != absolute)
            title = plain;
    }
    if (title && title->isEmpty())
        title.reset(); // an empty title would leave the item without a name

    Item item = newItem(QUuid::createUuid(), source);
    item.payload = ItemPayload::url(url, title);
    // With no title, the host names the item, or the whole URL text when the URL has no host, as a
    // mailto URL does.
    item.displayName = title ? *title : (!url.host().isEmpty() ? url.host() : absolute);
    // The hash comes from the encoded URL text, so the same link dropped twice hashes alike.
    item.contentHash = ContentHash::ofString(absolute);
    return item;
}

std::optional<Item> DropReceiver::acceptString(const Pasteboard& pasteboard,
                                               const std::optional<QString>& source) {
    return takeWithoutFiles(textOn(pasteboard, source));
}

std::optional<Item> DropReceiver::textOn(const Pasteboard& pasteboard,
                                         const std::optional<QString>& source) const {
    const std::optional<QString> text = pasteboard.string(TypeIdentifier::utf8PlainText);
    // Absent or empty text yields no item.
    if (!text || text->isEmpty())
        return std::nullopt;
    Item item = newItem(QUuid::createUuid(), source);
    item.payload = ItemPayload::text(*text);
    item.displayName = previewName(*text);
    item.contentHash = ContentHash::ofString(*text);
    return item;
}

// --- promises ----------------------------------------------------------------

void DropReceiver::receive(FilePromiseReceiver& receiver, const QString& folder,
                           const QUuid& itemID, const QString& fallbackName,
                           const std::optional<Item>& instead) {
    // Serials only grow, so an answer or timeout for an entry that is already erased finds nothing
    // under its serial.
    const quint64 serial = m_nextPromise++;
    auto promise = std::make_unique<Promise>();
    promise->fallbackName = fallbackName;
    promise->instead = instead;
    const std::weak_ptr<bool> alive = m_alive;
    // The timeout checks only that the receiver still exists; the timeout is cancelled anyway when
    // the entry is erased.
    promise->timeout = m_clock.schedule(promiseTimeout, [this, alive, serial, itemID] {
        if (alive.lock())
            promiseTimedOut(serial, itemID);
    });
    m_promises.emplace(serial, std::move(promise));

    // The reader runs on the queue; only the main thread touches the store.
    receiver.receivePromisedFiles(
        folder, [](const QString& suggested) { return StoredName::forDroppedName(suggested); },
        m_operationQueue,
        [this, alive, serial, itemID](const QString& file, const std::optional<QString>& error) {
            // The answer arrives on the operation queue and is queued to the application object's
            // thread; it runs only if the flag, which the destructor sets false, is still true.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, alive, serial, itemID, file, error] {
                    if (const auto live = alive.lock(); live && *live)
                        promiseAnswered(serial, itemID, file, error);
                },
                Qt::QueuedConnection);
        });
}

// A timeout that finds its entry erases it, so a later answer is treated as late and its file
// discarded.
void DropReceiver::promiseTimedOut(quint64 promise, const QUuid& itemID) {
    const auto it = m_promises.find(promise);
    if (it == m_promises.end())
        return;
    const std::optional<Item> instead = std::move(it->second->instead);
    m_promises.erase(it);
    broken(itemID, instead);
}

void DropReceiver::broken(const QUuid& itemID, const std::optional<Item>& instead) {
    const std::optional<Item> placeholder = m_store.item(itemID);
    // Without an offered item the placeholder is marked failed; if the placeholder is gone, fail
    // does nothing.
    if (!instead || !placeholder) {
        fail(itemID, L10n::itemFailed());
        return;
    }
    // The placeholder becomes what else was offered, where it stands.
    Item item = *placeholder;
    item.payload = instead->payload;
    item.displayName = instead->displayName;
    item.contentHash = instead->contentHash;
    item.state = ItemState::ready();
    settle(item);
}

void DropReceiver::promiseAnswered(quint64 promise, const QUuid& itemID, const QString& file,
                                   const std::optional<QString>& error) {
    const auto it = m_promises.find(promise);
    if (it == m_promises.end()) {
        // Too late, or a further file of an answered promise.
        discardLateFile(itemID, file);
        return;
    }
    // Both are copied out before erase destroys the Promise.
    const QString fallbackName = it->second->fallbackName;
    const std::optional<Item> instead = std::move(it->second->instead);
    m_promises.erase(it); // cancels the timeout
    // A failed answer removes any partial file, then ends like a timeout.
    if (error) {
        Log::drag().error(QStringLiteral("promise failed: %1").arg(*error));
        discardLateFile(itemID, file);
        broken(itemID, instead);
        return;
    }
    complete(itemID, file, fallbackName);
}

// A file that arrives for nothing is removed, but only inside the item's own
// folder, and never the file a ready item holds.
void DropReceiver::discardLateFile(const QUuid& itemID, const QString& file) {
    // An empty path means there is nothing to remove.
    if (file.isEmpty())
        return;
    const QString folder = m_store.itemDirectory(itemID);
    const QFileInfo info(file);
    // Only a file directly in this item's folder is touched; anything elsewhere is left alone.
    if (QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(folder))
        return;
    const std::optional<Item> item = m_store.item(itemID);
    // The file a ready item holds under the same name is kept.
    if (item && item->state.isReady() && item->payload.fileName() == info.fileName())
        return;
    if (!Files::exists(file))
        return;
    Files::removeRecursively(file);
    // The folder itself goes only when the store holds no item for this id.
    if (!item)
        QDir().rmdir(folder); // only when nothing else is left in it
}

void DropReceiver::complete(const QUuid& itemID, const QString& file, const QString& fallbackName) {
    const std::optional<Item> placeholder = m_store.item(itemID);
    // The placeholder was removed while waiting, so the file that arrived for it is discarded.
    if (!placeholder) {
        discardLateFile(itemID, file);
        return;
    }
    const QFileInfo info(file);
    QString name = info.fileName();
    if (name.isEmpty())
        name = fallbackName;

    // The item can only hold a file of its own folder.
    const QString folder = m_store.itemDirectory(itemID);
    // The file must sit directly in the item's folder; a nested or outside path fails the item
    // rather than being stored.
    if (info.fileName().isEmpty() ||
        QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(folder)) {
        fail(itemID, L10n::itemFailed());
        return;
    }
    QString hash;
    try {
        // A file whose hash cannot be read fails the item instead of leaving it in the receiving
        // state.
        hash = ContentHash::ofStored(file);
    } catch (const FileError&) {
        fail(itemID, L10n::itemFailed());
        return;
    }

    Item item = *placeholder;
    item.payload = storedPayload(file, name);
    item.displayName = name;
    item.state = ItemState::ready();
    item.contentHash = hash;
    settle(item);
}

void DropReceiver::settle(const Item& item) {
    const QUuid& itemID = item.id;
    // When the settled content matches another item, the placeholder is removed and the existing
    // item selected; otherwise the placeholder is updated in place.
    if (const std::optional<Item> existing = m_store.duplicateOf(item);
        existing && existing->id != itemID) {
        m_store.remove(itemID);
        m_store.setSelection({existing->id});
        if (onDuplicateLanded)
            onDuplicateLanded(*existing);
        return;
    }
    m_store.update(item);
    if (onItemUpdated)
        onItemUpdated(item);
}

void DropReceiver::fail(const QUuid& itemID, const QString& reason) {
    std::optional<Item> item = m_store.item(itemID);
    // An item already gone is not recreated just to mark it failed.
    if (!item)
        return;
    item->state = ItemState::failed(reason);
    m_store.update(*item);
    if (onItemUpdated)
        onItemUpdated(*item);
}

// --- static helpers ----------------------------------------------------------

QString DropReceiver::previewName(const QString& text) {
    QString line = text;
    // Takes the first non-empty line: "\n\nHello\r\nWorld" gives "Hello\r", and the chop below
    // then gives "Hello". If every part is empty, as in "\n\n", the loop never runs and the whole
    // text stays.
    for (const QString& piece : text.split(u'\n', Qt::SkipEmptyParts)) {
        line = piece;
        break;
    }
    if (line.endsWith(u'\r'))
        line.chop(1); // the end of a CR LF line, not part of its text
    line = trimmedSpacesAndTabs(line);
    // Line breaks alone are no name either.
    if (line.count(u'\n') + line.count(u'\r') == line.size())
        line.clear();
    if (line.isEmpty())
        return L10n::itemTextSnippet();
    const std::vector<qsizetype> bounds = graphemeBoundaries(line);
    // 29 or more graphemes keep the first 26 plus an ellipsis; a 28-grapheme line stays whole, and
    // a 30-letter ASCII line becomes 26 letters and "…".
    if (bounds.size() >= 29)
        return line.left(bounds[26]) + QChar(0x2026);
    return line;
}

QString DropReceiver::timestamp(Date date, const QTimeZone& timeZone) {
    // Seconds are floored to whole milliseconds, then formatted in the given time zone as
    // "yyyy-MM-dd 'at' HH.mm.ss".
    const auto ms = static_cast<qint64>(std::floor(date.secondsSince1970() * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(ms, timeZone)
        .toString(QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
}

bool DropReceiver::isImage(const QString& path) {
    // Classifies by path alone, with an empty name.
    return storedPayload(path, QString()).isImage();
}

ItemPayload DropReceiver::storedPayload(const QString& path, const QString& name) {
    struct stat st {};
    // A directory is checked before the extension, so a folder named "x.png" becomes a file
    // payload with the flag set, not an image.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return ItemPayload::file(name, true);
    const std::optional<QMimeType> type =
        UniformType::forFilenameExtension(QFileInfo(path).suffix().toLower());
    return type && UniformType::conformsToImage(*type) ? ItemPayload::image(name)
                                                       : ItemPayload::file(name);
}

} // namespace tarvo
