/*
 * Implements the coordinator: choosing a delivery from the modifier keys and the rules, building
 * conversion requests, converting with a fall-back to the unchanged item, and recording and
 * undoing deliveries. File work runs on a single-thread pool, so pieces run one at a time in the
 * order they were started. Their `done` steps come back as queued calls on `m_context`, so they
 * are dropped once the coordinator is gone. `m_pendingFileWork` counts work started through
 * `onFileWorker` that has not reported back. While it is zero, recording and undo may act at once
 * on the main thread; otherwise they queue behind that work, keeping the undo log in delivery
 * order.
 */
#include "DeliveryCoordinator.h"

#include "HandOver.h"
#include "PromisedFile.h"

#include "TarvoConvert/ConversionEngine.h"
#include "TarvoConvert/ConversionError.h"
#include "TarvoCore/AtomicFile.h"
#include "TarvoCore/FileError.h"
#include "TarvoCore/Files.h"
#include "TarvoCore/Fingerprint.h"
#include "TarvoCore/ItemStore.h"
#include "TarvoCore/Json.h"
#include "TarvoCore/Log.h"
#include "TarvoCore/Preferences.h"
#include "TarvoCore/RuleEngine.h"
#include "TarvoPlatform/ApplicationDirectory.h"
#include "TarvoPlatform/Clock.h"
#include "TarvoPlatform/InputState.h"
#include "TarvoPlatform/WorkRoot.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QPromise>
#include <QThreadPool>
#include <QUuid>

#include <exception>
#include <utility>

