// What a person asks of the shelf on purpose: a shelf opened from the tray
// stays until it was reached, a click gives it the keyboard and folding
// gives it back, the folded tab answers where it is drawn, and a cleared
// shelf can be had back.
#include "ShellFixture.h"

#include "CaptionChip.h"
#include "TarvoCore/L10n.h"
#include "TarvoPanel.h"
#include "TarvoView.h"
#include "TextLayer.h"

#include "TarvoCore/DiskIO.h"
#include "TarvoCore/Fingerprint.h"
#include "TarvoCore/ItemStore.h"

#include "support/DiskRecorder.h"
#include "support/EventLoopWait.h"
#include "support/ItemFactory.h"

#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <functional>

namespace tarvo::test {
namespace {

// Each test gets a freshly started controller from ControllerFixture. The tests drive it through
// m_shell's simulated clock, pointer input, window system, screens and global mouse monitors.
class ShelfOnPurposeTest : public ::testing::Test, protected ControllerFixture {
protected:
    void SetUp() override {
        controller = makeController();
        controller->start();
    }

    // Each item gets distinct text (note 1, note 2, …) and the simulated clock's current time.
    Item addItem() {
        return addTextItem(controller->store(), QStringLiteral("note %1").arg(++m_added),
                           m_shell.clock.now());
    }

