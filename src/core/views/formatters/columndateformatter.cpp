/*
 * Lets stored texts pass as dates: the inherited readDate turns a text into a date, which the base
 * class then shows; other values go to the base class directly.
 */
#include "views/formatters/columndateformatter.h"

namespace registers {

std::optional<QString> ColumnDateFormatter::stringForObjectValue(const PlistValue &value) const
{
    if (value.isString()) {
        const std::optional<PlistValue> date = readDate(value.toText());
        if (!date)
            return std::nullopt;
        return DateFormatter::stringForObjectValue(*date);
    }
    return DateFormatter::stringForObjectValue(value);
}

std::optional<QString> ColumnDateFormatter::editingStringForObjectValue(const PlistValue &value) const
{
    if (value.isString()) {
        const std::optional<PlistValue> date = readDate(value.toText());
        if (!date)
            return std::nullopt;
        // The inherited editing method calls the virtual stringForObjectValue, which receives a
        // date this time.
        return DateFormatter::editingStringForObjectValue(*date);
    }
    return DateFormatter::editingStringForObjectValue(value);
}

} // namespace registers
