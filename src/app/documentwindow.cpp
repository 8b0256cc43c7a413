#include "documentwindow.h"

#include "applicationcontroller.h"
#include "cardsheaderview.h"
#include "cardsprinter.h"
#include "cardstablemodel.h"
#include "cardstableview.h"
#include "documenttoolbar.h"
#include "fonttextmeasurer.h"
#include "inspectormodel.h"
#include "inspectorpanel.h"
#include "exportdialog.h"
#include "longoperation.h"
#include "newcolumndialog.h"
#include "pasteboardmime.h"
#include "passwordsheet.h"
#include "recoveryservice.h"
#include "savedialog.h"
#include "saveoptionsview.h"
#include "secrettext.h"
#include "titlefieldsheet.h"
#include "toolbararrangement.h"

#include "document/registerdocument.h"
#include "exchange/documentexchange.h"
#include "exchange/registersynchronizer.h"
#include "exchange/tabulatedcardreader.h"
#include "model/atomicfile.h"
#include "views/settings.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace registers {

namespace {
// An alert with its title in bold above the message, as window managers do not all show the
// title of a dialog, and a single button.
QMessageBox *makeAlert(QMessageBox::Icon icon, const QString &title, const QString &message, const QString &button,
                       QWidget *parent)
{
    auto *alert = new QMessageBox(icon, title, QString(), QMessageBox::NoButton, parent);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(title);
    alert->setInformativeText(message);
    QFont bold = alert->font();
    bold.setBold(true);
    if (auto *label = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        label->setFont(bold);
    alert->addButton(button, QMessageBox::AcceptRole);
    return alert;
}
} // namespace

DocumentWindow::DocumentWindow(ApplicationController &controller, std::unique_ptr<RegisterDocument> document,
                               QWidget *parent)
    : QMainWindow(parent)
    , m_controller(controller)
    , m_document(std::move(document))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("RegisterDocument"));
    resize(900, 560);

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_fileBar = new QFrame(central);
    m_fileBar->setObjectName(QStringLiteral("fileProblemBar"));
    static_cast<QFrame *>(m_fileBar)->setFrameShape(QFrame::StyledPanel);
    m_fileBar->setAutoFillBackground(true);
    QPalette warning = m_fileBar->palette();
    // The tool tip colours stand out from the window and are made to be read together.
    warning.setColor(QPalette::Window, warning.color(QPalette::ToolTipBase));
    warning.setColor(QPalette::WindowText, warning.color(QPalette::ToolTipText));
    m_fileBar->setPalette(warning);
    auto *barLayout = new QHBoxLayout(m_fileBar);
    barLayout->setContentsMargins(8, 4, 8, 4);
    m_fileBarLabel = new QLabel(m_fileBar);
    m_fileBarLabel->setWordWrap(true);
    m_fileBarLabel->setTextFormat(Qt::PlainText);
    barLayout->addWidget(m_fileBarLabel);
    m_fileBar->hide();
    column->addWidget(m_fileBar);
    m_table = new CardsTableView(central);
    m_table->setObjectName(QStringLiteral("cardsTable"));
    column->addWidget(m_table);
    setCentralWidget(central);

    // Another program may change, replace or remove the file while it is open. A file
    // replaced by a rename is no longer watched, so the folder is watched too.
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &DocumentWindow::fileChangedOnDisk);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &DocumentWindow::fileChangedOnDisk);

    m_drawer = new QDockWidget(tr("Inspector"), this);
    m_drawer->setObjectName(QStringLiteral("drawer"));
    m_drawer->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    m_drawer->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    addDockWidget(Qt::RightDockWidgetArea, m_drawer);
    m_drawer->hide();
    connect(m_drawer, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (!m_model)
            return;
        m_document->setInspectorOpen(visible);
        updateCommandStates();
    });

    makeActions();
    auto *bar = new QToolBar(tr("Toolbar"), this);
    addToolBar(Qt::TopToolBarArea, bar);
    m_toolbar = new DocumentToolbar(bar, action(Command::Print), this);
    m_toolbar->arrange(m_controller.toolbarItems());
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar, &QWidget::customContextMenuRequested, this, [this, bar](const QPoint &pos) {
        QMenu menu;
        menu.addAction(tr("Customize Toolbar…"), this, [this] { m_controller.customizeToolbar(this); });
        menu.exec(bar->mapToGlobal(pos));
    });
    connect(m_toolbar, &DocumentToolbar::customizeRequested, this, [this] { m_controller.customizeToolbar(this); });
    connect(m_toolbar, &DocumentToolbar::showColorsRequested, this, [this] {
        auto *dialog = new QColorDialog(this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    });
    connect(&m_controller, &ApplicationController::toolbarItemsChanged, this,
            [this](const QStringList &items) { m_toolbar->arrange(items); });
    connect(&m_controller, &ApplicationController::internationalSettingsChanged, this,
            &DocumentWindow::settingsChanged);

    connect(m_toolbar->toggleDrawerItem(), &QAction::triggered, this, &DocumentWindow::toggleInspector);
    connect(m_toolbar->newCardItem(), &QAction::triggered, this, &DocumentWindow::newCard);
    connect(m_toolbar->deleteCardItem(), &QAction::triggered, this, &DocumentWindow::deleteSelectedCards);
    connect(m_toolbar->newColumnItem(), &QAction::triggered, this, &DocumentWindow::newColumn);
    connect(m_toolbar->deleteColumnItem(), &QAction::triggered, this, &DocumentWindow::deleteSelectedColumns);
    // The filter follows every keystroke; the end of editing sends the text once more.
    connect(m_toolbar->searchField(), &QLineEdit::textChanged, this,
            [this](const QString &text) { m_document->setFilterText(text); });
    connect(m_toolbar->searchField(), &QLineEdit::returnPressed, this,
            [this] { m_document->setFilterText(m_toolbar->searchField()->text()); });
    connect(m_toolbar->syncKeyField(), &QLineEdit::editingFinished, this, [this] {
        const QString text = m_toolbar->syncKeyField()->text();
        if (text != m_document->syncKey().value_or(QString()))
            m_document->setSyncKey(text);
    });

    makeMenus();
    connectTable();
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &DocumentWindow::updateCommandStates);
    statusBar()->hide();
    attachDocument();
    watchFile();
    updateFileBar();
}

