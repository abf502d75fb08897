// The shelf's transitions without windows: sequences of events on a fake
// clock, each step with what the person meets afterwards: the state, whether
// the shelf is on screen, what it shows and whether it holds the keyboard.
#include "TarvoPlatform/memory/FakeClock.h"
#include "TarvoShell/ShelfStateMachine.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <vector>

namespace tarvo {
namespace {

using Kind = ShelfEvent::Kind;

// The world the machine asks about; a shown shelf is visible until it
// retracts, as the panel is.
struct World final : ShelfFacts {
    // The defaults describe a world with items on a screen with a pointer and no notch, with the
    // hover option on and nothing shown, held or under the pointer; a sequence changes only the
    // facts it names.
    bool items = true;
    bool pointerScreen = true;
    bool screen = true;
    bool notch = false;
    // Only the show effect sets this and only a retract that was shown clears it, so `seen()`
    // treats it as the panel being on screen.
    bool visible = false;
    bool disappearing = false;
    bool overIsland = false;
    bool overNotice = false;
    bool nearIsland = false;
    bool inHoverRect = false;
    bool menu = false;
    bool dragOut = false;
    bool focused = false;
    bool preview = false;
    bool overPreview = false;
    bool hoverOpens = true;

    // Each answer reads the field as it is now, so a `set` step is seen at the machine's next
    // event or timer.
    bool hasItems() const override { return items; }
    bool hasPointerScreen() const override { return pointerScreen; }
    bool hasScreen() const override { return screen; }
    bool screenHasNotch() const override { return notch; }
    bool panelVisible() const override { return visible; }
    bool islandDisappearing() const override { return disappearing; }
    bool pointerOverIsland() const override { return overIsland; }
    bool pointerOverNotice() const override { return overNotice; }
    bool pointerNearIsland() const override { return nearIsland; }
    bool pointerInHoverRect() const override { return inHoverRect; }
    bool showingMenu() const override { return menu; }
    bool dragOutOpen() const override { return dragOut; }
    bool keyboardFocused() const override { return focused; }
    bool previewVisible() const override { return preview; }
    bool pointerOverPreview() const override { return overPreview; }
    bool hoverOpensShelf() const override { return hoverOpens; }
};

// What a person meets of the shelf at a moment: its state, whether it is on
// screen, and what it shows and holds there.
struct Seen {
    // The defaults are the hidden shelf that shows and holds nothing, which is also what the
    // `hidden` constant below is.
    TarvoState state = TarvoState::hidden;
    bool onScreen = false;
    bool keyboard = false;
    bool notice = false;
    bool emptyHint = false;
    bool chips = false;
    bool dimmed = false;

    // All seven fields take part, so a step fails on any extra or missing flag, not only on the
    // state.
    bool operator==(const Seen&) const = default;

