/*
 * Creates a document window's commands as one QAction each, puts them in the menu bar, wires the
 * toolbar to the same window methods, and keeps titles, check marks and enabled states in step
 * with the document. The constructor makes the actions and stores them by Command, so building the
 * menus and updating the states find them ready. A triggered command first has the cell being
 * edited stored, then calls the window, its document or the shared controller. The Open Recent and
 * Window menus are refilled each time they open, because their contents come from the controller.
 * Everything else changes only when the state update is called, and that needs the table, toolbar
 * and drawer to exist.
 */
#include "documentactions.h"

#include "applicationcontroller.h"
#include "cardstablemodel.h"
#include "cardstableview.h"
#include "documenttoolbar.h"
#include "menumnemonics.h"
#include "pasteboardmime.h"
#include "toolbararrangement.h"

#include "document/registerdocument.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDockWidget>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QToolBar>
#include <QWidgetAction>

namespace registers {

// Being a QObject child of the window, this object and the actions it owns go away with it. Apart
// from addAction(), the window is used only inside slots that run later, so construction does not
// need its table or toolbar yet.
DocumentActions::DocumentActions(DocumentWindow &window, ApplicationController &controller)
    : QObject(&window)
    , m_window(window)
    , m_controller(controller)
{
    makeActions();
}

// Each add() call makes one action and its slot; the slots look up the document, table and model
// when triggered, so they act on the selection and current column of that moment.
void DocumentActions::makeActions()
{
    auto add = [this](Command command, const QString &text, const QKeySequence &shortcut, auto slot) {
        auto *a = new QAction(text, this);
        // Revert, Delete column and Synchronization key pass an empty sequence and are reached
        // without keys. A standard key the platform does not bind ends up here empty as well.
        if (!shortcut.isEmpty())
            a->setShortcut(shortcut);
        // With several document windows open, each has its own set of actions with the same keys;
        // the window context lets only the active window's action answer.
        a->setShortcutContext(Qt::WindowShortcut);
        // A cell still being edited is stored first: the command acts on what the user sees.
        // Opening another document or the preferences leaves this one as it is.
        const bool elsewhere = command == Command::New || command == Command::Open || command == Command::Preferences;
        // When commitCellEdit() returns false the command is dropped altogether, and the editor
        // stays open with its text. The slot is copied into the lambda, which outlives this call.
        connect(a, &QAction::triggered, this, [this, slot, elsewhere] {
            if (elsewhere || m_window.commitCellEdit())
                slot();
        });
        m_actions.insert(int(command), a);
        // Adding the action to the window keeps its shortcut working independently of the menus,
        // one of which is emptied and refilled.
        m_window.addAction(a);
        return a;
    };
    add(Command::New, DocumentWindow::tr("New"), QKeySequence::New, [this] { m_controller.newDocument(); });
    add(Command::Open, DocumentWindow::tr("Open…"), QKeySequence::Open,
        [this] { m_controller.openWithDialog(&m_window); });
    add(Command::Close, DocumentWindow::tr("Close"), QKeySequence::Close, [this] { m_window.close(); });
    add(Command::Save, DocumentWindow::tr("Save"), QKeySequence::Save, [this] { m_window.save(); });
    // Not every platform theme gives Save As a shortcut.
    const QKeySequence saveAsKeys = QKeySequence(QKeySequence::SaveAs).isEmpty()
        ? QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)
        : QKeySequence(QKeySequence::SaveAs);
    add(Command::SaveAs, DocumentWindow::tr("Save As…"), saveAsKeys, [this] { m_window.saveAs(); });
    add(Command::Revert, DocumentWindow::tr("Revert to Saved"), QKeySequence(), [this] { m_window.revertToSaved(); });
    add(Command::Import, DocumentWindow::tr("Import…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I),
        [this] { m_window.runImportPanel(); });
    add(Command::Export, DocumentWindow::tr("Export…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
        [this] { m_window.runExportPanel(); });
    add(Command::Print, DocumentWindow::tr("Print…"), QKeySequence::Print, [this] { m_window.print(); });
    add(Command::PrintPreview, DocumentWindow::tr("Print Preview…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P),
        [this] { m_window.printPreview(); });
    add(Command::Undo, DocumentWindow::tr("Undo"), QKeySequence::Undo, [this] { m_window.document().undo(); });
    add(Command::Redo, DocumentWindow::tr("Redo"), QKeySequence::Redo, [this] { m_window.document().redo(); });
    // A focused, editable QLineEdit claims the Copy, Paste and Delete keys for its own text before
    // window shortcuts see them. Chosen from a menu, the same commands act on the cards.
    add(Command::Copy, DocumentWindow::tr("Copy"), QKeySequence::Copy, [this] { m_window.copy(); });
    add(Command::Paste, DocumentWindow::tr("Paste"), QKeySequence::Paste, [this] { m_window.paste(); });
    add(Command::DeleteCard, DocumentWindow::tr("Delete card"), QKeySequence::Delete,
        [this] { m_window.deleteSelectedCards(); });
    add(Command::Find, DocumentWindow::tr("Find"), QKeySequence::Find, [this] { m_window.beginFind(); });
    add(Command::SelectAll, DocumentWindow::tr("Select All"), QKeySequence::SelectAll, [this] {
        // The focus moves first, so that the keys pressed next go to the selected cards and not to
        // a field that had the focus.
        m_window.cardsTable()->setFocus();
        m_window.cardsTable()->selectAll();
    });
    // The standard Preferences key is unbound on some platforms; Ctrl+comma takes its place there.
    QKeySequence preferences(QKeySequence::Preferences);
    if (preferences.isEmpty())
        preferences = QKeySequence(Qt::CTRL | Qt::Key_Comma);
    add(Command::Preferences, DocumentWindow::tr("Preferences…"), preferences,
        [this] { m_controller.showPreferences(); });
    add(Command::NewCard, DocumentWindow::tr("New card"), QKeySequence(Qt::CTRL | Qt::Key_K),
        [this] { m_window.newCard(); });
    add(Command::NewColumn, DocumentWindow::tr("New column…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K),
        [this] { m_window.newColumn(); });
    add(Command::DeleteColumn, DocumentWindow::tr("Delete column"), QKeySequence(),
        [this] { m_window.deleteSelectedColumns(); });
    // A selected column wins over the column of the current cell. With neither, an invalid index
    // gives column -1, and chooseColumnFont() receives that.
    add(Command::ColumnFont, DocumentWindow::tr("Column Font…"), QKeySequence(Qt::CTRL | Qt::Key_T), [this] {
        const CardsTableView *table = m_window.cardsTable();
        m_window.chooseColumnFont(table->selectedColumnIndex() >= 0 ? table->selectedColumnIndex()
                                                                    : table->currentIndex().column());
    });
    add(Command::EditColumn, DocumentWindow::tr("Column title and format…"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), [this] { m_window.editColumn(m_window.currentColumnIndex()); });
    // As a second header click on the current column: ascending, then the other way each time.
    add(Command::SortByColumn, DocumentWindow::tr("Sort by current column"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), [this] {
            // A null column means there is nothing to sort by, so the command does nothing. The
            // rule goes by the column's identifier, not by its position in the table.
            if (const ColumnPtr column = m_window.cardsModel()->columnAt(m_window.currentColumnIndex()))
                m_window.document().sortByKey(column->identifier());
        });
    add(Command::Unsorted, DocumentWindow::tr("Unsorted (order of the file)"),
        QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O), [this] { m_window.document().removeAllSortingRules(); });
    add(Command::SyncKey, DocumentWindow::tr("Synchronization key…"), QKeySequence(),
        [this] { m_window.runSyncKeyPanel(); });
    QAction *inspector = add(Command::ToggleInspector, DocumentWindow::tr("Inspector"),
                             QKeySequence(Qt::CTRL | Qt::Key_I), [this] { m_window.toggleInspector(); });
    // Qt flips the check mark itself on every trigger; updateStates() then sets it from the
    // drawer's actual visibility.
    inspector->setCheckable(true);
}

// Connects the toolbar's items and fields to the window, beside the menu actions and not through
// them. That is why updateStates() has to enable the toolbar items separately.
void DocumentActions::connectToolbar(QToolBar *bar, DocumentToolbar *toolbar)
{
    // customContextMenuRequested is emitted only under this policy; otherwise a right click would
    // fall through to the default menu handling.
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar, &QWidget::customContextMenuRequested, this, [this, bar](const QPoint &pos) {
        QMenu menu;
        menu.addAction(DocumentWindow::tr("Customize Toolbar…"), this,
                       [this] { m_controller.customizeToolbar(&m_window); });
        // The mnemonics are assigned after the entries are added, as they are chosen from what the
        // menu holds.
        MenuMnemonics::assign(&menu);
        // The position arrives in the bar's coordinates and exec() wants global ones. exec()
        // blocks until the menu closes, so a menu on the stack lives long enough.
        menu.exec(bar->mapToGlobal(pos));
    });
    connect(toolbar, &DocumentToolbar::customizeRequested, this, [this] { m_controller.customizeToolbar(&m_window); });
    connect(toolbar, &DocumentToolbar::showColorsRequested, this, [this] {
        auto *dialog = new QColorDialog(&m_window);
        // show() returns at once, so the dialog must outlive this lambda; closing it deletes it.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    });
    // The toolbar's buttons take no focus: a cell being edited is stored before they act.
    const auto afterEdit = [this](void (DocumentWindow::*command)()) {
        // The member pointer is captured by value, since the returned lambda runs long after
        // afterEdit() has returned.
        return [this, command] {
            if (m_window.commitCellEdit())
                (m_window.*command)();
        };
    };
    // This goes straight to the window with no commitCellEdit() check here, unlike the Inspector
    // command in the menu.
    connect(toolbar->toggleDrawerItem(), &QAction::triggered, &m_window, &DocumentWindow::toggleInspector);
    connect(toolbar->newCardItem(), &QAction::triggered, this, afterEdit(&DocumentWindow::newCard));
    connect(toolbar->deleteCardItem(), &QAction::triggered, this, afterEdit(&DocumentWindow::deleteSelectedCards));
    connect(toolbar->newColumnItem(), &QAction::triggered, this, afterEdit(&DocumentWindow::newColumn));
    connect(toolbar->deleteColumnItem(), &QAction::triggered, this, afterEdit(&DocumentWindow::deleteSelectedColumns));
    // The filter follows every keystroke; the end of editing sends the text once more.
    connect(toolbar->searchField(), &QLineEdit::textChanged, this,
            [this](const QString &text) { m_window.document().setFilterText(text); });
    connect(toolbar->searchField(), &QLineEdit::returnPressed, this,
            [this, toolbar] { m_window.document().setFilterText(toolbar->searchField()->text()); });
    // editingFinished comes with Return and also when the field loses the focus, so a key typed
    // and left is stored too.
    connect(toolbar->syncKeyField(), &QLineEdit::editingFinished, &m_window, &DocumentWindow::storeSyncKeyField);
}

// Creates m_recentMenu and m_windowMenu, so it must run before either rebuild method. The menus
// share the actions made in the constructor: disabling Delete card once greys it in both Edit and
// Cards.
void DocumentActions::makeMenus(QMenuBar *bar)
{
    QMenu *file = bar->addMenu(DocumentWindow::tr("&File"));
    file->addAction(action(Command::New));
    file->addAction(action(Command::Open));
    m_recentMenu = file->addMenu(DocumentWindow::tr("Open Recent"));
    // The controller's list can change through another window, so it is read afresh at each
    // opening.
    connect(m_recentMenu, &QMenu::aboutToShow, this, &DocumentActions::rebuildRecentMenu);
    rebuildRecentMenu();
    file->addSeparator();
    file->addAction(action(Command::Close));
    file->addAction(action(Command::Save));
    file->addAction(action(Command::SaveAs));
    file->addAction(action(Command::Revert));
    file->addSeparator();
    file->addAction(action(Command::Import));
    file->addAction(action(Command::Export));
    file->addSeparator();
    file->addAction(action(Command::PrintPreview));
    file->addAction(action(Command::Print));
    file->addSeparator();
    // Every window is asked to close and may refuse, for example to keep unsaved changes. The
    // entry has no Command, so updateStates() never touches it.
    file->addAction(DocumentWindow::tr("Quit"), QKeySequence::Quit, qApp, &QApplication::closeAllWindows);

    QMenu *edit = bar->addMenu(DocumentWindow::tr("&Edit"));
    edit->addAction(action(Command::Undo));
    edit->addAction(action(Command::Redo));
    edit->addSeparator();
    edit->addAction(action(Command::Copy));
    edit->addAction(action(Command::Paste));
    edit->addAction(action(Command::DeleteCard));
    edit->addAction(action(Command::SelectAll));
    edit->addSeparator();
    edit->addAction(action(Command::Find));
    edit->addSeparator();
    edit->addAction(action(Command::Preferences));

    QMenu *cards = bar->addMenu(DocumentWindow::tr("&Cards"));
    cards->addAction(action(Command::NewCard));
    cards->addAction(action(Command::DeleteCard));
    cards->addSeparator();
    cards->addAction(action(Command::NewColumn));
    cards->addAction(action(Command::DeleteColumn));
    cards->addAction(action(Command::EditColumn));
    cards->addAction(action(Command::ColumnFont));
    cards->addSeparator();
    cards->addAction(action(Command::SortByColumn));
    cards->addAction(action(Command::Unsorted));
    cards->addSeparator();
    cards->addAction(action(Command::SyncKey));

    m_windowMenu = bar->addMenu(DocumentWindow::tr("&Window"));
    connect(m_windowMenu, &QMenu::aboutToShow, this, &DocumentActions::rebuildWindowMenu);
    // The Minimize action and its Ctrl+M exist only once the menu has been filled, so it is filled
    // before its first opening.
    rebuildWindowMenu();

    QMenu *help = bar->addMenu(DocumentWindow::tr("&Help"));
    help->addAction(DocumentWindow::tr("About Registers"), this, [this] { m_controller.showAbout(&m_window); });
    help->addAction(DocumentWindow::tr("About Qt"), qApp, &QApplication::aboutQt);

    MenuMnemonics::keepAssigned(bar);
}

// Starts from an empty menu each time, so closed, opened and renamed windows need no tracking.
void DocumentActions::rebuildWindowMenu()
{
    // clear() deletes the entries the menu owns. The Inspector action belongs to this object, so
    // it survives and is added again below.
    m_windowMenu->clear();
    m_windowMenu->addAction(DocumentWindow::tr("Minimize"), QKeySequence(Qt::CTRL | Qt::Key_M), &m_window,
                            &QWidget::showMinimized);
    m_windowMenu->addAction(action(Command::ToggleInspector));
    m_windowMenu->addSeparator();
    auto *group = new QActionGroup(m_windowMenu);
    for (DocumentWindow *window : m_controller.windows()) {
        // A name is shown as it is: an ampersand in it is no mnemonic.
        QAction *a =
            m_windowMenu->addAction(QString(window->displayName()).replace(QLatin1Char('&'), QStringLiteral("&&")));
        a->setCheckable(true);
        // The group is exclusive, so choosing another window moves the mark to it; the next
        // rebuild puts it back on this window.
        a->setChecked(window == &m_window);
        group->addAction(a);
        // With the target window as context, Qt drops the connection when that window is
        // destroyed, so the captured pointer is not used afterwards.
        connect(a, &QAction::triggered, window, [window] {
            // Raising and activating would not bring back a minimized window; showNormal() does.
            window->showNormal();
            window->raise();
            window->activateWindow();
        });
    }
}

void DocumentActions::rebuildRecentMenu()
{
    m_recentMenu->clear();
    const QStringList files = m_controller.recentFiles();
    for (const QString &path : files) {
        // "R&D.csv" becomes "R&&D.csv", which the menu draws as "R&D.csv". Only the label is
        // changed: the captured path stays as it was for opening.
        m_recentMenu
            ->addAction(QFileInfo(path).fileName().replace(QLatin1Char('&'), QStringLiteral("&&")), this,
                        [this, path] { m_controller.openFile(path, &m_window); })
            ->setToolTip(path);
    }
    if (!files.isEmpty())
        m_recentMenu->addSeparator();
    QAction *clear =
        m_recentMenu->addAction(DocumentWindow::tr("Clear Menu"), this, [this] { m_controller.clearRecentFiles(); });
    // With no recent files the menu holds just this entry, greyed out.
    clear->setEnabled(!files.isEmpty());
}

// An undo name of "Paste" gives "Undo Paste"; an empty name leaves the plain title, so no trailing
// space is shown.
void DocumentActions::updateUndoTitles()
{
    const UndoManager &undo = m_window.document().undoManager();
    const QString undoName = undo.undoActionName();
    const QString redoName = undo.redoActionName();
    action(Command::Undo)
        ->setText(undoName.isEmpty() ? DocumentWindow::tr("Undo") : DocumentWindow::tr("Undo %1").arg(undoName));
    action(Command::Redo)
        ->setText(redoName.isEmpty() ? DocumentWindow::tr("Redo") : DocumentWindow::tr("Redo %1").arg(redoName));
}

// Recomputes every state from scratch and keeps nothing between calls, so it can be called at any
// time, and must be after a change of selection, columns, undo stack or clipboard. A disabled
// action ignores its shortcut too, so these conditions also guard the keys. Commands not set here,
// such as Open, Save As and Export, stay enabled.
void DocumentActions::updateStates(bool fileChangedOnDisk)
{
    const RegisterDocument &document = m_window.document();
    const CardsTableView *table = m_window.cardsTable();
    DocumentToolbar *toolbar = m_window.documentToolbar();
    const bool rowsSelected = !table->selectedRowList().isEmpty();
    const bool columnsSelected = !table->selectedColumnSet().isEmpty();
    const bool hasColumns = m_window.cardsModel()->columnCount() > 0;
    const UndoManager &undo = document.undoManager();

    action(Command::DeleteCard)->setEnabled(rowsSelected);
    action(Command::Copy)->setEnabled(rowsSelected);
    action(Command::DeleteColumn)->setEnabled(columnsSelected);
    action(Command::ColumnFont)->setEnabled(hasColumns);
    // Having columns is not enough: with none current the index is -1, and there would be nothing
    // to edit or sort by.
    action(Command::EditColumn)->setEnabled(hasColumns && m_window.currentColumnIndex() >= 0);
    action(Command::SortByColumn)->setEnabled(hasColumns && m_window.currentColumnIndex() >= 0);
    action(Command::Unsorted)->setEnabled(document.sorting() && !document.sortingRulesByImportance().isEmpty());
    action(Command::NewCard)->setEnabled(hasColumns);
    action(Command::Paste)->setEnabled(PasteboardMime::offersCards(QApplication::clipboard()->mimeData()));
    action(Command::Undo)->setEnabled(undo.canUndo());
    action(Command::Redo)->setEnabled(undo.canRedo());
    // A file that another program changed or removed can be saved again without a change here;
    // so can a cell being edited, whose text the save stores first.
    action(Command::Save)
        ->setEnabled(document.isEdited() || document.fileName().isEmpty() || fileChangedOnDisk
                     || m_window.isEditingCell());
    // Reverting needs a file to read again, so an untitled document never offers it. An unedited
    // document whose file is unchanged offers it only when its card list was unreadable, as a way
    // to try reading again.
    action(Command::Revert)
        ->setEnabled(!document.fileName().isEmpty()
                     && (document.isEdited() || fileChangedOnDisk
                         || document.cardListState() == RegisterDocument::CardListState::Unreadable));
    // setChecked() emits toggled but not triggered, so matching the mark to the drawer does not
    // toggle the drawer again.
    action(Command::ToggleInspector)->setChecked(m_window.drawer()->isVisible());

    toolbar->deleteCardItem()->setEnabled(rowsSelected);
    toolbar->deleteColumnItem()->setEnabled(columnsSelected);
    toolbar->newCardItem()->setEnabled(hasColumns);
    toolbar->filterFieldItem()->setEnabled(hasColumns);
    toolbar->searchField()->setEnabled(hasColumns);
    // Find needs the field in the toolbar; the user may have taken it out.
    action(Command::Find)->setEnabled(hasColumns && toolbar->shownItems().contains(ToolbarArrangement::filterField()));
    updateUndoTitles();
}

} // namespace registers
