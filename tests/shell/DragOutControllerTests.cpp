/*
 * Covers dragging items off the shelf and dropping files onto the destination chips the shelf
 * offers, with the badge, notices and destination log that go with them. beginDrag from
 * DragOutFixture starts a drag backed by a MemoryDragSession, whose moveTo, overTarget, scroll,
 * release and end play the pointer's part. m_shell's window list, workspace, launcher, clipboard,
 * paste keys, drag service and clock model the desktop and record what the controller did to it.
 * Chip drops go through dropFiles below, the pasteboard path the view uses. Folder chips copy on
 * workers that the tests await through pendingChipCopies. Application chips put paths, text or
 * files on the clipboard, start or raise the application, and may type a paste after AutoPaster's
 * delays on the simulated clock.
 */
#include "DragOutFixture.h"

#include "BatchConfirmWindow.h"
#include "TarvoConvert/TextConverter.h"
#include "TarvoCore/RulesStore.h"
#include "TarvoDrag/DeliveryCoordinator.h"
#include "TarvoPlatform/MimePasteboard.h"
#include "TarvoPlatform/TypeMapping.h"
#include "TarvoShell/AutoPaster.h"

#include "support/RecordingLogSink.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QWheelEvent>

#include <algorithm>
#include <deque>

namespace tarvo::test {
namespace {

// An id the store lacks is passed between the two real items.
TEST_F(DragOutTest, BeginningADragOutShowsTheItemsInFlightAndOffersChips) {
    auto controller = makeController();
    const Item a = fileItem(*controller, "a.txt", "A");
    const Item b = fileItem(*controller, "b.txt", "B");
    recentFolder(*controller, "Reports", 10);
    const QUuid missing = QUuid::createUuid();

    MemoryDragSession* session = beginDrag(*controller, {b.id, missing, a.id});
    ASSERT_NE(session, nullptr);
    ASSERT_NE(controller->dragSource(), nullptr);
    // The items the store holds, in the order asked, each written twice.
    std::vector<QUuid> dragged;
    for (const Item& item : controller->dragSource()->items())
        dragged.push_back(item.id);
    // The missing id is dropped, and the asked order b, a is kept.
    EXPECT_EQ(dragged, (std::vector<QUuid>{b.id, a.id}));
    EXPECT_EQ(session->draggingItems().size(), 4u);
    EXPECT_EQ(controller->state(), TarvoState::dragging);
    // The view marks every id that was asked for, the missing one included.
    EXPECT_EQ(controller->view().itemsInFlight(), (QSet<QUuid>{a.id, b.id, missing}));
    EXPECT_FALSE(controller->destinationRow().models().empty());
    EXPECT_TRUE(controller->panel().isPanelVisible());
}

// The target took a batch whose question is still open when the next drag
// begins: that drag lives on until its files are written, and the answer
// given afterwards delivers them.
TEST_F(DragOutTest, ADragWaitingForItsBatchAnswerLivesOnWhileTheNextBegins) {
    // Two windows are listed; the point (1000, 400) is placed over the second, which belongs to
    // the browser process added below.
    constexpr qint32 browserPID = 400;
    const QPointF overBrowser{1000, 400};
    m_shell.windows.setWindows({WindowInfo{editorPID, Rect{0, 300, 640, 500}, 0, 7},
                                WindowInfo{browserPID, Rect{640, 0, 640, 800}, 0, 8}});
    m_shell.workspace.addProcess(browserPID, browserID);
    auto controller = makeController();
    // Encodes an 8×8 solid-colour image as PNG bytes in memory, so each item is a real picture.
    const auto picture = [](QRgb colour) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    const Item a =
        addFileItem(controller->store(), "a.png", picture(0xff102030), true, m_shell.clock.now());
    const Item b =
        addFileItem(controller->store(), "b.png", picture(0xff405060), true, m_shell.clock.now());

    MemoryDragSession* first = beginDrag(*controller, {a.id, b.id});
    ASSERT_NE(first, nullptr);
    first->moveTo(overBrowser, browserID);
    // With two images over the browser, the delivery turns to Image; this is awaited because it is
    // not settled within moveTo.
    waitUntil([&] { return controller->dragSource()->currentDelivery().is<Delivery::Image>(); });
    ASSERT_TRUE(controller->dragSource()->currentDelivery().is<Delivery::Image>());
    const QString folder = m_dir.file("home/Downloads");
    // Outer optional set means the callback ran; the inner one is its error, with nullopt meaning
    // the file was written.
    std::vector<std::optional<std::optional<QString>>> written(2);
    QStringList paths;
    // The target asks for both promised files in its download folder; the batch question is
    // expected to be open before anything is written.
    for (std::size_t i = 0; i < 2; ++i) {
        paths << folder + u'/' + first->promisedFileName(i);
        first->writePromise(i, paths.back(), [&written, i](const std::optional<QString>& error) {
            written[i] = error;
        });
    }
    QCoreApplication::processEvents();
    ASSERT_TRUE(controller->batchWindow());
    ASSERT_TRUE(controller->batchWindow()->isVisible()) << "the batch question is open";
    // The first drag ends while the question is still open.
    first->end(overBrowser, DragOperation::copy);

    const Item c = fileItem(*controller, "c.txt", "C");
    // A second drag starts on top, and the controller's current drag source now belongs to it.
    MemoryDragSession* second = beginDrag(*controller, {c.id});
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(controller->dragSource()->items().front().id, c.id);

    // Answering deliver lets the first drag's two writes finish, both without an error.
    controller->batchWindow()->chooseDeliver();
    waitUntil([&] { return written[0] && written[1]; });
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(paths[qsizetype(i)].toStdString());
        ASSERT_TRUE(written[i]) << "the first drag's target heard back";
        EXPECT_EQ(*written[i], std::nullopt);
        EXPECT_TRUE(contents(paths[qsizetype(i)]).startsWith("\xFF\xD8\xFF")) << "a JPEG";
    }
    // The first drag finishing does not take the dragging state away from the second.
    EXPECT_EQ(controller->state(), TarvoState::dragging) << "the second drag keeps the shelf";
    second->end(overBrowser, DragOperation::none);
    // Ending the second and last drag clears the drag source.
    EXPECT_EQ(controller->dragSource(), nullptr);
}

TEST_F(DragOutTest, ADragThatCannotStartOrNamesNoItemChangesNothing) {
    auto controller = makeController();
    const Item a = fileItem(*controller, "a.txt", "A");
    controller->openTarvo();
    // A drag naming only an unknown id starts nothing in the drag service.
    controller->tarvoView(controller->view(), {QUuid::createUuid()}, QPointF(10, 10));
    EXPECT_EQ(m_shell.drags.begun(), 0);

    // Now the drag service refuses: even a known item yields no drag source and nothing in flight,
    // and the shelf keeps resting.
    m_shell.drags.setRefusesToBegin(true);
    controller->tarvoView(controller->view(), {a.id}, QPointF(10, 10));
    EXPECT_EQ(controller->dragSource(), nullptr);
    EXPECT_EQ(controller->state(), TarvoState::resting);
    EXPECT_TRUE(controller->view().itemsInFlight().isEmpty());
}

TEST_F(DragOutTest, TheBadgeSaysWhatTheApplicationUnderThePointerWillGet) {
    auto controller = makeController();
    const Item text = textItem(*controller, "hello");
    MemoryDragSession* session = beginDrag(*controller, {text.id});
    ASSERT_NE(session, nullptr);
    BadgeWindow& badge = controller->badgeWindow();

    // Over the editor, the badge names the editor and carries the current delivery's text, but it
    // is not shown yet.
    session->moveTo(overEditor);
    EXPECT_EQ(badge.badge().content().bundleID, editorID);
    EXPECT_EQ(badge.badge().content().text,
              controller->dragSource()->currentDelivery().badgeText());
    EXPECT_FALSE(badge.isShowing());
    // It shows a moment after the pointer left the shelf, beside the pointer.
    m_shell.clock.advance(0.17);
    EXPECT_FALSE(badge.isShowing());
    // Not shown at 0.17 s, shown at 0.19 s: the delay after leaving the shelf lies between the
    // two.
    m_shell.clock.advance(0.02);
    EXPECT_TRUE(badge.isShowing());
    // Placed 8 px right of the pointer, and 12 px plus its own height above it.
    EXPECT_EQ(badge.frame().x, overEditor.x() + 8);
    EXPECT_EQ(badge.frame().y, overEditor.y() - 12 - BadgeView::height);

    // Over nothing, the content resets to the initial badge while the badge keeps following the
    // pointer.
    session->moveTo(overNothing);
    EXPECT_EQ(badge.badge().content(), BadgeContent::initial());
    EXPECT_EQ(badge.frame().x, overNothing.x() + 8);

    // Back over the shelf it hides at once.
    const Rect& panel = controller->panel().frame();
    // Mid-width and 5 px above the panel's bottom edge lies inside the shelf.
    session->moveTo(QPointF(panel.midX(), panel.maxY() - 5));
    EXPECT_FALSE(badge.isShowing());
    // The time of leaving the shelf is cleared as well.
    EXPECT_FALSE(badge.timing().leftTarvoAt);

    session->end(overNothing, DragOperation::none);
    EXPECT_FALSE(badge.isShowing());
}

TEST_F(DragOutTest, ANewDragBeginsWithTheBadgeOfNoDestination) {
    auto controller = makeController();
    const Item file = fileItem(*controller, "a.txt", "A");
    const Item text = textItem(*controller, "hello");
    MemoryDragSession* session = beginDrag(*controller, {file.id});
    ASSERT_NE(session, nullptr);
    session->moveTo(overEditor);
    BadgeWindow& badge = controller->badgeWindow();
    ASSERT_EQ(badge.badge().content().bundleID, editorID);
    // That drag ends with the editor's badge still set.
    session->end(overEditor, DragOperation::copy);

    // The next drag must not carry it over.
    ASSERT_NE(beginDrag(*controller, {text.id}), nullptr);
    EXPECT_EQ(badge.badge().content(), BadgeContent::initial());
}

TEST_F(DragOutTest, TheShelfPutAwayDuringADragOutTakesTheBadgeWithIt) {
    auto controller = makeController();
    const Item text = textItem(*controller, "hello");
    MemoryDragSession* session = beginDrag(*controller, {text.id});
    ASSERT_NE(session, nullptr);
    session->moveTo(overEditor);
    // 0.2 s over the editor is past the badge delay.
    m_shell.clock.advance(0.2);
    BadgeWindow& badge = controller->badgeWindow();
    ASSERT_TRUE(badge.isShowing());
    // Hiding the shelf mid-drag hides the badge and clears its timing too.
    controller->hideTarvo();
    EXPECT_FALSE(badge.isShowing());
    EXPECT_FALSE(badge.timing().leftTarvoAt);
    session->end(overNothing, DragOperation::none);
}

TEST_F(DragOutTest, OverAWindowThatTakesNoDropsTheBadgePromisesNothingAndTheReleaseSaysSo) {
    auto controller = makeController();
    const Item file = fileItem(*controller, "a.txt", "A");
    MemoryDragSession* session = beginDrag(*controller, {file.id});
    ASSERT_NE(session, nullptr);
    BadgeWindow& badge = controller->badgeWindow();
    session->moveTo(overEditor);
    // overTarget(false) tells the session that the window under the pointer takes no drops.
    session->overTarget(false);
    m_shell.clock.advance(0.2);
    // A small move after the delay still shows no badge.
    session->moveTo(overEditor + QPointF(3, 0));
    m_shell.clock.advance(0.2);
    EXPECT_FALSE(badge.isShowing());

    // Over one that takes drops again it shows.
    session->overTarget(true);
    session->moveTo(overEditor + QPointF(6, 0));
    m_shell.clock.advance(0.2);
    EXPECT_TRUE(badge.isShowing());

    // A release over a window that takes nothing posts the no-drops notice, and the item stays on
    // the shelf.
    session->overTarget(false);
    session->end(overEditor, DragOperation::none);
    EXPECT_EQ(controller->view().notice(), TarvoController::takesNoDropsNotice());
    EXPECT_EQ(controller->store().items().size(), 1u);
}

// A target may keep the drop open behind a dialog for as long as it likes.
TEST_F(DragOutTest, ADropHeldOpenTakesTheBadgeAwayAtTheReleaseAndCountsWhenAnswered) {
    auto controller = makeController();
    const Item text = textItem(*controller, "hello");
    MemoryDragSession* session = beginDrag(*controller, {text.id});
    ASSERT_NE(session, nullptr);
    session->moveTo(overEditor);
    m_shell.clock.advance(0.2);
    BadgeWindow& badge = controller->badgeWindow();
    ASSERT_TRUE(badge.isShowing());

    // release lets go of the pointer without ending the drag: the target holds the drop open.
    session->release(overEditor);
    EXPECT_FALSE(badge.isShowing());
    // At the release the shelf already leaves dragging and clears the in-flight marks and chips,
    // without waiting for the end.
    EXPECT_NE(controller->state(), TarvoState::dragging);
    EXPECT_TRUE(controller->view().itemsInFlight().isEmpty());
    EXPECT_TRUE(controller->destinationRow().models().empty());
    // 40 s with the drop held open: the badge does not come back and nothing is counted yet.
    m_shell.clock.advance(40);
    EXPECT_FALSE(badge.isShowing());
    EXPECT_EQ(m_preferences.dropCount(), 0);

    // The dialog is closed: the target reads and finishes the drop.
    EXPECT_EQ(MemoryDragSession::bytes(session->requestData(0, TypeIdentifier::utf8PlainText)),
              QByteArray("hello"));
    // Only the end with copy counts the drop and records the editor as the newest destination.
    session->end(overEditor, DragOperation::copy);
    EXPECT_EQ(m_preferences.dropCount(), 1);
    EXPECT_EQ(controller->dragSource(), nullptr);
    const std::vector<RecentDestination>& log = controller->destinations()->entries();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().kind, RecentDestination::Kind::app(editorID));
}

