#include "X11PanelWindowSystem.h"

#include "X11Connection.h"
#include "X11Properties.h"
#include "X11Reply.h"

#include <QCoreApplication>

#include <xcb/shape.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tarvo {

namespace {

int screenNumber(xcb_connection_t* connection, xcb_window_t root) {
    int number = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it), ++number) {
        if (it.data->root == root)
            return number;
    }
    return 0;
}

std::vector<xcb_rectangle_t> rectangles(const QRegion& region) {
    std::vector<xcb_rectangle_t> list;
    for (const QRect& rect : region) {
        list.push_back(
            {qint16(rect.x()), qint16(rect.y()), quint16(rect.width()), quint16(rect.height())});
    }
    return list;
}

constexpr quint32 netWmStateAdd = 1;

} // namespace

X11PanelWindowSystem::X11PanelWindowSystem(X11Connection& connection) : m_connection(connection) {
    xcb_connection_t* c = m_connection.get();
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
    m_hasShape = shape && shape->present;
    const QByteArray selection =
        "_NET_WM_CM_S" + QByteArray::number(screenNumber(c, m_connection.root()));
    m_compositorSelection = m_connection.atom(selection.constData());
    m_state = m_connection.atom("_NET_WM_STATE");
    m_desktop = m_connection.atom("_NET_WM_DESKTOP");
    m_supported = m_connection.atom("_NET_SUPPORTED");
    m_states[0] = m_connection.atom("_NET_WM_STATE_STICKY");
    m_states[1] = m_connection.atom("_NET_WM_STATE_ABOVE");
    m_states[2] = m_connection.atom("_NET_WM_STATE_SKIP_TASKBAR");
    m_states[3] = m_connection.atom("_NET_WM_STATE_SKIP_PAGER");
    m_activeWindow = m_connection.atom("_NET_ACTIVE_WINDOW");
    m_shadow = m_connection.atom("_COMPTON_SHADOW");
    m_windowType = m_connection.atom("_NET_WM_WINDOW_TYPE");
    m_dockType = m_connection.atom("_NET_WM_WINDOW_TYPE_DOCK");
    m_dndType = m_connection.atom("_NET_WM_WINDOW_TYPE_DND");
}

X11PanelWindowSystem::~X11PanelWindowSystem() {
    if (m_filtering)
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
}

void X11PanelWindowSystem::keepPlacementLocal(WindowID window) {
    m_placedLocally.insert(xcb_window_t(window));
    if (m_filtering)
        return;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installNativeEventFilter(this);
        m_filtering = true;
    }
}

bool X11PanelWindowSystem::nativeEventFilter(const QByteArray& eventType, void* message,
                                             qintptr*) {
    if (eventType != "xcb_generic_event_t" || m_placedLocally.isEmpty())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
    case XCB_CONFIGURE_NOTIFY: {
        const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        return configure->override_redirect && configure->event == configure->window &&
               m_placedLocally.contains(configure->window);
    }
    case XCB_DESTROY_NOTIFY: {
        // The identifier may come back for another window.
        const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        m_placedLocally.remove(destroyed->window);
        return false;
    }
    default:
        return false;
    }
}

bool X11PanelWindowSystem::hasCompositor() {
    xcb_connection_t* c = m_connection.get();
    X11Reply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        c, xcb_get_selection_owner(c, m_compositorSelection), nullptr));
    return reply && reply->owner != XCB_NONE;
}

