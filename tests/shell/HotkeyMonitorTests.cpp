/*
 * Tests HotkeyMonitor against an in-memory grabber that stands in for the keyboard. Each test
 * activates shortcuts, then checks the monitor's own state (spec, isActive, lastFailure,
 * takenFromWindowManager) and also what the grabber holds, records or reports when a key is
 * pressed. A refusal is simulated by filling the grabber's taken list and takenBy name. The
 * expected log lines and messages then pin down how the reason is worded for each window manager.
 * The static helpers (matches, modifierMask, HotkeyKeys::text, HotkeyKeys::key, lockVariants) are
 * checked with tables of cases instead of a live monitor.
 */
#include "support/RecordingLogSink.h"

#include "TarvoPlatform/HotkeyKeys.h"
#include "TarvoPlatform/memory/MemoryHotkeyGrabber.h"
#include "TarvoPlatform/x11/X11HotkeyGrabber.h"
#include "TarvoShell/HotkeyMonitor.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarvo;

namespace {

// The default spec; the tables below treat it as key code 49 with only the option flag, which
// reads Alt+Space on X11.
constexpr HotkeySpec optionSpace = HotkeySpec::defaultSpec();
// Key code 40 with command and shift; on X11 the command flag maps to the Control mask, so this
// reads Ctrl+Shift+K.
constexpr HotkeySpec commandShiftK{40, HotkeySpec::command | HotkeySpec::shift};

// Each test builds its own Fixture; the onTrigger lambda captures this, so a Fixture must stay
// where it was built.
struct Fixture {
    Fixture() {
        // The grabber is a member declared before monitor, so it is built first and destroyed
        // after the monitor it was handed to.
        monitor = std::make_unique<HotkeyMonitor>(grabber);
        monitor->onTrigger = [this] { ++triggers; };
    }
    MemoryHotkeyGrabber grabber;
    // An alias of grabber that lets the tests read as presses on a keyboard.
    MemoryHotkeyGrabber* keyboard = &grabber;
    std::unique_ptr<HotkeyMonitor> monitor;
    int triggers = 0;
};

} // namespace

// A second activate swaps the grab instead of adding one: the grabber holds only the new spec, a
// press of the old one is caught by nothing (press returns false), and triggers counts exactly the
// one press of the new spec.
TEST(HotkeyMonitor, ActivatingAgainReplacesTheShortcut) {
    Fixture f;
    EXPECT_TRUE(f.monitor->activate(optionSpace));
    EXPECT_TRUE(f.monitor->activate(commandShiftK));
    EXPECT_TRUE(f.monitor->isActive());
    EXPECT_EQ(f.monitor->spec(), commandShiftK);
    EXPECT_EQ(f.keyboard->grabbed(), commandShiftK);
    EXPECT_FALSE(f.keyboard->press(optionSpace)) << "the first shortcut is gone";
    EXPECT_TRUE(f.keyboard->press(commandShiftK));
    EXPECT_EQ(f.triggers, 1);
}

