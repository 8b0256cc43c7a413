// The document file: reading with every tolerance, writing every key, protected card lists,
// atomic saving, and files written by Python's plistlib.

#include "documenttestsupport.h"
#include "model/bzip2codec.h"
#include "model/plistxml.h"

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace registers;
using registers::test::card;
using registers::test::fill;
using registers::test::LogCapture;
using registers::test::text;

namespace {

// Wraps one XML fragment in the header and root element of a property list, so that a test spells
// out only the part it is about. The body is a C string and ends at its first null byte.
QByteArray plist(const char *body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">")
        + body + "</plist>\n";
}

// A file that cannot be opened gives an empty array, so comparing the result with known contents
// fails cleanly instead of stopping the test.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces whatever the file held and succeeds only if every byte was accepted. The file is closed
// on return, which flushes the buffer before a caller reads the path again.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// What one column must look like after reading. An empty fontName and a fontSize of 0 mean that
// the file gave none. The format is compared with the column's saved record, since that is where
// the number is visible.
struct ColumnExpectation
{
    const char *identifier;
    const char *title;
    double width; // negative: fitted to the title
    int format;
    const char *fontName;
    double fontSize;
};

// One row of the reading table. A null body stands for bytes that are not XML at all. ascending
// counts only when sortKey is given, and logLines is the exact number of lines the read may log,
// so an unexpected warning fails the case too.
struct ReadCase
{
    const char *name;
    const char *body;
    std::vector<ColumnExpectation> columns;
    const char *syncKey; // nullptr: none
    const char *sortKey; // nullptr: no sorting
    bool ascending;
    qsizetype cards;
    RegisterDocument::CardListState state;
    int logLines;
};

// A key with its value and no dictionary around it, so that tests can place it in a top level of
// their own, alone or after other keys.
const char *const twoCards = "<key>cardsRegister</key><dict><key>cards</key><array>"
                             "<dict><key>Name</key><string>Ann</string></dict>"
                             "<dict><key>Name</key><string>Bob</string></dict></array></dict>";

