#pragma once

#include <QString>

#include <string>
#include <vector>

// File-system helpers shared by the stores. Paths are local and absolute.
namespace tarvo::Files {

// An open file descriptor, closed when this goes.
class Fd final {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Hands the descriptor over without closing it.
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Who may read a new file: the stores' own records are the user's alone;
// files that other programs may be handed get the modes of any new file
// (less the umask).
enum class Access { ownerOnly, shared };

// The stores' folders keep other users out, and their own records are read
// and written by the owner only (who keeps a file's execute bit).
inline constexpr unsigned ownerFolderMode = 0700;
constexpr unsigned ownerFileMode(unsigned mode) {
    return 0600 | (mode & 0100);
}
// What a new file gets under `umask`, keeping whether its owner may run it.
constexpr unsigned ordinaryFileMode(unsigned mode, unsigned umask) {
    return ((mode & 0100) ? 0777u : 0666u) & ~umask;
}
// A file taken into the item store keeps its own permission bits under the
// umask, so that whatever copies it out by its address gets what was
// dropped; its owner can always read it.
constexpr unsigned keptFileMode(unsigned mode, unsigned umask) {
    return ((mode & 0777) & ~umask) | 0400;
}
// This process's umask, read without changing it (setting it to learn it
// would change it for every thread for a moment); 022 when unknown.
unsigned currentUmask();

// Creates `path` and every missing folder above it, each owner-only whatever
// the umask; an existing folder is no error and keeps its mode. Throws
// FileError (a regular file in the way gives ENOTDIR or EEXIST).
void makeDirectories(const QString& path);

// Brings one folder or file to the owner-only modes, never following a
// link; what cannot be changed is left as it is.
void tightenOne(const QString& path);

// Removes a file or a folder with everything in it, never following symbolic
// links. Returns false when something could not be removed (or nothing was there).
bool removeRecursively(const QString& path);

// Sum of the sizes of every file below `path` (links count as themselves,
// folders as 0); 0 when the folder is missing.
qint64 folderSize(const QString& path);

// The names in the folder open at `folderFd`, without "." and "..", in the
// order the file system lists them. The descriptor stays open. Throws
// FileError ("read", with `path` for the message) when the folder cannot be
// listed.
std::vector<std::string> namesIn(int folderFd, const QString& path);

bool exists(const QString& path);
bool isRegularFile(const QString& path);

} // namespace tarvo::Files
