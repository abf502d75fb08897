// The running tarvo program's main thread while items are dragged out of its
// shelf of 2,000 or 20,000 items, ten times onto a window of a browser's class
// and ten times into a Thunar folder window: how many stretches its event loop
// was busy for longer than 16 ms, and the longest. The program must be built
// with -DTARVO_LOOP_WATCHDOG=ON, which prints those stretches;
// bench/dragout-stalls.sh runs this under Xvfb with openbox.
#include "BenchRun.h"
#include "LongShelf.h"

#include "support/TempDir.h"
#include "support/X11TestTools.h"
#include "x11/DesktopProgram.h"
#include "x11/TarvoProgram.h"

#include "TarvoCore/Preferences.h"
#include "TarvoCore/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <optional>

using namespace tarvo;

namespace {

struct Stretches {
    int count = 0;
    double worstMs = 0;
    QStringList lengths;
};

// The watchdog's lines from `offset` on.
Stretches readStretches(const QString& path, qint64 offset) {
    Stretches found;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return found;
    file.seek(offset);
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (!line.startsWith("tarvo loop watchdog:") || words.size() < 4)
            continue;
        ++found.count;
        found.worstMs = std::max(found.worstMs, words[3].toDouble());
        found.lengths.append(QString::fromLatin1(words[3]));
    }
    return found;
}

enum class Target { browser, folder };

void measure(benchmark::State& state, Target target) {
    const int count = int(state.range(0));
    test::TempDir home;
    {
        UserDefaults defaults(home.file("config/Tarvo/Tarvo.conf"));
        Preferences(defaults).setHasCompletedOnboarding(true);
    }
    home.write("data/applications/firefox.desktop",
               "[Desktop Entry]\nType=Application\nName=Firefox\nExec=firefox %u\n");
    // Texts: one dropped into a folder goes as a text file of its own.
    bench::fillTextShelf(home.file("data/Tarvo/Items"), count);
    const QString folder = home.file("Folder");
    QDir().mkpath(folder);

    test::DesktopProgram window;
    const bool started =
        target == Target::browser
            ? window.start(QString::fromLocal8Bit(qgetenv("TARVO_DRAGOUT_TARGET")),
                           {"--class", "firefox"}, "firefox", {800, 520, 400, 240})
            : window.start("thunar", {folder}, "thunar", {800, 520, 400, 240});
    if (!started) {
        state.SkipWithError("the target did not start ($TARVO_DRAGOUT_TARGET, thunar)");
        return;
    }
    const QString report = home.file("loop.txt");
    test::TarvoProcess tarvo(home);
    tarvo.setVariable(QStringLiteral("TARVO_LOOP_WATCHDOG_FILE"), report);
    tarvo.start();
    test::X11Windows windows;
    test::XTestHand hand;
    const QPoint away(640, 120);
    hand.moveTo(away);
    window.process().readAll();

    Stretches total;
    // Those from the release on: the destination reading what it was given.
    Stretches atDrop;
    for (auto _ : state) {
        const std::optional<test::OpenShelf> shelf = test::openShelf(tarvo, windows);
        if (!shelf) {
            state.SkipWithError("the shelf did not open");
            break;
        }
        // The newest item stands first; a long shelf shows as many as fit.
        // The newest item stands first, at the left of a full island.
        const QPoint tile(shelf->frame.left() + 61, shelf->frame.top() + 38);
        hand.glideTo(tile, 8);
        test::pump(300);
        const qint64 before = QFileInfo(report).size();
        hand.press();
        test::pump(200);
        hand.glideTo(tile + QPoint(0, 12), 6);
        hand.glideTo(QPoint(tile.x(), 190));
        hand.glideTo(window.centre());
        hand.glideTo(window.centre() + QPoint(-30, 25), 8);
        test::pump(300);
        const qint64 released = QFileInfo(report).size();
        hand.release();
        QProcess& taker = window.process();
        const bool delivered = test::waitFor(
            [&] {
                if (target == Target::folder)
                    return !QDir(folder).entryList(QDir::Files).isEmpty();
                bool dropped = false;
                while (taker.canReadLine())
                    dropped = taker.readLine().startsWith("drop") || dropped;
                return dropped;
            },
            15000);
        test::pump(1000);
        hand.glideTo(away);
        test::pump(500);
        const Stretches seen = readStretches(report, before);
        atDrop.count += readStretches(report, released).count;
        total.count += seen.count;
        total.worstMs = std::max(total.worstMs, seen.worstMs);
        total.lengths.append(seen.lengths.isEmpty() ? QStringLiteral("-")
                                                    : seen.lengths.join(u'+'));
        for (const QString& file : QDir(folder).entryList(QDir::Files))
            QFile::remove(QDir(folder).filePath(file));
        if (!delivered) {
            state.SkipWithError("the target took nothing");
            break;
        }
    }
    state.counters["stretches_over_16ms"] = total.count;
    state.counters["at_drop"] = atDrop.count;
    state.counters["worst_ms"] = total.worstMs;
    // Each drag's stretches in ms, in order: "-" for none.
    state.SetLabel(total.lengths.join(u' ').toStdString());
    tarvo.terminate();
}

void BM_DragsOutToABrowser(benchmark::State& state) {
    measure(state, Target::browser);
}
BENCHMARK(BM_DragsOutToABrowser)
    ->Arg(2000)
    ->Arg(20000)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

void BM_DragsIntoAFolder(benchmark::State& state) {
    measure(state, Target::folder);
}
BENCHMARK(BM_DragsIntoAFolder)
    ->Arg(2000)
    ->Arg(20000)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
