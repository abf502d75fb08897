/*
 * Checks the logging layer. Each area logger has a short category name, and its Qt category sits
 * under one shared prefix; each accessor returns the same instance every time. A RecordingLogSink
 * captures "area level: message" lines, including from another thread. The verbose switch decides
 * which levels reach Qt's message handler.
 */
#include "TarvoCore/Log.h"

#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <thread>

using namespace tarvo;

TEST(Log, EveryAreaHasItsCategoryUnderTheSubsystem) {
    const std::vector<std::pair<const Logger*, const char*>> cases = {
        {&Log::core(), "core"},       {&Log::drag(), "drag"}, {&Log::convert(), "convert"},
        {&Log::deliver(), "deliver"}, {&Log::ui(), "ui"},     {&Log::updates(), "updates"},
    };
    for (const auto& [logger, name] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(logger->category(), QLatin1String(name));
        EXPECT_EQ(QByteArray(logger->qtCategory().categoryName()),
                  QByteArray("com.tarvoapp.Tarvo.") + name);
    }
    // The same address on both calls shows the accessor hands out one shared instance.
    EXPECT_EQ(&Log::core(), &Log::core());
}

TEST(Log, SinkRecordsExactLinesFromAnyThread) {
    test::RecordingLogSink sink;
    Log::core().notice("dropping item X: its metadata is gone");
    // The join finishes before the check, so the second line is already recorded.
    std::thread([] { Log::drag().error("promise failed: gone"); }).join();
    EXPECT_EQ(sink.lines(),
              (std::vector<QString>{"core notice: dropping item X: its metadata is gone",
                                    "drag error: promise failed: gone"}));
}

namespace {
// Kept at namespace scope because qInstallMessageHandler takes a plain function pointer, which
// cannot capture state.
std::vector<QtMsgType> g_reached;
void recordType(QtMsgType type, const QMessageLogContext&, const QString&) {
    g_reached.push_back(type);
}
} // namespace

TEST(Log, OnlyErrorsAndFaultsReachTheTerminalUnlessVerbose) {
    // By default only error and fault get through, as warning and critical. Verbose adds debug as
    // debug, and both info and notice as info.
    const struct {
        const char* name;
        bool verbose;
        std::vector<QtMsgType> reached;
    } cases[] = {
        {"by default", false, {QtWarningMsg, QtCriticalMsg}},
        {"verbose", true, {QtDebugMsg, QtInfoMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg}},
    };
    for (const auto& c : cases) {
        setVerbose(c.verbose);
        g_reached.clear();
        // The handler is swapped in around the calls and restored at once, so later tests keep the
        // previous handler.
        const QtMessageHandler previous = qInstallMessageHandler(recordType);
        Log::drag().debug("drag decided after 0 move(s)");
        Log::drag().info("an info line");
        Log::drag().notice("tarvo shown in 2.7 ms");
        Log::drag().error("promise failed: gone");
        Log::core().fault("could not start: no disk");
        qInstallMessageHandler(previous);
        EXPECT_EQ(g_reached, c.reached) << c.name;
    }
    // Resets the global flag so later tests start without verbose output.
    setVerbose(false);
}
