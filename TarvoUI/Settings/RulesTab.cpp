/*
 * Shows the model's rules as a four-column table and turns clicks and keys into model calls. The
 * constructor builds the table, the empty-list label and the add and remove buttons. Add, remove
 * and saved edits all go through SettingsModel, whose rulesWritten signal calls refresh to rebuild
 * every row. Each cell carries its rule's id in Qt::UserRole, which refresh, removeSelected and
 * edit read back so rules are found by id rather than by row. Only one editor sheet is open at a
 * time: m_editor is a QPointer that goes null once the sheet deletes itself after save or cancel.
 */
#include "RulesTab.h"

#include "RuleEditorSheet.h"
#include "SettingsModel.h"

#include "Legibility.h"

#include "TarvoCore/L10n.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSet>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tarvo {

namespace {

// columnCount sizes both the table and the per-row text array in refresh, so any new column must
// be listed before it.
enum Column { typeColumn, intoColumn, deliverColumn, optionsColumn, columnCount };

} // namespace

// Joins only the parts that apply, so an enabled non-image rule with no rename gives an empty
// string. Example: maxPixels 2000, quality 0.85, no rename and enabled gives "2000px, 85%".
QString RulesTab::options(const Rule& rule) {
    QStringList parts;
    if (const auto* image = std::get_if<Delivery::Image>(&rule.deliver.value)) {
        if (image->options.maxPixels)
            parts << QStringLiteral("%1px").arg(*image->options.maxPixels);
        // Quality is a 0–1 fraction and is truncated, not rounded: 0.855 shows as 85%.
        parts << QStringLiteral("%1%").arg(
            static_cast<qint64>(std::trunc(image->options.quality * 100)));
    }
    if (rule.rename)
        parts << *rule.rename;
    if (!rule.enabled)
        parts << QStringLiteral("off");
    return parts.join(QStringLiteral(", "));
}

// Any format other than PNG shows as JPG; every non-image delivery falls back to its badge text.
QString RulesTab::deliverText(const Delivery& delivery) {
    if (const auto* image = std::get_if<Delivery::Image>(&delivery.value))
        return image->options.format == ImageFormat::png ? QStringLiteral("PNG")
                                                         : QStringLiteral("JPG");
    return delivery.badgeText();
}

RulesTab::RulesTab(SettingsModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("rulesTab"));
    auto* page = new QVBoxLayout(this);
    page->setSpacing(0);
    m_table = new QTableWidget(0, columnCount);
    m_table->setObjectName(QStringLiteral("rulesTable"));
    m_table->setHorizontalHeaderLabels({L10n::rulesColumnType(), L10n::rulesColumnInto(),
                                        L10n::rulesColumnDeliver(), L10n::rulesColumnOptions()});
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Cells are never edited in place; every change goes through the editor sheet and the model.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    // Tab moves on to the buttons and the rest of the window, as from any
    // other list; the arrows move between rules.
    m_table->setTabKeyNavigation(false);
    // The filter sees Enter and Return before the table's own key handling; see eventFilter.
    m_table->installEventFilter(this);
    page->addWidget(m_table, 1);

    // Parented to the viewport so it lies over the empty table; refresh sizes it to the viewport
    // and shows it only when there are no rules.
    m_empty = new QLabel(L10n::rulesEmpty(), m_table->viewport());
    m_empty->setObjectName(QStringLiteral("rulesEmpty"));
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    m_empty->setAlignment(Qt::AlignCenter);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 6, 6, 6);
    buttons->setSpacing(0);
    m_add = new QToolButton;
    m_add->setObjectName(QStringLiteral("addRule"));
    m_add->setAutoRaise(true);
    m_add->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    m_add->setText(QStringLiteral("+"));
    m_add->setAccessibleName(L10n::rulesAdd());
    m_add->setToolTip(L10n::rulesAdd());
    m_remove = new QToolButton;
    m_remove->setObjectName(QStringLiteral("removeRule"));
    m_remove->setAutoRaise(true);
    m_remove->setIcon(QIcon::fromTheme(QStringLiteral("list-remove")));
    m_remove->setText(QStringLiteral("−"));
    m_remove->setAccessibleName(L10n::rulesRemove());
    m_remove->setToolTip(L10n::rulesRemove());
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    page->addLayout(buttons);

    // The table is not touched here: the model stores the new rule, and its rulesWritten signal
    // triggers refresh.
    connect(m_add, &QToolButton::clicked, this, [this] { m_model.addRule(); });
    connect(m_remove, &QToolButton::clicked, this, &RulesTab::removeSelected);
    // Remove is enabled only while a row is selected. refresh blocks the table's signals, so it
    // sets this state itself at the end.
    connect(m_table, &QTableWidget::itemSelectionChanged, this,
            [this] { m_remove->setEnabled(m_table->selectionModel()->hasSelection()); });
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { edit(row); });
    connect(&model, &SettingsModel::rulesWritten, this, &RulesTab::refresh);
    refresh();
}

