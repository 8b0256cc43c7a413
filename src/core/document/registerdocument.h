#pragma once

#include "cardedits.h"
#include "columnlist.h"
#include "documentenvironment.h"
#include "documentfile.h"
#include "documentfileform.h"
#include "documentnotices.h"
#include "documentsorting.h"
#include "documentobserver.h"
#include "inspectorstate.h"
#include "saveoptions.h"
#include "synchronization.h"
#include "textmeasurer.h"
#include "undomanager.h"
#include "visiblecards.h"

#include "model/atomicfile.h"
#include "model/keylistcache.h"
#include "model/register.h"
#include "model/secretmemory.h"
#include "views/column.h"
#include "views/internationalsettings.h"
#include "views/registersorting.h"
#include "views/sorthint.h"
#include "views/tableheadersorting.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace registers {

// One open register: its cards, columns, sorting, filter, synchronization key, password and
// compression choice, with the file form, the editing commands and their undo, the visible
// cards and the inspector. The window forwards its events here and repaints what the
// observers are told; nothing here needs a display.
//
// It is the one way in and sequences its rooms, each with one job: DocumentFile (the file and
// its storage form), CardEdits, ColumnList and DocumentSorting (the changes of cards, columns
// and sort rules with their undo steps), VisibleCardList, Synchronization, InspectorState,
// DocumentNotices (the observers and the notices held back per event) and DocumentEnvironment.
//
// Every change of cards goes through addCard(), deleteCard() and setValue(), every
// change of columns through insertColumn(), deleteColumn(), moveColumn() and the column
// attribute setters, every change of the sort rules through addSortingRule() and
// setSortingRulesByImportance() (on which the rule flips, removals and moves build); each
// records its inverse. Cards in a document must not be changed behind its back; columns and
// the sorting are read-only outside it.
//
// Threads: the document and its cards, columns and sorting belong to the main thread. A worker
// never reads the live document (a nested event loop may let the user change it meanwhile): it
// gets a detached copy taken on the main thread, for a save saveSnapshot(), whose
// SaveSnapshot::fileData() it calls, and hands the bytes back to writeDataToFile() on the main
// thread. The document never changes a card a snapshot holds: the snapshot's cards are copies.
class RegisterDocument
{
public:
    using SettingsSource = DocumentEnvironment::SettingsSource;
    // Looks up the text shown for an English key text ("Date added", action names, labels).
    using Localizer = DocumentEnvironment::Localizer;
    using Clock = DocumentEnvironment::Clock;

    // What the last file read did with the card list (Read, Protected, Unreadable, Counted).
    using CardListState = DocumentFile::CardListState;
    // The storage form of the card list as read.
    using StorageForm = DocumentFile::StorageForm;

    struct LoadOptions
    {
        // Count the cards of a plain card list without keeping them (for summaries); the
        // register stays empty, countedCards() tells how many there were, and the document
        // refuses to produce file data, which would lose them.
        bool countCardsOnly = false;
    };

    // The save panel as the document prepares it.
    using SavePanelState = DocumentFile::SavePanelState;
    // Proceed, or PasswordMismatch: show "Invalid password"; nothing changed, nothing is written.
    using SaveDecision = DocumentFile::SaveDecision;

    RegisterDocument();
    explicit RegisterDocument(SettingsSource settings, std::shared_ptr<const TextMeasurer> measurer = {});
    ~RegisterDocument();
    RegisterDocument(const RegisterDocument &) = delete;
    RegisterDocument &operator=(const RegisterDocument &) = delete;

    // --- Environment -----------------------------------------------------------------------

    // The user's separators and formats, asked each time a column format is made or read
    // back. The default is InternationalSettings::usEnglish().
    void setSettingsSource(SettingsSource settings) { m_env.setSettingsSource(std::move(settings)); }
    InternationalSettings settings() const { return m_env.settings(); }
    // Measures header titles (column widths) and inspector values (row heights). The default
    // is an EstimatedTextMeasurer.
    void setTextMeasurer(std::shared_ptr<const TextMeasurer> measurer) { m_env.setTextMeasurer(std::move(measurer)); }
    const TextMeasurer &textMeasurer() const { return m_env.measurer(); }
    void setLocalizer(Localizer localizer) { m_env.setLocalizer(std::move(localizer)); }
    QString localized(const QString &text) const { return m_env.localized(text); }
    // The time that "Date added" records; the current time by default.
    void setClock(Clock clock) { m_env.setClock(std::move(clock)); }

