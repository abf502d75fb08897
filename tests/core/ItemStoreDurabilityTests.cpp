// The store under faults: the order of flushes and renames a power cut
// depends on, full disks, unreadable or damaged metadata, and what a crash
// leaves behind for the next start.
#include "TarvoCore/ContentHash.h"
#include "TarvoCore/DiskIO.h"
#include "TarvoCore/ItemStore.h"
#include "TarvoCore/Json.h"
#include "TarvoCore/StoreModes.h"

#include "support/DiskRecorder.h"
#include "support/EventLoopWait.h"
#include "support/ItemFactory.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

// PrintTo is declared inside Qt's namespace so googletest, which finds PrintTo by
// argument-dependent lookup, uses it for QString values in failed comparisons. The macros expand
// to nothing when Qt has no namespace.
QT_BEGIN_NAMESPACE
// Call lists print as text when they differ.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace tarvo;
using Call = DiskIO::Call;

namespace {

// Each test gets a fresh temporary folder, and the store's root is its "Items" entry, which the
// store creates when it opens.
class StoreDurabilityTest : public ::testing::Test {
protected:
    QString root() const { return m_dir.file("Items"); }

    // Turns a count of seconds since 1970 into the item's added date. test::makeFileItem receives
    // the store, so the item's file can sit in that store's item folder before add is called.
    Item fileItem(ItemStore& store, const QString& name, const QByteArray& bytes, double addedAt) {
        return test::makeFileItem(store, name, bytes, Date::fromSecondsSince1970(addedAt));
    }

