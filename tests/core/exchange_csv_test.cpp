// Comma-separated values: records, detection, the cards they become, and the writer.

#include "exchange/csvreader.h"
#include "exchange/tableexport.h"
#include "model/memorybudget.h"

#include <gtest/gtest.h>

using namespace registers;

namespace {

// Entry i of each list belongs to the same record, and quoted[i] holds one flag for each field of
// fields[i].
struct Parsed
{
    QList<QStringList> fields;
    QList<QList<bool>> quoted;
    QList<qsizetype> lines;
};

// Copies each record as the reader hands it over; the callback returns true to ask for the next
// one.
Parsed parse(const QString &text, QChar separator = u',', bool *ok = nullptr, QString *error = nullptr)
{
    Parsed out;
    const bool read = CsvReader::readRecords(
        text, separator,
        [&](CsvReader::Record &record) {
            out.fields.append(record.fields);
            out.quoted.append(record.quoted);
            out.lines.append(record.line);
            return true;
        },
        error);
    if (ok)
        *ok = read;
    return out;
}

// Gathers the cards as they are handed over. The list is returned after a failure too, so an empty
// one shows that no card came out before the error.
QList<CardPtr> cardsOf(const QByteArray &bytes, CsvReader::Options options, QString *error = nullptr,
                       bool *ok = nullptr)
{
    QList<CardPtr> cards;
    const bool read = CsvReader::readCards(
        bytes, options, [&](const CardPtr &c) { cards.append(c); }, error);
    if (ok)
        *ok = read;
    return cards;
}

} // namespace

TEST(CsvReader, RecordsFollowTheQuotingRules)
{
    struct Case
    {
        const char *name;
        QString text;
        QChar separator;
        std::vector<std::vector<std::u16string>> fields;
    };
    // A line of spaces counts as blank, while a line with separators is a record: ,a,, makes four
    // fields. A quote opens a quoted field only at the start of the field, so 5" disk stays as
    // typed.
    const QList<Case> cases{
        {"plain", u"a,b,c\r\n1,2,3\r\n"_qs, u',', {{u"a", u"b", u"c"}, {u"1", u"2", u"3"}}},
        {"no final line break", u"a,b\n1,2"_qs, u',', {{u"a", u"b"}, {u"1", u"2"}}},
        {"separator and doubled quote inside quotes",
         u"\"x,y\",\"say \"\"hi\"\"\"\n"_qs,
         u',',
         {{u"x,y", u"say \"hi\""}}},
        {"CR LF and LF inside quotes",
         u"\"one\r\ntwo\",\"three\nfour\"\r\nz,w\r\n"_qs,
         u',',
         {{u"one\r\ntwo", u"three\nfour"}, {u"z", u"w"}}},
        {"lone CR ends a record", u"a,b\rc,d\r"_qs, u',', {{u"a", u"b"}, {u"c", u"d"}}},
        {"empty fields keep their places", u",a,,\n"_qs, u',', {{u"", u"a", u"", u""}}},
        {"empty quoted field", u"\"\",x\n"_qs, u',', {{u"", u"x"}}},
        {"blank lines are skipped", u"a\n\n  \r\n\r\nb\n"_qs, u',', {{u"a"}, {u"b"}}},
        {"text after the closing quote joins the field", u"\"a\"b,c\n"_qs, u',', {{u"ab", u"c"}}},
        {"a quote inside an unquoted field is kept", u"5\" disk,x\n"_qs, u',', {{u"5\" disk", u"x"}}},
        {"semicolon: commas are text", u"1,5;\"a;b\";c\n"_qs, u';', {{u"1,5", u"a;b", u"c"}}},
        {"tab", u"a\tb,c\t\"d\te\"\n"_qs, u'\t', {{u"a", u"b,c", u"d\te"}}},
    };
    for (const Case &c : cases) {
        bool ok = false;
        const Parsed parsed = parse(c.text, c.separator, &ok);
        EXPECT_TRUE(ok) << c.name;
        std::vector<std::vector<std::u16string>> fields;
        for (const QStringList &record : parsed.fields) {
            fields.emplace_back();
            for (const QString &field : record)
                fields.back().push_back(field.toStdU16String());
        }
        EXPECT_EQ(fields, c.fields) << c.name;
    }
}

