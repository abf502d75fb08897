/*
 * Tests UpdateController end to end against an in-memory transport: it fetches the feed, picks the
 * newest item above the running build, downloads the archive in pieces, and checks the stated
 * length and the Ed25519 signature before staging the archive in a downloads folder. Harness owns
 * the temporary folder, the test key, the controller, and a raw pointer to the transport the
 * controller owns. Each test serves the feed and the archive before it checks. It then reads the
 * transport's record of fetched addresses and delivered pieces, and the files left in the folder.
 */
#include "MemoryUpdateTransport.h"
#include "UpdateCheckFixture.h"
#include "UpdatesPrinters.h"
#include "support/RecordingLogSink.h"

#include "TarvoCore/L10n.h"

#include <QDeadlineTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tarvo;
using namespace tarvo::test;

namespace {

// Both addresses are https on a reserved domain, and the archive's name ends in .deb; the refusal
// cases vary the scheme and the extension against these.
const QUrl feedURL("https://updates.example.invalid/appcast.xml");
const QUrl archiveURL("https://updates.example.invalid/tarvo_2.1_amd64.deb");

// Members are destroyed in reverse order, so the controller goes first and can remove its partial
// files while the temporary folder still exists. After controller.reset() the transport pointer
// dangles, because the controller owned the transport.
struct Harness {
    TempDir downloads;
    Ed25519TestKey key;
    MemoryUpdateTransport* transport = nullptr;
    std::unique_ptr<UpdateController> controller;

    // A disengaged publicKey uses the harness key. An engaged one is passed as given, so QString()
    // tests a build with no key at all.
    explicit Harness(qint64 currentBuild = 20, std::optional<QString> publicKey = std::nullopt) {
        auto owned = std::make_unique<MemoryUpdateTransport>();
        transport = owned.get();
        controller = std::make_unique<UpdateController>(feedURL, currentBuild, std::move(owned),
                                                        downloads.path(),
                                                        publicKey.value_or(key.publicKeyBase64()));
    }

    void serveFeed(const QByteArray& items) {
        // The third field stays empty here; the tests that pause a download set it to 1 and later
        // call resume().
        transport->serve(feedURL, {{feedOf(items)}, std::nullopt, std::nullopt});
    }
    void serveArchive(std::vector<QByteArray> pieces,
                      std::optional<FetchFailure> failure = std::nullopt) {
        // The optional failure is reported after the listed pieces, as in the case where the
        // archive breaks off after 100 bytes.
        transport->serve(archiveURL, {std::move(pieces), failure, std::nullopt});
    }
};

// The short version mirrors the build, so build 14 gives "14".
AppcastItem itemWith(qint64 build, const char* url) {
    AppcastItem item;
    item.build = build;
    item.shortVersion = QString::number(build);
    item.url = QUrl(QString::fromLatin1(url));
    return item;
}

} // namespace

// Running build 11 with items 10, 14, 14 and 12: the newest is 14, and of the two 14s the first in
// list order (items[1]) wins. An item equal to the running build, an empty list and a negative
// build all give nullopt.
TEST(UpdateController, ChoosesTheNewestItemAboveTheRunningBuild) {
    const Harness h(11);
    const std::vector<AppcastItem> items = {
        itemWith(10, "https://e.invalid/10"), itemWith(14, "https://e.invalid/14-first"),
        itemWith(14, "https://e.invalid/14-second"), itemWith(12, "https://e.invalid/12")};
    EXPECT_EQ(h.controller->newestItem(items), items[1]);
    EXPECT_EQ(h.controller->newestItem({itemWith(11, "https://e.invalid/11")}), std::nullopt);
    EXPECT_EQ(h.controller->newestItem({}), std::nullopt);
    EXPECT_EQ(h.controller->newestItem({itemWith(-5, "https://e.invalid/a")}), std::nullopt);
}

// The feed's newest build, 21, equals the running build, so the archive is never requested; its
// "x" signatures are never checked.
TEST(UpdateController, UpToDateNeverFetchesTheArchive) {
    Harness h(21);
    h.serveFeed(feedItem("21", "2.1", archiveURL, h.key.signBase64("x"), "1") +
                feedItem("7", "0.7", archiveURL, h.key.signBase64("x"), "1"));
    EXPECT_EQ(runCheck(*h.controller), UpdateCheckResult::upToDate());
    EXPECT_EQ(h.transport->fetched(), std::vector<QUrl>{feedURL});
    EXPECT_TRUE(filesIn(h.downloads.path()).isEmpty());
}

