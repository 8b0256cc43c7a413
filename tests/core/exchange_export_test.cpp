// The export forms: the HTML table with its escape, tab-separated text and CSV, as bytes made
// straight from the cards and as the texts they must equal.

#include "exchange/cardvaluetexts.h"
#include "exchange/tableexport.h"
#include "exchange/tabulatedcardreader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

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

// Keeps what a streamed export hands over, as a file would; refuses the piece numbered failAt.
struct CollectingSink : AtomicFile::Sink
{
    bool put(QByteArrayView piece) override
    {
        if (puts++ == failAt)
            return false;
        bytes.append(piece);
        return true;
    }
    bool restart() override
    {
        ++restarts;
        bytes.clear();
        return true;
    }
    QByteArray bytes;
    int puts = 0, restarts = 0, failAt = -1;
};

QByteArray streamed(TableExport::Format format, const QString &title, const QStringList &keys,
                    const QList<CardPtr> &cards, int *restarts = nullptr)
{
    CollectingSink sink;
    EXPECT_TRUE(TableExport::exportTo(sink, format, title, keys, cards));
    if (restarts)
        *restarts = sink.restarts;
    // A large list comes in many pieces, never as one (unless it began again as UTF-16, which
    // may happen after any number of them).
    if (cards.size() > 50000 && sink.restarts == 0) {
        EXPECT_GT(sink.puts, 4);
    }
    return sink.bytes;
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

TEST(ScalarTexts, MatchTheTextsOfTheCard)
{
    // Reals where the decimal and the exponent forms change places, the limits of the kinds, and
    // dates across the changes of daylight saving time (the tests run in Europe/Berlin).
    std::vector<PlistValue> values{
        PlistValue::integer(0),
        PlistValue::integer(-1),
        PlistValue::integer(std::numeric_limits<qint64>::min()),
        PlistValue::integer(std::numeric_limits<qint64>::max()),
        PlistValue::unsignedInteger(std::numeric_limits<quint64>::max()),
        PlistValue::boolean(true),
        PlistValue::boolean(false),
        PlistValue::date(PlistDate{0}),
        PlistValue::date(PlistDate{1711846799}), // a second before the clocks went forward in 2024
        PlistValue::date(PlistDate{1711846800}),
        PlistValue::date(PlistDate{1729990800}), // as they went back
        PlistValue::date(PlistDate{-2208988800}),
    };
    for (double d : {0.0,
                     -0.0,
                     0.1,
                     3.5,
                     -7.25,
                     31366.77,
                     1e-4,
                     1e-5,
                     0.00012,
                     0.000012,
                     1e4,
                     99999.0,
                     1e5,
                     100001.0,
                     1.2e6,
                     123456.0,
                     1e15,
                     1e16,
                     1e17,
                     1e21,
                     1e22,
                     1.8552327188717812e21,
                     123456789012345678.0,
                     1e100,
                     1e-100,
                     1.5e300,
                     5e-324,
                     2.2250738585072014e-308,
                     std::numeric_limits<double>::max(),
                     std::numeric_limits<double>::lowest(),
                     1.0 / 3.0,
                     2.0 / 3.0 * 1e-7})
        values.push_back(PlistValue::real(d));
    std::mt19937_64 random(17);
    for (int i = 0; i < 200000; ++i) {
        // Random bit patterns reach every exponent; scaled decimals are the amounts users type.
        const quint64 bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (i % 2)
            d = std::round(double(random() % 100000000) * std::pow(10.0, int(random() % 24) - 12) * 100) / 100;
        if (std::isfinite(d))
            values.push_back(PlistValue::real(d));
    }
    ScalarTexts scalars;
    for (const PlistValue &value : values) {
        char out[ScalarTexts::kRoom];
        const qsizetype length = scalars.write(value, out);
        const QString expected = RegisterCard::stringForValue(value);
        ASSERT_GE(length, 0) << expected.toStdString();
        ASSERT_EQ(QByteArray(out, length), expected.toLatin1()) << "type " << int(value.type());
    }
    // What is not made here is said so.
    char out[ScalarTexts::kRoom];
    for (const PlistValue &value :
         {PlistValue::text(u"12"_qs), PlistValue::real(std::numeric_limits<double>::infinity()),
          PlistValue::real(std::numeric_limits<double>::quiet_NaN()), PlistValue::data(QByteArray("ab")),
          PlistValue::array({PlistValue::integer(1)})})
        EXPECT_EQ(scalars.write(value, out), -1);
}

TEST(ColumnValues, FindWhatTheCardFindsWhateverItsKeyList)
{
    const QStringList keys{u"a"_qs, u"b"_qs, u"missing"_qs, u"c"_qs};
    QList<QString> shared{u"c"_qs, u"a"_qs, u"b"_qs};
    QList<CardPtr> cards;
    // Cards sharing one key list, each with its own values.
    for (int i = 0; i < 3; ++i)
        cards.append(RegisterCard::createWithProperties(PlistDict::withSharedKeys(
            shared, {PlistValue::integer(i), PlistValue::integer(10 + i), PlistValue::integer(20 + i)})));
    // Own key lists: the same keys in another order, fewer keys, none, no dictionary at all.
    cards.append(card({{"b", PlistValue::integer(1)}, {"c", PlistValue::integer(2)}, {"a", PlistValue::integer(3)}}));
    cards.append(card({{"a", PlistValue::integer(4)}, {"b", PlistValue::integer(5)}, {"c", PlistValue::integer(6)}}));
    cards.append(card({{"c", PlistValue::integer(7)}}));
    cards.append(RegisterCard::createWithProperties(PlistDict()));
    cards.append(RegisterCard::create());
    // More keys than are searched one by one.
    std::initializer_list<std::pair<const char *, PlistValue>> none{};
    CardPtr wide = card(none);
    for (int i = 0; i < 40; ++i)
        wide->setValue(PlistValue::integer(i), QStringLiteral("k%1").arg(i));
    wide->setValue(PlistValue::integer(99), u"b"_qs);
    cards.append(wide);
    // More layouts than are remembered, taken in turn.
    for (int i = 0; i < 20; ++i) {
        CardPtr c = card(none);
        for (int j = 0; j <= i % 10; ++j)
            c->setValue(PlistValue::integer(j), j % 3 == 0 ? u"a"_qs : QStringLiteral("x%1").arg(j));
        c->setValue(PlistValue::integer(i), u"c"_qs);
        cards.append(c);
    }

    ColumnValues columns(keys);
    const auto check = [&](const QString &when) {
        for (qsizetype i = 0; i < cards.size(); ++i) {
            const PlistValue *const *values = columns.values(cards[i].get());
            for (qsizetype k = 0; k < keys.size(); ++k)
                ASSERT_EQ(values[k], cards[i]->findValue(keys[k]))
                    << when.toStdString() << " card " << i << " key " << k;
        }
    };
    check(u"first pass"_qs);
    check(u"second pass"_qs);
    // A card whose keys change after its layout was learnt: the list it shared is left alone.
    cards[1]->setValue(PlistValue(), u"c"_qs);
    cards[1]->setValue(PlistValue::integer(5), u"missing"_qs);
    cards[4]->setValue(PlistValue(), u"a"_qs);
    check(u"after changes"_qs);
    EXPECT_EQ(columns.values(cards[0].get())[0]->toInteger(), 10);
    EXPECT_EQ(columns.values(cards[1].get())[2]->toInteger(), 5);
    EXPECT_EQ(columns.values(nullptr)[0], nullptr);
}

namespace {

// The text export made the plain way, card by card and key by key.
QByteArray plainText(const QStringList &keys, const QList<CardPtr> &cards)
{
    QString text = keys.isEmpty() ? QString() : keys.join(u'\t') + u'\n';
    for (const CardPtr &c : cards) {
        for (const QString &key : keys)
            text += (c ? c->stringForKey(key) : QString()) + u'\t';
        text += u'\n';
    }
    return text.toUtf8();
}

} // namespace

TEST(TableExport, BytesAreTheTextsOfEveryFormLargeListsToo)
{
    // Values of every kind and texts that each form treats specially, repeated into a list long
    // enough to be written in pieces, in a shuffled order as a sort leaves it.
    QList<CardPtr> kinds{
        card({{"Name", text(u"Anna \"A\" & <Bob>")}, {"Age", PlistValue::integer(42)}, {"Note", text(u"a,b")}}),
        card({{"Age", PlistValue::real(0.1)},
              {"Name", text(u"M\u00FCller\n\u4E2D\U0001F600")},
              {"Note", text(u"12.5")}}),
        card({{"Note", text(u"line\r\nbreak")}, {"Paid", PlistValue::boolean(true)}}),
        card({{"Name", text(u"~\u007F}")}, {"When", PlistValue::date(PlistDate{1729990800})}}),
        card({{"Name", text(u"")}, {"Note", PlistValue::array({PlistValue::text(u"x y"_qs)})}}),
        card({{"Note", PlistValue::data(QByteArray("\x01\x02\x03\x04\x05", 5))}, {"Age", PlistValue::real(-0.0)}}),
        card({{"Note", text(u"-12.5e3")}, {"Age", PlistValue::real(std::numeric_limits<double>::infinity())}}),
        RegisterCard::create(),
    };
    QList<CardPtr> cards;
    for (int i = 0; i < 9000; ++i)
        cards.append(kinds);
    std::mt19937 random(5);
    std::shuffle(cards.begin(), cards.end(), random);
    const QStringList keys{u"Name"_qs, u"Age"_qs, u"Note"_qs, u"Paid"_qs, u"When"_qs};
    for (const QList<CardPtr> &list : {QList<CardPtr>(kinds), cards}) {
        SCOPED_TRACE(list.size());
        const QByteArray text = TableExport::exportBytes(TableExport::Format::Text, QString(), keys, list);
        EXPECT_EQ(text, plainText(keys, list));
        EXPECT_EQ(text, TableExport::fileBytes(TableExport::tabSeparatedText(keys, list)));
        EXPECT_EQ(streamed(TableExport::Format::Text, QString(), keys, list), text);
        const QByteArray csv = TableExport::exportBytes(TableExport::Format::Csv, QString(), keys, list);
        EXPECT_EQ(csv, TableExport::fileBytes(TableExport::csvText(keys, list)));
        EXPECT_EQ(streamed(TableExport::Format::Csv, QString(), keys, list), csv);
        const QByteArray html = TableExport::exportBytes(TableExport::Format::Html, u"R&D \u00DC"_qs, keys, list);
        EXPECT_EQ(html, TableExport::htmlTable(u"R&D \u00DC"_qs, keys, list).toLatin1());
        EXPECT_EQ(streamed(TableExport::Format::Html, u"R&D \u00DC"_qs, keys, list), html);
    }
    const QByteArray csv = TableExport::exportBytes(TableExport::Format::Csv, QString(), keys, kinds);
    EXPECT_TRUE(csv.contains("\"Anna \"\"A\"\" & <Bob>\",42,\"a,b\",,\r\n")) << csv.constData();
    EXPECT_TRUE(csv.contains(",0.1,\"12.5\",")) << csv.constData(); // a text that would read back as a number
}

TEST(TableExport, TextThatUtf8CannotCarryLateInALargeListMakesTheWholeFileUtf16)
{
    QList<CardPtr> cards;
    for (int i = 0; i < 70000; ++i)
        cards.append(card({{"K", text(u"caf\u00E9")}, {"N", PlistValue::integer(i)}}));
    QString lone = u"x"_qs;
    lone.append(QChar(0xD800));
    cards[68000] = card({{"K", PlistValue::text(lone)}});
    const QStringList keys{u"K"_qs, u"N"_qs};
    const QByteArray text = TableExport::exportBytes(TableExport::Format::Text, QString(), keys, cards);
    ASSERT_TRUE(text.startsWith("\xFF\xFE"));
    EXPECT_EQ(text, TableExport::fileBytes(TableExport::tabSeparatedText(keys, cards)));
    const QByteArray csv = TableExport::exportBytes(TableExport::Format::Csv, QString(), keys, cards);
    ASSERT_TRUE(csv.startsWith("\xFF\xFE"));
    EXPECT_EQ(csv, TableExport::fileBytes(TableExport::csvText(keys, cards)));
    // Streamed, the UTF-8 put so far is dropped and the file begins again.
    int restarts = 0;
    EXPECT_EQ(streamed(TableExport::Format::Text, QString(), keys, cards, &restarts), text);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(streamed(TableExport::Format::Csv, QString(), keys, cards, &restarts), csv);
    EXPECT_EQ(restarts, 1);
    // The same in a key.
    EXPECT_TRUE(TableExport::exportBytes(TableExport::Format::Text, QString(), {lone}, {}).startsWith("\xFF\xFE"));
    EXPECT_EQ(streamed(TableExport::Format::Text, QString(), {lone}, {}),
              TableExport::exportBytes(TableExport::Format::Text, QString(), {lone}, {}));
}

TEST(TableExport, AStreamedExportStopsWhereTheSinkRefuses)
{
    QList<CardPtr> cards;
    for (int i = 0; i < 70000; ++i)
        cards.append(card({{"N", PlistValue::integer(i)}}));
    for (const TableExport::Format format :
         {TableExport::Format::Text, TableExport::Format::Csv, TableExport::Format::Html}) {
        for (const int failAt : {0, 1, 5}) {
            SCOPED_TRACE(testing::Message() << int(format) << " piece " << failAt);
            CollectingSink sink;
            sink.failAt = failAt;
            EXPECT_FALSE(TableExport::exportTo(sink, format, QString(), {u"N"_qs}, cards));
            EXPECT_EQ(sink.puts, failAt + 1) << "nothing is put after the refusal";
        }
    }
}
