#pragma once

#include <QPoint>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

struct _XDisplay;

namespace tarvo::test {
class XTestHand;
}

namespace tarvo::bench {

// The steady clock in nanoseconds, the time base of every figure below.
std::int64_t nowNanoseconds();

// Listens on a thread and a connection of its own for new owners of the drag
// selection, taking the time of each as it arrives rather than when anyone
// gets to read it.
class X11DragWatch final {
public:
    X11DragWatch();
    ~X11DragWatch();
    X11DragWatch(const X11DragWatch&) = delete;
    X11DragWatch& operator=(const X11DragWatch&) = delete;

    void reset();
    // 0 until it happened since the last reset.
    std::int64_t ownerAt() const { return m_ownerAt; }

private:
    xcb_connection_t* m_connection;
    quint8 m_selectionEvent = 0;
    std::atomic<std::int64_t> m_ownerAt{0};
    std::thread m_thread;
};

// Listens on a thread and a display connection of its own for the frames of
// one window: the damage XDamage reports while the window shows anything,
// that is while it is not shaped to nothing (a window put away by its
// shape, mapped all along, shows again by taking a shape). Both come on the
// one connection, in the order the server made them, so a frame drawn
// before the show is never taken for the show's.
class X11FrameWatch final {
public:
    explicit X11FrameWatch(unsigned long window);
    ~X11FrameWatch();
    X11FrameWatch(const X11FrameWatch&) = delete;
    X11FrameWatch& operator=(const X11FrameWatch&) = delete;

    bool ok() const { return m_display != nullptr; }
    // The first frame after `time` (nanoseconds); 0 until there was one.
    std::int64_t firstDamageAfter(std::int64_t time) const;
    // Whether the window's bounding shape leaves anything of it to see, as
    // the last shape change heard said. (Mapping is not asked.)
    bool shows() const { return m_shows; }

private:
    ::_XDisplay* m_display = nullptr;
    int m_damageEvent = 0;
    int m_shapeEvent = 0;
    unsigned long m_damage = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_shows{true};
    mutable std::mutex m_mutex;
    std::vector<std::int64_t> m_damagedAt; // in order
    std::thread m_thread;
};

// Presses at `at` and moves 15 pixels right, past every toolkit's drag
// threshold, where the pointer then rests.
void startDrag(test::XTestHand& hand, QPoint at);

} // namespace tarvo::bench
