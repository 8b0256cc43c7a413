#pragma once

#include "textmeasurer.h"

#include "views/internationalsettings.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

namespace registers {

// What a document asks of its surroundings: the user's separators and formats, the measure of
// texts, the translation of its texts and the time. Each has a default that needs no display.
class DocumentEnvironment
{
public:
    using SettingsSource = std::function<InternationalSettings()>;
    using Localizer = std::function<QString(const QString &)>;
    using Clock = std::function<QDateTime()>;

    // None: InternationalSettings::usEnglish().
    void setSettingsSource(SettingsSource settings);
    InternationalSettings settings() const { return m_settings(); }
    // None: an EstimatedTextMeasurer.
    void setTextMeasurer(std::shared_ptr<const TextMeasurer> measurer);
    const TextMeasurer &measurer() const { return *m_measurer; }
    void setLocalizer(Localizer localizer) { m_localizer = std::move(localizer); }
    // The text itself where the localizer has no translation.
    QString localized(const QString &text) const;
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // The current time when no clock is set.
    QDateTime now() const;

private:
    SettingsSource m_settings;
    std::shared_ptr<const TextMeasurer> m_measurer;
    Localizer m_localizer;
    Clock m_clock;
};

} // namespace registers
