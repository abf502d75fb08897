#pragma once

#include "Item.h"

#include <QString>

#include <optional>

// Questions about what an item folder holds, asked from outside the store:
// by the drop receiver before it copies, and by the platform's direct save
// while a source writes into a fresh item folder. Any thread.
namespace tarvo::StoredContent {

// Whether a name in an item's folder is one the store writes there itself
// ("item.json" and the temporary files it is written through).
bool isOwnEntry(const QString& name);

// Whether storing the regular file at `file`, whose fingerprint equals that
// of `existing`, would add nothing new: the item store's own comparison,
// made before any copy. Reads only the file and the item's files below `root`.
bool sameContentAsFile(const QString& root, const QString& file, const Item& existing);

// Why what another program left at `path` is no content for an item, or none
// when it is: a regular file, or a folder holding only regular files and
// folders, however deep. Looked at without following a link and without
// opening a file, so a FIFO, a device or a link anywhere in it is seen for
// what it is.
std::optional<QString> unfitEntry(const QString& path);

// Opens an item's stored file (or, with `folders`, folder) for reading, never
// through a symbolic link and never waiting on a FIFO or a device, and checks
// what it opened: anything but a regular file or an allowed folder is
// refused. Another program may have put anything at the path since it was
// last looked at. The descriptor is the caller's to close. Throws FileError.
int openForReading(const QString& path, bool folders = false);

// A name for the open descriptor `fd`, for libraries that open files by name:
// it opens what `fd` holds, whatever has since been put at its old path.
QString descriptorPath(int fd);

} // namespace tarvo::StoredContent
