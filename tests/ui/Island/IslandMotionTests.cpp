/*
 * Tests the spring settings that Motion derives and how IslandScene animates its island outline,
 * item layers, fades, slides and hit tests. Each test builds an Island, which wires a stepped
 * clock into an Animator and hands that animator and the display options to the scene. A test
 * changes the width or items, then calls setStripState or an appear or disappear call to start
 * animations. It then advances the clock by exact amounts and reads the presentation values. The
 * model value (path()) already holds the target while presentation() shows the current frame.
 */
#include "Animator.h"
#include "IslandScene.h"
#include "Motion.h"

#include "TarvoPlatform/memory/MemoryDisplayOptions.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace tarvo;

namespace {

// A shelf view on a screen without a notch: 600 x 132 points.
struct Island {
    // Time moves only when a test calls advance, so every sample falls at an exact instant and
    // runs stay repeatable.
    SteppedAnimationClock clock;
    // Members are built in declaration order, so the clock exists before the animator that takes
    // it, and both exist before the scene, which holds the animator and display.
    Animator animator{clock};
    MemoryDisplayOptions display;
    IslandScene scene{animator, display};

    // Starts from a settled resting island in a 600 by 132 view, sized for the given item count,
    // with the last flag false. The morph test checks that the outline later starts from exactly
    // this shape.
    explicit Island(qsizetype items = 3) {
        scene.setViewSize({600, 132});
        setItems(items);
        scene.setIslandWidth(IslandLayout::requiredWidth(items));
        scene.setStripState(TarvoState::resting, false, Motion::extend());
    }

    // The loop counts down, so three items give ids ending 3, 2, 1: the highest number is the
    // newest and comes first.
    void setItems(qsizetype count) {
        // Newest first: a new item goes in front of the others.
        std::vector<QUuid> ids;
        for (qsizetype i = count - 1; i >= 0; --i) {
            // The last group is i + 1 in decimal, zero-padded to 12 digits, so item 4 is
            // {00000000-0000-0000-0000-000000000004}, the id the reflow test looks for.
            const QUuid id = QUuid::fromString(
                QStringLiteral("{00000000-0000-0000-0000-%1}").arg(i + 1, 12, 10, QChar(u'0')));
            ids.push_back(id);
            // A layer is made only for an id that has none yet. Growing from 3 to 4 items
            // therefore keeps the old layers and their running animations, which the landing test
            // relies on.
            if (!scene.itemLayers().count(id))
                scene.setItemLayer(id, Layer::make());
        }
        scene.setItems(ids);
    }

    // Reads the presentation path, the frame on screen now, not the model path that already holds
    // the target.
    QRectF outlineOnScreen() const { return scene.islandLayer->presentation().path.boundingRect(); }
};

// Gives null both when nothing runs under the key and when the animation there is not a spring,
// for example the basic animations made under reduce motion.
const SpringAnimation* springOf(const Layer& layer, const char* key) {
    return dynamic_cast<const SpringAnimation*>(layer.animation(key));
}

} // namespace

