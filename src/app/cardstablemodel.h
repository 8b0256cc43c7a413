#pragma once

#include "cardsheaderview.h"

#include "document/documentobserver.h"
#include "views/column.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QHash>
#include <QSet>

namespace registers {

class RegisterDocument;

// The cards table's rows and columns, asked from the document on every request: row i is the
// visible card i, column j the document's column j. The model keeps no cards, only the row
// count and the column list that the view was last told about, so that rows and columns change
// in the signals Qt's views expect.
class CardsTableModel : public QAbstractTableModel, public DocumentObserver
{
    Q_OBJECT

public:
    // The header data role under which a section gives its indicator image's name.
    static constexpr int indicatorImageRole = CardsHeaderView::indicatorImageRole;
    // Whether the column is selected (bool), for the header's highlight.
    static constexpr int columnSelectedRole = CardsHeaderView::columnSelectedRole;

    explicit CardsTableModel(RegisterDocument &document, QObject *parent = nullptr);
    ~CardsTableModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }

    ColumnPtr columnAt(int index) const;
    // While the rows follow a recompute: selection changes the view sees then are not the user's.
    bool isRefreshingRows() const { return m_refreshingRows; }
    const QList<ColumnPtr> &columns() const { return m_columns; }
    // The fonts that columns set for their cells (columns in the view's font give none).
    QList<QFont> columnFonts() const { return m_fonts.values(); }
    RegisterDocument &document() const { return *m_document; }

    // The columns the user selected by their headers; their cells are highlighted.
    void setSelectedColumns(const QSet<int> &columns);
    const QSet<int> &selectedColumns() const { return m_selectedColumns; }

    // DocumentObserver
    void visibleCardsReset() override;
    void columnAboutToBeInserted(int index) override;
    void columnInserted(int index) override;
    void columnAboutToBeRemoved(int index) override;
    void columnRemoved(int index) override;
    void columnAboutToBeMoved(int from, int to) override;
    void columnMoved(int from, int to) override;
    // A column's font, format, width or title changed: its cells and header are drawn again.
    void columnChanged(int index) override;
    void columnsAboutToReset() override;
    void columnsReset() override;
    void sortIndicatorChanged() override;

signals:
    // A typed text that the column's formatter could not read; the reason is for the user.
    void editRejected(const QString &reason);
    // After the row count and cell values were brought up to date.
    void rowsRefreshed();
    void columnsChanged();
    // Cards were dropped onto the table.
    void cardsDropped(const QMimeData *data);

private:
    void rebuildFonts();
    QString displayText(const Column &column, const PlistValue &value) const;
    // The text a cell's editor starts with.
    QString editingText(const Column &column, const PlistValue &value) const;
    QString rejectionMessage(const Column &column, const QString &typed) const;

    RegisterDocument *m_document;
    int m_rowCount = 0;
    quint64 m_shownRevision = 0; // of the visible cards the rows show
    QList<ColumnPtr> m_columns;
    QHash<const Column *, QFont> m_fonts;
    QSet<int> m_selectedColumns;
    bool m_resetting = false;
    bool m_refreshingRows = false;
};

} // namespace registers
