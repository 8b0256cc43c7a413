/*
 * Sits between a document and a Qt table view. Reads go straight to the document's card values,
 * while bounds and columns come from a snapshot that changes only inside Qt's begin/end calls. An
 * edit passes through the column's formatter and into the document, or is refused with a message.
 * Changes come back as observer notices in pairs: the "about to" notice opens a Qt change, the
 * second one takes the new column list, renumbers the selected columns and closes it. Between the
 * two reset notices, the other row and column notices are ignored.
 */
#include "cardstablemodel.h"

#include "fonttextmeasurer.h"
#include "pasteboardmime.h"

#include "document/registerdocument.h"
#include "exchange/documentexchange.h"
#include "exchange/pasteboardcontents.h"
#include "views/formatters/formatter.h"
#include "views/valueformats.h"

#include <QApplication>
#include <QMimeData>
#include <QPalette>

#include <algorithm>

namespace registers {

namespace {
// Natural counts as left here. The vertical centre is part of each result because a role value
// replaces the view's whole alignment, not just its horizontal half.
Qt::Alignment qtAlignment(TextAlignment alignment)
{
    switch (alignment) {
    case TextAlignment::Right:
        return Qt::AlignRight | Qt::AlignVCenter;
    case TextAlignment::Center:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case TextAlignment::Justified:
        return Qt::AlignJustify | Qt::AlignVCenter;
    case TextAlignment::Left:
    case TextAlignment::Natural:
        break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}
} // namespace

// Takes the row count, revision and columns in one go, so the first notice has a consistent state
// to compare with. The document is not owned and must outlive the model, whose destructor still
// calls it.
CardsTableModel::CardsTableModel(RegisterDocument &document, QObject *parent)
    : QAbstractTableModel(parent)
    , m_document(&document)
    , m_rowCount(document.numberOfRows())
    , m_shownRevision(document.visibleCardsRevision())
    , m_columns(document.columns())
{
    rebuildFonts();
    m_document->addObserver(this);
}

CardsTableModel::~CardsTableModel()
{
    m_document->removeObserver(this);
}

int CardsTableModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children: a valid parent must give 0, as Qt expects of a flat table.
    return parent.isValid() ? 0 : m_rowCount;
}

int CardsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

ColumnPtr CardsTableModel::columnAt(int index) const
{
    // Any index is allowed, such as the -1 of "no section"; outside the list the result is a null
    // pointer, which callers test for.
    return index >= 0 && index < m_columns.size() ? m_columns.at(index) : ColumnPtr();
}

QString CardsTableModel::displayText(const Column &column, const PlistValue &value) const
{
    if (const auto &formatter = column.formatter()) {
        // A formatter that has no text for a value shows an empty cell.
        return formatter->stringForObjectValue(value).value_or(QString());
    }
    return RegisterCard::stringForValue(value);
}

QVariant CardsTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= m_columns.size() || index.row() >= m_rowCount)
        return QVariant();
    const Column &column = *m_columns.at(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return displayText(column, m_document->cardValue(index.row(), column.identifier()));
    case Qt::EditRole:
        return editingText(column, m_document->cardValue(index.row(), column.identifier()));
    case Qt::TextAlignmentRole:
        return int(qtAlignment(column.alignment()));
    case Qt::FontRole: {
        auto it = m_fonts.constFind(&column);
        // No entry means the column sets no font; the empty variant lets the view use its own.
        return it != m_fonts.constEnd() ? QVariant(*it) : QVariant();
    }
    case Qt::AccessibleDescriptionRole:
        // The rows have no visible header; a screen reader says where the cell is.
        return tr("Row %1, %2").arg(index.row() + 1).arg(column.title());
    case Qt::BackgroundRole:
        if (m_selectedColumns.contains(index.column())) {
            // A tint of the highlight over the base keeps the cell's text readable on dark and
            // light palettes alike (a lightened highlight is too bright under light text).
            const QPalette palette = QApplication::palette();
            const QColor base = palette.color(QPalette::Base);
            const QColor highlight = palette.color(QPalette::Highlight);
            constexpr double tint = 0.3;
            // Each channel goes 30% of the way from base to highlight: a base of 1.0 and a
            // highlight of 0.2 give 1.0 - 0.8 * 0.3 = 0.76.
            return QColor::fromRgbF(float(base.redF() + (highlight.redF() - base.redF()) * tint),
                                    float(base.greenF() + (highlight.greenF() - base.greenF()) * tint),
                                    float(base.blueF() + (highlight.blueF() - base.blueF()) * tint));
        }
        return QVariant();
    default:
        return QVariant();
    }
}

