/*
 * Exercises CalendarFormat, which compiles a pattern of percent fields and then uses it both to
 * write a date as text and to read text back. Names, the expansions of %x and %X, and the time
 * zone are handed in at each call, so the helpers fix them to English or German names and to
 * Berlin time. The tests start with tables of written and read texts, then send dates through both
 * directions, and end with reads that fill the fields missing from the text out of an earlier
 * date.
 */
#include "testsupport.h"
#include "views/formats/calendarformat.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace registers;

namespace {

// Berlin changes between +0100 and +0200, so winter and summer cases give different zone texts.
// Passing it explicitly keeps the results independent of the machine's own zone.
const QTimeZone kBerlin(QByteArrayLiteral("Europe/Berlin"));

const CalendarNames &english()
{
    // The static keeps the names alive for the rest of the program, which makes the returned
    // reference valid beyond the call.
    static const auto names = CalendarNames::forLocale(QLocale(QLocale::English, QLocale::UnitedStates),
                                                       QStringLiteral("%m/%d/%y"), QStringLiteral("%H:%M:%S"));
    return *names;
}

const CalendarNames &german()
{
    // The time expansion here has no seconds and the date puts the day first, unlike the English
    // names.
    static const auto names = CalendarNames::forLocale(QLocale(QLocale::German, QLocale::Germany),
                                                       QStringLiteral("%d.%m.%Y"), QStringLiteral("%H:%M"));
    return *names;
}

QDateTime berlin(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), kBerlin);
}

// Compiles the pattern anew on each call and shows the instant in Berlin time, also when dt was
// made in another zone.
QString format(const char *f, const QDateTime &dt, const CalendarNames &names = english())
{
    return CalendarFormat::compile(QString::fromUtf8(f)).format(dt, names, kBerlin);
}

// Passes no date to be replaced, so fields absent from the text take their fixed start values: a
// time alone lands on 1 January 1970.
std::optional<QDateTime> parse(const char *f, const char *text, const CalendarNames &names = english())
{
    return CalendarFormat::compile(QString::fromUtf8(f)).parse(QString::fromUtf8(text), names, kBerlin);
}

} // namespace

