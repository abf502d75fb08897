#include "ShelfAccessibility.h"

#include "TarvoCore/L10n.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <map>

namespace tarvo {

namespace {

ShelfAccessibility::EventSink eventSink = nullptr;

// Whether anyone hears the shelf's events: assistive technologies through
// Qt's bridge, or a test.
bool listening() {
    return eventSink || QAccessible::isActive();
}

void post(QAccessibleEvent& event) {
    if (eventSink)
        eventSink(&event);
    else
        QAccessible::updateAccessibility(&event);
}

// One item of the strip, as a picture with the item's name.
class ItemAccessible final : public QAccessibleInterface {
public:
    ItemAccessible(QWidget* view, const AccessibleShelf& shelf, QUuid id)
        : m_view(view), m_shelf(&shelf), m_id(id) {}

    bool isValid() const override { return m_view && item(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Graphic; }

    QString text(QAccessible::Text t) const override {
        const Item* shown = item();
        if (!shown)
            return {};
        switch (t) {
        case QAccessible::Name:
            return shown->displayName;
        case QAccessible::Description:
            return L10n::a11yItemRole();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!m_view)
            return {};
        const std::optional<Rect> tile = m_shelf->itemFrame(m_id);
        if (!tile)
            return {};
        const Rect& frame = *tile;
        const QPointF topLeft = m_shelf->toQt({frame.x, frame.maxY()});
        const QRect local(topLeft.toPoint(), QSize(int(frame.width), int(frame.height)));
        return QRect(m_view->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        state.selectable = true;
        const std::vector<QUuid>& selection = m_view ? m_shelf->selection() : std::vector<QUuid>{};
        state.selected = std::find(selection.begin(), selection.end(), m_id) != selection.end();
        state.invisible = !m_view || !m_view->isVisible();
        // The item the keyboard moved to last is the one a screen reader
        // names, as the current row of a list.
        state.focusable = true;
        state.focused =
            m_view && m_view->hasFocus() && !selection.empty() && selection.back() == m_id;
        return state;
    }

    const QUuid& id() const { return m_id; }

private:
    const Item* item() const {
        if (!m_view)
            return nullptr;
        const std::optional<std::size_t> index = m_shelf->indexOf(m_id);
        return index ? &m_shelf->items()[*index] : nullptr;
    }

    // The shelf is the view, asked only while the view lives.
    QPointer<QWidget> m_view;
    const AccessibleShelf* m_shelf;
    QUuid m_id;
};

// The shelf's spoken line: a notification that shows each time the shelf
// has something to say. Screen readers speak a notification as it shows,
// also while another program has the focus, where they pass over a changed
// description. It is not among the shelf's children, which are its items.
class NoticeAccessible final : public QAccessibleInterface {
public:
    explicit NoticeAccessible(QWidget* view) : m_view(view) {}

    void say(const QString& text) { m_text = text; }

    bool isValid() const override { return !m_view.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? m_text : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::State state() const override { return {}; }

private:
    QPointer<QWidget> m_view;
    QString m_text;
};

// The view with its items as children; its value says how many items the
// shelf holds.
class ViewAccessible final : public QAccessibleWidget {
public:
    ViewAccessible(QWidget* view, const AccessibleShelf& shelf)
        : QAccessibleWidget(view, QAccessible::Pane), m_shelf(shelf) {}
    ~ViewAccessible() override {
        for (const auto& [item, id] : m_ids)
            QAccessible::deleteAccessibleInterface(id);
        if (m_notice)
            QAccessible::deleteAccessibleInterface(m_notice);
    }

    // Shows the notice element with `text`.
    void say(const QString& text) {
        if (!m_notice)
            m_notice = QAccessible::registerAccessibleInterface(new NoticeAccessible(widget()));
        auto* notice = static_cast<NoticeAccessible*>(QAccessible::accessibleInterface(m_notice));
        notice->say(text);
        // Clients keep names they read before: the new one goes out first.
        QAccessibleEvent named(notice, QAccessible::NameChanged);
        post(named);
        QAccessibleEvent shown(notice, QAccessible::ObjectShow);
        post(shown);
    }

    int childCount() const override { return int(shownItems().size()); }
    QAccessibleInterface* child(int index) const override {
        const std::vector<QUuid> ids = shownItems();
        if (index < 0 || index >= int(ids.size()))
            return nullptr;
        return QAccessible::accessibleInterface(idFor(ids[std::size_t(index)]));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* item = dynamic_cast<const ItemAccessible*>(child);
        if (!item)
            return -1;
        const std::vector<QUuid> ids = shownItems();
        const auto found = std::find(ids.begin(), ids.end(), item->id());
        return found == ids.end() ? -1 : int(found - ids.begin());
    }
    // Tells of each item element that has come since the last call, one by
    // one, as created children of the shelf. (A reorder of the whole shelf
    // reaches AT-SPI clients malformed and is dropped by them.)
    void publishChildren() {
        const std::vector<QUuid> shown = shownItems();
        for (const QUuid& id : shown) {
            if (std::find(m_published.begin(), m_published.end(), id) != m_published.end())
                continue;
            QAccessibleEvent created(QAccessible::accessibleInterface(idFor(id)),
                                     QAccessible::ObjectCreated);
            post(created);
        }
        m_published = shown;
    }

    // The element of an item with a shown slot, made on first use.
    QAccessibleInterface* itemInterface(const QUuid& item) const {
        const std::vector<QUuid> ids = shownItems();
        if (std::find(ids.begin(), ids.end(), item) == ids.end())
            return nullptr;
        return QAccessible::accessibleInterface(idFor(item));
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return L10n::a11yTarvoOpen(qint64(m_shelf.items().size()));
        return QAccessibleWidget::text(t);
    }

private:
    // Items with a laid-out, shown slot; those beyond the strip get none.
    // Only tiles near the view have layers, so only they are asked.
    std::vector<QUuid> shownItems() const {
        std::vector<QUuid> ids;
        const ItemList& items = m_shelf.items();
        const auto [first, last] = m_shelf.layerWindow();
        for (std::size_t i = first; i < last && i < items.size(); ++i) {
            if (m_shelf.itemFrame(items[i].id))
                ids.push_back(items[i].id);
        }
        return ids;
    }

    // One registered element per item, kept while the view lives.
    QAccessible::Id idFor(const QUuid& id) const {
        if (const auto found = m_ids.find(id); found != m_ids.end()) {
            if (QAccessibleInterface* known = QAccessible::accessibleInterface(found->second);
                known && known->isValid())
                return found->second;
            QAccessible::deleteAccessibleInterface(found->second);
            m_ids.erase(found);
        }
        const QAccessible::Id made =
            QAccessible::registerAccessibleInterface(new ItemAccessible(widget(), m_shelf, id));
        m_ids.emplace(id, made);
        return made;
    }

    const AccessibleShelf& m_shelf;
    mutable std::map<QUuid, QAccessible::Id> m_ids;
    // The items assistive technologies were last told of.
    std::vector<QUuid> m_published;
    QAccessible::Id m_notice = 0;
};

QAccessibleInterface* shelfFactory(const QString&, QObject* object) {
    auto* view = qobject_cast<QWidget*>(object);
    if (const auto* shelf = dynamic_cast<const AccessibleShelf*>(object); view && shelf)
        return new ViewAccessible(view, *shelf);
    return nullptr;
}

} // namespace

void AccessibleAnnouncer::announce(QWidget& source, const QString& text) {
    source.setAccessibleDescription(text);
    QAccessibleEvent event(&source, QAccessible::DescriptionChanged);
    post(event);
    if (!listening())
        return;
    if (auto* shelf = dynamic_cast<ViewAccessible*>(QAccessible::queryAccessibleInterface(&source)))
        shelf->say(text);
}

void ShelfAccessibility::itemsChanged(QWidget& view) {
    if (!listening())
        return;
    if (auto* shelf = dynamic_cast<ViewAccessible*>(QAccessible::queryAccessibleInterface(&view)))
        shelf->publishChildren();
}

void ShelfAccessibility::itemBecameCurrent(QWidget& view, const QUuid& item) {
    if (!listening())
        return;
    const auto* shelf = dynamic_cast<ViewAccessible*>(QAccessible::queryAccessibleInterface(&view));
    QAccessibleInterface* element = shelf ? shelf->itemInterface(item) : nullptr;
    if (!element)
        return;
    // Selection first, so that a reader that speaks the focused element
    // already finds it selected.
    QAccessibleEvent selected(element, QAccessible::Selection);
    post(selected);
    if (view.hasFocus()) {
        QAccessibleEvent focused(element, QAccessible::Focus);
        post(focused);
    }
}

void ShelfAccessibility::setEventSink(EventSink sink) {
    eventSink = sink;
}

void ShelfAccessibility::install() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(shelfFactory);
}

} // namespace tarvo
