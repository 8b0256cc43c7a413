/*
 * Builds the inspector table with six summary labels below it and keeps both in step with the
 * document. The model announces a finished refresh, and the panel then restores the current row,
 * fits the row heights and copies the summary texts into the labels. In the other direction, a
 * change of current row in the table is passed to the document, whose summary texts follow that
 * row. Row heights are also fitted again when the value column changes width or the table changes
 * font or style.
 */
#include "inspectorpanel.h"

#include "wholetextdelegate.h"

#include "inspectormodel.h"

#include "document/registerdocument.h"

#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QTableView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

#include <algorithm>

#include <cmath>

namespace registers {

// The document is held by reference, and the model, a child of this panel, unregisters from it
// when destroyed, so the document must outlive the panel.
InspectorPanel::InspectorPanel(RegisterDocument &document, QWidget *parent)
    : QWidget(parent)
    , m_document(document)
    , m_model(new InspectorModel(document, this))
    , m_table(new QTableView(this))
    , m_sum(new QLabel(this))
    , m_average(new QLabel(this))
    , m_count(new QLabel(this))
    , m_minimum(new QLabel(this))
    , m_maximum(new QLabel(this))
    , m_ignored(new QLabel(this))
{
    m_table->setObjectName(QStringLiteral("inspectorTable"));
    m_sum->setObjectName(QStringLiteral("sumField"));
    m_average->setObjectName(QStringLiteral("avgField"));
    m_count->setObjectName(QStringLiteral("countField"));
    m_minimum->setObjectName(QStringLiteral("minField"));
    m_maximum->setObjectName(QStringLiteral("maxField"));
    m_ignored->setObjectName(QStringLiteral("ignoredField"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new WholeTextDelegate(m_table));
    m_table->setAccessibleName(tr("Inspector"));
    m_table->setAccessibleDescription(tr("The properties of the selected cards, one a row: key and value"));
    m_sum->setAccessibleName(tr("Sum"));
    m_average->setAccessibleName(tr("Average"));
    m_count->setAccessibleName(tr("Count"));
    m_minimum->setAccessibleName(tr("Min"));
    m_maximum->setAccessibleName(tr("Max"));
    m_ignored->setAccessibleName(tr("Values ignored"));
    // A long formatted date or number is cut rather than widening the drawer.
    for (QLabel *field : {m_sum, m_average, m_count, m_minimum, m_maximum, m_ignored}) {
        field->setTextInteractionFlags(Qt::TextSelectableByMouse);
        field->setMinimumWidth(0);
        field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    m_table->setWordWrap(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                             | QAbstractItemView::AnyKeyPressed);
    m_table->verticalHeader()->hide();
    // Interactive mode lets the heights set by updateRowHeights() stand; a mode that sizes to
    // contents would replace them with its own.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->verticalHeader()->setMinimumSectionSize(baseLineHeight);
    m_table->installEventFilter(this);
    // The value column is the last one, so it takes the width left over and changes with the
    // drawer, which leads to the sectionResized handler below.
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->resizeSection(InspectorModel::KeyColumn, 100);
    m_table->setAlternatingRowColors(true);

    auto *fields = new QGridLayout;
    fields->addWidget(m_sum, 0, 0);
    fields->addWidget(m_average, 0, 1);
    fields->addWidget(m_minimum, 1, 0);
    fields->addWidget(m_maximum, 1, 1);
    fields->addWidget(m_count, 2, 0);
    fields->addWidget(m_ignored, 2, 1);
    fields->setColumnStretch(0, 1);
    fields->setColumnStretch(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_table, 1);
    layout->addLayout(fields);

    // The connection has to come after setModel(), which gives the table a new selection model. A
    // row of -1 tells the document that no row is current.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                m_document.setInspectorSelectedRow(current.isValid() ? current.row() : -1);
            });
    // Texts wrap at the value column's width, so resizing the key column by itself needs no new
    // heights.
    connect(m_table->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical) {
        if (logical == InspectorModel::ValueColumn)
            updateRowHeights();
    });
    // The model emits this after its rows are inserted, moved and removed, so reload() can rely on
    // its row count.
    connect(m_model, &InspectorModel::reverted, this, &InspectorPanel::reload);
}

