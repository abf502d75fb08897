/*
 * Keeps a short list of recent destinations, folders and apps, in memory and mirrors it to a JSON
 * file. The constructor loads the file once. Each note updates or adds an entry, re-sorts the list
 * newest first, trims it to capacity and hands a compact copy of the whole list to a background
 * writer. top filters the list for display without changing it, and waitForWrites blocks until the
 * queued writes are done.
 */
#include "DestinationLog.h"

#include "AppCategoryMap.h"
#include "AtomicFile.h"
#include "BackgroundWriter.h"
#include "CanonicalText.h"
#include "FileError.h"
#include "Files.h"
#include "Log.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tarvo {

// Folders compare by canonical text, so two spellings with the same canonical form reach one entry
// in note rather than two.
bool RecentDestination::Kind::Folder::operator==(const Folder& other) const {
    return CanonicalText::equal(path, other.path);
}

bool RecentDestination::Kind::App::operator==(const App& other) const {
    return CanonicalText::equal(bundleID, other.bundleID);
}

// Stored as a tagged case: "folder" with its path, or "app" with its bundle ID; a Kind that is not
// a Folder is taken to be an App.
QJsonObject RecentDestination::Kind::toJson() const {
    if (const auto* f = as<Folder>())
        return json::encodeCase(QStringLiteral("folder"), {{QStringLiteral("path"), f->path}});
    const auto& a = std::get<App>(value);
    return json::encodeCase(QStringLiteral("app"), {{QStringLiteral("bundleID"), a.bundleID}});
}

RecentDestination::Kind RecentDestination::Kind::fromJson(const QJsonValue& value,
                                                          const json::CodingPath& path) {
    const auto decoded = json::decodeCase(value, path, {"folder", "app"});
    const json::ObjectReader r(decoded.values, decoded.path);
    // The index follows the order of the names given to decodeCase: 0 is "folder", anything else
    // is "app".
    if (decoded.index == 0)
        return folder(r.string(QStringLiteral("path")));
    return app(r.string(QStringLiteral("bundleID")));
}

QJsonObject RecentDestination::toJson() const {
    // lastUsed is kept as seconds since the Date reference date, and fromJson reads it back on the
    // same scale.
    return {{QStringLiteral("id"), json::uuidText(id)},
            {QStringLiteral("kind"), kind.toJson()},
            {QStringLiteral("lastUsed"), lastUsed.secondsSinceReferenceDate()},
            {QStringLiteral("uses"), uses}};
}

RecentDestination RecentDestination::fromJson(const QJsonValue& value,
                                              const json::CodingPath& path) {
    const json::ObjectReader r(value, path);
    RecentDestination d;
    d.id = r.uuid(QStringLiteral("id"));
    d.kind = Kind::fromJson(r.value(QStringLiteral("kind")), r.pathTo(QStringLiteral("kind")));
    d.lastUsed = Date::fromSecondsSinceReferenceDate(r.number(QStringLiteral("lastUsed")));
    d.uses = r.integer(QStringLiteral("uses"));
    return d;
}

DestinationLog::DestinationLog(QString fileURL)
    : m_fileURL(std::move(fileURL)), m_writer(std::make_unique<BackgroundWriter>(
                                         QStringLiteral("com.tarvoapp.Tarvo.destinations"))) {
    QFile file(m_fileURL);
    // A missing or unreadable file leaves the log empty rather than failing construction.
    if (!file.open(QIODevice::ReadOnly))
        return;
    try {
        const QJsonValue value = json::parse(file.readAll());
        if (!value.isArray())
            return;
        const QJsonArray array = value.toArray();
        std::vector<RecentDestination> entries;
        entries.reserve(static_cast<size_t>(array.size()));
        for (qsizetype i = 0; i < array.size(); ++i)
            entries.push_back(RecentDestination::fromJson(array.at(i), {QString::number(i)}));
        // The entries replace the list only once every one has decoded, so one bad entry discards
        // the whole file, as does a top level that is not an array.
        m_entries = std::move(entries);
    } catch (const json::DecodingError&) {
        // A damaged log is worth nothing; the next note rewrites it.
    }
}

void DestinationLog::noteFolder(const QString& path, Date now) {
    note(RecentDestination::Kind::folder(path), now);
}