// A tile whose stored file went away has nothing to deliver: it turns failed
// instead of starting a drag that hands over nothing.
TEST_F(DragOutTest, ATileWhoseFileIsGoneTurnsFailedAndIsNotDragged) {
    auto controller = makeController();
    const Item gone = fileItem(*controller, "gone.txt", "G");
    const Item kept = fileItem(*controller, "kept.txt", "K");
    // The stored payload is deleted, so the tile has nothing to hand over.
    ASSERT_TRUE(QFile::remove(stored(*controller, gone)));

    // The result is ignored: no drag may begin at all.
    beginDrag(*controller, {gone.id});
    EXPECT_EQ(m_shell.drags.begun(), 0);
    ASSERT_TRUE(controller->store().item(gone.id));
    // The item stays in the store, now marked Failed.
    EXPECT_TRUE(controller->store().item(gone.id)->state.is<ItemState::Failed>());
    // Among others, only the whole ones go.
    MemoryDragSession* session = beginDrag(*controller, {gone.id, kept.id});
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(controller->dragSource()->items().size(), 1u);
    EXPECT_EQ(controller->dragSource()->items().front().id, kept.id);
    session->end(overNothing, DragOperation::none);
}

TEST_F(DragOutTest, ReleasedOverTheBareDesktopNothingIsSaid) {
    auto controller = makeController();
    const Item file = fileItem(*controller, "a.txt", "A");
    MemoryDragSession* session = beginDrag(*controller, {file.id});
    ASSERT_NE(session, nullptr);
    // Over nothing, and with no drop target, the release says nothing, unlike the editor case.
    session->moveTo(overNothing);
    session->overTarget(false);
    session->end(overNothing, DragOperation::none);
    EXPECT_EQ(controller->view().notice(), std::nullopt);
}

