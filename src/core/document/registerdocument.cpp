#include "registerdocument.h"

#include "model/blockencryption.h"

#include "estimatedtextmeasurer.h"

#include "model/atomicfile.h"
#include "model/plistxml.h"
#include "views/valueformats.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

namespace registers {

namespace {

// Fills the "%d" placeholders of a format in order.
QString fillCounts(QString format, std::initializer_list<qsizetype> counts)
{
    for (qsizetype count : counts) {
        const qsizetype at = format.indexOf(QLatin1String("%d"));
        if (at < 0)
            break;
        format.replace(at, 2, QString::number(count));
    }
    return format;
}

} // namespace

RegisterDocument::RegisterDocument()
    : RegisterDocument(SettingsSource())
{
}

RegisterDocument::RegisterDocument(SettingsSource settings, std::shared_ptr<const TextMeasurer> measurer)
{
    setSettingsSource(std::move(settings));
    setTextMeasurer(std::move(measurer));
    m_undo.setEventGroupOpenedCallback([this] { requestEventFinish(); });
    m_undo.setStateChangedCallback([this] { forEachObserver([](DocumentObserver *o) { o->undoStateChanged(); }); });
}

RegisterDocument::~RegisterDocument()
{
    // Nothing may call back into a document that is going away.
    m_observers.clear();
    m_undo.setStateChangedCallback({});
    m_undo.setEventGroupOpenedCallback({});
    SecretMemory::wipe(m_password);
}

void RegisterDocument::setPassword(const std::optional<QString> &password)
{
    if (m_password == password)
        return;
    SecretMemory::wipe(m_password);
    m_password = password;
    // While the document holds a password, a crash core would hold it too.
    if (m_password && !m_passwordHeld)
        m_passwordHeld.emplace();
    else if (!m_password)
        m_passwordHeld.reset();
}

// --- Environment -------------------------------------------------------------------------

void RegisterDocument::setSettingsSource(SettingsSource settings)
{
    m_settings = settings ? std::move(settings) : SettingsSource([] { return InternationalSettings::usEnglish(); });
}

InternationalSettings RegisterDocument::settings() const
{
    return m_settings();
}

void RegisterDocument::setTextMeasurer(std::shared_ptr<const TextMeasurer> measurer)
{
    m_measurer = measurer ? std::move(measurer) : std::make_shared<EstimatedTextMeasurer>();
}

void RegisterDocument::setLocalizer(Localizer localizer)
{
    m_localizer = std::move(localizer);
}

QString RegisterDocument::localized(const QString &text) const
{
    if (!m_localizer)
        return text;
    const QString translated = m_localizer(text);
    return translated.isEmpty() ? text : translated;
}

void RegisterDocument::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void RegisterDocument::addObserver(DocumentObserver *observer)
{
    if (observer && !m_observers.contains(observer))
        m_observers.append(observer);
}

void RegisterDocument::removeObserver(DocumentObserver *observer)
{
    m_observers.removeAll(observer);
}

template<typename F>
void RegisterDocument::forEachObserver(F f)
{
    // A copy, so that an observer may remove itself while it is told.
    const QList<DocumentObserver *> observers = m_observers;
    for (DocumentObserver *observer : observers) {
        if (m_observers.contains(observer))
            f(observer);
    }
}

// --- Events ------------------------------------------------------------------------------

void RegisterDocument::requestEventFinish()
{
    if (m_eventFinishRequested)
        return;
    m_eventFinishRequested = true;
    forEachObserver([](DocumentObserver *o) { o->eventFinishRequested(); });
}

void RegisterDocument::notifyVisibleAboutToReset()
{
    if (m_visibleResetPending)
        return;
    m_visibleResetPending = true;
    forEachObserver([](DocumentObserver *o) { o->visibleCardsAboutToReset(); });
    requestEventFinish();
}

void RegisterDocument::announceSelectionLater()
{
    m_announcePending = true;
    requestEventFinish();
}

void RegisterDocument::finishEvent()
{
    m_eventFinishRequested = false;
    compactRemovals();
    m_undo.endEventGroup();
    if (m_visibleResetPending) {
        m_visibleResetPending = false;
        forEachObserver([](DocumentObserver *o) { o->visibleCardsReset(); });
    }
    if (m_announcePending) {
        m_announcePending = false;
        if (!m_observers.isEmpty()) {
            const QList<CardPtr> selected = selectedCards();
            forEachObserver([&selected](DocumentObserver *o) { o->selectionAnnounced(selected); });
        }
    }
}

// --- Fields ------------------------------------------------------------------------------

const RegisterPtr &RegisterDocument::cardsRegister()
{
    if (!m_register)
        m_register = std::make_shared<Register>();
    compactRemovals();
    return m_register;
}

void RegisterDocument::compactRemovals()
{
    m_cardEdits.compact(m_register.get());
}

const QList<CardPtr> &RegisterDocument::registerCards()
{
    return cardsRegister()->cards();
}

std::optional<SortingRule> RegisterDocument::mainSortingRule() const
{
    return m_sorting ? m_sorting->mainRule() : std::nullopt;
}

// --- File --------------------------------------------------------------------------------

QString RegisterDocument::frameText(const QRect &frame)
{
    return DocumentFileForm::frameText(frame);
}

void RegisterDocument::setWindowFrame(const QRect &frame)
{
    m_windowFrame = frameText(frame);
}

bool RegisterDocument::loadDataRepresentation(QByteArrayView bytes, const LoadOptions &options)
{
    DocumentFileForm::Contents file = DocumentFileForm::read(bytes, options.countCardsOnly);
    m_readError = file.readError;

    notifyVisibleAboutToReset();
    forEachObserver([](DocumentObserver *o) { o->columnsAboutToReset(); });
    m_columns.clear();
    setSyncKey(file.syncKey);
    m_columns.replace(file.columns, *m_measurer, settings());
    forEachObserver([](DocumentObserver *o) { o->columnsReset(); });

    m_visible.registerReplaced();
    m_cardEdits.dropRemovals();
    m_savedCompressed.reset();
    m_countedCards = file.countedCards;
    m_cardListProblem.clear();
    m_protection = Register::protectionOf(file.protectedStorage).value_or(Register::Protection::Strong);
    const QString strongProblem = Register::strongFormProblem(file.protectedStorage);
    // No password can open a strong list whose fields are unusable: none is asked for.
    if (!strongProblem.isEmpty()) {
        file.protectedStorage = PlistValue();
        m_cardListProblem = QStringLiteral("the protected card list cannot be opened: %1").arg(strongProblem);
    }
    // The cards of a protected list arrive with the password; until then the document shows none.
    m_registerPropertyList = file.protectedStorage;
    const bool isProtected = !file.protectedStorage.isNone();
    m_storageForm = isProtected || !strongProblem.isEmpty() ? StorageForm::Protected
        : file.compressed                                   ? StorageForm::Compressed
                                                            : StorageForm::Plain;
    // A file that is not a register must not be saved over as if it were one.
    if (!file.readError.isEmpty() || (!isProtected && !file.cards))
        m_cardListState = CardListState::Unreadable;
    else if (isProtected)
        m_cardListState = CardListState::Protected;
    else
        m_cardListState = file.countedCards >= 0 ? CardListState::Counted : CardListState::Read;
    m_register = file.cards ? std::move(file.cards) : std::make_shared<Register>();

    if (file.mainSortingRule) {
        if (!m_sorting)
            m_sorting = std::make_unique<RegisterSorting>(settings().locale());
        m_sorting->addKey(file.mainSortingRule->key, file.mainSortingRule->ascending);
        m_visible.sortingChanged();
    }
    m_windowFrame = file.windowFrame;

    m_undo.removeAllActions();
    m_undo.setClean();
    cardsChanged();
    return true;
}

PlistArray RegisterDocument::columnRecords() const
{
    return DocumentFileForm::columnRecords(m_columns.columns());
}

bool RegisterDocument::wasCompressed()
{
    return m_savedCompressed.value_or(cardsRegister()->wasCompressed());
}

SaveSnapshot RegisterDocument::saveSnapshot()
{
    SaveSnapshot snapshot;
    if (m_cardListState == CardListState::Counted) {
        snapshot.refusal = QStringLiteral("the cards were only counted, not read");
        return snapshot;
    }
    // Making the storage marks the register's form even when it fails; so does taking it.
    m_savedCompressed = m_shouldCompressWhenSaving;
    snapshot.columnRecords = columnRecords();
    snapshot.mainSortingRule = mainSortingRule();
    snapshot.syncKey = m_syncKey;
    snapshot.windowFrame = m_windowFrame;
    snapshot.cards = std::make_shared<Register>();
    snapshot.cards->addCards(DocumentFileForm::detachedCards(cardsRegister()->cards()));
    snapshot.password = m_password;
    if (snapshot.password)
        snapshot.passwordHeld.emplace();
    snapshot.compress = m_shouldCompressWhenSaving;
    snapshot.protection = m_protection;
    return snapshot;
}

std::optional<PlistValue> RegisterDocument::documentPropertyList(QString *errorString)
{
    return saveSnapshot().propertyList(errorString);
}

std::optional<QByteArray> RegisterDocument::dataRepresentation(QString *errorString)
{
    return saveSnapshot().fileData(errorString);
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
    QByteArray bytes;
    if (!AtomicFile::read(path, maximumFileSize, &bytes, errorString))
        return false;
    loadDataRepresentation(bytes, options);
    m_fileName = path;
    m_fileIdentity = identity;
    return true;
}

QString RegisterDocument::readProblem() const
{
    if (!m_readError.isEmpty())
        return QStringLiteral("not a register file: %1").arg(m_readError);
    if (m_cardListState == CardListState::Unreadable)
        return m_cardListProblem.isEmpty() ? QStringLiteral("the card list cannot be read") : m_cardListProblem;
    return QString();
}

std::optional<RegisterDocument::FileIdentity> RegisterDocument::fileIdentityOf(const QString &path)
{
    struct stat info
    {
    };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    FileIdentity identity;
    identity.device = quint64(info.st_dev);
    identity.inode = quint64(info.st_ino);
    identity.size = qint64(info.st_size);
    identity.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + qint64(info.st_mtim.tv_nsec);
    return identity;
}

RegisterDocument::DiskState RegisterDocument::diskState() const
{
    if (!m_fileIdentity)
        return DiskState::Unchanged;
    const std::optional<FileIdentity> now = fileIdentityOf(m_fileName);
    if (!now)
        return DiskState::Missing;
    return *now == *m_fileIdentity ? DiskState::Unchanged : DiskState::Changed;
}

bool RegisterDocument::canWriteTo(const QString &path, QString *errorString) const
{
    if (m_cardListState != CardListState::Read && !m_fileName.isEmpty()
        && QFileInfo(path).absoluteFilePath() == QFileInfo(m_fileName).absoluteFilePath()) {
        if (errorString)
            *errorString =
                QStringLiteral("the cards of %1 could not be read; saving over it would lose them").arg(path);
        return false;
    }
    return true;
}

bool RegisterDocument::writeToFile(const QString &path, QString *errorString, SaveOperation operation)
{
    if (!canWriteTo(path, errorString))
        return false;
    const std::optional<QByteArray> bytes = dataRepresentation(errorString);
    if (!bytes)
        return false;
    return writeDataToFile(path, *bytes, errorString, operation);
}

bool RegisterDocument::writeDataToFile(const QString &path, const QByteArray &bytes, QString *errorString,
                                       SaveOperation operation)
{
    if (!canWriteTo(path, errorString))
        return false;
    if (!AtomicFile::write(path, bytes, errorString, m_writeOptions))
        return false;
    if (operation != SaveOperation::SaveTo) {
        m_fileName = path;
        m_fileIdentity = fileIdentityOf(path);
        m_readError.clear();
        m_cardListProblem.clear();
        m_cardListState = CardListState::Read;
        m_storageForm = m_password ? StorageForm::Protected
                                   : (m_shouldCompressWhenSaving ? StorageForm::Compressed : StorageForm::Plain);
        m_undo.setClean();
    }
    return true;
}

bool RegisterDocument::openProtectedCards(const QString &password)
{
    if (!hasProtectedCards())
        return false;
    Register::ReadStatus status;
    RegisterPtr opened = Register::fromPropertyList(m_registerPropertyList, password, nullptr, &status);
    if (!opened && status.failure == Register::ReadFailure::WrongPassword)
        return false;
    if (!opened) {
        m_registerPropertyList = PlistValue();
        m_cardListState = CardListState::Unreadable;
        m_cardListProblem = status.message;
        cardsChanged();
        return true;
    }
    notifyVisibleAboutToReset();
    setPassword(password);
    m_visible.registerReplaced();
    m_register = std::move(opened);
    m_savedCompressed.reset();
    m_cardEdits.dropRemovals();
    m_registerPropertyList = PlistValue();
    m_cardListState = CardListState::Read;
    cardsChanged();
    return true;
}

void RegisterDocument::dropProtectedCards()
{
    if (!hasProtectedCards())
        return;
    m_registerPropertyList = PlistValue();
    m_cardListState = CardListState::Unreadable;
    cardsChanged();
}

// --- Save choices ------------------------------------------------------------------------

RegisterDocument::SavePanelState RegisterDocument::prepareSavePanel(bool showSaveOptions)
{
    SavePanelState state;
    const bool compressed = wasCompressed();
    if (!SaveOptions::areOffered(showSaveOptions, compressed))
        return state;
    state.offered = true;
    m_shouldCompressWhenSaving = compressed;
    state.selected = SaveOptions::preselected(compressed, m_password, m_protection == Register::Protection::Compatible);
    if (m_password)
        state.passwordFieldText = *m_password;
    return state;
}

RegisterDocument::SaveDecision RegisterDocument::applySaveChoice(bool showSaveOptions, SaveOperation operation,
                                                                 bool fileNameGiven, std::optional<SaveChoice> choice,
                                                                 const QString &passwordText,
                                                                 const QString &confirmationText)
{
    if (!SaveOptions::areOffered(showSaveOptions, wasCompressed()) || !fileNameGiven
        || !SaveOptions::runsSavePanel(operation, !m_fileName.isEmpty()) || !choice)
        return SaveDecision::Proceed;
    switch (*choice) {
    case SaveChoice::XmlText:
        setPassword(std::nullopt);
        m_shouldCompressWhenSaving = false;
        break;
    case SaveChoice::CompressedBinary:
        setPassword(std::nullopt);
        m_shouldCompressWhenSaving = true;
        break;
    case SaveChoice::PasswordProtected:
    case SaveChoice::PasswordProtectedCompatible:
        if (passwordText != confirmationText)
            return SaveDecision::PasswordMismatch;
        setPassword(passwordText);
        m_shouldCompressWhenSaving = true;
        m_protection =
            *choice == SaveChoice::PasswordProtected ? Register::Protection::Strong : Register::Protection::Compatible;
        break;
    }
    return SaveDecision::Proceed;
}

// --- Visible cards -----------------------------------------------------------------------

bool RegisterDocument::isSyncFilterActive() const
{
    return m_syncKey && !m_syncKey->isEmpty() && m_syncStrings && !m_syncStrings->isEmpty();
}

VisibleCardList::Source RegisterDocument::visibleSource()
{
    VisibleCardList::Source source;
    source.cards = [this]() -> const QList<CardPtr> & { return registerCards(); };
    source.columns = [this]() -> const QList<ColumnPtr> & { return m_columns.columns(); };
    source.syncKey = [this]() -> const std::optional<QString> & { return m_syncKey; };
    source.syncStrings = [this]() -> const std::optional<QStringList> & { return m_syncStrings; };
    source.sorting = [this]() -> const RegisterSorting * { return m_sorting.get(); };
    source.sortIndicatorChanged = [this] { forEachObserver([](DocumentObserver *o) { o->sortIndicatorChanged(); }); };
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

void RegisterDocument::cardsChanged()
{
    m_visible.keepSelection();
    notifyVisibleAboutToReset();
    m_visible.drop();
    requestInspectorRefresh();
    announceSelectionLater();
}

void RegisterDocument::cardChanged(const CardPtr &card)
{
    m_visible.keepSelection();
    m_visible.cardValuesChanged(card.get());
    // The same effects as cardsChanged(), but a list that was current stays usable for the
    // cards that did not change.
    if (!m_visible.canTouch(card)) {
        cardsChanged();
        return;
    }
    notifyVisibleAboutToReset();
    m_visible.touch(card);
    requestInspectorRefresh();
    announceSelectionLater();
}

void RegisterDocument::setSelectedRows(const QList<int> &rows)
{
    m_visible.setSelectedRows(rows);
    requestInspectorRefresh();
    announceSelectionLater();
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
    notifyVisibleAboutToReset();
    m_visible.setFilterText(text);
    requestInspectorRefresh();
    announceSelectionLater();
    const qsizetype visible = visibleCards().size();
    const qsizetype total = m_register ? cardsRegister()->count() : 0;
    m_filterLabel = visible == total ? localized(QStringLiteral("Search"))
                                     : fillCounts(localized(QStringLiteral("%d of %d")), {visible, total});
    const QString label = m_filterLabel;
    forEachObserver([&label](DocumentObserver *o) { o->filterLabelChanged(label); });
}

// --- Sorting -----------------------------------------------------------------------------

void RegisterDocument::didClickTableColumn(const ColumnPtr &column)
{
    if (const std::optional<SortingRule> rule = m_headerSorting.didClickTableColumn(column, m_sorting.get()))
        addSortingRule(rule->key, rule->ascending);
}

void RegisterDocument::addSortingRule(const QString &key, bool ascending)
{
    QList<SortingRule> rules = m_sorting ? m_sorting->sortingRules() : QList<SortingRule>();
    rules.removeIf([&key](const SortingRule &rule) { return rule.key == key; });
    rules.append(SortingRule{key, ascending});
    changeSortingRules(rules);
}

void RegisterDocument::changeSortingRules(const std::optional<QList<SortingRule>> &rules)
{
    std::optional<QList<SortingRule>> old;
    if (m_sorting)
        old = m_sorting->sortingRules();
    if (old == rules)
        return;
    m_undo.registerUndo([this, old] { changeSortingRules(old); });
    m_undo.setActionName(localized(QStringLiteral("Sort")));
    performSortingRules(rules);
}

void RegisterDocument::performSortingRules(const std::optional<QList<SortingRule>> &rules)
{
    if (!rules) {
        // Back to the register's order: no column shows the main rule's mark any longer.
        m_sorting.reset();
        if (TableHeaderSorting::clearIndicatorImages(m_columns.columns()))
            forEachObserver([](DocumentObserver *o) { o->sortIndicatorChanged(); });
    } else {
        if (!m_sorting)
            m_sorting = std::make_unique<RegisterSorting>(settings().locale());
        m_sorting->setSortingRules(*rules);
    }
    m_visible.sortingChanged();
    cardsChanged();
}

// --- Synchronization ---------------------------------------------------------------------

void RegisterDocument::setSyncKey(const std::optional<QString> &key)
{
    // An equal key is the same key: setting it again would only announce the selection anew.
    if (key == m_syncKey)
        return;
    m_syncKey = key;
    const std::optional<QString> shown = m_syncKey;
    forEachObserver([&shown](DocumentObserver *o) { o->syncKeyChanged(shown); });
    cardsChanged();
}

void RegisterDocument::syncWithSelectedCards(const QList<CardPtr> &cards, const Register *sender)
{
    if (!m_syncKey || m_syncKey->isEmpty())
        return;
    if (sender == cardsRegister().get())
        return;
    QStringList texts;
    QSet<QString> seen;
    for (const CardPtr &card : cards) {
        if (!card)
            continue;
        const QString text = card->stringForKey(*m_syncKey);
        if (!text.isNull() && !seen.contains(text)) {
            seen.insert(text);
            texts.append(text);
        }
    }
    if (texts.isEmpty())
        return;
    if (m_syncStrings && QSet<QString>(m_syncStrings->begin(), m_syncStrings->end()) == seen)
        return;
    m_syncStrings = texts;
    cardsChanged();
}

// --- Card editing ------------------------------------------------------------------------

void RegisterDocument::addCard(const CardPtr &card)
{
    if (!card)
        return;
    const QString dateKey = dateAddedKey();
    if (!card->findValue(dateKey))
        setValue(PlistValue::date(now()), dateKey, card, &m_cardEdits.addedKeys());
    else
        m_cardEdits.shareKeys(card);
    m_undo.registerUndo([this, card] { deleteCard(card); });
    m_undo.setActionName(localized(QStringLiteral("Add card")));
    // A card waiting for removal must go before it is appended again.
    if (m_cardEdits.isRemovalPending(card))
        compactRemovals();
    if (!m_register)
        m_register = std::make_shared<Register>();
    m_register->addCard(card);
    cardChanged(card);
}

void RegisterDocument::addCards(const QList<CardPtr> &cards)
{
    if (cards.size() < VisibleCardList::incrementalLimit) {
        for (const CardPtr &card : cards)
            addCard(card);
        return;
    }
    // What addCard() does for each card, with one inverse for all instead of two each and
    // one refresh at the end: a million imported cards then cost little beyond themselves.
    const QString dateKey = dateAddedKey();
    if (!m_register)
        m_register = std::make_shared<Register>();
    const qsizetype before = m_register->count();
    CardEdits::Batch batch = m_cardEdits.prepareBatch(
        cards, dateKey, [this] { return now(); }, m_register.get());
    if (batch.added.isEmpty())
        return;
    m_register->addCards(batch.added);
    const qsizetype addedCount = batch.added.size();
    // Undone in the reverse order, as the two inverses of each addCard() would be.
    m_undo.registerUndo([this, added = std::move(batch.added), dated = std::move(batch.dated), dateKey] {
        for (qsizetype i = added.size() - 1; i >= 0; --i) {
            deleteCard(added.at(i));
            if (dated[size_t(i)])
                setValue(PlistValue(), dateKey, added.at(i));
        }
    });
    m_undo.setActionName(localized(QStringLiteral("Add card")));
    // The new cards stand at the end.
    m_visible.cardsAppended(std::min(before, m_register->count() - addedCount));
    cardsChanged();
}

void RegisterDocument::deleteCard(const CardPtr &card)
{
    if (!card)
        return;
    m_undo.registerUndo([this, card] { addCard(card); });
    m_undo.setActionName(localized(QStringLiteral("Delete card")));
    if (!m_register)
        m_register = std::make_shared<Register>();
    m_cardEdits.markRemoved(card);
    cardChanged(card);
    m_visible.cardDeleted();
}

void RegisterDocument::setValue(const PlistValue &value, const QString &key, const CardPtr &card)
{
    setValue(value, key, card, nullptr);
}

void RegisterDocument::setValue(const PlistValue &value, const QString &key, const CardPtr &card,
                                KeyListCache *sharedKeys)
{
    if (!card)
        return;
    PlistValue old = card->value(key);
    m_undo.registerUndo([this, old = std::move(old), key, card] { setValue(old, key, card); });
    m_undo.setActionName(localized(QStringLiteral("Change value")));
    PlistDict *dict = card->propertyList();
    if (sharedKeys && dict && !value.isNone() && !dict->contains(key))
        sharedKeys->append(*dict, key, PlistValue(value)); // no copy of the card's key list
    else
        card->setValue(value, key);
    cardChanged(card);
}

QDateTime RegisterDocument::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

std::optional<int> RegisterDocument::newCard()
{
    CardPtr card = CardEdits::newCard(m_syncKey, m_syncStrings);
    addCard(card);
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
    const QList<CardPtr> selected = selectedCards();
    for (auto it = selected.crbegin(); it != selected.crend(); ++it)
        deleteCard(*it);
}

// --- Columns -----------------------------------------------------------------------------

double RegisterDocument::headerFitWidth(const QString &title) const
{
    return ColumnList::headerFitWidth(title, *m_measurer);
}

ColumnPtr RegisterDocument::makeColumn(const QString &identifier, const QString &title, int formatKind) const
{
    return ColumnList::make(identifier, title, formatKind, *m_measurer, settings());
}

void RegisterDocument::insertColumn(const ColumnPtr &column, int index)
{
    if (!column)
        return;
    m_undo.registerUndo([this, column] { deleteColumn(column); });
    m_undo.setActionName(localized(QStringLiteral("Show column")));
    const int at = m_columns.insertionIndex(index);
    forEachObserver([at](DocumentObserver *o) { o->columnAboutToBeInserted(at); });
    m_columns.insert(column, at, settings());
    m_visible.columnsChanged();
    forEachObserver([at](DocumentObserver *o) { o->columnInserted(at); });
}

void RegisterDocument::deleteColumn(const ColumnPtr &column)
{
    const int at = m_columns.indexOf(column);
    if (at < 0)
        return;
    m_undo.registerUndo([this, column, at] { insertColumn(column, at); });
    m_undo.setActionName(localized(QStringLiteral("Hide column")));
    forEachObserver([at](DocumentObserver *o) { o->columnAboutToBeRemoved(at); });
    m_columns.removeAt(at);
    m_visible.columnsChanged();
    forEachObserver([at](DocumentObserver *o) { o->columnRemoved(at); });
}

void RegisterDocument::deleteSelectedColumns(const QList<int> &selectedColumnIndexes)
{
    for (const ColumnPtr &column : m_columns.atIndexes(selectedColumnIndexes))
        deleteColumn(column);
}

ColumnPtr RegisterDocument::newColumn(const QString &key, const QString &title, int formatKind, int selectedColumnIndex)
{
    ColumnPtr column = makeColumn(PlistXml::sanitizedText(key), PlistXml::sanitizedText(title), formatKind);
    insertColumn(column, selectedColumnIndex);
    return column;
}

void RegisterDocument::addColumnsForUsedKeys()
{
    if (!m_columns.columns().isEmpty())
        return;
    const QStringList keys = usedKeys();
    const QList<CardPtr> cards = registerCards();
    const InternationalSettings current = settings();
    for (const QString &key : keys) {
        const QList<ColumnPtr> &shown = m_columns.columns();
        ColumnPtr column = makeColumn(key, key, TextKind);
        if (!shown.isEmpty())
            ColumnList::copyFont(*shown.last(), *column);
        insertColumn(column, -1);
        ValueFormats::setFormatForColumn(ValueFormats::guessFormatForColumn(key, cards, current), *column, current);
    }
}

void RegisterDocument::moveColumn(int from, int to)
{
    if (from < 0 || from >= m_columns.columns().size())
        return;
    moveColumnTo(m_columns.columns().at(from), to);
}

void RegisterDocument::moveColumnTo(const ColumnPtr &column, int to)
{
    // The step finds its column by identity when it runs: columns shown or hidden in between
    // do not make it move another one.
    const int from = m_columns.indexOf(column);
    if (from < 0 || to < 0 || to >= m_columns.columns().size() || from == to)
        return;
    m_undo.registerUndo([this, column, from] { moveColumnTo(column, from); });
    m_undo.setActionName(localized(QStringLiteral("Move column")));
    forEachObserver([from, to](DocumentObserver *o) { o->columnAboutToBeMoved(from, to); });
    m_columns.move(from, to);
    forEachObserver([from, to](DocumentObserver *o) { o->columnMoved(from, to); });
}

void RegisterDocument::setColumnWidth(const ColumnPtr &column, double width)
{
    if (column && std::isfinite(width))
        changeColumn(column, ColumnList::withWidth(*column, width), QStringLiteral("Resize column"), true);
}

void RegisterDocument::setColumnFont(const ColumnPtr &column, const QString &fontName, double fontSize)
{
    if (column)
        changeColumn(column, ColumnList::withFont(*column, fontName, fontSize), QStringLiteral("Change font"));
}

void RegisterDocument::setColumnTitle(const ColumnPtr &column, const QString &title)
{
    if (column)
        changeColumn(column, ColumnList::withTitle(*column, title), QStringLiteral("Change title"));
}

void RegisterDocument::setColumnFormat(const ColumnPtr &column, int formatKind)
{
    if (column)
        changeColumn(column, ColumnList::withFormat(*column, formatKind, settings()), QStringLiteral("Change format"));
}

void RegisterDocument::changeColumn(const ColumnPtr &column, const ColumnList::Attributes &attributes,
                                    const QString &actionName, bool mergeable)
{
    const ColumnList::Attributes old = ColumnList::attributesOf(*column);
    if (old == attributes)
        return;
    // The step holds the document's column, never a view of it; it applies to the column
    // whether it is shown now or hidden (a hidden column lives on in the history).
    UndoManager::Action inverse = [this, column, old, actionName] { changeColumn(column, old, actionName); };
    if (mergeable)
        m_undo.registerMergeableUndo(std::move(inverse), column.get());
    else
        m_undo.registerUndo(std::move(inverse));
    m_undo.setActionName(localized(actionName));
    const int index = m_columns.apply(column, attributes, settings());
    if (index >= 0)
        forEachObserver([index](DocumentObserver *o) { o->columnChanged(index); });
}

void RegisterDocument::internationalSettingsChanged()
{
    m_columns.renewFormatters(settings());
    for (int i = 0; i < m_columns.columns().size(); ++i)
        forEachObserver([i](DocumentObserver *o) { o->columnChanged(i); });
}

// --- Cards table -------------------------------------------------------------------------

PlistValue RegisterDocument::cardValue(int row, const QString &key)
{
    const QList<CardPtr> &visible = visibleCards();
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
    const CardPtr card = visible.at(row);
    setValue(CardEdits::sanitized(value), key, card);
}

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
    if (row)
        selectAlone(*row);
    return row;
}

void RegisterDocument::selectAlone(int row)
{
    setSelectedRows({row});
    forEachObserver([](DocumentObserver *o) { o->selectedRowsChanged(); });
}

// --- Inspector ---------------------------------------------------------------------------

bool RegisterDocument::valuesEqual(const PlistValue &a, const PlistValue &b)
{
    return InspectorState::valuesEqual(a, b);
}

PlistValue RegisterDocument::inspectorValue(int row, const QString &columnIdentifier)
{
    return InspectorState::value(usedKeys(), row, columnIdentifier, [this] { return selectedCards(); });
}

bool RegisterDocument::setInspectorValue(int row, const QString &columnIdentifier, const PlistValue &value)
{
    const QStringList &keys = usedKeys();
    if (row < 0 || row >= keys.size())
        return false;
    if (valuesEqual(value, inspectorValue(row, columnIdentifier)))
        return false;
    const QString key = keys.at(row);
    if (columnIdentifier == inspectorKeyColumn()) {
        // The empty text is no key: no property can be stored without one.
        if (!value.isString() || value.toText().isEmpty() || value.toText() == key)
            return false;
        const QString newKey = PlistXml::sanitizedText(value.toText());
        const QList<CardPtr> selected = selectedCards();
        if (selected.isEmpty())
            return false;
        for (const CardPtr &card : selected) {
            setValue(card->value(key), newKey, card);
            setValue(PlistValue(), key, card);
        }
        m_undo.setActionName(localized(QStringLiteral("Change key")));
        return true;
    }
    if (columnIdentifier != inspectorValueColumn())
        return false;
    const std::optional<PlistValue> stored = InspectorState::storedValue(CardEdits::sanitized(value));
    if (!stored)
        return false;
    const QList<CardPtr> selected = selectedCards();
    if (selected.isEmpty())
        return false;
    for (const CardPtr &card : selected)
        setValue(*stored, key, card);
    return true;
}

double RegisterDocument::inspectorRowHeight(int row, double valueColumnWidth, const QString &fontName, double fontSize)
{
    return InspectorState::rowHeight(inspectorValue(row, inspectorValueColumn()), valueColumnWidth, *m_measurer,
                                     fontName, fontSize);
}

void RegisterDocument::setInspectorSelectedRow(int row)
{
    m_inspector.setSelectedRow(row);
    requestInspectorRefresh();
    announceSelectionLater();
}

void RegisterDocument::setInspectorOpen(bool open)
{
    m_inspector.setOpen(open);
    if (open)
        requestInspectorRefresh();
}

void RegisterDocument::requestInspectorRefresh()
{
    if (m_inspector.requestRefresh())
        forEachObserver([](DocumentObserver *o) { o->inspectorRefreshRequested(); });
}

RegisterDocument::SumAndAverage RegisterDocument::sumAndAverage(const QString &key)
{
    QList<CardPtr> cards = selectedCards();
    if (cards.isEmpty())
        cards = registerCards();
    return InspectorState::summarize(
        key, cards, [this](const QString &text) { return localized(text); },
        [this, &key](const PlistValue &value) { return InspectorState::valueText(value, key, columns(), settings()); });
}

void RegisterDocument::refreshInspector()
{
    if (!m_inspector.beginRefresh())
        return;
    const PlistValue key = inspectorValue(m_inspector.selectedRow(), inspectorKeyColumn());
    m_inspector.setSums(sumAndAverage(key.toText()));
    forEachObserver([](DocumentObserver *o) { o->inspectorReverted(); });
}

} // namespace registers
