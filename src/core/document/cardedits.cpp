#include "cardedits.h"

#include "model/plistxml.h"

namespace registers {

void CardEdits::shareKeys(const CardPtr &card)
{
    if (PlistDict *dict = card->propertyList())
        m_addedKeys.share(*dict);
}

void CardEdits::markRemoved(const CardPtr &card)
{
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
    const int at = int(visible.indexOf(card));
    if (at < 0)
        return std::nullopt;
    return at;
}

} // namespace registers
