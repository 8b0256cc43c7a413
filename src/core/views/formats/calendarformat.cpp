/*
 * Turns a percent-style date pattern into a list of tokens once, then runs that list in either
 * direction. compileData() builds the tokens and caches them under a mutex; formatInto() walks
 * them to write an instant as text, and Reader::read() walks them to collect fields from a text.
 * parse() then settles those fields in order: the 12-hour clock, the date, and last the zone that
 * makes them an instant. Both walks go through expansion() for the composite fields and pass a
 * depth that ends the nesting. A new field letter needs a place in isField() and in both switches.
 */
#include "views/formats/calendarformat.h"

#include <QHash>
#include <QMutex>

#include <algorithm>
#include <vector>

namespace registers {

namespace {

// One step of a compiled format: either a run of literal text or a single field letter, in which
// case literal stays empty.
struct Token
{
    char16_t field = 0; // 0: literal
    QString literal;
};

// A letter listed here but absent from a switch would be passed over silently there, since neither
// switch has a default case.
bool isField(char16_t c)
{
    static const QString fields = QStringLiteral("aAbBcdeFHIjmMpSwxXyYZz");
    return fields.contains(QChar(c));
}

// The width is a minimum: 7 at width 3 gives 007, while a longer number is not cut.
QString pad(int value, int width)
{
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

// Works on the absolute value so that the sign is written once: -12600 seconds gives 3 hours and
// 30 minutes, hence -0330. Seconds below a full minute are dropped.
QString offsetText(int seconds)
{
    const int a = seconds < 0 ? -seconds : seconds;
    return QLatin1Char(seconds < 0 ? '-' : '+') + pad(a / 3600, 2) + pad((a / 60) % 60, 2);
}

} // namespace

// Stands outside the unnamed namespace because the header declares this class and CalendarFormat
// points to it.
class CalendarFormatData
{
public:
    QString text;
    std::vector<Token> tokens;
};

namespace {

std::shared_ptr<const CalendarFormatData> compileData(const QString &format)
{
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<const CalendarFormatData>> cache;
    // Held through the whole compilation, so two threads asking for the same new format do not
    // both build it. The mutex is not recursive, so nothing below may call compileData() again.
    QMutexLocker lock(&mutex);
    if (auto it = cache.constFind(format); it != cache.constEnd())
        return *it;
    auto data = std::make_shared<CalendarFormatData>();
    data->text = format;
    QString lit;
    // Joins neighbouring literal characters into one token. Reader::literal() relies on this: it
    // consumes a whole run of white space at once, so a run split over two tokens would leave
    // nothing for the second to match.
    auto flush = [&] {
        if (!lit.isEmpty()) {
            data->tokens.push_back({0, lit});
            lit.clear();
        }
    };
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // A percent sign at the very end has no letter after it and falls through to the literal
        // text.
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const char16_t f = format.at(i + 1).unicode();
            if (f == u'%') {
                lit += QLatin1Char('%');
                ++i;
                continue;
            }
            // The pending literal has to go out before the field, or the tokens would lose the
            // order of the format.
            if (isField(f)) {
                flush();
                data->tokens.push_back({f, QString()});
                ++i;
                continue;
            }
        }
        // A percent sign before an unknown letter also lands here, and the letter follows on the
        // next round, so %q stays the text %q.
        lit += c;
    }
    flush();
    // Clearing gives up the cache's own share; formats still in use keep their data through their
    // shared pointers.
    if (cache.size() >= 512) // formats come from settings and files; keep the cache bounded
        cache.clear();
    cache.insert(format, data);
    return data;
}

// What %c, %x and %X stand for. Inside an expansion they stand for fixed formats, so that a
// setting that names itself cannot recurse.
std::shared_ptr<const CalendarFormatData> expansion(char16_t field, const CalendarNames &names, int depth)
{
    // With a dateFormat of "%x", depth 0 compiles that setting and the %x inside it arrives here
    // at depth 1, where it becomes %m/%d/%y. The fixed formats hold no composite field, so the
    // nesting ends with them.
    if (depth > 0) {
        static const auto date = compileData(QStringLiteral("%m/%d/%y"));
        static const auto time = compileData(QStringLiteral("%H:%M:%S"));
        static const auto both = compileData(QStringLiteral("%H:%M:%S %m/%d/%y"));
        return field == u'x' ? date : field == u'X' ? time : both;
    }
    if (field == u'x')
        return compileData(names.dateFormat);
    if (field == u'X')
        return compileData(names.timeFormat);
    return compileData(names.timeFormat + QLatin1Char(' ') + names.dateFormat);
}

// Appends to out, so that a nested expansion continues the same string. The date must already be
// in the zone: the fields are taken from its wall clock as it stands, and zone serves for the
// abbreviation.
void formatInto(QString &out, const CalendarFormatData &f, const QDateTime &dt, const CalendarNames &names,
                const QTimeZone &zone, int depth)
{
    const QDate date = dt.date();
    const QTime time = dt.time();
    for (const Token &t : f.tokens) {
        switch (t.field) {
        case 0:
            out += t.literal;
            break;
        case u'a':
            // Qt counts Monday 1 to Sunday 7; the remainder turns Sunday into 0, which fits the
            // lists that begin with Sunday.
            out += names.shortWeekdays.value(date.dayOfWeek() % 7);
            break;
        case u'A':
            out += names.weekdays.value(date.dayOfWeek() % 7);
            break;
        case u'b':
            out += names.shortMonths.value(date.month() - 1);
            break;
        case u'B':
            out += names.months.value(date.month() - 1);
            break;
        case u'c':
        case u'x':
        case u'X':
            // The temporary shared pointer lives until the nested call returns, so the tokens
            // survive even if another thread clears the cache meanwhile.
            formatInto(out, *expansion(t.field, names, depth), dt, names, zone, depth + 1);
            break;
        case u'd':
            out += pad(date.day(), 2);
            break;
        case u'e':
            out += QString::number(date.day());
            break;
        case u'F':
            out += pad(time.msec(), 3);
            break;
        case u'H':
            out += pad(time.hour(), 2);
            break;
        case u'I':
            // Hours 0 and 12 both show as 12, and 13 shows as 01.
            out += pad(time.hour() % 12 == 0 ? 12 : time.hour() % 12, 2);
            break;
        case u'j':
            out += pad(date.dayOfYear(), 3);
            break;
        case u'm':
            out += pad(date.month(), 2);
            break;
        case u'M':
            out += pad(time.minute(), 2);
            break;
        case u'p':
            out += time.hour() < 12 ? names.am : names.pm;
            break;
        case u'S':
            out += pad(time.second(), 2);
            break;
        case u'w':
            out += QString::number(date.dayOfWeek() % 7);
            break;
        case u'y':
            // The sign is removed first because the remainder of a negative year would be negative
            // and spoil the padding.
            out += pad((date.year() < 0 ? -date.year() : date.year()) % 100, 2);
            break;
        case u'Y':
            out += QString::number(date.year());
            break;
        case u'Z': {
            // Asked for this very instant, as the abbreviation can change with daylight saving
            // time. A zone that has none shows its numeric offset instead.
            const QString abbr = zone.abbreviation(dt);
            out += abbr.isEmpty() ? offsetText(dt.offsetFromUtc()) : abbr;
            break;
        }
        case u'z':
            out += offsetText(dt.offsetFromUtc());
            break;
        }
    }
}

// What a text has yielded so far. The initial values stand for fields the format lacks, unless
// parse() first overwrites them from a replaced date.
struct Fields
{
    int year = 1970;
    int month = 1;
    int day = 1;
    // 0 means that no day of the year was read; a value that was read lies in 1 to 366.
    int dayOfYear = 0;
    // Makes parse() build the date from month and day and ignore dayOfYear.
    bool hasMonthOrDay = false;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    bool twelveHour = false;
    // -1 until a designator is read, then its index in the pair given to name(): 0 for AM, 1 for
    // PM.
    int pm = -1;
    bool hasOffset = false;
    int offset = 0;
    QString zoneText;
    // Set when the text replaces a date: a two-digit year is read near this year instead of by
    // the fixed pivot (00-68 in 2000-2068).
    std::optional<int> nearYear;
    // Kept apart from hasMonthOrDay, which a month alone also sets: parse() may shorten a day that
    // was carried over, but not one that was typed.
    bool dayRead = false;
};

// The year of two digits nearest to the given year; a tie goes to the earlier.
int yearNear(int twoDigits, int near)
{
    // Adding 100 before the second remainder keeps the result in 0 to 99 for negative years too,
    // so century is always the multiple of 100 at or below near.
    const int century = near - ((near % 100) + 100) % 100;
    int year = century + twoDigits;
    // Near 2024, 73 gives 2073, which is 49 years off and stays; 74 is exactly 50 off and becomes
    // 1974. Near 1990, 20 starts as 1920, is 70 off and becomes 2020.
    if (year - near >= 50)
        year -= 100;
    else if (near - year > 50)
        year += 100;
    return year;
}

// A cursor over the text. Its methods move m_pos forward as they match, and a failed match may
// leave it moved, so a failure has to end the whole parse rather than lead to another attempt.
class Reader
{
public:
    Reader(const QString &text, const CalendarNames &names)
        : m_text(text)
        , m_names(names)
    {
    }

