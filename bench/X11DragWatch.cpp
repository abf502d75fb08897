/*
 * Times two X11 events on connections and threads of their own, so each time is taken when the
 * event is read rather than when a caller asks. X11DragWatch hears XFixes owner changes of the
 * drag selection and keeps the latest new owner's time in an atomic that reset() clears.
 * X11FrameWatch keeps a sorted list of a window's damage times, skipping any while its bounding
 * shape is empty, and firstDamageAfter() searches that list.
 */
#include "X11DragWatch.h"

#include "TarvoPlatform/x11/X11Reply.h"

#include "support/X11TestTools.h"

#include <xcb/xfixes.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/shape.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>

namespace tarvo::bench {

// Monotonic time, so a clock change cannot reorder readings; both watches and their callers
// compare these values.
std::int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

X11DragWatch::X11DragWatch() : m_connection(xcb_connect(nullptr, nullptr)) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const char name[] = "XdndSelection";
    const X11Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, quint16(std::strlen(name)), name), nullptr));
    // XFixes wants its version query before any other XFixes request on a connection.
    ownReply(xcb_xfixes_query_version_reply(m_connection,
                                            xcb_xfixes_query_version(m_connection, 5, 0), nullptr));
    const xcb_query_extension_reply_t* xfixes =
        xcb_get_extension_data(m_connection, &xcb_xfixes_id);
    // Extension events are numbered from a base the server assigns, so the notify code is that
    // base plus its offset.
    m_selectionEvent = quint8(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    xcb_xfixes_select_selection_input(m_connection, screen->root, atom->atom,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    xcb_flush(m_connection);
    m_thread = std::thread([this] {
        // xcb_wait_for_event returns null once the connection fails, which the destructor's
        // shutdown causes; that ends the loop.
        while (const X11Reply<xcb_generic_event_t> event{xcb_wait_for_event(m_connection)}) {
            // Clears the bit X sets on events sent by another client, so those match as well.
            const quint8 type = event->response_type & 0x7f;
            const auto* selection =
                reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event.get());
            // A notify with no owner means the selection was dropped; only a new owner is timed,
            // and later owners overwrite earlier times.
            if (type == m_selectionEvent && selection->owner != XCB_NONE)
                m_ownerAt = nowNanoseconds();
        }
    });
}

X11DragWatch::~X11DragWatch() {
    // Ends the thread's wait.
    ::shutdown(xcb_get_file_descriptor(m_connection), SHUT_RDWR);
    m_thread.join();
    xcb_disconnect(m_connection);
}

void X11DragWatch::reset() {
    m_ownerAt = 0;
}

X11FrameWatch::X11FrameWatch(unsigned long window) : m_display(XOpenDisplay(nullptr)) {
    int errorBase = 0;
    if (!m_display || !XDamageQueryExtension(m_display, &m_damageEvent, &errorBase) ||
        !XShapeQueryExtension(m_display, &m_shapeEvent, &errorBase)) {
        if (m_display)
            XCloseDisplay(m_display);
        m_display = nullptr;
        return;
    }
    // Heard before the shape is read, so that no change falls between.
    XShapeSelectInput(m_display, window, ShapeNotifyMask);
    // The bounding shape's extents, then the clip shape's.
    Bool shaped[2] = {False, False};
    int x[2] = {};
    int y[2] = {};
    unsigned width[2] = {};
    unsigned height[2] = {};
    // An unshaped window shows its full rectangle; a shaped one shows only with nonzero bounding
    // extents, so 0×0 gives false.
    if (XShapeQueryExtents(m_display, window, &shaped[0], &x[0], &y[0], &width[0], &height[0],
                           &shaped[1], &x[1], &y[1], &width[1], &height[1]))
        m_shows = !shaped[0] || (width[0] > 0 && height[0] > 0);
    // Every rectangle drawn is reported, so no damage needs subtracting.
    m_damage = XDamageCreate(m_display, window, XDamageReportRawRectangles);
    XFlush(m_display);
    m_thread = std::thread([this] {
        pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
        while (!m_stop) {
            // Xlib may already hold events it has read, which poll would not report, so that queue
            // is drained before each wait.
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                const std::int64_t now = nowNanoseconds();
                if (event.type == m_shapeEvent + ShapeNotify) {
                    const auto& shape = reinterpret_cast<const XShapeEvent&>(event);
                    if (shape.kind != ShapeBounding)
                        continue;
                    m_shows = !shape.shaped || (shape.width > 0 && shape.height > 0);
                    continue;
                }
                // What is drawn into a window that shows nothing is no frame.
                if (event.type != m_damageEvent + XDamageNotify || !m_shows)
                    continue;
                std::lock_guard lock(m_mutex);
                // Times from a monotonic clock, pushed in arrival order, keep the vector sorted,
                // as the binary search in firstDamageAfter needs.
                m_damagedAt.push_back(now);
            }
            ::poll(&fd, 1, 20);
        }
    });
}

X11FrameWatch::~X11FrameWatch() {
    if (!m_display)
        return;
    m_stop = true;
    m_thread.join();
    XDamageDestroy(m_display, m_damage);
    XCloseDisplay(m_display);
}

std::int64_t X11FrameWatch::firstDamageAfter(std::int64_t time) const {
    std::lock_guard lock(m_mutex);
    // upper_bound finds the first time strictly greater: with {10, 20, 30}, 20 gives 30 and 30
    // gives 0.
    const auto found = std::upper_bound(m_damagedAt.begin(), m_damagedAt.end(), time);
    return found == m_damagedAt.end() ? 0 : *found;
}

void startDrag(test::XTestHand& hand, QPoint at) {
    hand.moveTo(at);
    test::pump(100);
    hand.press();
    test::pump(100);
    hand.glideTo(at + QPoint(15, 0));
}

} // namespace tarvo::bench
