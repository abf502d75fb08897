// The shelf's states and timers on a fake clock with every platform service
// in memory.
#include "ShellFixture.h"

#include "ItemLayer.h"
#include "PreviewWindow.h"
#include "TarvoPanel.h"
#include "TarvoView.h"

#include "TarvoPlatform/InputState.h"
#include "TarvoPlatform/TypeMapping.h"

#include "support/ItemFactory.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <functional>

namespace tarvo::test {
namespace {

// Each test gets its own controller, made by the fixture and started before the test body runs.
// The helpers below drive that controller into a known state (dragging, resting or tab), so each
// test begins from a fixed point.
class ShelfStateTest : public ::testing::Test, protected ControllerFixture {
protected:
    // start() runs here, so every test body begins with a running controller. A test that needs a
    // second controller builds and starts its own.
    void SetUp() override {
        controller = makeController();
        controller->start();
    }

    // Each call stores a text item with its own label ("note 1", "note 2", …), taken from m_added
    // and stamped with the fake clock's current time.
    Item addItem() {
        return addTextItem(controller->store(), QStringLiteral("note %1").arg(++m_added),
                           m_shell.clock.now());
    }

    // A drag over the shelf that drops one item and ends: the shelf rests.
    void dropDuringDrag() {
        // A failed ASSERT here returns only from this helper, not from the test. Callers that go
        // on must accept that. The sequence is: the monitor reports a drag, one item lands while
        // the state is dragging, and the drag's end moves the shelf to resting.
        controller->dragMonitor(controller->monitor(), {});
        controller->itemsArrived({addItem()});
        ASSERT_EQ(controller->state(), TarvoState::dragging);
        controller->dragMonitorDragEnded(controller->monitor());
        ASSERT_EQ(controller->state(), TarvoState::resting);
    }

    // The watchdog folds a resting shelf at its first look, 0.6 s after the drop. The watchdog
    // test below brackets that moment at 0.59 s and 0.6 s.
    void foldToTab() {
        dropDuringDrag();
        m_shell.clock.advance(0.6);
        ASSERT_EQ(controller->state(), TarvoState::tab);
    }

