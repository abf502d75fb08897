/*
 * Wraps the system calls that decide durability, and puts each first to an optional process-wide
 * observer that can fail it with an errno. Every failure becomes a FileError naming the path and
 * an action word. A global switch turns off the three flush calls. renameDurably and flushTree
 * combine the basic calls into a rename made durable and a depth-first flush of a copied tree.
 */
#include "DiskIO.h"

#include "FileError.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo::DiskIO {

namespace {

std::mutex observerLock;
Observer observerFunction;
// Lets check skip the lock entirely when no observer is set, the normal case outside tests.
std::atomic<bool> observed{false};
std::atomic<bool> flushesOn{true};

QString folderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

} // namespace

void setObserver(Observer observer) {
    const std::lock_guard lock(observerLock);
    observerFunction = std::move(observer);
    observed = static_cast<bool>(observerFunction);
}

void setFlushing(bool on) {
    flushesOn = on;
}

bool flushing() {
    return flushesOn;
}

int check(Call call, const QString& path, const QString& other) {
    if (!observed)
        return 0;
    Observer observer;
    {
        const std::lock_guard lock(observerLock);
        // The observer is copied under the lock and called outside it, so a slow observer does not
        // hold up other calls and a concurrent setObserver cannot destroy it in mid-call.
        observer = observerFunction;
    }
    return observer ? observer(call, path, other) : 0;
}

int openForReading(const QString& path, int extraFlags) {
    // The observer is asked before the real open; a nonzero answer fails the call without touching
    // the file.
    if (const int code = check(Call::open, path))
        throw FileError(QStringLiteral("open"), path, code);
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | extraFlags);
    if (fd < 0)
        throw FileError(QStringLiteral("open"), path, errno);
    return fd;
}

void writeAll(int fd, const char* data, qint64 size, const QString& path) {
    if (const int code = check(Call::write, path))
        throw FileError(QStringLiteral("write"), path, code);
    // write may take fewer bytes than asked, so the loop advances past each partial write and
    // retries on EINTR. The observer is asked once for the whole buffer, not once per chunk.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(QStringLiteral("write"), path, errno);
        }
        data += n;
        size -= n;
    }
}

void flushFile(int fd, const QString& path) {
    if (!flushesOn)
        return;
    if (const int code = check(Call::flushFile, path))
        throw FileError(QStringLiteral("write"), path, code);
    if (::fdatasync(fd) != 0)
        throw FileError(QStringLiteral("write"), path, errno);
}

void flushFolder(const QString& folder) {
    if (!flushesOn)
        return;
    if (const int code = check(Call::flushFolder, folder))
        throw FileError(QStringLiteral("write"), folder, code);
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw FileError(QStringLiteral("write"), folder, errno);
    const int result = ::fsync(fd);
    // errno is saved before close, which may overwrite it.
    const int code = errno;
    ::close(fd);
    // Some file systems cannot flush a folder; their renames are as durable
    // as they get.
    if (result != 0 && code != EINVAL && code != EROFS)
        throw FileError(QStringLiteral("write"), folder, code);
}

void flushTree(const QString& folder) {
    if (!flushesOn)
        return;
    // Names in order, so that the flushes come in the same order every time.
    QStringList names;
    {
        DIR* dir = ::opendir(QFile::encodeName(folder).constData());
        if (!dir)
            throw FileError(QStringLiteral("write"), folder, errno);
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(QFile::decodeName(name));
        }
        ::closedir(dir);
    }
    names.sort();
    for (const QString& name : names) {
        const QString path = folder + u'/' + name;
        struct stat st {};
        // lstat means a link to a folder is not descended into; FIFOs, devices and sockets are
        // skipped.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            throw FileError(QStringLiteral("write"), path, errno);
        if (S_ISDIR(st.st_mode)) {
            flushTree(path);
        } else if (S_ISREG(st.st_mode)) {
            // O_NONBLOCK and O_NOFOLLOW keep the open from blocking or following a link if the
            // entry was swapped for a FIFO or a link after the lstat; the descriptor is closed on
            // both the normal and the throwing path.
            const int fd = openForReading(path, O_NONBLOCK | O_NOFOLLOW);
            try {
                flushFile(fd, path);
            } catch (const FileError&) {
                ::close(fd);
                throw;
            }
            ::close(fd);
        }
        // A link's target is not ours; the folder's flush keeps the link.
    }
    // Children are flushed before the folder that names them.
    flushFolder(folder);
}

void rename(const QString& from, const QString& to) {
    if (const int code = check(Call::rename, from, to))
        throw FileError(QStringLiteral("replace"), to, code);
    // Failures report the destination path under the action "replace".
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw FileError(QStringLiteral("replace"), to, errno);
}

void removeFile(const QString& path) {
    if (const int code = check(Call::remove, path))
        throw FileError(QStringLiteral("remove"), path, code);
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        throw FileError(QStringLiteral("remove"), path, errno);
}

void renameDurably(const QString& from, const QString& to) {
    rename(from, to);
    const QString source = folderOf(from);
    const QString target = folderOf(to);
    // absolutePath makes the two folders comparable: renaming "/a/x.tmp" to "/a/x" flushes "/a"
    // only once.
    flushFolder(target);
    if (source != target)
        flushFolder(source);
}

} // namespace tarvo::DiskIO