    QStringList rootEntries(const QString& pattern) const {
        // Hidden and system entries are included because the store's own leftovers, ".removed.*"
        // and ".quarantined.*", begin with a dot.
        return QDir(root()).entryList({pattern}, QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    // Makes `path` look last changed `seconds` ago.
    static void age(const QString& path, qint64 seconds) {
        // Access and modification times are both set to the same whole second, counted back from
        // the current clock. ASSERT_EQ may be used here because the function returns void.
        const timespec then{::time(nullptr) - seconds, 0};
        const timespec times[2] = {then, then};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }

    test::TempDir m_dir;
};

} // namespace

// A fresh DiskRecorder captures every disk call made while it lives, and names appear with each
// identifier written as ID. Each case expects its own payload steps followed by the same metadata
// and index steps.
TEST_F(StoreDurabilityTest, AddMakesEveryStepDurableBeforeTheNext) {
    ItemStore store(root());
    const Item file = fileItem(store, "a.txt", "alpha", 1);
    Item folder;
    folder.id = QUuid::createUuid();
    m_dir.write("Items/" + json::uuidText(folder.id) + "/Photos/one.jpg", "1");
    m_dir.write("Items/" + json::uuidText(folder.id) + "/Photos/Trip/two.jpg", "2");
    folder.payload = ItemPayload::file("Photos");
    folder.state = ItemState::ready();
    folder.displayName = "Photos";
    folder.contentHash = ContentHash::ofPath(store.itemDirectory(folder.id) + "/Photos");

    // Each file is flushed before the rename that puts it in place, and each rename is followed by
    // a flush of its folder. This makes the new name itself durable before the next step begins.
    // The item's record goes first and the index last, so the index never lists a record that a
    // power cut could lose.
    const std::vector<QString> metadataAndIndex{
        "write item.json",
        "flushFile item.json",
        "rename .item.json.ID.tmp -> item.json",
        "flushFolder ID",
        "write tarvo.json",
        "flushFile tarvo.json",
        "rename .tarvo.json.ID.tmp -> tarvo.json",
        "flushFolder Items",
    };
    // Pairs a case name with the item to add and the payload calls expected before the shared
    // tail.
    struct Case {
        const char* name;
        Item item;
        std::vector<QString> payload;
    };
    // In the folder case, Trip's file and then Trip are flushed before one.jpg and Photos, which
    // are flushed before the item folder ID. Each folder is flushed only after everything inside
    // it.
    const Case cases[] = {
        {"a file is flushed with its folder",
         file,
         {"open a.txt", "flushFile a.txt", "flushFolder ID"}},
        {"a folder by each of its files and folders, inner ones first",
         folder,
         {"open two.jpg", "flushFile two.jpg", "flushFolder Trip", "open one.jpg",
          "flushFile one.jpg", "flushFolder Photos", "flushFolder ID"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::DiskRecorder disk;
        // Both cases run against the same store, so the folder item is added after the file item
        // is already on the shelf.
        ASSERT_TRUE(store.add(c.item).is<ItemStore::AddResult::Added>());
        std::vector<QString> expected = c.payload;
        expected.insert(expected.end(), metadataAndIndex.begin(), metadataAndIndex.end());
        EXPECT_EQ(disk.calls(), expected);
    }
}

TEST_F(StoreDurabilityTest, RemovalRenamesAsideBeforeTheIndexAndDeletesAfterTheGrace) {
    // The second constructor argument is the grace period. At 0.2 the folder set aside should
    // disappear shortly, without the test waiting long.
    ItemStore store(root(), 0.2);
    const Item a = fileItem(store, "a.txt", "alpha", 1);
    store.add(a);
    test::DiskRecorder disk;
    store.remove(a.id);
    // The item folder is renamed aside and that rename is flushed before the index stops listing
    // the item, so the index never names a folder that has already moved.
    EXPECT_EQ(disk.calls(), (std::vector<QString>{
                                "rename ID -> .removed.ID.ID",
                                "flushFolder Items",
                                "write tarvo.json",
                                "flushFile tarvo.json",
                                "rename .tarvo.json.ID.tmp -> tarvo.json",
                                "flushFolder Items",
                            }));
    EXPECT_FALSE(QFileInfo::exists(store.itemDirectory(a.id)));
    EXPECT_EQ(rootEntries(".removed.*").size(), 1) << "kept for undo";
    // Events are run until the predicate holds. waitForDeletions is called inside the predicate so
    // that a deletion scheduled on the event loop has finished before the folder is counted.
    test::runEventsUntil([&] {
        store.waitForDeletions();
        return rootEntries(".removed.*").isEmpty();
    });
    EXPECT_TRUE(rootEntries(".removed.*").isEmpty()) << "gone after the grace period";
}

TEST_F(StoreDurabilityTest, RemovedItemComesBackWithItsFolderWithinTheGrace) {
    ItemStore store(root());
    const Item a = fileItem(store, "a.txt", "alpha", 1);
    store.add(a);
    store.remove(a.id);
    // Within the grace period, putBack renames the folder back. A fresh store on the same root
    // sees the item as it was.
    ASSERT_TRUE(store.putBack(a).is<ItemStore::AddResult::Added>());
    EXPECT_EQ(m_dir.read("Items/" + json::uuidText(a.id) + "/a.txt"), "alpha");
    EXPECT_TRUE(rootEntries(".removed.*").isEmpty());
    EXPECT_EQ(ItemStore(root()).items(), std::deque<Item>{a});

    // With a grace of 0 and the deletions waited for, the folder is gone. putBack then reports
    // Failed and leaves the shelf empty instead of listing an item with no files.
    ItemStore impatient(m_dir.file("Other"), 0);
    const Item b = fileItem(impatient, "b.txt", "bravo", 1);
    impatient.add(b);
    impatient.remove(b.id);
    impatient.waitForDeletions();
    const auto result = impatient.putBack(b);
    ASSERT_TRUE(result.is<ItemStore::AddResult::Failed>());
    EXPECT_TRUE(impatient.items().empty());
}

TEST_F(StoreDurabilityTest, EvictionRemovesInOnePassAndWritesTheIndexOnce) {
    ItemStore store(root());
    std::vector<QUuid> old;
    for (int i = 0; i < 6; ++i) {
        // The items were added at 100 through 105 seconds. With now = 1000 and a maximum age of
        // 896, the cut-off is 104, so only the four added at 100–103 are too old.
        const Item item = fileItem(store, "f.txt", QByteArray::number(i), 100 + i);
        store.add(item);
        if (i < 4)
            old.push_back(item.id);
    }
    test::DiskRecorder disk;
    const std::vector<QUuid> removed = store.evictExpired(Date::fromSecondsSince1970(1000), 896);
    // The shelf keeps the newest first, so the removals come back as 103, 102, 101, 100, which is
    // the reverse of the order they were collected in.
    EXPECT_EQ(removed, std::vector<QUuid>(old.rbegin(), old.rend())) << "in shelf order";
    // All four renames come before a single flush of Items and a single index write. The index is
    // not rewritten once for each item.
    std::vector<QString> expected(4, "rename ID -> .removed.ID.ID");
    expected.insert(expected.end(),
                    {"flushFolder Items", "write tarvo.json", "flushFile tarvo.json",
                     "rename .tarvo.json.ID.tmp -> tarvo.json", "flushFolder Items"});
    EXPECT_EQ(disk.calls(), expected);
    EXPECT_EQ(ItemStore(root()).items().size(), 2u);
}

// A power cut at every point of a removal, with the store writing in the
// foreground and in the background: from the cut on nothing reaches the disk,
// and a rename whose folder was not flushed after it is lost as well. A
// removal the shelf showed done never comes back once its flush was made,
// before the call returns in the foreground, on the writer in the
// background, where a cut before that flush may bring the item back whole;
// one the disk refused is undone and the item stays where it was.
TEST_F(StoreDurabilityTest, RemovalShownDoneSurvivesAPowerCutAtAnyPoint) {
    // Each pass uses its own root, named from the mode and the cut point, for example "cut-1-3".
    // Calls from number `cut` onward fail with EIO, so cut 0 fails the very first call.
    for (const bool background : {false, true}) {
        for (std::size_t cut = 0; cut <= 6; ++cut) {
            SCOPED_TRACE((background ? "background, cut at call " : "foreground, cut at call ") +
                         std::to_string(cut));
            const QString r = m_dir.file(QStringLiteral("cut-%1-%2").arg(background).arg(cut));
            Item a, b;
            bool removed = false;
            std::vector<QString> reached;
            {
                // The store lives in this block so that it is destroyed before the root is
                // reopened. A store left open could otherwise hide what actually reached the disk.
                ItemStore store(r);
                store.setWritesInBackground(background);
                a = fileItem(store, "a.txt", "alpha", 1);
                b = fileItem(store, "b.txt", "bravo", 2);
                ASSERT_TRUE(store.add(a).is<ItemStore::AddResult::Added>());
                ASSERT_TRUE(store.add(b).is<ItemStore::AddResult::Added>());
                // The adds' own writes are finished before recording starts, so the first recorded
                // call belongs to the removal.
                store.waitForWrites();
                test::DiskRecorder disk;
                test::RecordingLogSink log;
                disk.failFrom(cut, EIO);
                const bool reported = store.remove(a.id);
                // Whether the removal was shown is read from the shelf itself and must agree with
                // what remove returned.
                removed = !store.item(a.id).has_value();
                EXPECT_EQ(reported, removed);
                if (!removed) {
                    // b was added after a, so a shelf that undid the removal lists b, a.
                    EXPECT_EQ(test::itemIds(store), (std::vector<QUuid>{b.id, a.id}))
                        << "undone where it stood";
                }
                store.waitForWrites();
                const std::vector<QString> calls = disk.calls();
                // Only calls made before the cut reached the disk. With cut 4 and six calls
                // recorded, reached keeps calls 0–3.
                reached.assign(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(
                                                                  std::min(cut, calls.size())));
            }
            // The worst a power cut does to a rename that was never flushed.
            const auto renamed = std::find(reached.begin(), reached.end(),
                                           QStringLiteral("rename ID -> .removed.ID.ID"));
            // The rename counts as durable only if a later call in reached flushed the root
            // folder. The root is named by its last path component, as the recorder writes it.
            const bool flushed =
                renamed != reached.end() && std::find(renamed, reached.end(),
                                                      QStringLiteral("flushFolder ") +
                                                          QFileInfo(r).fileName()) != reached.end();
            const QStringList aside =
                QDir(r).entryList({".removed.*"}, QDir::Dirs | QDir::Hidden | QDir::System);
            // A rename that was never flushed is treated as lost, by moving the set-aside folder
            // back under the item's id before the store reopens. With cut 1, reached holds only
            // the rename, so flushed is false and the folder goes back.
            if (!flushed && !aside.isEmpty()) {
                ASSERT_TRUE(QDir(r).rename(aside.front(), json::uuidText(a.id)));
            }

            const std::vector<QUuid> after = test::itemIds(ItemStore(r));
            // b was never touched by the removal and must load in every case.
            EXPECT_TRUE(std::find(after.begin(), after.end(), b.id) != after.end());
            const bool back = std::find(after.begin(), after.end(), a.id) != after.end();
            // In the foreground, a removal shown done must stay removed. In the background, this
            // holds only once the flush of the rename is among the calls that reached the disk.
            if (removed && (!background || flushed)) {
                EXPECT_FALSE(back) << "shown removed, back after the cut";
            }
            if (back) {
                // If a comes back, its file must be complete and not a half-removed copy.
                QFile file(*a.payloadURL(r));
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                EXPECT_EQ(file.readAll(), "alpha") << "back whole";
            }
        }
    }
}

// A full disk, a failing device: whichever write fails, the add fails and
// neither the shelf nor what a restart shows has changed.
TEST_F(StoreDurabilityTest, AddThatCannotBeMadeDurableTakesNothing) {
    struct Case {
        const char* name;
        Call call;
        const char* path;
        int code;
    };
    // Each case fails the first matching call: a kind of call, a fragment of the path it names,
    // and the errno returned.
    const Case cases[] = {
        {"disk full writing item.json", Call::write, "item.json", ENOSPC},
        {"disk full writing the index", Call::write, "tarvo.json", ENOSPC},
        {"the payload cannot be flushed", Call::flushFile, "a.txt", EIO},
        {"item.json cannot be flushed", Call::flushFile, "item.json", EIO},
        {"the index cannot be renamed", Call::rename, ".tmp", EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString r = m_dir.file(QString::fromLatin1(c.name));
        ItemStore store(r);
        Item kept;
        kept.id = QUuid::createUuid();
        kept.payload = ItemPayload::text("kept");
        kept.state = ItemState::ready();
        kept.contentHash = ContentHash::ofString("kept");
        // An item already on the shelf shows that a failed add leaves the shelf unchanged, not
        // merely empty.
        ASSERT_TRUE(store.add(kept).is<ItemStore::AddResult::Added>());

        Item item;
        item.id = QUuid::createUuid();
        // The payload is written into the new item's folder before add is called, as a dropped
        // file would be.
        m_dir.write(QString::fromLatin1(c.name) + "/" + json::uuidText(item.id) + "/a.txt", "a");
        item.payload = ItemPayload::file("a.txt");
        item.state = ItemState::ready();
        item.contentHash = ContentHash::ofString("a");

        test::DiskRecorder disk;
        disk.fail(c.call, QString::fromLatin1(c.path), c.code);
        test::RecordingLogSink log;
        const auto result = store.add(item);
        EXPECT_TRUE(result.is<ItemStore::AddResult::Failed>());
        EXPECT_EQ(test::itemIds(store), std::vector<QUuid>{kept.id});
        // One failure gives exactly one log line.
        EXPECT_EQ(log.lines().size(), 1u);
        // A fresh store on the same root shows what survived on disk, which must also be only the
        // kept item.
        EXPECT_EQ(test::itemIds(ItemStore(r)), std::vector<QUuid>{kept.id});
    }
}

// Metadata that cannot be read never takes the item's files with it: the
// folder is set aside whole and logged, and the rest of the shelf loads.
TEST_F(StoreDurabilityTest, UnreadableMetadataSetsTheFolderAsideWithItsFiles) {
    struct Case {
        const char* name;
        // damage receives the damaged item's folder and the recorder, so a case can either change
        // the files or make a later call fail.
        std::function<void(const QString& folder, test::DiskRecorder&)> damage;
        const char* reason;
    };
    const QUuid stranger = QUuid::createUuid();
    const Case cases[] = {
        {"no item.json", [](const QString& f, auto&) { QFile::remove(f + "/item.json"); },
         "could not open “item.json”: No such file or directory"},
        {"not JSON",
         [](const QString& f, auto&) {
             QFile file(f + "/item.json");
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             // A truncated object that is not valid JSON.
             file.write("{\"id\":");
         },
         nullptr},
        {"a wrong type",
         [](const QString& f, auto&) {
             QFile file(f + "/item.json");
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // Depends on the record containing the exact text "pinned":false. The replacement
             // gives that field a string value.
             QByteArray bytes = file.readAll().replace("\"pinned\":false", "\"pinned\":\"no\"");
             // The file is truncated and rewound before writing, so the shorter or longer bytes
             // replace the whole file.
             file.resize(0);
             file.seek(0);
             file.write(bytes);
         },
         "Expected to decode Bool but found a string instead. (at pinned)"},
        {"another item's id",
         [stranger](const QString& f, auto&) {
             QFile file(f + "/item.json");
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             QByteArray bytes = file.readAll();
             const QString id = QFileInfo(f).fileName();
             // Every occurrence of the folder's own id in the record is replaced with another id,
             // so the record claims to be a different item than its folder.
             bytes.replace(id.toUtf8(), json::uuidText(stranger).toUtf8());
             file.resize(0);
             file.seek(0);
             file.write(bytes);
         },
         nullptr},
        {"permission denied",
         [](const QString& f, test::DiskRecorder& disk) {
             // Instead of changing the file, the store's own open of "<folder>/item.json" fails
             // with EACCES.
             disk.fail(Call::open, QFileInfo(f).fileName() + "/item.json", EACCES);
         },
         "could not open “item.json”: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString r = m_dir.file(QString::fromLatin1(c.name));
        Item kept, damaged;
        {
            ItemStore store(r);
            kept.id = QUuid::createUuid();
            kept.state = ItemState::ready();
            damaged.id = QUuid::createUuid();
            // The payload must exist in the item's folder before add is called, so it is written
            // first.
            m_dir.write(QString::fromLatin1(c.name) + "/" + json::uuidText(damaged.id) + "/d.txt",
                        "precious");
            damaged.payload = ItemPayload::file("d.txt");
            damaged.state = ItemState::ready();
            damaged.contentHash = ContentHash::ofString("precious");
            kept.payload = ItemPayload::text("kept");
            kept.contentHash = ContentHash::ofString("kept");
            ASSERT_TRUE(store.add(kept).is<ItemStore::AddResult::Added>());
            ASSERT_TRUE(store.add(damaged).is<ItemStore::AddResult::Added>());
        }
        test::DiskRecorder disk;
        c.damage(r + "/" + json::uuidText(damaged.id), disk);
        test::RecordingLogSink log;
        ItemStore store(r);
        EXPECT_EQ(test::itemIds(store), std::vector<QUuid>{kept.id});
        // The damaged folder is renamed to ".quarantined.<id>." followed by a suffix, so exactly
        // one match is expected.
        const QStringList aside = QDir(r).entryList(
            {".quarantined." + json::uuidText(damaged.id) + ".*"}, QDir::Dirs | QDir::Hidden);
        ASSERT_EQ(aside.size(), 1);
        // The payload must still be readable inside the set-aside folder, unchanged.
        QFile payload(r + "/" + aside.first() + "/d.txt");
        ASSERT_TRUE(payload.open(QIODevice::ReadOnly));
        EXPECT_EQ(payload.readAll(), "precious");
        ASSERT_EQ(log.lines().size(), 1u);
        // The log line begins with the item's id. Where a case gives a reason, the line must also
        // end with that exact text.
        EXPECT_TRUE(log.lines().front().startsWith("core error: set item " +
                                                   json::uuidText(damaged.id) + " aside as "))
            << log.lines().front().toStdString();
        // Cases whose message is not fixed leave reason null, and only the start of the line is
        // checked.
        if (c.reason) {
            EXPECT_TRUE(log.lines().front().endsWith(QString::fromUtf8(c.reason)))
                << log.lines().front().toStdString();
        }
        // Loaded again, it stays aside and nothing else is touched.
        EXPECT_EQ(test::itemIds(ItemStore(r)), std::vector<QUuid>{kept.id});
        // A second load finds no new quarantine folder, so the one already set aside is not
        // treated as damaged again.
        EXPECT_EQ(QDir(r).entryList({".quarantined.*"}, QDir::Dirs | QDir::Hidden).size(), 1);
    }
}

TEST_F(StoreDurabilityTest, StartFinishesWhatACrashLeft) {
    Item listed, adoptable, lookalike;
    QString stale, fresh, staleInside, userTmp, orphanEmpty, orphanYoung;
    // This name matches the form the store uses for its own temporaries, a dot, a name, an id and
    // ".tmp". It is given to an item's payload file, so the start-up sweep must tell an item's
    // file apart from its own leftovers.
    const QString lookalikeName = ".draft." + json::uuidText(QUuid::createUuid()) + ".tmp";
    {
        ItemStore store(root());
        listed = fileItem(store, "l.txt", "listed", 300);
        store.add(listed);
        // A dropped file that happens to be named like one of ours.
        lookalike = fileItem(store, lookalikeName, "mine", 250);
        store.add(lookalike);
        // Made old enough that an age check alone would remove it.
        age(*lookalike.payloadURL(root()), 2 * 3600);
        // An item whose add was cut after "item.json" and before the index.
        adoptable = fileItem(store, "o.txt", "orphan", 200);
        const QString folder = store.itemDirectory(adoptable.id);
        QFile meta(folder + "/item.json");
        ASSERT_TRUE(meta.open(QIODevice::WriteOnly));
        meta.write(json::write(adoptable.toJson()));
        meta.close();
        age(folder, 2 * 86400);
    }
    const QString id = json::uuidText(QUuid::createUuid());
    // A ".removed" folder with content, as a deletion cut short would leave it.
    m_dir.write("Items/.removed." + id + "." + id + "/big.bin", "half deleted");
    // Two temporary index files differ only in age, 7200 s against 600 s. The stale one must go
    // and the fresh one must stay, so the sweep's age limit falls between these two ages.
    stale = m_dir.write("Items/.tarvo.json." + id + ".tmp", "{");
    age(stale, 2 * 3600);
    fresh = m_dir.write("Items/.tarvo.json." + json::uuidText(QUuid::createUuid()) + ".tmp", "{");
    age(fresh, 600);
    // A stale temporary record inside a listed item's folder is swept as well.
    staleInside =
        m_dir.write("Items/" + json::uuidText(listed.id) + "/.item.json." + id + ".tmp", "{");
    age(staleInside, 2 * 3600);
    // An old file that does not follow the store's temporary naming is not the store's to delete.
    userTmp = m_dir.write("Items/notes.tmp", "mine");
    age(userTmp, 2 * 3600);
    // An id-named folder with no record, aged two days, is removed. An identical one that was just
    // written stays.
    orphanEmpty = m_dir.write("Items/" + json::uuidText(QUuid::createUuid()) + "/part.bin", "p");
    age(QFileInfo(orphanEmpty).path(), 2 * 86400);
    orphanYoung = m_dir.write("Items/" + json::uuidText(QUuid::createUuid()) + "/part.bin", "p");

    ItemStore store(root());
    store.waitForDeletions();
    // lookalike (added at 250) was added after listed, so it stands at the front. The orphan is
    // adopted at the end.
    EXPECT_EQ(test::itemIds(store), (std::vector<QUuid>{lookalike.id, listed.id, adoptable.id}))
        << "adopted at the end";
    // Adoption is written to the index, so a second start shows the same order.
    EXPECT_EQ(test::itemIds(ItemStore(root())),
              (std::vector<QUuid>{lookalike.id, listed.id, adoptable.id}));
    EXPECT_TRUE(QFileInfo::exists(*lookalike.payloadURL(root()))) << "an item's own file stays";
    EXPECT_TRUE(rootEntries(".removed.*").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_FALSE(QFileInfo::exists(staleInside));
    EXPECT_TRUE(QFileInfo::exists(userTmp)) << "not of our naming";
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(orphanEmpty).path()));
    EXPECT_TRUE(QFileInfo::exists(orphanYoung)) << "perhaps a drop still being copied";
}

// With umask 022 another user could read the index and every record where
// the home folder is open to them: the store's folders and records are the
// user's alone, new or old. The items' own files keep the modes they came
// with, since whatever copies one out by its address takes them along.
TEST_F(StoreDurabilityTest, TheStoreIsTheUsersAloneAndItsFilesKeepTheirModes) {
    // With umask 022, new files would be readable by group and others unless the store sets their
    // modes. The previous mask is restored at the end.
    const mode_t before = ::umask(022);
    const auto mode = [](const QString& path) {
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        return st.st_mode & 07777;
    };
    Item text;
    {
        ItemStore store(root());
        text = test::addTextItem(store, "secret", Date::fromSecondsSince1970(1));
    }
    EXPECT_EQ(mode(root()), 0700u);
    EXPECT_EQ(mode(root() + "/tarvo.json"), 0600u);
    EXPECT_EQ(mode(root() + "/" + json::uuidText(text.id)), 0700u);
    EXPECT_EQ(mode(root() + "/" + json::uuidText(text.id) + "/item.json"), 0600u);

    // A store from before, whose files were all tightened to the owner alone:
    // its records stay so, its items' files get ordinary modes back.
    const QString marker = root() + "/" + StoreModes::markerName;
    // Removing the marker makes the next open treat the root as a store from before the marker
    // existed.
    ASSERT_TRUE(QFile::exists(marker)) << "a new store starts out keeping modes";
    ASSERT_TRUE(QFile::remove(marker));
    const QString folder = root() + "/" + json::uuidText(text.id);
    const QString id = json::uuidText(text.id);
    const QString payload = m_dir.write("Items/" + id + "/old.txt", "o");
    const QString script = m_dir.write("Items/" + id + "/run.sh", "r");
    const QString inner = m_dir.write("Items/" + id + "/dropped/inner.txt", "i");
    const QString chosen = m_dir.write("Items/" + id + "/group.txt", "g");
    // These modes stand for an older store. The payload, script and inner file were tightened to
    // the owner. chosen was already group-readable, and the index and record are too open.
    for (const auto& [path, m] :
         std::vector<std::pair<QString, mode_t>>{{root(), 0755},
                                                 {folder, 0775},
                                                 {payload, 0600},
                                                 {script, 0700},
                                                 {inner, 0600},
                                                 {chosen, 0640},
                                                 {root() + "/tarvo.json", 0666},
                                                 {folder + "/item.json", 0644}})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), m), 0);
    {
        ItemStore store(root());
        // The root is tightened as soon as the store opens, before any record is read.
        EXPECT_EQ(mode(root()), 0700u) << "before anything is read";
        store.waitForDeletions();
    }
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(folder + "/dropped"), 0700u);
    // Files tightened to the owner get read access back for group and others: 0600 becomes 0644,
    // and 0700 becomes 0755.
    EXPECT_EQ(mode(payload), 0644u);
    EXPECT_EQ(mode(script), 0755u) << "the owner may still run it";
    EXPECT_EQ(mode(inner), 0644u);
    EXPECT_EQ(mode(chosen), 0640u) << "not tightened by us: left as it is";
    EXPECT_EQ(mode(root() + "/tarvo.json"), 0600u);
    EXPECT_EQ(mode(folder + "/item.json"), 0600u);

