#include "searchindex.h"

#include "textmatcher.h"

namespace registers {

void SearchIndex::clear()
{
    m_cards.clear();
    m_slots.clear();
    m_text.clear();
    m_liveBytes = 0;
    m_changed.clear();
    m_validBefore = std::numeric_limits<qsizetype>::max();
}

QString SearchIndex::textOf(const PlistValue &value)
{
    if (value.isString())
        return value.toText();
    if (value.isDate())
        return m_dateTexts.text(value.toDate().secondsSinceEpoch);
    return RegisterCard::stringForValue(value);
}

SearchIndex::Slot SearchIndex::makeSlot(const RegisterCard &card)
{
    Slot slot;
    slot.offset = m_text.size();
    const PlistDict *properties = card.propertyList();
    if (!properties || properties->isEmpty()) {
        slot.emptyCard = true;
        return slot;
    }
    if (m_keyHints.size() != size_t(m_keys.size()))
        m_keyHints.assign(size_t(m_keys.size()), 0);
    for (qsizetype k = 0; k < m_keys.size(); ++k) {
        // Cards read from one file hold their keys in one order: try where the last card had it.
        const QString &key = m_keys.at(k);
        qsizetype &hint = m_keyHints[size_t(k)];
        const PlistValue *value = nullptr;
        if (hint < properties->size() && properties->keyAt(hint) == key) {
            value = &properties->valueAt(hint);
        } else if (const qsizetype at = properties->indexOf(key); at >= 0) {
            hint = at;
            value = &properties->valueAt(at);
        }
        if (!value)
            continue;
        const QString text = textOf(*value);
        if (isAsciiText(text)) {
            const qsizetype at = m_text.size();
            m_text.resize(at + text.size() + 1);
            char *out = m_text.data() + at;
            for (QChar c : text)
                *out++ = char(asciiLower(c.unicode()));
            *out = '\0';
        } else {
            m_text.append(TextMatcher::fold(text).toUtf8());
            m_text.append('\0');
        }
    }
    slot.length = m_text.size() - slot.offset;
    m_liveBytes += slot.length;
    return slot;
}

void SearchIndex::compactIfWasteful()
{
    const qsizetype total = m_text.size();
    if (total < (1 << 20) || total < 2 * m_liveBytes)
        return;
    QByteArray text;
    text.reserve(m_liveBytes);
    for (Slot &slot : m_slots) {
        const qsizetype at = text.size();
        text.append(m_text.constData() + slot.offset, slot.length);
        slot.offset = at;
    }
    m_text = std::move(text);
}

bool SearchIndex::sync(const QStringList &keys, const QList<CardPtr> &cards)
{
    bool unchanged = true;
    if (keys != m_keys) {
        clear();
        m_keys = keys;
        unchanged = false;
    }
    // Keep the entries of the front part that is still the same; make the rest anew.
    qsizetype same = 0;
    const qsizetype known = m_cards.size();
    if (m_cards.constData() == cards.constData() && known == cards.size()) {
        same = known;
    } else {
        const qsizetype limit = std::min(known, cards.size());
        while (same < limit && m_cards.at(same) == cards.at(same))
            ++same;
    }
    same = std::min(same, m_validBefore);
    m_validBefore = std::numeric_limits<qsizetype>::max();
    if (same != known || same != cards.size())
        unchanged = false;
    for (qsizetype i = same; i < known; ++i)
        m_liveBytes -= m_slots[size_t(i)].length;
    m_slots.resize(size_t(same));
    if (!m_changed.isEmpty()) {
        for (qsizetype i = 0; i < same; ++i) {
            if (m_changed.contains(cards.at(i).get())) {
                m_liveBytes -= m_slots[size_t(i)].length;
                m_slots[size_t(i)] = makeSlot(*cards.at(i));
                unchanged = false;
            }
        }
        m_changed.clear();
    }
    m_slots.reserve(size_t(cards.size()));
    for (qsizetype i = same; i < cards.size(); ++i)
        m_slots.push_back(makeSlot(*cards.at(i)));
    m_cards = cards;
    compactIfWasteful();
    return unchanged;
}

} // namespace registers
