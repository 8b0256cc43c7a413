#pragma once

#include <QObject>

namespace registers {

class CardsTableModel;
class DocumentWindow;

// The window's cards table tied to its document: the user's row and column selections, header
// clicks, column drags and widths go to the document, and what the document reports (its
// selection, its column widths) comes back onto the table. The window's observer callbacks
// forward here for the table's part.
class CardsTableBinding : public QObject
{
    Q_OBJECT

public:
    explicit CardsTableBinding(DocumentWindow &window);

    // Once, for the table the window keeps across documents.
    void connectTable();
    // For each model the window makes on a document.
    void connectModel(CardsTableModel *model);
    // Every header section as wide as the document's column.
    void applyColumnWidths();
    // One column's width when the document changed it (undo, redo).
    void showColumnWidth(int index);
    // The document's selected rows on the table, with the current cell following them.
    void showSelection();

private:
    void followSelectionWithCurrentRow();
    void rowSelectionChanged();

    DocumentWindow &m_window;
    bool m_applyingWidths = false;
    bool m_restoringHeader = false;
};

} // namespace registers
