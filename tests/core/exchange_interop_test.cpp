// What other programs make of our exports, and what we make of theirs: Python's csv module,
// html.parser and plistlib.

#include "exchange/documentexchange.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

using namespace registers;

namespace {

// Runs a Python script with arguments; answers its standard output, or fails the test.
QByteArray runPython(const char *script, const QStringList &arguments = {})
{
    QProcess python;
    // The script goes in through -c, so sys.argv[1] in it is the first of the arguments.
    python.start(QStringLiteral(REGISTERS_PYTHON), QStringList{u"-c"_qs, QString::fromUtf8(script)} + arguments);
    // A Python that cannot start, runs past 60 seconds, crashes or exits with an error ends here.
    // ADD_FAILURE marks the test as failed but lets it run on, so callers get empty bytes, which
    // rowsOf turns into no rows.
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        ADD_FAILURE() << "python failed: " << python.readAllStandardError().toStdString();
        return QByteArray();
    }
    return python.readAllStandardOutput();
}

// Expects an array of arrays of strings. Bytes that are not valid JSON give an empty list, and a
// cell that is not a string becomes an empty one.
QList<QStringList> rowsOf(const QByteArray &json)
{
    QList<QStringList> rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(json).array()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells.append(cell.toString());
        rows.append(cells);
    }
    return rows;
}

// Cards whose texts need care: markup characters, quotes, blanks, non-ASCII, a character
// outside the Basic Multilingual Plane, missing values, numbers and a date.
struct Fixture
{
    // The second card has no Name and the third no Amount, so an export must keep the place of a
    // missing value or the later cells would shift.
    Fixture()
    {
        const QString keys[] = {u"Name"_qs, u"Note"_qs, u"Amount"_qs};
        for (const QString &key : keys)
            document.insertColumn(document.makeColumn(key, key), -1);
        add({{u"Name"_qs, PlistValue::text(u"M\u00FCller & S\u00F6hne"_qs)},
             {u"Note"_qs, PlistValue::text(u"\"quoted\" <b>not bold</b> it's ~50%"_qs)},
             {u"Amount"_qs, PlistValue::real(1234.5)}});
        add({{u"Note"_qs, PlistValue::text(u"  \u4E2D\u6587 \U0001F600 \u20AC "_qs)},
             {u"Amount"_qs, PlistValue::integer(-7)}});
        add({{u"Name"_qs, PlistValue::text(u"\u0141\u00F3d\u017A"_qs)},
             {u"Note"_qs, PlistValue::date(PlistDate{1000000000})}});
        document.finishEvent();
    }
    void add(std::initializer_list<std::pair<QString, PlistValue>> values)
    {
        CardPtr card = RegisterCard::create();
        for (const auto &[key, value] : values)
            card->setValue(value, key);
        document.addCard(card);
    }
    // Builds the expected table from the document itself: the column keys first, then one row per
    // visible card in the document's order. Cell texts come from stringForKey, so 1234.5 and the
    // date are expected just as the card writes them.
    QList<QStringList> expectedRows()
    {
        QList<QStringList> rows{DocumentExchange::columnKeys(document)};
        for (const CardPtr &card : document.visibleCards()) {
            QStringList row;
            for (const QString &key : rows.first())
                row.append(card->stringForKey(key).isNull() ? QString(u""_qs) : card->stringForKey(key));
            rows.append(row);
        }
        return rows;
    }
    RegisterDocument document;
};

} // namespace

TEST(Interop, ExportedTextReadsWithPythonCsv)
{
    QTemporaryDir dir;
    Fixture fixture;
    const QString path = dir.filePath(u"export.txt"_qs);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(DocumentExchange::exportBytes(fixture.document, TableExport::Format::Text));
    // Closing writes out what QFile still buffers; Python could otherwise read a shorter file.
    file.close();

    // newline='' stops Python from translating line ends, and QUOTE_NONE takes quote characters as
    // plain text, so the note with "quoted" in it must come back with its quotes.
    const QByteArray json = runPython(R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    print(json.dumps(list(csv.reader(f, delimiter='\t', quoting=csv.QUOTE_NONE))))
)",
                                      {path});
    // The loop below starts at 1 because the row of keys ends without a tab. With three columns,
    // the keys make three fields and each card makes four.
    QList<QStringList> expected = fixture.expectedRows();
    // Every record line ends with a tab, which opens one more, empty, field.
    for (qsizetype i = 1; i < expected.size(); ++i)
        expected[i].append(QString(u""_qs));
    EXPECT_EQ(rowsOf(json), expected);
}

