#include "ThumbnailProvider.h"

#include "IconRenderer.h"
#include "ThemeIcons.h"
#include "ThumbnailDecoder.h"

#include "TarvoCore/AtomicFile.h"
#include "TarvoCore/FileError.h"
#include "TarvoCore/Files.h"
#include "TarvoCore/StoredContent.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace tarvo {

namespace {

// A show asks for the pictures of every tile it lays out while it draws its
// first frames: the workers that make them yield the processor to the main
// thread, and there are few of them, for each one made costs the main thread
// a thread start and loads fonts of its own.
constexpr int pictureWorkers = 2;
constexpr int pictureWorkerNice = 10;

// The nice value is a thread's own on Linux, and the pool's threads serve it
// alone. A thread starts with its maker's value.
void yieldToTheMainThread() {
    thread_local bool lowered = false;
    if (std::exchange(lowered, true))
        return;
    const auto thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, thread, std::min(nice + pictureWorkerNice, 19));
}

QImage blankTile() {
    QImage image(ThumbnailProvider::pixelSize, ThumbnailProvider::pixelSize,
                 QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull())
        image.fill(Qt::transparent);
    return image;
}

QByteArray encodePng(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

// Without a desktop of its own (a bare window manager, the offscreen
// platform) Qt knows no icon theme and no folder to look for one in: file
// icons then come from the system's icon folders and the common theme.

} // namespace

ThumbnailProvider::ThumbnailProvider(QString containerRoot, Decoder decoder, qsizetype memoryBudget,
                                     std::shared_ptr<const ThemeIcons> icons)
    : m_memoryBudget(memoryBudget), m_icons(icons ? std::move(icons) : ThemeIcons::desktop()),
      m_containerRoot(std::move(containerRoot)), m_mailbox(std::make_shared<Mailbox>()),
      m_pool(std::make_unique<QThreadPool>()) {
    if (!decoder)
        decoder = &ThumbnailDecoder::decode;
    m_making = std::make_shared<const Making>(Making{m_containerRoot, std::move(decoder), m_icons});
    m_mailbox->provider = this;
    m_pool->setMaxThreadCount(pictureWorkers);
    // Started on the main thread when the shelf shows and asks for pictures:
    // kept from then on, so that a show after a pause starts none.
    m_pool->setExpiryTimeout(-1);
    m_diskQueue.setMaxThreadCount(1);
}

ThumbnailProvider::~ThumbnailProvider() {
    {
        const std::lock_guard lock(m_mailbox->mutex);
        m_mailbox->provider = nullptr;
    }
    m_pool->clear();
    // A worker still busy keeps what it works with and hands its answer to
    // nobody; its pool is left to it, as the program is ending.
    if (!m_pool->waitForDone(quitWaitMilliseconds))
        (void)m_pool.release();
    m_diskQueue.waitForDone();
}

std::optional<QImage> ThumbnailProvider::cached(const Item& item) const {
    const auto found = m_memoryCache.constFind(item.id);
    if (found == m_memoryCache.constEnd())
        return std::nullopt;
    return found->image;
}

void ThumbnailProvider::remember(const QUuid& itemID, const QImage& image) {
    forget(itemID);
    m_recency.push_front(itemID);
    m_memoryCache.insert(itemID, {image, m_recency.begin()});
    m_memoryBytes += image.sizeInBytes();
    // The picture just made stays, even when it alone is over the budget.
    while (m_memoryBytes > m_memoryBudget && m_recency.size() > 1)
        forget(m_recency.back());
}

void ThumbnailProvider::forget(const QUuid& itemID) {
    const auto found = m_memoryCache.find(itemID);
    if (found == m_memoryCache.end())
        return;
    m_memoryBytes -= found->image.sizeInBytes();
    m_recency.erase(found->recency);
    m_memoryCache.erase(found);
}

