// Requests to the window manager on a display where the test itself is the
// manager: it hears every request and sees who writes the state property.
// The panel's window states, and the activation of another application.
#include "TarvoPlatform/ApplicationDirectory.h"
#include "TarvoPlatform/x11/X11AppLauncher.h"
#include "TarvoPlatform/x11/X11Connection.h"
#include "TarvoPlatform/x11/X11EventMonitors.h"
#include "TarvoPlatform/x11/X11PanelWindowSystem.h"
#include "TarvoPlatform/x11/X11Properties.h"
#include "TarvoPlatform/x11/X11Reply.h"
#include "TarvoPlatform/x11/X11Workspace.h"

#include "support/TempDir.h"
#include "support/X11TestTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <xcb/xcb.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tarvo::test {
namespace {

// Fixture with two connections to one display: m_system is the one the code under test uses, and
// m_wm plays the window manager, granting map requests and recording every client message sent to
// the root.
class PanelStatesX11 : public ::testing::Test {
protected:
    PanelStatesX11() : m_system(X11Connection::open()), m_wm(X11Connection::open()) {}

    void SetUp() override {
        ASSERT_TRUE(m_system && m_wm);
        // Only one client may redirect the root's children: no other manager
        // runs on this display.
        const quint32 redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        // The checked request makes a round trip, so the error comes back here; only one client
        // may hold substructure redirect on the root.
        xcb_generic_error_t* error = xcb_request_check(
            m_wm->get(), xcb_change_window_attributes_checked(m_wm->get(), m_wm->root(),
                                                              XCB_CW_EVENT_MASK, &redirect));
        ASSERT_EQ(error, nullptr) << "another window manager runs";
        m_wm->addListener([this](const xcb_generic_event_t& event) {
            // Masking off the top bit matches events sent with SendEvent too, and the panel code's
            // state and activation requests arrive that way.
            const quint8 type = event.response_type & 0x7f;
            if (type == XCB_MAP_REQUEST) {
                const auto& request = reinterpret_cast<const xcb_map_request_event_t&>(event);
                // Maps every requested window at once, so a window the test maps becomes viewable
                // without another manager.
                xcb_map_window(m_wm->get(), request.window);
                m_wm->flush();
            } else if (type == XCB_CLIENT_MESSAGE) {
                m_messages.push_back(reinterpret_cast<const xcb_client_message_event_t&>(event));
            }
            return false;
        });
        // The window is created unmapped, so the first setPanelStates call finds it not yet
        // managed; sync makes it exist on the server before m_wm reads it.
        m_panels = std::make_unique<X11PanelWindowSystem>(*m_system);
        m_window = xcb_generate_id(m_system->get());
        xcb_create_window(m_system->get(), XCB_COPY_FROM_PARENT, m_window, m_system->root(), 0, 0,
                          200, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0,
                          nullptr);
        m_system->sync();
    }

    // Reads _NET_WM_STATE through the manager's connection, so it returns whatever either client
    // wrote last.
    std::vector<quint32> states() {
        xcb_connection_t* c = m_wm->get();
        return X11Properties::cardinals(
            X11Properties::take(c, X11Properties::request(c, m_window, m_wm->atom("_NET_WM_STATE"),
                                                          XCB_ATOM_ATOM, 64)));
    }
    bool has(const std::vector<quint32>& list, const char* name) {
        // Atoms are interned server-wide, so an atom looked up on m_wm matches values written by
        // m_system.
        return std::find(list.begin(), list.end(), m_wm->atom(name)) != list.end();
    }

