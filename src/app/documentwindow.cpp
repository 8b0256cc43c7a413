#include "documentwindow.h"

#include "applicationcontroller.h"
#include "cardsheaderview.h"
#include "cardstablebinding.h"
#include "cardstablemodel.h"
#include "cardstableview.h"
#include "documentactions.h"
#include "documentfileflow.h"
#include "documentprinting.h"
#include "documenttransfer.h"
#include "documenttoolbar.h"
#include "fonttextmeasurer.h"
#include "inspectormodel.h"
#include "inspectorpanel.h"
#include "longoperation.h"
#include "newcolumndialog.h"
#include "recoveryservice.h"
#include "syncbar.h"
#include "sortchips.h"
#include "titlefieldsheet.h"
#include "toolbararrangement.h"

#include "document/registerdocument.h"
#include "exchange/documentexchange.h"
#include "exchange/registersynchronizer.h"
#include "views/settings.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollBar>
#include <QTableView>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace registers {

// The order of construction matters: attachDocument, near the end, uses the table, drawer,
// toolbar, sort chips and binding, and its updateCommandStates asks both the actions and the file
// flow. A part that attaching needs must be made before that call.
DocumentWindow::DocumentWindow(ApplicationController &controller, std::unique_ptr<RegisterDocument> document,
                               QWidget *parent)
    : QMainWindow(parent)
    , m_controller(controller)
    , m_document(std::move(document))
    , m_recovery(&controller.recovery())
{
    // The window deletes itself once a close is accepted, and the document it owns goes with it.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("RegisterDocument"));
    resize(900, 560);

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_fileFlow = new DocumentFileFlow(*this, m_controller);
    m_fileBar = m_fileFlow->makeFileBar(central, &m_fileBarLabel);
    column->addWidget(m_fileBar);
    m_syncBar = new SyncBar(central);
    column->addWidget(m_syncBar);
    m_sortChips = new SortChipsBar(central);
    column->addWidget(m_sortChips);
    m_table = new CardsTableView(central);
    m_table->setObjectName(QStringLiteral("cardsTable"));
    column->addWidget(m_table);
    setCentralWidget(central);

    m_drawer = new QDockWidget(tr("Inspector"), this);
    m_drawer->setObjectName(QStringLiteral("drawer"));
    m_drawer->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    m_drawer->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    addDockWidget(Qt::RightDockWidgetArea, m_drawer);
    m_drawer->hide();
    connect(m_drawer, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        // Without a model no document is attached: the constructor is still running, or
        // detachDocument has taken the parts down. The change is dropped then, and attachDocument
        // tells the document the drawer's state itself.
        if (!m_model)
            return;
        m_document->setInspectorOpen(visible);
        updateCommandStates();
    });

    // Made before the toolbar, which takes the Print action from it through action().
    m_actions = new DocumentActions(*this, m_controller);
    auto *bar = new QToolBar(tr("Toolbar"), this);
    addToolBar(Qt::TopToolBarArea, bar);
    m_toolbar = new DocumentToolbar(bar, action(Command::Print), this);
    m_toolbar->arrange(m_controller.toolbarItems());
    m_actions->connectToolbar(bar, m_toolbar);
    connect(&m_controller, &ApplicationController::toolbarItemsChanged, this,
            [this](const QStringList &items) { m_toolbar->arrange(items); });
    connect(&m_controller, &ApplicationController::internationalSettingsChanged, this,
            &DocumentWindow::settingsChanged);

    m_actions->makeMenus(menuBar());
    // The table's own signals are connected once here, while connectModel is called again for the
    // new model at each attach.
    m_binding = new CardsTableBinding(*this);
    m_binding->connectTable();
    m_table->setTypingEditsCells(m_controller.settings().typingEditsCells());
    connect(&m_controller, &ApplicationController::typingEditsCellsChanged, m_table,
            &CardsTableView::setTypingEditsCells);
    connect(m_table, &CardsTableView::textTypedWithoutEditing, this, &DocumentWindow::findTyped);
    connect(m_toolbar, &DocumentToolbar::searchDismissed, m_table, qOverload<>(&QWidget::setFocus));
    // The bar's buttons end the event themselves, so the cards follow at once rather than at the
    // next zero timer.
    connect(m_syncBar, &SyncBar::pauseToggled, this, [this] {
        m_document->setSyncPaused(!m_document->isSyncPaused());
        m_document->finishEvent();
    });
    connect(m_syncBar, &SyncBar::showAllRequested, this, [this] {
        m_document->clearSyncStrings();
        m_document->finishEvent();
    });
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &DocumentWindow::updateCommandStates);
    // An editor opening or closing in the window changes what Save offers.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Focus moves in other windows are passed over, and so is the focus leaving the
        // application, when now is null. The model check covers the time when no document is
        // attached.
        if (m_model && now && isAncestorOf(now))
            updateCommandStates();
    });
    statusBar()->hide();
    attachDocument();
    m_fileFlow->watchFile();
    m_fileFlow->updateFileBar();
}