// The grabber refuses the spec and names who holds it. The monitor stays inactive with no spec,
// keeps a taken failure, and logs one error line naming the key, the holder and the X error.
TEST(HotkeyMonitor, RefusedRegistrationLeavesItInactiveWithItsReason) {
    Fixture f;
    test::RecordingLogSink log;
    f.keyboard->taken = {optionSpace};
    f.keyboard->takenBy = QStringLiteral("Openbox");
    EXPECT_FALSE(f.monitor->activate(optionSpace));
    EXPECT_FALSE(f.monitor->isActive());
    EXPECT_EQ(f.monitor->spec(), std::nullopt);
    ASSERT_TRUE(f.monitor->lastFailure());
    EXPECT_EQ(f.monitor->lastFailure()->kind, HotkeyFailure::Kind::taken);
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        QStringLiteral("ui error: could not register the hotkey Alt+Space: the "
                                       "window manager Openbox holds it for its window menu "
                                       "(X error 10, BadAccess)")),
              lines.end());
    // failureMessage is static and is built from the spec and the stored failure alone, so the
    // text can be recomputed later without the monitor.
    const QString message = HotkeyMonitor::failureMessage(optionSpace, *f.monitor->lastFailure());
    EXPECT_TRUE(message.contains(QStringLiteral("Alt+Space"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Openbox"))) << message.toStdString();

    // Another shortcut works, and the old reason goes.
    EXPECT_TRUE(f.monitor->activate(commandShiftK));
    // A successful activation clears the earlier failure, so the message shown next is not stale.
    EXPECT_EQ(f.monitor->lastFailure(), std::nullopt);
}

// Builds each failure by hand and checks the wording. Only the managers known to use the default
// shortcut for their window menu are said to open that menu. A tiling manager gets its own phrase.
// An unknown manager, or a different shortcut, is only named as the holder.
TEST(HotkeyMonitor, TheTextNamesWhatTheWindowManagerDoesWithTheKeyOnlyWhereKnown) {
    const struct {
        const char* manager;
        HotkeySpec spec;
        const char* says;
        const char* neverSays;
    } cases[] = {
        {"Openbox", optionSpace, "opens the window menu of Openbox", nullptr},
        {"Xfwm4", optionSpace, "opens the window menu of Xfwm4", nullptr},
        // i3 has no window menu: its stock Alt+Space moves the focus.
        {"i3", optionSpace, "between tiled and floating windows in i3", "window menu"},
        // A window manager whose use of the key is not known is only named.
        {"KWin", optionSpace, "The window manager KWin holds Alt+Space", "window menu"},
        {"Openbox", commandShiftK, "The window manager Openbox holds Ctrl+Shift+K", "window menu"},
    };
    for (const auto& c : cases) {
        // Code 10 and the manager name are supplied directly; no grabber is involved in these
        // cases.
        HotkeyFailure failure{HotkeyFailure::Kind::taken, 10, QString::fromLatin1(c.manager)};
        const QString message = HotkeyMonitor::failureMessage(c.spec, failure);
        EXPECT_TRUE(message.contains(QString::fromLatin1(c.says))) << message.toStdString();
        if (c.neverSays) {
            EXPECT_FALSE(message.contains(QString::fromLatin1(c.neverSays)))
                << message.toStdString();
        }
        const QString reason = HotkeyMonitor::failureReason(c.spec, failure);
        // failureReason must mention the window menu exactly when the expected message does, so
        // the short reason and the full message never disagree.
        EXPECT_EQ(reason.contains(QStringLiteral("window menu")),
                  QString::fromUtf8(c.says).contains(QStringLiteral("window menu")))
            << reason.toStdString();
    }
}

// The grab itself succeeds here; the loss falls on the running window manager, which binds
// Alt+Space on its windows. The monitor records that manager and logs a notice instead of an
// error.
TEST(HotkeyMonitor, AShortcutTakenSilentlyFromMuttersWindowMenuIsSaid) {
    Fixture f;
    test::RecordingLogSink log;
    f.keyboard->runningWindowManager = QStringLiteral("Mutter");
    // Mutter binds Alt+Space on its windows: the grab on the screen succeeds.
    EXPECT_TRUE(f.monitor->activate(optionSpace));
    EXPECT_EQ(f.monitor->takenFromWindowManager(), QStringLiteral("Mutter"));
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        QStringLiteral("ui notice: the hotkey Alt+Space is held; the window "
                                       "manager Mutter no longer gets it for its window menu")),
              lines.end());
    const QString message = HotkeyMonitor::takenOverMessage(optionSpace, QStringLiteral("Mutter"));
    EXPECT_TRUE(message.contains(QStringLiteral("window menu of Mutter"))) << message.toStdString();

    // Another shortcut, or another window manager, takes nothing from it.
    EXPECT_TRUE(f.monitor->activate(commandShiftK));
    // A shortcut other than Alt+Space takes nothing from that manager, so the record is emptied on
    // the next activation.
    EXPECT_TRUE(f.monitor->takenFromWindowManager().isEmpty());
    f.keyboard->runningWindowManager = QStringLiteral("KWin");
    // With a manager not known to bind the default shortcut, even Alt+Space leaves the record
    // empty.
    EXPECT_TRUE(f.monitor->activate(optionSpace));
    EXPECT_TRUE(f.monitor->takenFromWindowManager().isEmpty());
}