TEST(CsvReader, RecordsKnowWhichFieldsWereQuotedAndWhereTheyStart)
{
    const Parsed parsed = parse(u"\"007\",007,\"\"\n\"multi\nline\",x\nlast\n"_qs);
    ASSERT_EQ(parsed.quoted.size(), 3);
    EXPECT_EQ(parsed.quoted[0], (QList<bool>{true, false, true}));
    EXPECT_EQ(parsed.quoted[1], (QList<bool>{true, false}));
    // The line of a record counts the breaks inside the quotes before it.
    EXPECT_EQ(parsed.lines, (QList<qsizetype>{1, 2, 4}));
}

TEST(CsvReader, UnterminatedQuoteIsAnErrorWithItsLine)
{
    bool ok = true;
    QString error;
    const Parsed parsed = parse(u"a,b\n1,\"open\n2,3\n4,5\n"_qs, u',', &ok, &error);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.indexOf(u"line 2"_qs), -1) << error.toStdString();

    // A long file behind the quote ends in the same error, and the import adds no card at all.
    QByteArray damaged = "Name,Note\nAnna,fine\nBob,\"never closed\n";
    damaged += QByteArray(4 << 20, 'x');
    error.clear();
    ok = true;
    // Anna's record is complete before the damage, yet it must not be handed over either: a caller
    // gets the cards of a whole file or none.
    EXPECT_TRUE(cardsOf(damaged, CsvReader::detectOptions(damaged), &error, &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_NE(error.indexOf(u"line 3"_qs), -1) << error.toStdString();
}

TEST(CsvReader, QuotedFieldsStayTextsUnquotedOnesPassTheNumberRule)
{
    // Quotes decide between text and number here: 7 becomes a number, "7" stays a text. For "007"
    // and 007 the outcome is the same text, for different reasons.
    const QByteArray bytes = "Code,Count,Price,Quoted,Mixed\n\"007\",7,-3.5,\"7\",007\n";
    const QList<CardPtr> cards = cardsOf(bytes, CsvReader::Options{});
    ASSERT_EQ(cards.size(), 1);
    const CardPtr &card = cards.first();
    EXPECT_EQ(card->value(u"Code"_qs), PlistValue::text(u"007"_qs));
    EXPECT_TRUE(card->value(u"Count"_qs).isNumber());
    EXPECT_EQ(card->value(u"Count"_qs).toDouble(), 7.0);
    EXPECT_EQ(card->value(u"Price"_qs).toDouble(), -3.5);
    EXPECT_EQ(card->value(u"Quoted"_qs), PlistValue::text(u"7"_qs));
    // Unquoted, yet it would not print back as itself: a text by the number rule.
    EXPECT_EQ(card->value(u"Mixed"_qs), PlistValue::text(u"007"_qs));
}

TEST(CsvReader, HeaderRulesMatchTheTabSeparatedImport)
{
    // Empty fields give nothing, fields beyond the keys are ignored, a repeated key takes its
    // leftmost non-empty field.
    const QList<CardPtr> cards = cardsOf("A,B,A\n,x,first,extra\n1,,2\n", CsvReader::Options{});
    ASSERT_EQ(cards.size(), 2);
    // In ,x,first,extra the first A is empty, so A gets its value at the third field, after B. The
    // keys follow that order, not the header's, and extra has no key to go under.
    EXPECT_EQ(cards[0]->propertyList()->keys(), (QList<QString>{u"B"_qs, u"A"_qs}));
    EXPECT_EQ(cards[0]->value(u"A"_qs), PlistValue::text(u"first"_qs));
    // In 1,,2 the leftmost A already has its value, so the 2 is dropped, and the empty B leaves no
    // key behind.
    EXPECT_EQ(cards[1]->propertyList()->keys(), (QList<QString>{u"A"_qs}));
    EXPECT_EQ(cards[1]->value(u"A"_qs).toDouble(), 1.0);

    // Without the header line: the given keys, or numbered ones as wide as the widest record.
    CsvReader::Options given;
    given.headerLine = false;
    given.keys = QStringList{u"Name"_qs, u"City"_qs};
    const QList<CardPtr> keyed = cardsOf("Anna,Oslo,more\n", given);
    ASSERT_EQ(keyed.size(), 1);
    EXPECT_EQ(keyed[0]->propertyList()->keys(), (QList<QString>{u"Name"_qs, u"City"_qs}));
    CsvReader::Options numbered;
    numbered.headerLine = false;
    const QList<CardPtr> plain = cardsOf("a\nb,c,d\n", numbered);
    ASSERT_EQ(plain.size(), 2);
    EXPECT_EQ(plain[1]->propertyList()->keys(), CsvReader::numberedKeys(3));
    // The file is three fields wide but this key comes from a list of one, so the name of a
    // numbered key must not depend on the width.
    EXPECT_EQ(plain[0]->value(CsvReader::numberedKeys(1).first()), PlistValue::text(u"a"_qs));
}

TEST(CsvReader, DetectsEncodingAndSeparator)
{
    using E = CsvReader::Encoding;
    struct Case
    {
        const char *name;
        QByteArray bytes;
        E encoding;
        QChar separator;
        QString firstKey;
    };
    // Literals are split after \x9F and \xDF because e is a hex digit and would be taken into the
    // escape. The UTF-16 samples give their length, 12, since their zero bytes would end a C
    // string early. A lone 0xDF followed by e is not valid UTF-8, which leaves ISO-8859-1.
    const QList<Case> cases{
        {"UTF-8",
         "Stra\xC3\x9F"
         "e,Ort\n",
         E::Utf8, u',', u"Straße"_qs},
        {"UTF-8 with its mark", "\xEF\xBB\xBFName;Ort\n", E::Utf8, u';', u"Name"_qs},
        {"ISO-8859-1",
         "Stra\xDF"
         "e;Ort;Land\n",
         E::Latin1, u';', u"Straße"_qs},
        {"UTF-16 LE", QByteArray("\xFF\xFEN\0a\0;\0b\0\n\0", 12), E::Utf16, u';', u"Na"_qs},
        {"UTF-16 BE", QByteArray("\xFE\xFF\0N\0a\0\t\0b\0\n", 12), E::Utf16, u'\t', u"Na"_qs},
        {"separators inside quotes do not count", "\"a;b;c\",d\n", E::Utf8, u',', u"a;b;c"_qs},
        {"only the first record counts", "a;b\nc,d,e,f\n", E::Utf8, u';', u"a"_qs},
        {"one field: a comma", "Name\nAnna\n", E::Utf8, u',', u"Name"_qs},
    };
    for (const Case &c : cases) {
        const CsvReader::Options options = CsvReader::detectOptions(c.bytes);
        EXPECT_EQ(options.encoding, c.encoding) << c.name;
        EXPECT_EQ(options.separator, c.separator) << c.name;
        QStringList keys;
        // The first key checks the decoding as well: a byte order mark left in place or a wrong
        // separator would change it.
        CsvReader::previewCards(c.bytes, options, 20, false, &keys);
        ASSERT_FALSE(keys.isEmpty()) << c.name;
        EXPECT_EQ(keys.first(), c.firstKey) << c.name;
    }
}

TEST(CsvReader, PreviewStopsAtItsRowsAndForgivesACutRecord)
{
    QByteArray bytes = "n\n";
    for (int i = 0; i < 100; ++i)
        bytes += QByteArray::number(i) + "\n";
    bytes += "\"cut off";
    QString error;
    QStringList keys;
    // The header is not counted as a row, so 20 rows are the numbers 0 to 19, and the open quote
    // at the end does no harm.
    const QList<CardPtr> cards = CsvReader::previewCards(bytes, CsvReader::Options{}, 20, true, &keys, &error);
    EXPECT_EQ(cards.size(), 20);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(cards.last()->value(u"n"_qs).toDouble(), 19.0);
    // The whole file, though, is damaged, and the preview says so.
    CsvReader::previewCards(bytes, CsvReader::Options{}, 1000, false, &keys, &error);
    // 1000 rows are more than the 100 present, so this time the read reaches the open quote.
    EXPECT_FALSE(error.isEmpty());
}

TEST(CsvReader, RefusesWhatPassesTheMemoryBudget)
{
    QByteArray bytes = "a,b\n";
    for (int i = 0; i < 20000; ++i)
        bytes += "1,2\n";
    // Needs a name: a temporary would be gone at the end of its own line, before the read. The
    // limit is 65536, while the input alone is 4 + 20000 * 4 = 80004 bytes.
    const MemoryBudget::ScopedForTesting budget(64 << 10);
    QString error;
    bool ok = true;
    EXPECT_TRUE(cardsOf(bytes, CsvReader::Options{}, &error, &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_NE(error.indexOf(u"memory"_qs), -1) << error.toStdString();
}

TEST(CsvExport, WritesWhatTheReaderReadsBack)
{
    const QStringList keys{u"Name"_qs, u"Note"_qs, u"Code"_qs, u"Count"_qs};
    auto make = [](const QString &name, const QString &note, const QString &code, std::optional<double> count) {
        CardPtr card = RegisterCard::create();
        card->setValue(PlistValue::text(name), u"Name"_qs);
        // A null note leaves the key out. An empty text would not survive the round trip, as the
        // reader makes no value from an empty field.
        if (!note.isNull())
            card->setValue(PlistValue::text(note), u"Note"_qs);
        card->setValue(PlistValue::text(code), u"Code"_qs);
        if (count)
            card->setValue(PlistValue::real(*count), u"Count"_qs);
        return card;
    };
    const QList<CardPtr> cards{
        make(u"Anna, Jr."_qs, u"says \"hi\""_qs, u"007"_qs, 7.5),
        make(u"B\u00f6rk"_qs, u"two\r\nlines\nand more"_qs, u"-3.5"_qs, -0.25),
        make(u"Plain"_qs, QString(), u"abc"_qs, std::nullopt),
    };
    const QString text = TableExport::csvText(keys, cards);
    // The text -3.5 is quoted because bare it would come back as a number; 007 is a text by the
    // number rule and needs no quotes, and the real -0.25 goes out bare so that it returns as a
    // number.
    EXPECT_TRUE(text.startsWith(
        u"Name,Note,Code,Count\r\n\"Anna, Jr.\",\"says \"\"hi\"\"\",007,7.5\r\nB\u00f6rk,\"two\r\nlines\nand more\",\"-3.5\",-0.25\r\n"_qs))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(u"Plain,,abc,\r\n"_qs)) << text.toStdString();

    const QList<CardPtr> back =
        cardsOf(TableExport::exportBytes(TableExport::Format::Csv, QString(), keys, cards), CsvReader::Options{});
    ASSERT_EQ(back.size(), cards.size());
    for (qsizetype i = 0; i < cards.size(); ++i)
        EXPECT_EQ(*back[i]->propertyList(), *cards[i]->propertyList()) << i;

    // The semicolon form quotes the semicolons, not the commas.
    EXPECT_EQ(TableExport::csvText({u"a;b"_qs, u"c,d"_qs}, {}, u';'), u"\"a;b\";c,d\r\n"_qs);
}
