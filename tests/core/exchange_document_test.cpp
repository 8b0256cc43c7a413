// Import, export, copy, paste and drop on a document, with their undo steps and columns.

#include "exchange/cardtransfer.h"
#include "exchange/documentexchange.h"

#include "document/cardfilter.h"
#include "document/searchindex.h"
#include "model/plistxml.h"
#include "views/registersorting.h"

#include "documenttestsupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <limits>
#include <thread>

using namespace registers;
using Type = PasteboardContents::Type;

namespace {

// The trailing slash belongs to the value, because the tests append bare file names such as
// people.tsv to it. REGISTERS_TEST_DATA has to expand to a string literal, or the two pieces would
// not join.
const QString kData = QStringLiteral(REGISTERS_TEST_DATA "/exchange/");
const QDateTime kNow = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);

// Call this before adding cards: "Date added" is taken from the clock at the moment a card is
// added, so a clock set later would leave real times on the cards already there.
void useFixedClock(RegisterDocument &document)
{
    document.setClock([] { return kNow; });
}

// The keys come in column order, so comparing this list checks the order of the columns as well as
// which ones exist. The search test also passes it on as the keys for tabulated text and copied
// cards.
QStringList keysOf(const RegisterDocument &document)
{
    return DocumentExchange::columnKeys(document);
}

QStringList texts(const QList<CardPtr> &cards, const QString &key)
{
    QStringList result;
    for (const CardPtr &c : cards)
        result.append(c->stringForKey(key));
    return result;
}

// Values are set in the order they are listed. The pairs are written key first, while setValue()
// takes the value first, hence the swap in the loop.
CardPtr card(std::initializer_list<std::pair<const char *, PlistValue>> values)
{
    CardPtr c = RegisterCard::create();
    for (const auto &[key, value] : values)
        c->setValue(value, QString::fromUtf8(key));
    return c;
}

} // namespace

TEST(DocumentImport, FileIntoEmptyDocumentIsOneStepThatMakesColumns)
{
    RegisterDocument document;
    useFixedClock(document);
    EXPECT_TRUE(DocumentExchange::importFiles(document, {kData + u"people.tsv"_qs}).isEmpty());
    // The undo step is complete only once the event is finished, so this has to come before the
    // checks on the undo manager. Added cards and new columns then share one step.
    document.finishEvent();

    const QList<CardPtr> &cards = document.cardsRegister()->cards();
    ASSERT_EQ(cards.size(), 2);
    // The field is text in the file but arrives as a real number, not as a string or an integer.
    EXPECT_EQ(cards[0]->value(u"Age"_qs), PlistValue::real(42));
    // A "Date added" field of the file is kept as read; an empty one gets the time of adding.
    EXPECT_EQ(cards[0]->value(u"Date added"_qs), PlistValue::text(u"2001-02-03"_qs));
    EXPECT_EQ(cards[1]->value(u"Date added"_qs), PlistValue::date(kNow));
    // Of the three keys Name, Age and "Date added" this card has two. Its empty Age field
    // therefore leaves no entry at all, instead of an empty text.
    EXPECT_EQ(cards[1]->propertyList()->size(), 2);
    EXPECT_EQ(keysOf(document), (QStringList{u"Name"_qs, u"Age"_qs, u"Date added"_qs}));

    // A step that adds both cards and columns is named after the columns, since they are made
    // last. Compare the next test, where columns exist already and the step is called "Add card".
    EXPECT_EQ(document.undoManager().undoActionName(), u"Show column"_qs);
    ASSERT_TRUE(document.undoManager().undo());
    EXPECT_TRUE(document.cardsRegister()->cards().isEmpty());
    EXPECT_TRUE(document.columns().isEmpty());
    // One undo() has emptied both the cards and the columns, and nothing is left to undo: this is
    // what proves that the import made a single step.
    EXPECT_FALSE(document.undoManager().canUndo());
    ASSERT_TRUE(document.undoManager().redo());
    EXPECT_EQ(document.cardsRegister()->cards().size(), 2);
    EXPECT_EQ(document.cardsRegister()->cards().first(), cards.first());
}

