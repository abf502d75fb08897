#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace tarvo {

// Watches a folder that another program writes into, from before it is
// asked to write, and tells when what it wrote is whole: no file anywhere
// below the folder is open any more and nothing below it has changed for a
// quiet while. Folders that appear below it are watched as they come, so a
// file written deep inside a folder the program saved counts as much as one
// beside it. A source may answer that it saved a file before it has written
// a byte of it, and writing may not have begun yet when the answer comes, so
// an empty folder or an empty file is given a longer while than content.
// The tree is walked on a thread of the watch's own. Main thread only.
class FolderWriteWatch final : public QObject {
public:
    struct Timing {
        int pollMilliseconds = 40;
        int quietMilliseconds = 250;
        int quietWhileEmptyMilliseconds = 2000;
    };

    // Names in the folder that are not the writer's, left out of every look.
    // Asked on the walking thread too.
    using Ignored = std::function<bool(const QString& name)>;

    FolderWriteWatch(QString folder, Ignored ignored, Timing timing);
    FolderWriteWatch(QString folder, Ignored ignored)
        : FolderWriteWatch(std::move(folder), std::move(ignored), Timing{}) {}
    ~FolderWriteWatch() override;
    FolderWriteWatch(const FolderWriteWatch&) = delete;
    FolderWriteWatch& operator=(const FolderWriteWatch&) = delete;

    // Calls `settled` once, on the main thread, when the folder has settled;
    // watching goes on until then. May be called once.
    void whenSettled(std::function<void()> settled);

    // What was written: the relative paths, sizes and times of every entry
    // below the folder but the ignored ones, in a stable order; empty for an
    // empty folder. `holdsContent` tells whether any file in it has a byte,
    // `folders` and `files` get the relative paths of the folders and the
    // regular files below it. Links are never followed. Any thread.
    static QByteArray snapshot(const QString& folder, const Ignored& ignored,
                               bool* holdsContent = nullptr, QStringList* folders = nullptr,
                               QStringList* files = nullptr);

    // How many folders are watched now, the top one included.
    int watchedFolders() const { return static_cast<int>(m_watches.size()); }

private:
    struct Look {
        QByteArray snapshot;
        bool holdsContent = false;
        QStringList folders;
        QStringList files;
    };
    void readEvents();
    void poll();
    void looked(const Look& look);
    // Watches the folder at `relative` below the top one ("" for the top).
    void watch(const QString& relative);

    QString m_folder;
    Ignored m_ignored;
    Timing m_timing;
    int m_inotify = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_timer;
    // The watched folders by watch descriptor, as paths below the top one.
    QHash<int, QString> m_watches;
    // Files below the folder that some program opened and has not closed,
    // by path below it, with how many times each is open; and files seen
    // written whose opening came before their folder was watched.
    QHash<QString, int> m_open;
    QSet<QString> m_writing;
    // Every path below the folder that an event named.
    QSet<QString> m_seen;
    std::optional<QByteArray> m_lastSnapshot;
    qint64 m_quietSince = 0;
    bool m_looking = false;
    std::function<void()> m_settled;
    // Last, so that it goes first: its end waits for a walk under way,
    // whose answer this object then never hears.
    std::unique_ptr<QThreadPool> m_walker;
};

} // namespace tarvo