    // Moves the pointer within the shelf's view, in view coordinates.
    void movePointerInView(Point point) {
        // sendEvent delivers the move synchronously, so the view's hover state is updated when
        // this returns.
        TarvoView& view = controller->view();
        QMouseEvent move(QEvent::MouseMove, view.toQt(point), view.mapToGlobal(view.toQt(point)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
    }

    // Sends a left press and release at the same point, synchronously. Timestamps are in
    // milliseconds and the release comes 80 ms later; the press time is what later shows up in the
    // window system's activation record.
    void click(Point point, quint64 timestamp) {
        TarvoView& view = controller->view();
        const QPointF at = view.toQt(point);
        QMouseEvent press(QEvent::MouseButtonPress, at, view.mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        press.setTimestamp(timestamp);
        QCoreApplication::sendEvent(&view, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, view.mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        release.setTimestamp(timestamp + 80);
        QCoreApplication::sendEvent(&view, &release);
    }

    // A point on the island in global points.
    QPointF global(Point inView) const {
        // Adds the panel frame's origin to the view point, taking view coordinates to start at the
        // panel's origin.
        const Rect& panel = controller->panel().frame();
        return {panel.x + inView.x, panel.y + inView.y};
    }

    // The panel's window id, in the form the simulated window system records in activations.
    quint64 panelID() { return quint64(controller->panel().winId()); }

    std::unique_ptr<TarvoController> controller;
    int m_added = 0;
};

// Opened from elsewhere, the shelf rests for its settle time: 1.5 s when empty, 4.8 s with items.
// Then the 0.6 s watchdog puts it away, hidden if empty and folded to a tab otherwise. With items:
// 4.7 s after opening it still rests; 0.7 s later, past 4.8 s plus one watchdog period, it has
// folded.
TEST_F(ShelfOnPurposeTest, AShelfOpenedOnPurposeStaysItsSettleTimeUnlessReached) {
    const struct {
        const char* name;
        int items;
        double settle;
        TarvoState after;
    } cases[] = {
        {"empty", 0, 1.5, TarvoState::hidden},
        {"with items", 2, 4.8, TarvoState::tab},
    };
    for (const auto& c : cases) {
        // Each case starts hidden, one simulated second on from the last.
        controller->hideTarvo();
        m_shell.clock.advance(1);
        while (int(controller->store().items().size()) < c.items)
            addItem();
        controller->openTarvo();
        // The pointer is elsewhere (the tray): the watchdog looks every
        // 0.6 s, the shelf waits for the person all the same.
        m_shell.clock.advance(c.settle - 0.1);
        EXPECT_EQ(controller->state(), TarvoState::resting) << c.name;
        m_shell.clock.advance(0.1 + 0.6);
        EXPECT_EQ(controller->state(), c.after) << c.name;
    }
}

// Once the pointer has been over the island, leaving it lets the next watchdog check, 0.6 s later,
// put the empty shelf away.
TEST_F(ShelfOnPurposeTest, AnOpenedShelfFoldsOnceThePointerWasOverItAndLeft) {
    controller->openTarvo();
    const Rect island = controller->view().islandRect();
    // A point 20 above the island's bottom edge, inside it, which the assertion confirms.
    movePointerInView({island.midX(), island.maxY() - 20});
    ASSERT_TRUE(controller->view().isPointerOverIsland());
    m_shell.clock.advance(1);
    movePointerInView({1, 1});
    m_shell.clock.advance(0.6);
    EXPECT_EQ(controller->state(), TarvoState::hidden);
}

// Both cases end the resting hold within one watchdog period. The outside click is a whole down/up
// posted to the global monitors at screen point (5, 5); escape goes through the view's delegate
// call.
TEST_F(ShelfOnPurposeTest, AnOutsideClickOrEscapeEndsTheHold) {
    const struct {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"outside click",
         [this] {
             m_shell.input.setMouseLocation({5, 5});
             m_shell.monitors.postGlobal(MouseEvent{EventType::leftMouseDown, 0});
             m_shell.monitors.postGlobal(MouseEvent{EventType::leftMouseUp, 0});
         }},
        {"escape", [this] { controller->tarvoViewDidRequestEscape(controller->view()); }},
    };
    for (const auto& c : cases) {
        addItem();
        controller->openTarvo();
        m_shell.clock.advance(1);
        c.act();
        m_shell.clock.advance(0.6);
        EXPECT_NE(controller->state(), TarvoState::resting) << c.name;
        // Resets to hidden for the next case; items added in earlier cases stay on the shelf.
        controller->hideTarvo();
    }
}

// Clicking a tile makes the panel want the keyboard and asks the window system to activate it,
// using the click's time and naming the window it takes over from. That window is kept as
// previousActiveWindow. A click on the bare island later activates that window again, using the
// new click's time and naming the panel.
TEST_F(ShelfOnPurposeTest, AClickGivesTheShelfTheKeyboardAndFoldingGivesItBack) {
    addItem();
    addItem();
    const quint64 editor = 0x2a00007;
    m_shell.windowSystem.active = editor;
    controller->openTarvo();
    controller->refresh(false); // the view shows the items just added
    const Rect island = controller->view().islandRect();
    const Rect tile = *controller->view().itemFrame(controller->store().items().front().id);
    click({tile.midX(), tile.midY()}, 5000);
    EXPECT_TRUE(controller->panel().wantsKeyboardFocus());
    ASSERT_FALSE(m_shell.windowSystem.activations.empty());
    EXPECT_EQ(m_shell.windowSystem.activations.back(),
              (MemoryPanelWindowSystem::Activation{panelID(), 5000, editor}))
        << "the shelf asks with the click's time, naming the window it takes over from";
    EXPECT_EQ(controller->panel().previousActiveWindow(), editor);

    // A click on the bare island folds the shelf: the keyboard goes back.
    m_shell.clock.advance(1);
    // Four points in from the island's left edge and six above its bottom, a spot with no tile.
    click({island.minX() + 4, island.maxY() - 6}, 9000);
    EXPECT_EQ(controller->state(), TarvoState::tab);
    EXPECT_FALSE(controller->panel().wantsKeyboardFocus());
    EXPECT_EQ(m_shell.windowSystem.activations.back(),
              (MemoryPanelWindowSystem::Activation{editor, 9000, panelID()}));
}

// Runs twice on one controller. When the panel is still the active window, escape hides the shelf
// and activates the editor again. When another window became active after the click, escape hides
// the shelf but asks for no activation at all.
TEST_F(ShelfOnPurposeTest, EscapeGivesTheKeyboardBackButNotAfterThePersonMovedOn) {
    const quint64 editor = 0x2a00007;
    const quint64 terminal = 0x3c00002;
    for (const bool movedOn : {false, true}) {
        addItem();
        m_shell.windowSystem.active = editor;
        controller->openTarvo();
        controller->refresh(false); // the view shows the item just added
        const Rect tile = *controller->view().itemFrame(controller->store().items().front().id);
        movePointerInView({tile.midX(), tile.midY()});
        click({tile.midX(), tile.midY()}, 7000);
        // The tile click's activation made the panel the active window in the simulated window
        // system.
        ASSERT_EQ(m_shell.windowSystem.active, panelID()) << "moved on " << movedOn;
        if (movedOn)
            m_shell.windowSystem.active = terminal;
        const std::size_t before = m_shell.windowSystem.activations.size();
        controller->tarvoViewDidRequestEscape(controller->view());
        EXPECT_EQ(controller->state(), TarvoState::hidden);
        if (movedOn) {
            EXPECT_EQ(m_shell.windowSystem.activations.size(), before)
                << "the terminal the person clicked into keeps the keyboard";
        } else {
            ASSERT_EQ(m_shell.windowSystem.activations.size(), before + 1);
            EXPECT_EQ(m_shell.windowSystem.activations.back().window, editor);
        }
        m_shell.clock.advance(1);
    }
}

TEST_F(ShelfOnPurposeTest, TheFoldedTabBelowATopPanelOpensWhereItIsDrawn) {
    ScreenMetrics screen;
    // In these global coordinates the panel strip is 27 high and spans y 773 to 800, so a tab
    // hanging below it has y under 773.
    screen.frame = {0, 0, 1280, 800};
    screen.menuBarHeight = 27;
    m_shell.screens.screens = {screen};
    // The controller reads the new screen list only when told the parameters changed.
    controller->screenParametersChanged();
    addItem();
    controller->openTarvo();
    // Folds to the tab at once, without waiting out the settle time.
    controller->settleToTabNow();
    ASSERT_EQ(controller->state(), TarvoState::tab);
    const Rect tab = controller->view().islandRect();
    const QPointF drawn = global({tab.midX(), tab.midY()});
    EXPECT_LT(drawn.y(), 800 - 27) << "the tab hangs below the panel";

    // Presses are posted to the global monitors. One on the panel above the tab, or 30 points
    // beside it, must not open the shelf. One in the tab's middle or low on it must open it.
    const struct {
        const char* where;
        QPointF point;
        bool opens;
    } cases[] = {
        {"on the panel above the tab", {640, 790}, false},
        {"in the tab's middle", drawn, true},
        {"low on the tab", global({tab.midX(), tab.minY() + 2}), true},
        {"beside the tab", global({tab.minX() - 30, tab.midY()}), false},
    };
    for (const auto& c : cases) {
        m_shell.input.setMouseLocation(c.point);
        m_shell.monitors.postGlobal(MouseEvent{EventType::leftMouseDown, 0});
        EXPECT_EQ(controller->state() == TarvoState::resting, c.opens) << c.where;
        // A press that opened the shelf is folded back after a second, so the next case starts
        // from the tab again.
        if (controller->state() == TarvoState::resting) {
            m_shell.clock.advance(1);
            controller->settleToTabNow();
        }
    }
}

TEST_F(ShelfOnPurposeTest, TheClickThatOpensTheTabDoesNotFoldItOnItsRelease) {
    addItem();
    controller->openTarvo();
    controller->settleToTabNow();
    m_shell.clock.advance(1);
    const Rect tab = controller->view().islandRect();
    m_shell.input.setMouseLocation(global({tab.midX(), tab.midY()}));
    m_shell.monitors.postGlobal(MouseEvent{EventType::leftMouseDown, 0});
    ASSERT_EQ(controller->state(), TarvoState::resting);
    // Stands for the view hearing the release of that same opening click on the bare island; it
    // must not fold the shelf that press just opened.
    controller->tarvoViewDidClickBareIsland(controller->view());
    EXPECT_EQ(controller->state(), TarvoState::resting);
}

// Items a, b and d are listed newest first, so the expected order is d, b, a. Within the grace, an
// undo or a click on the notice brings them back in that order with b still selected. After the
// grace, nothing returns.
TEST_F(ShelfOnPurposeTest, AClearedShelfComesBackByUndoOrItsNoticeWithinTheGrace) {
    const struct {
        const char* name;
        double after;
        bool byNotice;
        bool back;
    } cases[] = {
        {"undo at once", 1, false, true},
        {"the notice clicked", 1, true, true},
        {"undo after the grace", ItemStore::defaultRemovalGrace + 1, false, false},
    };
    for (const auto& c : cases) {
        const Item a = addItem();
        const Item b = addItem();
        const Item d = addItem();
        // Only b is selected, to check that the selection is restored with the items.
        controller->store().setSelection({b.id});
        const std::vector<QUuid> order{d.id, b.id, a.id};
        controller->clearTarvo();
        EXPECT_TRUE(controller->store().items().empty()) << c.name;
        EXPECT_EQ(controller->view().notice(), L10n::shelfCleared()) << c.name;
        EXPECT_TRUE(controller->view().noticeIsClickable()) << c.name;
        EXPECT_EQ(controller->state(), TarvoState::resting) << c.name;
        m_shell.clock.advance(c.after);
        if (c.byNotice)
            controller->tarvoViewDidClickNotice(controller->view());
        else
            controller->undoLastDrop();
        std::vector<QUuid> now;
        for (const Item& item : controller->store().items())
            now.push_back(item.id);
        if (c.back) {
            EXPECT_EQ(now, order) << c.name << ": back in their order";
            EXPECT_EQ(controller->store().selection(), QSet<QUuid>{b.id}) << c.name;
            EXPECT_EQ(controller->view().notice(), L10n::shelfClearUndone()) << c.name;
        } else {
            EXPECT_TRUE(now.empty()) << c.name;
        }
        // Clears again and waits out the grace, so no removed item can come back in a later case.
        controller->clearTarvo();
        m_shell.clock.advance(ItemStore::defaultRemovalGrace + 1);
        controller->hideTarvo();
    }
}

// A delivery that wrote a file, made before whatever the test does next.
UndoEntry deliveredFile(const Item& item, const QString& path, Date at) {
    // The fingerprint is taken at the call, so the file at path must already hold the delivered
    // content.
    return {QUuid::createUuid(), item, std::nullopt, {path}, {Fingerprint::ofWritten(path)}, at};
}

// A clear or a removal that the disk refuses is said, not announced as done:
// everything stays on the shelf, and no clear is remembered to take the
// next undo, which answers for the last delivery.
TEST_F(ShelfOnPurposeTest, AClearOrRemovalTheDiskRefusesIsSaidAndLeavesTheUndoAlone) {
    // Item a is delivered to a file and recorded in the undo log before the clear is tried.
    const Item a = addItem();
    const Item b = addItem();
    const QString written = m_dir.write("Desktop/note.txt", "delivered");
    controller->undoLog().record(deliveredFile(a, written, m_shell.clock.now()));
    m_shell.clock.advance(1);
    const std::vector<QUuid> order{b.id, a.id};
    {
        // The disk refuses to move one item aside, and to take it in place.
        DiskRecorder disk;
        const QString folder = controller->store().itemDirectory(a.id);
        // Making both the rename of a's folder and the removal of its item.json fail leaves the
        // clear no way to take a off the shelf.
        disk.fail(DiskIO::Call::rename, folder, EIO);
        disk.fail(DiskIO::Call::remove, folder + "/item.json", EIO);
        controller->clearTarvo();
        EXPECT_EQ(itemIds(controller->store()), order);
        EXPECT_EQ(controller->view().notice(), L10n::shelfClearFailed());
        // A failed clear leaves nothing to restore, so the notice is not clickable.
        EXPECT_FALSE(controller->view().noticeIsClickable()) << "nothing to undo";
        EXPECT_NE(controller->state(), TarvoState::hidden);

        // A single removal of a meets the same failures and is reported with its own notice; both
        // items stay.
        controller->tarvoViewDidRequestRemovalOf(controller->view(), {a.id});
        EXPECT_EQ(itemIds(controller->store()), order);
        EXPECT_EQ(controller->view().notice(), L10n::itemRemoveFailed());
        // The store's writer hears the disk too: done before the disk is whole again.
        controller->store().waitForWrites();
    }
    // No clear was remembered, so this undo answers for the delivery and removes the written file.
    controller->undoLastDrop();
    // The undo's notice arrives through the event loop, so it is waited for instead of checked at
    // once.
    EXPECT_TRUE(runEventsUntil([&] { return controller->view().notice() == L10n::undoDone(); }))
        << controller->view().notice().value_or("no notice").toStdString();
    EXPECT_FALSE(QFile::exists(written)) << "the delivery is what was undone";
    EXPECT_EQ(itemIds(controller->store()), order);
}

// Once a clear is put back, the next undo is the delivery's; and an item put
// back keeps its identifier and its file, also when the same content was
// dropped again meanwhile, so an address handed out before still reaches it.
TEST_F(ShelfOnPurposeTest, AClearPutBackKeepsItsItemsAndHandsTheNextUndoToTheDelivery) {
    ItemStore& store = controller->store();
    const Item photo = addFileItem(store, "photo.jpg", "pixels", true, m_shell.clock.now());
    // The file path the item's payload lives at, checked again after the clear is undone.
    const QString address = *photo.payloadURL(store.root());
    const QString written = m_dir.write("Desktop/photo.jpg", "pixels");
    controller->undoLog().record(deliveredFile(photo, written, m_shell.clock.now()));
    m_shell.clock.advance(1);
    controller->clearTarvo();
    ASSERT_TRUE(store.items().empty());
    // The same name and content dropped again while the cleared item is away; the restored item
    // must still keep its own path.
    const Item again = addFileItem(store, "photo.jpg", "pixels", true, m_shell.clock.now());

    // The first undo restores the clear: photo returns under its own id with its file at the same
    // address, and the delivered copy is untouched.
    controller->undoLastDrop();
    EXPECT_EQ(controller->view().notice(), L10n::shelfClearUndone());
    ASSERT_TRUE(store.item(photo.id)) << "back under its own identifier";
    EXPECT_EQ(store.item(photo.id)->payloadURL(store.root()), address);
    EXPECT_TRUE(QFile::exists(address));
    EXPECT_TRUE(QFile::exists(written));

    // The next undo now goes to the delivery. It removes only the written copy and leaves both the
    // restored photo and the newer item.
    controller->undoLastDrop();
    EXPECT_TRUE(runEventsUntil([&] { return controller->view().notice() == L10n::undoDone(); }))
        << controller->view().notice().value_or("no notice").toStdString();
    EXPECT_FALSE(QFile::exists(written));
    EXPECT_TRUE(QFile::exists(address));
    EXPECT_TRUE(store.item(again.id));
}

// The view hears the press and the global monitor hears the release, in either order. Either way
// the click must restore the two items and keep the shelf resting instead of counting as an
// outside click. A later whole click outside folds it to a tab.
TEST_F(ShelfOnPurposeTest, AClickOnTheNoticeIsTheShelfsOwnWhicheverHearsItFirst) {
    // The window system tells the view of the press and the outside-click
    // monitor of the release on two ways, in either order.
    const struct {
        const char* name;
        bool viewFirst;
    } cases[] = {
        {"the view hears the press first", true},
        {"the monitor hears the release first", false},
    };
    quint64 at = 10000;
    for (const auto& c : cases) {
        addItem();
        addItem();
        controller->clearTarvo();
        ASSERT_TRUE(controller->view().noticeIsClickable()) << c.name;
        const std::optional<Rect> notice = controller->view().chipFrame();
        ASSERT_TRUE(notice) << c.name;
        const Point centre{notice->midX(), notice->midY()};
        m_shell.input.setMouseLocation(global(centre));
        // Each case is 10 s later. The monitors take seconds while click takes milliseconds: at
        // 20000 gives a press at 20.0 s and a release at 20.08 s.
        at += 10000;
        const MouseEvent press{EventType::leftMouseDown, double(at) / 1000};
        const MouseEvent release{EventType::leftMouseUp, double(at + 80) / 1000};
        if (!c.viewFirst) {
            m_shell.monitors.postGlobal(press);
            m_shell.monitors.postGlobal(release);
        }
        click(centre, at);
        if (c.viewFirst) {
            m_shell.monitors.postGlobal(press);
            m_shell.monitors.postGlobal(release);
        }
        EXPECT_EQ(controller->store().items().size(), 2u) << c.name << ": not put back";
        EXPECT_EQ(controller->state(), TarvoState::resting) << c.name;
        // It stays for the items to be seen, until a click outside.
        m_shell.clock.advance(2);
        EXPECT_EQ(controller->state(), TarvoState::resting) << c.name;
        m_shell.input.setMouseLocation({5, 5});
        // A whole click 2.9–3.0 s after the notice click, at a point off the shelf.
        m_shell.monitors.postGlobal(MouseEvent{EventType::leftMouseDown, double(at + 2900) / 1000});
        m_shell.monitors.postGlobal(MouseEvent{EventType::leftMouseUp, double(at + 3000) / 1000});
        EXPECT_EQ(controller->state(), TarvoState::tab) << c.name;
        // Clears and waits out the grace so the next case starts from an empty shelf.
        controller->clearTarvo();
        m_shell.clock.advance(ItemStore::defaultRemovalGrace + 1);
        controller->hideTarvo();
    }
}

// The pointer resting on the cleared notice keeps the shelf open well past its own hold (10 s
// here) and keeps the notice. Once the pointer leaves, the empty shelf hides within 2.5 s.
TEST_F(ShelfOnPurposeTest, ThePointerOnTheClearedShelfsNoticeHoldsItUntilItLeaves) {
    addItem();
    controller->clearTarvo();
    const std::optional<Rect> notice = controller->view().chipFrame();
    ASSERT_TRUE(notice);
    // A person slow to reach it: the shelf's own hold is long over.
    m_shell.input.setMouseLocation(global({notice->midX(), notice->midY()}));
    m_shell.clock.advance(10);
    EXPECT_EQ(controller->state(), TarvoState::resting);
    EXPECT_EQ(controller->view().notice(), L10n::shelfCleared());
    m_shell.input.setMouseLocation({5, 5});
    m_shell.clock.advance(2.5);
    EXPECT_EQ(controller->state(), TarvoState::hidden);
}

TEST_F(ShelfOnPurposeTest, APressOnTheShelfBeforeItOpenedKeepsNoLaterOutsideClick) {
    addItem();
    // Taken while the tab showed, its release unheard by the outside-click
    // watcher, which listens only while the shelf rests.
    controller->openTarvo();
    controller->settleToTabNow();
    ASSERT_EQ(controller->state(), TarvoState::tab);
    const Rect tab = controller->view().islandRect();
    // The click is at 50000 ms, that is 50 s; its press lands while the shelf shows only the tab.
    click({tab.midX(), tab.midY()}, 50000);
    controller->hideTarvo();
    controller->openTarvo();
    m_shell.clock.advance(1);
    m_shell.input.setMouseLocation({5, 5});
    // A whole outside click at 59.9–60.0 s must still fold the reopened shelf, so the press left
    // over from 50 s cannot make the watcher ignore it.
    m_shell.monitors.postGlobal(MouseEvent{EventType::leftMouseDown, 59.9});
    m_shell.monitors.postGlobal(MouseEvent{EventType::leftMouseUp, 60.0});
    EXPECT_EQ(controller->state(), TarvoState::tab);
}

// Run once with an empty shelf and once with two items.
TEST_F(ShelfOnPurposeTest, TheReleaseOfTheClickThatOpenedTheShelfFoldsNothing) {
    // The tray's menu opens the shelf on the release of its click, and the
    // outside-click watcher may hear that release after the opening.
    for (const int items : {0, 2}) {
        while (int(controller->store().items().size()) < items)
            addItem();
        controller->openTarvo();
        m_shell.clock.advance(1);
        m_shell.input.setMouseLocation({5, 5});
        // A release with no press heard first is taken as the end of the click that opened the
        // shelf and folds nothing.
        m_shell.monitors.postGlobal(MouseEvent{EventType::leftMouseUp, 70.0});
        EXPECT_EQ(controller->state(), TarvoState::resting) << items << " items";
        // A whole click outside still puts it away.
        m_shell.monitors.postGlobal(MouseEvent{EventType::leftMouseDown, 71.0});
        m_shell.monitors.postGlobal(MouseEvent{EventType::leftMouseUp, 71.1});
        EXPECT_NE(controller->state(), TarvoState::resting) << items << " items";
        controller->hideTarvo();
    }
}

// A notice wider than the panel widens the panel's window enough to show the chip whole, with its
// text inset on both sides and the chip kept inside the window. The island keeps its place on
// screen meanwhile. Once the notice expires, the window narrows again.
TEST_F(ShelfOnPurposeTest, ANoticeWiderThanTheIslandHangsUnderItWhole) {
    addItem();
    controller->openTarvo();
    const TarvoView& view = controller->view();
    const auto islandOnScreen = [&] {
        const Rect island = view.islandRect();
        // Only x is shifted by the panel's frame, so this compares the island's horizontal place
        // on screen while the window widens around it.
        return Rect{controller->panel().frame().x + island.x, island.y, island.width,
                    island.height};
    };
    const Rect island = islandOnScreen();
    const QString notice = TarvoController::takesNoDropsNotice();
    const double textWidth =
        TextLayer::preferredWidth(notice, CaptionChip::fontSize, FontWeight::semibold);
    // Guards the premise: the notice must be wider than the panel, or the test proves nothing.
    ASSERT_GT(textWidth, controller->panel().frame().width) << "the case wants a wide notice";

    controller->showTransientNotice(notice, false);
    const std::optional<Rect> chip = view.chipFrame();
    ASSERT_TRUE(chip);
    // The chip must fit the measured text plus textInset on each side.
    EXPECT_GE(chip->width, textWidth + 2 * CaptionChip::textInset) << "the notice is cut";
    EXPECT_GE(chip->x, 0);
    EXPECT_LE(chip->maxX(), controller->panel().frame().width);
    EXPECT_EQ(islandOnScreen(), island) << "the island moved or changed";

    // Gone with its notice, the window is the island's again.
    for (int second = 0; second < 30 && view.notice(); ++second)
        m_shell.clock.advance(1);
    // The notice ends within the 30 simulated seconds allowed.
    ASSERT_FALSE(view.notice());
    EXPECT_LT(controller->panel().frame().width, textWidth);
}

} // namespace
} // namespace tarvo::test
