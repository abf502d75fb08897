// Drops onto the running tarvo program from a source written on the X
// protocol itself, which does what a few real programs do: proposes a move
// whatever the target, or answers in pieces and then falls silent. Run by
// run-drop.sh, which starts and stops the display, the window manager and a
// session bus.
#include "support/TempDir.h"
#include "support/X11TestTools.h"
#include "x11/TarvoProgram.h"

#include "TarvoCore/Preferences.h"
#include "TarvoCore/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <optional>
#include <thread>

namespace tarvo::test {
namespace {

// Asks the program on the session bus, every 20 ms on a thread of its own,
// for a method it does not have: the answer comes from its main loop, which
// handles the calls to its bus object. Keeps the longest wait for an answer.
class MainLoopProbe final {
public:
    MainLoopProbe() {
        // The thread starts at once, so the probe measures from its construction; the drop test
        // builds it just before the drag begins.
        m_thread = std::thread([this] { run(); });
    }
    ~MainLoopProbe() { stop(); }
    MainLoopProbe(const MainLoopProbe&) = delete;
    MainLoopProbe& operator=(const MainLoopProbe&) = delete;

    // Sets the flag, then joins. A loop already inside its bus call finishes that call first,
    // which can take up to the 30 s call timeout. The destructor calls this again, and the
    // joinable check makes that second call do nothing.
    void stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int worstMilliseconds() const { return m_worst; }
    int answers() const { return m_answers; }

private:
    void run() {
        // A connection of its own, under a fixed name, keeps this thread off the test thread's
        // default session connection; the same name is used to close it.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                            QStringLiteral("main-loop-probe"));
        while (!m_stop) {
            const QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("com.tarvoapp.Tarvo"), QStringLiteral("/com/tarvoapp/Tarvo"),
                QStringLiteral("com.tarvoapp.Tarvo"), QStringLiteral("Probe"));
            QElapsedTimer waited;
            waited.start();
            const QDBusMessage answer = bus.call(call, QDBus::Block, 30000);
            const int ms = int(waited.elapsed());
            // An unknown method still draws an error reply from the program's main loop, so any
            // error except NoReply (the 30 s timeout) counts as an answer. Calls that got no reply
            // add nothing to the worst wait or to the count.
            if (answer.type() == QDBusMessage::ErrorMessage &&
                answer.errorName() != QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
                // Only this thread writes m_worst, so a load followed by a store keeps the
                // maximum.
                m_worst = std::max(m_worst.load(), ms);
                ++m_answers;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("main-loop-probe"));
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_worst{0};
    std::atomic<int> m_answers{0};
    std::thread m_thread;
};

// The raw source helper, with the lines it printed.
class Source final {
public:
    explicit Source(const QStringList& arguments) {
        // The helper's stderr goes straight to the test's output, so only its stdout lines are
        // parsed. The helper's path comes from TARVO_XDND_SOURCE.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QString::fromLocal8Bit(qgetenv("TARVO_XDND_SOURCE")), arguments);
    }
    ~Source() {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    // Parses a "ready X Y" line into the centre of the drag. For example, "ready 600 520" gives
    // QPoint(600, 520). If several such lines were read, the last one wins. The result is empty
    // when none arrives before waitFor gives up.
    std::optional<QPoint> ready() {
        std::optional<QPoint> centre;
        waitFor([&] {
            read();
            for (const QString& line : m_lines) {
                if (line.startsWith(QLatin1String("ready ")))
                    centre =
                        QPoint(line.section(u' ', 1, 1).toInt(), line.section(u' ', 2, 2).toInt());
            }
            return centre.has_value();
        });
        return centre;
    }
    // The first line that begins with `prefix`, waited for.
    std::optional<QString> line(const QString& prefix, int ms = 20000) {
        std::optional<QString> found;
        // This scans every line read so far, so a matching line printed before the call is found
        // at once.
        waitFor(
            [&] {
                read();
                for (const QString& line : m_lines) {
                    if (line.startsWith(prefix)) {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            ms);
        return found;
    }
    const QStringList& lines() {
        read();
        return m_lines;
    }

private:
    void read() {
        // canReadLine waits for a full line, so text printed without a newline yet stays in the
        // buffer until the rest arrives.
        while (m_process.canReadLine())
            m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
    }
    QProcess m_process;
    QStringList m_lines;
};

int itemCount(const TarvoProcess& tarvo) {
    return int(tarvo.itemFolders().size());
}

class DropFromRawSource : public ::testing::Test {
protected:
    void SetUp() override {
        // Marks onboarding as done before the program starts, so no tutorial window covers the
        // place the drag ends.
        UserDefaults defaults(m_home.file("config/Tarvo/Tarvo.conf"));
        Preferences(defaults).setHasCompletedOnboarding(true);
    }
    TempDir m_home;
};

TEST_F(DropFromRawSource, ADropIsAnsweredWithACopyWhateverTheSourceProposes) {
    TarvoProcess tarvo(m_home);
    tarvo.start();
    XTestHand hand;
    ASSERT_TRUE(hand.ok());
    struct Case {
        const char* why;
        const char* actions;
    };
    int landed = 0;
    // Both cases propose a move. The `landed` counter makes each text different and is also the
    // item count expected after each drop.
    for (const Case& c :
         {Case{"a source that allows a move alone", "move"},
          Case{"a source that allows copy and move, and proposes move", "copy-move"}}) {
        SCOPED_TRACE(c.why);
        Source source({"--geometry", "440,420,320,200", "--actions", c.actions, "--text",
                       QStringLiteral("kept where it was %1").arg(landed)});
        const std::optional<QPoint> centre = source.ready();
        ASSERT_TRUE(centre);
        dragUpIntoShelf(hand, *centre);
        const std::optional<QString> finished = source.line(QStringLiteral("finished "));
        ASSERT_TRUE(finished) << source.lines().join(u'\n').toStdString();
        // The target must answer with a copy even though the source proposes a move. It must say
        // so in its status line and in its finished line, and no line may name a move.
        EXPECT_EQ(*finished, QStringLiteral("finished 1 XdndActionCopy"));
        EXPECT_TRUE(source.lines().contains(QStringLiteral("status 1 XdndActionCopy")));
        for (const QString& line : source.lines())
            EXPECT_FALSE(line.contains(QLatin1String("Move"))) << line.toStdString();
        ++landed;
        EXPECT_TRUE(waitFor([&] { return itemCount(tarvo) == landed; }))
            << "the dropped text did not land";
        pump(3000); // the shelf folds away before the next drag
    }
    EXPECT_EQ(tarvo.terminate(), 0);
}

TEST_F(DropFromRawSource, ASourceThatStallsInPiecesFailsItsDropWithoutHoldingTheShelf) {
    TarvoProcess tarvo(m_home);
    tarvo.keepLog();
    tarvo.start();
    X11Windows windows;
    // The test waits for the shelf window before any timing starts, so the program's start-up does
    // not count against the probe.
    ASSERT_TRUE(waitFor([&] { return windows.panelOf(tarvo.pid()).has_value(); }));
    XTestHand hand;
    ASSERT_TRUE(hand.ok());

    {
        Source stalling({"--geometry", "440,420,320,200", "--stall", "--text", "never whole"});
        const std::optional<QPoint> centre = stalling.ready();
        ASSERT_TRUE(centre);
        // The probe runs from just before the drag until after the drop has ended, so it covers
        // the whole stall.
        MainLoopProbe probe;
        dragUpIntoShelf(hand, *centre);
        EXPECT_TRUE(stalling.line(QStringLiteral("stalled")));
        const QByteArray failure = "a drop from XdndSource (window 0x";
        EXPECT_TRUE(waitFor([&] { return tarvo.log().contains(failure); }, 30000))
            << "no log line names the source of the failed drop";
        const std::optional<QString> finished = stalling.line(QStringLiteral("finished "));
        // The probe is stopped first so its numbers stay fixed while they are checked. With a 20
        // ms gap between calls, more than 10 answers shows the program kept answering. A worst
        // wait under 250 ms shows the stalled transfer never blocked its main loop for long.
        probe.stop();
        std::cout << "main loop's worst lateness with a stalling source: "
                  << probe.worstMilliseconds() << " ms over " << probe.answers() << " answers\n";
        EXPECT_GT(probe.answers(), 10);
        EXPECT_LT(probe.worstMilliseconds(), 250);
        ASSERT_TRUE(finished) << "the drop was never ended";
        // A "finished 0" line is a drop that was not accepted. Exactly one failure line and no
        // items follow from that.
        EXPECT_TRUE(finished->startsWith(QLatin1String("finished 0"))) << finished->toStdString();
        EXPECT_EQ(tarvo.log().count(failure), 1);
        EXPECT_EQ(itemCount(tarvo), 0);
    }

    pump(3000); // the shelf folds away before the next drag
    // The stalling source was killed when its scope closed. A new drop must still land, and since
    // the failed drop added nothing, the count is 1.
    Source ordinary({"--geometry", "440,420,320,200", "--text", "an ordinary drop"});
    const std::optional<QPoint> centre = ordinary.ready();
    ASSERT_TRUE(centre);
    dragUpIntoShelf(hand, *centre);
    // With value_or, a missing line fails the comparison instead of reaching into an empty
    // optional.
    EXPECT_EQ(ordinary.line(QStringLiteral("finished ")).value_or(QString()),
              QStringLiteral("finished 1 XdndActionCopy"));
    EXPECT_TRUE(waitFor([&] { return itemCount(tarvo) == 1; })) << "a later drop did not land";
    EXPECT_EQ(tarvo.terminate(), 0);
}

} // namespace
} // namespace tarvo::test