DocumentWindow::~DocumentWindow()
{
    // Closing hides the drawer and may touch the clipboard; nothing may reach the parts below.
    disconnect(m_drawer, nullptr, this, nullptr);
    disconnect(QApplication::clipboard(), nullptr, this, nullptr);
    delete m_sheet.data();
    std::unique_ptr<RegisterDocument> document = detachDocument();
    m_document = std::move(document);
    wipePassword();
}

void DocumentWindow::attachDocument(std::unique_ptr<RegisterDocument> document)
{
    if (document)
        m_document = std::move(document);
    m_model = new CardsTableModel(*m_document, this);
    m_table->setCardsModel(m_model);
    connect(m_model, &CardsTableModel::columnsChanged, this, [this] {
        applyColumnWidths();
        updateCommandStates();
    });
    connect(m_model, &CardsTableModel::editRejected, this, [this](const QString &reason) {
        QApplication::beep();
        statusBar()->show();
        statusBar()->showMessage(reason.isEmpty() ? tr("The text could not be read in this column's format.") : reason,
                                 4000);
    });
    connect(m_model, &CardsTableModel::cardsDropped, this, &DocumentWindow::addCardsFromMimeData);
    m_inspector = new InspectorPanel(*m_document, this);
    // Nothing is dragged out of the inspector.
    m_inspector->table()->setDragEnabled(false);
    m_inspector->table()->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_drawer->setWidget(m_inspector);
    m_document->setInspectorOpen(m_drawer->isVisible());

    m_document->addObserver(this);
    m_synchronizer = std::make_unique<RegisterSynchronizer>(*m_document);
    m_toolbar->syncKeyField()->setText(m_document->syncKey().value_or(QString()));
    m_toolbar->setSearchLabel(m_document->filterLabel().isEmpty() ? m_document->localized(QStringLiteral("Search"))
                                                                  : m_document->filterLabel());

    applyColumnWidths();
    updateTitle();
    // The window is set up: the cards are shown, the inspector scheduled and the selection
    // announced to the other registers.
    m_document->cardsChanged();
    // A file read before the window existed may have asked for these with nobody listening.
    if (m_document->isInspectorRefreshPending())
        inspectorRefreshRequested();
    eventFinishRequested();
    updateCommandStates();
}

std::unique_ptr<RegisterDocument> DocumentWindow::detachDocument()
{
    if (!m_model)
        return std::move(m_document);
    m_document->finishEvent();
    m_synchronizer.reset();
    m_document->removeObserver(this);
    // The models observe the document too; they go before it.
    m_table->setModel(nullptr);
    delete m_model;
    m_model = nullptr;
    m_drawer->setWidget(nullptr);
    delete m_inspector;
    m_inspector = nullptr;
    return std::move(m_document);
}

bool DocumentWindow::runOnDetachedDocument(const QString &label,
                                           const std::function<void(RegisterDocument &)> &work)
{
    std::unique_ptr<RegisterDocument> document = detachDocument();
    // The stand-in keeps the title and answers the window while the document is away.
    std::unique_ptr<RegisterDocument> standIn = m_controller.makeDocument();
    standIn->setFileName(document->fileName());
    attachDocument(std::move(standIn));
    // The worker sees the settings as they are now rather than the live store.
    const InternationalSettings snapshot = m_controller.settings().international();
    document->setSettingsSource([snapshot] { return snapshot; });
    RegisterDocument *target = document.get();
    const LongOperation::Outcome outcome = LongOperation::run(this, label, [target, &work] { work(*target); });
    document->setSettingsSource(m_controller.settingsSource());
    standIn = detachDocument();
    attachDocument(std::move(document));
    return outcome == LongOperation::Outcome::Finished;
}

void DocumentWindow::wipePassword()
{
    if (!m_document || !m_document->password())
        return;
    QString password = *m_document->password();
    m_document->setPassword(std::nullopt);
    SecretText::wipe(password);
}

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
        if (m_sheet == sheet)
            m_sheet = nullptr;
        if (finished)
            finished(result);
    });
    sheet->open();
}

QString DocumentWindow::displayName() const
{
    return DocumentExchange::displayName(*m_document);
}

