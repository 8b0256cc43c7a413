#pragma once

#include "views/formatters/dateformatter.h"

namespace registers {

// The formatter of the date kinds. A text written in exactly its own date format is shown as
// that date; any other text, the empty one included, shows nothing.
class ColumnDateFormatter : public DateFormatter
{
public:
    using DateFormatter::DateFormatter;

    std::optional<QString> stringForObjectValue(const PlistValue &value) const override;
    std::optional<QString> editingStringForObjectValue(const PlistValue &value) const override;
};

} // namespace registers