// Takes the window apart while its members still exist. The base class deletes the child widgets
// only after the members are gone, so a signal arriving that late would reach destroyed members.
DocumentWindow::~DocumentWindow()
{
    // Closing hides the drawer and may touch the clipboard; nothing may reach the parts below.
    disconnect(m_drawer, nullptr, this, nullptr);
    disconnect(QApplication::clipboard(), nullptr, this, nullptr);
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // The sheet may be gone already; the pointer is then null and deleting it does nothing.
    delete m_sheet.data();
    std::unique_ptr<RegisterDocument> document = detachDocument();
    // The document returns to its member, so it is still alive while the binding is deleted, and
    // is destroyed with the other members afterwards.
    m_document = std::move(document);
    // The table outlives the document among the window's children; its signals end here.
    delete m_binding;
    m_binding = nullptr;
    m_fileFlow->wipePassword();
}

// Makes a document the window's own and builds what shows it. Any earlier document must have been
// detached first, or its model and inspector would be left behind and the new ones would take
// their place in the members.
void DocumentWindow::attachDocument(std::unique_ptr<RegisterDocument> document)
{
    if (document)
        m_document = std::move(document);
    // The search texts are made on worker threads once the first rows are shown.
    m_document->prepareSearchIndexInBackground();
    // The model and the inspector are made before the window registers as an observer below.
    // Notices then reach the model first, and visibleCardsReset can count on rows that are up to
    // date.
    m_model = new CardsTableModel(*m_document, this);
    m_table->setCardsModel(m_model);
    m_binding->connectModel(m_model);
    m_inspector = new InspectorPanel(*m_document, this);
    // Nothing is dragged out of the inspector.
    m_inspector->table()->setDragEnabled(false);
    m_inspector->table()->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_drawer->setWidget(m_inspector);
    // The drawer may have been opened or closed while another document, or none, was attached, so
    // its present state is passed on.
    m_document->setInspectorOpen(m_drawer->isVisible());

    m_document->addObserver(this);
    m_sortChips->setDocument(m_document.get());
    m_synchronizer = std::make_unique<RegisterSynchronizer>(*m_document);
    // A document without a key shows an empty field; storeSyncKeyField treats the two as equal
    // when it compares.
    m_toolbar->syncKeyField()->setText(m_document->syncKey().value_or(QString()));
    m_toolbar->setSearchLabel(m_document->filterLabel().isEmpty() ? m_document->localized(QStringLiteral("Search"))
                                                                  : m_document->filterLabel());

    m_binding->applyColumnWidths();
    updateTitle();
    // The window is set up: the cards are shown, the inspector scheduled and the selection
    // announced to the other registers.
    m_document->cardsChanged();
    // A file read before the window existed may have asked for these with nobody listening.
    if (m_document->isInspectorRefreshPending())
        inspectorRefreshRequested();
    // Schedules the end of the event instead of ending it here, so everything set up above counts
    // as one event.
    eventFinishRequested();
    updateCommandStates();
}

// Undoes attachDocument and hands the document over. Afterwards the member is null, so document()
// must not be used until another document is attached or this one is put back.
std::unique_ptr<RegisterDocument> DocumentWindow::detachDocument()
{
    // Nothing is attached, so there is nothing to take down and whatever the member holds is
    // handed out as it is.
    if (!m_model)
        return std::move(m_document);
    // Pending changes are finished while the model, the inspector and the window still listen;
    // later their notices would reach none of them.
    m_document->finishEvent();
    // The synchronizer was built on a reference to this document, so it may not outlive the
    // window's hold on it.
    m_synchronizer.reset();
    m_sortChips->setDocument(nullptr);
    m_document->removeObserver(this);
    // The models observe the document too; they go before it.
    m_table->setModel(nullptr);
    delete m_model;
    m_model = nullptr;
    // The drawer lets go of the panel before it is deleted, and the member is set to null because
    // isEditingInInspector tests it.
    m_drawer->setWidget(nullptr);
    delete m_inspector;
    m_inspector = nullptr;
    return std::move(m_document);
}

