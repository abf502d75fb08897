/*
 * Sets up where icon themes are searched, names the theme icons for a folder, and loads
 * application and folder icons away from the main thread. IconLoader keeps its answers in an
 * Answers object that only the main thread changes: ask() builds a key from the icon and its size,
 * answers from memory or starts a read on a single worker, and the worker posts its picture back
 * to the application object, which stores it and calls `arrived`. application() and folder() each
 * supply that read, through ThemeIcons for names and straight from the file for an absolute path.
 */
#include "AppIcons.h"

#include "ThemeIcons.h"

#include "TarvoPlatform/ApplicationDirectory.h"
#include "TarvoPlatform/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>

#include <utility>

namespace tarvo {

namespace AppIcons {

void ensureIconTheme() {
    // The lambda runs on the first call only; every later call finds `done` set and does nothing.
    static const bool done = [] {
        QStringList paths = QIcon::themeSearchPaths();
        const QStringList dataDirs =
            QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
        // Each data folder's "icons" folder is added after Qt's own paths, once, and only when it
        // is there.
        for (const QString& dir : dataDirs) {
            const QString icons = dir + QStringLiteral("/icons");
            if (!paths.contains(icons) && QFileInfo(icons).isDir())
                paths.append(icons);
        }
        QIcon::setThemeSearchPaths(paths);
        // Without a desktop Qt names only the fallback theme, which holds
        // no folders or file types.
        const QString current = QIcon::themeName();
        // Only an empty name or hicolor is replaced: a theme the desktop named is kept.
        if (current.isEmpty() || current == QLatin1String("hicolor")) {
            for (const QString& dir : paths) {
                // The first search path holding an Adwaita index decides; with none, the theme
                // stays as Qt had it.
                if (QFileInfo(dir + QStringLiteral("/Adwaita/index.theme")).exists()) {
                    QIcon::setThemeName(QStringLiteral("Adwaita"));
                    break;
                }
            }
        }
        return true;
    }();
    (void)done;
}

QStringList folderIconNames(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    // Both sides are cleaned, so "Downloads/" and "Downloads" compare equal; an empty location,
    // where the platform has none, never matches.
    const auto is = [&clean](QStandardPaths::StandardLocation location) {
        const QString place = QStandardPaths::writableLocation(location);
        return !place.isEmpty() && QDir::cleanPath(place) == clean;
    };
    QStringList names;
    // The order settles a folder that is two locations at once: the earlier one names it.
    if (is(QStandardPaths::DownloadLocation))
        names.append(QStringLiteral("folder-download"));
    else if (is(QStandardPaths::DesktopLocation))
        names.append(QStringLiteral("user-desktop"));
    else if (is(QStandardPaths::DocumentsLocation))
        names.append(QStringLiteral("folder-documents"));
    else if (is(QStandardPaths::PicturesLocation))
        names.append(QStringLiteral("folder-pictures"));
    else if (is(QStandardPaths::HomeLocation))
        names.append(QStringLiteral("user-home"));
    // "folder" ends every list, so a theme without the special names still has one to find, e.g.
    // {"folder-download", "folder"} for the downloads folder.
    names.append(QStringLiteral("folder"));
    return names;
}

} // namespace AppIcons

// What the workers read, kept on the main thread. Workers hold it weakly and
// post their answers to the application, so an answer for a loader that is
// gone meets nothing.
struct IconLoader::Answers {
    QHash<QString, QImage> images;
    // Keys whose read is under way, so that asking again starts no second read.
    QSet<QString> pending;
    std::function<void()> arrived;
};

IconLoader::IconLoader(const ApplicationDirectory& applications,
                       std::shared_ptr<const ThemeIcons> icons, std::function<void()> arrived)
    : m_applications(applications),
      m_icons(icons ? std::move(icons) : ThemeIcons::desktop()),
      m_answers(std::make_shared<Answers>()), m_work(std::make_unique<QThreadPool>()) {
    m_answers->arrived = std::move(arrived);
    // One thread: reads run one at a time, in the order they were asked.
    m_work->setMaxThreadCount(1);
}

IconLoader::~IconLoader() {
    // After this the Answers go with the loader, so an answer still queued finds nothing to lock.
    m_work->waitForDone();
}

QImage IconLoader::ask(const QString& key, double points, double ratio,
                       std::function<QImage(int pixels)> read) {
    // E.g. 16 points at ratio 1.5 is 24 pixels; 0 points still gives 1.
    const int pixels = qMax(1, qRound(points * ratio));
    // The ratio too: the same pixels at another ratio are another size.
    const QString sized = key + u'@' + QString::number(pixels) + u'/' + QString::number(ratio);
    if (const auto found = m_answers->images.constFind(sized);
        found != m_answers->images.constEnd())
        return *found;
    if (m_answers->pending.contains(sized))
        return {};
    m_answers->pending.insert(sized);
    // The worker holds the Answers weakly and only runs `read`; it changes nothing shared.
    m_work->start([answers = std::weak_ptr<Answers>(m_answers), sized, pixels, ratio,
                   read = std::move(read)] {
        QImage image = read(pixels);
        // The ratio lets the picture draw at `points` size; a null one stays null.
        if (!image.isNull())
            image.setDevicePixelRatio(ratio);
        // Queued to the application object, so the storing runs on the main thread, where the
        // Answers are read.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [answers, sized, image] {
                const std::shared_ptr<Answers> kept = answers.lock();
                if (!kept)
                    return;
                kept->pending.remove(sized);
                // A null answer is stored too, so an icon that is not there is never read again.
                kept->images.insert(sized, image);
                if (kept->arrived)
                    kept->arrived();
            },
            Qt::QueuedConnection);
    });
    // A first ask always answers null; the picture comes on an ask after `arrived`.
    return {};
}

QImage IconLoader::application(const QString& appID, double points, double ratio) {
    // The index of installed applications is in memory; the file is read
    // on the worker.
    const std::optional<QString> file = m_applications.path(appID);
    // An ID with no desktop file answers null at once, with nothing remembered or read.
    if (!file)
        return {};
    return ask(QStringLiteral("app:") + *file, points, ratio,
               [file = *file, icons = m_icons](int pixels) {
                   const std::optional<DesktopEntry> entry = DesktopEntry::read(file);
                   if (!entry || entry->icon.isEmpty())
                       return QImage();
                   // An absolute Icon value is a file and is read as it is; any other is a theme
                   // name.
                   if (QFileInfo(entry->icon).isAbsolute())
                       return ThemeIcons::read(entry->icon, pixels);
                   return icons->image({entry->icon}, pixels);
               });
}

QImage IconLoader::folder(const QString& path, double points, double ratio) {
    return ask(QStringLiteral("folder:") + path, points, ratio,
               [path, icons = m_icons](int pixels) {
                   return icons->image(AppIcons::folderIconNames(path), pixels);
               });
}

void IconLoader::waitForReads() {
    m_work->waitForDone();
    // Delivers the answers the workers posted, so they are in memory on return; called on the
    // thread the application lives in.
    QCoreApplication::sendPostedEvents(QCoreApplication::instance());
}

} // namespace tarvo