TEST_F(DragOutTest, ANewApplicationUnderThePointerIsSeenOnce) {
    auto controller = makeController();
    std::vector<QString> seen;
    controller->onSeenNewApp = [&seen](const QString& id) { seen.push_back(id); };
    const Item text = textItem(*controller, "hello");
    MemoryDragSession* session = beginDrag(*controller, {text.id});
    // Editor, nothing, editor: the new-application callback fires on the first visit only.
    session->moveTo(overEditor);
    session->moveTo(overNothing);
    session->moveTo(overEditor);
    EXPECT_EQ(seen, std::vector<QString>{editorID});
    session->end(overEditor, DragOperation::copy);
}

TEST_F(DragOutTest, TheEndOfTheDragClearsChipsAndRecordsTheApplicationThatTookIt) {
    auto controller = makeController();
    const Item text = textItem(*controller, "hello");
    MemoryDragSession* session = beginDrag(*controller, {text.id});
    session->moveTo(overEditor);
    // The drag ends with copy over the editor.
    session->end(overEditor, DragOperation::copy);

    EXPECT_EQ(controller->dragSource(), nullptr);
    EXPECT_TRUE(controller->destinationRow().models().empty());
    EXPECT_TRUE(controller->view().itemsInFlight().isEmpty());
    EXPECT_EQ(controller->state(), TarvoState::resting);
    const std::vector<RecentDestination>& log = controller->destinations()->entries();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().kind, RecentDestination::Kind::app(editorID));
}

TEST_F(DragOutTest, CandidatesAreRecentFoldersThenEligiblePinnedApplicationsUpToTwelve) {
    auto controller = makeController();
    RulesStore& rules = controller->rulesStore();
    // The program's own id and the file manager are pinned first to show that both are filtered
    // out.
    rules.pinApp(QStringLiteral("com.tarvoapp.Tarvo"));
    rules.pinApp(fileManagerID);
    // Twenty applications app00 … app19, padded to two digits.
    for (int i = 0; i < 20; ++i)
        rules.pinApp(QStringLiteral("app%1").arg(i, 2, 10, QLatin1Char('0')));
    // The log's own two plus three of ours, newest first; only eight are looked at.
    const QString c = recentFolder(*controller, "C", 30);
    const QString b = recentFolder(*controller, "B", 20);
    // With third arguments 40, 30 and 20, the expected order A, C, B shows that the larger value
    // sorts first.
    const QString a = recentFolder(*controller, "A", 40);
    const Item item = textItem(*controller, "x");
    beginDrag(*controller, {item.id});

    const std::vector<RecentDestination>& candidates = controller->chipCandidates();
    // Twelve in all: folders first, then applications in pin order.
    ASSERT_EQ(candidates.size(), 12u);
    QStringList kinds;
    for (const RecentDestination& d : candidates) {
        if (const auto* f = d.kind.as<RecentDestination::Kind::Folder>())
            kinds.append(QFileInfo(f->path).fileName());
        else
            kinds.append(d.kind.as<RecentDestination::Kind::App>()->bundleID);
    }
    // Counts the folders so that the first application's index is known.
    const qsizetype folders =
        std::count_if(candidates.begin(), candidates.end(), [](const auto& d) {
            return d.kind.template as<RecentDestination::Kind::Folder>() != nullptr;
        });
    EXPECT_EQ(kinds.mid(0, 3), (QStringList{"A", "C", "B"})) << kinds.join(',').toStdString();
    EXPECT_FALSE(kinds.contains("com.tarvoapp.Tarvo"));
    EXPECT_FALSE(kinds.contains(fileManagerID));
    // The first entry after the folders is app00: the two ids pinned before it never appear.
    EXPECT_EQ(kinds.at(folders), QStringLiteral("app00"));
    // The first page shows four of the twelve, headed by A.
    EXPECT_EQ(controller->activeChips().size(), 4u);
    EXPECT_EQ(controller->destinationRow().models().size(), 4u);
    EXPECT_EQ(controller->destinationRow().models().front().title, QStringLiteral("A"));
}

TEST_F(DragOutTest, TheProgramItselfAndTheFileManagerAreNeverChips) {
    // isChipEligible is static and decides from the id alone.
    EXPECT_TRUE(TarvoController::isChipEligible(editorID));
    EXPECT_FALSE(TarvoController::isChipEligible(fileManagerID));
    EXPECT_FALSE(TarvoController::isChipEligible(QStringLiteral("com.tarvoapp.Tarvo")));
}

TEST_F(DragOutTest, TheWheelTurnsPagesOfFourOnlyWithFiveCandidatesOrMore) {
    auto controller = makeController();
    // Beside the log's own Downloads and Desktop, four folders and an app.
    for (int i = 0; i < 4; ++i)
        recentFolder(*controller, QStringLiteral("Folder%1").arg(i), 10 + i);
    controller->rulesStore().pinApp(editorID);
    const Item item = textItem(*controller, "x");
    beginDrag(*controller, {item.id});
    // Four folders, the log's own folders and one application give between 5 and 7, depending on
    // how many folders the log holds.
    const qsizetype count = qsizetype(controller->chipCandidates().size());
    ASSERT_GE(count, 5);
    ASSERT_LE(count, 7);
    const auto titles = [&controller] {
        QStringList list;
        for (const DestinationChipModel& m : controller->destinationRow().models())
            list.append(m.title);
        return list;
    };
    const QStringList first = titles();
    // Page 0 holds four chips.
    ASSERT_EQ(first.size(), 4);

    // Forward once: page 1 holds the rest, count − 4, ending with the pinned editor's chip, since
    // applications come after folders.
    controller->tarvoViewDidScrollDestinations(controller->view(), true);
    EXPECT_EQ(titles().size(), count - 4);
    EXPECT_EQ(titles().last(), QStringLiteral("Mousepad"));
    // Forward past the last page wraps back to page 0.
    controller->tarvoViewDidScrollDestinations(controller->view(), true);
    EXPECT_EQ(titles(), first);
    // Backward from page 0 wraps to the last page.
    controller->tarvoViewDidScrollDestinations(controller->view(), false);
    EXPECT_EQ(titles().size(), count - 4);
}