    bool atEnd() const { return m_pos >= m_text.size(); }
    void skipSpaces()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
    }

    // A run of white space in the format matches a run of white space in the text.
    bool literal(const QString &lit)
    {
        for (qsizetype i = 0; i < lit.size();) {
            if (lit.at(i).isSpace()) {
                while (i < lit.size() && lit.at(i).isSpace())
                    ++i;
                // White space in the format asks for at least one white space character in the
                // text; only the length of the run is free.
                if (m_pos >= m_text.size() || !m_text.at(m_pos).isSpace())
                    return false;
                skipSpaces();
                continue;
            }
            // Literal text has to match exactly, letter case included, unlike the names.
            if (m_pos >= m_text.size() || m_text.at(m_pos) != lit.at(i))
                return false;
            ++m_pos;
            ++i;
        }
        return true;
    }

    // Stops after maxDigits, which lets fields stand side by side: %H%M reads 0930 as 9 and 30.
    // Signs and spaces are not taken, and out is written even when too few digits were found.
    bool number(int maxDigits, int &out, int minDigits = 1)
    {
        int v = 0, n = 0;
        while (n < maxDigits && m_pos < m_text.size()) {
            const char16_t c = m_text.at(m_pos).unicode();
            if (c < u'0' || c > u'9')
                break;
            v = v * 10 + (c - u'0');
            ++n;
            ++m_pos;
        }
        out = v;
        return n >= minDigits;
    }

