/*
 * Works out the shelf's transitions as a pure function. From a state, an event, facts about
 * pointer, screens, panel and items, the time and a set of delays, it produces the next state and
 * an ordered list of effects for the caller to carry out. `Step` copies the state; its helpers
 * change the copy and append effects in order, `run` dispatching on the event and `timerFired` on
 * a fired timer. Timers appear only as arm and cancel effects, and a fired timer comes back as a
 * `timerFired` event, so decisions that depend on time compare `now` with timestamps kept in the
 * state. `ShelfStateMachine::handle` keeps the state between calls, and `describe` renders an
 * effect as text.
 */
#include "ShelfStateMachine.h"

namespace tarvo {

namespace {

using Kind = ShelfEvent::Kind;
using Effect = ShelfEffect;
using EffectKind = ShelfEffect::Kind;

QString stateName(TarvoState state) {
    return QString::fromLatin1(nameOf(state));
}

// Used by describe() for arm and cancel effects and by nameOf; a value outside the enumerators
// gives an empty string.
QString timerName(ShelfTimer timer) {
    switch (timer) {
    case ShelfTimer::settle:
        return QStringLiteral("settle");
    case ShelfTimer::emptyCheck:
        return QStringLiteral("emptyCheck");
    case ShelfTimer::tuckAway:
        return QStringLiteral("tuckAway");
    case ShelfTimer::foldWatchdog:
        return QStringLiteral("foldWatchdog");
    case ShelfTimer::notchDwell:
        return QStringLiteral("notchDwell");
    case ShelfTimer::notice:
        return QStringLiteral("notice");
    }
    return {};
}

// One transition being worked out: the helpers are the shelf's operations,
// each adding its effects in the order they are carried out.
class Step {
public:
    // The state is copied into `s`, so the caller's state is left untouched; facts and delays are
    // held by reference and are used only within the one `transition` call that creates the step.
    Step(const ShelfState& state, const ShelfFacts& facts, Date now, const ShelfDelays& delays)
        : s(state), m_facts(facts), m_now(now), m_delays(delays) {}

    void run(const ShelfEvent& event);

    ShelfState s;
    std::vector<Effect> effects;

private:
    // Seconds from `at` to this step's `now`; every hold, bloom and debounce window is measured
    // with it.
    double since(Date at) const { return m_now.secondsSince(at); }
    void add(EffectKind kind) { effects.push_back({kind}); }
    // Arming only records an effect; arming the same timer twice in one step yields two arm
    // effects, in order.
    void arm(ShelfTimer timer, double seconds) {
        Effect effect{EffectKind::arm};
        effect.timer = timer;
        effect.seconds = seconds;
        effects.push_back(effect);
    }
    void cancel(ShelfTimer timer) {
        Effect effect{EffectKind::cancel};
        effect.timer = timer;
        effects.push_back(effect);
    }
    // The effect takes `s.state` as it is at the call, so callers set the new state first.
    void morph(bool animated) {
        Effect effect{EffectKind::morph, s.state};
        effect.animated = animated;
        effects.push_back(effect);
    }
    // The effect's `shown` field doubles as the hint's on/off flag.
    void emptyHint(bool on) {
        Effect effect{EffectKind::emptyHint};
        effect.shown = on;
        effects.push_back(effect);
    }

    bool heldOpen() const {
        // Example: held open at 10.0 s for 4 s, the shelf counts as held at 12.5 s (2.5 < 4) and
        // not at 14.0 s; any state but resting is never held.
        return s.heldOpenAt && s.state == TarvoState::resting &&
               since(*s.heldOpenAt) < s.heldOpenFor;
    }
    // The way from the island to the preview crosses the desktop: until the
    // settle timer that leaving the island armed looks, the pointer may be on
    // its way.
    bool previewHoldsShelf() const {
        // The pointer being over the preview keeps the shelf at any time; the `islandLeave` window
        // only covers the trip from the island to the preview.
        return m_facts.previewVisible() &&
               (since(s.leftIslandAt) < m_delays.islandLeave || m_facts.pointerOverPreview());
    }

