// What a text or a link on the shelf becomes when it is dropped on a chip:
// the words a terminal or an editor is given, and the file a folder gets.
#include "TarvoShell/ChipFiles.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tarvo::test {
namespace {

// A fresh identifier per item lets two items share a display name and still be told apart.
Item itemOf(ItemPayload payload, const QString& name) {
    Item item;
    item.id = QUuid::createUuid();
    item.payload = std::move(payload);
    item.displayName = name;
    return item;
}

// A file that cannot be opened reads as empty bytes, so a missing file fails the content checks
// instead of aborting.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rich text gives its plain words, not its file name. A link gives its encoded address, with the
// space becoming %20 and the title unused. A file item gives its name.
TEST(ChipFiles, TerminalsAndEditorsAreGivenTheWordsOrTheAddress) {
    const struct {
        const char* name;
        Item item;
        QString text;
    } cases[] = {
        {"text", itemOf(ItemPayload::text("plain words"), "plain words"), "plain words"},
        {"rich text", itemOf(ItemPayload::richText("a.rtf", "its plain words"), "a"),
         "its plain words"},
        {"link with a space",
         itemOf(ItemPayload::url(QUrl("https://example.org/a page?q=1"), "Title"), "Title"),
         "https://example.org/a%20page?q=1"},
        {"file", itemOf(ItemPayload::file("report.pdf"), "report.pdf"), "report.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChipFiles::textOf(c.item), c.text) << c.name;
}

// The display name holds a slash and a colon, yet the text file still ends in .txt, lies inside
// the chip folder and is exactly one subfolder deep. Rich text is written as its plain words. A
// link becomes a .desktop file naming both the address and the title.
TEST(ChipFiles, TextsBecomeTextFilesAndLinksLinkFiles) {
    TempDir dir;
    const QString folder = dir.file("chip");

    const Item text = itemOf(ItemPayload::text("line one\nline two"), "Notes/for: you");
    const std::optional<QString> textFile = ChipFiles::write(text, folder);
    ASSERT_TRUE(textFile);
    EXPECT_TRUE(QFileInfo(*textFile).fileName().endsWith(".txt")) << textFile->toStdString();
    // Inside the folder, in one of its own, whatever the name holds.
    EXPECT_TRUE(textFile->startsWith(folder + u'/'));
    EXPECT_EQ(QDir(folder).relativeFilePath(*textFile).count(u'/'), 1) << textFile->toStdString();
    EXPECT_EQ(contentsOf(*textFile), "line one\nline two");

    const Item rich = itemOf(ItemPayload::richText("r.rtf", "rich words"), "Rich");
    const std::optional<QString> richFile = ChipFiles::write(rich, folder);
    ASSERT_TRUE(richFile);
    EXPECT_EQ(contentsOf(*richFile), "rich words");

    const Item link = itemOf(ItemPayload::url(QUrl("https://example.org/"), "Example"), "Example");
    const std::optional<QString> linkFile = ChipFiles::write(link, folder);
    ASSERT_TRUE(linkFile);
    EXPECT_EQ(QFileInfo(*linkFile).suffix(), "desktop");
    const QByteArray desktop = contentsOf(*linkFile);
    EXPECT_TRUE(desktop.contains("https://example.org/")) << desktop.toStdString();
    EXPECT_TRUE(desktop.contains("Example")) << desktop.toStdString();
}

// Two items with one name get the same file name in different paths, each item keeping its own
// subfolder and contents.
TEST(ChipFiles, TwoItemsOfOneNameKeepTheirOwnFiles) {
    TempDir dir;
    const Item first = itemOf(ItemPayload::text("first"), "Same name");
    const Item second = itemOf(ItemPayload::text("second"), "Same name");
    const std::optional<QString> a = ChipFiles::write(first, dir.file("chip"));
    const std::optional<QString> b = ChipFiles::write(second, dir.file("chip"));
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(QFileInfo(*a).fileName(), QFileInfo(*b).fileName());
    EXPECT_EQ(contentsOf(*a), "first");
    EXPECT_EQ(contentsOf(*b), "second");
}

// A file item writes nothing and does not even create the chip folder. A plain file where the
// folder should be makes write fail and is left unchanged.
TEST(ChipFiles, NothingIsWrittenForAFileOrWhereTheFolderCannotBeMade) {
    TempDir dir;
    EXPECT_FALSE(ChipFiles::write(itemOf(ItemPayload::file("a.pdf"), "a.pdf"), dir.file("chip")));
    EXPECT_FALSE(QFileInfo::exists(dir.file("chip")));
    // A file where the folder would go.
    const QString blocked = dir.write("blocked", "a file, not a folder");
    EXPECT_FALSE(ChipFiles::write(itemOf(ItemPayload::text("words"), "words"), blocked));
    EXPECT_EQ(contentsOf(blocked), "a file, not a folder");
}

} // namespace
} // namespace tarvo::test
