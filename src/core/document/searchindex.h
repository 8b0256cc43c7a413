#pragma once

#include "model/datetexts.h"
#include "model/registercard.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <limits>
#include <vector>

namespace registers {

// The texts that the filter words are looked up in, for every card of the register in its
// order: the card's texts under the search keys (the column identifiers), folded for the
// containment test, in UTF-8 with a zero byte after each, all in one contiguous buffer. Typing
// into the search field then scans this buffer front to back, as grep scans a file, instead of
// turning every value into text again at every keystroke.
//
// The index follows the register lazily: sync() keeps the entries of the unchanged front part
// of the card list and makes the rest anew; a card marked changed gets a fresh entry.
class SearchIndex
{
public:
    struct Slot
    {
        qsizetype offset = 0;
        qsizetype length = 0;
        bool emptyCard = false; // no properties at all: visible under any words
    };

    // Brings the entries up to the keys and the register's cards. Answers true when no entry
    // had to change.
    bool sync(const QStringList &keys, const QList<CardPtr> &cards);
    // The card at this index of the register changed since its entry was made.
    void invalidate(const RegisterCard *card) { m_changed.insert(card); }
    // Every card from this index of the register on gets a fresh entry (cards appended there).
    void invalidateFrom(qsizetype index) { m_validBefore = std::min(m_validBefore, std::max<qsizetype>(index, 0)); }
    void clear();

    qsizetype size() const { return qsizetype(m_slots.size()); }
    const Slot &slot(qsizetype i) const { return m_slots[size_t(i)]; }
    QByteArrayView text(const Slot &slot) const
    {
        return QByteArrayView(m_text.constData() + slot.offset, slot.length);
    }

    // The text of a value as the filter searches it: the card's text of the value.
    QString textOf(const PlistValue &value);

private:
    Slot makeSlot(const RegisterCard &card);
    void compactIfWasteful();

    QStringList m_keys;
    std::vector<qsizetype> m_keyHints; // where the last card held each key
    QList<CardPtr> m_cards;            // the cards the slots were made for, in register order
    std::vector<Slot> m_slots;
    QByteArray m_text;
    qsizetype m_liveBytes = 0; // bytes that live slots use; the rest is waste
    QSet<const RegisterCard *> m_changed;
    qsizetype m_validBefore = std::numeric_limits<qsizetype>::max();
    DateTexts m_dateTexts;
};

} // namespace registers
