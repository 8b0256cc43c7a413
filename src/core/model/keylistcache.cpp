/*
 * Keeps a short list of key lists, most recently used first, so that dictionaries with equal keys
 * can hold one list between them. A hit moves the list to the front; a miss puts the dictionary's
 * own list there.
 */
#include "model/keylistcache.h"

#include <algorithm>

namespace registers {

void KeyListCache::share(PlistDict &dict)
{
    for (size_t i = 0; i < m_lists.size(); ++i) {
        if (dict.shareKeysWith(m_lists[i])) {
            promote(i);
            return;
        }
    }
    remember(dict.keys());
}

void KeyListCache::append(PlistDict &dict, const QString &key, PlistValue &&value)
{
    for (size_t i = 0; i < m_lists.size(); ++i) {
        if (dict.appendTakingKeys(m_lists[i], key, value)) {
            promote(i);
            return;
        }
    }
    // The attempts above take `value` as a const reference, so it is still whole here and can be
    // moved.
    dict.append(key, std::move(value));
    remember(dict.keys());
}

void KeyListCache::replaceKeys(const std::function<QString(const QString &)> &own)
{
    for (QList<QString> &list : m_lists) {
        QList<QString> copy;
        copy.reserve(list.size());
        for (const QString &key : list)
            copy.append(own(key));
        list = std::move(copy);
    }
}

void KeyListCache::remember(const QList<QString> &keys)
{
    if (m_lists.size() == kRemembered)
        m_lists.pop_back();
    m_lists.insert(m_lists.begin(), keys);
}

void KeyListCache::promote(size_t i)
{
    // With i = 2, A B C becomes C A B: the others keep their order.
    if (i > 0)
        std::rotate(m_lists.begin(), m_lists.begin() + qsizetype(i), m_lists.begin() + qsizetype(i) + 1);
}

} // namespace registers
