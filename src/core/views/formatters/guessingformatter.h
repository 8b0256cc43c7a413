#pragma once

#include "views/formatters/formatter.h"
#include "views/internationalsettings.h"

#include <functional>

namespace registers {

// The formatter of the inspector's value column. It has no kind of its own: for each value
// shown and each text typed it guesses the kind and acts as that kind's formatter, made anew
// with the user's settings of the moment.
class GuessingFormatter : public Formatter
{
public:
    using SettingsSource = std::function<InternationalSettings()>;
    explicit GuessingFormatter(SettingsSource settings);
    explicit GuessingFormatter(const InternationalSettings &settings);

    std::optional<QString> stringForObjectValue(const PlistValue &value) const override;
    std::optional<QString> editingStringForObjectValue(const PlistValue &value) const override;
    // A text that no kind reproduces is kept as text, and the read succeeds.
    bool getObjectValue(PlistValue *value, const QString &text, QString *error) const override;

private:
    SettingsSource m_settings;
};

} // namespace registers
