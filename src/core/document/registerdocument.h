#pragma once

#include "cardedits.h"
#include "columnlist.h"
#include "documentfileform.h"
#include "documentobserver.h"
#include "inspectorstate.h"
#include "saveoptions.h"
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
// Every change of cards goes through addCard(), deleteCard() and setValue(), every
// change of columns through insertColumn(), deleteColumn(), moveColumn() and the column
// attribute setters, every change of the sort rules through addSortingRule(); each records its
// inverse. Cards in a document must not be changed behind its back; columns and the sorting
// are read-only outside it.
//
// Threads: the document and its cards, columns and sorting belong to the main thread. A worker
// never reads the live document (a nested event loop may let the user change it meanwhile): it
// gets a detached copy taken on the main thread, for a save saveSnapshot(), whose
// SaveSnapshot::fileData() it calls, and hands the bytes back to writeDataToFile() on the main
// thread. The document never changes a card a snapshot holds: the snapshot's cards are copies.
class RegisterDocument
{
public:
    using SettingsSource = std::function<InternationalSettings()>;
    // Looks up the text shown for an English key text ("Date added", action names, labels).
    using Localizer = std::function<QString(const QString &)>;
    using Clock = std::function<QDateTime()>;

    // What the last file read did with the card list.
    enum class CardListState {
        Read,       // the cards are the file's (or the document is new)
        Protected,  // a protected card list waits for its password
        Unreadable, // the card list could not be read; the register is empty
        Counted,    // read with countCardsOnly: the cards were counted, not kept
    };
    // The storage form of the card list as read.
    enum class StorageForm { Plain, Compressed, Protected };

    struct LoadOptions
    {
        // Count the cards of a plain card list without keeping them (for summaries); the
        // register stays empty, countedCards() tells how many there were, and the document
        // refuses to produce file data, which would lose them.
        bool countCardsOnly = false;
    };

    // The save panel as the document prepares it.
    struct SavePanelState
    {
        bool offered = false; // no accessory view when false
        SaveChoice selected = SaveChoice::XmlText;
        // Text for both password fields (the document's password), empty otherwise.
        QString passwordFieldText;
    };
    enum class SaveDecision {
        Proceed,          // go on and write the file
        PasswordMismatch, // show "Invalid password"; nothing changed, nothing is written
    };

    RegisterDocument();
    explicit RegisterDocument(SettingsSource settings, std::shared_ptr<const TextMeasurer> measurer = {});
    ~RegisterDocument();
    RegisterDocument(const RegisterDocument &) = delete;
    RegisterDocument &operator=(const RegisterDocument &) = delete;

    // --- Environment -----------------------------------------------------------------------

    // The user's separators and formats, asked each time a column format is made or read
    // back. The default is InternationalSettings::usEnglish().
    void setSettingsSource(SettingsSource settings);
    InternationalSettings settings() const;
    // Measures header titles (column widths) and inspector values (row heights). The default
    // is an EstimatedTextMeasurer.
    void setTextMeasurer(std::shared_ptr<const TextMeasurer> measurer);
    const TextMeasurer &textMeasurer() const { return *m_measurer; }
    void setLocalizer(Localizer localizer);
    QString localized(const QString &text) const;
    // The time that "Date added" records; the current time by default.
    void setClock(Clock clock);

    void addObserver(DocumentObserver *observer);
    void removeObserver(DocumentObserver *observer);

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
    const QString &readErrorString() const { return m_readError; }
    // Why the last read gave no cards, in the words of the command line tool after the file's
    // name ("not a register file: …", "the card list cannot be read"); empty when it read.
    QString readProblem() const;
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
    void setWriteOptions(const AtomicFile::WriteOptions &options) { m_writeOptions = options; }
    // False, with the reason, when a save to the path would be refused.
    bool canWriteTo(const QString &path, QString *errorString = nullptr) const;
    const QString &fileName() const { return m_fileName; }
    // A name given this way has no remembered identity: diskState() says Unchanged until the
    // document reads or saves it.
    void setFileName(const QString &path)
    {
        m_fileName = path;
        m_fileIdentity.reset();
    }

