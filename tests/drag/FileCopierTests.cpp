/*
 * Checks how dropped names become names inside the item store, and how FileCopier::copy copies
 * files and folders. It covers bytes, modification time, permission bits for each access mode,
 * empty entries, refused sources and destinations, and a folder that contains the store itself.
 * Cases are tables walked under SCOPED_TRACE, so a failure names its row, and each copy test works
 * in its own temporary folder.
 */
#include "TarvoDrag/FileCopier.h"
#include "TarvoDrag/StoredName.h"

#include "TarvoCore/FileError.h"
#include "TarvoCore/ItemStore.h"
#include "TarvoDrag/DropReceiver.h"
#include "TarvoPlatform/memory/FakeClock.h"
#include "TarvoPlatform/memory/MemoryPasteboard.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace tarvo;

namespace {

// Reads a whole file, or gives an empty array when the file cannot be opened, so a missing file
// compares equal to an empty one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(StoredName, ReservedNamesAreTheStoresOwn) {
    struct Case {
        QString name;
        bool reserved;
        QString stored;
    };
    // Reserved names are matched exactly and case-sensitively, so "Item.json", "item.json.bak" and
    // "thumbnail-v5.png" pass through unchanged. A reserved name gets " 2" before its last
    // extension: "thumbnail.png" becomes "thumbnail 2.png". Only the last path component survives,
    // so "a/b/c.txt" gives "c.txt" and "trailing/" gives "trailing". A name that is empty, ".",
    // ".." or "/" becomes "File".
    const std::vector<Case> cases{
        {"item.json", true, "item 2.json"},
        {"thumbnail.png", true, "thumbnail 2.png"},
        {"thumbnail-v2.png", true, "thumbnail-v2 2.png"},
        {"thumbnail-v3.png", true, "thumbnail-v3 2.png"},
        {"thumbnail-v4.png", true, "thumbnail-v4 2.png"},
        {".photo.jpg.0f6a2c1e-3b4d-4e5f-8a9b-0c1d2e3f4a5b.tmp", true,
         ".photo.jpg.0f6a2c1e-3b4d-4e5f-8a9b-0c1d2e3f4a5b 2.tmp"},
        {"Item.json", false, "Item.json"},
        {"item.json.bak", false, "item.json.bak"},
        {"thumbnail-v5.png", false, "thumbnail-v5.png"},
        {"tarvo.json", false, "tarvo.json"},
        {".photo.jpg.not-a-uuid.tmp", false, ".photo.jpg.not-a-uuid.tmp"},
        {"report.pdf", false, "report.pdf"},
        {"", false, "File"},
        {".", false, "File"},
        {"..", false, "File"},
        {"a/b/c.txt", false, "c.txt"},
        {"trailing/", false, "trailing"},
        {"/", false, "File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(StoredName::isReserved(c.name), c.reserved);
        EXPECT_EQ(StoredName::forDroppedName(c.name), c.stored);
    }
}

TEST(FileCopier, CopiesLargeFilesByteForByte) {
    test::TempDir dir;
    // The size is 5 MiB plus 17 bytes, so it is not a multiple of any power-of-two buffer and the
    // last chunk of a buffered copy is partial.
    QByteArray bytes(5 * 1048576 + 17, '\0');
    // The pattern mixes the index with its high bits, so bytes written at a wrong offset differ
    // from those expected.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
    const QString source = dir.write("big.bin", bytes);
    ::chmod(QFile::encodeName(source).constData(), 0751);
    FileCopier::copy(source, dir.file("copy.bin"));
    EXPECT_EQ(readAll(dir.file("copy.bin")), bytes);
    // The copy keeps the source's modification time as well as its bytes.
    EXPECT_EQ(QFileInfo(dir.file("copy.bin")).lastModified(), QFileInfo(source).lastModified());
}

// Into the store a file keeps its own modes under the umask (a file manager
// copying it out by its address takes them along) and folders keep other
// users out; out of it everything gets what any new file gets. The owner's
// execute bit goes along either way.
TEST(FileCopier, ModesFollowWhereTheCopyGoes) {
    // A fixed umask makes the expected modes predictable; the earlier umask is restored at the
    // end.
    const mode_t before = ::umask(022);
    struct Case {
        const char* name;
        Files::Access access;
        mode_t file, secret, script, folder;
    };
    // Worked with umask 022. Into the store, the 0664 file becomes 0664 & ~022 = 0644, 0600 stays
    // 0600, 0751 stays 0751, and folders become 0700 whatever their own modes. Out of the store,
    // every file gets 0666 & ~022 = 0644, so the secret opens to 0644. The owner-executable script
    // becomes 0755, and folders become 0755.
    const Case cases[] = {
        {"into the store", Files::Access::ownerOnly, 0644, 0600, 0751, 0700},
        {"out of the store", Files::Access::shared, 0644, 0644, 0755, 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        ::chmod(QFile::encodeName(dir.write("plain.txt", "p")).constData(), 0664);
        ::chmod(QFile::encodeName(dir.write("secret.key", "s")).constData(), 0600);
        ::chmod(QFile::encodeName(dir.write("run.sh", "r")).constData(), 0751);
        dir.write("folder/inner/a.txt", "a");
        ::chmod(QFile::encodeName(dir.file("folder/inner")).constData(), 0775);
        ::chmod(QFile::encodeName(dir.file("folder/inner/a.txt")).constData(), 0666);
        FileCopier::copy(dir.file("plain.txt"), dir.file("plain copy"), c.access);
        FileCopier::copy(dir.file("secret.key"), dir.file("secret copy"), c.access);
        FileCopier::copy(dir.file("run.sh"), dir.file("run copy"), c.access);
        FileCopier::copy(dir.file("folder"), dir.file("folder copy"), c.access);
        // lstat does not follow links. Masking with 07777 drops the file-type bits, so only
        // permission, setuid, setgid and sticky bits are compared.
        const auto mode = [&](const char* name) {
            struct stat st {};
            ::lstat(QFile::encodeName(dir.file(name)).constData(), &st);
            return st.st_mode & 07777;
        };
        EXPECT_EQ(mode("plain copy"), c.file);
        EXPECT_EQ(mode("secret copy"), c.secret);
        EXPECT_EQ(mode("run copy"), c.script);
        EXPECT_EQ(mode("folder copy"), c.folder);
        EXPECT_EQ(mode("folder copy/inner"), c.folder);
        EXPECT_EQ(mode("folder copy/inner/a.txt"), c.file);
    }
    ::umask(before);
}

// A zero-byte file and a folder holding only an empty folder are both copied, not skipped.
TEST(FileCopier, EmptyFilesAndFoldersCopyToo) {
    test::TempDir dir;
    dir.write("empty", "");
    QDir().mkpath(dir.file("hollow/inner"));
    FileCopier::copy(dir.file("empty"), dir.file("empty copy"));
    FileCopier::copy(dir.file("hollow"), dir.file("hollow copy"));
    EXPECT_TRUE(QFileInfo(dir.file("empty copy")).isFile());
    EXPECT_EQ(QFileInfo(dir.file("empty copy")).size(), 0);
    EXPECT_TRUE(QFileInfo(dir.file("hollow copy/inner")).isDir());
}

// Each case throws FileError instead of copying: a missing source, a FIFO, a device, an existing
// destination, and a destination whose parent folder does not exist.
TEST(FileCopier, RefusesWhatItCannotCopy) {
    test::TempDir dir;
    dir.write("there", "x");
    dir.write("taken", "old");
    ::mkfifo(QFile::encodeName(dir.file("fifo")).constData(), 0600);
    struct Case {
        const char* name;
        QString source;
        QString destination;
    };
    const std::vector<Case> cases{
        {"missing source", dir.file("missing"), dir.file("a")},
        {"FIFO", dir.file("fifo"), dir.file("b")},
        {"device", "/dev/zero", dir.file("c")},
        {"destination exists", dir.file("there"), dir.file("taken")},
        {"destination folder missing", dir.file("there"), dir.file("nowhere/d")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(FileCopier::copy(c.source, c.destination), FileError);
    }
    // The refused copy onto an existing file leaves that file's old contents in place.
    EXPECT_EQ(readAll(dir.file("taken")), "old");
}

TEST(FileCopier, FolderHoldingTheStoreIsCopiedWithoutCopyingItself) {
    test::TempDir dir;
    dir.write("home/notes.txt", "n");
    dir.write("home/docs/a.txt", "a");
    // The store lives at home/.local/Items, so dropping home asks for a copy of a folder into a
    // folder inside itself.
    ItemStore store(dir.file("home/.local/Items"));
    FakeClock clock;
    DropReceiver receiver(store, clock);
    MemoryPasteboard pasteboard;
    pasteboard.setURLs({QUrl::fromLocalFile(dir.file("home"))});
    const std::vector<Item> items = receiver.accept(pasteboard, std::nullopt);
    ASSERT_EQ(items.size(), 1u);
    // The single item's payload, resolved against the store root, is where the folder was copied
    // to.
    const QString copy = *items.front().payloadURL(store.root());
    EXPECT_EQ(readAll(copy + "/notes.txt"), "n");
    EXPECT_EQ(readAll(copy + "/docs/a.txt"), "a");
    // The last component of the new item's own directory must not appear inside the copy's store
    // folder, so the copy did not take in the item it was being copied into.
    EXPECT_FALSE(QFileInfo::exists(copy + "/.local/Items/" +
                                   store.itemDirectory(items.front().id).section('/', -1)));
}

} // namespace
