/*
 * Drives a TarvoController built by the fixture's makeController through start, open, landing,
 * drag, restart and stop. It then checks the controller's state, its panel, view, thumbnails,
 * destination log and item store. Delayed work sits on the simulated m_shell.clock, and the tests
 * treat clock.advance as running whatever falls due, so notice lifetimes and retract delays are
 * pinned to a tenth of a second. Thumbnails come back asynchronously and are awaited with
 * runEventsUntil, which pumps the event loop until its predicate holds. Several tests put items
 * straight into controller->store() and then pass them to itemsArrived, the path by which a
 * landing reaches the view.
 */
#include "ShellFixture.h"

#include "TarvoCore/ItemStore.h"
#include "TarvoCore/L10n.h"
#include "TarvoDrag/DropReceiver.h"
#include "TarvoPlatform/MimePasteboard.h"
#include "ItemLayer.h"
#include "TarvoPanel.h"
#include "TarvoView.h"
#include "ThumbnailProvider.h"

#include "support/EventLoopWait.h"
#include "support/ItemFactory.h"
#include "support/PaintCounter.h"
#include "support/RecordingLogSink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>

#include <gtest/gtest.h>

#include <algorithm>

namespace tarvo::test {
namespace {

// Joins GoogleTest's fixture with ControllerFixture, which supplies makeController, m_shell, m_dir
// and m_preferences to the tests below.
class ControllerTest : public ::testing::Test, protected ControllerFixture {};

TEST_F(ControllerTest, StartsHiddenWithThePanelOrderedOut) {
    auto controller = makeController();
    controller->start();
    // start() alone leaves the controller hidden; in the tests below the panel shows only after
    // openTarvo or a drag seen by the monitor.
    EXPECT_EQ(controller->state(), TarvoState::hidden);
    EXPECT_FALSE(controller->panel().isPanelVisible());
}

TEST_F(ControllerTest, NoDelayedActionOutlivesTheController) {
    auto controller = makeController();
    controller->start();
    // Together these calls leave work on the simulated clock, and exactly one piece of it is
    // counted by the controller as a plain delay.
    controller->openTarvo();
    controller->undoLastDrop();
    controller->showTransientNotice(QStringLiteral("Saved"), false);
    controller->settleAfterDrag();
    ASSERT_GT(m_shell.clock.pendingCount(), 0u);
    ASSERT_EQ(controller->pendingPlainDelays(), 1u);

    // Destroying the controller must withdraw everything it scheduled, so the clock's pending
    // count drops to zero.
    controller.reset();
    EXPECT_EQ(m_shell.clock.pendingCount(), 0u);
    m_shell.clock.advance(60); // nothing left to run into a controller that is gone
}

TEST_F(ControllerTest, TheUndoNoticeClearsAfterThreeSecondsUnlessReplaced) {
    auto controller = makeController();
    controller->start();
    // With nothing dropped yet, undoLastDrop still posts a notice; its text is kept to compare
    // against later.
    controller->undoLastDrop();
    const std::optional<QString> undoText = controller->view().notice();
    ASSERT_TRUE(undoText);
    // 2.9 s plus 0.1 s puts the clock exactly on a 3 s lifetime: just before it the text is still
    // shown, at it the notice is gone and no plain delay is left.
    m_shell.clock.advance(2.9);
    EXPECT_EQ(controller->view().notice(), undoText);
    m_shell.clock.advance(0.1);
    EXPECT_EQ(controller->view().notice(), std::nullopt);
    EXPECT_EQ(controller->pendingPlainDelays(), 0u);

    // Second round: undo at t, replace the notice at t + 1, look at t + 3, when the undo notice's
    // own expiry falls due; the replacing text survives, so that expiry clears only the notice it
    // set.
    controller->undoLastDrop();
    m_shell.clock.advance(1);
    controller->view().setNotice(QStringLiteral("Copied"));
    m_shell.clock.advance(2);
    EXPECT_EQ(controller->view().notice(), QStringLiteral("Copied"));
}

TEST_F(ControllerTest, LandedItemsGetTheirPicturesAndARemovedItemsPictureIsForgotten) {
    auto controller = makeController();
    controller->start();
    const Item first =
        addTextItem(controller->store(), QStringLiteral("hello"), m_shell.clock.now());
    // The picture is made asynchronously, so it is awaited by pumping events instead of being read
    // straight away.
    controller->itemsArrived({first});
    EXPECT_TRUE(
        test::runEventsUntil([&] { return controller->view().thumbnail(first.id).has_value(); }));

    const Item second =
        addTextItem(controller->store(), QStringLiteral("again"), m_shell.clock.now());
    controller->itemsArrived({second});
    EXPECT_TRUE(
        test::runEventsUntil([&] { return controller->view().thumbnail(second.id).has_value(); }));

    // A removed item's picture is forgotten.
    controller->tarvoViewDidRequestRemovalOf(controller->view(), {first.id});
    // Removal through the view's delegate call drops the cache entry at once, without any event
    // pass.
    EXPECT_FALSE(controller->thumbnails().cached(first));
    // clearTarvo empties the shelf and forgets the remaining item's cached picture the same way.
    controller->clearTarvo();
    EXPECT_FALSE(controller->thumbnails().cached(second));
}

// A picture received the way browsers hand one over shows while its file is
// still arriving; once the item is ready its picture is made again from the
// whole file, while the tile is on show.
TEST_F(ControllerTest, APictureMadeWhileTheItemReceivedIsMadeAgainOnceItIsReady) {
    auto controller = makeController();
    controller->start();
    controller->openTarvo();
    // The stored bytes are not an image yet; the early thumbnail is captured so that a later one
    // can be told apart from it.
    Item item = test::makeFileItem(controller->store(), QStringLiteral("photo.png"),
                                   "not yet a picture", m_shell.clock.now(), true);
    // The item is marked receiving before it is added, so the store and the view first meet it in
    // mid-arrival.
    item.state = ItemState::receiving();
    controller->store().add(item);
    controller->itemsArrived({item});
    ASSERT_TRUE(
        test::runEventsUntil([&] { return controller->view().thumbnail(item.id).has_value(); }));
    const QImage early = *controller->view().thumbnail(item.id);

    // The whole file arrives: a 64×64 solid red PNG overwrites the stored payload, then the item
    // turns ready in the store and the receiver hears of the update.
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(*item.payloadURL(controller->store().root()), "PNG"));
    item.state = ItemState::ready();
    controller->store().update(item);
    controller->receiver().onItemUpdated(item);
    // Waits until the tile's picture differs from the early one, which shows it was made again.
    EXPECT_TRUE(test::runEventsUntil([&] {
        const std::optional<QImage> now = controller->view().thumbnail(item.id);
        return now && *now != early;
    }));
    const QImage made = *controller->view().thumbnail(item.id);
    // For a 64×64 source the middle sample is at (32, 32) of whatever size the picture ended up;
    // red there proves the new picture came from the written file.
    EXPECT_EQ(made.pixelColor(made.width() / 2, made.height() / 2), QColor(Qt::red));
}

// A folder's picture already shows a folder: its tile has no type badge,
// while a file without an extension still shows "FILE".
TEST_F(ControllerTest, AStoredFolderShowsNoTypeBadge) {
    auto controller = makeController();
    controller->start();
    Item folder =
        test::makeFileItem(controller->store(), QStringLiteral("Photos"), "x", m_shell.clock.now());
    // The item is built as a file, then its stored payload is swapped for a directory with a
    // subfolder before the store sees it, so the store holds a folder.
    const QString stored = *folder.payloadURL(controller->store().root());
    ASSERT_TRUE(QFile::remove(stored));
    ASSERT_TRUE(QDir().mkpath(stored + QStringLiteral("/inner")));
    ASSERT_TRUE(controller->store().add(folder).is<ItemStore::AddResult::Added>());
    // Makefile has no extension either, so the two tiles differ only in being a folder or a file.
    const Item plain = test::addFileItem(controller->store(), QStringLiteral("Makefile"), "all:\n",
                                         false, m_shell.clock.now());
    controller->itemsArrived({folder, plain});
    TarvoView& view = controller->view();
    ASSERT_TRUE(test::runEventsUntil([&] {
        return view.thumbnail(folder.id).has_value() && view.thumbnail(plain.id).has_value();
    }));
    ASSERT_NE(view.itemLayer(folder.id), nullptr);
    ASSERT_NE(view.itemLayer(plain.id), nullptr);
    // The folder tile has empty type text and a fully transparent badge, while the plain file
    // falls back to FILE.
    EXPECT_EQ(view.itemLayer(folder.id)->typeText(), QString());
    EXPECT_EQ(view.itemLayer(folder.id)->typeBadge->opacity(), 0);
    EXPECT_EQ(view.itemLayer(plain.id)->typeText(), QStringLiteral("FILE"));
}

// A dropped folder's tile never wears the "FILE" badge, from the frame its
// placeholder first appears in, before any picture came, and again after a
// restart, when the shelf is read back from the disk.
TEST_F(ControllerTest, ADroppedFolderShowsNoTypeBadgeBeforeItsPictureComes) {
    // A real folder outside the store, given a subfolder so the copy has a tree to walk.
    const QString dropped = m_dir.file("Desktop/Album");
    ASSERT_TRUE(QDir().mkpath(dropped + QStringLiteral("/inner")));
    QUuid id;
    {
        auto controller = makeController();
        controller->start();
        controller->openTarvo();
        TarvoView& view = controller->view();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(dropped)});
        // The folder is dropped through the same pasteboard path the view uses, at the origin, and
        // the drop must be taken.
        ASSERT_TRUE(controller->tarvoView(view, MimePasteboard(data), QPointF()));
        ASSERT_EQ(controller->store().items().size(), 1u);
        id = controller->store().items().front().id;
        ASSERT_NE(view.itemLayer(id), nullptr);
        // Checked before any events run: the placeholder layer exists but has no picture, so the
        // badge rule cannot depend on the picture.
        ASSERT_FALSE(view.thumbnail(id).has_value());
        EXPECT_EQ(view.itemLayer(id)->typeText(), QString());
        EXPECT_EQ(view.itemLayer(id)->typeBadge->opacity(), 0);
        ASSERT_TRUE(test::runEventsUntil([&] {
            const std::optional<Item> item = controller->store().item(id);
            return item && item->state.isReady();
        }));
        EXPECT_EQ(view.itemLayer(id)->typeText(), QString()) << "the copy is done";
        // The workers are drained and the store saved explicitly, so that the second controller
        // reads a finished item back from disk.
        controller->thumbnails().waitForWorkers();
        controller->store().save();
    }
    auto controller = makeController();
    controller->start();
    controller->openTarvo();
    TarvoView& view = controller->view();
    ASSERT_NE(view.itemLayer(id), nullptr);
    // After the restart the picture has not been made yet either, so the empty type text must come
    // from the stored item itself.
    ASSERT_FALSE(view.thumbnail(id).has_value());
    EXPECT_EQ(view.itemLayer(id)->typeText(), QString()) << "read back after a restart";
}

