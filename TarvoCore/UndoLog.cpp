/*
 * Keeps recent delivery records in a vector guarded by one mutex, and carries out their undo. An
 * entry expires `window` seconds after its `at`, measured against the `now` each caller passes in.
 * Expired entries are pruned whenever the latest entry is asked for. `undo` first removes the
 * entry under the lock, so only one caller can go on with it. The file comparisons and deletions
 * then happen outside the lock. `Outcome::message` maps each case of the outcome variant to its
 * localised text.
 */
#include "UndoLog.h"

#include "FileError.h"
#include "Files.h"
#include "Fingerprint.h"
#include "L10n.h"
#include "Log.h"

#include <QFileInfo>

#include <algorithm>

namespace tarvo {

namespace {

// Only the last path component goes into log lines, not the whole path.
QString lastComponent(const QString& path) {
    return QFileInfo(path).fileName();
}

} // namespace

QString UndoLog::Outcome::message() const {
    if (is<RestoredAndDeleted>())
        return L10n::undoDone();
    if (is<RestoredOnly>())
        return L10n::undoRestoredOnly();
    if (is<RefusedFileChanged>())
        return L10n::undoFileChanged();
    if (is<TextInserted>())
        return L10n::undoTextInserted();
    // Expired is the one case left here, so it reads as nothing to undo.
    return L10n::undoNothing();
}

void UndoLog::record(const UndoEntry& entry) {
    const std::lock_guard lock(m_mutex);
    m_entries.push_back(entry);
}

std::optional<UndoEntry> UndoLog::mostRecent(Date now) {
    const std::lock_guard lock(m_mutex);
    pruneLocked(now);
    if (m_entries.empty())
        return std::nullopt;
    // `record` appends, so the back is the newest entry that survived pruning.
    return m_entries.back();
}

// Prunes as a side effect, like `mostRecent`.
bool UndoLog::isEmpty(Date now) {
    return !mostRecent(now).has_value();
}

void UndoLog::forget(const QUuid& id) {
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const UndoEntry& e) { return e.id == id; });
}

void UndoLog::clear() {
    const std::lock_guard lock(m_mutex);
    m_entries.clear();
}

bool UndoLog::take(const QUuid& id) {
    const std::lock_guard lock(m_mutex);
    return std::erase_if(m_entries, [&](const UndoEntry& e) { return e.id == id; }) > 0;
}

void UndoLog::pruneLocked(Date now) {
    // An entry exactly `window` seconds old is still undoable.
    std::erase_if(m_entries, [&](const UndoEntry& e) { return now.secondsSince(e.at) > window; });
}

UndoLog::Outcome UndoLog::undo(const UndoEntry& entry, Date now) {
    // The same boundary as `pruneLocked`: an entry 60 seconds old still passes, one 60.5 seconds
    // old does not.
    if (!(now.secondsSince(entry.at) <= window))
        return Outcome::expired();
    // Two undos of one entry, even at once from two threads: one of them
    // finds it gone.
    if (!take(entry.id))
        return Outcome::expired();

    if (entry.textInserted)
        return Outcome::textInserted();
    // With no written file there is nothing to compare or delete; only the item goes back.
    if (entry.writtenURLs.isEmpty())
        return Outcome::restoredOnly();

    // Only positions present in both lists count: with 3 paths and 2 fingerprints, only the first
    // two are checked and later deleted.
    const qsizetype compared = std::min(entry.writtenURLs.size(), entry.hashes.size());
    for (qsizetype i = 0; i < compared; ++i) {
        const QString& path = entry.writtenURLs[i];
        // A file that is already gone counts as neither changed nor removed.
        if (!Files::exists(path))
            continue;
        bool same = false;
        try {
            same = Fingerprint::ofWritten(path) == entry.hashes[i];
        } catch (const FileError&) {
            // Unreadable counts as changed: deleting what cannot be checked is
            // not safe.
        }
        if (!same) {
            Log::deliver().notice(
                QStringLiteral("undo refused: %1 changed since delivery").arg(lastComponent(path)));
            return Outcome::refusedFileChanged();
        }
    }

    int removed = 0;
    // Only what was compared is deleted: a file recorded without a fingerprint
    // is left where it is.
    for (qsizetype i = 0; i < compared; ++i) {
        const QString& path = entry.writtenURLs[i];
        if (!Files::exists(path))
            continue;
        // `removed` counts only successful removals, so a failed one lowers the count without
        // changing the outcome.
        if (Files::removeRecursively(path))
            ++removed;
        else
            Log::deliver().error(
                QStringLiteral("undo could not remove %1").arg(lastComponent(path)));
    }
    return Outcome::restoredAndDeleted(removed);
}

} // namespace tarvo
