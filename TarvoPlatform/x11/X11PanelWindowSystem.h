#pragma once

#include "TarvoPlatform/PanelWindowSystem.h"

#include <QAbstractNativeEventFilter>
#include <QSet>

#include <xcb/xcb.h>

namespace tarvo {

class X11Connection;

// The panel on X11: EWMH states (sticky, above, skip task bar and pager)
// and every desktop,
// XShape input and bounding regions, and the compositing manager known by
// its ownership of _NET_WM_CM_S<screen>. Main thread only.
class X11PanelWindowSystem final : public PanelWindowSystem, private QAbstractNativeEventFilter {
public:
    explicit X11PanelWindowSystem(X11Connection& connection);
    ~X11PanelWindowSystem() override;
    X11PanelWindowSystem(const X11PanelWindowSystem&) = delete;
    X11PanelWindowSystem& operator=(const X11PanelWindowSystem&) = delete;

    bool hasCompositor() override;
    void setPanelStates(WindowID window) override;
    void setInputRegion(WindowID window, const QRegion& region) override;
    void setBoundingRegion(WindowID window, const std::optional<QRegion>& region) override;
    bool hidesByShape() const override { return m_hasShape; }
    // _NET_ACTIVE_WINDOW of the root, and the client message asking for it
    // with source indication 2, which window managers honour as the user's,
    // followed by the input focus set on the server.
    WindowID activeWindow() override;
    void activate(WindowID window, quint32 timestamp, WindowID previous) override;
    // _COMPTON_SHADOW 0, which picom and its kin honour on any window, and a
    // window type their stock rules leave without a shadow: a dock for the
    // panel, a drag-and-drop icon for the badge.
    void declineShadow(WindowID window, CompositedRole role) override;
    // Qt hears nothing of the server's configure notifications for the
    // window while it is override-redirect: on each one Qt asks where the
    // window is and, for a widget, what its frame is, a round trip each,
    // though only Qt placed it. Qt's own requests keep its geometry current.
    void keepPlacementLocal(WindowID window) override;

    // Whether the server has the shape extension; without it every region
    // request is left out and the whole window takes the pointer.
    bool hasShape() const { return m_hasShape; }

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    X11Connection& m_connection;
    QSet<xcb_window_t> m_placedLocally;
    bool m_filtering = false;
    bool m_hasShape = false;
    xcb_atom_t m_compositorSelection;
    xcb_atom_t m_state;
    xcb_atom_t m_desktop;
    xcb_atom_t m_supported;
    xcb_atom_t m_states[4];
    xcb_atom_t m_activeWindow;
    xcb_atom_t m_shadow;
    xcb_atom_t m_windowType;
    xcb_atom_t m_dockType;
    xcb_atom_t m_dndType;
};

} // namespace tarvo
