// The view's items: one layer and one accessible element per item, hover,
// announcements.
#include "ItemLayer.h"
#include "ShelfAccessibility.h"
#include "TarvoView.h"

#include "TarvoCore/L10n.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo::test {
namespace {

// Name and text are the same, so accessible names can be checked against the text given.
Item textItem(const QString& text) {
    Item item;
    item.id = QUuid::createUuid();
    item.payload = ItemPayload::text(text);
    item.displayName = text;
    return item;
}

// Keeps every announced text in order and ignores the widget it is said on.
class RecordingAnnouncer final : public Announcer {
public:
    void announce(QWidget&, const QString& text) override { said.push_back(text); }
    std::vector<QString> said;
};

class ShelfContentTest : public ::testing::Test {
protected:
    // The view is 400 x 180 with a 360-point island, and announcements go to the recorder.
    void SetUp() override {
        view.resize(400, 180);
        view.setIslandWidth(360);
        view.setAnnouncer(&announcer);
    }

    TarvoView view;
    RecordingAnnouncer announcer;
};

TEST_F(ShelfContentTest, EachItemHasALayerAndAnAccessibleElementWithItsName) {
    const Item a = textItem(QStringLiteral("first note"));
    const Item b = textItem(QStringLiteral("second note"));
    // The second argument selects b, which shows in the accessible state below.
    view.update({a, b}, {b.id}, TarvoState::resting, {});
    ASSERT_EQ(view.itemLayers().size(), 2u);

    QAccessibleInterface* shelf = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(shelf, nullptr);
    ASSERT_EQ(shelf->role(), QAccessible::Pane);
    ASSERT_EQ(shelf->childCount(), 2);
    EXPECT_EQ(shelf->child(0)->text(QAccessible::Name), QStringLiteral("first note"));
    EXPECT_EQ(shelf->child(1)->text(QAccessible::Name), QStringLiteral("second note"));
    EXPECT_EQ(shelf->child(0)->role(), QAccessible::Graphic);
    EXPECT_FALSE(shelf->child(0)->state().selected);
    EXPECT_TRUE(shelf->child(1)->state().selected);
    EXPECT_EQ(shelf->indexOfChild(shelf->child(1)), 1);
    EXPECT_EQ(shelf->child(1)->parent(), shelf);
    EXPECT_FALSE(shelf->child(0)->rect().isEmpty());

    // Removing an item drops both its layer and its accessible child.
    view.update({b}, {}, TarvoState::resting, {});
    EXPECT_EQ(view.itemLayers().size(), 1u);
    ASSERT_EQ(shelf->childCount(), 1);
    EXPECT_EQ(shelf->child(0)->text(QAccessible::Name), QStringLiteral("second note"));

    view.update({b}, {}, TarvoState::tab, {}); // a folded shelf shows no items
    EXPECT_EQ(shelf->childCount(), 0);
}

// Only items added after the first update get the land-scale animation; the items in the first
// update are drawn in place.
TEST_F(ShelfContentTest, NewItemsLandButTheFirstSnapshotShowsStoredItemsInPlace) {
    const Item stored = textItem(QStringLiteral("stored"));
    view.update({stored}, {}, TarvoState::resting, {});
    EXPECT_FALSE(view.itemLayers().at(stored.id)->animation("land-scale"));
    const Item fresh = textItem(QStringLiteral("fresh"));
    view.update({fresh, stored}, {}, TarvoState::resting, {});
    EXPECT_TRUE(view.itemLayers().at(fresh.id)->animation("land-scale"));
    EXPECT_FALSE(view.itemLayers().at(stored.id)->animation("land-scale"));
}

TEST_F(ShelfContentTest, ThePointerOverATileHoversItAndLeavingClearsIt) {
    const Item a = textItem(QStringLiteral("a"));
    view.update({a}, {}, TarvoState::resting, {});
    const Rect tile = *view.itemFrame(a.id);
    // Converts the tile's centre from the view's upward-y coordinates to a Qt point for the mouse
    // event.
    const QPointF over = view.toQt({tile.midX(), tile.midY()});
    QMouseEvent move(QEvent::MouseMove, over, view.mapToGlobal(over), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    EXPECT_TRUE(view.itemLayers().at(a.id)->isHovered());
    EXPECT_TRUE(view.isPointerOverIsland());
    // A Leave event alone clears the hover, with no further move needed.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&view, &leave);
    EXPECT_FALSE(view.itemLayers().at(a.id)->isHovered());
}

// Nearness is asked of the pointer where it is now, not of the last event:
// a folded tab takes no pointer events.
TEST_F(ShelfContentTest, NearnessFollowsTheLivePointerWithoutAnyEvent) {
    const Point origin{300, 500};
    // With the window origin at 300, 500, each case below adds its view point to the origin to
    // make the pointer's global position.
    view.setWindowOrigin(origin);
    view.update({textItem(QStringLiteral("a"))}, {}, TarvoState::tab, {});
    // Lays the view out now so islandRect is current before the cases read it.
    view.layoutContents();
    const Rect island = view.islandRect();
    QPointF pointer;
    // Replaces the live pointer query, so nearness can be asked without any mouse event.
    view.pointerLocation = [&pointer] { return pointer; };
    EXPECT_FALSE(view.isPointerNearIsland()) << "a view not shown has no pointer near";
    view.show();
    const struct {
        const char* where;
        Point point;
        bool near;
    } cases[] = {
        {"on the tab", {island.midX(), island.midY()}, true},
        {"40 points below it", {island.midX(), island.minY() - 40}, true},
        {"40 points beside it", {island.maxX() + 40, island.midY()}, true},
        {"60 points below it", {island.midX(), island.minY() - 60}, false},
        {"60 points beside it", {island.minX() - 60, island.midY()}, false},
    };
    for (const auto& c : cases) {
        pointer = {origin.x + c.point.x, origin.y + c.point.y};
        EXPECT_EQ(view.isPointerNearIsland(), c.near) << c.where;
    }
    view.hide();
}

TEST_F(ShelfContentTest, OpeningAndLandingAreAnnounced) {
    const Item a = textItem(QStringLiteral("minutes.txt"));
    view.update({a}, {}, TarvoState::resting, {});
    view.announceOpened();
    view.announceLanded(a);
    ASSERT_EQ(announcer.said.size(), 2u);
    // The opening announcement counts one item, the single item on the shelf.
    EXPECT_EQ(announcer.said[0], L10n::a11yTarvoOpen(1));
    EXPECT_EQ(announcer.said[1], L10n::a11yLanded(QStringLiteral("minutes.txt")));
}

// What an accessibility bridge hears while the test runs.
std::vector<std::pair<QAccessible::Event, QString>> heard;
// Events without an accessible interface are skipped; the others are kept as their type and name.
void hear(QAccessibleEvent* event) {
    if (QAccessibleInterface* element = event->accessibleInterface())
        heard.emplace_back(event->type(), element->text(QAccessible::Name));
}

// Each item that comes is told of as a created child of the shelf, once; the
// whole shelf is never sent as reordered (AT-SPI clients drop that signal).
TEST_F(ShelfContentTest, ItemsThatComeAreToldOfOneByOne) {
    const Item a = textItem(QStringLiteral("first note"));
    const Item b = textItem(QStringLiteral("second note"));
    heard.clear();
    ShelfAccessibility::setEventSink(&hear);
    // The three updates add a, then add b in front of a, then only change the selection; each item
    // must be announced as created exactly once.
    view.update({a}, {}, TarvoState::resting, {});
    view.update({b, a}, {}, TarvoState::resting, {});
    view.update({b, a}, {b.id}, TarvoState::resting, {});
    ShelfAccessibility::setEventSink(nullptr);

    std::vector<std::pair<QAccessible::Event, QString>> created;
    for (const auto& event : heard) {
        EXPECT_NE(event.first, QAccessible::ObjectReorder);
        if (event.first == QAccessible::ObjectCreated)
            created.push_back(event);
    }
    const std::vector<std::pair<QAccessible::Event, QString>> expected = {
        {QAccessible::ObjectCreated, QStringLiteral("first note")},
        {QAccessible::ObjectCreated, QStringLiteral("second note")}};
    EXPECT_EQ(created, expected);
}

TEST_F(ShelfContentTest, TheItemTheKeyboardMovesToIsSelectedAndFocusedForAssistiveTechnologies) {
    const Item a = textItem(QStringLiteral("first note"));
    const Item b = textItem(QStringLiteral("second note"));
    // a starts selected, so Right moves the selection to b.
    view.update({a, b}, {a.id}, TarvoState::resting, {});
    view.show();
    view.activateWindow();
    view.setFocus();
    // Focus events are sent only when the window is really active and focused, so the test waits
    // for that first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_TRUE(view.hasFocus());

    heard.clear();
    ShelfAccessibility::setEventSink(&hear);
    QTest::keyClick(&view, Qt::Key_Right);
    ShelfAccessibility::setEventSink(nullptr);

    const auto said = [](QAccessible::Event type, const QString& name) {
        return std::find(heard.begin(), heard.end(), std::make_pair(type, name)) != heard.end();
    };
    EXPECT_TRUE(said(QAccessible::Selection, QStringLiteral("second note")));
    EXPECT_TRUE(said(QAccessible::Focus, QStringLiteral("second note")));
    EXPECT_FALSE(said(QAccessible::Focus, QStringLiteral("first note")));
    QAccessibleInterface* shelf = QAccessible::queryAccessibleInterface(&view);
    ASSERT_EQ(shelf->childCount(), 2);
    EXPECT_TRUE(shelf->child(1)->state().focusable);
    EXPECT_TRUE(shelf->child(1)->state().focused);
    EXPECT_FALSE(shelf->child(0)->state().focused);

    // Without the keyboard the item is selected, not focused.
    view.clearFocus();
    EXPECT_FALSE(shelf->child(1)->state().focused);
    view.hide();
}

// What the shelf says reaches a screen reader as a notification that shows,
// spoken whichever program has the focus; the caption's notices are said too.
TEST_F(ShelfContentTest, AnnouncementsAndNoticesShowAsANotification) {
    view.update({textItem(QStringLiteral("minutes.txt"))}, {}, TarvoState::resting, {});
    view.setNotice(QStringLiteral("Nothing to undo"));
    // Clearing the notice says nothing, so only the one notice is announced.
    view.setNotice(std::nullopt);
    ASSERT_EQ(announcer.said.size(), 1u);
    EXPECT_EQ(announcer.said[0], QStringLiteral("Nothing to undo"));

    heard.clear();
    std::vector<QAccessible::Role> roles;
    // The sink lambda captures nothing, so it reaches the local roles vector through this static
    // pointer.
    static std::vector<QAccessible::Role>* seenRoles = nullptr;
    seenRoles = &roles;
    ShelfAccessibility::setEventSink([](QAccessibleEvent* event) {
        hear(event);
        if (event->type() == QAccessible::ObjectShow)
            seenRoles->push_back(event->accessibleInterface()->role());
    });
    // The bridge is what sends the accessibility events; the recording announcer only keeps text.
    AccessibleAnnouncer bridge;
    bridge.announce(view, L10n::a11yLanded(QStringLiteral("minutes.txt")));
    bridge.announce(view, L10n::a11yAlreadyOnShelf(QStringLiteral("minutes.txt")));
    ShelfAccessibility::setEventSink(nullptr);

    std::vector<QString> shown;
    for (const auto& [type, name] : heard) {
        if (type == QAccessible::ObjectShow)
            shown.push_back(name);
    }
    // Each announcement shows as one ObjectShow event named with its text, in the order it was
    // said.
    EXPECT_EQ(shown,
              (std::vector<QString>{L10n::a11yLanded(QStringLiteral("minutes.txt")),
                                    L10n::a11yAlreadyOnShelf(QStringLiteral("minutes.txt"))}));
    EXPECT_EQ(roles, (std::vector<QAccessible::Role>{QAccessible::Notification,
                                                     QAccessible::Notification}));
    // The notification is not one of the shelf's items.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&view)->childCount(), 1);
}

} // namespace
} // namespace tarvo::test