// Returns true also when nothing had to change, and false after a refusal, which editRejected
// announces first. It emits no dataChanged itself; the observer callbacks do that for changed
// values.
bool CardsTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.column() >= m_columns.size())
        return false;
    const ColumnPtr column = m_columns.at(index.column());
    // Read before anything is stored: it decides whether the text was touched at all, and the
    // formatter gets it as the value being replaced.
    const PlistValue current = m_document->cardValue(index.row(), column->identifier());
    const QString typed = value.toString();
    // The editor's text leaves out what the column does not show (the date of a time, seconds,
    // decimals of an integer column) or cannot show (a text in a number column): committing it
    // as it was given must not change the value, nor record a step.
    if (typed == editingText(*column, current))
        return true;
    PlistValue stored;
    if (const auto &formatter = column->formatter()) {
        QString error;
        if (!formatter->getObjectValueReplacing(&stored, typed, current, &error)) {
            emit editRejected(rejectionMessage(*column, typed));
            return false;
        }
    } else {
        // A text column stores what was typed, the empty text included.
        stored = PlistValue::text(typed);
    }
    m_document->setCardValue(index.row(), column->identifier(), stored);
    return true;
}

// Serves both the editor's starting text and the comparison in setData. The two must stay the same
// function, or an untouched editor would look like an edit.
QString CardsTableModel::editingText(const Column &column, const PlistValue &value) const
{
    if (const auto &formatter = column.formatter())
        return formatter->editingStringForObjectValue(value).value_or(QString());
    return RegisterCard::stringForValue(value);
}

// Call it only for a column with a formatter when its kind is a date or number, since the example
// is made by that formatter; setData calls it from its formatter branch.
QString CardsTableModel::rejectionMessage(const Column &column, const QString &typed) const
{
    // 40 characters are shown whole; 41 become the first 40 and an ellipsis, which keeps the
    // status message short.
    const QString shown = typed.size() > 40 ? typed.left(40) + QChar(0x2026) : typed;
    const int kind = ValueFormats::formatInColumn(column);
    if (ValueFormats::isDateKind(kind) || ValueFormats::isNumberKind(kind)) {
        // An example in the column's own format says more than the name of the format.
        const PlistValue sample = ValueFormats::isDateKind(kind)
            ? PlistValue::date(QDateTime::currentDateTimeUtc())
            : PlistValue::real(kind == IntegerKind ? 1234 : 1234.5);
        const QString example = column.formatter()->stringForObjectValue(sample).value_or(QString());
        // Both texts go in with one arg call, so a "%2" that the user typed is not taken for a
        // placeholder.
        return ValueFormats::isDateKind(kind) ? tr("“%1” is not a date like “%2”.").arg(shown, example)
                                              : tr("“%1” is not a number like “%2”.").arg(shown, example);
    }
    return tr("“%1” could not be read in this column's format.").arg(shown);
}

Qt::ItemFlags CardsTableModel::flags(const QModelIndex &index) const
{
    // The invalid index stands for the space outside the cells, so cards can be dropped below the
    // last row or on an empty table.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (const ColumnPtr column = columnAt(index.column()); column && column->isEditable())
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant CardsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) {
        if (role == Qt::DisplayRole)
            return section + 1;
        return QVariant();
    }
    const ColumnPtr column = columnAt(section);
    if (!column)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return column->title();
    case Qt::ToolTipRole:
        // The key is not always the title; the tip tells which property the column shows.
        return column->identifier() == column->title() ? QVariant() : QVariant(column->identifier());
    case Qt::TextAlignmentRole:
        return int(qtAlignment(column->headerAlignment()));
    case indicatorImageRole:
        return column->indicatorImage();
    case columnSelectedRole:
        return m_selectedColumns.contains(section);
    default:
        return QVariant();
    }
}