TEST(DocumentFile, ReadingToleratesMissingAndWrongValues)
{
    using State = RegisterDocument::CardListState;
    // The table below keeps only the pointer from c_str(), so this string has to be a named
    // variable that outlives the loop; a temporary would leave that pointer dangling.
    const std::string withCards = std::string("<dict>") + twoCards + "</dict>";
    // The cases separate damage from oddity. A wrong type in one field costs only that field and
    // leaves the state at Read. Bytes that are not a property list, a top level that is not a
    // dictionary or a packed card list that fails to unpack make it Unreadable.
    const ReadCase cases[] = {
        {"empty top level", "<dict/>", {}, nullptr, nullptr, true, 0, State::Read, 0},
        {"not a property list", nullptr, {}, nullptr, nullptr, true, 0, State::Unreadable, 1},
        {"top level is an array",
         "<array><string>x</string></array>",
         {},
         nullptr,
         nullptr,
         true,
         0,
         State::Unreadable,
         0},
        {"only an identifier",
         "<dict><key>columns</key><array><dict><key>identifier</key><string>Name</string></dict></array></dict>",
         {{"Name", "Name", -1, 0, "", 0}},
         nullptr,
         nullptr,
         true,
         0,
         State::Read,
         0},
        {"every field",
         "<dict><key>columns</key><array><dict><key>identifier</key><string>Price</string>"
         "<key>title</key><string>Cost</string><key>width</key><integer>120</integer>"
         "<key>format</key><integer>2</integer><key>fontname</key><string>Courier</string>"
         "<key>fontsize</key><real>9</real></dict></array></dict>",
         {{"Price", "Cost", 120, 2, "Courier", 9}},
         nullptr,
         nullptr,
         true,
         0,
         State::Read,
         0},
        {"widths are kept within 30 to 400",
         "<dict><key>columns</key><array>"
         "<dict><key>identifier</key><string>A</string><key>width</key><integer>10</integer></dict>"
         "<dict><key>identifier</key><string>B</string><key>width</key><integer>1000</integer></dict>"
         "<dict><key>identifier</key><string>C</string><key>width</key><real>120.7</real></dict>"
         "<dict><key>identifier</key><string>D</string><key>width</key><string>wide</string></dict>"
         "</array></dict>",
         {{"A", "A", 30, 0, "", 0}, {"B", "B", 400, 0, "", 0}, {"C", "C", 120, 0, "", 0}, {"D", "D", 30, 0, "", 0}},
         nullptr,
         nullptr,
         true,
         0,
         State::Read,
         0},
        {"records without a usable identifier are skipped",
         "<dict><key>columns</key><array><dict><key>title</key><string>T</string></dict>"
         "<dict><key>identifier</key><integer>3</integer></dict><string>not a record</string>"
         "<dict><key>identifier</key><string></string></dict></array></dict>",
         {{"", "", -1, 0, "", 0}},
         nullptr,
         nullptr,
         true,
         0,
         State::Read,
         0},
        {"kinds outside 0 to 8 and of the wrong type read as text",
         "<dict><key>columns</key><array>"
         "<dict><key>identifier</key><string>A</string><key>format</key><integer>9</integer></dict>"
         "<dict><key>identifier</key><string>B</string><key>format</key><integer>-1</integer></dict>"
         "<dict><key>identifier</key><string>C</string><key>format</key><date>2020-01-01T00:00:00Z</date></dict>"
         "<dict><key>identifier</key><string>D</string><key>format</key><real>1</real>"
         "<key>title</key><integer>5</integer><key>fontname</key><string>Mono</string></dict>"
         "</array></dict>",
         {{"A", "A", -1, 0, "", 0}, {"B", "B", -1, 0, "", 0}, {"C", "C", -1, 0, "", 0}, {"D", "D", -1, 1, "Mono", 0}},
         nullptr,
         nullptr,
         true,
         0,
         State::Read,
         0},
        {"columns that are not an array",
         "<dict><key>columns</key><dict/></dict>",
         {},
         nullptr,
         nullptr,
         true,
         0,
         State::Read,
         0},
        {"a text key and a descending main rule",
         "<dict><key>syncKey</key><string>Customer</string><key>mainSortingKey</key>"
         "<array><string>Name</string><false/></array></dict>",
         {},
         "Customer",
         "Name",
         false,
         0,
         State::Read,
         0},
        {"a key that is not text, a main rule of one element",
         "<dict><key>syncKey</key><integer>4</integer><key>mainSortingKey</key><array><string>Name</string></array></"
         "dict>",
         {},
         nullptr,
         nullptr,
         true,
         0,
         State::Read,
         0},
        {"a main rule that is text, or whose key is not text",
         "<dict><key>mainSortingKey</key><string>Name</string></dict>",
         {},
         nullptr,
         nullptr,
         true,
         0,
         State::Read,
         0},
        {"a main rule with a number key",
         "<dict><key>mainSortingKey</key><array><integer>1</integer><true/></array></dict>",
         {},
         nullptr,
         nullptr,
         true,
         0,
         State::Read,
         0},
        {"a main rule with an integer direction and more elements",
         "<dict><key>mainSortingKey</key><array><string>N</string><integer>1</integer><string>x</string></array></"
         "dict>",
         {},
         nullptr,
         "N",
         true,
         0,
         State::Read,
         0},
        {"cards", withCards.c_str(), {}, nullptr, nullptr, true, 2, State::Read, 0},
        {"a card list that is not a dictionary",
         "<dict><key>cardsRegister</key><string>x</string></dict>",
         {},
         nullptr,
         nullptr,
         true,
         0,
         State::Read,
         0},
        {"cards that are not dictionaries",
         "<dict><key>cardsRegister</key><dict><key>cards</key><array><dict/><string>x</string><integer>1</integer>"
         "</array></dict></dict>",
         {},
         nullptr,
         nullptr,
         true,
         3,
         State::Read,
         0},
        {"a compressed card list that cannot be read",
         "<dict><key>cardsRegister</key><dict><key>cardsCompression</key><string>bzip</string>"
         "<key>uncompressedSize</key><integer>100</integer><key>cards</key><data>QUJD</data></dict></dict>",
         {},
         nullptr,
         nullptr,
         true,
         0,
         State::Unreadable,
         1},
        {"a protected card list waits for its password",
         "<dict><key>cardsRegister</key><dict><key>encryption</key><string>Tavel1</string></dict></dict>",
         {},
         nullptr,
         nullptr,
         true,
         0,
         State::Protected,
         0},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Has to exist before the document reads, since it collects the lines logged while it is
        // alive. Each case gets its own, so the counts do not add up across cases.
        LogCapture log;
        RegisterDocument doc;
        const QByteArray bytes = c.body ? plist(c.body) : QByteArray("this is not XML <<<");
        // Loading returns true even for the unreadable cases. Whether the cards were understood is
        // told by cardListState(), so a caller must not take the return value for that.
        EXPECT_TRUE(doc.loadDataRepresentation(bytes));
        // An assertion and not an expectation, because the loop below indexes the columns by
        // position and would run past the end if one were missing.
        ASSERT_EQ(doc.columns().size(), qsizetype(c.columns.size()));
        for (size_t i = 0; i < c.columns.size(); ++i) {
            const ColumnExpectation &e = c.columns[i];
            const Column &column = *doc.columns().at(qsizetype(i));
            EXPECT_EQ(column.identifier(), QString::fromUtf8(e.identifier));
            EXPECT_EQ(column.title(), QString::fromUtf8(e.title));
            // A missing width is fitted to the title, while a given one is cut to a whole number
            // and kept in range: 10 becomes 30, 1000 becomes 400 and 120.7 becomes 120. A width
            // that is text counts as given and ends at 30.
            EXPECT_EQ(column.width(), e.width < 0 ? doc.headerFitWidth(column.title()) : e.width);
            // Kinds out of range or of the wrong type come back as 0: 9, -1 and a date all do. A
            // real number is accepted, so 1.0 gives kind 1.
            EXPECT_EQ(doc.columnRecords().at(qsizetype(i)).toDict().value(QStringLiteral("format")).toInteger(),
                      e.format);
            EXPECT_EQ(column.fontName(), QString::fromUtf8(e.fontName));
            EXPECT_EQ(column.fontSize(), e.fontSize);
            EXPECT_TRUE(column.isEditable());
        }
        // A key of the wrong type gives no key at all, not an empty one; the comparison of
        // optionals tells the two apart.
        EXPECT_EQ(doc.syncKey(), c.syncKey ? std::optional<QString>(QString::fromUtf8(c.syncKey)) : std::nullopt);
        const std::optional<SortingRule> rule = doc.mainSortingRule();
        // A rule needs a text key and a direction: an array holding only Name gives none. The
        // direction may be an integer, where 1 means ascending, and elements after the second are
        // ignored.
        ASSERT_EQ(rule.has_value(), c.sortKey != nullptr);
        if (rule) {
            EXPECT_EQ(rule->key, QString::fromUtf8(c.sortKey));
            EXPECT_EQ(rule->ascending, c.ascending);
        }
        // Entries that are not dictionaries still count as cards: a dictionary, a text and a
        // number in the array make three.
        EXPECT_EQ(doc.cardsRegister()->count(), c.cards);
        EXPECT_EQ(doc.cardListState(), c.state);
        EXPECT_EQ(log.lines.size(), c.logLines) << log.lines.join(QLatin1Char('\n')).toStdString();
        if (!c.body) {
            EXPECT_TRUE(log.lines.value(0).startsWith(QLatin1String("Error when reading register: ")));
            EXPECT_FALSE(doc.readErrorString().isEmpty());
        }
        // Reading is never an edit, not even when widths or kinds had to be corrected on the way
        // in. Otherwise merely opening such a file would lead to a question about saving.
        EXPECT_FALSE(doc.isEdited());
    }
}

