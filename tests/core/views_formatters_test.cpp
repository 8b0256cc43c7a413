/*
 * Exercises the formatters that turn property list values into cell text and typed text back into
 * values. Kinds 1 to 3 handle numbers and kinds 4 to 8 dates; each comes from ValueFormats
 * together with a set of international settings. The tests check display and reading apart, then
 * chain them, and also read text over an existing value whose missing parts must survive. The last
 * two tests cover GuessingFormatter, which picks a kind from the value or the typed text instead
 * of being given one.
 */
#include "testsupport.h"
#include "views/formatters/columndateformatter.h"
#include "views/formatters/columnnumberformatter.h"
#include "views/formatters/guessingformatter.h"
#include "views/valueformats.h"

#include <gtest/gtest.h>

using namespace registers;

namespace {

// The date formatters are set to this zone and the expected dates are built in it, so the
// machine's zone does not affect the column tests.
const QTimeZone kBerlin(QByteArrayLiteral("Europe/Berlin"));

// Swaps the roles of dot and comma against the US settings. The currency format carries marks of
// its own, and these win over the separators: 1234.5 shows as 1,234.50 €, not 1.234,50 €.
InternationalSettings german()
{
    InternationalSettings s;
    s.setLocale(QLocale(QLocale::German, QLocale::Germany));
    s.setThousandsSeparator(QStringLiteral("."));
    s.setDecimalSeparator(QStringLiteral(","));
    s.setPositiveCurrencyFormat(QStringLiteral("#,##0.00 €"));
    s.setShortDateFormat(QStringLiteral("%d.%m.%Y"));
    s.setShortTimeDateFormat(QStringLiteral("%d.%m.%Y %H:%M"));
    return s;
}

// Builds the formatter for one kind. The cast gives null for number formatters, which therefore
// pass through as they are; for date formatters it points at the same object as f, so the zone set
// through it applies to the returned one.
std::shared_ptr<Formatter> formatter(int kind, const InternationalSettings &s = InternationalSettings::usEnglish())
{
    std::shared_ptr<Formatter> f = ValueFormats::formatterForFormat(kind, s);
    if (auto date = std::dynamic_pointer_cast<DateFormatter>(f))
        date->setTimeZone(kBerlin);
    return f;
}

PlistValue text(const char *s)
{
    return PlistValue::text(QString::fromUtf8(s));
}

// Has no seconds, so a test that depends on them builds its date itself.
PlistValue berlinDate(int y, int mo, int d, int h = 0, int mi = 0)
{
    return PlistValue::date(QDateTime(QDate(y, mo, d), QTime(h, mi), kBerlin));
}

// Wraps the text in an optional, so that a table can hold it beside nullopt, which stands for a
// value without any text.
std::optional<QString> shown(const char *s)
{
    return QString::fromUtf8(s);
}

} // namespace

