#pragma once

#include "XSettings.h"

#include "TarvoPlatform/DisplayOptions.h"

#include <QByteArray>

#include <xcb/xcb.h>

#include <memory>
#include <optional>

namespace tarvo {

class X11Connection;

// The desktop's accessibility display settings on X11: the settings manager's
// XSETTINGS (`Net/EnableAnimations`, and a high-contrast theme in
// `Net/ThemeName`) and, where the GNOME schemas are installed, GNOME's
// interface settings (`enable-animations`, `high-contrast`, `gtk-theme`).
// Either source asking for less motion or more contrast turns it on. The
// desktop has no setting of its own for reduced transparency: it follows high
// contrast. The answers are kept once read and read again after either
// source says it changed: the settings manager's property or its owner
// (XFixes), GSettings' change signal (on GLib's main loop, which Qt's event
// loop runs). Where a source cannot say so, it is read at every call.
class X11DisplayOptions final : public DisplayOptions {
public:
    // Without a connection only the GNOME settings are read.
    explicit X11DisplayOptions(X11Connection* connection, int screenNumber = 0);
    ~X11DisplayOptions() override;
    X11DisplayOptions(const X11DisplayOptions&) = delete;
    X11DisplayOptions& operator=(const X11DisplayOptions&) = delete;

    bool reduceMotion() const override;
    bool reduceTransparency() const override;
    bool increaseContrast() const override;

    // What the sources say, as read at one moment.
    struct Sources {
        std::optional<QHash<QByteArray, XSettings::Value>> xsettings;
        std::optional<bool> gnomeAnimations;
        std::optional<bool> gnomeHighContrast;
        std::optional<QByteArray> gnomeTheme;
    };
    static bool reduceMotion(const Sources& sources);
    static bool increaseContrast(const Sources& sources);
    static bool isHighContrastTheme(const QByteArray& themeName);

private:
    struct Gnome;
    Sources read(bool forMotion) const;
    std::optional<QHash<QByteArray, XSettings::Value>> readXSettings() const;
    // Whether both sources tell of their changes, so a kept answer holds.
    bool keepsAnswers() const;
    bool handle(const xcb_generic_event_t& event);
    void forget() const;

    X11Connection* m_connection;
    QByteArray m_selection;
    std::unique_ptr<Gnome> m_gnome;
    int m_listener = 0;
    quint8 m_xfixesEvent = 0;
    // The settings manager's window whose property changes are watched.
    mutable xcb_window_t m_watchedOwner = 0;
    mutable std::optional<bool> m_reduceMotion;
    mutable std::optional<bool> m_increaseContrast;
};

} // namespace tarvo