TEST(DocumentImport, TwoFilesIntoDocumentWithColumns)
{
    RegisterDocument document;
    document.insertColumn(document.makeColumn(u"Name"_qs, u"Name"_qs), -1);
    document.finishEvent();
    // Forgets the insertion of the column, so that the import is the only step on the stack and
    // the undo below cannot reach further back.
    document.undoManager().removeAllActions();

    // The missing file stands between two good ones to show that a failure is reported in the
    // returned list but does not stop the files after it.
    const QStringList failures = DocumentExchange::importFiles(
        document, {kData + u"people.tsv"_qs, kData + u"missing.tsv"_qs, kData + u"cities.tsv"_qs});
    document.finishEvent();
    EXPECT_EQ(failures.size(), 1);
    // Each file brings its own header line; no column is added.
    EXPECT_EQ(texts(document.cardsRegister()->cards(), u"Name"_qs), (QStringList{u"Anna"_qs, u"Bob"_qs, u"Cleo"_qs}));
    // A value whose key has no column is still stored on the card. City is kept here although the
    // document goes on showing only Name.
    EXPECT_EQ(document.cardsRegister()->cards().last()->stringForKey(u"City"_qs), u"Bern"_qs);
    EXPECT_EQ(keysOf(document), QStringList{u"Name"_qs});
    EXPECT_EQ(document.undoManager().undoActionName(), u"Add card"_qs);
    // A single undo takes back the cards of both files: the whole import is one step, not one per
    // file.
    ASSERT_TRUE(document.undoManager().undo());
    EXPECT_TRUE(document.cardsRegister()->cards().isEmpty());
}

TEST(DocumentImport, CancelStillMakesColumnsForCardsWithoutThem)
{
    RegisterDocument document;
    document.addCard(card({{"Name", PlistValue::text(u"x"_qs)}}));
    document.finishEvent();
    // The last argument, false, stands for a cancelled import: people.tsv adds no card. The step
    // that makes missing columns runs all the same, and takes its keys from the card that was
    // already there.
    DocumentExchange::importFiles(document, {kData + u"people.tsv"_qs}, false);
    document.finishEvent();
    EXPECT_EQ(document.cardsRegister()->count(), 1);
    // "Date added" shows up because addCard() gave the card that value; the test set only Name.
    EXPECT_EQ(keysOf(document), (QStringList{u"Name"_qs, u"Date added"_qs}));
}

