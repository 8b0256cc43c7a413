/*
 * Turns seconds since the epoch into local date texts by plain arithmetic, needing the time zone
 * only for an offset. Each object searches its own sorted spans first; on a miss it asks
 * QTimeZone, then adds the answer to its own list and to a list shared by the process under a
 * mutex. The offset gives a local day and second of day, which the write functions put down as
 * digits. What this route cannot answer, text() hands to QDateTime.
 */
#include "model/datetexts.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

namespace registers {

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(qint64 z, qint64 *year, int *month, int *day)
{
    // Moves day 0 to 0000-03-01, so that a leap day ends its year. For z = 0: era 4, doe 135080,
    // yoe 369, doy 306, mp 10, which gives 1970-01-01.
    z += 719468;
    // Division truncates towards zero, so negative days are shifted first to round down; doe then
    // stays within 0 to 146096.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    *day = int(doy - (153 * mp + 2) / 5 + 1);
    *month = int(mp < 10 ? mp + 3 : mp - 9);
    *year = yoe + era * 400 + (*month <= 2 ? 1 : 0);
}

// Two digits of 0..99, as filters make many of these texts while the user types.
void putTwoDigits(char *&out, int value)
{
    static constexpr char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                    "8081828384858687888990919293949596979899";
    // The pair for 47 starts at index 94. A value outside 0 to 99 would read beyond the table.
    std::memcpy(out, pairs + 2 * value, 2);
    out += 2;
}

// The spans learned by every DateTexts of the process, for the zone they were learned in.
struct LearnedSpans
{
    // Held for each access to the two fields below, which change together: the spans mean nothing
    // under another zone's id.
    std::mutex mutex;
    QByteArray zoneId;
    std::vector<DateTexts::Span> spans;
};

LearnedSpans &learnedSpans()
{
    static LearnedSpans learned;
    return learned;
}

} // namespace

DateTexts::DateTexts()
    : m_zone(QTimeZone::systemTimeZone())
{
    m_usable = m_zone.isValid();
    if (!m_usable)
        return;
    m_zoneId = m_zone.id();
    LearnedSpans &learned = learnedSpans();
    const std::lock_guard lock(learned.mutex);
    // Copied, so that later lookups of known spans need no lock.
    if (learned.zoneId == m_zoneId)
        m_spans = learned.spans;
}

void DateTexts::addIfApart(std::vector<Span> &spans, const Span &span)
{
    auto it = std::upper_bound(spans.begin(), spans.end(), span.from,
                               [](qint64 s, const Span &known) { return s < known.from; });
    // Spans are half open, so two that merely touch do not overlap.
    if ((it != spans.begin() && std::prev(it)->to > span.from) || (it != spans.end() && it->from < span.to))
        return; // another thread learned it meanwhile
    spans.insert(it, span);
}

const DateTexts::Span *DateTexts::spanFor(qint64 seconds)
{
    // Finds the first span starting after `seconds`; only the one before it can contain that
    // second.
    auto it = std::upper_bound(m_spans.begin(), m_spans.end(), seconds,
                               [](qint64 s, const Span &span) { return s < span.from; });
    if (it != m_spans.begin() && seconds < std::prev(it)->to)
        return &*std::prev(it);
    const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    Span span{std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), m_zone.offsetFromUtc(at)};
    if (m_zone.hasTransitions()) {
        const QTimeZone::OffsetData next = m_zone.nextTransition(at);
        if (next.atUtc.isValid())
            span.to = next.atUtc.toSecsSinceEpoch();
        // previousTransition() looks strictly before its argument; the extra second lets a
        // transition exactly at `seconds` count as the start of its own span.
        const QTimeZone::OffsetData previous = m_zone.previousTransition(at.addSecs(1));
        if (previous.atUtc.isValid())
            span.from = previous.atUtc.toSecsSinceEpoch();
    } else if (m_zone.hasDaylightTime()) {
        span.from = span.to = seconds; // daylight time without transition data: no span
    }
    // Also refuses the empty span set above, which sends the caller to QDateTime.
    if (!(span.from <= seconds && seconds < span.to))
        return nullptr;
    // Keep the spans apart: a new one never overlaps the ones already known.
    it = std::upper_bound(m_spans.begin(), m_spans.end(), seconds,
                          [](qint64 s, const Span &known) { return s < known.from; });
    if (it != m_spans.begin())
        span.from = std::max(span.from, std::prev(it)->to);
    if (it != m_spans.end())
        span.to = std::min(span.to, it->from);
    // The pointer holds only until the next insertion into m_spans, so callers read it at once.
    const Span *inserted = &*m_spans.insert(it, span);
    LearnedSpans &learned = learnedSpans();
    const std::lock_guard lock(learned.mutex);
    // The shared list serves one zone at a time: another zone's spans are replaced whole, not
    // merged.
    if (learned.zoneId != m_zoneId) {
        learned.zoneId = m_zoneId;
        learned.spans = m_spans;
    } else {
        addIfApart(learned.spans, span);
    }
    return inserted;
}