// Extend and land are expected to last 0.40 s, shorter than their settling times. Retract and
// reflow are expected to last exactly as long as they take to settle.
TEST(Motion, SpringsDeriveTheirPhysicsAndDurations) {
    // Settled means staying within 0.2% of the distance of the target.
    EXPECT_EQ(SpringAnimation::settlingBound, 0.002);
    struct Case {
        const Motion::Spring& spring;
        double stiffness;
        double damping;
        double settling;
        double duration;
    };
    const Case cases[] = {
        {Motion::extend(), 385.531, 32.201, 0.4117, 0.40},
        {Motion::retract(), 584.000, 43.499, 0.2400, 0.2400},
        {Motion::land(), 503.551, 31.416, 0.4081, 0.40},
        {Motion::reflow(), 438.649, 35.605, 0.3849, 0.3849},
    };
    for (const Case& c : cases) {
        // Printed only for inspection; the checks below compare each value within 0.001.
        std::printf("%-16s stiffness %8.3f damping %7.3f settles %.4f s, lasts %.4f s\n",
                    c.spring.name.c_str(), c.spring.stiffness(), c.spring.damping(),
                    c.spring.settlingDuration(), c.spring.duration());
        EXPECT_NEAR(c.spring.stiffness(), c.stiffness, 1e-3) << c.spring.name;
        EXPECT_NEAR(c.spring.damping(), c.damping, 1e-3) << c.spring.name;
        EXPECT_NEAR(c.spring.settlingDuration(), c.settling, 1e-3) << c.spring.name;
        EXPECT_NEAR(c.spring.duration(), c.duration, 1e-3) << c.spring.name;
    }
    // Index 3 of allSprings is expected to be reflow, the fourth row of the table.
    EXPECT_EQ(Motion::allSprings()[3], Motion::reflow());
    EXPECT_FALSE(Motion::extend() == Motion::retract());
    // Three of these durations reappear below: 0.14 for the catch-highlight fade, 0.08 for the
    // close-button press and 0.12 for reduce-motion animations and item fades.
    EXPECT_EQ(Motion::allDurations(), (std::array<double, 5>{0.14, 0.12, 0.12, 0.08, 0.12}));
}

// The last argument picks the kind of animation. With false it is a spring with mass 1, no
// starting velocity and the spring's own stiffness and duration. With true it is a 0.12 s ease-out
// with the same from and to values.
TEST(Motion, FactoriesHonourReduceMotion) {
    const auto spring = Motion::animation(Motion::land(), KeyPath::transformScale, 0.6, 1.0, false);
    const auto* s = dynamic_cast<const SpringAnimation*>(spring.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mass, 1);
    EXPECT_EQ(s->initialVelocity, 0);
    EXPECT_DOUBLE_EQ(s->stiffness, Motion::land().stiffness());
    EXPECT_DOUBLE_EQ(s->duration, Motion::land().duration());

    const auto reduced = Motion::animation(Motion::land(), KeyPath::transformScale, 0.6, 1.0, true);
    const auto* b = dynamic_cast<const BasicAnimation*>(reduced.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->duration, 0.12);
    EXPECT_EQ(b->curve, TimingCurve::easeOut());
    EXPECT_EQ(b->from, std::optional<LayerValue>(0.6));
    EXPECT_EQ(b->to, std::optional<LayerValue>(1.0));
}

// Right after setStripState the model path is the tab outline, but the screen still shows the
// resting one until the clock runs.
TEST(IslandMotion, AMorphRunsFromTheOldOutlineToTheNew) {
    Island island;
    const QRectF resting = island.outlineOnScreen();
    island.scene.setIslandWidth(120);
    island.scene.setStripState(TarvoState::tab, true, Motion::extend());
    const QRectF tab = island.scene.islandLayer->path().boundingRect();
    ASSERT_NE(springOf(*island.scene.islandLayer, "morph"), nullptr);
    ASSERT_NE(springOf(*island.scene.islandLayer, "morph-shadow"), nullptr);
    EXPECT_EQ(island.outlineOnScreen(), resting);

    struct Sample {
        double at;
        double minHeight;
        double maxHeight;
    };
    // The tab is 32 high, the resting island 92: the spring closes most of
    // the distance early and overshoots a little before it settles.
    const Sample samples[] = {{0.05, 60, 85}, {0.15, 30, 45}, {0.30, 28, 34}};
    double elapsed = 0;
    for (const Sample& s : samples) {
        // The clock only moves forward, so each sample advances by the gap since the last one:
        // 0.05, then 0.10, then 0.15 s.
        island.clock.advance(s.at - elapsed);
        elapsed = s.at;
        const double h = island.outlineOnScreen().height();
        EXPECT_GT(h, s.minHeight) << s.at;
        EXPECT_LT(h, s.maxHeight) << s.at;
    }
    // At 0.5 s in total, past extend's 0.40 s duration, the morph is removed and the clock stops
    // running.
    island.clock.advance(0.2);
    EXPECT_EQ(island.outlineOnScreen(), tab);
    EXPECT_EQ(island.scene.islandLayer->animation("morph"), nullptr);
    EXPECT_FALSE(island.clock.isRunning());
}

