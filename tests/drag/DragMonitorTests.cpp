/*
 * Tests DragMonitor, which watches left-mouse events and the drag pasteboard's change count, and
 * tells a delegate when a gesture carries new content of an accepted type and when that gesture
 * ends. The fixture wires the monitor to in-memory event monitors, input state and clock, and to a
 * pasteboard wrapper that counts change-count reads and fails the test on any content read, so
 * evaluations can be counted and the monitor is held to looking at types only. Pure tests cover
 * decide and shouldEvaluate. Fixture tests drive gestures through down, dragged, up and startDrag,
 * then check delegate calls, log lines and read counts.
 */
#include "TarvoDrag/DragMonitor.h"

#include "TarvoCore/Preferences.h"
#include "TarvoCore/UserDefaults.h"
#include "TarvoPlatform/TypeMapping.h"
#include "TarvoPlatform/memory/FakeClock.h"
#include "TarvoPlatform/memory/MemoryEventMonitors.h"
#include "TarvoPlatform/memory/MemoryInputState.h"
#include "TarvoPlatform/memory/MemoryPasteboard.h"

#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace tarvo;

namespace {

// A one-element list with the file-URL type, which decide accepts even when it sits among foreign
// types.
const QStringList fileTypes{QString(TypeIdentifier::fileURL)};

// Counts how often the monitor looks at the drag pasteboard: one look per
// evaluation, plus one at each mouse up.
class CountingPasteboard final : public Pasteboard {
public:
    // Tests write content through inner directly, so their own writes never add to
    // changeCountReads.
    MemoryPasteboard inner;
    // Mutable because changeCount is const yet must bump the counter on every call.
    mutable int changeCountReads = 0;

    qint64 changeCount() const override {
        ++changeCountReads;
        return inner.changeCount();
    }
    // Forwarding the handler lets announced writes on inner reach the monitor at once, which is
    // how startDrag triggers a decision without any dragged event.
    void setChangeHandler(ChangeHandler handler) override {
        inner.setChangeHandler(std::move(handler));
    }
    // Types are the one content query that is allowed, since decide needs them to judge
    // acceptability.
    std::optional<QStringList> types() const override { return inner.types(); }
    // ADD_FAILURE records a non-fatal failure but still returns inner's data, so the test goes on
    // and reports every such read.
    std::optional<QByteArray> data(const QString& type) const override {
        ADD_FAILURE() << "the monitor read data of " << type.toStdString();
        return inner.data(type);
    }
    std::optional<QString> string(const QString& type) const override {
        ADD_FAILURE() << "the monitor read a string of " << type.toStdString();
        return inner.string(type);
    }
    QList<QUrl> readURLs(bool fileURLsOnly) const override {
        ADD_FAILURE() << "the monitor read URLs";
        return inner.readURLs(fileURLsOnly);
    }
    // Fails the test and returns no receivers without asking inner.
    std::vector<std::shared_ptr<FilePromiseReceiver>> readFilePromiseReceivers() const override {
        ADD_FAILURE() << "the monitor read promises";
        return {};
    }
};

// Records the pointer location of each begun drag and counts the ends, so tests can check "once
// per gesture".
struct RecordingDelegate final : DragMonitorDelegate {
    std::vector<QPointF> began;
    int ended = 0;
    // The point is the input state's mouse location when the drag is decided; the fixture sets it
    // to (640, 790).
    void dragMonitor(DragMonitor&, QPointF at) override { began.push_back(at); }
    void dragMonitorDragEnded(DragMonitor&) override { ++ended; }
};

class DragMonitorTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order: m_dir must exist before m_defaults opens its
    // file, and m_monitor is declared last so it is destroyed first, before the collaborators it
    // holds references to.
    DragMonitorTest()
        : m_defaults(m_dir.file("settings.ini")), m_preferences(m_defaults),
          m_monitor(std::make_unique<DragMonitor>(m_preferences, m_pasteboard, m_monitors, m_input,
                                                  m_clock)) {
        m_monitor->setDelegate(&m_delegate);
        // A known location lets tests compare the point passed to the delegate.
        m_input.setMouseLocation(QPointF(640, 790));
    }

