/*
 * Checks number formatting and number reading against tables of cases: a format text is compiled,
 * then it either writes a value or reads a text, and the result is compared with the one in the
 * row. The separators are handed over with each call instead of being part of the compiled format,
 * so one format text can be tried under several symbol sets. A round-trip test ties the two
 * directions together by formatting, parsing and formatting again. The last test covers the
 * scanner, which reads a number from the start of a text and answers a double and, for some texts,
 * an exact integer.
 */
#include "testsupport.h"
#include "views/formats/numberformat.h"
#include "views/formats/textscanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace registers;

namespace {

// Default-constructed: the rows rely on its comma for grouping and its point for decimals.
const NumberFormat::Symbols kPlain;
// The grouping mark comes first and the decimal mark second; both are strings, so a swapped pair
// would still compile.
const NumberFormat::Symbols kGerman{QStringLiteral("."), QStringLiteral(",")};
const NumberFormat::Symbols kSwiss{QStringLiteral("'"), QStringLiteral(".")};
// The integer kind sets only the grouping mark; a German user's is the default decimal mark.
const NumberFormat::Symbols kOneMark{QStringLiteral("."), QStringLiteral(".")};

} // namespace

TEST(NumberFormatTest, FormatsReals)
{
    struct Case
    {
        const char *format;
        double value;
        const NumberFormat::Symbols &symbols;
        const char *expected;
    };
    // Sections are split by semicolons. With three, they serve positive, zero and negative values
    // in that order; with two, the second serves negative values and zero falls to the first, so
    // -12.5 gives (12.50) and 0 gives 0.00. Minus zero counts as zero and shows no sign. The group
    // size is the number of places after the last comma: "#,####" turns 123456789 into
    // 1,2345,6789.
    const Case cases[] = {
        // The integer kind's format: grouped, no decimals, its own zero and negative sections.
        {"#,##0;0;-#,##0", 1234567, kPlain, "1,234,567"},
        {"#,##0;0;-#,##0", 0, kPlain, "0"},
        {"#,##0;0;-#,##0", -0.0, kPlain, "0"},
        {"#,##0;0;-#,##0", -1234.5, kPlain, "-1,235"},
        {"#,##0;0;-#,##0", 999.5, kPlain, "1,000"},
        {"#,##0;0;-#,##0", 1234567, kGerman, "1.234.567"},
        {"#,##0;0;-#,##0", 12345, kSwiss, "12'345"},
        // Decimals: required zeros, optional places, rounding half away from zero on the
        // shortest decimal form (2.675 rounds up, as written).
        {"#,##0.00", 2.675, kPlain, "2.68"},
        {"#,##0.00", -2.675, kPlain, "-2.68"},
        {"#,##0.00", 0.005, kPlain, "0.01"},
        {"#,##0.00", 0.004, kPlain, "0.00"},
        {"#,##0.00", 1234.5, kGerman, "1.234,50"},
        {"0.0##", 3.14159, kPlain, "3.142"},
        {"0.0##", 3, kPlain, "3.0"},
        {"#.##", 0.5, kPlain, ".5"},
        {"0000", 42, kPlain, "0042"},
        {"#,####", 123456789, kPlain, "1,2345,6789"},
        // Literal prefixes and suffixes, quoted or escaped where they hold format characters.
        {"$#,##0.00", 1234.5, kPlain, "$1,234.50"},
        {"#,##0.00 '€'", 99.999, kPlain, "100.00 €"},
        {"'Fr.' #,##0.00", 5, kPlain, "Fr. 5.00"},
        {"\\#0", 7, kPlain, "#7"},
        {"#,##0.00;(#,##0.00)", -12.5, kPlain, "(12.50)"},
        {"#,##0.00;(#,##0.00)", 0, kPlain, "0.00"},
        {"0;zero;-0", 0, kPlain, "zero"},
        // The default format keeps every decimal a real carries.
        {"", 0.1, kPlain, "0.1"},
        {"", 1234.5678, kPlain, "1,234.5678"},
        {"", -1e-5, kPlain, "-0.00001"},
        {"", 1e20, kPlain, "100,000,000,000,000,000,000"},
        {"", std::numeric_limits<double>::quiet_NaN(), kPlain, "NaN"},
        {"", -std::numeric_limits<double>::infinity(), kPlain, "-\u221E"},
    };
    for (const Case &c : cases) {
        // The checks share one source line for all rows, so the traces are what tells a failing
        // row from the others.
        SCOPED_TRACE(c.format);
        SCOPED_TRACE(c.value);
        EXPECT_EQ(NumberFormat::compile(QString::fromUtf8(c.format)).formatReal(c.value, c.symbols),
                  QString::fromUtf8(c.expected));
    }
}

