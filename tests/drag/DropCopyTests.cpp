// Dropped files and folders copied on the worker: receiving at once, complete
// or failed later, and a second drop of the same content giving way to the
// item already on the shelf.
#include "DropFixture.h"

#include "TarvoCore/ContentHash.h"
#include "TarvoCore/DiskIO.h"
#include "TarvoCore/L10n.h"
#include "TarvoPlatform/TypeMapping.h"

#include "support/DiskRecorder.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvo;

namespace {

using DropCopyTest = test::WorkerDropFixture;

TEST_F(DropCopyTest, ADroppedFileShowsAtOnceAsReceivingAndCompletesFromTheWorker) {
    // writeSource puts the file in the fixture's source folder and returns its path.
    const QString path = writeSource("report.txt", "quarterly numbers");
    test::DiskRecorder disk;
    // dropFiles returns placeholders at once, before the worker has copied anything.
    const std::vector<Item> placeholders = dropFiles({path});
    ASSERT_EQ(placeholders.size(), 1u);
    const Item& placeholder = placeholders.front();
    EXPECT_TRUE(placeholder.state.is<ItemState::Receiving>());
    EXPECT_EQ(placeholder.displayName, "report.txt");
    EXPECT_EQ(placeholder.payload, ItemPayload::file("report.txt"));
    EXPECT_EQ(placeholder.sourceURL, QUrl::fromLocalFile(path));
    EXPECT_EQ(placeholder.sourceBundleID, "org.example.Files");
    // The added handler is told once, with the whole batch of placeholders.
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added.front(), placeholders);
    EXPECT_EQ(m_store->items().front(), placeholder);

    ASSERT_TRUE(waitForCopies());
    ASSERT_EQ(updated.size(), 1u);
    // The worker's completion arrives in updated under the placeholder's id, not as a new item.
    const Item& done = updated.front();
    EXPECT_EQ(done.id, placeholder.id);
    EXPECT_TRUE(done.state.isReady());
    EXPECT_EQ(done.contentHash, ContentHash::ofPath(path));
    EXPECT_EQ(readAll(stored(done)), "quarterly numbers");
    EXPECT_EQ(m_store->item(done.id), done);
    EXPECT_TRUE(duplicates.empty());
    // The copy was made durable before its item said it was ready.
    const std::vector<QString> calls = disk.calls();
    // Searching from the flush onward means the rename of the item's record must come after it.
    const auto flushed = std::find(calls.begin(), calls.end(), "flushFile report.txt");
    ASSERT_NE(flushed, calls.end());
    EXPECT_NE(std::find(flushed, calls.end(), "rename .item.json.ID.tmp -> item.json"),
              calls.end());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "flushFile report.txt"), 1)
        << "flushed once, on the worker";
}

// A file manager handed an item by its stored address copies it with the
// stored file's modes: what leaves the shelf must carry what was dropped, not
// the store's privacy. GIO keeps the source's bits, cp applies the umask.
TEST_F(DropCopyTest, AFileCopiedOutByItsAddressHasTheModesItWasDroppedWith) {
    // A fixed umask makes the expected modes predictable; the previous one is put back at the end.
    const mode_t before = ::umask(022);
    struct Case {
        const char* name;
        mode_t dropped;
        mode_t byGio, byCp;
    };
    // group.txt: 0664 masked by 022 gives 0644, so both cp and GIO see 0644. private.key keeps
    // 0600, so the store's copy is no more open than the dropped file.
    const Case cases[] = {
        {"photo.jpg", 0644, 0644, 0644},
        {"tool.sh", 0755, 0755, 0755},
        {"private.key", 0600, 0600, 0600},
        {"group.txt", 0664, 0644, 0644}, // the umask applies when it is taken in
    };
    QStringList paths;
    for (const Case& c : cases) {
        paths << writeSource(c.name, c.name);
        ASSERT_EQ(::chmod(QFile::encodeName(paths.back()).constData(), c.dropped), 0);
    }
    dropFiles(paths);
    ASSERT_TRUE(waitForCopies());
    ASSERT_EQ(updated.size(), std::size(cases));
    const QString gio = QStandardPaths::findExecutable("gio");
    ASSERT_FALSE(gio.isEmpty()) << "gio is missing (libglib2.0-bin)";
    const QString out = m_dir.file("shared");
    ASSERT_TRUE(QDir().mkpath(out + "/gio") && QDir().mkpath(out + "/cp"));
    // lstat with a 07777 mask keeps permission, setuid, setgid and sticky bits; a failed lstat
    // gives mode_t(-1), which matches no expected mode.
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777
                                                                      : mode_t(-1);
    };
    // Success means the tool finished within 60 s, exited normally and returned 0.
    const auto run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    };
    for (const Item& item : updated) {
        SCOPED_TRACE(item.displayName.toStdString());
        // Cases are found by display name rather than by the order of updated.
        const auto c = std::find_if(std::begin(cases), std::end(cases),
                                    [&](const Case& k) { return item.displayName == k.name; });
        ASSERT_NE(c, std::end(cases));
        // stored(item) is the file's address in the store, as a file manager would be handed it.
        ASSERT_TRUE(run("cp", {stored(item), out + "/cp/"}));
        EXPECT_EQ(mode(out + "/cp/" + item.displayName), c->byCp) << "copied by cp";
        ASSERT_TRUE(run(gio, {"copy", stored(item), out + "/gio/"}));
        EXPECT_EQ(mode(out + "/gio/" + item.displayName), c->byGio) << "copied by GIO";
    }
    // What the shelf writes itself from dropped data is an ordinary new file.
    m_pasteboard.clearContents();
    // A drop of RTF data, which the shelf writes itself rather than copies from a file.
    m_pasteboard.setData(TypeIdentifier::rtf, "{\\rtf1\\ansi\\f0 Notes\\par}");
    const std::vector<Item> snippet = drop();
    ASSERT_EQ(snippet.size(), 1u);
    // Under the 022 umask set above, a newly written file comes out as 0644.
    EXPECT_EQ(mode(stored(snippet.front())), 0644u) << "rich text written from its data";
    ::umask(before);
}