    // Moves the pointer within the shelf's view, in view coordinates.
    void movePointerInView(Point point) {
        // A real QMouseEvent goes through Qt, rather than only setting the fake input's pointer.
        // That way the view's own hover tracking behind isPointerOverIsland updates. The global
        // position comes from mapToGlobal of the same view point.
        TarvoView& view = controller->view();
        QMouseEvent move(QEvent::MouseMove, view.toQt(point), view.mapToGlobal(view.toQt(point)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
    }

    void pointerOverIsland() {
        // The target is the island's horizontal middle, 20 points in from its y edge, so the move
        // clearly lands inside the island.
        const Rect island = controller->view().islandRect();
        movePointerInView({island.midX(), island.y + 20});
        ASSERT_TRUE(controller->view().isPointerOverIsland());
    }

    void pointerAwayFromIsland() {
        // View point (1,1) sits in the view's corner, away from the island. The assert confirms
        // the view agrees before the test goes on.
        movePointerInView({1, 1});
        ASSERT_FALSE(controller->view().isPointerOverIsland());
    }

    // This replaces the whole screen list with one screen. Callers that need the controller to
    // re-read it call screenParametersChanged.
    void setScreen(const ScreenMetrics& screen) { m_shell.screens.screens = {screen}; }

    // The two 660-point auxiliary areas leave 1512 − 660 − 660 = 192 points between them, starting
    // at x 660. The notch-rectangle test below expects exactly that span.
    static ScreenMetrics notchedScreen() {
        ScreenMetrics screen;
        screen.frame = {0, 0, 1512, 982};
        screen.safeAreaTop = 32;
        screen.menuBarHeight = 32;
        screen.auxLeftWidth = 660;
        screen.auxRightWidth = 660;
        return screen;
    }

    // Created in SetUp and owned by the fixture, so it is destroyed after each test.
    std::unique_ptr<TarvoController> controller;
    // A counter that only feeds addItem's labels.
    int m_added = 0;
};

TEST_F(ShelfStateTest, ADragUnfoldsTheShelfAndADropDuringItKeepsItDragging) {
    controller->dragMonitor(controller->monitor(), {});
    // Starting a drag does two things at once: it sets the dragging state and makes the panel
    // visible.
    EXPECT_EQ(controller->state(), TarvoState::dragging);
    EXPECT_TRUE(controller->panel().isPanelVisible());
    controller->itemsArrived({addItem()});
    EXPECT_EQ(controller->state(), TarvoState::dragging);
    EXPECT_EQ(controller->view().items().size(), 1u);
    m_shell.clock.advance(30); // no timer moves a shelf while the drag is in flight
    EXPECT_EQ(controller->state(), TarvoState::dragging);
}

// Through the drag monitor as a real drag reaches it: a press, the source
// taking the drag pasteboard, moves, the release.
TEST_F(ShelfStateTest, DuringADragTheIslandKeepsTheWidthItOpenedWith) {
    // Three items are stored before the drag, so the island opens at a width set by existing
    // content.
    for (int i = 0; i < 3; ++i)
        addItem();
    controller->dragMonitor(controller->monitor(), {});
    ASSERT_EQ(controller->state(), TarvoState::dragging);
    // This is the width at the drag's start. Every check below compares against it until the drag
    // ends.
    const double opened = controller->view().islandWidth();
    EXPECT_GE(opened, controller->view().requiredWidth());

    // Items landing would need more room, items going less: neither moves it.
    std::vector<Item> landed;
    for (int i = 0; i < 6; ++i)
        landed.push_back(addItem());
    controller->itemsArrived(landed);
    // Six more items push requiredWidth past the opened width. The equality on the next line
    // therefore shows the width is pinned, not grown.
    EXPECT_GT(controller->view().requiredWidth(), opened);
    EXPECT_EQ(controller->view().islandWidth(), opened);
    // The store is emptied one front item at a time. Then a single new item arrives, which needs
    // less room than the opened width.
    while (!controller->store().items().empty())
        controller->store().remove(controller->store().items().front().id);
    controller->itemsArrived({addItem()});
    EXPECT_EQ(controller->view().islandWidth(), opened);

    // Once the drag is over the island fits its items again.
    controller->dragMonitorDragEnded(controller->monitor());
    ASSERT_EQ(controller->state(), TarvoState::resting);
    // Once the drag ends, the width must both change and cover what the items need.
    EXPECT_NE(controller->view().islandWidth(), opened);
    EXPECT_GE(controller->view().islandWidth(), controller->view().requiredWidth());
}

TEST_F(ShelfStateTest, ADragBeganElsewhereUnfoldsTheShelfUnlessShiftIsRequiredAndNotHeld) {
    struct Case {
        const char* name;
        bool requireShift;
        bool shiftHeld;
        bool unfolds;
    };
    const Case cases[] = {
        {"no Shift needed", false, false, true},
        {"Shift needed, not held", true, false, false},
        {"Shift needed and held", true, true, true},
    };
    // t is the events' timestamp and rises across all cases. Each case spends 0.5 s on 0.1 s
    // steps, then adds 1 s, so one case's events never go back in time.
    double t = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The preference is set first; preferencesDidChange then tells the controller to read it.
        m_preferences.setRequireShiftToShow(c.requireShift);
        controller->preferencesDidChange();
        m_shell.input.setModifierFlags(c.shiftHeld ? ModifierFlag::shift : 0);
        // This posts a drag as the global monitors see one: a left press, the drag pasteboard
        // taking a file-URL type, then four dragged events 0.1 s apart.
        m_shell.monitors.postGlobal({EventType::leftMouseDown, t});
        m_shell.dragPasteboard.declareTypes(QStringList{QString(TypeIdentifier::fileURL)});
        for (int i = 0; i < 4; ++i)
            m_shell.monitors.postGlobal({EventType::leftMouseDragged, t += 0.1});
        // Both the state and dragInFlight follow c.unfolds, so a refused drag is neither shown nor
        // tracked.
        EXPECT_EQ(controller->state() == TarvoState::dragging, c.unfolds);
        EXPECT_EQ(controller->dragInFlight(), c.unfolds);
        m_shell.monitors.postGlobal({EventType::leftMouseUp, t += 0.1});
        EXPECT_FALSE(controller->dragInFlight());
        // Nothing was dropped. One second after the release, the shelf is hidden in every case,
        // including those that unfolded.
        m_shell.clock.advance(1);
        EXPECT_EQ(controller->state(), TarvoState::hidden);
        t += 1;
    }
}

TEST_F(ShelfStateTest, AnEngagedShelfRestsAfterTheDragAndFoldsAtTheWatchdogsFirstLook) {
    // The advances of 0.59 s and then 0.01 s bracket the watchdog's first look at 0.6 s. The tab's
    // glow is not dimmed right after folding.
    dropDuringDrag();
    m_shell.clock.advance(0.59);
    EXPECT_EQ(controller->state(), TarvoState::resting);
    m_shell.clock.advance(0.01);
    EXPECT_EQ(controller->state(), TarvoState::tab);
    EXPECT_FALSE(controller->view().tabGlowDimmed());
}

TEST_F(ShelfStateTest, ADragOverAnUntouchedShelfWithItemsHidesItAfterAQuarterSecond) {
    // An item is stored but none is dropped, so the shelf counts as untouched. It stays dragging
    // even after the drag ends, until a 0.25 s timer (bracketed by 0.24 s and 0.25 s) hides it.
    addItem();
    controller->dragMonitor(controller->monitor(), {});
    controller->dragMonitorDragEnded(controller->monitor());
    EXPECT_EQ(controller->state(), TarvoState::dragging);
    m_shell.clock.advance(0.24);
    EXPECT_EQ(controller->state(), TarvoState::dragging);
    m_shell.clock.advance(0.01);
    EXPECT_EQ(controller->state(), TarvoState::hidden);
    m_shell.clock.advance(0.5); // the slide out of sight
    EXPECT_FALSE(controller->panel().isPanelVisible());
}

TEST_F(ShelfStateTest, ThePointerOverTheIslandHoldsItOpenAndLeavingFoldsAfterAThirdOfASecond) {
    dropDuringDrag();
    // While the pointer is over the island, a resting shelf outlasts both timers.
    pointerOverIsland();
    m_shell.clock.advance(5); // the watchdog and the 2.4-second settle both re-arm
    EXPECT_EQ(controller->state(), TarvoState::resting);
    pointerAwayFromIsland();
    // Leaving arms the short settle; the watchdog may look first, either folds.
    m_shell.clock.advance(0.35);
    EXPECT_EQ(controller->state(), TarvoState::tab);
}

TEST_F(ShelfStateTest, TheSettleTimerFoldsAfterTwoPointFourSecondsWithoutTheWatchdog) {
    addItem();
    // Shown, not opened on purpose (which holds the shelf 4.8 s), and with no
    // refresh to arm the watchdog.
    controller->showTarvo(m_shell.screens.screens.front(), TarvoState::resting);
    // The settle timer is armed directly with settleDelay. The advances of 2.39 s and 2.4 s
    // bracket its firing.
    controller->scheduleSettle(TarvoController::settleDelay);
    m_shell.clock.advance(2.39);
    EXPECT_EQ(controller->state(), TarvoState::resting);
    m_shell.clock.advance(0.01);
    EXPECT_EQ(controller->state(), TarvoState::tab);
}

TEST_F(ShelfStateTest, ADragInFlightHoldsARestingShelfOpen) {
    addItem();
    controller->openTarvo();
    controller->dragMonitor(controller->monitor(), {});
    controller->settleAfterDrag(); // a clear during the drag: rests while the drag goes on
    ASSERT_EQ(controller->state(), TarvoState::resting);
    // Three watchdog periods of 0.6 s pass with the drag still in flight. The shelf stays resting.
    // Once the drag ends, one more period folds it.
    m_shell.clock.advance(0.6 * 3);
    EXPECT_EQ(controller->state(), TarvoState::resting);
    controller->dragMonitorDragEnded(controller->monitor());
    m_shell.clock.advance(0.6);
    EXPECT_EQ(controller->state(), TarvoState::tab);
}

TEST_F(ShelfStateTest, KeyboardFocusInThePanelHoldsARestingShelfOpen) {
    dropDuringDrag();
    controller->openTarvoForKeyboard();
    QElapsedTimer waited;
    waited.start();
    // Window activation arrives through Qt's event loop. The test pumps that loop in 10 ms slices
    // and gives up after 10 s.
    while (!controller->panel().isActiveWindow() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(controller->panel().isActiveWindow()) << "the panel did not take the keyboard";
    controller->refresh(false); // the watchdog looks from now on
    m_shell.clock.advance(0.6 * 3);
    // Three watchdog periods, then twice the settle delay: both timers have had a look while the
    // panel holds the keyboard.
    m_shell.clock.advance(TarvoController::settleDelay * 2);
    EXPECT_EQ(controller->state(), TarvoState::resting);

    // Once the panel gives the keyboard back, the next look folds.
    controller->panel().setWantsKeyboardFocus(false);
    m_shell.clock.advance(0.6);
    EXPECT_EQ(controller->state(), TarvoState::tab);
}

TEST_F(ShelfStateTest, TheTabHidesAfterFifteenSecondsWithoutANotchAndDimsWithOne) {
    // Without a notch, the advances of 14.9 s and 0.1 s bracket the tab hiding at 15 s. On the
    // notched screen, the same 15 s only dims the glow, and the tab is still there 60 s later.
    foldToTab();
    m_shell.clock.advance(14.9);
    EXPECT_EQ(controller->state(), TarvoState::tab);
    m_shell.clock.advance(0.1);
    EXPECT_EQ(controller->state(), TarvoState::hidden);

    setScreen(notchedScreen());
    // This makes the controller read the new screen before the second fold.
    controller->screenParametersChanged();
    foldToTab();
    m_shell.clock.advance(15);
    EXPECT_EQ(controller->state(), TarvoState::tab);
    EXPECT_TRUE(controller->view().tabGlowDimmed());
    m_shell.clock.advance(60);
    EXPECT_EQ(controller->state(), TarvoState::tab);
}

TEST_F(ShelfStateTest, ThePointerNearTheTabKeepsReArmingTheTuckAway) {
    foldToTab();
    // The pointer rests by the tab; the tab's window takes no pointer
    // events, so only the live pointer says so.
    const Rect island = controller->view().islandRect();
    const Rect& panel = controller->panel().frame();
    // The pointer sits 20 points beyond the island's minY edge, in global coordinates (panel
    // origin plus island offset). 45 s is three tuck-away periods, and the tab survives all of
    // them. At 200 points away, one 15 s period hides it.
    m_shell.input.setMouseLocation({panel.x + island.midX(), panel.y + island.minY() - 20});
    m_shell.clock.advance(45);
    EXPECT_EQ(controller->state(), TarvoState::tab);
    m_shell.input.setMouseLocation({panel.x + island.midX(), panel.y + island.minY() - 200});
    m_shell.clock.advance(15);
    EXPECT_EQ(controller->state(), TarvoState::hidden);
}

TEST_F(ShelfStateTest, ANotchClickOpensAHiddenShelfBloomsTheTabAndLeavesTheOthers) {
    // Three cases use the notch's click rectangle: a hidden shelf, a tab, and a shelf mid-drag.
    // The first two open to resting. A click during a drag leaves the state dragging.
    const TarvoController::NotchRects rects =
        TarvoController::notchRects(m_shell.screens.screens.front());
    const QPointF inside(rects.click.midX(), rects.click.midY());
    m_shell.input.setMouseLocation(inside);
    MouseEvent down{EventType::leftMouseDown, 0};

    m_shell.monitors.postGlobal(down);
    EXPECT_EQ(controller->state(), TarvoState::resting);
    // Hiding lets foldToTab start over from a clean shelf for the second case.
    controller->hideTarvo();

    foldToTab();
    m_shell.input.setMouseLocation(inside);
    m_shell.monitors.postGlobal(down);
    EXPECT_EQ(controller->state(), TarvoState::resting);
    EXPECT_TRUE(controller->engagedThisSession());
    // 0.3 s after the bloom, the shelf is still resting, even though the pointer is not on the
    // island.
    m_shell.clock.advance(0.3); // a fresh bloom is held open
    EXPECT_EQ(controller->state(), TarvoState::resting);

    controller->dragMonitor(controller->monitor(), {});
    m_shell.monitors.postGlobal(down);
    EXPECT_EQ(controller->state(), TarvoState::dragging);
}

// Without a notch, the strip above the island is the desktop's top panel:
// a click there far from the tab must not open the shelf.
TEST_F(ShelfStateTest, WithoutANotchOnlyTheTabsOwnWidthAtTheTopEdgeOpensTheShelf) {
    // The screen is 1280 × 800 and y grows upward, so y 790 lies near the top. With a 28-point top
    // panel, only points near x 640 (the tab) open the shelf. With no panel, the top 4 points (y
    // 796–800) still open it: 795 misses and 796.5 hits.
    struct Case {
        double menuBarHeight;
        QPointF pointer;
        bool opens;
    };
    const Case cases[] = {
        {28, {640, 790}, true},   // centre of the top panel, over the tab
        {28, {100, 790}, false},  // the top panel's left end
        {28, {1200, 799}, false}, // its right end
        {28, {640, 760}, false},  // below the top panel
        {0, {640, 799}, true},    // no top panel: the top edge still takes a click
        {0, {640, 795}, false},   // ...only 4 points of it
        {0, {640, 796.5}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("inset %1 at %2,%3")
                         .arg(c.menuBarHeight)
                         .arg(c.pointer.x())
                         .arg(c.pointer.y())
                         .toStdString());
        ScreenMetrics screen;
        screen.frame = {0, 0, 1280, 800};
        screen.menuBarHeight = c.menuBarHeight;
        setScreen(screen);
        // Each case hides the shelf and re-reads the screen, so the previous case's opening cannot
        // carry over.
        controller->hideTarvo();
        controller->screenParametersChanged();
        m_shell.input.setMouseLocation(c.pointer);
        m_shell.monitors.postGlobal({EventType::leftMouseDown, 0});
        EXPECT_EQ(controller->state() == TarvoState::resting, c.opens);
    }
}

TEST_F(ShelfStateTest, ANotchedScreensRectanglesSpanTheNotchAndReachBelowIt) {
    const TarvoController::NotchRects rects = TarvoController::notchRects(notchedScreen());
    // The click rectangle starts at x 660 (auxLeftWidth) and is 192 points wide. It starts at y
    // 950, which is 982 minus the 32-point top inset, and is 32 high. The hover rectangle spans
    // the same width but reaches 10 points lower: y 940, height 42.
    EXPECT_EQ(rects.click, (Rect{660, 950, 192, 32}));
    EXPECT_EQ(rects.hover, (Rect{660, 940, 192, 42}));
}

TEST_F(ShelfStateTest, HoveringAtTheNotchForFourTenthsOfASecondBloomsTheTab) {
    m_preferences.setOpenShelfOnNotchHover(true);
    // The count is taken before folding. Folding to a tab adds exactly one global monitor.
    const std::size_t before = m_shell.monitors.globalCount();
    foldToTab();
    EXPECT_EQ(m_shell.monitors.globalCount(), before + 1); // the hover monitor, only as a tab
    const TarvoController::NotchRects rects =
        TarvoController::notchRects(m_shell.screens.screens.front());
    // The point is one point inside the hover rectangle's lower edge, at its horizontal middle.
    const QPointF atNotch(rects.hover.midX(), rects.hover.y + 1);
    const MouseEvent moved{EventType::mouseMoved, 0};

    // Folding disarms the wake until the pointer has been away.
    m_shell.input.setMouseLocation(atNotch);
    // The first move straight after folding does not arm the wake. A full second later, the state
    // is still tab.
    m_shell.monitors.postGlobal(moved);
    m_shell.clock.advance(1);
    EXPECT_EQ(controller->state(), TarvoState::tab);

    m_shell.input.setMouseLocation({100, 100});
    m_shell.monitors.postGlobal(moved);
    m_shell.input.setMouseLocation(atNotch);
    m_shell.monitors.postGlobal(moved);
    // After the pointer goes away and comes back, the advances of 0.39 s and 0.4 s bracket the 0.4
    // s dwell.
    m_shell.clock.advance(0.39);
    EXPECT_EQ(controller->state(), TarvoState::tab);
    m_shell.clock.advance(0.01);
    EXPECT_EQ(controller->state(), TarvoState::resting);
    EXPECT_EQ(m_shell.monitors.globalCount(), before + 1); // hover gone, outside click there
}

TEST_F(ShelfStateTest, LeavingTheNotchBeforeTheDwellEndsKeepsTheTab) {
    m_preferences.setOpenShelfOnNotchHover(true);
    foldToTab();
    const TarvoController::NotchRects rects =
        TarvoController::notchRects(m_shell.screens.screens.front());
    const MouseEvent moved{EventType::mouseMoved, 0};
    // The pointer goes away first, so the wake is armed. It then leaves the notch after 0.2 s,
    // halfway through the 0.4 s dwell, and nothing blooms.
    m_shell.input.setMouseLocation({100, 100});
    m_shell.monitors.postGlobal(moved);
    m_shell.input.setMouseLocation({rects.hover.midX(), rects.hover.midY()});
    m_shell.monitors.postGlobal(moved);
    m_shell.clock.advance(0.2);
    m_shell.input.setMouseLocation({100, 100});
    m_shell.monitors.postGlobal(moved);
    m_shell.clock.advance(1);
    EXPECT_EQ(controller->state(), TarvoState::tab);
}

TEST_F(ShelfStateTest, AnOutsideClickFoldsARestingShelfButNotRightAfterADragOrBloom) {
    addItem();
    controller->openTarvo();
    controller->dragMonitor(controller->monitor(), {});
    controller->dragMonitorDragEnded(controller->monitor());
    ASSERT_EQ(controller->state(), TarvoState::resting);
    pointerOverIsland(); // the watchdog must not fold first
    const MouseEvent down{EventType::leftMouseDown, 0};
    const MouseEvent up{EventType::leftMouseUp, 0};
    // A click 0.5 s after the drag ends is ignored. One at 0.9 s folds the shelf. The guard
    // therefore ends somewhere between those two times.
    m_shell.clock.advance(0.5);
    m_shell.monitors.postGlobal(down);
    m_shell.monitors.postGlobal(up);
    EXPECT_EQ(controller->state(), TarvoState::resting);
    m_shell.clock.advance(0.4);
    m_shell.monitors.postGlobal(down);
    m_shell.monitors.postGlobal(up);
    EXPECT_EQ(controller->state(), TarvoState::tab);
}

TEST_F(ShelfStateTest, AClickOnTheRestingIslandOrThePreviewIsNoOutsideClick) {
    addItem();
    controller->openTarvo();
    controller->dragMonitor(controller->monitor(), {});
    controller->dragMonitorDragEnded(controller->monitor());
    pointerOverIsland();
    // At 0.9 s the shelf is past the after-drag guard seen in the previous test. A click here
    // would fold it if it counted as outside.
    m_shell.clock.advance(0.9);
    ASSERT_EQ(controller->state(), TarvoState::resting);
    // The window system reports every click, those on the shelf included.
    const Rect island = controller->view().islandRect();
    const Rect& panel = controller->panel().frame();
    // This is the island's centre in global coordinates: the panel origin plus the island's offset
    // within the view.
    m_shell.input.setMouseLocation({panel.x + island.midX(), panel.y + island.midY()});
    m_shell.monitors.postGlobal({EventType::leftMouseDown, 0});
    m_shell.monitors.postGlobal({EventType::leftMouseUp, 0});
    m_shell.monitors.postGlobal({EventType::rightMouseDown, 0});
    m_shell.monitors.postGlobal({EventType::rightMouseUp, 0});
    EXPECT_EQ(controller->state(), TarvoState::resting);
    // Nor is one in the preview the shelf opened.
    const Item file = addFileItem(controller->store(), QStringLiteral("seen.txt"), "seen", false,
                                  m_shell.clock.now());
    controller->tarvoViewDidRequestQuickLookOf(controller->view(), {file.id});
    ASSERT_TRUE(controller->previewWindow() && controller->previewWindow()->isVisible());
    const QRect preview = controller->previewWindow()->frameGeometry();
    // 800 − y flips the preview's top-down Qt centre into the bottom-up coordinates the fake input
    // uses.
    m_shell.input.setMouseLocation({double(preview.center().x()), 800.0 - preview.center().y()});
    m_shell.monitors.postGlobal({EventType::leftMouseDown, 0});
    m_shell.monitors.postGlobal({EventType::leftMouseUp, 0});
    EXPECT_EQ(controller->state(), TarvoState::resting);
    // island.y − 10 lies 10 points below the island in bottom-up coordinates.
    m_shell.input.setMouseLocation({panel.x + island.midX(), panel.y + island.y - 10});
    m_shell.monitors.postGlobal({EventType::leftMouseDown, 0});
    m_shell.monitors.postGlobal({EventType::leftMouseUp, 0});
    EXPECT_EQ(controller->state(), TarvoState::tab) << "just below the island is outside";
}

// The preview shows one of the shelf's items: the shelf stays while the
// pointer goes over the desktop into it and rests there, and folds as after
// leaving the island once the pointer has left both, whether the fold
// watchdog runs (after a drop) or only the settle timer (opened from the menu).
TEST_F(ShelfStateTest, ThePreviewOfAnItemHoldsTheShelfWhileThePointerIsInIt) {
    const Item file = addFileItem(controller->store(), QStringLiteral("seen.txt"), "seen", false,
                                  m_shell.clock.now());
    // A failed ASSERT inside the lambda returns only from the lambda. The test body goes on after
    // it.
    auto showPreview = [&] {
        controller->tarvoViewDidRequestQuickLookOf(controller->view(), {file.id});
        ASSERT_TRUE(controller->previewWindow() && controller->previewWindow()->isVisible());
    };
    auto leavePreview = [&] {
        // A Leave event is sent straight to the preview window, standing for the pointer crossing
        // its edge.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(controller->previewWindow(), &leave);
    };
    const Point desktop{5, 5};
    struct Case {
        const char* name;
        std::function<void()> rest;
    };
    // The same walk is run after a drop (the watchdog runs) and after opening from the menu (only
    // the settle timer runs).
    const Case cases[] = {
        {"after a drop", [this] { dropDuringDrag(); }},
        {"opened from the menu", [this] { controller->openTarvo(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.rest();
        m_shell.clock.advance(0.5); // past the bloom
        pointerOverIsland();
        ASSERT_EQ(controller->state(), TarvoState::resting);
        showPreview();
        const QRect preview = controller->previewWindow()->frameGeometry();
        // 800 − preview.top() is the preview's top edge in bottom-up coordinates. Adding 10 puts
        // the point just above that edge, on the desktop between preview and island.
        const Point between{double(preview.center().x()), 800.0 - preview.top() + 10};
        const Point inPreview{double(preview.center().x()), 800.0 - preview.center().y()};

        // On its way, over the desktop between island and preview.
        pointerAwayFromIsland();
        m_shell.input.setMouseLocation({between.x, between.y});
        // 0.3 s is under the third of a second that leaving the island takes to fold, so the shelf
        // must still rest here.
        m_shell.clock.advance(0.3);
        EXPECT_EQ(controller->state(), TarvoState::resting);
        m_shell.input.setMouseLocation({inPreview.x, inPreview.y});
        m_shell.clock.advance(5); // the watchdog and the settle timers look meanwhile
        EXPECT_EQ(controller->state(), TarvoState::resting);

        // Out of the preview onto the desktop.
        m_shell.input.setMouseLocation({desktop.x, desktop.y});
        leavePreview();
        m_shell.clock.advance(0.35);
        EXPECT_EQ(controller->state(), TarvoState::tab);

        // Teardown for the next case: close the preview, hide the shelf, and let a second pass.
        controller->previewWindow()->close();
        controller->hideTarvo();
        m_shell.clock.advance(1);
    }

    // Leaving the island for the desktop folds as before with a preview open.
    controller->openTarvo();
    m_shell.clock.advance(0.5);
    pointerOverIsland();
    showPreview();
    pointerAwayFromIsland();
    m_shell.input.setMouseLocation({desktop.x, desktop.y});
    m_shell.clock.advance(0.35);
    EXPECT_EQ(controller->state(), TarvoState::tab);

    // A closed preview holds nothing.
    controller->bloomFromTab();
    m_shell.clock.advance(0.5);
    pointerOverIsland();
    const QRect preview = controller->previewWindow()->frameGeometry();
    controller->previewWindow()->close();
    pointerAwayFromIsland();
    m_shell.input.setMouseLocation({double(preview.center().x()), 800.0 - preview.center().y()});
    m_shell.clock.advance(0.35);
    EXPECT_EQ(controller->state(), TarvoState::tab);
}

TEST_F(ShelfStateTest, TheMenuAndTheHotkeyOpenAndHide) {
    // An empty store shows the empty hint. Toggling hides the shelf and clears engagedThisSession.
    // Toggling again reopens it, now wanting keyboard focus.
    controller->openTarvo();
    EXPECT_EQ(controller->state(), TarvoState::resting);
    EXPECT_TRUE(controller->view().showsEmptyHint());
    controller->toggleTarvo();
    EXPECT_EQ(controller->state(), TarvoState::hidden);
    EXPECT_FALSE(controller->engagedThisSession());
    controller->toggleTarvo();
    EXPECT_EQ(controller->state(), TarvoState::resting);
    EXPECT_TRUE(controller->panel().wantsKeyboardFocus());
}

TEST_F(ShelfStateTest, WithoutAScreenNothingOpens) {
    // With no screens, a drag, the menu and a click all leave the shelf hidden. A notice still
    // reaches the view.
    m_shell.screens.screens.clear();
    controller->dragMonitor(controller->monitor(), {});
    controller->openTarvo();
    m_shell.monitors.postGlobal({EventType::leftMouseDown, 0});
    EXPECT_EQ(controller->state(), TarvoState::hidden);
    EXPECT_FALSE(controller->panel().isPanelVisible());
    controller->showTransientNotice(QStringLiteral("kept"), false);
    EXPECT_EQ(controller->view().notice(), QStringLiteral("kept"));
}

TEST_F(ShelfStateTest, OnlyItemsThatLandWhileRunningPlayTheLandingAnimation) {
    const Item stored = addItem();
    // The writes are waited for so the second controller, reading the same store, sees the stored
    // item.
    controller->store().waitForWrites(); // the second shelf reads what the first wrote
    auto second = makeController();
    second->start();
    // An empty arrival list gives the first snapshot. The stored item appears without the
    // land-scale animation.
    second->itemsArrived({}); // the first snapshot holds the stored item in place
    TarvoView& view = second->view();
    ASSERT_TRUE(view.itemLayers().contains(stored.id));
    EXPECT_FALSE(view.itemLayers().at(stored.id)->animation("land-scale"));

    // Only an item arriving while the second controller runs gets land-scale. The older item stays
    // without it.
    const Item landed = addTextItem(second->store(), QStringLiteral("new"), m_shell.clock.now());
    second->itemsArrived({landed});
    ASSERT_TRUE(view.itemLayers().contains(landed.id));
    EXPECT_TRUE(view.itemLayers().at(landed.id)->animation("land-scale"));
    EXPECT_FALSE(view.itemLayers().at(stored.id)->animation("land-scale"));
}

TEST_F(ShelfStateTest, ADropOnTheViewLandsAnItemAndTheShelfRestsWhenTheDragEnds) {
    controller->dragMonitor(controller->monitor(), {});
    TarvoView& view = controller->view();
    QMimeData data;
    data.setText(QStringLiteral("dropped words"));
    const QPoint at = view.rect().center();
    // The enter event must be accepted before a drop is sent, as Qt's drag-and-drop expects.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The dropped text becomes one stored item and one view item, and the shelf stays dragging
    // until the drag ends.
    ASSERT_EQ(controller->store().items().size(), 1u);
    EXPECT_EQ(controller->state(), TarvoState::dragging);
    EXPECT_EQ(view.items().size(), 1u);
    controller->dragMonitorDragEnded(controller->monitor());
    EXPECT_EQ(controller->state(), TarvoState::resting);
}

TEST_F(ShelfStateTest, ADragWithNothingTheShelfTakesIsRefused) {
    controller->dragMonitor(controller->monitor(), {});
    TarvoView& view = controller->view();
    QMimeData data;
    // The data carries only a private MIME type, so the view refuses the enter and the store stays
    // empty.
    data.setData(QStringLiteral("application/x-private-thing"), "x");
    QDragEnterEvent enter(view.rect().center(), Qt::CopyAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_TRUE(controller->store().items().empty());
}

} // namespace
} // namespace tarvo::test
