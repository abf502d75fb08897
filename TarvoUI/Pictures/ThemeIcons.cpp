/*
 * Finds and reads icon files by the freedesktop.org theme lookup, without Qt's theme engine.
 * find() builds the chain of themes, reading each theme's index into a Theme of size directories
 * once, then for each name in turn asks lookup() for the best directory of each theme, and at last
 * tries the shared pixmaps folders. read() draws the file found into a transparent square, and
 * image() keeps each picture by its names and size. The extensions, themes and pictures are shared
 * by all threads under one mutex; find() holds it for the whole lookup, image() not while it
 * reads.
 */
#include "ThemeIcons.h"

#include "AppIcons.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMutexLocker>
#include <QPainter>
#include <QStandardPaths>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace tarvo {

namespace {

// The index's groups and their keys; values keep their commas.
using IndexGroups = QHash<QString, QHash<QString, QString>>;

// A file that cannot be opened gives no groups; lines before the first header are dropped, and a
// later key of the same name replaces an earlier one.
IndexGroups readIndex(const QString& path) {
    IndexGroups groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return groups;
    QHash<QString, QString>* group = nullptr;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // A header seen twice adds to the same group.
            group = &groups[line.mid(1, line.size() - 2)];
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // A line with no "=", or one starting with it, is dropped.
        if (group && equals > 0)
            group->insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return groups;
}

// E.g. "Adwaita, hicolor,," gives ["Adwaita", "hicolor"].
QStringList listValue(const QString& value) {
    QStringList list;
    for (const QString& part : value.split(u',', Qt::SkipEmptyParts)) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            list.append(trimmed);
    }
    return list;
}

int intValue(const QHash<QString, QString>& group, const QString& key, int otherwise) {
    bool ok = false;
    const int value = group.value(key).toInt(&ok);
    // A missing key or one that is not a whole number gives `otherwise`.
    return ok ? value : otherwise;
}

} // namespace

bool ThemeIcons::Directory::matches(int pixels) const {
    // Only unscaled folders match outright; scaled ones count only by distance().
    if (scale != 1)
        return false;
    switch (type) {
    case Type::fixed:
        return size == pixels;
    case Type::scalable:
        return minSize <= pixels && pixels <= maxSize;
    case Type::threshold:
        // E.g. Size 32 with Threshold 2 matches 30 to 34 pixels.
        return size - threshold <= pixels && pixels <= size + threshold;
    }
    return false;
}

int ThemeIcons::Directory::distance(int pixels) const {
    // The folder's range in device pixels, its sizes times its scale: e.g. a Fixed 16 folder at
    // Scale 2 covers 32 only, so 24 pixels are 8 away and 40 are 8 away.
    int low = size * scale;
    int high = low;
    if (type == Type::scalable) {
        low = minSize * scale;
        high = maxSize * scale;
    } else if (type == Type::threshold) {
        low = (size - threshold) * scale;
        high = (size + threshold) * scale;
    }
    if (pixels < low)
        return low - pixels;
    if (pixels > high)
        return pixels - high;
    // Zero inside the range, which happens for a scaled folder that matches() turned down.
    return 0;
}

ThemeIcons::ThemeIcons(QStringList searchPaths, QString themeName, QStringList pixmapFolders)
    : m_searchPaths(std::move(searchPaths)), m_themeName(std::move(themeName)),
      m_pixmapFolders(std::move(pixmapFolders)) {}

