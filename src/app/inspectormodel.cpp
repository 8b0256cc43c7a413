#include "inspectormodel.h"

#include "document/registerdocument.h"
#include "views/formatters/guessingformatter.h"

namespace registers {

InspectorModel::InspectorModel(RegisterDocument &document, QObject *parent)
    : QAbstractTableModel(parent)
    , m_document(&document)
{
    RegisterDocument *doc = m_document;
    m_formatter = std::make_unique<GuessingFormatter>([doc] { return doc->settings(); });
    m_document->addObserver(this);
}

InspectorModel::~InspectorModel()
{
    m_document->removeObserver(this);
}

QString InspectorModel::columnIdentifier(int column)
{
    return column == KeyColumn ? RegisterDocument::inspectorKeyColumn() : RegisterDocument::inspectorValueColumn();
}

int InspectorModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int InspectorModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant InspectorModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rowCount)
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole)
        return QVariant();
    const PlistValue value = m_document->inspectorValue(index.row(), columnIdentifier(index.column()));
    if (index.column() == KeyColumn)
        return RegisterCard::stringForValue(value);
    // A number or date reads as it does in its column; texts, and keys without a column, as
    // the value itself suggests.
    const Formatter *formatter = m_formatter.get();
    if (!value.isString())
        if (const Formatter *own = columnFormatter(index.row()))
            formatter = own;
    const std::optional<QString> text =
        role == Qt::EditRole ? formatter->editingStringForObjectValue(value) : formatter->stringForObjectValue(value);
    return text.value_or(RegisterCard::stringForValue(value));
}

bool InspectorModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.row() >= m_rowCount)
        return false;
    const QString text = value.toString();
    // The used keys may have changed order since the rows were shown (a refresh is due).
    const int row = index.row() < m_keys.size() ? int(m_document->usedKeys().indexOf(m_keys.at(index.row()))) : -1;
    if (row < 0)
        return false;
    PlistValue newValue = PlistValue::text(text);
    if (index.column() == ValueColumn) {
        // The editor was given the value as its column writes it, which may leave part of it
        // out (the time of a date, the decimals in an integer column) or read as another kind
        // (a text of digits): that text committed unchanged changes none of the selected cards.
        if (text == data(index, Qt::EditRole).toString())
            return true;
        QString error;
        PlistValue read;
        // The value shows in its column's format, so that format reads it back first (the
        // guess does not read every kind, a currency for one), taking what the text leaves out
        // from the value shown, as a cell of the table does; the empty text (remove) and "*"
        // (keep) mean what they always mean.
        const bool special = text.isEmpty() || text == QStringLiteral("*");
        const Formatter *own = special ? nullptr : columnFormatter(index.row());
        const PlistValue shown = m_document->inspectorValue(row, columnIdentifier(ValueColumn));
        if ((own && own->getObjectValueReplacing(&read, text, shown, &error))
            || m_formatter->getObjectValue(&read, text, &error))
            newValue = read;
    }
    return m_document->setInspectorValue(row, columnIdentifier(index.column()), newValue);
}

Qt::ItemFlags InspectorModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

QVariant InspectorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    return section == KeyColumn ? tr("Property") : tr("Value");
}

const Formatter *InspectorModel::columnFormatter(int row) const
{
    if (row < 0 || row >= m_keys.size())
        return nullptr;
    const QString key = m_keys.at(row);
    for (const ColumnPtr &column : m_document->columns())
        if (column->identifier() == key)
            return column->formatter().get();
    return nullptr;
}

void InspectorModel::columnChanged(int)
{
    // A column's new format shows in the inspector at once.
    settingsChanged();
}

void InspectorModel::settingsChanged()
{
    if (m_rowCount > 0)
        emit dataChanged(index(0, ValueColumn), index(m_rowCount - 1, ValueColumn));
}

void InspectorModel::inspectorReverted()
{
    // No reset: that would close an open editor (moving the focus on to the cards table, where
    // the next keys would land) and forget the current row. Rows come or go at the end, a key
    // that moved takes its editor and current cell along, and every cell is drawn again; an
    // open editor keeps what is typed.
    const int newCount = m_document->inspectorRowCount();
    const QStringList keys = m_document->usedKeys().mid(0, newCount);
    if (newCount > m_rowCount) {
        beginInsertRows(QModelIndex(), m_rowCount, newCount - 1);
        m_rowCount = newCount;
        endInsertRows();
    }
    if (keys.mid(0, m_keys.size()) != m_keys) {
        emit layoutAboutToBeChanged();
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex &old : from) {
            const int row = old.row() < m_keys.size() ? int(keys.indexOf(m_keys.at(old.row()))) : old.row();
            to.append(row >= 0 && row < m_rowCount ? index(row, old.column()) : QModelIndex());
        }
        m_keys = keys;
        changePersistentIndexList(from, to);
        emit layoutChanged();
    }
    if (newCount < m_rowCount) {
        beginRemoveRows(QModelIndex(), newCount, m_rowCount - 1);
        m_rowCount = newCount;
        endRemoveRows();
    }
    m_keys = keys;
    ++m_reloads;
    if (m_rowCount > 0)
        emit dataChanged(index(0, KeyColumn), index(m_rowCount - 1, ValueColumn));
    emit reverted();
}

} // namespace registers
