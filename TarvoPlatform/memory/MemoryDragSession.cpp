/*
 * Plays a drag for tests. The constructor writes the items' writers to a DragPasteboard and makes
 * the session its owner's current one. Each later call plays one event onto the source, the local
 * drop target or the message log. `moveTo` logs enter and leave messages as the named target
 * changes. The `requestData` and `writePromise` pairs forward to the pasteboard's items and
 * promises, and their blocking forms spin a nested event loop through `waitFor`. `end` closes the
 * drag at most once.
 */
#include "MemoryDragSession.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <memory>

namespace tarvo {

namespace {

// Runs the event loop until `start` has called the answer it was given. A
// writer that never answers gives up after a generous while rather than hang
// the test run; an answer after that finds nothing to wake.
struct Wait {
    bool done = false;
    QEventLoop* loop = nullptr;
};

void waitFor(const std::function<void(std::function<void()>)>& start) {
    // Shared with the answer, so an answer that comes after the timeout still writes to live
    // memory; `loop` is null by then, so nothing is quit.
    auto wait = std::make_shared<Wait>();
    start([wait] {
        wait->done = true;
        if (wait->loop)
            wait->loop->quit();
    });
    // An answer given inside `start` skips the loop; without this check the loop would run until
    // the timeout, because its quit came before exec.
    if (wait->done)
        return;
    QEventLoop loop;
    wait->loop = &loop;
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    // Cleared before the local loop goes out of scope, so a late answer never reaches a destroyed
    // loop.
    wait->loop = nullptr;
}

} // namespace

MemoryDragSession::MemoryDragSession(MemoryDragSessions& owner, std::vector<DraggingItem> items,
                                     DraggingSource& source)
    : m_owner(owner), m_items(std::move(items)), m_source(source) {
    std::vector<PasteboardWriter> writers;
    for (const DraggingItem& item : m_items)
        writers.push_back(item.writer);
    m_pasteboard.writeObjects(writers);
    // A newer session replaces the current one. The destructor clears the pointer only if it still
    // names this session, so destroying an older session leaves a newer one in place.
    m_owner.m_current = this;
}

MemoryDragSession::~MemoryDragSession() {
    if (m_owner.m_current == this)
        m_owner.m_current = nullptr;
}

DragOperationMask MemoryDragSession::moveTo(QPointF screenPoint, std::optional<QString> target,
                                            DraggingContext context) {
    m_source.draggingMoved(screenPoint, m_owner.modifierFlags());
    // Same target, but the pasteboard's change count moved since that target was told. For
    // example, told at count 3 and now at 4 under "A": leave A, then enter A with the new types.
    const bool changedUnderTarget =
        m_target && target == m_target && m_pasteboard.changeCount() != m_toldChangeCount;
    if (m_target && (target != m_target || changedUnderTarget))
        m_messages.push_back({Message::Kind::leave, *m_target, {}});
    if (target && (target != m_target || changedUnderTarget)) {
        m_messages.push_back(
            {Message::Kind::enter, *target, m_pasteboard.orderedTypes().value_or(QStringList())});
        // The count the newly entered target saw, the baseline for `changedUnderTarget`.
        m_toldChangeCount = m_pasteboard.changeCount();
    }
    m_target = std::move(target);
    const DragOperationMask offered = m_source.sourceOperationMask(context);
    // Over a window of this process: its own drop target hears of the drag,
    // and of its leaving.
    LocalDropTarget* local = m_owner.localDropTarget();
    // The previous move's flag catches leaving the own window, so a move out after one within
    // calls draggingExited once.
    const bool overOwnWindow = context == DraggingContext::withinApplication;
    if (local && overOwnWindow)
        local->draggingUpdated(LocalDrag{screenPoint, offered, m_pasteboard, m_source});
    else if (local && m_overOwnWindow)
        local->draggingExited();
    m_overOwnWindow = overOwnWindow;
    return offered;
}

void MemoryDragSession::requestData(std::size_t index, const QString& type, DataRequestPhase phase,
                                    std::function<void(std::optional<PasteboardData>)> answer) {
    // An index past the last item answers none at once, before returning.
    const auto items = m_pasteboard.items();
    if (index >= items.size()) {
        answer(std::nullopt);
        return;
    }
    // The pasteboard keeps its item alive while the request runs.
    std::shared_ptr<PasteboardItem> item = items[index];
    item->request(type, phase, std::move(answer));
}

std::optional<PasteboardData> MemoryDragSession::requestData(std::size_t index, const QString& type,
                                                             DataRequestPhase phase) {
    // Shared so the answer can still write into it after a timed-out wait; a timeout leaves it
    // empty, the same as no data.
    auto result = std::make_shared<std::optional<PasteboardData>>();
    waitFor([&](std::function<void()> finished) {
        requestData(index, type, phase, [result, finished](std::optional<PasteboardData> data) {
            *result = std::move(data);
            finished();
        });
    });
    return *result;
}

std::optional<QByteArray> MemoryDragSession::bytes(const std::optional<PasteboardData>& data) {
    if (!data)
        return std::nullopt;
    // Data in memory is returned as it is; a named file is read whole, and one that cannot be
    // opened gives none.
    if (!data->file)
        return data->bytes;
    QFile file(*data->file);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QString MemoryDragSession::promisedFileName(std::size_t index) {
    const auto promises = m_pasteboard.promises();
    // An index out of range gives an empty name.
    if (index >= promises.size())
        return {};
    return promises[index]->fileName();
}

void MemoryDragSession::writePromise(std::size_t index, const QString& path,
                                     FilePromiseProviderDelegate::Completion completion) {
    const auto promises = m_pasteboard.promises();
    if (index >= promises.size()) {
        completion(QStringLiteral("no such promise"));
        return;
    }
    std::shared_ptr<FilePromiseProvider> promise = promises[index];
    promise->writePromise(path, std::move(completion));
}

std::optional<QString> MemoryDragSession::writePromise(std::size_t index, const QString& path) {
    // Preset to an error so that a wait that times out reports one; a writer that answers
    // overwrites it, with none on success.
    auto error =
        std::make_shared<std::optional<QString>>(QStringLiteral("the writer never answered"));
    waitFor([&](std::function<void()> finished) {
        writePromise(index, path, [error, finished](const std::optional<QString>& result) {
            *error = result;
            finished();
        });
    });
    return *error;
}

void MemoryDragSession::end(QPointF screenPoint, DragOperation operation) {
    // Runs once: later ends and cancels do nothing, so the source hears draggingEnded only once.
    if (m_ended)
        return;
    m_ended = true;
    // A drop is no leave; a drag that nothing took leaves its target.
    if (m_target && operation == DragOperation::none)
        m_messages.push_back({Message::Kind::leave, *m_target, {}});
    m_target.reset();
    // The last thing done here: the source may drop this session from it.
    m_source.draggingEnded(screenPoint, operation);
}

void MemoryDragSession::dropOnOwnWindow(QPointF screenPoint) {
    LocalDropTarget* local = m_owner.localDropTarget();
    const DragOperationMask offered =
        m_source.sourceOperationMask(DraggingContext::withinApplication);
    // Cleared before the drop, so a later move cannot send draggingExited after the local target
    // took the drop.
    m_overOwnWindow = false;
    // With no local drop target the drop counts as nothing taken.
    end(screenPoint,
        local ? local->performDrop(LocalDrag{screenPoint, offered, m_pasteboard, m_source})
              : DragOperation::none);
}

void MemoryDragSession::cancel(QPointF screenPoint) {
    end(screenPoint, DragOperation::none);
}

std::unique_ptr<DragSession>
MemoryDragSessions::beginDraggingSession(std::vector<DraggingItem> items, DraggingSource& source) {
    // A refused start returns null and is not counted in `begun`.
    if (m_refuses)
        return nullptr;
    ++m_begun;
    return std::make_unique<MemoryDragSession>(*this, std::move(items), source);
}

} // namespace tarvo
