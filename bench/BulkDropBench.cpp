// Drops of many files and drops onto long shelves, through the controller as
// the shell has it (copies on the worker, writes on the store's writer):
//   BM_DropMainThread/N: 200 files dropped at once on a shelf of N items; the
//     longest gap between two turns of the event loop from the drop until
//     every item is ready ("longest_gap_ms", goal under 16 ms).
//   BM_ReleaseToReady/N: one file dropped on a shelf of N items; the median
//     time from the drop until its item is ready, and that median as a ratio
//     to the empty shelf's of the same run ("ratio_to_empty").
//   BM_DiskPerItem/N/K: drops of K files on a shelf of N items; bytes handed
//     to write() and flushes (files and folders) per dropped item, every
//     write of the store's writer finished.
// Every platform service is in memory and the view offscreen; copies,
// fingerprints, writes and flushes are real, on the system's temporary folder.
#include "TarvoCore/ContentHash.h"
#include "TarvoCore/DiskIO.h"
#include "TarvoCore/ItemStore.h"
#include "TarvoCore/Json.h"
#include "TarvoCore/Preferences.h"
#include "TarvoCore/RulesStore.h"
#include "TarvoCore/UserDefaults.h"
#include "TarvoDrag/DropReceiver.h"
#include "TarvoPlatform/ApplicationDirectory.h"
#include "TarvoPlatform/SystemClock.h"
#include "TarvoPlatform/memory/MemoryAccessibility.h"
#include "TarvoPlatform/memory/MemoryDragSession.h"
#include "TarvoPlatform/memory/MemoryEventMonitors.h"
#include "TarvoPlatform/memory/MemoryFileViewer.h"
#include "TarvoPlatform/memory/MemoryInputState.h"
#include "TarvoPlatform/memory/MemoryPanelWindowSystem.h"
#include "TarvoPlatform/memory/MemoryPasteboard.h"
#include "TarvoPlatform/memory/MemoryScreens.h"
#include "TarvoPlatform/memory/MemoryWindowList.h"
#include "TarvoPlatform/memory/MemoryWorkspace.h"
#include "TarvoShell/ShellPlatform.h"
#include "TarvoShell/TarvoController.h"

#include "BenchRun.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

using namespace tarvo;

namespace {

QTemporaryDir* g_dir = nullptr;
int g_round = 0;

struct MemoryShell {
    MemoryShell() {
        ScreenMetrics screen;
        screen.frame = {0, 0, 1280, 800};
        screens.screens.push_back(screen);
    }
    ShellPlatform platform() {
        ShellPlatform platform{clock,   dragPasteboard, monitors,      input,
                               windows, workspace,      accessibility, applications,
                               drags,   screens,        &windowSystem, {},
                               nullptr};
        platform.fileViewer = &fileViewer;
        return platform;
    }
    SystemClock clock;
    MemoryPasteboard dragPasteboard;
    MemoryEventMonitors monitors;
    MemoryInputState input;
    MemoryWindowList windows;
    MemoryWorkspace workspace;
    MemoryAccessibility accessibility;
    ApplicationDirectory applications{QStringList{}};
    MemoryDragSessions drags;
    MemoryScreens screens;
    MemoryPanelWindowSystem windowSystem;
    MemoryFileViewer fileViewer;
};

// A shelf of `count` items, half files and half texts, added in the last
// hour: the folders are written as the store writes them and the store
// rebuilds its index from them, once per count.
QString preparedShelf(int count) {
    static std::map<int, QString> roots;
    QString& root = roots[count];
    if (!root.isEmpty())
        return root;
    root = g_dir->filePath(QStringLiteral("shelf-%1").arg(count));
    QDir().mkpath(root);
    const Date now = Date::now();
    for (int i = 0; i < count; ++i) {
        Item item;
        item.id = QUuid::createUuid();
        const QString folder = itemFolder(root, item.id);
        QDir().mkpath(folder);
        const QString text = QStringLiteral("item %1 of the long shelf").arg(i);
        if (i % 2 == 0) {
            const QString name = QStringLiteral("file-%1.txt").arg(i);
            QFile file(folder + u'/' + name);
            file.open(QIODevice::WriteOnly);
            file.write(text.toUtf8());
            item.payload = ItemPayload::file(name);
            item.displayName = name;
            item.contentHash = ContentHash::of(text.toUtf8());
        } else {
            item.payload = ItemPayload::text(text);
            item.displayName = text;
            item.contentHash = ContentHash::ofString(text);
        }
        item.state = ItemState::ready();
        item.addedAt = Date::fromSecondsSince1970(now.secondsSince1970() - 3000 + i * 0.1);
        QFile metadata(folder + QStringLiteral("/item.json"));
        metadata.open(QIODevice::WriteOnly);
        metadata.write(json::write(item.toJson()));
    }
    const ItemStore rebuilt(root);
    return root;
}

// `count` files of 1 to 4 KB, each of its own content.
QStringList filesToDrop(int count) {
    const QString folder = g_dir->filePath(QStringLiteral("drop-%1").arg(g_round++));
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/dropped-%1.txt").arg(i);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(1000 + (i * 37) % 3000, char('a' + i % 26)) + path.toUtf8());
        files.append(path);
    }
    return files;
}

