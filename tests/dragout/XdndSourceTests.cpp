/*
 * Drives an XdndSource through the calls a drag makes (moved, statusReceived, released,
 * finishedReceived, timedOut, cancel) and checks two things: the messages it sends through a Wire
 * that logs each call as one line of text, and the single DragOperation it reports to its end
 * callback. The fixture shares one source and wire and lets take() read and clear the log between
 * steps. The table-driven tests build a fresh wire and source for each case so that no state
 * carries over. As the tests show it, the types are published and enter is sent before the first
 * position, each status lets the next position out, and a drop waits for the status to the
 * position in flight.
 */
#include "TarvoPlatform/x11/XdndSource.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

using namespace tarvo;

namespace {

using Action = XdndSource::Action;
using Target = XdndSource::Target;

// Writes down what would go out on the wire.
class RecordingWire final : public XdndSource::Wire {
public:
    // Logs the types joined by commas, so a republished list shows up as its own entry ahead of
    // the enter that names it.
    void publishTypes(const QByteArrayList& types) override {
        log << "types " + QString::fromUtf8(types.join(','));
    }
    // The version logged is the one the source chose to send; ProtocolVersions compares it with
    // the target's own.
    void sendEnter(const Target& target, int version, const QByteArrayList& types) override {
        log << QStringLiteral("enter %1 v%2 %3")
                   .arg(target.window)
                   .arg(version)
                   .arg(QString::fromUtf8(types.join(',')));
    }
    // Only Action::move is logged as "move"; every other action, link included, appears as "copy".
    void sendPosition(const Target& target, QPoint root, quint32 time, Action action) override {
        log << QStringLiteral("position %1 %2,%3 t%4 %5")
                   .arg(target.window)
                   .arg(root.x())
                   .arg(root.y())
                   .arg(time)
                   .arg(action == Action::move ? "move" : "copy");
    }
    void sendLeave(const Target& target) override {
        log << QStringLiteral("leave %1").arg(target.window);
    }
    void sendDrop(const Target& target, quint32 time) override {
        log << QStringLiteral("drop %1 t%2").arg(target.window).arg(time);
    }
    // Entries in call order; tests read it whole, so any extra or reordered message fails the
    // comparison.
    QStringList log;
};

class XdndSourceTest : public ::testing::Test {
protected:
    // The end callback appends rather than overwrites, so a test can check that the drag ended
    // exactly once and with which operation.
    XdndSourceTest()
        : source(wire, [this](DragOperation operation) { ended.push_back(operation); }) {}

    // The y coordinate is fixed at 5, so positions log as "x,5". Generation 1 offers a,b and any
    // other generation offers c,d,e,f, so a new generation also brings a changed type list.
    void move(std::optional<Target> target, int x, quint32 time, qint64 generation = 1,
              Action action = Action::copy) {
        source.moved(target, QPoint(x, 5), time, action, generation,
                     generation == 1 ? QByteArrayList{"a", "b"}
                                     : QByteArrayList{"c", "d", "e", "f"});
    }
    // Returns the log and clears it, so each expectation sees only the messages sent since the
    // previous take.
    QStringList take() {
        QStringList log = wire.log;
        wire.log.clear();
        return log;
    }