    bool numberIn(int maxDigits, int lo, int hi, int &out) { return number(maxDigits, out) && out >= lo && out <= hi; }

    // Index of the longest name the text continues with, ignoring case; -1 when none.
    int name(const QStringList &names)
    {
        int best = -1;
        qsizetype bestLen = 0;
        const QStringView rest = QStringView(m_text).mid(m_pos);
        for (int i = 0; i < names.size(); ++i) {
            const QString &n = names.at(i);
            // The strict comparison lets the first of two equally long matches win and passes over
            // empty names, which would otherwise fit any text.
            if (!n.isEmpty() && n.size() > bestLen && rest.startsWith(n, Qt::CaseInsensitive)) {
                best = i;
                bestLen = n.size();
            }
        }
        // bestLen is still 0 when nothing matched, so the position then stays where it was.
        m_pos += bestLen;
        return best;
    }

    // Takes a sign, two hour digits, an optional colon and two minute digits: -03:30 and -0330
    // both give -12600 seconds.
    bool offset(int &seconds)
    {
        if (m_pos >= m_text.size())
            return false;
        const QChar sign = m_text.at(m_pos);
        if (sign != QLatin1Char('+') && sign != QLatin1Char('-'))
            return false;
        ++m_pos;
        int hours = 0, minutes = 0;
        if (!number(2, hours, 2))
            return false;
        if (m_pos < m_text.size() && m_text.at(m_pos) == QLatin1Char(':'))
            ++m_pos;
        if (!number(2, minutes, 2) || hours > 23 || minutes > 59)
            return false;
        seconds = (hours * 3600 + minutes * 60) * (sign == QLatin1Char('-') ? -1 : 1);
        return true;
    }

