#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

namespace tarvo {

class ApplicationDirectory;

// Icons of applications and folders from the desktop's icon theme, for the
// cursor badge and the destination chips. Main thread only.
namespace AppIcons {

// Where no desktop names an icon theme (a bare X session), the installed
// Adwaita theme serves; the data folders' icons are searched too. Once per run.
void ensureIconTheme();

// Has a worker read a tiny PNG, once per run, so that Qt's image-format
// plugins, which the first icon drawn would otherwise load on the main
// thread, are loaded by the time the badge shows one. Qt's plugin loader may
// be used from any thread; its icon theme may not, so no icon is read here.
void loadImageFormatsInBackground();

// The icon the application's desktop file names; null when the application
// is not installed or names none the theme has.
QIcon application(const ApplicationDirectory& applications, const QString& appID);
// The theme's icon for the folder: the special ones (home, desktop,
// downloads, documents...) their own, any other the plain folder.
QIcon folder(const QString& path);
// The icon drawn `points` square at `ratio` device pixels per point; null
// for a null icon.
QImage image(const QIcon& icon, double points, double ratio);

} // namespace AppIcons

} // namespace tarvo
