/*
 * Decides whether a path can be stored as content, and otherwise returns a short reason. Storable
 * content is a regular file or a folder tree holding only folders and regular files. unfitEntry()
 * checks the top entry with lstat and hands folders to unfitBelow(), which recurses through
 * directory descriptors. openForReading() opens one path for reading, refusing links and anything
 * but a regular file, or a folder when asked.
 */
#include "StoredContent.h"

#include "FileError.h"
#include "Files.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo::StoredContent {

namespace {

// A pipe gives "a FIFO"; any type not matched falls through to "no regular file".
QString kindOf(mode_t mode) {
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    return QStringLiteral("no regular file");
}

// Every entry below the folder open at `folderFd`, through descriptors, so a
// folder swapped for a link meanwhile is never entered.
std::optional<QString> unfitBelow(int folderFd, const QString& path) {
    std::vector<std::string> names;
    try {
        names = Files::namesIn(folderFd, path);
    } catch (const FileError& error) {
        return error.description();
    }
    // The first unfit entry ends the whole walk, and its reason is returned up through every
    // level.
    for (const std::string& name : names) {
        const QString inner = path + u'/' + QFile::decodeName(name.c_str());
        struct stat st {};
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return FileError(QStringLiteral("read"), inner, errno).description();
        if (S_ISREG(st.st_mode))
            continue;
        // Only the last component is named, so a FIFO at "/d/x/pipe" gives "pipe is a FIFO".
        if (!S_ISDIR(st.st_mode))
            return QStringLiteral("%1 is %2").arg(inner.section(u'/', -1), kindOf(st.st_mode));
        const Files::Fd child(
            ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child.valid())
            return FileError(QStringLiteral("open"), inner, errno).description();
        if (auto why = unfitBelow(child.get(), inner))
            return why;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> unfitEntry(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat, so a link given as the path itself is reported as "a symbolic link" rather than
    // followed.
    if (::lstat(native.constData(), &st) != 0)
        return FileError(QStringLiteral("read"), path, errno).description();
    if (S_ISREG(st.st_mode))
        return std::nullopt;
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is %2").arg(path.section(u'/', -1), kindOf(st.st_mode));
    const Files::Fd folder(
        ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid())
        return FileError(QStringLiteral("open"), path, errno).description();
    return unfitBelow(folder.get(), path);
}

int openForReading(const QString& path, bool folders) {
    // O_NONBLOCK keeps the open of a FIFO from hanging when no writer is present. O_NOFOLLOW makes
    // a final link fail with ELOOP, which is reported as a symbolic link.
    Files::Fd fd(::open(QFile::encodeName(path).constData(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        const int code = errno;
        if (code == ELOOP)
            throw FileError(QStringLiteral("open"), path, code, kindOf(S_IFLNK));
        throw FileError(QStringLiteral("open"), path, code);
    }
    struct stat st {};
    // The checks run on the open descriptor, so they describe what was opened, not a path that may
    // change afterwards.
    if (::fstat(fd.get(), &st) != 0)
        throw FileError(QStringLiteral("read"), path, errno);
    if (!S_ISREG(st.st_mode) && !(folders && S_ISDIR(st.st_mode)))
        throw FileError(QStringLiteral("open"), path, EINVAL, kindOf(st.st_mode));
    // Reads of a regular file never wait on a writer: the flag that kept the
    // open from blocking can go.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    // release() takes the descriptor out of the Fd and hands it to the caller.
    return fd.release();
}

QString descriptorPath(int fd) {
    // The Linux path that names this process's open descriptor: 7 gives "/proc/self/fd/7".
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

} // namespace tarvo::StoredContent
