/*
 * Turns an elapsed time into property values written into `out`. `Animation::apply` maps the
 * elapsed time to a local time inside one pass, applying fill modes before the start and after the
 * end and wrapping repeats. Each kind then interpolates from its local time: basic along a timing
 * curve, keyframe across its segments, spring from the closed-form motion of a damped spring, and
 * a group through its members. `resolveStart` pins a missing start to the presented value. A
 * missing end is read from `model` on every frame.
 */
#include "Animation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tarvo {

namespace {

// The spring's displacement from its target, 1 at the start, and a bound on
// its size from `time` on.
struct SpringMotion {
    double omega0;   // undamped angular frequency
    double zeta;     // damping ratio
    double velocity; // initial rate of change of the displacement

    // Closed-form solution of x'' + 2ζω0x' + ω0²x = 0 with x(0) = 1 and x'(0) = velocity, in three
    // cases: underdamped, critical and overdamped.
    double displacement(double t) const {
        if (zeta < 1) {
            const double omegaD = omega0 * std::sqrt(1 - zeta * zeta);
            // Chosen so the derivative at 0, -ζω0 + b·ωd, equals `velocity`.
            const double b = (velocity + zeta * omega0) / omegaD;
            return std::exp(-zeta * omega0 * t) * (std::cos(omegaD * t) + b * std::sin(omegaD * t));
        }
        if (zeta == 1)
            return std::exp(-omega0 * t) * (1 + (velocity + omega0) * t);
        const double root = std::sqrt(zeta * zeta - 1);
        const double r1 = -omega0 * (zeta - root);
        const double r2 = -omega0 * (zeta + root);
        // Solves c1 + c2 = 1 and c1·r1 + c2·r2 = velocity for the two decaying exponentials.
        const double c2 = (velocity - r1) / (r2 - r1);
        const double c1 = 1 - c2;
        return c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
    }

    // An upper bound on |displacement(t)| that only falls over time. For example, |cos + b·sin| ≤
    // sqrt(1 + b²) in the underdamped case. `settlingDuration` relies on it falling monotonically.
    double envelope(double t) const {
        if (zeta < 1) {
            const double omegaD = omega0 * std::sqrt(1 - zeta * zeta);
            const double b = (velocity + zeta * omega0) / omegaD;
            return std::exp(-zeta * omega0 * t) * std::sqrt(1 + b * b);
        }
        if (zeta == 1)
            return std::exp(-omega0 * t) * (1 + std::abs(velocity + omega0) * t);
        const double root = std::sqrt(zeta * zeta - 1);
        const double r1 = -omega0 * (zeta - root);
        const double r2 = -omega0 * (zeta + root);
        const double c2 = (velocity - r1) / (r2 - r1);
        const double c1 = 1 - c2;
        return std::abs(c1) * std::exp(r1 * t) + std::abs(c2) * std::exp(r2 * t);
    }
};

// Mass falls back to 1, and stiffness is floored so ω0 and the division by it stay finite. For
// example, stiffness 100, mass 1 and damping 20 give ω0 = 10 and ζ = 1, the critical case.
SpringMotion motionOf(const SpringAnimation& spring) {
    const double mass = spring.mass > 0 ? spring.mass : 1;
    const double stiffness = std::max(spring.stiffness, 1e-9);
    const double omega0 = std::sqrt(stiffness / mass);
    const double zeta = std::max(spring.damping, 0.0) / (2 * std::sqrt(stiffness * mass));
    // Progress is 1 - displacement, so a positive initial velocity of progress is a negative rate
    // of change of the displacement.
    return {omega0, zeta, -spring.initialVelocity};
}

} // namespace

double Animation::activeDuration() const {
    // A repeat count of 0 or below still plays once. A fractional count plays a fraction of the
    // last pass.
    const double repeats = repeatCount > 0 ? repeatCount : 1;
    return std::max(duration, 0.0) * repeats;
}

