#pragma once

#include "model/plistvalue.h"

#include <functional>
#include <vector>

namespace registers {

// Cards read or added together mostly hold the same keys in the same order, in a few layouts
// (some keys missing here and there): this remembers the last few key lists, so that each
// card can share one instead of keeping its own copy.
class KeyListCache
{
public:
    static constexpr size_t kRemembered = 8;

    // Lets the dictionary take a remembered list equal to its own; otherwise remembers its list.
    void share(PlistDict &dict);
    // Appends a key known to be new to the dictionary, taking a remembered list that is its
    // keys followed by `key` instead of copying its own.
    void append(PlistDict &dict, const QString &key, PlistValue &&value);
    // Rebuilds every remembered list from the keys `own` answers for its keys.
    void replaceKeys(const std::function<QString(const QString &)> &own);

private:
    void remember(const QList<QString> &keys);
    void promote(size_t i);

    std::vector<QList<QString>> m_lists; // the most recently used first
};

} // namespace registers
