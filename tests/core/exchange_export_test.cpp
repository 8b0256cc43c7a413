// The two export forms: the HTML table with its escape, and tab-separated text.

#include "exchange/tableexport.h"
#include "exchange/tabulatedcardreader.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace registers;

namespace {

CardPtr card(std::initializer_list<std::pair<const char *, PlistValue>> values)
{
    CardPtr c = RegisterCard::create();
    for (const auto &[key, value] : values)
        c->setValue(value, QString::fromUtf8(key));
    return c;
}

PlistValue text(const char16_t *s)
{
    return PlistValue::text(QString::fromUtf16(s));
}

} // namespace

TEST(TableExport, HtmlEscapeWorksOnUnits)
{
    QString loneHigh = u"a"_qs;
    loneHigh.append(QChar(0xD83D));
    const struct
    {
        QString in;
        const char *out;
    } cases[] = {
        {u"R&D"_qs, "R&amp;D"},
        {u"<a href=\"x\">'b'</a>"_qs, "&lt;a href=&quot;x&quot;&gt;'b'&lt;/a&gt;"},
        {u"}~\u007F"_qs, "}&#x7e;&#x7f;"}, // 125 stays; the tilde and DEL do not
        {u"caf\u00E9 \u20AC \u0FFF"_qs, "caf&#xe9; &#x20ac; &#xfff;"},
        {u"\U0001F600!"_qs, "&#x1f600;!"},  // one reference for the whole character
        {loneHigh, "a&#xd83d;"},            // an unpaired unit keeps its own value
        {u"tab\tline\n"_qs, "tab\tline\n"}, // control characters pass unchanged
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(TableExport::htmlEscape(c.in), QString::fromLatin1(c.out));
    }
}

TEST(TableExport, HtmlTableLayout)
{
    const QList<CardPtr> cards{card({{"Name", text(u"Anna & Bob")}, {"Age", PlistValue::integer(42)}}),
                               card({{"Age", PlistValue::real(3.5)}})};
    const QByteArray html =
        TableExport::exportBytes(TableExport::Format::Html, u"R&D"_qs, {u"Name"_qs, u"Age"_qs}, cards);
    EXPECT_EQ(html,
              QByteArray("<html>\n<head>\n<title>R&amp;D</title>\n</head><h2>R&amp;D</h2>\n<body>\n<table>\n"
                         "<tr>\n<td><b>Name</b></td>\n<td><b>Age</b></td>\n</tr>\n"
                         "<tr><td>Anna &amp; Bob</td><td>42</td></tr>\n"
                         "<tr><td></td><td>3.5</td></tr>\n"
                         "</table>\n</body>\n</html>\n"));
    // Without columns: an empty heading row and one empty row per card.
    const QString bare = TableExport::htmlTable(u"Untitled"_qs, {}, cards);
    EXPECT_TRUE(bare.contains(u"<table>\n<tr>\n</tr>\n<tr></tr>\n<tr></tr>\n</table>\n"_qs)) << bare.toStdString();
}

TEST(TableExport, HtmlIsSevenBitWhateverTheValues)
{
    const QList<CardPtr> cards{card({{"K", text(u"\u00E9\u20AC\U0001F600\u4E2D")}})};
    const QByteArray html = TableExport::exportBytes(TableExport::Format::Html, u"\u00DCbersicht"_qs, {u"K"_qs}, cards);
    for (char c : html)
        ASSERT_LT(uchar(c), 126);
    EXPECT_TRUE(html.contains("<td>&#xe9;&#x20ac;&#x1f600;&#x4e2d;</td>"));
    EXPECT_TRUE(html.contains("<title>&#xdc;bersicht</title>"));
}

TEST(TableExport, TextLayout)
{
    const QList<CardPtr> cards{card({{"a", PlistValue::integer(1)}, {"b", text(u"x")}}),
                               card({{"b", text(u"\u00E9")}})};
    EXPECT_EQ(TableExport::exportBytes(TableExport::Format::Text, QString(), {u"a"_qs, u"b"_qs}, cards),
              QByteArray("a\tb\n1\tx\t\n\t\xC3\xA9\t\n"));
    // No columns: no header line and one empty line per card; no cards: the header alone.
    EXPECT_EQ(TableExport::tabSeparatedText({}, cards), u"\n\n"_qs);
    EXPECT_EQ(TableExport::tabSeparatedText({u"a"_qs, u"b"_qs}, {}), u"a\tb\n"_qs);
}

TEST(TableExport, TextThatUtf8CannotCarryIsWrittenAsUtf16)
{
    QString odd = u"x\u00E9"_qs;
    odd.append(QChar(0xDC00));
    const QByteArray bytes = TableExport::fileBytes(odd);
    EXPECT_EQ(bytes, QByteArray("\xFF\xFEx\0\xE9\0\0\xDC", 8));
    EXPECT_EQ(TableExport::fileBytes(u"x\u00E9"_qs), QByteArray("x\xC3\xA9"));
}

TEST(TableExport, TextReadsBackToTheSameCards)
{
    // Includes a card without a value in the first column: its line starts with a tab.
    const QList<CardPtr> cards{
        card({{"Name", text(u"M\u00FCller")}, {"Age", PlistValue::real(42)}, {"Note", text(u"3.50")}}),
        card({{"Age", PlistValue::integer(-7)}, {"Note", text(u" spaced ")}}),
        card({{"Name", text(u"\u4E2D\U0001F600")}, {"Note", PlistValue::real(0.1)}}),
        card({{"Name", text(u"minus zero")}, {"Age", PlistValue::real(-0.0)}}),
    };
    const QStringList keys{u"Name"_qs, u"Age"_qs, u"Note"_qs};
    const QByteArray bytes = TableExport::exportBytes(TableExport::Format::Text, QString(), keys, cards);
    QList<CardPtr> back;
    TabulatedCardReader::readCards(bytes, std::nullopt, [&](const CardPtr &c) { back.append(c); });
    ASSERT_EQ(back.size(), cards.size());
    for (qsizetype i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i]->propertyList()->keys().size(), cards[i]->propertyList()->keys().size());
        for (const QString &key : keys)
            EXPECT_EQ(back[i]->stringForKey(key), cards[i]->stringForKey(key));
    }
    // Numbers come back as numbers, texts that are not numbers as texts.
    EXPECT_TRUE(back[1]->value(u"Age"_qs).isReal());
    EXPECT_TRUE(back[0]->value(u"Note"_qs).isString());
    // -0 is written as -0 and so keeps its sign.
    EXPECT_TRUE(bytes.contains("minus zero\t-0\t"));
    const PlistValue minusZero = back[3]->value(u"Age"_qs);
    ASSERT_TRUE(minusZero.isReal());
    EXPECT_EQ(minusZero.toReal(), 0.0);
    EXPECT_TRUE(std::signbit(minusZero.toReal()));
}