    void addObserver(DocumentObserver *observer) { m_notices.add(observer); }
    void removeObserver(DocumentObserver *observer) { m_notices.remove(observer); }

    // --- Events ----------------------------------------------------------------------------

    // Ends the handling of one user event: closes the undo step of the event and delivers
    // the coalesced notices (visible cards reset, selection announced). The application calls
    // it when control returns to its event loop (eventFinishRequested() says when one is
    // due); the core and the tests call it explicitly.
    void finishEvent();
    UndoManager &undoManager() { return m_undo; }
    const UndoManager &undoManager() const { return m_undo; }
    // The window's Undo and Redo: each step runs the document's own operations.
    bool undo() { return m_undo.undo(); }
    bool redo() { return m_undo.redo(); }
    bool isEdited() const { return !m_undo.isClean(); }
    // The window closes without saving and without asking (a protected file that was never
    // opened): the edited state is let go.
    void discardChanges() { m_undo.setClean(); }

    // --- File ------------------------------------------------------------------------------

    // Reads a file's bytes into the document and always succeeds: unreadable parts are
    // skipped, bytes that are not a property list give an empty document (logged "Error when
    // reading register: %@"). The undo history is cleared and the document is clean.
    bool loadDataRepresentation(QByteArrayView bytes) { return loadDataRepresentation(bytes, LoadOptions()); }
    bool loadDataRepresentation(QByteArrayView bytes, const LoadOptions &options);
    // The file's bytes, or nothing when the register gives no storage dictionary or the
    // serializer fails (logged "Error when saving register: %@"); *errorString says why.
    std::optional<QByteArray> dataRepresentation(QString *errorString = nullptr);
    // What a worker needs to make the file's bytes, copied now (on the main thread). Marks the
    // register's form as the one the snapshot writes, as dataRepresentation() does.
    SaveSnapshot saveSnapshot();
    // The document property list that dataRepresentation() serializes.
    std::optional<PlistValue> documentPropertyList(QString *errorString = nullptr);
    // The column records as they are written, in display order.
    PlistArray columnRecords() const;

    // Reads a whole file (at most maximumFileSize bytes); false with a reason when the file
    // cannot be read. The document's file becomes the path.
    static constexpr qint64 maximumFileSize = qint64(2000) * 1024 * 1024;
    bool readFromFile(const QString &path, QString *errorString = nullptr);
    bool readFromFile(const QString &path, const LoadOptions &options, QString *errorString = nullptr);
    // Why the last read found no document property list (the parser's message, or that the
    // top level is not a dictionary), empty when it found one.
    const QString &readErrorString() const { return m_file.readError(); }
    // Why the last read gave no cards, in the words of the command line tool after the file's
    // name ("not a register file: …", "the card list cannot be read"); empty when it read.
    QString readProblem() const { return m_file.readProblem(); }
    // Writes atomically: on failure the old file is left as it was and *errorString says
    // why. Saving over the file whose card list could not be read is refused, since its
    // cards may still be recovered from it. On success the document is clean.
    // A save-to writes a copy: the document's file and edited state stay as they were.
    bool writeToFile(const QString &path, QString *errorString = nullptr,
                     SaveOperation operation = SaveOperation::Save);
    // The second half of writeToFile(), for bytes that dataRepresentation() made earlier (the
    // application makes them in a worker): the same refusal, atomic write and bookkeeping.
    bool writeDataToFile(const QString &path, const QByteArray &bytes, QString *errorString = nullptr,
                         SaveOperation operation = SaveOperation::Save);
    // How saves replace the file (the backup of the previous version); no backup by default.
    void setWriteOptions(const AtomicFile::WriteOptions &options) { m_file.setWriteOptions(options); }
    // False, with the reason, when a save to the path would be refused.
    bool canWriteTo(const QString &path, QString *errorString = nullptr) const
    {
        return m_file.canWriteTo(path, errorString);
    }
    const QString &fileName() const { return m_file.fileName(); }
    // A name given this way has no remembered identity: diskState() says Unchanged until the
    // document reads or saves it.
    void setFileName(const QString &path) { m_file.setFileName(path); }

    // What tells one version of a file from another without reading it.
    using FileIdentity = DocumentFile::FileIdentity;
    // Nothing when there is no file at the path.
    static std::optional<FileIdentity> fileIdentityOf(const QString &path) { return DocumentFile::identityOf(path); }
    // Whether the document's file is still the one it last read or saved (Unchanged): another
    // program may have replaced, changed or removed it since (Changed, Missing).
    using DiskState = DocumentFile::DiskState;
    DiskState diskState() const { return m_file.diskState(); }