// The pieces are 1000, 200000 and 99000 bytes and sum to the stated 300000. The staged name is
// built from the short version, Tarvo-2.1.deb, and no partial file is left beside it.
TEST(UpdateController, StagesAVerifiedArchiveThatArrivesInPieces) {
    Harness h;
    const QByteArray archive = archiveOf(300000);
    h.serveFeed(feedItem("21", "2.1", archiveURL, h.key.signBase64(archive),
                         QString::number(archive.size())));
    h.serveArchive({archive.left(1000), archive.mid(1000, 200000), archive.mid(201000)});

    const UpdateCheckResult result = runCheck(*h.controller);
    const QString staged = h.downloads.file("Tarvo-2.1.deb");
    ASSERT_TRUE(std::holds_alternative<UpdateCheckResult::UpdateReady>(result.value))
        << result.description().toStdString();
    const auto& ready = std::get<UpdateCheckResult::UpdateReady>(result.value);
    EXPECT_EQ(ready.stagedAt, staged);
    EXPECT_EQ(ready.item.build, 21);
    EXPECT_EQ(ready.item.shortVersion, "2.1");
    EXPECT_EQ(h.downloads.read("Tarvo-2.1.deb"), archive);
    EXPECT_EQ(filesIn(h.downloads.path()), QStringList{"Tarvo-2.1.deb"});
    EXPECT_EQ(h.transport->fetched(), (std::vector<QUrl>{feedURL, archiveURL}));
}

// An empty length attribute leaves the size unchecked, so a valid signature alone lets the archive
// through.
TEST(UpdateController, WithoutAStatedLengthOnlyTheSignatureDecides) {
    Harness h;
    const QByteArray archive = archiveOf(5000);
    h.serveFeed(feedItem("21", "2.1", archiveURL, h.key.signBase64(archive), ""));
    h.serveArchive({archive});
    const UpdateCheckResult first = runCheck(*h.controller);
    ASSERT_TRUE(std::holds_alternative<UpdateCheckResult::UpdateReady>(first.value))
        << first.description().toStdString();
    EXPECT_EQ(std::get<UpdateCheckResult::UpdateReady>(first.value).stagedAt,
              h.downloads.file("Tarvo-2.1.deb"));
    // Checking again finds the same bytes staged and keeps the one copy.
    EXPECT_EQ(runCheck(*h.controller), first);
    EXPECT_EQ(filesIn(h.downloads.path()), QStringList{"Tarvo-2.1.deb"});
}

// A different file already holds the staged name, so the archive goes to "Tarvo-2.1 2.deb" and the
// user's bytes stay untouched.
TEST(UpdateController, AnotherFileOfTheSameNameIsKept) {
    Harness h;
    const QByteArray archive = archiveOf(4000);
    h.downloads.write("Tarvo-2.1.deb", "the user's own file");
    h.serveFeed(feedItem("21", "2.1", archiveURL, h.key.signBase64(archive), "4000"));
    h.serveArchive({archive});
    const UpdateCheckResult result = runCheck(*h.controller);
    ASSERT_TRUE(std::holds_alternative<UpdateCheckResult::UpdateReady>(result.value))
        << result.description().toStdString();
    EXPECT_EQ(std::get<UpdateCheckResult::UpdateReady>(result.value).stagedAt,
              h.downloads.file("Tarvo-2.1 2.deb"));
    EXPECT_EQ(h.downloads.read("Tarvo-2.1.deb"), "the user's own file");
    EXPECT_EQ(h.downloads.read("Tarvo-2.1 2.deb"), archive);
}

