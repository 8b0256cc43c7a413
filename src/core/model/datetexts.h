#pragma once

#include <QByteArray>
#include <QString>
#include <QTimeZone>

#include <limits>
#include <vector>

namespace registers {

// The text of a date as a card gives it ("YYYY-MM-DD HH:MM:SS ±HHMM" in the user's time zone),
// made without going through QDateTime for every date: looking up the system time zone reads
// the file system each time. The zone's offsets are looked up once per span between two
// transitions, and the spans learned are kept for the whole process (per zone), so that a new
// one, such as each filtering thread makes at each keystroke, starts with what others learned.
class DateTexts
{
public:
    DateTexts();
    QString text(qint64 secondsSinceEpoch);
    // The same text in ASCII, written to `out` (writtenLength bytes) without making a string;
    // false, with nothing written, for a date that text() makes through QDateTime.
    static constexpr int dayLength = 10; // "YYYY-MM-DD"
    static constexpr int timeLength = 8; // "HH:MM:SS"
    static constexpr int zoneLength = 5; // "+HHMM"
    static constexpr int writtenLength = dayLength + timeLength + zoneLength + 2;
    bool write(qint64 secondsSinceEpoch, char *out);

    // The three parts of that text, apart, for a search that looks at each only once.
    struct LocalTime
    {
        qint64 day = 0;      // days since 1970-01-01 in the zone
        int secondOfDay = 0; // 0 to 86399
        int offset = 0;      // seconds east of UTC
    };
    // False where write() is.
    bool localTime(qint64 secondsSinceEpoch, LocalTime *local);
    // The days of the years 1000 to 9999, which localTime() answers for.
    static constexpr qint64 firstDay = -354285; // 1000-01-01
    static constexpr qint64 lastDay = 2932896;  // 9999-12-31
    // Whether the whole day since 1970-01-01 in UTC has one offset from UTC (no transition
    // of the zone in it), and which: then every second of it has the local time of
    // secondsSinceEpoch + offset.
    bool offsetOfUtcDay(qint64 utcDay, int *offset);
    // Whether the zone has one offset at all times, as far as learned (UTC, for one), and which.
    bool hasOneOffset(int *offset) const
    {
        if (m_spans.size() != 1 || m_spans.front().from != std::numeric_limits<qint64>::min()
            || m_spans.front().to != std::numeric_limits<qint64>::max())
            return false;
        *offset = m_spans.front().offset;
        return true;
    }
    // The day since 1970-01-01 that a count of seconds since its start lies in (also before it).
    static constexpr qint64 dayOf(qint64 seconds) { return seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0); }
    static void writeDay(qint64 day, char *out);
    static void writeTime(int secondOfDay, char *out);
    static void writeZone(int offset, char *out);
    // The same text made through QDateTime, for what the spans cannot tell.
    static QString throughDateTime(qint64 secondsSinceEpoch);

    // A stretch of time with one offset from UTC.
    struct Span
    {
        qint64 from; // first second of the span
        qint64 to;   // first second after it
        int offset;  // seconds east of UTC
    };

private:
    const Span *spanFor(qint64 seconds);
    // Adds a span to sorted spans unless it overlaps one of them.
    static void addIfApart(std::vector<Span> &spans, const Span &span);

    QTimeZone m_zone;
    QByteArray m_zoneId;
    bool m_usable = false;
    std::vector<Span> m_spans; // sorted, not overlapping
};

} // namespace registers