void InspectorPanel::reload()
{
    // The selected inspector row survives a reload: it names the key that is summed. When its
    // key moved to another row, the current cell went along and the document follows it.
    const QModelIndex current = m_table->currentIndex();
    if (current.isValid() && current.row() != m_document.inspectorSelectedRow()) {
        m_document.setInspectorSelectedRow(current.row()); // asks for the sums of that key
    }
    const int row = m_document.inspectorSelectedRow();
    // An invalid current index has row -1, so this also restores the document's row in a table
    // without a current cell. Signals are blocked to keep the handler from writing back the row
    // just read.
    if (row >= 0 && row < m_model->rowCount() && current.row() != row) {
        const QSignalBlocker blocker(m_table->selectionModel());
        m_table->selectionModel()->setCurrentIndex(m_model->index(row, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    updateRowHeights();
    m_sum->setText(m_document.sumText());
    m_average->setText(m_document.averageText());
    const InspectorState::Summary &summary = m_document.inspectorSummary();
    m_count->setText(summary.countText);
    m_minimum->setText(summary.minimumText);
    m_maximum->setText(summary.maximumText);
    m_ignored->setText(summary.ignoredText);
    // The texts may be cut; the whole of each is in its tool tip.
    for (QLabel *field : {m_sum, m_average, m_count, m_minimum, m_maximum, m_ignored})
        field->setToolTip(field->text());
}

bool InspectorPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        updateRowHeights();
    // Delete on a row of the inspector is meant for that row: it removes its property from the
    // selected cards, as an emptied value does. Left to the window, the key deleted the cards.
    if (watched == m_table && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Delete)) {
        // Accepting the ShortcutOverride makes Qt deliver the key as an ordinary KeyPress instead
        // of triggering a shortcut. Only that KeyPress edits the value, so one keystroke acts
        // once; it is consumed even when no row is current.
        event->accept();
        const QModelIndex current = m_table->currentIndex();
        if (event->type() == QEvent::KeyPress && current.isValid())
            m_model->setData(m_model->index(current.row(), InspectorModel::ValueColumn), QString(), Qt::EditRole);
        return event->type() == QEvent::KeyPress;
    }
    return QWidget::eventFilter(watched, event);
}

// Asks the style how tall a one-line cell is, using a sample with an accented capital and a
// descender. The result is never below baseLineHeight or the font's height plus 2: a font 20 high
// gives at least 22.
int InspectorPanel::lineHeight() const
{
    QStyleOptionViewItem option;
    option.initFrom(m_table);
    option.font = m_table->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("\u00c9g");
    const int styled = m_table->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), m_table).height();
    return std::max({baseLineHeight, styled, option.fontMetrics.height() + 2});
}

void InspectorPanel::updateRowHeights()
{
    const double width = m_table->horizontalHeader()->sectionSize(InspectorModel::ValueColumn);
    const QFont font = m_table->font();
    // QFont reports -1 when its size was set in pixels; the document then gets 0.
    const double size = font.pointSizeF() > 0 ? font.pointSizeF() : 0;
    // The document counts the wrapped lines in steps of the least line height; a larger font
    // makes each line, the first with the cell's margins, taller.
    const int firstLine = lineHeight();
    const int nextLines = std::max(baseLineHeight, QFontMetrics(font).lineSpacing());
    m_table->verticalHeader()->setMinimumSectionSize(std::min(baseLineHeight, firstLine));
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const double height = m_document.inspectorRowHeight(row, width, font.family(), size);
        // Turns the document's height back into a line count, at least one. With a height of 45
        // this is 45 / 15 = 3 lines; if the first line needs 22 and later ones 18, the row becomes
        // 22 + 2 * 18 = 58. The larger of the two heights is used, so a row never ends up lower
        // than the document asked for.
        const int lines = std::max(1, int(std::lround(height / baseLineHeight)));
        const int fitted = firstLine + (lines - 1) * nextLines;
        m_table->verticalHeader()->resizeSection(row, std::max(int(std::ceil(height)), fitted));
    }
}

} // namespace registers