void DocumentWindow::makeActions()
{
    auto add = [this](Command command, const QString &text, const QKeySequence &shortcut, auto slot) {
        auto *a = new QAction(text, this);
        if (!shortcut.isEmpty())
            a->setShortcut(shortcut);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, slot);
        m_actions.insert(int(command), a);
        addAction(a);
        return a;
    };
    add(Command::New, tr("New"), QKeySequence::New, [this] { m_controller.newDocument(); });
    add(Command::Open, tr("Open…"), QKeySequence::Open, [this] { m_controller.openWithDialog(this); });
    add(Command::Close, tr("Close"), QKeySequence::Close, [this] { close(); });
    add(Command::Save, tr("Save"), QKeySequence::Save, [this] { save(); });
    // Not every platform theme gives Save As a shortcut.
    const QKeySequence saveAsKeys = QKeySequence(QKeySequence::SaveAs).isEmpty()
                                        ? QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)
                                        : QKeySequence(QKeySequence::SaveAs);
    add(Command::SaveAs, tr("Save As…"), saveAsKeys, [this] { saveAs(); });
    add(Command::Revert, tr("Revert to Saved"), QKeySequence(), [this] { revertToSaved(); });
    add(Command::Import, tr("Import…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I), [this] { runImportPanel(); });
    add(Command::Export, tr("Export…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), [this] { runExportPanel(); });
    add(Command::Print, tr("Print…"), QKeySequence::Print, [this] { print(); });
    add(Command::PrintPreview, tr("Print Preview…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P),
        [this] { printPreview(); });
    add(Command::Undo, tr("Undo"), QKeySequence::Undo, [this] {
        m_document->undo();
    });
    add(Command::Redo, tr("Redo"), QKeySequence::Redo, [this] {
        m_document->redo();
    });
    add(Command::Copy, tr("Copy"), QKeySequence::Copy, [this] { copy(); });
    add(Command::Paste, tr("Paste"), QKeySequence::Paste, [this] { paste(); });
    add(Command::DeleteCard, tr("Delete card"), QKeySequence::Delete, [this] { deleteSelectedCards(); });
    add(Command::SelectAll, tr("Select All"), QKeySequence::SelectAll, [this] {
        m_table->setFocus();
        m_table->selectAll();
    });
    QKeySequence preferences(QKeySequence::Preferences);
    if (preferences.isEmpty())
        preferences = QKeySequence(Qt::CTRL | Qt::Key_Comma);
    add(Command::Preferences, tr("Preferences…"), preferences, [this] { m_controller.showPreferences(); });
    add(Command::NewCard, tr("New card"), QKeySequence(Qt::CTRL | Qt::Key_K), [this] { newCard(); });
    add(Command::NewColumn, tr("New column…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K), [this] { newColumn(); });
    add(Command::DeleteColumn, tr("Delete column"), QKeySequence(), [this] { deleteSelectedColumns(); });
    add(Command::ColumnFont, tr("Column Font…"), QKeySequence(Qt::CTRL | Qt::Key_T), [this] {
        chooseColumnFont(m_table->selectedColumnIndex() >= 0 ? m_table->selectedColumnIndex()
                                                             : m_table->currentIndex().column());
    });
    add(Command::SyncKey, tr("Synchronization key…"), QKeySequence(), [this] { runSyncKeyPanel(); });
    QAction *inspector = add(Command::ToggleInspector, tr("Inspector"), QKeySequence(Qt::CTRL | Qt::Key_I),
                             [this] { toggleInspector(); });
    inspector->setCheckable(true);
}

void DocumentWindow::makeMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->addAction(action(Command::New));
    file->addAction(action(Command::Open));
    m_recentMenu = file->addMenu(tr("Open Recent"));
    connect(m_recentMenu, &QMenu::aboutToShow, this, &DocumentWindow::rebuildRecentMenu);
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
    file->addAction(tr("Quit"), QKeySequence::Quit, qApp, &QApplication::closeAllWindows);

    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    edit->addAction(action(Command::Undo));
    edit->addAction(action(Command::Redo));
    edit->addSeparator();
    edit->addAction(action(Command::Copy));
    edit->addAction(action(Command::Paste));
    edit->addAction(action(Command::DeleteCard));
    edit->addAction(action(Command::SelectAll));
    edit->addSeparator();
    edit->addAction(action(Command::Preferences));

    QMenu *cards = menuBar()->addMenu(tr("&Cards"));
    cards->addAction(action(Command::NewCard));
    cards->addAction(action(Command::DeleteCard));
    cards->addSeparator();
    cards->addAction(action(Command::NewColumn));
    cards->addAction(action(Command::DeleteColumn));
    cards->addAction(action(Command::ColumnFont));
    cards->addSeparator();
    cards->addAction(action(Command::SyncKey));

    m_windowMenu = menuBar()->addMenu(tr("&Window"));
    connect(m_windowMenu, &QMenu::aboutToShow, this, &DocumentWindow::rebuildWindowMenu);
    rebuildWindowMenu();

    QMenu *help = menuBar()->addMenu(tr("&Help"));
    help->addAction(tr("About Registers"), this, [this] { m_controller.showAbout(this); });
    help->addAction(tr("About Qt"), qApp, &QApplication::aboutQt);
}

void DocumentWindow::rebuildWindowMenu()
{
    m_windowMenu->clear();
    m_windowMenu->addAction(tr("Minimize"), QKeySequence(Qt::CTRL | Qt::Key_M), this, &QWidget::showMinimized);
    m_windowMenu->addAction(action(Command::ToggleInspector));
    m_windowMenu->addSeparator();
    auto *group = new QActionGroup(m_windowMenu);
    for (DocumentWindow *window : m_controller.windows()) {
        QAction *a = m_windowMenu->addAction(window->displayName());
        a->setCheckable(true);
        a->setChecked(window == this);
        group->addAction(a);
        connect(a, &QAction::triggered, window, [window] {
            window->showNormal();
            window->raise();
            window->activateWindow();
        });
    }
}

void DocumentWindow::rebuildRecentMenu()
{
    m_recentMenu->clear();
    const QStringList files = m_controller.recentFiles();
    for (const QString &path : files) {
        m_recentMenu->addAction(QFileInfo(path).fileName(), this, [this, path] { m_controller.openFile(path, this); })
            ->setToolTip(path);
    }
    if (!files.isEmpty())
        m_recentMenu->addSeparator();
    QAction *clear = m_recentMenu->addAction(tr("Clear Menu"), this, [this] { m_controller.clearRecentFiles(); });
    clear->setEnabled(!files.isEmpty());
}

void DocumentWindow::connectTable()
{
    connect(m_table, &CardsTableView::rowSelectionChanged, this, &DocumentWindow::rowSelectionChanged);
    connect(m_table, &CardsTableView::columnSelectionChanged, this, &DocumentWindow::updateCommandStates);
    connect(m_table, &CardsTableView::headerClicked, this, [this](int column) {
        if (const ColumnPtr c = m_model->columnAt(column))
            m_document->didClickTableColumn(c);
    });
    QHeaderView *header = m_table->horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (!m_applyingWidths && m_model)
            m_document->setColumnWidth(m_model->columnAt(logical), size);
    });
    connect(header, &QHeaderView::sectionMoved, this, [this, header](int, int from, int to) {
        if (m_restoringHeader || !m_model)
            return;
        // The header moved the section on screen only. It is put back at once, so that its
        // visual order stays its logical one, and the document moves the column: the model
        // then moves it for the header, the file, the export and the clipboard alike.
        m_restoringHeader = true;
        header->moveSection(to, from);
        m_restoringHeader = false;
        m_document->moveColumn(from, to);
    });
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint &pos) {
        const int column = header->logicalIndexAt(pos);
        if (column < 0)
            return;
        QMenu menu;
        menu.addAction(tr("Column Font…"), this, [this, column] { chooseColumnFont(column); });
        menu.exec(header->mapToGlobal(pos));
    });
}

void DocumentWindow::applyColumnWidths()
{
    m_applyingWidths = true;
    const QList<ColumnPtr> &columns = m_model->columns();
    for (int i = 0; i < columns.size(); ++i)
        m_table->horizontalHeader()->resizeSection(i, int(std::lround(columns.at(i)->width())));
    m_applyingWidths = false;
}

void DocumentWindow::updateTitle()
{
    setWindowTitle(displayName() + QStringLiteral("[*]"));
    setWindowFilePath(m_document->fileName());
    setWindowModified(m_document->isEdited());
}

void DocumentWindow::updateUndoTitles()
{
    const UndoManager &undo = m_document->undoManager();
    const QString undoName = undo.undoActionName();
    const QString redoName = undo.redoActionName();
    action(Command::Undo)->setText(undoName.isEmpty() ? tr("Undo") : tr("Undo %1").arg(undoName));
    action(Command::Redo)->setText(redoName.isEmpty() ? tr("Redo") : tr("Redo %1").arg(redoName));
}

bool DocumentWindow::clipboardHasCards() const
{
    return PasteboardMime::offersCards(QApplication::clipboard()->mimeData());
}

void DocumentWindow::updateCommandStates()
{
    const bool rowsSelected = !m_table->selectedRowList().isEmpty();
    const bool columnsSelected = !m_table->selectedColumnSet().isEmpty();
    const bool hasColumns = m_model->columnCount() > 0;
    const UndoManager &undo = m_document->undoManager();

    action(Command::DeleteCard)->setEnabled(rowsSelected);
    action(Command::Copy)->setEnabled(rowsSelected);
    action(Command::DeleteColumn)->setEnabled(columnsSelected);
    action(Command::ColumnFont)->setEnabled(hasColumns);
    action(Command::NewCard)->setEnabled(hasColumns);
    action(Command::Paste)->setEnabled(clipboardHasCards());
    action(Command::Undo)->setEnabled(undo.canUndo());
    action(Command::Redo)->setEnabled(undo.canRedo());
    // A file that another program changed or removed can be saved again without a change here.
    action(Command::Save)->setEnabled(m_document->isEdited() || m_document->fileName().isEmpty()
                                      || m_fileChangedOnDisk);
    action(Command::Revert)->setEnabled(!m_document->fileName().isEmpty()
                                        && (m_document->isEdited() || m_fileChangedOnDisk
                                            || m_document->cardListState()
                                                   == RegisterDocument::CardListState::Unreadable));
    action(Command::ToggleInspector)->setChecked(m_drawer->isVisible());

    m_toolbar->deleteCardItem()->setEnabled(rowsSelected);
    m_toolbar->deleteColumnItem()->setEnabled(columnsSelected);
    m_toolbar->newCardItem()->setEnabled(hasColumns);
    m_toolbar->filterFieldItem()->setEnabled(hasColumns);
    m_toolbar->searchField()->setEnabled(hasColumns);
    updateUndoTitles();
}

void DocumentWindow::finishEvent()
{
    m_document->finishEvent();
}

void DocumentWindow::rowSelectionChanged()
{
    m_document->setSelectedRows(m_table->selectedRowList());
    updateCommandStates();
}

QStringList DocumentWindow::columnKeys() const
{
    return DocumentExchange::columnKeys(*m_document);
}

// --- Commands ------------------------------------------------------------------------------

void DocumentWindow::newCard()
{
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
    m_table->setFocus();
    m_table->beginEditing(*row, column);
}

void DocumentWindow::deleteSelectedCards()
{
    if (m_table->isEditingCell())
        return;
    m_document->deleteSelectedCards();
}

void DocumentWindow::newColumn()
{
    auto *sheet = new NewColumnDialog(m_document->usedKeys(), m_document->settings(), this);
    showSheet(sheet, [this, sheet](int result) {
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
    m_table->setSelectedColumns({});
    m_document->deleteSelectedColumns(QList<int>(selected.cbegin(), selected.cend()));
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
    m_drawer->setVisible(!m_drawer->isVisible());
}

bool DocumentWindow::writeTo(const QString &path, SaveOperation operation, QString *failure)
{
    m_document->setWindowFrame(geometry());
    m_document->finishEvent();
    m_document->setWriteOptions(AtomicFile::WriteOptions{m_controller.settings().backup()});
    QString error;
    bool written = false;
    if (m_document->cardListState() != RegisterDocument::CardListState::Read) {
        // A register whose cards could not be read holds none: the document's own write,
        // which also refuses to replace the file that still has them, is quick.
        written = m_document->writeToFile(path, &error, operation);
    } else {
        // Making the bytes (compressing, encrypting) may take long; it runs in a worker while
        // the progress dialog keeps the user from changing the document. A cancelled save
        // writes nothing, so the old file stays as it was.
        std::optional<QByteArray> bytes;
        RegisterDocument *document = m_document.get();
        const InternationalSettings snapshot = m_controller.settings().international();
        document->setSettingsSource([snapshot] { return snapshot; });
        const LongOperation::Outcome outcome =
            LongOperation::run(this, tr("Saving “%1”…").arg(QFileInfo(path).fileName()),
                               [document, &bytes, &error] { bytes = document->dataRepresentation(&error); });
        document->setSettingsSource(m_controller.settingsSource());
        if (outcome == LongOperation::Outcome::Cancelled)
            return false;
        written = bytes && m_document->writeDataToFile(path, *bytes, &error, operation);
    }
    if (!written && failure) {
        *failure = error.isEmpty() ? tr("The file could not be written.") : error;
        return false;
    }
    if (!written) {
        QMessageBox box(QMessageBox::Critical, tr("Could not save"),
                        tr("The document “%1” could not be saved.").arg(QFileInfo(path).fileName()), QMessageBox::Ok,
                        this);
        box.setInformativeText(error);
        box.exec();
        return false;
    }
    m_controller.noteRecentFile(path);
    if (operation != SaveOperation::SaveTo)
        watchFile();
    updateTitle();
    updateFileBar();
    updateCommandStates();
    return true;
}

bool DocumentWindow::save(const Completion &done)
{
    if (m_document->fileName().isEmpty()) {
        saveAs(done, SaveOperation::Save);
        return false;
    }
    // A save to the document's own file runs no dialog and keeps the storage chosen last,
    // unless the file is not the one the document read or last saved.
    QString refusal;
    if (!m_document->canWriteTo(m_document->fileName(), &refusal)) {
        offerSaveAs(refusal, done);
        return false;
    }
    switch (m_document->diskState()) {
    case RegisterDocument::DiskState::Changed:
        askAboutChangedFile(done);
        return false;
    case RegisterDocument::DiskState::Missing:
        askAboutMissingFile(done);
        return false;
    case RegisterDocument::DiskState::Unchanged:
        break;
    }
    return saveToOwnFile(done);
}

bool DocumentWindow::saveToOwnFile(const Completion &done)
{
    QString failure;
    const bool saved = writeTo(m_document->fileName(), SaveOperation::Save, &failure);
    if (!saved && !failure.isEmpty()) {
        offerSaveAs(failure, done);
        return false;
    }
    if (done)
        done(saved);
    return saved;
}

namespace {
// Runs the answer once the alert has gone, so that a sheet it opens is not refused as a second.
void afterSheet(QWidget *window, std::function<void()> work)
{
    QTimer::singleShot(0, window, std::move(work));
}
} // namespace

void DocumentWindow::offerSaveAs(const QString &reason, const Completion &done)
{
    QMessageBox *alert = makeAlert(QMessageBox::Critical, tr("The document “%1” could not be saved.").arg(displayName()),
                                   reason + QStringLiteral("\n\n")
                                       + tr("Save it under another name to keep your changes."),
                                   tr("Save As…"), this);
    alert->setObjectName(QStringLiteral("saveRefusedAlert"));
    QAbstractButton *saveAsButton = alert->buttons().first();
    alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(qobject_cast<QPushButton *>(saveAsButton));
    showSheet(alert, [this, alert, saveAsButton, done](int) {
        if (alert->clickedButton() == saveAsButton) {
            afterSheet(this, [this, done] { saveAs(done, SaveOperation::Save); });
            return;
        }
        if (done)
            done(false);
    });
}

void DocumentWindow::askAboutChangedFile(const Completion &done)
{
    QMessageBox *alert = makeAlert(
        QMessageBox::Warning, tr("“%1” was changed by another program.").arg(displayName()),
        tr("Reload shows the file as it is now and discards the changes you made in this window. Save anyway "
           "replaces the other program's version with this window's."),
        tr("Save anyway"), this);
    alert->setObjectName(QStringLiteral("fileChangedAlert"));
    QAbstractButton *saveAnyway = alert->buttons().first();
    QAbstractButton *reload = alert->addButton(tr("Reload"), QMessageBox::DestructiveRole);
    QAbstractButton *saveAsButton = alert->addButton(tr("Save As…"), QMessageBox::ActionRole);
    alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    showSheet(alert, [this, alert, saveAnyway, reload, saveAsButton, done](int) {
        QAbstractButton *clicked = alert->clickedButton();
        if (clicked == saveAnyway) {
            afterSheet(this, [this, done] { saveToOwnFile(done); });
        } else if (clicked == saveAsButton) {
            afterSheet(this, [this, done] { saveAs(done, SaveOperation::Save); });
        } else {
            if (clicked == reload)
                afterSheet(this, [this] { reloadFromFile(); });
            if (done)
                done(false);
        }
    });
}

void DocumentWindow::askAboutMissingFile(const Completion &done)
{
    QMessageBox *alert = makeAlert(QMessageBox::Warning,
                                   tr("“%1” was removed or renamed by another program.").arg(displayName()),
                                   tr("Save writes this window's version to “%1” again.").arg(m_document->fileName()),
                                   tr("Save"), this);
    alert->setObjectName(QStringLiteral("fileMissingAlert"));
    QAbstractButton *saveButton = alert->buttons().first();
    QAbstractButton *saveAsButton = alert->addButton(tr("Save As…"), QMessageBox::ActionRole);
    alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    showSheet(alert, [this, alert, saveButton, saveAsButton, done](int) {
        QAbstractButton *clicked = alert->clickedButton();
        if (clicked == saveButton)
            afterSheet(this, [this, done] { saveToOwnFile(done); });
        else if (clicked == saveAsButton)
            afterSheet(this, [this, done] { saveAs(done, SaveOperation::Save); });
        else if (done)
            done(false);
    });
}

void DocumentWindow::showReadProblem()
{
    const QString problem = m_document->readProblem();
    if (problem.isEmpty())
        return;
    QMessageBox *alert = makeAlert(
        QMessageBox::Warning, tr("The document “%1” could not be read.").arg(displayName()),
        QStringLiteral("%1: %2").arg(m_document->fileName(), problem) + QStringLiteral("\n\n")
            + tr("The window shows no cards. The file is left as it is: it is not saved over, but you can save "
                 "under another name, or read it again with Revert to Saved."),
        tr("OK"), this);
    alert->setObjectName(QStringLiteral("readProblemAlert"));
    showSheet(alert, {});
}

void DocumentWindow::watchFile()
{
    const QStringList watched = m_watcher->files() + m_watcher->directories();
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
    const QString path = m_document->fileName();
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (info.exists())
        m_watcher->addPath(info.absoluteFilePath());
    if (info.absoluteDir().exists())
        m_watcher->addPath(info.absolutePath());
}

void DocumentWindow::fileChangedOnDisk()
{
    // A file replaced by a rename, or made again after it was removed, is watched anew.
    const QString path = m_document->fileName();
    if (!path.isEmpty()) {
        const QFileInfo info(path);
        if (info.exists() && !m_watcher->files().contains(info.absoluteFilePath()))
            m_watcher->addPath(info.absoluteFilePath());
    }
    updateFileBar();
    updateCommandStates();
}

void DocumentWindow::updateFileBar()
{
    // The document's own saves are not changes: it remembers the file as it wrote it.
    const RegisterDocument::DiskState disk = m_document->diskState();
    m_fileChangedOnDisk = disk != RegisterDocument::DiskState::Unchanged;
    QString text;
    const QString problem = m_document->readProblem();
    if (!problem.isEmpty() && !m_document->hasProtectedCards())
        text = tr("“%1” could not be read (%2). It is shown without cards and is not saved over.")
                   .arg(displayName(), problem);
    else if (disk == RegisterDocument::DiskState::Changed)
        text = tr("“%1” was changed by another program since this window read or saved it.").arg(displayName());
    else if (disk == RegisterDocument::DiskState::Missing)
        text = tr("“%1” was removed or renamed by another program.").arg(displayName());
    m_fileBarLabel->setText(text);
    m_fileBar->setVisible(!text.isEmpty());
}

void DocumentWindow::saveAs(const Completion &done, SaveOperation operation)
{
    const bool show = m_controller.settings().showSaveOptions();
    const RegisterDocument::SavePanelState panel = m_document->prepareSavePanel(show);
    QString suggested = m_document->fileName();
    if (suggested.isEmpty())
        suggested = displayName() + QStringLiteral(".register");
    auto *dialog = new SaveDialog(operation == SaveOperation::SaveTo ? tr("Save a Copy") : tr("Save As"), suggested,
                                  panel.offered, this);
    if (SaveOptionsView *options = dialog->options())
        options->prepare(panel.selected, panel.passwordFieldText);
    showSheet(dialog, [this, dialog, done, show, operation](int result) {
        bool saved = false;
        if (result == QDialog::Accepted && !dialog->chosenPath().isEmpty()) {
            const QString path = dialog->chosenPath();
            RegisterDocument::SaveDecision decision = RegisterDocument::SaveDecision::Proceed;
            // A save that does not happen (cancelled while it ran, or failed) leaves the
            // document's storage choice as it was.
            std::optional<QString> previousPassword = m_document->password();
            const bool previousCompression = m_document->shouldCompressWhenSaving();
            if (SaveOptionsView *options = dialog->options()) {
                QString password = options->takePassword();
                QString confirmation = options->takeConfirmation();
                decision = m_document->applySaveChoice(show, operation, true, options->choice(), password, confirmation);
                SecretText::wipe(password);
                SecretText::wipe(confirmation);
            }
            if (decision == RegisterDocument::SaveDecision::PasswordMismatch) {
                // Nothing was changed and nothing is written; the alert has no end handler.
                QMessageBox *alert = makeAlert(QMessageBox::Warning,
                                               tr(SaveOptions::invalidPasswordTitle().toUtf8().constData()),
                                               tr(SaveOptions::invalidPasswordMessage().toUtf8().constData()),
                                               QStringLiteral("Cancel"), this);
                alert->setObjectName(QStringLiteral("invalidPasswordAlert"));
                QTimer::singleShot(0, this, [this, alert] { showSheet(alert, {}); });
            } else {
                saved = writeTo(path, operation);
                if (!saved) {
                    m_document->setPassword(previousPassword);
                    m_document->setShouldCompressWhenSaving(previousCompression);
                }
            }
            // The document no longer shares the old password's buffer when it took a new one:
            // this copy is then the last, and is cleared.
            if (previousPassword)
                SecretText::wipe(*previousPassword);
        }
        if (done)
            done(saved);
    });
}

void DocumentWindow::revertToSaved()
{
    const QString path = m_document->fileName();
    if (path.isEmpty())
        return;
    // Reading a file that did not read, or that changed, again loses nothing when nothing
    // was changed here.
    if (!m_document->isEdited()) {
        reloadFromFile();
        return;
    }
    const auto answer = QMessageBox::question(
        this, tr("Revert to Saved"),
        tr("Do you want to revert to the most recently saved version of “%1”? Your current changes will be lost.")
            .arg(displayName()),
        QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Yes)
        return;
    reloadFromFile();
}

void DocumentWindow::reloadFromFile()
{
    const QString path = m_document->fileName();
    if (path.isEmpty())
        return;
    QString error;
    bool read = false;
    // The reading is waited for even when cancelled, so what it read is what the window has.
    runOnDetachedDocument(tr("Opening “%1”…").arg(displayName()),
                          [&](RegisterDocument &document) { read = document.readFromFile(path, &error); });
    if (!read) {
        updateFileBar();
        QMessageBox::critical(this, tr("Could not revert"), error);
        return;
    }
    // The file read now brings its own password, if any, with the password sheet.
    wipePassword();
    watchFile();
    updateTitle();
    updateFileBar();
    updateCommandStates();
    if (m_document->hasProtectedCards())
        beginPasswordSheet();
    else
        showReadProblem();
}

void DocumentWindow::beginPasswordSheet()
{
    if (!m_document->hasProtectedCards())
        return;
    auto *sheet = new PasswordSheet(displayName(), this);
    showSheet(sheet, [this, sheet](int result) {
        finishPasswordSheet(result, result == QDialog::Accepted ? sheet->takePassword() : QString());
    });
}

void DocumentWindow::finishPasswordSheet(int result, QString password)
{
    bool opened = false;
    bool finished = false;
    if (result == QDialog::Accepted) {
        finished = runOnDetachedDocument(tr("Opening “%1”…").arg(displayName()), [&](RegisterDocument &document) {
            opened = document.openProtectedCards(password);
        });
    }
    // The document keeps its own copy when the password was right; this one goes.
    SecretText::wipe(password);
    if (!finished) {
        // Without its cards the window would show an empty register that could be saved over
        // the protected file; it closes instead.
        wipePassword();
        m_document->dropProtectedCards();
        m_document->undoManager().setClean();
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    if (opened) {
        m_controller.noteRecentFile(m_document->fileName());
        updateTitle();
        updateCommandStates();
        return;
    }
    // These three texts are shown as they are, in every language.
    QMessageBox *alert = makeAlert(QMessageBox::Critical, RegisterDocument::wrongPasswordTitle(),
                                   RegisterDocument::wrongPasswordMessage(), RegisterDocument::wrongPasswordButton(), this);
    alert->setObjectName(QStringLiteral("wrongPasswordAlert"));
    showSheet(alert, [this](int) {
        m_document->undoManager().setClean();
        QTimer::singleShot(0, this, &QWidget::close);
    });
}

void DocumentWindow::runImportPanel()
{
    auto *dialog = new QFileDialog(this, tr("Import"));
    dialog->setObjectName(QStringLiteral("importDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Several files at once, of any type: each brings its own header line.
    dialog->setFileMode(QFileDialog::ExistingFiles);
    showSheet(dialog, [this, dialog](int result) {
        importFiles(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList(), result == QDialog::Accepted);
    });
}

void DocumentWindow::importFiles(const QStringList &paths, bool accepted)
{
    // Reading and cutting the files may take long; the worker makes the cards, and only when it
    // was not cancelled do they go into the document, here, as one undo step.
    struct Read
    {
        QList<CardPtr> cards;
        QStringList failures;
    };
    auto read = std::make_shared<Read>();
    bool cancelled = false;
    if (accepted && !paths.isEmpty()) {
        const QString label = paths.size() == 1 ? tr("Importing “%1”…").arg(QFileInfo(paths.first()).fileName())
                                                : tr("Importing %n files…", nullptr, int(paths.size()));
        cancelled = LongOperation::run(
                        this, label,
                        [read, paths] {
                            for (const QString &path : paths) {
                                QByteArray bytes;
                                QString error;
                                if (!AtomicFile::read(path, DocumentExchange::kMaximumImportSize, &bytes, &error)) {
                                    read->failures.append(error.isEmpty() ? path : error);
                                    continue;
                                }
                                if (!TabulatedCardReader::readCards(QByteArrayView(bytes), std::nullopt,
                                                                    [&](const CardPtr &card) { read->cards.append(card); },
                                                                    &error))
                                    read->failures.append(path + QStringLiteral(": ") + error);
                            }
                        },
                        LongOperation::Waiting::UntilCancelled)
                    == LongOperation::Outcome::Cancelled;
    }
    if (!cancelled)
        m_document->addCards(read->cards);
    // Whatever the end of the dialog, a register without columns gets its columns.
    if (m_document->columns().isEmpty())
        m_document->addColumnsForUsedKeys();
    if (!cancelled && !read->failures.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, tr("Import"), tr("Some files could not be read."), QMessageBox::Ok, this);
        box.setInformativeText(read->failures.join(QLatin1Char('\n')));
        box.exec();
    }
}

void DocumentWindow::runExportPanel()
{
    auto *dialog = new ExportDialog(this);
    showSheet(dialog, [this, dialog](int result) {
        if (result != QDialog::Accepted || dialog->chosenPath().isEmpty())
            return;
        if (const std::optional<bool> html = dialog->html())
            exportVisibleCards(dialog->chosenPath(), *html);
    });
}

bool DocumentWindow::exportVisibleCards(const QString &path, bool html)
{
    const QByteArray bytes =
        DocumentExchange::exportBytes(*m_document, html ? TableExport::Format::Html : TableExport::Format::Text);
    QString error;
    if (!AtomicFile::write(path, bytes, &error)) {
        QMessageBox::critical(this, tr("Could not export"), error);
        return false;
    }
    return true;
}

void DocumentWindow::copy()
{
    const QList<int> rows = m_table->selectedRowList();
    // An empty selection leaves the clipboard as it was.
    if (QMimeData *mime = PasteboardMime::toMimeData(DocumentExchange::copyRows(*m_document, rows)))
        QApplication::clipboard()->setMimeData(mime);
}

void DocumentWindow::paste()
{
    addCardsFromMimeData(QApplication::clipboard()->mimeData());
}

void DocumentWindow::addCardsFromMimeData(const QMimeData *data)
{
    DocumentExchange::addCardsFromPasteboard(*m_document, PasteboardMime::fromMimeData(data));
}

void DocumentWindow::runSyncKeyPanel()
{
    auto *sheet = new TitleFieldSheet(this);
    sheet->setWindowTitle(tr("Synchronization key"));
    sheet->prepare(m_document->localized(QStringLiteral("Property name:")), m_document->usedKeys(),
                   m_document->syncKey().value_or(QString()));
    showSheet(sheet, [this, sheet](int result) {
        // An empty text switches synchronization off; Cancel keeps the key.
        if (result == QDialog::Accepted)
            m_document->setSyncKey(sheet->text());
    });
}

void DocumentWindow::paintPrinter(QPrinter *printer)
{
    CardsPrinter(*m_model, *m_table->horizontalHeader()).print(printer, displayName());
}

void DocumentWindow::print()
{
    auto *printer = new QPrinter(QPrinter::HighResolution);
    printer->setDocName(displayName());
    auto *dialog = new QPrintDialog(printer, this);
    dialog->setWindowTitle(tr("Print"));
    showSheet(dialog, [this, printer, dialog](int result) {
        if (result == QDialog::Accepted)
            paintPrinter(printer);
        // The printer goes with the dialog, which refers to it until then.
        connect(dialog, &QObject::destroyed, this, [printer] { delete printer; });
    });
}

void DocumentWindow::printPreview()
{
    auto *printer = new QPrinter(QPrinter::HighResolution);
    printer->setDocName(displayName());
    auto *preview = new QPrintPreviewDialog(printer, this);
    preview->setObjectName(QStringLiteral("printPreview"));
    preview->setWindowTitle(tr("Print Preview – %1").arg(displayName()));
    preview->resize(760, 820);
    connect(preview, &QPrintPreviewDialog::paintRequested, this, &DocumentWindow::paintPrinter);
    connect(preview, &QObject::destroyed, this, [printer] { delete printer; });
    showSheet(preview, {});
}

bool DocumentWindow::printToPdf(const QString &path)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setDocName(displayName());
    if (!CardsPrinter(*m_model, *m_table->horizontalHeader()).print(&printer, displayName()))
        return false;
    return QFileInfo(path).size() > 0;
}

// --- Document notices ----------------------------------------------------------------------

void DocumentWindow::visibleCardsReset()
{
    // The model has brought its rows up to date (it observes first); the selection is the
    // document's, which follows its cards to their new rows.
    const QList<int> &rows = m_document->selectedRows();
    m_table->selectRows(rows);
    followSelectionWithCurrentRow();
    updateCommandStates();
}

void DocumentWindow::followSelectionWithCurrentRow()
{
    // The keyboard goes on from the selected card, not from the row it left. An open editor
    // stays where it is: moving the current cell would end the edit.
    const QList<int> &rows = m_document->selectedRows();
    const QModelIndex current = m_table->currentIndex();
    if (rows.isEmpty() || m_table->isEditingCell() || (current.isValid() && rows.contains(current.row())))
        return;
    const int column = current.isValid() ? current.column() : 0;
    if (column < m_model->columnCount() && rows.first() < m_model->rowCount())
        m_table->setCurrentRow(rows.first(), column);
}

void DocumentWindow::columnChanged(int index)
{
    // A width that the document changed (undo, redo) reaches the header; the user's own drag
    // is already there.
    const ColumnPtr column = m_model->columnAt(index);
    QHeaderView *header = m_table->horizontalHeader();
    if (!column || header->sectionSize(index) == int(std::lround(column->width())))
        return;
    m_applyingWidths = true;
    header->resizeSection(index, int(std::lround(column->width())));
    m_applyingWidths = false;
}

void DocumentWindow::columnsReset()
{
    applyColumnWidths();
    updateCommandStates();
}

void DocumentWindow::selectedRowsChanged()
{
    m_table->selectRows(m_document->selectedRows());
    followSelectionWithCurrentRow();
    updateCommandStates();
}

void DocumentWindow::filterLabelChanged(const QString &label)
{
    m_toolbar->setSearchLabel(label);
}

void DocumentWindow::syncKeyChanged(const std::optional<QString> &key)
{
    if (m_toolbar->syncKeyField()->text() != key.value_or(QString()))
        m_toolbar->syncKeyField()->setText(key.value_or(QString()));
}

void DocumentWindow::inspectorRefreshRequested()
{
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshScheduled = false;
        m_document->revertInspector();
    });
}

void DocumentWindow::undoStateChanged()
{
    setWindowModified(m_document->isEdited());
    updateCommandStates();
    m_controller.recovery().documentChanged(this);
}

void DocumentWindow::eventFinishRequested()
{
    if (m_finishScheduled)
        return;
    m_finishScheduled = true;
    // A zero timer runs once control is back in the event loop, after the current event.
    QTimer::singleShot(0, this, [this] {
        m_finishScheduled = false;
        m_document->finishEvent();
    });
}

void DocumentWindow::settingsChanged()
{
    // The columns keep their kinds; only their formatters are made again.
    m_document->internationalSettingsChanged();
    m_inspector->model()->settingsChanged();
}

void DocumentWindow::closeEvent(QCloseEvent *event)
{
    if (m_sheet) {
        // A sheet is answered first, as it would be on any window that shows one.
        event->ignore();
        m_sheet->raise();
        m_sheet->activateWindow();
        return;
    }
    if (m_table->isEditingCell())
        m_table->setFocus();  // a cell still being edited is committed first
    m_document->finishEvent();
    if (m_document->isEdited()) {
        QMessageBox box(QMessageBox::Warning, tr("Registers"),
                        tr("Do you want to save the changes you made in the document “%1”?").arg(displayName()),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
        box.setInformativeText(tr("Your changes will be lost if you don't save them."));
        box.setDefaultButton(QMessageBox::Save);
        const int answer = box.exec();
        if (answer == QMessageBox::Cancel) {
            event->ignore();
            return;
        }
        if (answer == QMessageBox::Save) {
            // The save may ask first (the save dialog, a file changed by another program, a
            // refused save), in a sheet: the window closes once it has saved.
            auto closing = std::make_shared<bool>(false);
            QPointer<DocumentWindow> self(this);
            const bool savedAtOnce = save([self, closing](bool saved) {
                if (saved && self && *closing)
                    QTimer::singleShot(0, self, &QWidget::close);
            });
            *closing = true;
            if (!savedAtOnce) {
                event->ignore();
                return;
            }
        }
    }
    event->accept();
}

void DocumentWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        updateCommandStates();
}

} // namespace registers
