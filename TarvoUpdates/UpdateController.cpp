/*
 * Runs one update check as a chain of callbacks: check() starts the feed fetch, feedFinished()
 * parses it and picks the newest item, startArchive() opens a temporary file beside the target and
 * starts the download, archiveData() writes each piece, and stage() hands the file to a thread
 * that flushes, verifies and moves it. All progress lives in m_check; finish() drops it and posts
 * the result to every waiter. The staging thread reports back through a queued call on m_guard,
 * tagged with the check's generation so that a report from an ended check is ignored. One
 * single-shot timer bounds each request in all.
 */
#include "UpdateController.h"

#include "AppcastError.h"
#include "AppcastParser.h"
#include "AppcastSignature.h"
#include "UpdateStaging.h"

#include "TarvoCore/AtomicFile.h"
#include "TarvoCore/FileError.h"
#include "TarvoCore/L10n.h"
#include "TarvoCore/Log.h"
#include "TarvoPlatform/WorkRoot.h"

#include <QFile>
#include <QMetaObject>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tarvo {

namespace {

bool isHttps(const QUrl& url) {
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

// User info, query and fragment are dropped so that credentials or tokens in an address never
// reach the log.
QString shown(const QUrl& url) {
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// Text from the feed as one log line: control characters cannot start a new
// line that looks like ours.
QString printable(const QString& text) {
    // The text is cut to twice the version limit before the scan, and every non-printable
    // character, a newline included, becomes U+FFFD.
    QString result = text.left(UpdateStaging::maxVersionLength * 2);
    for (QChar& c : result) {
        if (!c.isPrint())
            c = QChar::ReplacementCharacter;
    }
    return result;
}

} // namespace

// What the staging thread found, for the controller's thread to report.
struct UpdateController::Staged {
    // A failed outcome with an empty description is what a cancelled staging gives; staged() then
    // reports a generic cause.
    enum class Kind { staged, unverified, failed };
    Kind kind = Kind::failed;
    QString stagedAt;    // staged
    QString description; // failed: the cause, for the log
};

// Flushes, verifies and moves the finished download into place, away from
// the controller's thread: up to the archive limit is read, and an archive
// of the same name already there is compared whole. Removes the temporary
// file unless it was moved; stops before the move once `cancelled` is set.
UpdateController::Staged
UpdateController::stageOnDisk(int fd, const QString& temporary, const QString& target,
                              const AppcastItem& item, const std::optional<Ed25519PublicKey>& key,
                              const StagingHook& hook, const std::atomic<bool>& cancelled) {
    // The failure lambda unlinks the temporary file on every failure path, because once staging
    // has begun nothing else removes it.
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const auto failed = [&](Staged::Kind kind, QString description) {
        ::unlink(temporaryName.constData());
        return Staged{kind, QString(), std::move(description)};
    };
    if (::fdatasync(fd) != 0) {
        // errno is saved before close(), which may overwrite it.
        const int code = errno;
        ::close(fd);
        return failed(Staged::Kind::failed,
                      FileError(QStringLiteral("write"), target, code).description());
    }
    if (::close(fd) != 0)
        return failed(Staged::Kind::failed,
                      FileError(QStringLiteral("write"), target, errno).description());
    // The test hook runs after the file is closed and before verification, so a test can drop the
    // check at this point.
    if (hook)
        hook(cancelled);

    // The signature covers the whole archive at once, so it is read through a
    // mapping rather than into memory.
    bool verified = false;
    {
        QFile file(temporary);
        if (file.open(QIODevice::ReadOnly)) {
            const qint64 size = file.size();
            // An empty file is verified against an empty view instead of being mapped.
            if (size == 0) {
                verified = AppcastSignature::verify(QByteArrayView(), item, key);
            } else if (const uchar* bytes = file.map(0, size)) {
                verified = AppcastSignature::verify(
                    QByteArrayView(reinterpret_cast<const char*>(bytes), size), item, key);
                file.unmap(const_cast<uchar*>(bytes));
            }
        }
    }
    if (!verified)
        return failed(Staged::Kind::unverified, QString());
    // This is the last point at which a dropped check is noticed; after it the move goes ahead.
    if (cancelled.load())
        return failed(Staged::Kind::failed, QString());

    // The target is split at its last slash, e.g. "/home/u/Downloads/T-2.tar" gives
    // "/home/u/Downloads" and "T-2.tar"; the path that moveIntoPlace returns becomes stagedAt.
    try {
        return Staged{Staged::Kind::staged,
                      UpdateStaging::moveIntoPlace(temporary, target.section(u'/', 0, -2),
                                                   target.section(u'/', -1)),
                      QString()};
    } catch (const FileError& error) {
        return failed(Staged::Kind::failed, error.description());
    }
}

// The state of the check under way. Dropping it stops the transfer and removes
// a download that was not moved into place, or has the staging thread do so.
struct UpdateController::Check {
    // Copied into the staging report; staged() compares it with the current check's.
    quint64 generation = 0;
    std::unique_ptr<FetchTask> task;
    QByteArray feed;
    AppcastItem item;
    std::optional<Ed25519PublicKey> key;
    QString target;    // the archive's intended path
    QString temporary; // where it is written first; empty once handed to staging
    // -1 whenever this check owns no open descriptor, including after it is handed to the staging
    // thread.
    int fd = -1;
    qint64 received = 0;
    qint64 limit = 0;
    QString deadlineWhat; // "the feed", "the download"
    std::chrono::milliseconds deadline{0};
    std::thread staging;
    std::atomic<bool> cancelled{false};

    // The order matters: the transfer stops first so no callback runs meanwhile, then the staging
    // thread is cancelled and joined, then only what this check still owns is closed and removed.
    ~Check() {
        task.reset();
        if (staging.joinable()) {
            // The staging thread removes what it has not moved into place.
            cancelled.store(true);
            staging.join();
        }
        if (fd >= 0)
            ::close(fd);
        if (!temporary.isEmpty())
            ::unlink(QFile::encodeName(temporary).constData());
    }
};

// The product is split into quotient and remainder so that bytes * 1000 cannot overflow; with the
// defaults a 16 MiB cap gives 30000 + 64 * 1000 = 94000 ms, and a 512 MiB cap gives 2078000 ms.
// The rate is at least 1, so there is no division by zero.
std::chrono::milliseconds UpdateController::RequestDeadline::forCap(qint64 bytes) const {
    const qint64 rate = std::max<qint64>(floorBytesPerSecond, 1);
    return floor + std::chrono::milliseconds(bytes / rate * 1000 + (bytes % rate) * 1000 / rate);
}

UpdateController::UpdateController(QUrl feedURL, qint64 currentBuild,
                                   std::unique_ptr<UpdateTransport> transport,
                                   std::optional<QString> downloadsDirectory,
                                   QString publicKeyBase64)
    : m_feedURL(std::move(feedURL)), m_currentBuild(currentBuild),
      m_transport(std::move(transport)), m_downloadsDirectory(std::move(downloadsDirectory)),
      m_publicKeyBase64(std::move(publicKeyBase64)), m_guard(std::make_unique<QObject>()),
      m_deadlineTimer(std::make_unique<QTimer>()) {
    m_deadlineTimer->setSingleShot(true);
    // The timer's slot has m_guard as its context, so it cannot fire into a controller that is
    // gone.
    QObject::connect(m_deadlineTimer.get(), &QTimer::timeout, m_guard.get(),
                     [this] { deadlinePassed(); });
}

// Members go in reverse order, which would destroy m_guard before m_check; resetting here joins
// the staging thread while the guard it posts to still exists, and the waiters are then dropped
// uncalled.
UpdateController::~UpdateController() {
    // The transfer goes before the transport that carries it.
    m_check.reset();
}

std::optional<AppcastItem>
UpdateController::newestItem(const std::vector<AppcastItem>& items) const {
    const AppcastItem* best = nullptr;
    for (const AppcastItem& item : items) {
        // The strict comparison keeps the first of equal builds: with current build 100 and items
        // 105, 107, 107, the first 107 wins.
        if (item.build > m_currentBuild && (!best || item.build > best->build))
            best = &item;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

void UpdateController::check(const QObject* context, Completion done) {
    // hasContext tells a caller that gave no context apart from one whose context was destroyed,
    // since both leave the QPointer null.
    m_waiters.push_back(Waiter{context, context != nullptr, std::move(done)});
    if (m_check)
        return;
    m_check = std::make_unique<Check>();
    // Each new check gets a fresh generation, so a late staging report from an earlier check
    // matches nothing.
    m_check->generation = ++m_generation;
    startFeed();
}

void UpdateController::startFeed() {
    if (!isHttps(m_feedURL)) {
        Log::updates().error(
            QStringLiteral("refusing the update feed at %1: not https").arg(shown(m_feedURL)));
        finish(UpdateCheckResult::failed(L10n::aboutUpdateInsecure()));
        return;
    }
    armDeadline(QStringLiteral("the feed"), feedByteLimit);
    m_check->task = m_transport->fetch(
        m_feedURL,
        [this](const QByteArray& piece) {
            // The size is checked before appending, so the buffer never holds more than
            // feedByteLimit bytes.
            if (m_check->feed.size() + piece.size() > feedByteLimit) {
                finish(failedBecause(
                    QStringLiteral("the feed is larger than %1 bytes").arg(feedByteLimit),
                    QStringLiteral("the update feed is larger than a feed can be")));
                // finish() has already ended the check; false answers the transport that no more
                // is wanted.
                return false;
            }
            m_check->feed.append(piece);
            return true;
        },
        [this](const std::optional<FetchFailure>& failure) { feedFinished(failure); });
}

void UpdateController::feedFinished(const std::optional<FetchFailure>& failure) {
    if (failure) {
        finish(failedFetch(*failure));
        return;
    }
    std::vector<AppcastItem> items;
    try {
        items = AppcastParser::parse(m_check->feed);
    } catch (const AppcastError& error) {
        finish(failedBecause(error.description(),
                             QStringLiteral("the update feed could not be read")));
        return;
    }
    const std::optional<AppcastItem> item = newestItem(items);
    // Nothing newer than the running build ends the check as up to date, without any download.
    if (!item) {
        finish(UpdateCheckResult::upToDate());
        return;
    }
    startArchive(*item);
}

void UpdateController::startArchive(const AppcastItem& item) {
    Check& check = *m_check;
    check.item = item;
    if (!isHttps(item.url)) {
        Log::updates().error(
            QStringLiteral("refusing the download at %1: not https").arg(shown(item.url)));
        finish(UpdateCheckResult::failed(L10n::aboutUpdateInsecure()));
        return;
    }
    // The file name is derived from the feed item, which is unsigned; the version is logged
    // through printable() for the same reason.
    const std::optional<QString> name = UpdateStaging::fileName(item);
    if (!name) {
        Log::updates().error(QStringLiteral("appcast names an unsafe file (version \u201c%1\u201d, "
                                            "address %2); refusing the download")
                                 .arg(printable(item.shortVersion), shown(item.url)));
        finish(UpdateCheckResult::failed(L10n::aboutUpdateUnsafeName()));
        return;
    }
    // Because the feed is unsigned, a stated length over the limit is refused before anything is
    // fetched.
    if (item.length > m_archiveByteLimit) {
        Log::updates().error(
            QStringLiteral(
                "the feed states a download of %1 bytes, more than the %2 allowed; refusing it")
                .arg(item.length)
                .arg(m_archiveByteLimit));
        finish(UpdateCheckResult::failed(L10n::aboutUpdateTooLarge()));
        return;
    }
    // The key is decoded for each check; an empty or undecodable key refuses before any download.
    check.key = Ed25519PublicKey::fromBase64(m_publicKeyBase64);
    if (!check.key) {
        Log::updates().error(
            QStringLiteral("no valid update signing key in this build; refusing the download"));
        finish(UpdateCheckResult::failed(L10n::aboutUpdateUnverified()));
        return;
    }

    QString folder;
    try {
        // The fallback to the work root is passed as a function and is prepared only if the chosen
        // folder needs it; a FileError ends the check.
        folder = UpdateStaging::downloadsDirectory(
            m_downloadsDirectory,
            QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
            [] { return WorkRoot::prepare(); });
    } catch (const FileError& error) {
        finish(failedBecause(error.description(), error.description()));
        return;
    }
    check.target = folder + u'/' + *name;
    // A random name beside the target, opened with O_EXCL, so no existing file is reused or
    // overwritten.
    const QString temporary = AtomicFile::temporaryPath(check.target, QUuid::createUuid());
    check.fd = ::open(QFile::encodeName(temporary).constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (check.fd < 0) {
        const QString cause = FileError(QStringLiteral("write"), check.target, errno).description();
        finish(failedBecause(cause, cause));
        return;
    }
    // Recorded only after open() succeeds, so the destructor unlinks only a file this check
    // created.
    check.temporary = temporary;
    // A stated length of 10 MB gives a 10 MB cap; an unstated length (0) gives m_archiveByteLimit.
    check.limit = item.length >= 1 ? std::min(item.length, m_archiveByteLimit) : m_archiveByteLimit;
    // Re-arming replaces the feed's deadline with one for the download's cap.
    armDeadline(QStringLiteral("the download"), check.limit);
    check.task = m_transport->fetch(
        item.url, [this](const QByteArray& piece) { return archiveData(piece); },
        [this](const std::optional<FetchFailure>& failure) { archiveFinished(failure); });
}

bool UpdateController::archiveData(const QByteArray& piece) {
    Check& check = *m_check;
    // The count grows before writing, so a piece that crosses the cap is refused without being
    // written.
    check.received += piece.size();
    if (check.received > check.limit) {
        // Cut off at once: a server that sends more than it announced, or
        // sends without end, fills no disk.
        if (check.item.length >= 1) {
            Log::updates().error(QStringLiteral("appcast length mismatch; refusing the download"));
            finish(UpdateCheckResult::failed(L10n::aboutUpdateMismatch()));
        } else {
            Log::updates().error(
                QStringLiteral("the download passed %1 bytes without a stated length; refusing it")
                    .arg(check.limit));
            finish(UpdateCheckResult::failed(L10n::aboutUpdateTooLarge()));
        }
        return false;
    }
    const char* p = piece.constData();
    qsizetype left = piece.size();
    while (left > 0) {
        // Partial writes are resumed and EINTR retried; a write that returns 0 is reported as
        // ENOSPC.
        const ssize_t n = ::write(check.fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const QString cause =
                FileError(QStringLiteral("write"), check.target, n < 0 ? errno : ENOSPC)
                    .description();
            finish(failedBecause(cause, cause));
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

void UpdateController::archiveFinished(const std::optional<FetchFailure>& failure) {
    if (failure) {
        finish(failedFetch(*failure));
        return;
    }
    stage();
}

void UpdateController::armDeadline(const QString& what, qint64 cap) {
    // Kept for the time-out message in deadlinePassed().
    m_check->deadlineWhat = what;
    m_check->deadline = m_deadline.forCap(cap);
    m_deadlineTimer->start(m_check->deadline);
}

void UpdateController::deadlinePassed() {
    // A time-out that fires after finish() finds no check and does nothing.
    if (!m_check)
        return;
    // A server that keeps sending a trickle passes every idle time-out; the
    // check ends here as any network failure does, and a later check starts
    // afresh instead of joining this one.
    finish(failedFetch(FetchFailure{FetchFailure::Reason::timedOut,
                                    QStringLiteral("%1 did not arrive within %2 s")
                                        .arg(m_check->deadlineWhat)
                                        .arg(double(m_check->deadline.count()) / 1000.0)}));
}

void UpdateController::stage() {
    Check& check = *m_check;
    // Staging has no deadline; only cancellation stops it.
    m_deadlineTimer->stop();
    check.task.reset();
    // Over-long downloads were already cut off in archiveData(); this catches short ones. An
    // unstated length skips the test.
    if (check.item.length >= 1 && check.received != check.item.length) {
        Log::updates().error(QStringLiteral("appcast length mismatch; refusing the download"));
        finish(UpdateCheckResult::failed(L10n::aboutUpdateMismatch()));
        return;
    }
    // From here the staging thread owns the file and its descriptor.
    const int fd = std::exchange(check.fd, -1);
    const QString temporary = std::exchange(check.temporary, QString());
    const quint64 generation = check.generation;
    QObject* receiver = m_guard.get();
    // cancelled is captured by reference; this is sound because the Check joins the thread before
    // it goes.
    check.staging =
        std::thread([this, fd, temporary, target = check.target, item = check.item, key = check.key,
                     hook = m_stagingHook, &cancelled = check.cancelled, generation, receiver] {
            Staged outcome = stageOnDisk(fd, temporary, target, item, key, hook, cancelled);
            // The receiver outlives this thread: the check joins it before the
            // controller lets the receiver go, and a report still queued then is
            // dropped with it.
            QMetaObject::invokeMethod(
                receiver,
                [this, generation, outcome = std::move(outcome)] { staged(generation, outcome); },
                Qt::QueuedConnection);
        });
}

void UpdateController::staged(quint64 generation, const Staged& outcome) {
    // Reports for a check that ended, or for an earlier generation, are dropped.
    if (!m_check || m_check->generation != generation)
        return;
    switch (outcome.kind) {
    case Staged::Kind::staged:
        finish(UpdateCheckResult::updateReady(m_check->item, outcome.stagedAt));
        return;
    case Staged::Kind::unverified:
        Log::updates().error(
            QStringLiteral("appcast signature did not verify; refusing the download"));
        finish(UpdateCheckResult::failed(L10n::aboutUpdateUnverified()));
        return;
    case Staged::Kind::failed:
        // The empty description of a cancelled staging is logged as it is, but shown as a generic
        // cause.
        finish(failedBecause(outcome.description,
                             outcome.description.isEmpty()
                                 ? QStringLiteral("the download could not be saved")
                                 : outcome.description));
        return;
    }
}

UpdateCheckResult UpdateController::failedBecause(const QString& cause, const QString& reason) {
    Log::updates().notice(QStringLiteral("update check failed: ") + cause);
    return UpdateCheckResult::failed(L10n::aboutUpdateFailedBecause(reason));
}

UpdateCheckResult UpdateController::failedFetch(const FetchFailure& failure) {
    switch (failure.reason) {
    case FetchFailure::Reason::insecureRedirect:
        Log::updates().notice(QStringLiteral("update check failed: ") + failure.description);
        // An insecure redirect shows the same message as a plain-http address.
        return UpdateCheckResult::failed(L10n::aboutUpdateInsecure());
    case FetchFailure::Reason::httpStatus:
        return failedBecause(
            failure.description,
            QStringLiteral("the update server answered %1").arg(failure.description));
    case FetchFailure::Reason::timedOut:
        return failedBecause(failure.description,
                             QStringLiteral("the update server did not answer in time"));
    case FetchFailure::Reason::network:
        // The network's own words: a host not found, a refused connection, a
        // certificate the system does not trust.
        return failedBecause(failure.description, failure.description);
    }
    // Reached only for a reason value outside the cases above.
    return failedBecause(failure.description, failure.description);
}

void UpdateController::finish(UpdateCheckResult result) {
    m_deadlineTimer->stop();
    // Dropping the check stops the transfer, joins any staging thread and removes an unstaged
    // download before anyone hears of it.
    m_check.reset();
    // Waiters hear from the event loop, so none of them runs inside the
    // transport's own signal, and a waiter may start the next check at once.
    QTimer::singleShot(0, m_guard.get(),
                       [waiters = std::exchange(m_waiters, {}), result = std::move(result)] {
                           for (const Waiter& waiter : waiters) {
                               // A waiter whose context was given and has since been destroyed is
                               // skipped.
                               if (!waiter.hasContext || waiter.context)
                                   waiter.done(result);
                           }
                       });
}

} // namespace tarvo