TEST(IslandMotion, ASecondMorphTakesOverMidFlightFromWhatIsOnScreen) {
    Island island;
    island.scene.setIslandWidth(120);
    island.scene.setStripState(TarvoState::tab, true, Motion::extend());
    // At 0.08 s the first morph is partway, so the second one must start from this frame and not
    // from either model path.
    island.clock.advance(0.08);
    const QPainterPath midway = island.scene.islandLayer->presentation().path;
    island.scene.setIslandWidth(IslandLayout::requiredWidth(3));
    island.scene.setStripState(TarvoState::resting, true, Motion::extend());
    const auto* second = springOf(*island.scene.islandLayer, "morph");
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->from.has_value());
    EXPECT_TRUE(sameValue(*second->from, midway));
    EXPECT_EQ(island.outlineOnScreen(), midway.boundingRect());
    // Half a second is longer than extend lasts, so the second morph has ended and the screen
    // shows its target.
    island.clock.advance(0.5);
    EXPECT_EQ(island.outlineOnScreen(), island.scene.islandLayer->path().boundingRect());
}

TEST(IslandMotion, ReduceMotionGivesShortEaseOutAnimationsWithTheSameValues) {
    Island island;
    // Reduce motion is set before the change, so both the outline and its shadow get basic
    // animations rather than springs.
    island.display.setReduceMotion(true);
    const QPainterPath before = island.scene.islandLayer->path();
    island.scene.setIslandWidth(120);
    island.scene.setStripState(TarvoState::tab, true, Motion::extend());
    for (const char* key : {"morph", "morph-shadow"}) {
        const auto* basic =
            dynamic_cast<const BasicAnimation*>(island.scene.islandLayer->animation(key));
        ASSERT_NE(basic, nullptr) << key;
        EXPECT_EQ(basic->duration, 0.12);
        EXPECT_EQ(basic->curve, TimingCurve::easeOut());
        EXPECT_TRUE(sameValue(*basic->from, before));
        EXPECT_TRUE(sameValue(*basic->to, island.scene.islandLayer->path()));
    }
    island.scene.animateAppear(Motion::extend());
    for (Layer* layer : island.scene.ridingLayers()) {
        const auto* basic = dynamic_cast<const BasicAnimation*>(layer->animation("appear"));
        ASSERT_NE(basic, nullptr) << layer->name;
        EXPECT_EQ(basic->duration, 0.12);
    }
    // 0.13 s is past the 0.12 s reduce-motion duration, so nothing is left running.
    island.clock.advance(0.13);
    EXPECT_FALSE(island.animator.isAnimating());
}

TEST(IslandMotion, AWindowThatJumpedFarShowsTheNewLayoutAtOnce) {
    // The cases sit on either side of the 200-point jump. At 199 the outline morphs; at 200 the
    // layer is left with no animations at all.
    for (double shift : {199.0, 200.0}) {
        Island island;
        island.scene.setWindowOrigin({shift, 0});
        island.scene.setIslandWidth(400);
        island.scene.setStripState(TarvoState::resting, true, Motion::extend());
        const auto* morph = springOf(*island.scene.islandLayer, "morph");
        if (shift >= 200) {
            EXPECT_EQ(morph, nullptr);
            EXPECT_TRUE(island.scene.islandLayer->animationKeys().empty());
            continue;
        }
        ASSERT_NE(morph, nullptr);
        // It starts where the island was on screen: 199 points to the left.
        const QRectF from = std::get<QPainterPath>(*morph->from).boundingRect();
        // The resting island is centred at x 300 in the 600-wide view. After a 199-point move its
        // old outline lies at x 101 in the new window's terms.
        EXPECT_NEAR(from.center().x(), 300 - shift, 1e-9);
    }
}

