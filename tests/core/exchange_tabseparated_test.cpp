// Reading tab-separated text: decoding, lines, fields, and the cards made from them.

#include "exchange/tabseparatedreader.h"
#include "exchange/tabulatedcardreader.h"

#include "model/plistxml.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace registers;

namespace {

QList<QStringList> linesOfBytes(QByteArrayView bytes)
{
    QList<QStringList> lines;
    TabSeparatedReader::readLines(bytes, [&](QList<QString> &fields) {
        lines.append(fields);
        return true;
    });
    return lines;
}

QList<QStringList> linesOfText(const QString &text)
{
    QList<QStringList> lines;
    TabSeparatedReader::readLines(QStringView(text), [&](QList<QString> &fields) {
        lines.append(fields);
        return true;
    });
    return lines;
}

QByteArray utf16(const QString &text, bool bigEndian)
{
    QByteArray bytes;
    bytes.append(bigEndian ? "\xFE\xFF" : "\xFF\xFE");
    for (QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? hi : lo);
        bytes.append(bigEndian ? lo : hi);
    }
    return bytes;
}

QString u(const char16_t *text)
{
    return QString::fromUtf16(text);
}

} // namespace

TEST(TabSeparatedReader, LineBreaksOfEveryKindReadAlike)
{
    const QList<QStringList> expected{{u"Name"_qs, u"Age"_qs}, {u"Anna"_qs, u"42"_qs}, {u"Bob"_qs, u"7"_qs}};
    for (const char *text : {"Name\tAge\nAnna\t42\nBob\t7\n", "Name\tAge\r\nAnna\t42\r\nBob\t7",
                             "Name\tAge\rAnna\t42\rBob\t7\r", "\n\r\nName\tAge\n\n\nAnna\t42\r\n\r\n\rBob\t7\n\n"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(linesOfBytes(text), expected);
    }
}

TEST(TabSeparatedReader, FieldsKeepTheirPositionsAndBlankLinesGiveNothing)
{
    const QString text = u(u"\tB\tC\n"         // leading tab: an empty first field
                           u"A\t\tC\t\n"       // two tabs enclose an empty field; a trailing tab opens one
                           u"  padded \tx\n"   // blanks are field content
                           u" \t \n"           // white space alone
                           u"\u3000\u00A0\t\n" // Unicode white space alone
                           u"solo\n");
    const QList<QStringList> expected{
        {u""_qs, u"B"_qs, u"C"_qs}, {u"A"_qs, u""_qs, u"C"_qs, u""_qs}, {u"  padded "_qs, u"x"_qs}, {u"solo"_qs}};
    EXPECT_EQ(linesOfText(text), expected);
    EXPECT_EQ(linesOfBytes(text.toUtf8()), expected);
}

TEST(TabSeparatedReader, HandlerCanStopTheReading)
{
    int calls = 0;
    TabSeparatedReader::readLines(QByteArrayView("a\nb\nc\n"), [&](QList<QString> &) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);
}

TEST(TabSeparatedReader, ByteOrderMarkSelectsUtf16InEitherOrder)
{
    // U+0A0D holds the bytes of LF and CR: only whole units may break lines.
    const QString text = u(u"K\u0A0D\tL\r\n\U0001F600\t\u00E9\n");
    const QList<QStringList> expected{{u(u"K\u0A0D"), u"L"_qs}, {u(u"\U0001F600"), u(u"\u00E9")}};
    EXPECT_EQ(linesOfBytes(utf16(text, true)), expected);
    EXPECT_EQ(linesOfBytes(utf16(text, false)), expected);
    // Half a unit at the end shows as a replacement character rather than vanishing.
    EXPECT_EQ(TabSeparatedReader::decode(QByteArray(utf16(u"ab"_qs, true) + 'x')), u(u"ab\uFFFD"));
}

TEST(TabSeparatedReader, Utf8FallsBackToLatin1ByteForByte)
{
    struct Case
    {
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {"M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80", u(u"M\u00FCller \u20AC \U0001F600")}, // valid
        {"Caf\xE9 na\xEFve \xFF", u(u"Caf\u00E9 na\u00EFve \u00FF")},                         // a Latin-1 file
        {"\xC0\x80", u(u"\u00C0\u0080")},                                                     // overlong NUL
        {"\xED\xA0\x80", u(u"\u00ED\u00A0\u0080")},                                           // encoded surrogate
        {"\xF4\x90\x80\x80", u(u"\u00F4\u0090\u0080\u0080")},                                 // above U+10FFFF
        {"ab\xE2\x82", u(u"ab\u00E2\u0082")},                                                 // cut short
        {"\xEF\xBB\xBFKey", u"Key"_qs},                                                       // signature dropped
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.toHex().constData());
        EXPECT_EQ(TabSeparatedReader::decode(c.bytes), c.text);
        EXPECT_EQ(linesOfBytes(c.bytes), QList<QStringList>{{c.text}});
    }
}