TEST(DocumentFile, WritingGivesEveryKeyAndReadingItBackGivesTheSameDocument)
{
    RegisterDocument doc;
    const CardPtr ann = card({{"Name", text("Ann")}, {"Born", PlistValue::date(PlistDate{0})}});
    fill(doc, {QStringLiteral("Name"), QStringLiteral("Born")}, {ann});
    doc.setColumnFont(doc.columns().at(0), QStringLiteral("Courier"), 9.5);
    // The fraction is there on purpose: the record written further down must say 77, which shows
    // that the width is cut and not rounded to 78.
    doc.setColumnWidth(doc.columns().at(1), 77.9);
    // The last argument, -1, puts the column at the end, so its record is the third one in the
    // file.
    doc.newColumn(QStringLiteral("Price"), QStringLiteral("Cost"), 3, -1);
    doc.setSyncKey(QStringLiteral("Name"));
    // Three clicks on the same header leave Name as the main rule with a descending direction,
    // which the file must show as the array of Name and false.
    doc.didClickTableColumn(doc.columns().at(0));
    doc.didClickTableColumn(doc.columns().at(0));
    doc.didClickTableColumn(doc.columns().at(0));
    doc.setWindowFrame(QRect(120, 300, 640, 480));
    doc.finishEvent();

    QString error;
    const std::optional<QByteArray> bytes = doc.dataRepresentation(&error);
    ASSERT_TRUE(bytes) << error.toStdString();
    const PlistValue file = PlistXml::read(*bytes).value;
    ASSERT_TRUE(file.isDict());
    const PlistDict &top = file.toDict();
    // The lists are compared in order, so this fixes the sequence in which the top-level keys are
    // written as well as their presence.
    EXPECT_EQ(
        top.keys(),
        (QStringList{QStringLiteral("Version"), QStringLiteral("columns"), QStringLiteral("cardsRegister"),
                     QStringLiteral("windowFrame"), QStringLiteral("syncKey"), QStringLiteral("mainSortingKey")}));
    // The version is written from a float widened to double, which is slightly more than 1.2.
    // Comparing with the plain double 1.2 would fail.
    EXPECT_EQ(top.value(QStringLiteral("Version")), PlistValue::real(double(1.2f)));
    // The frame is stored as text with the origin first and the size second, so the rectangle at
    // 120, 300 with a size of 640 by 480 gives this string.
    EXPECT_EQ(top.value(QStringLiteral("windowFrame")), text("{{120, 300}, {640, 480}}"));
    EXPECT_EQ(top.value(QStringLiteral("syncKey")), text("Name"));
    EXPECT_EQ(top.value(QStringLiteral("mainSortingKey")),
              PlistValue::array({text("Name"), PlistValue::boolean(false)}));
    const PlistArray &records = top.value(QStringLiteral("columns")).toArray();
    ASSERT_EQ(records.size(), 3);
    // The whole expected record for a column with a font. Font name and size are written only when
    // a font was set, which is why the second record is checked for having no fontname.
    PlistDict first;
    first.append(QStringLiteral("identifier"), text("Name"));
    first.append(QStringLiteral("width"), PlistValue::integer(qint64(doc.columns().at(0)->width())));
    first.append(QStringLiteral("title"), text("Name"));
    first.append(QStringLiteral("format"), PlistValue::integer(0));
    first.append(QStringLiteral("fontname"), text("Courier"));
    first.append(QStringLiteral("fontsize"), PlistValue::real(9.5));
    EXPECT_EQ(records.at(0), PlistValue::dict(first));
    EXPECT_EQ(records.at(1).toDict().value(QStringLiteral("width")), PlistValue::integer(77)) << "truncated";
    EXPECT_FALSE(records.at(1).toDict().contains(QStringLiteral("fontname")));
    EXPECT_EQ(records.at(2).toDict().value(QStringLiteral("format")), PlistValue::integer(3));
    EXPECT_EQ(records.at(2).toDict().value(QStringLiteral("title")), text("Cost"));
    EXPECT_EQ(top.value(QStringLiteral("cardsRegister")).toDict().value(QStringLiteral("cards")).toArray().size(), 1);

    RegisterDocument reread;
    reread.loadDataRepresentation(*bytes);
    EXPECT_EQ(reread.columnRecords(), doc.columnRecords());
    EXPECT_EQ(reread.syncKey(), doc.syncKey());
    EXPECT_EQ(reread.mainSortingRule(), doc.mainSortingRule());
    EXPECT_EQ(reread.windowFrame(), QStringLiteral("{{120, 300}, {640, 480}}"));
    ASSERT_EQ(reread.cardsRegister()->count(), 1);
    // Reading makes new card objects, so the two property lists are compared by value, not by
    // pointer.
    EXPECT_EQ(*reread.cardsRegister()->cards().at(0)->propertyList(), *ann->propertyList());

    // An empty key and no sorting leave their keys out.
    RegisterDocument plain;
    plain.setSyncKey(QString());
    const PlistDict plainTop = PlistXml::read(*plain.dataRepresentation()).value.toDict();
    EXPECT_FALSE(plainTop.contains(QStringLiteral("syncKey")));
    EXPECT_FALSE(plainTop.contains(QStringLiteral("mainSortingKey")));
    // Unlike the key and the sorting rule, columns and windowFrame are written even when nothing
    // was set, the columns as an empty array.
    EXPECT_EQ(plainTop.value(QStringLiteral("columns")), PlistValue::array({}));
    EXPECT_TRUE(plainTop.contains(QStringLiteral("windowFrame")));
}

