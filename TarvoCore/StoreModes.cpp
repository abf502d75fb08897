/*
 * Walks the item store from its root through directory descriptors and sets modes. Every folder
 * gets the owner-only folder mode and the store's records get owner-only file modes; once per
 * store, item files get ordinary modes back. settle() opens the root and drives settleFolder(),
 * which recurses with a Level saying where it stands. The marker file records that the one-time
 * restore has run.
 */
#include "StoreModes.h"

#include "FileError.h"
#include "Files.h"
#include "StoredContent.h"

#include <QFile>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarvo::StoreModes {

namespace {

using Files::Fd;

// root is the store folder, itemFolder its direct subfolders, and inside anything deeper; only the
// first two can hold the store's own records.
enum class Level { root, itemFolder, inside };

struct Walk {
    QString root;
    QSet<QString> restoreIn;
    unsigned umask;
};

// restore is decided once per item folder and passed down unchanged to everything inside it.
void settleFolder(int folderFd, Level level, bool restore, const Walk& walk) {
    std::vector<std::string> names;
    try {
        names = Files::namesIn(folderFd, walk.root);
    } catch (const FileError&) {
        // A folder that cannot be listed is left as it is, like any entry that cannot be changed.
        return;
    }
    for (const std::string& name : names) {
        struct stat st {};
        // Because links are not followed, a symbolic link is neither a folder nor a regular file
        // and is skipped below.
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const mode_t now = st.st_mode & 07777;
        if (S_ISDIR(st.st_mode)) {
            const Fd child(
                ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.valid())
                continue;
            if (now != Files::ownerFolderMode)
                ::fchmod(child.get(), Files::ownerFolderMode);
            // Only at the root does the entry's name decide restore: a child named in restoreIn
            // has its files restored.
            if (level == Level::root)
                settleFolder(child.get(), Level::itemFolder,
                             walk.restoreIn.contains(QFile::decodeName(name.c_str())), walk);
            else
                settleFolder(child.get(), Level::inside, restore, walk);
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        const bool ownRecord =
            level == Level::root || (level == Level::itemFolder &&
                                     StoredContent::isOwnEntry(QFile::decodeName(name.c_str())));
        mode_t wanted = now;
        // A file is restored only when it stands exactly at its owner-only mode; a file at any
        // other mode keeps it.
        if (ownRecord)
            wanted = Files::ownerFileMode(now);
        else if (restore && now == Files::ownerFileMode(now))
            wanted = Files::ordinaryFileMode(now, walk.umask);
        // A file that cannot be changed (another user's) stays as it is.
        if (wanted != now && ::fchmodat(folderFd, name.c_str(), wanted, 0) != 0)
            continue;
    }
}

} // namespace

bool payloadsKeepTheirModes(const QString& root) {
    return Files::exists(root + u'/' + QLatin1String(markerName));
}

void settle(const QString& root, const QSet<QString>& restoreIn) {
    const Fd folder(::open(QFile::encodeName(root).constData(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid())
        return;
    struct stat st {};
    if (::fstat(folder.get(), &st) == 0 && (st.st_mode & 07777) != Files::ownerFolderMode)
        ::fchmod(folder.get(), Files::ownerFolderMode);
    const bool restoring = !payloadsKeepTheirModes(root);
    settleFolder(folder.get(), Level::root, false,
                 {root, restoring ? restoreIn : QSet<QString>{}, Files::currentUmask()});
    if (!restoring)
        return;
    // A plain file, neither flushed nor swapped in, so that no flush of the
    // store's folder comes from here: lost to a power cut, the next start
    // restores once more.
    const QByteArray marker = QFile::encodeName(root + u'/' + QLatin1String(markerName));
    // The marker is itself a regular file in the root, so later settles give it the owner-only
    // mode like any record there.
    const Fd out(::open(marker.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    // A short write removes the marker so the next settle restores again.
    if (out.valid() && ::write(out.get(), "1\n", 2) != 2)
        ::unlink(marker.constData());
}

} // namespace tarvo::StoreModes