TEST(IslandMotion, UnchangedOutlinesGetNoMorph) {
    Island island;
    // Going to hidden with animation on still adds no morph, which the test takes to mean the
    // outline does not change.
    island.scene.setStripState(TarvoState::hidden, true, Motion::retract());
    EXPECT_EQ(island.scene.islandLayer->animation("morph"), nullptr);
}

TEST(IslandMotion, ItemsReflowWithTheirOwnSpringWhenTheStateStays) {
    Island island(3);
    island.setItems(4);
    const QUuid added = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000004}"));
    island.scene.setIslandWidth(IslandLayout::requiredWidth(4));
    island.scene.setStripState(TarvoState::resting, true, Motion::extend());
    const auto* outline = springOf(*island.scene.islandLayer, "morph");
    ASSERT_NE(outline, nullptr);
    // The outline uses the spring passed to setStripState, while the items that moved below use
    // reflow's spring under the key "extend".
    EXPECT_DOUBLE_EQ(outline->stiffness, Motion::extend().stiffness());
    int moved = 0;
    for (const auto& [id, layer] : island.scene.itemLayers()) {
        const auto* move = springOf(*layer, "extend");
        if (id == added) {
            EXPECT_EQ(move, nullptr); // never laid out before: it was nowhere
            continue;
        }
        ASSERT_NE(move, nullptr);
        EXPECT_DOUBLE_EQ(move->stiffness, Motion::reflow().stiffness());
        ++moved;
    }
    // All three old items moved; only the added one stayed put.
    EXPECT_EQ(moved, 3);

    // An item new to the view gets no move; nor does one that was invisible.
    Island fresh(2);
    const QUuid newcomer = QUuid::createUuid();
    std::vector<QUuid> ids{newcomer};
    for (const auto& [id, layer] : fresh.scene.itemLayers())
        ids.push_back(id);
    // The new id is listed before its layer exists, so the layout at the next line places the
    // existing items only.
    fresh.scene.setItems(ids);
    fresh.scene.setStripState(TarvoState::resting, false, Motion::extend());
    // Sets the first layer in the map to opacity 0, so the dragging layout below also meets an
    // invisible item.
    fresh.scene.itemLayers().begin()->second->setOpacity(0);
    auto layer = Layer::make();
    // The layer arrives after the last layout, so the scene has no earlier place to move it from.
    fresh.scene.setItemLayer(newcomer, layer);
    fresh.scene.setStripState(TarvoState::dragging, true, Motion::extend());
    EXPECT_EQ(layer->animation("extend"), nullptr);
}

TEST(IslandMotion, ALandingItemKeepsItsLandingMotion) {
    Island island(2);
    const auto& [id, layer] = *island.scene.itemLayers().begin();
    // A one-second position animation under "land-position" stands for a landing in progress.
    layer->addAnimation(BasicAnimation(KeyPath::position, Point{}, Point{10, 10}, 1.0),
                        "land-position");
    island.setItems(3);
    island.scene.setIslandWidth(IslandLayout::requiredWidth(3));
    island.scene.setStripState(TarvoState::resting, true, Motion::extend());
    // The reflow leaves the landing layer alone instead of stacking an "extend" move over it.
    EXPECT_EQ(layer->animation("extend"), nullptr);
    (void)id;
}

TEST(IslandMotion, OpacityChangesFadeWhateverTheMotionSetting) {
    Island island;
    // Even with reduce motion on, opacity changes still fade: items go from 1 to 0 over 0.12 s.
    island.display.setReduceMotion(true);
    island.scene.setIslandWidth(120);
    island.scene.setStripState(TarvoState::tab, true, Motion::extend());
    // Items vanish in the tab; the glow shows.
    for (const auto& [id, layer] : island.scene.itemLayers()) {
        const auto* fade = dynamic_cast<const BasicAnimation*>(layer->animation("fade"));
        ASSERT_NE(fade, nullptr);
        EXPECT_EQ(fade->from, std::optional<LayerValue>(1.0));
        EXPECT_EQ(fade->to, std::optional<LayerValue>(0.0));
        EXPECT_EQ(fade->duration, 0.12);
    }
    EXPECT_NE(island.scene.tabGlow->animation("fade"), nullptr);
}