    // Events go to the global monitor with a timestamp in seconds; postLocal is used separately
    // where local handling is tested.
    void down(double t) { m_monitors.postGlobal({EventType::leftMouseDown, t}); }
    void up(double t) { m_monitors.postGlobal({EventType::leftMouseUp, t}); }
    void dragged(double t) { m_monitors.postGlobal({EventType::leftMouseDragged, t}); }
    // Evaluations made by the dragged events of `times` alone.
    int evaluationsDuring(std::initializer_list<double> times) {
        // The difference in reads equals the number of evaluations, because events other than
        // mouse up do not read the count.
        const int before = m_pasteboard.changeCountReads;
        for (double t : times)
            dragged(t);
        return m_pasteboard.changeCountReads - before;
    }
    // An announced write: declaring types goes through the change handler, unlike
    // writeUnannounced.
    void startDrag(const QStringList& types) { m_pasteboard.inner.declareTypes(types); }
    // New content the monitor is not told of: only its own looks find it.
    void writeUnannounced() {
        m_pasteboard.inner.clearContents();
        m_pasteboard.inner.setURLs({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
    }

    test::TempDir m_dir;
    UserDefaults m_defaults;
    Preferences m_preferences;
    CountingPasteboard m_pasteboard;
    MemoryEventMonitors m_monitors;
    MemoryInputState m_input;
    FakeClock m_clock;
    RecordingDelegate m_delegate;
    // Captures log lines with their category prefix; tests clear it after start so the "installed"
    // notice does not count.
    test::RecordingLogSink m_log;
    // Held by pointer so tests can destroy and rebuild the monitor around pasteboard content.
    std::unique_ptr<DragMonitor> m_monitor;
};

// The checks run in a fixed order: disabled first, then an unchanged count (notADrag), then the
// types, then Shift, and only then show.
TEST(DragMonitorDecision, FirstRuleThatAppliesWins) {
    struct Case {
        const char* name;
        qint64 changeCount;
        qint64 lastSeen;
        QStringList types;
        bool enabled;
        bool requireShift;
        bool shiftHeld;
        DragMonitor::Decision expected;
    };
    const QStringList text{QString(TypeIdentifier::utf8PlainText)};
    const QStringList foreign{QStringLiteral("com.example.private")};
    // "Disabled beats everything" has a changed count and foreign types yet still yields disabled.
    // "Count went down" (3 against 4) shows, so any difference from lastSeen counts as new, not
    // only a rise.
    const std::vector<Case> cases{
        {"disabled, pasteboard unchanged", 4, 4, text, false, false, false, DragMonitor::disabled},
        {"disabled beats everything", 5, 4, foreign, false, true, false, DragMonitor::disabled},
        {"unchanged pasteboard", 4, 4, text, true, false, false, DragMonitor::notADrag},
        {"unchanged even with Shift missing", 4, 4, text, true, true, false, DragMonitor::notADrag},
        {"only foreign types", 5, 4, foreign, true, false, false, DragMonitor::unacceptableTypes},
        {"no types at all", 5, 4, {}, true, true, true, DragMonitor::unacceptableTypes},
        {"foreign types before Shift", 5, 4, foreign, true, true, false,
         DragMonitor::unacceptableTypes},
        {"Shift required, not held", 5, 4, text, true, true, false, DragMonitor::shiftRequired},
        {"Shift required and held", 5, 4, text, true, true, true, DragMonitor::show},
        {"accepted type among others", 9, 4, foreign + fileTypes, true, false, false,
         DragMonitor::show},
        {"count went down", 3, 4, text, true, false, false, DragMonitor::show},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case's name, since all the cases share one EXPECT.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DragMonitor::decide(c.changeCount, c.lastSeen, c.types, c.enabled, c.requireShift,
                                      c.shiftHeld),
                  c.expected);
    }
}