QStringList CardsTableModel::mimeTypes() const
{
    QStringList types;
    for (PasteboardContents::Type t : PasteboardContents::kReadingOrder)
        types.append(PasteboardContents::mimeType(t));
    return types;
}

QMimeData *CardsTableModel::mimeData(const QModelIndexList &indexes) const
{
    QList<int> rows;
    for (const QModelIndex &index : indexes)
        if (index.isValid())
            rows.append(index.row());
    // A selected row arrives once per cell, and unique drops only neighbours, hence the sort: 4,
    // 4, 1, 1 becomes 1, 4. The cards are thus copied in table order, whatever order they were
    // selected in.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return PasteboardMime::toMimeData(DocumentExchange::copyRows(*m_document, rows));
}

bool CardsTableModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int, const QModelIndex &) const
{
    return action == Qt::CopyAction && PasteboardMime::offersCards(data);
}

// Inserts nothing itself: the receiver of cardsDropped adds the cards, and the new rows come back
// through the document's notices.
bool CardsTableModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                   const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // Where the cards land follows from the sorting; the drop position plays no part.
    emit cardsDropped(data);
    return true;
}

void CardsTableModel::setSelectedColumns(const QSet<int> &columns)
{
    if (columns == m_selectedColumns)
        return;
    // Old and new selection together, so that columns losing the tint are redrawn too: going from
    // {1, 2} to {2, 3} touches 1, 2 and 3.
    QSet<int> touched = m_selectedColumns;
    touched.unite(columns);
    // Set before the signals, because views answer them by asking for the colours again.
    m_selectedColumns = columns;
    for (int c : std::as_const(touched)) {
        if (c >= m_columns.size())
            continue;
        emit headerDataChanged(Qt::Horizontal, c, c);
        if (m_rowCount > 0)
            emit dataChanged(index(0, c), index(m_rowCount - 1, c), {Qt::BackgroundRole});
    }
}

