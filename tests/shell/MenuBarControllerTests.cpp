/*
 * Tests MenuBarController with a fixture whose five closures log their own names. The checks cover
 * the tray icon: it is made once and never in headless mode. Each menu is rebuilt every time it is
 * about to show, and only the open command carries the shortcut that openShortcut returns at that
 * moment. With setPanelDrawsMenu(true), a second panelMenu with the same commands becomes the
 * icon's context menu.
 */
#include "TarvoCore/L10n.h"
#include "TarvoShell/MenuBarController.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <optional>

using namespace tarvo;

namespace {

struct Fixture {
    // The closures are given in the order open, undo, clear, settings, quit;
    // EachCommandCallsItsClosure expects the menu to list them in that same order. They capture
    // this, so the Fixture must outlive the controller built from them.
    MenuBarController::Actions actions() {
        return {[this] { calls.push_back("open"); }, [this] { calls.push_back("undo"); },
                [this] { calls.push_back("clear"); }, [this] { calls.push_back("settings"); },
                [this] { calls.push_back("quit"); }};
    }
    std::vector<std::string> calls;
};

// Collects the action texts in menu order, so two menus compare by their visible titles.
QStringList titles(const QMenu& menu) {
    QStringList out;
    for (const QAction* action : menu.actions())
        out << action->text();
    return out;
}

} // namespace

TEST(MenuBarController, ShowTwiceMakesOneIconAndHideWithoutOneIsHarmless) {
    Fixture f;
    MenuBarController controller(f.actions());
    // hide before any show has no icon to remove and must not fail.
    controller.hide();
    EXPECT_FALSE(controller.isVisible());
    controller.show();
    QSystemTrayIcon* first = controller.statusItem();
    controller.show();
    // A second show reuses the icon already made instead of creating another.
    EXPECT_EQ(controller.statusItem(), first);
    EXPECT_EQ(first->toolTip(), QStringLiteral("Tarvo"));
    EXPECT_FALSE(first->icon().isNull());
    // With no context menu set on the icon, both mouse buttons reach the controller's own menu.
    EXPECT_EQ(first->contextMenu(), nullptr) << "both clicks open our own menu";
    EXPECT_NE(controller.menu(), nullptr);
}

// Runs once with a shortcut and once without. In both cases the open item shows the shortcut or an
// empty sequence, and every other item has none, in both the controller's menu and the panel's.
TEST(MenuBarController, BothMenusNameTheShelfsShortcutBesideOpenAndNoOtherKey) {
    const struct {
        const char* name;
        std::optional<QKeySequence> shortcut;
    } cases[] = {
        {"shortcut working", QKeySequence(QStringLiteral("Ctrl+Alt+J"))},
        {"no shortcut", std::nullopt},
    };
    for (const auto& c : cases) {
        Fixture f;
        MenuBarController controller(f.actions());
        // The closure captures c by reference and is read only when a menu emits aboutToShow,
        // while c is still in scope.
        controller.openShortcut = [&] { return c.shortcut; };
        controller.setPanelDrawsMenu(true);
        controller.show();
        ASSERT_NE(controller.panelMenu(), nullptr);
        EXPECT_EQ(controller.statusItem()->contextMenu(), controller.panelMenu());
        for (QMenu* menu : {controller.menu(), controller.panelMenu()}) {
            // Emitting aboutToShow by hand stands in for the menu popping up; that is what fills
            // it.
            emit menu->aboutToShow();
            const auto actions = menu->actions();
            ASSERT_EQ(actions.size(), 5) << c.name;
            EXPECT_EQ(actions[0]->text(), L10n::menuOpen()) << c.name;
            EXPECT_EQ(actions[0]->shortcut(), c.shortcut.value_or(QKeySequence())) << c.name;
            for (qsizetype i = 1; i < actions.size(); ++i)
                EXPECT_TRUE(actions[i]->shortcut().isEmpty())
                    << c.name << ": " << actions[i]->text().toStdString();
        }
    }
}

TEST(MenuBarController, HeadlessNeverMakesAnIcon) {
    Fixture f;
    // The second constructor argument makes the controller headless, so neither show nor
    // setVisible creates an icon.
    MenuBarController controller(f.actions(), true);
    controller.show();
    controller.setVisible(true);
    EXPECT_FALSE(controller.isVisible());
    EXPECT_EQ(controller.statusItem(), nullptr);
}

TEST(MenuBarController, HidingAndShowingAgainGivesAFreshMenu) {
    Fixture f;
    MenuBarController controller(f.actions());
    controller.setVisible(true);
    controller.setVisible(false);
    EXPECT_FALSE(controller.isVisible());
    controller.setVisible(true);
    ASSERT_TRUE(controller.menu());
    // After a hide and a new show the menu has five actions, not leftovers stacked on new ones.
    EXPECT_EQ(controller.menu()->actions().size(), 5);
}

TEST(MenuBarController, TheMenuIsRefilledEachTimeItOpens) {
    Fixture f;
    MenuBarController controller(f.actions());
    controller.show();
    QMenu* menu = controller.menu();
    const QStringList expected{L10n::menuOpen(), L10n::menuUndo(), L10n::menuClear(),
                               L10n::menuSettings(), L10n::menuQuit()};
    // Two openings in a row give the same five titles, so each refill replaces the actions rather
    // than appending.
    for (int opening = 0; opening < 2; ++opening) {
        emit menu->aboutToShow();
        EXPECT_EQ(titles(*menu), expected) << "opening " << opening;
    }
}

// The shortcut is read at aboutToShow, not at show: it is changed after show and again between
// openings.
TEST(MenuBarController, TheShortcutNamedIsTheOneOfTheMomentTheMenuOpens) {
    Fixture f;
    MenuBarController controller(f.actions());
    std::optional<QKeySequence> shortcut;
    controller.openShortcut = [&] { return shortcut; };
    controller.show();
    QMenu* menu = controller.menu();
    shortcut = QKeySequence(QStringLiteral("Ctrl+Alt+J"));
    emit menu->aboutToShow();
    EXPECT_EQ(menu->actions()[0]->shortcut(), *shortcut);
    shortcut.reset();
    emit menu->aboutToShow();
    EXPECT_TRUE(menu->actions()[0]->shortcut().isEmpty());
}

TEST(MenuBarController, EachCommandCallsItsClosure) {
    Fixture f;
    MenuBarController controller(f.actions());
    controller.show();
    for (QAction* action : controller.menu()->actions())
        action->trigger();
    // Runs anything the triggers queued before the recorded calls are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.calls, (std::vector<std::string>{"open", "undo", "clear", "settings", "quit"}));

    // makeMenu gives a menu of its own with the same commands.
    const auto menu = controller.makeMenu();
    EXPECT_EQ(titles(*menu), titles(*controller.menu()));
}