// Decision values carry final, show and reason. A non-final decision lets later evaluations in the
// same gesture decide again.
TEST(DragMonitorDecision, OnlyNotADragLeavesTheGestureOpen) {
    EXPECT_FALSE(DragMonitor::notADrag.final);
    for (const auto* d : {&DragMonitor::unacceptableTypes, &DragMonitor::shiftRequired,
                          &DragMonitor::disabled, &DragMonitor::show}) {
        EXPECT_TRUE(d->final) << d->reason.toStdString();
        // Compares addresses, so only the static show value may have show set.
        EXPECT_EQ(d->show, d == &DragMonitor::show) << d->reason.toStdString();
    }
}

// lastCheckAt of -1 means no earlier check, so evaluation is always due. Otherwise the cases
// bracket the interval: 0.0795 s after a check is due, 0.0794 s is not, and 0.05 s (12.0 to 12.05)
// is too soon.
TEST(DragMonitorDecision, EvaluationsAreSpacedByTheRecheckInterval) {
    struct Case {
        double now;
        double lastCheckAt;
        bool expected;
    };
    const std::vector<Case> cases{
        {5.0, -1, true},   {0.0, -1, true},   {0.0795, 0.0, true}, {0.0794, 0.0, false},
        {0.08, 0.0, true}, {0.0, 0.0, false}, {12.5, 12.0, true},  {12.05, 12.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.now << " after " << c.lastCheckAt);
        EXPECT_EQ(DragMonitor::shouldEvaluate(c.now, c.lastCheckAt), c.expected);
    }
}

TEST_F(DragMonitorTest, GestureThatNeverWritesThePasteboardIsNeverADrag) {
    m_monitor->start();
    // Clears the install notice so that the empty-log check covers only this gesture's undecided
    // evaluations.
    m_log.clear();
    down(10.0);
    // Evaluated at 10.0 (first event), 10.0795 and 10.2; the others fall
    // inside the interval.
    EXPECT_EQ(evaluationsDuring({10.0, 10.03, 10.0795, 10.1, 10.15, 10.2}), 3);
    EXPECT_TRUE(m_delegate.began.empty());
    EXPECT_TRUE(m_log.lines().empty());
    // Every dragged event counts here, including the three skipped by the interval: 10.03 is 0.03
    // s after 10.0, 10.1 is 0.0205 s after 10.0795, and 10.15 is 0.0705 s after it.
    EXPECT_EQ(m_monitor->draggedEventsSeen(), 6);

    // The pasteboard written later in the same gesture is seen as soon as it
    // is written, not at the next due evaluation.
    startDrag(fileTypes);
    // The delegate hears the fixture's mouse location, not a point carried by any event.
    ASSERT_EQ(m_delegate.began.size(), 1u);
    EXPECT_EQ(m_delegate.began.front(), QPointF(640, 790));
}

// The evaluation at 1.0 finds the count unchanged, which is notADrag and not final, so the
// source's later write can still decide the gesture.
TEST_F(DragMonitorTest, ADragIsSeenWhenItsSourceTakesThePasteboardWhileThePointerRests) {
    m_monitor->start();
    down(1.0);
    dragged(1.0); // the pointer passes the source's threshold, then rests
    EXPECT_TRUE(m_delegate.began.empty());
    m_log.clear();
    startDrag(fileTypes);
    ASSERT_EQ(m_delegate.began.size(), 1u);
    // "1 move(s)" counts the dragged events seen before the decision.
    EXPECT_EQ(m_log.lines().front(),
              "drag debug: drag decided after 1 move(s): a real drag with content Tarvo accepts");
    // Once per gesture.
    startDrag(fileTypes);
    // The second write in the same gesture is new content, yet the delegate is not told again.
    EXPECT_EQ(m_delegate.began.size(), 1u);
    up(1.5);
    EXPECT_EQ(m_delegate.ended, 1);

    // Without the button held, new content is no drag of the user's.
    startDrag(fileTypes);
    // The mouse up closed the gesture, so a write with no button down is ignored.
    EXPECT_EQ(m_delegate.began.size(), 1u);
    // Nor after the monitor stopped.
    down(2.0);
    m_monitor->stop();
    startDrag(fileTypes);
    // A stopped monitor reacts neither to the down at 2.0 nor to the write.
    EXPECT_EQ(m_delegate.began.size(), 1u);
}