void X11PanelWindowSystem::setPanelStates(WindowID id) {
    xcb_connection_t* c = m_connection.get();
    const auto window = xcb_window_t(id);
    // A window not yet mapped carries its initial states in the property; a
    // mapped one asks the window manager, which owns the property from then
    // (EWMH): writing it then would drop states the manager set.
    const xcb_get_window_attributes_cookie_t attributes = xcb_get_window_attributes(c, window);
    const auto stateCookie = X11Properties::request(c, window, m_state, XCB_ATOM_ATOM, 64);
    const auto desktopCookie = X11Properties::request(c, window, m_desktop, XCB_ATOM_CARDINAL, 1);
    const auto supportedCookie =
        X11Properties::request(c, m_connection.root(), m_supported, XCB_ATOM_ATOM, 1024);
    X11Reply<xcb_get_window_attributes_reply_t> mapState(
        xcb_get_window_attributes_reply(c, attributes, nullptr));
    std::vector<quint32> states = X11Properties::cardinals(X11Properties::take(c, stateCookie));
    const std::vector<quint32> desktop =
        X11Properties::cardinals(X11Properties::take(c, desktopCookie));
    const std::vector<quint32> supported =
        X11Properties::cardinals(X11Properties::take(c, supportedCookie));
    const bool mapped = !mapState || mapState->map_state != XCB_MAP_STATE_UNMAPPED;
    // No window manager keeps the states of a window it does not manage:
    // those written before the map are all there is, and there is no one to ask.
    if (mapped && mapState && mapState->override_redirect)
        return;
    const quint32 allDesktops = 0xFFFFFFFF;
    // A state the window manager does not know (openbox has no sticky
    // state) is never in the property: it is not missing.
    const auto has = [&states, &supported](xcb_atom_t state) {
        return std::find(states.begin(), states.end(), state) != states.end() ||
               (!supported.empty() &&
                std::find(supported.begin(), supported.end(), state) == supported.end());
    };
    if (!mapped) {
        for (xcb_atom_t state : m_states) {
            if (std::find(states.begin(), states.end(), state) == states.end())
                states.push_back(state);
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, m_state, XCB_ATOM_ATOM, 32,
                            quint32(states.size()), states.data());
        // Window managers without the sticky state (openbox among them) put
        // a window on every workspace by its desktop number.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, m_desktop, XCB_ATOM_CARDINAL, 32, 1,
                            &allDesktops);
        m_connection.flush();
        return;
    }
    // A request to the window manager about this window (EWMH client message).
    const auto ask = [&](xcb_atom_t type, std::array<quint32, 4> data) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = type;
        std::copy(data.begin(), data.end(), message.data.data32);
        xcb_send_event(c, 0, m_connection.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    };
    // Only what the window manager dropped is asked for again: each request
    // has it write the property anew, and every client watching the window
    // (Qt among them, before it paints) reads it again. The last word of each
    // says the request comes from a normal application.
    for (std::size_t i = 0; i < std::size(m_states); i += 2) {
        if (!has(m_states[i]) || !has(m_states[i + 1]))
            ask(m_state, {netWmStateAdd, m_states[i], m_states[i + 1], 1});
    }
    if (desktop.empty() || desktop.front() != allDesktops)
        ask(m_desktop, {allDesktops, 1, 0, 0});
    m_connection.flush();
}

void X11PanelWindowSystem::setInputRegion(WindowID window, const QRegion& region) {
    if (!m_hasShape)
        return;
    const std::vector<xcb_rectangle_t> list = rectangles(region);
    xcb_shape_rectangles(m_connection.get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                         XCB_CLIP_ORDERING_UNSORTED, xcb_window_t(window), 0, 0,
                         quint32(list.size()), list.data());
    m_connection.flush();
}

void X11PanelWindowSystem::setBoundingRegion(WindowID window,
                                             const std::optional<QRegion>& region) {
    if (!m_hasShape)
        return;
    if (!region) {
        xcb_shape_mask(m_connection.get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                       xcb_window_t(window), 0, 0, XCB_NONE);
    } else {
        const std::vector<xcb_rectangle_t> list = rectangles(*region);
        xcb_shape_rectangles(m_connection.get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                             XCB_CLIP_ORDERING_UNSORTED, xcb_window_t(window), 0, 0,
                             quint32(list.size()), list.data());
    }
    m_connection.flush();
}

PanelWindowSystem::WindowID X11PanelWindowSystem::activeWindow() {
    xcb_connection_t* c = m_connection.get();
    const auto focusCookie = xcb_get_input_focus(c);
    const std::optional<quint32> active = X11Properties::firstCardinal(X11Properties::take(
        c, X11Properties::request(c, m_connection.root(), m_activeWindow, XCB_ATOM_WINDOW, 1)));
    X11Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, focusCookie, nullptr));
    if (active.value_or(0) != 0)
        return *active;
    // A window manager names no active window while the keyboard is with a
    // window it does not manage (the panel), and names the one it went back
    // to only a while later: the server knows where keys go now.
    if (focus && focus->focus > XCB_INPUT_FOCUS_POINTER_ROOT && focus->focus != m_connection.root())
        return focus->focus;
    return 0;
}

void X11PanelWindowSystem::activate(WindowID window, quint32 timestamp, WindowID previous) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window);
    message.type = m_activeWindow;
    message.data.data32[0] = 2; // a pager: the user asked for it
    message.data.data32[1] = timestamp;
    message.data.data32[2] = quint32(previous);
    xcb_connection_t* c = m_connection.get();
    if (window != 0) {
        xcb_send_event(c, 0, m_connection.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    }
    // No window manager manages the panel, so none answers a request for it;
    // and one that still counts the window the keyboard goes back to as its
    // active window (i3 does) does not move the focus there again. The
    // server's own time: a request stamped before the latest focus change is
    // dropped, and the time at hand may be that of an earlier click. The
    // focus goes to the pointer's window should the window go away.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT,
                        window != 0 ? xcb_window_t(window)
                                    : xcb_window_t(XCB_INPUT_FOCUS_POINTER_ROOT),
                        XCB_CURRENT_TIME);
    m_connection.flush();
}

void X11PanelWindowSystem::declineShadow(WindowID id, CompositedRole role) {
    xcb_connection_t* c = m_connection.get();
    const auto window = xcb_window_t(id);
    const quint32 none = 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, m_shadow, XCB_ATOM_CARDINAL, 32, 1,
                        &none);
    const xcb_atom_t type = role == CompositedRole::panel ? m_dockType : m_dndType;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, m_windowType, XCB_ATOM_ATOM, 32, 1,
                        &type);
    m_connection.flush();
}

} // namespace tarvo
