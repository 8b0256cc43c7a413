#pragma once

#include "views/formats/calendarformat.h"
#include "views/formatters/formatter.h"

#include <QTimeZone>

namespace registers {

// Shows and reads dates in a calendar format, in the user's time zone. Values that are not
// dates (texts included) have no display text.
class DateFormatter : public Formatter
{
public:
    DateFormatter(const QString &dateFormat, bool allowNaturalLanguage, const InternationalSettings &settings);

    const QString &dateFormat() const { return m_format.text(); }
    // Kept for the record; typed dates are read in the date format only.
    bool allowsNaturalLanguage() const { return m_allowNaturalLanguage; }

    // The zone in which dates are shown and read; the system's by default.
    const QTimeZone &timeZone() const { return m_zone; }
    void setTimeZone(const QTimeZone &zone) { m_zone = zone; }

    std::optional<QString> stringForObjectValue(const PlistValue &value) const override;
    bool getObjectValue(PlistValue *value, const QString &text, QString *error) const override;
    // The date typed keeps what the format does not show (the date of a time, the seconds) from
    // the replaced date, or from the date a replaced text stands for.
    bool getObjectValueReplacing(PlistValue *value, const QString &text, const PlistValue &replaced,
                                 QString *error) const override;

protected:
    // The date a text written in the date format stands for; nothing otherwise.
    std::optional<PlistValue> readDate(const QString &text) const;

private:
    bool read(PlistValue *value, const QString &text, const std::optional<QDateTime> &replaced, QString *error) const;

    CalendarFormat m_format;
    std::shared_ptr<const CalendarNames> m_names;
    QTimeZone m_zone;
    bool m_allowNaturalLanguage = false;
};

} // namespace registers
