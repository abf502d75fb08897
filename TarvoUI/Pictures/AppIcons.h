#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

class QThreadPool;

namespace tarvo {

class ApplicationDirectory;
class ThemeIcons;

// Where the desktop's icon theme is found: set up once, on the main thread,
// before any icon is looked up.
namespace AppIcons {

// Where no desktop names an icon theme (a bare X session), the installed
// Adwaita theme serves; the data folders' icons are searched too. Once per run.
void ensureIconTheme();

// The theme's icon names for a folder, best first: the special ones (home,
// desktop, downloads, documents...) their own, then the plain folder. Any
// thread.
QStringList folderIconNames(const QString& path);

} // namespace AppIcons

// Icons of applications and folders for the badge and the destination
// chips, read on a worker of its own: the desktop file, the theme's index
// and the picture all come from the disk. Asked on the main thread, it
// answers from memory, or with a null image while a worker reads the icon;
// `arrived` is called on the main thread once it has one more, so that the
// asker asks again. An icon that is not there is remembered as null.
class IconLoader final {
public:
    IconLoader(const ApplicationDirectory& applications, std::shared_ptr<const ThemeIcons> icons,
               std::function<void()> arrived);
    // Waits for a read under way, which takes a moment at most.
    ~IconLoader();
    IconLoader(const IconLoader&) = delete;
    IconLoader& operator=(const IconLoader&) = delete;

    // The application's icon, `points` square at `ratio` device pixels per
    // point.
    QImage application(const QString& appID, double points, double ratio);
    QImage folder(const QString& path, double points, double ratio);
    // Every read asked for so far is done and its answer in memory. Tests.
    void waitForReads();

private:
    struct Answers;
    QImage ask(const QString& key, double points, double ratio,
               std::function<QImage(int pixels)> read);

    const ApplicationDirectory& m_applications;
    std::shared_ptr<const ThemeIcons> m_icons;
    std::shared_ptr<Answers> m_answers;
    std::unique_ptr<QThreadPool> m_work;
};

} // namespace tarvo
