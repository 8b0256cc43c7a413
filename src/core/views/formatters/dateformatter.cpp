/*
 * Converts between dates and text through one compiled calendar format, one set of calendar names
 * and one time zone, used alike for showing and reading. Both ways of reading typed text end in
 * read(), which differs only in whether it is given a previous date to complete the typed one.
 */
#include "views/formatters/dateformatter.h"

namespace registers {

// The system zone is looked up once, here; setTimeZone can replace it later.
DateFormatter::DateFormatter(const QString &dateFormat, bool allowNaturalLanguage,
                             const InternationalSettings &settings)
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
    return read(value, text, std::nullopt, error);
}

bool DateFormatter::getObjectValueReplacing(PlistValue *value, const QString &text, const PlistValue &replaced,
                                            QString *error) const
{
    std::optional<QDateTime> previous;
    if (replaced.isDate()) {
        previous = replaced.toDate().toDateTime();
    } else if (replaced.isString()) {
        // A replaced text that is not a date leaves previous empty, so the typed text is read as
        // if nothing had been replaced.
        if (const std::optional<PlistValue> date = readDate(replaced.toText()))
            previous = date->toDate().toDateTime();
    }
    return read(value, text, previous, error);
}

bool DateFormatter::read(PlistValue *value, const QString &text, const std::optional<QDateTime> &replaced,
                         QString *error) const
{
    // Tested before parsing, so blanks succeed whatever the format is.
    if (text.trimmed().isEmpty()) {
        // An emptied cell holds no value.
        if (value)
            *value = PlistValue();
        return true;
    }
    const std::optional<QDateTime> dt = m_format.parse(text, *m_names, m_zone, replaced);
    if (!dt) {
        if (error)
            *error = QStringLiteral("Invalid date");
        return false;
    }
    // Without a target the call only checks whether the text can be read.
    if (value)
        *value = PlistValue::date(*dt);
    return true;
}

} // namespace registers