// A long shelf opens with pictures asked for the tiles near the view only;
// scrolling asks for the tiles that come.
TEST_F(ControllerTest, ALongShelfAsksForThePicturesOfTheTilesNearTheViewOnly) {
    auto controller = makeController();
    // 400 notes, far more than fit on screen, are stored before start so that the shelf opens
    // long.
    for (int i = 0; i < 400; ++i)
        addTextItem(controller->store(), QStringLiteral("note %1").arg(i), m_shell.clock.now());
    controller->start();
    controller->openTarvo();
    ASSERT_EQ(controller->view().items().size(), 400u);
    TarvoView& view = controller->view();
    // layerWindow gives the indices bounding the tiles near the view; the span last − first must
    // stay under 100 of the 400.
    const auto [first, last] = view.layerWindow();
    ASSERT_GT(last, first);
    EXPECT_LT(last - first, 100u);
    ASSERT_TRUE(test::runEventsUntil([&] { return view.tilesWithoutPictures().empty(); }));
    // With the workers drained and one event pass done, every answer has landed, so the memory
    // cache holds exactly one picture per windowed tile and none beyond.
    controller->thumbnails().waitForWorkers();
    QCoreApplication::processEvents();
    EXPECT_EQ(std::size_t(controller->thumbnails().memoryCount()), last - first);

    // Index 300 is expected to be outside that window, with no cached picture until revealItem
    // brings it into view.
    const Item far = view.items()[300];
    EXPECT_FALSE(controller->thumbnails().cached(far));
    view.revealItem(far.id);
    EXPECT_TRUE(test::runEventsUntil([&] { return view.thumbnail(far.id).has_value(); }));
}