namespace tarvo {

namespace {

using Promise = QPromise<std::optional<ConversionResult>>;

// What a failed conversion said, for its log line.
QString reasonOf(const std::exception& error) {
    // Picks the most specific text: a conversion error's detail, a file error's description, else
    // `what()` decoded as local 8-bit.
    if (const auto* conversion = dynamic_cast<const ConversionError*>(&error))
        return conversion->detail();
    if (const auto* file = dynamic_cast<const FileError*>(&error))
        return file->description();
    return QString::fromLocal8Bit(error.what());
}

// Adds the single result and finishes the promise, so the future reports it to whoever waits on
// it.
void settle(const std::shared_ptr<Promise>& promise, std::optional<ConversionResult> result) {
    promise->addResult(std::move(result));
    promise->finish();
}

} // namespace

DeliveryCoordinator::Modifiers::Modifiers(quint64 flags)
    : option((flags & ModifierFlag::option) != 0), control((flags & ModifierFlag::control) != 0),
      command((flags & ModifierFlag::command) != 0), shift((flags & ModifierFlag::shift) != 0) {}

DeliveryCoordinator::DeliveryCoordinator(ItemStore& store, RuleEngine& rules,
                                         ConversionEngine& engine, UndoLog& undoLog,
                                         Preferences& preferences, QString workRoot,
                                         ApplicationDirectory& applications, Clock& clock)
    : m_store(store), m_rules(rules), m_engine(engine), m_undoLog(undoLog),
      m_preferences(preferences), m_workRoot(std::move(workRoot)), m_applications(applications),
      m_clock(clock), m_context(std::make_unique<QObject>()),
      m_fileWork(std::make_unique<QThreadPool>()) {
    // One thread turns the pool into a queue; the ordering between recording and undo depends on
    // this.
    m_fileWork->setMaxThreadCount(1);
    // Sweeping at construction clears old working folders and makes the first drag's folder ahead.
    sweepWorkFolders();
}

DeliveryCoordinator::~DeliveryCoordinator() {
    // The work holds the undo log; what it hands back is dropped with the context.
    m_fileWork->waitForDone();
    // A folder made ahead but never taken by a drag is removed, so it is not left below the work
    // root.
    if (m_madeAhead)
        Files::removeRecursively(*m_madeAhead);
}

DeliveryCoordinator::Decision DeliveryCoordinator::delivery(const Item& item,
                                                            const ResolvedDestination& destination,
                                                            const Modifiers& modifiers) {
    // The option key bypasses the rules entirely: the original delivery with no rule, so no rename
    // template applies.
    if (modifiers.option)
        return {Delivery::original(), std::nullopt};
    std::optional<Rule> rule = m_rules.rule(item, m_store.root(), destination);
    // The chosen rule may be none, and `effectiveDelivery` decides what that means for this
    // destination.
    Delivery chosen = m_rules.effectiveDelivery(rule, destination);
    return {std::move(chosen), std::move(rule)};
}

DeliveryCoordinator::Decision
DeliveryCoordinator::badgeContent(const Item& item, const ResolvedDestination& destination,
                                  const Modifiers& modifiers) {
    return delivery(item, destination, modifiers);
}

const QString& DeliveryCoordinator::containerRoot() const {
    return m_store.root();
}

QString DeliveryCoordinator::makeWorkDirectory() {
    // `std::exchange` takes the made-ahead folder and empties the member, so two drags never share
    // it. Later drags make their own until the next sweep.
    if (std::optional<QString> made = std::exchange(m_madeAhead, std::nullopt))
        return *made;
    // Named by a fresh UUID's text, so each drag gets its own folder below the work root.
    const QString folder = QDir(m_workRoot).filePath(json::uuidText(QUuid::createUuid()));
    try {
        Files::makeDirectories(folder);
    } catch (const FileError&) {
        // The engine finds no folder to write into and reports the error then.
    }
    return folder;
}

void DeliveryCoordinator::sweepWorkFolders() {
    if (m_workRoot.isEmpty())
        return;
    // The next drag's folder is made right after the sweep, so that no sweep
    // runs between its making and that drag's start, which takes it without
    // waiting for the disk (making a folder took 120 ms on a busy disk).
    auto made = std::make_shared<std::optional<QString>>();
    // Goes through `behindFileWork`, so the sweep does not raise `m_pendingFileWork`, and
    // recording or undo never wait for it.
    behindFileWork(
        [root = m_workRoot, handed = HandOver::root(m_store.root()), made] {
            // Both the work root and the hand-over root of the store are swept.
            WorkRoot::sweep(root);
            WorkRoot::sweep(handed);
            const QString folder = QDir(root).filePath(json::uuidText(QUuid::createUuid()));
            try {
                Files::makeDirectories(folder);
                *made = folder;
            } catch (const FileError&) {
                // The next drag makes its folder itself, and fails as it would have.
            }
        },
        [this, made] {
            // `made` is written on the worker before `done` is queued and read here on the main
            // thread, so `m_madeAhead` is only ever touched on the main thread.
            if (*made)
                m_madeAhead = *made;
        });
}

ConversionRequest DeliveryCoordinator::request(const Item& item, const Delivery& delivery,
                                               const std::optional<Rule>& rule, int index,
                                               int batchCount,
                                               const ResolvedDestination& destination,
                                               const QString& workDirectory,
                                               const std::optional<QString>& destinationURL) {
    ConversionRequest request;
    request.item = item;
    request.containerRoot = m_store.root();
    request.delivery = delivery;
    // A rename comes only from a rule; without one the engine gets none.
    request.rename = rule ? rule->rename : std::nullopt;
    request.index = index;
    request.batchCount = batchCount;
    // The destination application's name, or none when there is no bundle identifier or it is
    // unknown.
    request.destinationApp = destination.bundleID ? appName(*destination.bundleID) : std::nullopt;
    request.workDirectory = workDirectory;
    request.destinationURL = destinationURL;
    request.keepMetadata = m_preferences.keepImageMetadata();
    // The date comes from the injected clock, not the system time.
    request.date = m_clock.now();
    return request;
}

QFuture<std::optional<ConversionResult>>
DeliveryCoordinator::produce(const ConversionRequest& request, Counting counting) {
    auto promise = std::make_shared<Promise>();
    promise->start();
    QFuture<std::optional<ConversionResult>> future = promise->future();
    QObject* context = m_context.get();

    // Each continuation is bound to `m_context`, so it runs on the main thread and is dropped with
    // the coordinator. A failure at the end of the chain resolves with no result rather than
    // leaving the future unfinished.
    m_engine.convert(request)
        .then(context,
              [this, promise, counting](const ConversionResult& result) {
                  // Only a conversion that wrote a file is counted, and only here. A fall-back
                  // result is never counted.
                  if (counting == Counting::atConversion && result.is<ConversionResult::File>())
                      m_preferences.countConversion();
                  settle(promise, result);
              })
        .onFailed(
            context,
            [this, promise, context, request](const std::exception& error) {
                Log::deliver().error(
                    QStringLiteral("conversion failed for %1; delivering the original: %2")
                        .arg(request.item.displayName, reasonOf(error)));
                // The fall-back is the same request with the original delivery and no rename: the
                // unchanged item under its own name. If it fails too, the future resolves with
                // nothing.
                ConversionRequest fallback = request;
                fallback.delivery = Delivery::original();
                fallback.rename = std::nullopt;
                m_engine.convert(fallback)
                    .then(context,
                          [promise](const ConversionResult& result) { settle(promise, result); })
                    .onFailed(context, [promise] { settle(promise, std::nullopt); });
            })
        .onFailed(context, [promise] { settle(promise, std::nullopt); });
    return future;
}

void DeliveryCoordinator::countConversion() {
    m_preferences.countConversion();
}

QFuture<std::optional<ConversionResult>>
DeliveryCoordinator::produceData(const ConversionRequest& request) {
    auto promise = std::make_shared<Promise>();
    promise->start();
    QFuture<std::optional<ConversionResult>> future = promise->future();
    QObject* context = m_context.get();
    // Unlike `produce`, neither the conversion nor its failure is counted or logged.
    m_engine.convert(request)
        .then(context, [promise](const ConversionResult& result) { settle(promise, result); })
        .onFailed(context, [promise, request] {
            // The unchanged item serves instead: its stored file, or its text.
            // An item with neither has nothing to hand over, and no
            // destination is ever given a made-up file.
            ConversionRequest unchanged = request;
            // The fall-back is produced directly through the static `perform`, not through
            // `convert`. Any exception leaves `fallback` empty, so the future resolves with no
            // result.
            unchanged.delivery = Delivery::original();
            std::optional<ConversionResult> fallback;
            try {
                fallback = ConversionEngine::perform(unchanged);
            } catch (const std::exception&) {
            }
            settle(promise, fallback);
        });
    return future;
}

void DeliveryCoordinator::onFileWorker(std::function<void()> work, std::function<void()> done) {
    // Raised before queueing and lowered only in `done` on the main thread. It therefore stays
    // above zero from submission until the main thread has seen the work finish.
    ++m_pendingFileWork;
    behindFileWork(std::move(work), [this, done = std::move(done)] {
        --m_pendingFileWork;
        done();
    });
}

void DeliveryCoordinator::behindFileWork(std::function<void()> work, std::function<void()> done) {
    QObject* context = m_context.get();
    // The lambda is mutable so that `done` can be moved into the queued call, which runs it on the
    // context's thread.
    m_fileWork->start([context, work = std::move(work), done = std::move(done)]() mutable {
        work();
        // Dropped with the context when the coordinator is gone.
        QMetaObject::invokeMethod(context, std::move(done), Qt::QueuedConnection);
    });
}

QFuture<void> DeliveryCoordinator::recordDelivery(const Item& item,
                                                  const ResolvedDestination& destination,
                                                  const std::vector<ConversionResult>& results,
                                                  bool textInserted) {
    // Each delivery gets a fresh id, and its time is taken now. The undo window therefore starts
    // at delivery, not when fingerprinting ends.
    UndoEntry entry;
    entry.id = QUuid::createUuid();
    entry.item = item;
    entry.destinationBundleID = destination.bundleID;
    entry.textInserted = textInserted;
    entry.at = m_clock.now();
    QStringList written;
    for (const ConversionResult& result : results) {
        // Only file results name something written; other results add nothing to undo.
        if (const auto* file = result.as<ConversionResult::File>())
            written.append(file->url);
    }
    // The drop is counted at once, before any fingerprinting.
    m_preferences.countDrop();

    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // Said once undo can find it: a person's log, and a test, learn when.
    const QString recorded = QStringLiteral("delivery of %1 recorded").arg(json::uuidText(item.id));
    // The fast path runs only when nothing is queued. When work is pending, even an entry without
    // files waits its turn, so the log stays oldest first and `mostRecent` returns the newest
    // delivery.
    if (written.isEmpty() && m_pendingFileWork == 0) {
        m_undoLog.record(entry);
        Log::deliver().debug(recorded);
        promise->finish();
        return future;
    }
    // Captured by reference: the undo log is not owned and outlives the coordinator, whose
    // destructor waits for the pool.
    UndoLog& log = m_undoLog;
    // The entry is a mutable copy that the worker fills with path and fingerprint pairs before
    // recording it.
    onFileWorker(
        [&log, entry, written]() mutable {
            // The undo log pairs files and fingerprints by position, and
            // deletes only what it can show unchanged: a file without a
            // fingerprint is left out of both lists.
            for (const QString& path : written) {
                try {
                    const QString fingerprint = Fingerprint::ofWritten(path);
                    entry.writtenURLs.append(path);
                    entry.hashes.append(fingerprint);
                } catch (const FileError&) {
                }
            }
            log.record(entry);
        },
        [promise, recorded] {
            Log::deliver().debug(recorded);
            promise->finish();
        });
    return future;
}

QFuture<std::optional<FileError>>
DeliveryCoordinator::placePromisedFile(const ConversionResult& result, const QString& temporary,
                                       const QString& path,
                                       std::shared_ptr<const std::atomic<bool>> abandoned) {
    auto promise = std::make_shared<QPromise<std::optional<FileError>>>();
    promise->start();
    QFuture<std::optional<FileError>> future = promise->future();
    // Written on the worker and read in `done`, which runs only after the work; it stays empty on
    // success.
    auto failure = std::make_shared<std::optional<FileError>>();
    onFileWorker(
        [result, temporary, path, abandoned = std::move(abandoned), failure] {
            try {
                PromisedFile::place(result, temporary, path, abandoned.get());
            } catch (const FileError& error) {
                *failure = error;
            }
        },
        [promise, failure] {
            // An empty optional here means the file is in place.
            promise->addResult(*failure);
            promise->finish();
        });
    return future;
}

QFuture<std::optional<ConversionResult>> DeliveryCoordinator::writeTextFile(const QString& text,
                                                                            const QString& path) {
    auto promise = std::make_shared<Promise>();
    promise->start();
    QFuture<std::optional<ConversionResult>> future = promise->future();
    auto failure = std::make_shared<std::optional<FileError>>();
    onFileWorker(
        [text, path, failure] {
            try {
                // When something already exists at `path`, nothing is written, and `path` is still
                // reported as the resulting file.
                if (!QFileInfo::exists(path)) {
                    // The result of `mkpath` is not checked; a parent folder that is still missing
                    // surfaces as the `FileError` from the atomic write.
                    QDir().mkpath(QFileInfo(path).path());
                    AtomicFile::write(text.toUtf8(), path, AtomicFile::Access::shared);
                }
            } catch (const FileError& error) {
                *failure = error;
            }
        },
        [promise, path, failure] {
            if (const std::optional<FileError>& error = *failure) {
                Log::drag().error(
                    QStringLiteral("could not write the text file: %1").arg(error->description()));
                settle(promise, std::nullopt);
                return;
            }
            settle(promise, ConversionResult::file(path));
        });
    return future;
}

QFuture<std::optional<ConversionResult>> DeliveryCoordinator::handOver(const QString& stored,
                                                                       const QString& target) {
    auto promise = std::make_shared<Promise>();
    promise->start();
    QFuture<std::optional<ConversionResult>> future = promise->future();
    auto failure = std::make_shared<std::optional<FileError>>();
    // A hand-over is not counted as pending file work, so an undo does not wait for it.
    behindFileWork(
        [stored, target, failure] {
            try {
                HandOver::place(stored, target);
            } catch (const FileError& error) {
                *failure = error;
            }
        },
        [promise, target, failure] {
            if (const std::optional<FileError>& error = *failure) {
                Log::drag().error(
                    QStringLiteral("could not hand over a file: %1").arg(error->description()));
                settle(promise, std::nullopt);
                return;
            }
            // The result names `target`, the second name, as the unchanged item.
            settle(promise, ConversionResult::original(target));
        });
    return future;
}

void DeliveryCoordinator::recordHandOver(const Item&, const ResolvedDestination&) {
    m_preferences.countDrop();
    // Clearing the log keeps an older delivery from being undone in place of this one. When file
    // work is pending, the clear is queued behind it, so entries still being fingerprinted are
    // removed too rather than recorded afterwards.
    if (m_pendingFileWork == 0) {
        m_undoLog.clear();
        return;
    }
    UndoLog& log = m_undoLog;
    onFileWorker([&log] { log.clear(); }, [] {});
}

UndoLog::Outcome DeliveryCoordinator::finishUndo(const UndoEntry& entry,
                                                 const UndoLog::Outcome& outcome) {
    // These three outcomes change neither the store nor the counters. Only a restored outcome puts
    // the item back and counts the undo.
    if (outcome.is<UndoLog::Outcome::RefusedFileChanged>() ||
        outcome.is<UndoLog::Outcome::Expired>() || outcome.is<UndoLog::Outcome::TextInserted>())
        return outcome;

    // A removed item's folder is kept for the undo window; past it, putting
    // the record back without its file would leave an item that shows nothing.
    if (!m_store.item(entry.item.id) &&
        m_store.putBack(entry.item).is<ItemStore::AddResult::Failed>())
        Log::deliver().notice(QStringLiteral("undo could not put back %1: its file is gone")
                                  .arg(entry.item.displayName));
    m_preferences.countUndo();
    return outcome;
}

QFuture<UndoLog::Outcome> DeliveryCoordinator::undoLastDelivery(Date now) {
    auto promise = std::make_shared<QPromise<UndoLog::Outcome>>();
    promise->start();
    QFuture<UndoLog::Outcome> future = promise->future();
    const auto settle = [promise](const UndoLog::Outcome& outcome) {
        promise->addResult(outcome);
        promise->finish();
    };

    // With no queued file work the log is current. With no entry the answer is expired, and an
    // entry without files is undone right here, since that needs no disk work.
    if (m_pendingFileWork == 0) {
        const std::optional<UndoEntry> entry = m_undoLog.mostRecent(now);
        if (!entry) {
            settle(UndoLog::Outcome::expired());
            return future;
        }
        if (!entry->wasFileTarget()) {
            settle(finishUndo(*entry, m_undoLog.undo(*entry, now)));
            return future;
        }
    }

    // Shared between the worker and `done`; the outcome stays expired when no entry is found.
    struct Undone {
        std::optional<UndoEntry> entry;
        UndoLog::Outcome outcome = UndoLog::Outcome::expired();
    };
    auto undone = std::make_shared<Undone>();
    UndoLog& log = m_undoLog;
    onFileWorker(
        [&log, now, undone] {
            // Read again on the worker, after every recording queued before this undo.
            undone->entry = log.mostRecent(now);
            if (undone->entry)
                undone->outcome = log.undo(*undone->entry, now);
        },
        [this, undone, settle] {
            settle(undone->entry ? finishUndo(*undone->entry, undone->outcome)
                                 : UndoLog::Outcome::expired());
        });
    return future;
}

std::optional<QString> DeliveryCoordinator::appName(const QString& bundleID) const {
    return m_applications.name(bundleID);
}

// The modifier keys are ignored.
DragOperation DeliveryCoordinator::operation(const Modifiers&) {
    return DragOperation::copy;
}

} // namespace tarvo