    const Target a{11, 11, 5};
    // The last value is the protocol version the target speaks, and the first is the window the
    // log shows; a repeats its first value, while b's second value differs and its messages still
    // log 22.
    const Target b{22, 33, 5}; // speaks through a proxy; messages name the window
    RecordingWire wire;
    XdndSource source;
    std::vector<DragOperation> ended;
};

// A release after an accepting status, with no position in flight, sends the drop at once. The end
// callback stays silent until the finish arrives, which then reports the finish's action.
TEST_F(XdndSourceTest, ADropOnATargetThatAccepts) {
    move(a, 1, 10);
    EXPECT_EQ(take(), (QStringList{"types a,b", "enter 11 v5 a,b", "position 11 1,5 t10 copy"}));
    source.statusReceived(11, true, Action::copy);
    source.released(12);
    EXPECT_EQ(take(), QStringList{"drop 11 t12"});
    EXPECT_TRUE(ended.empty());
    source.finishedReceived(11, true, Action::copy);
    EXPECT_EQ(ended, std::vector<DragOperation>{DragOperation::copy});
    EXPECT_EQ(source.state(), XdndSource::State::ended);
}

// Three moves before any status: only the first position goes out and the second is replaced by
// the third. The status releases the latest one (x 3, time 12), and a further status with nothing
// waiting sends nothing.
TEST_F(XdndSourceTest, OnePositionInFlightAndOnlyTheLatestFollows) {
    move(a, 1, 10);
    move(a, 2, 11);
    move(a, 3, 12);
    EXPECT_EQ(take().last(), "position 11 1,5 t10 copy");
    EXPECT_TRUE(source.positionInFlight());
    source.statusReceived(11, true, Action::copy);
    EXPECT_EQ(take(), QStringList{"position 11 3,5 t12 copy"});
    source.statusReceived(11, true, Action::copy);
    EXPECT_TRUE(take().isEmpty());
}

// A release while a position awaits its status sends nothing yet. The status that arrives both
// accepts and sends the drop, and a finish with no action reports the move that status accepted.
TEST_F(XdndSourceTest, TheDropWaitsForTheLastStatus) {
    move(a, 1, 10);
    take();
    source.released(13);
    EXPECT_EQ(source.state(), XdndSource::State::dropWaitsForStatus);
    EXPECT_TRUE(take().isEmpty());
    source.statusReceived(11, true, Action::move);
    EXPECT_EQ(take(), QStringList{"drop 11 t13"});
    source.finishedReceived(11, true, std::nullopt);
    EXPECT_EQ(ended, std::vector<DragOperation>{DragOperation::move});
}

// Some targets answer every position with several statuses, refusing
// first and accepting after: the release goes by the latest one it heard,
// never by the refusal that opens the answer to the position it set off.
TEST_F(XdndSourceTest, ATargetThatRefusesBeforeItAcceptsGetsTheDrop) {
    // Trace of the third case: the moves at x 2 and 3 leave position 2 in flight and 3 waiting.
    // The refusal after the release answers 2, which lets 3 out, and the drop follows straight
    // after it, going by the copy accepted earlier.
    struct Case {
        const char* name;
        int movesAfterTheAnswer; // positions set off after the target accepted
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"the release sets off no position", 0, {"drop 11 t20"}},
        {"one position in flight", 1, {"drop 11 t20"}},
        {"one in flight, one waiting", 2, {"position 11 3,5 t12 copy", "drop 11 t20"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWire fresh;
        std::vector<DragOperation> result;
        XdndSource drag(fresh, [&](DragOperation operation) { result.push_back(operation); });
        drag.moved(a, QPoint(1, 5), 10, Action::copy, 1, {"a"});
        // Three answers to the first position, ending with an acceptance of copy; the last of them
        // is what the release goes by.
        for (const auto& [accepts, action] : std::vector<std::pair<bool, std::optional<Action>>>{
                 {false, std::nullopt}, {true, std::nullopt}, {true, Action::copy}})
            drag.statusReceived(11, accepts, action);
        // With zero moves no position is in flight at the release, so the refusal that follows
        // answers no new position.
        for (int i = 1; i <= c.movesAfterTheAnswer; ++i)
            drag.moved(a, QPoint(1 + i, 5), quint32(10 + i), Action::copy, 1, {"a"});
        fresh.log.clear();
        drag.released(20);
        // The answer to the last position opens with its refusal.
        drag.statusReceived(11, false, std::nullopt);
        EXPECT_EQ(fresh.log, c.expected);
        // The drop stands even though the last status heard refused.
        EXPECT_EQ(drag.state(), XdndSource::State::dropped);
        drag.finishedReceived(11, true, Action::copy);
        EXPECT_EQ(result, std::vector<DragOperation>{DragOperation::copy});
    }
}

// In each case the drag ends with none. Over no target nothing is sent, a refused target is left,
// and with no status heard the leave waits for timedOut.
TEST_F(XdndSourceTest, ReleasesThatTakeNothing) {
    struct Case {
        const char* name;
        std::optional<Target> target;
        std::optional<bool> accepted; // the status before the release, if any
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"over nothing", std::nullopt, std::nullopt, {}},
        {"a target that refused", a, false, {"leave 11"}},
        {"a status that never came, then patience ran out", a, std::nullopt, {"leave 11"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWire fresh;
        std::vector<DragOperation> result;
        XdndSource drag(fresh, [&](DragOperation operation) { result.push_back(operation); });
        drag.moved(c.target, QPoint(1, 1), 1, Action::copy, 1, {"a"});
        if (c.accepted)
            drag.statusReceived(11, *c.accepted, Action::copy);
        fresh.log.clear();
        drag.released(2);
        // The wait is only for a target whose status never came; a case with no target, or with a
        // status already heard, needs no timeout.
        if (!c.accepted && c.target)
            drag.timedOut();
        EXPECT_EQ(fresh.log, c.expected);
        EXPECT_EQ(result, std::vector<DragOperation>{DragOperation::none});
    }
}

// A new generation sends leave, the new types and enter to the same window before the position.
// The acceptance heard for the old list is dropped.
TEST_F(XdndSourceTest, ATargetIsLeftBeforeItIsToldAChangedList) {
    move(a, 1, 10);
    source.statusReceived(11, true, Action::copy);
    take();
    move(a, 2, 11, 2);
    EXPECT_EQ(take(), (QStringList{"leave 11", "types c,d,e,f", "enter 11 v5 c,d,e,f",
                                   "position 11 2,5 t11 copy"}));
    // The status of the old list counts no more.
    EXPECT_FALSE(source.accepted());
}

// The types are republished even though b gets the same list as a. Afterwards, statuses are
// matched to the current target's window only.
TEST_F(XdndSourceTest, MovingToAnotherTargetLeavesTheFirst) {
    move(a, 1, 10);
    take();
    move(b, 2, 11);
    EXPECT_EQ(take(), (QStringList{"leave 11", "types a,b", "enter 22 v5 a,b",
                                   "position 22 2,5 t11 copy"}));
    // A status from the target left behind changes nothing.
    source.statusReceived(11, true, Action::copy);
    EXPECT_FALSE(source.accepted());
    // Moving over no target leaves b and sends nothing else.
    move(std::nullopt, 3, 12);
    EXPECT_EQ(take(), QStringList{"leave 22"});
}

// Targets of version 3 and 5 are entered at their own version, 7 is entered at 5, and a version-2
// target gets no enter as the second message.
TEST_F(XdndSourceTest, ProtocolVersions) {
    struct Case {
        int targetVersion;
        QString expected;
    };
    const std::vector<Case> cases{
        {2, ""}, {3, "enter 11 v3 a,b"}, {5, "enter 11 v5 a,b"}, {7, "enter 11 v5 a,b"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.targetVersion);
        RecordingWire fresh;
        XdndSource drag(fresh, [](DragOperation) {});
        drag.moved(Target{11, 11, c.targetVersion}, QPoint(), 1, Action::copy, 1, {"a", "b"});
        // Entry 0 is the types line, so the enter is entry 1; an empty expectation means fewer
        // than two entries were logged.
        EXPECT_EQ(fresh.log.size() > 1 ? fresh.log[1] : QString(), c.expected);
    }
}

// Each case accepts move before the release. A finish from window 99 is ignored, so the callback
// runs once. At version 5 the finish's own accepted flag and action decide, while a version-4
// target reports the accepted move whatever its finish says.
TEST_F(XdndSourceTest, WhatTheFinishSays) {
    struct Case {
        const char* name;
        int version;
        bool accepted;
        std::optional<Action> action;
        DragOperation expected;
    };
    const std::vector<Case> cases{
        {"refused", 5, false, std::nullopt, DragOperation::none},
        {"moved", 5, true, Action::move, DragOperation::move},
        {"linked", 5, true, Action::link, DragOperation::link},
        {"version 4 keeps the accepted action", 4, false, std::nullopt, DragOperation::move},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWire fresh;
        std::vector<DragOperation> result;
        XdndSource drag(fresh, [&](DragOperation operation) { result.push_back(operation); });
        drag.moved(Target{11, 11, c.version}, QPoint(), 1, Action::move, 1, {"a"});
        drag.statusReceived(11, true, Action::move);
        drag.released(2);
        drag.finishedReceived(99, true, Action::copy); // not the target: ignored
        drag.finishedReceived(11, c.accepted, c.action);
        EXPECT_EQ(result, std::vector<DragOperation>{c.expected});
    }
}

// Cancelling before the drop leaves the target and ends with none. After the drop it sends nothing
// more, but still ends with none.
TEST_F(XdndSourceTest, EscapeLeavesTheTargetButNotAfterTheDrop) {
    move(a, 1, 10);
    source.statusReceived(11, true, Action::copy);
    take();
    source.cancel();
    EXPECT_EQ(take(), QStringList{"leave 11"});
    EXPECT_EQ(ended, std::vector<DragOperation>{DragOperation::none});

    RecordingWire fresh;
    std::vector<DragOperation> result;
    XdndSource dropped(fresh, [&](DragOperation operation) { result.push_back(operation); });
    dropped.moved(a, QPoint(), 1, Action::copy, 1, {"a"});
    dropped.statusReceived(11, true, Action::copy);
    dropped.released(2);
    fresh.log.clear();
    dropped.cancel();
    EXPECT_TRUE(fresh.log.isEmpty());
    EXPECT_EQ(result, std::vector<DragOperation>{DragOperation::none});
}

// With no finish, the timeout reports the copy the last status accepted.
TEST_F(XdndSourceTest, ADropNeverFinishedKeepsWhatTheTargetAccepted) {
    move(a, 1, 10);
    source.statusReceived(11, true, Action::copy);
    source.released(12);
    source.timedOut();
    EXPECT_EQ(ended, std::vector<DragOperation>{DragOperation::copy});
}

} // namespace