bool DocumentWindow::runOnDetachedDocument(const QString &label, const std::function<void(RegisterDocument &)> &work,
                                           bool keepView)
{
    const QList<int> rows = m_document->selectedRows();
    const QModelIndex current = m_table->currentIndex();
    const int scrolledTo = m_table->verticalScrollBar()->value();
    const int scrolledAcross = m_table->horizontalScrollBar()->value();
    std::unique_ptr<RegisterDocument> document = detachDocument();
    // The stand-in keeps the title and answers the window while the document is away.
    std::unique_ptr<RegisterDocument> standIn = m_controller.makeDocument();
    standIn->setFileName(document->fileName());
    attachDocument(std::move(standIn));
    // The worker sees the settings as they are now rather than the live store.
    const InternationalSettings snapshot = m_controller.settings().international();
    // Each call copies: the source is asked many times.
    document->setSettingsSource([snapshot] { return snapshot; }); // NOLINT(performance-no-automatic-move)
    // Ownership stays in this function. The worker has a bare pointer and a reference to the
    // caller's work, so neither may be in use once the document is attached again below.
    RegisterDocument *target = document.get();
    const LongOperation::Outcome outcome = LongOperation::run(this, label, [target, &work] { work(*target); });
    // The document reads the live settings again before it returns to the window; with the
    // snapshot left in place, later changes of the settings would not reach it.
    document->setSettingsSource(m_controller.settingsSource());
    standIn = detachDocument();
    attachDocument(std::move(document));
    if (keepView) {
        // The saved cell is used only if it still exists: with current row 9 and only 9 rows left,
        // the last row is 8 and the current cell is left alone.
        if (current.isValid() && current.row() < m_model->rowCount() && current.column() < m_model->columnCount())
            m_table->setCurrentRow(current.row(), current.column());
        // Comes after the current cell, so that the saved rows have the last word on the
        // selection.
        m_document->setSelectedRows(rows);
        // The event is ended now, not by the timer attachDocument started, so the table has
        // settled before it is scrolled. A scroll bar cuts a value to its present range, and a
        // range not yet grown would lose the position.
        m_document->finishEvent();
        m_table->verticalScrollBar()->setValue(scrolledTo);
        m_table->horizontalScrollBar()->setValue(scrolledAcross);
    }
    return outcome == LongOperation::Outcome::Finished;
}

// Takes over the sheet in every case: a shown one deletes itself when closed, a refused one is
// deleted here. Callers may not touch the sheet after this call except inside finished, which is
// not run for a refused sheet.
void DocumentWindow::showSheet(QDialog *sheet, const std::function<void(int result)> &finished)
{
    // One sheet at a time, as a window shows one sheet.
    if (m_sheet) {
        delete sheet;
        m_sheet->raise();
        return;
    }
    m_sheet = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &QDialog::finished, this, [this, sheet, finished](int result) {
        // Cleared before finished runs, so that finished can show a sheet of its own. An import
        // does this: its dialog ends, files fail to read, and the alert about them would be
        // refused if the dialog still counted as shown.
        if (m_sheet == sheet)
            m_sheet = nullptr;
        if (finished)
            finished(result);
    });
    // Returns at once; the result arrives through the connection above, which has to be made
    // first.
    sheet->open();
}

QString DocumentWindow::displayName() const
{
    return DocumentExchange::displayName(*m_document);
}

QAction *DocumentWindow::action(Command command) const
{
    return m_actions->action(command);
}

void DocumentWindow::updateTitle()
{
    // Qt replaces the [*] by the mark for unsaved changes while the window is modified and leaves
    // it out otherwise. Without it, setWindowModified would have no place in the title to show the
    // mark.
    setWindowTitle(displayName() + QStringLiteral("[*]"));
    setWindowFilePath(m_document->fileName());
    setWindowModified(m_document->isEdited());
}

void DocumentWindow::updateCommandStates()
{
    m_actions->updateStates(m_fileFlow->fileDiffersOnDisk());
}