std::shared_ptr<ThemeIcons> ThemeIcons::desktop() {
    // Made once, after ensureIconTheme() so that Qt's search paths and theme name include its
    // additions.
    static const std::shared_ptr<ThemeIcons> icons = [] {
        AppIcons::ensureIconTheme();
        QStringList pixmaps;
        for (const QString& dir :
             QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
            pixmaps.append(dir + QStringLiteral("/pixmaps"));
        return std::make_shared<ThemeIcons>(QIcon::themeSearchPaths(), QIcon::themeName(),
                                            pixmaps);
    }();
    return icons;
}

std::shared_ptr<const ThemeIcons::Theme> ThemeIcons::readTheme(const QString& name) const {
    // The first search path with an index wins; the same theme under later paths is not merged in.
    for (const QString& base : m_searchPaths) {
        const QString folder = base + u'/' + name;
        const QString index = folder + QStringLiteral("/index.theme");
        if (!QFileInfo::exists(index))
            continue;
        const IndexGroups groups = readIndex(index);
        const QHash<QString, QString> head = groups.value(QStringLiteral("Icon Theme"));
        auto theme = std::make_shared<Theme>();
        theme->name = name;
        theme->inherits = listValue(head.value(QStringLiteral("Inherits")));
        QStringList listed = listValue(head.value(QStringLiteral("Directories")));
        listed += listValue(head.value(QStringLiteral("ScaledDirectories")));
        // ScaledDirectories come after Directories; a folder named with no group of its own, or
        // with no positive Size, is left out.
        for (const QString& path : listed) {
            const auto found = groups.constFind(path);
            if (found == groups.constEnd())
                continue;
            Directory directory;
            directory.path = path;
            directory.size = intValue(*found, QStringLiteral("Size"), 0);
            if (directory.size <= 0)
                continue;
            // A Scale below 1 is taken as 1.
            directory.scale = std::max(1, intValue(*found, QStringLiteral("Scale"), 1));
            directory.minSize = intValue(*found, QStringLiteral("MinSize"), directory.size);
            directory.maxSize = intValue(*found, QStringLiteral("MaxSize"), directory.size);
            directory.threshold = intValue(*found, QStringLiteral("Threshold"), 2);
            const QString type = found->value(QStringLiteral("Type"));
            // A missing or unknown Type leaves the folder as Threshold.
            if (type == QLatin1String("Fixed"))
                directory.type = Directory::Type::fixed;
            else if (type == QLatin1String("Scalable"))
                directory.type = Directory::Type::scalable;
            theme->directories.push_back(std::move(directory));
        }
        return theme;
    }
    // Null when no search path holds the theme's index.
    return nullptr;
}

std::shared_ptr<const ThemeIcons::Theme> ThemeIcons::theme(const QString& name) const {
    const auto found = m_themes.constFind(name);
    if (found != m_themes.constEnd())
        return *found;
    std::shared_ptr<const Theme> read = readTheme(name);
    // A theme that was not found is kept as null too, so its index is not searched for again.
    m_themes.insert(name, read);
    return read;
}

// The theme, what it inherits (depth first, each once), then hicolor, which
// every theme inherits in the end.
QStringList ThemeIcons::chain() const {
    QStringList names;
    // E.g. A inherits B and C, B inherits D: the chain is A, B, D, C, hicolor. A name seen before
    // is skipped, so a loop of inheritance ends, and a theme that cannot be read is left out with
    // what it inherits.
    QStringList pending{m_themeName.isEmpty() ? QStringLiteral("hicolor") : m_themeName};
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        if (names.contains(name))
            continue;
        const std::shared_ptr<const Theme> found = theme(name);
        if (!found)
            continue;
        names.append(name);
        pending = found->inherits + pending;
    }
    // hicolor closes the chain only when it can be read.
    if (!names.contains(QLatin1String("hicolor")) && theme(QStringLiteral("hicolor")))
        names.append(QStringLiteral("hicolor"));
    return names;
}

QString ThemeIcons::lookup(const QString& name, const Theme& theme, int pixels) const {
    QString closest;
    int closestDistance = INT_MAX;
    for (const Directory& directory : theme.directories) {
        // A match counts as -1, below every distance, so it always wins.
        const int distance = directory.matches(pixels) ? -1 : directory.distance(pixels);
        // A tie keeps the earlier folder: only a strictly nearer one is looked in.
        if (distance >= closestDistance)
            continue;
        for (const QString& base : m_searchPaths) {
            const QString stem = base + u'/' + theme.name + u'/' + directory.path + u'/' + name;
            // Extensions in the order of m_extensions: the first that exists is the folder's file.
            for (const QString& extension : m_extensions) {
                const QString file = stem + u'.' + extension;
                if (!QFileInfo::exists(file))
                    continue;
                if (distance < 0)
                    return file; // a folder of this very size
                closest = file;
                closestDistance = distance;
                break;
            }
            // Found in this folder: the later search paths are not looked in.
            if (closestDistance == distance)
                break;
        }
    }
    return closest;
}

