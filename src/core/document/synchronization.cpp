/*
 * Holds what a document follows in another register; each setter compares with the stored state
 * first and answers true only on a real change, so a caller can leave its view alone otherwise.
 */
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

bool Synchronization::takeSelection(const QList<CardPtr> &cards, const QString &sourceName)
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
    // Compared as sets, so the same texts in another order count as unchanged, and the stored
    // order and source name then stay as they were.
    if (m_strings && QSet<QString>(m_strings->begin(), m_strings->end()) == seen)
        return false;
    m_strings = texts;
    m_sourceName = sourceName;
    return true;
}

bool Synchronization::clearStrings()
{
    if (!m_strings)
        return false;
    m_strings.reset();
    m_sourceName.clear();
    return true;
}

bool Synchronization::setPaused(bool paused)
{
    if (paused == m_paused)
        return false;
    m_paused = paused;
    return true;
}

} // namespace registers
