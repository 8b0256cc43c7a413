/*
 * Supplies defaults where a document's surroundings give nothing: the two setters store theirs at
 * once, while localized() and now() choose on each call. settings() and measurer() rely on what is
 * stored, so both setters must run before them.
 */
#include "documentenvironment.h"

#include "estimatedtextmeasurer.h"

namespace registers {

void DocumentEnvironment::setSettingsSource(SettingsSource settings)
{
    m_settings = settings ? std::move(settings) : SettingsSource([] { return InternationalSettings::usEnglish(); });
}

void DocumentEnvironment::setTextMeasurer(std::shared_ptr<const TextMeasurer> measurer)
{
    m_measurer = measurer ? std::move(measurer) : std::make_shared<EstimatedTextMeasurer>();
}

QString DocumentEnvironment::localized(const QString &text) const
{
    if (!m_localizer)
        return text;
    const QString translated = m_localizer(text);
    return translated.isEmpty() ? text : translated;
}

QDateTime DocumentEnvironment::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

} // namespace registers
