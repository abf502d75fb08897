/*
 * Gives a drop destination a hard link of a stored item instead of the item itself, so moving what
 * it receives leaves the store intact. root and folder build paths under the store's root, and
 * isStored tells store paths from hand-over paths. place skips a target that already exists and
 * makes the folders above it, then placeOne rebuilds the item. Links are made again with the same
 * target text, folders are made again with the source's permission bits and filled recursively,
 * and regular files are hard-linked or else copied; anything else is skipped.
 */
#include "HandOver.h"

#include "TarvoCore/FileError.h"
#include "TarvoCore/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tarvo::HandOver {

namespace {

const QString operation = QStringLiteral("hand over");

std::filesystem::path native(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString fromNative(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

void placeOne(const std::filesystem::path& stored, const std::filesystem::path& target) {
    struct stat status {};
    if (::lstat(stored.c_str(), &status) != 0)
        throw FileError(operation, fromNative(stored), errno);
    if (S_ISLNK(status.st_mode)) {
        std::error_code error;
        const std::filesystem::path points = std::filesystem::read_symlink(stored, error);
        if (!error)
            std::filesystem::create_symlink(points, target, error);
        if (error)
            throw FileError(operation, fromNative(target), error.value());
        return;
    }
    if (S_ISDIR(status.st_mode)) {
        if (::mkdir(target.c_str(), status.st_mode & 0777) != 0)
            throw FileError(operation, fromNative(target), errno);
        std::error_code error;
        for (std::filesystem::directory_iterator entry(stored, error), end; !error && entry != end;
             entry.increment(error))
            placeOne(entry->path(), target / entry->path().filename());
        if (error)
            throw FileError(operation, fromNative(stored), error.value());
        return;
    }
    if (!S_ISREG(status.st_mode))
        return; // a pipe or a device is nothing to hand over
    if (::link(stored.c_str(), target.c_str()) == 0)
        return;
    // A disk without second names, or a file with too many of them.
    std::error_code error;
    // Any link failure, whatever its errno, ends up here; copy_file with default options fails if
    // the target already exists.
    std::filesystem::copy_file(stored, target, error);
    if (error)
        throw FileError(operation, fromNative(target), error.value());
}

} // namespace

QString root(const QString& containerRoot) {
    return QDir(containerRoot).filePath(QStringLiteral(".handed-over"));
}

QString folder(const QString& containerRoot, const QString& workDirectory) {
    return QDir(root(containerRoot)).filePath(QFileInfo(workDirectory).fileName());
}

bool isStored(const QString& path, const QString& containerRoot) {
    const QString clean = QDir::cleanPath(path);
    const QString store = QDir::cleanPath(containerRoot);
    // With store "/s": "/s/a" is stored, "/s" itself is not, "/s/.handed-over/d/a" is not, and
    // "/sx/a" is not because the prefix carries the slash.
    return clean.startsWith(store + u'/') && !clean.startsWith(root(store) + u'/');
}

void place(const QString& stored, const QString& target) {
    // Handed over earlier in the same drag, and still there.
    struct stat status {};
    // lstat does not follow links, so an existing dangling link at the target also counts as
    // already placed.
    if (::lstat(QFile::encodeName(target).constData(), &status) == 0)
        return;
    Files::makeDirectories(QFileInfo(target).path());
    placeOne(native(stored), native(target));
}

} // namespace tarvo::HandOver
