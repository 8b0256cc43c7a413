#pragma once

#include "model/plistvalue.h"

#include <functional>
#include <vector>

namespace registers {

// Cards read or added together mostly hold the same keys in the same order, in a few layouts
// (some keys missing here and there): this remembers the key lists of the recent layouts, so
// that each card can share one instead of keeping its own copy.
class KeyListCache
{
public:
    // Registers have a few dozen layouts: more than that, and each card keeps a list of its own.
    static constexpr size_t kRemembered = 64;

    // Lets the dictionary take a remembered list equal to its own; otherwise remembers its list.
    void share(PlistDict &dict);
    // Appends a key known to be new to the dictionary, taking a remembered list that is its
    // keys followed by `key` instead of copying its own.
    void append(PlistDict &dict, const QString &key, PlistValue &&value);
    // Rebuilds every remembered list from the keys `own` answers for its keys.
    void replaceKeys(const std::function<QString(const QString &)> &own);

    // How many lists are remembered now.
    size_t size() const { return m_lists.size(); }

private:
    // A summary of a list that equal lists share, whatever their strings' data; a step per key,
    // so that a list's summary follows from the summary of its front part.
    static size_t summaryStep(size_t summary, const QString &key);
    static size_t summaryOf(const QList<QString> &keys);
    void remember(const QList<QString> &keys, size_t summary);

    struct Entry
    {
        size_t summary = 0;
        QList<QString> keys;
    };
    std::vector<Entry> m_lists;
    size_t m_last = 0; // where the last list was found or put: the next card most likely has it
    size_t m_next = 0; // the entry to replace next once all are taken
};

} // namespace registers