    // What tells one version of a file from another without reading it.
    struct FileIdentity
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        bool operator==(const FileIdentity &) const = default;
    };
    // Nothing when there is no file at the path.
    static std::optional<FileIdentity> fileIdentityOf(const QString &path);
    // Whether the document's file is still the one it last read or saved: another program may
    // have replaced, changed or removed it since.
    enum class DiskState { Unchanged, Changed, Missing };
    DiskState diskState() const;

    CardListState cardListState() const { return m_cardListState; }
    StorageForm storageForm() const { return m_storageForm; }
    // Which protected form a password save writes: the form the file was read in, until the
    // save choice or the tool sets another.
    Register::Protection protection() const { return m_protection; }
    void setProtection(Register::Protection protection) { m_protection = protection; }
    // The number of cards of the last read with countCardsOnly; -1 otherwise.
    qsizetype countedCards() const { return m_countedCards; }

    // A protected card list is held from reading until its password arrives.
    bool hasProtectedCards() const { return !m_registerPropertyList.isNone(); }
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
    const QString &windowFrame() const { return m_windowFrame; }
    void setWindowFrame(const QString &frame) { m_windowFrame = frame; }
    void setWindowFrame(const QRect &frame);
    static QString frameText(const QRect &frame);

    // --- Fields ----------------------------------------------------------------------------

    // The register, made empty on first use.
    const RegisterPtr &cardsRegister();
    const std::optional<QString> &password() const { return m_password; }
    // The old password's memory is cleared when it is replaced, and when the document closes.
    void setPassword(const std::optional<QString> &password);
    bool shouldCompressWhenSaving() const { return m_shouldCompressWhenSaving; }
    void setShouldCompressWhenSaving(bool compress) { m_shouldCompressWhenSaving = compress; }
    const RegisterSorting *sorting() const { return m_sorting.get(); }
    const SortHint &sortingHint() const;
    // The main rule, when the document has a sorting with at least one rule.
    std::optional<SortingRule> mainSortingRule() const;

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
    // Drops the cached visible cards and used keys; the views are told once per event.
    void cardsChanged();
    // Prepares the texts that the filter searches, so that the first keystroke in the search
    // field does not pay for them; the window calls it when it is idle after opening.
    void prepareSearchIndex();

    // The search field's text changed (its action): the filter text is replaced, the visible
    // cards are computed (narrowing from the last list when the text only grew at its end)
    // and the label is renewed.
    void setFilterText(const QString &text);
    const std::optional<QString> &filterText() const;
    // "Search" when every card is visible, otherwise "%d of %d" with the visible and total
    // counts (localized). Set only by setFilterText(), as the search item's label.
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
    void didClickTableColumn(const ColumnPtr &column);
    // Makes the key the main rule with the direction (making the sorting when there is none)
    // and sorts again. Undo: "Sort".
    void addSortingRule(const QString &key, bool ascending);
    const TableHeaderSorting &headerSorting() const { return m_headerSorting; }

    // --- Synchronization -------------------------------------------------------------------

    const std::optional<QString> &syncKey() const { return m_syncKey; }
    // Nothing or the empty text stops following; the synchronization texts are kept.
    void setSyncKey(const std::optional<QString> &key);
    const std::optional<QStringList> &syncStrings() const { return m_syncStrings; }
    bool isSyncFilterActive() const;
    // The cards selected in another register: their texts under this document's key become
    // the synchronization texts, unless the selection brings none or the same set again.
    // A selection from this document's own register is ignored.
    void syncWithSelectedCards(const QList<CardPtr> &cards, const Register *sender);

    // --- Card editing ----------------------------------------------------------------------

    // The key under which added cards record when they were added (localized "Date added").
    QString dateAddedKey() const { return localized(QStringLiteral("Date added")); }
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
    void changeColumn(const ColumnPtr &column, const ColumnList::Attributes &attributes, const QString &actionName,
                      bool mergeable = false);
    void moveColumnTo(const ColumnPtr &column, int to);
    void changeSortingRules(const std::optional<QList<SortingRule>> &rules);
    void performSortingRules(const std::optional<QList<SortingRule>> &rules);
    // Adding a new key, the card shares a key list remembered by `sharedKeys`.
    void setValue(const PlistValue &value, const QString &key, const CardPtr &card, KeyListCache *sharedKeys);
    void notifyVisibleAboutToReset();
    void requestEventFinish();
    void announceSelectionLater();
    void compactRemovals();
    const QList<CardPtr> &registerCards();
    VisibleCardList::Source visibleSource();
    // The register's last form: the one read, or the one the last snapshot wrote.
    bool wasCompressed();
    void cardChanged(const CardPtr &card);
    QDateTime now() const;
    // Selects the row alone and tells the observers.
    void selectAlone(int row);
    template<typename F>
    void forEachObserver(F f);

    SettingsSource m_settings;
    std::shared_ptr<const TextMeasurer> m_measurer;
    Localizer m_localizer;
    Clock m_clock;
    QList<DocumentObserver *> m_observers;

    UndoManager m_undo;

    // File.
    QString m_fileName;
    AtomicFile::WriteOptions m_writeOptions;
    QString m_windowFrame;
    PlistValue m_registerPropertyList;
    CardListState m_cardListState = CardListState::Read;
    StorageForm m_storageForm = StorageForm::Plain;
    // New protected saves get the strong form; a file read in the compatible one keeps it.
    Register::Protection m_protection = Register::Protection::Strong;
    QString m_cardListProblem;
    qsizetype m_countedCards = -1;
    QString m_readError;
    std::optional<FileIdentity> m_fileIdentity;
    std::optional<bool> m_savedCompressed;

    // Model.
    RegisterPtr m_register;
    CardEdits m_cardEdits;
    std::optional<QString> m_password;
    std::optional<SecretMemory::NoCoreDumps> m_passwordHeld;
    bool m_shouldCompressWhenSaving = false;
    std::unique_ptr<RegisterSorting> m_sorting;
    TableHeaderSorting m_headerSorting;
    ColumnList m_columns;

    VisibleCardList m_visible{visibleSource()};
    QString m_filterLabel;

    // Synchronization.
    std::optional<QString> m_syncKey;
    std::optional<QStringList> m_syncStrings;

    InspectorState m_inspector;

    // Coalesced effects of the current event.
    bool m_eventFinishRequested = false;
    bool m_visibleResetPending = false;
    bool m_announcePending = false;
};

} // namespace registers
