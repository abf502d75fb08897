#include "AppIcons.h"

#include "TarvoPlatform/ApplicationDirectory.h"
#include "TarvoPlatform/DesktopEntry.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QStandardPaths>
#include <QThreadPool>

#include <utility>

namespace tarvo {

namespace AppIcons {

void ensureIconTheme() {
    static const bool done = [] {
        QStringList paths = QIcon::themeSearchPaths();
        const QStringList dataDirs =
            QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
        for (const QString& dir : dataDirs) {
            const QString icons = dir + QStringLiteral("/icons");
            if (!paths.contains(icons) && QFileInfo(icons).isDir())
                paths.append(icons);
        }
        QIcon::setThemeSearchPaths(paths);
        // Without a desktop Qt names only the fallback theme, which holds
        // no folders or file types.
        const QString current = QIcon::themeName();
        if (current.isEmpty() || current == QLatin1String("hicolor")) {
            for (const QString& dir : paths) {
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

void loadImageFormatsInBackground() {
    static bool started = false;
    if (std::exchange(started, true))
        return;
    QThreadPool::globalInstance()->start([] {
        // One transparent pixel. Read with no format named, as a themed
        // icon's file is, so the reader consults every plugin as it would.
        static const unsigned char pixel[] = {
            0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
            0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
            0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78,
            0x9c, 0x63, 0x60, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x01, 0x7a, 0x5e, 0xab, 0x3f,
            0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(pixel),
                                                   static_cast<qsizetype>(sizeof pixel));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader(&buffer).read();
    });
}

QIcon application(const ApplicationDirectory& applications, const QString& appID) {
    ensureIconTheme();
    const std::optional<QString> path = applications.path(appID);
    if (!path)
        return {};
    const std::optional<DesktopEntry> entry = DesktopEntry::read(*path);
    if (!entry || entry->icon.isEmpty())
        return {};
    if (QFileInfo(entry->icon).isAbsolute())
        return QFileInfo::exists(entry->icon) ? QIcon(entry->icon) : QIcon();
    const QIcon themed = QIcon::fromTheme(entry->icon);
    if (!themed.isNull())
        return themed;
    // Older programs still put their icon in the shared pixmaps folder, some
    // with its size in the name (xterm's "mini.xterm_48x48.xpm").
    for (const QString& dir :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        for (const char* size : {"", "_48x48", "_32x32"}) {
            for (const char* suffix : {".png", ".svg", ".xpm"}) {
                const QString file = dir + QStringLiteral("/pixmaps/") + entry->icon +
                                     QLatin1String(size) + QLatin1String(suffix);
                if (QFileInfo::exists(file))
                    return QIcon(file);
            }
        }
    }
    return {};
}

QIcon folder(const QString& path) {
    ensureIconTheme();
    const QString clean = QDir::cleanPath(path);
    const auto is = [&clean](QStandardPaths::StandardLocation location) {
        const QString place = QStandardPaths::writableLocation(location);
        return !place.isEmpty() && QDir::cleanPath(place) == clean;
    };
    QString name = QStringLiteral("folder");
    if (is(QStandardPaths::DownloadLocation))
        name = QStringLiteral("folder-download");
    else if (is(QStandardPaths::DesktopLocation))
        name = QStringLiteral("user-desktop");
    else if (is(QStandardPaths::DocumentsLocation))
        name = QStringLiteral("folder-documents");
    else if (is(QStandardPaths::PicturesLocation))
        name = QStringLiteral("folder-pictures");
    else if (is(QStandardPaths::HomeLocation))
        name = QStringLiteral("user-home");
    return QIcon::fromTheme(name, QIcon::fromTheme(QStringLiteral("folder")));
}

QImage image(const QIcon& icon, double points, double ratio) {
    if (icon.isNull() || points <= 0)
        return {};
    const int pixels = qMax(1, qRound(points * ratio));
    QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter painter(&out);
        icon.paint(&painter, QRect(0, 0, pixels, pixels));
    }
    out.setDevicePixelRatio(ratio);
    return out;
}

} // namespace AppIcons

} // namespace tarvo
