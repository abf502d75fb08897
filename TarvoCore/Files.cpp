/*
 * Local POSIX helpers for the stores: creating owner-only folder chains, reading the umask,
 * narrowing modes, removing trees, summing sizes and listing folders by descriptor. folderSize
 * walks a tree through descriptors opened relative to their parent, never following links below
 * the top, and relies on namesIn for each listing.
 */
#include "Files.h"

#include "FileError.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo::Files {

namespace {

// Takes ownership of dirFd and closes it on every path; a folder that cannot be listed counts as
// 0. path is passed down only for error messages.
qint64 sizeBelow(int dirFd, const QString& path) {
    std::vector<std::string> names;
    try {
        names = namesIn(dirFd, path);
    } catch (const FileError&) {
        ::close(dirFd);
        return 0;
    }
    qint64 total = 0;
    for (const std::string& name : names) {
        struct stat st {};
        // Entries that vanish or cannot be examined are skipped; a link counts its own size.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const int child =
                ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                total += sizeBelow(child, path);
        } else {
            total += static_cast<qint64>(st.st_size);
        }
    }
    ::close(dirFd);
    return total;
}

} // namespace

Fd::~Fd() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void makeDirectories(const QString& path) {
    const std::string native = QFile::encodeName(path).toStdString();
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) {
        // Each missing level from the top down, owner only: what the stores
        // keep is the user's alone, whatever the umask says.
        std::string::size_type at = native.size() > 1 && native[0] == '/' ? 1 : 0;
        for (;;) {
            at = native.find('/', at);
            const std::string level = native.substr(0, at);
            if (!level.empty() && ::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
                throw FileError(QStringLiteral("create the folder"), path, errno);
            if (at == std::string::npos)
                break;
            ++at;
        }
        // The second stat checks that the whole chain now stands, and the check below that it ends
        // in a folder.
        if (::stat(native.c_str(), &st) != 0)
            throw FileError(QStringLiteral("create the folder"), path, errno);
    }
    if (!S_ISDIR(st.st_mode))
        throw FileError(QStringLiteral("create the folder"), path, ENOTDIR);
}

unsigned currentUmask() {
    // Linux reports the mask as an octal field, so "Umask: 0022" gives 022; failing to find or
    // parse it falls back to 022.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (!line.startsWith("Umask:"))
                continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok)
                return mask & 0777;
        }
    }
    return 022;
}

void tightenOne(const QString& path) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0)
        return;
    // Example: a regular file at 0755 becomes 0700, keeping owner execute. Links and other kinds
    // map to their own mode, so chmod is never reached for them; a failed chmod is ignored.
    const mode_t mode = S_ISDIR(st.st_mode)   ? ownerFolderMode
                        : S_ISREG(st.st_mode) ? ownerFileMode(st.st_mode)
                                              : st.st_mode & 07777;
    if ((st.st_mode & 07777) != mode)
        ::chmod(native.constData(), mode);
}

bool removeRecursively(const QString& path) {
    std::error_code error;
    const auto removed = std::filesystem::remove_all(
        std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    // remove_all counts what it removed, so an absent path gives false, just as an error does.
    return !error && removed > 0;
}

qint64 folderSize(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    return sizeBelow(fd, path);
}

std::vector<std::string> namesIn(int folderFd, const QString& path) {
    // The listing closes its own descriptor, not the caller's.
    const int listFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (listFd < 0)
        throw FileError(QStringLiteral("read"), path, errno);
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        const int code = errno;
        ::close(listFd);
        throw FileError(QStringLiteral("read"), path, code);
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on error; clearing errno first tells the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // Only "." and ".." are dropped; other dot names such as ".hidden" are kept.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        names.emplace_back(name);
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0)
        throw FileError(QStringLiteral("read"), path, readError);
    return names;
}

bool exists(const QString& path) {
    struct stat st {};
    // lstat, so a dangling link counts as existing; isRegularFile below follows links.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isRegularFile(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace tarvo::Files