    void show(TarvoState state, Effect::Screen screen) {
        // A shown shelf must not be tucked by a tuck-away left armed from an earlier tab.
        cancel(ShelfTimer::tuckAway);
        s.state = state;
        Effect effect{EffectKind::show, state};
        effect.screen = screen;
        effects.push_back(effect);
    }
    // The keyboard is always given back and a retract always emitted; only a shelf not yet hidden
    // marks it `shown` and cancels the notch dwell and the watchdog, so a second retract reads
    // "retract unshown".
    void retract() {
        add(EffectKind::giveBackKeyboard);
        Effect effect{EffectKind::retract, TarvoState::hidden};
        if (s.state != TarvoState::hidden) {
            s.state = TarvoState::hidden;
            cancel(ShelfTimer::notchDwell);
            cancel(ShelfTimer::foldWatchdog);
            effect.shown = true;
        }
        effects.push_back(effect);
    }
    void hide() {
        // Hold, engagement and the settle and tuck-away timers are cleared before retracting, so
        // none of them can act on the hidden shelf.
        s.heldOpenAt.reset();
        cancel(ShelfTimer::settle);
        cancel(ShelfTimer::tuckAway);
        add(EffectKind::untuck);
        s.engaged = false;
        retract();
    }
    void armWatchdog() {
        // The watchdog only runs while resting; `timerFired` re-arms it through here for as long
        // as anything holds the shelf.
        if (s.state == TarvoState::resting)
            arm(ShelfTimer::foldWatchdog, m_delays.foldWatchdog);
        else
            cancel(ShelfTimer::foldWatchdog);
    }
    // Keeps a shelf opened on purpose from folding before the person got to
    // it; an outside click ends the hold, and the watchdog folds the shelf
    // once nothing holds it any more.
    void holdOpen(double seconds) {
        s.heldOpenAt = m_now;
        s.heldOpenFor = seconds;
        // Settle is armed for the full hold; when it fires early relative to the hold,
        // `settleFired` re-arms it for what is left.
        arm(ShelfTimer::settle, seconds);
        add(EffectKind::watchOutsideClicks);
        armWatchdog();
    }
    void open() {
        // Without a screen under the pointer nothing happens at all: no state change and no
        // effects.
        if (!m_facts.hasPointerScreen())
            return;
        s.engaged = true;
        emptyHint(true);
        show(TarvoState::resting, Effect::Screen::pointer);
        // An empty shelf is held for `emptyOpenSettle`, a populated one for `openSettle`.
        holdOpen(m_facts.hasItems() ? m_delays.openSettle : m_delays.emptyOpenSettle);
    }
    void settleAfterDrag() {
        cancel(ShelfTimer::settle);
        // Only an engaged shelf with items goes back to resting; otherwise `emptyCheck` decides
        // later whether to retract.
        if (m_facts.hasItems() && s.engaged) {
            s.state = TarvoState::resting;
            morph(true);
            arm(ShelfTimer::settle, m_delays.settle);
            return;
        }
        arm(ShelfTimer::emptyCheck, m_delays.emptyCheck);
    }
    // Folds into the tab at once, or hides an empty shelf; the folded tab has
    // nothing to type into, so the keyboard goes back.
    void foldNow() {
        cancel(ShelfTimer::settle);
        add(EffectKind::giveBackKeyboard);
        if (!m_facts.hasItems()) {
            retract();
            return;
        }
        add(EffectKind::untuck);
        s.state = TarvoState::tab;
        // Cleared so a pointer already at the notch does not bloom the tab it just folded into;
        // `pointerLeft`, or moving out of the hover rectangle, arms it again.
        s.notchWakeArmed = false;
        morph(true);
        arm(ShelfTimer::tuckAway, m_delays.tuckAway);
    }
    void bloom() {
        cancel(ShelfTimer::settle);
        // Only a tab blooms; in any other state this only cancels settle. `lastBloomAt` opens the
        // `bloomHold` window during which settle and the watchdog keep the shelf.
        if (s.state != TarvoState::tab)
            return;
        add(EffectKind::untuck);
        cancel(ShelfTimer::tuckAway);
        s.engaged = true;
        s.lastBloomAt = m_now;
        s.state = TarvoState::resting;
        morph(false);
        add(EffectKind::appear);
        arm(ShelfTimer::settle, m_delays.settle);
    }
    void armDormantWake() {
        // The dwell is armed only while the wake is armed, which stops the notch from repeatedly
        // blooming a tab the pointer never left.
        if (s.state == TarvoState::tab && s.notchWakeArmed)
            arm(ShelfTimer::notchDwell, m_delays.notchDwell);
    }
    // The pointer left the island or the preview: a resting shelf folds soon.
    void settleAfterPointerLeft() {
        // A dragged-out chip, an empty shelf or a pointer back over the island leaves the shelf as
        // it is.
        if (s.state == TarvoState::resting && m_facts.hasItems() && !m_facts.dragOutOpen() &&
            !m_facts.pointerOverIsland())
            arm(ShelfTimer::settle, m_delays.islandLeave);
    }
    void noticeShown() {
        s.engaged = true;
        // The shelf is shown on the remembered screen only when the panel is not visible and a
        // screen is known; otherwise the notice appears on the panel as it stands.
        if (!m_facts.panelVisible() && m_facts.hasScreen())
            show(TarvoState::resting, Effect::Screen::remembered);
        add(EffectKind::showNotice);
        arm(ShelfTimer::notice, m_delays.notice);
        arm(ShelfTimer::settle, m_delays.settle);
    }
    void settleFired();
    void timerFired(ShelfTimer timer);