    CardListState cardListState() const { return m_file.cardListState(); }
    StorageForm storageForm() const { return m_file.storageForm(); }
    // Which protected form a password save writes: the form the file was read in, until the
    // save choice or the tool sets another.
    Register::Protection protection() const { return m_file.protection(); }
    void setProtection(Register::Protection protection) { m_file.setProtection(protection); }
    // The number of cards of the last read with countCardsOnly; -1 otherwise.
    qsizetype countedCards() const { return m_file.countedCards(); }

    // A protected card list is held from reading until its password arrives.
    bool hasProtectedCards() const { return m_file.hasProtectedCards(); }
    // Tries the password on the held card list. On success the cards replace the register,
    // the password becomes the document's (so that saving keeps the protection) and true is
    // answered. On a wrong password nothing changes and false is answered: the window tells
    // the user "Wrong password" and closes the document. A right password on a card list that
    // was changed since it was sealed also answers true, but the card list is dropped: the
    // document is Unreadable (readProblem() says it is damaged) and is not saved over.
    bool openProtectedCards(const QString &password);
    // The password sheet ended without a password: the held card list is dropped and the
    // document stays with an empty register.
    void dropProtectedCards();
    // The alert after a wrong password; shown as they are, without localization.
    static QString wrongPasswordTitle() { return QStringLiteral("Wrong password"); }
    static QString wrongPasswordMessage()
    {
        return QStringLiteral("Could not read the data. The password you entered probably didn't match the one the "
                              "document was saved with.");
    }
    static QString wrongPasswordButton() { return QStringLiteral("Close"); }

    // The window frame written under "windowFrame", in the text form {{x, y}, {w, h}}. The
    // document keeps what the file held until the window sets its own.
    const QString &windowFrame() const { return m_file.windowFrame(); }
    void setWindowFrame(const QString &frame) { m_file.setWindowFrame(frame); }
    void setWindowFrame(const QRect &frame) { m_file.setWindowFrame(frameText(frame)); }
    static QString frameText(const QRect &frame);

    // --- Fields ----------------------------------------------------------------------------

    // The register, made empty on first use.
    const RegisterPtr &cardsRegister();
    const std::optional<QString> &password() const { return m_file.password(); }
    // The old password's memory is cleared when it is replaced, and when the document closes.
    void setPassword(const std::optional<QString> &password) { m_file.setPassword(password); }
    bool shouldCompressWhenSaving() const { return m_file.shouldCompress(); }
    void setShouldCompressWhenSaving(bool compress) { m_file.setShouldCompress(compress); }
    const RegisterSorting *sorting() const { return m_sorting.sorting(); }
    const SortHint &sortingHint() const;
    // The main rule, when the document has a sorting with at least one rule.
    std::optional<SortingRule> mainSortingRule() const { return m_sorting.mainRule(); }

    // --- Save choices ----------------------------------------------------------------------

    // Before the save panel is shown: whether the choices are offered, which one is
    // preselected and what the password fields hold. When they are offered the compression
    // choice is preset to the register's last form.
    SavePanelState prepareSavePanel(bool showSaveOptions);
    // Applies the chosen storage before a save. It applies only when the choices were offered
    // (showSaveOptions, or a register that was compressed), a file name is given and the save
    // runs the save panel. A password and confirmation that differ change nothing and answer
    // PasswordMismatch: the caller shows "Invalid password" and does not save.
    SaveDecision applySaveChoice(bool showSaveOptions, SaveOperation operation, bool fileNameGiven,
                                 std::optional<SaveChoice> choice, const QString &passwordText = QString(),
                                 const QString &confirmationText = QString());

    // --- Visible cards ---------------------------------------------------------------------

    // The register's cards that pass the filter words and the synchronization filter, in the
    // order of the sorting; cached until the cards change or the filter text is replaced.
    const QList<CardPtr> &visibleCards();
    // Changes whenever the visible cards may be others, or hold other values, than at the last
    // call: a view that showed this revision need not draw its cards again.
    quint64 visibleCardsRevision() { return m_visible.revision(); }
    // Drops the cached visible cards and used keys; the views are told once per event.
    void cardsChanged();
    // Prepares the texts that the filter searches, so that the first keystroke in the search
    // field does not pay for them.
    void prepareSearchIndex();
    // The same on worker threads, whenever the cards are new or the columns change; the window
    // asks for it. A keystroke that comes earlier searches the cards directly.
    void prepareSearchIndexInBackground();
    bool isPreparingSearchIndex() const { return m_visible.isPreparingSearchIndex(); }

