#pragma once

#include <memory>

namespace registers {

class SortHintData;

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

} // namespace registers