TEST(DocumentExport, VisibleCardsUnderTheColumnKeys)
{
    QTemporaryDir dir;
    RegisterDocument document;
    useFixedClock(document);
    for (const char *name : {"Anna", "Joanna", "Bob"})
        document.addCard(card({{"Name", PlistValue::text(QString::fromUtf8(name))}, {"N", PlistValue::integer(1)}}));
    // Key and title differ so that the checks below can tell which of them the export writes as
    // its header. N gets no column and so must not appear in the output.
    ColumnPtr column = document.makeColumn(u"Name"_qs, u"Full name"_qs);
    document.insertColumn(column, -1);
    document.finishEvent();
    // "ann" finds Anna in spite of the capital letter and Joanna in the middle of the word, but
    // not Bob. Two of the three cards are left to export.
    document.setFilterText(u"ann"_qs);
    document.finishEvent();

    // Each card's line has a tab after its last field, before the line feed, while the header line
    // has none. The comparison is exact, so a change to either shows up here.
    EXPECT_EQ(DocumentExchange::exportBytes(document, TableExport::Format::Text),
              QByteArray("Name\nAnna\t\nJoanna\t\n"));
    const QByteArray html = DocumentExchange::exportBytes(document, TableExport::Format::Html);
    EXPECT_TRUE(html.contains("<title>Untitled</title>")) << html.constData();
    EXPECT_TRUE(html.contains("<td><b>Name</b></td>")); // the key, not the title
    EXPECT_FALSE(html.contains("Bob"));

    // The ampersand checks that the title is escaped for HTML: "R&D" has to come out as "R&amp;D".
    // The title is the file name with its extension, without the folder.
    const QString path = dir.filePath(u"R&D register.registers"_qs);
    // Saving gives the document a file name, which the HTML title then uses in place of
    // "Untitled".
    ASSERT_TRUE(document.writeToFile(path));
    const QString exported = dir.filePath(u"export.html"_qs);
    ASSERT_TRUE(DocumentExchange::exportToFile(document, TableExport::Format::Html, exported));
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("<title>R&amp;D register.registers</title>"));
    // Exporting changes nothing in the document.
    EXPECT_FALSE(document.isEdited());
    QString error;
    // The folder does not exist, so the file cannot be created. The call has to return false and
    // fill in the message.
    EXPECT_FALSE(
        DocumentExchange::exportToFile(document, TableExport::Format::Text, dir.filePath(u"no/such/dir/x"_qs), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(DocumentExport, SortsAndColumnOrderAreTheDocuments)
{
    RegisterDocument document;
    useFixedClock(document);
    // Bob and Ann share N = 1 and Bob is added first, so Ann can come out ahead of him only if the
    // Name rule settles the tie.
    for (const auto &[name, n] : {std::pair{"Bob", 1}, std::pair{"Ann", 1}, std::pair{"Cy", 2}})
        document.addCard(card({{"Name", PlistValue::text(QString::fromUtf8(name))}, {"N", PlistValue::integer(n)}}));
    document.insertColumn(document.makeColumn(u"Name"_qs, u"Name"_qs), -1);
    document.insertColumn(document.makeColumn(u"N"_qs, u"N"_qs), -1);
    // Turns the order Name, N into N, Name. The export has to follow the moved columns, not the
    // order in which they were inserted.
    document.moveColumn(1, 0);
    document.finishEvent();

    // N descending, ties by Name ascending: the rules as the document keeps them, no header
    // clicks made up on the way.
    DocumentExchange::addSortingRule(document, SortingRule{u"Name"_qs, true});
    // The rule added last is the main one. Name, added first, only decides among cards with equal
    // N, which gives Cy (2), then Ann and Bob (both 1).
    DocumentExchange::addSortingRule(document, SortingRule{u"N"_qs, false});
    ASSERT_TRUE(document.sorting());
    EXPECT_EQ(document.sorting()->sortingRules(), (QList<SortingRule>{{u"Name"_qs, true}, {u"N"_qs, false}}));
    EXPECT_EQ(document.headerSorting().lastClickedTableColumn(), nullptr);
    EXPECT_EQ(DocumentExchange::exportBytes(document, TableExport::Format::Text),
              QByteArray("N\tName\n2\tCy\t\n1\tAnn\t\n1\tBob\t\n"));
}

TEST(DocumentPasteboard, CopyAndPasteBetweenDocuments)
{
    RegisterDocument source;
    useFixedClock(source);
    for (int i = 0; i < 6; ++i)
        source.addCard(card({{"Name", PlistValue::text(u"card %1"_qs.arg(i))}, {"N", PlistValue::integer(i)}}));
    source.insertColumn(source.makeColumn(u"N"_qs, u"N"_qs), -1);
    source.insertColumn(source.makeColumn(u"Name"_qs, u"Name"_qs), -1);
    source.finishEvent();
    // An empty selection and a row past the end (99 of 6 rows) both give empty contents instead of
    // failing.
    EXPECT_TRUE(DocumentExchange::copyRows(source, {}).isEmpty());
    EXPECT_TRUE(DocumentExchange::copyRows(source, {99}).isEmpty());

    // The rows are passed as 5, 2 but copied in the order of the list. Fields follow the column
    // order N, Name, and unlike the text export there is no header line and no tab at the end of a
    // line.
    const PasteboardContents copied = DocumentExchange::copyRows(source, {5, 2});
    EXPECT_EQ(copied.text(Type::TabularText), u"2\tcard 2\n5\tcard 5\n"_qs); // row 2 first

    // No fixed clock is set on this document. A "Date added" stamped while pasting would differ
    // from kNow, so the comparison of the property lists below passes only if the copied date is
    // kept.
    RegisterDocument target;
    target.addCard(card({{"Old", PlistValue::text(u"o"_qs)}}));
    target.insertColumn(target.makeColumn(u"Old"_qs, u"Old"_qs), -1);
    target.finishEvent();
    target.undoManager().removeAllActions();
    DocumentExchange::addCardsFromPasteboard(target, copied);
    target.finishEvent();
    const QList<CardPtr> &cards = target.cardsRegister()->cards();
    ASSERT_EQ(cards.size(), 3);
    // Index 0 is the card the target had before. The pasted cards at 1 and 2 come from rows 2 and
    // 5 of the source.
    for (int i : {1, 2}) {
        const CardPtr &original = source.visibleCards().at(i == 1 ? 2 : 5);
        // The pointers must differ while the contents are equal: pasting makes new cards, so
        // editing one document cannot change the other.
        EXPECT_NE(cards[i], original);
        EXPECT_EQ(*cards[i]->propertyList(), *original->propertyList()); // "Date added" included
    }
    EXPECT_EQ(target.undoManager().undoActionName(), u"Add card"_qs);
    ASSERT_TRUE(target.undoManager().undo());
    EXPECT_EQ(target.cardsRegister()->count(), 1);

    // Pasting into the same document duplicates the cards and leaves the copied ones alone.
    DocumentExchange::addCardsFromPasteboard(source, copied);
    source.finishEvent();
    EXPECT_EQ(source.cardsRegister()->count(), 8);
    EXPECT_EQ(source.cardsRegister()->cards().at(2)->value(u"N"_qs), PlistValue::integer(2));
}

TEST(DocumentPasteboard, TextAndTrackListsIntoDocumentsWithoutColumns)
{
    RegisterDocument plain;
    useFixedClock(plain);
    PasteboardContents text;
    text.setText(Type::PlainText, u"one\ttwo\n\nthree\n"_qs);
    DocumentExchange::addCardsFromPasteboard(plain, text);
    plain.finishEvent();
    ASSERT_EQ(plain.cardsRegister()->count(), 2);
    // The text has three lines, but the blank one makes no card. Without columns there are no keys
    // to store "one", "two" and "three" under, so the two cards carry nothing but the date.
    for (const CardPtr &c : plain.cardsRegister()->cards())
        EXPECT_EQ(c->propertyList()->keys(), QStringList{u"Date added"_qs});
    EXPECT_EQ(keysOf(plain), QStringList{u"Date added"_qs});
    EXPECT_EQ(plain.undoManager().undoActionName(), u"Show column"_qs);

    // Builds the shape a track list has: a dictionary with "Tracks", which maps an id to the
    // dictionary of one track. Each track becomes a card, and its keys become columns.
    PlistDict tracks;
    for (int i = 0; i < 3; ++i) {
        PlistDict track;
        track.insert(u"Name"_qs, PlistValue::text(u"Song %1"_qs.arg(i)));
        track.insert(u"Play Count"_qs, PlistValue::integer(i));
        tracks.insert(QString::number(i), PlistValue::dict(track));
    }
    PlistDict library;
    library.insert(u"Tracks"_qs, PlistValue::dict(tracks));
    PasteboardContents music;
    music.setData(Type::TrackList, PlistXml::write(PlistValue::dict(library)));
    RegisterDocument songs;
    EXPECT_TRUE(DocumentExchange::canAcceptDrop(music));
    EXPECT_TRUE(DocumentExchange::acceptDrop(songs, music));
    songs.finishEvent();
    EXPECT_EQ(songs.cardsRegister()->count(), 3);
    EXPECT_EQ(keysOf(songs), (QStringList{u"Name"_qs, u"Play Count"_qs, u"Date added"_qs}));
    // Numbers from a property list keep their type. The play count stays an integer, whereas the
    // Age read from the tab-separated file becomes a real.
    EXPECT_TRUE(songs.cardsRegister()->cards().first()->value(u"Play Count"_qs).isInteger());

    // Nothing usable: no copy operation, no cards.
    PasteboardContents unknown;
    // An image is not a type that cards can be made from, so both the question and the drop itself
    // answer false.
    unknown.setMimeData(u"image/png", QByteArray("png"));
    EXPECT_FALSE(DocumentExchange::canAcceptDrop(unknown));
    EXPECT_FALSE(DocumentExchange::acceptDrop(songs, unknown));
    PasteboardContents broken;
    // The length is given because the data starts with a zero byte; without it the array would end
    // there and be empty. The 11 counts the two control bytes and the nine characters after them.
    broken.setData(Type::RegisterCards, QByteArray("\x00\x01 no plist", 11));
    DocumentExchange::addCardsFromPasteboard(songs, broken);
    songs.finishEvent();
    // Still the three songs: contents of a known type that cannot be read add no card.
    EXPECT_EQ(songs.cardsRegister()->count(), 3);
}

TEST(CommandLineFunctions, ImportThenExportThroughAFile)
{
    QTemporaryDir dir;
    QString error;
    const std::unique_ptr<RegisterDocument> imported =
        DocumentExchange::importTabSeparatedFile(kData + u"people.tsv"_qs, &error);
    ASSERT_TRUE(imported) << error.toStdString();
    // The function finishes its own event. A group left open would show here as a level above 0.
    EXPECT_EQ(imported->undoManager().groupingLevel(), 0);
    const QString path = dir.filePath(u"people.registers"_qs);
    ASSERT_TRUE(imported->writeToFile(path, &error)) << error.toStdString();
    // A file that cannot be read gives a null pointer together with a message, not an empty
    // document.
    EXPECT_FALSE(DocumentExchange::importTabSeparatedFile(dir.filePath(u"none.tsv"_qs), &error));
    EXPECT_FALSE(error.isEmpty());

    RegisterDocument document;
    ASSERT_TRUE(document.readFromFile(path, &error));
    // Together with Anna from the file, three of these cards share Age 42 and contain an "a":
    // Anna, Anne and Dora. Cleo and Bob do not, so the filter "a" drops them.
    for (const char *name : {"Cleo", "Anne", "Dora"})
        document.addCard(card({{"Name", PlistValue::text(QString::fromUtf8(name))}, {"Age", PlistValue::real(42)}}));
    document.finishEvent();
    // The last rule is the main one: Age descending, then Name ascending among equal ages.
    const QByteArray text = DocumentExchange::exportDocument(document, TableExport::Format::Text, u"a"_qs,
                                                             {{u"Name"_qs, true}, {u"Age"_qs, false}});
    // The comparison stops before Anne's date, which is the time of this run. Anna's date came
    // from the file and has survived saving and reading.
    EXPECT_TRUE(text.startsWith("Name\tAge\tDate added\nAnna\t42\t2001-02-03\t\nAnne\t42\t")) << text.constData();
    const QList<QByteArray> lines = text.split('\n');
    ASSERT_EQ(lines.size(), 5); // header, Anna, Anne, Dora, and the empty piece after the last LF
    EXPECT_TRUE(lines[3].startsWith("Dora\t42\t"));
    // The filter and rules given to exportDocument() are applied to the document itself, so its
    // main rule afterwards is the last one passed.
    EXPECT_EQ(document.mainSortingRule(), (SortingRule{u"Age"_qs, false}));
}

// The search texts made on worker threads, and the sort keys kept per column, against a plain
// filter and a fresh sort of the register as it is after every change: an edit, its undo, an
// import, a paste and a deleted card, first while the texts are only half made (a keystroke
// then searches the cards directly), then after they were taken over.
TEST(DocumentSearchAndSort, ChangesDuringAndAfterTheBackgroundTextsShowTheRightCards)
{
    // Mixed case, a name inside another name and letters outside ASCII make the prepared search
    // texts and the direct search prove that they match text alike.
    static const char *const names[] = {"Smith", "smyth", "Blacksmith", "Jones", "M\u00fcller", "Stra\u00dfer"};
    RegisterDocument doc;
    // The setup is kept out of the undo history, so that the undo among the steps below meets the
    // edit and not the 50000 added cards.
    doc.undoManager().disableUndoRegistration();
    doc.insertColumn(doc.makeColumn(QStringLiteral("Name"), QStringLiteral("Name")), -1);
    doc.insertColumn(doc.makeColumn(QStringLiteral("City"), QStringLiteral("City")), -1);
    QList<CardPtr> cards;
    for (int i = 0; i < 50000; ++i) {
        PlistDict d;
        // As 7 leaves 1 when divided by 6, the name is simply names[i % 6]: card 6 is Smith6 and
        // card 30001 is smyth30001. The number makes each name unique. Every fifth card is in
        // Basel, the others in Bern.
        d.append(QStringLiteral("Name"), PlistValue::text(QString::fromUtf8(names[(i * 7) % 6]) + QString::number(i)));
        d.append(QStringLiteral("City"), PlistValue::text(i % 5 ? QStringLiteral("Bern") : QStringLiteral("Basel")));
        cards.append(RegisterCard::createWithProperties(std::move(d)));
    }
    doc.addCards(cards);
    doc.undoManager().enableUndoRegistration();
    doc.finishEvent();
    doc.undoManager().removeAllActions();
    const ColumnPtr name = doc.columns().first();

    // Works out the right answer the slow way, from the register, the filter text and the sorting
    // rules as they are at the call. It uses neither the prepared texts nor the kept sort keys, so
    // a stale one shows up as a difference.
    auto expected = [&] {
        CardFilter plain(keysOf(doc), RegisterDocument::filterWords(doc.filterText()), std::nullopt, std::nullopt);
        QList<CardPtr> passed;
        for (const CardPtr &c : doc.cardsRegister()->cards()) {
            if (plain.passes(c))
                passed.append(c);
        }
        // Without a sorting the visible list has to follow the order of the register.
        if (!doc.sorting())
            return passed;
        RegisterSorting fresh(doc.sorting()->collationLocale());
        // The rules are added in the order the document keeps them, because the last one is the
        // main one; another order would give another sorting.
        for (const SortingRule &rule : doc.sorting()->sortingRules())
            fresh.addKey(rule.key, rule.ascending);
        return fresh.sortCards(passed);
    };
    auto type = [&](const char *filter) {
        doc.setFilterText(QString::fromUtf8(filter));
        doc.finishEvent();
    };
    auto paste = [&](const QList<CardPtr> &pasted) {
        DocumentExchange::addCardsFromPasteboard(doc, CardTransfer::contentsForCards(pasted, keysOf(doc)));
        doc.finishEvent();
    };
    // The change is a function because the same steps run three times, on different states of the
    // search texts. The document is not reset in between, so each round starts from what the one
    // before left.
    struct Step
    {
        const char *what;
        std::function<void()> change;
    };
    const CardPtr edited = cards.at(30001); // in a later run of cards than the first
    const Step steps[] = {
        {"first keystroke", [&] { type("s"); }},
        {"narrowing", [&] { type("smi"); }},
        {"a value edited to hide the card",
         [&] {
             doc.setValue(PlistValue::text(QStringLiteral("Zed")), QStringLiteral("Name"), edited);
             doc.finishEvent();
         }},
        {"a fresh word finds the edited value", [&] { type("zed"); }},
        {"the edit undone",
         [&] {
             // Brings back the old name after the search for "zed" has been made, so whatever was
             // remembered for the edited text has to be dropped again.
             doc.undoManager().undo();
             doc.finishEvent();
         }},
        {"searched again", [&] { type("smith3000"); }},
        {"an import",
         [&] {
             // The filter is "smith3000" at this point, so of these rows only SMITH30009 shows, in
             // spite of its capitals. ASSERT_TRUE is allowed here because the lambda returns
             // nothing; a failure leaves the lambda, not the test.
             ASSERT_TRUE(DocumentExchange::addCardsFromTabulatedString(
                 doc, u"Zedsmith\tBasel\nJones\tSmithton\nSMITH30009\tBern\n", keysOf(doc)));
             doc.finishEvent();
         }},
        {"sorted by name",
         [&] {
             // The steps need not know which direction the clicks lead to, as expected() reads the
             // rules from the document.
             doc.didClickTableColumn(name);
             doc.didClickTableColumn(name);
             doc.finishEvent();
         }},
        {"a paste",
         [&] {
             // The new card passes the filter "smith3000" and so has to be put in its place in a
             // list that is already sorted.
             paste({test::card({{"Name", test::text("Smith30000b")}, {"City", test::text("Zug")}})});
         }},
        {"a sorted value edited",
         [&] {
             // The new name still contains "smith3000", so the card stays visible but its place
             // changes from S to A. A sort key kept from the old name would leave it where it was.
             doc.setValue(PlistValue::text(QStringLiteral("Aaron smith3000")), QStringLiteral("Name"), cards.at(3000));
             doc.finishEvent();
         }},
        {"reversed",
         [&] {
             doc.didClickTableColumn(name);
             doc.finishEvent();
         }},
        {"a card deleted",
         [&] {
             // Smith30000 passes the current filter, so it has to vanish from the visible list as
             // well as from the register.
             doc.deleteCard(cards.at(30000));
             doc.finishEvent();
         }},
        {"back to every card", [&] { type(""); }},
        {"by city, then name again",
         [&] {
             // Sorts by city before the name is clicked again. The city of a card is changed
             // between the clicks, while a sorting that uses that column is in force, so its kept
             // key must be renewed.
             doc.didClickTableColumn(doc.columns().last());
             doc.didClickTableColumn(doc.columns().last());
             // Smith6 of Bern moves to Basel: found by the next search.
             doc.setValue(PlistValue::text(QStringLiteral("Basel")), QStringLiteral("City"), cards.at(6));
             doc.didClickTableColumn(name);
             doc.finishEvent();
         }},
        {"searched in the sorted list", [&] { type("basel smith"); }},
    };

    // Only the first run of cards gets its texts until the limit is lifted.
    SearchIndexBuild::limitPartsForTesting(1);
    doc.prepareSearchIndexInBackground();
    doc.cardsChanged();
    (void)doc.visibleCards();
    // Each step is compared at once, so the trace names the change that first went wrong. In this
    // round the texts of the later runs are not there yet and those cards are searched directly.
    for (const Step &step : steps) {
        SCOPED_TRACE(std::string("halfway: ") + step.what);
        step.change();
        EXPECT_EQ(doc.visibleCards(), expected());
    }
    // The limit belongs to the class, not to this document. Left at 1, it would keep the builds
    // below from getting past the first run.
    SearchIndexBuild::limitPartsForTesting(std::numeric_limits<qsizetype>::max());

    // Made anew, and halfway through joining the runs: the first run's texts are searched in
    // the joined text (its own copy is gone), the others in their own.
    {
        // The limit is lifted in a destructor because the ASSERT lines below return from the test
        // when they fail; otherwise the limit would stay on for later tests.
        struct JoinLimit
        {
            JoinLimit() { SearchIndexBuild::limitJoinsForTesting(1); }
            ~JoinLimit() { SearchIndexBuild::limitJoinsForTesting(std::numeric_limits<qsizetype>::max()); }
        } limit;
        // The counter goes on over several builds, so the wait looks for a change from this value,
        // not for a value above 0.
        const qsizetype joinedBefore = SearchIndexBuild::partsJoinedForTesting();
        doc.prepareSearchIndexInBackground();
        (void)doc.visibleCards();
        // The joining happens on another thread, so the test polls: up to 20000 waits of a
        // millisecond, about 20 seconds at least, before the check below reports that nothing was
        // joined.
        for (int i = 0; i < 20000 && SearchIndexBuild::partsJoinedForTesting() == joinedBefore; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GT(SearchIndexBuild::partsJoinedForTesting(), joinedBefore);
        // Makes sure that the steps really run halfway. Had the preparation finished already, they
        // would only repeat the round that follows.
        ASSERT_TRUE(doc.isPreparingSearchIndex());
        for (const Step &step : steps) {
            SCOPED_TRACE(std::string("joining: ") + step.what);
            step.change();
            EXPECT_EQ(doc.visibleCards(), expected());
        }
    }
    // The edit made while the texts were made must not come back with them.
    doc.prepareSearchIndex();
    // The join limit ended with the block above, so the texts could be completed. The register has
    // grown by the rows imported and pasted in the earlier rounds, and the steps now run against
    // the finished texts.
    for (const Step &step : steps) {
        SCOPED_TRACE(std::string("taken over: ") + step.what);
        step.change();
        EXPECT_EQ(doc.visibleCards(), expected());
    }
}
