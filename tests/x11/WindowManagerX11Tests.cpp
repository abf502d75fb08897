// The tarvo program under the window manager the run names (openbox, xfwm4
// with xfce4-panel, or i3): the shelf above a fullscreen window a drag comes
// out of, the keyboard after a click on the shelf and after the shortcut, and
// a put-away shelf that no window manager focuses or closes.
#include "TarvoCore/ItemStore.h"
#include "TarvoCore/Preferences.h"
#include "TarvoCore/UserDefaults.h"

#include "support/ItemFactory.h"
#include "support/TempDir.h"
#include "support/X11TestTools.h"
#include "x11/TarvoProgram.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <xcb/xcb.h>

#include <X11/keysym.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace tarvo::test {
namespace {

class WindowManagerX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_hand.ok());
        UserDefaults defaults(m_home.file("config/Tarvo/Tarvo.conf"));
        Preferences preferences(defaults);
        // Ctrl+Shift+K: every one of these window managers holds Alt+Space.
        preferences.setHotkey(HotkeySpec{40, HotkeySpec::command | HotkeySpec::shift});
        preferences.setHasCompletedOnboarding(true);
    }
    void TearDown() override {
        if (m_source.state() != QProcess::NotRunning) {
            m_source.kill();
            m_source.waitForFinished(5000);
        }
    }

    xcb_window_t panel(TarvoProcess& tarvo) {
        std::optional<xcb_window_t> found;
        waitFor([&] { return (found = m_display.panelOf(tarvo.pid())).has_value(); }, 20000);
        return found.value_or(XCB_NONE);
    }

    // The drag source helper offering `file`, fullscreen or not; its window
    // once the window manager manages it and, when asked, shows it fullscreen.
    xcb_window_t startSource(const QString& file, bool fullscreen) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (fullscreen)
            environment.insert(QStringLiteral("TARVO_DRAG_SOURCE_FULLSCREEN"), QStringLiteral("1"));
        m_source.setProcessEnvironment(environment);
        m_source.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_source.start(QString::fromLocal8Bit(qgetenv("TARVO_DRAG_SOURCE")),
                       {QStringLiteral("file"), file});
        if (!readyPoint(m_source))
            return XCB_NONE;
        xcb_window_t window = XCB_NONE;
        const xcb_atom_t state = m_display.atom("_NET_WM_STATE_FULLSCREEN");
        waitFor(
            [&] {
                window = clientOf(m_source.processId());
                if (window == XCB_NONE || !fullscreen)
                    return window != XCB_NONE;
                const std::vector<quint32> states = m_display.cardinals(window, "_NET_WM_STATE");
                return std::find(states.begin(), states.end(), state) != states.end() &&
                       m_display.rootGeometry(m_display.frameOf(window)).contains(QPoint(640, 0));
            },
            20000);
        return window;
    }

    // A window of process `pid` that a window manager manages: one that
    // carries the WM_STATE the manager puts on each window it manages (i3
    // lists a fullscreen window in _NET_CLIENT_LIST only some time later).
    xcb_window_t clientOf(qint64 pid, xcb_window_t parent = XCB_NONE) {
        xcb_connection_t* c = m_display.connection();
        X11Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(
            c, xcb_query_tree(c, parent == XCB_NONE ? m_display.root() : parent), nullptr));
        if (!tree)
            return XCB_NONE;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const std::vector<quint32> pids = m_display.cardinals(children[i], "_NET_WM_PID");
            if (!pids.empty() && pids.front() == pid &&
                !m_display.cardinals(children[i], "WM_STATE").empty())
                return children[i];
            if (const xcb_window_t found = clientOf(pid, children[i]); found != XCB_NONE)
                return found;
        }
        return XCB_NONE;
    }

    // Whether `upper` shows above `lower`: the root's children come bottom
    // to top, each window inside the frame its window manager made for it.
    bool stackedAbove(xcb_window_t upper, xcb_window_t lower) {
        xcb_connection_t* c = m_display.connection();
        X11Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, m_display.root()), nullptr));
        if (!tree)
            return false;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const xcb_window_t* end = children + xcb_query_tree_children_length(tree.get());
        const xcb_window_t* up = std::find(children, end, m_display.frameOf(upper));
        const xcb_window_t* down = std::find(children, end, m_display.frameOf(lower));
        return up != end && down != end && up > down;
    }

    bool overrideRedirect(xcb_window_t window) {
        xcb_connection_t* c = m_display.connection();
        X11Reply<xcb_get_window_attributes_reply_t> reply(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        return reply && reply->override_redirect;
    }

    bool exists(xcb_window_t window) {
        xcb_connection_t* c = m_display.connection();
        X11Reply<xcb_get_window_attributes_reply_t> reply(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        return reply != nullptr;
    }

    // Asks the window manager to close `window`, as its close key or button does.
    void closeWindow(xcb_window_t window) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = m_display.atom("_NET_CLOSE_WINDOW");
        message.data.data32[1] = 2; // a pager: the user asked for it
        xcb_send_event(m_display.connection(), 0, m_display.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(m_display.connection());
    }

    void keys(std::initializer_list<unsigned long> keysyms) {
        for (const unsigned long key : keysyms)
            m_hand.key(key, true);
        for (auto it = std::rbegin(keysyms); it != std::rend(keysyms); ++it)
            m_hand.key(*it, false);
    }

    TempDir m_home;
    X11Windows m_display;
    XTestHand m_hand;
    QProcess m_source;
};

TEST_F(WindowManagerX11, ADragOutOfAFullscreenWindowUnfoldsTheShelfAboveItAndLands) {
    TarvoProcess tarvo(m_home);
    tarvo.start();
    const xcb_window_t window = panel(tarvo);
    ASSERT_NE(window, xcb_window_t(XCB_NONE));
    const QString file = m_home.write("from-fullscreen.txt", "dragged out of a fullscreen window");
    const xcb_window_t source = startSource(file, true);
    ASSERT_NE(source, xcb_window_t(XCB_NONE)) << "the source did not go fullscreen";

    const QPoint from(640, 560);
    m_hand.moveTo(from);
    m_hand.press();
    m_hand.glideTo(from + QPoint(0, -30));
    m_hand.glideTo(QPoint(640, 300));
    ASSERT_TRUE(waitFor([&] { return m_display.isViewable(window); }, 10000))
        << "the drag did not unfold the shelf";
    EXPECT_TRUE(waitFor([&] { return stackedAbove(window, source); }, 10000))
        << "the shelf unfolded under the fullscreen window";
    const QRect frame = m_display.rootGeometry(window);
    m_hand.glideTo(frame.center(), 12);
    m_hand.glideTo(frame.center() + QPoint(4, 2), 4);
    m_hand.release();
    EXPECT_TRUE(waitFor([&] { return tarvo.itemFolders().size() == 1; }, 15000))
        << "the drop from the fullscreen window was lost";
    EXPECT_EQ(tarvo.terminate(), 0);
}

TEST_F(WindowManagerX11, AClickAndTheShortcutEachGiveTheShelfTheKeyboardAndEscapeGivesItBack) {
    {
        ItemStore store(m_home.file("data/Tarvo/Items"));
        addTextItem(store, QStringLiteral("an item to click"), Date::now());
    }
    TarvoProcess tarvo(m_home);
    tarvo.start();
    const xcb_window_t window = panel(tarvo);
    ASSERT_NE(window, xcb_window_t(XCB_NONE));
    const xcb_window_t other = startSource(m_home.write("other.txt", "other"), false);
    ASSERT_NE(other, xcb_window_t(XCB_NONE));
    // The window manager gives a new window the keyboard; a click makes sure.
    m_hand.moveTo(m_display.rootGeometry(other).center());
    m_hand.press();
    m_hand.release();
    ASSERT_TRUE(waitFor([&] { return m_display.inputFocus() == other; }, 10000))
        << "the other program never had the keyboard";

    // Alternately a click on the shelf a second start opened, and the shortcut.
    for (int round = 0; round < 4; ++round) {
        const bool byClick = round % 2 == 0;
        if (byClick) {
            const std::optional<OpenShelf> shelf = openShelf(tarvo, m_display);
            ASSERT_TRUE(shelf.has_value()) << "round " << round << ": the shelf did not open";
            m_hand.moveTo(shelf->tile(0, 1));
            m_hand.press();
            m_hand.release();
        } else {
            keys({XK_Control_L, XK_Shift_L, XK_k});
            ASSERT_TRUE(waitFor([&] { return m_display.isViewable(window); }, 10000))
                << "round " << round << ": the shortcut did not open the shelf";
        }
        ASSERT_TRUE(waitFor([&] { return m_display.inputFocus() == window; }, 10000))
            << "round " << round << ": the " << (byClick ? "click" : "shortcut")
            << " did not give the shelf the keyboard";
        keys({XK_Escape});
        ASSERT_TRUE(waitFor([&] { return !m_display.isViewable(window); }, 10000))
            << "round " << round << ": Escape did not put the shelf away";
        ASSERT_TRUE(waitFor([&] { return m_display.inputFocus() == other; }, 10000))
            << "round " << round << ": the keyboard did not go back to the other program";
    }
    EXPECT_EQ(tarvo.terminate(), 0);
}

TEST_F(WindowManagerX11, NoWindowManagerFocusesOrClosesThePutAwayShelf) {
    TarvoProcess tarvo(m_home);
    tarvo.start();
    const xcb_window_t window = panel(tarvo);
    ASSERT_NE(window, xcb_window_t(XCB_NONE));
    const xcb_window_t other = startSource(m_home.write("other.txt", "other"), false);
    ASSERT_NE(other, xcb_window_t(XCB_NONE));
    EXPECT_TRUE(overrideRedirect(window)) << "a window manager manages the shelf";

    // The other program closes; a window manager that managed the shelf
    // would give it the keyboard now, and close it as the focused window.
    const qint64 otherPid = m_source.processId();
    closeWindow(other);
    ASSERT_TRUE(m_source.waitForFinished(10000)) << "the other program was not closed";
    ASSERT_TRUE(waitFor([&] { return clientOf(otherPid) == XCB_NONE; }, 10000));
    const std::vector<quint32> active = m_display.cardinals(m_display.root(), "_NET_ACTIVE_WINDOW");
    if (!active.empty() && active.front() != XCB_NONE)
        closeWindow(active.front());
    EXPECT_EQ(clientOf(tarvo.pid()), xcb_window_t(XCB_NONE))
        << "a window manager manages a window of the program";

    // The shelf still opens, in the same window.
    ASSERT_EQ(tarvo.startAgain(), 0);
    EXPECT_TRUE(waitFor([&] { return m_display.isViewable(window); }, 10000))
        << "the shelf did not open after the focused window was closed";
    EXPECT_EQ(tarvo.terminate(), 0);
}

} // namespace
} // namespace tarvo::test
