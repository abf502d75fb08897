/*
 * Checks the rules store, which loads rules.json and categories.json from a folder, falls back to
 * the built-in defaults when a file is missing, damaged or unreadable, and writes changes off the
 * calling thread. The fixture opens stores on a temporary folder. It counts every store's change
 * notifications in one shared counter. It keeps each store it opened as a weak pointer, so
 * settle() can wait for all pending writes before a check reads the disk or a new store is opened.
 * The checks cover the JSON layout on disk, the .bak copy kept of a damaged file, the taking back
 * of a change whose write fails, and the order kept by update, remove and move.
 */
#include "TarvoCore/DefaultRules.h"
#include "TarvoCore/FileError.h"
#include "TarvoCore/Json.h"
#include "TarvoCore/RulesStore.h"

#include "support/DiskRecorder.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

using namespace tarvo;

namespace {

// Each check gets a fresh temporary directory, and the store folder is its Tarvo subfolder. That
// subfolder does not exist until a store is opened on it, as the first-start check shows.
class RulesStoreTest : public ::testing::Test {
protected:
    QString folder() const { return m_dir.file("Tarvo"); }
    QString rulesFile() const { return folder() + "/rules.json"; }
    QString categoriesFile() const { return folder() + "/categories.json"; }
    // Settling first matters because a save may still be queued on another thread; without it the
    // bytes read could be those of an earlier write.
    QByteArray read(const QString& name) {
        settle();
        return m_dir.read("Tarvo/" + name);
    }
    // The stores write off the calling thread: what they were asked to write
    // is on disk once this returns.
    void settle() {
        // A store the check has already dropped locks to null and is skipped, so the fixture never
        // keeps a store alive only to wait on it.
        for (const std::weak_ptr<RulesStore>& weak : m_opened) {
            if (const std::shared_ptr<RulesStore> store = weak.lock())
                store->waitForWrites();
        }
    }
    void write(const QString& name, const QByteArray& bytes) const {
        m_dir.write("Tarvo/" + name, bytes);
    }

    // Settling before the constructor makes the new store read what earlier stores finished
    // writing. Every store opened here feeds the one changes counter, so counts add up across all
    // stores within a check.
    std::shared_ptr<RulesStore> open() {
        settle();
        auto store = std::make_shared<RulesStore>(folder());
        store->setOnChange([this] { ++changes; });
        m_opened.push_back(store);
        return store;
    }

    // Identifiers in store order, compared against expected orders after remove and move.
    static std::vector<QUuid> ids(const RulesStore& store) {
        std::vector<QUuid> out;
        for (const Rule& r : store.rules())
            out.push_back(r.id);
        return out;
    }

    // A fresh random identifier each call keeps user rules apart from the defaults and from each
    // other. Unlike any default it carries a rename pattern, and createdAt accepts fractional
    // seconds such as 1700000000.5.
    static Rule userRule(double createdAt) {
        Rule rule;
        rule.id = QUuid::createUuid();
        rule.sourceType = SourceType::text;
        rule.destination = Destination::app("org/x");
        rule.deliver = Delivery::plainText();
        rule.rename = "{name}-{n}";
        rule.createdAt = Date::fromSecondsSince1970(createdAt);
        return rule;
    }

    test::TempDir m_dir;
    std::vector<std::weak_ptr<RulesStore>> m_opened;
    int changes = 0;
};

} // namespace