void Animation::apply(LayerProperties& out, const LayerProperties& model, double elapsed) const {
    const double active = activeDuration();
    // Before the start, only backwards fill shows the first frame; otherwise the property keeps
    // what earlier animations wrote.
    if (elapsed < 0) {
        if (fillMode == FillMode::backwards || fillMode == FillMode::both)
            applyLocal(out, model, 0);
        return;
    }
    if (elapsed >= active) {
        if (fillMode == FillMode::forwards || fillMode == FillMode::both)
            applyLocal(out, model, std::max(duration, 0.0));
        return;
    }
    if (duration <= 0) {
        applyLocal(out, model, 0);
        return;
    }
    // For example, duration 0.2 with repeatCount 3 gives 0.6 active; an elapsed time of 0.45 plays
    // local time 0.05 of the third pass.
    applyLocal(out, model, std::fmod(elapsed, duration));
}

BasicAnimation::BasicAnimation(KeyPath path, std::optional<LayerValue> fromValue,
                               std::optional<LayerValue> toValue, double seconds,
                               TimingCurve timing)
    : PropertyAnimation(path), from(std::move(fromValue)), to(std::move(toValue)), curve(timing) {
    duration = seconds;
}

std::unique_ptr<Animation> BasicAnimation::clone() const {
    return std::make_unique<BasicAnimation>(*this);
}

// Pinning `from` to the value on screen keeps later frames from chasing values that earlier
// animations in the same frame write into `out`.
void BasicAnimation::resolveStart(const LayerProperties& presented) {
    if (!from)
        from = readProperty(presented, keyPath);
}

void BasicAnimation::applyLocal(LayerProperties& out, const LayerProperties& model,
                                double time) const {
    // Without `from`, the start is whatever `out` holds when this runs, so the order of
    // application matters. Without `to`, the end follows the model value.
    const LayerValue start = from ? *from : readProperty(out, keyPath);
    const LayerValue end = to ? *to : readProperty(model, keyPath);
    const double fraction = duration > 0 ? curve.value(time / duration) : 1;
    writeProperty(out, keyPath, interpolate(start, end, fraction));
}

KeyframeAnimation::KeyframeAnimation(KeyPath path, std::vector<LayerValue> keyValues,
                                     double seconds)
    : PropertyAnimation(path), values(std::move(keyValues)) {
    duration = seconds;
}

std::unique_ptr<Animation> KeyframeAnimation::clone() const {
    return std::make_unique<KeyframeAnimation>(*this);
}

void KeyframeAnimation::applyLocal(LayerProperties& out, const LayerProperties&,
                                   double time) const {
    if (values.empty())
        return;
    const std::size_t n = values.size();
    if (n == 1) {
        writeProperty(out, keyPath, values.front());
        return;
    }
    // A zero duration jumps to the last value.
    const double fraction = duration > 0 ? std::clamp(time / duration, 0.0, 1.0) : 1;
    // `keyTimes` are used only when there is one per value; otherwise the values are spread evenly
    // over 0 to 1.
    auto keyTime = [&](std::size_t i) {
        if (keyTimes.size() == n)
            return keyTimes[i];
        return static_cast<double>(i) / static_cast<double>(n - 1);
    };
    std::size_t segment = 0;
    // For example, 3 values at fraction 0.75: keyTime(1) = 0.5 ≤ 0.75, so segment 1 is chosen, and
    // the local time is (0.75 - 0.5) / 0.5 = 0.5. The last segment also takes fractions at or
    // beyond its end.
    while (segment + 2 < n && fraction >= keyTime(segment + 1))
        ++segment;
    const double t0 = keyTime(segment);
    const double t1 = keyTime(segment + 1);
    double local = t1 > t0 ? std::clamp((fraction - t0) / (t1 - t0), 0.0, 1.0) : 1;
    // A segment without its own curve stays linear.
    if (segment < curves.size())
        local = curves[segment].value(local);
    writeProperty(out, keyPath, interpolate(values[segment], values[segment + 1], local));
}

SpringAnimation::SpringAnimation(KeyPath path, std::optional<LayerValue> fromValue,
                                 LayerValue toValue)
    : PropertyAnimation(path), from(std::move(fromValue)), to(std::move(toValue)) {}

double SpringAnimation::progress(double time) const {
    // Before the start the value stays at `from`.
    if (time <= 0)
        return 0;
    return 1 - motionOf(*this).displacement(time);
}