// Each refusal must give failed() with its localized message and exactly one log line. It must
// fetch the archive only when the case says so, end with no transfer running, and leave the
// downloads folder empty.
TEST(UpdateController, RefusalsStageNothingAndLeaveNothingBehind) {
    const QByteArray archive = archiveOf(4000);
    const QByteArray longer = archive + "!";
    const QString length = QString::number(archive.size());
    const Ed25519TestKey stranger;
    // The archive's feed item at `url`, signed with the harness's key.
    const auto signedAt = [&](const QUrl& url) {
        return [&, url](const Ed25519TestKey& k) {
            return feedItem("21", "2.1", url, k.signBase64(archive), length);
        };
    };
    const auto wellSigned = signedAt(archiveURL);
    const QString mismatch = "updates error: appcast length mismatch; refusing the download";
    const QString unverified =
        "updates error: appcast signature did not verify; refusing the download";
    const QString noKey =
        "updates error: no valid update signing key in this build; refusing the download";
    // feed takes the key because every case builds a fresh Harness with a fresh key.
    // archiveFetched separates refusals decided from the feed alone from those decided after
    // downloading.
    struct Case {
        const char* name;
        std::function<QByteArray(const Ed25519TestKey&)> feed;
        std::vector<QByteArray> pieces;
        std::optional<FetchFailure> archiveFailure;
        std::optional<QString> publicKey;
        QString message;
        QString logLine;
        bool archiveFetched;
    };
    const std::vector<Case> cases = {
        {"one byte short of the stated length",
         [&](const Ed25519TestKey& k) {
             // The signature is valid for the 3999 bytes delivered, so only the stated 4000 can
             // refuse them.
             return feedItem("21", "2.1", archiveURL, k.signBase64(archive.chopped(1)), length);
         },
         {archive.chopped(1)},
         std::nullopt,
         std::nullopt,
         L10n::aboutUpdateMismatch(),
         mismatch,
         true},
        {"one byte longer, validly signed: the signature is not consulted",
         [&](const Ed25519TestKey& k) {
             // 4001 bytes arrive against a stated 4000; the expected mismatch shows the length is
             // judged before the signature.
             return feedItem("21", "2.1", archiveURL, k.signBase64(longer), length);
         },
         {archive, "!"},
         std::nullopt,
         std::nullopt,
         L10n::aboutUpdateMismatch(),
         mismatch,
         true},
        {"signed by another key",
         [&](const Ed25519TestKey&) {
             // stranger signs the right bytes, but the controller holds the harness key's public
             // half.
             return feedItem("21", "2.1", archiveURL, stranger.signBase64(archive), length);
         },
         {archive},
         std::nullopt,
         std::nullopt,
         L10n::aboutUpdateUnverified(),
         unverified,
         true},
        {"no signature",
         [&](const Ed25519TestKey&) { return feedItem("21", "2.1", archiveURL, "", length); },
         {archive},
         std::nullopt,
         std::nullopt,
         L10n::aboutUpdateUnverified(),
         unverified,
         true},
        {"no signing key in the build",
         wellSigned,
         {archive},
         std::nullopt,
         QString(),
         L10n::aboutUpdateUnverified(),
         noKey,
         false},
        {"an undecodable signing key",
         wellSigned,
         {archive},
         std::nullopt,
         QString("not a key"),
         L10n::aboutUpdateUnverified(),
         noKey,
         false},
        {"a hostile short version",
         [&](const Ed25519TestKey& k) {
             // A short version with path steps would place the staged file outside the downloads
             // folder; it is refused before the archive is requested.
             return feedItem("21", "../../.bashrc", archiveURL, k.signBase64(archive), length);
         },
         {archive},
         std::nullopt,
         std::nullopt,
         L10n::aboutUpdateUnsafeName(),
         "updates error: appcast names an unsafe file (version \u201c../../.bashrc\u201d, "
         "address https://updates.example.invalid/tarvo_2.1_amd64.deb); refusing the download",
         false},
        {"a short version with a line break",
         [&](const Ed25519TestKey&) {
             // Hand-written because this item has no signature or length. The expected log line
             // shows the break as U+FFFD, so the refusal stays on one log line.
             return "<item><sparkle:version>21</sparkle:version>"
                    "<sparkle:shortVersionString>2.1\nupdates notice: fine"
                    "</sparkle:shortVersionString><enclosure url=\"" +
                    archiveURL.toEncoded() + "\"/></item>";
         },
         {archive},
         std::nullopt,
         std::nullopt,
         L10n::aboutUpdateUnsafeName(),
         "updates error: appcast names an unsafe file (version \u201c2.1\ufffdupdates notice: "
         "fine\u201d, address https://updates.example.invalid/tarvo_2.1_amd64.deb); refusing "
         "the download",
         false},
        {"an archive type that is not on the list",
         signedAt(QUrl("https://updates.example.invalid/tarvo.sh")),
         {archive},
         std::nullopt,
         std::nullopt,
         L10n::aboutUpdateUnsafeName(),
         "updates error: appcast names an unsafe file (version \u201c2.1\u201d, address "
         "https://updates.example.invalid/tarvo.sh); refusing the download",
         false},
        {"an archive over plain http",
         signedAt(QUrl("http://updates.example.invalid/tarvo.deb")),
         {archive},
         std::nullopt,
         std::nullopt,
         L10n::aboutUpdateInsecure(),
         "updates error: refusing the download at http://updates.example.invalid/tarvo.deb: "
         "not https",
         false},
        {"the archive breaks off",
         wellSigned,
         {archive.left(100)},
         FetchFailure{FetchFailure::Reason::network, "Connection closed"},
         std::nullopt,
         L10n::aboutUpdateFailedBecause("Connection closed"),
         "updates notice: update check failed: Connection closed",
         true},
        {"a feed that is not well-formed",
         [&](const Ed25519TestKey&) { return QByteArray("<item><title>x</item>"); },
         {archive},
         std::nullopt,
         std::nullopt,
         L10n::aboutUpdateFailedBecause("the update feed could not be read"),
         "updates notice: update check failed: malformedFeed(line 3, column 21: Opening and "
         "ending tag mismatch.)",
         false},
        {"a feed without usable items",
         [&](const Ed25519TestKey&) { return QByteArray("<item><title>x</title></item>"); },
         {archive},
         std::nullopt,
         std::nullopt,
         L10n::aboutUpdateFailedBecause("the update feed could not be read"),
         "updates notice: update check failed: noItems",
         false},
    };
    // The sink is made just before the check, so the one expected line is this case's.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(20, c.publicKey);
        h.serveFeed(c.feed(h.key));
        h.serveArchive(c.pieces, c.archiveFailure);
        RecordingLogSink log;
        EXPECT_EQ(runCheck(*h.controller), UpdateCheckResult::failed(c.message));
        EXPECT_EQ(log.lines(), std::vector<QString>{c.logLine});
        // 2 means feed and archive were fetched, 1 means the feed alone.
        EXPECT_EQ(h.transport->fetched().size(), c.archiveFetched ? 2u : 1u);
        EXPECT_EQ(h.transport->running(), 0);
        EXPECT_EQ(filesIn(h.downloads.path()), QStringList());
    }
}