QString DateTexts::throughDateTime(qint64 seconds)
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::systemTimeZone());
    const int offset = local.offsetFromUtc();
    const int absMinutes = (offset < 0 ? -offset : offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + QLatin1Char(offset < 0 ? '-' : '+')
        + QStringLiteral("%1%2")
              .arg(absMinutes / 60, 2, 10, QLatin1Char('0'))
              .arg(absMinutes % 60, 2, 10, QLatin1Char('0'));
}

bool DateTexts::localTime(qint64 seconds, LocalTime *local)
{
    // The texts of the days outside firstDay to lastDay are QDateTime's.
    const Span *span = m_usable ? spanFor(seconds) : nullptr;
    if (!span)
        return false;
    const qint64 localSeconds = seconds + span->offset;
    const qint64 day = dayOf(localSeconds);
    // Keeps the year at four digits, as writeDay() needs.
    if (day < firstDay || day > lastDay)
        return false;
    local->day = day;
    local->secondOfDay = int(localSeconds - day * 86400);
    local->offset = span->offset;
    return true;
}

bool DateTexts::offsetOfUtcDay(qint64 utcDay, int *offset)
{
    // Leaves room for both the start of the day and its end, start + 86400, without overflow.
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 86400 - 1;
    if (!m_usable || utcDay < -limit || utcDay > limit)
        return false;
    const qint64 start = utcDay * 86400;
    const Span *span = spanFor(start);
    // The span already contains the start, so only its end is checked; ending exactly at the next
    // midnight is enough.
    if (!span || span->to < start + 86400)
        return false;
    *offset = span->offset;
    return true;
}

void DateTexts::writeDay(qint64 day, char *out)
{
    qint64 year;
    int month, dayOfMonth;
    civilFromDays(day, &year, &month, &dayOfMonth);
    putTwoDigits(out, int(year / 100));
    putTwoDigits(out, int(year % 100));
    *out++ = '-';
    putTwoDigits(out, month);
    *out++ = '-';
    putTwoDigits(out, dayOfMonth);
}

void DateTexts::writeTime(int secondOfDay, char *out)
{
    putTwoDigits(out, secondOfDay / 3600);
    *out++ = ':';
    putTwoDigits(out, secondOfDay / 60 % 60);
    *out++ = ':';
    putTwoDigits(out, secondOfDay % 60);
}

void DateTexts::writeZone(int offset, char *out)
{
    // The sign is taken off before dividing, so -12600 gives 210 minutes and "-0330". Odd seconds
    // are dropped.
    const int offsetMinutes = (offset < 0 ? -offset : offset) / 60;
    *out++ = offset < 0 ? '-' : '+';
    putTwoDigits(out, offsetMinutes / 60 % 100);
    putTwoDigits(out, offsetMinutes % 60);
}

bool DateTexts::write(qint64 seconds, char *out)
{
    LocalTime local;
    if (!localTime(seconds, &local))
        return false;
    writeDay(local.day, out);
    // The spaces fall at 10 and 19, the time at 11 and the zone at 20: 25 bytes, with no
    // terminating null.
    out[dayLength] = ' ';
    writeTime(local.secondOfDay, out + dayLength + 1);
    out[dayLength + 1 + timeLength] = ' ';
    writeZone(local.offset, out + dayLength + timeLength + 2);
    return true;
}

QString DateTexts::text(qint64 seconds)
{
    char buffer[writtenLength];
    if (!write(seconds, buffer))
        return throughDateTime(seconds);
    return QString::fromLatin1(buffer, writtenLength);
}

} // namespace registers
