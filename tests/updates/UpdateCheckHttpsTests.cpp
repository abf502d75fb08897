// The whole update check over real https: a server on 127.0.0.1 with a
// throwaway certificate, Qt Network and OpenSSL in between.
#include "LocalHttpsServer.h"
#include "UpdateCheckFixture.h"
#include "UpdatesPrinters.h"
#include "support/RecordingLogSink.h"

#include "TarvoCore/L10n.h"
#include "TarvoUpdates/URLSessionUpdateTransport.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::test;
using namespace std::chrono_literals;
using Route = LocalHttpsServer::Route;

namespace {

// Bundles one test's local https server, a scratch Downloads folder and a signing key; members are
// constructed in order, so the server exists before any controller is built against its URL.
struct Session {
    LocalHttpsServer server;
    TempDir downloads;
    Ed25519TestKey key;

    // Builds a controller for the server's /appcast.xml with its own transport; with trustServer
    // false the server's certificate is left out of the extra CA list, so the TLS handshake is
    // refused.
    std::unique_ptr<UpdateController> controller(std::chrono::milliseconds timeout = 20s,
                                                 bool trustServer = true) {
        URLSessionUpdateTransport::Options options;
        options.timeout = timeout;
        if (trustServer)
            options.extraCaCertificates = {server.certificate()};
        return std::make_unique<UpdateController>(
            server.url("/appcast.xml"), 20, std::make_unique<URLSessionUpdateTransport>(options),
            downloads.path(), key.publicKeyBase64());
    }
    // A controller whose every request must end within a second, with an idle
    // time-out far longer than any wait of the test.
    std::unique_ptr<UpdateController> hurriedController() {
        auto made = controller(600s);
        // Caps each request at 1000 ms, which the deadline tests' log lines report as 1 s.
        made->setRequestDeadline(UpdateController::RequestDeadline{1000ms, qint64(1) << 40});
        return made;
    }

    // Routes /appcast.xml with status 200 and the items wrapped by feedOf; kind lets the same feed
    // be served silent, dripping or stalled.
    void serveFeed(const QByteArray& items, Route::Kind kind = Route::Kind::respond) {
        server.route("/appcast.xml", Route{kind, 200, feedOf(items), {}});
    }
    // The archive URL every feed item here points at; tests route it separately to control the
    // download.
    QUrl archiveURL() const { return server.url("/tarvo_2.1_amd64.deb"); }
};

} // namespace

TEST(UpdateCheckHttps, UpToDate) {
    Session s;
    ASSERT_TRUE(s.server.isListening());
    // Item 20 counts as up to date here, so no download is asked for and the placeholder signature
    // and length never come into play.
    s.serveFeed(feedItem("20", "2.0", s.archiveURL(), s.key.signBase64("x"), "1"));
    const auto controller = s.controller();
    EXPECT_EQ(runCheck(*controller), UpdateCheckResult::upToDate());
    EXPECT_EQ(s.server.requestedPaths(), std::vector<QByteArray>{"/appcast.xml"});
    EXPECT_EQ(s.server.requests().at(0).headers.value("user-agent"), "Tarvo");
}

TEST(UpdateCheckHttps, UpdateReadyAndStaged) {
    Session s;
    const QByteArray archive = archiveOf(700000);
    // The feed sets a cookie, so the loop below can check that no request sends one back.
    s.server.route("/appcast.xml",
                   Route{Route::Kind::respond,
                         200,
                         feedOf(feedItem("21", "2.1", s.archiveURL(), s.key.signBase64(archive),
                                         QString::number(archive.size()))),
                         {{"Set-Cookie", "session=abc; Path=/"}}});
    s.server.route("/tarvo_2.1_amd64.deb", Route{Route::Kind::respond, 200, archive, {}});
    const auto controller = s.controller();

    const UpdateCheckResult result = runCheck(*controller);
    ASSERT_TRUE(std::holds_alternative<UpdateCheckResult::UpdateReady>(result.value))
        << result.description().toStdString();
    // The staged file is named from the feed's version, not from the server's archive name.
    EXPECT_EQ(std::get<UpdateCheckResult::UpdateReady>(result.value).stagedAt,
              s.downloads.file("Tarvo-2.1.deb"));
    EXPECT_EQ(s.downloads.read("Tarvo-2.1.deb"), archive);
    // Nothing else, such as a partial download, is left beside the staged archive.
    EXPECT_EQ(filesIn(s.downloads.path()), QStringList{"Tarvo-2.1.deb"});

    ASSERT_EQ(s.server.requestedPaths(),
              (std::vector<QByteArray>{"/appcast.xml", "/tarvo_2.1_amd64.deb"}));
    for (const LocalHttpsServer::Request& request : s.server.requests()) {
        SCOPED_TRACE(request.path.toStdString());
        EXPECT_EQ(request.headers.value("user-agent"), "Tarvo");
        // Both the feed and the download request ask for identity encoding and carry no cookie,
        // even after the feed set one.
        EXPECT_EQ(request.headers.value("accept-encoding"), "identity");
        EXPECT_FALSE(request.headers.contains("cookie"));
    }
}

