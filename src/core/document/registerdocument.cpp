/*
 * Joins the parts that own the state of an open register (file, columns, sorting, visible cards,
 * card edits, synchronization, inspector, undo) into one set of operations, and marks what each
 * change makes stale. A change of the cards keeps the selection, warns observers, drops or touches
 * the visible list, then asks for an inspector refresh and a selection announcement. What is asked
 * for comes later: finishEvent() closes the undo group and delivers the notices,
 * refreshInspector() computes the sums. Removed cards are taken out in batches, so the register's
 * cards are read through cardsRegister(), which compacts first.
 */
#include "registerdocument.h"

#include "model/plistxml.h"
#include "views/valueformats.h"

#include <algorithm>
#include <cmath>

namespace registers {

RegisterDocument::RegisterDocument()
    : RegisterDocument(SettingsSource())
{
}

RegisterDocument::RegisterDocument(SettingsSource settings, std::shared_ptr<const TextMeasurer> measurer)
{
    setSettingsSource(std::move(settings));
    setTextMeasurer(std::move(measurer));
    // A recorded step opens an undo group that has to be closed again, so opening one asks the
    // window for finishEvent(), where endEventGroup() closes it.
    m_undo.setEventGroupOpenedCallback([this] { m_notices.requestEventFinish(); });
    m_undo.setStateChangedCallback([this] { m_notices.forEach([](DocumentObserver *o) { o->undoStateChanged(); }); });
}

RegisterDocument::~RegisterDocument()
{
    // Nothing may call back into a document that is going away.
    m_notices.clear();
    // Both callbacks capture this and use m_notices. Emptied here, neither can run while the
    // members are destroyed one after another.
    m_undo.setStateChangedCallback({});
    m_undo.setEventGroupOpenedCallback({});
}

// --- Events ------------------------------------------------------------------------------

void RegisterDocument::finishEvent()
{
    // Compaction and the end of the undo group come before delivery, so observers that are told
    // here meet a register without pending removals and a closed group. The selected cards are
    // handed over as a function, not a list, so they are computed only if deliver() asks for them.
    m_notices.eventFinishing();
    compactRemovals();
    m_undo.endEventGroup();
    m_notices.deliver([this] { return selectedCards(); },
                      [this] {
                          // The counts follow every change of the cards (an import, an undo, a paste), not only
                          // the typing; the views have the visible cards computed by now.
                          if (!m_notices.isEmpty())
                              renewFilterLabel(false);
                      });
}

// --- Fields ------------------------------------------------------------------------------

const RegisterPtr &RegisterDocument::cardsRegister()
{
    // The register is made on first use, so callers get one even in a new document; m_register
    // itself stays null until then.
    if (!m_register)
        m_register = std::make_shared<Register>();
    // Done on each access, so whoever comes through here reads a list without pending removals.
    // Code that uses m_register directly does not have that assurance.
    compactRemovals();
    return m_register;
}

void RegisterDocument::compactRemovals()
{
    // finishEvent() can get here before any register was made, so compact() has to accept a null
    // pointer.
    m_cardEdits.compact(m_register.get());
}

// The reference is to the current register's list. takeContents() and openProtectedCards() put
// another register in its place, so do not hold it across them.
const QList<CardPtr> &RegisterDocument::registerCards()
{
    return cardsRegister()->cards();
}

// --- File --------------------------------------------------------------------------------

QString RegisterDocument::frameText(const QRect &frame)
{
    return DocumentFileForm::frameText(frame);
}

// Takes over the contents without giving m_file a path; readFromFile() adds that step.
bool RegisterDocument::loadDataRepresentation(QByteArrayView bytes, const LoadOptions &options)
{
    takeContents(DocumentFileForm::read(bytes, options.countCardsOnly));
    return true;
}

void RegisterDocument::takeContents(DocumentFileForm::Contents file)
{
    // Both resets are announced before the first change, because a table model has to begin its
    // reset while the old rows and columns still stand.
    m_notices.visibleAboutToReset();
    m_notices.forEach([](DocumentObserver *o) { o->columnsAboutToReset(); });
    m_columns.clear();
    // Runs through the ordinary setter so that observers hear of the new key. The undo step it may
    // record goes with the others further down.
    setSyncKey(file.syncKey);
    m_columns.replace(file.columns);
    m_notices.forEach([](DocumentObserver *o) { o->columnsReset(); });

    // The visible list and the pending removals belong to the cards of the old register, so both
    // are let go before the new one is put in. A removal left over would be applied to the new
    // register by the next cardsRegister().
    m_visible.registerReplaced();
    m_cardEdits.dropRemovals();
    m_register = m_file.takeRead(file);
    if (file.mainSortingRule) {
        m_sorting.addFileRule(*file.mainSortingRule);
        // addFileRule() does not run the sorting's own callback, so the visible list has to be
        // told here.
        m_visible.sortingChanged();
    }

    // Reading is not an edit. The recorded steps refer to cards and columns that are gone, so they
    // are dropped, and the document counts as unchanged from here on.
    m_undo.removeAllActions();
    m_undo.setClean();
    cardsChanged();
}

PlistArray RegisterDocument::columnRecords() const
{
    return DocumentFileForm::columnRecords(m_columns.columns());
}

bool RegisterDocument::wasCompressed()
{
    return m_file.wasCompressed(*cardsRegister());
}

SaveSnapshot RegisterDocument::saveSnapshot()
{
    // Detached copies let the snapshot be written while the document is edited further.
    return saveSnapshot(CardCopies::Detached);
}

SaveSnapshot RegisterDocument::saveSnapshot(CardCopies copies)
{
    SaveSnapshot snapshot = m_file.snapshot();
    // A refused save ends here: the snapshot goes back with its refusal, and no columns, rule, key
    // or cards are filled in. Look at the refusal before using the rest.
    if (!snapshot.refusal.isEmpty())
        return snapshot;
    snapshot.columnRecords = columnRecords();
    snapshot.mainSortingRule = mainSortingRule();
    snapshot.syncKey = m_sync.key();
    if (copies == CardCopies::SharedWithDocument) {
        // Shares the live register, so such a snapshot is good only until the next edit. The
        // callers in this class use it up before they return.
        snapshot.cards = cardsRegister();
    } else {
        snapshot.cards = std::make_shared<Register>();
        snapshot.cards->addCards(DocumentFileForm::detachedCards(cardsRegister()->cards()));
    }
    return snapshot;
}

// Both make what they return before anything can change the document, so the snapshot may
// read the live cards: a copy of each would only add to the peak of a large save.
std::optional<PlistValue> RegisterDocument::documentPropertyList(QString *errorString)
{
    return saveSnapshot(CardCopies::SharedWithDocument).propertyList(errorString);
}

std::optional<QByteArray> RegisterDocument::dataRepresentation(QString *errorString)
{
    return saveSnapshot(CardCopies::SharedWithDocument).fileData(errorString);
}

bool RegisterDocument::readFromFile(const QString &path, QString *errorString)
{
    return readFromFile(path, LoadOptions(), errorString);
}

bool RegisterDocument::readFromFile(const QString &path, const LoadOptions &options, QString *errorString)
{
    // Taken before the bytes: a change while they are read then shows as a change, not as
    // the version read.
    const std::optional<FileIdentity> identity = fileIdentityOf(path);
    // The bytes are gone before the document takes the values: they are not kept beside them.
    std::optional<DocumentFileForm::Contents> file =
        DocumentFileForm::readFile(path, maximumFileSize, options.countCardsOnly, errorString);
    // A file that cannot be read leaves the document as it was, with its cards, undo steps and
    // path, since nothing has been taken over yet.
    if (!file)
        return false;
    takeContents(std::move(*file));
    m_file.setReadFrom(path, identity);
    return true;
}

bool RegisterDocument::writeToFile(const QString &path, QString *errorString, SaveOperation operation)
{
    // Asked first, so that a refusal comes before the work of making the snapshot and the property
    // list.
    if (!canWriteTo(path, errorString))
        return false;
    // The bytes go to the file as they are made: a large register is never held twice, once
    // as cards and once as its text.
    const SaveSnapshot snapshot = saveSnapshot(CardCopies::SharedWithDocument);
    // Made before m_file.write() is called: a failure here returns without touching the file at
    // the path.
    const std::optional<PlistValue> file = snapshot.propertyList(errorString);
    if (!file)
        return false;
    // Captures the snapshot and the property list by reference, so it may run only while this
    // method does, that is, during the write() below.
    const auto produce = [&snapshot, &file](AtomicFile::Sink &sink, QString *error) {
        return snapshot.writeFileData(
            *file, [&sink](QByteArrayView bytes) { return sink.put(bytes); }, error);
    };
    if (!m_file.write(path, produce, errorString, operation))
        return false;
    // SaveTo writes a copy elsewhere, so the document's own edits still count as unsaved. The
    // other operations make this state the saved one.
    if (operation != SaveOperation::SaveTo)
        m_undo.setClean();
    return true;
}

// Writes bytes that were made beforehand. They are not compared with the document, so the caller
// has to pass those of its present state: a save other than SaveTo marks it clean.
bool RegisterDocument::writeDataToFile(const QString &path, const QByteArray &bytes, QString *errorString,
                                       SaveOperation operation)
{
    if (!m_file.write(path, bytes, errorString, operation))
        return false;
    if (operation != SaveOperation::SaveTo)
        m_undo.setClean();
    return true;
}

// False asks for another try: the password was wrong and nothing has changed. True means that the
// question is settled, which includes damaged cards; then the register stays as it is and only the
// views are renewed.
bool RegisterDocument::openProtectedCards(const QString &password)
{
    RegisterPtr opened;
    switch (m_file.openProtectedCards(password, &opened)) {
    case DocumentFile::Opening::WrongPassword:
        return false;
    case DocumentFile::Opening::Damaged:
        cardsChanged();
        return true;
    case DocumentFile::Opening::Opened:
        break;
    }
    // The same order as in takeContents(): observers are warned while the old cards stand, and the
    // visible list and pending removals let go of them before cardsChanged() has everything
    // computed anew.
    m_notices.visibleAboutToReset();
    m_file.cardsOpened(password);
    m_visible.registerReplaced();
    m_register = std::move(opened);
    m_cardEdits.dropRemovals();
    cardsChanged();
    return true;
}

void RegisterDocument::dropProtectedCards()
{
    if (m_file.dropProtectedCards())
        cardsChanged();
}

// --- Save choices ------------------------------------------------------------------------

RegisterDocument::SavePanelState RegisterDocument::prepareSavePanel(bool showSaveOptions)
{
    const bool compressed = wasCompressed();
    return m_file.prepareSavePanel(SaveOptions::areOffered(showSaveOptions, compressed), compressed);
}

RegisterDocument::SaveDecision RegisterDocument::applySaveChoice(bool showSaveOptions, SaveOperation operation,
                                                                 bool fileNameGiven, std::optional<SaveChoice> choice,
                                                                 const QString &passwordText,
                                                                 const QString &confirmationText)
{
    // The panel's answer counts only when the options were offered, a file name was given, this
    // operation runs the panel and a choice was made. If one of these is missing, the save goes on
    // and the password texts are not looked at.
    if (!SaveOptions::areOffered(showSaveOptions, wasCompressed()) || !fileNameGiven
        || !SaveOptions::runsSavePanel(operation, !m_file.fileName().isEmpty()) || !choice)
        return SaveDecision::Proceed;
    return m_file.applySaveChoice(*choice, passwordText, confirmationText);
}

// --- Visible cards -----------------------------------------------------------------------

VisibleCardList::Source RegisterDocument::visibleSource()
{
    // The list gets functions instead of values, so it reads the state as it is when it computes
    // and nothing has to be pushed to it.
    VisibleCardList::Source source;
    // The return type is spelled out because a lambda without it returns a copy, and the function
    // would then hand on a reference to a temporary list. The same holds for the other sources
    // that return references.
    source.cards = [this]() -> const QList<CardPtr> & { return registerCards(); };
    source.columns = [this]() -> const QList<ColumnPtr> & { return m_columns.columns(); };
    source.syncKey = [this]() -> const std::optional<QString> & { return m_sync.key(); };
    source.syncStrings = [this]() -> const std::optional<QStringList> & { return m_sync.strings(); };
    source.sorting = [this]() -> const RegisterSorting * { return m_sorting.sorting(); };
    source.sortIndicatorChanged = [this] { m_notices.forEach([](DocumentObserver *o) { o->sortIndicatorChanged(); }); };
    return source;
}

QStringList RegisterDocument::filterWords(const std::optional<QString> &filterText)
{
    return VisibleCardList::filterWords(filterText);
}

const std::optional<QString> &RegisterDocument::filterText() const
{
    return m_visible.filterText();
}

const SortHint &RegisterDocument::sortingHint() const
{
    return m_visible.sortHint();
}

const QList<CardPtr> &RegisterDocument::visibleCards()
{
    return m_visible.cards();
}

const QStringList &RegisterDocument::usedKeys()
{
    return m_visible.usedKeys();
}

void RegisterDocument::prepareSearchIndex()
{
    m_visible.prepareSearchIndex();
}

void RegisterDocument::prepareSearchIndexInBackground()
{
    m_visible.prepareSearchIndexInBackground();
}

void RegisterDocument::cardsChanged()
{
    // The order matters. The selection is kept while its rows still have a list to refer to, and
    // observers are warned before that list is dropped. Afterwards a row number from before may
    // mean another card or none.
    m_visible.keepSelection();
    m_notices.visibleAboutToReset();
    m_visible.drop();
    requestInspectorRefresh();
    m_notices.announceSelectionLater();
}

void RegisterDocument::cardChanged(const CardPtr &card)
{
    m_visible.keepSelection();
    // Told before the choice below, since the card's values have changed whether the list can be
    // touched or has to be dropped.
    m_visible.cardValuesChanged(card.get());
    // The same effects as cardsChanged(), but a list that was current stays usable for the
    // cards that did not change.
    if (!m_visible.canTouch(card)) {
        cardsChanged();
        return;
    }
    m_notices.visibleAboutToReset();
    m_visible.touch(card);
    requestInspectorRefresh();
    m_notices.announceSelectionLater();
}

// Selecting leaves the visible cards alone, so no reset is announced. Observers do not hear
// selectedRowsChanged() either: a table that reports its own selection already shows it.
// selectAlone() adds that notice for rows the document chooses.
void RegisterDocument::setSelectedRows(const QList<int> &rows)
{
    m_visible.setSelectedRows(rows);
    requestInspectorRefresh();
    m_notices.announceSelectionLater();
}

const QList<int> &RegisterDocument::selectedRows()
{
    return m_visible.selectedRows();
}

QList<CardPtr> RegisterDocument::selectedCards()
{
    return m_visible.selectedCards();
}

void RegisterDocument::setFilterText(const QString &text)
{
    m_visible.keepSelection();
    m_notices.visibleAboutToReset();
    m_visible.setFilterText(text);
    requestInspectorRefresh();
    m_notices.announceSelectionLater();
    // Makes the label at once, which computes the visible cards for the new filter. With true it
    // is sent even when its text is the same as before.
    renewFilterLabel(true);
}

void RegisterDocument::renewFilterLabel(bool always)
{
    // Counts through cardsRegister() and not m_register, so that removed cards still waiting for
    // compaction are left out. Without a register the total is 0, and nothing is made just to
    // count it.
    QString label = VisibleCardList::countLabel(visibleCards().size(), m_register ? cardsRegister()->count() : 0,
                                                [this](const QString &text) { return m_env.localized(text); });
    if (!always && label == m_filterLabel)
        return;
    m_filterLabel = label;
    m_notices.forEach([&label](DocumentObserver *o) { o->filterLabelChanged(label); });
}

// --- Synchronization ---------------------------------------------------------------------

void RegisterDocument::setSyncKey(const std::optional<QString> &key)
{
    // An equal key is the same key: setting it again would only announce the selection anew.
    const std::optional<QString> old = m_sync.key();
    // The old key was copied above because this call overwrites it.
    if (!m_sync.setKey(key))
        return;
    // The key is saved with the file, so a new one is an edit; nothing and the empty text
    // both follow no one, and going from one to the other is none.
    if (key.value_or(QString()) != old.value_or(QString())) {
        // Undo runs this same method, which records the way back, and that becomes the redo step.
        // Going from no key to "id" records a step; going from no key to the empty text records
        // none, though observers are still told.
        m_undo.registerUndo([this, old] { setSyncKey(old); });
        m_undo.setActionName(m_env.localized(QStringLiteral("Change synchronization key")));
    }
    const std::optional<QString> shown = m_sync.key();
    m_notices.forEach([&shown](DocumentObserver *o) { o->syncKeyChanged(shown); });
    cardsChanged();
}

void RegisterDocument::syncWithSelectedCards(const QList<CardPtr> &cards, const Register *sender,
                                             const QString &senderName)
{
    // Another register's selection is ignored while this one follows no key or is paused. The
    // document's own announcement is ignored too, known by the address of its register; otherwise
    // selecting a card would filter the list it was selected in.
    if (!m_sync.isFollowing() || m_sync.isPaused() || sender == cardsRegister().get())
        return;
    // Only a selection that changes what is followed renews the visible cards.
    if (m_sync.takeSelection(cards, senderName))
        cardsChanged();
}

// Selections that arrive during a pause are not passed on to m_sync, so after resuming the list
// waits for the next announcement.
void RegisterDocument::setSyncPaused(bool paused)
{
    if (!m_sync.setPaused(paused))
        return;
    m_notices.forEach([](DocumentObserver *o) { o->syncStateChanged(); });
}

void RegisterDocument::clearSyncStrings()
{
    if (m_sync.clearStrings())
        cardsChanged();
}

// --- Card editing ------------------------------------------------------------------------

void RegisterDocument::addCard(const CardPtr &card)
{
    m_cardEdits.add(card);
}

void RegisterDocument::addCards(const QList<CardPtr> &cards)
{
    m_cardEdits.addAll(cards);
}

void RegisterDocument::deleteCard(const CardPtr &card)
{
    m_cardEdits.remove(card);
}

void RegisterDocument::setValue(const PlistValue &value, const QString &key, const CardPtr &card)
{
    m_cardEdits.setValue(value, key, card);
}

std::optional<int> RegisterDocument::newCard()
{
    CardPtr card = CardEdits::newCard(m_sync.key(), m_sync.strings());
    addCard(card);
    // The card has been added by now in either case. Without columns, or when the filter hides the
    // card, there is no row to edit and the answer is nothing.
    if (m_columns.columns().isEmpty())
        return std::nullopt;
    const int row = int(visibleCards().indexOf(card));
    if (row < 0)
        return std::nullopt;
    selectAlone(row);
    return row;
}

void RegisterDocument::deleteSelectedCards()
{
    // From the first row to the last.
    QList<CardPtr> selected = selectedCards();
    // selectedCards() gives descending rows: cards at rows 5, 3 and 1 are handed on as 1, 3 and 5.
    std::reverse(selected.begin(), selected.end());
    m_cardEdits.removeAll(selected);
}

// --- Columns -----------------------------------------------------------------------------

double RegisterDocument::headerFitWidth(const QString &title) const
{
    return ColumnList::headerFitWidth(title, m_env.measurer());
}

ColumnPtr RegisterDocument::makeColumn(const QString &identifier, const QString &title, int formatKind) const
{
    return ColumnList::make(identifier, title, formatKind, m_env.measurer(), m_env.settings());
}

void RegisterDocument::insertColumn(const ColumnPtr &column, int index)
{
    m_columns.show(column, index);
}

void RegisterDocument::deleteColumn(const ColumnPtr &column)
{
    m_columns.hide(column);
}

void RegisterDocument::deleteSelectedColumns(const QList<int> &selectedColumnIndexes)
{
    m_columns.hideAt(selectedColumnIndexes);
}

ColumnPtr RegisterDocument::newColumn(const QString &key, const QString &title, int formatKind, int selectedColumnIndex)
{
    // Key and title are typed text that ends up in the file, so characters its XML cannot hold are
    // taken out before the column is made.
    ColumnPtr column = makeColumn(PlistXml::sanitizedText(key), PlistXml::sanitizedText(title), formatKind);
    m_columns.show(column, selectedColumnIndex);
    return column;
}

void RegisterDocument::addColumnsForUsedKeys()
{
    // Columns that are already shown are left alone; only an empty table is filled from the keys
    // in use.
    if (m_columns.columns().isEmpty())
        m_columns.showForKeys(usedKeys(), registerCards());
}

void RegisterDocument::moveColumn(int from, int to)
{
    m_columns.moveColumn(from, to);
}

void RegisterDocument::setColumnWidth(const ColumnPtr &column, double width)
{
    // A missing column or a width that is infinite or not a number changes nothing.
    if (column && std::isfinite(width))
        m_columns.change(column, ColumnList::withWidth(*column, width), QStringLiteral("Resize column"), true);
}

void RegisterDocument::setColumnFont(const ColumnPtr &column, const QString &fontName, double fontSize)
{
    if (column)
        m_columns.change(column, ColumnList::withFont(*column, fontName, fontSize), QStringLiteral("Change font"));
}

void RegisterDocument::setColumnTitle(const ColumnPtr &column, const QString &title)
{
    if (column)
        m_columns.change(column, ColumnList::withTitle(*column, title), QStringLiteral("Change title"));
}

void RegisterDocument::setColumnFormat(const ColumnPtr &column, int formatKind)
{
    if (column)
        m_columns.change(column, ColumnList::withFormat(*column, formatKind, m_env.settings()),
                         QStringLiteral("Change format"));
}

void RegisterDocument::setColumnTitleAndFormat(const ColumnPtr &column, const QString &title, int formatKind)
{
    m_columns.changeTitleAndFormat(column, title, formatKind);
}

void RegisterDocument::internationalSettingsChanged()
{
    // Formatters are made from the settings in force at the time, so existing columns need new
    // ones when the settings change.
    m_columns.renewFormatters();
}

// --- Cards table -------------------------------------------------------------------------

PlistValue RegisterDocument::cardValue(int row, const QString &key)
{
    const QList<CardPtr> &visible = visibleCards();
    // Two cases without a value look different: a row outside the list gives the text "overflow",
    // while a card that lacks the key gives the empty text, just like a card that holds one.
    if (row < 0 || row >= visible.size())
        return PlistValue::text(QStringLiteral("overflow"));
    const PlistValue *value = visible.at(row)->findValue(key);
    return value ? *value : PlistValue::text(QString());
}

void RegisterDocument::setCardValue(int row, const QString &key, const PlistValue &value)
{
    const QList<CardPtr> &visible = visibleCards();
    if (row < 0 || row >= visible.size())
        return;
    // Held by a pointer of its own, not by a reference into the list: storing the value can drop
    // the visible list while the card is still in use.
    const CardPtr card = visible.at(row);
    setValue(CardEdits::sanitized(value), key, card);
}

// Call it before the edited value is stored, and rowToContinueEditing() after. Storing can sort
// the card elsewhere, say from row 2 to row 7, so the card is noted beside its row. With none or
// several selected, only the row is noted.
RegisterDocument::EditedCard RegisterDocument::beginEndOfEdit(int editedRow)
{
    EditedCard edited;
    edited.row = editedRow;
    const QList<CardPtr> selected = selectedCards();
    if (selected.size() == 1)
        edited.card = selected.first();
    return edited;
}

std::optional<int> RegisterDocument::rowToContinueEditing(const EditedCard &edited, int editedRow, int editedColumn)
{
    const std::optional<int> row =
        CardEdits::rowToContinue(edited.card, edited.row, editedRow, editedColumn, visibleCards());
    // Without a row to go on with, the selection stays as it is.
    if (row)
        selectAlone(*row);
    return row;
}

void RegisterDocument::selectAlone(int row)
{
    setSelectedRows({row});
    m_notices.forEach([](DocumentObserver *o) { o->selectedRowsChanged(); });
}

// --- Inspector ---------------------------------------------------------------------------

bool RegisterDocument::valuesEqual(const PlistValue &a, const PlistValue &b)
{
    return InspectorState::valuesEqual(a, b);
}

PlistValue RegisterDocument::inspectorValue(int row, const QString &columnIdentifier)
{
    const QStringList &keys = usedKeys();
    // Only the value column with a valid row goes on to the kept values. The other cases are
    // answered directly, and keys.at(row) below relies on this check.
    if (columnIdentifier != inspectorValueColumn() || row < 0 || row >= keys.size())
        return InspectorState::value(keys, row, columnIdentifier, [this] { return selectedCards(); });
    // The table asks for each value several times per repaint (its text, its row's height), and
    // a value that a million selected cards share is found by reading every one of them: it is
    // kept while the visible cards, their values and the selection stay as they are.
    const quint64 revision = m_visible.revision();
    const quint64 selection = m_visible.selectionRevision();
    // A change of either revision empties the whole store: new values or visible cards alter what
    // is shared, and so does another selection of the same cards.
    if (m_inspectorValues.revision != revision || m_inspectorValues.selection != selection) {
        m_inspectorValues.values.clear();
        m_inspectorValues.revision = revision;
        m_inspectorValues.selection = selection;
    }
    const QString &key = keys.at(row);
    // Kept by key and not by row, so an entry does not depend on where the key stands.
    const auto found = m_inspectorValues.values.constFind(key);
    if (found != m_inspectorValues.values.cend())
        return *found;
    PlistValue value = InspectorState::value(keys, row, columnIdentifier, [this] { return selectedCards(); });
    m_inspectorValues.values.insert(key, value);
    return value;
}

bool RegisterDocument::setInspectorValue(int row, const QString &columnIdentifier, const PlistValue &value)
{
    const QStringList &keys = usedKeys();
    // The value shown now is handed along so that closing an editor without a change stores
    // nothing. A row out of range has none to show and gets None.
    const PlistValue shown = row >= 0 && row < keys.size() ? inspectorValue(row, columnIdentifier) : PlistValue();
    const std::optional<InspectorState::Edit> edit = InspectorState::editFor(keys, row, columnIdentifier, value, shown);
    if (!edit)
        return false;
    const QList<CardPtr> selected = selectedCards();
    if (selected.isEmpty())
        return false;
    // Typing "title" over the key "name" renames that key on the selected cards; typing in the
    // value column stores one value under the key on all of them.
    if (edit->newKey)
        m_cardEdits.renameKey(selected, edit->key, *edit->newKey);
    else
        m_cardEdits.setValueOnAll(selected, edit->key, edit->value);
    return true;
}

double RegisterDocument::inspectorRowHeight(int row, double valueColumnWidth, const QString &fontName, double fontSize)
{
    // Reads the value through inspectorValue(), so measuring a row and drawing it share one pass
    // over the selected cards.
    return InspectorState::rowHeight(inspectorValue(row, inspectorValueColumn()), valueColumnWidth, m_env.measurer(),
                                     fontName, fontSize);
}

void RegisterDocument::setInspectorSelectedRow(int row)
{
    // The row decides which key Sum and Average are made for, so choosing another one calls for a
    // refresh.
    m_inspector.setSelectedRow(row);
    requestInspectorRefresh();
    m_notices.announceSelectionLater();
}

void RegisterDocument::setInspectorOpen(bool open)
{
    m_inspector.setOpen(open);
    // Refreshes that fall due while the drawer is closed do nothing, so opening it has to ask for
    // one. Closing needs none.
    if (open)
        requestInspectorRefresh();
}

void RegisterDocument::requestInspectorRefresh()
{
    // Several changes in one event ask several times, but only the first request since the last
    // refresh reaches the observers.
    if (m_inspector.requestRefresh())
        m_notices.forEach([](DocumentObserver *o) { o->inspectorRefreshRequested(); });
}

RegisterDocument::SumAndAverage RegisterDocument::sumAndAverage(const QString &key)
{
    QList<CardPtr> cards = selectedCards();
    // With nothing selected, the sums cover the whole register, including cards that the filter
    // hides. With two selected cards holding 10 and 20, only these count and the sum is 30.
    if (cards.isEmpty())
        cards = registerCards();
    return InspectorState::summarize(
        key, cards, [this](const QString &text) { return localized(text); },
        [this, &key](const PlistValue &value) { return InspectorState::valueText(value, key, columns(), settings()); });
}

void RegisterDocument::refreshInspector()
{
    // This also marks the request as taken, so a later change can ask again.
    if (!m_inspector.beginRefresh())
        return;
    // The key is looked up now and not when the refresh was asked for, so changes of the row or
    // the cards in between are taken into account.
    const PlistValue key = inspectorValue(m_inspector.selectedRow(), inspectorKeyColumn());
    m_inspector.setSums(sumAndAverage(key.toText()));
    // Sent after the sums are stored, because observers read them in answer to this notice.
    m_notices.forEach([](DocumentObserver *o) { o->inspectorReverted(); });
}

} // namespace registers