    // The search field's text changed (its action): the filter text is replaced, the visible
    // cards are computed (narrowing from the last list when the text only grew at its end)
    // and the label is renewed.
    void setFilterText(const QString &text);
    const std::optional<QString> &filterText() const;
    // "Search" when every card is visible, otherwise "%d of %d" with the visible and total
    // counts (localized): the search item's label. Set by setFilterText(), and renewed when an
    // event that changed the visible cards ends while someone observes the document.
    const QString &filterLabel() const { return m_filterLabel; }

    // The filter words of a filter text: pieces between blanks (U+0020), empty ones dropped.
    static QStringList filterWords(const std::optional<QString> &filterText);

    // The rows the cards table has selected, as the view hands them in (any order).
    void setSelectedRows(const QList<int> &rows);
    // The selection follows its cards: when the visible cards change (a sort, an edit, a
    // filter, a synchronization), the rows are those where the selected cards stand now, in
    // ascending order; selected cards that are no longer visible drop out. When every selected
    // card went and a card was deleted, the selection stays on the first row that was selected
    // (the card after the deleted ones), as file managers do.
    const QList<int> &selectedRows();
    // The cards of the selected rows, from the last row down to the first; rows beyond the
    // visible cards are ignored.
    QList<CardPtr> selectedCards();

    // The keys of the columns and of the visible cards, each once: the columns first, then the
    // keys in the order the cards hold them. Cached until the cards change.
    const QStringList &usedKeys();

    // --- Sorting ---------------------------------------------------------------------------

    // A click on a column header of the cards table; two in a row on the same column sort.
    void didClickTableColumn(const ColumnPtr &column) { m_sorting.didClickTableColumn(column); }
    // Makes the key the main rule with the direction (making the sorting when there is none)
    // and sorts again. Undo: "Sort".
    void addSortingRule(const QString &key, bool ascending) { m_sorting.addRule(key, ascending); }
    const TableHeaderSorting &headerSorting() const { return m_sorting.headerSorting(); }
    // Sorts by the key as a second header click on its column does: ascending, or the reverse
    // of the main rule when the main rule has that key. Undo: "Sort".
    void sortByKey(const QString &key) { m_sorting.sortByKey(key); }
    // The rules in order of importance: the main rule first.
    QList<SortingRule> sortingRulesByImportance() const { return m_sorting.rulesByImportance(); }
    // The key's rule, when it has one.
    std::optional<SortingRule> sortingRuleForKey(const QString &key) const { return m_sorting.ruleForKey(key); }
    // Replaces the rules, given in order of importance; a repeated key keeps its first rule.
    // An empty list goes back to the register's order (the order of the file). Undo: "Sort".
    void setSortingRulesByImportance(const QList<SortingRule> &rules) { m_sorting.setRulesByImportance(rules); }
    // Flips the direction of the key's rule where it stands. Undo: "Sort".
    void reverseSortingRule(const QString &key) { m_sorting.reverseRule(key); }
    // Drops the key's rule; the others keep their order. Undo: "Sort".
    void removeSortingRule(const QString &key) { m_sorting.removeRule(key); }
    // Moves the rule at the importance `from` to `to` (0 is the main rule). Undo: "Sort".
    void moveSortingRule(int from, int to) { m_sorting.moveRule(from, to); }
    // Back to the register's order. Undo: "Sort".
    void removeAllSortingRules() { m_sorting.setRules(std::nullopt); }

    // --- Synchronization -------------------------------------------------------------------

    const std::optional<QString> &syncKey() const { return m_sync.key(); }
    // Nothing or the empty text stops following; the synchronization texts are kept.
    void setSyncKey(const std::optional<QString> &key);
    const std::optional<QStringList> &syncStrings() const { return m_sync.strings(); }
    bool isSyncFilterActive() const { return m_sync.isFilterActive(); }
    // The cards selected in another register: their texts under this document's key become
    // the synchronization texts, unless the selection brings none or the same set again.
    // A selection from this document's own register is ignored, and so is every selection
    // while following is paused. Setting a new key is an edit (undo: "Change synchronization
    // key"); the texts, the pause and the source are not saved.
    void syncWithSelectedCards(const QList<CardPtr> &cards, const Register *sender,
                               const QString &senderName = QString());
    // The name of the register whose selection gave the synchronization texts.
    const QString &syncSourceName() const { return m_sync.sourceName(); }
    // While paused the document keeps the cards it shows and follows no selection made
    // elsewhere; it still announces its own.
    void setSyncPaused(bool paused);
    bool isSyncPaused() const { return m_sync.isPaused(); }
    // Forgets the synchronization texts, so that every card shows again until a selection made
    // elsewhere brings new ones.
    void clearSyncStrings();