TEST(TabSeparatedReader, CharactersXmlCannotCarryAreReplacedInFields)
{
    // NUL and U+FFFF from UTF-8, an unpaired surrogate from UTF-16.
    EXPECT_EQ(linesOfBytes(QByteArray("a\0b\t\xEF\xBF\xBF", 7)), (QList<QStringList>{{u(u"a\uFFFDb"), u(u"\uFFFD")}}));
    QString lone = u"x"_qs;
    lone.append(QChar(0xD800));
    EXPECT_EQ(linesOfBytes(utf16(lone, false)), QList<QStringList>{{u(u"x\uFFFD")}});
}

TEST(TabSeparatedReader, BadInputGivesWritableTextsAndNoCrash)
{
    // Random bytes, fixed seed.
    QByteArray noise(1 << 20, Qt::Uninitialized);
    QRandomGenerator random(20240611);
    for (char &c : noise)
        c = char(random.generate() & 0xFF);
    qsizetype fields = 0;
    TabSeparatedReader::readLines(noise, [&](QList<QString> &line) {
        for (const QString &field : line) {
            EXPECT_TRUE(PlistXml::isWritableText(field));
            ++fields;
        }
        return true;
    });
    EXPECT_GT(fields, 0);

    // One line of 50 MB is one field of that length.
    const QByteArray longLine(50 * 1024 * 1024, 'x');
    qsizetype longest = 0;
    TabSeparatedReader::readLines(longLine, [&](QList<QString> &line) {
        longest = line.value(0).size();
        return true;
    });
    EXPECT_EQ(longest, longLine.size());
}

TEST(TabulatedCardReader, RecordsUnderTheHeaderKeys)
{
    const QList<CardPtr> cards =
        TabulatedCardReader::cards(u"Name\tAge\tCity\nAnna\t42\tBern\textra\nBob\t\t\nCleo\n\tnine\n"_qs, std::nullopt);
    ASSERT_EQ(cards.size(), 4);
    EXPECT_EQ(cards[0]->value(u"Name"_qs), PlistValue::text(u"Anna"_qs));
    EXPECT_EQ(cards[0]->value(u"Age"_qs), PlistValue::real(42));
    EXPECT_EQ(cards[0]->propertyList()->keys(),
              (QStringList{u"Name"_qs, u"Age"_qs, u"City"_qs}));          // header order; extra field ignored
    EXPECT_EQ(cards[1]->propertyList()->keys(), QStringList{u"Name"_qs}); // empty fields give nothing
    EXPECT_EQ(cards[2]->propertyList()->keys(), QStringList{u"Name"_qs}); // missing fields give nothing
    // A leading tab is an empty first field, so the value stays under its key.
    EXPECT_EQ(cards[3]->propertyList()->keys(), QStringList{u"Age"_qs});
    EXPECT_EQ(cards[3]->value(u"Age"_qs), PlistValue::text(u"nine"_qs));
}