void CardsTableModel::columnAboutToBeMoved(int from, int to)
{
    if (m_resetting)
        return;
    // Qt wants the place before which the column goes, counted before the move: from 1 to 3 is
    // passed as 4, from 3 to 1 stays 1.
    beginMoveColumns(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
}

void CardsTableModel::columnMoved(int from, int to)
{
    if (m_resetting)
        return;
    m_columns = m_document->columns();
    // Selected columns are remembered by index; they follow the moved column.
    QSet<int> selected;
    // Moving 1 to 3 turns a selected 1 into 3, 2 into 1 and 3 into 2; columns outside that span
    // keep their index. The fonts need no such step, being keyed by column and not by position.
    for (int c : std::as_const(m_selectedColumns)) {
        int n = c;
        if (c == from)
            n = to;
        else if (from < to && c > from && c <= to)
            n = c - 1;
        else if (to < from && c >= to && c < from)
            n = c + 1;
        selected.insert(n);
    }
    m_selectedColumns = selected;
    endMoveColumns();
    emit columnsChanged();
}

void CardsTableModel::columnChanged(int index)
{
    if (m_resetting || index < 0 || index >= m_columns.size())
        return;
    // Must precede the signals: the table view recomputes its row height on headerDataChanged and
    // reads these fonts for it.
    rebuildFonts();
    emit headerDataChanged(Qt::Horizontal, index, index);
    if (m_rowCount > 0)
        emit dataChanged(this->index(0, index), this->index(m_rowCount - 1, index));
}

// The keys are plain pointers that keep nothing alive, so the table is rebuilt from m_columns
// whenever columns are added, removed or reset.
void CardsTableModel::rebuildFonts()
{
    m_fonts.clear();
    for (const ColumnPtr &column : std::as_const(m_columns))
        if (!column->fontName().isEmpty() || column->fontSize() > 0)
            m_fonts.insert(column.get(), FontTextMeasurer::columnFont(*column));
}

void CardsTableModel::visibleCardsReset()
{
    if (m_resetting)
        return;
    // Rows keep their indexes across a recompute, as the selection does: only the rows past the
    // new end go, or new ones come at the end; every remaining cell is drawn again.
    const int newCount = m_document->numberOfRows();
    // The count alone would not do, as other cards may fill the same number of rows.
    const quint64 revision = m_document->visibleCardsRevision();
    if (revision == m_shownRevision && newCount == m_rowCount) {
        // A filter text that left the same cards: every row shows what it showed.
        emit rowsRefreshed();
        return;
    }
    m_shownRevision = revision;
    // While this is set, the view does not report selection changes as the user's; otherwise rows
    // dropping off the end would overwrite the document's selection.
    m_refreshingRows = true;
    if (newCount < m_rowCount) {
        // From 10 rows to 7, rows 7 to 9 go; from 7 to 10, rows 7 to 9 come. The count changes
        // between begin and end, as Qt requires.
        beginRemoveRows(QModelIndex(), newCount, m_rowCount - 1);
        m_rowCount = newCount;
        endRemoveRows();
    } else if (newCount > m_rowCount) {
        beginInsertRows(QModelIndex(), m_rowCount, newCount - 1);
        m_rowCount = newCount;
        endInsertRows();
    }
    m_refreshingRows = false;
    if (m_rowCount > 0 && !m_columns.isEmpty())
        emit dataChanged(index(0, 0), index(m_rowCount - 1, int(m_columns.size()) - 1));
    // Comes last, since the view lays itself out at once on this signal.
    emit rowsRefreshed();
}

void CardsTableModel::columnAboutToBeInserted(int index)
{
    if (m_resetting)
        return;
    // Qt needs a position within the list: 9 in a table of 4 columns is announced as 4, an append.
    const int at = std::clamp(index, 0, int(m_columns.size()));
    beginInsertColumns(QModelIndex(), at, at);
}

void CardsTableModel::columnInserted(int index)
{
    if (m_resetting)
        return;
    m_columns = m_document->columns();
    QSet<int> selected;
    // Inserting at 1 turns a selection of {0, 1, 2} into {0, 2, 3}; the new column starts
    // unselected.
    for (int c : std::as_const(m_selectedColumns))
        selected.insert(c >= index ? c + 1 : c);
    m_selectedColumns = selected;
    // Done before endInsertColumns, whose signal makes the view measure row heights with these
    // fonts.
    rebuildFonts();
    endInsertColumns();
    emit columnsChanged();
}

void CardsTableModel::columnAboutToBeRemoved(int index)
{
    if (m_resetting)
        return;
    beginRemoveColumns(QModelIndex(), index, index);
}

void CardsTableModel::columnRemoved(int index)
{
    if (m_resetting)
        return;
    m_columns = m_document->columns();
    QSet<int> selected;
    // Removing 1 turns {0, 1, 3} into {0, 2}: the removed column leaves the selection and later
    // ones move down.
    for (int c : std::as_const(m_selectedColumns)) {
        if (c != index)
            selected.insert(c > index ? c - 1 : c);
    }
    m_selectedColumns = selected;
    rebuildFonts();
    endRemoveColumns();
    emit columnsChanged();
}

void CardsTableModel::columnsAboutToReset()
{
    // Set before the reset begins, so that no notice opens a row or column change inside it.
    // columnsReset must follow, or the model stays deaf to those notices.
    m_resetting = true;
    beginResetModel();
}

void CardsTableModel::columnsReset()
{
    m_columns = m_document->columns();
    m_rowCount = m_document->numberOfRows();
    m_shownRevision = m_document->visibleCardsRevision();
    // The remembered indexes may now mean other columns, so none is carried over.
    m_selectedColumns.clear();
    rebuildFonts();
    endResetModel();
    // Cleared only after endResetModel, so notices raised by slots of the reset signal are still
    // ignored.
    m_resetting = false;
    emit columnsChanged();
    emit rowsRefreshed();
}

void CardsTableModel::sortIndicatorChanged()
{
    // Every section is redrawn, because one may lose its image as another gains it.
    if (!m_columns.isEmpty())
        emit headerDataChanged(Qt::Horizontal, 0, int(m_columns.size()) - 1);
}

} // namespace registers
