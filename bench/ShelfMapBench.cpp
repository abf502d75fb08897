// How soon the running tarvo program shows its shelf for a drag started in
// another program: from the moment the X server tells of the source taking
// the drag selection to the shelf's first frame, the first damage of its
// window once the window took a shape that shows anything, all heard on
// connections of the benchmark's own. The shelf's window stays mapped between
// shows, shaped to nothing, so the frame counts only when the shelf showed
// nothing before the drag and drew while it showed. The
// source's pointer rests once past its drag threshold; a drag the shelf
// misses is made again and counted (missed_drags). Runs under a display
// with a window manager (bench/shelf-map.sh starts Xvfb and openbox); the
// program and the sources are named by $TARVO_PROGRAM, $TARVO_GTK_PROBE and
// $TARVO_DRAG_SOURCE.
//
// The same program's frames over shelves of 0, 2,000 and 20,000 items, taken
// in turn in one run: from the server's word of a GTK drag's selection owner
// to the shelf's first frame, and from a wheel click over the opened shelf to
// the damage after it; with the resident memory once opened.
#include "BenchRun.h"
#include "LongShelf.h"
#include "TarvoCore/Preferences.h"
#include "TarvoCore/UserDefaults.h"
#include "X11DragWatch.h"

#include "support/TempDir.h"
#include "support/X11TestTools.h"
#include "x11/TarvoProgram.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QProcess>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

using namespace tarvo;

