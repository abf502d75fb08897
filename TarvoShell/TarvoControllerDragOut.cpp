// Items dragged out of the shelf, the destination chips offered while
// anything is dragged, and what a drop on a chip hands over.
#include "TarvoController.h"

#include "AutoPaster.h"
#include "ChipCopy.h"
#include "ChipFiles.h"

#include "TarvoConvert/TextConverter.h"
#include "TarvoCore/AppCategoryMap.h"
#include "TarvoCore/ItemStore.h"
#include "TarvoCore/L10n.h"
#include "TarvoCore/Log.h"
#include "TarvoCore/RuleEngine.h"
#include "TarvoCore/RulesStore.h"
#include "TarvoDrag/DeliveryCoordinator.h"
#include "TarvoDrag/DragSource.h"
#include "TarvoPlatform/AppLauncher.h"
#include "TarvoPlatform/ApplicationDirectory.h"
#include "TarvoPlatform/Clipboard.h"
#include "TarvoPlatform/Clock.h"
#include "TarvoPlatform/DesktopEntry.h"
#include "TarvoPlatform/InputState.h"
#include "TarvoPlatform/MimePasteboard.h"
#include "TarvoPlatform/Screens.h"
#include "AppIcons.h"
#include "CursorBadge.h"
#include "DestinationRow.h"
#include "KeyAction.h"
#include "TarvoPanel.h"
#include "TarvoView.h"
#include "ThumbnailProvider.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QThreadPool>
#include <QTimer>

#include <utility>