TEST_F(DragOutTest, TheWheelDuringOurOwnDragTurnsPagesOnlyOverTheChips) {
    auto controller = makeController();
    for (int i = 0; i < 4; ++i)
        recentFolder(*controller, QStringLiteral("Folder%1").arg(i), 10 + i);
    const Item item = fileItem(*controller, "a.txt", "A");
    MemoryDragSession* session = beginDrag(*controller, {item.id});
    ASSERT_GE(controller->chipCandidates().size(), 5u);
    const QPointF chip = chipPoint(*controller, 0);
    // During our own drag, a wheel turn away from the chips leaves the page alone.
    session->scroll(overNothing, -1);
    EXPECT_EQ(controller->chipPage(), 0);
    session->scroll(chip, -1);
    EXPECT_EQ(controller->chipPage(), 1);
    // chipPoint is read again because the row has changed pages; scrolling the other way returns
    // to page 0.
    session->scroll(chipPoint(*controller, 0), 1);
    EXPECT_EQ(controller->chipPage(), 0);
    session->end(overNothing, DragOperation::none);
}

TEST_F(DragOutTest, WithFourCandidatesScrollingDoesNothing) {
    auto controller = makeController();
    recentFolder(*controller, "One", 10);
    const Item item = textItem(*controller, "x");
    // A monitor drag fills the candidate list, so that its size can be read before it is padded.
    controller->dragMonitor(controller->monitor(), QPointF());
    // Applications fill up what the log's folders leave of four.
    for (std::size_t i = controller->chipCandidates().size(); i < 4; ++i)
        controller->rulesStore().pinApp(QStringLiteral("app%1").arg(i));
    // The monitor drag ends and our own drag begins, so the list is built again with the new pins
    // and holds exactly four.
    controller->dragMonitorDragEnded(controller->monitor());
    beginDrag(*controller, {item.id});
    ASSERT_EQ(controller->chipCandidates().size(), 4u);
    // Four fit on one page, so the wheel keeps page 0.
    controller->tarvoViewDidScrollDestinations(controller->view(), true);
    EXPECT_EQ(controller->chipPage(), 0);
}

// Drops onto chips with a pasteboard of file URLs, as the view hands them.
bool dropFiles(TarvoController& controller, const QStringList& paths, const QUuid& chip) {
    // Builds MIME data of local-file URLs and hands it, wrapped as a MimePasteboard, to the
    // chip-drop overload of tarvoView. The bool it returns says whether the chip took the drop; an
    // empty list sends an empty URL list.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    return controller.tarvoView(controller.view(), MimePasteboard(data), chip);
}

TEST_F(DragOutTest, AFolderChipCopiesUnderAFreeNameOnAWorkerAndCanBeUndone) {
    auto controller = makeController();
    const QString folder = recentFolder(*controller, "Reports", 100);
    for (const char* taken : {"report.pdf", "report 2.pdf", "notes"})
        QFile(folder + "/" + taken).open(QIODevice::WriteOnly);
    // Against the taken names report.pdf, report 2.pdf and notes, the copies have to land as
    // report 3.pdf and notes 2.
    const Item report = fileItem(*controller, "report.pdf", "%PDF-1.4 report");
    const Item notes = fileItem(*controller, "notes", "plain notes");
    beginDrag(*controller, {report.id});
    // The front candidate is the Reports folder, noted with the largest value, 100.
    const RecentDestination chip = controller->chipCandidates().front();
    ASSERT_TRUE(chip.kind.as<RecentDestination::Kind::Folder>());

    // Both stored files go onto the chip; the drop is taken at once and the copying goes on after
    // it returns.
    EXPECT_TRUE(
        dropFiles(*controller, {stored(*controller, report), stored(*controller, notes)}, chip.id));
    // The shelf is resting and the chip row empty before the copies finish.
    EXPECT_EQ(controller->state(), TarvoState::resting);
    EXPECT_TRUE(controller->destinationRow().models().empty());
    waitUntil([&] { return controller->pendingChipCopies() == 0; });
    EXPECT_EQ(contents(folder + "/report 3.pdf"), "%PDF-1.4 report");
    EXPECT_EQ(contents(folder + "/notes 2"), "plain notes");
    // The existing report.pdf stays empty: nothing was written over it.
    EXPECT_EQ(contents(folder + "/report.pdf"), "");
    EXPECT_EQ(controller->view().notice(), L10n::sentTo("Reports"));
    // Two files dropped count as two drops; the folder then holds its 3 earlier files plus 2
    // copies, 5 entries.
    EXPECT_EQ(m_preferences.dropCount(), 2);
    // No temporary file is left beside the copies.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 5);

    // After undo, the test expects notes 2 to be removed, asynchronously, while report 3.pdf
    // stays.
    controller->undoLastDrop();
    waitUntil([&] { return !QFile::exists(folder + "/notes 2"); });
    EXPECT_FALSE(QFile::exists(folder + "/notes 2"));
    EXPECT_TRUE(QFile::exists(folder + "/report 3.pdf"));
}

TEST_F(DragOutTest, TwoDropsOnOneFolderNeverWriteOverEachOther) {
    auto controller = makeController();
    const QString folder = recentFolder(*controller, "Shared", 100);
    // The store's same.txt and an outside same.txt share one name.
    const Item first = fileItem(*controller, "same.txt", "first");
    const QString other = m_dir.file("elsewhere/same.txt");
    QDir().mkpath(m_dir.file("elsewhere"));
    {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("second");
    }
    // A monitor drag brings up the chips without any drag from the shelf.
    controller->dragMonitor(controller->monitor(), QPointF());
    const QUuid chip = controller->chipCandidates().front().id;
    EXPECT_TRUE(dropFiles(*controller, {stored(*controller, first)}, chip));
    // A second drop before the first copy has finished still takes the next free name, same 2.txt,
    // instead of writing over the first.
    EXPECT_TRUE(dropFiles(*controller, {other}, chip));
    waitUntil([&] { return controller->pendingChipCopies() == 0; });
    EXPECT_EQ(contents(folder + "/same.txt"), "first");
    EXPECT_EQ(contents(folder + "/same 2.txt"), "second");
}