void ThumbnailProvider::thumbnail(const Item& item, Completion completion) {
    const QUuid id = item.id;
    if (const auto found = m_memoryCache.find(id); found != m_memoryCache.end()) {
        m_recency.splice(m_recency.begin(), m_recency, found->recency);
        const QImage image = found->image;
        completion(image);
        return;
    }
    if (m_inFlight.contains(id))
        return;

    m_inFlight.insert(id);
    const quint64 generation = m_generation.value(id);
    m_pool->start([making = m_making, mailbox = m_mailbox, item, generation,
                   completion = std::move(completion)] {
        yieldToTheMainThread();
        Found found = find(*making, item);
        const std::lock_guard lock(mailbox->mutex);
        ThumbnailProvider* provider = mailbox->provider;
        if (!provider)
            return;
        // Queued to the provider: dropped when it is gone by then.
        QMetaObject::invokeMethod(
            provider,
            [provider, id = item.id, generation, found = std::move(found), completion]() mutable {
                provider->answered(id, generation, std::move(found), completion);
            },
            Qt::QueuedConnection);
    });
}

// On a worker: everything that reads the disk or paints.
ThumbnailProvider::Found ThumbnailProvider::find(const Making& making, const Item& item) {
    Found found;
    const auto* text = item.payload.as<ItemPayload::Text>();
    const auto* rich = item.payload.as<ItemPayload::RichText>();
    if (text || rich) {
        found.image = textTile(text ? text->text : rich->plain);
        if (found.image.isNull())
            found.image = appTile();
        return found;
    }
    const auto path = item.payloadURL(making.root);
    if (!path) {
        found.image = appTile();
        return found;
    }
    found.isFile = true;
    found.image = loadDiskCache(making.root, item.id);
    if (!found.image.isNull())
        return found;
    // Another program may have written the item's file, and may still put
    // something else at its path: only what was opened here, and found to
    // be a plain file or folder, is read, through its descriptor.
    int fd = -1;
    try {
        fd = StoredContent::openForReading(*path, true);
    } catch (const FileError&) {
        return found; // nothing to show for it
    }
    const Files::Fd opened(fd);
    struct stat st {};
    if (::fstat(opened.get(), &st) != 0)
        return found;
    found.isFolder = S_ISDIR(st.st_mode);
    if (!found.isFolder) {
        found.image = making.decoder(StoredContent::descriptorPath(opened.get()), pixelSize);
        if (!found.image.isNull()) {
            // The PNG is made here too, so that the cache write only copies bytes.
            found.png = encodePng(found.image);
            return found;
        }
    }
    found.image = making.icons->image(found.isFolder ? QStringList{QStringLiteral("folder")}
                                                     : iconNames(*path, opened.get()),
                                      pixelSize);
    return found;
}

void ThumbnailProvider::answered(const QUuid& itemID, quint64 generation, Found found,
                                 const Completion& completion) {
    if (generation != m_generation.value(itemID))
        return; // invalidated while under way: this picture is out of date
    m_inFlight.remove(itemID);
    if (found.isFolder)
        m_folders.insert(itemID);
    else
        m_folders.remove(itemID);
    QImage image = std::move(found.image);
    if (image.isNull()) {
        completion(QImage());
        return;
    }
    remember(itemID, image);
    // An icon stays in memory only: a file that failed to decode once must
    // not show an icon on every later run.
    if (!found.png.isEmpty()) {
        m_diskQueue.start([root = m_containerRoot, png = std::move(found.png), itemID] {
            writeDiskCache(root, png, itemID);
        });
    }
    completion(image);
}

void ThumbnailProvider::invalidate(const QUuid& itemID) {
    forget(itemID);
    m_folders.remove(itemID);
    if (m_inFlight.remove(itemID))
        ++m_generation[itemID];
    // After any write queued before it.
    m_diskQueue.start([file = cacheURL(m_containerRoot, itemID)] { QFile::remove(file); });
}

void ThumbnailProvider::waitForWorkers() {
    m_pool->waitForDone();
    m_diskQueue.waitForDone();
}

QString ThumbnailProvider::cacheURL(const QString& root, const QUuid& itemID) {
    return itemFolder(root, itemID) + u'/' + QLatin1String(cacheFileName);
}

