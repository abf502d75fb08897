/*
 * Builds the X11 desktop's shell services around one opened X11 platform and lends them out as one
 * ShellPlatform bundle. open() gives null when the X11 platform cannot be opened. Otherwise the
 * constructor makes each service, and many of them share the platform's connection; the workspace,
 * launcher and drag sessions also take the application directory, workspace or clock by reference.
 * platform() hands out references and pointers into this object, so a bundle it returns stays
 * usable only while this object lives.
 */
#include "X11ShellPlatform.h"

#include "TarvoPlatform/ApplicationDirectory.h"
#include "TarvoPlatform/QtScreens.h"
#include "TarvoPlatform/SystemClock.h"
#include "TarvoPlatform/x11/AtSpiAccessibility.h"
#include "TarvoPlatform/x11/X11AppLauncher.h"
#include "TarvoPlatform/x11/X11DisplayOptions.h"
#include "TarvoPlatform/x11/X11DragSession.h"
#include "TarvoPlatform/x11/X11HotkeyGrabber.h"
#include "TarvoPlatform/x11/X11PanelWindowSystem.h"
#include "TarvoPlatform/x11/X11Clipboard.h"
#include "TarvoPlatform/x11/X11PasteKeys.h"
#include "TarvoPlatform/x11/X11Platform.h"
#include "TarvoPlatform/x11/X11WindowList.h"
#include "TarvoPlatform/x11/X11Workspace.h"
#include "ModuleSoundOutput.h"

#include <QGuiApplication>
#include <QScreen>

namespace tarvo {

std::unique_ptr<X11ShellPlatform> X11ShellPlatform::open() {
    std::unique_ptr<X11Platform> x11 = X11Platform::open();
    if (!x11)
        return nullptr;
    // The constructor is private to callers, so make_unique cannot reach it and a plain new is
    // wrapped instead.
    return std::unique_ptr<X11ShellPlatform>(new X11ShellPlatform(std::move(x11)));
}

X11ShellPlatform::X11ShellPlatform(std::unique_ptr<X11Platform> x11)
    : m_x11(std::move(x11)), m_clock(std::make_unique<SystemClock>()),
      m_applications(std::make_unique<ApplicationDirectory>()),
      m_windows(std::make_unique<X11WindowList>(m_x11->connection())),
      m_workspace(std::make_unique<X11Workspace>(m_x11->connection(), *m_applications)),
      m_accessibility(std::make_unique<AtSpiAccessibility>()),
      m_dragSessions(std::make_unique<X11DragSessions>(m_x11->connection(), *m_clock)),
      m_screens(std::make_unique<QtScreens>()),
      m_displayOptions(std::make_unique<X11DisplayOptions>(&m_x11->connection())),
      m_panelWindowSystem(std::make_unique<X11PanelWindowSystem>(m_x11->connection())),
      m_hotkeys(std::make_unique<X11HotkeyGrabber>(&m_x11->connection())),
      m_clipboard(std::make_unique<X11Clipboard>(m_x11->connection())),
      m_launcher(
          std::make_unique<X11AppLauncher>(m_x11->connection(), *m_workspace, *m_applications)),
      m_pasteKeys(std::make_unique<X11PasteKeys>(m_x11->connection())) {
    // The window list and accessibility get the primary screen's origin and scale before any
    // caller can use them.
    updateScreenGeometry();
}

X11ShellPlatform::~X11ShellPlatform() = default;

void X11ShellPlatform::updateScreenGeometry() {
    const QScreen* main = QGuiApplication::primaryScreen();
    // With no primary screen, both keep whatever geometry they had.
    if (!main)
        return;
    const double ratio = main->devicePixelRatio();
    // The origin is taken in device pixels: a screen at (1920, 0) with a ratio of 2 gives (3840,
    // 0).
    const QPoint origin = main->geometry().topLeft() * ratio;
    m_windows->setScreenGeometry(origin, ratio);
    m_accessibility->setScreenGeometry(origin, ratio);
}

Accessibility& X11ShellPlatform::accessibility() {
    return *m_accessibility;
}

// Each call builds a fresh bundle over the same services. The sound output entry is a factory, and
// each call of it makes a new ModuleSoundOutput.
ShellPlatform X11ShellPlatform::platform() {
    ShellPlatform platform{*m_clock,
                           m_x11->dragPasteboard(),
                           m_x11->eventMonitors(),
                           m_x11->inputState(),
                           *m_windows,
                           *m_workspace,
                           *m_accessibility,
                           *m_applications,
                           *m_dragSessions,
                           *m_screens,
                           m_panelWindowSystem.get(),
                           [] { return std::make_unique<ModuleSoundOutput>(); },
                           m_hotkeys.get()};
    // These services are filled in after the braced initializer, on the bundle already made.
    platform.displayOptions = m_displayOptions.get();
    platform.clipboard = m_clipboard.get();
    platform.launcher = m_launcher.get();
    platform.pasteKeys = m_pasteKeys.get();
    // Both point into the X11 platform that this object owns.
    platform.dropPromises = &m_x11->dropPromises();
    platform.dropReading = &m_x11->dropReading();
    return platform;
}

} // namespace tarvo
