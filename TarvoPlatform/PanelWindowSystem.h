#pragma once

#include <QRegion>
#include <QtGlobal>

#include <optional>

namespace tarvo {

// What the shelf's panel needs of the window system beyond a frameless,
// always-on-top tool window: its place among the other windows, where it
// takes the pointer, and its outline while nothing composites translucent
// windows. Regions are in the window's own device pixels. Main thread only.
class PanelWindowSystem {
public:
    using WindowID = quint64;
    virtual ~PanelWindowSystem() = default;
    // Whether a compositing manager draws translucent windows on the screen now.
    virtual bool hasCompositor() = 0;
    // On every workspace, above other windows, left out of the task bar and
    // the pager; before the window is mapped and again after.
    virtual void setPanelStates(WindowID window) = 0;
    // Only this region takes pointer input and drops: elsewhere the pointer
    // reaches the windows below.
    virtual void setInputRegion(WindowID window, const QRegion& region) = 0;
    // The window shows only inside the region; none shows all of it.
    virtual void setBoundingRegion(WindowID window, const std::optional<QRegion>& region) = 0;
    // Whether an empty bounding and input region hide the window from the
    // pointer, the eye and drag sources, so that it may stay mapped while put
    // away; without it the panel is unmapped instead.
    virtual bool hidesByShape() const { return false; }
    // The window that has the keyboard now, as the window manager says, or
    // where the server sends keys while the manager names none; 0 when none
    // is known.
    virtual WindowID activeWindow() = 0;
    // Gives `window` the keyboard: asks the window manager, as the user's
    // own request made at `timestamp` (the server time of the click or key
    // that asked; 0 when none is at hand), and sets the input focus itself,
    // since a window no manager manages (the panel) has no one to ask and a
    // manager may believe the window it asks for has the keyboard already.
    // `previous` is the window that has it now, or 0. A `window` of 0 lets
    // the keyboard follow the pointer.
    virtual void activate(WindowID window, quint32 timestamp, WindowID previous) = 0;
    // What a window of ours is to a compositing manager: the panel draws
    // its own edges and the drag's badge its own round outline, so neither
    // may get the box or square shadow compositors draw under windows.
    enum class CompositedRole { panel, dragBadge };
    virtual void declineShadow(WindowID window, CompositedRole role) = 0;
    // A window of ours that nothing else places (no window manager frames
    // it), moved often, such as one that follows the pointer: the toolkit's
    // own idea of where it stands is taken as it is, where it would ask the
    // server for the window's place and frame after every move.
    virtual void keepPlacementLocal(WindowID window) = 0;
};

} // namespace tarvo