TEST(NumberFormatTest, FormatsIntegersExactlyAndBooleansAsDigits)
{
    const NumberFormat f = NumberFormat::compile(QStringLiteral("#,##0;0;-#,##0"));
    // The largest qint64 has no double of its own: a detour through double would end in 808
    // instead of 807.
    EXPECT_EQ(f.formatInteger(std::numeric_limits<qint64>::max(), kPlain), QStringLiteral("9,223,372,036,854,775,807"));
    // The lowest qint64 has no positive counterpart, so its digits cannot be had by negating it
    // within the type.
    EXPECT_EQ(f.formatInteger(std::numeric_limits<qint64>::min(), kPlain),
              QStringLiteral("-9,223,372,036,854,775,808"));
    EXPECT_EQ(f.format(PlistValue::boolean(true), kPlain), QStringLiteral("1"));
    // Values that are not numbers have no text: never their own.
    EXPECT_EQ(f.format(PlistValue::text(QStringLiteral("12")), kPlain), std::nullopt);
    EXPECT_EQ(f.format(PlistValue::date(PlistDate{0}), kPlain), std::nullopt);
    EXPECT_EQ(f.format(PlistValue(), kPlain), std::nullopt);
}

TEST(NumberFormatTest, ParsesAndRoundTrips)
{
    struct Case
    {
        const char *format;
        const char *text;
        const NumberFormat::Symbols &symbols;
        std::optional<PlistValue> expected;
    };
    // Texts without a decimal part are expected as integers and those with one as reals, even
    // 7,00. 9223372036854775808 is one above the largest qint64 and becomes a real. Under kOneMark
    // the format settles what the mark means: without decimals "-987.654.321" is grouped, with
    // decimals "1.5" is one and a half.
    const Case cases[] = {
        {"#,##0;0;-#,##0", "1,234", kPlain, PlistValue::integer(1234)},
        {"#,##0;0;-#,##0", "-1,234", kPlain, PlistValue::integer(-1234)},
        {"#,##0;0;-#,##0", "1.234.567", kGerman, PlistValue::integer(1234567)},
        // Grouping marks only where the format writes them; elsewhere the text is no number, so
        // that a mistyped decimal mark is not read as a larger value.
        {"#,##0;0;-#,##0", "12,34", kPlain, std::nullopt},
        {"", "1,5", kPlain, std::nullopt},
        {"", "1,234,567.5", kPlain, PlistValue::real(1234567.5)},
        {"", "-1,234", kPlain, PlistValue::integer(-1234)},
        {"", "1234,567", kPlain, std::nullopt},
        {"", "1,2345", kPlain, std::nullopt},
        {"", "1,23.5", kPlain, std::nullopt},
        {"", "1,234,", kPlain, std::nullopt},
        {"", "1,,234", kPlain, std::nullopt},
        {"", "1234567.5", kPlain, PlistValue::real(1234567.5)},
        {"", "1,5", kGerman, PlistValue::real(1.5)},
        {"", "1.5", kGerman, std::nullopt},
        {"", "12.34", kGerman, std::nullopt},
        {"", "1.234.567,5", kGerman, PlistValue::real(1234567.5)},
        {"#,##0;0;-#,##0", "12.34", kOneMark, std::nullopt},
        {"#,####", "1,2345", kPlain, PlistValue::integer(12345)}, // the format's own group size
        {"#,####", "1,234", kPlain, std::nullopt},
        {"$#,##0.00", "$1,23.00", kPlain, std::nullopt},
        {"#,##0;0;-#,##0", "-987.654.321", kOneMark, PlistValue::integer(-987654321)},
        {"#,##0.00", "1.5", kOneMark, PlistValue::real(1.5)},
        {"#,##0.00", "1.234,5", kGerman, PlistValue::real(1234.5)},
        {"#,##0.00", "3.5", kPlain, PlistValue::real(3.5)},
        {"$#,##0.00", "$1,234.50", kPlain, PlistValue::real(1234.5)},
        {"$#,##0.00", "12.5", kPlain, PlistValue::real(12.5)},   // typed without the sign
        {"$#,##0.00", "-$3.00", kPlain, PlistValue::real(-3.0)}, // minus before the positive form
        {"#,##0.00;(#,##0.00)", "(12.50)", kPlain, PlistValue::real(-12.5)},
        {"0;zero;-0", "zero", kPlain, PlistValue::integer(0)},
        {"#,##0.00 '€'", "7,00 €", kGerman, PlistValue::real(7.0)},
        {"", "9223372036854775807", kPlain, PlistValue::integer(std::numeric_limits<qint64>::max())},
        {"", "9223372036854775808", kPlain, PlistValue::real(9223372036854775808.0)},
        {"", "abc", kPlain, std::nullopt},
        {"", "1.2.3", kPlain, std::nullopt},
        {"", ",5", kPlain, std::nullopt}, // a grouping mark before any digit
        {"", "-", kPlain, std::nullopt},
        {"", "12abc", kPlain, std::nullopt},
        {"$#,##0.00", "€5", kPlain, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        SCOPED_TRACE(c.text);
        // Declared inside the loop, so a message from one row cannot pass for a message of the
        // next.
        QString error;
        const std::optional<PlistValue> read =
            NumberFormat::compile(QString::fromUtf8(c.format)).parse(QString::fromUtf8(c.text), c.symbols, &error);
        EXPECT_EQ(read, c.expected);
        // An error text is present exactly when no value is returned, so callers may rely on
        // either sign.
        EXPECT_EQ(error.isEmpty(), c.expected.has_value());
    }

    // What a format writes, it reads back (to the precision it shows).
    const char *formats[] = {"#,##0;0;-#,##0", "#,##0.00;(#,##0.00)", "$#,##0.00", "#,##0.00 '€'", ""};
    // Some of these lose digits when shown: without decimals, 0.125 is written as 0 and -0.5 is
    // rounded away from zero to -1.
    const double values[] = {0, 1, -1, 1234567.25, -0.5, 1e15, 0.125};
    for (const char *format : formats) {
        const NumberFormat f = NumberFormat::compile(QString::fromUtf8(format));
        for (const auto *symbols : {&kPlain, &kGerman}) {
            for (double v : values) {
                SCOPED_TRACE(format);
                SCOPED_TRACE(v);
                const QString shown = f.formatReal(v, *symbols);
                const std::optional<PlistValue> back = f.parse(shown, *symbols);
                // An assertion, since the next line dereferences the result.
                ASSERT_TRUE(back.has_value()) << shown.toStdString();
                EXPECT_EQ(f.formatReal(back->toDouble(), *symbols), shown);
            }
        }
    }
}

TEST(NumberFormatTest, CompiledFormatsAreShared)
{
    const NumberFormat a = NumberFormat::compile(QStringLiteral("#,##0.000"));
    const NumberFormat b = NumberFormat::compile(QStringLiteral("#,##0.000"));
    // The addresses are compared, not the texts: both objects must refer to one stored format
    // text, where two separate copies would merely be equal.
    EXPECT_EQ(&a.text(), &b.text());
    // A format compiled from a null text reports the default format as its own text.
    EXPECT_EQ(NumberFormat::compile(QString()).text(), NumberFormat::defaultFormat());
}

TEST(TextScannerTest, ReadsANumberFromTheStart)
{
    struct Case
    {
        const char *text;
        const char *separator;
        std::optional<double> value;
        std::optional<qint64> exact;
    };
    // The exact integer is there only for plain digits that fit: 1e3 has the value 1000 but no
    // exact integer, because it is written with an exponent. 9007199254740993 is 2^53 + 1, which a
    // double cannot hold; value drops to the even neighbour while the exact integer keeps the last
    // digit.
    const Case cases[] = {
        {"12", ".", 12, 12},
        {"  -3.5 apples", ".", -3.5, std::nullopt},
        {"+7", ".", 7, 7},
        {"3,25", ",", 3.25, std::nullopt},
        {"3,25", ".", 3, 3}, // the comma is not this separator: reading stops there
        {"1e3x", ".", 1000, std::nullopt},
        {"1e", ".", 1, 1}, // an exponent needs digits
        {".5", ".", 0.5, std::nullopt},
        {"9007199254740993", ".", 9007199254740992.0, 9007199254740993},
        {"abc", ".", std::nullopt, std::nullopt},
        {"-", ".", std::nullopt, std::nullopt},
        {"", ".", std::nullopt, std::nullopt},
        {"1e999", ".", std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString t = QString::fromUtf8(c.text);
        const QString sep = QString::fromUtf8(c.separator);
        const auto read = TextScanner::scanNumber(t, sep);
        // Presence is settled before anything is dereferenced; a mismatch ends the test at this
        // row.
        ASSERT_EQ(read.has_value(), c.value.has_value());
        if (!read)
            continue;
        // Compared without a tolerance. Infinity equals itself, so the 1e999 row needs no special
        // case.
        EXPECT_EQ(read->value, *c.value);
        EXPECT_EQ(read->exactInteger, c.exact);
    }
}
