/*
 * Shows a stored text as a date if readDate can read it in the formatter's own format, and shows
 * nothing if it cannot. Values that are not texts are left to the base class.
 */
#include "views/formatters/mydateformatter.h"

namespace registers {

std::optional<QString> MyDateFormatter::stringForObjectValue(const PlistValue &value) const
{
    if (value.isString()) {
        const std::optional<PlistValue> date = readDate(value.toText());
        if (!date)
            return std::nullopt;
        // The base class has text for dates only, so it must get the date read, not the original
        // text.
        return DateFormatter::stringForObjectValue(*date);
    }
    return DateFormatter::stringForObjectValue(value);
}

std::optional<QString> MyDateFormatter::editingStringForObjectValue(const PlistValue &value) const
{
    if (value.isString()) {
        const std::optional<PlistValue> date = readDate(value.toText());
        if (!date)
            return std::nullopt;
        return DateFormatter::editingStringForObjectValue(*date);
    }
    return DateFormatter::editingStringForObjectValue(value);
}

} // namespace registers