QStringList ThumbnailProvider::staleCacheURLs(const QString& root, const QUuid& itemID) {
    const QString folder = itemFolder(root, itemID) + u'/';
    return {folder + QStringLiteral("thumbnail.png"), folder + QStringLiteral("thumbnail-v2.png"),
            folder + QStringLiteral("thumbnail-v3.png")};
}

QImage ThumbnailProvider::loadDiskCache(const QString& root, const QUuid& itemID) {
    for (const QString& stale : staleCacheURLs(root, itemID))
        QFile::remove(stale);
    // Our own file, but in a folder another program may have written into.
    int fd = -1;
    try {
        fd = StoredContent::openForReading(cacheURL(root, itemID));
    } catch (const FileError&) {
        return {};
    }
    const Files::Fd opened(fd);
    QFile file;
    if (!file.open(opened.get(), QIODevice::ReadOnly))
        return {};
    QImageReader reader(&file, "png");
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void ThumbnailProvider::writeDiskCache(const QString& root, const QByteArray& png,
                                       const QUuid& itemID) {
    // A removed item's folder is never made again for its picture.
    if (!QFileInfo(itemFolder(root, itemID)).isDir())
        return;
    // A cache, not a record: replaced whole so that a reader never sees part
    // of it, but never flushed, which would hold up the main thread while a
    // large drop fills the disk. A picture a power cut takes is decoded again.
    try {
        AtomicFile::writeUnflushed(png, cacheURL(root, itemID));
    } catch (const FileError&) {
        // decoded again next time
    }
}

QStringList ThumbnailProvider::iconNames(const QString& path, int fd) {
    QFile file;
    const QMimeDatabase types;
    // The name first, then the opened file's first bytes: never the path,
    // which may name something else by now.
    const QMimeType type =
        file.open(fd, QIODevice::ReadOnly)
            ? types.mimeTypeForFileNameAndData(QFileInfo(path).fileName(), &file)
            : types.mimeTypeForFile(QFileInfo(path).fileName(), QMimeDatabase::MatchExtension);
    return {type.iconName(), type.genericIconName(), QStringLiteral("text-x-generic")};
}

QImage ThumbnailProvider::appTile() {
    QImage image = blankTile();
    if (image.isNull())
        return {};
    QPainter painter(&image);
    IconRenderer::paintTileFace(painter, QRectF(0, 0, pixelSize, pixelSize));
    return image;
}

QImage ThumbnailProvider::textTile(const QString& text) {
    QImage image(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(QColor::fromRgbF(0.961f, 0.969f, 0.98f, 1.0f));
    const QString shown = text.trimmed().left(220);
    if (shown.isEmpty())
        return image;

    QTextDocument document;
    document.setDocumentMargin(0);
    QFont font;
    // 8.5 points of the shelf's own units, whatever the image's resolution.
    font.setPointSizeF(8.5 * 72.0 / image.logicalDpiY());
    document.setDefaultFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    document.setPlainText(shown);
    QTextCursor cursor(&document);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat block;
    // One and a half points between a line and the next.
    block.setLineHeight(1.5, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(block);
    // The page's text area: 30 x 36 points, 7 from the left, 4 above the
    // bottom edge of the 56-point tile.
    const QRectF area(7, pointSize - 4 - 36, 30, 36);
    document.setTextWidth(area.width());
    // The lines that fit the area whole; the next is left out, not cut
    // through, which would leave the tops of its letters as specks.
    double shownHeight = 0;
    for (QTextBlock paragraph = document.begin(); paragraph.isValid();
         paragraph = paragraph.next()) {
        const double top = document.documentLayout()->blockBoundingRect(paragraph).top();
        const QTextLayout* layout = paragraph.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const double bottom = top + line.y() + line.ascent() + line.descent();
            if (bottom > area.height())
                break;
            shownHeight = bottom;
        }
    }

    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    painter.translate(area.topLeft());
    const QRectF lines(0, 0, area.width(), shownHeight);
    painter.setClipRect(lines);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, QColor::fromRgbF(0.239f, 0.271f, 0.329f, 1.0f));
    context.clip = lines;
    document.documentLayout()->draw(&painter, context);
    return image;
}

} // namespace tarvo