    // These builders copy and switch one flag on, so they chain:
    // `resting.withHint().withKeyboard()` is resting, on screen, showing the hint and holding the
    // keyboard.
    Seen withKeyboard() const { return with(&Seen::keyboard); }
    Seen withNotice() const { return with(&Seen::notice); }
    Seen withHint() const { return with(&Seen::emptyHint); }
    Seen withChips() const { return with(&Seen::chips); }
    Seen dimmedTab() const { return with(&Seen::dimmed); }

private:
    // The flag is a pointer to a member, so one helper serves every builder; it only ever sets a
    // flag, never clears one.
    Seen with(bool Seen::*flag) const {
        Seen seen = *this;
        seen.*flag = true;
        return seen;
    }
};

// GoogleTest uses this to print both sides of a failed `EXPECT_EQ`, e.g. the state's name, then
// "on screen" and " holding the keyboard".
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    out << nameOf(seen.state) << (seen.onScreen ? " on screen" : " off screen");
    // The pairs are listed in field order, so printed flags always come in the same order.
    for (const auto& [flag, name] :
         {std::pair{seen.keyboard, " holding the keyboard"},
          std::pair{seen.notice, " with a notice"},
          std::pair{seen.emptyHint, " with the empty hint"}, std::pair{seen.chips, " with chips"},
          std::pair{seen.dimmed, " dimmed"}}) {
        if (flag)
            out << name;
    }
    return out;
}

// Value-initialised, so the state is hidden, the shelf is off screen and every flag is off.
const Seen hidden{};
// Aggregate initialisation fills only the state and on-screen, leaving all shown and held flags
// off until a builder adds them.
const Seen resting{TarvoState::resting, true};
const Seen tab{TarvoState::tab, true};
const Seen dragging{TarvoState::dragging, true};

// One step of a sequence: an event, a wait on the clock (the timers that
// fall due fire) or a change in the world, each with what the person meets
// afterwards. A `stays` step checks a delay: the shelf is still as it was a
// hair before `seconds`, and has changed a hair after.
struct Step {
    // The kind decides which fields count: an event uses `event`, a wait uses `seconds`, a `stays`
    // step uses `seconds` and `before`, and a set uses `fact` and `value`; the rest keep their
    // defaults.
    enum class What { event, wait, stays, set } what;
    // `ShelfEvent` has a default here because every step carries one, even those that never feed
    // it.
    ShelfEvent event{Kind::refreshed};
    double seconds = 0;
    bool World::*fact = nullptr;
    bool value = false;
    Seen before;
    Seen seen;
};

// The initialiser lists fields in declaration order, so `seen` lands last and `before` stays
// empty.
Step on(ShelfEvent event, Seen seen) {
    return {Step::What::event, event, 0, nullptr, false, {}, seen};
}
Step on(Kind kind, Seen seen) {
    return on(ShelfEvent{kind}, seen);
}
Step after(double seconds, Seen seen) {
    return {Step::What::wait, ShelfEvent{Kind::refreshed}, seconds, nullptr, false, {}, seen};
}
// `before` is checked a hair before `seconds` and `then` a hair after.
Step stays(double seconds, Seen before, Seen then) {
    return {Step::What::stays, ShelfEvent{Kind::refreshed}, seconds, nullptr, false, before, then};
}
// A set step has no expectation, so the test loop skips the check after it.
Step set(bool World::*fact, bool value) {
    return {Step::What::set, ShelfEvent{Kind::refreshed}, 0, fact, value, {}, {}};
}

// Carries the effects out as the controller does for the timers and the
// panel, and keeps what they leave on screen: the refresh that a morph or a
// show sets off feeds the machine again (the watchdog, the dwell).
class ShelfRun {
public:
    // The run keeps its own copy of the world; steps change that copy through `world()`.
    explicit ShelfRun(World world) : m_world(world) {}

    // This is re-entered. `carryOut` feeds frame and refresh events back from show and morph, and
    // armed timers call it from inside `wait` when the fake clock reaches them, so one event can
    // set off a chain of transitions.
    void feed(const ShelfEvent& event) {
        for (const ShelfEffect& effect : m_machine.handle(event, m_world, m_clock.now()))
            carryOut(effect);
    }
    // Only the fake clock moves time; any timers falling due within `seconds` fire during this
    // call.
    void wait(double seconds) { m_clock.advance(seconds); }
    World& world() { return m_world; }
    const ShelfStateMachine& machine() const { return m_machine; }

    // What shows needs the panel on screen; the hint shows on an empty shelf.
    Seen seen() const {
        // The shelf's state comes from the machine whether or not the panel is visible, but
        // everything it shows or holds reads as off while it is off screen.
        const bool on = m_world.visible;
        return {m_machine.state(),
                on,
                on && m_keyboard,
                on && m_notice,
                on && m_hint && !m_world.items,
                on && m_chips,
                on && m_dimmed};
    }

private:
    // The panel and timer effects act on the world and the clock; the others only record what is
    // shown or held, so `seen()` can report it.
    void carryOut(const ShelfEffect& effect) {
        using EffectKind = ShelfEffect::Kind;
        switch (effect.kind) {
        case EffectKind::arm:
            // Arming a timer whose slot is still held replaces the stored handle, so each slot
            // keeps one scheduled callback. The callback captures `this` and feeds the timer's
            // firing back into the machine.
            m_timers[slot(effect.timer)] = m_clock.schedule(
                effect.seconds, [this, timer = effect.timer] { feed(ShelfEvent::fired(timer)); });
            break;
        case EffectKind::cancel:
            // Cancelling drops the slot's handle; a slot with nothing armed is simply left empty.
            m_timers.erase(slot(effect.timer));
            break;
        case EffectKind::show:
            // The panel is marked visible before the frame event is fed, so the machine already
            // sees `panelVisible()` as true while handling it.
            m_world.visible = true;
            feed(ShelfEvent{Kind::frameApplied});
            break;
        case EffectKind::morph:
            // A morph is answered with both a frame event and a refresh, in that order; the
            // refresh is what gives the machine its next look, as for the watchdog and the dwell.
            feed(ShelfEvent{Kind::frameApplied});
            feed(ShelfEvent{Kind::refreshed});
            break;
        case EffectKind::retract:
            // A retract with `shown` false leaves visibility alone.
            if (effect.shown)
                m_world.visible = false;
            break;
        case EffectKind::tuck:
        case EffectKind::untuck:
            // Each pair of opposite effects sets one flag, on for the first kind and off for the
            // second.
            m_dimmed = effect.kind == EffectKind::tuck;
            break;
        case EffectKind::takeKeyboard:
        case EffectKind::giveBackKeyboard:
            m_keyboard = effect.kind == EffectKind::takeKeyboard;
            break;
        case EffectKind::emptyHint:
            m_hint = effect.shown;
            break;
        case EffectKind::showNotice:
        case EffectKind::expireNotice:
            m_notice = effect.kind == EffectKind::showNotice;
            break;
        case EffectKind::offerDestinations:
        case EffectKind::clearDestinations:
            m_chips = effect.kind == EffectKind::offerDestinations;
            break;
        // Any other effect kind leaves nothing this run reports.
        default:
            break;
        }
    }
    // The empty check and the settle timer share one slot, so arming either one replaces the
    // other, and cancelling either one clears the shared slot.
    static ShelfTimer slot(ShelfTimer timer) {
        return timer == ShelfTimer::emptyCheck ? ShelfTimer::settle : timer;
    }

