/*
 * Decides what the shelf does with drags over its view. Qt's drag events become a view point and a
 * MimePasteboard and go through entered, updated, exited and perform, while the shelf's own drags
 * come in through ownDragMoved and ownDragDropped. Each hover step records the point and keeps the
 * chip under or nearest the pointer highlighted as the pending chip drop, which takeChipDrop
 * consumes at the drop. A drop goes first to that chip, then becomes a reorder for the shelf's own
 * source, else new items at the point; with no delegate nothing is accepted.
 */
#include "ShelfDropTarget.h"

#include "TarvoView.h"
#include "TarvoViewDelegate.h"

#include "TarvoDrag/TarvoDragSourceMarker.h"
#include "TarvoPlatform/DropReading.h"
#include "TarvoPlatform/MimePasteboard.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

namespace tarvo {

ShelfDropTarget::ShelfDropTarget(TarvoView& view) : m_view(view) {}

bool ShelfDropTarget::accepts(const Pasteboard& pasteboard) {
    TarvoViewDelegate* delegate = m_view.delegate();
    return delegate && delegate->tarvoView(m_view, pasteboard);
}

// Subtracts the row's origin: a view point (120, 30) over a row framed at (100, 10) gives (20,
// 20); none while no row is set or it is hidden.
std::optional<Point> ShelfDropTarget::inRow(Point point) const {
    if (!m_chips || !m_chips->isShown())
        return std::nullopt;
    const Rect row = m_chips->frame();
    return Point{point.x - row.x, point.y - row.y};
}

// An exact hit wins, then the nearest chip in the catch area, which may still be none.
std::optional<QUuid> ShelfDropTarget::chipToHighlight(Point point) const {
    const std::optional<Point> local = inRow(point);
    if (!local)
        return std::nullopt;
    if (std::optional<QUuid> chip = m_chips->chipID(*local))
        return chip;
    return m_chips->nearestChipID(*local);
}

bool ShelfDropTarget::entered(const Pasteboard& pasteboard, Point point) {
    if (!accepts(pasteboard))
        return false;
    m_lastDropPoint = point;
    m_view.setCatchHighlight(true);
    return true;
}

// The highlight and pending chip are refreshed before acceptance is asked, so they follow the
// pointer even while the delegate refuses the drag.
bool ShelfDropTarget::updated(const Pasteboard& pasteboard, Point point) {
    m_lastDropPoint = point;
    const std::optional<QUuid> chip = chipToHighlight(point);
    if (m_chips)
        m_chips->setHighlighted(chip);
    m_pendingChipDrop = chip;
    return accepts(pasteboard);
}

void ShelfDropTarget::exited() {
    m_ownDragOver = false;
    m_lastDropPoint.reset();
    m_view.setCatchHighlight(false);
    if (m_chips)
        m_chips->setHighlighted(std::nullopt);
    m_pendingChipDrop.reset();
}

bool ShelfDropTarget::prepare(const Pasteboard& pasteboard) {
    return accepts(pasteboard);
}

// With no pending chip from a hover, the drop point itself is tried against the nearest chip, so a
// drop without a preceding move can still reach one.
std::optional<QUuid> ShelfDropTarget::takeChipDrop(Point point) {
    m_ownDragOver = false;
    m_lastDropPoint = point;
    m_view.setCatchHighlight(false);
    std::optional<QUuid> chip = m_pendingChipDrop;
    if (!chip) {
        if (const std::optional<Point> local = inRow(point))
            chip = m_chips->nearestChipID(*local);
    }
    m_pendingChipDrop.reset();
    if (m_chips)
        m_chips->setHighlighted(std::nullopt);
    return chip;
}

// The insertion index comes once from the drop point, and every dragged item is reported with that
// same index.
void ShelfDropTarget::reorder(Point point, const TarvoDragSourceMarker& source) {
    const int index = int(m_view.insertionIndex(point));
    for (const QUuid& id : source.draggedItemIDs()) {
        if (TarvoViewDelegate* delegate = m_view.delegate())
            delegate->tarvoViewDidReorder(m_view, id, index);
    }
}

bool ShelfDropTarget::perform(const Pasteboard& pasteboard, Point point,
                              const TarvoDragSourceMarker* source) {
    // Taking the chip first clears the highlights whichever branch takes the drop; a chip the
    // delegate refuses falls through to reorder or new items.
    const std::optional<QUuid> chip = takeChipDrop(point);
    TarvoViewDelegate* delegate = m_view.delegate();
    if (chip && delegate && delegate->tarvoView(m_view, pasteboard, *chip))
        return true;
    if (source && source->isTarvoSource()) {
        reorder(point, *source);
        return true;
    }
    return delegate && delegate->tarvoView(m_view, pasteboard, QPointF(point.x, point.y));
}

// The catch highlight is switched on only at the first move of an own drag; exited and
// takeChipDrop clear the flag.
void ShelfDropTarget::ownDragMoved(Point point) {
    if (!m_ownDragOver)
        m_view.setCatchHighlight(true);
    m_ownDragOver = true;
    m_lastDropPoint = point;
    const std::optional<QUuid> chip = chipToHighlight(point);
    if (m_chips)
        m_chips->setHighlighted(chip);
    m_pendingChipDrop = chip;
}

bool ShelfDropTarget::ownDragDropped(Point point, const TarvoDragSourceMarker& source) {
    // A drop that finds a chip returns false, leaving delivery to the drag's end, yet its
    // highlights are still cleared.
    if (takeChipDrop(point) || !source.isTarvoSource())
        return false;
    reorder(point, source);
    return true;
}

// --- Qt's drag events ------------------------------------------------------------

void ShelfDropTarget::dragEnterEvent(QDragEnterEvent& event) {
    const QMimeData* data = event.mimeData();
    if (data && entered(MimePasteboard(*data), m_view.fromQt(event.position()))) {
        event.setDropAction(Qt::CopyAction);
        event.accept();
    } else {
        event.ignore();
    }
}

void ShelfDropTarget::dragMoveEvent(QDragMoveEvent& event) {
    const QMimeData* data = event.mimeData();
    if (data && updated(MimePasteboard(*data), m_view.fromQt(event.position()))) {
        event.setDropAction(Qt::CopyAction);
        event.accept();
    } else {
        event.ignore();
    }
}

void ShelfDropTarget::dragLeaveEvent(QDragLeaveEvent& event) {
    exited();
    event.accept();
}

void ShelfDropTarget::dropEvent(QDropEvent& event) {
    const QMimeData* data = event.mimeData();
    const Point point = m_view.fromQt(event.position());
    // Read ahead where the platform can: Qt's own drop data waits on the
    // source for every format asked for.
    std::optional<std::shared_ptr<const QMimeData>> readAhead =
        m_reading ? m_reading->takeReadAhead() : std::nullopt;
    if (readAhead)
        data = readAhead->get();
    // Both refusal paths call exited, which clears the catch highlight, chip highlight and pending
    // chip.
    if (!data) {
        exited();
        event.ignore();
        return;
    }
    const MimePasteboard pasteboard(*data, m_promises);
    if (!prepare(pasteboard)) {
        exited();
        event.ignore();
        return;
    }
    // Any source that is not a TarvoDragSourceMarker, or none at all, gives null, so perform
    // cannot reorder for it.
    const auto* source = dynamic_cast<const TarvoDragSourceMarker*>(event.source());
    if (perform(pasteboard, point, source)) {
        event.setDropAction(Qt::CopyAction);
        event.accept();
    } else {
        event.ignore();
    }
}

} // namespace tarvo
