/*
 * Runs the app from launch to exit. The constructor builds the settings store and the preferences
 * over it. applicationDidFinishLaunching builds the shelf controller, menu bar, hotkey,
 * launch-at-login, update check and onboarding. applicationWillTerminate stops them and waits for
 * settings writes. The settings and onboarding models are made only when first needed, and the
 * publish methods push state to whichever of them exists. Callbacks on the controller, menu bar
 * and both models all lead back here, so a change made in one place reaches the controller, the
 * hotkey grabber and the other window.
 */
#include "AppDelegate.h"

#include "AccessibilitySettings.h"
#include "Alerts.h"
#include "StoreAccess.h"

#include "OnboardingArt.h"
#include "OnboardingModel.h"
#include "OnboardingWindow.h"
#include "SettingsModel.h"
#include "SettingsWindow.h"
#include "TarvoCore/BuildInfo.h"
#include "TarvoCore/FileError.h"
#include "TarvoCore/ItemStore.h"
#include "TarvoCore/L10n.h"
#include "TarvoCore/Log.h"
#include "TarvoCore/Preferences.h"
#include "TarvoCore/RulesStore.h"
#include "TarvoCore/UserDefaults.h"
#include "TarvoDrag/DragMonitor.h"
#include "TarvoPlatform/Accessibility.h"
#include "TarvoPlatform/Clock.h"
#include "TarvoPlatform/DesktopFileViewer.h"
#include "TarvoPlatform/HotkeyKeys.h"
#include "TarvoPlatform/WorkRoot.h"
#include "TarvoShell/HotkeyMonitor.h"
#include "TarvoShell/MenuBarController.h"
#include "TarvoShell/TarvoController.h"
#include "TarvoUpdates/AppcastSignature.h"
#include "TarvoUpdates/ModuleUpdateTransport.h"
#include "TarvoUpdates/UpdateCheckResult.h"
#include "TarvoUpdates/UpdateController.h"
#include "TarvoUpdates/UpdateSchedule.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QKeySequence>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace tarvo {

// Preferences is handed *m_defaults, so m_defaults must be declared before m_preferences. Members
// are built in declaration order, not list order, and it must exist when dereferenced.
AppDelegate::AppDelegate(ShellPlatform platform, Alerts& alerts, QString settingsPath,
                         LaunchAtLogin launchAtLogin)
    : m_platform(platform), m_alerts(alerts), m_launchAtLogin(std::move(launchAtLogin)),
      m_defaults(std::make_unique<UserDefaults>(settingsPath)),
      m_preferences(std::make_unique<Preferences>(*m_defaults)) {}

AppDelegate::~AppDelegate() = default;

// This is the same GenericConfigLocation/Tarvo/Tarvo.conf that the --help text in Entry names.
QString AppDelegate::standardSettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tarvo/Tarvo.conf");
}

// Only FileError and std::exception are caught; each is logged and shown as a failure alert before
// false is returned. Dropping the controller afterwards makes later calls that check m_controller
// (settings, hotkey, terminate) treat start-up as failed.
bool AppDelegate::applicationDidFinishLaunching() {
    try {
        startUp();
        return true;
    } catch (const FileError& error) {
        Log::core().fault(QStringLiteral("could not start: %1").arg(error.description()));
        m_alerts.showFailure(error.description());
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        Log::core().fault(QStringLiteral("could not start: %1").arg(text));
        m_alerts.showFailure(text);
    }
    m_controller.reset();
    return false;
}