TEST(UpdateCheckHttps, ARedirectToHttpsIsFollowed) {
    Session s;
    // A 301 to another https path on the same server is followed; item 19 is not newer, so no
    // download follows despite the empty signature and length.
    s.server.route("/appcast.xml",
                   Route{Route::Kind::respond,
                         301,
                         "moved",
                         {{"Location", s.server.url("/current/appcast.xml").toEncoded()}}});
    s.server.route(
        "/current/appcast.xml",
        Route{
            Route::Kind::respond, 200, feedOf(feedItem("19", "1.9", s.archiveURL(), "", "")), {}});
    const auto controller = s.controller();
    EXPECT_EQ(runCheck(*controller), UpdateCheckResult::upToDate());
    EXPECT_EQ(s.server.requestedPaths(),
              (std::vector<QByteArray>{"/appcast.xml", "/current/appcast.xml"}));
}

TEST(UpdateCheckHttps, RefusalsAndFailures) {
    const QByteArray archive = archiveOf(200000);
    const QString length = QString::number(archive.size());
    // Each case sets its routes, the message the person sees and the start of the one log line;
    // timeout and archiveLimit default to 20 s and the controller's own byte limit.
    struct Case {
        const char* name;
        std::function<void(Session&)> serve;
        QString message;
        QString logLine; // compared up to its length
        std::vector<QByteArray> paths;
        std::chrono::milliseconds timeout = 20s;
        qint64 archiveLimit = UpdateController::archiveByteLimit;
    };
    const std::vector<Case> cases = {
        {"length mismatch: one byte more than the feed states",
         [&](Session& s) {
             s.serveFeed(feedItem("21", "2.1", s.archiveURL(), s.key.signBase64(archive), length));
             // The archive arrives with one extra byte, so its size no longer matches the stated
             // length even though the signature covers the true archive.
             s.server.route("/tarvo_2.1_amd64.deb",
                            Route{Route::Kind::respond, 200, archive + "!", {}});
         },
         L10n::aboutUpdateMismatch(),
         "updates error: appcast length mismatch; refusing the download",
         {"/appcast.xml", "/tarvo_2.1_amd64.deb"}},
        {"bad signature",
         [&](Session& s) {
             QByteArray tampered = archive;
             // One changed byte keeps the length equal, so only the signature check can refuse it.
             tampered[5000] = 'X';
             s.serveFeed(feedItem("21", "2.1", s.archiveURL(), s.key.signBase64(archive), length));
             s.server.route("/tarvo_2.1_amd64.deb", Route{Route::Kind::respond, 200, tampered, {}});
         },
         L10n::aboutUpdateUnverified(),
         "updates error: appcast signature did not verify; refusing the download",
         {"/appcast.xml", "/tarvo_2.1_amd64.deb"}},
        {"hostile short version",
         [&](Session& s) {
             // A version containing path separators would name a staged file outside Downloads; it
             // is refused before the download, so only the feed is requested.
             s.serveFeed(feedItem("21", "../../.bashrc", s.archiveURL(), s.key.signBase64(archive),
                                  length));
             s.server.route("/tarvo_2.1_amd64.deb", Route{Route::Kind::respond, 200, archive, {}});
         },
         L10n::aboutUpdateUnsafeName(),
         "updates error: appcast names an unsafe file (version \u201c../../.bashrc\u201d",
         {"/appcast.xml"}},
        {"endless download past the stated length",
         [&](Session& s) {
             s.serveFeed(feedItem("21", "2.1", s.archiveURL(), s.key.signBase64(archive), length));
             // The endless route keeps sending; the check must stop once the stated length is
             // passed.
             s.server.route("/tarvo_2.1_amd64.deb", Route{Route::Kind::endless, 200, {}, {}});
         },
         L10n::aboutUpdateMismatch(),
         "updates error: appcast length mismatch; refusing the download",
         {"/appcast.xml", "/tarvo_2.1_amd64.deb"}},
        {"a stated length over the cap is refused before the download",
         [&](Session& s) {
             // The stated length is 2^40 bytes against this case's cap of 8 << 20 = 8388608, so
             // the download is never requested.
             s.serveFeed(
                 feedItem("21", "2.1", s.archiveURL(), s.key.signBase64(archive), "1099511627776"));
             s.server.route("/tarvo_2.1_amd64.deb", Route{Route::Kind::endless, 200, {}, {}});
         },
         L10n::aboutUpdateTooLarge(),
         "updates error: the feed states a download of 1099511627776 bytes, more than the "
         "8388608 allowed; refusing it",
         {"/appcast.xml"},
         20s,
         8 << 20},
        {"endless download without a stated length",
         [&](Session& s) {
             // With no stated length only the byte cap applies, and the download is refused once
             // it passes 1 << 20 = 1048576 bytes.
             s.serveFeed(feedItem("21", "2.1", s.archiveURL(), s.key.signBase64(archive), ""));
             s.server.route("/tarvo_2.1_amd64.deb", Route{Route::Kind::endless, 200, {}, {}});
         },
         L10n::aboutUpdateTooLarge(),
         "updates error: the download passed 1048576 bytes without a stated length; refusing it",
         {"/appcast.xml", "/tarvo_2.1_amd64.deb"},
         20s,
         1 << 20},
        {"404 for the feed",
         [&](Session&) {},
         L10n::aboutUpdateFailedBecause("the update server answered HTTP 404"),
         "updates notice: update check failed: HTTP 404",
         {"/appcast.xml"}},
        {"500 for the archive",
         [&](Session& s) {
             s.serveFeed(feedItem("21", "2.1", s.archiveURL(), s.key.signBase64(archive), length));
             s.server.route("/tarvo_2.1_amd64.deb",
                            Route{Route::Kind::respond, 500, "try later", {}});
         },
         L10n::aboutUpdateFailedBecause("the update server answered HTTP 500"),
         "updates notice: update check failed: HTTP 500",
         {"/appcast.xml", "/tarvo_2.1_amd64.deb"}},
        {"304 for the feed",
         [&](Session& s) {
             // Even a 304 fails the check, with the status named in both the message and the log.
             s.server.route("/appcast.xml", Route{Route::Kind::respond, 304, {}, {}});
         },
         L10n::aboutUpdateFailedBecause("the update server answered HTTP 304"),
         "updates notice: update check failed: HTTP 304",
         {"/appcast.xml"}},
        {"time-out: the server never answers",
         [&](Session& s) { s.serveFeed("", Route::Kind::silent); },
         L10n::aboutUpdateFailedBecause("the update server did not answer in time"),
         "updates notice: update check failed: no answer within the time-out",
         {"/appcast.xml"},
         500ms},
        {"redirect to http",
         [&](Session& s) {
             // Only the scheme changes, so the redirect points at the same host and port over
             // plain http; the log line is compared only up to the port, which differs from run to
             // run.
             QUrl insecure = s.server.url("/plain/appcast.xml");
             insecure.setScheme("http");
             s.server.route(
                 "/appcast.xml",
                 Route{Route::Kind::respond, 302, "moved", {{"Location", insecure.toEncoded()}}});
         },
         L10n::aboutUpdateInsecure(),
         "updates notice: update check failed: redirect to http://127.0.0.1:",
         {"/appcast.xml"}},
    };
    // Each case gets its own Session, so routes, recorded requests and downloads never carry over
    // between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        ASSERT_TRUE(s.server.isListening());
        c.serve(s);
        const auto controller = s.controller(c.timeout);
        // Set before the check runs, so the two cases with a small limit are judged against it.
        controller->setArchiveByteLimit(c.archiveLimit);
        RecordingLogSink log;
        EXPECT_EQ(runCheck(*controller), UpdateCheckResult::failed(c.message));
        const std::vector<QString> lines = log.lines();
        // Each case must log exactly one line, compared by prefix so a varying tail such as a port
        // does not matter.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].left(c.logLine.size()), c.logLine);
        EXPECT_EQ(s.server.requestedPaths(), c.paths);
        // No refusal or failure leaves any file in Downloads.
        EXPECT_EQ(filesIn(s.downloads.path()), QStringList());
        // An endless answer is left before the server's own cap; how much the
        // server has pushed into its socket by then depends on the machine's load.
        EXPECT_LT(s.server.endlessBytesSent(), LocalHttpsServer::endlessCap);
    }
}