// Pins each default by its compact JSON, so any change to a default's fields, values or position
// fails here. The identifiers differ only in their last digit, 1 to 6, in list order, and every
// createdAt is 0, which matches the seed date checked at the end.
TEST(DefaultRules, AreTheSixBuiltInRules) {
    const auto rules = DefaultRules::all();
    ASSERT_EQ(rules.size(), 6u);
    const QStringList expected = {
        R"({"createdAt":0,"deliver":{"path":{}},"destination":{"category":{"_0":"terminalOrEditor"}},"enabled":true,"id":"1E000000-0000-4000-A000-000000000001","sourceType":"images"})",
        R"({"createdAt":0,"deliver":{"image":{"_0":{"format":"jpeg","maxPixels":2000,"quality":0.85,"stripLocation":true}}},"destination":{"category":{"_0":"browser"}},"enabled":true,"id":"1E000000-0000-4000-A000-000000000002","sourceType":"images"})",
        R"({"createdAt":0,"deliver":{"image":{"_0":{"format":"jpeg","quality":0.92,"stripLocation":true}}},"destination":{"anywhere":{}},"enabled":true,"id":"1E000000-0000-4000-A000-000000000003","sourceType":"heic"})",
        R"({"createdAt":0,"deliver":{"plainText":{}},"destination":{"category":{"_0":"terminalOrEditor"}},"enabled":true,"id":"1E000000-0000-4000-A000-000000000004","sourceType":"richText"})",
        R"({"createdAt":0,"deliver":{"webloc":{}},"destination":{"category":{"_0":"finder"}},"enabled":true,"id":"1E000000-0000-4000-A000-000000000005","sourceType":"url"})",
        R"({"createdAt":0,"deliver":{"path":{}},"destination":{"category":{"_0":"terminalOrEditor"}},"enabled":true,"id":"1E000000-0000-4000-A000-000000000006","sourceType":"anyFile"})",
    };
    for (size_t i = 0; i < rules.size(); ++i) {
        SCOPED_TRACE(i);
        // The index is cast because QStringList takes qsizetype, while the loop counts with size_t
        // over the std::vector.
        EXPECT_EQ(QString::fromUtf8(json::write(rules[i].toJson())), expected[qsizetype(i)]);
    }
    EXPECT_EQ(DefaultRules::seedDate(), Date::fromSecondsSince1970(0));
}

// On first start the folder is created but stays empty, hidden entries included. The defaults live
// only in memory until something is saved, while the URL accessors already name the two files a
// save would write.
TEST_F(RulesStoreTest, FirstStartGivesTheDefaultsAndWritesNothing) {
    auto store = open();
    EXPECT_TRUE(QFileInfo(folder()).isDir());
    EXPECT_EQ(store->rules(), DefaultRules::all());
    EXPECT_EQ(store->categories(), AppCategoryMap());
    EXPECT_TRUE(QDir(folder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_EQ(store->rulesURL(), rulesFile());
    EXPECT_EQ(store->categoriesURL(), categoriesFile());
}

// add and save each notify once. The two category edits go through the reference returned by
// categories() and are not counted, so the total is 2.
TEST_F(RulesStoreTest, SaveWritesSortedIndentedFilesThatReadBack) {
    auto store = open();
    store->add(userRule(1700000000.5));
    store->categories().setCategory(AppCategory::browser, "org/x");
    store->categories().pin("firefox");
    store->save();
    EXPECT_EQ(changes, 2);

    const QString rules = QString::fromUtf8(read("rules.json"));
    // Keys in sorted order, "rename" absent from the defaults, slashes escaped.
    const QRegularExpression firstRule(
        R"(^\[\s*\{\s*"createdAt" : 0,\s*"deliver" : .*?"destination" : .*?"enabled" : true,\s*)"
        R"("id" : "1E000000-0000-4000-A000-000000000001",\s*"sourceType" : "images"\s*\},)",
        QRegularExpression::DotMatchesEverythingOption);
    EXPECT_TRUE(firstRule.match(rules).hasMatch()) << rules.toStdString();
    EXPECT_TRUE(rules.contains(R"("app" : {)"));
    EXPECT_TRUE(rules.contains(R"("_0" : "org\/x")"));
    EXPECT_TRUE(rules.contains(R"("createdAt" : 1700000000.5)"));
    // Only the user rule writes a rename key, so defaults without a rename value emit none.
    EXPECT_EQ(rules.count("rename"), 1);
    EXPECT_TRUE(rules.contains('\n'));

    const QString categories = QString::fromUtf8(read("categories.json"));
    // The category keys appear in alphabetical order, the same sorting as the rule keys.
    EXPECT_LT(categories.indexOf("overrides"), categories.indexOf("pinned"));
    EXPECT_LT(categories.indexOf("pinned"), categories.indexOf("seen"));

    // The new store is opened after settling, so it reads the files just written. They parse back
    // equal, fractional createdAt included.
    auto reopened = open();
    EXPECT_EQ(reopened->rules(), store->rules());
    EXPECT_EQ(reopened->categories(), store->categories());
}

// Keys out of order, compact layout and an escaped slash all load. A categories file holding only
// seen is accepted.
TEST_F(RulesStoreTest, ReadsFilesInAnyLayout) {
    write("rules.json",
          R"([{"sourceType":"text","id":"1E000000-0000-4000-A000-0000000000AA","enabled":false,
               "destination":{"app":{"_0":"org/x"}},"deliver":{"plainText":{}},"createdAt":5}])");
    write("categories.json", R"({"seen":["org\/x"]})");
    auto store = open();
    ASSERT_EQ(store->rules().size(), 1u);
    EXPECT_FALSE(store->rules()[0].enabled);
    EXPECT_EQ(store->rules()[0].destination, Destination::app("org/x"));
    EXPECT_EQ(store->categories().seen, QStringList{"org/x"});
}