// The shelf's first frame is drawn before any picture is asked for, so that
// neither the workers nor their answers hold it up; the pictures still come.
TEST_F(ControllerTest, TheShelfAsksForItsPicturesOnceItsFirstFrameIsOut) {
    auto controller = makeController();
    for (int i = 0; i < 30; ++i)
        addTextItem(controller->store(), QStringLiteral("note %1").arg(i), m_shell.clock.now());
    controller->start();
    TarvoView& view = controller->view();
    // The paint counter is attached before openTarvo so that the very first frame is counted.
    PaintCounter paints(&view);
    controller->openTarvo();
    const std::vector<Item> waiting = view.tilesWithoutPictures();
    ASSERT_FALSE(waiting.empty());
    // True once any waiting tile has a request in flight or already has its picture.
    const auto anyAsked = [&] {
        return std::any_of(waiting.begin(), waiting.end(), [&](const Item& item) {
            return controller->thumbnails().isInFlight(item.id) ||
                   view.thumbnail(item.id).has_value();
        });
    };
    // Right after openTarvo returns, no request has gone out.
    EXPECT_FALSE(anyAsked()) << "asked while the shelf opened";
    bool askedBeforeAPaint = false;
    EXPECT_TRUE(runEventsUntil([&] {
        // Latches true if a request is seen while the paint count is still zero; once a paint has
        // happened the flag can no longer turn on.
        askedBeforeAPaint = askedBeforeAPaint || (paints.count() == 0 && anyAsked());
        return view.tilesWithoutPictures().empty();
    }));
    EXPECT_FALSE(askedBeforeAPaint);
    EXPECT_GE(paints.count(), 1);
}