QString ThemeIcons::find(const QStringList& names, int pixels) const {
    // Held for the whole lookup, so finds from several threads run one after another.
    QMutexLocker lock(&m_mutex);
    // Qt reads SVG only with its SVG plugin, which the desktop may lack.
    // Asked at the first lookup, on a worker: asking loads every image
    // plugin, which start-up need not wait for.
    if (m_extensions.isEmpty()) {
        // With the SVG plugin the order is png, svg, xpm; without it png, xpm.
        m_extensions = {QStringLiteral("png"), QStringLiteral("xpm")};
        if (QImageReader::supportedImageFormats().contains("svg"))
            m_extensions.insert(1, QStringLiteral("svg"));
    }
    // Each name through the whole chain before the next, less specific one.
    const QStringList themes = chain();
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        for (const QString& themeName : themes) {
            // chain() lists only themes that were read, so theme() is never null here.
            if (QString file = lookup(name, *theme(themeName), pixels); !file.isEmpty())
                return file;
        }
    }
    // Older programs still put their icon in the shared pixmaps folder, some
    // with its size in the name (xterm's "mini.xterm_48x48.xpm").
    for (const QString& name : names) {
        for (const QString& folder : m_pixmapFolders) {
            // E.g. "mini.xterm" tries mini.xterm.png, then mini.xterm_48x48.png and the other
            // extensions, then _32x32.
            for (const char* size : {"", "_48x48", "_32x32"}) {
                for (const QString& extension : m_extensions) {
                    const QString file =
                        folder + u'/' + name + QLatin1String(size) + u'.' + extension;
                    if (QFileInfo::exists(file))
                        return file;
                }
            }
        }
    }
    return {};
}

QImage ThemeIcons::read(const QString& file, int pixels) {
    // An empty file name, as find() gives when nothing is found, or no pixels, gives a null image.
    if (file.isEmpty() || pixels <= 0)
        return {};
    QImageReader reader(file);
    const QSize natural = reader.size();
    // Drawn at the size asked for, not scaled from its own.
    if (reader.format() == "svg" && natural.isValid())
        reader.setScaledSize(natural.scaled(pixels, pixels, Qt::KeepAspectRatio));
    QImage picture = reader.read();
    if (picture.isNull())
        return {};
    // E.g. a 48 x 32 picture asked at 24 becomes 24 x 16, drawn 4 pixels from the top.
    const QSize fitted = picture.size().scaled(pixels, pixels, Qt::KeepAspectRatio);
    if (picture.size() != fitted)
        picture = picture.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage square(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // Null when the square cannot be allocated.
    if (square.isNull())
        return {};
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.drawImage(QPoint((pixels - fitted.width()) / 2, (pixels - fitted.height()) / 2),
                      picture);
    painter.end();
    return square;
}

QImage ThemeIcons::image(const QStringList& names, int pixels) const {
    // E.g. ["folder-download", "folder"] at 24 pixels gives "folder-download|folder@24".
    const QString key = names.join(u'|') + u'@' + QString::number(pixels);
    {
        QMutexLocker lock(&m_mutex);
        if (const auto found = m_images.constFind(key); found != m_images.constEnd())
            return *found;
    }
    // Read with the mutex released; two threads asking the same key at once both read, and the
    // later insert replaces the earlier.
    const QImage picture = read(find(names, pixels), pixels);
    QMutexLocker lock(&m_mutex);
    // A null picture is kept too, so a missing icon is not searched for again.
    m_images.insert(key, picture);
    return picture;
}

} // namespace tarvo
