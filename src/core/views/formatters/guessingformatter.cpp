/*
 * Picks a kind for each value or text through ValueFormats and passes the call on to that kind's
 * formatter. When there is no such formatter, values fall back to their description and typed text
 * is kept as it is.
 */
#include "views/formatters/guessingformatter.h"

#include "model/registercard.h"
#include "views/valueformats.h"

namespace registers {

GuessingFormatter::GuessingFormatter(SettingsSource settings)
    : m_settings(std::move(settings))
{
}

// The lambda holds its own copy, so these settings stay fixed for the formatter's life.
GuessingFormatter::GuessingFormatter(const InternationalSettings &settings)
    : m_settings([settings] { return settings; })
{
}

std::optional<QString> GuessingFormatter::stringForObjectValue(const PlistValue &value) const
{
    // Fetched once per call, so that the guess and the formatter work from the same settings.
    const InternationalSettings settings = m_settings();
    const int kind = ValueFormats::guessFormatForObject(value, settings);
    if (const std::shared_ptr<Formatter> f = ValueFormats::formatterForFormat(kind, settings))
        return f->stringForObjectValue(value);
    if (value.isNone())
        return std::nullopt;
    // Texts show themselves, anything else its description.
    return RegisterCard::stringForValue(value);
}

std::optional<QString> GuessingFormatter::editingStringForObjectValue(const PlistValue &value) const
{
    return stringForObjectValue(value);
}

bool GuessingFormatter::getObjectValue(PlistValue *value, const QString &text, QString *error) const
{
    const InternationalSettings settings = m_settings();
    // Typed text is wrapped as a text value so that the same guesser can judge it.
    const int kind = ValueFormats::guessFormatForObject(PlistValue::text(text), settings);
    if (const std::shared_ptr<Formatter> f = ValueFormats::formatterForFormat(kind, settings))
        return f->getObjectValue(value, text, error);
    if (value)
        *value = PlistValue::text(text);
    return true;
}

} // namespace registers