// An empty array is a valid file meaning no rules; it does not fall back to the defaults as a
// missing file does.
TEST_F(RulesStoreTest, AnEmptyArrayMeansNoRules) {
    write("rules.json", "[]");
    EXPECT_TRUE(open()->rules().empty());
}

// One invalid member, here a sourceType whose case differs from "text", rejects the whole file, so
// the valid first rule is lost too. Opening alone makes no copy. The first save copies the file
// aside and then replaces it. Later saves leave that copy holding the original bytes.
TEST_F(RulesStoreTest, OneBadRuleLoadsTheDefaultsAndKeepsACopyOfTheFile) {
    const QByteArray damaged =
        R"([{"sourceType":"text","id":"1E000000-0000-4000-A000-0000000000AA","enabled":true,
             "destination":{"anywhere":{}},"deliver":{"plainText":{}},"createdAt":5},
            {"sourceType":"Text"}])";
    write("rules.json", damaged);
    auto store = open();
    EXPECT_EQ(store->rules(), DefaultRules::all());
    settle();
    EXPECT_FALSE(QFileInfo::exists(rulesFile() + ".bak"));

    // The first save, here the shell noting a new application, replaces the file.
    EXPECT_TRUE(store->noteSeen("firefox"));
    EXPECT_EQ(read("rules.json.bak"), damaged);
    EXPECT_EQ(open()->rules(), DefaultRules::all());
    EXPECT_FALSE(QFileInfo::exists(categoriesFile() + ".bak")); // there was none

    // Later saves leave the copy alone.
    store->restoreDefaults();
    EXPECT_EQ(read("rules.json.bak"), damaged);
}

