/*
 * Shows and reads numbers through one NumberFormat, taking the separators for both directions from
 * symbols().
 */
#include "views/formatters/numberformatter.h"

namespace registers {

NumberFormat::Symbols NumberFormatter::symbols() const
{
    // Separators set earlier stay stored but have no effect while localizing is off.
    if (!m_localizesFormat)
        return NumberFormat::Symbols();
    return NumberFormat::Symbols{m_thousandSeparator, m_decimalSeparator};
}

std::optional<QString> NumberFormatter::stringForObjectValue(const PlistValue &value) const
{
    return m_format.format(value, symbols());
}

bool NumberFormatter::getObjectValue(PlistValue *value, const QString &text, QString *error) const
{
    if (text.trimmed().isEmpty()) {
        // An emptied cell holds no value.
        if (value)
            *value = PlistValue();
        return true;
    }
    // parse receives error directly, and *value is written only after it succeeds.
    std::optional<PlistValue> read = m_format.parse(text, symbols(), error);
    if (!read)
        return false;
    if (value)
        *value = *read;
    return true;
}

} // namespace registers