TEST_F(ControllerTest, AFirstStartSeedsTheDestinationLogWithDownloadsAboveDesktop) {
    const QString downloads = m_dir.file("home/Downloads");
    const QString desktop = m_dir.file("home/Desktop");
    ASSERT_TRUE(QDir().mkpath(downloads));
    ASSERT_TRUE(QDir().mkpath(desktop));
    {
        // First run in its own scope: with both folders present, the fresh log is seeded with
        // exactly two entries, Downloads first.
        auto controller = makeController();
        controller->start();
        const auto& entries = controller->destinations()->entries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].kind, RecentDestination::Kind::folder(downloads));
        EXPECT_EQ(entries[1].kind, RecentDestination::Kind::folder(desktop));
        // Projects is noted but never created on disk.
        controller->destinations()->noteFolder(m_dir.file("Projects"), m_shell.clock.now());
    }
    // The user's own folders stay, even one that has gone since.
    auto controller = makeController();
    controller->start();
    // After the restart the log holds the 2 seeded entries plus the noted one, 3, with the missing
    // Projects folder kept.
    EXPECT_EQ(controller->destinations()->entries().size(), 3u);
}

TEST_F(ControllerTest, AFirstStartWithoutADownloadsFolderOffersTheDesktopAlone) {
    ASSERT_TRUE(QDir().mkpath(m_dir.file("home/Desktop")));
    auto controller = makeController();
    // Only Desktop exists, so the seed has a single entry.
    controller->start();
    const auto& entries = controller->destinations()->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, RecentDestination::Kind::folder(m_dir.file("home/Desktop")));
}

TEST_F(ControllerTest, AgedItemsAreLoggedAndShowNoNotice) {
    {
        // A bare store on the same directory writes the items before any controller exists and
        // closes when the scope ends.
        ItemStore store(m_dir.file("Tarvo/Items"));
        // 8 × 86400 s makes this note eight days old, the other only one minute; start is expected
        // to drop the first alone.
        addTextItem(store, QStringLiteral("old"), m_shell.clock.now().addingSeconds(-8 * 86400));
        addTextItem(store, QStringLiteral("new"), m_shell.clock.now().addingSeconds(-60));
    }
    // The sink is made before start so that it catches the startup log lines.
    RecordingLogSink log;
    auto controller = makeController();
    controller->start();
    EXPECT_EQ(controller->store().items().size(), 1u);
    EXPECT_EQ(controller->view().notice(), std::nullopt);
    const auto lines = log.lines();
    // The aged-out count goes to the log as a core notice, and the view shows nothing.
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), QStringLiteral("core notice: aged out 1 items")),
        lines.end());
}