TEST(IslandMotion, SlideOutCompletesOnceAndSlideInCancelsIt) {
    Island island;
    int completions = 0;
    island.scene.animateDisappear(Motion::retract(), [&] { ++completions; });
    EXPECT_TRUE(island.scene.isDisappearing());
    EXPECT_EQ(completions, 0);
    island.clock.advance(0.1);
    // The slide raises the island 92 points, from its resting y of 66 to 158.
    const double lift = 132 - 40;
    const double y = island.scene.islandLayer->presentation().position.y;
    EXPECT_GT(y, 66);
    island.clock.advance(0.3);
    // After 0.4 s the retract slide has ended, and its callback has run exactly once.
    EXPECT_EQ(completions, 1);
    // Held above the top edge until removed.
    EXPECT_NEAR(island.scene.islandLayer->presentation().position.y, 66 + lift, 1e-9);
    EXPECT_TRUE(island.scene.isDisappearing());
    // A further second brings no second call, and the scene still reports itself disappearing.
    island.clock.advance(1);
    EXPECT_EQ(completions, 1);

    island.scene.animateAppear(Motion::extend());
    EXPECT_FALSE(island.scene.isDisappearing());
    // What shows at once is the slide's second frame: its first, with all of
    // the island above the top edge, would show nothing.
    const SpringAnimation* slide = springOf(*island.scene.islandLayer, "appear");
    ASSERT_NE(slide, nullptr);
    const double first = island.scene.islandLayer->presentation().position.y;
    // Example: if the spring's progress after one frame is p, the island shows at 66 + 92 × (1 −
    // p). The bounds check that this lies between 112 and 157.
    EXPECT_NEAR(first, 66 + lift * (1 - slide->progress(Motion::frameInterval)), 1e-9);
    EXPECT_LT(first, 66 + lift - 1);
    EXPECT_GT(first, 66 + lift / 2);
    island.clock.advance(0.5);
    EXPECT_NEAR(island.scene.islandLayer->presentation().position.y, 66, 1e-9);
}

TEST(IslandMotion, SlideInDuringSlideOutTurnsBack) {
    Island island;
    int completions = 0;
    island.scene.animateDisappear(Motion::retract(), [&] { ++completions; });
    island.clock.advance(0.05);
    // Slide-in arrives 0.05 s into the slide-out and turns the island back.
    island.scene.animateAppear(Motion::extend());
    EXPECT_FALSE(island.scene.isDisappearing());
    island.clock.advance(0.01);
    // The cut-short slide-out still reports completion once; cancelDisappear later adds no second
    // call.
    EXPECT_EQ(completions, 1); // the slide-out ended, cut short
    island.scene.cancelDisappear();
    island.clock.advance(0.5);
    EXPECT_EQ(completions, 1);
}

TEST(IslandMotion, NothingToSlideCompletesAtOnce) {
    Island island;
    // A view 40 high leaves no part of the island to slide, so completion must come within
    // animateDisappear itself.
    island.scene.setViewSize({600, 40}); // the lower edge at the view's top
    island.scene.layoutContents();
    int completions = 0;
    island.scene.animateDisappear(Motion::retract(), [&] { ++completions; });
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(island.scene.isDisappearing());
}