    // --- Card editing ----------------------------------------------------------------------

    // The key under which added cards record when they were added (localized "Date added").
    QString dateAddedKey() const { return m_cardEdits.dateAddedKey(); }
    // Appends a card, giving it "Date added" when it has none. Undo: "Add card".
    void addCard(const CardPtr &card);
    // addCard() on each card in order, as one change with one refresh (an import, a paste).
    void addCards(const QList<CardPtr> &cards);
    // Removes every occurrence of the card. Undo: "Delete card".
    void deleteCard(const CardPtr &card);
    // Stores a value (None removes the property). Undo: "Change value".
    void setValue(const PlistValue &value, const QString &key, const CardPtr &card);
    // A new card (with the single synchronization text under the key, when there is one).
    // Answers the row that the window edits next (selected alone), or nothing when the
    // document has no columns or the filter hides the card.
    std::optional<int> newCard();
    // Deletes the selected cards, the topmost row first: one step "Delete card".
    void deleteSelectedCards();

    // --- Columns ---------------------------------------------------------------------------

    const QList<ColumnPtr> &columns() const { return m_columns.columns(); }
    // A column with the settings every new column gets (limits 30 to 400, editable, width
    // fitted to the title) and the format kind applied.
    ColumnPtr makeColumn(const QString &identifier, const QString &title, int formatKind = 0) const;
    // The width that fits a header title, within the column limits.
    double headerFitWidth(const QString &title) const;
    // Shows a column at the index (at the end for a negative or too large index).
    // Undo: "Show column".
    void insertColumn(const ColumnPtr &column, int index);
    // Hides a column of the document. Undo: "Hide column".
    void deleteColumn(const ColumnPtr &column);
    // Hides the columns at the selected indexes, leftmost first: one step "Hide column".
    void deleteSelectedColumns(const QList<int> &selectedColumnIndexes);
    // The end of the column title sheet with OK: a column for the key with the title and
    // format kind, shown at the selected column's index (appended when negative).
    ColumnPtr newColumn(const QString &key, const QString &title, int formatKind, int selectedColumnIndex = -1);
    // One column per used key with a guessed format, when the document has no columns.
    void addColumnsForUsedKeys();
    // Moves the column at `from` to the index `to` (both in display order). Undo: "Move column".
    void moveColumn(int from, int to);
    // A column's attributes. A change that changes nothing records nothing. Undo: "Resize
    // column" (changes of the same column in a row are one step), "Change font", "Change
    // title", "Change format".
    void setColumnWidth(const ColumnPtr &column, double width);
    void setColumnFont(const ColumnPtr &column, const QString &fontName, double fontSize);
    void setColumnTitle(const ColumnPtr &column, const QString &title);
    void setColumnFormat(const ColumnPtr &column, int formatKind);
    // The column sheet on an existing column: title and format kind as one step, named for
    // what changed ("Change title", "Change format", or "Change column" for both).
    void setColumnTitleAndFormat(const ColumnPtr &column, const QString &title, int formatKind);
    // The user's separators or date formats changed: every column keeps its kind and makes its
    // formatter again. Not an edit of the document.
    void internationalSettingsChanged();

    // --- Cards table -----------------------------------------------------------------------

    static constexpr double cardsRowHeight = 17;
    int numberOfRows() { return int(visibleCards().size()); }
    // The value under the key on the card of the row: the empty text when it has none,
    // "overflow" for a row beyond the visible cards.
    PlistValue cardValue(int row, const QString &key);
    // A finished edit: stored unchanged with setValue(); rows beyond the visible cards
    // are ignored.
    void setCardValue(int row, const QString &key, const PlistValue &value);

    // Keeping an edit with its card when the change moved the card to another row.
    struct EditedCard
    {
        CardPtr card; // the single selected card, or none
        int row = -1;
    };
    // Before the table ends an edit in the row.
    EditedCard beginEndOfEdit(int editedRow);
    // After the table stored the value and moved on to editedRow/editedColumn: the row where
    // editing goes on with the same card (selected alone), or nothing to keep the table's.
    std::optional<int> rowToContinueEditing(const EditedCard &edited, int editedRow, int editedColumn);