TEST_F(DragOutTest, ACopyThatFailsLeavesNothingAndSaysSo) {
    auto controller = makeController();
    const QString folder = recentFolder(*controller, "Locked", 100);
    controller->dragMonitor(controller->monitor(), QPointF());
    const QUuid chip = controller->chipCandidates().front().id;
    // The sink is made before the drop so that the worker's error line is caught.
    RecordingLogSink log;
    // A source that vanished before the copy: refused at once, so that the
    // drag's source never hears that it was taken.
    EXPECT_FALSE(dropFiles(*controller, {m_dir.file("gone.txt")}, chip));
    waitUntil([&] { return controller->pendingChipCopies() == 0; });
    // The folder stays empty, hidden entries included.
    EXPECT_TRUE(
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(controller->view().notice(), L10n::chipFailed("Locked"));
    const std::vector<QString> lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith("core error: chip copy failed: ");
    }));
}

// A folder chip whose folder is gone, or is a file now, refuses the drop
// before the source hears it was taken, and writes nothing.
TEST_F(DragOutTest, AFolderChipWhoseFolderCannotTakeFilesRefusesTheDropAtOnce) {
    // Each case spoils the chosen folder after its chip has been offered.
    const std::vector<std::pair<const char*, std::function<void(const QString&)>>> cases{
        {"gone", [](const QString& folder) { ASSERT_TRUE(QDir(folder).removeRecursively()); }},
        {"a file now",
         [](const QString& folder) {
             ASSERT_TRUE(QDir(folder).removeRecursively());
             QFile file(folder);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         }},
    };
    for (const auto& [name, spoil] : cases) {
        SCOPED_TRACE(name);
        auto controller = makeController();
        const QString folder = recentFolder(*controller, "Target", 100);
        const Item item = fileItem(*controller, "kept.txt", name);
        controller->dragMonitor(controller->monitor(), QPointF());
        const QUuid chip = controller->chipCandidates().front().id;
        // The folder is spoiled only after the candidates were read, so the chip still points at
        // that path.
        spoil(folder);
        // Refused straight away: no copy queued, nothing written, the item kept.
        EXPECT_FALSE(dropFiles(*controller, {stored(*controller, item)}, chip));
        EXPECT_EQ(controller->pendingChipCopies(), 0);
        EXPECT_FALSE(QFileInfo::exists(folder + "/kept.txt"));
        EXPECT_TRUE(controller->store().item(item.id).has_value());
        // Removes the plain file the a-file-now case leaves; in the gone case there is nothing to
        // remove.
        QFile::remove(folder);
    }
}

TEST_F(DragOutTest, ACopyThatFailsAfterTheDropWasTakenEndsAsARefusedDrop) {
    auto controller = makeController();
    const QString folder = recentFolder(*controller, "Inbox", 100);
    const QString letter = m_dir.write("Desktop/letter.txt", "dear");
    const Item own = fileItem(*controller, "own.txt", "own");
    // Every copy fails on the worker, after the view has had its answer.
    controller->setChipCopier([](const QList<QUrl>& files, const QString&) {
        // The copier reports one failure per file and copies nothing.
        ChipCopy::Outcome outcome;
        for (const QUrl& file : files)
            outcome.failures.append(file.toLocalFile() + ": disk full");
        return outcome;
    });
    controller->dragMonitor(controller->monitor(), QPointF());
    const QUuid chip = controller->chipCandidates().front().id;

    // The drop is taken with true, since the copier fails only later, on the worker.
    EXPECT_TRUE(dropFiles(*controller, {letter, stored(*controller, own)}, chip));
    // The failure is treated as a refused drop: the outside file lands on the shelf.
    waitUntil([&] { return controller->store().items().size() == 2; });
    // The other program's file is on the shelf, as after a drop the chip
    // refused; our own item is there once.
    ASSERT_EQ(controller->store().items().size(), 2u);
    const auto letters = std::count_if(
        controller->store().items().begin(), controller->store().items().end(),
        [](const Item& item) { return item.displayName == QStringLiteral("letter.txt"); });
    // letter.txt once, plus the own item once, makes the 2 items.
    EXPECT_EQ(letters, 1);
    EXPECT_TRUE(
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    // A failed delivery counts no drops.
    EXPECT_EQ(m_preferences.dropCount(), 0);
}

TEST_F(DragOutTest, AnUnknownChipIsRefusedWithALogLine) {
    auto controller = makeController();
    const Item item = fileItem(*controller, "a.txt", "A");
    RecordingLogSink log;
    // A fresh uuid matches no offered chip.
    EXPECT_FALSE(dropFiles(*controller, {stored(*controller, item)}, QUuid::createUuid()));
    const std::vector<QString> lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        QStringLiteral("core error: chip drop: unknown chip id")),
              lines.end());
    EXPECT_EQ(controller->view().notice(), std::nullopt);
}

TEST_F(DragOutTest, ADropWithoutFilesDeliversNothingAndSaysNothing) {
    auto controller = makeController();
    controller->dragMonitor(controller->monitor(), QPointF());
    const QUuid chip = controller->chipCandidates().front().id;
    // With no URLs, the drop is refused, the shelf rests and no notice shows.
    EXPECT_FALSE(dropFiles(*controller, {}, chip));
    EXPECT_EQ(controller->state(), TarvoState::resting);
    EXPECT_EQ(controller->view().notice(), std::nullopt);
}

TEST_F(DragOutTest, ATerminalChipPastesQuotedPathsOnceTheTerminalIsActive) {
    auto controller = makeController();
    // Pinned and running, so the chip raises the terminal instead of starting it.
    controller->rulesStore().pinApp(terminalID);
    m_shell.launcher.setRunning(terminalID);
    // The space in my report.txt gives the quoting something to do; the clipboard is expected to
    // contain a single quote.
    const Item a = fileItem(*controller, "my report.txt", "A");
    const Item b = fileItem(*controller, "b.txt", "B");
    controller->dragMonitor(controller->monitor(), QPointF());
    const auto chip = std::find_if(
        controller->chipCandidates().begin(), controller->chipCandidates().end(),
        [](const auto& d) { return d.kind.template as<RecentDestination::Kind::App>(); });
    ASSERT_NE(chip, controller->chipCandidates().end());

    // Both paths, each quoted and joined by one space, are on the clipboard as soon as the drop
    // returns.
    EXPECT_TRUE(dropFiles(*controller, {stored(*controller, a), stored(*controller, b)}, chip->id));
    EXPECT_EQ(m_shell.clipboard.text(), TextConverter::quotedPath(stored(*controller, a)) + " " +
                                            TextConverter::quotedPath(stored(*controller, b)));
    EXPECT_TRUE(m_shell.clipboard.text()->contains("'"));
    EXPECT_EQ(m_shell.launcher.activated(), std::vector<QString>{terminalID});
    // Nothing is typed yet, so nothing says it was.
    EXPECT_NE(controller->view().notice(), L10n::pastedInto("XTerm"));
    EXPECT_TRUE(m_shell.pasteKeys.pastes().empty());
    // The keys go out only once AutoPaster's settle delay has passed.
    m_shell.clock.advance(AutoPaster::settleDelay);
    // The terminal's own shortcut.
    EXPECT_EQ(m_shell.pasteKeys.pastes(), std::vector<bool>{true});
    EXPECT_EQ(controller->view().notice(), L10n::pastedInto("XTerm"));
    // The terminal becomes the newest destination.
    EXPECT_EQ(controller->destinations()->entries().front().kind,
              RecentDestination::Kind::app(terminalID));
}

