#pragma once

#include <QString>

// Files of the shelf handed to a destination by address. A destination may
// move what it is given, whatever it was offered, so it never gets the
// stored file itself: it gets a second name of it, made on the store's own
// disk so that nothing is copied, in a folder of the drag's own.
namespace tarvo::HandOver {

// The parent of every drag's hand-over folder, inside the store's root under
// a name the store never takes for an item.
QString root(const QString& containerRoot);

// The hand-over folder of the drag whose working folder is `workDirectory`.
QString folder(const QString& containerRoot, const QString& workDirectory);

// Whether `path` names something inside the store's root, where a
// destination must not be sent.
bool isStored(const QString& path, const QString& containerRoot);

// Puts at `target` a second name of the file `stored`, or for a folder, a
// folder of the same shape whose files are second names of its files;
// symbolic links are made again as they are. Where the disk keeps no second
// names, the file is copied. Missing folders above `target` are made. Throws
// FileError.
void place(const QString& stored, const QString& target);

} // namespace tarvo::HandOver
