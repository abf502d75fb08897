/*
 * Tests the app's start-up and its wiring to the shell against a memory shell: launch and
 * shut-down, hotkey grabs and refusals, the tray, launch-at-login entries, update checks, the
 * settings and tutorial windows, the single-instance lock, the instance socket, command-line
 * answers and small helpers. DelegateTest points the XDG data, config and runtime variables at a
 * temporary folder and records alerts, so each test starts as a new user, and a second
 * makeDelegate() over the same folders plays the next start. DelegateUpdateTest gives the delegate
 * an update controller fed from an in-memory transport and signed with a test key. Most delegate
 * tests call applicationDidFinishLaunching() first and applicationWillTerminate() last.
 */
#include "shell/ShellFixture.h"

#include "GeneralTab.h"
#include "OnboardingArt.h"
#include "OnboardingModel.h"
#include "OnboardingWindow.h"
#include "SettingsModel.h"
#include "SettingsWindow.h"
#include "TarvoApp/AccessibilitySettings.h"
#include "TarvoApp/Alerts.h"
#include "TarvoApp/AppDelegate.h"
#include "TarvoApp/Application.h"
#include "TarvoApp/Entry.h"
#include "TarvoApp/InstanceSocket.h"
#include "TarvoApp/LaunchAtLogin.h"
#include "TarvoApp/SingleInstance.h"
#include "TarvoApp/StoreAccess.h"
#include "TarvoCore/BuildInfo.h"
#include "TarvoCore/FileError.h"
#include "TarvoCore/L10n.h"
#include "TarvoCore/Preferences.h"
#include "TarvoDrag/DestinationResolver.h"
#include "TarvoPanel.h"
#include "TarvoShell/HotkeyMonitor.h"
#include "TarvoShell/MenuBarController.h"
#include "TarvoUpdates/UpdateController.h"
#include "TarvoView.h"

#include "support/ItemFactory.h"
#include "support/RecordingLogSink.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "updates/Ed25519TestKey.h"
#include "updates/MemoryUpdateTransport.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

namespace tarvo::test {
namespace {

// Alerts that only record: failures and the messages of explanations go into lists the tests read,
// and nothing is shown.
class RecordingAlerts final : public Alerts {
public:
    QStringList failures;
    QStringList explanations;
    bool pressButton = false;