TEST_F(DragOutTest, ATargetThatNeverBecomesActiveGetsNoPaste) {
    auto controller = makeController();
    controller->rulesStore().pinApp(editorID);
    m_shell.launcher.setRunning(editorID);
    // Activation does nothing here and another process stays frontmost, so the editor never
    // becomes active.
    m_shell.launcher.onActivate = nullptr;
    m_shell.workspace.setFrontmost(Workspace::Application{9, QStringLiteral("other")});
    const Item a = fileItem(*controller, "a.txt", "A");
    controller->dragMonitor(controller->monitor(), QPointF());
    const QUuid chip = controller->chipCandidates().back().id;
    EXPECT_TRUE(dropFiles(*controller, {stored(*controller, a)}, chip));
    // 1 ms short of attempts × interval, the paster still holds its one job; a second later it has
    // given up without typing.
    m_shell.clock.advance(AutoPaster::attempts * AutoPaster::attemptInterval - 0.001);
    // autoPaster() is cast to the concrete AutoPaster to read its pending count.
    EXPECT_EQ(static_cast<AutoPaster*>(controller->autoPaster())->pending(), 1u);
    m_shell.clock.advance(1);
    EXPECT_TRUE(m_shell.pasteKeys.pastes().empty());
    EXPECT_EQ(static_cast<AutoPaster*>(controller->autoPaster())->pending(), 0u);
    // The path stays on the clipboard, and the notice says so.
    EXPECT_EQ(m_shell.clipboard.text(), TextConverter::quotedPath(stored(*controller, a)));
    EXPECT_EQ(controller->view().notice(), L10n::pathCopied("Mousepad"));
}

TEST_F(DragOutTest, APasteRefusedAtTheLastMomentLeavesThePathsOnTheClipboardAndSaysSo) {
    auto controller = makeController();
    controller->rulesStore().pinApp(editorID);
    m_shell.launcher.setRunning(editorID);
    // The keyboard is in some other window when the keys would go out.
    m_shell.pasteKeys.setFocus(0x700001);
    const Item a = fileItem(*controller, "a.txt", "A");
    controller->dragMonitor(controller->monitor(), QPointF());
    const QUuid chip = controller->chipCandidates().back().id;
    // The chip is the last candidate, since the pinned application comes after the log's folders.
    EXPECT_TRUE(dropFiles(*controller, {stored(*controller, a)}, chip));
    // One second covers the settle delay; the focus elsewhere stops the keys.
    m_shell.clock.advance(1);
    EXPECT_TRUE(m_shell.pasteKeys.pastes().empty());
    EXPECT_EQ(m_shell.clipboard.text(), TextConverter::quotedPath(stored(*controller, a)));
    EXPECT_EQ(controller->view().notice(), L10n::pathCopied("Mousepad"));
}

TEST_F(DragOutTest, WithoutTypedPastesTheEditorGetsThePathAndAccessIsAskedForOnce) {
    auto controller = makeController();
    // Counts the requests for accessibility access.
    int asked = 0;
    controller->onNeedsAccessibilityForPaste = [&asked] { ++asked; };
    controller->rulesStore().pinApp(editorID);
    // Typed pastes are unavailable, and the editor is installed but not running.
    m_shell.pasteKeys.setAvailable(false);
    m_shell.launcher.setInstalled(editorID);
    const Item a = fileItem(*controller, "a.txt", "A");
    // Two drops on the editor chip: each copies the path and says so, but access is asked for only
    // once.
    for (int i = 0; i < 2; ++i) {
        controller->dragMonitor(controller->monitor(), QPointF());
        const QUuid chip = controller->chipCandidates().back().id;
        EXPECT_TRUE(dropFiles(*controller, {stored(*controller, a)}, chip));
        EXPECT_EQ(controller->view().notice(), L10n::pathCopied("Mousepad"));
    }
    EXPECT_EQ(asked, 1);
    // Not running: started, with nothing handed over; the paths are to paste.
    ASSERT_EQ(m_shell.launcher.launched().size(), 2u);
    EXPECT_TRUE(m_shell.launcher.launched().front().files.isEmpty());
}

TEST_F(DragOutTest, ABrowserChipGetsTheFilesOnTheClipboardAndIsStartedWithThemWhenNotRunning) {
    auto controller = makeController();
    controller->rulesStore().pinApp(browserID);
    // Installed but not running: the drop starts it and hands it the file URLs.
    m_shell.launcher.setInstalled(browserID);
    const Item a = fileItem(*controller, "a.png", "A");
    controller->dragMonitor(controller->monitor(), QPointF());
    const QUuid chip = controller->chipCandidates().back().id;
    EXPECT_TRUE(dropFiles(*controller, {stored(*controller, a)}, chip));
    const QList<QUrl> urls{QUrl::fromLocalFile(stored(*controller, a))};
    EXPECT_EQ(m_shell.clipboard.urls(), urls);
    ASSERT_EQ(m_shell.launcher.launched().size(), 1u);
    // A launch records the application id and the URLs it was given.
    EXPECT_EQ(m_shell.launcher.launched().front(), (MemoryAppLauncher::Launch{browserID, urls}));
    EXPECT_EQ(controller->view().notice(), L10n::handOff("Firefox ESR"));

    // Running: only brought forward.
    m_shell.launcher.setRunning(browserID);
    controller->dragMonitor(controller->monitor(), QPointF());
    EXPECT_TRUE(
        dropFiles(*controller, {stored(*controller, a)}, controller->chipCandidates().back().id));
    // No second launch: the running browser is only activated.
    EXPECT_EQ(m_shell.launcher.launched().size(), 1u);
    EXPECT_EQ(m_shell.launcher.activated().back(), browserID);
}

TEST_F(DragOutTest, OneDropOnAnApplicationChipLooksAtTheWindowListOnce) {
    auto controller = makeController();
    controller->rulesStore().pinApp(browserID);
    controller->rulesStore().pinApp(editorID);
    m_shell.launcher.setRunning(browserID);
    m_shell.launcher.setRunning(editorID);
    const Item a = fileItem(*controller, "a.txt", "A");
    // A browser chip and an editor chip are each tried, both applications running.
    for (const QString& appID : {browserID, editorID}) {
        SCOPED_TRACE(appID.toStdString());
        controller->dragMonitor(controller->monitor(), QPointF());
        const auto chip =
            std::find_if(controller->chipCandidates().begin(), controller->chipCandidates().end(),
                         [&appID](const RecentDestination& d) {
                             const auto* app = d.kind.template as<RecentDestination::Kind::App>();
                             return app && app->bundleID == appID;
                         });
        ASSERT_NE(chip, controller->chipCandidates().end());
        // Window-list scans are counted around one drop plus a second of simulated time.
        const int before = m_shell.launcher.scans();
        EXPECT_TRUE(dropFiles(*controller, {stored(*controller, a)}, chip->id));
        m_shell.clock.advance(1);
        EXPECT_EQ(m_shell.launcher.scans() - before, 1);
    }
}

