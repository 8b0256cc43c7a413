// Reading an import file into cards, as both the window's worker and the document exchange do.
#include "exchange/importfile.h"
#include "model/memorybudget.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace registers {
namespace {

// Answers a null path when the file cannot be opened or takes fewer bytes than given. The local
// QFile closes as it goes out of scope, so the bytes are written out before a caller opens the
// path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

TEST(ImportFile, CardsJoinThoseReadBeforeAndTheHeaderGivesTheKeys)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, u"two.tsv"_qs, "Name\tAge\nAda\t36\nBob\t\n");
    // The list starts with one card, so a reader that replaced it would fail the count: Ada must
    // land at index 1 and Bob at 2.
    QList<CardPtr> cards{RegisterCard::create()};
    QString error;
    ASSERT_TRUE(ImportFile::readCards(path, ImportFile::Format::TabSeparated, &cards, &error)) << error.toStdString();
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards.at(1)->value(u"Name"_qs).toText(), u"Ada"_qs);
    EXPECT_DOUBLE_EQ(cards.at(1)->value(u"Age"_qs).toReal(), 36.0);
    // Bob's line ends right after its tab; the empty field counts as no value, not as empty text.
    EXPECT_TRUE(cards.at(2)->value(u"Age"_qs).isNone());
}

TEST(ImportFile, AFailureAddsNothingAndNamesTheFile)
{
    QTemporaryDir dir;
    // One card per line: the most cards per byte, refused under a budget just below its need.
    const QByteArray lines = "Name\n" + QByteArray("a\n").repeated(1000);
    const QString big = writeFile(dir, u"lines.tsv"_qs, lines);
    const QString missing = dir.filePath(u"missing.tsv"_qs);
    const QString folder = dir.path();
    // 1001 is the header line plus 1000 records. One less than the estimate must already be
    // refused, and the limit holds to the end of the test.
    const MemoryBudget::ScopedForTesting budget(MemoryBudget::tabulatedEstimate(lines.size(), 1001, 1001) - 1);

    struct Case
    {
        QString path;
        QString reasonPart;
    };
    // The missing file and the folder expect only their own path as the reason, so the wording of
    // those failures is left open.
    for (const Case &c : {Case{big, u"too many cards for the memory of this machine"_qs}, Case{missing, missing},
                          Case{folder, folder}}) {
        QList<CardPtr> cards{RegisterCard::create()};
        QString error;
        EXPECT_FALSE(ImportFile::readCards(c.path, ImportFile::Format::TabSeparated, &cards, &error))
            << c.path.toStdString();
        EXPECT_EQ(cards.size(), 1) << c.path.toStdString();
        EXPECT_TRUE(error.contains(c.path)) << error.toStdString();
        EXPECT_TRUE(error.contains(c.reasonPart)) << error.toStdString();
    }
}

TEST(ImportFile, CsvTakesTheDetectedOrTheChosenForm)
{
    QTemporaryDir dir;
    // The first name holds the separator inside quotes. Quotes also decide the type: "007" stays
    // text, while the bare 7 becomes a number.
    const QString path = writeFile(dir, u"two.csv"_qs, "Name;Code\r\n\"Ada; L.\";\"007\"\r\nBob;7\r\n");
    QList<CardPtr> cards;
    QString error;
    ASSERT_TRUE(ImportFile::readCards(path, ImportFile::Format::Csv, &cards, &error)) << error.toStdString();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards.at(0)->value(u"Name"_qs).toText(), u"Ada; L."_qs);
    EXPECT_EQ(cards.at(0)->value(u"Code"_qs), PlistValue::text(u"007"_qs));
    EXPECT_TRUE(cards.at(1)->value(u"Code"_qs).isNumber());

    // The user's choice wins over what the file shows: here no header line, under given keys.
    CsvReader::Options chosen;
    chosen.separator = u';';
    chosen.headerLine = false;
    chosen.keys = QStringList{u"A"_qs};
    cards.clear();
    ASSERT_TRUE(ImportFile::readCsvCards(path, chosen, &cards, &error));
    // Three, because the line taken as the header before is now a record; its "Name" stands under
    // the given key A.
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards.at(0)->value(u"A"_qs).toText(), u"Name"_qs);

    // The quote in the last line is never closed, so the file ends inside a field.
    const QString damaged = writeFile(dir, u"damaged.csv"_qs, "a,b\n1,\"open\n");
    cards = {RegisterCard::create()};
    EXPECT_FALSE(ImportFile::readCards(damaged, ImportFile::Format::Csv, &cards, &error));
    EXPECT_EQ(cards.size(), 1);
    EXPECT_TRUE(error.contains(damaged)) << error.toStdString();
}

} // namespace
} // namespace registers
