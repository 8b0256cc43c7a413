#pragma once

#include <QString>

#include <memory>

namespace registers {

class SortHintData;
class SortColumnCacheData;

// What one sort leaves for the next sort of a similar list: the collation keys it prepared.
// Opaque to its holders; copies share the data. A hint never changes the result of a sort: a
// key is reused only for a card whose value is still the one the key was made from, under the
// same rules and collation.
class SortHint
{
public:
    SortHint() = default;
    bool isNull() const { return !m_data; }

private:
    friend class RegisterSorting;
    friend class SortPreparation;
    std::shared_ptr<const SortHintData> m_data;
};

// The keys prepared for one list of cards, kept for the next sort of that very list: header
// clicks on an unchanged register then sort without preparing again. The owner drops a key's
// keys whenever a card's value under it changes; another list, or the same one grown or shrunk, is never
// served from it (the cache holds on to the list, so its storage cannot be reused meanwhile).
class SortColumnCache
{
public:
    void clear() { m_data.reset(); }
    bool isEmpty() const { return !m_data; }
    // A value under this key changed: the keys made for it go, those of other keys stay.
    void dropKey(const QString &key);
    // Whether keys made for this key are kept (for tests).
    bool holdsKey(const QString &key) const;

private:
    friend class RegisterSorting;
    std::shared_ptr<SortColumnCacheData> m_data;
};

} // namespace registers