// A controller over a copy of the prepared shelf of `count` items, started,
// its shelf shown once so that the first show's own work is not the drop's.
struct Shelf {
    explicit Shelf(int count)
        : folder(g_dir->filePath(QStringLiteral("round-%1").arg(g_round++))),
          defaults((QDir().mkpath(folder), folder + QStringLiteral("/Tarvo.conf"))),
          preferences(defaults) {
        const QByteArray copy = "cp -a '" + QFile::encodeName(preparedShelf(count)) + "' '" +
                                QFile::encodeName(folder + QStringLiteral("/Items")) + "'";
        if (std::system(copy.constData()) != 0)
            qFatal("cannot copy the shelf");
        controller = std::make_unique<TarvoController>(
            std::make_unique<ItemStore>(folder + QStringLiteral("/Items")),
            std::make_unique<RulesStore>(folder), preferences, folder + QStringLiteral("/work"),
            shell.platform());
        controller->start();
        controller->openTarvo();
        QElapsedTimer shown;
        shown.start();
        while (shown.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ~Shelf() {
        controller->stop();
        controller.reset();
        QDir(folder).removeRecursively();
    }

    bool drop(const QStringList& files) {
        MemoryPasteboard pasteboard;
        QList<QUrl> urls;
        for (const QString& file : files)
            urls.append(QUrl::fromLocalFile(file));
        pasteboard.setURLs(urls);
        return controller->tarvoView(controller->view(), pasteboard, QPointF(100, 60));
    }
    // Turns the loop until no copy is in flight and the newest `count` items
    // are ready.
    bool waitUntilReady(std::size_t count) {
        const auto ready = [&] {
            if (controller->receiver().copiesInFlight() > 0)
                return false;
            const auto& items = controller->store().items();
            if (items.size() < count)
                return false;
            return std::all_of(items.begin(), items.begin() + qsizetype(count),
                               [](const Item& item) { return item.state.isReady(); });
        };
        QElapsedTimer limit;
        limit.start();
        while (!ready()) {
            if (limit.elapsed() > 120000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QCoreApplication::processEvents();
        return true;
    }

    MemoryShell shell;
    QString folder;
    UserDefaults defaults;
    Preferences preferences;
    std::unique_ptr<TarvoController> controller;
};

void BM_DropMainThread(benchmark::State& state) {
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Shelf shelf(static_cast<int>(state.range(0)));
        const QStringList files = filesToDrop(200);
        state.ResumeTiming();

        // A timer that fires at every turn of the loop notes the gaps.
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        qint64 worst = 0;
        QTimer tick;
        tick.setInterval(0);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
        tick.start();
        const bool taken = shelf.drop(files);
        const bool landed = taken && shelf.waitUntilReady(200);
        tick.stop();
        state.PauseTiming();
        if (!landed) {
            state.SkipWithError("the drop did not land");
            break;
        }
        longest = std::max(longest, double(worst) / 1e6);
        state.ResumeTiming();
    }
    state.counters["longest_gap_ms"] = longest;
}
BENCHMARK(BM_DropMainThread)
    ->Arg(0)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4);

double g_emptyMedian = 0;

void BM_ReleaseToReady(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    Shelf shelf(count);
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        const QStringList files = filesToDrop(1);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const bool landed = shelf.drop(files) && shelf.waitUntilReady(1);
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (!landed) {
            state.SkipWithError("the drop did not land");
            break;
        }
    }
    std::sort(times.begin(), times.end());
    const double median = times.empty() ? 0 : times[times.size() / 2];
    if (count == 0)
        g_emptyMedian = median;
    state.counters["median_ms"] = median;
    if (g_emptyMedian > 0)
        state.counters["ratio_to_empty"] = median / g_emptyMedian;
}
BENCHMARK(BM_ReleaseToReady)
    ->Arg(0)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(21);

// Bytes the process handed to write() so far, every thread counted.
qint64 bytesWritten() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}

void BM_DiskPerItem(benchmark::State& state) {
    Shelf shelf(static_cast<int>(state.range(0)));
    const auto perDrop = static_cast<int>(state.range(1));
    std::atomic<qint64> flushes = 0;
    DiskIO::setObserver([&](DiskIO::Call call, const QString&, const QString&) {
        if (call == DiskIO::Call::flushFile || call == DiskIO::Call::flushFolder)
            ++flushes;
        return 0;
    });
    qint64 bytes = 0;
    qint64 flushed = 0;
    qint64 items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QStringList files = filesToDrop(perDrop);
        shelf.controller->store().waitForWrites();
        const qint64 flushesBefore = flushes;
        const qint64 before = bytesWritten();
        state.ResumeTiming();
        const bool landed = shelf.drop(files) && shelf.waitUntilReady(std::size_t(perDrop));
        shelf.controller->store().waitForWrites();
        state.PauseTiming();
        if (!landed) {
            state.SkipWithError("the drop did not land");
            break;
        }
        bytes += bytesWritten() - before;
        flushed += flushes - flushesBefore;
        items += perDrop;
        state.ResumeTiming();
    }
    DiskIO::setObserver({});
    state.counters["bytes_per_item"] = items ? double(bytes) / double(items) : 0;
    state.counters["flushes_per_item"] = items ? double(flushed) / double(items) : 0;
}
BENCHMARK(BM_DiskPerItem)
    ->Args({20000, 1})
    ->Args({20000, 200})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tarvo-bulk-drop-XXXXXX"));
    if (!dir.isValid())
        return 1;
    g_dir = &dir;
    const int result = bench::runBenchmarks(argc, argv);
    g_dir = nullptr;
    return result;
}
