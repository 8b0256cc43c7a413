#pragma once

#include "views/formats/calendarnames.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>

namespace registers {

class CalendarFormatData;

// A date format in the calendar-format syntax: %a %A weekday name (short, full), %b %B month
// name, %c the time and date ("%X %x"), %d day of month 01-31, %e day of month 1-31, %F
// milliseconds, %H hour 00-23, %I hour 01-12, %j day of year 001-366, %m month 01-12, %M minute,
// %p AM/PM, %S second, %w weekday 0-6 (Sunday 0), %x the date in the user's short date format,
// %X the time in the user's time format, %y year 00-99, %Y year, %Z time zone abbreviation, %z
// offset from UTC (+HHMM), %% a percent sign. Anything else is literal. Compiled forms are cached
// and shared.
class CalendarFormat
{
public:
    static CalendarFormat compile(const QString &format);

    const QString &text() const;

    // The instant shown in the zone, with the names' language.
    QString format(const QDateTime &instant, const CalendarNames &names, const QTimeZone &zone) const;
    // Reads a text written exactly in this format (runs of white space match any white space;
    // letter case of names does not matter). Missing fields take their value from 1970-01-01
    // 00:00:00 in the zone; a %z or %Z in the text overrides the zone. Nothing when the text does
    // not fit the format or names an impossible date.
    std::optional<QDateTime> parse(const QString &text, const CalendarNames &names, const QTimeZone &zone) const;
    // The same for a text typed over an existing date: fields the format does not hold keep their
    // value from the replaced date (seen in the zone), and a two-digit year takes the century
    // that brings it nearest to the replaced date's year.
    std::optional<QDateTime> parse(const QString &text, const CalendarNames &names, const QTimeZone &zone,
                                   const std::optional<QDateTime> &replaced) const;

private:
    explicit CalendarFormat(std::shared_ptr<const CalendarFormatData> data)
        : m_data(std::move(data))
    {
    }
    std::shared_ptr<const CalendarFormatData> m_data;
};

} // namespace registers