TEST_F(DragMonitorTest, ShownDragBeginsOnceAndEndsOnceAtMouseUp) {
    m_monitor->start();
    down(1.0);
    m_log.clear();
    // Decided before any dragged event, hence "0 move(s)" in the log below.
    startDrag(fileTypes); // decided as the source takes the pasteboard
    dragged(1.01);
    // Once decided, dragged events only count: 1.01 plus these four gives the five seen, with no
    // change-count read.
    EXPECT_EQ(evaluationsDuring({1.1, 1.2, 1.5, 3.0}), 0); // decided: dragged events only count
    EXPECT_EQ(m_delegate.began.size(), 1u);
    EXPECT_TRUE(m_monitor->isDragActive());
    EXPECT_EQ(m_monitor->draggedEventsSeen(), 5);
    // No monotonic step is set here, so the clock readings around the delegate call are equal and
    // the time logs as 0.0 ms.
    EXPECT_EQ(
        m_log.lines(),
        (std::vector<QString>{
            "drag debug: drag decided after 0 move(s): a real drag with content Tarvo accepts",
            "drag notice: tarvo shown in 0.0 ms"}));

    up(3.1);
    // A second mouse up finds no open gesture: ended stays at 1 and the dragged count, reset at
    // the first up, stays 0.
    up(3.2);
    EXPECT_EQ(m_delegate.began.size(), 1u);
    EXPECT_EQ(m_delegate.ended, 1);
    EXPECT_FALSE(m_monitor->isDragActive());
    EXPECT_EQ(m_monitor->draggedEventsSeen(), 0);
}

TEST_F(DragMonitorTest, DelegateCallIsTimedOnTheMonotonicClock) {
    m_clock.setMonotonicStep(2345678); // 2.345678 ms between two readings
    m_monitor->start();
    down(1.0);
    m_log.clear();
    startDrag(fileTypes);
    ASSERT_FALSE(m_log.lines().empty());
    // 2345678 ns is 2.345678 ms, which the log rounds to one decimal as 2.3.
    EXPECT_EQ(m_log.lines().back(), "drag notice: tarvo shown in 2.3 ms");
}

TEST_F(DragMonitorTest, NextGestureCountsOnlyWhenThePasteboardChangesAgain) {
    m_monitor->start();
    down(1.0);
    startDrag(fileTypes);
    dragged(1.1);
    up(1.5);
    ASSERT_EQ(m_delegate.began.size(), 1u);

    // A window move afterwards: the old drag's content is not new.
    down(2.0);
    dragged(2.1);
    dragged(2.3);
    up(2.5);
    EXPECT_EQ(m_delegate.began.size(), 1u);

    down(3.0);
    // Only a fresh write moves the count past the one last seen, so this gesture shows.
    startDrag(fileTypes);
    dragged(3.1);
    EXPECT_EQ(m_delegate.began.size(), 2u);
}

TEST_F(DragMonitorTest, ChangeSeenAtMouseUpIsNotANewDrag) {
    m_monitor->start();
    down(1.0);
    // The count read at mouse up becomes the one last seen, so the next gesture finds nothing new.
    writeUnannounced(); // and the gesture ended before any evaluation
    up(1.2);
    down(2.0);
    dragged(2.1);
    EXPECT_TRUE(m_delegate.began.empty());
}