    // Greedy: takes each character that may occur in an abbreviation, an identifier such as
    // Europe/Berlin or an offset. Literal text directly after %Z that uses these characters is
    // therefore swallowed with it.
    QString zoneWord()
    {
        const qsizetype start = m_pos;
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos);
            if (!(c.isLetterOrNumber() || c == QLatin1Char('/') || c == QLatin1Char('_') || c == QLatin1Char('+')
                  || c == QLatin1Char('-') || c == QLatin1Char(':')))
                break;
            ++m_pos;
        }
        return m_text.mid(start, m_pos - start);
    }

    // Calls itself for composite fields with the same position and the same out, so an expansion
    // reads on as if it were written in place. After false, out is only partly filled and must not
    // be used.
    bool read(const CalendarFormatData &f, Fields &out, int depth)
    {
        for (const Token &t : f.tokens) {
            int v = 0;
            switch (t.field) {
            case 0:
                if (!literal(t.literal))
                    return false;
                break;
            case u'a':
                // A weekday has to be a known name but has no influence on the date; the same goes
                // for the number of %w.
                if (name(m_names.shortWeekdays) < 0)
                    return false;
                break;
            case u'A':
                if (name(m_names.weekdays) < 0)
                    return false;
                break;
            case u'b':
            case u'B': {
                const int m = name(t.field == u'b' ? m_names.shortMonths : m_names.months);
                if (m < 0)
                    return false;
                out.month = m + 1;
                out.hasMonthOrDay = true;
                break;
            }
            case u'c':
            case u'x':
            case u'X':
                if (!read(*expansion(t.field, m_names, depth), out, depth + 1))
                    return false;
                break;
            case u'd':
            case u'e':
                // Accepts one space in place of the tens digit, as in a day padded to two columns.
                if (t.field == u'e' && m_pos < m_text.size() && m_text.at(m_pos) == QLatin1Char(' '))
                    ++m_pos;
                if (!numberIn(2, 1, 31, out.day))
                    return false;
                out.hasMonthOrDay = true;
                out.dayRead = true;
                break;
            case u'F':
                if (!numberIn(3, 0, 999, out.msec))
                    return false;
                break;
            case u'H':
                if (!numberIn(2, 0, 23, out.hour))
                    return false;
                out.twelveHour = false;
                break;
            case u'I':
                if (!numberIn(2, 1, 12, out.hour))
                    return false;
                out.twelveHour = true;
                break;
            case u'j':
                if (!numberIn(3, 1, 366, out.dayOfYear))
                    return false;
                break;
            case u'm':
                if (!numberIn(2, 1, 12, out.month))
                    return false;
                out.hasMonthOrDay = true;
                break;
            case u'M':
                if (!numberIn(2, 0, 59, out.minute))
                    return false;
                break;
            case u'p': {
                // The order of this pair gives Fields::pm its meaning.
                const int i = name({m_names.am, m_names.pm});
                if (i < 0)
                    return false;
                out.pm = i;
                break;
            }
            case u'S':
                if (!numberIn(2, 0, 59, out.second))
                    return false;
                break;
            case u'w':
                if (!numberIn(1, 0, 6, v))
                    return false;
                break;
            case u'y':
                // Demands both digits, so a lone 4 is refused instead of being taken for a year.
                if (!number(2, v, 2))
                    return false;
                if (out.nearYear)
                    out.year = yearNear(v, *out.nearYear);
                else
                    out.year = v < 69 ? 2000 + v : 1900 + v;
                break;
            case u'Y':
                if (!number(4, out.year))
                    return false;
                break;
            case u'Z': {
                const QString word = zoneWord();
                if (word.isEmpty())
                    return false;
                out.zoneText = word;
                break;
            }
            case u'z':
                if (!offset(out.offset))
                    return false;
                out.hasOffset = true;
                break;
            }
        }
        return true;
    }

    // Both members are references: the text and the names must outlive the reader.
    const QString &m_text;
    const CalendarNames &m_names;
    qsizetype m_pos = 0;
};

// The zone a %Z text names: the formatter's own zone under either of its abbreviations, UTC or
// GMT, or a zone identifier.
std::optional<QTimeZone> zoneNamed(const QString &text, const QTimeZone &zone, const QDate &date)
{
    // January and July together catch the standard and the daylight saving abbreviation in either
    // hemisphere, such as CET and CEST. The formatter's own zone goes first because several zones
    // share abbreviations like CST.
    for (int month : {1, 7}) {
        const QDateTime probe(QDate(date.year(), month, 1), QTime(12, 0), zone);
        if (zone.abbreviation(probe).compare(text, Qt::CaseInsensitive) == 0)
            return zone;
    }
    if (text.compare(QLatin1String("UTC"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("GMT"), Qt::CaseInsensitive) == 0)
        return QTimeZone(QByteArrayLiteral("UTC"));
    const QByteArray id = text.toLatin1();
    if (QTimeZone::isTimeZoneIdAvailable(id))
        return QTimeZone(id);
    return std::nullopt;
}

} // namespace

CalendarFormat CalendarFormat::compile(const QString &format)
{
    return CalendarFormat(compileData(format));
}

