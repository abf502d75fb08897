#pragma once

#include "TarvoCore/Files.h"

#include <QString>

// Copies dropped files into the store with the fastest safe means the kernel
// offers: a reflink where the file system shares extents, else an in-kernel
// copy, else plain reads and writes.
namespace tarvo::FileCopier {

// Copies the file or folder at `source` to `destination`, which must not
// exist yet. A symbolic link at `source` stands for what it points to. Inside
// a folder, links are copied as links, FIFOs, sockets and devices are skipped
// (and never opened), and nothing is followed out of the folder. Modification
// times are kept, so a folder copied twice fingerprints the same. Into the
// store (`ownerOnly`) folders become 0700 and files keep their own
// permission bits under the umask, since a file handed out by its address is
// copied with them; out of it (`shared`) folders and files take the modes of
// new ones under the umask, files keeping whether their owner may run them.
// A source that is itself no regular file or folder is refused unopened.
// Throws FileError; whatever was copied before the failure stays for the
// caller to remove.
void copy(const QString& source, const QString& destination,
          Files::Access access = Files::Access::ownerOnly);

} // namespace tarvo::FileCopier