    // --- Inspector -------------------------------------------------------------------------

    static QString inspectorKeyColumn() { return InspectorState::keyColumn(); }
    static QString inspectorValueColumn() { return InspectorState::valueColumn(); }
    int inspectorRowCount() { return int(usedKeys().size()); }
    // The cell of the inspector row model: the key; the value that the selected cards share
    // ("*" when they differ, the empty text with none selected); "?" for a row out of range;
    // "unknown table" for another column.
    PlistValue inspectorValue(int row, const QString &columnIdentifier);
    // An edit in the inspector: a new key renames the property on the selected cards ("Change
    // key"); a new value is set on them (the empty text removes it, "*" changes nothing, other
    // texts pass the number recognition rule). Answers whether anything was changed.
    bool setInspectorValue(int row, const QString &columnIdentifier, const PlistValue &value);
    // The row height for the value text in a value column of the width, measured in the font.
    double inspectorRowHeight(int row, double valueColumnWidth, const QString &fontName = QString(),
                              double fontSize = 0);

    void setInspectorSelectedRow(int row);
    int inspectorSelectedRow() const { return m_inspector.selectedRow(); }
    // The drawer opened (a refresh is asked for) or closed.
    void setInspectorOpen(bool open);
    bool isInspectorOpen() const { return m_inspector.isOpen(); }
    // Asks for one refresh after the current event; further requests until it runs change
    // nothing.
    void requestInspectorRefresh();
    bool isInspectorRefreshPending() const { return m_inspector.isRefreshPending(); }
    // The refresh: nothing while the drawer is closed; otherwise Sum and Average are computed
    // and the observers reload the inspector.
    void refreshInspector();
    const QString &sumText() const { return m_inspector.sumText(); }
    const QString &averageText() const { return m_inspector.averageText(); }
    // Count, Min, Max and the values ignored, beside Sum and Average, of the last refresh.
    const InspectorState::Summary &inspectorSummary() const { return m_inspector.summary(); }

    using SumAndAverage = InspectorState::SumAndAverage;
    // Sum and Average of the key over the selected cards, or over every card of the register
    // when none is selected.
    SumAndAverage sumAndAverage(const QString &key);

    // Value equality as the inspector uses it: numbers by value (an integer and a real alike),
    // texts by their characters, dates by instant; values of different kinds are unequal.
    static bool valuesEqual(const PlistValue &a, const PlistValue &b);

private:
    // A snapshot for a worker holds copies of the cards; one used at once may hold the live
    // register itself.
    enum class CardCopies { Detached, SharedWithDocument };
    SaveSnapshot saveSnapshot(CardCopies copies);
    // Takes what a file gave in place of everything the document held, and forgets the undo steps.
    void takeContents(DocumentFileForm::Contents file);
    // Renews the search label from the counts; observers hear of it when it changed, or always.
    void renewFilterLabel(bool always);
    void compactRemovals();
    const QList<CardPtr> &registerCards();
    VisibleCardList::Source visibleSource();
    // The register's last form: the one read, or the one the last snapshot wrote.
    bool wasCompressed();
    void cardChanged(const CardPtr &card);
    // Selects the row alone and tells the observers.
    void selectAlone(int row);
    DocumentEnvironment m_env;
    DocumentNotices m_notices;

    UndoManager m_undo;

    DocumentFile m_file;

    // Model.
    RegisterPtr m_register;
    CardEdits m_cardEdits{m_undo, m_env, m_register, m_visible, [this](const CardPtr *card) {
                              if (card)
                                  cardChanged(*card);
                              else
                                  cardsChanged();
                          }};
    ColumnList m_columns{m_undo, m_notices, m_env, [this] { m_visible.columnsChanged(); }};
    DocumentSorting m_sorting{m_undo, m_notices, m_env, m_columns, [this] {
                                  m_visible.sortingChanged();
                                  cardsChanged();
                              }};

    VisibleCardList m_visible{visibleSource()};
    QString m_filterLabel;

    Synchronization m_sync;

    InspectorState m_inspector;
    // The inspector's values of the selected cards, per key, for the visible cards' revision
    // and the selection they were read at.
    struct InspectorValues
    {
        quint64 revision = 0;
        quint64 selection = 0;
        QHash<QString, PlistValue> values;
    };
    InspectorValues m_inspectorValues;
};

} // namespace registers