TEST_F(DragOutTest, AnApplicationNeitherRunningNorInstalledOrARefusedClipboardFails) {
    auto controller = makeController();
    // Pinned before the browser, so it is second to last and the browser last.
    controller->rulesStore().pinApp(QStringLiteral("not.installed"));
    controller->rulesStore().pinApp(browserID);
    const Item a = fileItem(*controller, "a.png", "A");
    controller->dragMonitor(controller->monitor(), QPointF());
    const auto& candidates = controller->chipCandidates();
    const QUuid missing = candidates.at(candidates.size() - 2).id;
    EXPECT_FALSE(dropFiles(*controller, {stored(*controller, a)}, missing));
    // With no name to show, the notice names the id as it stands.
    EXPECT_EQ(controller->view().notice(), L10n::chipFailed("not.installed"));

    // Now the clipboard refuses writes: the browser chip fails before it activates anything.
    m_shell.clipboard.setRefuses(true);
    controller->dragMonitor(controller->monitor(), QPointF());
    EXPECT_FALSE(
        dropFiles(*controller, {stored(*controller, a)}, controller->chipCandidates().back().id));
    EXPECT_EQ(controller->view().notice(), L10n::chipFailed("Firefox ESR"));
    EXPECT_TRUE(m_shell.launcher.activated().empty());
}

TEST_F(DragOutTest, ADragOutRefusedEverywhereThatEndsOverAChipDeliversTheFilesThere) {
    auto controller = makeController();
    const QString folder = recentFolder(*controller, "Inbox", 100);
    const Item file = fileItem(*controller, "kept.txt", "kept");
    const Item text = textItem(*controller, "no file");
    // One file item and one text item are dragged; Inbox heads the chips.
    MemoryDragSession* session = beginDrag(*controller, {file.id, text.id});
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(controller->destinationRow().models().front().title, QStringLiteral("Inbox"));
    const QPointF chip = chipPoint(*controller, 0);
    // The view hit-tests the point to the front candidate's chip.
    ASSERT_EQ(controller->view().destinationChip({chip.x(), chip.y()}),
              controller->chipCandidates().front().id);

    // The pointer moves within our own application, so the shelf itself is under it.
    session->moveTo(chip, std::nullopt, DraggingContext::withinApplication);
    // Ended with no operation, refused everywhere, so the controller delivers to the chip under
    // the pointer.
    session->end(chip, DragOperation::none);
    waitUntil([&] { return controller->pendingChipCopies() == 0; });
    EXPECT_EQ(contents(folder + "/kept.txt"), "kept");
    // Only the file item yields a file; the text item adds nothing to the folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(controller->view().notice(), L10n::sentTo("Inbox"));
}

TEST_F(DragOutTest, ADragOutOfTextOnlyEndingOverAChipDeliversNothing) {
    auto controller = makeController();
    recentFolder(*controller, "Inbox", 100);
    const Item text = textItem(*controller, "no file");
    MemoryDragSession* session = beginDrag(*controller, {text.id});
    const QPointF chip = chipPoint(*controller, 0);
    // Text alone over a folder chip: no copy and no notice.
    session->end(chip, DragOperation::none);
    EXPECT_EQ(controller->pendingChipCopies(), 0);
    EXPECT_EQ(controller->view().notice(), std::nullopt);
}

TEST_F(DragOutTest, TextDroppedOnAnApplicationChipIsPastedOrHandedOverAsATextFile) {
    // Per case: application id, the name used in notices, the dragged text, and whether it should
    // be typed in (true) or handed over as a file (false).
    struct Case {
        QString app;
        QString name;
        QString text;
        bool pasted;
    };
    for (const Case& c :
         {Case{editorID, QStringLiteral("Mousepad"), QStringLiteral("hello there"), true},
          Case{browserID, QStringLiteral("Firefox ESR"), QStringLiteral("see you"), false}}) {
        SCOPED_TRACE(c.name.toStdString());
        auto controller = makeController();
        controller->rulesStore().pinApp(c.app);
        m_shell.launcher.setRunning(c.app);
        const Item text = textItem(*controller, c.text);
        MemoryDragSession* session = beginDrag(*controller, {text.id});
        ASSERT_NE(session, nullptr);
        const auto& active = controller->chipCandidates();
        const auto chip = std::find_if(active.begin(), active.end(), [&](const auto& d) {
            return d.kind == RecentDestination::Kind::app(c.app);
        });
        ASSERT_NE(chip, active.end());
        const std::size_t index = std::size_t(chip - active.begin());
        // chipPoint needs the chip on page 0, which holds indices 0 to 3.
        ASSERT_LT(index, 4u);
        // Ending the drag over the chip with no operation delivers there, as it does with files.
        session->end(chipPoint(*controller, index), DragOperation::none);
        if (c.pasted) {
            EXPECT_EQ(m_shell.clipboard.text(), c.text);
            // Said once the keys went out.
            m_shell.clock.advance(AutoPaster::settleDelay);
            EXPECT_EQ(m_shell.pasteKeys.pastes().size(), 1u);
            EXPECT_EQ(controller->view().notice(), L10n::pastedInto(c.name));
        } else {
            const QList<QUrl> urls = m_shell.clipboard.urls();
            ASSERT_EQ(urls.size(), 1);
            // The handed-over file is named after the text plus .txt and holds its UTF-8 bytes.
            EXPECT_EQ(QFileInfo(urls.front().toLocalFile()).fileName(), c.text + ".txt");
            EXPECT_EQ(contents(urls.front().toLocalFile()), c.text.toUtf8());
            EXPECT_EQ(controller->view().notice(), L10n::handOff(c.name));
        }
        EXPECT_EQ(m_shell.launcher.activated().back(), c.app);
    }
}

TEST_F(DragOutTest, OwnItemsThatAChipRefusesAreReorderedOnTheStrip) {
    auto controller = makeController();
    recentFolder(*controller, "Inbox", 100);
    const Item a = textItem(*controller, "first");
    const Item b = textItem(*controller, "second");
    const Item c = textItem(*controller, "third");
    MemoryDragSession* session = beginDrag(*controller, {a.id});
    ASSERT_NE(session, nullptr);
    const QPointF chip = chipPoint(*controller, 0);
    // insertionIndex works in view coordinates, so the window origin is subtracted from the screen
    // point.
    const Point origin = controller->view().windowOrigin();
    const qsizetype index =
        controller->view().insertionIndex({chip.x() - origin.x, chip.y() - origin.y});
    // Position of item a in the store's current order.
    const auto position = [&] {
        const std::deque<Item> items = controller->store().items();
        return qsizetype(std::find_if(items.begin(), items.end(),
                                      [&](const Item& item) { return item.id == a.id; }) -
                         items.begin());
    };
    ASSERT_NE(position(), index) << "the drop would not move the item";
    // Text on a folder chip: nothing to copy, so the chip takes nothing.
    session->end(chip, DragOperation::none);
    EXPECT_EQ(controller->pendingChipCopies(), 0);
    // The refused own item has moved to the index under the pointer.
    EXPECT_EQ(position(), index);
}