TEST(DisplayFormattersTest, ShowValuesInTheirKind)
{
    struct Case
    {
        const char *name;
        // The number handed to ValueFormats::formatterForFormat to choose the formatter.
        int kind;
        PlistValue value;
        std::optional<QString> expected;
        // The default lets a row name its settings only when it needs the German ones.
        InternationalSettings settings = InternationalSettings::usEnglish();
    };
    // Two rows guard large numbers: 9007199254740993 is 2^53 + 1, which a double cannot hold, so
    // whole text must not pass through one, and 1e19 lies above the 64-bit integer limit of about
    // 9.22e18. The dot in the German row for 3.5 is no decimal mark, so reading stops there and
    // leaves 3.
    const Case cases[] = {
        // Texts that begin with a number show as that number; other values go to the number
        // formatter unchanged, which has no text for what is not a number.
        {"integer", 1, PlistValue::integer(1234567), shown("1,234,567")},
        {"text 12", 1, text("12"), shown("12")},
        {"long whole number text", 1, text("12345678901234"), shown("12,345,678,901,234")},
        {"whole text beyond 2^53", 1, text("9007199254740993"), shown("9,007,199,254,740,993")},
        {"real text rounds", 1, text("3.5"), shown("4")},
        {"text read up to letters", 2, text("  3.25 apples"), shown("3.25")},
        {"nearly whole becomes whole", 2, text("2.00000001"), shown("2")},
        {"exponent", 2, text("1e3"), shown("1,000")},
        {"beyond the integer range", 1, text("1e19"), shown("10,000,000,000,000,000,000")},
        {"letters", 1, text("abc"), std::nullopt},
        {"empty text", 2, text(""), std::nullopt},
        {"date in a number column", 1, berlinDate(2024, 3, 5), std::nullopt},
        {"boolean", 1, PlistValue::boolean(true), shown("1")},
        {"currency", 3, PlistValue::real(1234.12), shown("$1,234.12")},
        {"currency text", 3, text("7"), shown("$7.00")},
        {"german decimal", 2, text("1234,5"), shown("1.234,5"), german()},
        {"german reads its own separator only", 2, text("3.5"), shown("3"), german()},
        {"german currency keeps the format's marks", 3, PlistValue::real(1234.5), shown("1,234.50 €"), german()},
        // Dates: a text written in the column's own format shows as that date, any other text
        // shows nothing.
        {"short date", 6, berlinDate(2024, 3, 5), shown("03/05/24")},
        {"short date text", 6, text("3/5/24"), shown("03/05/24")},
        {"other date text", 6, text("2024-03-05"), std::nullopt},
        {"empty date text", 6, text(""), std::nullopt},
        {"number in a date column", 6, PlistValue::integer(3), std::nullopt},
        {"time", 4, berlinDate(2024, 3, 5, 14, 7), shown("02:07:00 PM")},
        {"date", 5, berlinDate(2024, 3, 5), shown("Tuesday, March 5, 2024")},
        {"time and date", 7, berlinDate(2024, 3, 5, 9, 30), shown("Tuesday, March 5, 2024 09:30:00 AM")},
        {"short time and date", 8, berlinDate(2024, 3, 5, 9, 30), shown("03/05/24 09:30 AM")},
        {"german short date", 6, berlinDate(2024, 3, 5), shown("05.03.2024"), german()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<Formatter> f = formatter(c.kind, c.settings);
        // Ends the test on a null formatter, before the lines below dereference it.
        ASSERT_TRUE(f);
        EXPECT_EQ(f->stringForObjectValue(c.value), c.expected);
        // The editing text equals the display text in each of these rows, including those that
        // have none.
        EXPECT_EQ(f->editingStringForObjectValue(c.value), c.expected);
    }
}

TEST(DisplayFormattersTest, ReadTypedText)
{
    struct Case
    {
        const char *name;
        int kind;
        const char *typed;
        // An optional holding PlistValue() is something else: the read succeeds and yields an
        // empty value, as for an emptied cell.
        std::optional<PlistValue> expected; // nullopt: the read fails
        InternationalSettings settings = InternationalSettings::usEnglish();
    };
    // Grouping is checked by position: in US settings 1,234,567.5 has three digits after each
    // comma and is read, while 1,5 has one and fails. In German settings the same 1,5 is the
    // number 1.5. Blanks, tabs and line ends are dropped before that, so 1 234 reads as 1234.
    const Case cases[] = {
        {"blanks between groups", 1, "1 234", PlistValue::integer(1234)},
        {"tabs and line ends", 1, "\t1,234\n", PlistValue::integer(1234)},
        {"no-break spaces", 2, "1\u00a0234,5", PlistValue::real(1234.5), german()},
        {"negative", 1, "-12", PlistValue::integer(-12)},
        {"decimal", 2, "3.75", PlistValue::real(3.75)},
        {"currency", 3, "$1,234.12", PlistValue::real(1234.12)},
        {"emptied cell", 2, "  ", PlistValue()},
        {"word", 1, "twelve", std::nullopt},
        // A grouping mark out of its place is a mistyped decimal mark, not a larger number.
        {"decimal 1,5", 2, "1,5", std::nullopt},
        {"decimal 12,34", 2, "12,34", std::nullopt},
        {"grouped decimal", 2, "1,234,567.5", PlistValue::real(1234567.5)},
        {"german decimal 1,5", 2, "1,5", PlistValue::real(1.5), german()},
        {"german decimal 1.5", 2, "1.5", std::nullopt, german()},
        {"german grouped integer", 1, "1.234.567", PlistValue::integer(1234567), german()},
        {"german integer 12.34", 1, "12.34", std::nullopt, german()},
        {"date", 6, "03/05/24", berlinDate(2024, 3, 5)},
        {"short time and date", 8, "03/05/24 02:30 PM", berlinDate(2024, 3, 5, 14, 30)},
        {"german date", 6, "05.03.2024", berlinDate(2024, 3, 5), german()},
        {"not the date format", 6, "2024-03-05", std::nullopt},
        {"emptied date cell", 6, "", PlistValue()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<Formatter> f = formatter(c.kind, c.settings);
        // A recognisable start value reveals whether a failed read has written to its result.
        PlistValue value = text("untouched");
        QString error;
        const bool ok = f->getObjectValue(&value, QString::fromUtf8(c.typed), &error);
        EXPECT_EQ(ok, c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(value, *c.expected);
        } else {
            // The rule for a failed read: the caller's value stays as it was and the error text is
            // filled in.
            EXPECT_EQ(value, text("untouched"));
            EXPECT_FALSE(error.isEmpty());
        }
        // Repeats the read with null for both the value and the error. The outcome must not
        // change, so callers can use this form merely to check a text.
        EXPECT_EQ(f->getObjectValue(nullptr, QString::fromUtf8(c.typed), nullptr), ok) << "places may be absent";
    }
}

TEST(DisplayFormattersTest, RoundTripThroughDisplayAndParse)
{
    const InternationalSettings settings[] = {InternationalSettings::usEnglish(), german()};
    // Negative numbers, a fraction, the last minutes of a century year and a leap day are the
    // edges here. Values a kind cannot show are skipped in the loop.
    const PlistValue values[] = {PlistValue::integer(0),           PlistValue::integer(-987654321),
                                 PlistValue::real(1234.25),        PlistValue::real(-0.5),
                                 berlinDate(1999, 12, 31, 23, 59), berlinDate(2024, 2, 29, 0, 1)};
    for (const InternationalSettings &s : settings) {
        for (int kind = 1; kind <= 8; ++kind) {
            const std::shared_ptr<Formatter> f = formatter(kind, s);
            for (const PlistValue &v : values) {
                const std::optional<QString> t = f->stringForObjectValue(v);
                if (!t)
                    continue; // a date in a number column, a number in a date column
                SCOPED_TRACE(t->toStdString());
                PlistValue back;
                ASSERT_TRUE(f->getObjectValue(&back, *t, nullptr)) << "kind " << kind;
                // Compares texts and not values, because display may drop detail. A short date
                // shows 31 December 1999 23:59 as 12/31/99; read back, the time is gone, but the
                // text comes out the same.
                EXPECT_EQ(f->stringForObjectValue(back), t) << "kind " << kind;
            }
        }
    }
}

TEST(DisplayFormattersTest, CommittingTheEditingTextOverAValueKeepsIt)
{
    // What each kind's editor shows for a value, read back over that value, is the value again,
    // also where the editing text leaves part of it out.
    struct Case
    {
        const char *name;
        int kind;
        PlistValue value;
        InternationalSettings settings = InternationalSettings::usEnglish();
    };
    // The 17 seconds are what the short time and date text, 03/05/24 09:30 AM, leaves out. They
    // can only come back from the replaced value.
    const PlistValue withSeconds = PlistValue::date(QDateTime(QDate(2024, 3, 5), QTime(9, 30, 17), kBerlin));
    // The two short dates straddle the century pivot: read alone, 50 would mean 2050 and 70 would
    // mean 1970. The noon time in the first one is missing from its text as well.
    const Case cases[] = {
        {"time", 4, withSeconds},
        {"short date of 1950", 6, berlinDate(1950, 6, 1, 12, 0)},
        {"short date of 2070", 6, berlinDate(2070, 6, 1)},
        {"short time and date with seconds", 8, withSeconds},
        {"german short time and date", 8, withSeconds, german()},
        {"date", 5, withSeconds},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<Formatter> f = formatter(c.kind, c.settings);
        const std::optional<QString> editing = f->editingStringForObjectValue(c.value);
        ASSERT_TRUE(editing);
        PlistValue back;
        // The original value goes in as the one being replaced, just as when a cell is opened and
        // committed without a change.
        ASSERT_TRUE(f->getObjectValueReplacing(&back, *editing, c.value, nullptr));
        EXPECT_EQ(back, c.value) << editing->toStdString();
    }

    // A changed time keeps the date it replaces, a changed short date the century.
    const std::shared_ptr<Formatter> time = formatter(4);
    // Shared by the three reads below, each of which overwrites it.
    PlistValue read;
    ASSERT_TRUE(time->getObjectValueReplacing(&read, QStringLiteral("10:00:00 AM"), withSeconds, nullptr));
    // The seconds are 0 and not the old 17, since this format contains seconds and the typed text
    // sets them. Only the date is carried over.
    EXPECT_EQ(read, berlinDate(2024, 3, 5, 10, 0));
    const std::shared_ptr<Formatter> shortDate = formatter(6);
    ASSERT_TRUE(shortDate->getObjectValueReplacing(&read, QStringLiteral("06/01/51"), berlinDate(1950, 6, 1), nullptr));
    // Without the replaced 1950, the year 51 would be read as 2051.
    EXPECT_EQ(read, berlinDate(1951, 6, 1));
    // Number formatters need nothing of the replaced value.
    ASSERT_TRUE(formatter(1)->getObjectValueReplacing(&read, QStringLiteral("3"), PlistValue::real(2.5), nullptr));
    // The result is what was typed, an integer, although the replaced value was a real.
    EXPECT_EQ(read, PlistValue::integer(3));
}

TEST(GuessingFormatterTest, ActsAsTheGuessedKind)
{
    const GuessingFormatter f(InternationalSettings::usEnglish());
    struct Case
    {
        const char *name;
        PlistValue value;
        std::optional<QString> expected;
    };
    // The type of the value decides, not its look: the integer 1234 gets a thousands separator,
    // while the text 1234 is shown unchanged.
    const Case cases[] = {
        {"integer", PlistValue::integer(1234), shown("1,234")},
        {"real", PlistValue::real(3.5), shown("3.5")},
        {"whole real", PlistValue::real(2.000000001), shown("2")},
        {"text", text("abc"), shown("abc")},
        {"number-like text shows itself", text("1234"), shown("1234")},
        {"array", PlistValue::array({PlistValue::integer(1), text("two words")}), shown("(1, \"two words\")")},
        {"nothing", PlistValue(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.stringForObjectValue(c.value), c.expected);
        EXPECT_EQ(f.editingStringForObjectValue(c.value), c.expected);
    }
    // A date in the short time and date kind, in the system's zone.
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 30), QTimeZone::systemTimeZone());
    // Since the expected date is built in the system's zone as well, the text is 02:30 PM on any
    // machine.
    EXPECT_EQ(f.stringForObjectValue(PlistValue::date(when)), shown("03/05/24 02:30 PM"));

    struct Typed
    {
        const char *typed;
        // Not an optional, because the guessing formatter accepts each of these texts and falls
        // back to plain text where no kind fits.
        PlistValue expected;
    };
    // A kind is accepted when it writes the typed text back unchanged. For 12 the integer kind
    // does; for 3.5 it would write 4, so the decimal kind takes it. The integer 1234 would be
    // written as 1,234, which differs from what was typed.
    const Typed typed[] = {
        {"12", PlistValue::integer(12)},
        {"3.5", PlistValue::real(3.5)},
        {"$4.00", text("$4.00")}, // the currency kind reads only texts that begin with a number
        {"word", text("word")},
        {"1234", text("1234")}, // no kind writes 1234 back unchanged: it stays text
        {"", text("")},
        {"03/05/24 02:30 PM", PlistValue::date(when)},
    };
    for (const Typed &t : typed) {
        SCOPED_TRACE(t.typed);
        PlistValue value;
        EXPECT_TRUE(f.getObjectValue(&value, QString::fromUtf8(t.typed), nullptr));
        EXPECT_EQ(value, t.expected);
    }
}

TEST(GuessingFormatterTest, FollowsTheSettingsOfTheMoment)
{
    InternationalSettings current = InternationalSettings::usEnglish();
    // This constructor takes a function that returns the settings. The lambda captures current by
    // reference, so current has to outlive the formatter, which its earlier declaration ensures.
    const GuessingFormatter f([&current] { return current; });
    EXPECT_EQ(f.stringForObjectValue(PlistValue::integer(1234)), shown("1,234"));
    current.setThousandsSeparator(QStringLiteral("'"));
    // The same formatter object must pick up the new separator. Settings copied once at
    // construction would still give 1,234 here.
    EXPECT_EQ(f.stringForObjectValue(PlistValue::integer(1234)), shown("1'234"));
}