TEST_F(ControllerTest, ItemsTrimmedToTheStoresCapAreCountedInTheNoticeAtStart) {
    // Files that say they are large without taking the disk: three of 0.8 GB
    // are one too many for the 2 GB cap, and an item aged out is no part of
    // the count.
    const qint64 large = TarvoController::storeCapBytes * 4 / 10;
    {
        ItemStore store(m_dir.file("Tarvo/Items"));
        addTextItem(store, QStringLiteral("old"), m_shell.clock.now().addingSeconds(-8 * 86400));
        // Worked through: 4 items on disk; the 8-day-old note ages out, leaving 3 files of 0.4 ×
        // cap each, 1.2 × cap in all; dropping one leaves 0.8 × cap, so 2 items remain and the
        // notice counts 1 eviction, not the aged note.
        for (int i = 0; i < 3; ++i) {
            const Item item = addFileItem(store, QStringLiteral("big%1.bin").arg(i), "big", false,
                                          m_shell.clock.now().addingSeconds(-600 + i));
            QFile file(*item.payloadURL(store.root()));
            ASSERT_TRUE(file.resize(large));
        }
    }
    auto controller = makeController();
    controller->start();
    EXPECT_EQ(controller->store().items().size(), 2u);
    EXPECT_EQ(controller->view().notice(), L10n::evicted(1));
}

// Opened on purpose, an empty shelf shows its hint for 1.5 s: there is
// nothing else to look at.
TEST_F(ControllerTest, OpeningAnEmptyShelfRetractsAfterItsSettleTime) {
    auto controller = makeController();
    controller->start();
    // With nothing stored, the shelf rests and shows its empty hint.
    controller->openTarvo();
    EXPECT_EQ(controller->state(), TarvoState::resting);
    EXPECT_TRUE(controller->panel().isPanelVisible());
    EXPECT_TRUE(controller->view().showsEmptyHint());
    // Still resting at 1.4 s and hidden at 1.5 s: the retract delay for an empty shelf is 1.5 s.
    m_shell.clock.advance(1.4);
    EXPECT_EQ(controller->state(), TarvoState::resting);
    m_shell.clock.advance(0.1);
    EXPECT_EQ(controller->state(), TarvoState::hidden);
    // The island slides up out of sight before the window goes.
    EXPECT_TRUE(controller->view().isDisappearing());
    // The panel itself is gone 0.5 s later, once the slide has run.
    m_shell.clock.advance(0.5);
    EXPECT_FALSE(controller->panel().isPanelVisible());
}

TEST_F(ControllerTest, OpeningAShelfWithItemsFoldsIntoTheTabAfterFourPointEightSeconds) {
    auto controller = makeController();
    addTextItem(controller->store(), QStringLiteral("note"), m_shell.clock.now());
    controller->start();
    controller->openTarvo();
    // One stored note makes the wait longer: resting at 4.7 s, folded into the tab at 4.8 s.
    m_shell.clock.advance(4.7);
    EXPECT_EQ(controller->state(), TarvoState::resting);
    m_shell.clock.advance(0.1);
    EXPECT_EQ(controller->state(), TarvoState::tab);
    // toggleTarvo from the tab hides the shelf instead of opening it.
    controller->toggleTarvo();
    EXPECT_EQ(controller->state(), TarvoState::hidden);
}

TEST_F(ControllerTest, ADragShowsTheShelfTakingDropsOverTheWholePanel) {
    auto controller = makeController();
    controller->start();
    // A drag seen by the monitor at (640, 790), low on the screen, raises the shelf in the
    // dragging state.
    controller->dragMonitor(controller->monitor(), QPointF(640, 790));
    EXPECT_EQ(controller->state(), TarvoState::dragging);
    EXPECT_TRUE(controller->panel().isPanelVisible());
    // The window system records the panel's input region; matching the view's whole rect means
    // every part of the panel takes drops.
    const QRegion input =
        m_shell.windowSystem.inputRegions.value(quint64(controller->panel().winId()));
    EXPECT_EQ(input, QRegion(controller->view().rect()));

    controller->dragMonitorDragEnded(controller->monitor());
    // 0.25 s after the drag ends, the shelf is hidden again.
    m_shell.clock.advance(0.25);
    EXPECT_EQ(controller->state(), TarvoState::hidden);
}