// Plain Enter or Return with a current row opens that rule's editor and is consumed; with a
// modifier, or with no current row, the key goes on as usual.
bool RulesTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier && m_table->currentRow() >= 0) {
            edit(m_table->currentRow());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RulesTab::refresh() {
    // The selection is kept by rule, across the rows being built again.
    QSet<QUuid> selected;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        selected.insert(m_table->item(index.row(), 0)->data(Qt::UserRole).toUuid());

    const std::vector<Rule>& rules = m_model.rules();
    // Blocks itemSelectionChanged while rows are rebuilt and reselected, which is why the remove
    // button is updated once at the end.
    const QSignalBlocker block(m_table);
    m_table->clearSelection();
    m_table->setRowCount(static_cast<int>(rules.size()));
    const QFont optionsFont = [] {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // The options column uses the system fixed font at 11/13 of its size, so 13 pt becomes 11
        // pt.
        font.setPointSizeF(font.pointSizeF() * 11.0 / 13.0);
        return font;
    }();
    // Dimmed, yet still read easily on the table's background.
    const QColor dimmedText = Legibility::legibleOn(palette().color(QPalette::PlaceholderText),
                                                    m_table->palette().color(QPalette::Base));
    for (int row = 0; row < static_cast<int>(rules.size()); ++row) {
        const Rule& rule = rules[static_cast<size_t>(row)];
        const QString texts[columnCount] = {L10n::sourceType(rawValue(rule.sourceType)),
                                            rule.destination.displayName(),
                                            deliverText(rule.deliver), options(rule)};
        for (int column = 0; column < columnCount; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            item->setData(Qt::UserRole, rule.id);
            // The options text is always dimmed; a disabled rule dims every cell of its row.
            const bool dimmed = column == optionsColumn || !rule.enabled;
            if (dimmed)
                item->setForeground(dimmedText);
            if (column == optionsColumn)
                item->setFont(optionsFont);
            m_table->setItem(row, column, item);
        }
        // Reselects by id, so a rule that moved rows stays selected and one that was removed drops
        // out of the selection.
        if (selected.contains(rule.id))
            m_table->selectRow(row);
    }
    m_empty->setVisible(rules.empty());
    m_empty->resize(m_table->viewport()->size());
    m_remove->setEnabled(m_table->selectionModel()->hasSelection());
}

// Ids are gathered before clearSelection, which would otherwise empty selectedRows. With nothing
// selected nothing is written; otherwise the table is rebuilt through rulesWritten.
void RulesTab::removeSelected() {
    QSet<QUuid> ids;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        ids.insert(m_table->item(index.row(), 0)->data(Qt::UserRole).toUuid());
    if (ids.isEmpty())
        return;
    m_table->clearSelection();
    m_model.removeRules(ids);
}

// Returns at once while an editor is open. The rule opened is the first in stored order among the
// selected rows and `row`: double-clicking row 3 with rows 1 and 3 selected opens row 1's rule. A
// row without a cell and an empty selection open nothing.
void RulesTab::edit(int row) {
    if (m_editor)
        return;
    QSet<QUuid> activated;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        activated.insert(m_table->item(index.row(), 0)->data(Qt::UserRole).toUuid());
    if (QTableWidgetItem* item = m_table->item(row, 0))
        activated.insert(item->data(Qt::UserRole).toUuid());
    const std::vector<Rule>& rules = m_model.rules();
    const auto first = std::find_if(rules.begin(), rules.end(),
                                    [&](const Rule& rule) { return activated.contains(rule.id); });
    if (first == rules.end())
        return;

    // The sheet is parented to the window, not to this tab. Once deleteLater has run, m_editor
    // reads null and edit can open a sheet again.
    m_editor = new RuleEditorSheet(*first, window());
    RuleEditorSheet* editor = m_editor;
    editor->onSave = [this, editor](const Rule& rule) {
        // When the model cannot write the rule, the sheet stays open with the user's edits and
        // shows an error.
        if (!m_model.updateRule(rule)) {
            editor->showError(L10n::rulesSaveFailed());
            return;
        }
        editor->dismiss();
        editor->deleteLater();
    };
    editor->onCancel = [editor] {
        editor->dismiss();
        editor->deleteLater();
    };
    editor->show();
}

} // namespace tarvo
