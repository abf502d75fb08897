/*
 * Tests DragSource against the in-memory drag session. They cover how each dragged item is written
 * to the pasteboard as data plus a file promise, and which file type and frame each promise gets.
 * They cover how destination changes reorder the pasteboard and notify the delegate, and how the
 * move throttle and the Option and Shift modifiers change what is offered. They also cover how
 * ending a drag cleans up its work folder. Each test builds a source through the fixture's drag(),
 * drives it with moveTo or the session's own moveTo, end and cancel, then checks the delegate's
 * records, the session's messages and the pasteboard's change count.
 */
#include "DragOutFixture.h"

#include "TarvoDrag/PasteboardOrder.h"

#include "support/PasteboardTypes.h"

using namespace tarvo;
using namespace tarvo::test;

namespace {

using namespace tarvo::test::types;

using DragSourceTest = DragOutFixture;
using Message = MemoryDragSession::Message;

TEST_F(DragSourceTest, EachItemGoesOnThePasteboardAsDataAndAsAPromise) {
    const Item first = pngItem();
    const Item second = textItem("notes");
    drag({first, second});

    const std::vector<DraggingItem>& dragging = session().draggingItems();
    // Two entries per item in item order: index 2k holds item k's pasteboard data, and 2k+1 holds
    // its promise.
    ASSERT_EQ(dragging.size(), 4u);
    const std::vector<std::shared_ptr<PasteboardItem>>& items = source->pasteboardItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(std::get<std::shared_ptr<PasteboardItem>>(dragging[0].writer), items[0]);
    EXPECT_EQ(std::get<std::shared_ptr<FilePromiseProvider>>(dragging[1].writer),
              source->promiseProviders().at(first.id));
    EXPECT_EQ(std::get<std::shared_ptr<PasteboardItem>>(dragging[2].writer), items[1]);
    EXPECT_EQ(std::get<std::shared_ptr<FilePromiseProvider>>(dragging[3].writer),
              source->promiseProviders().at(second.id));

    // The unchanged item's order without the promise, and only what each answers.
    EXPECT_EQ(items[0]->types(), (QStringList{fileURL, png, string}));
    EXPECT_EQ(items[1]->types(), QStringList{string});
    // The promise's userInfo carries the item's UUID as JSON text, which ties a promise back to
    // its stored item.
    EXPECT_EQ(source->promiseProviders().at(second.id)->userInfo(), json::uuidText(second.id));
    EXPECT_EQ(source->draggedItemIDs(), (std::vector<QUuid>{first.id, second.id}));
    EXPECT_TRUE(source->isTarvoSource());
    EXPECT_TRUE(source->sessionActive());
}

TEST_F(DragSourceTest, PromisedFileTypes) {
    struct Case {
        const char* name;
        Item item;
        QString expected;
    };
    // The type follows the extension, with HEIC matched regardless of case. Text and links are
    // promised as plain text. An unknown extension or no extension at all falls back to generic
    // data.
    const std::vector<Case> cases{
        {"text", textItem("hello"), "public.plain-text"},
        {"web link", urlItem(QUrl("https://example.org/")), "public.plain-text"},
        {"upper-case HEIC extension", fileItem("IMG_0001.HEIC", "heic"), "public.heic"},
        {"PNG", pngItem(), "public.png"},
        {"unknown extension", fileItem("archive.tarvo-unknown", "x"), "public.data"},
        {"no extension", fileItem("README", "y"), "public.data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DragSource::fileType(c.item), c.expected);
    }
}

TEST_F(DragSourceTest, DraggingFramesTakeTheThumbnailSizeOr44Points) {
    struct Case {
        const char* name;
        std::optional<QImage> image;
        QSizeF expected;
    };
    // A missing thumbnail or one of zero width falls back to 44 x 44; otherwise the frame takes
    // the image's size, as with 56 x 56.
    const std::vector<Case> cases{
        {"no thumbnail", std::nullopt, {44, 44}},
        {"zero width", QImage(0, 56, QImage::Format_ARGB32), {44, 44}},
        {"56 x 56", QImage(56, 56, QImage::Format_ARGB32), {56, 56}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The session is not begun, so makeDraggingItems can be called directly with each case's
        // thumbnail supplier.
        DragSource& dragSource = drag({pngItem()}, false);
        const auto dragging =
            dragSource.makeDraggingItems(QPointF(3, 4), [&](const Item&) { return c.image; });
        ASSERT_EQ(dragging.size(), 2u);
        for (const DraggingItem& item : dragging)
            EXPECT_EQ(item.frame, QRectF(QPointF(3, 4), c.expected));
        // Only the data entry carries the thumbnail; the promise entry's image stays null.
        EXPECT_TRUE(dragging[1].image.isNull());
    }
}

TEST_F(DragSourceTest, EachTargetIsToldTheOrderOfItsDelivery) {
    const Item photo = pngItem();
    drag({photo});

    // The second argument names the session's drop target, as it appears in the recorded enter and
    // leave messages.
    moveTo(overBrowser, "browser");
    moveTo(overTerminal, "terminal");

    ASSERT_EQ(delegate.changes.size(), 2u);
    EXPECT_EQ(delegate.changes[0].destination, browser());
    EXPECT_EQ(delegate.changes[0].delivery, browserJPEG());
    EXPECT_EQ(delegate.changes[1].destination, terminal());
    EXPECT_EQ(delegate.changes[1].delivery, Delivery::path());
    // The order computed for the latest delivery, the path one, lists every type, even though the
    // terminal is offered only the string and the promise.
    EXPECT_EQ(source->lastOrder(), (QStringList{string, promise, fileURL, png, jpeg, url}));

    // Each in its delivery's order, the promise in its place, and only what
    // the converted JPEG and the path answer.
    const std::vector<Message> expected{
        {Message::Kind::enter, "browser", {promise, fileURL, jpeg, string}},
        {Message::Kind::leave, "browser", {}},
        {Message::Kind::enter, "terminal", {string, promise}},
    };
    // Moving between targets records a leave for the first before the enter for the second.
    EXPECT_EQ(session().messages(), expected);
    EXPECT_EQ(delegate.moves, (std::vector<QPointF>{overBrowser, overTerminal}));
}

TEST_F(DragSourceTest, ATargetWhoseListChangesUnderThePointerIsLeftAndEnteredAgain) {
    drag({pngItem()});
    moveTo(overBrowser, "browser");
    // With the pointer still over the same target, Option switches to the unchanged item, so the
    // offered list changes.
    sessions.setModifierFlags(ModifierFlag::option);
    moveTo(overBrowser, "browser");

    const std::vector<Message>& messages = session().messages();
    // Enter, then leave, then enter again for the same target.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], (Message{Message::Kind::leave, "browser", {}}));
    EXPECT_EQ(messages[2].kind, Message::Kind::enter);
    // The unchanged item's order: the file first, the PNG itself offered.
    EXPECT_EQ(messages[2].types, (QStringList{fileURL, promise, png, string}));
}

TEST_F(DragSourceTest, OptionDeliversTheUnchangedItemUntilReleased) {
    drag({pngItem()});
    sessions.setModifierFlags(ModifierFlag::option);
    moveTo(overBrowser);
    ASSERT_EQ(delegate.changes.size(), 1u);
    EXPECT_EQ(delegate.changes[0].delivery, Delivery::original());
    // With Option held the source writes the default order, with the promise in its default
    // position.
    EXPECT_EQ(source->lastOrder(), PasteboardOrder::defaultOrder(promise));

    // Releasing Option brings back the JPEG delivery, with the promise first.
    sessions.setModifierFlags(0);
    moveTo(overBrowser);
    ASSERT_EQ(delegate.changes.size(), 2u);
    EXPECT_EQ(delegate.changes[1].delivery, browserJPEG());
    EXPECT_EQ(source->lastOrder().front(), promise);
}

TEST_F(DragSourceTest, AMoveWithinTheThrottleChangesNothingButOptionStillCounts) {
    drag({pngItem()});
    moveTo(overBrowser);
    // Baselines taken after the first resolved move: how often windows were listed, and the
    // pasteboard's change count.
    const int listings = windows.listings();
    const qint64 changes = session().draggingPasteboard().changeCount();

    // 0.01 s falls within the resolver's interval, so a small move lists no windows, reports
    // nothing and writes nothing.
    clock.advance(0.01);
    session().moveTo(overBrowser + QPointF(4, -4));
    EXPECT_EQ(windows.listings(), listings);
    EXPECT_EQ(delegate.changes.size(), 1u);
    EXPECT_EQ(session().draggingPasteboard().changeCount(), changes);

    clock.advance(0.01);
    // Still within the interval, but a modifier change is acted on without listing windows again:
    // the delegate hears the unchanged-item delivery.
    sessions.setModifierFlags(ModifierFlag::option);
    session().moveTo(overBrowser);
    EXPECT_EQ(windows.listings(), listings);
    ASSERT_EQ(delegate.changes.size(), 2u);
    EXPECT_EQ(delegate.changes[1].delivery, Delivery::original());
}

TEST_F(DragSourceTest, TheFirstMoveOverNothingReportsNothing) {
    drag({pngItem()});
    const qint64 changes = session().draggingPasteboard().changeCount();
    // Over no window the delegate hears the move but no destination, and the pasteboard is left as
    // it was.
    moveTo(overNothing);
    EXPECT_TRUE(delegate.changes.empty());
    EXPECT_EQ(delegate.moves.size(), 1u);
    EXPECT_EQ(session().draggingPasteboard().changeCount(), changes);
}

TEST_F(DragSourceTest, ARefusedRewriteFixesTheOrderForTheRestOfTheDrag) {
    struct Case {
        const char* name;
        bool refuses;
        DragPasteboard::TypeFilter filter;
    };
    // Two ways a rewrite can fail: writes refused outright, or a write kept but with its types
    // reversed, so the first type is not the one asked for.
    const std::vector<Case> cases{
        {"write refused", true, nullptr},
        {"another first type", false,
         [](const QStringList& types) { return QStringList(types.rbegin(), types.rend()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLogSink log;
        // The delegate is shared across cases, so its changes are cleared before each drag.
        delegate.changes.clear();
        drag({pngItem()});
        session().draggingPasteboard().setRefusesWrites(c.refuses);
        session().draggingPasteboard().setTypeFilter(c.filter);

        moveTo(overBrowser);
        // After the failure the strategy becomes fixed and no order is recorded, yet the
        // pasteboard still holds its one item.
        EXPECT_EQ(source->strategy(), PasteboardOrderStrategy::fixed);
        EXPECT_TRUE(source->lastOrder().isEmpty());
        ASSERT_EQ(source->pasteboardItems().size(), 1u);

        // Even with writes accepted again, the next destination leaves the change count alone: the
        // fixed order holds for the rest of the drag. The delegate is still told, and exactly one
        // notice is logged.
        session().draggingPasteboard().setRefusesWrites(false);
        session().draggingPasteboard().setTypeFilter(nullptr);
        const qint64 changes = session().draggingPasteboard().changeCount();
        moveTo(overTerminal);
        EXPECT_EQ(session().draggingPasteboard().changeCount(), changes);
        EXPECT_EQ(delegate.changes.size(), 2u);
        EXPECT_EQ(log.lines(), (std::vector<QString>{
                                   "drag notice: pasteboard reorder refused; falling back to the "
                                   "fixed order"}));
    }
}

TEST_F(DragSourceTest, AnotherDestinationWithTheSameOrderIsToldButNotWritten) {
    workspace.addProcess(300, QStringLiteral("chromium"));
    // A second browser process takes the right half in place of the terminal.
    windows.setWindows({
        WindowInfo{browserPID, Rect{0, 0, 500, 500}, 0, 1},
        WindowInfo{300, Rect{500, 0, 500, 500}, 0, 3},
    });
    drag({pngItem()});
    moveTo(overBrowser);
    const qint64 changes = session().draggingPasteboard().changeCount();
    moveTo(overTerminal); // the second browser now
    // Its order matches the first browser's, so nothing is rewritten, but the delegate still hears
    // a change naming it.
    EXPECT_EQ(session().draggingPasteboard().changeCount(), changes);
    ASSERT_EQ(delegate.changes.size(), 2u);
    EXPECT_EQ(delegate.changes[1].destination.bundleID, QStringLiteral("chromium"));
}

TEST_F(DragSourceTest, OfferedOperations) {
    struct Case {
        const char* name;
        quint64 flags;
        DraggingContext context;
        DragOperationMask expected;
    };
    // Outside the application every modifier combination offers mask 1; within the application
    // Shift yields 17.
    const std::vector<Case> cases{
        {"no modifier", 0, DraggingContext::outsideApplication, 1},
        // A move would take the stored file away: Shift still offers a copy.
        {"Shift copies", ModifierFlag::shift, DraggingContext::outsideApplication, 1},
        {"Shift with Alt copies", ModifierFlag::shift | ModifierFlag::option,
         DraggingContext::outsideApplication, 1},
        {"Ctrl alone copies", ModifierFlag::command, DraggingContext::outsideApplication, 1},
        {"inside the shelf", ModifierFlag::shift, DraggingContext::withinApplication, 17},
    };
    drag({pngItem()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sessions.setModifierFlags(c.flags);
        // Each case steps past the throttle, so its modifiers are evaluated afresh.
        clock.advance(1.0);
        EXPECT_EQ(session().moveTo(overNothing, std::nullopt, c.context), c.expected);
    }
}

TEST_F(DragSourceTest, ShiftHeldFromTheStartStillOffersACopy) {
    // Modifiers are fixed at creation with the last flag set, which the test's name ties to Shift;
    // outside the application the mask is still 1.
    drag({pngItem()}, true, DeliveryCoordinator::Modifiers(false, false, false, true));
    EXPECT_EQ(source->sourceOperationMask(DraggingContext::outsideApplication), 1u);
}

TEST_F(DragSourceTest, ADragThatNothingTookRemovesItsFolderAfterTellingTheDelegate) {
    struct Case {
        const char* name;
        DragOperation operation;
        bool folderStays;
    };
    const std::vector<Case> cases{
        {"nothing took it", DragOperation::none, false},
        {"copied", DragOperation::copy, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a new drag, destroying the previous case's source.
        drag({pngItem()});
        const QString folder = source->workDirectory();
        EXPECT_TRUE(QDir(folder).exists());
        moveTo(overBrowser);
        const int listings = windows.listings();

        session().end(QPointF(5, 6), c.operation);
        // The folder still existed when the delegate was told, whatever the outcome. Only an end
        // with no operation removes it afterwards.
        EXPECT_TRUE(delegate.workFolderAtEnd);
        EXPECT_EQ(delegate.endedWith, c.operation);
        EXPECT_EQ(delegate.endedAt, QPointF(5, 6));
        EXPECT_EQ(QDir(folder).exists(), c.folderStays);
        EXPECT_FALSE(source->sessionActive());

        // The resolver forgot its answer: the same point is resolved anew.
        resolver.resolve(Point{250, 250}, clock.now());
        EXPECT_EQ(windows.listings(), listings + 1);
    }
}

TEST_F(DragSourceTest, TheDelegateMayDropTheSourceWhenTheDragEnds) {
    drag({pngItem()});
    const QString folder = source->workDirectory();
    // The delegate destroys the source inside the end callback. Cancel must return without
    // touching it, and the work folder is still removed.
    delegate.onEnd = [this] { source.reset(); };
    session().cancel(overNothing);
    EXPECT_EQ(source, nullptr);
    EXPECT_FALSE(QDir(folder).exists());
}

TEST_F(DragSourceTest, NoSessionWhenTheDragCannotStart) {
    // Even when the session refuses to begin, a source is still built, but it stays inactive.
    sessions.setRefusesToBegin(true);
    drag({pngItem()});
    EXPECT_FALSE(source->sessionActive());
    sessions.setRefusesToBegin(false);
    // An empty item list starts no session either; neither drag counts as begun.
    drag({}, true);
    EXPECT_FALSE(source->sessionActive());
    EXPECT_EQ(sessions.begun(), 0);
}

} // namespace
