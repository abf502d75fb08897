// The watch over a folder another program writes into: settled only once
// nothing anywhere below it is open and nothing has changed for a while,
// with the tree walked off the main thread.
#include "TarvoPlatform/x11/FolderWriteWatch.h"

#include "support/EventLoopWait.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include <mutex>
#include <vector>

using namespace tarvo;

namespace {

// A folder or file with nothing yet to show for it gets the long while.
constexpr FolderWriteWatch::Timing fast{5, 60, 3000};

// A watch over a folder of its own that has been asked to tell when it settles.
struct Watched {
    explicit Watched(const QString& folder, FolderWriteWatch::Ignored ignored = {})
        : watch(folder, std::move(ignored), fast) {
        watch.whenSettled([this] { settled = true; });
    }
    FolderWriteWatch watch;
    bool settled = false;
};

// A positive sign that a watch that knew nothing was open would have settled
// by now: two watches over files written and closed, one after the other,
// have each settled in turn.
void letTwoQuietSpellsPass(test::TempDir& dir) {
    for (const char* name : {"control-1", "control-2"}) {
        QDir().mkpath(dir.file(name));
        Watched control(dir.file(name));
        QFile file(dir.file(QStringLiteral("%1/done.txt").arg(QLatin1String(name))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("written and closed");
        file.close();
        ASSERT_TRUE(test::runEventsUntil([&] { return control.settled; }));
    }
}

} // namespace

TEST(FolderWriteWatch, AFileOpenDeepBelowKeepsTheTreeUnsettledUntilItIsClosed) {
    struct Case {
        const char* name;
        // Opened (and perhaps written) before the watch began, as a file is
        // when its folder was made and filled before the watch took hold.
        bool openedFirst;
        bool writtenFirst;
    };
    const std::vector<Case> cases{
        {"opened while watched", false, false},
        {"opened first, written while watched", true, false},
        {"opened and written first, then left open", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const QString top = dir.file("Saved");
        QDir().mkpath(top);
        QFile file(top + QStringLiteral("/Folder/a/b/part.bin"));
        std::unique_ptr<Watched> watched;
        if (!c.openedFirst)
            watched = std::make_unique<Watched>(top);
        ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/Folder/a/b")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        if (c.writtenFirst) {
            file.write("the first piece");
            file.flush();
        }
        if (c.openedFirst)
            watched = std::make_unique<Watched>(top);
        ASSERT_TRUE(test::runEventsUntil([&] { return watched->watch.watchedFolders() == 4; }))
            << watched->watch.watchedFolders() << " folders watched";
        if (!c.writtenFirst) {
            file.write("the first piece");
            file.flush();
        }
        letTwoQuietSpellsPass(dir);
        EXPECT_FALSE(watched->settled) << "settled while a file below was still open";

        file.write("the last piece");
        file.close();
        EXPECT_TRUE(test::runEventsUntil([&] { return watched->settled; }));
    }
}

// The walk of a large tree would hold the main thread: only the watch's own
// thread sees names that no event told of.
TEST(FolderWriteWatch, TheTreeIsWalkedOffTheMainThread) {
    test::TempDir dir;
    const QString top = dir.file("Saved");
    QDir().mkpath(top);
    QFile before(top + QStringLiteral("/there before.txt"));
    ASSERT_TRUE(before.open(QIODevice::WriteOnly));
    before.write("written before the watch");
    before.close();
    std::mutex mutex;
    std::vector<QThread*> lookedFrom;
    Watched watched(top, [&](const QString& name) {
        if (name == QLatin1String("there before.txt")) {
            const std::lock_guard lock(mutex);
            lookedFrom.push_back(QThread::currentThread());
        }
        return false;
    });
    ASSERT_TRUE(test::runEventsUntil([&] { return watched.settled; }));
    const std::lock_guard lock(mutex);
    ASSERT_FALSE(lookedFrom.empty());
    for (QThread* thread : lookedFrom)
        EXPECT_NE(thread, QCoreApplication::instance()->thread());
}
