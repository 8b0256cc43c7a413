#include "views/formatters/columnnumberformatter.h"

#include "views/formats/textscanner.h"

#include <cmath>

namespace registers {

PlistValue ColumnNumberFormatter::numericValue(const PlistValue &value) const
{
    if (!value.isString() || value.toText().isEmpty())
        return value;
    const std::optional<TextScanner::Number> read = TextScanner::scanNumber(value.toText(), m_readingDecimalSeparator);
    if (!read)
        return value;
    if (read->exactInteger)
        return PlistValue::integer(*read->exactInteger);
    const double d = read->value;
    const double r = std::rint(d);
    if (std::fabs(d - r) < 1e-7) {
        // Whole numbers become integers; beyond the integer range they stay reals, with their value.
        if (r >= -9223372036854775808.0 && r < 9223372036854775808.0)
            return PlistValue::integer(static_cast<qint64>(r));
        return PlistValue::real(r);
    }
    return PlistValue::real(d);
}

std::optional<QString> ColumnNumberFormatter::stringForObjectValue(const PlistValue &value) const
{
    return NumberFormatter::stringForObjectValue(numericValue(value));
}

std::optional<QString> ColumnNumberFormatter::editingStringForObjectValue(const PlistValue &value) const
{
    return NumberFormatter::editingStringForObjectValue(numericValue(value));
}

bool ColumnNumberFormatter::getObjectValue(PlistValue *value, const QString &text, QString *error) const
{
    // Blanks between digit groups, tabs and line ends are not part of a typed number.
    QString cleaned;
    cleaned.reserve(text.size());
    for (QChar c : text)
        if (!c.isSpace())
            cleaned += c;
    return NumberFormatter::getObjectValue(value, cleaned, error);
}

} // namespace registers