TEST(UpdateCheckHttps, AnUntrustedCertificateIsRefused) {
    Session s;
    s.serveFeed(feedItem("21", "2.1", s.archiveURL(), "", ""));
    // Built without the extra CA certificate, so the server's throwaway certificate is not
    // trusted.
    const auto controller = s.controller(20s, false);
    RecordingLogSink log;
    const UpdateCheckResult result = runCheck(*controller);
    ASSERT_EQ(log.lines().size(), 1u);
    // The person's message wraps the network's own reason, recovered here as the log line minus
    // its fixed prefix.
    const QString prefix = QStringLiteral("updates notice: update check failed: ");
    ASSERT_TRUE(log.lines()[0].startsWith(prefix));
    // The person reads the network's own reason, as the log has it.
    EXPECT_EQ(result, UpdateCheckResult::failed(
                          L10n::aboutUpdateFailedBecause(log.lines()[0].mid(prefix.size()))));
    // The handshake fails before any HTTP request, so the server records none.
    EXPECT_TRUE(s.server.requests().empty());
}

// A server that keeps a request open, by a trickle that passes every idle
// time-out or by headers and then nothing, fails the check when the request's
// deadline passes, and nothing stays in Downloads.
TEST(UpdateCheckHttps, EachRequestEndsAtItsDeadline) {
    const QByteArray archive = archiveOf(200000);
    const QString length = QString::number(archive.size());
    // The person sees the same time-out message in every case; only the log says whether the feed
    // or the download missed its 1 s deadline.
    struct Case {
        const char* name;
        std::function<void(Session&)> serve;
        QString logLine;
        std::vector<QByteArray> paths;
    };
    const std::vector<Case> cases = {
        {"the feed drips",
         [&](Session& s) { s.serveFeed("", Route::Kind::drip); },
         "updates notice: update check failed: the feed did not arrive within 1 s",
         {"/appcast.xml"}},
        {"the feed stalls after its headers",
         [&](Session& s) { s.serveFeed("", Route::Kind::stall); },
         "updates notice: update check failed: the feed did not arrive within 1 s",
         {"/appcast.xml"}},
        {"the download drips",
         [&](Session& s) {
             // The feed arrives in full, so only the dripping download runs into the deadline.
             s.serveFeed(feedItem("21", "2.1", s.archiveURL(), s.key.signBase64(archive), length));
             s.server.route("/tarvo_2.1_amd64.deb", Route{Route::Kind::drip, 200, {}, {}});
         },
         "updates notice: update check failed: the download did not arrive within 1 s",
         {"/appcast.xml", "/tarvo_2.1_amd64.deb"}},
        {"the download stalls after its headers",
         [&](Session& s) {
             s.serveFeed(feedItem("21", "2.1", s.archiveURL(), s.key.signBase64(archive), length));
             // The download's headers arrive, then no body.
             s.server.route("/tarvo_2.1_amd64.deb", Route{Route::Kind::stall, 200, archive, {}});
         },
         "updates notice: update check failed: the download did not arrive within 1 s",
         {"/appcast.xml", "/tarvo_2.1_amd64.deb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        ASSERT_TRUE(s.server.isListening());
        c.serve(s);
        // Each request must end within 1000 ms while the 600 s idle time-out never fires, so a
        // failure here comes from the deadline.
        const auto controller = s.hurriedController();
        RecordingLogSink log;
        EXPECT_EQ(runCheck(*controller),
                  UpdateCheckResult::failed(L10n::aboutUpdateFailedBecause(
                      QStringLiteral("the update server did not answer in time"))));
        EXPECT_EQ(log.lines(), std::vector<QString>{c.logLine});
        EXPECT_EQ(s.server.requestedPaths(), c.paths);
        EXPECT_EQ(filesIn(s.downloads.path()), QStringList());
        // The controller has left the failed check behind and is no longer checking.
        EXPECT_FALSE(controller->isChecking());
    }
}

TEST(UpdateCheckHttps, ACheckAfterAHungOneStartsAfresh) {
    Session s;
    s.serveFeed("", Route::Kind::drip);
    const auto controller = s.hurriedController();
    std::vector<UpdateCheckResult> results;
    const auto record = [&](const UpdateCheckResult& r) { results.push_back(r); };
    // The first argument is null and record collects every result passed to it.
    controller->check(nullptr, record);
    // Waits until the dripping feed has been requested, so the second check is asked for while the
    // first is in flight.
    ASSERT_TRUE(waitUntil([&] { return s.server.requests().size() == 1; }));
    // Asked for while the first waits on the trickle: it shares its end.
    controller->check(nullptr, record);
    ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[0], UpdateCheckResult::failed(L10n::aboutUpdateFailedBecause(
                              QStringLiteral("the update server did not answer in time"))));
    // The joined check gets the same failure, and the request list below shows it made no request
    // of its own.
    EXPECT_EQ(results[1], results[0]);

    // The route is replaced with an up-to-date feed; the next check must send a new request rather
    // than reuse the hung one's result.
    s.serveFeed(feedItem("20", "2.0", s.archiveURL(), s.key.signBase64("x"), "1"));
    EXPECT_EQ(runCheck(*controller), UpdateCheckResult::upToDate());
    // Two feed requests in all: one for the hung check and the check that joined it, one for the
    // fresh check.
    EXPECT_EQ(s.server.requestedPaths(), (std::vector<QByteArray>{"/appcast.xml", "/appcast.xml"}));
}