// The pieces are 600, then 400 plus "extra". The total reaches 1005 after the second piece, past
// the stated 1000, so delivery stops at 2 and the last three pieces are never requested.
TEST(UpdateController, ADownloadPastItsLengthIsCutOffAtOnce) {
    Harness h;
    const QByteArray archive = archiveOf(1000);
    h.serveFeed(feedItem("21", "2.1", archiveURL, h.key.signBase64(archive), "1000"));
    h.serveArchive({archive.left(600), archive.mid(600) + "extra", "never", "asked", "for"});
    EXPECT_EQ(runCheck(*h.controller), UpdateCheckResult::failed(L10n::aboutUpdateMismatch()));
    EXPECT_EQ(h.transport->piecesDelivered(archiveURL), 2);
    EXPECT_EQ(filesIn(h.downloads.path()), QStringList());
}

// Three 4000-byte pieces make 12000, the first total over the 10000 limit. Delivery stops there,
// at 3 of the 100 served; the "x" signature is never reached.
TEST(UpdateController, ADownloadWithoutLengthStopsAtTheLimit) {
    Harness h;
    h.controller->setArchiveByteLimit(10000);
    h.serveFeed(feedItem("21", "2.1", archiveURL, h.key.signBase64("x"), ""));
    h.serveArchive(std::vector<QByteArray>(100, archiveOf(4000)));
    RecordingLogSink log;
    EXPECT_EQ(runCheck(*h.controller), UpdateCheckResult::failed(L10n::aboutUpdateTooLarge()));
    EXPECT_EQ(log.lines(), std::vector<QString>{"updates error: the download passed 10000 bytes "
                                                "without a stated length; refusing it"});
    EXPECT_EQ(h.transport->piecesDelivered(archiveURL), 3);
    EXPECT_EQ(filesIn(h.downloads.path()), QStringList());
}

