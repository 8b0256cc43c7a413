#include "model/keylistcache.h"

namespace registers {

size_t KeyListCache::summaryStep(size_t summary, const QString &key)
{
    // The length and the first unit: cheap, and enough to tell the layouts of one register
    // apart; lists that agree here are compared in full.
    const size_t first = key.isEmpty() ? 0 : key.front().unicode();
    return (summary ^ (size_t(key.size()) | first << 32)) * 0x100000001b3ULL + 1;
}

size_t KeyListCache::summaryOf(const QList<QString> &keys)
{
    size_t summary = 0;
    for (const QString &key : keys)
        summary = summaryStep(summary, key);
    return summary;
}

void KeyListCache::share(PlistDict &dict)
{
    const size_t summary = summaryOf(dict.keys());
    const size_t n = m_lists.size();
    for (size_t step = 0; step < n; ++step) {
        const size_t i = (m_last + step) % n;
        if (m_lists[i].summary == summary && dict.shareKeysWith(m_lists[i].keys)) {
            m_last = i;
            return;
        }
    }
    remember(dict.keys(), summary);
}

void KeyListCache::append(PlistDict &dict, const QString &key, PlistValue &&value)
{
    const size_t summary = summaryStep(summaryOf(dict.keys()), key);
    const size_t n = m_lists.size();
    for (size_t step = 0; step < n; ++step) {
        const size_t i = (m_last + step) % n;
        if (m_lists[i].summary == summary && dict.appendTakingKeys(m_lists[i].keys, key, value)) {
            m_last = i;
            return;
        }
    }
    dict.append(key, std::move(value));
    remember(dict.keys(), summary);
}

void KeyListCache::replaceKeys(const std::function<QString(const QString &)> &own)
{
    for (Entry &entry : m_lists) {
        QList<QString> copy;
        copy.reserve(entry.keys.size());
        for (const QString &key : std::as_const(entry.keys))
            copy.append(own(key));
        entry.keys = std::move(copy);
    }
}

void KeyListCache::remember(const QList<QString> &keys, size_t summary)
{
    if (m_lists.size() < kRemembered) {
        m_last = m_lists.size();
        m_lists.push_back({summary, keys});
        return;
    }
    // All taken: the oldest goes, as layouts of a register seldom come back after many others.
    m_last = m_next;
    m_lists[m_next] = {summary, keys};
    m_next = (m_next + 1) % kRemembered;
}

} // namespace registers