TEST_F(DragMonitorTest, DragWrittenBeforeTheMonitorExistedIsNotNew) {
    m_monitor.reset();
    // Content already on the pasteboard when the new monitor takes its baseline is not new,
    // whatever moves follow.
    startDrag(fileTypes);
    m_monitor =
        std::make_unique<DragMonitor>(m_preferences, m_pasteboard, m_monitors, m_input, m_clock);
    m_monitor->setDelegate(&m_delegate);
    m_monitor->start();
    down(1.0);
    dragged(1.1);
    EXPECT_TRUE(m_delegate.began.empty());
}

// The program started while the user held a drag: the press was never
// heard, and the drag's content was on the pasteboard already or reached it
// only later. Either way the drag shows, and ends at its mouse up. Content
// that turns up while no button is held (a source still owning the
// pasteboard long after its drag) is no drag for the next gesture.
TEST_F(DragMonitorTest, ADragUnderWayAtStartIsADrag) {
    // The monitor hears no mouse down here, so whether it treats a gesture as open rests on the
    // held state that the input reports when start is called.
    struct Case {
        const char* name;
        bool contentBeforeStart;
        bool heldAtStart;
        std::size_t shown;
    };
    const Case cases[] = {
        {"content before the start, button held", true, true, 1},
        {"content after the start, button held", false, true, 1},
        {"content before the start, no button", true, false, 0},
        {"content after the start, no button", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_monitor.reset();
        // A fresh delegate per case; the pasteboard, event monitors and input are shared across
        // cases and reset by hand.
        m_delegate = {};
        m_pasteboard.inner.clearContents();
        if (c.contentBeforeStart)
            startDrag(fileTypes);
        m_monitor = std::make_unique<DragMonitor>(m_preferences, m_pasteboard, m_monitors, m_input,
                                                  m_clock);
        m_monitor->setDelegate(&m_delegate);
        // Set before start, since no down event is posted for this gesture.
        m_input.setLeftButtonHeld(c.heldAtStart);
        m_monitor->start();
        if (!c.contentBeforeStart)
            startDrag(fileTypes);
        dragged(1.0);
        dragged(1.1);
        EXPECT_EQ(m_delegate.began.size(), c.shown);
        up(1.2);
        EXPECT_EQ(m_delegate.ended, static_cast<int>(c.shown));
        // Cleared so that the next case, and the window move below, begin with the button up.
        m_input.setLeftButtonHeld(false);

        // The next gesture, a window move, shows nothing.
        down(2.0);
        dragged(2.1);
        up(2.2);
        EXPECT_EQ(m_delegate.began.size(), c.shown);
    }
}

TEST_F(DragMonitorTest, FinalRefusalsHoldForTheRestOfTheGesture) {
    struct Case {
        const char* name;
        bool showWhenDragging;
        bool requireShift;
        QStringList types;
        bool writePasteboard;
        const char* logged;
    };
    const std::vector<Case> cases{
        {"showing on drag off, pasteboard unchanged", false, false, fileTypes, false,
         "drag debug: drag decided after 1 move(s): showing on drag is off"},
        {"showing on drag off", false, false, fileTypes, true,
         "drag debug: drag decided after 1 move(s): showing on drag is off"},
        {"Shift not held", true, true, fileTypes, true,
         "drag debug: drag decided after 1 move(s): Shift is not held"},
        {"only foreign types",
         true,
         false,
         {QStringLiteral("com.example.private")},
         true,
         "drag debug: drag decided after 1 move(s): no type Tarvo accepts"},
    };
    // One monitor serves every case, so each gesture must close with its up before the next
    // begins.
    m_monitor->start();
    double t = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_preferences.setShowTarvoWhenDragging(c.showWhenDragging);
        m_preferences.setRequireShiftToShow(c.requireShift);
        // Clears Shift left over from the previous case's late press.
        m_input.setModifierFlags(0);
        down(t);
        m_log.clear();
        // Exactly one evaluation at the first move: refused at once when showing is off, otherwise
        // notADrag until the write below.
        EXPECT_EQ(evaluationsDuring({t + 0.1}), 1);
        // Written after the first move, as sources do past their threshold.
        if (c.writePasteboard)
            startDrag(c.types);
        // Only the final decision is logged; the earlier notADrag evaluation adds no line, and the
        // write triggers the decision through the change handler.
        EXPECT_EQ(m_log.lines(), std::vector<QString>{c.logged});
        // Shift pressed late, and showing switched on late, change nothing.
        m_input.setModifierFlags(ModifierFlag::shift);
        m_preferences.setShowTarvoWhenDragging(true);
        // No change-count reads after a final refusal, so the late Shift and the late setting are
        // never looked at.
        EXPECT_EQ(evaluationsDuring({t + 0.3, t + 0.5, t + 1.0}), 0);
        up(t + 1.1);
        EXPECT_TRUE(m_delegate.began.empty());
        EXPECT_EQ(m_delegate.ended, 0);
        // Ten seconds between gestures keep every case's timestamps later than the last.
        t += 10;
    }
}