TEST(TabulatedCardReader, RepeatedKeyTakesItsLeftmostNonEmptyField)
{
    const QList<CardPtr> cards = TabulatedCardReader::cards(u"K\tX\tK\nA\t1\tB\n\t2\tB\n"_qs, std::nullopt);
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0]->value(u"K"_qs), PlistValue::text(u"A"_qs));
    EXPECT_EQ(cards[1]->value(u"K"_qs), PlistValue::text(u"B"_qs));
    EXPECT_EQ(cards[1]->propertyList()->size(), 2);
}

TEST(TabulatedCardReader, GivenKeysReplaceTheHeader)
{
    const QList<CardPtr> cards =
        TabulatedCardReader::cards(u"42\t4.50\tignored\nx\n"_qs, QStringList{u"a"_qs, u"b"_qs});
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0]->value(u"a"_qs), PlistValue::real(42));
    EXPECT_EQ(cards[0]->value(u"b"_qs), PlistValue::text(u"4.50"_qs));
    // With no keys at all every line still makes a card, one without properties.
    const QList<CardPtr> bare = TabulatedCardReader::cards(u"x\ty\n\nz\n"_qs, QStringList{});
    ASSERT_EQ(bare.size(), 2);
    EXPECT_FALSE(bare[0]->hasPropertyList());
    // A header alone, or blank lines alone, make no card.
    EXPECT_TRUE(TabulatedCardReader::cards(u"a\tb\n"_qs, std::nullopt).isEmpty());
    EXPECT_TRUE(TabulatedCardReader::cards(u" \n\t\n"_qs, std::nullopt).isEmpty());
}

TEST(TabulatedCardReader, FieldsBecomeNumbersOnlyWhenTheyPrintBackAlike)
{
    const struct
    {
        const char *field;
        bool number;
        double value;
    } cases[] = {
        {"42", true, 42},   {"-3.5", true, -3.5}, {"0.1", true, 0.1},    {"0", true, 0},
        {"-7", true, -7},   {"2.25", true, 2.25}, {"1e+21", true, 1e21}, {"-0", true, -0.0},
        {"042", false, 0},  {"3.50", false, 0},   {"+1", false, 0},      {"1e3", false, 0},
        {"12,5", false, 0}, {" 7", false, 0},     {"7 ", false, 0},      {"inf", false, 0},
        {"-inf", false, 0}, {"nan", false, 0},    {"0x10", false, 0},    {"-", false, 0},
        {"1e21", false, 0}, {"12abc", false, 0},  {"1e999", false, 0},   {"0.30000000000000004", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        const QString field = QString::fromLatin1(c.field);
        const PlistValue value = TabulatedCardReader::valueForField(field);
        if (c.number) {
            ASSERT_TRUE(value.isReal());
            EXPECT_EQ(value.toReal(), c.value);
            EXPECT_EQ(std::signbit(value.toReal()), std::signbit(c.value));
        } else {
            EXPECT_EQ(value, PlistValue::text(field));
        }
    }
}

TEST(TabulatedCardReader, ManyHeaderFields)
{
    QByteArray text;
    for (int i = 0; i < 100000; ++i)
        text += "k" + QByteArray::number(i) + '\t';
    text += "\n";
    for (int i = 0; i < 100000; ++i)
        text += QByteArray::number(i) + '\t';
    text += "\n";
    QList<CardPtr> cards;
    TabulatedCardReader::readCards(text, std::nullopt, [&](const CardPtr &card) { cards.append(card); });
    ASSERT_EQ(cards.size(), 1);
    // The trailing tab opened one more, empty, key; its empty field gives nothing.
    EXPECT_EQ(cards[0]->propertyList()->size(), 100000);
    EXPECT_EQ(cards[0]->value(u"k99999"_qs), PlistValue::real(99999));
}

TEST(TabulatedCardReader, FieldsReadAsBytesGiveTheValuesOfTheirDecodedText)
{
    // Bytes that are kept as they are and bytes that must be decoded, replaced or read as a
    // number, each at the end of a line and inside one.
    const QByteArray fields[] = {
        "plain",
        "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80",
        "Caf\xE9 \xFF",
        "\xC0\x80",
        "\xE0\x80\x80",
        "\xF0\x80\x80\x80",
        "\xED\xA0\x80",
        "\xF4\x90\x80\x80",
        "ab\xE2\x82",
        "\xEF\xBF\xBE",
        "\xEF\xBF\xBF",
        "\xEF\xBF\xBD",
        QByteArray("a\0b", 3),
        "bell\x07",
        "12.5",
        "-3",
        "1e5",
        "007",
        "12345678901234567890123456",
        "-",
    };
    for (const QByteArray &field : fields) {
        SCOPED_TRACE(field.toHex().constData());
        const QByteArray text = "K\tL\n" + field + "\tend\nx\t" + field + "\n";
        const QList<CardPtr> fromBytes = [&] {
            QList<CardPtr> cards;
            TabulatedCardReader::readCards(QByteArrayView(text), std::nullopt,
                                           [&](const CardPtr &card) { cards.append(card); });
            return cards;
        }();
        const QList<CardPtr> fromText = TabulatedCardReader::cards(TabSeparatedReader::decode(text), std::nullopt);
        ASSERT_EQ(fromBytes.size(), 2);
        ASSERT_EQ(fromText.size(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(*fromBytes[i]->propertyList(), *fromText[i]->propertyList());
            const PlistValue value = fromBytes[i]->value(i == 0 ? u"K"_qs : u"L"_qs);
            EXPECT_EQ(value.type(), fromText[i]->value(i == 0 ? u"K"_qs : u"L"_qs).type());
            EXPECT_TRUE(PlistXml::isWritableText(value.toText()));
        }
    }
    // Well-formed text keeps its very bytes.
    const QByteArray valid = "M\xC3\xBCller \xF0\x9F\x98\x80 and some more";
    const QByteArray line = "K\n" + valid + "\n";
    QList<CardPtr> cards;
    TabulatedCardReader::readCards(QByteArrayView(line), std::nullopt,
                                   [&](const CardPtr &card) { cards.append(card); });
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0]->value(u"K"_qs).textUtf8(), QByteArrayView(valid));
}

