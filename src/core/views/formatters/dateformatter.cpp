#include "views/formatters/dateformatter.h"

namespace registers {

DateFormatter::DateFormatter(const QString &dateFormat, bool allowNaturalLanguage, const InternationalSettings &settings)
    : m_format(CalendarFormat::compile(dateFormat))
    , m_names(CalendarNames::forSettings(settings))
    , m_zone(QTimeZone::systemTimeZone())
    , m_allowNaturalLanguage(allowNaturalLanguage)
{
}

std::optional<QString> DateFormatter::stringForObjectValue(const PlistValue &value) const
{
    if (!value.isDate())
        return std::nullopt;
    return m_format.format(value.toDate().toDateTime(), *m_names, m_zone);
}

std::optional<PlistValue> DateFormatter::readDate(const QString &text) const
{
    const std::optional<QDateTime> dt = m_format.parse(text, *m_names, m_zone);
    if (!dt)
        return std::nullopt;
    return PlistValue::date(*dt);
}

bool DateFormatter::getObjectValue(PlistValue *value, const QString &text, QString *error) const
{
    if (text.trimmed().isEmpty()) {
        // An emptied cell holds no value.
        if (value)
            *value = PlistValue();
        return true;
    }
    std::optional<PlistValue> read = readDate(text);
    if (!read) {
        if (error)
            *error = QStringLiteral("Invalid date");
        return false;
    }
    if (value)
        *value = *read;
    return true;
}

} // namespace registers