// The store root is checked before any store is made, and the controller takes ownership of both
// stores. applyHotkey runs after the controller exists because applyHotkeyToGrabber does nothing
// without one. Onboarding is shown last, only until it has once been finished.
void AppDelegate::startUp() {
    const QString root = ItemStore::defaultRoot();
    const QString rulesDirectory = RulesStore::defaultDirectory();
    StoreAccess::checkOpenable(root);
    auto store = std::make_unique<ItemStore>(root);
    auto rulesStore = std::make_unique<RulesStore>(rulesDirectory);
    const QString workRoot = WorkRoot::prepare();
    m_controller = std::make_unique<TarvoController>(std::move(store), std::move(rulesStore),
                                                     *m_preferences, workRoot, m_platform);

    makeMenuBar();
    // The new app's name is ignored; this only refreshes an existing settings model through its
    // rules-changed callback and never creates a model.
    m_controller->onSeenNewApp = [this](const QString&) {
        if (m_settingsModel && m_settingsModel->onRulesChanged())
            m_settingsModel->onRulesChanged()();
    };
    // The app id is ignored. The settings model is created if needed, switched to the rules tab,
    // then the window is shown.
    m_controller->onRequestRuleForApp = [this](const QUuid&) {
        if (SettingsModel* model = settingsModel())
            model->setSelectedTab(SettingsTab::rules);
        showSettings();
    };
    m_controller->onRequestSettings = [this] { showSettings(); };
    m_controller->onNeedsAccessibilityForPaste = [this] { requestAccessibility(); };
    m_controller->start();

    applyLaunchAtLogin();
    applyHotkey();
    scheduleUpdateCheck();
    if (!m_preferences->hasCompletedOnboarding())
        showOnboarding();
}

// Each step is guarded because a failed start leaves no controller and the hotkey monitor may
// never have been made. Waiting for pending settings writes comes last.
void AppDelegate::applicationWillTerminate() {
    if (m_controller)
        m_controller->stop();
    if (m_hotkey)
        m_hotkey->deactivate();
    m_defaults->waitForWrites();
}

