#pragma once

#include <QSet>
#include <QString>

// The modes of what the item store holds: its folders keep other users out
// (0700) and its own records ("tarvo.json", each "item.json") are the
// owner's alone, while the items' files keep the modes they came with, since
// a file manager handed one by its address copies it with them.
namespace tarvo::StoreModes {

// Beside the index: the store's files have kept their own modes since it
// was written. A store without it may hold files tightened to the owner alone.
inline constexpr char markerName[] = ".payload-modes";

bool payloadsKeepTheirModes(const QString& root);

// Brings every folder below `root` (and `root`) to 0700 and the store's own
// records to the owner-only modes, never following a link. When the marker
// is missing, the files in the item folders named in `restoreIn` (the items
// the store held before any new drop) that stand at the owner-only modes get
// the ordinary modes of a new file back under the umask, and the marker is
// written: a file dropped with those modes on purpose keeps them from then
// on. What cannot be changed stays as it is. Any thread.
void settle(const QString& root, const QSet<QString>& restoreIn);

} // namespace tarvo::StoreModes
