#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tarvo {

// Icons of the desktop's icon theme found and read on any thread, by the
// freedesktop.org lookup: the theme, the themes it inherits, hicolor, then
// the shared pixmaps folders. Qt's own theme reader may be used on the main
// thread only, and it reads index files, looks for files and reads pictures
// there; a worker uses this instead, so no disk wait lands on the main thread.
class ThemeIcons final {
public:
    // `searchPaths` hold theme folders (".../icons"), searched in order;
    // `pixmapFolders` the shared pictures without a theme.
    ThemeIcons(QStringList searchPaths, QString themeName, QStringList pixmapFolders);
    ThemeIcons(const ThemeIcons&) = delete;
    ThemeIcons& operator=(const ThemeIcons&) = delete;

    // The desktop's theme as Qt knows it, with the data folders' icons and
    // Adwaita where no desktop names a theme. Made once, on the main thread;
    // usable from any thread from then on.
    static std::shared_ptr<ThemeIcons> desktop();

    // The file of the first of `names` any theme in the chain holds, the
    // size nearest `pixels` square; empty when none has one. Any thread.
    QString find(const QStringList& names, int pixels) const;
    // `file` drawn `pixels` square, centred, transparent where it is not
    // square; null when it cannot be read. Any thread.
    static QImage read(const QString& file, int pixels);
    // find() and read() together, the picture kept for the next ask of the
    // same names and size.
    QImage image(const QStringList& names, int pixels) const;

private:
    struct Directory {
        QString path; // relative to the theme's folder
        enum class Type { fixed, scalable, threshold } type = Type::threshold;
        int size = 0;
        int scale = 1;
        int minSize = 0;
        int maxSize = 0;
        int threshold = 2;

        bool matches(int pixels) const;
        int distance(int pixels) const;
    };
    struct Theme {
        QString name;
        QStringList inherits;
        std::vector<Directory> directories;
    };

    // Read once, from the first search path that has its index.
    std::shared_ptr<const Theme> theme(const QString& name) const;
    std::shared_ptr<const Theme> readTheme(const QString& name) const;
    QStringList chain() const;
    QString lookup(const QString& name, const Theme& theme, int pixels) const;

    const QStringList m_searchPaths;
    const QString m_themeName;
    const QStringList m_pixmapFolders;
    mutable QMutex m_mutex;
    // Those below under the mutex.
    mutable QStringList m_extensions;
    mutable QHash<QString, std::shared_ptr<const Theme>> m_themes;
    mutable QHash<QString, QImage> m_images;
};

} // namespace tarvo
