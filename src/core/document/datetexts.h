#pragma once

#include <QString>
#include <QTimeZone>

#include <vector>

namespace registers {

// The text of a date as a card gives it (RegisterCard::dateDescription: local date, time and
// UTC offset), made without going through QDateTime for every date. The offsets of the system
// time zone are looked up once per span between two transitions.
class DateTexts
{
public:
    DateTexts();
    QString text(qint64 secondsSinceEpoch);

private:
    struct Span
    {
        qint64 from;  // first second of the span
        qint64 to;    // first second after it
        int offset;   // seconds east of UTC
    };
    const Span *spanFor(qint64 seconds);

    QTimeZone m_zone;
    bool m_usable = false;
    std::vector<Span> m_spans;  // sorted, not overlapping
};

} // namespace registers
