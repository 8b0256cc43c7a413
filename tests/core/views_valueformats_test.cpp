/*
 * Pins down how ValueFormats links kind numbers, formatters, columns and stored values. Kinds 1 to
 * 8 each yield a formatter, and applying a kind to a column must let the same kind be read back,
 * even after the settings change. The last two tests go the other way, guessing a kind from a
 * single value and then from the cards of a column. The tests share one constant settings object,
 * and those that need other formats change a copy.
 */
#include "testsupport.h"
#include "views/formatters/columndateformatter.h"
#include "views/formatters/columnnumberformatter.h"
#include "views/valueformats.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace registers;

namespace {

const InternationalSettings kUs = InternationalSettings::usEnglish();

PlistValue text(const char *s)
{
    return PlistValue::text(QString::fromUtf8(s));
}

// An empty optional leaves the key unset on the card, which differs from storing an empty value.
// The column tests rely on this to build cards that have nothing to say about a key.
CardPtr cardWith(const QString &key, const std::optional<PlistValue> &v)
{
    CardPtr c = RegisterCard::create();
    if (v)
        c->setValue(*v, key);
    return c;
}

} // namespace

TEST(ValueFormatsTest, FormatterForFormatMakesANewConfiguredFormatterPerCall)
{
    // The numbers just outside the range, 0 and 9, and the far ones, 100 and -1, give a null
    // formatter.
    for (int kind : {0, 9, 100, -1})
        EXPECT_EQ(ValueFormats::formatterForFormat(kind, kUs), nullptr) << kind;
    // Both temporaries live until the end of the statement, so a reused address cannot make them
    // look alike. Two null results would compare equal and fail here too.
    for (int kind = 1; kind <= 8; ++kind)
        EXPECT_NE(ValueFormats::formatterForFormat(kind, kUs), ValueFormats::formatterForFormat(kind, kUs)) << kind;

    // The cast gives null when the formatter has another class, so the assertion must come before
    // the first dereference.
    auto integer = std::dynamic_pointer_cast<ColumnNumberFormatter>(ValueFormats::formatterForFormat(IntegerKind, kUs));
    ASSERT_TRUE(integer);
    EXPECT_EQ(integer->format(), QStringLiteral("#,##0;0;-#,##0"));
    // The pattern is written with a fixed comma and localized when printing, whereas the currency
    // format below comes ready from the settings and is not localized.
    EXPECT_TRUE(integer->localizesFormat());
    auto currency =
        std::dynamic_pointer_cast<ColumnNumberFormatter>(ValueFormats::formatterForFormat(CurrencyKind, kUs));
    ASSERT_TRUE(currency);
    EXPECT_EQ(currency->format(), kUs.positiveCurrencyFormat());
    EXPECT_FALSE(currency->localizesFormat());
    auto time = std::dynamic_pointer_cast<ColumnDateFormatter>(ValueFormats::formatterForFormat(TimeKind, kUs));
    ASSERT_TRUE(time);
    EXPECT_EQ(time->dateFormat(), kUs.timeFormat());
    EXPECT_FALSE(time->allowsNaturalLanguage());
}

