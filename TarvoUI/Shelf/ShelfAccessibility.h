#pragma once

#include "Rect.h"

#include "TarvoCore/Item.h"
#include "TarvoCore/ItemList.h"

#include <QPointF>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

class QAccessibleEvent;
class QWidget;

namespace tarvo {

// What the accessibility tree reads from a shelf view, which implements it:
// points are the view's own, origin at the bottom left and y upwards.
class AccessibleShelf {
public:
    virtual ~AccessibleShelf() = default;
    // The items of the last snapshot, newest first, and the selected ones.
    virtual const ItemList& items() const = 0;
    virtual const std::vector<QUuid>& selection() const = 0;
    // The indices [first, last) of `items()` that have layers.
    virtual std::pair<std::size_t, std::size_t> layerWindow() const = 0;
    // The item's index in `items()`, if it is there.
    virtual std::optional<std::size_t> indexOf(const QUuid& item) const = 0;
    // An item's tile while it has a slot and shows.
    virtual std::optional<Rect> itemFrame(const QUuid& item) const = 0;
    // A point of the view as a Qt widget point.
    virtual QPointF toQt(Point point) const = 0;
};

// Where the shelf's spoken announcements go: the accessibility bridge in the
// program, a recording in tests.
class Announcer {
public:
    virtual ~Announcer() = default;
    virtual void announce(QWidget& source, const QString& text) = 0;
};

// Announces through the accessibility bridge. Qt offers no announcement
// event here: the text becomes the view's description (a description change
// goes out), and the shelf's notification element shows with the text, which
// screen readers speak whichever program has the focus.
class AccessibleAnnouncer final : public Announcer {
public:
    void announce(QWidget& source, const QString& text) override;
};

namespace ShelfAccessibility {

// Where the shelf's accessibility events go: Qt's bridge while assistive
// technologies listen, or a test's recorder (null: the bridge again).
using EventSink = void (*)(QAccessibleEvent* event);
void setEventSink(EventSink sink);

// Makes every widget that is an `AccessibleShelf` publish one accessible
// element per item with a slot, inside its own element. Safe to call more
// than once.
void install();

// Tells assistive technologies of the items that have come into the shelf
// since it last did.
void itemsChanged(QWidget& view);

// Tells assistive technologies that `item` is now the shelf's current item:
// selected, and focused while the view holds the keyboard.
void itemBecameCurrent(QWidget& view, const QUuid& item);

} // namespace ShelfAccessibility

} // namespace tarvo