    // Given back once: a file that came owner-only keeps it at later starts.
    ASSERT_EQ(::chmod(QFile::encodeName(payload).constData(), 0600), 0);
    {
        ItemStore store(root());
        store.waitForDeletions();
    }
    EXPECT_EQ(mode(payload), 0600u);
    ::umask(before);
}

TEST_F(StoreDurabilityTest, SaveRewritesOnlyWhatDiffers) {
    ItemStore store(root());
    std::vector<Item> items;
    for (int i = 0; i < 3; ++i) {
        // Three items on the shelf, so save has records to skip.
        items.push_back(fileItem(store, "f.txt", QByteArray::number(i), i));
        store.add(items.back());
    }
    const QString damaged = store.itemDirectory(items[1].id) + "/item.json";
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Only items[1]'s record now differs from what the shelf holds.
    file.write("{}");
    file.close();

    test::DiskRecorder disk;
    store.save();
    std::vector<QString> writes;
    // Only write calls are kept. Flushes and renames follow each write and are checked by the
    // other tests.
    for (const QString& call : disk.calls()) {
        if (call.startsWith("write "))
            writes.push_back(call);
    }
    EXPECT_EQ(writes, (std::vector<QString>{"write item.json", "write tarvo.json"}));
    // A reopened store matches the in-memory shelf, so the repaired record holds the whole item.
    EXPECT_EQ(ItemStore(root()).items(), store.items());
}