bool DocumentWindow::isEditingCell() const
{
    return m_table->isEditingCell() || isEditingInInspector()
        || QApplication::focusWidget() == m_toolbar->syncKeyField();
}

bool DocumentWindow::isEditingInInspector() const
{
    const QWidget *focus = QApplication::focusWidget();
    // An open editor is a child of the table's viewport. The viewport does not count as its own
    // ancestor, so a table that merely has the focus is not taken for one being edited.
    return focus && m_inspector && m_inspector->table()->viewport()->isAncestorOf(focus);
}

// The table goes first because it alone can refuse. On false the inspector's edit and the key
// field are left as they were, so a refused command has stored neither.
bool DocumentWindow::commitCellEdit()
{
    if (!m_table->commitEdit())
        return false;
    commitInspectorEdit();
    storeSyncKeyField();
    return true;
}

void DocumentWindow::storeSyncKeyField()
{
    const QString text = m_toolbar->syncKeyField()->text();
    // A missing key equals an empty text here, so an untouched empty field does not set a key on a
    // document that has none.
    if (text != m_document->syncKey().value_or(QString()))
        m_document->setSyncKey(text);
}

void DocumentWindow::commitInspectorEdit()
{
    if (isEditingInInspector())
        m_inspector->table()->setFocus();
}

void DocumentWindow::finishEvent()
{
    m_document->finishEvent();
}

QStringList DocumentWindow::columnKeys() const
{
    return DocumentExchange::columnKeys(*m_document);
}

// --- Commands ------------------------------------------------------------------------------

void DocumentWindow::newCard()
{
    // Without a column there would be no cell to type in, so no card is made.
    if (m_model->columnCount() == 0)
        return;
    // The column to edit is the one selected now, before the new row takes the selection.
    int column = m_table->selectedColumnIndex();
    if (column < 0)
        column = 0;
    const std::optional<int> row = m_document->newCard();
    if (!row)
        return;
    // The table learns of the new row before it edits it.
    m_document->finishEvent();
    // The new card is opened for typing at once, in the column chosen above or the first one.
    m_table->setFocus();
    m_table->beginEditing(*row, column);
}

void DocumentWindow::deleteSelectedCards()
{
    // Deleting is ignored while a cell is open, so the card under the editor stays.
    if (m_table->isEditingCell())
        return;
    m_document->deleteSelectedCards();
}

void DocumentWindow::newColumn()
{
    auto *sheet = new NewColumnDialog(m_document->usedKeys(), m_document->settings(), this);
    showSheet(sheet, [this, sheet](int result) {
        // The selected column is asked for when the sheet ends, not when it opens, so the position
        // is the one current at that moment.
        if (result != QDialog::Accepted)
            return;
        // Neither the key nor the title is examined: an empty or repeated key is taken as typed.
        m_document->newColumn(sheet->key(), sheet->title(), sheet->formatKind(), m_table->selectedColumnIndex());
        m_document->finishEvent();
    });
}

void DocumentWindow::deleteSelectedColumns()
{
    const QSet<int> selected = m_table->selectedColumnSet();
    if (selected.isEmpty())
        return;
    // The selection is cleared before the columns go, because its indexes would point at other
    // columns afterwards. With 1 and 3 selected, deleting them makes the former column 2 the new
    // column 1. The set was copied above and still names the right ones.
    m_table->setSelectedColumns({});
    m_document->deleteSelectedColumns(QList<int>(selected.cbegin(), selected.cend()));
}

void DocumentWindow::editColumn(int index)
{
    const ColumnPtr column = m_model->columnAt(index);
    if (!column)
        return;
    auto *sheet = new NewColumnDialog(m_document->usedKeys(), m_document->settings(), this);
    sheet->showColumn(*column);
    // The column itself is captured rather than its index, so the change reaches the same column
    // even if the order is different when the sheet ends.
    showSheet(sheet, [this, sheet, column](int result) {
        if (result != QDialog::Accepted)
            return;
        m_document->setColumnTitleAndFormat(column, sheet->title(), sheet->formatKind());
        m_document->finishEvent();
    });
}

void DocumentWindow::hideColumn(int index)
{
    const ColumnPtr column = m_model->columnAt(index);
    if (!column)
        return;
    // With columns 1 and 3 selected, hiding 3 removes both, while hiding 2 removes only 2 and goes
    // past the selection.
    if (m_table->selectedColumnSet().contains(index)) {
        deleteSelectedColumns();
        return;
    }
    m_document->deleteColumn(column);
}

