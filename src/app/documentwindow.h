#pragma once

#include "document/documentobserver.h"

#include "document/saveoptions.h"
#include "exchange/tableexport.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QMimeData;

namespace registers {

class ApplicationController;
class CardsTableBinding;
class DocumentActions;
class DocumentFileFlow;
class RecoveryService;
class CardsTableModel;
class CardsTableView;
class DocumentToolbar;
class InspectorPanel;
class PasteboardContents;
class RegisterDocument;
class RegisterSynchronizer;
class SyncBar;
class SortChipsBar;

// One window per document: the cards table, the inspector drawer, the toolbar and the menus.
// It forwards the user's events to its RegisterDocument, repaints what the document reports,
// and ends the document's event once control is back in the event loop. Its commands and menus
// are DocumentActions', the way to and from the file DocumentFileFlow's, printing
// DocumentPrinting's, copy, paste, drop, import and export DocumentTransfer's, the table's ties
// to the document CardsTableBinding's.
class DocumentWindow : public QMainWindow, public DocumentObserver
{
    Q_OBJECT

public:
    // Commands whose enabling depends on the document's state, by name.
    enum class Command {
        New,
        Open,
        Close,
        Save,
        SaveAs,
        Revert,
        Import,
        Export,
        Print,
        Undo,
        Redo,
        Copy,
        Paste,
        DeleteCard,
        SelectAll,
        Preferences,
        NewCard,
        NewColumn,
        DeleteColumn,
        ColumnFont,
        SyncKey,
        ToggleInspector,
        PrintPreview,
        Find,
        EditColumn,
        SortByColumn,
        Unsorted,
    };

    DocumentWindow(ApplicationController &controller, std::unique_ptr<RegisterDocument> document,
                   QWidget *parent = nullptr);
    ~DocumentWindow() override;

    RegisterDocument &document() const { return *m_document; }
    CardsTableView *cardsTable() const { return m_table; }
    CardsTableModel *cardsModel() const { return m_model; }
    InspectorPanel *inspector() const { return m_inspector; }
    QDockWidget *drawer() const { return m_drawer; }
    DocumentToolbar *documentToolbar() const { return m_toolbar; }
    SortChipsBar *sortChips() const { return m_sortChips; }
    QAction *action(Command command) const;

    // The name shown in the title and the HTML export: the file's name, or "Untitled".
    QString displayName() const;

    // Begins the password sheet when the document holds the protected card list of the file
    // it opened. The right password shows the cards; a wrong one the "Wrong password" alert,
    // after which the window closes, as it does when the sheet is dismissed.
    void beginPasswordSheet();
    // The sheet, alert or dialog the window shows now, if any (one at a time).
    QDialog *currentSheet() const { return m_sheet; }
    // Shows a sheet, window-modal; finished runs at its end. A second sheet is refused while
    // one is shown.
    void showSheet(QDialog *sheet, const std::function<void(int result)> &finished);
    // Tells why the file gave no cards, as an alert on the window, when it did not read.
    void showReadProblem();
    // The bar above the table that says what is wrong with the file (it did not read, another
    // program changed or removed it); hidden while nothing is.
    QWidget *fileProblemBar() const { return m_fileBar; }
    QLabel *fileProblemLabel() const { return m_fileBarLabel; }

    using Completion = std::function<void(bool saved)>;

    // Commands, also for tests and scripting; each behaves as the menu item does. Those that
    // show a sheet return at once; the sheet's end does the work.
    void newCard();
    void deleteSelectedCards();
    // The column title field sheet.
    void newColumn();
    void deleteSelectedColumns();
    // The column sheet on the column at the index: its title and format, one undo step.
    void editColumn(int column);
    // Hides the column at the index; when it is among the selected columns, all of them.
    void hideColumn(int column);
    // The column the column commands act on: the selected one, or the current cell's; -1.
    int currentColumnIndex() const;
    // To the document's own file at once; a document without one gets the save dialog and
    // answers false (done tells how the dialog ended). So does a save that must ask first: a
    // file that another program changed or removed, or one the document refuses to replace.
    bool save(const Completion &done = {});
    // The save dialog, with the storage choices when they are offered.
    void saveAs(const Completion &done = {}, SaveOperation operation = SaveOperation::SaveAs);
    void revertToSaved();
    // Reads the document's file again without asking; this window's changes are lost.
    void reloadFromFile();
    // The import dialog; its end imports the chosen files.
    void runImportPanel();
    // Each file in turn with its own header line, then columns for the used keys when the
    // document has none. A cancelled progress adds no card.
    void importFiles(const QStringList &paths, bool accepted = true);
    // The export dialog; its end writes the chosen form.
    void runExportPanel();
    bool exportVisibleCards(const QString &path, TableExport::Format format);
    void copy();
    void paste();
    void addCardsFromMimeData(const QMimeData *data);
    // The title field sheet, asking for the synchronization key.
    void runSyncKeyPanel();
    void print();
    void printPreview();
    // Prints the visible cards into a PDF file; false when it could not be written.
    bool printToPdf(const QString &path);
    // Whether printing scales the columns to the page width; the print dialog and preview set it.
    bool fitToPageWidth() const { return m_fitToPageWidth; }
    void setFitToPageWidth(bool fit) { m_fitToPageWidth = fit; }
    void chooseColumnFont(int column);
    void toggleInspector();
    // Find: the keyboard goes to the search field with its text selected, so that typing
    // replaces it.
    void beginFind();
    // Text typed on the table without an edit starts a new search with it.
    void findTyped(const QString &text);
    // The bar above the table that tells when another register's selection narrows the cards.
    SyncBar *syncBar() const { return m_syncBar; }