double SpringAnimation::settlingDuration() const {
    const SpringMotion motion = motionOf(*this);
    // Past `horizon` the motion's bound keeps it within the limit.
    constexpr double longest = 10000;
    // The horizon doubles from 1/64 s until the bound is inside the limit. Since the step is
    // horizon / 65536, every step is an exact power of two.
    double horizon = 1.0 / 64;
    while (motion.envelope(horizon) > settlingBound && horizon < longest)
        horizon *= 2;
    if (horizon >= longest)
        return longest;
    // The last moment before the horizon at which it strays outside the
    // limit, looked for in steps back from the horizon. Where the bound is
    // within the limit so is the motion, and the bound only falls: the steps
    // start at the last one whose bound is outside it, found by halving.
    constexpr std::int64_t steps = 65536;
    const double step = horizon / steps;
    std::int64_t within = 0; // steps back from the horizon with the bound inside
    // Invariant: the bound is inside the limit `within` steps back and outside it `outside` steps
    // back. At the start, `outside` is time 0, where the bound is at least 1.
    std::int64_t outside = steps;
    while (outside - within > 1) {
        const std::int64_t mid = (within + outside) / 2;
        if (motion.envelope(horizon - double(mid) * step) > settlingBound)
            outside = mid;
        else
            within = mid;
    }
    // Whole steps of a power of two: the same moments as stepping back one at a time.
    double t = horizon - double(outside) * step;
    // Walks back until the motion itself is outside the limit. Ending at 0 means it never strayed,
    // so it settles at once.
    while (t > 0 && std::abs(motion.displacement(t)) <= settlingBound)
        t -= step;
    if (t <= 0)
        return 0;
    // Bisects between a moment outside the limit and the next step, which is inside. After 50
    // halvings, `inside` is the settling time to well below any frame.
    double inside = std::min(t + step, horizon);
    double strays = t;
    for (int i = 0; i < 50; ++i) {
        const double mid = (inside + strays) / 2;
        if (std::abs(motion.displacement(mid)) > settlingBound)
            strays = mid;
        else
            inside = mid;
    }
    return inside;
}

std::unique_ptr<Animation> SpringAnimation::clone() const {
    return std::make_unique<SpringAnimation>(*this);
}

void SpringAnimation::resolveStart(const LayerProperties& presented) {
    if (!from)
        from = readProperty(presented, keyPath);
}

void SpringAnimation::applyLocal(LayerProperties& out, const LayerProperties& model,
                                 double time) const {
    const LayerValue start = from ? *from : readProperty(out, keyPath);
    const LayerValue end = to ? *to : readProperty(model, keyPath);
    // At the end of its duration the spring counts as settled: what it holds
    // from then on is the target itself.
    const double fraction = time >= duration ? 1 : progress(time);
    writeProperty(out, keyPath, interpolate(start, end, fraction));
}

// Members are owned uniquely, so a copy clones each one; without this the group could not be
// copied at all.
AnimationGroup::AnimationGroup(const AnimationGroup& other) : Animation(other) {
    for (const auto& member : other.animations)
        animations.push_back(member->clone());
}

AnimationGroup& AnimationGroup::operator=(const AnimationGroup& other) {
    if (this != &other) {
        Animation::operator=(other);
        animations.clear();
        for (const auto& member : other.animations)
            animations.push_back(member->clone());
    }
    return *this;
}

std::unique_ptr<Animation> AnimationGroup::clone() const {
    return std::make_unique<AnimationGroup>(*this);
}

void AnimationGroup::resolveStart(const LayerProperties& presented) {
    for (auto& member : animations)
        member->resolveStart(presented);
}

void AnimationGroup::applyLocal(LayerProperties& out, const LayerProperties& model,
                                double time) const {
    // Each member sees the group's local time shifted by its own `beginTime`, so its own fill and
    // repeat rules apply. Members run in order, and a later one without `from` starts from what
    // earlier ones wrote.
    for (const auto& member : animations)
        member->apply(out, model, time - member->beginTime);
}

} // namespace tarvo
