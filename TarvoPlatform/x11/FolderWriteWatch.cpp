#include "FolderWriteWatch.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo {

namespace {

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

constexpr uint32_t watchedEvents = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MODIFY |
                                   IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB |
                                   IN_ONLYDIR | IN_DONT_FOLLOW;

} // namespace

FolderWriteWatch::FolderWriteWatch(QString folder, Ignored ignored, Timing timing)
    : m_folder(std::move(folder)), m_ignored(std::move(ignored)), m_timing(timing),
      m_quietSince(nowMs()), m_walker(std::make_unique<QThreadPool>()) {
    m_walker->setMaxThreadCount(1);
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify >= 0) {
        watch(QString());
        if (m_watches.isEmpty()) {
            ::close(m_inotify);
            m_inotify = -1;
        }
    }
    if (m_inotify >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(m_inotify, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this,
                         [this] { readEvents(); });
    }
    // Without inotify the folder is judged by what it holds alone.
}

FolderWriteWatch::~FolderWriteWatch() {
    m_walker.reset(); // waits for a walk under way, whose answer is dropped
    m_notifier.reset();
    if (m_inotify >= 0)
        ::close(m_inotify);
}

void FolderWriteWatch::watch(const QString& relative) {
    if (m_inotify < 0)
        return;
    const QString path = relative.isEmpty() ? m_folder : m_folder + u'/' + relative;
    const int wd =
        ::inotify_add_watch(m_inotify, QFile::encodeName(path).constData(), watchedEvents);
    if (wd >= 0)
        m_watches.insert(wd, relative);
}

void FolderWriteWatch::readEvents() {
    if (m_inotify < 0)
        return;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t length = ::read(m_inotify, buffer, sizeof buffer);
        if (length <= 0)
            return;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // No longer known: what the folder holds decides.
                m_open.clear();
                m_writing.clear();
                m_quietSince = nowMs();
                continue;
            }
            if (event->mask & IN_IGNORED) {
                m_watches.remove(event->wd); // its folder went
                continue;
            }
            // The folders, the watched one and those below it, are opened
            // and closed by anyone who lists them, this watch included.
            if (event->len == 0 ||
                ((event->mask & IN_ISDIR) && (event->mask & (IN_OPEN | IN_CLOSE_NOWRITE))))
                continue;
            const auto where = m_watches.constFind(event->wd);
            if (where == m_watches.constEnd())
                continue;
            const QString name = QFile::decodeName(event->name);
            // Only the top folder holds names of the store's own.
            if (where->isEmpty() && m_ignored && m_ignored(name))
                continue;
            m_quietSince = nowMs();
            const QString relative = where->isEmpty() ? name : *where + u'/' + name;
            m_seen.insert(relative);
            if (event->mask & IN_ISDIR) {
                // A new folder is watched at once; what was made in it before
                // the watch took hold shows in the next walk.
                if (event->mask & (IN_CREATE | IN_MOVED_TO))
                    watch(relative);
                continue;
            }
            if (event->mask & IN_OPEN)
                ++m_open[relative];
            // A file opened before its folder was watched shows by its
            // writes: it counts as open until it is closed.
            if ((event->mask & IN_MODIFY) && !m_open.contains(relative))
                m_writing.insert(relative);
            if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                if (const auto open = m_open.find(relative); open != m_open.end()) {
                    if (--*open <= 0)
                        m_open.erase(open);
                } else {
                    m_writing.remove(relative);
                }
            }
            if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
                m_open.remove(relative);
                m_writing.remove(relative);
            }
        }
    }
}

void FolderWriteWatch::whenSettled(std::function<void()> settled) {
    m_settled = std::move(settled);
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(m_timing.pollMilliseconds);
    QObject::connect(m_timer.get(), &QTimer::timeout, this, [this] { poll(); });
    m_timer->start();
}

void FolderWriteWatch::poll() {
    readEvents();
    // One walk at a time, however long a large tree takes.
    if (m_looking)
        return;
    m_looking = true;
    m_walker->start([this, folder = m_folder, ignored = m_ignored] {
        Look look;
        look.snapshot = snapshot(folder, ignored, &look.holdsContent, &look.folders, &look.files);
        QMetaObject::invokeMethod(
            this, [this, look = std::move(look)] { looked(look); }, Qt::QueuedConnection);
    });
}

void FolderWriteWatch::looked(const Look& look) {
    m_looking = false;
    if (!m_settled)
        return;
    // Folders that came and were filled before their watch could be set.
    if (m_inotify >= 0) {
        for (const QString& folder : look.folders) {
            if (std::find(m_watches.cbegin(), m_watches.cend(), folder) == m_watches.cend()) {
                watch(folder);
                m_quietSince = nowMs();
            }
        }
    }
    readEvents();
    // The first walk is where changes are counted from; until then the
    // watch's events alone tell.
    if (m_lastSnapshot && look.snapshot != *m_lastSnapshot)
        m_quietSince = nowMs();
    m_lastSnapshot = look.snapshot;
    if (!m_open.isEmpty() || !m_writing.isEmpty())
        return;
    // A file made in a folder below before that folder's watch took hold
    // may be open with nothing to say so: until it is seen closed or
    // written, it is given the longer while. The top folder is watched from
    // before the writer begins.
    const auto unseen = [this](const QString& file) {
        return file.contains(u'/') && !m_seen.contains(file);
    };
    const bool unknown =
        m_inotify >= 0 && std::any_of(look.files.cbegin(), look.files.cend(), unseen);
    const int quiet = look.holdsContent && !unknown ? m_timing.quietMilliseconds
                                                    : m_timing.quietWhileEmptyMilliseconds;
    if (nowMs() - m_quietSince < quiet)
        return;
    m_timer->stop();
    if (auto settled = std::exchange(m_settled, nullptr))
        settled();
}

QByteArray FolderWriteWatch::snapshot(const QString& folder, const Ignored& ignored,
                                      bool* holdsContent, QStringList* folders,
                                      QStringList* files) {
    if (holdsContent)
        *holdsContent = false;
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = base.relativeFilePath(path);
        if (ignored && !relative.contains(u'/') && ignored(relative))
            continue;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        if (holdsContent && S_ISREG(st.st_mode) && st.st_size > 0)
            *holdsContent = true;
        if (folders && S_ISDIR(st.st_mode))
            folders->append(relative);
        if (files && S_ISREG(st.st_mode))
            files->append(relative);
        lines.append(relative + u'\t' + QString::number(st.st_mode) + u'\t' +
                     QString::number(st.st_size) + u'\t' + QString::number(st.st_mtim.tv_sec) +
                     u'.' + QString::number(st.st_mtim.tv_nsec));
    }
    lines.sort();
    return lines.join(u'\n').toUtf8();
}

} // namespace tarvo