namespace {

enum class Source { gtk, qt };

// The shelf's first frame for the drag whose selection owner `watch` heard;
// 0 until there was one. The shelf showed nothing when the drag began, and
// frames count only while it shows: the first after the owner is the show's.
// (The show's shape change is not weighed against the owner's time: the two
// are heard on connections whose threads may wake in either order.)
std::int64_t firstFrameOfShow(const bench::X11DragWatch& watch,
                              const bench::X11FrameWatch& frames) {
    const std::int64_t ownerAt = watch.ownerAt();
    return ownerAt == 0 ? 0 : frames.firstDamageAfter(ownerAt);
}

void measure(benchmark::State& state, Source kind) {
    test::TempDir home;
    const QString file = home.write(QStringLiteral("dragged.txt"), "dragged");
    QProcess source;
    if (kind == Source::gtk) {
        source.start(
            QString::fromLocal8Bit(qgetenv("TARVO_GTK_PROBE")),
            {"source", "--class", "gtksource", "--geometry", "80,420,240,160", "--uri", file});
    } else {
        source.start(QString::fromLocal8Bit(qgetenv("TARVO_DRAG_SOURCE")), {"file", file});
    }
    const std::optional<QPoint> centre = test::readyPoint(source, 15000);
    test::TarvoProcess tarvo(home);
    tarvo.start();
    test::X11Windows windows;
    std::optional<xcb_window_t> shelf;
    test::waitFor([&] { return (shelf = windows.panelOf(tarvo.pid())).has_value(); }, 20000);
    if (!centre || !shelf) {
        state.SkipWithError("no display, the source did not start, or tarvo showed no panel "
                            "($TARVO_PROGRAM, $TARVO_GTK_PROBE, $TARVO_DRAG_SOURCE)");
        return;
    }
    bench::X11DragWatch watch;
    bench::X11FrameWatch frames(*shelf);
    if (!frames.ok()) {
        state.SkipWithError("no XDamage or XShape on this display");
        return;
    }
    test::XTestHand hand({3, 10, 0});
    // The empty shelf is put away as the program starts.
    test::waitFor([&] { return !frames.shows(); }, 20000);
    test::pump(500);

    // A drag the shelf missed is counted and made again, up to twice.
    constexpr int attempts = 3;
    double worst = 0;
    int missed = 0;
    for (auto _ : state) {
        const char* error = nullptr;
        std::int64_t ownerAt = 0;
        std::int64_t drawnAt = 0;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            if (frames.shows()) {
                error = "the shelf showed before the drag";
                break;
            }
            watch.reset();
            bench::startDrag(hand, *centre);
            const bool drawn =
                test::waitFor([&] { return firstFrameOfShow(watch, frames) != 0; }, 10000);
            ownerAt = watch.ownerAt();
            drawnAt = firstFrameOfShow(watch, frames);
            hand.release();
            // The source is ready for the next drag once it has ended this
            // one, and an empty shelf goes away by itself.
            bool ended = false;
            const bool gone = test::waitFor(
                [&] {
                    while (source.canReadLine())
                        ended = ended || source.readLine().startsWith("dropped");
                    return ended && !frames.shows();
                },
                10000);
            test::pump(300);
            if (!gone) {
                error = "the drag did not end or the shelf did not go away";
                break;
            }
            if (drawn) {
                error = nullptr;
                break;
            }
            if (ownerAt == 0) {
                error = "the drag selection did not change hands";
                break;
            }
            error = "the shelf did not show, three drags in turn";
            ++missed;
        }
        if (error) {
            state.SkipWithError(error);
            break;
        }
        const double seconds = static_cast<double>(drawnAt - ownerAt) / 1e9;
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["worst_ms"] = worst * 1000;
    state.counters["missed_drags"] = missed;
    tarvo.terminate();
    source.kill();
    source.waitForFinished(2000);
}

void BM_ShelfShownForAGtkDrag(benchmark::State& state) {
    measure(state, Source::gtk);
}
BENCHMARK(BM_ShelfShownForAGtkDrag)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ShelfShownForAQtDrag(benchmark::State& state) {
    measure(state, Source::qt);
}
BENCHMARK(BM_ShelfShownForAQtDrag)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

double residentMegabytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// The process's processor time so far, in clock ticks.
long long cpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis: utime is the 12th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// Waits until the program has settled after its start: half a second in
// which it used next to no processor time.
void waitUntilIdle(qint64 pid) {
    long long before = cpuTicks(pid);
    for (int turn = 0; turn < 120; ++turn) {
        test::pump(500);
        const long long now = cpuTicks(pid);
        if (now >= 0 && now - before <= 2)
            return;
        before = now;
    }
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figures {
    std::vector<double> firstFrame; // ms, notification to first damage
    std::vector<double> wheel;      // ms, wheel click to the next damage
    std::vector<double> resident;   // MB, once opened
};

// One turn for one shelf: start the program, one GTK drag to its first
// frame, open the shelf by a second start, wheel clicks, quit. False with
// `error` set when a step did not happen.
bool measureShelf(test::TempDir& home, bool scrolls, QProcess& source, QPoint centre,
                  Figures& figures, const char*& error) {
    test::TarvoProcess tarvo(home);
    tarvo.start();
    test::X11Windows windows;
    std::optional<xcb_window_t> shelf;
    test::waitFor([&] { return (shelf = windows.panelOf(tarvo.pid())).has_value(); }, 60000);
    if (!shelf) {
        error = "tarvo showed no panel";
        return false;
    }
    test::XTestHand hand({3, 10, 0});
    bool ok = true;
    {
        bench::X11DragWatch watch;
        bench::X11FrameWatch frames(*shelf);
        if (!frames.ok()) {
            error = "no XDamage or XShape on this display";
            return false;
        }
        // A long shelf's program takes a while to read its store and listen.
        waitUntilIdle(tarvo.pid());
        if (frames.shows()) {
            error = "the shelf showed before the drag";
            return false;
        }
        watch.reset();
        bench::startDrag(hand, centre);
        const bool drawn =
            test::waitFor([&] { return firstFrameOfShow(watch, frames) != 0; }, 60000);
        const std::int64_t ownerAt = watch.ownerAt();
        const std::int64_t drawnAt = firstFrameOfShow(watch, frames);
        hand.release();
        bool ended = false;
        test::waitFor(
            [&] {
                while (source.canReadLine())
                    ended = ended || source.readLine().startsWith("dropped");
                return ended;
            },
            20000);
        if (!drawn) {
            error = "the shelf drew nothing for the drag";
            ok = false;
        } else {
            figures.firstFrame.push_back(double(drawnAt - ownerAt) / 1e6);
            if (qEnvironmentVariableIsSet("TARVO_BENCH_TRACE"))
                std::fprintf(stderr, "TRACE owner=%lld drawn=%lld ms=%.2f\n",
                             static_cast<long long>(ownerAt), static_cast<long long>(drawnAt),
                             double(drawnAt - ownerAt) / 1e6);
        }

        // Opened by a second start, the shelf rests; the wheel turns over it.
        test::waitFor([&] { return !frames.shows(); }, 20000);
        if (ok && tarvo.startAgain() != 0) {
            error = "a second tarvo did not open the shelf";
            ok = false;
        }
        if (ok && !test::waitFor([&] { return frames.shows(); }, 20000)) {
            error = "the shelf did not open";
            ok = false;
        }
        if (ok) {
            test::pump(1500);
            const QRect panel = windows.rootGeometry(*shelf);
            hand.glideTo({panel.center().x(), panel.top() + 40});
            test::pump(600);
            figures.resident.push_back(residentMegabytes(tarvo.pid()));
            // An empty shelf has nothing to scroll and draws nothing.
            for (int click = 0; scrolls && click < 6; ++click) {
                test::pump(250);
                const std::int64_t at = bench::nowNanoseconds();
                hand.deviceButton(5, true);
                hand.deviceButton(5, false);
                if (test::waitFor([&] { return frames.firstDamageAfter(at) != 0; }, 5000)) {
                    figures.wheel.push_back(double(frames.firstDamageAfter(at) - at) / 1e6);
                    if (qEnvironmentVariableIsSet("TARVO_BENCH_TRACE"))
                        std::fprintf(stderr, "TRACE wheel at=%lld drawn=%lld ms=%.2f\n",
                                     static_cast<long long>(at),
                                     static_cast<long long>(frames.firstDamageAfter(at)),
                                     double(frames.firstDamageAfter(at) - at) / 1e6);
                }
            }
        }
    }
    tarvo.terminate();
    return ok;
}

// Three rounds unless $TARVO_BENCH_ROUNDS asks for another number.
int roundsAsked() {
    const int asked = qEnvironmentVariableIntValue("TARVO_BENCH_ROUNDS");
    return asked > 0 ? asked : 3;
}

// The shelves take turns, A B C A B C, so that a load that comes and goes
// on a shared machine falls on all of them alike. $TARVO_BENCH_SIZES (say
// "0,20000") takes other shelves; $TARVO_BENCH_TRACE prints every figure as
// it comes, with the steady clock's times of both ends.
void BM_ShelfFramesAt0And2000And20000Items(benchmark::State& state) {
    std::vector<int> sizes{0, 2000, 20000};
    if (qEnvironmentVariableIsSet("TARVO_BENCH_SIZES")) {
        sizes.clear();
        for (const QString& n : qEnvironmentVariable("TARVO_BENCH_SIZES").split(','))
            sizes.push_back(n.toInt());
    }
    std::map<int, std::unique_ptr<test::TempDir>> homes;
    for (const int size : sizes) {
        homes[size] = std::make_unique<test::TempDir>();
        bench::fillTextShelf(homes[size]->file("data/Tarvo/Items"), size);
        // A first start's tutorial window would repaint beside the shelf.
        UserDefaults defaults(homes[size]->file("config/Tarvo/Tarvo.conf"));
        Preferences(defaults).setHasCompletedOnboarding(true);
    }
    test::TempDir dragHome;
    const QString file = dragHome.write(QStringLiteral("dragged.txt"), "dragged");
    QProcess source;
    source.start(QString::fromLocal8Bit(qgetenv("TARVO_GTK_PROBE")),
                 {"source", "--class", "gtksource", "--geometry", "80,420,240,160", "--uri", file});
    const std::optional<QPoint> centre = test::readyPoint(source, 15000);
    if (!centre) {
        state.SkipWithError("no display or the GTK source did not start ($TARVO_GTK_PROBE)");
        return;
    }
    std::map<int, Figures> figures;
    for (auto _ : state) {
        double round = 0;
        for (const int size : sizes) {
            const char* error = nullptr;
            if (!measureShelf(*homes[size], size > 0, source, *centre, figures[size], error)) {
                state.SkipWithError(error);
                break;
            }
            round += figures[size].firstFrame.back();
        }
        if (state.error_occurred())
            break;
        state.SetIterationTime(round / 1000);
    }
    for (const int size : sizes) {
        const Figures& f = figures[size];
        const std::string n = std::to_string(size);
        state.counters["frame_ms_" + n] = median(f.firstFrame);
        state.counters["frame_max_ms_" + n] =
            f.firstFrame.empty() ? 0 : *std::max_element(f.firstFrame.begin(), f.firstFrame.end());
        state.counters["wheel_ms_" + n] = median(f.wheel);
        state.counters["wheel_max_ms_" + n] =
            f.wheel.empty() ? 0 : *std::max_element(f.wheel.begin(), f.wheel.end());
        state.counters["rss_mb_" + n] = median(f.resident);
    }
    source.kill();
    source.waitForFinished(2000);
}
BENCHMARK(BM_ShelfFramesAt0And2000And20000Items)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(roundsAsked());

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
