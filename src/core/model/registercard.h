#pragma once

#include "plistvalue.h"

#include <memory>

namespace registers {

class RegisterCard;
// Cards are shared objects compared by identity: the register, the visible cards, the undo
// history and the pasteboard copy all hold the same card.
using CardPtr = std::shared_ptr<RegisterCard>;

class RegisterCard
{
public:
    RegisterCard() noexcept = default;
    // A dictionary is copied shallowly; anything else gives a card
    // without a properties dictionary.
    explicit RegisterCard(const PlistValue &propertyList);
    explicit RegisterCard(PlistDict &&properties)
        : m_properties(std::move(properties))
    {
    }

    static CardPtr create() { return std::make_shared<RegisterCard>(); }
    static CardPtr createWithPropertyList(const PlistValue &propertyList)
    {
        return std::make_shared<RegisterCard>(propertyList);
    }
    static CardPtr createWithProperties(PlistDict &&properties)
    {
        return std::make_shared<RegisterCard>(std::move(properties));
    }

    bool hasPropertyList() const { return !m_properties.isAbsent(); }
    // The card's own dictionary (not a copy), or nullptr when the card has none.
    PlistDict *propertyList() { return hasPropertyList() ? &m_properties : nullptr; }
    const PlistDict *propertyList() const { return hasPropertyList() ? &m_properties : nullptr; }
    // The dictionary as a value, None when the card has none.
    PlistValue propertyListValue() const;

    // None when the key is missing or the card has no dictionary.
    PlistValue value(const QString &key) const;
    const PlistValue *findValue(const QString &key) const;
    // None removes the key; any other value is stored (creating the dictionary if needed).
    void setValue(const PlistValue &value, const QString &key);
    // The text of the value under the key; a null QString when there is no value.
    QString stringForKey(const QString &key) const;

    // The text of any value by the card text rules; null for None.
    static QString stringForValue(const PlistValue &value);
    // "YYYY-MM-DD HH:MM:SS ±HHMM" in the user's time zone.
    static QString dateDescription(PlistDate date);

private:
    // A card without a dictionary holds the absent one: no flag beside it, so that a card and
    // its shared pointer's count fit in 48 bytes.
    PlistDict m_properties{PlistDict::Absent{}};
};

} // namespace registers
