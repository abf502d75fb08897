#include "Alerts.h"
#include "Application.h"
#include "Entry.h"

#include "IconRenderer.h"
#include "TarvoCore/BuildInfo.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QWidget>

#include <csignal>
#include <cstdio>

#include <sys/socket.h>
#include <unistd.h>

#ifdef TARVO_LOOP_WATCHDOG
#include <glib.h>
#endif

namespace {

int signalPipe[2] = {-1, -1};
// Set once SIGTERM or SIGINT has been seen on the event loop.
bool terminationAsked = false;

void onTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the store is saved on the way out.
// Before the main loop runs, the only loop that can hear them is a modal
// alert's: that alert is closed, and the start-up ends as it would once
// the alert is dismissed.
void quitOnSignals(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        terminationAsked = true;
        QWidget* closed = nullptr;
        while (QWidget* modal = QApplication::activeModalWidget()) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            if (!dialog || dialog == closed)
                break;
            dialog->done(QDialog::Rejected);
            closed = dialog;
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void print(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

#ifdef TARVO_LOOP_WATCHDOG
// Prints every stretch the main thread spent between waking from a wait and
// being ready to wait again that was longer than TARVO_LOOP_WATCHDOG_MS (16
// unless set): how long the event loop answered nothing, in the running
// program. Printed to stderr, or appended to TARVO_LOOP_WATCHDOG_FILE. Qt's
// loop on this desktop is GLib's: its poll is wrapped.
GPollFunc loopPoll = nullptr;
FILE* loopReport = stderr;
gint64 loopLimit = 0;
gint64 loopWokeAt = -1;

gint watchedPoll(GPollFD* fds, guint count, gint timeout) {
    if (timeout != 0) {
        const gint64 now = g_get_monotonic_time();
        if (loopWokeAt >= 0 && now - loopWokeAt > loopLimit) {
            std::fprintf(loopReport, "tarvo loop watchdog: %.1f ms busy at %.3f s\n",
                         double(now - loopWokeAt) / 1e3, double(now) / 1e6);
            std::fflush(loopReport);
        }
        loopWokeAt = -1;
    }
    const gint ready = loopPoll(fds, count, timeout);
    if (timeout != 0)
        loopWokeAt = g_get_monotonic_time();
    return ready;
}

void watchTheLoop() {
    bool set = false;
    const double threshold = qEnvironmentVariable("TARVO_LOOP_WATCHDOG_MS").toDouble(&set);
    loopLimit = gint64((set ? threshold : 16.0) * 1e3);
    const QByteArray file = qgetenv("TARVO_LOOP_WATCHDOG_FILE");
    if (!file.isEmpty()) {
        if (FILE* opened = std::fopen(file.constData(), "a"))
            loopReport = opened;
    }
    GMainContext* context = g_main_context_default();
    loopPoll = g_main_context_get_poll_func(context);
    g_main_context_set_poll_func(context, watchedPoll);
}
#endif

} // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Before the help, which names the folders under the home.
    tarvo::Entry::findHome();
    if (const auto answer = tarvo::Entry::answerCommandLine(arguments)) {
        print(stdout, answer->text);
        print(stderr, answer->errorText);
        return answer->exitCode;
    }

    tarvo::Entry::choosePlatform();
    tarvo::Entry::settleLibraryEnvironment();
    if (const auto problem = tarvo::Entry::displayProblem()) {
        print(stderr, *problem + u'\n');
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvo"));
    QApplication::setApplicationVersion(QLatin1String(tarvo::BuildInfo::shortVersion));
    QApplication::setDesktopFileName(QStringLiteral("com.tarvoapp.Tarvo"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Every window of ours (tutorial, settings, preview) wears the app tile.
    QApplication::setWindowIcon(tarvo::IconRenderer::tileIcon());
    // Qt's raster engine splits every tall fill over the global pool's
    // threads and waits for them. The pool starts them on demand, on the
    // painting thread, and retires them after 30 idle seconds: the first
    // paint of a shelf opened after a pause would start them again while the
    // shelf waits. Kept once started, idle threads cost a stack each.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    // From here a SIGTERM waits for the event loop, which saves on its way out.
    quitOnSignals(app);
#ifdef TARVO_LOOP_WATCHDOG
    watchTheLoop();
#endif
    // Said whatever the log level: the person must know what Tarvo misses.
    if (const auto note = tarvo::Entry::waylandNote())
        print(stderr, *note + u'\n');

    tarvo::WidgetAlerts alerts;
    tarvo::Application application(alerts);
    switch (application.start()) {
    case tarvo::Application::Start::handedOver:
        return 0;
    case tarvo::Application::Start::unanswered:
        print(stderr, QStringLiteral("tarvo: ") + application.reason() + u'\n');
        return 1;
    case tarvo::Application::Start::failed:
        return 1;
    case tarvo::Application::Start::running:
        break;
    }

    // A signal that came while an alert of the start-up was open ends the
    // program now; quit() does nothing before the main loop runs.
    const int code = terminationAsked ? 0 : app.exec();
    application.terminate();
    return code;
}