TEST_F(DragMonitorTest, ShiftRequiredGestureIsJudgedAfreshNextTime) {
    m_preferences.setRequireShiftToShow(true);
    m_monitor->start();
    down(1.0);
    startDrag(fileTypes);
    dragged(1.1);
    // Shift is pressed after the refusal at the write, and the move at 1.5 does not re-evaluate.
    m_input.setModifierFlags(ModifierFlag::shift);
    dragged(1.5);
    up(1.6);
    EXPECT_TRUE(m_delegate.began.empty());

    // Shift is still held from the first gesture, and the new write makes this one show.
    down(2.0);
    startDrag(fileTypes);
    dragged(2.1);
    EXPECT_EQ(m_delegate.began.size(), 1u);
}

TEST_F(DragMonitorTest, ShiftIsReadFromTheKeyboardNowAmongOtherModifiers) {
    m_preferences.setRequireShiftToShow(true);
    // Shift alongside Command still counts, so the test is on the Shift bit rather than on the
    // whole set of flags.
    m_input.setModifierFlags(ModifierFlag::shift | ModifierFlag::command);
    m_monitor->start();
    down(1.0);
    startDrag(fileTypes);
    dragged(1.1);
    EXPECT_EQ(m_delegate.began.size(), 1u);
}

TEST_F(DragMonitorTest, MouseDownEndsAShownDragButDoesNotReadTheChangeCount) {
    m_monitor->start();
    down(1.0);
    startDrag(fileTypes);
    dragged(1.1);
    const int reads = m_pasteboard.changeCountReads;
    // A new down while a drag is shown ends it through the delegate, and the read count stays
    // equal.
    down(2.0); // the up was never seen
    EXPECT_EQ(m_delegate.ended, 1);
    EXPECT_FALSE(m_monitor->isDragActive());
    EXPECT_EQ(m_pasteboard.changeCountReads, reads);
}

TEST_F(DragMonitorTest, LocalEventsAreHandledLikeGlobalOnes) {
    m_monitor->start();
    m_monitors.postLocal({EventType::leftMouseDown, 1.0});
    startDrag(fileTypes);
    m_monitors.postLocal({EventType::leftMouseDragged, 1.1});
    m_monitors.postLocal({EventType::leftMouseUp, 1.2});
    EXPECT_EQ(m_delegate.began.size(), 1u);
    EXPECT_EQ(m_delegate.ended, 1);
}

TEST_F(DragMonitorTest, OtherEventsAreIgnored) {
    m_monitor->start();
    down(1.0);
    writeUnannounced();
    for (EventType type : {EventType::mouseMoved, EventType::rightMouseDragged})
        m_monitor->handle({type, 1.1});
    EXPECT_TRUE(m_delegate.began.empty());
    EXPECT_EQ(m_monitor->draggedEventsSeen(), 0);
}