TEST_F(RulesStoreTest, DamagedFilesOfEveryKindAreCopiedAside) {
    struct Case {
        const char* name;
        QByteArray rules;
        QByteArray categories;
    };
    const std::vector<Case> cases = {
        {"not JSON", "{not json", "nor this"},
        {"wrong top level", R"({"rules":[]})", R"([])"},
        {"bad member", R"([{"id":"x"}])", R"({"overrides":{"firefox":"Browser"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("rules.json", c.rules);
        write("categories.json", c.categories);
        QFile::remove(rulesFile() + ".bak");
        QFile::remove(categoriesFile() + ".bak");
        auto store = open();
        EXPECT_EQ(store->rules(), DefaultRules::all());
        EXPECT_EQ(store->categories(), AppCategoryMap());
        store->save();
        // Whatever the damage, each .bak keeps the exact bytes that were on disk.
        EXPECT_EQ(read("rules.json.bak"), c.rules);
        EXPECT_EQ(read("categories.json.bak"), c.categories);
        EXPECT_EQ(open()->rules(), DefaultRules::all());
    }
}

// A non-empty folder at the .bak path makes the copy fail. The damaged rules.json is then left as
// it is and the failure is logged, while categories.json is still written. Only the rules file
// depends on its copy.
TEST_F(RulesStoreTest, WithoutItsCopyADamagedFileIsNotReplaced) {
    write("rules.json", "damaged");
    auto store = open();
    // Something in the way of the copy.
    ASSERT_TRUE(QDir().mkpath(rulesFile() + ".bak/blocked"));
    test::RecordingLogSink sink;
    store->save();
    settle();
    EXPECT_EQ(sink.lines(), std::vector<QString>{"core error: could not write rules.json.bak"});
    EXPECT_EQ(read("rules.json"), "damaged");
    settle();
    EXPECT_TRUE(QFileInfo::exists(categoriesFile()));
    // The save that could not replace rules.json still notified once.
    EXPECT_EQ(changes, 1);

    ASSERT_TRUE(QDir(rulesFile() + ".bak").removeRecursively());
    // With the obstacle removed, the next save makes the copy and replaces the file, answering
    // true.
    EXPECT_TRUE(store->save());
    EXPECT_EQ(read("rules.json.bak"), "damaged");
    EXPECT_EQ(open()->rules(), DefaultRules::all());
    // Six "id" keys confirm that the written file holds all six defaults.
    EXPECT_EQ(QString::fromUtf8(read("rules.json")).count("\"id\""), 6);
}

// A file that is there but cannot be read is not a missing one: the user's
// rules are not replaced by the defaults for good.
TEST_F(RulesStoreTest, UnreadableFilesAreUsedAsDefaultsButNeverOverwritten) {
    // Each case makes opening one file fail with the given errno and expects exactly the one log
    // line shown, naming the file, the error text and the fallback.
    struct Case {
        const char* name;
        QString file;
        int code;
        QString line;
    };
    const std::vector<Case> cases = {
        {"rules, permission denied", "rules.json", EACCES,
         "core error: could not open “rules.json”: Permission denied; using the default rules "
         "and leaving the file as it is"},
        {"categories, input/output error", "categories.json", EIO,
         "core error: could not open “categories.json”: Input/output error; using the default "
         "categories and leaving the file as it is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder and saves a user rule and a pinned application, so
        // both files exist with non-default content.
        QDir(folder()).removeRecursively();
        const Rule mine = userRule(5);
        {
            auto store = open();
            store->rules() = {mine};
            store->pinApp("org.example.Pinned");
            store->save();
        }
        const QByteArray before = read(c.file);
        std::vector<QString> lines;
        {
            // The recorder and the log sink live only for this block, so the failure covers this
            // one store; the reopen afterwards reads the file normally.
            test::DiskRecorder disk;
            disk.fail(DiskIO::Call::open, "/" + c.file, c.code);
            test::RecordingLogSink sink;
            auto store = open();
            lines = sink.lines();
            if (c.file == "rules.json")
                EXPECT_EQ(store->rules(), DefaultRules::all());
            else
                EXPECT_TRUE(store->categories().pinned.isEmpty());
            // In both cases add answers false, whichever of the two files could not be opened.
            EXPECT_FALSE(store->add(userRule(6))) << "not written, so not kept";
            store->pinApp("org.example.Other");
        }
        EXPECT_EQ(lines, std::vector<QString>{c.line});
        // The unreadable file is never overwritten by the store that fell back to defaults for it.
        EXPECT_EQ(read(c.file), before) << "left as it was";
        settle();
        // No .bak is made because the file was unreadable, not judged damaged.
        EXPECT_FALSE(QFileInfo::exists(folder() + "/" + c.file + ".bak"));
        const auto reopened = open();
        EXPECT_EQ(reopened->rules().front(), mine) << "readable again, it is used again";
    }
}

// A change from the settings answers once it is written: a write that fails
// is logged with the file, answered false, and the change is taken back, as
// what is not in the file is not in force either.
TEST_F(RulesStoreTest, AChangeWhoseWriteFailsSaysSoAndIsTakenBack) {
    // Each case names the files to block, the change to try and the log lines expected, one per
    // blocked file. Removing rules writes both files, so that case blocks both.
    struct Case {
        const char* name;
        QStringList blocked;
        std::function<bool(RulesStore&)> change;
        std::vector<QString> lines;
    };
    const std::vector<Case> cases = {
        {"a rule added",
         {"rules.json"},
         [](RulesStore& s) { return s.add(userRule(1)); },
         {"core error: could not write rules.json"}},
        {"rules removed",
         {"rules.json", "categories.json"},
         [](RulesStore& s) { return s.remove({s.rules().front().id}); },
         {"core error: could not write rules.json", "core error: could not write categories.json"}},
        {"an application pinned",
         {"categories.json"},
         [](RulesStore& s) { return s.pinApp("org.example.Pinned"); },
         {"core error: could not write categories.json"}},
        {"a category set",
         {"categories.json"},
         [](RulesStore& s) { return s.setCategory(AppCategory::design, "org.example.Drawing"); },
         {"core error: could not write categories.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, and the snapshot of rules and categories taken
        // before the change is what must remain afterwards.
        QDir(folder()).removeRecursively();
        auto store = open();
        const std::vector<Rule> rules = store->rules();
        const AppCategoryMap categories = store->categories();
        // A folder where the file should go makes the atomic swap fail.
        for (const QString& name : c.blocked)
            ASSERT_TRUE(QDir().mkpath(folder() + "/" + name + "/x"));
        // Reset after opening so only the change and its taking back are counted.
        changes = 0;
        test::RecordingLogSink sink;
        EXPECT_FALSE(c.change(*store));
        EXPECT_EQ(sink.lines(), c.lines);
        EXPECT_EQ(store->rules(), rules);
        EXPECT_EQ(store->categories(), categories);
        EXPECT_EQ(changes, 2) << "told of the change and of its taking back";
        // A blocked name is a folder, so isFile is false for exactly those names, and each file
        // that was not blocked was written.
        for (const QString& name : {QString("rules.json"), QString("categories.json")})
            EXPECT_EQ(QFileInfo(folder() + "/" + name).isFile(), !c.blocked.contains(name));
    }
    // Written, the same changes answer true once they are on the disk.
    QDir(folder()).removeRecursively();
    auto store = open();
    EXPECT_TRUE(store->add(userRule(2)));
    EXPECT_TRUE(store->pinApp("org.example.Pinned"));
    // Both writes are on disk, so a fresh store sees the added rule and the pin.
    const auto reopened = open();
    EXPECT_EQ(reopened->rules().size(), store->rules().size());
    EXPECT_TRUE(reopened->categories().isPinned("org.example.Pinned"));
}

// update swaps in the rule with the same identifier at the same index and notifies once. An
// identifier the store lacks changes nothing, writes nothing and still answers true.
// restoreDefaults afterwards brings back the original second rule.
TEST_F(RulesStoreTest, UpdateReplacesTheRuleInPlaceOrDoesNothing) {
    auto store = open();
    Rule edited = store->rules()[1];
    edited.enabled = false;
    edited.rename = "shot";
    EXPECT_TRUE(store->update(edited));
    EXPECT_EQ(store->rules()[1], edited);
    EXPECT_EQ(changes, 1);

    EXPECT_TRUE(store->update(userRule(1))); // unknown identifier: nothing to write
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(store->rules().size(), 6u);

    store->restoreDefaults();
    EXPECT_EQ(store->rules()[1], DefaultRules::all()[1]);
}

// Removing rules 1 and 4 keeps the rest in their order. Removing an unknown identifier still
// writes, recreating the deleted file, and still notifies, giving 2 in all.
TEST_F(RulesStoreTest, RemoveKeepsTheOrderAndAlwaysSaves) {
    auto store = open();
    const auto all = DefaultRules::all();
    store->remove({all[1].id, all[4].id});
    EXPECT_EQ(ids(*store), (std::vector<QUuid>{all[0].id, all[2].id, all[3].id, all[5].id}));
    QFile::remove(rulesFile());
    store->remove({QUuid::createUuid()});
    EXPECT_EQ(changes, 2);
    settle();
    EXPECT_TRUE(QFileInfo::exists(rulesFile()));
}

// The target is the rule's index after the move. Rule 0 to 2 gives 1, 2, 0, 3, 4, 5. Targets clamp
// to the list: 1 to 99 ends last, 3 to -4 ends first. Rule 2 to 2 stays put, and 5 to 9 clamps to
// 5. Neither writes nor notifies, and the folder is removed per case so the file's presence shows
// whether anything was written.
TEST_F(RulesStoreTest, MoveClampsTheTargetAndSkipsNoMoves) {
    const auto all = DefaultRules::all();
    struct Case {
        int rule;
        qsizetype to;
        std::vector<int> order;
        bool writes;
    };
    const std::vector<Case> cases = {
        {0, 2, {1, 2, 0, 3, 4, 5}, true},  {4, 1, {0, 4, 1, 2, 3, 5}, true},
        {1, 99, {0, 2, 3, 4, 5, 1}, true}, {3, -4, {3, 0, 1, 2, 4, 5}, true},
        {2, 2, {0, 1, 2, 3, 4, 5}, false}, {5, 9, {0, 1, 2, 3, 4, 5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rule " << c.rule << " to " << c.to);
        QDir(folder()).removeRecursively();
        auto store = open();
        changes = 0;
        store->move(all[size_t(c.rule)].id, c.to);
        std::vector<QUuid> expected;
        for (int i : c.order)
            expected.push_back(all[size_t(i)].id);
        EXPECT_EQ(ids(*store), expected);
        EXPECT_EQ(changes, c.writes ? 1 : 0);
        settle();
        EXPECT_EQ(QFileInfo::exists(rulesFile()), c.writes);
    }
    auto store = open();
    changes = 0;
    // An unknown identifier is a no move and does not notify.
    store->move(QUuid::createUuid(), 0);
    EXPECT_EQ(changes, 0);
}

// The first noteSeen of an application writes both files. A second noteSeen of the same
// application answers false, notifies nothing and does not bring back the deleted categories.json.
TEST_F(RulesStoreTest, CategoryOperationsSave) {
    auto store = open();
    EXPECT_TRUE(store->noteSeen("firefox"));
    EXPECT_EQ(changes, 1);
    settle();
    EXPECT_TRUE(QFileInfo::exists(rulesFile()));
    EXPECT_TRUE(QFileInfo::exists(categoriesFile()));

    QFile::remove(categoriesFile());
    EXPECT_FALSE(store->noteSeen("firefox"));
    EXPECT_EQ(changes, 1);
    settle();
    EXPECT_FALSE(QFileInfo::exists(categoriesFile()));

    // setCategory and pinApp also add an application to seen, in first-use order. Pinning an
    // application already seen does not move it. Unpinning keeps the application in seen. Four
    // calls give four more notifications, 5 in all.
    store->setCategory(AppCategory::design, "org.example.Paint");
    store->pinApp("code");
    store->pinApp("org.example.Paint");
    store->unpinApp("code");
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(store->categories().seen, (QStringList{"firefox", "org.example.Paint", "code"}));
    EXPECT_EQ(store->categories().pinned, QStringList{"org.example.Paint"});

    // Forgetting removes the application from seen, pinned and overrides alike, as the reopened
    // store confirms.
    store->forgetApp("org.example.Paint");
    EXPECT_EQ(changes, 6);
    const AppCategoryMap onDisk = open()->categories();
    EXPECT_EQ(onDisk.seen, (QStringList{"firefox", "code"}));
    EXPECT_TRUE(onDisk.pinned.isEmpty());
    EXPECT_TRUE(onDisk.overrides.isEmpty());
}

// restoreDefaults resets only the rule list; a category set before it survives.
TEST_F(RulesStoreTest, RestoreDefaultsKeepsTheCategories) {
    auto store = open();
    store->setCategory(AppCategory::browser, "code");
    store->remove({DefaultRules::all()[0].id});
    store->restoreDefaults();
    EXPECT_EQ(store->rules(), DefaultRules::all());
    EXPECT_EQ(store->categories().category(QString("code")), AppCategory::browser);
}

// Opening throws FileError only when the folder cannot be created, here because a plain file sits
// in the path. Damaged files in an existing folder do not throw.
TEST_F(RulesStoreTest, OpeningFailsOnlyWhenTheFolderCannotBeMade) {
    m_dir.write("plain", "x");
    EXPECT_THROW(RulesStore(m_dir.file("plain/Tarvo")), FileError);
    write("rules.json", "damaged");
    write("categories.json", "damaged");
    EXPECT_NO_THROW(open());
}

// XDG_DATA_HOME is pointed at a temporary path. It is restored before any expectation runs, left
// unset if it was unset, so a failure cannot leak the variable into later checks. After the call
// the data folder is a directory, but the Tarvo folder inside it does not exist.
TEST_F(RulesStoreTest, DefaultDirectoryIsTarvoInTheDataFolder) {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const QString data = m_dir.file("data/share");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    const QString directory = RulesStore::defaultDirectory();
    if (saved.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);
    EXPECT_EQ(directory, data + "/Tarvo");
    EXPECT_TRUE(QFileInfo(data).isDir());
    EXPECT_FALSE(QFileInfo::exists(directory));
}