    void showFailure(const QString& message) override { failures << message; }
    // Only the message is kept; the other two strings are ignored. The return value is
    // pressButton, false unless a test sets it, so an explanation counts as not pressed.
    bool explain(const QString& message, const QString&, const QString&) override {
        explanations << message;
        return pressButton;
    }
};

// A delegate whose data, settings and runtime folders are a test's own.
class DelegateTest : public ::testing::Test {
protected:
    // m_dir is declared before the three environment members, so it is built first and its paths
    // exist when they are set.
    DelegateTest()
        : m_data("XDG_DATA_HOME", QFile::encodeName(m_dir.file("data"))),
          m_config("XDG_CONFIG_HOME", QFile::encodeName(m_dir.file("config"))),
          m_runtime("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.file("runtime"))) {
        // The runtime folder is made by hand with owner-only access, since the XDG base directory
        // rules require that for a runtime directory.
        QDir().mkpath(m_dir.file("runtime"));
        QFile::setPermissions(m_dir.file("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Each call makes a new delegate over the same folders, so one made after another sees the
    // settings and store the first left behind. The settings file and the autostart folder both
    // sit under the test's config folder.
    std::unique_ptr<AppDelegate> makeDelegate() {
        return std::make_unique<AppDelegate>(
            m_shell.platform(), m_alerts, m_dir.file("config/Tarvo/Tarvo.conf"),
            LaunchAtLogin(m_dir.file("config"), QStringLiteral("/opt/tarvo/bin/tarvo")));
    }
    QString itemsFolder() const { return m_dir.file("data/Tarvo/Items"); }

    TempDir m_dir;
    ScopedEnvironment m_data;
    ScopedEnvironment m_config;
    ScopedEnvironment m_runtime;
    MemoryShell m_shell;
    RecordingAlerts m_alerts;
};

TEST_F(DelegateTest, StartsOverTheUsersFoldersWithTheShelfHidden) {
    {
        // The store is made in its own block, so it is gone before the delegate opens the same
        // folder.
        ItemStore store(itemsFolder());
        addTextItem(store, QStringLiteral("kept"), m_shell.clock.now());
    }
    auto delegate = makeDelegate();
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    ASSERT_TRUE(delegate->controller());
    EXPECT_EQ(delegate->controller()->store().items().size(), 1u);
    EXPECT_EQ(delegate->controller()->store().root(), itemsFolder());
    EXPECT_EQ(delegate->controller()->state(), TarvoState::hidden);
    EXPECT_TRUE(m_alerts.failures.isEmpty());
    // Closing the last window must not end the app, since the shelf lives on without one.
    EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed());
    delegate->applicationWillTerminate();
}

TEST_F(DelegateTest, OtherSettingsChangesLeaveTheHeldShortcutAlone) {
    auto delegate = makeDelegate();
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    // The count is taken after launch, so only grabs caused by the two unrelated changes below
    // would show.
    const int grabs = m_shell.hotkeys.grabCalls;
    delegate->preferences().setPlaySoundOnDrop(true);
    delegate->preferencesDidChange();
    delegate->preferences().setShowMenuBarIcon(false);
    delegate->preferencesDidChange();
    EXPECT_EQ(m_shell.hotkeys.grabCalls, grabs);
    EXPECT_EQ(m_shell.hotkeys.grabbed(), HotkeySpec::defaultSpec());
    delegate->applicationWillTerminate();
}

TEST_F(DelegateTest, TheTutorialShowsATakenShortcutAndRecordsAnother) {
    // The memory shell refuses the default shortcut as taken by a named window manager.
    m_shell.hotkeys.taken = {HotkeySpec::defaultSpec()};
    m_shell.hotkeys.takenBy = QStringLiteral("Openbox");
    auto delegate = makeDelegate();
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    ASSERT_TRUE(delegate->onboardingWindow());
    QWidget* window = delegate->onboardingWindow()->window();
    auto* primary = window->findChild<QPushButton*>(QStringLiteral("primary"));
    ASSERT_TRUE(primary);
    // totalSteps - 1 clicks move from the first step to the last without finishing it, which the
    // tutorial test below does with totalSteps clicks.
    for (int step = 0; step < OnboardingModel::totalSteps - 1; ++step)
        primary->click();
    auto* row = window->findChild<QWidget*>(QStringLiteral("shortcutTaken"));
    auto* problem = window->findChild<QLabel*>(QStringLiteral("shortcutProblem"));
    auto* recorder = window->findChild<HotkeyRecorder*>(QStringLiteral("hotkeyRecorder"));
    ASSERT_TRUE(row && problem && recorder);
    EXPECT_TRUE(row->isVisibleTo(window));
    EXPECT_TRUE(problem->text().contains(QStringLiteral("Alt+Space")))
        << problem->text().toStdString();
    EXPECT_TRUE(problem->text().contains(QStringLiteral("Openbox")))
        << problem->text().toStdString();

    // The settings' recorder: Ctrl+Shift+K is stored, held and drawn.
    recorder->click();
    ASSERT_TRUE(recorder->isRecording());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::sendEvent(recorder, &press);
    // Qt's Control modifier comes out as the command flag in the stored spec.
    const HotkeySpec ctrlShiftK{40, HotkeySpec::command | HotkeySpec::shift};
    EXPECT_EQ(delegate->preferences().hotkey(), std::optional<HotkeySpec>(ctrlShiftK));
    EXPECT_EQ(m_shell.hotkeys.grabbed(), std::optional<HotkeySpec>(ctrlShiftK));
    // A free shortcut that is now held hides the row that reported the taken one.
    EXPECT_FALSE(row->isVisibleTo(window));
    delegate->applicationWillTerminate();
}

TEST_F(DelegateTest, TheShortcutTogglesTheShelfAndARefusalIsKeptWithItsReason) {
    auto delegate = makeDelegate();
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    EXPECT_EQ(m_shell.hotkeys.grabbed(), HotkeySpec::defaultSpec());
    // Two presses of the shortcut: the first opens the shelf and the second hides it again.
    ASSERT_TRUE(m_shell.hotkeys.press(HotkeySpec::defaultSpec()));
    EXPECT_NE(delegate->controller()->state(), TarvoState::hidden);
    ASSERT_TRUE(m_shell.hotkeys.press(HotkeySpec::defaultSpec()));
    EXPECT_EQ(delegate->controller()->state(), TarvoState::hidden);

    // Switched off, then on again while the window manager holds the keys.
    delegate->preferences().setHotkeyEnabled(false);
    delegate->preferencesDidChange();
    // With the hotkey turned off nothing is grabbed at all.
    EXPECT_EQ(m_shell.hotkeys.grabbed(), std::nullopt);
    m_shell.hotkeys.taken = {HotkeySpec::defaultSpec()};
    m_shell.hotkeys.takenBy = QStringLiteral("Openbox");
    // The sink is made before the hotkey is turned back on, so it catches the line logged for the
    // refusal.
    RecordingLogSink log;
    delegate->preferences().setHotkeyEnabled(true);
    delegate->preferencesDidChange();
    ASSERT_TRUE(delegate->hotkeyMonitor());
    EXPECT_FALSE(delegate->hotkeyMonitor()->isActive());
    ASSERT_TRUE(delegate->hotkeyMonitor()->lastFailure());
    // The refusal keeps the name of the window manager holding the keys, as the shell reported it.
    EXPECT_EQ(delegate->hotkeyMonitor()->lastFailure()->windowManager, QStringLiteral("Openbox"));
    EXPECT_FALSE(log.lines().empty());
    delegate->applicationWillTerminate();
}

TEST_F(DelegateTest, TheTrayFollowsThePreferenceAndItsUndoIsSeenWhileTheShelfIsHidden) {
    auto delegate = makeDelegate();
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    MenuBarController* menuBar = delegate->menuBar();
    ASSERT_TRUE(menuBar);
    EXPECT_TRUE(menuBar->isVisible());
    ASSERT_EQ(delegate->controller()->state(), TarvoState::hidden);

    // Nothing to undo: the shelf opens and says so, rather than nothing happening.
    menuBar->menu()->actions().at(1)->trigger();
    // Events are run so that whatever the action queued has happened before the state is read.
    QCoreApplication::processEvents();
    EXPECT_NE(delegate->controller()->state(), TarvoState::hidden);
    EXPECT_TRUE(delegate->controller()->view().notice().has_value());

    // The first action also leaves the shelf open.
    menuBar->menu()->actions().at(0)->trigger();
    QCoreApplication::processEvents();
    EXPECT_NE(delegate->controller()->state(), TarvoState::hidden);

    delegate->preferences().setShowMenuBarIcon(false);
    delegate->preferencesDidChange();
    EXPECT_FALSE(menuBar->isVisible());
    delegate->preferences().setShowMenuBarIcon(true);
    delegate->preferencesDidChange();
    EXPECT_TRUE(menuBar->isVisible());
    delegate->applicationWillTerminate();
}

TEST_F(DelegateTest, AStoreThatCannotBeOpenedEndsTheStartUpWithAnAlert) {
    struct Case {
        const char* name;
        std::function<void(const QString& items)> spoil;
    };
    // Each case makes one part of the data path the wrong kind of object, so opening the store
    // fails at a different level.
    const Case cases[] = {
        {"index is a folder",
         [](const QString& items) { QDir().mkpath(items + QStringLiteral("/tarvo.json")); }},
        {"items folder is a file",
         [](const QString& items) {
             QDir().mkpath(QFileInfo(items).path());
             QFile file(items);
             // A failed ASSERT inside the lambda ends only the lambda, not the test.
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         }},
        {"data folder is a file",
         [this](const QString&) {
             QDir().mkpath(m_dir.file("data"));
             QFile file(m_dir.file("data/Tarvo"));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         }},
    };
    for (const Case& c : cases) {
        // The data folder is cleared in both forms, as a folder and as a plain file, since the
        // third case leaves a file at the data path itself.
        QDir(m_dir.file("data")).removeRecursively();
        QFile::remove(m_dir.file("data"));
        c.spoil(itemsFolder());
        // Cleared per case, so the size check counts only this start's alert.
        m_alerts.failures.clear();
        RecordingLogSink log;
        auto delegate = makeDelegate();
        EXPECT_FALSE(delegate->applicationDidFinishLaunching()) << c.name;
        EXPECT_EQ(delegate->controller(), nullptr) << c.name;
        ASSERT_EQ(m_alerts.failures.size(), 1) << c.name;
        const auto records = log.records();
        ASSERT_FALSE(records.empty()) << c.name;
        EXPECT_EQ(records.back().level, LogLevel::fault) << c.name;
        // The last log record repeats the alert's message after a fixed prefix, so the log and the
        // alert agree.
        EXPECT_EQ(records.back().message,
                  QStringLiteral("could not start: ") + m_alerts.failures.front())
            << c.name;
    }
}

TEST_F(DelegateTest, LaunchAtLoginFollowsThePreferenceAndLogsAFailedWrite) {
    auto delegate = makeDelegate();
    LaunchAtLogin entry(m_dir.file("config"), QStringLiteral("/opt/tarvo/bin/tarvo"));
    delegate->preferences().setLaunchAtLogin(true);
    delegate->applyLaunchAtLogin();
    EXPECT_TRUE(entry.isEnabled());
    // A second apply with the same preference must leave the entry as it was.
    delegate->applyLaunchAtLogin();
    EXPECT_TRUE(entry.isEnabled());
    delegate->preferences().setLaunchAtLogin(false);
    delegate->applyLaunchAtLogin();
    EXPECT_FALSE(QFile::exists(entry.entryPath()));
    // Turning it off when no entry exists must also pass quietly.
    delegate->applyLaunchAtLogin();

    // A file where the autostart folder should be: the write fails.
    ASSERT_TRUE(QDir(m_dir.file("config/autostart")).removeRecursively());
    QFile blocker(m_dir.file("config/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RecordingLogSink log;
    delegate->preferences().setLaunchAtLogin(true);
    delegate->applyLaunchAtLogin();
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records().front().level, LogLevel::error);
    EXPECT_TRUE(log.records().front().message.startsWith(QStringLiteral("launch at login: ")));
    // The failure is logged at error level, and the preference is kept as the user set it.
    EXPECT_TRUE(delegate->preferences().launchAtLogin());
}

TEST_F(DelegateTest, AnEntryOfOursNamingAnotherProgramCountsAsOnAndGoesWhenTurnedOff) {
    auto delegate = makeDelegate();
    LaunchAtLogin entry(m_dir.file("config"), QStringLiteral("/opt/tarvo/bin/tarvo"));
    // Written by an install elsewhere, then edited by hand.
    QByteArray other = LaunchAtLogin::entry(QStringLiteral("/home/me/old/tarvo"));
    // Changing the Name line shows the match does not rest on the whole file being equal to ours.
    other.replace("Name=Tarvo", "Name=Tarvo (mine)");
    ASSERT_TRUE(QDir().mkpath(m_dir.file("config/autostart")));
    // A failed ASSERT here returns only from the lambda, not from the test.
    const auto write = [&](const QByteArray& text) {
        QFile file(entry.entryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    const auto read = [&] {
        QFile file(entry.entryPath());
        // A missing entry reads as an empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    write(other);
    EXPECT_TRUE(entry.isEnabled());

    delegate->preferences().setLaunchAtLogin(true);
    delegate->applyLaunchAtLogin();
    // The entry already counts as on, so it is left byte for byte, even though its program path
    // differs from ours.
    EXPECT_EQ(read(), other) << "on is on, whatever the entry starts";

    delegate->preferences().setLaunchAtLogin(false);
    delegate->applyLaunchAtLogin();
    EXPECT_FALSE(QFile::exists(entry.entryPath()));

    // Another program's entry under our name, without our key, is not ours.
    write("[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n"
          "[Other]\nX-Tarvo-Autostart=true\n");
    EXPECT_FALSE(entry.isEnabled());
    delegate->preferences().setLaunchAtLogin(true);
    delegate->applyLaunchAtLogin();
    EXPECT_EQ(read(), LaunchAtLogin::entry(QStringLiteral("/opt/tarvo/bin/tarvo")));
}

TEST_F(DelegateTest, AccessibilityIsExplainedWhenTheBusIsOffAndAppliedWhenOn) {
    auto delegate = makeDelegate();
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    // With the accessibility bus off, the request must produce exactly one explanation.
    m_shell.accessibility.setTrusted(false);
    delegate->requestAccessibility();
    ASSERT_EQ(m_alerts.explanations.size(), 1);
    EXPECT_TRUE(m_alerts.explanations.front().startsWith(L10n::permissionAccessibility()));

    m_shell.accessibility.setTrusted(true);
    delegate->preferences().setEditorPaneDetection(true);
    delegate->requestAccessibility();
    // With the bus on, no further explanation comes, and the resolver turns on editor-pane
    // detection.
    EXPECT_EQ(m_alerts.explanations.size(), 1);
    EXPECT_TRUE(delegate->controller()->resolver().editorPaneDetectionEnabled);
}

TEST(LaunchAtLoginTest, QuotesTheProgramAsDesktopEntriesRequire) {
    struct Case {
        QString program;
        QString word;
    };
    // Expected words as written in C++ source, where each backslash is doubled: a plain path stays
    // bare, a space brings quotes, a $ or a quote gets two backslashes before it in the file, and
    // one backslash becomes four.
    const Case cases[] = {
        {"/usr/bin/tarvo", "/usr/bin/tarvo"},
        {"/opt/My Apps/tarvo", "\"/opt/My Apps/tarvo\""},
        {"/opt/a$b/tarvo", "\"/opt/a\\\\$b/tarvo\""},
        {"/opt/quo\"te/tarvo", "\"/opt/quo\\\\\"te/tarvo\""},
        {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LaunchAtLogin::execWord(c.program), c.word) << c.program.toStdString();
    const QString entry = QString::fromUtf8(LaunchAtLogin::entry(QStringLiteral("/usr/bin/tarvo")));
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // A path that needs no quoting appears bare on the Exec line.
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=/usr/bin/tarvo\n")));
}

TEST(UpdateScheduleTest, ChecksWeeklyAndNeverBeforeTheFirstDelivery) {
    // updateCheckDue takes the last check, the drop count and now.
    const Date now = Date::fromSecondsSince1970(1700000000);
    // With no check yet and no drops it is not due; with one drop it is.
    EXPECT_FALSE(AppDelegate::updateCheckDue(std::nullopt, 0, now));
    EXPECT_TRUE(AppDelegate::updateCheckDue(std::nullopt, 1, now));
    // Exactly 604800 seconds, seven days, is due; one second less is not, whatever the drop count.
    EXPECT_TRUE(AppDelegate::updateCheckDue(now.addingSeconds(-604800), 0, now));
    EXPECT_FALSE(AppDelegate::updateCheckDue(now.addingSeconds(-604799), 5, now));
    // A clock once set wrong must not hold checks off for good.
    EXPECT_TRUE(AppDelegate::updateCheckDue(now.addingSeconds(3600), 5, now));
}

// Turns the event loop until `done` holds or a generous deadline passes.
template <typename Predicate> bool waitUntil(Predicate done) {
    // A 60-second ceiling; each turn of the loop waits at most 50 ms for events, and the last call
    // to done() decides, so success at the deadline still counts.
    const QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return done();
}

// A delegate whose update check reads a feed held in memory, signed with a
// throwaway key, and stages into the test's own folder; nothing is opened.
class DelegateUpdateTest : public DelegateTest {
protected:
    const QUrl m_feedURL{QStringLiteral("https://updates.test/appcast.xml")};
    const QUrl m_archiveURL{QStringLiteral("https://updates.test/Tarvo-9.0.tar.gz")};

    // The downloads folder is made before the delegate, since the controller stages into it.
    std::unique_ptr<AppDelegate> makeWiredDelegate() {
        QDir().mkpath(downloads());
        auto delegate = makeDelegate();
        // Each check asks this factory for a controller; the count shows whether a check ran or
        // joined one already running, and m_transport keeps a plain pointer to the transport
        // handed over.
        delegate->makeUpdateController = [this] {
            ++m_controllersMade;
            auto transport = std::make_unique<MemoryUpdateTransport>();
            m_transport = transport.get();
            serve(*m_transport);
            return std::make_unique<UpdateController>(m_feedURL, AppDelegate::currentBuild(),
                                                      std::move(transport), downloads(),
                                                      m_key.publicKeyBase64());
        };
        // Reveals and statuses are recorded instead of shown, so tests can count them.
        delegate->revealFile = [this](const QString& path) { m_revealed << path; };
        delegate->onUpdateStatus = [this](const QString& status) { m_statuses << status; };
        return delegate;
    }

    QString downloads() const { return m_dir.file("downloads"); }
    // Counts fetches of the feed alone, not of the archive; with no controller made yet it is 0.
    int feedFetches() const {
        return m_transport ? int(std::count(m_transport->fetched().begin(),
                                            m_transport->fetched().end(), m_feedURL))
                           : 0;
    }

    // Whether the feed offers a newer release (its archive waits before the
    // first byte until resumed), and whether it is served at all.
    bool m_offerNewer = false;
    bool m_serveFeed = true;
    Ed25519TestKey m_key;
    MemoryUpdateTransport* m_transport = nullptr;
    int m_controllersMade = 0;
    QStringList m_revealed;
    QStringList m_statuses;

private:
    void serve(MemoryUpdateTransport& transport) {
        // Nothing is served when m_serveFeed is false, so the check fails.
        if (!m_serveFeed)
            return;
        // A 4096-byte archive, signed below with the test key so the controller can verify it.
        const QByteArray archive(4096, 'x');
        // A build equal to the current one is no update; +1000 makes the feed newer, e.g. current
        // build 120 is offered 1120.
        const qint64 build = AppDelegate::currentBuild() + (m_offerNewer ? 1000 : 0);
        const QString enclosure =
            QStringLiteral("<enclosure url=\"%1\" sparkle:version=\"%2\" "
                           "sparkle:shortVersionString=\"9.0\" sparkle:edSignature=\"%3\" "
                           "length=\"%4\"/>")
                .arg(m_archiveURL.toString())
                .arg(build)
                .arg(m_key.signBase64(archive))
                .arg(archive.size());
        const QByteArray feed =
            "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" "
            "xmlns:sparkle=\"https://example.invalid/xml-namespaces/appcast\"><channel>"
            "<title>Tarvo</title><item><title>Tarvo 9.0</title>" +
            enclosure.toUtf8() + "</item></channel></rss>\n";
        transport.serve(m_feedURL, {{feed}, std::nullopt, std::nullopt});
        // The archive is served in two pieces, 1000 bytes then 3096.
        transport.serve(m_archiveURL, {{archive.left(1000), archive.mid(1000)}, std::nullopt, 0});
    }
};

TEST_F(DelegateUpdateTest, TheStartUpChecksOnlyWhenDueAndDatesTheCheck) {
    const Date now = m_shell.clock.now();
    struct Case {
        const char* name;
        std::optional<Date> lastCheck;
        qint64 dropCount;
        bool due;
    };
    // Due rule traced: no check and no drops is never due; a first drop is; a check one day old is
    // not due, eight days old is; a check dated in the future counts as due.
    const Case cases[] = {
        {"nothing delivered yet", std::nullopt, 0, false},
        {"first delivery made", std::nullopt, 1, true},
        {"checked a day ago", now.addingSeconds(-86400), 3, false},
        {"checked eight days ago", now.addingSeconds(-8 * 86400), 3, true},
        {"check dated tomorrow", now.addingSeconds(86400), 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counters are reset per case, since all cases share the fixture.
        m_controllersMade = 0;
        m_statuses.clear();
        auto delegate = makeWiredDelegate();
        delegate->preferences().setLastUpdateCheck(c.lastCheck);
        delegate->preferences().setDropCount(c.dropCount);
        ASSERT_TRUE(delegate->applicationDidFinishLaunching());
        EXPECT_EQ(m_controllersMade, c.due ? 1 : 0);
        if (c.due) {
            // A background check says nothing until it ends.
            ASSERT_TRUE(waitUntil([&] { return !m_statuses.isEmpty(); }));
            EXPECT_EQ(m_statuses, QStringList{L10n::aboutUpToDate()});
            EXPECT_EQ(delegate->preferences().lastUpdateCheck(), std::optional<Date>(now));
        } else {
            // A start that does not check leaves the stored date as it was, absent or not.
            EXPECT_EQ(delegate->preferences().lastUpdateCheck(), c.lastCheck);
        }
        delegate->applicationWillTerminate();
    }
    EXPECT_TRUE(m_revealed.isEmpty());
}

TEST_F(DelegateUpdateTest, AStagedUpdateIsRevealedOnceAndARequestWhileRunningJoins) {
    m_offerNewer = true;
    auto delegate = makeWiredDelegate();
    delegate->checkForUpdates(true);
    // Two fetches, feed and archive, mean the download is under way and paused, so the second
    // request arrives while the first is still running.
    ASSERT_TRUE(waitUntil([&] { return m_transport && m_transport->fetched().size() == 2; }));
    delegate->checkForUpdates(true);
    EXPECT_EQ(m_controllersMade, 1);
    EXPECT_EQ(feedFetches(), 1);
    // The check is dated only when it ends, not when it starts.
    EXPECT_FALSE(delegate->preferences().lastUpdateCheck());

    m_transport->resume();
    ASSERT_TRUE(waitUntil([&] { return m_statuses.size() == 3; }));
    // One checking status per request, then a single found status shared by both.
    EXPECT_EQ(m_statuses, (QStringList{L10n::aboutChecking(), L10n::aboutChecking(),
                                       L10n::aboutUpdateFound(QStringLiteral("9.0"))}));
    ASSERT_EQ(m_revealed.size(), 1);
    // The staged archive lies in the test's downloads folder and exists on disk.
    EXPECT_EQ(QFileInfo(m_revealed.front()).absolutePath(), downloads());
    EXPECT_TRUE(QFileInfo::exists(m_revealed.front()));
    EXPECT_EQ(delegate->preferences().lastUpdateCheck(), std::optional<Date>(m_shell.clock.now()));
    // Nothing more arrives for the joined request.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_revealed.size(), 1);
    EXPECT_EQ(m_statuses.size(), 3);
}

TEST_F(DelegateUpdateTest, AFailedCheckShowsItsMessageAndIsStillDated) {
    m_serveFeed = false;
    auto delegate = makeWiredDelegate();
    delegate->checkForUpdates(false);
    ASSERT_TRUE(waitUntil([&] { return !m_statuses.isEmpty(); }));
    // The failure status carries the reason the transport gave.
    EXPECT_EQ(m_statuses, QStringList{L10n::aboutUpdateFailedBecause(
                              QStringLiteral("the update server answered HTTP 404"))});
    EXPECT_TRUE(m_revealed.isEmpty());
    // A failed check is still dated, so a broken feed is not asked again at every start.
    EXPECT_EQ(delegate->preferences().lastUpdateCheck(), std::optional<Date>(m_shell.clock.now()));
}

TEST_F(DelegateUpdateTest, TheAboutTabFollowsACheckAndItsButtonWaitsForIt) {
    m_offerNewer = true;
    auto delegate = makeWiredDelegate();
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    delegate->showSettings();
    SettingsModel* model = delegate->settingsModel();
    ASSERT_TRUE(model);
    auto* button = delegate->settingsWindow()->window()->findChild<QPushButton*>(
        QStringLiteral("checkForUpdates"));
    ASSERT_TRUE(button);
    model->setSelectedTab(SettingsTab::about);
    button->click();
    EXPECT_EQ(model->updateStatus(), std::optional<QString>(L10n::aboutChecking()));
    EXPECT_TRUE(model->updateCheckRunning());
    // The button stays disabled while the check runs.
    EXPECT_FALSE(button->isEnabled());
    // A second press while the check runs asks for nothing.
    model->requestUpdateCheck();
    ASSERT_TRUE(waitUntil([&] { return m_transport && m_transport->fetched().size() == 2; }));
    m_transport->resume();
    ASSERT_TRUE(waitUntil([&] { return !model->updateCheckRunning(); }));
    EXPECT_EQ(model->updateStatus(),
              std::optional<QString>(L10n::aboutUpdateFound(QStringLiteral("9.0"))));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(m_controllersMade, 1);
    EXPECT_EQ(feedFetches(), 1);
    // Two statuses reach the delegate, checking and found, from the single check.
    EXPECT_EQ(m_statuses.size(), 2);
    delegate->applicationWillTerminate();
}

TEST_F(DelegateTest, SettingsAreMadeOnceAndARuleRequestOpensTheRulesTab) {
    auto delegate = makeDelegate();
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    // The settings window is made only when first asked for.
    EXPECT_FALSE(delegate->settingsWindow());
    const QUuid item = QUuid::createUuid();
    delegate->controller()->onRequestRuleForApp(item);
    SettingsWindowController* window = delegate->settingsWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(window->tabs()->currentIndex(), int(SettingsTab::rules));
    // The model uses the controller's rules store itself, not a copy, so edits in the window reach
    // the engine.
    EXPECT_EQ(&window->model().rulesStore(), &delegate->controller()->rulesStore());
    EXPECT_EQ(window->model().version(), AppDelegate::version());

    // Closed, then opened from the tray: the same window, on the same tab.
    window->model().setSelectedTab(SettingsTab::apps);
    // After closing, the same controller is shown again, and the tab chosen before the close is
    // kept.
    window->window()->close();
    delegate->controller()->onRequestSettings();
    EXPECT_EQ(delegate->settingsWindow(), window);
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(window->tabs()->currentIndex(), int(SettingsTab::apps));
    delegate->applicationWillTerminate();
}

TEST_F(DelegateTest, SettingsReachTheShellThroughTheModel) {
    auto delegate = makeDelegate();
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    delegate->showSettings();
    SettingsModel* model = delegate->settingsModel();
    ASSERT_TRUE(model);
    ASSERT_TRUE(delegate->menuBar());
    model->setPreference(Preferences::Key::showMenuBarIcon, false);
    EXPECT_FALSE(delegate->menuBar()->isVisible());
    model->setPreference(Preferences::Key::showMenuBarIcon, true);
    EXPECT_TRUE(delegate->menuBar()->isVisible());

    model->setPreference(Preferences::Key::launchAtLogin, true);
    // The desktop entry is written and removed at once as the preference changes, with no separate
    // apply step.
    EXPECT_TRUE(QFileInfo::exists(m_dir.file("config/autostart/com.tarvoapp.Tarvo.desktop")));
    model->setPreference(Preferences::Key::launchAtLogin, false);
    EXPECT_FALSE(QFileInfo::exists(m_dir.file("config/autostart/com.tarvoapp.Tarvo.desktop")));

    // A recorded shortcut is grabbed at once.
    const HotkeySpec spec{0, HotkeySpec::control | HotkeySpec::shift};
    // Setting a hotkey through the model grabs it at once, and turning the hotkey off releases it.
    model->setHotkey(spec);
    EXPECT_EQ(m_shell.hotkeys.grabbed(), std::optional<HotkeySpec>(spec));
    model->setPreference(Preferences::Key::hotkeyEnabled, false);
    EXPECT_EQ(m_shell.hotkeys.grabbed(), std::nullopt);

    // A rule added in the window reaches the engine.
    const size_t before = delegate->controller()->rulesStore().rules().size();
    model->addRule();
    EXPECT_EQ(delegate->controller()->rulesStore().rules().size(), before + 1);
    delegate->applicationWillTerminate();
}

TEST_F(DelegateTest, TheGeneralTabShowsATakenShortcutAndTheAccessibilityBus) {
    m_shell.hotkeys.taken = {HotkeySpec::defaultSpec()};
    m_shell.hotkeys.takenBy = QStringLiteral("Openbox");
    m_shell.accessibility.setTrusted(false);
    auto delegate = makeDelegate();
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    delegate->showSettings();
    SettingsModel* model = delegate->settingsModel();
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->hotkeyProblem());
    EXPECT_TRUE(model->hotkeyProblem()->contains(QStringLiteral("Openbox")));
    // The model's problem text is exactly the message the hotkey monitor builds from its last
    // failure.
    EXPECT_EQ(*model->hotkeyProblem(),
              HotkeyMonitor::failureMessage(HotkeySpec::defaultSpec(),
                                            *delegate->hotkeyMonitor()->lastFailure()));
    QWidget* window = delegate->settingsWindow()->window();
    auto* problem = window->findChild<QLabel*>(QStringLiteral("hotkeyProblem"));
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->isVisible());
    EXPECT_EQ(problem->text(), *model->hotkeyProblem());

    // Another shortcut that is free clears the problem.
    model->setHotkey(HotkeySpec{0, HotkeySpec::control | HotkeySpec::option});
    EXPECT_EQ(model->hotkeyProblem(), std::nullopt);
    EXPECT_FALSE(problem->isVisible());

    // Editor-pane detection without the accessibility bus: the row says so
    // and the explanation comes up; once the bus is on, the row goes.
    EXPECT_FALSE(model->accessibilityAvailable());
    model->setPreference(Preferences::Key::editorPaneDetection, true);
    // Turning on editor-pane detection with the bus off brings up one explanation.
    EXPECT_EQ(m_alerts.explanations.size(), 1);
    auto* row = window->findChild<QWidget*>(QStringLiteral("accessibilityRow"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isVisible());
    m_shell.accessibility.setTrusted(true);
    // The window is closed and shown again so the model reads the bus state afresh.
    window->close();
    delegate->showSettings();
    EXPECT_TRUE(model->accessibilityAvailable());
    EXPECT_FALSE(row->isVisible());
    delegate->applicationWillTerminate();
}

TEST_F(DelegateTest, TheTutorialOpensOnFirstStartAndItsSampleMovesItOn) {
    auto delegate = makeDelegate();
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    OnboardingWindowController* onboarding = delegate->onboardingWindow();
    ASSERT_TRUE(onboarding);
    EXPECT_TRUE(onboarding->window()->isVisible());
    OnboardingModel& model = onboarding->model();
    // The default shortcut is shown as its two keys.
    EXPECT_EQ(model.shortcutKeys(), (QStringList{"Alt", "Space"}));

    // Something else lands: nothing; the sample lands: the step says so.
    const Item other =
        addTextItem(delegate->controller()->store(), QStringLiteral("note"), m_shell.clock.now());
    delegate->controller()->onItemsLanded({other});
    EXPECT_FALSE(model.sampleLanded());
    // The sample is recognised by its display name alone; the copy keeps the other item's fields.
    Item sample = other;
    sample.displayName = OnboardingSample::fileName();
    // The sample counts even when it lands together with another item.
    delegate->controller()->onItemsLanded({other, sample});
    EXPECT_TRUE(model.sampleLanded());

    // The shelf opens for the sample's drag, which starts in Tarvo's own
    // window, and settles when it ends.
    model.sampleDragChanged(true);
    EXPECT_EQ(delegate->controller()->state(), TarvoState::dragging);
    EXPECT_TRUE(delegate->controller()->dragInFlight());
    model.sampleDragChanged(false);
    EXPECT_FALSE(delegate->controller()->dragInFlight());

    // The last step's button records the finish, closes the tutorial and
    // opens the shelf.
    auto* primary = onboarding->window()->findChild<QPushButton*>(QStringLiteral("primary"));
    ASSERT_TRUE(primary);
    // totalSteps clicks pass the last step as well, which finishes the tutorial.
    for (int step = 0; step < OnboardingModel::totalSteps; ++step)
        primary->click();
    EXPECT_TRUE(delegate->preferences().hasCompletedOnboarding());
    EXPECT_FALSE(delegate->onboardingWindow());
    EXPECT_NE(delegate->controller()->state(), TarvoState::hidden);
    QCoreApplication::processEvents();
    // A sample landing after the tutorial is gone must be harmless.
    delegate->controller()->onItemsLanded({sample}); // the tutorial is gone
    delegate->applicationWillTerminate();

    // The next start shows no tutorial.
    delegate.reset();
    auto again = makeDelegate();
    ASSERT_TRUE(again->applicationDidFinishLaunching());
    EXPECT_FALSE(again->onboardingWindow());
    again->applicationWillTerminate();
}

TEST_F(DelegateTest, AHolderThatNeverAnswersEndsTheSecondStartWithItsReason) {
    // Holds the store's lock and answers nothing, as a hung process does.
    SingleInstance hung(m_dir.file("data/Tarvo"));
    ASSERT_EQ(hung.acquire(), SingleInstance::Outcome::first);
    // 400 is the patience, in milliseconds, before the second start gives up.
    Application second(m_alerts, 400);
    EXPECT_EQ(second.start(), Application::Start::unanswered);
    EXPECT_TRUE(second.reason().contains(QStringLiteral("did not answer")))
        << second.reason().toStdString();
    // The reason names the holder's process id, which here is this test's own.
    EXPECT_TRUE(second.reason().contains(QString::number(qint64(::getpid()))))
        << second.reason().toStdString();
    EXPECT_FALSE(second.delegate());
}

// A holder that took the bus name and the socket and then stopped (its loop
// never runs again) answers neither way: the second start gives up once its
// one deadline has passed, not after a wait per way of asking.
TEST_F(DelegateTest, AStoppedHolderIsAskedWithinOneDeadlineOverBothWays) {
    SingleInstance stopped(m_dir.file("data/Tarvo"));
    ASSERT_EQ(stopped.acquire(), SingleInstance::Outcome::first);
    // The empty handler would run on this thread, which is blocked in start() below, so no answer
    // can come.
    stopped.publish([] {}); // answered only by this thread's loop, which waits below
    constexpr int patience = 1000;
    Application second(m_alerts, patience);
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(second.start(), Application::Start::unanswered);
    // Each way used to get a wait of its own, five seconds at least.
    EXPECT_LT(took.elapsed(), 4 * patience) << "asked past the deadline";
    EXPECT_TRUE(second.reason().contains(QStringLiteral("did not answer within 1 s")))
        << second.reason().toStdString();
}

// Leaving the tutorial by its Skip button or by the frame's close button is
// the same: recorded as done, the shelf opens, and the next start has no
// tutorial.
TEST_F(DelegateTest, SkippingTheTutorialOrClosingItsFrameCountsAsDone) {
    const struct {
        const char* name;
        std::function<void(QWidget* window)> leave;
    } cases[] = {
        {"its Skip button",
         [](QWidget* window) {
             auto* skip = window->findChild<QPushButton*>(QStringLiteral("skip"));
             ASSERT_TRUE(skip);
             skip->click();
         }},
        // What the window manager's close button ends in: a close of the
        // window that the tutorial did not ask for.
        {"the frame's close button", [](QWidget* window) { window->close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto delegate = makeDelegate();
        // The flag is cleared on each pass, since the cases share folders and the first pass has
        // already marked the tutorial done.
        delegate->preferences().setHasCompletedOnboarding(false);
        ASSERT_TRUE(delegate->applicationDidFinishLaunching());
        ASSERT_TRUE(delegate->onboardingWindow());
        QWidget* window = delegate->onboardingWindow()->window();
        ASSERT_TRUE(window->isVisible());
        c.leave(window);
        EXPECT_TRUE(delegate->preferences().hasCompletedOnboarding());
        EXPECT_FALSE(delegate->onboardingWindow());
        EXPECT_NE(delegate->controller()->state(), TarvoState::hidden) << "the shelf opens";
        QCoreApplication::processEvents();
        delegate->applicationWillTerminate();
        // Destroyed before the next delegate is made over the same folders.
        delegate.reset();

        auto again = makeDelegate();
        ASSERT_TRUE(again->applicationDidFinishLaunching());
        EXPECT_FALSE(again->onboardingWindow()) << "no tutorial at the next start";
        again->applicationWillTerminate();
    }
}

// Quitting closes every window on its way out, the tutorial's too: that is
// no Skip, and the tutorial comes back at the next start.
TEST_F(DelegateTest, QuittingWithTheTutorialOpenDoesNotCountAsDone) {
    auto delegate = makeDelegate();
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    ASSERT_TRUE(delegate->onboardingWindow());
    QWidget* window = delegate->onboardingWindow()->window();
    ASSERT_TRUE(window->isVisible());
    QEvent quit(QEvent::Quit);
    // The quit event goes straight to the application object, as a real quit would, without a
    // tutorial button.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    EXPECT_FALSE(window->isVisible()) << "closed by the quit";
    EXPECT_FALSE(delegate->preferences().hasCompletedOnboarding());
    // Quitting opens no shelf, unlike skipping or closing the frame.
    EXPECT_EQ(delegate->controller()->state(), TarvoState::hidden) << "the shelf stays shut";
    delegate->applicationWillTerminate();
}

TEST(BuildInfoTest, TheInformationKeysComeFromTheBuild) {
    EXPECT_EQ(AppDelegate::version(), QLatin1String(BuildInfo::shortVersion));
    EXPECT_EQ(BuildInfo::information(QStringLiteral("CFBundleShortVersionString")),
              QLatin1String(BuildInfo::shortVersion));
    // An unknown key gives no value rather than an empty string.
    EXPECT_EQ(BuildInfo::information(QStringLiteral("NoSuchKey")), std::nullopt);
    EXPECT_GE(AppDelegate::currentBuild(), 1);
    EXPECT_FALSE(AppDelegate::feedURL().isEmpty());
}

TEST(SingleInstanceTest, TheSecondHolderOfOneStoreFindsTheFirst) {
    TempDir dir;
    SingleInstance first(dir.file("Tarvo"));
    ASSERT_EQ(first.acquire(), SingleInstance::Outcome::first);
    SingleInstance second(dir.file("Tarvo"));
    // A second holder of the same folder sees the first; a holder of another folder takes a lock
    // of its own.
    EXPECT_EQ(second.acquire(), SingleInstance::Outcome::another);
    SingleInstance elsewhere(dir.file("Other"));
    EXPECT_EQ(elsewhere.acquire(), SingleInstance::Outcome::first);

    QFile blocker(dir.file("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // A plain file where the folder should be makes acquiring fail with a message.
    SingleInstance broken(dir.file("blocked/Tarvo"));
    EXPECT_EQ(broken.acquire(), SingleInstance::Outcome::failed);
    EXPECT_FALSE(broken.error().isEmpty());
}

TEST(SingleInstanceTest, TheLockGoesWithItsHolder) {
    TempDir dir;
    {
        SingleInstance first(dir.file("Tarvo"));
        ASSERT_EQ(first.acquire(), SingleInstance::Outcome::first);
    }
    SingleInstance next(dir.file("Tarvo"));
    // The lock is freed when its holder is destroyed, so a later holder gets it.
    EXPECT_EQ(next.acquire(), SingleInstance::Outcome::first);
}

// Whatever is planted at the lock's path stays as it is, and Tarvo refuses to
// start over it with a line that names the path.
TEST(SingleInstanceTest, ALockPathThatIsNotPlainlyOursIsRefusedUntouched) {
    struct Case {
        const char* name;
        std::function<void(const QString& lock, const QString& victim)> plant;
    };
    const std::vector<Case> cases = {
        {"a symbolic link to a file",
         [](const QString& lock, const QString& victim) {
             ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(),
                                 QFile::encodeName(lock).constData()),
                       0);
         }},
        {"a dangling symbolic link",
         [](const QString& lock, const QString& victim) {
             ASSERT_EQ(::symlink(QFile::encodeName(victim + ".missing").constData(),
                                 QFile::encodeName(lock).constData()),
                       0);
         }},
        {"a hard link to a file",
         [](const QString& lock, const QString& victim) {
             ASSERT_EQ(
                 ::link(QFile::encodeName(victim).constData(), QFile::encodeName(lock).constData()),
                 0);
         }},
        {"a named pipe",
         [](const QString& lock, const QString&) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
         }},
        {"a folder", [](const QString& lock, const QString&) { ASSERT_TRUE(QDir().mkpath(lock)); }},
    };
    // Each case has its own temporary folder, so the planted objects never meet.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString folder = dir.file("Tarvo");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString victim = dir.file("notes.txt");
        {
            QFile file(victim);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("keep me\n");
        }
        const QString lock = folder + "/tarvo.lock";
        c.plant(lock, victim);
        SingleInstance instance(folder);
        EXPECT_EQ(instance.acquire(), SingleInstance::Outcome::failed);
        EXPECT_TRUE(instance.error().contains(lock)) << instance.error().toStdString();
        EXPECT_TRUE(instance.error().contains("Tarvo does not start over it"))
            << instance.error().toStdString();
        // The victim's contents are unchanged, and nothing was created at the dangling link's
        // target.
        EXPECT_EQ(dir.read("notes.txt"), "keep me\n");
        EXPECT_FALSE(QFileInfo::exists(victim + ".missing"));
    }
}

TEST(SingleInstanceTest, ALockFileLeftByAnEarlierRunIsTakenAgain) {
    TempDir dir;
    const QString folder = dir.file("Tarvo");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile stale(folder + "/tarvo.lock");
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        // Content left by an earlier run; the new holder must take the lock anyway and rewrite it.
        stale.write("999999999999\n");
    }
    SingleInstance instance(folder);
    ASSERT_EQ(instance.acquire(), SingleInstance::Outcome::first);
    // The taken lock holds this process's id and a newline.
    EXPECT_EQ(dir.read("Tarvo/tarvo.lock"), QByteArray::number(qint64(::getpid())) + '\n');
}

// Asks at `path` from a thread of its own while this one answers.
bool askWhileAnswering(const QString& path) {
    // ask blocks, so it runs on another thread while this thread processes events in 10 ms steps
    // so the socket can answer.
    auto asked =
        std::async(std::launch::async, [path] { return InstanceSocket::ask(path, 10000); });
    while (asked.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return asked.get();
}

sockaddr_un socketAddress(const QString& path) {
    // Zero-filled, so a path shorter than sun_path ends with a terminating zero.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    return address;
}

// Without a session bus the socket beside the lock carries the request: the
// socket a killed process left refuses and is replaced by the next holder,
// which answers every asking; only its user can connect, and it goes with
// its holder.
TEST(InstanceSocketTest, TheHolderAnswersOverTheSocketAndOnlyItsUserGetsThrough) {
    TempDir dir;
    const QString path = dir.file("tarvo.socket");
    const sockaddr_un address = socketAddress(path);
    {
        // A socket bound and closed leaves its file with no listener, as a killed process does.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    ASSERT_TRUE(QFileInfo::exists(path));
    // Asking at such a file fails rather than waiting.
    EXPECT_FALSE(InstanceSocket::ask(path, 10000));

    int opened = 0;
    {
        InstanceSocket socket(path);
        // listen takes over the path left by the dead socket.
        ASSERT_TRUE(socket.listen([&opened] { ++opened; }));
        EXPECT_TRUE(askWhileAnswering(path));
        EXPECT_TRUE(askWhileAnswering(path));
        EXPECT_EQ(opened, 2);

        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        // The socket file is readable and writable by its owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // Only root can switch to another user, so this part runs only as root.
        if (::geteuid() == 0) {
            // Another user, with the folders open to all: only the socket's
            // own mode keeps them out.
            ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
            const pid_t child = ::fork();
            if (child == 0) {
                // Exit codes: 2 if the switch of user failed, 0 if it connected, 1 for permission
                // denied, 3 for any other error; only 1 passes.
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(2);
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                const int connected =
                    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
                ::_exit(connected == 0 ? 0 : errno == EACCES ? 1 : 3);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
                << "another user reached the socket: " << status;
        }
    }
    // No callback ran after the socket was destroyed, its file is gone, and asking fails.
    EXPECT_EQ(opened, 2);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(InstanceSocket::ask(path, 10000));

    // A 120-character name makes the path longer than a Unix socket address can hold, so listening
    // and asking both fail.
    InstanceSocket tooLong(dir.file(QString(120, u'x')));
    EXPECT_FALSE(tooLong.listen([] {}));
    EXPECT_FALSE(InstanceSocket::ask(dir.file(QString(120, u'x')), 10000));
}

TEST(EntryTest, VersionAndHelpAnswerWithoutADisplay) {
    const auto version = Entry::answerCommandLine({"tarvo", "--version"});
    ASSERT_TRUE(version);
    EXPECT_EQ(version->exitCode, 0);
    EXPECT_TRUE(version->text.startsWith(QStringLiteral("Tarvo ") +
                                         QLatin1String(BuildInfo::shortVersion)));
    const auto help = Entry::answerCommandLine({"/usr/bin/tarvo", "--help"});
    ASSERT_TRUE(help);
    EXPECT_EQ(help->exitCode, 0);
    EXPECT_TRUE(help->text.startsWith(QStringLiteral("Usage: tarvo")));
    {
        TempDir dir;
        ScopedEnvironment data("XDG_DATA_HOME", QFile::encodeName(dir.file("data")));
        ScopedEnvironment config("XDG_CONFIG_HOME", QFile::encodeName(dir.file("config")));
        // With the XDG variables set, the help lists the paths the app would use under them.
        const auto where = Entry::answerCommandLine({"tarvo", "--help"});
        ASSERT_TRUE(where);
        for (const QString& kept : {dir.file("data/Tarvo/Items"), dir.file("data/Tarvo/rules.json"),
                                    dir.file("config/Tarvo/Tarvo.conf")})
            EXPECT_TRUE(where->text.contains(kept)) << where->text.toStdString();
        // Asking for help must not create the folders it names.
        EXPECT_FALSE(QFileInfo::exists(dir.file("data"))) << "the help makes nothing";
    }
    const auto bad = Entry::answerCommandLine({"tarvo", "--frobnicate"});
    ASSERT_TRUE(bad);
    // An unknown option exits with code 2 and an error text.
    EXPECT_EQ(bad->exitCode, 2);
    EXPECT_FALSE(bad->errorText.isEmpty());
    // No options leaves nothing to answer, so the app starts normally.
    EXPECT_EQ(Entry::answerCommandLine({"tarvo"}), std::nullopt);
}

TEST(EntryTest, AnUnreachableDisplayIsOneClearLine) {
    // The platform is forced to xcb so the display check applies.
    ScopedEnvironment platform("QT_QPA_PLATFORM", "xcb");
    {
        ScopedEnvironment display("DISPLAY", ":9999");
        const auto problem = Entry::displayProblem();
        ASSERT_TRUE(problem);
        EXPECT_EQ(*problem, QStringLiteral("tarvo: cannot open the X display :9999"));
    }
    // An empty DISPLAY is a problem as well.
    ScopedEnvironment display("DISPLAY", "");
    EXPECT_TRUE(Entry::displayProblem());
}

// A start with no HOME (a bare environment) finds the user's home in the
// password database; a HOME that is set is left alone.
TEST(EntryTest, AMissingHomeIsTheUsersOwn) {
    const QByteArray saved = qgetenv("HOME");
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_TRUE(user && user->pw_dir);
    // A null array unsets HOME and an empty one sets it empty; both count as missing.
    for (const QByteArray& unset : {QByteArray(), QByteArray("")}) {
        if (unset.isNull())
            qunsetenv("HOME");
        else
            qputenv("HOME", unset);
        Entry::findHome();
        EXPECT_EQ(qgetenv("HOME"), QByteArray(user->pw_dir));
    }
    qputenv("HOME", "/somewhere/else");
    Entry::findHome();
    EXPECT_EQ(qgetenv("HOME"), "/somewhere/else");
    // The HOME the test found is put back at the end.
    qputenv("HOME", saved);
}

TEST(AccessibilitySettingsTest, OpensTheRunningDesktopsSettingsFirst) {
    // Stands for which programs are installed: a name in the list maps to a path under /usr/bin,
    // and any other name to an empty string.
    const auto installed = [](QStringList programs) {
        return [programs](const QString& name) {
            return programs.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
        };
    };
    using Command = AccessibilitySettings::Command;
    const QStringList all{"xfce4-accessibility-settings", "gnome-control-center", "systemsettings"};
    // A desktop value listing several names separated by colons is matched by one of its parts.
    EXPECT_EQ(AccessibilitySettings::command(QStringLiteral("ubuntu:GNOME"), installed(all)),
              (Command{"/usr/bin/gnome-control-center", {"universal-access"}}));
    EXPECT_EQ(AccessibilitySettings::command(QStringLiteral("KDE"), installed(all)),
              (Command{"/usr/bin/systemsettings", {"kcm_access"}}));
    // A desktop with no tool of its own gets an installed tool from another desktop, called with
    // no arguments.
    EXPECT_EQ(AccessibilitySettings::command(QStringLiteral("LXQt"), installed(all)),
              (Command{"/usr/bin/xfce4-accessibility-settings", {}}));
    // With nothing installed there is no command.
    EXPECT_EQ(AccessibilitySettings::command(QStringLiteral("XFCE"), installed({})), std::nullopt);
}

TEST(StoreAccessTest, AFreshOrHealthyStoreOpens) {
    TempDir dir;
    // A store folder that does not exist yet counts as openable, since it can still be made.
    EXPECT_NO_THROW(StoreAccess::checkOpenable(dir.file("missing")));
    dir.write("Items/tarvo.json", "{}");
    EXPECT_NO_THROW(StoreAccess::checkOpenable(dir.file("Items")));
}

} // namespace
} // namespace tarvo::test
