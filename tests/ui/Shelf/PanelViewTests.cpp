/*
 * Checks how a TarvoPanel hosting a TarvoView behaves against in-memory window-system and screen
 * objects: its window flags, keyboard focus, hit testing per state, input and bounding shapes,
 * putting away versus unmapping, work queued after a paint, skipped layouts and item scrolling.
 * The PanelTest fixture builds one 1280 x 800 screen and a panel whose view reports to a recording
 * delegate, then sets the frame and island width. show() pushes a state and items through the
 * view's update. Assertions read back what MemoryPanelWindowSystem recorded, keyed by the panel's
 * window id. Tests that vary the shapes or compositor settings build their own window system and
 * panel.
 */
#include "RecordingViewDelegate.h"

#include "TarvoPlatform/memory/MemoryPanelWindowSystem.h"
#include "TarvoPlatform/memory/MemoryScreens.h"
#include "TarvoPanel.h"
#include "TarvoView.h"

#include "support/EventLoopWait.h"
#include "support/ItemFactory.h"
#include "support/PaintCounter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>

namespace tarvo::test {
namespace {

// Each call draws a new UUID, so separate calls give items with different ids; the item is ready,
// with matching text and display name.
Item textItem() {
    Item item;
    item.id = QUuid::createUuid();
    item.payload = ItemPayload::text(QStringLiteral("hello"));
    item.state = ItemState::ready();
    item.displayName = QStringLiteral("hello");
    return item;
}

class PanelTest : public ::testing::Test {
protected:
    PanelTest() {
        ScreenMetrics screen;
        screen.frame = {0, 0, 1280, 800};
        m_screens.screens.push_back(screen);
        // The panel keeps the window system's address, so m_windowSystem must outlive it; see the
        // member order below.
        m_panel = std::make_unique<TarvoPanel>(&m_windowSystem, m_screens);
        // The fixture never deletes the view itself; once m_panel is reset, the paint test treats
        // the view as gone.
        m_view = new TarvoView;
        m_panel->setContentView(m_view);
        m_view->setDelegate(&m_delegate);
        // A 360 x 132 panel at the top of the screen, as the shelf places it.
        m_panel->setFrame({460, 668, 360, 132});
        // The hit-test and input-shape numbers below all assume this 200-point island centred in
        // the 360-point panel.
        m_view->setIslandWidth(200);
    }

    // Passes the items and state with the second and fourth arguments left empty; in the content
    // tests the second argument is the set of selected ids.
    void show(TarvoState state, std::vector<Item> items = {}) {
        m_view->update(std::move(items), {}, state, {});
    }
    // The window id is the key for every region, state and shadow record the in-memory window
    // system keeps.
    quint64 id() { return quint64(m_panel->winId()); }

    // Members are destroyed in reverse order, so m_panel goes first while the screens, window
    // system and delegate it points at still exist.
    MemoryScreens m_screens;
    MemoryPanelWindowSystem m_windowSystem;
    RecordingViewDelegate m_delegate;
    std::unique_ptr<TarvoPanel> m_panel;
    TarvoView* m_view = nullptr;
};

TEST_F(PanelTest, IsAFramelessToolWindowAboveOthersThatNeverTakesFocusUnasked) {
    const Qt::WindowFlags flags = m_panel->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Tool));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(m_panel->testAttribute(Qt::WA_ShowWithoutActivating));
    // Until keyboard focus is asked for, the panel can become neither the key nor the main window.
    EXPECT_FALSE(m_panel->canBecomeKey());
    EXPECT_FALSE(m_panel->canBecomeMain());
    // The workspace and task-bar states go on the window before it is mapped.
    EXPECT_EQ(m_windowSystem.panelStateCalls.value(id()), 1);
    // The frame's y counts up from the screen's bottom: 800 - 668 - 132 = 0, so the Qt geometry
    // sits at the top with y 0.
    EXPECT_EQ(m_panel->geometry(), QRect(460, 0, 360, 132));
}