TEST_F(DragMonitorTest, StartTwiceInstallsOnceAndStopDropsTheDragSilently) {
    m_log.clear();
    m_monitor->start();
    m_monitor->start();
    // A second start installs no second global or local monitor and logs nothing more.
    EXPECT_EQ(m_monitors.globalCount(), 1u);
    EXPECT_EQ(m_monitors.localCount(), 1u);
    EXPECT_EQ(m_log.lines(), std::vector<QString>{"drag notice: drag monitor installed"});

    down(1.0);
    startDrag(fileTypes);
    dragged(1.1);
    ASSERT_TRUE(m_monitor->isDragActive());
    m_monitor->stop();
    EXPECT_FALSE(m_monitor->isDragActive());
    EXPECT_EQ(m_monitors.globalCount() + m_monitors.localCount(), 0u);
    // The monitors are gone after stop, so this up reaches nothing and the delegate hears no end.
    up(1.5);
    EXPECT_EQ(m_delegate.ended, 0);

    // A restarted monitor installs again and shows the next drag.
    m_monitor->start();
    EXPECT_EQ(m_monitors.globalCount(), 1u);
    down(2.0);
    startDrag(fileTypes);
    dragged(2.1);
    EXPECT_EQ(m_delegate.began.size(), 2u);
}

TEST_F(DragMonitorTest, RefusedGlobalMonitorIsTriedAgainAtTheNextStart) {
    m_monitors.refuseInstalls(true);
    m_monitor->start();
    // A refused install leaves no global monitor; the next start tries it again.
    EXPECT_EQ(m_monitors.globalCount(), 0u);
    m_monitors.refuseInstalls(false);
    m_monitor->start();
    EXPECT_EQ(m_monitors.globalCount(), 1u);
}

TEST_F(DragMonitorTest, MonitorsGoWithTheMonitor) {
    m_monitor->start();
    m_monitor.reset();
    // Destroying the monitor removes both monitors it installed, so the down that follows reaches
    // no handler.
    EXPECT_EQ(m_monitors.globalCount() + m_monitors.localCount(), 0u);
    down(1.0); // reaches nothing
}

TEST_F(DragMonitorTest, WorksWithoutADelegate) {
    m_monitor->setDelegate(nullptr);
    m_monitor->start();
    down(1.0);
    startDrag(fileTypes);
    dragged(1.1);
    // The drag is tracked and ended even with no delegate to tell.
    EXPECT_TRUE(m_monitor->isDragActive());
    up(1.2);
    EXPECT_FALSE(m_monitor->isDragActive());
}

} // namespace

namespace {

// Pointer positions along x, one every `step` seconds from `start`.
struct Path {
    // X coordinates visited in order, one per dragged event.
    std::vector<double> xs;
    // Seconds between consecutive positions.
    double step;
};

} // namespace

