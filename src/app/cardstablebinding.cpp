#include "cardstablebinding.h"

#include "cardstablemodel.h"
#include "cardstableview.h"
#include "documentwindow.h"
#include "headermenu.h"

#include "document/registerdocument.h"

#include <QApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QStatusBar>

#include <cmath>

namespace registers {

CardsTableBinding::CardsTableBinding(DocumentWindow &window)
    : QObject(&window)
    , m_window(window)
{
}

void CardsTableBinding::connectTable()
{
    CardsTableView *table = m_window.cardsTable();
    connect(table, &CardsTableView::rowSelectionChanged, this, &CardsTableBinding::rowSelectionChanged);
    connect(table, &CardsTableView::columnSelectionChanged, &m_window, &DocumentWindow::updateCommandStates);
    connect(table, &CardsTableView::headerClicked, this, [this](int column) {
        if (const ColumnPtr c = m_window.cardsModel()->columnAt(column))
            m_window.document().didClickTableColumn(c);
    });
    QHeaderView *header = table->horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (!m_applyingWidths && m_window.cardsModel())
            m_window.document().setColumnWidth(m_window.cardsModel()->columnAt(logical), size);
    });
    connect(header, &QHeaderView::sectionMoved, this, [this, header](int, int from, int to) {
        if (m_restoringHeader || !m_window.cardsModel())
            return;
        // The header moved the section on screen only. It is put back at once, so that its
        // visual order stays its logical one, and the document moves the column: the model
        // then moves it for the header, the file, the export and the clipboard alike.
        m_restoringHeader = true;
        header->moveSection(to, from);
        m_restoringHeader = false;
        m_window.document().moveColumn(from, to);
    });
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint &pos) {
        const int column = header->logicalIndexAt(pos);
        if (column >= 0)
            HeaderMenu::popup(m_window, column, header->mapToGlobal(pos));
    });
}

void CardsTableBinding::connectModel(CardsTableModel *model)
{
    connect(model, &CardsTableModel::columnsChanged, this, [this] {
        applyColumnWidths();
        m_window.updateCommandStates();
    });
    connect(model, &CardsTableModel::editRejected, this, [this](const QString &reason) {
        QApplication::beep();
        m_window.statusBar()->show();
        m_window.statusBar()->showMessage(
            reason.isEmpty() ? DocumentWindow::tr("The text could not be read in this column's format.") : reason,
            4000);
    });
    connect(model, &CardsTableModel::cardsDropped, &m_window, &DocumentWindow::addCardsFromMimeData);
}

void CardsTableBinding::applyColumnWidths()
{
    m_applyingWidths = true;
    const QList<ColumnPtr> &columns = m_window.cardsModel()->columns();
    QHeaderView *header = m_window.cardsTable()->horizontalHeader();
    for (int i = 0; i < columns.size(); ++i)
        header->resizeSection(i, int(std::lround(columns.at(i)->width())));
    m_applyingWidths = false;
}

void CardsTableBinding::showColumnWidth(int index)
{
    // A width that the document changed (undo, redo) reaches the header; the user's own drag
    // is already there.
    const ColumnPtr column = m_window.cardsModel()->columnAt(index);
    QHeaderView *header = m_window.cardsTable()->horizontalHeader();
    if (!column || header->sectionSize(index) == int(std::lround(column->width())))
        return;
    m_applyingWidths = true;
    header->resizeSection(index, int(std::lround(column->width())));
    m_applyingWidths = false;
}

void CardsTableBinding::showSelection()
{
    m_window.cardsTable()->selectRows(m_window.document().selectedRows());
    followSelectionWithCurrentRow();
}

void CardsTableBinding::followSelectionWithCurrentRow()
{
    // The keyboard goes on from the selected card, not from the row it left. An open editor
    // stays where it is: moving the current cell would end the edit.
    CardsTableView *table = m_window.cardsTable();
    CardsTableModel *model = m_window.cardsModel();
    const QList<int> &rows = m_window.document().selectedRows();
    const QModelIndex current = table->currentIndex();
    if (rows.isEmpty() || table->isEditingCell() || (current.isValid() && rows.contains(current.row())))
        return;
    const int column = current.isValid() ? current.column() : 0;
    if (column < model->columnCount() && rows.first() < model->rowCount())
        table->setCurrentRow(rows.first(), column);
}

void CardsTableBinding::rowSelectionChanged()
{
    m_window.document().setSelectedRows(m_window.cardsTable()->selectedRowList());
    m_window.updateCommandStates();
}

} // namespace registers