    // Members are destroyed in reverse order, so the timer handles go before the machine and the
    // clock they were scheduled on.
    World m_world;
    FakeClock m_clock;
    ShelfStateMachine m_machine;
    // The map is keyed by slot, not by timer, which is why both `arm` and `cancel` go through
    // `slot`.
    std::map<ShelfTimer, std::unique_ptr<ScheduledWork>> m_timers;
    bool m_keyboard = false;
    bool m_notice = false;
    bool m_hint = false;
    bool m_chips = false;
    bool m_dimmed = false;
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
    // Sequences that give no world start from the default `World`.
    World world{};
};

// The world starts from the field defaults, and only the listed facts are overwritten; a fact
// listed twice takes its last value.
World with(std::initializer_list<std::pair<bool World::*, bool>> facts) {
    World world;
    for (const auto& [fact, value] : facts)
        world.*fact = value;
    return world;
}

// Opened on purpose, then folded into the tab.
const std::vector<Step> openedThenFolded = {
    on(Kind::openRequest, resting),
    on(Kind::foldRequest, tab),
};

// This overload joins two step lists, so a sequence can start from a shared opening such as
// `openedThenFolded`; the `double` overload above is the wait step.
std::vector<Step> after(const std::vector<Step>& first, std::vector<Step> then) {
    std::vector<Step> steps = first;
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

// A hair either side of a delay.
constexpr double hair = 0.01;

// Each sequence runs on a fresh `ShelfRun` and clock, so timers and state never carry over from
// one to the next; times in `after` and `stays` count from the previous step's moment.
const std::vector<Sequence> sequences = {
    {"a drag over an untouched shelf hides it a quarter second after it ends",
     {
         on(Kind::dragBegan, dragging.withChips()),
         on(Kind::dragEnded, dragging),
         stays(0.25, dragging, hidden),
     }},
    {"an engaged shelf rests after the drag and folds at the watchdog's first look",
     {
         on(Kind::dragBegan, dragging.withChips()),
         on(Kind::itemsLanded, dragging.withChips()),
         on(Kind::dragEnded, resting),
         stays(0.6, resting, tab),
     }},
    {"items landing on a hidden shelf show it resting while the pointer is on it",
     {
         set(&World::overIsland, true),
         on(Kind::itemsLanded, resting),
         after(10, resting),
         set(&World::overIsland, false),
         on(Kind::pointerLeft, resting),
         stays(0.35, resting, tab),
     }},
    {"a chip drop ends the dragging state and the drag's end rests the shelf",
     {
         on(Kind::dragBegan, dragging.withChips()),
         on(Kind::chipDropped, resting),
         on(Kind::chipDropped, resting),
     }},
    {"a drag out of the shelf holds it open until it ends",
     {
         set(&World::visible, true),
         on(Kind::dragOutBegan, dragging.withChips()),
         set(&World::dragOut, true),
         on(Kind::pasted, dragging.withChips()),
         after(10, dragging.withChips()),
         set(&World::dragOut, false),
         on(Kind::dragEnded, resting),
     }},
    {"a shelf with items opened on purpose folds after 4.8 s",
     {
         on(Kind::openRequest, resting),
         stays(4.8, resting, tab),
     }},
    {"an empty shelf opened on purpose shows its hint and goes after 1.5 s",
     {
         on(Kind::openRequest, resting.withHint()),
         stays(1.5, resting.withHint(), hidden),
     },
     with({{&World::items, false}})},
    {"an empty shelf opened with the keyboard holds it and gives it back after 1.5 s",
     {
         on(Kind::keyboardOpenRequest, resting.withHint().withKeyboard()),
         stays(1.5, resting.withHint().withKeyboard(), hidden),
     },
     with({{&World::items, false}})},
    {"an empty shelf opened on purpose stays while the pointer is on it",
     {
         set(&World::overIsland, true),
         on(Kind::openRequest, resting.withHint()),
         after(10, resting.withHint()),
         set(&World::overIsland, false),
         on(Kind::pointerLeft, resting.withHint()),
         after(0.6, hidden),
     },
     with({{&World::items, false}})},
    {"a drop on an empty shelf opened on purpose puts the hint away and rests it",
     {
         on(Kind::openRequest, resting.withHint()),
         on(Kind::dragBegan, dragging.withChips()),
         set(&World::items, true),
         on(Kind::itemsLanded, dragging.withChips()),
         on(Kind::dragEnded, resting),
     },
     with({{&World::items, false}})},
    {"a shelf opened on purpose folds once the pointer was over it and left",
     {
         on(Kind::openRequest, resting),
         after(1.0, resting),
         on(Kind::pointerEntered, resting),
         on(Kind::pointerLeft, resting),
         after(0.35, tab),
     }},
    {"escape ends the hold of a shelf opened on purpose",
     {
         on(Kind::openRequest, resting),
         on(Kind::escape, hidden),
         after(5, hidden),
     }},
    {"an outside click ends the hold of a shelf opened on purpose",
     {
         on(Kind::openRequest, resting),
         after(1.0, resting),
         on(Kind::outsideClick, tab),
     }},
    {"an outside click right after a drag or a bloom keeps the shelf resting",
     {
         on(Kind::dragBegan, dragging.withChips()),
         on(Kind::itemsLanded, dragging.withChips()),
         on(Kind::outsideClick, dragging.withChips()),
         set(&World::overIsland, true),
         on(Kind::dragEnded, resting),
         after(0.8, resting),
         on(Kind::outsideClick, resting),
         after(0.1, resting),
         on(Kind::outsideClick, tab),
         on(Kind::notchClick, resting),
         after(0.29, resting),
         on(Kind::outsideClick, resting),
         after(0.02, resting),
         on(Kind::outsideClick, tab),
     }},
    {"the release of the click that opened the tab does not fold it",
     after(openedThenFolded,
           {
               on(Kind::notchClick, resting),
               after(0.1, resting),
               on(Kind::bareIslandClick, resting),
               after(0.35, resting),
               on(Kind::bareIslandClick, tab),
           })},
    {"a notch click opens a hidden shelf and leaves a resting or dragging one",
     {
         on(Kind::notchClick, resting),
         on(Kind::notchClick, resting),
         on(Kind::dragBegan, dragging.withChips()),
         on(Kind::notchClick, dragging.withChips()),
     }},
    {"a notch click opens the tab, which folds at the watchdog's look once the pointer is not on "
     "it",
     after(openedThenFolded,
           {
               after(5, tab),
               on(Kind::notchClick, resting),
               stays(0.6, resting, tab),
           })},
    {"the tab beside the pointer stays and goes once the pointer left, without a notch",
     after(openedThenFolded,
           {
               set(&World::nearIsland, true),
               after(16, tab),
               set(&World::nearIsland, false),
               set(&World::menu, true),
               after(15, tab),
               set(&World::menu, false),
               stays(14, tab, hidden),
           })},
    {"the tab on a notched screen dims after the tuck-away time and stays",
     after(openedThenFolded,
           {
               stays(15, tab, tab.dimmedTab()),
               after(60, tab.dimmedTab()),
               on(Kind::notchClick, resting),
           }),
     with({{&World::notch, true}})},
    {"the shortcut opens a shelf that keeps the keyboard and holds while focused",
     {
         on(Kind::shortcut, resting.withKeyboard()),
         set(&World::focused, true),
         after(10, resting.withKeyboard()),
         set(&World::focused, false),
         after(0.6, tab),
         on(Kind::shortcut, hidden),
     }},
    {"the shortcut hides a shown shelf and forgets the engagement",
     {
         on(Kind::shortcut, resting.withKeyboard()),
         on(Kind::shortcut, hidden),
         on(Kind::dragBegan, dragging.withChips()),
         on(Kind::dragEnded, dragging),
         stays(0.25, dragging, hidden),
     }},
    {"resting at the notch for the dwell time blooms the tab, once per visit",
     after(openedThenFolded,
           {
               set(&World::inHoverRect, true),
               on(Kind::pointerMoved, tab),
               after(1, tab),
               set(&World::inHoverRect, false),
               on(Kind::pointerMoved, tab),
               set(&World::inHoverRect, true),
               on(Kind::pointerMoved, tab),
               stays(0.4, tab, resting),
           })},
    {"leaving the notch before the dwell ends keeps the tab",
     after(openedThenFolded,
           {
               on(Kind::pointerLeft, tab),
               on(Kind::pointerEntered, tab),
               set(&World::inHoverRect, false),
               on(Kind::pointerMoved, tab),
               after(1, tab),
           })},
    {"without the hover option resting at the notch opens nothing",
     after(openedThenFolded,
           {
               on(Kind::pointerLeft, tab),
               set(&World::inHoverRect, true),
               on(Kind::pointerEntered, tab),
               after(1, tab),
           }),
     with({{&World::hoverOpens, false}})},
    {"a shelf emptied while opened retracts at its settle time unless the pointer is on it",
     {
         on(Kind::openRequest, resting),
         set(&World::items, false),
         set(&World::overIsland, true),
         // Emptied, it shows the hint an empty shelf opened on purpose shows.
         after(5, resting.withHint()),
         set(&World::overIsland, false),
         after(0.6, hidden),
     }},
    {"a notice shows a hidden shelf resting and folds it at the settle time",
     {
         on(Kind::noticeShown, resting.withNotice()),
         stays(2.4, resting.withNotice(), tab.withNotice()),
         stays(0.1, tab.withNotice(), tab),
     }},
    {"the pointer on the island keeps a shelf a notice showed",
     {
         set(&World::overIsland, true),
         on(Kind::noticeShown, resting.withNotice()),
         stays(2.5, resting.withNotice(), resting),
         after(10, resting),
         set(&World::overIsland, false),
         after(2.4, tab),
     }},
    {"a cleared shelf is held for its notice for 4.8 s",
     {
         on(Kind::clearOffered, resting.withNotice()),
         stays(4.8, resting.withNotice(), hidden),
     },
     with({{&World::items, false}})},
    {"the items of an undone clear are held like a shelf opened on purpose",
     {
         on(Kind::clearOffered, resting.withNotice()),
         after(1, resting.withNotice()),
         set(&World::items, true),
         on(Kind::clearUndone, resting.withNotice()),
         stays(2.5, resting.withNotice(), resting),
         stays(2.3, resting, tab),
     },
     with({{&World::items, false}})},
    {"the pointer on a notice keeps it and holds the shelf until it leaves",
     {
         set(&World::overNotice, true),
         on(Kind::clearOffered, resting.withNotice()),
         // Past the hold and the notice's own time: both are kept.
         after(10, resting.withNotice()),
         set(&World::overNotice, false),
         after(0.6, hidden),
     },
     with({{&World::items, false}})},
    {"without a screen nothing opens",
     {
         on(Kind::dragBegan, hidden),
         on(Kind::openRequest, hidden),
         on(Kind::notchClick, hidden),
         on(Kind::keyboardOpenRequest, hidden),
         on(Kind::noticeShown, hidden),
         after(5, hidden),
     },
     with({{&World::pointerScreen, false}, {&World::screen, false}})},
    {"the preview holds a resting shelf while the pointer is in it or on its way",
     {
         set(&World::preview, true),
         on(Kind::openRequest, resting),
         on(Kind::pointerLeft, resting),
         after(0.34, resting),
         set(&World::overPreview, true),
         after(3, resting),
         set(&World::overPreview, false),
         on(Kind::pointerLeftPreview, resting),
         after(0.35, tab),
     }},
};

TEST(ShelfStateMachine, AfterEachStepThePersonMeetsTheShelfAsExpected) {
    for (const Sequence& sequence : sequences) {
        // The run copies the sequence's world, so `set` steps never leak into the next sequence.
        ShelfRun run(sequence.world);
        // A `stays` step leaves the clock a hair past its moment; the next
        // wait counts from that moment.
        double ahead = 0;
        // The index starts at one and counts every step, set steps included, so a failure names
        // the step as it is written in the list.
        int index = 0;
        for (const Step& step : sequence.steps) {
            ++index;
            const std::string where =
                std::string(sequence.name) + ", step " + std::to_string(index);
            // Each kind ends in the same check against `step.seen`, except set, which has none.
            switch (step.what) {
            case Step::What::set:
                run.world().*step.fact = step.value;
                // Without `continue`, a set step would be checked against its empty expectation,
                // which is the hidden shelf.
                continue;
            case Step::What::event:
                run.feed(step.event);
                break;
            case Step::What::wait:
                // `ahead` repays the hair a `stays` step overshot, e.g. `stays(0.25, …)` then
                // `after(0.35, …)` waits 0.34 and lands 0.6 s after the first moment.
                run.wait(step.seconds - ahead);
                ahead = 0;
                break;
            case Step::What::stays:
                // For two `stays` steps in a row, as with 2.4 then 0.1, the second waits 0.1 −
                // 0.01 − 0.01 = 0.08 from 2.41. That checks at 2.49 and then at 2.51, on either
                // side of 2.5.
                run.wait(step.seconds - hair - ahead);
                EXPECT_EQ(run.seen(), step.before) << where << ", a hair before its time";
                // Two hairs take the clock from just before the moment to just after it, and
                // timers due at the moment fire in between.
                run.wait(2 * hair);
                ahead = hair;
                break;
            }
            // This checks every step that is not a set, including each event and the far side of
            // each `stays`.
            EXPECT_EQ(run.seen(), step.seen) << where;
        }
    }
}

// What the transitions remember: engagement decides whether a drag's end
// rests or hides the shelf, and only hiding forgets it.
TEST(ShelfStateMachine, EngagementLastsUntilTheShelfHides) {
    // Each case names one event fed to a fresh hidden shelf and whether it should leave the
    // machine engaged.
    const struct {
        const char* name;
        Kind event;
        bool engaged;
    } cases[] = {
        {"opened", Kind::openRequest, true},
        {"items landed", Kind::itemsLanded, true},
        {"pasted", Kind::pasted, true},
        {"notice", Kind::noticeShown, true},
        {"clear offered", Kind::clearOffered, true},
        {"drag began", Kind::dragBegan, false},
        {"refreshed", Kind::refreshed, false},
    };
    // Each case gets its own run on the default world, with items and a screen, so an event that
    // should engage can show the shelf.
    for (const auto& c : cases) {
        ShelfRun run(World{});
        run.feed(ShelfEvent{c.event});
        // Engagement is read from the machine's remembered value, not from what is seen, since it
        // only shows later in how a drag's end is handled.
        EXPECT_EQ(run.machine().value().engaged, c.engaged) << c.name;
        // A hide request must clear engagement whatever set it, and must leave the state hidden.
        run.feed(ShelfEvent{Kind::hideRequest});
        EXPECT_FALSE(run.machine().value().engaged) << c.name;
        EXPECT_EQ(run.machine().state(), TarvoState::hidden) << c.name;
    }
}

// The events the controller feeds back while it lays the shelf out change
// nothing the machine remembers, in any state.
TEST(ShelfStateMachine, RefreshAndFrameEventsChangeNoState) {
    // The empty list tests the starting hidden state; the others reach resting, tab and dragging.
    const std::vector<std::vector<Step>> ways = {{},
                                                 {on(Kind::openRequest, resting)},
                                                 openedThenFolded,
                                                 {on(Kind::dragBegan, dragging.withChips())}};
    for (const std::vector<Step>& way : ways) {
        ShelfRun run(World{});
        // Only the events are fed, and their expected `Seen` is ignored, so these lists may hold
        // only event steps.
        for (const Step& step : way)
            run.feed(step.event);
        // This snapshot includes whatever the fed events' effects left behind, including any
        // feedback events `carryOut` already fed.
        const ShelfState before = run.machine().value();
        run.feed(ShelfEvent{Kind::refreshed});
        run.feed(ShelfEvent{Kind::frameApplied});
        // The whole remembered value is compared, not only the state, and a failure is labelled
        // with the state the run had reached.
        EXPECT_EQ(run.machine().value(), before) << nameOf(before.state);
    }
}

} // namespace
} // namespace tarvo