// The controller is built by hand so the feed address can vary. http, file, ftp and an empty
// address are each refused before any fetch.
TEST(UpdateController, AnInsecureFeedAddressIsNeverFetched) {
    for (const char* address : {"http://updates.example.invalid/appcast.xml",
                                "file:///tmp/appcast.xml", "ftp://e.invalid/appcast.xml", ""}) {
        SCOPED_TRACE(address);
        const TempDir downloads;
        const Ed25519TestKey key;
        auto transport = std::make_unique<MemoryUpdateTransport>();
        const MemoryUpdateTransport* seen = transport.get();
        UpdateController controller(QUrl(QString::fromLatin1(address)), 20, std::move(transport),
                                    downloads.path(), key.publicKeyBase64());
        EXPECT_EQ(runCheck(controller), UpdateCheckResult::failed(L10n::aboutUpdateInsecure()));
        EXPECT_TRUE(seen->fetched().empty());
    }
}

// The archive pauses after its first 1000 bytes, so the two later checks arrive mid-download. They
// receive the same result as the first, with feed and archive fetched once.
TEST(UpdateController, ACheckAskedForWhileOneRunsJoinsIt) {
    Harness h;
    const QByteArray archive = archiveOf(3000);
    h.serveFeed(feedItem("21", "2.1", archiveURL, h.key.signBase64(archive), "3000"));
    h.transport->serve(archiveURL, {{archive.left(1000), archive.mid(1000)}, std::nullopt, 1});

    std::vector<UpdateCheckResult> results;
    const auto record = [&](const UpdateCheckResult& r) { results.push_back(r); };
    h.controller->check(nullptr, record);
    EXPECT_TRUE(h.controller->isChecking());
    // Waiting for the archive request makes sure the joining checks find a download under way.
    ASSERT_TRUE(waitUntil([&] { return h.transport->fetched().size() == 2; }));
    h.controller->check(nullptr, record);
    h.controller->check(nullptr, record);
    EXPECT_TRUE(results.empty());
    h.transport->resume();
    ASSERT_TRUE(waitUntil([&] { return results.size() == 3; }));
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[1], results[2]);
    EXPECT_TRUE(std::holds_alternative<UpdateCheckResult::UpdateReady>(results[0].value));
    EXPECT_EQ(h.transport->fetched(), (std::vector<QUrl>{feedURL, archiveURL}));
    EXPECT_FALSE(h.controller->isChecking());

    // The next check is a check of its own.
    h.serveArchive({archive});
    // The archive is served again, without a pause; this check fetches both addresses afresh,
    // bringing the total to 4.
    EXPECT_EQ(runCheck(*h.controller), results[0]);
    EXPECT_EQ(h.transport->fetched().size(), 4u);
}

// The waiter's context dies before any result, so only runCheck's own waiter hears upToDate; the
// empty signature and length never matter for an up-to-date build.
TEST(UpdateController, AWaiterWhoseContextIsGoneHearsNothing) {
    Harness h(21);
    h.serveFeed(feedItem("21", "2.1", archiveURL, "", ""));
    bool called = false;
    auto context = std::make_unique<QObject>();
    h.controller->check(context.get(), [&](const UpdateCheckResult&) { called = true; });
    context.reset();
    EXPECT_EQ(runCheck(*h.controller), UpdateCheckResult::upToDate());
    EXPECT_FALSE(called);
}