// The chips a drag offers are laid out with its show, once: the island is as
// wide as they ask and their row has its frame from that one layout.
TEST_F(ControllerTest, ADragLaysTheShelfOutOnceWithItsChips) {
    // Both folders exist, so the destination log is seeded and the drag has chips to offer.
    ASSERT_TRUE(QDir().mkpath(m_dir.file("home/Downloads")));
    ASSERT_TRUE(QDir().mkpath(m_dir.file("home/Desktop")));
    auto controller = makeController();
    for (int i = 0; i < 5; ++i)
        addTextItem(controller->store(), QStringLiteral("note %1").arg(i), m_shell.clock.now());
    controller->start();
    TarvoView& view = controller->view();
    int layouts = 0;
    // The original handler is kept and called from the wrapper, so counting layouts still lets the
    // panel follow the island's shape.
    const std::function<void()> panelFollows = view.onShapeChanged;
    view.onShapeChanged = [&] {
        ++layouts;
        panelFollows();
    };
    controller->dragMonitor(controller->monitor(), QPointF(640, 790));
    ASSERT_EQ(controller->state(), TarvoState::dragging);
    ASSERT_FALSE(controller->activeChips().empty());
    // Exactly one shape change for the whole show of the drag, chips included.
    EXPECT_EQ(layouts, 1);
    EXPECT_GE(view.islandWidth(), view.destinationRequiredWidth());
    EXPECT_GT(view.destinationRowLayer().frame().width, 0);
    EXPECT_GT(view.destinationRowLayer().opacity(), 0);
}

TEST_F(ControllerTest, ASourceApplicationIsReportedOnlyAtItsFirstSighting) {
    auto controller = makeController();
    controller->start();
    std::vector<QString> seen;
    controller->onSeenNewApp = [&](const QString& id) { seen.push_back(id); };
    Item item = addTextItem(controller->store(), QStringLiteral("a"), m_shell.clock.now());
    item.sourceBundleID = QStringLiteral("org.example.Writer");
    controller->itemsArrived({item});
    // The same item arriving twice fires the callback only for the first sighting of its source
    // id.
    controller->itemsArrived({item});
    EXPECT_EQ(seen, std::vector<QString>{QStringLiteral("org.example.Writer")});
    // A landing leaves the shelf resting.
    EXPECT_EQ(controller->state(), TarvoState::resting);
}

TEST_F(ControllerTest, ALandingPlaysTheSoundOnlyWhenTheUserWantsIt) {
    auto controller = makeController();
    controller->start();
    ASSERT_NE(m_shell.sound, nullptr);
    const Item item = addTextItem(controller->store(), QStringLiteral("a"), m_shell.clock.now());
    // With the preference at its default, a landing plays nothing.
    controller->itemsArrived({item});
    EXPECT_TRUE(m_shell.sound->events.empty());
    // With the preference on, the next arrival of the same item plays the sound once.
    m_preferences.setPlaySoundOnDrop(true);
    controller->itemsArrived({item});
    EXPECT_EQ(m_shell.sound->events, std::vector<std::string>{"play"});
}

TEST_F(ControllerTest, StopSavesTheStore) {
    auto controller = makeController();
    controller->start();
    // The note is added after start, straight to the store, so its presence in the reopened store
    // shows that stop() saved it.
    addTextItem(controller->store(), QStringLiteral("kept"), m_shell.clock.now());
    controller->stop();
    // A fresh ItemStore on the same directory reads what stop left on disk.
    ItemStore reopened(m_dir.file("Tarvo/Items"));
    ASSERT_EQ(reopened.items().size(), 1u);
    EXPECT_EQ(reopened.items().front().displayName, QStringLiteral("kept"));
}

} // namespace
} // namespace tarvo::test