TEST(Interop, ExportedHtmlParsesWithPythonHtmlParser)
{
    QTemporaryDir dir;
    Fixture fixture;
    const QString path = dir.filePath(u"export.html"_qs);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(DocumentExchange::exportBytes(fixture.document, TableExport::Format::Html));
    file.close();

    // Reading as ASCII makes Python fail on any byte above 127, so other characters must arrive as
    // character references, which convert_charrefs turns back. Text outside cells and title is
    // dropped, and a b tag left unescaped in the note would vanish from its cell and break the
    // comparison. The title is printed as a first row of its own.
    const QByteArray json = runPython(R"(
import json, sys
from html.parser import HTMLParser
class Table(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.cell, self.title, self.where = [], None, '', None
    def handle_starttag(self, tag, attrs):
        if tag == 'tr': self.rows.append([])
        elif tag == 'td': self.cell = ''
        elif tag == 'title': self.where = 'title'
    def handle_endtag(self, tag):
        if tag == 'td': self.rows[-1].append(self.cell); self.cell = None
        elif tag == 'title': self.where = None
    def handle_data(self, data):
        if self.cell is not None: self.cell += data
        elif self.where == 'title': self.title += data
parser = Table()
parser.feed(open(sys.argv[1], encoding='ascii').read())
print(json.dumps([[parser.title]] + parser.rows))
)",
                                      {path});
    QList<QStringList> rows = rowsOf(json);
    // takeFirst needs a row, and a failed Python run leaves none.
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.takeFirst(), QStringList{u"Untitled"_qs});
    EXPECT_EQ(rows, fixture.expectedRows());
}

TEST(Interop, PlistlibTrackListPastesAsOneCardPerTrack)
{
    const QByteArray trackList = runPython(R"(
import plistlib, sys, datetime
tracks = {}
for i, (name, artist) in enumerate([('Blue in Green', 'Miles Davis'), ('S\u00e5 skimrande', 'Evert Taube'), ('Caf\u00e9 & Co', '<none>')]):
    tracks[str(1000 + i)] = {'Track ID': 1000 + i, 'Name': name, 'Artist': artist, 'Total Time': 337000 + i,
                             'Date Added': datetime.datetime(2020, 1, 2 + i, 3, 4, 5), 'Compilation': i == 1,
                             'Rating': 80.5}
library = {'Major Version': 1, 'Minor Version': 1, 'Application Version': '12.0', 'Tracks': tracks, 'Playlists': []}
sys.stdout.buffer.write(plistlib.dumps(library, fmt=plistlib.FMT_XML))
)");
    PasteboardContents contents;
    contents.setMimeData(PasteboardContents::mimeType(PasteboardContents::Type::TrackList), trackList);
    RegisterDocument document;
    DocumentExchange::addCardsFromPasteboard(document, contents);
    document.finishEvent();

    const QList<CardPtr> &cards = document.cardsRegister()->cards();
    ASSERT_EQ(cards.size(), 3);
    QStringList names;
    for (const CardPtr &card : cards) {
        names.append(card->stringForKey(u"Name"_qs));
        EXPECT_TRUE(card->value(u"Track ID"_qs).isInteger());
        EXPECT_TRUE(card->value(u"Total Time"_qs).isInteger());
        EXPECT_TRUE(card->value(u"Date Added"_qs).isDate());
        EXPECT_TRUE(card->value(u"Compilation"_qs).isBoolean());
        EXPECT_TRUE(card->value(u"Rating"_qs).isReal());
        // Seven keys of the track, and the "Date added" that adding gives (a key of its own).
        EXPECT_EQ(card->propertyList()->size(), 8);
    }
    // Sorted by code unit, so the check of the names does not depend on the order of the cards.
    names.sort();
    EXPECT_EQ(names, (QStringList{u"Blue in Green"_qs, u"Caf\u00E9 & Co"_qs, u"S\u00E5 skimrande"_qs}));
    // Only the first track is dated 2 January, so this check does need the cards in track order.
    // The datetime carries no zone and is expected back as UTC.
    EXPECT_EQ(cards.first()->value(u"Date Added"_qs),
              PlistValue::date(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC)));
    // The test inserts no column itself, yet the document ends up with eight, as many as each card
    // has keys.
    EXPECT_EQ(DocumentExchange::columnKeys(document).size(), 8);
}