TEST(HotkeyMonitor, TheShortcutHeldIsLeftAloneAndANewOneIsHeldBeforeTheOldGoes) {
    using Step = MemoryHotkeyGrabber::Step;
    Fixture f;
    EXPECT_TRUE(f.monitor->activate(optionSpace));
    // A settings change that leaves the shortcut as it was grabs nothing again,
    // whatever bits outside the shortcut's modifiers come along.
    EXPECT_TRUE(f.monitor->activate(optionSpace));
    // The extra bit lies outside the shortcut modifiers (the matches table calls it Caps Lock), so
    // the spec counts as unchanged and grabCalls stays at 1.
    EXPECT_TRUE(f.monitor->activate({49, HotkeySpec::option | 0x10000}));
    EXPECT_EQ(f.keyboard->grabCalls, 1);

    // Switching records grab-new before release-old, so there is no moment with no shortcut held.
    EXPECT_TRUE(f.monitor->activate(commandShiftK));
    EXPECT_EQ(
        f.keyboard->steps,
        (std::vector<Step>{{true, optionSpace}, {true, commandShiftK}, {false, optionSpace}}));

    // After a refusal nothing is held, so the same shortcut is tried again.
    f.keyboard->steps.clear();
    f.keyboard->taken = {optionSpace};
    // The refused grab adds no step; the only step is the release of the old shortcut, so after a
    // refusal the monitor holds nothing.
    EXPECT_FALSE(f.monitor->activate(optionSpace));
    EXPECT_EQ(f.keyboard->steps, (std::vector<Step>{{false, commandShiftK}}));
    f.keyboard->taken.clear();
    // Because nothing is held, the same spec is not taken as unchanged and is grabbed again.
    EXPECT_TRUE(f.monitor->activate(optionSpace));
    EXPECT_TRUE(f.keyboard->press(optionSpace));
}

TEST(HotkeyMonitor, DeactivateIsSafeAndStopsPresses) {
    Fixture f;
    // deactivate on a monitor that never activated must not fail.
    f.monitor->deactivate();
    EXPECT_FALSE(f.monitor->isActive());
    f.monitor->activate(optionSpace);
    f.monitor->deactivate();
    // After deactivate the grab is gone, so the press reaches nothing and triggers stays 0.
    EXPECT_FALSE(f.keyboard->press(optionSpace));
    EXPECT_EQ(f.triggers, 0);
    EXPECT_EQ(f.monitor->spec(), std::nullopt);

    // A press without a closure does nothing harmful.
    f.monitor->onTrigger = nullptr;
    f.monitor->activate(optionSpace);
    // The grab still catches the press (true), and the monitor must check for an empty onTrigger
    // before calling it.
    EXPECT_TRUE(f.keyboard->press(optionSpace));
}

