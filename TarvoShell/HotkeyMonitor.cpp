/*
 * Keeps one global shortcut registered through a `HotkeyGrabber` and turns the grabber's results
 * into state, log lines and settings-window text. `activate` asks the grabber to grab the key. On
 * success it records the shortcut and notes a window manager whose own use of the key was silently
 * overridden. On failure it logs the reason, drops everything held and keeps the failure. A press
 * reaches `onTrigger` through `pressed`. The static helpers turn failure kinds and window-manager
 * uses into short English for the log (`useText`, `failureReason`) or localized sentences for the
 * settings window (`failureMessage`, `takenOverMessage`).
 */
#include "HotkeyMonitor.h"

#include "TarvoCore/L10n.h"
#include "TarvoCore/Log.h"
#include "TarvoPlatform/HotkeyKeys.h"

namespace tarvo {

HotkeyMonitor::HotkeyMonitor(HotkeyGrabber& grabber) : m_grabber(grabber) {}

HotkeyMonitor::~HotkeyMonitor() {
    // The grab was made with a callback that captures this monitor, so it is released before the
    // monitor goes away.
    deactivate();
}

bool HotkeyMonitor::activate(const HotkeySpec& spec) {
    // Nothing to do for the shortcut already held: grabbing it again would
    // only open a gap in which another program could take it.
    if (m_isActive && m_spec && matches(*m_spec, spec.keyCode, spec.modifierFlags))
        return true;
    // An empty result means the key is now held; otherwise it describes why the grab was refused.
    auto failure = m_grabber.grab(spec, [this] { pressed(); });
    if (!failure) {
        m_spec = spec;
        m_isActive = true;
        // A success clears the failure and takeover left by any earlier attempt before the
        // window-manager check below sets them afresh.
        m_lastFailure.reset();
        m_takenFrom.clear();
        // Only reached after a successful grab. `m_takenFrom` is set only when the window manager
        // gives up its use of this shortcut without an error being reported.
        if (const QString manager = m_grabber.windowManager();
            HotkeyKeys::windowManagerYieldsSilently(manager, spec)) {
            m_takenFrom = manager;
            Log::ui().notice(QStringLiteral("the hotkey %1 is held; the window manager %2 no "
                                            "longer gets it for %3")
                                 .arg(HotkeyKeys::text(spec), manager, useText(manager, spec)));
        }
        return true;
    }
    Log::ui().error(QStringLiteral("could not register the hotkey %1: %2")
                        .arg(HotkeyKeys::text(spec), failureReason(spec, *failure)));
    // `deactivate` also clears `m_lastFailure`, so the failure must be stored after it; in the
    // other order it would be lost.
    deactivate();
    m_lastFailure = std::move(failure);
    return false;
}

void HotkeyMonitor::deactivate() {
    m_grabber.ungrab();
    m_spec.reset();
    m_isActive = false;
    m_lastFailure.reset();
    m_takenFrom.clear();
}

void HotkeyMonitor::pressed() {
    // Presses arriving while no `onTrigger` is set are ignored.
    if (onTrigger)
        onTrigger();
}

QString HotkeyMonitor::takenOverMessage(const HotkeySpec& spec, const QString& windowManager) {
    return L10n::hotkeyTakenFromWindowMenu(HotkeyKeys::text(spec), windowManager);
}

QString HotkeyMonitor::useText(const QString& windowManager, const HotkeySpec& spec) {
    // A window manager whose use is unknown yields an empty string, which `failureReason` checks
    // before appending " for ...".
    switch (HotkeyKeys::windowManagerUse(windowManager, spec)) {
    case HotkeyKeys::WindowManagerUse::windowMenu:
        return QStringLiteral("its window menu");
    case HotkeyKeys::WindowManagerUse::floatingFocusToggle:
        return QStringLiteral("moving the focus between tiled and floating windows");
    case HotkeyKeys::WindowManagerUse::unknown:
        break;
    }
    return {};
}

bool HotkeyMonitor::matches(const HotkeySpec& spec, quint16 keyCode, quint64 modifierFlags) {
    // Example: with control as the spec's only modifier, a press of the same key with control and
    // Caps Lock set matches, because the mask keeps only shift, control, option and command.
    return keyCode == spec.keyCode &&
           (modifierFlags & relevantModifiers) == (spec.modifierFlags & relevantModifiers);
}

// Example: a grab taken by window manager W for its window menu with status 10 gives "the window
// manager W holds it for its window menu (X error 10, BadAccess)"; status 0 gives the holder text
// alone, and any other status only the number.
QString HotkeyMonitor::failureReason(const HotkeySpec& spec, const HotkeyFailure& failure) {
    switch (failure.kind) {
    case HotkeyFailure::Kind::taken: {
        QString holder = QStringLiteral("another program holds it");
        if (!failure.windowManager.isEmpty()) {
            holder = QStringLiteral("the window manager %1 holds it").arg(failure.windowManager);
            if (const QString use = useText(failure.windowManager, spec); !use.isEmpty())
                holder += QStringLiteral(" for ") + use;
        }
        if (failure.status == 0)
            return holder;
        // 10 is the core protocol's BadAccess, a grab someone else holds.
        return QStringLiteral("%1 (X error %2%3)")
            .arg(holder)
            .arg(failure.status)
            .arg(failure.status == 10 ? QStringLiteral(", BadAccess") : QString());
    }
    case HotkeyFailure::Kind::unknownKey:
        return QStringLiteral("no key of this keyboard makes it");
    case HotkeyFailure::Kind::noDisplay:
        return QStringLiteral("there is no X display to register it on");
    }
    // Reached only for a kind value outside the listed enumerators.
    return {};
}

// A taken shortcut is worded by what holds it: another program, a window manager with a known use
// of the key, or a window manager whose use is unknown, which gets the generic message.
QString HotkeyMonitor::failureMessage(const HotkeySpec& spec, const HotkeyFailure& failure) {
    const QString shortcut = HotkeyKeys::text(spec);
    switch (failure.kind) {
    case HotkeyFailure::Kind::taken:
        if (failure.windowManager.isEmpty())
            return L10n::hotkeyTaken(shortcut);
        switch (HotkeyKeys::windowManagerUse(failure.windowManager, spec)) {
        case HotkeyKeys::WindowManagerUse::windowMenu:
            return L10n::hotkeyOpensWindowMenu(shortcut, failure.windowManager);
        case HotkeyKeys::WindowManagerUse::floatingFocusToggle:
            return L10n::hotkeyTogglesFloatingFocus(shortcut, failure.windowManager);
        case HotkeyKeys::WindowManagerUse::unknown:
            break;
        }
        return L10n::hotkeyTakenByWindowManager(shortcut, failure.windowManager);
    case HotkeyFailure::Kind::unknownKey:
        return L10n::hotkeyUnknownKey(shortcut);
    case HotkeyFailure::Kind::noDisplay:
        return L10n::hotkeyNoDisplay();
    }
    return {};
}

} // namespace tarvo
