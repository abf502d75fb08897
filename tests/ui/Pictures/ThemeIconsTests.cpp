#include "support/TempDir.h"

#include "AppIcons.h"
#include "ThemeIcons.h"

#include "TarvoPlatform/ApplicationDirectory.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>

using namespace tarvo;

namespace {

// A PNG of one colour, `width` by `height`.
QByteArray png(QColor colour, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Two search paths with three themes: "Child" inherits "Parent", hicolor is
// inherited by neither and still searched last. Each icon's colour tells
// which file was found.
struct Themes {
    test::TempDir dir;

    Themes() {
        dir.write("share/icons/Child/index.theme", "[Icon Theme]\nName=Child\nInherits=Parent\n"
                                                   "Directories=16x16/apps,48x48/apps,broken\n\n"
                                                   "[16x16/apps]\nSize=16\nType=Fixed\n\n"
                                                   "[48x48/apps]\nSize=48\n");
        dir.write("share/icons/Child/16x16/apps/both.png", png(Qt::red, 16, 16));
        dir.write("share/icons/Child/48x48/apps/both.png", png(Qt::green, 48, 48));
        dir.write("share/icons/Child/16x16/apps/small-only.png", png(Qt::blue, 16, 16));
        // Listed in the second search path only, as a user's own theme would.
        dir.write("local/icons/Parent/index.theme",
                  "[Icon Theme]\nDirectories=32x32/mimetypes\n\n"
                  "[32x32/mimetypes]\nSize=32\nMinSize=24\nMaxSize=40\nType=Scalable\n");
        dir.write("local/icons/Parent/32x32/mimetypes/parent.png", png(Qt::yellow, 32, 32));
        dir.write("local/icons/Parent/32x32/mimetypes/both.png", png(Qt::black, 32, 32));
        dir.write("share/icons/hicolor/index.theme",
                  "[Icon Theme]\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
        dir.write("share/icons/hicolor/48x48/apps/shared.png", png(Qt::cyan, 48, 48));
        dir.write("share/pixmaps/old_48x48.png", png(Qt::magenta, 40, 20));
    }

    std::shared_ptr<ThemeIcons> icons(const QString& theme = QStringLiteral("Child")) const {
        return std::make_shared<ThemeIcons>(QStringList{dir.file("share/icons"),
                                                        dir.file("local/icons")},
                                            theme, QStringList{dir.file("share/pixmaps")});
    }
    QString file(const char* relative) const { return dir.file(QString::fromLatin1(relative)); }
};

QColor centre(const QImage& image) {
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

TEST(ThemeIcons, TheFileNearestTheSizeAlongTheThemesChain) {
    const Themes themes;
    const std::shared_ptr<ThemeIcons> icons = themes.icons();
    const struct {
        QStringList names;
        int pixels;
        const char* found; // relative to the fixture; empty: none
    } cases[] = {
        {{"both"}, 16, "share/icons/Child/16x16/apps/both.png"},
        // 48's threshold folder takes 46 to 50.
        {{"both"}, 50, "share/icons/Child/48x48/apps/both.png"},
        // Nearest: 16 is 4 away, 48's threshold range 26.
        {{"both"}, 20, "share/icons/Child/16x16/apps/both.png"},
        {{"both"}, 96, "share/icons/Child/48x48/apps/both.png"},
        // A near size in the theme itself beats an exact one it inherits.
        {{"both"}, 32, "share/icons/Child/48x48/apps/both.png"},
        // The only size there is.
        {{"small-only"}, 48, "share/icons/Child/16x16/apps/small-only.png"},
        {{"parent"}, 28, "local/icons/Parent/32x32/mimetypes/parent.png"},
        {{"shared"}, 16, "share/icons/hicolor/48x48/apps/shared.png"},
        // A name through the whole chain before the next one.
        {{"missing", "parent", "both"}, 16, "local/icons/Parent/32x32/mimetypes/parent.png"},
        {{"", "both"}, 16, "share/icons/Child/16x16/apps/both.png"},
        // Shared pixmaps last, some with their size in the name.
        {{"old"}, 16, "share/pixmaps/old_48x48.png"},
        {{"missing"}, 16, ""},
        {{}, 16, ""},
    };
    for (const auto& c : cases) {
        const QString expected = *c.found ? themes.file(c.found) : QString();
        EXPECT_EQ(icons->find(c.names, c.pixels), expected)
            << c.names.join(u',').toStdString() << " at " << c.pixels;
    }
    // A theme that is not installed falls back to hicolor.
    EXPECT_EQ(themes.icons(QStringLiteral("Gone"))->find({"shared"}, 48),
              themes.file("share/icons/hicolor/48x48/apps/shared.png"));
    EXPECT_TRUE(themes.icons(QStringLiteral("Gone"))->find({"both"}, 48).isEmpty());
}

TEST(ThemeIcons, APictureIsDrawnSquareAtTheSizeAsked) {
    const Themes themes;
    const QImage scaled = ThemeIcons::read(themes.file("share/icons/Child/48x48/apps/both.png"), 28);
    ASSERT_EQ(scaled.size(), QSize(28, 28));
    EXPECT_EQ(centre(scaled), QColor(Qt::green));
    EXPECT_EQ(scaled.pixelColor(0, 0), QColor(Qt::green));

    // 40 by 20 into 28: 28 by 14, centred, transparent above and below.
    const QImage wide = ThemeIcons::read(themes.file("share/pixmaps/old_48x48.png"), 28);
    ASSERT_EQ(wide.size(), QSize(28, 28));
    EXPECT_EQ(centre(wide), QColor(Qt::magenta));
    EXPECT_EQ(wide.pixelColor(14, 3).alpha(), 0);
    EXPECT_EQ(wide.pixelColor(14, 24).alpha(), 0);

    EXPECT_TRUE(ThemeIcons::read(themes.file("share/icons/Child/index.theme"), 28).isNull());
    EXPECT_TRUE(ThemeIcons::read(QString(), 28).isNull());
    EXPECT_TRUE(themes.icons()->image({"missing"}, 28).isNull());
    EXPECT_EQ(centre(themes.icons()->image({"missing", "both"}, 48)), QColor(Qt::green));
}

TEST(IconLoader, IconsAreReadOnItsWorkerAndAnsweredFromMemoryOnceArrived) {
    const Themes themes;
    themes.dir.write("applications/editor.desktop",
                     "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\nIcon=both\n");
    themes.dir.write("applications/old.desktop", "[Desktop Entry]\nType=Application\nName=Old\n"
                                                 "Exec=old\nIcon=" +
                                                     themes.file("share/pixmaps/old_48x48.png")
                                                         .toUtf8() +
                                                     "\n");
    themes.dir.write("applications/plain.desktop",
                     "[Desktop Entry]\nType=Application\nName=Plain\nExec=plain\n");
    ApplicationDirectory applications(QStringList{themes.file("applications")});
    ASSERT_TRUE(applications.refreshAndWait());
    int arrivals = 0;
    IconLoader loader(applications, themes.icons(), [&] { ++arrivals; });

    // Nothing is read on the asking thread: the first answer is empty.
    EXPECT_TRUE(loader.application(QStringLiteral("editor"), 14, 2).isNull());
    EXPECT_TRUE(loader.application(QStringLiteral("editor"), 14, 2).isNull()) << "asked twice";
    EXPECT_TRUE(loader.application(QStringLiteral("old"), 14, 1).isNull());
    EXPECT_TRUE(loader.application(QStringLiteral("plain"), 14, 1).isNull());
    EXPECT_TRUE(loader.folder(QDir::homePath() + QStringLiteral("/somewhere"), 18, 1).isNull());
    loader.waitForReads();
    EXPECT_EQ(arrivals, 4) << "one read each, the twice asked icon once";

    const QImage editor = loader.application(QStringLiteral("editor"), 14, 2);
    ASSERT_EQ(editor.size(), QSize(28, 28));
    EXPECT_EQ(editor.devicePixelRatio(), 2);
    EXPECT_EQ(centre(editor), QColor(Qt::red)) << "the 16 pixel file is nearest 28";
    EXPECT_EQ(centre(loader.application(QStringLiteral("old"), 14, 1)), QColor(Qt::magenta));
    EXPECT_TRUE(loader.application(QStringLiteral("plain"), 14, 1).isNull()) << "names none";
    // The fixture's themes have no folder icon: remembered as none.
    EXPECT_TRUE(loader.folder(QDir::homePath() + QStringLiteral("/somewhere"), 18, 1).isNull());
    // Not installed: nothing to read.
    EXPECT_TRUE(loader.application(QStringLiteral("gone"), 14, 1).isNull());
    loader.waitForReads();
    EXPECT_EQ(arrivals, 4);
}