TEST(TabulatedCardReader, LargeInputReadInPiecesGivesTheSameCardsInOrder)
{
    // Large enough to be read by several threads; the piece boundaries fall on every kind of
    // line break, blank lines and lines that start with a tab.
    const char *breaks[] = {"\n", "\r\n", "\r", "\n\n", "\r\n \t \r\n"};
    QByteArray text = "\xEF\xBB\xBFK\tN\tM\n";
    for (int i = 0; text.size() < 10 * 1024 * 1024; ++i) {
        text += (i % 7 == 0 ? QByteArray() : "M\xC3\xBCller " + QByteArray::number(i)) + '\t'
            + QByteArray::number(i % 1000) + '\t' + (i % 3 ? "x" : "") + breaks[i % 5];
    }
    const QList<CardPtr> whole = TabulatedCardReader::cards(TabSeparatedReader::decode(text), std::nullopt);
    // Read as they are, and from bytes of the reader's own that it gives back as it goes (its
    // stretches end on every kind of line break as well).
    for (const bool release : {false, true}) {
        SCOPED_TRACE(release ? "bytes given back" : "bytes kept");
        QByteArray own(text.constData(), text.size());
        QList<CardPtr> pieces;
        TabulatedCardReader::readCards(
            own, std::nullopt, [&](const CardPtr &card) { pieces.append(card); }, nullptr, release);
        ASSERT_EQ(pieces.size(), whole.size());
        for (qsizetype i = 0; i < whole.size(); ++i)
            ASSERT_EQ(*pieces[i]->propertyList(), *whole[i]->propertyList()) << "card " << i;
        EXPECT_EQ(pieces.last()->value(u"N"_qs), PlistValue::real(double((whole.size() - 1) % 1000)));
        EXPECT_EQ(own.count('\0') > own.size() / 2, release) << "the pages read were given back only when allowed";
    }
}