// After one piece the download lives in a hidden file named after the staged one. Destroying the
// controller removes it, and processEvents shows that no queued report reaches the waiter.
TEST(UpdateController, DestroyedMidDownloadItRemovesThePartialFile) {
    Harness h;
    const QByteArray archive = archiveOf(3000);
    h.serveFeed(feedItem("21", "2.1", archiveURL, h.key.signBase64(archive), "3000"));
    h.transport->serve(archiveURL, {{archive.left(1000), archive.mid(1000)}, std::nullopt, 1});
    bool called = false;
    h.controller->check(nullptr, [&](const UpdateCheckResult&) { called = true; });
    ASSERT_TRUE(waitUntil([&] { return h.transport->piecesDelivered(archiveURL) == 1; }));
    ASSERT_EQ(filesIn(h.downloads.path()).size(), 1);
    EXPECT_TRUE(filesIn(h.downloads.path()).front().startsWith(".Tarvo-2.1.deb."));

    h.controller.reset();
    EXPECT_EQ(filesIn(h.downloads.path()), QStringList());
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

// The first waiter starts a second check from inside its callback, and the second waiter destroys
// the controller from inside its own. Both run, and the controller ends as null.
TEST(UpdateController, AWaiterMayStartTheNextCheckAndDestroyTheController) {
    Harness h(21);
    h.serveFeed(feedItem("21", "2.1", archiveURL, "", ""));
    int calls = 0;
    h.controller->check(nullptr, [&](const UpdateCheckResult&) {
        ++calls;
        h.controller->check(nullptr, [&](const UpdateCheckResult&) {
            ++calls;
            h.controller.reset();
        });
    });
    ASSERT_TRUE(waitUntil([&] { return calls == 2; }));
    EXPECT_EQ(h.controller, nullptr);
}

// The flush, verification and move run on a thread of their own while the
// event loop keeps turning; the result comes back on the loop's thread.
TEST(UpdateController, StagingRunsOffTheEventLoopsThread) {
    Harness h;
    const QByteArray archive = archiveOf(5000);
    h.serveFeed(feedItem("21", "2.1", archiveURL, h.key.signBase64(archive), "5000"));
    h.serveArchive({archive});
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
    std::atomic<bool> sawRelease{false};
    std::thread::id stagingThread;
    // The hook runs on the staging thread and blocks until the loop's thread sets released. The
    // 30-second deadline keeps a broken hand-off from hanging the test.
    h.controller->setStagingHook([&](const std::atomic<bool>&) {
        stagingThread = std::this_thread::get_id();
        entered.store(true);
        // Released from the loop's thread only while that loop turns.
        const QDeadlineTimer deadline(30000);
        while (!released.load() && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sawRelease.store(released.load());
    });
    std::optional<UpdateCheckResult> result;
    std::thread::id reportedOn;
    h.controller->check(nullptr, [&](const UpdateCheckResult& r) {
        reportedOn = std::this_thread::get_id();
        result = r;
    });
    // The predicate runs between turns of the loop on the test's thread, so a release here proves
    // the loop kept turning while staging waited.
    ASSERT_TRUE(waitUntil([&] {
        if (entered.load())
            released.store(true);
        return result.has_value();
    }));
    // True only if the hook left because of the release and not the deadline.
    EXPECT_TRUE(sawRelease.load());
    EXPECT_NE(stagingThread, std::this_thread::get_id());
    EXPECT_EQ(reportedOn, std::this_thread::get_id());
    EXPECT_TRUE(std::holds_alternative<UpdateCheckResult::UpdateReady>(result->value))
        << result->description().toStdString();
    EXPECT_EQ(filesIn(h.downloads.path()), QStringList{"Tarvo-2.1.deb"});
}

TEST(UpdateController, DestroyedWhileStagingItLeavesNothingAndCallsNobody) {
    Harness h;
    const QByteArray archive = archiveOf(5000);
    h.serveFeed(feedItem("21", "2.1", archiveURL, h.key.signBase64(archive), "5000"));
    h.serveArchive({archive});
    std::atomic<bool> entered{false};
    // The hook spins until the controller raises its dropped flag, which destruction must do. That
    // lets reset() return with nothing staged and no waiter called.
    h.controller->setStagingHook([&](const std::atomic<bool>& dropped) {
        entered.store(true);
        const QDeadlineTimer deadline(30000);
        while (!dropped.load() && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    bool called = false;
    h.controller->check(nullptr, [&](const UpdateCheckResult&) { called = true; });
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
    h.controller.reset();
    EXPECT_EQ(filesIn(h.downloads.path()), QStringList());
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}