namespace tarvo {

namespace {

// Chips shown at once; showChipPage cuts the candidates into pages of this size, so 10 candidates
// make 3 pages of 4, 4 and 2.
constexpr qsizetype chipsPerPage = 4;
// How many top recent destinations are asked for; only the folders among them are kept, so fewer
// than this many folder chips may appear.
constexpr qsizetype recentFoldersOffered = 8;
// Caps the candidates only while pinned apps are added; the folders, at most recentFoldersOffered
// of them, come first and are never cut by it.
constexpr qsizetype chipsOffered = 12;
// Side of the drag image in points; times the thumbnail's pixel ratio it gives pixels, so a ratio
// of 2 makes 112 pixels.
constexpr double dragImagePoints = 56;
// Chip icon side in points, handed to the icon provider together with the view's pixel ratio.
constexpr double chipIconPoints = 36;
// This program's own desktop-file id.
const QString ownAppID = QStringLiteral("com.tarvoapp.Tarvo");

// A folder as file managers name it: its own name, "/" for the root.
QString folderTitle(const QString& path) {
    // Cleaning first drops a trailing slash, so "/home/a/docs/" names "docs"; for "/" the file
    // name is empty and the cleaned path itself is returned.
    const QString clean = QDir::cleanPath(path);
    const QString name = QFileInfo(clean).fileName();
    return name.isEmpty() ? clean : name;
}

} // namespace

// Filters only the pinned apps in offerDestinations: this program and any file manager never
// become app chips.
bool TarvoController::isChipEligible(const QString& bundleID) {
    return bundleID != ownAppID && !AppCategoryMap::isFileManager(bundleID);
}

// Falls back to the bundle id itself when the application directory has no name for it.
QString TarvoController::appName(const QString& bundleID) const {
    return m_platform.applications.name(bundleID).value_or(bundleID);
}

// Keeps the order of ids; ids the store no longer knows and items already failed are skipped
// without a trace.
std::vector<Item> TarvoController::draggableItems(const std::vector<QUuid>& ids) {
    std::vector<Item> items;
    bool marked = false;
    for (const QUuid& id : ids) {
        std::optional<Item> item = m_store->item(id);
        if (!item || item->state.is<ItemState::Failed>())
            continue;
        // A ready item whose stored file vanished is marked failed in the store and its thumbnail
        // dropped, so it shows as failed rather than being dragged with nothing behind it.
        if (item->state.isReady() && ItemStore::storedFileGone(m_store->root(), *item)) {
            Log::core().notice(QStringLiteral("the file of %1 is gone").arg(item->displayName));
            item->state = ItemState::failed(L10n::itemFailed());
            m_store->update(*item);
            m_thumbnails->invalidate(item->id);
            marked = true;
            continue;
        }
        items.push_back(std::move(*item));
    }
    // One refresh after the loop covers every item marked in it.
    if (marked)
        refresh(true);
    return items;
}

void TarvoController::tarvoView(TarvoView&, const std::vector<QUuid>& beginDragOutOf,
                                QPointF with) {
    // Nothing is started when no item survives, so beginDrag is never called without a matching
    // endDrag.
    std::vector<Item> items = draggableItems(beginDragOutOf);
    if (items.empty())
        return;
    m_rules->beginDrag();
    // Modifier keys are read once, when the drag starts.
    const DeliveryCoordinator::Modifiers modifiers(m_platform.input.modifierFlags());
    // The lambda holds the Screens reference and asks for the frames each time it runs, so screens
    // changing during the drag are seen.
    Screens& screens = m_platform.screens;
    // The last drag may still be writing what its target accepted, or
    // waiting for its batch question: it lives on until it has finished.
    if (m_dragSource)
        m_finishingDrags.push_back(std::move(m_dragSource));
    m_dragSource =
        std::make_unique<DragSource>(std::move(items), *m_coordinator, *m_resolver, modifiers,
                                     DragSource::Platform{m_platform.dragSessions, m_platform.clock,
                                                          [&screens] { return screens.frames(); }});
    m_dragSource->setDelegate(this);
    // Until a destination resolves, the badge says what this drag carries,
    // never what the last one was going to deliver.
    m_badgeWindow->apply(BadgeContent::initial());
    m_dragSource->setBatchQuestion([this](int count, const Delivery& delivery,
                                          const std::optional<QString>& rename,
                                          std::function<void(bool)> answer) {
        // The DragSource asks through this, and the answer callback goes on to askBatchQuestion
        // unchanged.
        return askBatchQuestion(count, delivery, rename, std::move(answer));
    });
    ThumbnailProvider& thumbnails = *m_thumbnails;
    m_dragSource->beginSession(with, [&thumbnails](const Item& item) -> std::optional<QImage> {
        // Only an already cached, non-null thumbnail is used; an item without one gets no image
        // from here.
        std::optional<QImage> image = thumbnails.cached(item);
        if (!image || image->isNull())
            return std::nullopt;
        // A zero or negative ratio counts as 1, so the image is never scaled to zero pixels.
        const double ratio = image->devicePixelRatio() > 0 ? image->devicePixelRatio() : 1;
        const int pixels = qRound(dragImagePoints * ratio);
        QImage scaled =
            image->scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        return scaled;
    });
    // The platform may refuse the session: the new source is dropped and endDrag balances the
    // beginDrag above.
    if (!m_dragSource->sessionActive()) {
        m_dragSource.reset();
        m_rules->endDrag();
        return;
    }
    // Marked in flight only once the session is known to be running, using the ids as the view
    // handed them.
    m_view->setItemsInFlight(QSet<QUuid>(beginDragOutOf.begin(), beginDragOutOf.end()));
    feed(ShelfEvent::Kind::dragOutBegan);
}

void TarvoController::dragSource(DragSource& source, const ResolvedDestination& destinationChanged,
                                 const Delivery& delivery) {
    // Each change of destination redraws the badge from the delivery and the number of items
    // carried.
    m_badgeWindow->apply(
        BadgeContent::resolve(delivery, destinationChanged, qsizetype(source.items().size())));
    // The callback fires only when noteSeen returns true for the bundle id and a listener is set.
    if (destinationChanged.bundleID && m_rulesStore->noteSeen(*destinationChanged.bundleID) &&
        onSeenNewApp)
        onSeenNewApp(*destinationChanged.bundleID);
}

namespace {

// An application's window that speaks no drag protocol: nothing dropped
// there arrives, whatever a rule for it would deliver.
bool overRefusingWindow(const DragSource& source) {
    // True only when the target refuses drops and the destination resolved to an application; a
    // refusing target with no application id does not count.
    return !source.targetTakesDrops() && source.destination().bundleID.has_value();
}

} // namespace

QString TarvoController::takesNoDropsNotice() {
    return L10n::text(QStringLiteral("drop.notTaken"));
}

void TarvoController::dragSourceTargetChanged(DragSource& source, bool targetTakesDrops) {
    // Only hides; becoming a drop target again shows nothing from here.
    if (!targetTakesDrops && overRefusingWindow(source))
        m_badgeWindow->hide();
}

void TarvoController::dragSource(DragSource& source, QPointF movedTo) {
    // Over the visible panel the badge is told the pointer is back and is not moved.
    if (m_panel->isPanelVisible() && m_panel->frame().contains({movedTo.x(), movedTo.y()})) {
        m_badgeWindow->cursorEnteredTarvo();
        return;
    }
    // The badge promises nothing where nothing can be dropped.
    if (overRefusingWindow(source)) {
        m_badgeWindow->hide();
        return;
    }
    // Gets the current time so the badge can time how long the pointer has been away from the
    // panel.
    m_badgeWindow->cursorLeftTarvo(m_platform.clock.now());
    std::optional<Rect> screen;
    // The first screen frame holding the pointer wins; off every screen the badge follows with no
    // screen.
    for (const Rect& frame : m_platform.screens.frames()) {
        if (frame.contains({movedTo.x(), movedTo.y()})) {
            screen = frame;
            break;
        }
    }
    m_badgeWindow->follow(movedTo, screen);
}

// Runs when the pointer is let go, possibly well before dragSourceDidEnd; the released flag on the
// source later keeps the end from repeating these steps.
void TarvoController::dragSourceReleased(DragSource&, QPointF) {
    // The target may hold the drop open behind a dialog for as long as it
    // likes: the pointer is free, so the badge and the dragging state go now,
    // and the outcome is taken when the target answers.
    m_badgeWindow->hide();
    m_view->setItemsInFlight({});
    feed(ShelfEvent::Kind::dragEnded);
}

void TarvoController::dragSourceDidEnd(DragSource& source, QPointF at, DragOperation operation) {
    // Only the current drag may touch the badge, the rules and the shelf state; a finishing one
    // just records its target.
    if (m_dragSource.get() != &source) {
        // A drag that finished after the next one began: its target is
        // noted, and the badge, the rules and the shelf stay the new drag's.
        if (operation != DragOperation::none && source.destination().bundleID && m_destinations)
            m_destinations->noteApp(*source.destination().bundleID, m_platform.clock.now());
        // Removing it from m_finishingDrags releases the last owner of that drag source.
        std::erase_if(m_finishingDrags, [&source](const std::unique_ptr<DragSource>& finishing) {
            return finishing.get() == &source;
        });
        return;
    }
    m_rules->endDrag();
    m_badgeWindow->hide();
    const Date now = m_platform.clock.now();
    // No operation means no outside target took the drop; if it ended over one of our own chips,
    // the items are delivered through that chip instead.
    if (operation == DragOperation::none) {
        if (const std::optional<QUuid> chip = m_view->destinationChip({at.x(), at.y()})) {
            // A chip that takes nothing leaves the drop to the strip, as a
            // drop of our own items there reorders them.
            if (!performOwnChipDrop(source.items(), *chip))
                reorderOwnDrop(source.items(), at);
        } else if (overRefusingWindow(source)) {
            showTransientNotice(takesNoDropsNotice(), false);
        }
    } else if (source.destination().bundleID && m_destinations) {
        // Only an accepted drop onto an application is remembered as a recent destination.
        m_destinations->noteApp(*source.destination().bundleID, now);
    }
    // Read before the reset, which destroys the source this reference points to.
    const bool releasedEarlier = source.released();
    if (m_dragSource.get() == &source)
        m_dragSource.reset();
    // A release already cleared the in-flight items and fed dragEnded, so doing it again would
    // report the end twice.
    if (releasedEarlier)
        return;
    m_view->setItemsInFlight({});
    feed(ShelfEvent::Kind::dragEnded);
}

void TarvoController::dragSource(DragSource&, const QString& deliveredInto) {
    // Each folder a drag delivered into is recorded with the current time.
    if (m_destinations)
        m_destinations->noteFolder(deliveredInto, m_platform.clock.now());
}

void TarvoController::dragSourceScrolled(DragSource&, QPointF at, double lines) {
    // Our own drag holds the pointer, so the view never sees the wheel: over
    // the chips it turns their pages as a scroll over the row would.
    const double delta = lines * KeyActions::lineStep;
    if (std::abs(delta) > TarvoView::destinationScrollThreshold &&
        m_view->destinationChip({at.x(), at.y()}))
        tarvoViewDidScrollDestinations(*m_view, delta < 0);
}

QString TarvoController::chipTitle(const RecentDestination& destination) const {
    // Folders get their own name, apps their directory name, any other kind an empty title.
    if (const auto* folder = destination.kind.as<RecentDestination::Kind::Folder>())
        return folderTitle(folder->path);
    if (const auto* app = destination.kind.as<RecentDestination::Kind::App>())
        return appName(app->bundleID);
    return {};
}

// Builds the chip list for a drag: recent folders first, then pinned apps, titles cached once, and
// the first page shown.
void TarvoController::offerDestinations() {
    std::vector<RecentDestination> candidates;
    if (m_destinations) {
        for (const RecentDestination& entry : m_destinations->top(recentFoldersOffered)) {
            if (entry.kind.as<RecentDestination::Kind::Folder>())
                candidates.push_back(entry);
        }
    }
    QSet<QString> taken;
    // Pinned apps are added in their pinned order, skipping ineligible ones and repeats, until the
    // list holds chipsOffered entries.
    for (const QString& bundleID : m_rulesStore->categories().pinned) {
        if (qsizetype(candidates.size()) >= chipsOffered)
            break;
        if (!isChipEligible(bundleID) || taken.contains(bundleID))
            continue;
        taken.insert(bundleID);
        // A fresh id on every offer, so ids of chips from an earlier offer no longer match
        // anything in chipByID.
        candidates.push_back({QUuid::createUuid(), RecentDestination::Kind::app(bundleID),
                              Date::fromSecondsSince1970(-1e12), 1});
    }
    // Titles are taken once per offer, so paging through the chips does not ask the application
    // directory again.
    m_chipTitles.clear();
    for (const RecentDestination& candidate : candidates)
        m_chipTitles[candidate.id] = chipTitle(candidate);
    // Every offer starts again at the first page.
    m_chipCandidates = std::move(candidates);
    m_chipPage = 0;
    showChipPage();
}

void TarvoController::setDestinations(std::vector<DestinationChipModel> models) {
    // Until the view is in a window, chips are drawn for the sharper screen.
    const double scale = m_view->window()->windowHandle() ? m_view->devicePixelRatioF() : 2;
    // Read before the models are moved into the row.
    const bool hasChips = !models.empty();
    const Size size = m_destinationRow->apply(std::move(models), scale);
    m_view->setDestinationRow(hasChips, size);
}

void TarvoController::showChipPage() {
    // With no candidates the active chips are cleared and the row is given an empty list, which
    // reports no chips to the view.
    if (m_chipCandidates.empty()) {
        m_activeChips.clear();
        setDestinations({});
        return;
    }
    // Rounds up: 9 candidates give (9 + 3) / 4 = 3 pages.
    const int pages = int((qsizetype(m_chipCandidates.size()) + chipsPerPage - 1) / chipsPerPage);
    // m_chipPage is never clamped, so it wraps here: with 3 pages, -1 gives ((-1 % 3) + 3) % 3 = 2
    // and 4 gives 1.
    const int page = ((m_chipPage % pages) + pages) % pages;
    const auto first = m_chipCandidates.begin() + qsizetype(page) * chipsPerPage;
    // The last page may be short: page 2 of 10 candidates holds entries 8 and 9.
    const auto last = m_chipCandidates.begin() +
                      std::min(qsizetype(m_chipCandidates.size()), (page + 1) * chipsPerPage);
    m_activeChips.assign(first, last);

    const double ratio = m_view->devicePixelRatioF();
    std::vector<DestinationChipModel> models;
    for (const RecentDestination& chip : m_activeChips) {
        // A missing cached title is computed again rather than left blank.
        const auto title = m_chipTitles.find(chip.id);
        QImage icon;
        // Icons are asked for on every page shown; a kind that is neither folder nor app keeps an
        // empty image.
        if (const auto* folder = chip.kind.as<RecentDestination::Kind::Folder>())
            icon = m_icons->folder(folder->path, chipIconPoints, ratio);
        else if (const auto* app = chip.kind.as<RecentDestination::Kind::App>())
            icon = m_icons->application(app->bundleID, chipIconPoints, ratio);
        models.push_back({chip.id, title != m_chipTitles.end() ? title->second : chipTitle(chip),
                          std::move(icon)});
    }
    setDestinations(std::move(models));
}

void TarvoController::iconsArrived() {
    // Coalesces bursts: the first call sets the flag and schedules one redraw, later calls return
    // until it has run.
    if (std::exchange(m_iconsArriving, true))
        return;
    QTimer::singleShot(0, m_chipContext.get(), [this] {
        // Cleared first, so icons arriving during the redraw schedule another one.
        m_iconsArriving = false;
        m_badgeWindow->iconsArrived();
        // Chips are redrawn only while a drag shows some; the badge is told in any state.
        if (state() == TarvoState::dragging && !m_activeChips.empty())
            showChipPage();
    });
}

void TarvoController::tarvoViewDidScrollDestinations(TarvoView&, bool forward) {
    // Paging works only during a drag and only when there is more than one page.
    if (state() != TarvoState::dragging || qsizetype(m_chipCandidates.size()) <= chipsPerPage)
        return;
    m_chipPage += forward ? 1 : -1;
    showChipPage();
}

bool TarvoController::tarvoView(TarvoView&, const Pasteboard& performDropOf,
                                const QUuid& ontoDestination) {
    // The drop's URLs are copied into the late-refusal callback, which may run after this
    // pasteboard is gone.
    const QList<QUrl> urls = performDropOf.readURLs(true);
    return performChipDrop(urls, ontoDestination, {},
                           [this, urls] { takeLateRefusedChipDrop(urls); });
}

// Runs when a drop the view was told was taken later fails to deliver.
void TarvoController::takeLateRefusedChipDrop(const QList<QUrl>& urls) {
    // Our own items are still on the shelf; only what came from elsewhere
    // would be lost.
    const std::vector<std::pair<QString, Item>> own = shelfItemsFor(urls);
    QList<QUrl> foreign;
    for (const QUrl& url : urls) {
        // Paths are compared after cleaning, as shelfItemsFor stores them.
        const QString path = QDir::cleanPath(url.toLocalFile());
        if (std::none_of(own.begin(), own.end(),
                         [&path](const auto& o) { return o.first == path; }))
            foreign.append(url);
    }
    if (foreign.isEmpty())
        return;
    Log::core().notice(
        QStringLiteral("chip drop failed after it was taken: %1 url(s) go to the shelf")
            .arg(foreign.size()));
    QMimeData data;
    // The foreign URLs are handed to the view's shelf drop with a null point, as a drop of those
    // files would be.
    data.setUrls(foreign);
    tarvoView(*m_view, MimePasteboard(data), QPointF());
}

std::optional<RecentDestination> TarvoController::chipByID(const QUuid& chipID) const {
    // Searches the full candidate list first, then the chips on show.
    const auto byID = [&chipID](const RecentDestination& d) { return d.id == chipID; };
    if (auto found = std::find_if(m_chipCandidates.begin(), m_chipCandidates.end(), byID);
        found != m_chipCandidates.end())
        return *found;
    if (auto active = std::find_if(m_activeChips.begin(), m_activeChips.end(), byID);
        active != m_activeChips.end())
        return *active;
    return std::nullopt;
}

bool TarvoController::performOwnChipDrop(const std::vector<Item>& items, const QUuid& chipID) {
    // Items with a stored file go as its URL; the rest are kept aside for text or written files.
    QList<QUrl> urls;
    std::vector<Item> withoutFile;
    for (const Item& item : items) {
        if (const std::optional<QString> path = item.payloadURL(m_store->root()))
            urls.append(QUrl::fromLocalFile(*path));
        else
            withoutFile.push_back(item);
    }
    // The files go the way a drop of them on the chip goes.
    QMimeData data;
    data.setUrls(urls);
    // Round-tripped through a pasteboard, so the URLs are read just as those of a drop from
    // elsewhere are.
    urls = MimePasteboard(data).readURLs(true);
    const std::optional<RecentDestination> chip = chipByID(chipID);
    const auto* app = chip ? chip->kind.as<RecentDestination::Kind::App>() : nullptr;
    // A folder chip, an unknown chip or items that all have files take the plain path; for a
    // folder chip, items without a file are left out.
    if (!app || withoutFile.empty())
        return performChipDrop(urls, chipID);

    ChipTexts texts;
    // A terminal or editor gets each such item's text, pasted after the quoted paths in
    // deliverToApp.
    if (m_rulesStore->categories().category(app->bundleID) == AppCategory::terminalOrEditor) {
        texts.items = withoutFile;
        for (const Item& item : withoutFile)
            texts.texts.append(ChipFiles::textOf(item));
        return performChipDrop(urls, chipID, texts);
    }
    // An application that takes files gets each as the file a drag would
    // save for it: text as a .txt file, a link as a link file.
    const QString folder = m_coordinator->makeWorkDirectory();
    // Items that could not be written are left out; only written ones go into texts.items, so only
    // they are recorded as handed over.
    for (const Item& item : withoutFile) {
        if (const std::optional<QString> file = ChipFiles::write(item, folder)) {
            urls.append(QUrl::fromLocalFile(*file));
            texts.items.push_back(item);
        }
    }
    return performChipDrop(urls, chipID, texts);
}

void TarvoController::reorderOwnDrop(const std::vector<Item>& items, QPointF at) {
    const Point origin = m_view->windowOrigin();
    // The drop point becomes window coordinates; every item still in the store is moved to that
    // same index, in drag order.
    const int index = int(m_view->insertionIndex({at.x() - origin.x, at.y() - origin.y}));
    for (const Item& item : items) {
        if (m_store->item(item.id))
            tarvoViewDidReorder(*m_view, item.id, index);
    }
}

bool TarvoController::performChipDrop(const QList<QUrl>& urls, const QUuid& chipID,
                                      const ChipTexts& texts, std::function<void()> refusedLate) {
    const std::optional<RecentDestination> chip = chipByID(chipID);
    // An unknown chip is refused before any event is fed.
    if (!chip) {
        Log::core().error(QStringLiteral("chip drop: unknown chip id"));
        return false;
    }
    const auto title = m_chipTitles.find(chip->id);
    const QString name = title != m_chipTitles.end() ? title->second : chipTitle(*chip);
    Log::core().notice(QStringLiteral("chip drop on %1: %2 url(s)").arg(name).arg(urls.size()));

    // Fed for every known chip, even when the drop then carries nothing.
    feed(ShelfEvent::Kind::chipDropped);
    if (urls.isEmpty() && texts.texts.isEmpty())
        return false;
    const RecentDestination destination = *chip;
    // Set once the view was told the drop was taken: a failure before that
    // is the refusal the view acts on itself.
    auto answered = std::make_shared<bool>(false);
    const bool taken = deliver(
        urls, destination,
        [this, destination, name, answered,
         refusedLate = std::move(refusedLate)](std::optional<QString> notice) {
            // deliver may call this before it returns, while answered is still false; a failure
            // then only returns false here, and the view acts on that refusal.
            chipDeliveryFinished(destination, name, notice);
            // A failure after the view was told the drop was taken, for example a copy that failed
            // on the worker, hands the drop to refusedLate.
            if (!notice && *answered && refusedLate)
                refusedLate();
        },
        texts);
    *answered = taken;
    return taken;
}

void TarvoController::chipDeliveryFinished(const RecentDestination& destination,
                                           const QString& title,
                                           const std::optional<QString>& notice) {
    // No notice means nothing was delivered: the user sees the chip failure, and the destination
    // is not recorded.
    if (!notice) {
        showTransientNotice(L10n::chipFailed(title), false);
        return;
    }
    const Date now = m_platform.clock.now();
    // Only a delivery that went through moves its destination up among the recent ones.
    if (m_destinations) {
        if (const auto* folder = destination.kind.as<RecentDestination::Kind::Folder>())
            m_destinations->noteFolder(folder->path, now);
        else if (const auto* app = destination.kind.as<RecentDestination::Kind::App>())
            m_destinations->noteApp(app->bundleID, now);
    }
    showTransientNotice(*notice, false);
}

bool TarvoController::deliver(const QList<QUrl>& urls, const RecentDestination& destination,
                              std::function<void(std::optional<QString>)> done,
                              const ChipTexts& texts) {
    // Dispatches on the destination kind; every path, including refusal, calls done.
    if (const auto* folder = destination.kind.as<RecentDestination::Kind::Folder>())
        return deliverToFolder(urls, folder->path, std::move(done));
    const auto* app = destination.kind.as<RecentDestination::Kind::App>();
    if (!app) {
        // A kind that is neither folder nor app is refused at once.
        done(std::nullopt);
        return false;
    }
    return deliverToApp(urls, app->bundleID, texts, std::move(done));
}

// Pairs each URL with the first stored item whose payload path matches after cleaning; URLs
// matching nothing are left out, and each URL is checked against every stored item.
std::vector<std::pair<QString, Item>>
TarvoController::shelfItemsFor(const QList<QUrl>& urls) const {
    std::vector<std::pair<QString, Item>> found;
    for (const QUrl& url : urls) {
        const QString path = QDir::cleanPath(url.toLocalFile());
        for (const Item& item : m_store->items()) {
            const std::optional<QString> stored = item.payloadURL(m_store->root());
            if (stored && QDir::cleanPath(*stored) == path) {
                found.emplace_back(path, item);
                break;
            }
        }
    }
    return found;
}

bool TarvoController::deliverToFolder(const QList<QUrl>& urls, const QString& folder,
                                      std::function<void(std::optional<QString>)> done) {
    // The drop's source hears at once whether we took it, and may delete
    // what it moved: a drop that cannot copy anything is refused here, before
    // the copies run on the worker.
    const QFileInfo target(folder);
    // Only local files that exist count; remote URLs alone refuse the drop.
    const bool anySource = std::any_of(urls.begin(), urls.end(), [](const QUrl& url) {
        return url.isLocalFile() && QFileInfo(url.toLocalFile()).exists();
    });
    if (!target.isDir() || !target.isWritable() || !anySource) {
        Log::core().error(QStringLiteral("chip copy failed: nothing can be copied into %1")
                              .arg(folderTitle(folder)));
        done(std::nullopt);
        return false;
    }
    const std::vector<std::pair<QString, Item>> items = shelfItemsFor(urls);
    // Counts copies in flight; the count is lowered when the worker's result comes back.
    ++m_pendingChipCopies;
    QObject* context = m_chipContext.get();
    // The copier is captured by value, so the worker runs the one set when the copy started.
    m_chipWork->start([this, context, copier = m_chipCopier, urls, folder, items,
                       done = std::move(done)] {
        ChipCopy::Outcome outcome = copier(urls, folder);
        // Queued to the chip context, so the counter, the store and done are used on that object's
        // thread, not the worker's.
        QMetaObject::invokeMethod(
            context,
            [this, outcome = std::move(outcome), folder, items, done] {
                --m_pendingChipCopies;
                for (const QString& failure : outcome.failures)
                    Log::core().error(QStringLiteral("chip copy failed: %1").arg(failure));
                // Shelf items copied here can be taken back like any delivery.
                for (const ChipCopy::Copied& copied : outcome.copied) {
                    for (const auto& [path, item] : items) {
                        // A written copy is matched to a shelf item by its cleaned source path;
                        // copies of files from elsewhere are not recorded.
                        if (path == QDir::cleanPath(copied.source)) {
                            m_coordinator->recordDelivery(item, ResolvedDestination::unknown(),
                                                          {ConversionResult::file(copied.written)});
                            break;
                        }
                    }
                }
                // A copy that wrote nothing is reported as a failure, even when no failure was
                // logged.
                if (outcome.copied.empty()) {
                    done(std::nullopt);
                    return;
                }
                done(L10n::sentTo(folderTitle(folder)));
            },
            Qt::QueuedConnection);
    });
    return true;
}

void TarvoController::activateApp(const QString& bundleID, const QList<QUrl>& files) {
    // Without a launcher nothing is activated or started.
    if (!m_platform.launcher)
        return;
    // Activating looks for the application's windows itself: one scan.
    if (m_platform.launcher->activate(bundleID))
        return;
    // Only an application that could not be activated is started, with the files passed to it; a
    // failed start is only logged.
    if (!m_platform.launcher->launch(bundleID, files))
        Log::deliver().notice(QStringLiteral("could not start %1").arg(bundleID));
}

bool TarvoController::deliverToApp(const QList<QUrl>& urls, const QString& bundleID,
                                   const ChipTexts& texts,
                                   std::function<void(std::optional<QString>)> done) {
    AppLauncher* launcher = m_platform.launcher;
    Clipboard* clipboard = m_clipboard;
    // Calls done at once with the notice and returns whether the drop was taken, so the
    // synchronous paths answer the view and the callback together.
    const auto finish = [&done](std::optional<QString> notice) {
        const bool accepted = notice.has_value();
        done(std::move(notice));
        return accepted;
    };
    if (!launcher)
        return finish(std::nullopt);
    const std::optional<ApplicationDirectory::Entry> entry =
        m_platform.applications.entry(bundleID);
    // An installed application is activated or started later, which looks
    // for its windows then: the window list is scanned once per drop.
    if (!entry && !launcher->isRunning(bundleID))
        return finish(std::nullopt);
    const QString name = appName(bundleID);
    const AppCategory category = m_rulesStore->categories().category(bundleID);
    const ResolvedDestination destination{bundleID, category, std::nullopt};
    // These capture locals by reference and are only called before this function returns.
    const auto recordHandOver = [this, &urls, &destination, &texts] {
        for (const auto& [path, item] : shelfItemsFor(urls))
            m_coordinator->recordHandOver(item, destination);
        for (const Item& item : texts.items)
            m_coordinator->recordHandOver(item, destination);
    };
    // Paths and texts pasted: nothing was written, yet the delivery is
    // undone like any other (the item comes back).
    const auto recordPasted = [this, &urls, &destination, &texts] {
        for (const auto& [path, item] : shelfItemsFor(urls))
            m_coordinator->recordDelivery(item, destination, {});
        for (const Item& item : texts.items)
            m_coordinator->recordDelivery(item, destination, {});
    };

    if (category == AppCategory::terminalOrEditor) {
        QStringList paths;
        for (const QUrl& url : urls)
            paths.append(url.toLocalFile());
        QStringList pasted = texts.texts;
        // Quoted paths come first, then each item's text, all joined by single spaces.
        if (!paths.isEmpty())
            pasted.prepend(TextConverter::quotedPaths(paths));
        // A clipboard that takes no text refuses the drop, and nothing is recorded.
        if (!clipboard->writeText(pasted.join(QLatin1Char(' '))))
            return finish(std::nullopt);
        recordPasted();
        if (m_autoPaster && m_autoPaster->canAutoPaste()) {
            const std::optional<DesktopEntry> desktop =
                entry ? DesktopEntry::read(entry->path) : std::nullopt;
            // An application found running but not in the directory has no desktop entry and is
            // pasted into as if it were no terminal.
            const bool terminal = desktop && desktop->isTerminalEmulator();
            // Said only once the keys went out; otherwise the paths stay on
            // the clipboard for the user to paste.
            m_autoPaster->pasteAfterActivating(
                bundleID, terminal, [name, done = std::move(done)](bool pasted) {
                    done(pasted ? L10n::pastedInto(name) : L10n::pathCopied(name));
                });
            return true;
        }
        activateApp(bundleID, {});
        // The accessibility request is made at most once per controller, since nothing here clears
        // the flag.
        if (!m_promptedAccessibilityForPaste) {
            m_promptedAccessibilityForPaste = true;
            if (onNeedsAccessibilityForPaste)
                onNeedsAccessibilityForPaste();
        }
        return finish(L10n::pathCopied(name));
    }

    // Any other application gets the files on the clipboard, and the handover is recorded before
    // it is activated or started with them.
    if (!clipboard->writeFileURLs(urls))
        return finish(std::nullopt);
    recordHandOver();
    activateApp(bundleID, urls);
    return finish(L10n::handOff(name));
}

} // namespace tarvo
