// What the shelf view asks of the controller for drops and the items it holds.
#include "TarvoController.h"

#include "TarvoConvert/TextConverter.h"
#include "TarvoCore/Files.h"
#include "TarvoCore/ItemStore.h"
#include "TarvoCore/L10n.h"
#include "TarvoCore/Preferences.h"
#include "TarvoDrag/AcceptedTypes.h"
#include "TarvoDrag/DragSource.h"
#include "TarvoDrag/DropReceiver.h"
#include "TarvoPlatform/Clipboard.h"
#include "TarvoPlatform/Clock.h"
#include "TarvoPlatform/FileViewer.h"
#include "TarvoPlatform/Pasteboard.h"
#include "TarvoPlatform/Workspace.h"
#include "PreviewWindow.h"
#include "TarvoPanel.h"
#include "TarvoView.h"
#include "ThumbnailProvider.h"

#include <QCoreApplication>
#include <QMenu>
#include <QWindow>

namespace tarvo {

// Asks the workspace for the frontmost application and hands back its bundle identifier. The
// result is nullopt when no application is reported, and the drop path passes it to the receiver
// with the dropped contents.
std::optional<QString> TarvoController::frontmostBundleID() {
    const std::optional<Workspace::Application> front = m_platform.workspace.frontmostApplication();
    return front ? front->bundleIdentifier : std::nullopt;
}

// Looks each id up in the store and keeps the items it finds, in the order asked. Ids no longer
// stored are skipped, and an id given twice yields its item twice.
std::vector<Item> TarvoController::existingItems(const std::vector<QUuid>& ids) const {
    std::vector<Item> found;
    for (const QUuid& id : ids) {
        if (std::optional<Item> item = m_store->item(id))
            found.push_back(std::move(*item));
    }
    return found;
}

// Resolves the item's payload against the store's root. Callers skip an item for which this gives
// nullopt.
std::optional<QString> TarvoController::payloadPath(const Item& item) const {
    return item.payloadURL(m_store->root());
}

// Judges the pasteboard only through AcceptedTypes, so hovering a drag reads none of its data.
bool TarvoController::tarvoView(TarvoView&, const Pasteboard& canAccept) {
    return AcceptedTypes::canAccept(canAccept);
}

// A drop counts as performed when the receiver took at least one thing from it; an empty result
// tells the view the drop was refused.
bool TarvoController::tarvoView(TarvoView&, const Pasteboard& performDropOf, QPointF) {
    return !m_receiver->accept(performDropOf, frontmostBundleID()).empty();
}

void TarvoController::pasteFromClipboard() {
    // The pasted event reaches the state machine before the read starts, so the shelf reacts at
    // once rather than when the contents arrive.
    feed(ShelfEvent::Kind::pasted);
    // The clipboard's owner may be slow to answer: what it holds lands when
    // it has, and the shelf goes on meanwhile.
    m_clipboard->read(m_view, [this](std::unique_ptr<Pasteboard> contents) {
        // No frontmost application is passed for a paste, unlike a drop.
        m_receiver->accept(*contents, std::nullopt);
    });
}

// Opening silently does nothing when the item has gone from the store or has no payload path.
void TarvoController::tarvoViewDidActivate(TarvoView&, const QUuid& id) {
    const std::optional<Item> item = m_store->item(id);
    if (!item)
        return;
    if (const std::optional<QString> path = payloadPath(*item))
        m_fileViewer->open(*path);
}

void TarvoController::tarvoViewDidRequestQuickLookOf(TarvoView&, const std::vector<QUuid>& ids) {
    // The list is rebuilt on every request; when none of the ids yields a path, an already open
    // preview is left as it is.
    m_quickLookURLs.clear();
    for (const Item& item : existingItems(ids)) {
        if (const std::optional<QString> path = payloadPath(item))
            m_quickLookURLs.push_back(QUrl::fromLocalFile(*path));
    }
    if (!m_quickLookURLs.empty())
        showQuickLook();
}

// The URLs are turned back into local paths so they can be compared with what the preview already
// shows.
void TarvoController::showQuickLook() {
    std::vector<QString> paths;
    for (const QUrl& url : m_quickLookURLs)
        paths.push_back(url.toLocalFile());
    if (!m_preview) {
        // The window is made once, on first use, so its three callbacks are wired only once and
        // outlive each close.
        m_preview = std::make_unique<PreviewWindow>();
        // The shelf takes the keys before the preview goes: no window
        // manager hands them to the shelf, which it does not manage.
        m_preview->onClosing = [this] { m_panel->takeKeyboardBack(); };
        // The keys go back to the shelf the preview was opened from.
        m_preview->onClosed = [this] {
            // The keys go back only while the panel still wants them and is visible; a shelf
            // hidden meanwhile stays without them.
            if (m_panel->wantsKeyboardFocus() && m_panel->isPanelVisible()) {
                m_panel->activateWindow();
                if (QWindow* window = m_panel->windowHandle())
                    window->requestActivate();
                // The panel, its native window and the view are each activated, so focus lands in
                // the view itself.
                m_view->setFocus(Qt::OtherFocusReason);
            }
        };
        // Leaving the preview folds a resting shelf as leaving the island does.
        m_preview->onPointerLeft = [this] { feed(ShelfEvent::Kind::pointerLeftPreview); };
    }
    // Space asks again for what is shown: the preview closes, as a toggle.
    if (m_preview->isVisible() && m_preview->paths() == paths) {
        m_preview->close();
        return;
    }
    // Different paths, or a hidden preview, replace what is shown.
    m_preview->preview(std::move(paths));
}

void TarvoController::tarvoViewDidRequestRemovalOf(TarvoView&, const std::vector<QUuid>& items) {
    // Every id is tried even after a refusal, and a single notice covers any number of refusals.
    bool refused = false;
    for (const QUuid& id : items) {
        if (!m_store->remove(id)) {
            refused = true;
            continue;
        }
        // Only removed items lose their cached picture.
        m_thumbnails->invalidate(id);
    }
    // The itemsRemoved event is fed even when nothing was removed.
    settleAfterDrag();
    if (refused)
        showTransientNotice(L10n::itemRemoveFailed(), false);
}

void TarvoController::tarvoViewDidRequestRetryOf(TarvoView&, const QUuid& id) {
    // The item is read again after the retry, so the notice reflects the state the retry left.
    m_receiver->retry(id);
    // When nothing could be copied again, the notice says why.
    if (const std::optional<Item> item = m_store->item(id)) {
        if (const auto* failed = std::get_if<ItemState::Failed>(&item->state.value))
            showTransientNotice(failed->reason, false);
    }
}

void TarvoController::tarvoViewDidRequestCopyOf(TarvoView&, const std::vector<QUuid>& ids,
                                                bool asPath) {
    // For example, with two items of which only one has a payload path: as a path, one quoted path
    // is written; otherwise, one file URL. When neither has a path, the display names are written,
    // one per line.
    const std::vector<Item> items = existingItems(ids);
    if (items.empty())
        return;
    QStringList paths;
    for (const Item& item : items) {
        if (const std::optional<QString> path = payloadPath(item))
            paths << *path;
    }
    if (asPath) {
        m_clipboard->writeText(TextConverter::quotedPaths(paths));
    } else if (!paths.isEmpty()) {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        m_clipboard->writeFileURLs(urls);
    } else {
        QStringList names;
        for (const Item& item : items)
            names << item.displayName;
        m_clipboard->writeText(names.join(u'\n'));
    }
}

void TarvoController::tarvoViewDidRequestRevealOf(TarvoView&, const QUuid& id) {
    const std::optional<Item> item = m_store->item(id);
    if (!item)
        return;
    // A local source that still exists on disk is revealed in preference to the stored payload;
    // remote or vanished sources fall back to the payload path.
    std::optional<QString> shown;
    if (item->sourceURL && item->sourceURL->isLocalFile() &&
        Files::exists(item->sourceURL->toLocalFile()))
        shown = item->sourceURL->toLocalFile();
    else
        shown = payloadPath(*item);
    if (shown)
        m_fileViewer->reveal(*shown);
}

void TarvoController::tarvoViewDidRequestRuleFor(TarvoView&, const QUuid& item) {
    // The request is dropped when no handler is set.
    if (onRequestRuleForApp)
        onRequestRuleForApp(item);
}

void TarvoController::tarvoViewDidReorder(TarvoView&, const QUuid& item, int to) {
    // The store moves the item first, and then the view is redrawn with an animation.
    m_store->move(item, to);
    refresh(true);
}

void TarvoController::tarvoViewSelectionDidChange(TarvoView&, const std::vector<QUuid>& selection) {
    // The store keeps a set, so the view's order and any duplicates are lost.
    m_store->setSelection(QSet<QUuid>(selection.begin(), selection.end()));
}

void TarvoController::tarvoViewDidRequestEscape(TarvoView&) {
    // Any notice is cleared before the escape reaches the state machine.
    if (m_view->notice())
        setNotice(std::nullopt);
    feed(ShelfEvent::Kind::escape);
}

void TarvoController::tarvoViewDidRequestUndo(TarvoView&) {
    undoLastDrop();
}

void TarvoController::tarvoViewDidRequestPaste(TarvoView&) {
    pasteFromClipboard();
}

void TarvoController::tarvoViewDidClickNotice(TarvoView&) {
    // A click on the "shelf cleared" notice undoes the clear when that is still the latest change;
    // otherwise, like any other notice, it is dismissed.
    if (m_view->notice() == L10n::shelfCleared() && undoClearIfLatest())
        return;
    setNotice(std::nullopt);
}

void TarvoController::tarvoViewDidTogglePinOf(TarvoView&, const QUuid& id) {
    // The store hands out a copy, so the flipped flag must be written back with update before the
    // refresh.
    if (std::optional<Item> item = m_store->item(id)) {
        item->pinned = !item->pinned;
        m_store->update(*item);
        refresh(true);
    }
}

void TarvoController::tarvoViewIslandHoverChanged(TarvoView&, bool hovering) {
    // Hover changes go straight to the state machine as enter and leave events.
    feed(hovering ? ShelfEvent::Kind::pointerEntered : ShelfEvent::Kind::pointerLeft);
}

void TarvoController::tarvoViewDidClickBareIsland(TarvoView&) {
    feed(ShelfEvent::Kind::bareIslandClick);
}

std::unique_ptr<QMenu> TarvoController::tarvoViewContextMenuFor(TarvoView& view,
                                                                const std::optional<QUuid>& id) {
    auto menu = std::make_unique<QMenu>();
    // The view goes with the controller, so no entry runs once it is gone.
    auto entry = [&](const QString& title, std::function<void()> handler) {
        QAction* action = menu->addAction(title);
        QObject::connect(action, &QAction::triggered, m_view, std::move(handler));
    };
    // An id no longer in the store gets the same menu as a click on the bare island.
    const std::optional<Item> item = id ? m_store->item(*id) : std::nullopt;
    if (item) {
        // Entries capture the id, not the item, so each acts on whatever the store holds when it
        // is chosen.
        const QUuid itemID = item->id;
        entry(L10n::ctxOpen(), [this, &view, itemID] { tarvoViewDidActivate(view, itemID); });
        entry(L10n::ctxReveal(),
              [this, &view, itemID] { tarvoViewDidRequestRevealOf(view, itemID); });
        entry(L10n::ctxCopy(),
              [this, &view, itemID] { tarvoViewDidRequestCopyOf(view, {itemID}, false); });
        entry(L10n::ctxRemove(item->displayName),
              [this, &view, itemID] { tarvoViewDidRequestRemovalOf(view, {itemID}); });
        menu->addSeparator();
    }
    // The types only, known ahead: the menu never waits on the clipboard's owner.
    if (AcceptedTypes::canAccept(m_clipboard->types().value_or(QStringList{})))
        entry(L10n::ctxPaste(), [this] { pasteFromClipboard(); });
    // Clear All appears only when the store holds at least one item.
    if (!m_store->items().empty())
        entry(L10n::ctxClearAll(), [this] { clearTarvo(); });
    entry(L10n::ctxHide(), [this] { hideTarvo(); });
    menu->addSeparator();
    entry(L10n::menuSettings(), [this] {
        if (onRequestSettings)
            onRequestSettings();
    });
    QAction* quit = menu->addAction(L10n::menuQuit());
    // Quit has no context object, so its connection lasts as long as the menu.
    QObject::connect(quit, &QAction::triggered, [] { QCoreApplication::quit(); });
    return menu;
}

} // namespace tarvo