TEST_F(DropCopyTest, TheMainThreadGoesOnWhileACopyIsHeldUp) {
    const QString path = writeSource("big.bin", QByteArray(300000, 'x'));
    std::atomic<bool> release = false;
    std::atomic<bool> copying = false;
    // Blocks only the worker's open of this source until release, keeping the copy held up while
    // the main thread goes on.
    DiskIO::setObserver([&](DiskIO::Call call, const QString& file, const QString&) {
        if (call == DiskIO::Call::open && file == path) {
            copying = true;
            while (!release)
                QThread::msleep(1);
        }
        return 0;
    });
    const std::vector<Item> placeholders = dropFiles({path});
    ASSERT_EQ(placeholders.size(), 1u);
    // Gives the worker up to 20 s to reach the open before the check below fails.
    QDeadlineTimer deadline(20000);
    while (!copying && !deadline.hasExpired())
        QThread::msleep(1);
    EXPECT_TRUE(copying) << "the worker is copying while accept has returned";
    // While the copy is held, the stored item is still Receiving.
    EXPECT_TRUE(m_store->item(placeholders.front().id)->state.is<ItemState::Receiving>());
    release = true;
    ASSERT_TRUE(waitForCopies());
    // Cleared once the copies are done, so later tests see the default observer.
    DiskIO::setObserver(nullptr);
    EXPECT_TRUE(m_store->item(placeholders.front().id)->state.isReady());
    EXPECT_EQ(readAll(stored(*m_store->item(placeholders.front().id))).size(), 300000);
}

TEST_F(DropCopyTest, DroppingTheSameContentAgainReportsTheItemAlreadyOnTheShelf) {
    // Larger than the fingerprint's first MiB, so the rest is compared too.
    QByteArray bytes(1536 * 1024, 'a');
    const QString path = writeSource("movie.bin", bytes);
    dropFiles({path});
    ASSERT_TRUE(waitForCopies());
    const Item first = m_store->items().front();

    test::DiskRecorder disk;
    // The second drop gets its own placeholder id, which vanishes once it is matched as a
    // duplicate.
    const std::vector<Item> again = dropFiles({path});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again.front().id, first.id);
    ASSERT_TRUE(waitForCopies());
    // Recognised from the dropped file itself: no second copy is written.
    for (const QString& call : disk.calls())
        EXPECT_FALSE(call.contains(QLatin1String("movie.bin"))) << call.toStdString();
    ASSERT_EQ(duplicates.size(), 1u);
    EXPECT_EQ(duplicates.front().id, first.id);
    EXPECT_FALSE(m_store->item(again.front().id));
    EXPECT_EQ(m_store->items().size(), 1u);
    // The item already on the shelf is left selected.
    EXPECT_EQ(m_store->selection(), QSet<QUuid>({first.id}));

    // The same fingerprint with other bytes past the first MiB is new content.
    bytes[bytes.size() - 1] = 'b';
    const QString other = writeSource("movie copy.bin", bytes);
    ASSERT_EQ(ContentHash::ofPath(other), first.contentHash);
    dropFiles({other});
    ASSERT_TRUE(waitForCopies());
    // A full comparison tells them apart: no new duplicate report, and a second item is kept.
    EXPECT_EQ(duplicates.size(), 1u);
    EXPECT_EQ(m_store->items().size(), 2u);
    EXPECT_TRUE(m_store->items().front().state.isReady());
}

