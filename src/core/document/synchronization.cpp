#include "synchronization.h"

#include <QSet>

namespace registers {

bool Synchronization::setKey(const std::optional<QString> &key)
{
    if (key == m_key)
        return false;
    m_key = key;
    return true;
}

bool Synchronization::takeSelection(const QList<CardPtr> &cards)
{
    if (!isFollowing())
        return false;
    QStringList texts;
    QSet<QString> seen;
    for (const CardPtr &card : cards) {
        if (!card)
            continue;
        const QString text = card->stringForKey(*m_key);
        if (!text.isNull() && !seen.contains(text)) {
            seen.insert(text);
            texts.append(text);
        }
    }
    if (texts.isEmpty())
        return false;
    if (m_strings && QSet<QString>(m_strings->begin(), m_strings->end()) == seen)
        return false;
    m_strings = texts;
    return true;
}

} // namespace registers