void DestinationLog::noteApp(const QString& bundleID, Date now) {
    // File managers are never recorded as app destinations.
    if (AppCategoryMap::isFileManager(bundleID))
        return;
    note(RecentDestination::Kind::app(bundleID), now);
}

void DestinationLog::note(RecentDestination::Kind kind, Date now) {
    // An existing entry of equal kind gets its time moved to now and its use count raised;
    // otherwise a new entry starts with one use and a fresh id.
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const RecentDestination& e) { return e.kind == kind; });
    if (it != m_entries.end()) {
        it->lastUsed = now;
        it->uses += 1;
    } else {
        m_entries.push_back({QUuid::createUuid(), std::move(kind), now, 1});
    }
    // Sorting positions rather than the entries themselves keeps the stable sort's
    // scratch buffer free of variants, which GCC 12 misreads as uninitialised.
    std::vector<size_t> order(m_entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Most recent first, then more uses first; for entries equal in both, the stable sort keeps
    // their earlier order. Example: A at time 10 with 3 uses and B at time 10 with 5 uses sort as
    // B, A.
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        const RecentDestination& x = m_entries[a];
        const RecentDestination& y = m_entries[b];
        if (x.lastUsed != y.lastUsed)
            return x.lastUsed > y.lastUsed;
        return x.uses > y.uses;
    });
    // Entries past capacity after sorting, the least recent, are dropped for good; every note ends
    // with a save.
    const size_t kept = std::min(order.size(), static_cast<size_t>(capacity));
    std::vector<RecentDestination> sorted;
    sorted.reserve(kept);
    for (size_t i = 0; i < kept; ++i)
        sorted.push_back(std::move(m_entries[order[i]]));
    m_entries = std::move(sorted);
    save();
}

std::vector<RecentDestination> DestinationLog::top(qsizetype count, const QString& homePath) const {
    // Trailing slashes are trimmed except on a lone root, so "/home/ann/" becomes "/home/ann" and
    // "/" stays "/"; an empty home matches nothing.
    QString home = CanonicalText::form(homePath);
    while (home.size() > 1 && home.endsWith(u'/'))
        home.chop(1);
    // Inside the home folder means the home folder itself or below it, by whole
    // path components: "/home/ann" does not hold "/home/anna".
    const auto insideHome = [&](const QString& path) {
        if (home.isEmpty())
            return false;
        const QString p = CanonicalText::form(path);
        if (home == u'/')
            return p.startsWith(u'/');
        return p == home || p.startsWith(home + u'/');
    };

    std::vector<RecentDestination> result;
    for (const RecentDestination& entry : m_entries) {
        // A count of zero or less gives an empty result.
        if (static_cast<qsizetype>(result.size()) >= count)
            break;
        if (const auto* folder = entry.kind.as<RecentDestination::Kind::Folder>()) {
            // A folder that no longer exists is skipped unless it lies in the home folder; app
            // entries are always kept, in the log's own order.
            if (!QFileInfo::exists(folder->path) && !insideHome(folder->path))
                continue;
        }
        result.push_back(entry);
    }
    return result;
}

void DestinationLog::save() {
    QJsonArray array;
    for (const RecentDestination& entry : m_entries)
        array.append(entry.toJson());
    // The JSON is built here on the calling thread; the task captures the bytes and the path by
    // value, so it reads nothing of the log while it runs.
    m_writer->write(m_fileURL, [data = json::write(QJsonValue(array), json::Style::compact),
                                path = m_fileURL] {
        try {
            Files::makeDirectories(QFileInfo(path).path());
        } catch (const FileError&) {
            // The write below fails as well and is equally ignored.
        }
        try {
            AtomicFile::write(data, path);
        } catch (const FileError& error) {
            // The list in memory stays right for the rest of the run; the
            // log says why the next start will not have it.
            Log::core().error(
                QStringLiteral("could not write the destination log: %1").arg(error.description()));
        }
    });
}

DestinationLog::~DestinationLog() = default;

void DestinationLog::waitForWrites() {
    // Blocks until the writer has nothing queued or running, so every earlier note has been
    // written, or has failed, by the time this returns.
    m_writer->waitForIdle();
}

} // namespace tarvo