// Shaking summons only where the usual show was refused for Shift or the setting: with shaking
// off, or with content of foreign types, it never does, and paths that are too small, too few or
// too slow do not count as a shake.
TEST_F(DragMonitorTest, ShakingADragTheShelfWasNotToOpenForSummonsIt) {
    struct Case {
        const char* name;
        bool shakeToSummon;
        bool showWhenDragging;
        bool requireShift;
        QStringList types;
        Path path;
        bool summoned;
    };
    // Three reversals of 60 points, 80 ms apart.
    const Path shake{{500, 560, 500, 560, 500, 560}, 0.08};
    const std::vector<Case> cases{
        {"Shift required and not held", true, true, true, fileTypes, shake, true},
        {"opening on drag off", true, false, false, fileTypes, shake, true},
        {"summoning by shaking off", false, true, true, fileTypes, shake, false},
        {"content the shelf cannot take", true, true, true, {"com.example.private"}, shake, false},
        {"reversals of 30 points", true, true, true, fileTypes,
         Path{{500, 530, 500, 530, 500, 530}, 0.08}, false},
        {"two reversals only", true, true, true, fileTypes, Path{{500, 560, 500, 560}, 0.08},
         false},
        {"three reversals over a second", true, true, true, fileTypes,
         Path{{500, 560, 500, 560, 500, 560}, 0.3}, false},
        {"a steady move to the right", true, true, true, fileTypes,
         Path{{500, 560, 620, 680, 740, 800}, 0.08}, false},
    };
    double t = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_preferences.setShakeToSummon(c.shakeToSummon);
        m_preferences.setShowTarvoWhenDragging(c.showWhenDragging);
        m_preferences.setRequireShiftToShow(c.requireShift);
        // Starting again each case is harmless, since repeat starts install nothing more.
        m_monitor->start();
        m_delegate.began.clear();
        m_input.setMouseLocation(QPointF(500, 700));
        down(t);
        startDrag(c.types);
        // Decided at the first move: refused in every case, so any later began comes from the
        // shake.
        dragged(t);
        ASSERT_TRUE(m_delegate.began.empty());
        for (const double x : c.path.xs) {
            t += c.path.step;
            m_input.setMouseLocation(QPointF(x, 700));
            dragged(t);
        }
        EXPECT_EQ(m_delegate.began.size(), c.summoned ? 1u : 0u);
        // Once summoned, further shaking opens nothing more.
        if (c.summoned) {
            for (const double x : shake.xs) {
                t += shake.step;
                m_input.setMouseLocation(QPointF(x, 700));
                dragged(t);
            }
            EXPECT_EQ(m_delegate.began.size(), 1u);
        }
        // Advances t and closes the gesture, so the next case starts fresh.
        up(t += 0.1);
        EXPECT_EQ(m_monitor->isDragActive(), false);
        t += 5;
    }
}

// A fast mouse moves hundreds of times a second, and the pointer's place is a
// round trip to the server: it is asked for at a rhythm of its own while a
// shake is watched for, and a shake made of such moves still summons.
TEST_F(DragMonitorTest, AFastMouseIsSampledForAShakeNotAskedAtEveryMove) {
    // Shift is required and not held, so the normal show is refused and only a shake can summon.
    m_preferences.setShakeToSummon(true);
    m_preferences.setRequireShiftToShow(true);
    m_monitor->start();
    double t = 100;
    m_input.setMouseLocation(QPointF(500, 700));
    down(t);
    startDrag(fileTypes);
    dragged(t);
    ASSERT_TRUE(m_delegate.began.empty());

    // With 5 ms per move, 200 moves take one second.
    constexpr double step = 0.005; // 200 moves a second
    const int before = m_input.locationReads;
    for (int i = 1; i <= 200; ++i) {
        // A steady drift of 0.5 points per move, 100 points in all, that must not read as a shake.
        m_input.setMouseLocation(QPointF(500 + i * 0.5, 700));
        dragged(t += step);
    }
    // At most 45 location reads across 200 moves shows the pointer being sampled at a slower pace
    // than it moves.
    EXPECT_LE(m_input.locationReads - before, 45) << "asked at nearly every move";
    EXPECT_TRUE(m_delegate.began.empty());

    // Six sweeps of 60 points, 80 ms each, in moves of 5 ms.
    for (int i = 1; i <= 6 * 16 && m_delegate.began.empty(); ++i) {
        const int phase = i % 32;
        // Phase i % 32 traces a triangle: phases 0 to 16 climb 60 points (i = 8 gives 630), phases
        // 16 to 32 fall back (i = 24 gives 630 again), each half taking 16 moves of 5 ms, that is
        // 80 ms.
        const double x = 600 + (phase <= 16 ? phase : 32 - phase) * 60.0 / 16;
        m_input.setMouseLocation(QPointF(x, 700));
        dragged(t += step);
    }
    EXPECT_EQ(m_delegate.began.size(), 1u) << "the shake went unseen";
    up(t += 0.1);
}