TEST(DocumentFile, ANewSynchronizationKeyIsAnEditThatIsSavedAndUndone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orders.register"));
    RegisterDocument doc;
    fill(doc, {QStringLiteral("Customer")}, {card({{"Customer", text("Smith")}})});
    ASSERT_TRUE(doc.writeToFile(path));
    ASSERT_FALSE(doc.isEdited());

    // Nothing and the empty text both follow no one: no change.
    doc.setSyncKey(QString());
    doc.finishEvent();
    EXPECT_FALSE(doc.isEdited());
    EXPECT_FALSE(doc.undoManager().canUndo());

    doc.setSyncKey(QStringLiteral("Customer"));
    doc.finishEvent();
    EXPECT_TRUE(doc.isEdited());
    EXPECT_EQ(doc.undoManager().undoActionName(), QStringLiteral("Change synchronization key"));
    // Saving makes the current state the clean one but keeps the undo steps. The part below
    // depends on that, because it undoes back past this save.
    ASSERT_TRUE(doc.writeToFile(path));
    EXPECT_FALSE(doc.isEdited());
    {
        RegisterDocument reread;
        ASSERT_TRUE(reread.readFromFile(path));
        EXPECT_EQ(reread.syncKey(), std::optional<QString>(QStringLiteral("Customer")));
        EXPECT_FALSE(reread.isEdited()) << "a key read from the file is no edit";
        EXPECT_FALSE(reread.undoManager().canUndo());
    }

    // Undo goes back to the key before, past the save; redo brings the new one again.
    doc.setSyncKey(QStringLiteral("Name"));
    doc.finishEvent();
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.syncKey(), std::optional<QString>(QStringLiteral("Customer")));
    // One undo leads back to Customer, the state that was saved, so the document counts as
    // unedited again.
    EXPECT_FALSE(doc.isEdited());
    ASSERT_TRUE(doc.undo());
    // The second undo goes behind the save. No key and an empty key are both accepted here, since
    // both mean that none is set. The file still holds Customer, so the document is edited until
    // the redo returns to it.
    EXPECT_FALSE(doc.syncKey() && !doc.syncKey()->isEmpty());
    EXPECT_TRUE(doc.isEdited());
    EXPECT_EQ(doc.undoManager().redoActionName(), QStringLiteral("Change synchronization key"));
    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(doc.syncKey(), std::optional<QString>(QStringLiteral("Customer")));
    EXPECT_FALSE(doc.isEdited());
}

// A save worker makes the bytes from a snapshot while the user goes on editing: nothing done
// to the document after the snapshot may reach the file, and the snapshot must not disturb the
// document (its password wiped with the snapshot's copy).
TEST(DocumentFile, ASaveSnapshotKeepsTheDocumentAsItWasWhenTaken)
{
    // Runs once plain and once with a password and compression, since only the protected form
    // makes the snapshot carry a password of its own.
    for (const bool protectedForm : {false, true}) {
        SCOPED_TRACE(protectedForm ? "protected" : "plain");
        RegisterDocument doc;
        const CardPtr ann = card({{"Name", text("Ann")}, {"City", text("Oslo")}});
        const CardPtr bob = card({{"Name", text("Bob")}});
        fill(doc, {QStringLiteral("Name"), QStringLiteral("City")}, {ann, bob});
        doc.addSortingRule(QStringLiteral("Name"), true);
        doc.setSyncKey(QStringLiteral("City"));
        doc.setWindowFrame(QRect(1, 2, 300, 400));
        if (protectedForm) {
            doc.setPassword(QStringLiteral("s3cret"));
            doc.setShouldCompressWhenSaving(true);
        }
        doc.finishEvent();
        // The state the file must show later, taken before the snapshot so that none of the edits
        // below can get into it.
        const PlistValue before = *doc.documentPropertyList();

        std::optional<SaveSnapshot> snapshot = doc.saveSnapshot();
        // The edits touch every part that is saved: values changed, cleared and added, a card, a
        // column's title and width, the sorting, the synchronization key, the frame and the
        // password. A part that the snapshot shared with the document would show up in the bytes.
        doc.setValue(text("Bergen"), QStringLiteral("City"), ann);
        doc.setValue(PlistValue(), QStringLiteral("Name"), bob);
        doc.setValue(text("new key"), QStringLiteral("Note"), bob);
        doc.addCard(card({{"Name", text("Cid")}}));
        doc.setColumnTitle(doc.columns().at(0), QStringLiteral("Who"));
        doc.setColumnWidth(doc.columns().at(1), 222);
        doc.addSortingRule(QStringLiteral("City"), false);
        doc.setSyncKey(QStringLiteral("Name"));
        doc.setWindowFrame(QRect(9, 9, 9, 9));
        doc.setPassword(QStringLiteral("other"));
        doc.finishEvent();

        QString error;
        // The bytes are made only now, after the edits, just as a save worker would be running
        // behind the user.
        const std::optional<QByteArray> bytes = snapshot->fileData(&error);
        ASSERT_TRUE(bytes) << error.toStdString();
        // Destroys the first snapshot while the document lives on, and the next line makes another
        // and drops it at once. The password must survive both, so the document and its snapshots
        // cannot share one buffer that gets wiped.
        snapshot.reset();
        (void)doc.saveSnapshot();
        EXPECT_EQ(doc.password(), std::optional<QString>(QStringLiteral("other")));
        EXPECT_EQ(ann->value(QStringLiteral("City")), text("Bergen"));

        RegisterDocument reread;
        reread.loadDataRepresentation(*bytes);
        if (protectedForm) {
            // The file opens with the password that was set when the snapshot was taken, not with
            // the later one, so the password is part of the snapshot too.
            ASSERT_TRUE(reread.openProtectedCards(QStringLiteral("s3cret")));
        }
        const PlistValue after = *reread.documentPropertyList();
        EXPECT_EQ(after.toDict().value(QStringLiteral("columns")), before.toDict().value(QStringLiteral("columns")));
        EXPECT_EQ(after.toDict().value(QStringLiteral("syncKey")), text("City"));
        EXPECT_EQ(after.toDict().value(QStringLiteral("mainSortingKey")),
                  PlistValue::array({text("Name"), PlistValue::boolean(true)}));
        EXPECT_EQ(after.toDict().value(QStringLiteral("windowFrame")), text("{{1, 2}, {300, 400}}"));
        ASSERT_EQ(reread.cardsRegister()->count(), 2);
        EXPECT_EQ(reread.cardsRegister()->cards().at(0)->value(QStringLiteral("City")), text("Oslo"));
        EXPECT_EQ(reread.cardsRegister()->cards().at(1)->value(QStringLiteral("Name")), text("Bob"));
        // The key Note was added after the snapshot, so the card in the file must lack it
        // altogether, not hold it with an empty value.
        EXPECT_FALSE(reread.cardsRegister()->cards().at(1)->findValue(QStringLiteral("Note")));
    }
}

