#include "cardstableview.h"

#include "wholetextdelegate.h"

#include "cardsheaderview.h"
#include "cardstablemodel.h"

#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <utility>

namespace registers {

namespace {

// Its editors take a text of any length (see WholeTextDelegate).
class CellDelegate : public WholeTextDelegate
{
public:
    using WholeTextDelegate::WholeTextDelegate;

    // A cell of one line of text, the usual one, is drawn without the style's text layout: the
    // style draws the background, the selection and the focus, and the text goes straight to
    // the painter, cut with an ellipsis where it is too wide. Others are drawn by the style.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const auto plain = [](const QString &text) {
            for (QChar c : text) {
                const char16_t u = c.unicode();
                if (u == u'\n' || u == u'\r' || u == QChar::LineSeparator || u == QChar::ParagraphSeparator
                    || u == u'\t')
                    return false;
            }
            return true;
        };
        if (opt.features & (QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator)
            || opt.direction != Qt::LeftToRight || !plain(opt.text)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        const QString text = std::exchange(opt.text, QString());
        opt.features &= ~QStyleOptionViewItem::HasDisplay;
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        if (text.isEmpty())
            return;
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect box = opt.rect.adjusted(margin, 0, -margin, 0);
        const QFontMetrics &metrics = opt.fontMetrics;
        QString shown = text;
        int width = metrics.horizontalAdvance(shown);
        if (width > box.width()) {
            shown = metrics.elidedText(text, opt.textElideMode, box.width());
            width = metrics.horizontalAdvance(shown);
        }
        const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
            : (opt.state & QStyle::State_Active)                                ? QPalette::Normal
                                                                                : QPalette::Inactive;
        painter->save();
        painter->setClipRect(box, Qt::IntersectClip);
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(
            group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
        const Qt::Alignment horizontal =
            QStyle::visualAlignment(opt.direction, opt.displayAlignment) & Qt::AlignHorizontal_Mask;
        int x = box.left();
        if (horizontal & Qt::AlignRight)
            x = box.right() + 1 - width;
        else if (horizontal & Qt::AlignHCenter)
            x = box.left() + (box.width() - width) / 2;
        const int y = box.top() + (box.height() - metrics.height()) / 2 + metrics.ascent();
        painter->drawText(QPoint(x, y), shown);
        painter->restore();
    }
};

} // namespace

CardsTableView::CardsTableView(QWidget *parent)
    : QTableView(parent)
    , m_header(new CardsHeaderView(this))
{
    setHorizontalHeader(m_header);
    setAccessibleName(tr("Cards"));
    setAccessibleDescription(tr("The cards of the register, one a row, their properties in columns"));
    setItemDelegate(new CellDelegate(this));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(fixedRowHeight);
    verticalHeader()->setDefaultSectionSize(fixedRowHeight);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setTypingEditsCells(false);
    setAlternatingRowColors(true);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setDropIndicatorShown(false);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    m_header->setMinimumSectionSize(30);
    m_header->setMaximumSectionSize(400);
    m_header->setStretchLastSection(false);
    connect(m_header, &QHeaderView::sectionClicked, this, &CardsTableView::onHeaderClicked);
}

void CardsTableView::setTypingEditsCells(bool edits)
{
    m_typingEditsCells = edits;
    EditTriggers triggers = QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed;
    if (edits)
        triggers |= QAbstractItemView::AnyKeyPressed;
    setEditTriggers(triggers);
}

void CardsTableView::keyPressEvent(QKeyEvent *event)
{
    if (state() != EditingState && model()) {
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        // Return and Enter edit the current cell, as F2 does (the table's own answer to them
        // is to do nothing).
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
            QModelIndex index = currentIndex();
            if (!index.isValid() || !selectionModel()->isRowSelected(index.row())) {
                const QList<int> rows = selectedRowList();
                index = rows.isEmpty() ? QModelIndex() : model()->index(rows.first(), std::max(0, index.column()));
            }
            if (index.isValid() && beginEditing(index.row(), index.column())) {
                event->accept();
                return;
            }
        }
        // A letter is not an edit unless the user asked for that: it overwrote the cell when the
        // user meant to search. A blank keeps the table's meaning (it selects).
        const QString text = event->text();
        const bool typed = !text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace()
            && !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (typed && !m_typingEditsCells) {
            event->accept();
            emit textTypedWithoutEditing(text);
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void CardsTableView::setCardsModel(CardsTableModel *model)
{
    // The previous model may be gone already; the connection's handle is safe either way.
    disconnect(m_rejectedConnection);
    for (const QMetaObject::Connection &connection : std::as_const(m_fontConnections))
        disconnect(connection);
    m_fontConnections.clear();
    m_model = model;
    setModel(model);
    if (m_model) {
        m_rejectedConnection =
            connect(m_model, &CardsTableModel::editRejected, this, [this] { m_commitRejected = true; });
        // A column's font change comes with its header's change.
        m_fontConnections = {
            connect(m_model, &QAbstractItemModel::headerDataChanged, this, &CardsTableView::updateRowHeight),
            connect(m_model, &QAbstractItemModel::modelReset, this, &CardsTableView::updateRowHeight),
            connect(m_model, &QAbstractItemModel::columnsInserted, this, &CardsTableView::updateRowHeight),
            connect(m_model, &QAbstractItemModel::columnsRemoved, this, &CardsTableView::updateRowHeight),
            // Rows that came or went lay the view out at once rather than on a timer: a repaint
            // already asked for would otherwise be followed by a second one after the layout.
            connect(m_model, &CardsTableModel::rowsRefreshed, this, [this] { executeDelayedItemsLayout(); }),
        };
    }
    updateRowHeight();
}

int CardsTableView::cellHeight(const QFont &font) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.font = font;
    option.fontMetrics = QFontMetrics(font);
    option.features |= QStyleOptionViewItem::HasDisplay;
    // Capitals with accents and descenders: the full height of a line.
    option.text = QStringLiteral("\u00c9g");
    const int styled = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height();
    return std::max(styled, option.fontMetrics.height() + 2);
}

void CardsTableView::updateRowHeight()
{
    int height = std::max(int(fixedRowHeight), cellHeight(font()));
    if (m_model) {
        for (const QFont &columnFont : m_model->columnFonts())
            height = std::max(height, cellHeight(columnFont.resolve(font())));
    }
    if (verticalHeader()->defaultSectionSize() != height)
        verticalHeader()->setDefaultSectionSize(height);
}

void CardsTableView::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateRowHeight();
}

QList<int> CardsTableView::selectedRowList() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    const QItemSelection selection = selectionModel()->selection();
    for (const QItemSelectionRange &range : selection) {
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.append(r);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void CardsTableView::selectRows(const QList<int> &rows)
{
    if (!selectionModel() || !model())
        return;
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    QItemSelection selection;
    const int rowCount = model()->rowCount();
    const int lastColumn = model()->columnCount() - 1;
    if (lastColumn >= 0) {
        // Runs of consecutive rows become one range each.
        qsizetype i = 0;
        while (i < sorted.size()) {
            const int first = sorted.at(i);
            int last = first;
            while (i + 1 < sorted.size() && sorted.at(i + 1) <= last + 1) {
                last = std::max(last, sorted.at(i + 1));
                ++i;
            }
            ++i;
            if (first < 0 || first >= rowCount)
                continue;
            last = std::min(last, rowCount - 1);
            selection.select(model()->index(first, 0), model()->index(last, lastColumn));
        }
    }
    m_selectingProgrammatically = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_selectingProgrammatically = false;
}

void CardsTableView::setCurrentRow(int row, int column)
{
    if (!selectionModel() || !model())
        return;
    m_selectingProgrammatically = true;
    selectionModel()->setCurrentIndex(model()->index(row, column), QItemSelectionModel::NoUpdate);
    m_selectingProgrammatically = false;
}

bool CardsTableView::beginEditing(int row, int column)
{
    if (!model() || row < 0 || row >= model()->rowCount() || column < 0 || column >= model()->columnCount())
        return false;
    const QModelIndex index = model()->index(row, column);
    selectRows({row});
    if (m_model && m_model->document().selectedRows() != QList<int>{row})
        m_model->document().setSelectedRows({row});
    m_selectingProgrammatically = true;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    m_selectingProgrammatically = false;
    scrollTo(index);
    if (!edit(index, QAbstractItemView::AllEditTriggers, nullptr))
        return false;
    if (auto *lineEdit = qobject_cast<QLineEdit *>(indexWidget(index)))
        lineEdit->selectAll();
    return true;
}

QSet<int> CardsTableView::selectedColumnSet() const
{
    return m_model ? m_model->selectedColumns() : QSet<int>();
}

void CardsTableView::setSelectedColumns(const QSet<int> &columns)
{
    if (!m_model || columns == m_model->selectedColumns())
        return;
    m_model->setSelectedColumns(columns);
    emit columnSelectionChanged();
}

int CardsTableView::selectedColumnIndex() const
{
    const QSet<int> columns = selectedColumnSet();
    if (columns.isEmpty())
        return -1;
    if (currentIndex().isValid() && columns.contains(currentIndex().column()))
        return currentIndex().column();
    return *std::min_element(columns.cbegin(), columns.cend());
}

void CardsTableView::onHeaderClicked(int logicalIndex)
{
    QSet<int> columns = selectedColumnSet();
    const Qt::KeyboardModifiers modifiers = QApplication::keyboardModifiers();
    if (modifiers & Qt::ControlModifier) {
        if (columns.contains(logicalIndex))
            columns.remove(logicalIndex);
        else
            columns.insert(logicalIndex);
        m_columnAnchor = logicalIndex;
    } else if ((modifiers & Qt::ShiftModifier) && m_columnAnchor >= 0) {
        // A range in the order the user sees the headers.
        const int a = m_header->visualIndex(m_columnAnchor);
        const int b = m_header->visualIndex(logicalIndex);
        columns.clear();
        for (int v = std::min(a, b); v <= std::max(a, b); ++v)
            columns.insert(m_header->logicalIndex(v));
    } else {
        columns = {logicalIndex};
        m_columnAnchor = logicalIndex;
    }
    // A column selection replaces the row selection, as the two never mix.
    if (!selectedRowList().isEmpty()) {
        clearSelection();
    }
    setSelectedColumns(columns);
    emit headerClicked(logicalIndex);
}

void CardsTableView::commitData(QWidget *editor)
{
    // What the edit was about, taken before the value is stored and the cards move.
    if (m_model && currentIndex().isValid()) {
        m_edited = m_model->document().beginEndOfEdit(currentIndex().row());
        m_haveEdited = true;
    }
    m_commitRejected = false;
    QTableView::commitData(editor);
}

bool CardsTableView::commitEdit()
{
    if (state() != EditingState)
        return true;
    QWidget *editor = indexWidget(currentIndex());
    if (!editor) {
        // Not on the current cell: moving the focus ends whatever edit is open.
        setFocus();
        return state() != EditingState;
    }
    commitData(editor);
    if (std::exchange(m_commitRejected, false)) {
        m_haveEdited = false;
        return false;
    }
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

void CardsTableView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (std::exchange(m_commitRejected, false) && hint != QAbstractItemDelegate::NoHint
        && hint != QAbstractItemDelegate::RevertModelCache) {
        // Enter or Tab on a text the column could not read: the editor stays with the text, so
        // that the user can mend it (Escape gives up). Losing focus still ends the edit.
        m_haveEdited = false;
        editor->setFocus();
        return;
    }
    QTableView::closeEditor(editor, hint);
    if (!m_haveEdited || !m_model)
        return;
    m_haveEdited = false;
    const RegisterDocument::EditedCard edited = m_edited;
    m_edited = {};
    int editedRow = -1;
    int editedColumn = -1;
    if (state() == EditingState && currentIndex().isValid()) {
        editedRow = currentIndex().row();
        editedColumn = currentIndex().column();
    }
    const std::optional<int> row = m_model->document().rowToContinueEditing(edited, editedRow, editedColumn);
    if (!row)
        return;
    // The editor that the table opened shows another card now; edit the card where it went.
    if (QWidget *opened = indexWidget(currentIndex()))
        QTableView::closeEditor(opened, QAbstractItemDelegate::NoHint);
    beginEditing(*row, editedColumn);
}

void CardsTableView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTableView::selectionChanged(selected, deselected);
    // Rows removed at the end drop out of the selection; the document's selection, which
    // follows its cards, is put back once the rows are current.
    if (m_selectingProgrammatically || (m_model && m_model->isRefreshingRows()))
        return;
    if (!selected.isEmpty() && m_model && !m_model->selectedColumns().isEmpty())
        setSelectedColumns({});
    emit rowSelectionChanged();
}

void CardsTableView::mousePressEvent(QMouseEvent *event)
{
    m_pressPosition = event->position().toPoint();
    QTableView::mousePressEvent(event);
}

void CardsTableView::startDrag(Qt::DropActions)
{
    // A vertical drag extends the selection; rows are dragged out with a sideways motion.
    const QPoint delta = viewport()->mapFromGlobal(QCursor::pos()) - m_pressPosition;
    if (std::abs(delta.y()) > std::abs(delta.x()))
        return;
    // Cards leave a table as copies, wherever they are dropped.
    QTableView::startDrag(Qt::CopyAction);
}

} // namespace registers
