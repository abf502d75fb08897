/*
 * Checks which offered X types X11DropReader plans to read for each MIME format, and how it
 * converts their bytes. ReadAhead builds the QMimeData a drop would end with, and the tests then
 * read it through MimePasteboard as the app would. Every planned format is first listed with empty
 * data, and only the formats with a read get bytes, so a type can be present without having been
 * read. The cases cover the order in which text types are chosen, links and file lists, a direct
 * save that must stay unread, and one read per type however many formats need it.
 */
#include "TarvoPlatform/x11/X11DropReader.h"

#include "TarvoPlatform/MimePasteboard.h"
#include "TarvoPlatform/TypeMapping.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

#include <map>

using namespace tarvo;

namespace {

// Raw UTF-16 code units in host byte order, two bytes each with no terminator, as these tests
// offer text/x-moz-url and text/html.
QByteArray utf16(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// A drop's data as it is read ahead from a source that answers each type it
// offers with `answers`: listed and read by the reader's plan.
struct ReadAhead {
    explicit ReadAhead(std::vector<std::pair<QByteArray, QByteArray>> offered) {
        QByteArrayList types;
        for (const auto& [type, bytes] : offered) {
            types.append(type);
            answers[type] = bytes;
        }
        // The types go to planFor in the order the source offered them.
        plan = X11DropReader::planFor(types);
        // Listing every format before filling any keeps hasFormat true for formats that are never
        // read.
        for (const QString& format : plan.formats)
            data.setData(format, {});
        // at() throws if the plan reads a type that was never offered.
        for (const auto& [format, type] : plan.reads)
            data.setData(format, X11DropReader::converted(format, type, answers.at(type)));
    }
    // Gives one entry per read, so a type read twice would show up twice.
    QByteArrayList typesRead() const {
        QByteArrayList read;
        for (const auto& [format, type] : plan.reads)
            read.append(type);
        return read;
    }
    std::map<QByteArray, QByteArray> answers;
    X11DropReader::Plan plan;
    QMimeData data;
};

// UTF-8 MIME text wins over UTF8_STRING and turns CRLF into LF, UTF8_STRING wins over STRING,
// STRING alone is taken as Latin-1, and a trailing NUL is dropped.
TEST(X11DropReader, TextReadsAsFromQtsOwnDropData) {
    struct Case {
        const char* name;
        std::vector<std::pair<QByteArray, QByteArray>> offered;
        QString text;
    };
    const std::vector<Case> cases{
        {"the UTF-8 MIME type comes first",
         {{"UTF8_STRING", "other"},
          {"text/plain;charset=utf-8", "na\xc3\xafve\r\nline"},
          {"TEXT", "x"}},
         QString::fromUtf8("na\xc3\xafve\nline")},
        {"UTF8_STRING before the Latin-1 types",
         {{"STRING", "latin"}, {"UTF8_STRING", "\xc3\xa9t\xc3\xa9"}},
         QString::fromUtf8("\xc3\xa9t\xc3\xa9")},
        {"Latin-1 STRING alone", {{"STRING", "\xe9t\xe9"}}, QString::fromUtf8("\xc3\xa9t\xc3\xa9")},
        {"a closing NUL is not text",
         {{"UTF8_STRING", QByteArray("end\0", 4)}},
         QStringLiteral("end")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadAhead drop(c.offered);
        EXPECT_EQ(MimePasteboard(drop.data).string(TypeIdentifier::utf8PlainText), c.text);
    }
}

// The UTF-16 moz-url yields both the link and its title. In the URI list, %20 decodes to a space
// and each line becomes a local file.
TEST(X11DropReader, LinksAndFilesReadAsFromQtsOwnDropData) {
    const ReadAhead browser({{"text/x-moz-url", utf16("https://example.org/a\nAn example")},
                             {"_NETSCAPE_URL", "https://example.org/a\nAn example"},
                             {"text/html", utf16(QStringLiteral("<a href=x>An example</a>"))}});
    const MimePasteboard link(browser.data);
    EXPECT_EQ(link.readURLs(false), QList<QUrl>{QUrl("https://example.org/a")});
    EXPECT_EQ(link.string(TypeIdentifier::urlName), QStringLiteral("An example"));
    EXPECT_EQ(link.string(TypeIdentifier::html), QStringLiteral("<a href=x>An example</a>"));

    const ReadAhead files({{"text/uri-list", "file:///tmp/a%20b.txt\r\nfile:///tmp/c.txt\r\n"},
                           {"x-special/gnome-icon-list", "icons"}});
    EXPECT_EQ(
        MimePasteboard(files.data).readURLs(true),
        (QList<QUrl>{QUrl::fromLocalFile("/tmp/a b.txt"), QUrl::fromLocalFile("/tmp/c.txt")}));
    // The icon list is offered but never read.
    EXPECT_FALSE(files.typesRead().contains("x-special/gnome-icon-list"));
}

TEST(X11DropReader, ADirectSaveIsListedButNeverRead) {
    // Reading the direct-save type would have the source save its file; the
    // file it saves stands for its pictures.
    const ReadAhead drop({{"XdndDirectSave0", "S"},
                          {"application/octet-stream", "bytes"},
                          {"image/png", "png"},
                          {"application/x-moz-nativeimage", "native"},
                          {"text/plain", "name.txt"}});
    // Of the five types offered, only text/plain is read, yet the picture and direct-save formats
    // are still listed.
    EXPECT_EQ(drop.typesRead(), QByteArrayList{"text/plain"});
    EXPECT_TRUE(drop.data.hasFormat("image/png"));
    EXPECT_TRUE(drop.data.hasFormat("XdndDirectSave0"));
    EXPECT_TRUE(drop.data.hasFormat("application/octet-stream"));
}

// UTF8_STRING is read once for the text and STRING and TEXT not at all, while PNG is read once and
// served as png.
TEST(X11DropReader, EachTypeIsReadOnceForAllThatAskForIt) {
    const ReadAhead drop({{"image/png", "png"},
                          {"image/jpeg", "jpeg"},
                          {"image/bmp", "bmp"},
                          {"UTF8_STRING", "text"},
                          {"STRING", "text"},
                          {"TEXT", "text"}});
    const QByteArrayList read = drop.typesRead();
    EXPECT_EQ(read.count("UTF8_STRING"), 1);
    EXPECT_FALSE(read.contains("STRING"));
    EXPECT_FALSE(read.contains("TEXT"));
    EXPECT_EQ(read.count("image/png"), 1);
    EXPECT_EQ(MimePasteboard(drop.data).data(TypeIdentifier::png), "png");
}

} // namespace