// Asking for focus clears WindowDoesNotAcceptFocus on the native window handle, and giving it up
// sets it again; the window stays shown throughout rather than being re-shown.
TEST_F(PanelTest, KeyboardFocusIsToggledOnTheWindowWithoutHidingIt) {
    m_panel->orderFront();
    ASSERT_TRUE(m_panel->isVisible());
    m_panel->setWantsKeyboardFocus(true);
    EXPECT_TRUE(m_panel->canBecomeKey());
    EXPECT_FALSE(m_panel->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(m_panel->isVisible());
    m_panel->setWantsKeyboardFocus(false);
    EXPECT_TRUE(m_panel->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(m_panel->isVisible());
}

// The first Escape both drops the wanted focus and reaches the delegate; the second arrives with
// focus already off and is still reported.
TEST_F(PanelTest, EscapeIsReportedEvenWithoutKeyboardFocus) {
    m_panel->setWantsKeyboardFocus(true);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(m_panel.get(), &escape);
    EXPECT_FALSE(m_panel->wantsKeyboardFocus());
    QCoreApplication::sendEvent(m_panel.get(), &escape);
    EXPECT_EQ(m_delegate.calls, QStringList({"escape", "escape"}));
}

// With the delegate set to null, Ctrl+Z reaches the view, but the recording delegate must stay
// empty.
TEST_F(PanelTest, WithoutADelegateKeysReportNothing) {
    m_view->setDelegate(nullptr);
    QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
    QCoreApplication::sendEvent(m_view, &undo);
    EXPECT_TRUE(m_delegate.calls.isEmpty());
}

TEST_F(PanelTest, HitTestingFollowsTheState) {
    // Points are in view coordinates with y growing upward; items chooses one item or none, and
    // forcesClose turns on the close badge.
    struct Case {
        const char* name;
        TarvoState state;
        bool items;
        bool forcesClose;
        Point point;
        bool hit;
    };
    // The island is 200 wide, centred in 360 (x 80 to 280), from y 40 up.
    const Case cases[] = {
        {"resting island", TarvoState::resting, true, false, {180, 100}, true},
        {"resting just left of the island", TarvoState::resting, true, false, {75, 100}, true},
        {"resting beyond the margin", TarvoState::resting, true, false, {73, 100}, false},
        {"resting below the island", TarvoState::resting, true, false, {180, 39}, false},
        {"resting above the view", TarvoState::resting, true, false, {180, 133}, false},
        {"resting empty shelf, for its menu", TarvoState::resting, false, false, {180, 100}, true},
        {"resting close button", TarvoState::resting, false, true, {87, 47}, true},
        {"tab takes clicks where it is drawn", TarvoState::tab, true, false, {180, 110}, true},
        {"beside the tab passes clicks through", TarvoState::tab, true, false, {60, 110}, false},
        {"below the tab passes clicks through", TarvoState::tab, true, false, {180, 90}, false},
        {"tab never shows the close button", TarvoState::tab, true, true, {87, 139}, false},
        {"dragging passes clicks through", TarvoState::dragging, true, false, {180, 100}, false},
        {"hidden", TarvoState::hidden, true, false, {180, 100}, false},
    };
    // The badge is set before show() so each layout sees it; every case sets both badge and state,
    // so no case inherits the one before it.
    for (const Case& c : cases) {
        m_view->setForcesCloseBadge(c.forcesClose);
        show(c.state, c.items ? std::vector<Item>{textItem()} : std::vector<Item>{});
        EXPECT_EQ(m_view->hitTest(c.point), c.hit) << c.name;
    }
}

// Each state is checked after its own show(), because the recorded input region is replaced on
// every layout.
TEST_F(PanelTest, TheInputShapeFollowsTheHitTestAndTakesTheWholePanelWhileDragging) {
    show(TarvoState::dragging);
    // While dragging, the whole 360 x 132 panel takes input.
    EXPECT_EQ(m_windowSystem.inputRegions.value(id()), QRegion(0, 0, 360, 132));
    show(TarvoState::tab, {textItem()});
    const Rect tab = m_view->islandRect();
    // The island's y counts upward, so its Qt top is height - maxY.
    EXPECT_EQ(
        m_windowSystem.inputRegions.value(id()),
        QRegion(
            QRectF(tab.x, m_view->height() - tab.maxY(), tab.width, tab.height).toAlignedRect()))
        << "the tab answers where it is drawn";
    show(TarvoState::resting, {textItem()});
    // The resting region runs from x 74 to 286, the island's 80 to 280 plus 6 points each side,
    // and from Qt y 0 to 92, which is view y 132 down to 40.
    EXPECT_EQ(m_windowSystem.inputRegions.value(id()), QRegion(74, 0, 212, 92));
    show(TarvoState::resting);
    EXPECT_EQ(m_windowSystem.inputRegions.value(id()), QRegion(74, 0, 212, 92))
        << "an empty shelf answers its menu";
    m_view->setNotice(QStringLiteral("Removed 3 items"));
    m_view->setNoticeIsClickable(true);
    show(TarvoState::resting);
    // A clickable notice adds a chip, and the chip's centre, converted to Qt coordinates, must lie
    // inside the input region.
    const std::optional<Rect> chip = m_view->chipFrame();
    ASSERT_TRUE(chip);
    EXPECT_TRUE(m_windowSystem.inputRegions.value(id()).contains(
        m_view->toQt({chip->midX(), chip->midY()}).toPoint()));
}

// Without a compositor the bounding shape clips the window to the island; the points are in Qt
// coordinates, where the island spans y 0 to 92.
TEST_F(PanelTest, WithoutACompositorOnlyTheIslandShows) {
    m_windowSystem.compositor = false;
    // refreshCompositor must run after the flag changes for the panel to notice it.
    m_panel->refreshCompositor();
    show(TarvoState::resting, {textItem()});
    ASSERT_TRUE(m_windowSystem.boundingRegions.contains(id()));
    const std::optional<QRegion> outline = m_windowSystem.boundingRegions.value(id());
    ASSERT_TRUE(outline);
    EXPECT_TRUE(outline->contains(QPoint(180, 40)));   // the island's face
    EXPECT_FALSE(outline->contains(QPoint(10, 120)));  // beside it
    EXPECT_FALSE(outline->contains(QPoint(180, 120))); // below it

    m_windowSystem.compositor = true;
    m_panel->refreshCompositor();
    // Once a compositor returns, no bounding shape is left for the window.
    EXPECT_EQ(m_windowSystem.boundingRegions.value(id()), std::nullopt);
}

// Where the window system hides by shape, a put-away panel stays mapped with
// nothing of it to see or to point at (a drag that began before the shelf
// showed still finds it there), and showing it gives back the shapes the
// view asks for, with and without a compositor.
TEST_F(PanelTest, PutAwayThePanelStaysMappedShapedToNothingAndShowingRestoresItsShapes) {
    // Each case builds its own window system with shapes turned on, since the fixture's does not
    // use them.
    struct Case {
        const char* name;
        bool compositor;
    };
    const Case cases[] = {{"composited", true}, {"no compositor", false}};
    for (const Case& c : cases) {
        MemoryPanelWindowSystem windowSystem;
        windowSystem.shapes = true;
        windowSystem.compositor = c.compositor;
        // The local window system is declared first, so it outlives the panel that points at it.
        TarvoPanel panel(&windowSystem, m_screens);
        auto* view = new TarvoView;
        panel.setContentView(view);
        view->setDelegate(&m_delegate);
        panel.setFrame({460, 668, 360, 132});
        view->setIslandWidth(200);
        const quint64 window = quint64(panel.winId());
        // With shapes, the panel is already mapped but put away before the first orderFront.
        EXPECT_TRUE(panel.isVisible()) << c.name << ": mapped before the first show";
        EXPECT_TRUE(panel.isPutAway()) << c.name;

        panel.orderFront();
        view->update({textItem()}, {}, TarvoState::resting, {});
        view->setStripState(TarvoState::resting, false);
        // The shapes the shown panel had are kept so that showing it again can be compared against
        // them.
        const QRegion shownInput = windowSystem.inputRegions.value(window);
        const std::optional<QRegion> shownBounding = windowSystem.boundingRegions.value(window);
        EXPECT_FALSE(shownInput.isEmpty()) << c.name;
        EXPECT_FALSE(panel.isPutAway()) << c.name;
        EXPECT_TRUE(panel.isPanelVisible()) << c.name;
        // A bounding shape exists only when there is no compositor.
        EXPECT_EQ(shownBounding.has_value(), !c.compositor) << c.name;

        // Putting away keeps the window mapped but empties its input region and sets an empty
        // bounding shape; a missing bounding shape would let the whole window show.
        panel.orderOut();
        EXPECT_TRUE(panel.isVisible()) << c.name << ": put away, not unmapped";
        EXPECT_FALSE(panel.isPanelVisible()) << c.name;
        EXPECT_TRUE(windowSystem.inputRegions.value(window).isEmpty()) << c.name;
        ASSERT_TRUE(windowSystem.boundingRegions.contains(window)) << c.name;
        const std::optional<QRegion> hidden = windowSystem.boundingRegions.value(window);
        ASSERT_TRUE(hidden.has_value()) << c.name << ": the whole window would show";
        EXPECT_TRUE(hidden->isEmpty()) << c.name;

        // Showing again must give back exactly the input and bounding shapes recorded before.
        panel.orderFront();
        EXPECT_TRUE(panel.isPanelVisible()) << c.name;
        EXPECT_EQ(windowSystem.inputRegions.value(window), shownInput) << c.name;
        EXPECT_EQ(windowSystem.boundingRegions.value(window), shownBounding) << c.name;
    }
}

TEST_F(PanelTest, NoWindowManagerManagesThePanelAndCompositorsDrawItNoShadow) {
    // Only a window no manager manages stays above a fullscreen window on
    // every window manager, and none can focus or close it while put away.
    EXPECT_TRUE(m_panel->windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
    // The default passed to value() differs from the expected role, so a missing entry fails the
    // check rather than passing.
    EXPECT_EQ(
        m_windowSystem.shadowsDeclined.value(id(), PanelWindowSystem::CompositedRole::dragBadge),
        PanelWindowSystem::CompositedRole::panel);
    // The toolkit writes the window's type again with each change of its
    // flags: the panel asks again after taking the keyboard.
    m_windowSystem.shadowsDeclined.clear();
    m_panel->orderFront();
    m_panel->setWantsKeyboardFocus(true);
    EXPECT_TRUE(m_windowSystem.shadowsDeclined.contains(id()));
}

TEST_F(PanelTest, PutAwayWithTheKeyboardItHandsItBackWithoutAnUnmap) {
    const quint64 editor = 0x2a00007;
    const struct {
        const char* name;
        quint64 before;
        quint64 handedTo;
    } cases[] = {{"an editor had it", editor, editor},
                 // With no window to go back to, the keyboard follows the pointer.
                 {"no window had it", 0, 0}};
    for (const auto& c : cases) {
        MemoryPanelWindowSystem windowSystem;
        windowSystem.shapes = true;
        // The window that is active before the panel takes the keyboard decides where orderOut
        // hands it back.
        windowSystem.active = c.before;
        TarvoPanel panel(&windowSystem, m_screens);
        auto* view = new TarvoView;
        panel.setContentView(view);
        panel.setFrame({460, 668, 360, 132});
        panel.orderFront();
        panel.setWantsKeyboardFocus(true, 4000);
        // Activation arrives through the event loop, so events are run for up to 5000 before the
        // panel counts as active.
        ASSERT_TRUE(runEventsUntil([&] { return panel.isActiveWindow(); }, 5000)) << c.name;
        // The count taken here makes sure orderOut asks for exactly one activation of its own.
        const std::size_t before = windowSystem.activations.size();

        panel.orderOut();
        EXPECT_TRUE(panel.isVisible()) << c.name << ": put away, not unmapped";
        EXPECT_FALSE(panel.wantsKeyboardFocus()) << c.name;
        ASSERT_EQ(windowSystem.activations.size(), before + 1) << c.name;
        // The keyboard goes back to the earlier window, or to 0 when there was none.
        EXPECT_EQ(windowSystem.activations.back().window, c.handedTo) << c.name;
    }
}

// The fixture's window system does not use shapes, so orderOut really unmaps the panel, and an
// unmapped panel does not count as put away.
TEST_F(PanelTest, WithoutShapesPuttingAwayUnmapsThePanel) {
    m_panel->orderFront();
    show(TarvoState::resting, {textItem()});
    ASSERT_TRUE(m_panel->isVisible());
    m_panel->orderOut();
    EXPECT_FALSE(m_panel->isVisible());
    EXPECT_FALSE(m_panel->isPutAway());
    m_panel->orderFront();
    EXPECT_TRUE(m_panel->isPanelVisible());
}

// Work waiting for the next paint runs once that paint is over, never in it
// or before it; what is asked after a paint waits for the one after; a view
// not shown runs it at once, and a view that is gone drops it.
TEST_F(PanelTest, WorkAfterTheNextPaintWaitsForAPaintAskedAfterIt) {
    m_panel->orderFront();
    show(TarvoState::resting, {textItem()});
    // Counts the view's paints so each callback can record how many had finished when it ran.
    PaintCounter paints(m_view);
    std::optional<int> first;
    std::optional<int> second;
    m_view->afterNextPaint([&] { first = paints.count(); });
    EXPECT_FALSE(first) << "ran before any paint";
    // repaint paints at once, and the queued work must still not have run inside it.
    m_view->repaint();
    EXPECT_FALSE(first) << "ran inside the paint";
    // Work asked for now must wait for a paint after this count.
    const int askedAt = paints.count();
    m_view->afterNextPaint([&] { second = paints.count(); });
    ASSERT_TRUE(runEventsUntil([&] { return first.has_value(); }));
    EXPECT_GE(*first, 1);
    // update schedules a new paint, which is the one the second callback waits for.
    m_view->update();
    ASSERT_TRUE(runEventsUntil([&] { return second.has_value(); }));
    EXPECT_GT(*second, askedAt) << "ran after the paint before it was asked";

    // Once put away, the view is hidden, so work asked for runs straight away.
    m_panel->orderOut();
    ASSERT_FALSE(m_view->isVisible());
    bool ranHidden = false;
    m_view->afterNextPaint([&] { ranHidden = true; });
    EXPECT_TRUE(ranHidden);

    m_panel->orderFront();
    int ranAfterGone = 0;
    m_view->afterNextPaint([&] { ++ranAfterGone; });
    m_view->repaint();
    // Destroying the panel takes the view with it after work was queued and a paint done; running
    // events afterwards must not run that work.
    m_panel.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(ranAfterGone, 0);
}

TEST_F(PanelTest, UnchangedValuesCauseNoLayout) {
    m_view->setNotice(QStringLiteral("Saved"));
    int layouts = 0;
    // Set after the first notice, so that change's layout is not counted.
    m_view->onShapeChanged = [&] { ++layouts; };
    // The same notice, the fixture's width of 200 and an unchanged glow each cause no layout; only
    // the new width of 240 does.
    m_view->setNotice(QStringLiteral("Saved"));
    m_view->setIslandWidth(200);
    m_view->setTabGlowDimmed(false);
    EXPECT_EQ(layouts, 0);
    m_view->setIslandWidth(240);
    EXPECT_EQ(layouts, 1);
}

TEST_F(PanelTest, ScrollingStopsAtBothEndsAndDoesNothingWhenEverythingFits) {
    show(TarvoState::resting, {textItem(), textItem()});
    // Two tiles fit in the island, so scrolling stays at 0.
    m_view->scrollItems(-50);
    EXPECT_EQ(m_view->itemScroll(), 0);
    // Six copies of one item, all sharing the same id.
    std::vector<Item> many(6, textItem());
    show(TarvoState::resting, many);
    // Six tiles need 6 x 56 + 48 + 5 x 12 = 444 points in a 200-point island.
    m_view->scrollItems(-100);
    // A negative delta scrolls forward; the limit is 444 - 200 = 244, so -100 gives 100, -1000
    // stops at 244, and +1000 goes back to 0.
    EXPECT_EQ(m_view->itemScroll(), 100);
    m_view->scrollItems(-1000);
    EXPECT_EQ(m_view->itemScroll(), 244);
    m_view->scrollItems(1000);
    EXPECT_EQ(m_view->itemScroll(), 0);
}

} // namespace
} // namespace tarvo::test