TEST_F(DragOutTest, TheWheelTurnsChipPagesOnlyBeyondTwoPoints) {
    auto controller = makeController();
    for (int i = 0; i < 4; ++i)
        recentFolder(*controller, QStringLiteral("Folder%1").arg(i), 10 + i);
    const Item item = fileItem(*controller, "a.txt", "A");
    controller->dragMonitor(controller->monitor(), QPointF());
    ASSERT_GE(controller->chipCandidates().size(), 5u);
    m_shell.clock.advance(1);
    // Sends a real vertical wheel event with the given angle to the view at its centre.
    const auto wheel = [&](int angle) {
        const QPointF at = controller->view().rect().center();
        QWheelEvent event(at, at, QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&controller->view(), &event);
    };
    // 12 eighths of a degree: a tenth of a notch, one point.
    wheel(-12);
    EXPECT_EQ(controller->chipPage(), 0);
    // -120, a full notch, turns to page 1.
    wheel(-120);
    EXPECT_EQ(controller->chipPage(), 1);
    controller->dragMonitorDragEnded(controller->monitor());

    // The same during our own drag, where the pointer is held.
    MemoryDragSession* session = beginDrag(*controller, {item.id});
    ASSERT_NE(session, nullptr);
    // -0.1 here matches the 12 eighths above, one point, which is under the threshold; -1 turns
    // the page.
    session->scroll(chipPoint(*controller, 0), -0.1);
    EXPECT_EQ(controller->chipPage(), 0);
    session->scroll(chipPoint(*controller, 0), -1);
    EXPECT_EQ(controller->chipPage(), 1);
    session->end(overNothing, DragOperation::none);
}

// The island grows for a wider chip page during a drag, and a narrower page
// after it leaves it as wide: it never shrinks under the pointer.
TEST_F(DragOutTest, DuringADragTheIslandNeverNarrowsWhenTheChipRowDoes) {
    auto controller = makeController();
    // Newest first: a page of short names, then one of long names.
    for (int i = 0; i < 4; ++i) {
        // Long names get 10 + i and short names 20 + i, so the short names are newer and fill page
        // 0.
        recentFolder(*controller, QStringLiteral("A folder with a rather long name %1").arg(i),
                     10 + i);
        recentFolder(*controller, QStringLiteral("F%1").arg(i), 20 + i);
    }
    controller->dragMonitor(controller->monitor(), QPointF());
    ASSERT_EQ(controller->state(), TarvoState::dragging);
    ASSERT_EQ(controller->chipPage(), 0);
    // Island width while the short page shows: the baseline.
    const double opened = controller->view().islandWidth();
    const double narrowRow = controller->view().destinationRequiredWidth();
    // Something that lays the island out again while the drag goes on.
    int landed = 0;
    // Each call lands a new file, which lays the island out again while the drag goes on.
    const auto relayout = [&] {
        const QByteArray name = "landed" + QByteArray::number(++landed) + ".txt";
        controller->itemsArrived({fileItem(*controller, name.constData(), name)});
    };

    // Page 1 with the long names, then a relayout: the row asks for more than the opening width,
    // and the island grows to fit it.
    controller->tarvoViewDidScrollDestinations(controller->view(), true);
    relayout();
    const double wideRow = controller->view().destinationRequiredWidth();
    ASSERT_GT(wideRow, opened);
    const double widest = controller->view().islandWidth();
    EXPECT_GE(widest, wideRow);

    // Back to the short page: the row needs only its first width, yet the island keeps its widest.
    controller->tarvoViewDidScrollDestinations(controller->view(), false);
    relayout();
    ASSERT_EQ(controller->view().destinationRequiredWidth(), narrowRow);
    EXPECT_EQ(controller->view().islandWidth(), widest);
    controller->dragMonitorDragEnded(controller->monitor());
}

TEST_F(DragOutTest, ControllerGoneWhileACopyRunsIsSafe) {
    auto controller = makeController();
    recentFolder(*controller, "Inbox", 100);
    // A 1 MiB file (1 << 20 = 1,048,576 bytes) is the payload the copy is still working on when
    // the controller goes.
    const Item file = fileItem(*controller, "kept.txt", QByteArray(1 << 20, 'x'));
    controller->dragMonitor(controller->monitor(), QPointF());
    dropFiles(*controller, {stored(*controller, file)}, controller->chipCandidates().front().id);
    // The controller is destroyed right after the drop is taken.
    controller.reset();
    QCoreApplication::processEvents();
    // The copy is still expected to finish in full.
    EXPECT_EQ(contents(m_dir.file("Inbox/kept.txt")).size(), 1 << 20);
}

} // namespace
} // namespace tarvo::test

namespace tarvo::test {
namespace {

TEST_F(DragOutTest, ANoticeGoesAfterTwoAndAHalfSecondsAndOneReplacingItKeepsItsOwnTime) {
    auto controller = makeController();
    controller->rulesStore().pinApp(browserID);
    controller->rulesStore().pinApp(editorID);
    m_shell.launcher.setRunning(browserID);
    m_shell.launcher.setRunning(editorID);
    // No typed paste: the editor's chip says the path was copied.
    m_shell.pasteKeys.setAvailable(false);
    const Item a = fileItem(*controller, "a.txt", "A");
    // Starts a monitor drag and drops a's file on the chip of the given application id.
    const auto dropOn = [&](const QString& appID) {
        controller->dragMonitor(controller->monitor(), QPointF());
        const auto chip =
            std::find_if(controller->chipCandidates().begin(), controller->chipCandidates().end(),
                         [&appID](const RecentDestination& d) {
                             const auto* app = d.kind.template as<RecentDestination::Kind::App>();
                             return app && app->bundleID == appID;
                         });
        ASSERT_NE(chip, controller->chipCandidates().end());
        EXPECT_TRUE(dropFiles(*controller, {stored(*controller, a)}, chip->id));
    };

    dropOn(browserID);
    const QString first = L10n::handOff("Firefox ESR");
    EXPECT_EQ(controller->view().notice(), first);
    // Still shown at 2.49 s and gone at 2.51 s: a 2.5 s lifetime.
    m_shell.clock.advance(2.49);
    EXPECT_EQ(controller->view().notice(), first);
    m_shell.clock.advance(0.02);
    EXPECT_EQ(controller->view().notice(), std::nullopt);

    // Replaced a second in: the first notice's time does not clear the second.
    dropOn(browserID);
    m_shell.clock.advance(1.0);
    dropOn(editorID);
    const QString second = L10n::pathCopied("Mousepad");
    EXPECT_EQ(controller->view().notice(), second);
    // At t = 2.6 the first notice's 2.5 s has passed, but the second, set at t = 1.0, stays until
    // 3.5.
    m_shell.clock.advance(1.6);
    EXPECT_EQ(controller->view().notice(), second);
    // At t = 3.51, past 3.5, the second notice is gone.
    m_shell.clock.advance(0.91);
    EXPECT_EQ(controller->view().notice(), std::nullopt);
}

} // namespace
} // namespace tarvo::test
