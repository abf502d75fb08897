#pragma once

#include <QString>

namespace tarvo::bench {

// Fills the store at `root` with `count` texts added in the last hour, so that
// none ages out, written through the store itself on its background writer;
// the last added is the newest.
void fillTextShelf(const QString& root, int count);

} // namespace tarvo::bench
