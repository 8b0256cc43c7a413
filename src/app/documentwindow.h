#pragma once

#include "document/documentobserver.h"

#include <QHash>
#include <QMainWindow>

#include <memory>

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QMimeData;

namespace registers {

class ApplicationController;
class CardsTableModel;
class CardsTableView;
class DocumentToolbar;
class InspectorPanel;
class PasteboardContents;
class RegisterDocument;
class RegisterSynchronizer;

// One window per document: the cards table, the inspector drawer, the toolbar and the menus.
// It forwards the user's events to its RegisterDocument, repaints what the document reports,
// and ends the document's event once control is back in the event loop.
class DocumentWindow : public QMainWindow, public DocumentObserver
{
    Q_OBJECT

public:
    // Commands whose enabling depends on the document's state, by name.
    enum class Command {
        New, Open, Close, Save, SaveAs, Revert, Import, Export, Print,
        Undo, Redo, Copy, Paste, DeleteCard, SelectAll, Preferences,
        NewCard, NewColumn, DeleteColumn, ColumnFont, SyncKey,
        ToggleInspector,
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
    QAction *action(Command command) const { return m_actions.value(int(command)); }

    // The name shown in the title and the HTML export: the file's name, or "Untitled".
    QString displayName() const;

    // Runs the password dialog for a protected file. False when the document must close
    // (wrong password, or no password given).
    bool askForPassword();

    // Commands, also for tests and scripting; each behaves as the menu item does.
    void newCard();
    void deleteSelectedCards();
    void newColumn();
    void deleteSelectedColumns();
    bool save();
    bool saveAs();
    void revertToSaved();
    void importFiles(const QStringList &paths);
    bool exportVisibleCards(const QString &path, bool html);
    void copy();
    void paste();
    void addCardsFromMimeData(const QMimeData *data);
    void runSyncKeyPanel();
    void print();
    void chooseColumnFont(int column);
    void toggleInspector();

    // Brings every command's enabled state up to the document's.
    void updateCommandStates();
    // Ends the document's current event now, as the event loop would.
    void finishEvent();

    // DocumentObserver
    void visibleCardsReset() override;
    void columnsReset() override;
    void selectedRowsChanged() override;
    void filterLabelChanged(const QString &label) override;
    void syncKeyChanged(const std::optional<QString> &key) override;
    void inspectorRefreshRequested() override;
    void undoStateChanged() override;
    void eventFinishRequested() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void makeActions();
    void makeMenus();
    void connectTable();
    void applyColumnWidths();
    void updateTitle();
    void updateUndoTitles();
    bool writeTo(const QString &path);
    bool clipboardHasCards() const;
    QStringList columnKeys() const;
    void rowSelectionChanged();
    void rebuildWindowMenu();
    void rebuildRecentMenu();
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
    QHash<int, QAction *> m_actions;
    QMenu *m_windowMenu = nullptr;
    QMenu *m_recentMenu = nullptr;
    bool m_applyingWidths = false;
    bool m_finishScheduled = false;
    bool m_refreshScheduled = false;
};

} // namespace registers