TEST(IslandMotion, ItemsInFlightCatchHighlightAndPress) {
    Island island(3);
    const auto& layers = island.scene.itemLayers();
    const QUuid first = layers.begin()->first;
    const QUuid hidden = std::next(layers.begin())->first;
    // This item is invisible before the call, so it must get neither an opacity change nor a fade.
    layers.at(hidden)->setOpacity(0);
    island.scene.setItemsInFlight({first, hidden});
    EXPECT_EQ(layers.at(first)->opacity(), 0.35);
    EXPECT_NE(layers.at(first)->animation("fade"), nullptr);
    EXPECT_EQ(layers.at(hidden)->opacity(), 0); // invisible layers are left alone
    EXPECT_EQ(layers.at(hidden)->animation("fade"), nullptr);
    island.clock.advance(0.2);
    // The first fade has ended by now. Sending the same set again changes nothing, so no new fade
    // is added.
    island.scene.setItemsInFlight({first, hidden});
    EXPECT_EQ(layers.at(first)->animation("fade"), nullptr); // same set: nothing

    island.scene.setCatchHighlight(true);
    // The model opacity jumps to its target at once, and the 0.14 s fade animates the change on
    // screen.
    EXPECT_EQ(island.scene.faceLift->opacity(), 1);
    const auto* lift =
        dynamic_cast<const BasicAnimation*>(island.scene.faceLift->animation("fade"));
    ASSERT_NE(lift, nullptr);
    EXPECT_EQ(lift->duration, 0.14);

    island.scene.setClosePressed(true);
    // The press dims the close button to 0.6 over 0.08 s.
    EXPECT_EQ(island.scene.closeButton->opacity(), 0.6);
    const auto* press =
        dynamic_cast<const BasicAnimation*>(island.scene.closeButton->animation("press"));
    ASSERT_NE(press, nullptr);
    EXPECT_EQ(press->duration, 0.08);
}

TEST(IslandMotion, HitsOnTheStrip) {
    Island island(3);
    const Rect strip = island.scene.layout().stripFrame;
    const ItemLayout::Slot& first = island.scene.layout().itemSlots.front();
    // Slot frames are relative to the strip, so the strip origin is added to hit the middle of the
    // first tile.
    const Point inFirst{strip.x + first.frame.midX(), strip.y + first.frame.midY()};
    EXPECT_TRUE(island.scene.itemID(inFirst).has_value());
    EXPECT_FALSE(island.scene.itemID({strip.x - 1, inFirst.y}).has_value());
    EXPECT_FALSE(island.scene.itemID({strip.maxX() + 1, inFirst.y}).has_value());
    // The middle of the first tile gives insertion index 1, and the strip's left edge gives 0.
    EXPECT_EQ(island.scene.insertionIndex(inFirst), 1);
    EXPECT_EQ(island.scene.insertionIndex({strip.x, inFirst.y}), 0);

    // Scrolled half a tile along a strip too short for its items, a tile is
    // cut at each edge: beside the strip it is not there to hit.
    Island full(30);
    const Rect fullStrip = full.scene.layout().stripFrame;
    full.scene.scrollItems(-(ItemLayout::thumbnailSize + ItemLayout::spacing) * 2.5);
    const std::vector<ItemLayout::Slot>& placed = full.scene.layout().itemSlots;
    // Finds a slot whose hit frame crosses the given edge, in strip coordinates, where the edges
    // are at 0 and the strip width.
    const auto cutAt = [&](double edge) {
        return std::find_if(placed.begin(), placed.end(), [edge](const ItemLayout::Slot& slot) {
            return slot.hitFrame.x < edge && slot.hitFrame.maxX() > edge;
        });
    };
    const auto left = cutAt(0);
    const auto right = cutAt(fullStrip.width);
    ASSERT_NE(left, placed.end());
    ASSERT_NE(right, placed.end());
    const double y = fullStrip.y + left->frame.midY();
    EXPECT_TRUE(full.scene.itemID({fullStrip.x + left->hitFrame.maxX() - 1, y}).has_value());
    // This point is still inside the cut tile's hit frame but outside the strip, so it must miss.
    EXPECT_FALSE(full.scene.itemID({fullStrip.x - 1, y}).has_value());
    EXPECT_TRUE(full.scene.itemID({fullStrip.x + right->hitFrame.x + 1, y}).has_value());
    EXPECT_FALSE(full.scene.itemID({fullStrip.maxX() + 1, y}).has_value());
}
