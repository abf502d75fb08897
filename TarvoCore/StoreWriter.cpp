/*
 * Runs one worker thread that drains a queue of jobs, each either one item's "item.json" or the
 * index. Callers append under m_mutex and wake the worker through m_wake. run() pops a job, drops
 * the lock while perform() writes, and signals m_idle once the queue is empty. Pausing,
 * cancellation and shutdown are flags read under the same mutex, and item failures travel back by
 * a queued call on m_context.
 */
#include "StoreWriter.h"

#include "AtomicFile.h"
#include "DiskIO.h"
#include "FileError.h"
#include "ItemStore.h"
#include "Json.h"
#include "Log.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMetaObject>

#include <algorithm>
#include <pthread.h>

namespace tarvo {

StoreWriter::StoreWriter(QString root)
    : m_root(std::move(root)), m_context(std::make_unique<QObject>()) {
    // The thread starts only after m_root and m_context are set, since run() reads both.
    m_thread = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "tarvo-store");
        run();
    });
}

StoreWriter::~StoreWriter() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Clearing the pause lets run() drain every queued job before it sees stopping with an
        // empty queue and returns.
        m_paused = false;
    }
    m_wake.notify_all();
    m_thread.join();
}

quint64 StoreWriter::writeItem(const Item& item, bool payloadFirst) {
    Job job;
    job.item = item;
    job.payloadFirst = payloadFirst;
    quint64 ticket = 0;
    {
        const std::lock_guard lock(m_mutex);
        // Tickets count up from 1 under the lock, so they follow queue order.
        ticket = m_nextTicket++;
        job.ticket = ticket;
        m_queue.push_back(std::move(job));
    }
    m_wake.notify_all();
    return ticket;
}

void StoreWriter::writeIndex(std::vector<QUuid> order, QSet<QUuid> selection, bool flushRootFirst) {
    Job job;
    job.isIndex = true;
    job.order = std::move(order);
    job.selection = std::move(selection);
    job.flushRootFirst = flushRootFirst;
    {
        const std::lock_guard lock(m_mutex);
        // At most one index waits, usually last: search from the back.
        const auto waiting =
            std::find_if(m_queue.rbegin(), m_queue.rend(), [](const Job& j) { return j.isIndex; });
        if (waiting != m_queue.rend()) {
            // The replaced index may have asked for a root flush, and the flag is carried over so
            // that request is not lost. Example: the queue [A, index(flush), B] plus a new index
            // without flush becomes [A, B, index(flush)].
            job.flushRootFirst = job.flushRootFirst || waiting->flushRootFirst;
            // base() of the next reverse iterator is the forward iterator to the same element.
            m_queue.erase(std::next(waiting).base());
        }
        m_queue.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void StoreWriter::cancelItems(const QSet<QUuid>& ids) {
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_queue, [&](const Job& j) { return !j.isIndex && ids.contains(j.item.id); });
    // The job under way cannot be stopped; the flag only keeps its failure from being reported.
    if (m_writing && ids.contains(*m_writing))
        m_writingCancelled = true;
}

void StoreWriter::waitForIdle() {
    std::unique_lock lock(m_mutex);
    // A paused writer would never become idle.
    m_paused = false;
    m_wake.notify_all();
    // The worker notifies m_idle only when a job ends with an empty queue, and !m_busy keeps a
    // waiter from returning while the last job is still running.
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

void StoreWriter::pause() {
    const std::lock_guard lock(m_mutex);
    m_paused = true;
}

void StoreWriter::resume() {
    {
        const std::lock_guard lock(m_mutex);
        m_paused = false;
    }
    m_wake.notify_all();
}

void StoreWriter::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || (!m_paused && !m_queue.empty()); });
        // An empty queue here means stopping was set. A non-empty queue is always worked off
        // first, even while stopping.
        if (m_queue.empty()) {
            if (m_stopping)
                return;
            continue;
        }
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        m_writing = job.isIndex ? std::nullopt : std::optional<QUuid>(job.item.id);
        m_writingCancelled = false;
        // Unlocked during the write so callers can queue, cancel or pause without waiting on the
        // disk.
        lock.unlock();
        perform(job);
        lock.lock();
        m_busy = false;
        m_writing.reset();
        if (m_queue.empty())
            m_idle.notify_all();
    }
}

void StoreWriter::perform(const Job& job) {
    if (job.isIndex) {
        try {
            // Index failures are only logged; onItemFailed serves item writes alone.
            if (job.flushRootFirst)
                DiskIO::flushFolder(m_root);
            AtomicFile::write(encodeIndex(job.order, job.selection),
                              m_root + QStringLiteral("/tarvo.json"));
        } catch (const FileError& error) {
            Log::core().error(
                QStringLiteral("could not write the tarvo index: %1").arg(error.description()));
        }
        return;
    }
    try {
        // The files first: an "item.json" must never stand for content that
        // a power cut could still take away.
        if (job.payloadFirst)
            ItemStore::makeDurable(m_root, job.item);
        AtomicFile::write(json::write(job.item.toJson()),
                          itemFolder(m_root, job.item.id) + QStringLiteral("/item.json"));
    } catch (const FileError& error) {
        {
            const std::lock_guard lock(m_mutex);
            // Checked after the failure and under the lock, because cancelItems can set the flag
            // at any moment during the write.
            if (m_writingCancelled)
                return; // the item was removed and its folder moved while this ran
        }
        const QString reason = error.description();
        Log::core().error(QStringLiteral("could not write item.json: %1").arg(reason));
        // Posted to m_context so onItemFailed runs on the thread that made the writer and is read
        // there at delivery.
        QMetaObject::invokeMethod(
            m_context.get(),
            [this, id = job.item.id, ticket = job.ticket, reason] {
                if (onItemFailed)
                    onItemFailed(id, ticket, reason);
            },
            Qt::QueuedConnection);
    }
}

QByteArray StoreWriter::encodeIndex(const std::vector<QUuid>& order, const QSet<QUuid>& selection) {
    QJsonArray ids;
    for (const QUuid& id : order)
        ids.append(json::uuidText(id));
    QStringList selected;
    for (const QUuid& id : selection)
        selected.append(json::uuidText(id));
    // Sorted because QSet has no fixed order, so the same selection always encodes to the same
    // bytes; order keeps its given sequence.
    selected.sort();
    const QJsonObject index{{QStringLiteral("order"), ids},
                            {QStringLiteral("selection"), QJsonArray::fromStringList(selected)}};
    return json::write(index);
}

} // namespace tarvo