TEST(CalendarFormatTest, FormatsEveryField)
{
    // One-digit fields show which ones are padded: the day is 05 for %d but 5 for %e. In the leap
    // year 2024 this is day 31 + 29 + 5 = 65, written 065.
    const QDateTime tuesday = berlin(2024, 3, 5, 14, 7, 9); // winter time
    // Half past midnight covers the edge of the 12-hour clock, where hour 0 is written as 12 AM,
    // and Sunday covers weekday number 0.
    const QDateTime summer = berlin(2023, 7, 30, 0, 30, 0); // a Sunday, summer time
    struct Case
    {
        const char *format;
        // A reference is enough because the two dates are locals of the test that outlive the
        // table.
        const QDateTime &when;
        const char *expected;
    };
    const Case cases[] = {
        {"%a %A %b %B", tuesday, "Tue Tuesday Mar March"},
        {"%d|%e|%j|%m|%y|%Y|%w", tuesday, "05|5|065|03|24|2024|2"},
        {"%H:%M:%S.%F", tuesday, "14:07:09.000"},
        {"%I %p", tuesday, "02 PM"},
        {"%I %p", summer, "12 AM"},
        {"%w %a", summer, "0 Sun"},
        {"%Z %z", tuesday, "CET +0100"},
        {"%Z %z", summer, "CEST +0200"},
        {"100%% on %x at %X", tuesday, "100% on 03/05/24 at 14:07:09"},
        {"%c", tuesday, "14:07:09 03/05/24"},
        {"%q and %", tuesday, "%q and %"}, // not fields: written as they stand
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(format(c.format, c.when), QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(format("%A, %e. %B %Y", tuesday, german()), QStringLiteral("Dienstag, 5. März 2024"));
    // The instant is shown in the zone, whatever zone it was made in.
    EXPECT_EQ(format("%H:%M %z", QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC)), QStringLiteral("13:00 +0100"));
}

TEST(CalendarFormatTest, ExpansionsThatNameThemselvesDoNotRecurse)
{
    // The date expansion contains %x itself, and the time expansion contains %c, which in turn
    // includes a time. Expanding these without a stop would never end. The expected text shows the
    // rule: an inner field falls back to its plain form, so %x gives the brackets around 03/05/24
    // and nothing deeper.
    const auto names = CalendarNames::forLocale(QLocale(QLocale::English, QLocale::UnitedStates),
                                                QStringLiteral("[%x]"), QStringLiteral("<%c>"));
    const CalendarFormat f = CalendarFormat::compile(QStringLiteral("%x %X"));
    const QDateTime dt = berlin(2024, 3, 5, 14, 7, 9);
    EXPECT_EQ(f.format(dt, *names, kBerlin), QStringLiteral("[03/05/24] <14:07:09 03/05/24>"));
    // The brackets come from the expansions, yet reading has to match them like any other literal
    // text. The date appears twice in the text, and both readings lead to the same instant.
    EXPECT_EQ(f.parse(f.format(dt, *names, kBerlin), *names, kBerlin), dt);
}

TEST(CalendarFormatTest, ParsesWhatItWritesAndRefusesTheRest)
{
    struct Case
    {
        const char *format;
        const char *text;
        // An empty optional means that the text must be refused.
        std::optional<QDateTime> expected;
    };
    // Some rows need arithmetic: day 060 is 31 + 29, so it is 29 February in a leap year, and
    // -0530 is -(5 * 3600 + 30 * 60) = -19800 seconds, which puts 14:07 at 19:37 UTC.
    const Case cases[] = {
        {"%Y-%m-%d %H:%M:%S", "2024-03-05 14:07:09", berlin(2024, 3, 5, 14, 7, 9)},
        {"%m/%d/%y", "3/5/24", berlin(2024, 3, 5)},                       // one digit is enough
        {"%m/%d/%y", "03/05/69", berlin(1969, 3, 5)},                     // two-digit years pivot at 69
        {"%A, %B %e, %Y", "tuesday, MARCH  5, 2024", berlin(2024, 3, 5)}, // names ignore case, blanks stretch
        {"%b %e %Y", "Mar 5 2024 ", berlin(2024, 3, 5)},                  // trailing blanks
        {"%I:%M %p", "12:15 AM", berlin(1970, 1, 1, 0, 15)},              // missing date fields from 1970-01-01
        {"%I:%M %p", "12:15 PM", berlin(1970, 1, 1, 12, 15)},
        {"%Y %j", "2024 060", berlin(2024, 2, 29)},
        {"%Y-%m-%d %H:%M %z", "2024-03-05 14:07 -0530",
         QDateTime(QDate(2024, 3, 5), QTime(14, 7), Qt::OffsetFromUTC, -19800)},
        {"%Y-%m-%d %H:%M %Z", "2024-07-05 14:07 CEST", berlin(2024, 7, 5, 14, 7)},
        {"%Y-%m-%d %H:%M %Z", "2024-07-05 14:07 UTC", QDateTime(QDate(2024, 7, 5), QTime(14, 7), Qt::UTC)},
        {"%Y-%m-%d", "2023-02-29", std::nullopt}, // no such day
        {"%Y-%m-%d", "2024-13-01", std::nullopt},
        {"%H:%M", "24:00", std::nullopt},
        {"%Y-%m-%d", "2024-03-05x", std::nullopt}, // text left over
        {"%Y-%m-%d", "2024-03", std::nullopt},
        {"%Y-%m-%d", "", std::nullopt},
        {"%B", "Mär", std::nullopt},
        {"%Y-%m-%d %H:%M %Z", "2024-07-05 14:07 XYZ", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        SCOPED_TRACE(c.text);
        const std::optional<QDateTime> read = parse(c.format, c.text);
        // Stops the test at the first disagreement, so that the comparison below has a value on
        // both sides whenever read is set.
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (read) {
            // Seconds since the epoch compare the instant alone, whichever zone or offset the
            // parsed date carries.
            EXPECT_EQ(read->toSecsSinceEpoch(), c.expected->toSecsSinceEpoch())
                << read->toString(Qt::ISODate).toStdString();
        }
    }
    EXPECT_EQ(parse("%e. %B %Y", "5. März 2024", german()), berlin(2024, 3, 5));
}

namespace {

// Tells whether a Berlin wall time occurs twice because clocks go back. Adding 3600 real seconds
// to 02:30 CEST gives 02:30 CET, the same time of day; the subtraction recognises the second pass.
// In spring 01:30 becomes 03:30, so no match arises there.
bool repeatedHour(const QDateTime &dt)
{
    return dt.addSecs(3600).toTimeZone(kBerlin).time() == dt.time()
        || dt.addSecs(-3600).toTimeZone(kBerlin).time() == dt.time();
}

} // namespace

TEST(CalendarFormatTest, RoundTripsThroughTheYear)
{
    // The pattern without separators works only if each field stops after two digits. The others
    // cover names, the 12-hour clock, zone names, offsets and the day of the year.
    const char *formats[] = {
        "%A, %B %e, %Y %I:%M:%S %p", "%d.%m.%Y %H:%M:%S", "%a %b %d %H:%M:%S %Z %Y", "%y%m%d%H%M%S", "%c",
        "%Y %j %H:%M:%S %z"};
    for (const char *f : formats) {
        const CalendarFormat cf = CalendarFormat::compile(QString::fromUtf8(f));
        const bool withZone = std::strstr(f, "%z") || std::strstr(f, "%Z");
        // Every 3 days and 7 hours across two years, through both clock changes.
        for (QDateTime dt = berlin(2023, 1, 1, 0, 0, 1); dt.date().year() < 2025;
             dt = dt.addSecs(3 * 86400 + 7 * 3600 + 61)) {
            // Each step adds 7 hours and 61 seconds to the 3 days, so the hour, minute and second
            // change along with the date: 1 January 00:00:01 is followed by 4 January 07:01:02.
            const QString shown = cf.format(dt, english(), kBerlin);
            const std::optional<QDateTime> back = cf.parse(shown, english(), kBerlin);
            ASSERT_TRUE(back.has_value()) << f << " " << shown.toStdString();
            // Holds in the repeated hour too: whichever of the two instants parsing picks, a
            // format without a zone writes both alike.
            ASSERT_EQ(cf.format(*back, english(), kBerlin), shown);
            // Without a zone in the text, the hour that repeats in autumn cannot tell its instant.
            if (withZone || !repeatedHour(dt)) {
                ASSERT_EQ(back->toSecsSinceEpoch(), dt.toSecsSinceEpoch()) << f << " " << shown.toStdString();
            }
        }
    }
}

TEST(CalendarFormatTest, TextTypedOverADateKeepsWhatTheFormatLeavesOut)
{
    struct Case
    {
        const char *name;
        const char *format;
        const char *text;
        // The date that the typed text overwrites. It supplies the fields that the format lacks;
        // when empty, the fixed start and the fixed century pivot apply.
        std::optional<QDateTime> replaced;
        std::optional<QDateTime> expected;
    };
    // The century rows compare distances: 70 typed over 2050 gives 2070, 20 years away, rather
    // than 1970, 80 away. For 74 over 2024 both 1974 and 2074 are 50 away, and the earlier one
    // wins. In the last row 20:00 is in the afternoon half, so 03:00 becomes 15:00.
    const Case cases[] = {
        {"a time keeps its date", "%I:%M:%S %p", "03:15:00 PM", berlin(2024, 3, 5, 9, 0, 0),
         berlin(2024, 3, 5, 15, 15)},
        {"minutes keep the seconds", "%m/%d/%y %H:%M", "03/06/24 09:30", berlin(2024, 3, 5, 9, 30, 17),
         berlin(2024, 3, 6, 9, 30, 17)},
        {"a date keeps its time", "%d.%m.%Y", "06.03.2024", berlin(2024, 3, 5, 22, 45, 1),
         berlin(2024, 3, 6, 22, 45, 1)},
        {"without a date before: the fixed start", "%I:%M:%S %p", "03:15:00 PM", std::nullopt,
         berlin(1970, 1, 1, 15, 15)},
        // Two-digit years land in the century nearest to the year they replace.
        {"50 near 1950", "%m/%d/%y", "03/05/50", berlin(1950, 3, 5), berlin(1950, 3, 5)},
        {"49 near 1950", "%m/%d/%y", "03/05/49", berlin(1950, 3, 5), berlin(1949, 3, 5)},
        {"70 near 2050", "%m/%d/%y", "03/05/70", berlin(2050, 1, 1), berlin(2070, 3, 5)},
        {"01 near 1999", "%m/%d/%y", "01/01/01", berlin(1999, 12, 31), berlin(2001, 1, 1)},
        {"a tie goes to the past", "%m/%d/%y", "01/01/74", berlin(2024, 6, 1), berlin(1974, 1, 1)},
        {"without a year before: the fixed pivot", "%m/%d/%y", "03/05/50", std::nullopt, berlin(2050, 3, 5)},
        // A kept day that the month typed does not have becomes its last day.
        {"31 January to February", "%B %Y", "February 2024", berlin(2024, 1, 31), berlin(2024, 2, 29)},
        {"typed day still checked", "%d %B %Y", "31 February 2024", berlin(2024, 1, 31), std::nullopt},
        {"a 12-hour clock without AM/PM keeps the half of the day", "%I:%M", "03:00", berlin(2024, 3, 5, 20, 0),
         berlin(2024, 3, 5, 15, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Calls the class directly, since the parse helper has no parameter for the replaced date.
        const std::optional<QDateTime> read = CalendarFormat::compile(QString::fromUtf8(c.format))
                                                  .parse(QString::fromUtf8(c.text), english(), kBerlin, c.replaced);
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (read) {
            EXPECT_EQ(read->toSecsSinceEpoch(), c.expected->toSecsSinceEpoch())
                << read->toString(Qt::ISODate).toStdString();
        }
    }
}