    std::unique_ptr<X11Connection> m_system;
    std::unique_ptr<X11Connection> m_wm;
    std::unique_ptr<X11PanelWindowSystem> m_panels;
    xcb_window_t m_window = XCB_NONE;
    std::vector<xcb_client_message_event_t> m_messages;
};

TEST_F(PanelStatesX11, BeforeMappingTheStatesAreWrittenAndOnceMappedTheDroppedOnesAskedFor) {
    m_panels->setPanelStates(m_window);
    m_system->sync();
    const std::vector<quint32> initial = states();
    for (const char* state : {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_ABOVE",
                              "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(has(initial, state)) << state;

    xcb_map_window(m_system->get(), m_window);
    m_system->flush();
    ASSERT_TRUE(waitFor([&] {
        xcb_connection_t* c = m_system->get();
        const X11Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, m_window), nullptr));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }));
    // The manager keeps the property from now on, and has dropped one state.
    const xcb_atom_t above = m_wm->atom("_NET_WM_STATE_ABOVE");
    // The manager rewrites the property the way a real one may: ABOVE is gone and MAXIMIZED_HORZ
    // is new. With the four checked states, [STICKY, ABOVE, SKIP_TASKBAR, SKIP_PAGER] becomes
    // [STICKY, SKIP_TASKBAR, SKIP_PAGER, MAXIMIZED_HORZ], so ABOVE is the only state missing.
    std::vector<quint32> managed = initial;
    std::erase(managed, above);
    managed.push_back(m_wm->atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
    xcb_change_property(m_wm->get(), XCB_PROP_MODE_REPLACE, m_window, m_wm->atom("_NET_WM_STATE"),
                        XCB_ATOM_ATOM, 32, quint32(managed.size()), managed.data());
    m_wm->sync();
    // Clearing here means only the messages from the second setPanelStates call are counted.
    m_messages.clear();

    m_panels->setPanelStates(m_window);
    m_system->sync();
    ASSERT_TRUE(waitFor([&] { return !m_messages.empty(); }, 8000));
    // Only the dropped state is asked of the manager (with its pair)...
    const xcb_atom_t stateType = m_wm->atom("_NET_WM_STATE");
    const auto asked = [&] {
        return std::count_if(m_messages.begin(), m_messages.end(), [&](const auto& m) {
            // In a _NET_WM_STATE message, data32[0] of 1 is the add action, so this counts add
            // requests for the panel window.
            return m.window == m_window && m.type == stateType && m.data.data32[0] == 1;
        });
    };
    // (Any further message would have come with the first.)
    pump(300);
    EXPECT_EQ(asked(), 1);
    EXPECT_TRUE(std::any_of(m_messages.begin(), m_messages.end(), [&](const auto& m) {
        // One request carries up to two states in data32[1] and data32[2], and the dropped one may
        // be in either slot.
        return m.type == stateType && (m.data.data32[1] == above || m.data.data32[2] == above);
    }));
    // ...the desktop it kept is not...
    EXPECT_FALSE(std::any_of(m_messages.begin(), m_messages.end(), [&](const auto& m) {
        return m.type == m_wm->atom("_NET_WM_DESKTOP");
    }));
    // ...and the property is the manager's own, unchanged.
    EXPECT_EQ(states(), managed);

    // A manager without a sticky state, which keeps every state it knows, is
    // asked nothing: each request would have it write the property anew.
    const xcb_atom_t sticky = m_wm->atom("_NET_WM_STATE_STICKY");
    // This time the property lacks STICKY but holds ABOVE, and _NET_SUPPORTED leaves STICKY out.
    // Every state the manager supports is already present, so no message is expected and the
    // property stays exactly as the manager wrote it.
    std::vector<quint32> kept = managed;
    std::erase(kept, sticky);
    kept.push_back(above);
    xcb_change_property(m_wm->get(), XCB_PROP_MODE_REPLACE, m_window, m_wm->atom("_NET_WM_STATE"),
                        XCB_ATOM_ATOM, 32, quint32(kept.size()), kept.data());
    std::vector<quint32> supported;
    for (const char* name : {"_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                             "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_DESKTOP"})
        supported.push_back(m_wm->atom(name));
    xcb_change_property(m_wm->get(), XCB_PROP_MODE_REPLACE, m_wm->root(),
                        m_wm->atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, quint32(supported.size()),
                        supported.data());
    m_wm->sync();
    m_messages.clear();
    m_panels->setPanelStates(m_window);
    m_system->sync();
    pump(300);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(states(), kept);
    // Deleting _NET_SUPPORTED leaves the root as it was before this part of the test.
    xcb_delete_property(m_wm->get(), m_wm->root(), m_wm->atom("_NET_SUPPORTED"));
    m_wm->sync();
}

TEST_F(PanelStatesX11, AnotherApplicationIsActivatedAtTheTimeOfTheLatestInputWithoutWaiting) {
    TempDir dir;
    QFile desktop(dir.file("applications/org.example.Notes.desktop"));
    QDir().mkpath(dir.file("applications"));
    ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
    // StartupWMClass=Notes is what links this entry to the window whose WM_CLASS class is "Notes".
    desktop.write("[Desktop Entry]\nType=Application\nName=Notes\nExec=true\n"
                  "StartupWMClass=Notes\n");
    desktop.close();
    ApplicationDirectory applications({dir.file("applications")});
    ASSERT_TRUE(applications.refreshAndWait());
    X11Workspace workspace(*m_system, applications);
    X11AppLauncher launcher(*m_system, workspace, applications);

    // The notes window, in the manager's client list.
    const char wmClass[] = "notes\0Notes";
    // WM_CLASS holds two NUL-terminated strings, instance then class; sizeof counts the literal's
    // final NUL, so both strings are terminated.
    xcb_change_property(m_system->get(), XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, sizeof(wmClass), wmClass);
    // The window is listed in the manager's stacking list so the workspace can find it as the
    // application's window.
    xcb_change_property(m_wm->get(), XCB_PROP_MODE_REPLACE, m_wm->root(),
                        m_wm->atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 32, 1, &m_window);
    m_system->sync();
    m_wm->sync();

    // The user's input reaches the shelf's connection, as in the program.
    X11EventMonitors monitors(*m_system);
    // A global mouse monitor makes the shelf's connection receive the user's input, and with it
    // the timestamps lastInputTime reports; it stays 0 until an event arrives.
    ASSERT_TRUE(
        monitors.addGlobalMonitor(eventMask(EventType::mouseMoved), [](const MouseEvent&) {}));
    XTestHand hand;
    ASSERT_TRUE(hand.ok());
    hand.moveTo({300, 300});
    hand.glideTo({340, 320});
    ASSERT_TRUE(waitFor([&] { return m_system->lastInputTime() != 0; }, 8000));
    // The short pump lets the rest of the glide's events arrive, so the time read next is the
    // latest input rather than an earlier one.
    pump(200);
    const xcb_timestamp_t input = m_system->lastInputTime();

    m_messages.clear();
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(launcher.activate(QStringLiteral("org.example.Notes")));
    // Activating must return quickly instead of waiting for the manager to act.
    EXPECT_LT(took.elapsed(), 1000);
    const xcb_atom_t active = m_wm->atom("_NET_ACTIVE_WINDOW");
    ASSERT_TRUE(waitFor(
        [&] {
            return std::any_of(m_messages.begin(), m_messages.end(),
                               [&](const auto& m) { return m.type == active; });
        },
        8000));
    const auto asked = std::find_if(m_messages.begin(), m_messages.end(),
                                    [&](const auto& m) { return m.type == active; });
    EXPECT_EQ(asked->window, m_window);
    // In a _NET_ACTIVE_WINDOW request, data32[0] of 2 marks the source as a pager or tool, and
    // data32[1] is the timestamp, which must equal the latest input time read above.
    EXPECT_EQ(asked->data.data32[0], 2u);
    EXPECT_EQ(asked->data.data32[1], input);
}

} // namespace
} // namespace tarvo::test
