/*
 * Builds and lays out the island's layer tree: a root holding the island shape, a masked item
 * strip, an empty hint, a destination row, a catch highlight, a close button, a tab glow and a tab
 * row. Items come from either a shared ItemList or a vector of ids with its own id-to-index hash,
 * and callers attach one layer per item. layoutContents packs the scene's state into
 * IslandLayout::layout and writes the resulting frames, paths and opacities onto the layers.
 * setStripState records what is on screen, relays out, then animates each layer from its old
 * on-screen value to its new one. animateAppear and animateDisappear slide the riding layers by
 * the gap below the island.
 */
#include "IslandScene.h"

#include "Animator.h"

#include "TarvoCore/L10n.h"
#include "TarvoPlatform/DisplayOptions.h"

#include <algorithm>
#include <cmath>

namespace tarvo {

namespace {

// Beyond this shift of the window a morph would sweep across the screen.
constexpr double largestMorphShift = 200;
// Length of the catch highlight's fade, in the same units as Motion::fadeDuration.
constexpr double catchDuration = 0.14;

// Reads the presentation value, which is what is on screen and may be mid-animation, unlike
// layer.opacity(), which is the target already set; fades start from here so they do not jump.
double opacityOnScreen(const Layer& layer) {
    return layer.presentation().opacity;
}

// Moves a point recorded under the old window origin into the new window's coordinates.
Point shifted(Point p, double dx, double dy) {
    return {p.x + dx, p.y + dy};
}

} // namespace

// The root is anchored at its top left so its position equals its frame origin; the default layout
// handler only sets the item layer's frame.
IslandScene::IslandScene(Animator& animator, const DisplayOptions& display)
    : m_animator(animator), m_display(display), m_root(Layer::make()) {
    m_root->name = "root";
    m_root->setAnchorPoint({0, 0});
    m_root->setAnimator(&m_animator);
    m_layoutItem = [](Layer& layer, const Rect& slot) { layer.setFrame(slot); };
    build();
}

IslandScene::~IslandScene() = default;

// Creates the fixed layers once, in a fixed order under the root; most start at opacity 0 and take
// their real opacities from the first layoutContents.
void IslandScene::build() {
    islandLayer = ShapeLayer::make();
    islandLayer->name = "island";
    islandLayer->setFillColor(Color::rgb(0.039, 0.039, 0.043));
    islandLayer->setShadow(Color::rgb(0.02, 0.04, 0.08), 0.38, 16, {0, -9});
    m_root->addSublayer(islandLayer);

    itemsContainer = Layer::make();
    itemsContainer->name = "items";
    itemsFade = GradientLayer::make();
    itemsFade->name = "items-fade";
    // A horizontal gradient across the strip; layoutItemFades sets its colours and stops, and as
    // the strip's mask it fades items out at either end.
    itemsFade->setPoints({0, 0.5}, {1, 0.5});
    itemsContainer->setMask(itemsFade);
    m_root->addSublayer(itemsContainer);

    emptyLabel = TextLayer::make();
    emptyLabel->name = "empty-hint";
    emptyLabel->setFont(12.5, FontWeight::medium);
    emptyLabel->setAlignment(TextAlignment::center);
    emptyLabel->setOpacity(0);
    m_root->addSublayer(emptyLabel);

    destinationRow = Layer::make();
    destinationRow->name = "destinations";
    destinationRow->setOpacity(0);
    m_root->addSublayer(destinationRow);

    faceLift = ShapeLayer::make();
    faceLift->name = "face-lift";
    faceLift->setFillColor(Color::white(1.0, 0.055));
    faceLift->setOpacity(0);
    // Clips the catch highlight to the shape that layoutContents gives it.
    faceLiftMask = ShapeLayer::make();
    faceLiftMask->name = "face-lift-mask";
    faceLift->setMask(faceLiftMask);
    m_root->addSublayer(faceLift);

    closeButton = ShapeLayer::make();
    closeButton->name = "close";
    closeButton->setFillColor(Color::rgb(0.16, 0.16, 0.18));
    closeButton->setShadow(Color::rgb(0, 0, 0), 0.35, 4, {0, -2});
    closeButton->setOpacity(0);
    closeGlyph = ShapeLayer::make();
    closeGlyph->name = "close-glyph";
    closeGlyph->setStrokeColor(Color::white(1.0, 0.92));
    closeGlyph->setFillColor(Color::clear());
    closeGlyph->setLineWidth(1.5);
    closeGlyph->setLineCap(LineCap::round);
    closeButton->addSublayer(closeGlyph);
    m_root->addSublayer(closeButton);

    tabGlow = Layer::make();
    tabGlow->name = "tab-glow";
    tabGlow->setBackgroundColor(Color::white(1.0, 0.45));
    tabGlow->setCornerRadius(1.5);
    tabGlow->setOpacity(0);
    m_root->addSublayer(tabGlow);

    tabRow = Layer::make();
    tabRow->name = "tab-row";
    tabRow->setOpacity(0);
    tabCount = TextLayer::make();
    tabCount->setFont(11, FontWeight::semibold);
    tabCount->setAlignment(TextAlignment::center);
    tabRow->addSublayer(tabCount);
    m_root->addSublayer(tabRow);
}

void IslandScene::setViewSize(Size size) {
    m_viewSize = size;
}

void IslandScene::setDestinationRow(bool hasChips, Size size) {
    m_hasDestinations = hasChips;
    m_destinationRowSize = size;
}

// Swaps in a caller's row at the old row's index among the root's sublayers, so its stacking is
// unchanged. The index is taken before removal: with the old row at 3 of 8 sublayers, removing it
// leaves 7 and inserting at 3 fills the same slot. A null row or the current one is ignored.
void IslandScene::setDestinationRowLayer(std::shared_ptr<Layer> row) {
    if (!row || row == destinationRow)
        return;
    const auto& siblings = m_root->sublayers();
    const auto at = std::find(siblings.begin(), siblings.end(), destinationRow);
    const auto index = static_cast<std::size_t>(at - siblings.begin());
    row->setFrame(destinationRow->frame());
    row->setOpacity(destinationRow->opacity());
    destinationRow->removeFromSuperlayer();
    m_root->insertSublayer(row, index);
    destinationRow = std::move(row);
}

// Animates only a glow already showing in the tab state; otherwise the flag reaches the glow
// through the next layout's input.
void IslandScene::setTabGlowDimmed(bool dimmed) {
    if (dimmed == m_tabGlowDimmed)
        return;
    m_tabGlowDimmed = dimmed;
    if (m_state == TarvoState::tab && tabGlow->opacity() > 0)
        fade(*tabGlow, dimmed ? IslandLayout::dimmedTabGlowOpacity : 1.0, Motion::fadeDuration,
             "fade");
}

void IslandScene::setContentsScale(double scale) {
    for (Layer* layer :
         {m_root.get(), static_cast<Layer*>(emptyLabel.get()), static_cast<Layer*>(tabCount.get())})
        layer->setContentsScale(scale);
}

// The shared list takes precedence: itemCount, itemAt and ownIndexOf all read it while it is set.
void IslandScene::setItems(std::shared_ptr<const ItemList> items) {
    m_items.clear();
    m_itemIndex.clear();
    m_list = std::move(items);
}

std::size_t IslandScene::itemCount() const {
    return m_list ? m_list->size() : m_items.size();
}

// No bounds check: index must be below itemCount().
QUuid IslandScene::itemAt(std::size_t index) const {
    return m_list ? (*m_list)[index].id : m_items[index];
}

std::optional<std::size_t> IslandScene::ownIndexOf(const QUuid& id) const {
    if (m_list)
        return m_list->indexOf(id);
    const auto found = m_itemIndex.constFind(id);
    if (found == m_itemIndex.constEnd())
        return std::nullopt;
    return *found;
}

// Builds the id-to-index hash unless an external lookup is installed, because layoutContents then
// asks that lookup instead. With duplicate ids the later index wins: for [a, b, a], a maps to 2.
void IslandScene::setItems(std::vector<QUuid> items) {
    m_list.reset();
    m_items = std::move(items);
    m_itemIndex.clear();
    if (m_indexLookup)
        return;
    m_itemIndex.reserve(qsizetype(m_items.size()));
    for (std::size_t i = 0; i < m_items.size(); ++i)
        m_itemIndex.insert(m_items[i], i);
}

// A different layer replacing an id's old one removes the old one from its superlayer; a null
// layer is stored but skipped during layout.
void IslandScene::setItemLayer(const QUuid& id, std::shared_ptr<Layer> layer) {
    if (auto it = m_itemLayers.find(id); it != m_itemLayers.end() && it->second != layer)
        it->second->removeFromSuperlayer();
    if (layer && layer->superlayer() != itemsContainer.get())
        itemsContainer->addSublayer(layer);
    m_itemLayers[id] = std::move(layer);
}

// Forgets the id's layer and its placed mark, so later layouts and state changes no longer touch
// it.
void IslandScene::removeItemLayer(const QUuid& id) {
    m_itemLayers.erase(id);
    m_placed.erase(id);
}

// An empty handler is ignored and the previous handler stays.
void IslandScene::setItemLayoutHandler(std::function<void(Layer&, const Rect&)> handler) {
    if (handler)
        m_layoutItem = std::move(handler);
}

// Positive delta scrolls toward the start. With a largest offset of 120, a scroll of 100 and a
// delta of -40, 140 is clamped to 120. A strip that cannot scroll returns without relayout.
void IslandScene::scrollItems(double delta) {
    const double largest = ItemLayout::maxScrollOffset(static_cast<qsizetype>(itemCount()),
                                                       itemsContainer->bounds().width);
    if (largest <= 0)
        return;
    m_itemScroll = std::clamp(m_itemScroll - delta, 0.0, largest);
    layoutContents();
}

// Does not relayout; the next layoutContents replaces this value with the layout's own itemScroll,
// which may differ.
void IslandScene::setItemScroll(double scroll) {
    m_itemScroll = scroll;
}

double IslandScene::destinationRequiredWidth() const {
    return IslandLayout::destinationRequiredWidth(m_hasDestinations, m_destinationRowSize);
}

double IslandScene::requiredWidth() const {
    return IslandLayout::requiredWidth(static_cast<qsizetype>(itemCount()));
}

bool IslandScene::reduceMotion() const {
    return m_display.reduceMotion();
}

// Recomputes the whole layout from the stored state and applies it. Several layers get the full
// view as their frame, so the paths the layout returns are in view coordinates.
void IslandScene::layoutContents() {
    Transaction transaction(m_animator);
    IslandLayout::Input input;
    input.viewSize = m_viewSize;
    input.state = m_state;
    input.islandWidth = m_islandWidth;
    input.itemCount = static_cast<qsizetype>(itemCount());
    input.hasDestinations = m_hasDestinations;
    input.destinationRowSize = m_destinationRowSize;
    input.itemScroll = m_itemScroll;
    input.showsEmptyHint = m_showsEmptyHint;
    input.forcesCloseBadge = m_forcesCloseBadge;
    input.pointerOverIsland = m_pointerOverIsland;
    input.tabGlowDimmed = m_tabGlowDimmed;
    m_layout = IslandLayout::layout(input);
    const IslandLayout::Layout& l = m_layout;
    m_itemScroll = l.itemScroll;

    const Rect view{0, 0, m_viewSize.width, m_viewSize.height};
    m_root->setFrame(view);
    for (Layer* layer :
         {static_cast<Layer*>(islandLayer.get()), static_cast<Layer*>(faceLift.get()),
          static_cast<Layer*>(closeButton.get())})
        layer->setFrame(view);
    faceLiftMask->setFrame(view);
    closeGlyph->setFrame(view);

    islandLayer->setPath(l.outline);
    islandLayer->setShadowPath(l.outline);
    faceLift->setPath(l.outline);
    applyContrast();

    itemsContainer->setFrame(l.stripFrame);
    itemsContainer->setBounds({0, 0, l.stripFrame.width, l.stripFrame.height});
    // Rebuilt each pass: setStripState treats only placed items as having been on screen.
    m_placed.clear();
    // Only the items with a layer are placed: a long shelf has layers for
    // the tiles near the view alone.
    for (const auto& [id, layer] : m_itemLayers) {
        // An external lookup, when installed, takes the place of the scene's own index.
        const std::optional<std::size_t> index = m_indexLookup ? m_indexLookup(id) : ownIndexOf(id);
        const std::optional<ItemLayout::Slot> slot =
            index ? l.slot(static_cast<qsizetype>(*index)) : std::nullopt;
        if (!layer || !slot)
            continue;
        m_placed.insert(id);
        m_layoutItem(*layer, slot->frame);
        // The item's opacity depends on the state and on whether it is in flight.
        layer->setOpacity(IslandLayout::itemOpacity(m_state, m_itemsInFlight.contains(id)));
    }
    layoutItemFades(l.maxScroll);

    emptyLabel->setString(L10n::text(QStringLiteral("tarvo.dropHere")));
    emptyLabel->setFrame(l.emptyLabelFrame);
    emptyLabel->setOpacity(l.emptyLabelOpacity);

    tabRow->setFrame(l.tabRowFrame);
    // The layout gives the tab row a frame, but this pass always leaves it at opacity 0.
    tabRow->setOpacity(0);

    destinationRow->setFrame(l.destinationRowFrame);
    destinationRow->setOpacity(l.rowOpacity);

    faceLiftMask->setPath(l.faceLiftMask);

    tabGlow->setOpacity(l.tabGlowOpacity);
    // The glow's frame only moves while the layout gives it some opacity.
    if (l.tabGlowOpacity > 0)
        tabGlow->setFrame(l.tabGlowFrame);

    closeButton->setPath(l.closePath);
    closeButton->setShadowPath(l.closePath);
    closeGlyph->setPath(l.closeGlyph);
    closeButton->setOpacity(l.closeOpacity);

    // Records the origin this layout was made for; setStripState compares it before and after a
    // relayout.
    m_lastWindowOrigin = m_windowOrigin;
}

// Switches the rim, the highlight fill, the text and glyph whites and the glow's brightness
// between normal and increased contrast.
void IslandScene::applyContrast() {
    const bool strong = m_increaseContrast;
    // The rim keeps the dark island apart from a dark desktop behind it.
    islandLayer->setStrokeColor(strong ? Color::white(1.0, 0.55) : Color::clear());
    islandLayer->setLineWidth(strong ? 1.5 : 0);
    faceLift->setFillColor(Color::white(1.0, strong ? 0.14 : 0.055));
    emptyLabel->setForegroundColor(Color::white(1.0, strong ? 1.0 : 0.92));
    closeGlyph->setStrokeColor(Color::white(1.0, strong ? 1.0 : 0.92));
    tabGlow->setBackgroundColor(Color::white(1.0, strong ? 0.9 : 0.45));
}

// Four mask stops: an end turns clear only when the strip is scrolled more than half a point away
// from it. f is the end fade width as a fraction of the strip, and the max guards a zero width.
// With a fade width of 20 and a strip 400 wide, f is 0.05, so the stops are 0, 0.05, 0.95 and 1.
void IslandScene::layoutItemFades(double maxScroll) {
    const Rect bounds = itemsContainer->bounds();
    itemsFade->setFrame(bounds);
    const bool left = m_itemScroll > 0.5;
    const bool right = m_itemScroll < maxScroll - 0.5;
    const double f = IslandLayout::endFadeWidth / std::max(bounds.width, 1.0);
    const Color opaque = Color::white(0, 1);
    const Color clear = Color::white(0, 0);
    itemsFade->setColors({left ? clear : opaque, opaque, opaque, right ? clear : opaque});
    itemsFade->setLocations({0, left ? f : 0, right ? 1 - f : 1, 1});
}

// Adds an animation only when the on-screen value differs from the target. The model value is
// always set to the target, so the layer keeps it after the animation ends.
void IslandScene::fade(Layer& layer, double to, double duration, const char* key) {
    const double from = opacityOnScreen(layer);
    if (from != to)
        layer.addAnimation(
            Motion::timed(KeyPath::opacity, from, to, duration, TimingCurve::easeOut()), key);
    layer.setOpacity(to);
}

// Layers not visible on screen get no fade; the next layout gives them their in-flight opacity.
void IslandScene::setItemsInFlight(const QSet<QUuid>& items) {
    if (items == m_itemsInFlight)
        return;
    m_itemsInFlight = items;
    for (const auto& [id, layer] : m_itemLayers) {
        if (!layer || opacityOnScreen(*layer) <= 0)
            continue;
        const double target = items.contains(id) ? IslandLayout::inFlightOpacity : 1.0;
        fade(*layer, target, Motion::fadeDuration, "fade");
    }
}

// Fades the faint white face-lift fully in or out.
void IslandScene::setCatchHighlight(bool on) {
    if (on == m_catchHighlighted)
        return;
    m_catchHighlighted = on;
    fade(*faceLift, on ? 1 : 0, catchDuration, "fade");
}

// Uses its own "press" key rather than "fade" and dims the button to 0.6 while it is pressed.
void IslandScene::setClosePressed(bool pressed) {
    fade(*closeButton, pressed ? 0.6 : 1.0, Motion::pressDuration, "press");
}

// Converts to strip coordinates and rejects points left or right of the strip. The vertical test,
// if any, is left to ItemLayout::slotIndex, and indexes past the count give no item.
std::optional<QUuid> IslandScene::itemID(Point point) const {
    const Rect frame = itemsContainer->frame();
    const Point local{point.x - frame.x, point.y - frame.y};
    if (local.x < 0 || local.x > frame.width)
        return std::nullopt;
    const auto count = static_cast<qsizetype>(itemCount());
    const auto index = ItemLayout::slotIndex(local, count, frame.size(), m_itemScroll);
    if (!index || *index >= count)
        return std::nullopt;
    return itemAt(static_cast<std::size_t>(*index));
}

// No bounds test here; ItemLayout::insertionIndex gets the local point as it is.
qsizetype IslandScene::insertionIndex(Point point) const {
    const Rect frame = itemsContainer->frame();
    const Point local{point.x - frame.x, point.y - frame.y};
    return ItemLayout::insertionIndex(local, static_cast<qsizetype>(itemCount()), frame.size(),
                                      m_itemScroll);
}

// The layers that slide together on appear and disappear and whose opacities setStripState fades.
// Item layers ride inside itemsContainer.
std::vector<Layer*> IslandScene::ridingLayers() const {
    return {islandLayer.get(), emptyLabel.get(),  tabRow.get(),         tabGlow.get(),
            faceLift.get(),    closeButton.get(), destinationRow.get(), itemsContainer.get()};
}

// On-screen values must be read before layoutContents, because the relayout overwrites the model
// values that the animations need as their start.
void IslandScene::setStripState(TarvoState state, bool animated, const Motion::Spring& spring) {
    // 1. What is on screen now.
    const QPainterPath oldPath = islandLayer->presentation().path;
    const Point oldOrigin = m_lastWindowOrigin;
    struct ItemBefore {
        Point position;
        double opacity;
    };
    // Keyed by id so step 8 can find each item's former position.
    std::map<QUuid, ItemBefore> itemsBefore;
    bool itemsWereVisible = false;
    // Only a layer that has had a slot was anywhere on screen.
    for (const auto& [id, layer] : m_itemLayers) {
        if (!layer || !m_placed.count(id))
            continue;
        const LayerProperties shown = layer->presentation();
        itemsBefore[id] = {shown.position, shown.opacity};
        itemsWereVisible = itemsWereVisible || shown.opacity > 0;
    }
    const Point oldContainer = itemsContainer->presentation().position;
    std::vector<std::pair<Layer*, double>> opacities;
    for (Layer* layer : ridingLayers())
        opacities.emplace_back(layer, opacityOnScreen(*layer));
    // Each id here came from m_itemLayers, so operator[] adds no entry.
    for (const auto& [id, before] : itemsBefore)
        opacities.emplace_back(m_itemLayers[id].get(), before.opacity);

    // 2. Items reflow with their own spring when only the content changed.
    const Motion::Spring& itemSpring = state == m_state ? Motion::reflow() : spring;

    // 3. The new model.
    m_state = state;
    layoutContents();

    // 4, 5. No motion when asked for none or after a long jump of the window.
    if (!animated)
        return;
    // Old values are moved by the origin's change to stay at the same screen place. With an old
    // origin x of 100 and a new one of 70, dx is 30 and the old path is shifted right by 30.
    const double dx = oldOrigin.x - m_lastWindowOrigin.x;
    const double dy = oldOrigin.y - m_lastWindowOrigin.y;
    // Past this shift the new layout stays in place but is not animated.
    if (std::abs(dx) >= largestMorphShift || std::abs(dy) >= largestMorphShift)
        return;
    const bool reduce = reduceMotion();

    // 6. The outline.
    const QPainterPath& newPath = islandLayer->path();
    // An empty path, as before the first layout, has nothing to morph from.
    if (!oldPath.isEmpty() && !newPath.isEmpty()) {
        const QPainterPath from = oldPath.translated(dx, dy);
        if (!sameValue(from, newPath)) {
            islandLayer->addAnimation(
                *Motion::animation(spring, KeyPath::path, from, newPath, reduce), "morph");
            islandLayer->addAnimation(
                *Motion::animation(spring, KeyPath::shadowPath, from, newPath, reduce),
                "morph-shadow");
        }
    }

    // 7. The strip as a whole.
    const Point newContainer = itemsContainer->position();
    // The strip slides only if some item was visible before.
    if (itemsWereVisible && !(oldContainer == newContainer)) {
        itemsContainer->addAnimation(*Motion::animation(spring, KeyPath::position,
                                                        shifted(oldContainer, dx, dy), newContainer,
                                                        reduce),
                                     "extend");
    }

    // 8. Each item that stays visible moves from where it was.
    for (const auto& [id, layer] : m_itemLayers) {
        if (!layer)
            continue;
        const auto before = itemsBefore.find(id);
        if (before == itemsBefore.end())
            continue;
        const Point start = shifted(before->second.position, dx, dy);
        const Point end = layer->position();
        // Items already at their target, hidden before or after, or already running a
        // "land-position" animation are left alone.
        if (start == end || layer->opacity() <= 0 || before->second.opacity <= 0 ||
            layer->animation("land-position"))
            continue;
        layer->addAnimation(*Motion::animation(itemSpring, KeyPath::position, start, end, reduce),
                            "extend");
    }

    // 9. Whatever changed its opacity fades, Reduce Motion or not.
    for (const auto& [layer, before] : opacities) {
        const double after = layer->opacity();
        if (after != before) {
            layer->addAnimation(Motion::timed(KeyPath::opacity, before, after, Motion::fadeDuration,
                                              TimingCurve::easeOut()),
                                "fade");
        }
    }
}

// Each riding layer starts lift points away in y and springs back to its current position. Any
// running disappear is removed first, so a show during a hide takes over. A layout with no gap
// below it shows no slide.
void IslandScene::animateAppear(const Motion::Spring& spring) {
    cancelDisappear();
    const double lift = m_viewSize.height - m_layout.visibleBottom;
    if (lift <= 0)
        return;
    const bool reduce = reduceMotion();
    // The slide's first frame has all of the island above the top edge and
    // shows nothing: it starts a frame early, so that the first paint after
    // the show already shows the island coming down, not a frame later.
    const double begin = m_animator.now() - Motion::frameInterval;
    for (Layer* layer : ridingLayers()) {
        const Point p = layer->position();
        const std::unique_ptr<PropertyAnimation> slide =
            Motion::animation(spring, KeyPath::position, Point{p.x, p.y + lift}, p, reduce);
        slide->beginTime = begin;
        layer->addAnimation(*slide, "appear");
    }
}

// With no gap or no riding layers, the completion runs at once. Otherwise it is handed to the
// transaction that carries the slides.
void IslandScene::animateDisappear(const Motion::Spring& spring, std::function<void()> completion) {
    const double lift = m_viewSize.height - m_layout.visibleBottom;
    const std::vector<Layer*> riding = ridingLayers();
    if (lift <= 0 || riding.empty()) {
        if (completion)
            completion();
        return;
    }
    if (m_hideCaptionChip)
        m_hideCaptionChip();
    Transaction transaction(m_animator);
    transaction.setCompletion(std::move(completion));
    const bool reduce = reduceMotion();
    for (Layer* layer : riding) {
        const Point p = layer->position();
        auto away = Motion::animation(spring, KeyPath::position, p, Point{p.x, p.y + lift}, reduce);
        // The slides stay on their layers at their end value, so the island stays away until
        // cancelDisappear removes them. isDisappearing stays true until then.
        away->removedOnCompletion = false;
        away->fillMode = FillMode::forwards;
        layer->addAnimation(*away, "disappear");
    }
    transaction.commit();
}

void IslandScene::cancelDisappear() {
    for (Layer* layer : ridingLayers())
        layer->removeAnimation("disappear");
}

bool IslandScene::isDisappearing() const {
    const std::vector<Layer*> riding = ridingLayers();
    return std::any_of(riding.begin(), riding.end(),
                       [](const Layer* layer) { return layer->animation("disappear"); });
}

} // namespace tarvo