int DocumentWindow::currentColumnIndex() const
{
    const int selected = m_table->selectedColumnIndex();
    // An invalid current index has column -1, so the answer is -1 when there is neither a selected
    // column nor a current cell.
    return selected >= 0 ? selected : m_table->currentIndex().column();
}

void DocumentWindow::chooseColumnFont(int index)
{
    const ColumnPtr column = m_model->columnAt(index);
    if (!column)
        return;
    auto *dialog = new QFontDialog(FontTextMeasurer::columnFont(*column), this);
    dialog->setObjectName(QStringLiteral("columnFontDialog"));
    dialog->setWindowTitle(tr("Column Font"));
    showSheet(dialog, [this, dialog, column](int result) {
        if (result != QDialog::Accepted)
            return;
        const QFont chosen = dialog->selectedFont();
        // The document records the step on its own column; the window keeps nothing of it.
        m_document->setColumnFont(column, chosen.family(), chosen.pointSizeF());
    });
}

void DocumentWindow::toggleInspector()
{
    // The document is not told here; the drawer's visibilityChanged handler does that, as it does
    // when the user closes the drawer directly.
    m_drawer->setVisible(!m_drawer->isVisible());
}

void DocumentWindow::beginFind()
{
    QLineEdit *field = m_toolbar->searchField();
    // The field may have been taken out of the toolbar's arrangement or be disabled; the command
    // then does nothing.
    if (!m_toolbar->shownItems().contains(ToolbarArrangement::filterField()) || !field->isEnabled())
        return;
    // The toolbar as a whole may be hidden even though the field is among its items, and a hidden
    // field could not take the keyboard.
    m_toolbar->toolbar()->show();
    activateWindow();
    field->setFocus(Qt::ShortcutFocusReason);
    field->selectAll();
}

void DocumentWindow::findTyped(const QString &text)
{
    QLineEdit *field = m_toolbar->searchField();
    if (!m_toolbar->shownItems().contains(ToolbarArrangement::filterField()) || !field->isEnabled())
        return;
    m_toolbar->toolbar()->show();
    // The focus moves first, then the text is set, which leaves the cursor at its end with nothing
    // selected. The next key therefore adds to the text: after a typed "a" arrives here, "b" goes
    // straight to the field and gives "ab".
    field->setFocus(Qt::OtherFocusReason);
    // A new search, as Find and then typing would start; the filter follows the text.
    field->setText(text);
}

bool DocumentWindow::save(const Completion &done)
{
    return m_fileFlow->save(done);
}

void DocumentWindow::saveAs(const Completion &done, SaveOperation operation)
{
    m_fileFlow->saveAs(done, operation);
}

void DocumentWindow::revertToSaved()
{
    m_fileFlow->revertToSaved();
}

void DocumentWindow::reloadFromFile()
{
    m_fileFlow->reloadFromFile();
}

void DocumentWindow::beginPasswordSheet()
{
    m_fileFlow->beginPasswordSheet();
}

void DocumentWindow::showReadProblem()
{
    m_fileFlow->showReadProblem();
}

void DocumentWindow::runImportPanel()
{
    DocumentTransfer::runImportPanel(*this);
}

void DocumentWindow::importFiles(const QStringList &paths, bool accepted)
{
    DocumentTransfer::importFiles(*this, paths, accepted);
}

void DocumentWindow::runExportPanel()
{
    DocumentTransfer::runExportPanel(*this);
}

bool DocumentWindow::exportVisibleCards(const QString &path, TableExport::Format format)
{
    return DocumentTransfer::exportVisibleCards(*this, path, format);
}

void DocumentWindow::copy()
{
    DocumentTransfer::copy(*this);
}

void DocumentWindow::paste()
{
    DocumentTransfer::paste(*this);
}

void DocumentWindow::addCardsFromMimeData(const QMimeData *data)
{
    DocumentTransfer::addCardsFromMimeData(*this, data);
}

