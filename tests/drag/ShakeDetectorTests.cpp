// A shake of the pointer during a drag: three turns of at least 40 points
// within 0.6 s; anything less is ordinary movement.
#include "TarvoDrag/ShakeDetector.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tarvo {
namespace {

using Path = std::vector<std::pair<double, double>>; // (x, seconds)

// Fed point by point: the index of the point that completed a shake, or -1.
int shakeAt(ShakeDetector& detector, const Path& path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (detector.add(path[i].first, path[i].second))
            return int(i);
    }
    return -1;
}

// Back and forth between `from` and `from + reach`, one leg each `leg` seconds,
// `legs` legs, starting at `start`.
Path zigzag(double from, double reach, double leg, int legs, double start = 0) {
    Path path{{from, start}};
    for (int i = 1; i <= legs; ++i)
        path.push_back({i % 2 ? from + reach : from, start + i * leg});
    return path;
}

TEST(ShakeDetector, ThreeQuickTurnsOfFortyPointsAreAShake) {
    const struct {
        const char* name;
        Path path;
        int shakeAt;
    } cases[] = {
        // Out, back, out, back: the third turn comes with the fourth leg.
        {"four legs of 40 points in 0.4 s", zigzag(100, 40, 0.1, 4), 4},
        {"leftwards first", zigzag(300, -60, 0.1, 4), 4},
        {"three legs make only two turns", zigzag(100, 60, 0.1, 3), -1},
        {"legs of 39 points", zigzag(100, 39, 0.1, 8), -1},
        // The turns lie 0.3 s apart: three of them take more than 0.6 s.
        {"too slow", zigzag(100, 60, 0.3, 8), -1},
        {"a steady glide", {{0, 0}, {100, 0.1}, {200, 0.2}, {300, 0.3}, {400, 0.4}}, -1},
        // Small wobbles on the way do not turn it.
        {"wobbles on the legs",
         {{100, 0},
          {150, 0.05},
          {140, 0.07},
          {170, 0.1},
          {120, 0.15},
          {128, 0.17},
          {90, 0.2},
          {150, 0.25},
          {100, 0.3}},
         8},
    };
    for (const auto& c : cases) {
        ShakeDetector detector;
        EXPECT_EQ(shakeAt(detector, c.path), c.shakeAt) << c.name;
    }
}

TEST(ShakeDetector, AfterAShakeItCountsAfresh) {
    ShakeDetector detector;
    ASSERT_EQ(shakeAt(detector, zigzag(100, 50, 0.1, 4)), 4);
    // One more turn right after is not a second shake on its own.
    EXPECT_EQ(shakeAt(detector, {{150, 0.5}, {100, 0.6}}), -1);
    detector.reset();
    // Nor do the turns before a reset count after it.
    EXPECT_EQ(shakeAt(detector, {{100, 0.7}, {150, 0.8}}), -1);
    EXPECT_EQ(shakeAt(detector, zigzag(150, -50, 0.1, 3, 0.9)), 3);
}

} // namespace
} // namespace tarvo
