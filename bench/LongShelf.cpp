/*
 * Writes numbered text snippets into an item store through the store's background writer, then
 * blocks until every queued write has finished.
 */
#include "LongShelf.h"

#include "TarvoCore/ContentHash.h"
#include "TarvoCore/ItemStore.h"

#include <algorithm>

namespace tarvo::bench {

void fillTextShelf(const QString& root, int count) {
    ItemStore store(root);
    store.setWritesInBackground(true);
    const Date now = Date::now();
    for (int i = 0; i < count; ++i) {
        Item item;
        item.id = QUuid::createUuid();
        item.state = ItemState::ready();
        // Times run from an hour ago to about ten minutes ago, later items newer; with 2,000
        // items, item 0 gets -3600 s and item 1999 gets -601.5 s.
        item.addedAt = now.addingSeconds(-3600.0 + 3000.0 * i / std::max(count, 1));
        const QString text = QStringLiteral("snippet %1 of the long shelf").arg(i);
        item.payload = ItemPayload::text(text);
        item.displayName = text;
        item.contentHash = ContentHash::ofString(text);
        store.add(item);
    }
    store.waitForWrites();
}

} // namespace tarvo::bench