void DocumentWindow::runSyncKeyPanel()
{
    auto *sheet = new TitleFieldSheet(this);
    sheet->setWindowTitle(tr("Synchronization key"));
    sheet->prepare(m_document->localized(QStringLiteral("Property name:")), m_document->usedKeys(),
                   m_document->syncKey().value_or(QString()));
    // The sheet starts with the present key, so accepting it unchanged sets the same key again.
    showSheet(sheet, [this, sheet](int result) {
        // An empty text switches synchronization off; Cancel keeps the key.
        if (result == QDialog::Accepted)
            m_document->setSyncKey(sheet->text());
    });
}

void DocumentWindow::print()
{
    DocumentPrinting::print(*this);
}

void DocumentWindow::printPreview()
{
    DocumentPrinting::printPreview(*this);
}

bool DocumentWindow::printToPdf(const QString &path)
{
    return DocumentPrinting::printToPdf(*this, path);
}

// --- Document notices ----------------------------------------------------------------------

void DocumentWindow::visibleCardsReset()
{
    // The model has brought its rows up to date (it observes first); the selection is the
    // document's, which follows its cards to their new rows.
    m_binding->showSelection();
    // Shown here and not in syncKeyChanged, because only now have the visible cards been computed
    // with the key.
    m_syncBar->showState(*m_document);
    updateCommandStates();
}

void DocumentWindow::columnChanged(int index)
{
    m_binding->showColumnWidth(index);
}

void DocumentWindow::columnsReset()
{
    m_binding->applyColumnWidths();
    updateCommandStates();
}

void DocumentWindow::selectedRowsChanged()
{
    m_binding->showSelection();
    updateCommandStates();
}

void DocumentWindow::filterLabelChanged(const QString &label)
{
    m_toolbar->setSearchLabel(label);
}

void DocumentWindow::syncKeyChanged(const std::optional<QString> &key)
{
    // When the key came from the field itself, the texts are equal and the field is left alone.
    // Setting the same text again would move the cursor to the end and drop the field's own undo
    // steps.
    if (m_toolbar->syncKeyField()->text() != key.value_or(QString()))
        m_toolbar->syncKeyField()->setText(key.value_or(QString()));
    // The bar follows once the visible cards are computed with the new key.
}

void DocumentWindow::syncStateChanged()
{
    m_syncBar->showState(*m_document);
}

// Gathers several requests into one refresh, run when control is back in the event loop. The timer
// asks for the document only when it fires, so after a swap it refreshes the one then attached. It
// is tied to the window and does not fire once that is gone.
void DocumentWindow::inspectorRefreshRequested()
{
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so that a request made during it schedules another instead
        // of being lost.
        m_refreshScheduled = false;
        m_document->refreshInspector();
    });
}

void DocumentWindow::undoStateChanged()
{
    setWindowModified(m_document->isEdited());
    updateCommandStates();
    // The pointer becomes null by itself when the recovery service is deleted, and the change is
    // then not reported.
    if (m_recovery)
        m_recovery->documentChanged(this);
}

// Three changes within one user event request the end three times, but the flag lets only the
// first start a timer, and finishEvent runs once for all of them.
void DocumentWindow::eventFinishRequested()
{
    if (m_finishScheduled)
        return;
    m_finishScheduled = true;
    // A zero timer runs once control is back in the event loop, after the current event.
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so that changes made while the event is being finished can ask for
        // another end.
        m_finishScheduled = false;
        m_document->finishEvent();
    });
}

void DocumentWindow::settingsChanged()
{
    // The columns keep their kinds; only their formatters are made again.
    m_document->internationalSettingsChanged();
    // Told after the document, whose formatters have been made again by then.
    m_inspector->model()->settingsChanged();
}

// Each step may refuse the close, in this order: an open sheet, an edit that cannot be stored, and
// the file flow. A refused close leaves the window and its document in place.
void DocumentWindow::closeEvent(QCloseEvent *event)
{
    if (m_sheet) {
        // A sheet is answered first, as it would be on any window that shows one.
        event->ignore();
        m_sheet->raise();
        m_sheet->activateWindow();
        return;
    }
    // What is still being edited is stored first. A text its column cannot read stays in its
    // editor, as it does for a command: closing would drop it without a question.
    if (!commitCellEdit()) {
        event->ignore();
        return;
    }
    // Ends the event now, so that mayClose judges the document with the edit just stored and
    // nothing still waiting for the timer.
    m_document->finishEvent();
    if (!m_fileFlow->mayClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

void DocumentWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // The same event arrives when the window becomes inactive; the states are renewed only when it
    // becomes the active one.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        updateCommandStates();
}

} // namespace registers
