// Pictures of the settings window's tabs, the rule editor and each step of
// the tutorial, as shown on the display with its window manager; for people
// to look at (tests/ui/Settings/shots.sh runs it under Xvfb at ratios 1 and 2).
#include "TarvoCore/L10n.h"
#include "TarvoCore/Preferences.h"
#include "TarvoCore/RulesStore.h"
#include "TarvoCore/UserDefaults.h"
#include "TarvoPlatform/ApplicationDirectory.h"
#include "OnboardingModel.h"
#include "OnboardingWindow.h"
#include "RuleEditorSheet.h"
#include "RulesTab.h"
#include "SettingsModel.h"
#include "SettingsWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace tarvo;

namespace {

// Spins the event loop for `ms` milliseconds in slices of at most 20 ms, so layout, painting and
// the window manager's framing can finish; 400 ms by default.
void settle(int ms = 400) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The window with its frame, as the screen shows it.
void shoot(QWidget* window, const QString& path) {
    // Without settling first, the grab can catch a window that is not yet drawn or placed.
    settle();
    const QRect frame = window->frameGeometry();
    // Window id 0 grabs from the whole screen at the frame rectangle, so the decorations come out
    // too, along with anything lying on top.
    const QPixmap picture =
        window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (!picture.save(path))
        std::fprintf(stderr, "could not save %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // QApplication is built first because it takes its own options out of argv; what is left must
    // name the output folder, or main exits with 2.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    // Every file the windows read lives here and is removed when main returns, so the shots
    // neither read nor change the user's own settings.
    QTemporaryDir dir;
    const QString applications = dir.filePath(QStringLiteral("applications"));
    QDir().mkpath(applications);
    // Each entry is written with its id as the file name and as its Icon, so the apps tab and rule
    // editor show these names.
    const std::pair<const char*, const char*> programs[] = {
        {"firefox", "Firefox"},         {"org.gnome.gedit", "Text Editor"},
        {"xfce4-terminal", "Terminal"}, {"org.inkscape.Inkscape", "Inkscape"},
        {"thunderbird", "Thunderbird"}, {"org.example.Notes", "Notes"},
    };
    for (const auto& [id, name] : programs) {
        QFile file(applications + QLatin1Char('/') + QLatin1String(id) +
                   QStringLiteral(".desktop"));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray("[Desktop Entry]\nType=Application\nName=") + name +
                   "\nExec=true\nIcon=" + id + "\n");
    }
    UserDefaults defaults(dir.filePath(QStringLiteral("Tarvo.conf")));
    Preferences preferences(defaults);
    preferences.setEditorPaneDetection(true);
    RulesStore rules(dir.filePath(QStringLiteral("rules")));
    // One pinned and one merely seen app, saved before the model reads the store, so the apps tab
    // has both kinds of row.
    rules.pinApp(QStringLiteral("org.gnome.gedit"));
    rules.categories().noteSeen(QStringLiteral("org.example.Notes"));
    rules.save();
    ApplicationDirectory directory(QStringList{applications});
    // Blocks until the entries are read, so the first shot already lists them.
    directory.refreshAndWait();

    SettingsModel model(preferences, rules, &directory);
    model.setVersion(QStringLiteral("1.4"));
    model.setAccessibilityAvailable(false);
    model.setHotkeyProblem(
        L10n::hotkeyOpensWindowMenu(QStringLiteral("Alt+Space"), QStringLiteral("Openbox")));
    model.setUpdateStatus(L10n::aboutUpToDate());
    SettingsWindowController settings(model);
    settings.show();
    const char* tabs[] = {"general", "rules", "apps", "about"};
    // The cast takes SettingsTab's values 0 to 3 in the order of tabs[], whose names only become
    // file names.
    for (int tab = 0; tab < 4; ++tab) {
        model.setSelectedTab(static_cast<SettingsTab>(tab));
        shoot(settings.window(),
              out + QStringLiteral("/settings-%1.png").arg(QLatin1String(tabs[tab])));
    }

    // The editor over the Rules tab, on the browser rule, then with a
    // failed save.
    model.setSelectedTab(SettingsTab::rules);
    settle();
    auto* tab =
        static_cast<RulesTab*>(settings.window()->findChild<QWidget*>(QStringLiteral("rulesTab")));
    QTableWidget* table = tab->table();
    // A click selects row 1 and a double click on the same point opens it, and the editor shots
    // are taken only if that opened an editor.
    const QPoint cell = table->visualRect(table->model()->index(1, 0)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell);
    if (RuleEditorSheet* editor = tab->editor()) {
        shoot(editor, out + QStringLiteral("/rule-editor.png"));
        editor->showError(L10n::rulesSaveFailed());
        shoot(editor, out + QStringLiteral("/rule-editor-error.png"));
        // Dismissed before the window closes, so the editor does not stay behind over the
        // settings.
        editor->dismiss();
    }
    // Closed so it cannot cover the tutorial, whose grabs copy whatever is on screen in its frame.
    settings.window()->close();

    OnboardingModel onboarding;
    OnboardingWindowController tutorial(onboarding);
    tutorial.show();
    const char* steps[] = {"welcome", "try-it", "route", "open"};
    // Step values 0 to 3 follow the order of steps[], just as the tabs did above.
    for (int step = 0; step < 4; ++step) {
        onboarding.setStep(static_cast<OnboardingModel::Step>(step));
        shoot(tutorial.window(),
              out + QStringLiteral("/onboarding-%1.png").arg(QLatin1String(steps[step])));
    }
    // Back on the try-it step with the sample marked as landed, for the picture of its finished
    // state.
    onboarding.setStep(OnboardingModel::Step::tryIt);
    onboarding.setSampleLanded(true);
    shoot(tutorial.window(), out + QStringLiteral("/onboarding-landed.png"));
    return 0;
}
