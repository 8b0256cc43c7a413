#include "cardedits.h"

#include "model/plistxml.h"

#include <algorithm>

namespace registers {

CardEdits::CardEdits(UndoManager &undo, const DocumentEnvironment &environment, RegisterPtr &cardsRegister,
                     VisibleCardList &visible, Changed changed)
    : m_undo(undo)
    , m_environment(environment)
    , m_register(cardsRegister)
    , m_visible(visible)
    , m_changed(std::move(changed))
{
}

Register &CardEdits::cardsRegister()
{
    // m_register is a reference to the document's own pointer, so a register made here is the one
    // the document sees from then on.
    if (!m_register)
        m_register = std::make_shared<Register>();
    return *m_register;
}

void CardEdits::add(const CardPtr &card)
{
    if (!card)
        return;
    const QString dateKey = dateAddedKey();
    if (!card->findValue(dateKey))
        setValue(PlistValue::date(m_environment.now()), dateKey, card, &m_addedKeys);
    else
        shareKeys(card);
    // An undated card has two inverses by now, the one from setValue() and this one. Undone in
    // reverse, the card is removed before its date is cleared.
    m_undo.registerUndo([this, card] { remove(card); });
    m_undo.setActionName(m_environment.localized(QStringLiteral("Add card")));
    // A card waiting for removal must go before it is appended again.
    if (isRemovalPending(card))
        compact(m_register.get());
    cardsRegister().addCard(card);
    m_changed(&card);
}

void CardEdits::addAll(const QList<CardPtr> &cards)
{
    if (cards.size() < VisibleCardList::incrementalLimit) {
        for (const CardPtr &card : cards)
            add(card);
        return;
    }
    // What add() does for each card, with one inverse for all instead of two each and one
    // refresh at the end: a million imported cards then cost little beyond themselves.
    const QString dateKey = dateAddedKey();
    Register &target = cardsRegister();
    // Counted before prepareBatch(), which may compact the register. With 10 cards, 2 of them
    // pending and one of those among 5 added, the count goes 10, 8, 13; the smaller of 10 and 13 -
    // 5 = 8 is where the new cards start.
    const qsizetype before = target.count();
    Batch batch = prepareBatch(
        cards, dateKey, [this] { return m_environment.now(); }, &target);
    if (batch.added.isEmpty())
        return;
    target.addCards(batch.added);
    // Taken now because the inverse below moves batch.added away.
    const qsizetype addedCount = batch.added.size();
    // Undone in the reverse order, as the two inverses of each add() would be.
    m_undo.registerUndo([this, added = std::move(batch.added), dated = std::move(batch.dated), dateKey] {
        for (qsizetype i = added.size() - 1; i >= 0; --i) {
            remove(added.at(i));
            // The date is cleared only where the batch had set it; a card that brought its own
            // keeps it.
            if (dated[size_t(i)])
                setValue(PlistValue(), dateKey, added.at(i));
        }
    });
    m_undo.setActionName(m_environment.localized(QStringLiteral("Add card")));
    // The new cards stand at the end.
    m_visible.cardsAppended(std::min(before, target.count() - addedCount));
    m_changed(nullptr);
}

void CardEdits::remove(const CardPtr &card)
{
    if (!card)
        return;
    m_undo.registerUndo([this, card] { add(card); });
    m_undo.setActionName(m_environment.localized(QStringLiteral("Delete card")));
    cardsRegister();
    markRemoved(card);
    m_changed(&card);
    m_visible.cardDeleted();
}

void CardEdits::removeAll(const QList<CardPtr> &cards)
{
    if (cards.size() <= VisibleCardList::incrementalLimit) {
        for (const CardPtr &card : cards)
            remove(card);
        return;
    }
    // What remove() does for each card, with one inverse for all instead of one each and one
    // refresh at the end. The selection is taken from the list it was made in before the
    // deletions are counted, as the first card's refresh would take it.
    cardsRegister();
    m_visible.keepSelection();
    QList<CardPtr> removed;
    removed.reserve(cards.size());
    for (const CardPtr &card : cards) {
        if (!card)
            continue;
        markRemoved(card);
        m_visible.cardValuesChanged(card.get());
        m_visible.cardDeleted();
        removed.append(card);
    }
    if (removed.isEmpty())
        return;
    // The inverses of remove() would add the cards back from the last removed to the first.
    std::reverse(removed.begin(), removed.end());
    m_undo.registerUndo([this, removed = std::move(removed)] { addAll(removed); });
    m_undo.setActionName(m_environment.localized(QStringLiteral("Delete card")));
    m_changed(nullptr);
}

void CardEdits::setValue(const PlistValue &value, const QString &key, const CardPtr &card, KeyListCache *sharedKeys)
{
    if (!card)
        return;
    PlistValue old = card->value(key);
    m_undo.registerUndo([this, old = std::move(old), key, card] { setValue(old, key, card); });
    m_undo.setActionName(m_environment.localized(QStringLiteral("Change value")));
    // Appending through the cache is for a real value under a key the dictionary lacks. None must
    // go to card->setValue(), which removes the property, and an existing key needs its value
    // replaced, not a second entry.
    PlistDict *dict = card->propertyList();
    if (sharedKeys && dict && !value.isNone() && !dict->contains(key))
        sharedKeys->append(*dict, key, PlistValue(value)); // no copy of the card's key list
    else
        card->setValue(value, key);
    m_visible.cardValueChanged(card.get(), key);
    m_changed(&card);
}

void CardEdits::setValueOnAll(const QList<CardPtr> &cards, const QString &key, const PlistValue &value)
{
    if (cards.size() <= VisibleCardList::incrementalLimit) {
        for (const CardPtr &card : cards)
            setValue(value, key, card);
        return;
    }
    std::vector<ValueChange> changes;
    changes.reserve(size_t(cards.size()));
    for (const CardPtr &card : cards)
        changes.push_back(ValueChange{card, key, value});
    setValues(std::move(changes));
}

void CardEdits::renameKey(const QList<CardPtr> &cards, const QString &key, const QString &newKey)
{
    if (cards.size() <= VisibleCardList::incrementalLimit) {
        for (const CardPtr &card : cards) {
            setValue(card->value(key), newKey, card);
            setValue(PlistValue(), key, card);
        }
    } else {
        // The value is read when its change comes: a card selected twice moves it once.
        std::vector<ValueChange> changes;
        changes.reserve(2 * size_t(cards.size()));
        for (const CardPtr &card : cards) {
            changes.push_back(ValueChange{card, newKey, PlistValue()});
            changes.push_back(ValueChange{card, key, PlistValue()});
        }
        setValues(std::move(changes), key);
    }
    m_undo.setActionName(m_environment.localized(QStringLiteral("Change key")));
}

void CardEdits::setValues(std::vector<ValueChange> changes, const std::optional<QString> &movedFrom)
{
    // Changes without a card change nothing.
    std::erase_if(changes, [](const ValueChange &change) { return !change.card; });
    if (changes.empty())
        return;
    // Cards whose keys change take a shared list of keys again instead of each keeping a copy,
    // once their last change in a row of changes of the same card is done. Each change keeps
    // the old value in place of the new one and becomes the inverse: the history holds one list.
    KeyListCache keyLists;
    bool keysChanged = false;
    for (size_t i = 0; i < changes.size(); ++i) {
        ValueChange &change = changes[i];
        if (movedFrom && change.key != *movedFrom)
            change.value = change.card->value(*movedFrom);
        PlistValue old = change.card->value(change.key);
        keysChanged = keysChanged || old.isNone() != change.value.isNone();
        change.card->setValue(change.value, change.key);
        m_visible.cardValueChanged(change.card.get(), change.key);
        if (keysChanged && (i + 1 == changes.size() || changes[i + 1].card != change.card)) {
            if (PlistDict *dict = change.card->propertyList())
                keyLists.share(*dict);
            keysChanged = false;
        }
        change.value = std::move(old);
    }
    std::reverse(changes.begin(), changes.end());
    m_undo.registerUndo([this, inverse = std::move(changes)]() mutable { setValues(std::move(inverse)); });
    m_undo.setActionName(m_environment.localized(QStringLiteral("Change value")));
    m_changed(nullptr);
}

void CardEdits::shareKeys(const CardPtr &card)
{
    if (PlistDict *dict = card->propertyList())
        m_addedKeys.share(*dict);
}

void CardEdits::markRemoved(const CardPtr &card)
{
    // The set makes isRemovalPending() a quick lookup, and the list holds the CardPtr, which keeps
    // the card alive while the set has its raw address. Both must change together.
    if (!m_pendingRemovals.contains(card.get())) {
        m_pendingRemovals.insert(card.get());
        m_pendingRemovalList.append(card);
    }
}

void CardEdits::compact(Register *cardsRegister)
{
    if (m_pendingRemovalList.isEmpty())
        return;
    if (cardsRegister)
        cardsRegister->removeCards(m_pendingRemovalList);
    dropRemovals();
}

void CardEdits::dropRemovals()
{
    m_pendingRemovalList.clear();
    m_pendingRemovals.clear();
}

CardEdits::Batch CardEdits::prepareBatch(const QList<CardPtr> &cards, const QString &dateKey, const Clock &now,
                                         Register *cardsRegister)
{
    Batch batch;
    batch.added.reserve(cards.size());
    batch.dated.reserve(size_t(cards.size()));
    for (const CardPtr &card : cards) {
        if (!card)
            continue;
        // A card listed twice is appended twice but dated once: on the second pass it has its
        // date, so its flag is false and undo clears the date one time.
        const bool needsDate = !card->findValue(dateKey);
        if (needsDate) {
            PlistValue date = PlistValue::date(now());
            if (PlistDict *dict = card->propertyList())
                m_addedKeys.append(*dict, dateKey, std::move(date));
            else
                card->setValue(date, dateKey);
        } else {
            shareKeys(card);
        }
        // A card waiting for removal must go before it is appended again.
        if (!m_pendingRemovals.isEmpty() && m_pendingRemovals.contains(card.get()))
            compact(cardsRegister);
        // Both lists grow together, so dated[i] belongs to added[i]; null cards enter neither.
        batch.added.append(card);
        batch.dated.push_back(needsDate);
    }
    return batch;
}

CardPtr CardEdits::newCard(const std::optional<QString> &syncKey, const std::optional<QStringList> &syncStrings)
{
    CardPtr card = RegisterCard::create();
    if (syncKey && !syncKey->isEmpty() && syncStrings && syncStrings->size() == 1)
        card->setValue(PlistValue::text(syncStrings->first()), *syncKey);
    return card;
}

PlistValue CardEdits::sanitized(const PlistValue &value)
{
    if (!value.isString() || PlistXml::isWritableText(value.toText()))
        return value;
    return PlistValue::text(PlistXml::sanitizedText(value.toText()));
}

std::optional<int> CardEdits::rowToContinue(const CardPtr &card, int row, int editedRow, int editedColumn,
                                            const QList<CardPtr> &visible)
{
    if (!card || editedColumn < 0 || editedRow < 0 || editedRow != row)
        return std::nullopt;
    // The selection follows the card by itself; editing follows it when another card now
    // stands in the edited row.
    if (editedRow < visible.size() && visible.at(editedRow) == card)
        return std::nullopt;
    // Reached when the edited row now shows another card or lies past the end. If row 2 was edited
    // and the card now stands at 5, the answer is 5; a card no longer shown gives -1 and so
    // nothing.
    const int at = int(visible.indexOf(card));
    if (at < 0)
        return std::nullopt;
    return at;
}

} // namespace registers