TEST(ValueFormatsTest, ColumnsReadTheirKindBack)
{
    struct Case
    {
        int kind;
        int readBack;
        EntryType entry;
        TextAlignment alignment;
    };
    // Only the number kinds 1 to 3 set an entry type and align right. The out-of-range kinds 9 and
    // -1 behave like 0 and read back as 0.
    const Case cases[] = {
        {0, 0, EntryType::Any, TextAlignment::Natural},  {1, 1, EntryType::Integer, TextAlignment::Right},
        {2, 2, EntryType::Double, TextAlignment::Right}, {3, 3, EntryType::Double, TextAlignment::Right},
        {4, 4, EntryType::Any, TextAlignment::Natural},  {5, 5, EntryType::Any, TextAlignment::Natural},
        {6, 6, EntryType::Any, TextAlignment::Natural},  {7, 7, EntryType::Any, TextAlignment::Natural},
        {8, 8, EntryType::Any, TextAlignment::Natural},  {9, 0, EntryType::Any, TextAlignment::Natural},
        {-1, 0, EntryType::Any, TextAlignment::Natural},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // A new column for each case keeps the formatter and alignment of the previous kind from
        // leaking into the next.
        Column column(QStringLiteral("Price"));
        ValueFormats::setFormatForColumn(c.kind, column, kUs);
        EXPECT_EQ(ValueFormats::formatInColumn(column), c.readBack);
        EXPECT_EQ(column.entryType(), c.entry);
        EXPECT_EQ(column.alignment(), c.alignment);
        EXPECT_EQ(column.headerAlignment(), c.alignment);
    }

    // Kind 0 removes a formatter the column had.
    Column column(QStringLiteral("Price"));
    ValueFormats::setFormatForColumn(DateKind, column, kUs);
    ValueFormats::setFormatForColumn(TextKind, column, kUs);
    EXPECT_EQ(column.formatter(), nullptr);
    EXPECT_EQ(ValueFormats::formatInColumn(column), TextKind);
}

TEST(ValueFormatsTest, KindsStayWithTheColumnWhenTheSettingsChange)
{
    Column date(QStringLiteral("d")), currency(QStringLiteral("c")), shortTimeDate(QStringLiteral("s")),
        integer(QStringLiteral("i"));
    ValueFormats::setFormatForColumn(DateKind, date, kUs);
    ValueFormats::setFormatForColumn(CurrencyKind, currency, kUs);
    ValueFormats::setFormatForColumn(ShortTimeDateKind, shortTimeDate, kUs);
    ValueFormats::setFormatForColumn(IntegerKind, integer, kUs);

    // Formats that no longer match what the formatters were made with, and two equal ones.
    InternationalSettings changed = kUs;
    changed.setDateFormat(QStringLiteral("%d %B %Y"));
    changed.setPositiveCurrencyFormat(QStringLiteral("#,##0.00 EUR"));
    changed.setThousandsSeparator(QStringLiteral("."));
    // Two kinds now share one format string, so comparing strings could not tell them apart. The
    // kind has to be remembered with the column.
    changed.setTimeDateFormat(kUs.shortTimeDateFormat());
    // Pointers are used because a list of Column values would renew copies and leave the columns
    // checked below untouched.
    for (Column *column : {&date, &currency, &shortTimeDate, &integer})
        ValueFormats::renewFormatter(*column, changed);
    EXPECT_EQ(ValueFormats::formatInColumn(date), DateKind);
    EXPECT_EQ(ValueFormats::formatInColumn(currency), CurrencyKind);
    EXPECT_EQ(ValueFormats::formatInColumn(shortTimeDate), ShortTimeDateKind) << "not the first equal format";
    EXPECT_EQ(ValueFormats::formatInColumn(integer), IntegerKind);

    // The renewed formatters print with the new settings.
    const PlistValue day = PlistValue::date(PlistDate{1700000000});
    // The expected text comes from a freshly made formatter instead of a literal, so the check
    // does not depend on the local time zone.
    EXPECT_EQ(date.formatter()->stringForObjectValue(day),
              ValueFormats::formatterForFormat(DateKind, changed)->stringForObjectValue(day));
    // The comma in the integer pattern stands for the thousands separator, now a dot, so 1234
    // prints as 1.234.
    EXPECT_EQ(integer.formatter()->stringForObjectValue(PlistValue::integer(1234)), QStringLiteral("1.234"));
}