    const ShelfFacts& m_facts;
    Date m_now;
    const ShelfDelays& m_delays;
};

// Example: held for 4 s with 1.5 s gone leaves 2.5 s; if that exceeds `minimumHoldLeft`, settle is
// re-armed for 2.5 s, otherwise the hold is treated as over and the checks below run.
void Step::settleFired() {
    if (s.state != TarvoState::resting)
        return;
    if (heldOpen()) {
        const double left = s.heldOpenFor - since(*s.heldOpenAt);
        if (left > m_delays.minimumHoldLeft) {
            arm(ShelfTimer::settle, left);
            return;
        }
    }
    const bool held = m_facts.pointerOverIsland() || m_facts.pointerOverNotice() ||
                      m_facts.showingMenu() || m_facts.dragOutOpen() ||
                      m_facts.pointerOverPreview();
    if (m_facts.hasItems()) {
        const bool blooming = since(s.lastBloomAt) < m_delays.bloomHold;
        // Keyboard focus and a recent bloom keep only a populated shelf; an empty one is kept only
        // by what `held` covers.
        if (blooming || held || m_facts.keyboardFocused())
            arm(ShelfTimer::settle, m_delays.settle);
        else
            foldNow();
        return;
    }
    if (held) {
        arm(ShelfTimer::settle, m_delays.settle);
        return;
    }
    // An empty shelf left alone retracts, and the following unanimated morph carries the hidden
    // state that retract set.
    retract();
    morph(false);
}

void Step::timerFired(ShelfTimer timer) {
    switch (timer) {
    case ShelfTimer::settle:
        settleFired();
        return;
    case ShelfTimer::emptyCheck:
        // A populated, engaged shelf is left as it is; one with no items or never engaged
        // retracts.
        if (!m_facts.hasItems() || !s.engaged) {
            retract();
            morph(false);
        }
        return;
    case ShelfTimer::tuckAway:
        if (s.state != TarvoState::tab)
            return;
        // Near the island or with a menu open the tuck-away waits another round. With a notch the
        // tab tucks and stays a tab; without one the shelf hides.
        if (m_facts.pointerNearIsland() || m_facts.showingMenu())
            arm(ShelfTimer::tuckAway, m_delays.tuckAway);
        else if (m_facts.screenHasNotch())
            add(EffectKind::tuck);
        else
            hide();
        return;
    case ShelfTimer::foldWatchdog: {
        if (s.state != TarvoState::resting)
            return;
        // Wider than `settleFired`'s test: an incoming drag, the preview, an active hold, keyboard
        // focus and a recent bloom also keep the shelf.
        const bool held = m_facts.pointerOverIsland() || m_facts.pointerOverNotice() ||
                          m_facts.showingMenu() || m_facts.dragOutOpen() || s.dragInFlight ||
                          previewHoldsShelf() || heldOpen() || m_facts.keyboardFocused() ||
                          since(s.lastBloomAt) < m_delays.bloomHold;
        if (held)
            armWatchdog();
        else
            foldNow();
        return;
    }
    case ShelfTimer::notchDwell:
        // All three conditions are checked again, since the pointer may have left, or the tab
        // changed, during the dwell.
        if (s.state == TarvoState::tab && s.notchWakeArmed && m_facts.pointerInHoverRect()) {
            s.notchWakeArmed = false;
            bloom();
        }
        return;
    case ShelfTimer::notice:
        // The notice stays while the pointer is over it and expires only once it has gone.
        if (m_facts.pointerOverNotice())
            arm(ShelfTimer::notice, m_delays.notice);
        else
            add(EffectKind::expireNotice);
        return;
    }
}

void Step::run(const ShelfEvent& event) {
    switch (event.kind) {
    case Kind::dragBegan:
        // A drag seen with no pointer screen is ignored entirely; `dragInFlight` stays false.
        if (!m_facts.hasPointerScreen())
            return;
        s.dragInFlight = true;
        // A drag ends any hold, so the shelf's folding then follows the drag rather than the
        // hold's timer.
        s.heldOpenAt.reset();
        emptyHint(false);
        add(EffectKind::offerDestinations);
        show(TarvoState::dragging, Effect::Screen::pointer);
        return;
    case Kind::dragEnded:
        s.dragInFlight = false;
        s.lastDragEndedAt = m_now;
        add(EffectKind::clearDestinations);
        settleAfterDrag();
        return;
    case Kind::dragOutBegan:
        cancel(ShelfTimer::settle);
        s.state = TarvoState::dragging;
        add(EffectKind::offerDestinations);
        morph(true);
        return;
    case Kind::chipDropped:
        s.dragInFlight = false;
        if (s.state == TarvoState::dragging) {
            s.state = TarvoState::resting;
            add(EffectKind::clearDestinations);
            morph(true);
        }
        return;
    case Kind::itemsLanded: {
        cancel(ShelfTimer::settle);
        cancel(ShelfTimer::tuckAway);
        s.engaged = true;
        // Items that land during a drag keep the shelf in dragging; settle is armed only when no
        // drag is in flight, and `dragEnded` arms it later through `settleAfterDrag`.
        const TarvoState next = s.dragInFlight ? TarvoState::dragging : TarvoState::resting;
        // The shelf is shown afresh when the panel is hidden or its island is going away;
        // otherwise the visible shelf just morphs.
        if (m_facts.hasScreen() && (!m_facts.panelVisible() || m_facts.islandDisappearing())) {
            show(next, Effect::Screen::remembered);
        } else {
            s.state = next;
            morph(true);
        }
        if (!s.dragInFlight)
            arm(ShelfTimer::settle, m_delays.settle);
        return;
    }
    case Kind::itemsRemoved:
        settleAfterDrag();
        return;
    case Kind::pointerEntered:
        // The tuck-away stays armed: it looks again while the pointer is near
        // the tab, so it still runs once the pointer has gone.
        if (s.state == TarvoState::tab && m_facts.hoverOpensShelf())
            armDormantWake();
        return;
    case Kind::pointerLeft:
        // Leaving arms the notch wake and starts the `islandLeave` window that `previewHoldsShelf`
        // measures.
        s.notchWakeArmed = true;
        s.leftIslandAt = m_now;
        // The person reached the shelf opened for them and went on.
        s.heldOpenAt.reset();
        settleAfterPointerLeft();
        return;
    case Kind::pointerLeftPreview:
        settleAfterPointerLeft();
        return;
    case Kind::pointerMoved:
        if (s.state != TarvoState::tab)
            return;
        if (m_facts.pointerInHoverRect()) {
            armDormantWake();
        } else {
            // Leaving the hover rectangle cancels the dwell and re-arms the wake, so the next
            // entry starts a full dwell.
            cancel(ShelfTimer::notchDwell);
            s.notchWakeArmed = true;
        }
        return;
    case Kind::notchClick:
        // A hidden shelf opens and a tab blooms; a click on a resting or dragging shelf does
        // nothing.
        if (s.state == TarvoState::hidden) {
            open();
        } else if (s.state == TarvoState::tab) {
            cancel(ShelfTimer::notchDwell);
            s.notchWakeArmed = false;
            bloom();
        }
        return;
    case Kind::bareIslandClick:
        // The click that opened the tab ends on the island it opened: that
        // release folds nothing.
        if (s.state == TarvoState::resting && since(s.lastBloomAt) >= m_delays.bloomHoldForClicks)
            foldNow();
        return;
    case Kind::outsideClick:
        // Example with `outsideClickAfterBloom` at 0.5 s: a click 0.3 s after a bloom is ignored
        // and one at 0.6 s folds the shelf; the same kind of window applies after a drag ends.
        if (s.state == TarvoState::resting && !m_facts.showingMenu() && !m_facts.dragOutOpen() &&
            !s.dragInFlight && since(s.lastDragEndedAt) > m_delays.outsideClickAfterDragEnd &&
            since(s.lastBloomAt) > m_delays.outsideClickAfterBloom)
            foldNow();
        return;
    case Kind::openRequest:
        open();
        return;
    case Kind::keyboardOpenRequest:
        open();
        add(EffectKind::takeKeyboard);
        return;
    case Kind::shortcut:
        // The shortcut toggles: only a hidden shelf opens and takes the keyboard, and every other
        // state, the tab included, hides.
        if (s.state == TarvoState::hidden) {
            open();
            add(EffectKind::takeKeyboard);
        } else {
            hide();
        }
        return;
    case Kind::undoRequest:
        // From the tray or the shortcut the shelf may be hidden: it opens, so
        // the outcome is seen rather than lost.
        if (s.state == TarvoState::hidden)
            open();
        return;
    case Kind::escape:
        add(EffectKind::giveBackKeyboard);
        hide();
        return;
    case Kind::hideRequest:
        hide();
        return;
    case Kind::noticeShown:
        noticeShown();
        return;
    case Kind::clearOffered:
        s.engaged = true;
        // As with landed items, the shelf is shown only when the panel is hidden or disappearing,
        // and then only if a screen is known.
        if (!m_facts.panelVisible() || m_facts.islandDisappearing()) {
            if (m_facts.hasScreen())
                show(TarvoState::resting, Effect::Screen::remembered);
        } else {
            s.state = TarvoState::resting;
        }
        add(EffectKind::showNotice);
        morph(true);
        // The notice stays as long as the shelf is held for it.
        arm(ShelfTimer::notice, m_delays.openSettle);
        holdOpen(m_delays.openSettle);
        return;
    case Kind::clearUndone:
        // The items are back because the person asked: the shelf stays for
        // them to be seen, as one opened on purpose does.
        s.heldOpenAt = m_now;
        s.heldOpenFor = m_delays.openSettle;
        s.state = TarvoState::resting;
        noticeShown();
        morph(true);
        return;
    case Kind::pasted:
        s.engaged = true;
        return;
    case Kind::showRequest:
        // The state to show comes from the event itself, not from the machine.
        show(event.state, Effect::Screen::requested);
        return;
    case Kind::settleRequest:
        // The delay comes from the event, not from the configured delays.
        arm(ShelfTimer::settle, event.seconds);
        return;
    case Kind::foldRequest:
        foldNow();
        return;
    case Kind::bloomRequest:
        bloom();
        return;
    case Kind::refreshed:
        // A refresh re-checks whether the watchdog should run for the current state.
        armWatchdog();
        return;
    case Kind::frameApplied:
        // The dwell only runs while the notch is watched.
        if (!(s.state == TarvoState::tab && m_facts.hoverOpensShelf()))
            cancel(ShelfTimer::notchDwell);
        return;
    case Kind::timerFired:
        timerFired(event.timer);
        return;
    }
}

} // namespace

QString nameOf(ShelfTimer timer) {
    return timerName(timer);
}

QString ShelfEffect::describe() const {
    switch (kind) {
    case EffectKind::show:
        return QStringLiteral("show %1 on %2")
            .arg(stateName(state), screen == Screen::pointer      ? QStringLiteral("pointer")
                                   : screen == Screen::remembered ? QStringLiteral("remembered")
                                                                  : QStringLiteral("requested"));
    case EffectKind::morph:
        return QStringLiteral("morph %1%2")
            .arg(stateName(state), animated ? QStringLiteral(" animated") : QString());
    case EffectKind::appear:
        return QStringLiteral("appear");
    case EffectKind::retract:
        return shown ? QStringLiteral("retract") : QStringLiteral("retract unshown");
    case EffectKind::tuck:
        return QStringLiteral("tuck");
    case EffectKind::untuck:
        return QStringLiteral("untuck");
    case EffectKind::arm:
        return QStringLiteral("arm %1 %2").arg(timerName(timer)).arg(seconds);
    case EffectKind::cancel:
        return QStringLiteral("cancel %1").arg(timerName(timer));
    case EffectKind::takeKeyboard:
        return QStringLiteral("take keyboard");
    case EffectKind::giveBackKeyboard:
        return QStringLiteral("give back keyboard");
    case EffectKind::emptyHint:
        return shown ? QStringLiteral("empty hint on") : QStringLiteral("empty hint off");
    case EffectKind::showNotice:
        return QStringLiteral("show notice");
    case EffectKind::expireNotice:
        return QStringLiteral("expire notice");
    case EffectKind::offerDestinations:
        return QStringLiteral("offer destinations");
    case EffectKind::clearDestinations:
        return QStringLiteral("clear destinations");
    case EffectKind::watchOutsideClicks:
        return QStringLiteral("watch outside clicks");
    }
    return {};
}

ShelfTransition ShelfStateMachine::transition(const ShelfState& state, const ShelfEvent& event,
                                              const ShelfFacts& facts, Date now,
                                              const ShelfDelays& delays) {
    // Pure: nothing outside the returned transition changes, so the same inputs always give the
    // same state and effects.
    Step step(state, facts, now, delays);
    step.run(event);
    return {std::move(step.s), std::move(step.effects)};
}

std::vector<ShelfEffect> ShelfStateMachine::handle(const ShelfEvent& event, const ShelfFacts& facts,
                                                   Date now) {
    // The stored state is replaced before the effects go back, so an event raised while carrying
    // them out sees the new state.
    ShelfTransition result = transition(m_state, event, facts, now, m_delays);
    m_state = result.next;
    return std::move(result.effects);
}

TarvoState ShelfStateMachine::landingState() const {
    // Matches the state `itemsLanded` chooses, so a caller can tell in advance how landed items
    // will be shown.
    return m_state.dragInFlight ? TarvoState::dragging : TarvoState::resting;
}

bool ShelfStateMachine::isHeldOpen(Date now) const {
    // Mirrors `Step::heldOpen`, measured against the caller's `now`.
    return m_state.heldOpenAt && m_state.state == TarvoState::resting &&
           now.secondsSince(*m_state.heldOpenAt) < m_state.heldOpenFor;
}

} // namespace tarvo
