#pragma once

#include "document/registerdocument.h"

#include <QPoint>
#include <QSet>
#include <QTableView>

namespace registers {

class CardsHeaderView;
class CardsTableModel;

// The cards table: rows of one height that follows the fonts, whole-row selection, columns selected through their
// headers, cells edited through the column formatters. An edit that re-sorts or re-filters the
// cards goes on with the same card in its new row.
class CardsTableView : public QTableView
{
    Q_OBJECT

public:
    // Every row has one height: at least this, and more when the tallest font of the columns
    // needs it.
    static constexpr int fixedRowHeight = 17;

    explicit CardsTableView(QWidget *parent = nullptr);

    void setCardsModel(CardsTableModel *model);
    CardsTableModel *cardsModel() const { return m_model; }
    CardsHeaderView *cardsHeader() const { return m_header; }

    // The selected rows, ascending, read from the selection's ranges (cheap for large ones).
    QList<int> selectedRowList() const;
    // Replaces the row selection without telling anyone through rowSelectionChanged().
    void selectRows(const QList<int> &rows);
    // Moves the current cell without touching the selection or telling anyone.
    void setCurrentRow(int row, int column);
    // Selects the row alone and begins editing the cell with its whole text selected.
    bool beginEditing(int row, int column);

    QSet<int> selectedColumnSet() const;
    void setSelectedColumns(const QSet<int> &columns);
    // The column of the current cell when it is selected, else the first selected column, else -1.
    int selectedColumnIndex() const;

    bool isEditingCell() const { return state() == EditingState; }
    // Stores the text of the cell being edited and ends the edit, as leaving the cell would.
    // False when the column could not read the text: the editor stays with it to be mended.
    bool commitEdit();

    // Whether text typed on a selected row starts editing the current cell with it. Off by
    // default: Enter, Return, F2 and a double click edit, and typed text is handed on through
    // textTypedWithoutEditing(), leaving the card as it was.
    void setTypingEditsCells(bool edits);
    bool typingEditsCells() const { return m_typingEditsCells; }

signals:
    // The user changed the row selection (not selectRows()).
    void rowSelectionChanged();
    void columnSelectionChanged();
    // A click on a column header, after the column selection followed it.
    void headerClicked(int column);
    // Printable text typed while no cell is edited and typing does not edit.
    void textTypedWithoutEditing(const QString &text);

protected:
    void commitData(QWidget *editor) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void changeEvent(QEvent *event) override;

private:
    void onHeaderClicked(int logicalIndex);
    void updateRowHeight();
    int cellHeight(const QFont &font) const;

    CardsHeaderView *m_header;
    CardsTableModel *m_model = nullptr;
    RegisterDocument::EditedCard m_edited;
    bool m_haveEdited = false;
    bool m_commitRejected = false;
    QMetaObject::Connection m_rejectedConnection;
    QList<QMetaObject::Connection> m_fontConnections;
    bool m_selectingProgrammatically = false;
    bool m_typingEditsCells = false;
    int m_columnAnchor = -1;
    QPoint m_pressPosition;
};

} // namespace registers