// Only the shortcut's own modifier bits decide a match: Caps Lock and the function flag are
// ignored, while an extra Shift, a missing option or another key code fails.
TEST(HotkeyMonitor, MatchesComparesOnlyTheShortcutModifiers) {
    constexpr quint64 capsLock = 0x10000;
    constexpr quint64 function = 0x800000;
    struct Case {
        const char* name;
        quint16 keyCode;
        quint64 flags;
        bool matches;
    };
    const Case cases[] = {
        {"exact", 49, HotkeySpec::option, true},
        {"with Caps Lock", 49, HotkeySpec::option | capsLock, true},
        {"with the function flag", 49, HotkeySpec::option | function, true},
        {"with Shift too", 49, HotkeySpec::option | HotkeySpec::shift, false},
        {"without Option", 49, 0, false},
        {"another key", 48, HotkeySpec::option, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HotkeyMonitor::matches(optionSpace, c.keyCode, c.flags), c.matches) << c.name;
}

// Maps spec flags to X masks and names: option to Mod1 shown as Alt, command to Control shown as
// Ctrl, and control to Mod4 shown as Super. The Caps Lock bit gives no mask and no text, so key
// code 0 alone reads A.
TEST(HotkeyMonitor, ModifiersAndKeysOnX11) {
    struct Case {
        const char* name;
        HotkeySpec spec;
        quint16 mask;
        const char* text;
    };
    const Case cases[] = {
        {"Option-Space", optionSpace, XCB_MOD_MASK_1, "Alt+Space"},
        {"Command-Shift-K", commandShiftK, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT,
         "Ctrl+Shift+K"},
        {"Control-Option-Command-F1",
         {122, HotkeySpec::control | HotkeySpec::option | HotkeySpec::command},
         XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4,
         "Ctrl+Alt+Super+F1"},
        {"Caps Lock is no modifier of a shortcut", {0, 0x10000}, 0, "A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(X11HotkeyGrabber::modifierMask(c.spec.modifierFlags), c.mask) << c.name;
        EXPECT_EQ(HotkeyKeys::text(c.spec), QString::fromLatin1(c.text)) << c.name;
    }
    EXPECT_EQ(HotkeyKeys::key(49)->keysym, 0x20u);
    // Key code 52 has no entry, so key gives nullopt instead of a keysym.
    EXPECT_EQ(HotkeyKeys::key(52), std::nullopt) << "no key has that code";
}

// X matches modifiers exactly, so each grab is repeated for every combination of Caps Lock and the
// Num and Scroll Lock modifiers. Each distinct lock doubles the list: none gives 2, one gives 4,
// two give 8. A lock sharing a modifier is counted once, and one on Mod4 (used by control
// shortcuts) is dropped. The vector is compared in order: Caps Lock varies fastest, then Num Lock,
// then Scroll Lock.
TEST(HotkeyMonitor, LockKeysAreGrabbedInEveryCombination) {
    constexpr quint16 lock = XCB_MOD_MASK_LOCK;
    struct Case {
        const char* name;
        quint16 numLock;
        quint16 scrollLock;
        std::vector<quint16> variants;
    };
    const Case cases[] = {
        {"Num Lock on Mod2", XCB_MOD_MASK_2, 0, {0, lock, XCB_MOD_MASK_2, XCB_MOD_MASK_2 | lock}},
        {"no lock keys mapped", 0, 0, {0, lock}},
        {"Num Lock on Mod3, Scroll Lock on Mod5",
         XCB_MOD_MASK_3,
         XCB_MOD_MASK_5,
         {0, lock, XCB_MOD_MASK_3, XCB_MOD_MASK_3 | lock, XCB_MOD_MASK_5, XCB_MOD_MASK_5 | lock,
          XCB_MOD_MASK_3 | XCB_MOD_MASK_5, XCB_MOD_MASK_3 | XCB_MOD_MASK_5 | lock}},
        {"both on one modifier",
         XCB_MOD_MASK_2,
         XCB_MOD_MASK_2,
         {0, lock, XCB_MOD_MASK_2, XCB_MOD_MASK_2 | lock}},
        // A lock on a modifier a shortcut uses cannot be told from it.
        {"Num Lock on Mod4", XCB_MOD_MASK_4, 0, {0, lock}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(X11HotkeyGrabber::lockVariants(c.numLock, c.scrollLock), c.variants) << c.name;
}