TEST(ValueFormatsTest, GuessesTheKindOfAValue)
{
    struct Case
    {
        const char *name;
        PlistValue value;
        int kind;
    };
    // A real within 0.000000001 of a whole number counts as an integer, while 0.001 stays a
    // decimal. Text gets a number kind only if formatting the number gives the same text back:
    // "12" does, but "1234" would print as "1,234" and stays text. Data holding the bytes "12" is
    // not read as text.
    const Case cases[] = {
        {"3", PlistValue::integer(3), IntegerKind},
        {"-4", PlistValue::integer(-4), IntegerKind},
        {"2.000000001", PlistValue::real(2.000000001), IntegerKind},
        {"3.5", PlistValue::real(3.5), DecimalKind},
        {"0.001", PlistValue::real(0.001), DecimalKind},
        {"NaN", PlistValue::real(std::nan("")), DecimalKind},
        {"true", PlistValue::boolean(true), IntegerKind},
        {"a date", PlistValue::date(PlistDate{1700000000}), ShortTimeDateKind},
        {"text 12", text("12"), IntegerKind},
        {"text -7", text("-7"), IntegerKind},
        {"text 3.5", text("3.5"), DecimalKind},
        {"text 12.00 EUR", text("12.00 EUR"), CurrencyKind},
        {"text $12.00 (does not begin with a number)", text("$12.00"), TextKind},
        {"text 02:07:09 PM", text("02:07:09 PM"), TimeKind},
        {"text Tuesday, March 5, 2024", text("Tuesday, March 5, 2024"), DateKind},
        {"text 03/05/24", text("03/05/24"), ShortDateKind},
        {"text 03/05/24 02:07 PM", text("03/05/24 02:07 PM"), ShortTimeDateKind},
        {"text 1234 (shown 1,234)", text("1234"), TextKind},
        {"text 3.50 (shown 3.5)", text("3.50"), TextKind},
        {"text 12 apples", text("12 apples"), TextKind},
        {"letters", text("abc"), TextKind},
        {"empty text", text(""), TextKind},
        {"data", PlistValue::data(QByteArray("12")), TextKind},
        {"array", PlistValue::array({PlistValue::integer(1)}), TextKind},
        {"nothing", PlistValue(), TextKind},
    };
    // With the currency sign at the end, "12.00 EUR" begins with a number and matches the currency
    // format, while "12 apples" begins with one and matches nothing.
    InternationalSettings suffixCurrency = kUs;
    suffixCurrency.setPositiveCurrencyFormat(QStringLiteral("#,##0.00 EUR"));
    for (const Case &c : cases)
        EXPECT_EQ(ValueFormats::guessFormatForObject(c.value, suffixCurrency), c.kind) << c.name;
}

TEST(ValueFormatsTest, TheLastCardWithAValueDecidesTheColumn)
{
    const QString key = QStringLiteral("k");
    struct Case
    {
        const char *name;
        QList<CardPtr> cards;
        int kind;
    };
    // Cards without a value are skipped, so "abc, 3, nothing" is decided by the 3. A card built
    // from plain text holds no properties and is skipped as well, leaving the integer 1 before it
    // to decide. When no card has a value for the key, the result is the text kind.
    const Case cases[] = {
        {"3, nothing, abc",
         {cardWith(key, PlistValue::integer(3)), cardWith(key, std::nullopt), cardWith(key, text("abc"))},
         TextKind},
        {"abc, 3, nothing",
         {cardWith(key, text("abc")), cardWith(key, PlistValue::integer(3)), cardWith(key, std::nullopt)},
         IntegerKind},
        {"3, 4.5", {cardWith(key, PlistValue::integer(3)), cardWith(key, PlistValue::real(4.5))}, DecimalKind},
        {"no card holds the key",
         {cardWith(key, std::nullopt), cardWith(QStringLiteral("other"), PlistValue::integer(1))},
         TextKind},
        {"no cards", {}, TextKind},
        {"a card without properties",
         {cardWith(key, PlistValue::integer(1)), RegisterCard::createWithPropertyList(text("x"))},
         IntegerKind},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ValueFormats::guessFormatForColumn(key, c.cards, kUs), c.kind) << c.name;
}
