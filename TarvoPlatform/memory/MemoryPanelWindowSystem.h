/*
 * Stands in for the panel's window system in tests. Each override stores its arguments in a public
 * field, and each query returns a field the test sets, so a test arranges `compositor`, `shapes`
 * and `active` beforehand and reads the recorded calls afterwards.
 */
#pragma once

#include "TarvoPlatform/PanelWindowSystem.h"

#include <QHash>
#include <QSet>

#include <vector>

namespace tarvo {

// Keeps what the panel asked for, for tests to read.
class MemoryPanelWindowSystem final : public PanelWindowSystem {
public:
    bool compositor = true;
    bool shapes = false;
    // Counts calls per window, so a test can see the call made before mapping and the one after.
    QHash<WindowID, int> panelStateCalls;
    // Only the last input region set for each window is kept.
    QHash<WindowID, QRegion> inputRegions;
    // Absent key: never set; absent value: the whole window shows.
    QHash<WindowID, std::optional<QRegion>> boundingRegions;
    // Counts every call, including those that repeat a region, which the map alone would not show.
    int boundingRegionCalls = 0;
    // The window with the keyboard; `activate` hands it over at once.
    WindowID active = 0;
    struct Activation {
        WindowID window;
        quint32 timestamp;
        WindowID previous;
        bool operator==(const Activation&) const = default;
    };
    // Every activation in order, with its arguments as given.
    std::vector<Activation> activations;
    QSet<WindowID> placedLocally;
    QHash<WindowID, CompositedRole> shadowsDeclined;

    bool hasCompositor() override { return compositor; }
    void setPanelStates(WindowID window) override { ++panelStateCalls[window]; }
    void setInputRegion(WindowID window, const QRegion& region) override {
        inputRegions.insert(window, region);
    }
    void setBoundingRegion(WindowID window, const std::optional<QRegion>& region) override {
        boundingRegions.insert(window, region);
        ++boundingRegionCalls;
    }
    bool hidesByShape() const override { return shapes; }
    WindowID activeWindow() override { return active; }
    void activate(WindowID window, quint32 timestamp, WindowID previous) override {
        activations.push_back({window, timestamp, previous});
        // The handover is immediate, so `activeWindow` answers the new window at once.
        active = window;
    }
    void keepPlacementLocal(WindowID window) override { placedLocally.insert(window); }
    void declineShadow(WindowID window, CompositedRole role) override {
        shadowsDeclined.insert(window, role);
    }
};

} // namespace tarvo