// A snapshot of cards that were only counted refuses to make data, as the document does.
TEST(DocumentFile, ASnapshotOfCountedCardsMakesNoData)
{
    RegisterDocument source;
    fill(source, {QStringLiteral("Name")}, {card({{"Name", text("Ann")}})});
    RegisterDocument counted;
    RegisterDocument::LoadOptions options;
    // Only the number of cards is kept, so data made from this document would hold none of them.
    // The snapshot has to refuse just as the document does, and give a reason.
    options.countCardsOnly = true;
    counted.loadDataRepresentation(*source.dataRepresentation(), options);
    ASSERT_EQ(counted.cardListState(), RegisterDocument::CardListState::Counted);
    QString error;
    EXPECT_FALSE(counted.saveSnapshot().fileData(&error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(DocumentFile, AProtectedFileOpensWithItsPasswordAndStaysProtected)
{
    // One password has a letter outside ASCII, and the other is empty. An empty password still
    // protects the cards and is not the same as having no password.
    for (const QString &password : {QStringLiteral("s3cret ü"), QString()}) {
        SCOPED_TRACE(password.toStdString());
        RegisterDocument original;
        fill(original, {QStringLiteral("Name")}, {card({{"Name", text("Ann")}})});
        original.setPassword(password);
        original.setShouldCompressWhenSaving(true);
        const QByteArray bytes = *original.dataRepresentation();

        RegisterDocument doc;
        doc.loadDataRepresentation(bytes);
        EXPECT_TRUE(doc.hasProtectedCards());
        EXPECT_EQ(doc.storageForm(), RegisterDocument::StorageForm::Protected);
        // The cards are encrypted but the columns are not, so the document can show its table
        // layout before the password is known.
        EXPECT_EQ(doc.cardsRegister()->count(), 0);
        EXPECT_EQ(doc.columns().size(), 1) << "the columns come at once";
        // A wrong password leaves everything as it was: no password is remembered and the cards
        // are still waiting, so another attempt can follow on the same document.
        EXPECT_FALSE(doc.openProtectedCards(QStringLiteral("wrong")));
        EXPECT_FALSE(doc.password());
        EXPECT_TRUE(doc.hasProtectedCards());
        ASSERT_TRUE(doc.openProtectedCards(password));
        EXPECT_FALSE(doc.hasProtectedCards());
        EXPECT_EQ(doc.password(), password);
        ASSERT_EQ(doc.cardsRegister()->count(), 1);
        EXPECT_EQ(doc.visibleCards().size(), 1);
        // Opening the cards fills the register but is no edit, so a document that was only looked
        // at closes without a question.
        EXPECT_FALSE(doc.isEdited());

        // The password was given only to open the file and never set again. Writing must reuse it,
        // or a protected file would be saved in the open.
        const PlistValue saved = PlistXml::read(*doc.dataRepresentation()).value;
        EXPECT_TRUE(Register::propertyListIsPasswordProtected(saved.toDict().value(QStringLiteral("cardsRegister"))));
    }
}

TEST(DocumentFile, SavingIsAtomicAndAFailedSaveLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.registers"));
    RegisterDocument doc;
    fill(doc, {QStringLiteral("Name")}, {card({{"Name", text("Ann")}})});
    ASSERT_TRUE(doc.writeToFile(path));
    const QByteArray before = readAll(path);
    EXPECT_EQ(doc.fileName(), path);

    // A text that XML cannot carry makes the serializer fail: nothing is written.
    doc.setValue(PlistValue::text(QStringLiteral("bell \a")), QStringLiteral("Name"),
                 doc.cardsRegister()->cards().at(0));
    LogCapture log;
    QString error;
    EXPECT_FALSE(doc.writeToFile(path, &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_EQ(log.lines.size(), 1);
    // The failure is reported twice, once through the error string for the caller and once as a
    // single log line with this prefix.
    EXPECT_TRUE(log.lines.at(0).startsWith(QLatin1String("Error when saving register: ")));
    EXPECT_EQ(readAll(path), before);
    EXPECT_TRUE(doc.isEdited());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("r.registers")})
        << "no temporary file is left";

    // A folder that does not exist: a reason, and no file.
    doc.undoManager().undo();
    // The undo just above took the unwritable character out again, so only the missing folder can
    // make the next save fail. The error is emptied because the text of the first failure would
    // otherwise satisfy the check below.
    error.clear();
    EXPECT_FALSE(doc.writeToFile(dir.filePath(QStringLiteral("missing/r.registers")), &error));
    EXPECT_FALSE(error.isEmpty());
    // A failed save must not rename the document; the next plain save still has to go to the old
    // file.
    EXPECT_EQ(doc.fileName(), path);

    // Saving a copy changes neither the document's file nor its edited state.
    doc.setValue(text("Bo"), QStringLiteral("Name"), doc.cardsRegister()->cards().at(0));
    const QString copy = dir.filePath(QStringLiteral("copy.registers"));
    ASSERT_TRUE(doc.writeToFile(copy, nullptr, SaveOperation::SaveTo));
    EXPECT_EQ(doc.fileName(), path);
    EXPECT_TRUE(doc.isEdited());
}

TEST(DocumentFile, AFileWhoseCardsCannotBeReadIsNotSavedOver)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.registers"));
    // The columns are sound, but the packed card list cannot be unpacked. The file therefore reads
    // in part, and saving over it would replace cards that might still be recovered.
    const QByteArray damaged = plist("<dict><key>columns</key><array><dict><key>identifier</key><string>Name</string>"
                                     "</dict></array><key>cardsRegister</key><dict><key>cardsCompression</key>"
                                     "<string>bzip</string><key>uncompressedSize</key><integer>10</integer>"
                                     "<key>cards</key><data>QUJD</data></dict></dict>");
    ASSERT_TRUE(writeAll(path, damaged));
    LogCapture log;
    RegisterDocument doc;
    ASSERT_TRUE(doc.readFromFile(path));
    EXPECT_EQ(doc.cardListState(), RegisterDocument::CardListState::Unreadable);
    // Gives the document a card of its own, so a save would have something to write and the
    // refusal must come from the state of the file.
    doc.addCard(card({{"Name", text("new")}}));
    QString error;
    EXPECT_FALSE(doc.writeToFile(path, &error));
    EXPECT_TRUE(error.contains(QLatin1String("could not be read")));
    EXPECT_EQ(readAll(path), damaged);
    const QString elsewhere = dir.filePath(QStringLiteral("rescued.registers"));
    // Another path is allowed, since nothing is lost there. After that save the document's file is
    // the new one, whose cards are known, and so the state becomes Read.
    EXPECT_TRUE(doc.writeToFile(elsewhere));
    EXPECT_EQ(doc.cardListState(), RegisterDocument::CardListState::Read);
    EXPECT_EQ(doc.fileName(), elsewhere);
}

// A large card list is read from the file's bytes while they are handed back, plain or
// compressed (its decompressed bytes handed back too); a damage late in it is told as a read of
// the whole file in one piece tells it, and a sound file reads whole.
TEST(DocumentFile, ALargeFileReadFromDiskGivesTheVerdictOfAReadInOnePiece)
{
    QTemporaryDir dir;
    // Makes 30000 cards, of which the one with index bad has a number that cannot be parsed. With
    // -1 no index matches, and all of them are sound.
    auto cardArray = [](int bad) {
        std::string cards;
        for (int i = 0; i < 30000; ++i)
            cards += i == bad ? std::string("<dict><key>Name</key><integer>x</integer></dict>\n")
                              : "<dict><key>Name</key><string>Card " + std::to_string(i) + "</string></dict>\n";
        return "<array>\n" + cards + "</array>";
    };
    auto plainFile = [&](int bad) {
        return plist(
            ("<dict><key>cardsRegister</key><dict><key>cards</key>" + cardArray(bad) + "</dict></dict>").c_str());
    };
    auto compressedFile = [&](int bad) {
        // The packed form is a complete property list of its own whose top level is the card
        // array. uncompressedSize gives its length in bytes, and the packed stream is stored in
        // cards as base64.
        const QByteArray inner = plist(cardArray(bad).c_str());
        int status = -1;
        const QByteArray stream = Bzip2Codec::compress(inner, quint64(inner.size()) * 2 + 100, &status);
        EXPECT_EQ(status, 0);
        return plist(("<dict><key>cardsRegister</key><dict><key>cardsCompression</key><string>bzip</string>"
                      "<key>uncompressedSize</key><integer>"
                      + std::to_string(inner.size()) + "</integer><key>cards</key><data>\n"
                      + stream.toBase64(QByteArray::Base64Encoding).toStdString() + "\n</data></dict></dict>")
                         .c_str());
    };
    for (const bool compressed : {false, true}) {
        // 27000 lies nine tenths of the way through the list, so most of the cards have been read
        // before the damage is met. A reader that works piece by piece then has the most to take
        // back.
        for (const int bad : {-1, 27000}) {
            SCOPED_TRACE(std::to_string(bad) + (compressed ? " compressed" : " plain"));
            const QString path = dir.filePath(QStringLiteral("large%1-%2.registers").arg(bad).arg(compressed));
            const QByteArray bytes = compressed ? compressedFile(bad) : plainFile(bad);
            ASSERT_TRUE(writeAll(path, bytes));
            RegisterDocument inOnePiece;
            QStringList linesInOnePiece;
            {
                // The inner block ends this capture before the second one starts, so each list
                // holds the lines of one read only and the two can be compared.
                LogCapture log;
                inOnePiece.loadDataRepresentation(bytes);
                linesInOnePiece = log.lines;
            }
            RegisterDocument fromDisk;
            LogCapture log;
            ASSERT_TRUE(fromDisk.readFromFile(path));
            EXPECT_EQ(log.lines, linesInOnePiece);
            EXPECT_EQ(bad >= 0, !log.lines.isEmpty());
            EXPECT_EQ(fromDisk.readProblem(), inOnePiece.readProblem());
            EXPECT_EQ(fromDisk.cardListState(), inOnePiece.cardListState());
            // Damage costs the whole list: the 27000 sound cards before it are not kept either,
            // since a partial list could pass for a complete one.
            EXPECT_EQ(fromDisk.cardsRegister()->cards().size(), bad < 0 ? 30000 : 0);
            // Only the plain damaged file has a read problem, because there the damage breaks the
            // file's own XML. In the compressed one the outer property list is still sound, and
            // just its card list is unreadable.
            EXPECT_EQ(bad < 0 || compressed, fromDisk.readProblem().isEmpty()) << fromDisk.readProblem().toStdString();
            if (bad < 0) {
                RegisterDocument counted;
                // The braces set the first load option, countCardsOnly, so the same file is now
                // counted without keeping its cards.
                ASSERT_TRUE(counted.readFromFile(path, {true}));
                EXPECT_EQ(counted.countedCards(), 30000);
            }
        }
    }
}

TEST(DocumentFile, AFileThatIsNotARegisterIsNotSavedOver)
{
    QTemporaryDir dir;
    QByteArray whole = plist("<dict><key>columns</key><array><dict><key>identifier</key><string>Name</string>"
                             "</dict></array>");
    whole += twoCards;
    whole += "</dict></plist>\n";
    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *problem;
    } cases[] = {
        {"cut in half", whole.left(whole.size() / 2), "not a register file: "},
        {"not XML", QByteArray("\x89PNG\r\n\x1a\n\0\0binary", 16), "not a register file: "},
        {"an array at the top level", plist("<array><string>x</string></array>"),
         "not a register file: the top level is not a dictionary"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const QString path = dir.filePath(QString::fromUtf8(c.name) + QStringLiteral(".register"));
        ASSERT_TRUE(writeAll(path, c.bytes));
        RegisterDocument doc;
        // Reading succeeds even though the content is no register; the refusal comes later, when
        // saving. What was wrong has to be taken from readProblem().
        ASSERT_TRUE(doc.readFromFile(path));
        EXPECT_EQ(doc.cardsRegister()->count(), 0);
        EXPECT_EQ(doc.cardListState(), RegisterDocument::CardListState::Unreadable);
        EXPECT_TRUE(doc.readProblem().startsWith(QLatin1String(c.problem))) << doc.readProblem().toStdString();
        // The shared prefix alone says nothing to the user, so some reason must follow it.
        EXPECT_GT(doc.readProblem().size(), QString::fromLatin1("not a register file: ").size());
        // The document stays usable, and someone may fill it in without noticing the problem.
        // Those edits must not make the old file writable.
        doc.insertColumn(doc.makeColumn(QStringLiteral("Name"), QStringLiteral("Name")), -1);
        doc.addCard(card({{"Name", text("new")}}));
        QString error;
        // canWriteTo() gives the same verdict as the save but without trying it, so a caller can
        // find out beforehand.
        EXPECT_FALSE(doc.canWriteTo(path, &error));
        EXPECT_FALSE(doc.writeToFile(path, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(readAll(path), c.bytes);
        // Saved elsewhere, the document is a register again.
        const QString rescued = path + QStringLiteral(".rescued");
        // Writing to a new path clears the read problem, and from then on the document may be
        // saved over its own new file.
        EXPECT_TRUE(doc.writeToFile(rescued));
        EXPECT_TRUE(doc.readProblem().isEmpty());
        EXPECT_TRUE(doc.canWriteTo(rescued));
    }
}

TEST(DocumentFile, TheDocumentTellsWhenItsFileWasChangedOrRemovedBehindIt)
{
    using Disk = RegisterDocument::DiskState;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("watched.register"));
    {
        // The writer lives in a block of its own and is gone before the document under test reads
        // the file.
        RegisterDocument writer;
        fill(writer, {QStringLiteral("Name")}, {card({{"Name", text("a")}}), card({{"Name", text("b")}})});
        ASSERT_TRUE(writer.writeToFile(path));
    }
    RegisterDocument doc;
    ASSERT_TRUE(doc.readFromFile(path));
    EXPECT_EQ(doc.diskState(), Disk::Unchanged);

    // Its own saves, which replace the file by a rename, are not changes.
    doc.addCard(card({{"Name", text("c")}}));
    ASSERT_TRUE(doc.writeToFile(path));
    EXPECT_EQ(doc.diskState(), Disk::Unchanged);
    ASSERT_TRUE(doc.writeToFile(path));
    EXPECT_EQ(doc.diskState(), Disk::Unchanged);

    // The same size, written in place by another program.
    QByteArray bytes = readAll(path);
    // The eight characters of the opening tag come before the letter, so index at + 8 is the c
    // itself. Replacing it by d keeps the length, and the size of the file cannot give the change
    // away.
    const qsizetype at = bytes.indexOf("<string>c</string>");
    ASSERT_GE(at, 0);
    bytes[at + 8] = 'd';
    const QDateTime before = QFileInfo(path).lastModified();
    {
        QFile f(path);
        // Writes into the existing file instead of replacing it, so the change can be told only by
        // its time or content.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write(bytes), bytes.size());
        // The clock the file system stamps with may not have moved since the save.
        ASSERT_TRUE(f.setFileTime(before.addSecs(1), QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(doc.diskState(), Disk::Changed);
    // A save-to elsewhere does not make the changed file the document's version.
    ASSERT_TRUE(doc.writeToFile(dir.filePath(QStringLiteral("copy.register")), nullptr, SaveOperation::SaveTo));
    EXPECT_EQ(doc.diskState(), Disk::Changed);
    // Reading the file again takes the changed version as the document's own, and the comparison
    // starts afresh from there.
    ASSERT_TRUE(doc.readFromFile(path));
    EXPECT_EQ(doc.diskState(), Disk::Unchanged);

    // Replaced by a rename with the very same bytes: another file all the same.
    const QString other = dir.filePath(QStringLiteral("other.register"));
    ASSERT_TRUE(writeAll(other, readAll(path)));
    // QFile::rename does not overwrite, so the old file has to be removed first. The bytes are the
    // same afterwards, which shows that equal content is not enough to count as unchanged.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(other, path));
    EXPECT_EQ(doc.diskState(), Disk::Changed);
    // The save goes through although the file was changed. The state only informs; deciding
    // whether to overwrite is left to the caller.
    ASSERT_TRUE(doc.writeToFile(path));
    EXPECT_EQ(doc.diskState(), Disk::Unchanged);

    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(doc.diskState(), Disk::Missing);
    // A name given without reading or saving has nothing to compare with.
    doc.setFileName(path);
    EXPECT_EQ(doc.diskState(), Disk::Unchanged);
}

TEST(DocumentFile, CountingCardsWithoutKeepingThem)
{
    RegisterDocument doc;
    doc.loadDataRepresentation(plist((std::string("<dict>") + twoCards + "</dict>").c_str()), {true});
    EXPECT_EQ(doc.countedCards(), 2);
    // The count is kept apart from the register, which stays empty, so code that asks the register
    // for its size gets 0 in this mode.
    EXPECT_EQ(doc.cardsRegister()->count(), 0);
    EXPECT_EQ(doc.cardListState(), RegisterDocument::CardListState::Counted);
    QString error;
    EXPECT_FALSE(doc.dataRepresentation(&error)) << "writing would lose the cards that were only counted";
    EXPECT_FALSE(error.isEmpty());
    RegisterDocument full;
    full.loadDataRepresentation(plist((std::string("<dict>") + twoCards + "</dict>").c_str()));
    // A full read has no separate count and says so with -1, which cannot be mistaken for a file
    // with 0 cards.
    EXPECT_EQ(full.countedCards(), -1);
    EXPECT_EQ(full.cardsRegister()->count(), 2);
}

TEST(DocumentFile, CountingTheCardsOfACompressedCardList)
{
    RegisterDocument source;
    for (int i = 0; i < 3; ++i)
        source.addCard(card({{"Name", text("card")}}));
    source.setShouldCompressWhenSaving(true);
    const std::optional<QByteArray> bytes = source.dataRepresentation();
    ASSERT_TRUE(bytes);
    RegisterDocument doc;
    // Counting works through the compression as well, since the cards become visible only in the
    // unpacked bytes. Like the plain form, the result refuses to be written.
    doc.loadDataRepresentation(*bytes, {true});
    EXPECT_EQ(doc.storageForm(), RegisterDocument::StorageForm::Compressed);
    EXPECT_EQ(doc.cardListState(), RegisterDocument::CardListState::Counted);
    EXPECT_EQ(doc.countedCards(), 3);
    EXPECT_EQ(doc.cardsRegister()->count(), 0);
    EXPECT_FALSE(doc.dataRepresentation()) << "writing would lose the cards that were only counted";
}

// A document written by Python's plistlib reads as the keys say, and what we write back
// plistlib reads with every key.
TEST(DocumentFile, RoundTripWithPythonsPlistlib)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.registers"));
    const QString out = dir.filePath(QStringLiteral("out.registers"));
    // Writes a register with the cases that matter to the reader: a column without a title, one
    // without an identifier, a date, a negative real, and text that XML has to escape. With -c the
    // first argument after the script is argv[1], the path to write.
    const QString script = QStringLiteral(R"(
import datetime, plistlib, sys
doc = {
    "Version": 1.2,
    "columns": [
        {"identifier": "Name", "title": "Full name", "width": 150, "format": 0},
        {"identifier": "Born", "width": 90, "format": 5, "fontname": "Courier", "fontsize": 11.0},
        {"title": "no identifier"},
    ],
    "cardsRegister": {"cards": [
        {"Name": "Jürgen Müller", "Born": datetime.datetime(1970, 5, 17, 8, 30), "Kids": 2},
        {"Name": "Ann & <Bob>", "Balance": -12.5},
    ]},
    "windowFrame": "{{1, 2}, {3, 4}}",
    "syncKey": "Name",
    "mainSortingKey": ["Born", False],
}
with open(sys.argv[1], "wb") as f:
    plistlib.dump(doc, f)
)");
    const auto written = registers::test::runTool(QStringLiteral(REGISTERS_PYTHON), {QStringLiteral("-c"), script, in});
    // Checked apart from the exit code, so an interpreter that could not be started is told from a
    // script that ran and failed.
    ASSERT_TRUE(written.started);
    ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();

    RegisterDocument doc;
    ASSERT_TRUE(doc.readFromFile(in));
    // The script wrote three column records, but the one without an identifier is skipped, which
    // leaves two.
    ASSERT_EQ(doc.columns().size(), 2);
    EXPECT_EQ(doc.columns().at(0)->title(), QStringLiteral("Full name"));
    EXPECT_EQ(doc.columns().at(0)->width(), 150);
    // The record has no title, so the identifier takes its place.
    EXPECT_EQ(doc.columns().at(1)->title(), QStringLiteral("Born"));
    EXPECT_EQ(doc.columns().at(1)->fontName(), QStringLiteral("Courier"));
    EXPECT_EQ(doc.columnRecords().at(1).toDict().value(QStringLiteral("format")), PlistValue::integer(5));
    EXPECT_EQ(doc.syncKey(), QStringLiteral("Name"));
    EXPECT_EQ(doc.mainSortingRule(), (SortingRule{QStringLiteral("Born"), false}));
    ASSERT_EQ(doc.cardsRegister()->count(), 2);
    EXPECT_EQ(doc.cardsRegister()->cards().at(0)->value(QStringLiteral("Name")), text("Jürgen Müller"));

    ASSERT_TRUE(doc.writeToFile(out));
    // Each failed assert ends the script with a nonzero exit code and its text on the error
    // output. The version is compared with a tolerance because the register writes it from a
    // float. The first column is compared as a whole, so an unwanted font key would fail it.
    const QString check = QStringLiteral(R"(
import datetime, plistlib, sys
with open(sys.argv[1], "rb") as f:
    d = plistlib.load(f)
assert sorted(d) == ["Version", "cardsRegister", "columns", "mainSortingKey", "syncKey", "windowFrame"], sorted(d)
assert abs(d["Version"] - 1.2) < 1e-6
assert d["windowFrame"] == "{{1, 2}, {3, 4}}"
assert d["syncKey"] == "Name" and d["mainSortingKey"] == ["Born", False]
assert [c["identifier"] for c in d["columns"]] == ["Name", "Born"]
assert d["columns"][0] == {"identifier": "Name", "title": "Full name", "width": 150, "format": 0}, d["columns"][0]
assert d["columns"][1]["fontname"] == "Courier" and d["columns"][1]["fontsize"] == 11.0
cards = d["cardsRegister"]["cards"]
assert cards[0]["Name"] == "Jürgen Müller" and cards[0]["Kids"] == 2
assert cards[0]["Born"] == datetime.datetime(1970, 5, 17, 8, 30)
assert cards[1] == {"Name": "Ann & <Bob>", "Balance": -12.5}
)");
    const auto checked = registers::test::runTool(QStringLiteral(REGISTERS_PYTHON), {QStringLiteral("-c"), check, out});
    ASSERT_TRUE(checked.started);
    EXPECT_EQ(checked.exitCode, 0) << checked.err.toStdString();
}

} // namespace