TEST_F(DropCopyTest, AFolderDroppedTwiceIsComparedByWhatItHolds) {
    writeSource("Album/a.txt", "alpha");
    writeSource("Album/inner/b.txt", "beta");
    // The folder's times are pinned before each drop, so only its contents can tell the drops
    // apart.
    const timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    const QByteArray folder = QFile::encodeName(source("Album"));
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.constData(), times, 0), 0);
    dropFiles({source("Album")});
    ASSERT_TRUE(waitForCopies());
    const Item first = m_store->items().front();
    EXPECT_EQ(readAll(stored(first) + "/inner/b.txt"), "beta");

    dropFiles({source("Album")});
    ASSERT_TRUE(waitForCopies());
    ASSERT_EQ(duplicates.size(), 1u);
    EXPECT_EQ(duplicates.front().id, first.id);

    // An edit deep inside the folder, with the folder's times pinned again, makes the third drop
    // new content.
    writeSource("Album/inner/b.txt", "beta, edited");
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.constData(), times, 0), 0);
    dropFiles({source("Album")});
    ASSERT_TRUE(waitForCopies());
    EXPECT_EQ(duplicates.size(), 1u);
    EXPECT_EQ(m_store->items().size(), 2u);
}

TEST_F(DropCopyTest, ACopyThatFailsLeavesAFailedItemAndNoPartialFile) {
    const QString path = writeSource("notes.txt", QByteArray(70000, 'n'));
    test::DiskRecorder disk;
    // Every write to notes.txt fails with EIO, so the worker's copy fails partway.
    disk.fail(DiskIO::Call::write, "notes.txt", EIO);
    const std::vector<Item> placeholders = dropFiles({path});
    ASSERT_EQ(placeholders.size(), 1u);
    ASSERT_TRUE(waitForCopies());
    const std::optional<Item> item = m_store->item(placeholders.front().id);
    ASSERT_TRUE(item);
    // The item is kept in the failed state with the localized message, and the partial copy is
    // removed.
    EXPECT_EQ(item->state, ItemState::failed(L10n::itemFailed()));
    EXPECT_FALSE(QFile::exists(stored(*item)));
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated.front().state, item->state);
    const std::vector<QString> lines = m_log.lines();
    // The log line names the file and goes on with the error's text.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith("drag error: could not copy notes.txt: ");
    }));
}

TEST_F(DropCopyTest, WhatCannotBeCopiedIsRefusedAtTheDrop) {
    // A FIFO is neither a file nor a folder and is refused at the drop, as is a path that does not
    // exist.
    ASSERT_EQ(::mkfifo(QFile::encodeName(source("pipe")).constData(), 0600), 0);
    EXPECT_TRUE(dropFiles({source("pipe"), source("missing.txt")}).empty());
    EXPECT_TRUE(m_store->items().empty());
    EXPECT_TRUE(added.empty());
    // Refusal happens before any copy is started, so nothing is in flight.
    EXPECT_EQ(m_receiver->copiesInFlight(), 0u);
    EXPECT_EQ(m_log.lines(),
              (std::vector<QString>{
                  "drag error: could not copy pipe: it is neither a file nor a folder",
                  "drag error: could not copy missing.txt: it is neither a file nor a folder"}));
}

TEST_F(DropCopyTest, AnItemRemovedOrAReceiverGoneWhileCopyingHearsNothingMore) {
    const QString path = writeSource("gone.txt", "soon gone");
    const std::vector<Item> placeholders = dropFiles({path});
    // Removing the placeholder while the worker copies means its completion updates nothing.
    m_store->remove(placeholders.front().id);
    ASSERT_TRUE(waitForCopies());
    EXPECT_TRUE(updated.empty());
    EXPECT_TRUE(m_store->items().empty());

    dropFiles({writeSource("later.txt", "later")});
    // Destroying the receiver before processing events keeps the later copy's result from reaching
    // updated.
    m_receiver.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(updated.empty());
}

} // namespace