    // Whether a cell of the cards table or of the inspector, or the synchronization key field,
    // is being edited.
    bool isEditingCell() const;
    // Stores a cell still being edited, in the table or the inspector, and the text of the
    // synchronization key field before a command acts on the document: a change of the cards
    // redraws the table's rows, which gives its open editor the text of the card now in its
    // row, a new selection would take the inspector's text, and the field stores its key only
    // when it loses the focus. False when the column could not read the text; the command is
    // then not carried out.
    bool commitCellEdit();
    // Makes the key in the toolbar's synchronization field the document's, when it differs.
    void storeSyncKeyField();

    // Brings every command's enabled state up to the document's.
    void updateCommandStates();
    // Ends the document's current event now, as the event loop would.
    void finishEvent();

    // DocumentObserver
    void visibleCardsReset() override;
    void columnChanged(int index) override;
    void columnsReset() override;
    void selectedRowsChanged() override;
    void filterLabelChanged(const QString &label) override;
    void syncKeyChanged(const std::optional<QString> &key) override;
    void syncStateChanged() override;
    void inspectorRefreshRequested() override;
    void undoStateChanged() override;
    void eventFinishRequested() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The file flow swaps the document for a stand-in while a worker has it.
    friend class DocumentFileFlow;

    // Builds the table model, the inspector and the synchronizer on the document (the one the
    // window holds already when none is given).
    void attachDocument(std::unique_ptr<RegisterDocument> document = {});
    std::unique_ptr<RegisterDocument> detachDocument();
    // Runs work on the document in a worker while the window shows an empty stand-in, so
    // that nothing in this thread reaches the document meanwhile. With keepView, work that
    // leaves the cards as they were (a save) finds the selection, current cell and scrolling
    // as they were.
    bool runOnDetachedDocument(const QString &label, const std::function<void(RegisterDocument &)> &work,
                               bool keepView = false);
    void updateTitle();
    // Whether the focus is in an editor of the inspector's table.
    bool isEditingInInspector() const;
    // The inspector's editor stores its text when it loses the focus.
    void commitInspectorEdit();
    QStringList columnKeys() const;
    void settingsChanged();

    ApplicationController &m_controller;
    std::unique_ptr<RegisterDocument> m_document;
    // Follows the other registers' selections; it goes before the document.
    std::unique_ptr<RegisterSynchronizer> m_synchronizer;
    CardsTableView *m_table = nullptr;
    CardsTableModel *m_model = nullptr;
    QDockWidget *m_drawer = nullptr;
    InspectorPanel *m_inspector = nullptr;
    DocumentToolbar *m_toolbar = nullptr;
    DocumentActions *m_actions = nullptr;
    DocumentFileFlow *m_fileFlow = nullptr;
    CardsTableBinding *m_binding = nullptr;
    bool m_finishScheduled = false;
    bool m_refreshScheduled = false;
    QPointer<QDialog> m_sheet;
    // The controller's; tests may keep a window after its controller has gone.
    QPointer<RecoveryService> m_recovery;
    bool m_fitToPageWidth = true; // the print dialog's and preview's choice, kept for the window
    SyncBar *m_syncBar = nullptr;
    SortChipsBar *m_sortChips = nullptr;
    QWidget *m_fileBar = nullptr;
    QLabel *m_fileBarLabel = nullptr;
};

} // namespace registers