const QString &CalendarFormat::text() const
{
    return m_data->text;
}

QString CalendarFormat::format(const QDateTime &instant, const CalendarNames &names, const QTimeZone &zone) const
{
    QString out;
    // Converting here gives formatInto() the wall clock of the wanted zone, whatever zone the
    // instant was given in.
    formatInto(out, *m_data, instant.toTimeZone(zone), names, zone, 0);
    return out;
}

std::optional<QDateTime> CalendarFormat::parse(const QString &text, const CalendarNames &names,
                                               const QTimeZone &zone) const
{
    return parse(text, names, zone, std::nullopt);
}

std::optional<QDateTime> CalendarFormat::parse(const QString &text, const CalendarNames &names, const QTimeZone &zone,
                                               const std::optional<QDateTime> &replaced) const
{
    Reader reader(text, names);
    Fields f;
    // Must come before the reading, so that each field found in the text overwrites the value
    // carried over. The conversion makes these the values a user sees in this zone.
    if (replaced && replaced->isValid()) {
        const QDateTime local = replaced->toTimeZone(zone);
        f.year = local.date().year();
        f.month = local.date().month();
        f.day = local.date().day();
        f.hour = local.time().hour();
        f.minute = local.time().minute();
        f.second = local.time().second();
        f.msec = local.time().msec();
        f.nearYear = f.year;
    }
    if (!reader.read(*m_data, f, 0))
        return std::nullopt;
    // White space left after the last token is tolerated; anything else means the text does not
    // fit.
    reader.skipSpaces();
    if (!reader.atEnd())
        return std::nullopt;
    // A 12-hour clock without AM or PM keeps the half of the day of the date it replaces.
    if (f.twelveHour && f.pm < 0 && replaced && replaced->isValid())
        f.pm = replaced->toTimeZone(zone).time().hour() >= 12 ? 1 : 0;
    if (f.twelveHour) {
        // Turns 12 into 0 before the afternoon is added: 12 AM becomes 0, 12 PM becomes 12 and 3
        // PM becomes 15.
        f.hour %= 12;
        if (f.pm == 1)
            f.hour += 12;
    } else if (f.pm == 1 && f.hour < 12) {
        f.hour += 12; // a 24-hour field with PM after it still means the afternoon
    }
    QDate date;
    if (f.dayOfYear > 0 && !f.hasMonthOrDay) {
        // Day 60 of 2024 is January 1 plus 59 days, February 29. Day 366 of a common year runs
        // into the next year, which the check below refuses.
        date = QDate(f.year, 1, 1).addDays(f.dayOfYear - 1);
        if (date.year() != f.year)
            return std::nullopt;
    } else {
        // A day kept from the replaced date may not exist in the month typed (31 in February).
        if (!f.dayRead && replaced && QDate(f.year, f.month, 1).isValid())
            f.day = std::min(f.day, QDate(f.year, f.month, 1).daysInMonth());
        date = QDate(f.year, f.month, f.day);
    }
    if (!date.isValid())
        return std::nullopt;
    const QTime time(f.hour, f.minute, f.second, f.msec);
    QDateTime dt;
    // A numeric offset wins over a zone name in the same text, and the result then carries that
    // fixed offset instead of a zone.
    if (f.hasOffset) {
        dt = QDateTime(date, time, Qt::OffsetFromUTC, f.offset);
    } else if (!f.zoneText.isEmpty()) {
        const std::optional<QTimeZone> named = zoneNamed(f.zoneText, zone, date);
        if (!named)
            return std::nullopt;
        dt = QDateTime(date, time, *named);
        // In the hour that repeats when clocks go back, the abbreviation tells the two apart.
        for (qint64 shift : {0, -3600, 3600}) {
            // Suppose 02:30 CET was typed and dt came out as 02:30 CEST. One hour later the wall
            // clock shows 02:30 again, now as CET, so that candidate is taken. Comparing date and
            // time rules out shifts that change the wall clock. When no candidate fits, as with a
            // zone identifier like Europe/Berlin, dt stays as built.
            const QDateTime candidate = dt.addSecs(shift);
            const QDateTime local = candidate.toTimeZone(*named);
            if (local.date() == date && local.time() == time
                && named->abbreviation(candidate).compare(f.zoneText, Qt::CaseInsensitive) == 0) {
                dt = candidate;
                break;
            }
        }
    } else {
        dt = QDateTime(date, time, zone);
    }
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

} // namespace registers