// The five actions are, in order: open the shelf, undo the last drop, clear the shelf, show
// settings, and quit.
void AppDelegate::makeMenuBar() {
    TarvoController* controller = m_controller.get();
    MenuBarController::Actions actions{
        [controller] { controller->openTarvo(); },  [controller] { controller->undoLastDrop(); },
        [controller] { controller->clearTarvo(); }, [this] { showSettings(); },
        [] { QCoreApplication::quit(); },
    };
    m_menuBar = std::make_unique<MenuBarController>(std::move(actions));
    // Named only while it works: a shortcut another program holds is no key
    // of ours to show.
    m_menuBar->openShortcut = [this]() -> std::optional<QKeySequence> {
        // No shortcut is shown when there is no monitor, the grab is not active, or no keys are
        // set.
        if (!m_hotkey || !m_hotkey->isActive() || !m_hotkey->spec())
            return std::nullopt;
        QString text = HotkeyKeys::text(*m_hotkey->spec());
        // QKeySequence's portable text calls that modifier Meta, so a text such as "Super+D"
        // becomes "Meta+D" before parsing.
        text.replace(QStringLiteral("Super"), QStringLiteral("Meta"));
        return QKeySequence(text, QKeySequence::PortableText);
    };
    // Qt hands the icon to a StatusNotifierItem panel when the bus has a
    // watcher for one (Xfce's panel, KDE's), else to an XEmbed tray.
    if (const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface())
        m_menuBar->setPanelDrawsMenu(
            bus->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")));
    // Visibility follows the preference here and again on each preferencesDidChange.
    m_menuBar->setVisible(m_preferences->showMenuBarIcon());
}

// Called from the settings model's preferences callback. It fans one change out to the controller,
// the menu-bar icon, launch-at-login and the hotkey grab.
void AppDelegate::preferencesDidChange() {
    if (m_controller)
        m_controller->preferencesDidChange();
    if (m_menuBar)
        m_menuBar->setVisible(m_preferences->showMenuBarIcon());
    applyLaunchAtLogin();
    applyHotkey();
}

// Returns nullptr only when there is no controller and the spare rules store cannot be made.
// Either way the callbacks send rule changes to the controller, send preference changes through
// preferencesDidChange, and treat the model's update check as user-initiated.
std::unique_ptr<SettingsModel> AppDelegate::makeSettingsModel() {
    RulesStore* rules = m_controller ? &m_controller->rulesStore() : nullptr;
    if (!rules) {
        // Only after a failed start-up: the window still opens, over rules
        // of its own that the shelf never reads.
        try {
            if (!m_spareRulesStore)
                m_spareRulesStore =
                    std::make_unique<RulesStore>(WorkRoot::prepare() + QStringLiteral("/settings"));
        } catch (const FileError& error) {
            Log::core().error(QStringLiteral("no settings: %1").arg(error.description()));
            return nullptr;
        }
        rules = m_spareRulesStore.get();
    }
    auto model = std::make_unique<SettingsModel>(*m_preferences, *rules, &m_platform.applications);
    model->setVersion(version());
    model->setOnRulesChanged([this] {
        if (m_controller)
            m_controller->rulesDidChange();
    });
    model->setOnPreferencesChanged([this] { preferencesDidChange(); });
    model->setCheckForUpdates([this] { checkForUpdates(true); });
    model->setRequestAccessibilityPermission([this] { requestAccessibility(); });
    // Asking for input monitoring re-grabs the hotkey and republishes any problem.
    model->setRequestInputMonitoringPermission([this] { applyHotkey(); });
    return model;
}

// A null model is not kept, so the next call tries again. A new model gets the current update,
// hotkey and accessibility state once, and later changes reach it through the publish methods.
SettingsModel* AppDelegate::settingsModel() {
    if (!m_settingsModel) {
        m_settingsModel = makeSettingsModel();
        if (!m_settingsModel)
            return nullptr;
        m_settingsModel->setUpdateCheckRunning(m_updates && m_updates->isChecking());
        publishHotkeyState();
        publishAccessibilityState();
    }
    return m_settingsModel.get();
}

void AppDelegate::showSettings() {
    SettingsModel* model = settingsModel();
    if (!model)
        return;
    if (!m_settingsWindow)
        m_settingsWindow = std::make_unique<SettingsWindowController>(*model);
    // The user may have turned the accessibility bus on since the last look.
    publishAccessibilityState();
    m_settingsWindow->show();
}

// Onboarding receives keycaps only when keys are set, and an empty string when there is no
// problem.
void AppDelegate::publishHotkeyState() {
    const std::optional<QString> problem = hotkeyProblem();
    if (m_settingsModel)
        m_settingsModel->setHotkeyProblem(problem);
    if (m_onboardingModel) {
        if (const std::optional<HotkeySpec> spec = m_preferences->hotkey())
            m_onboardingModel->setShortcutKeys(HotkeyKeys::keycaps(*spec));
        m_onboardingModel->setShortcutProblem(problem.value_or(QString()));
    }
}

// Checked in order: disabled means no problem; then no hotkey platform; then the last grab
// failure; then keys the window manager gave up. `spec` from the third test's init-statement is
// still in scope in the fourth. If none applies, the result is nullopt.
std::optional<QString> AppDelegate::hotkeyProblem() const {
    std::optional<QString> problem;
    if (!m_preferences->hotkeyEnabled())
        problem = std::nullopt;
    else if (!m_platform.hotkeys)
        problem = L10n::hotkeyNoDisplay();
    else if (const std::optional<HotkeySpec> spec = m_preferences->hotkey();
             spec && m_hotkey && m_hotkey->lastFailure())
        problem = HotkeyMonitor::failureMessage(*spec, *m_hotkey->lastFailure());
    else if (spec && m_hotkey && !m_hotkey->takenFromWindowManager().isEmpty())
        problem = HotkeyMonitor::takenOverMessage(*spec, m_hotkey->takenFromWindowManager());
    return problem;
}

void AppDelegate::publishAccessibilityState() {
    if (m_settingsModel)
        m_settingsModel->setAccessibilityAvailable(m_platform.accessibility.isTrusted());
}

// The status goes both to the settings model, if one exists, and to the onUpdateStatus listener,
// if set.
void AppDelegate::publishUpdateStatus(const QString& status) {
    if (m_settingsModel)
        m_settingsModel->setUpdateStatus(status);
    if (onUpdateStatus)
        onUpdateStatus(status);
}

// A failure is only logged, so a broken autostart entry stops neither start-up nor a preference
// change.
void AppDelegate::applyLaunchAtLogin() {
    try {
        m_launchAtLogin.apply(m_preferences->launchAtLogin());
    } catch (const FileError& error) {
        Log::core().error(QStringLiteral("launch at login: %1").arg(error.description()));
    }
}

void AppDelegate::applyHotkey() {
    applyHotkeyToGrabber();
    publishHotkeyState();
}

// Does nothing without a hotkey platform or controller. The monitor is made once, with its trigger
// toggling the shelf. It is active only when the hotkey is enabled and keys are set; enabled with
// no keys recorded deactivates it.
void AppDelegate::applyHotkeyToGrabber() {
    if (!m_platform.hotkeys || !m_controller)
        return;
    if (!m_hotkey) {
        m_hotkey = std::make_unique<HotkeyMonitor>(*m_platform.hotkeys);
        TarvoController* controller = m_controller.get();
        m_hotkey->onTrigger = [controller] { controller->toggleTarvo(); };
    }
    const std::optional<HotkeySpec> spec = m_preferences->hotkey();
    if (m_preferences->hotkeyEnabled() && spec)
        m_hotkey->activate(*spec);
    else
        m_hotkey->deactivate();
}

bool AppDelegate::updateCheckDue(std::optional<Date> lastCheck, qint64 dropCount, Date now) {
    return UpdateSchedule::isDue(now, lastCheck, dropCount);
}

QString AppDelegate::feedURL() {
    if (const std::optional<QString> feed = BuildInfo::information(QStringLiteral("SUFeedURL"))) {
        const QUrl url(*feed, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            return *feed;
    }
    return TarvoLinks::appcast();
}

// A missing build number gives "1", and a non-integer one also gives 1. For example, "412" yields
// 412, while "4.1" fails toLongLong and yields 1.
qint64 AppDelegate::currentBuild() {
    const QString build =
        BuildInfo::information(QStringLiteral("CFBundleVersion")).value_or(QStringLiteral("1"));
    bool ok = false;
    const qint64 number = build.toLongLong(&ok, 10);
    return ok ? number : 1;
}

QString AppDelegate::version() {
    return BuildInfo::information(QStringLiteral("CFBundleShortVersionString"))
        .value_or(QStringLiteral("1.0"));
}

// Runs once at start-up as a quiet check, so no "checking" status is shown. Whether it is due
// depends on the last check, the drop count and the clock.
void AppDelegate::scheduleUpdateCheck() {
    if (updateCheckDue(m_preferences->lastUpdateCheck(), m_preferences->dropCount(),
                       m_platform.clock.now()))
        checkForUpdates(false);
}

// The "checking" status is published even when the request joins a running check. The
// makeUpdateController hook, when set, replaces the default controller. The running flag set here
// is cleared in updateCheckFinished.
void AppDelegate::checkForUpdates(bool userInitiated) {
    if (userInitiated)
        publishUpdateStatus(L10n::aboutChecking());
    // A check asked for while one runs joins it: its one completion reports.
    if (m_updates && m_updates->isChecking())
        return;
    if (!m_updates) {
        if (makeUpdateController) {
            m_updates = makeUpdateController();
        } else {
            // No downloads folder given: the controller takes the user's
            // Downloads folder, else the per-user work root.
            m_updates = std::make_unique<UpdateController>(
                QUrl(feedURL()), currentBuild(), std::make_unique<ModuleUpdateTransport>(),
                std::nullopt, AppcastSignature::publicKeyBase64());
        }
    }
    if (m_settingsModel)
        m_settingsModel->setUpdateCheckRunning(true);
    m_updates->check(nullptr,
                     [this](const UpdateCheckResult& result) { updateCheckFinished(result); });
}

// The check time is stored whatever the outcome, so a failed check also resets the schedule. A
// ready update names its version and reveals the staged file through revealFile if set, else the
// file manager. A failure shows its message. Any other result reads as up to date.
void AppDelegate::updateCheckFinished(const UpdateCheckResult& result) {
    m_preferences->setLastUpdateCheck(m_platform.clock.now());
    if (m_settingsModel)
        m_settingsModel->setUpdateCheckRunning(false);
    QString status;
    if (const auto* ready = std::get_if<UpdateCheckResult::UpdateReady>(&result.value)) {
        status = L10n::aboutUpdateFound(ready->item.shortVersion);
        if (revealFile)
            revealFile(ready->stagedAt);
        else
            revealInFileManager(ready->stagedAt);
    } else if (const auto* failed = std::get_if<UpdateCheckResult::Failed>(&result.value)) {
        status = failed->message;
    } else {
        status = L10n::aboutUpToDate();
    }
    publishUpdateStatus(status);
}

void AppDelegate::revealInFileManager(const QString& path) {
    DesktopFileViewer().reveal(path);
}

// A second call only re-shows the existing window. The hotkey state is published after the model
// exists because publishHotkeyState skips a missing onboarding model.
void AppDelegate::showOnboarding() {
    if (m_onboardingWindow) {
        m_onboardingWindow->show();
        return;
    }
    m_onboardingModel = std::make_unique<OnboardingModel>();
    m_onboardingWindow = std::make_unique<OnboardingWindowController>(*m_onboardingModel);
    OnboardingModel& model = *m_onboardingModel;
    publishHotkeyState();
    // A shortcut recorded in the tutorial is the settings' own.
    model.onShortcutRecorded = [this](const HotkeySpec& spec) {
        if (SettingsModel* settings = settingsModel())
            settings->setHotkey(spec);
    };
    if (m_controller) {
        // finishOnboarding destroys the model but leaves this controller callback in place, so the
        // QPointer turns the callback into a no-op once the model is gone.
        QPointer<OnboardingModel> watched = &model;
        m_controller->onItemsLanded = [watched](const std::vector<Item>& items) {
            if (!watched)
                return;
            for (const Item& item : items) {
                // The sample counts as landed when any landed item has the sample's file name as
                // its display name.
                if (item.displayName == OnboardingSample::fileName())
                    watched->setSampleLanded(true);
            }
        };
    }
    // The tutorial's sample drag is fed to the controller as a drag start at a null point on its
    // own monitor, then as a drag end.
    model.setOnSampleDrag([this](bool inFlight) {
        if (!m_controller)
            return;
        if (inFlight)
            m_controller->dragMonitor(m_controller->monitor(), QPointF());
        else
            m_controller->dragMonitorDragEnded(m_controller->monitor());
    });
    model.setOnFinish([this] { finishOnboarding(); });
    m_onboardingWindow->show();
}

// Completion is saved before anything else, and the shelf is opened at the end.
void AppDelegate::finishOnboarding() {
    m_preferences->setHasCompletedOnboarding(true);
    if (m_onboardingWindow)
        m_onboardingWindow->close();
    // The finish runs inside the tutorial's own button: its window and model
    // go once that has returned.
    auto finished = std::make_shared<
        std::pair<std::unique_ptr<OnboardingModel>, std::unique_ptr<OnboardingWindowController>>>(
        std::move(m_onboardingModel), std::move(m_onboardingWindow));
    // A zero-delay single shot runs after the button's handler has returned. The window is reset
    // before the model it was built over.
    QTimer::singleShot(0, QCoreApplication::instance(), [finished]() mutable {
        finished->second.reset();
        finished->first.reset();
    });
    if (m_controller)
        m_controller->openTarvo();
}

// Refreshes the settings' accessibility flag first. Without access the user is told how to grant
// it; with access the controller's preferencesDidChange runs.
void AppDelegate::requestAccessibility() {
    publishAccessibilityState();
    if (!m_platform.accessibility.isTrusted()) {
        explain(L10n::permissionAccessibility());
        return;
    }
    if (m_controller)
        m_controller->preferencesDidChange();
}

// When no settings command is known, manual instructions are appended and only a "not now" button
// is offered. When one is known, the settings program is started detached only if explain returns
// true.
void AppDelegate::explain(const QString& message) {
    const std::optional<AccessibilitySettings::Command> settings = AccessibilitySettings::command();
    if (!settings) {
        m_alerts.explain(message + QStringLiteral("\n\n") + AccessibilitySettings::howToTurnOn(),
                         QString(), L10n::permissionNotNow());
        return;
    }
    if (m_alerts.explain(message, L10n::permissionOpenSettings(), L10n::permissionNotNow()))
        QProcess::startDetached(settings->program, settings->arguments);
}

} // namespace tarvo
