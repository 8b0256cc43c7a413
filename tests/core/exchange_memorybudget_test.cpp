/*
 * Sets a memory limit and checks that input needing more is refused whole, while input within it
 * is read. The input takes several forms: XML property lists, compressed card lists, a register
 * file, and tab-separated text from a file, the pasteboard or bytes.
 * MemoryBudget::ScopedForTesting holds the limit for its enclosing block, so a refused read and an
 * admitted one stand in separate scopes. Some tests use fixed limits well below and above the
 * need; others compute the need with the estimate functions and test at its edge.
 */
#include "exchange/documentexchange.h"
#include "exchange/pasteboardcontents.h"
#include "model/bzip2codec.h"
#include "model/memorybudget.h"
#include "model/plistxml.h"
#include "model/register.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace registers {
namespace {

const QByteArray header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";

// Each empty card is 7 bytes of markup, so 40 000 of them make the 280 000 bytes that the tests
// expand into far larger values.
QByteArray cardList(int cards)
{
    return header + "<array>" + QByteArray("<dict/>").repeated(cards) + "</array>\n</plist>\n";
}

QByteArray registerFile(const QByteArray &storageBody)
{
    return header + "<dict><key>cardsRegister</key><dict>" + storageBody + "</dict></dict>\n</plist>\n";
}

// Builds the stored form of a register whose card list is packed. The size recorded is the byte
// length of the XML before packing, not the number of cards. The status starts at -1 so that a
// compressor which never sets it fails the check for 0.
PlistValue compressedStorage(const QByteArray &list)
{
    int status = -1;
    const QByteArray packed = Bzip2Codec::compress(list, quint64(list.size()) * 2 + 1000, &status);
    EXPECT_EQ(status, 0);
    PlistDict d;
    d.append(QStringLiteral("cardsCompression"), PlistValue::text(QStringLiteral("bzip")));
    d.append(QStringLiteral("cards"), PlistValue::data(packed));
    d.append(QStringLiteral("uncompressedSize"), PlistValue::integer(list.size()));
    return PlistValue::dict(d);
}

// 40 000 empty cards: 280 KB of markup, some 10 MB of values.
constexpr int kCards = 40000;
// 4 MiB and 64 MiB lie on either side of the need of kCards cards, so neither test hangs on the
// exact estimate.
constexpr qint64 kSmall = qint64(4) << 20, kAmple = qint64(64) << 20;

TEST(MemoryBudget, PropertyListsThatWouldPassItAreRefusedBeforeAnyValueIsMade)
{
    const QByteArray list = cardList(kCards);
    // Both ways of reading must refuse and admit alike, with the same error text.
    for (bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "streaming" : "tree");
        PlistXml::ReadOptions options;
        options.streaming = streaming;
        {
            // This block ends the small limit before the ample one is set for the same bytes.
            const MemoryBudget::ScopedForTesting budget(kSmall);
            const PlistXml::ReadResult r = PlistXml::read(list, options);
            EXPECT_FALSE(r.ok());
            EXPECT_TRUE(r.exceedsBudget);
            EXPECT_TRUE(r.value.isNone());
            EXPECT_TRUE(r.errorString.startsWith(QLatin1String("too many values for the memory of this machine")))
                << r.errorString.toStdString();
        }
        const MemoryBudget::ScopedForTesting budget(kAmple);
        const PlistXml::ReadResult r = PlistXml::read(list, options);
        ASSERT_TRUE(r.ok()) << r.errorString.toStdString();
        EXPECT_FALSE(r.exceedsBudget);
        EXPECT_EQ(r.value.toArray().size(), kCards);
    }
    // Keys cost less than values: a dictionary of as many keys as the array has cards fits a
    // budget that the cards do not.
    QByteArray keyed = header + "<dict>";
    for (int i = 0; i < kCards; ++i)
        keyed += "<key>k" + QByteArray::number(i) + "</key><true/>";
    keyed += "</dict></plist>";
    // The arguments are the bytes, the elements and how many of those are keys: 40 000 keys, 40
    // 000 values and the two enclosing elements make 80 002.
    const qint64 between =
        MemoryBudget::propertyListEstimate(keyed.size(), 2 * kCards + 2, kCards); // with <plist> and <dict>
    // Nearly as many elements without keys must cost more; otherwise the limit chosen here could
    // not tell the two kinds apart.
    ASSERT_LT(between, MemoryBudget::propertyListEstimate(list.size(), 2 * kCards, 0));
    const MemoryBudget::ScopedForTesting budget(between);
    EXPECT_TRUE(PlistXml::read(keyed).ok());
    // 80 000 cards match the keys and values above in number, yet must not fit the limit that
    // those just fitted.
    QByteArray doubled = cardList(2 * kCards);
    EXPECT_TRUE(PlistXml::read(doubled).exceedsBudget);
}

TEST(MemoryBudget, ACompressedCardListOverItIsUnreadableNotEmpty)
{
    const PlistValue storage = compressedStorage(cardList(kCards));
    {
        const MemoryBudget::ScopedForTesting budget(kSmall);
        test::LogCapture log;
        // A null register, not one with no cards, is what lets a caller tell an unreadable list
        // from an empty one.
        EXPECT_EQ(Register::fromPropertyList(storage), nullptr);
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_TRUE(log.lines.first().startsWith(QLatin1String("Failed to read cards data. too many values")))
            << log.lines.first().toStdString();
    }
    const MemoryBudget::ScopedForTesting budget(kAmple);
    const RegisterPtr read = Register::fromPropertyList(storage);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->count(), kCards);
}

TEST(MemoryBudget, ADocumentOverItIsNeverSavedOverItsFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.register"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(registerFile("<key>cards</key><array>" + QByteArray("<dict/>").repeated(kCards) + "</array>"));
    file.close();
    const MemoryBudget::ScopedForTesting budget(kSmall);
    RegisterDocument document;
    // Reading succeeds although the card list was refused; only the error string and the list
    // state tell of it. Writing must then fail, since saving would replace 40 000 cards by none.
    ASSERT_TRUE(document.readFromFile(path));
    EXPECT_TRUE(document.readErrorString().startsWith(QLatin1String("too many values")));
    EXPECT_EQ(document.cardListState(), RegisterDocument::CardListState::Unreadable);
    QString error;
    EXPECT_FALSE(document.writeToFile(path, &error));
    EXPECT_EQ(QFileInfo(path).size(), file.size());
}

TEST(MemoryBudget, TabSeparatedTextOverItAddsNoCard)
{
    // One character per line: the input that makes the most cards per byte.
    const QByteArray lines = "Name\n" + QByteArray("a\n").repeated(kCards);
    // Both counts are 40 001: the header line and one line per card, each with a single field.
    const qint64 needed = MemoryBudget::tabulatedEstimate(lines.size(), kCards + 1, kCards + 1);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lines.tsv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(lines);
    file.close();
    {
        // One less than the need is refused here and exactly the need is admitted at the end,
        // which pins the comparison to its edge.
        const MemoryBudget::ScopedForTesting budget(needed - 1);
        RegisterDocument document;
        const QStringList failures = DocumentExchange::importFiles(document, {path});
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures.first().contains(QLatin1String("too many cards for the memory of this machine")))
            << failures.first().toStdString();
        EXPECT_EQ(document.cardsRegister()->count(), 0);

        // Pasted text likewise, also as UTF-16 bytes with a mark (the breaks as units).
        PasteboardContents contents;
        // Pasting hands back no error to this test, so the unchanged card count is what shows the
        // refusal.
        contents.setText(PasteboardContents::Type::PlainText, QString::fromLatin1(lines));
        DocumentExchange::addCardsFromPasteboard(document, contents);
        EXPECT_EQ(document.cardsRegister()->count(), 0);
        QString error;
        const QString text = QString::fromLatin1(lines);
        // The mark FF FE announces units with the low byte first. Each character takes two bytes,
        // so a line break is found only by looking at whole units, not at single bytes.
        const QByteArray utf16 = "\xFF\xFE" + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        EXPECT_FALSE(DocumentExchange::addCardsFromTabulatedBytes(document, utf16, std::nullopt, &error));
        EXPECT_TRUE(error.startsWith(QLatin1String("too many cards")));
        EXPECT_EQ(document.cardsRegister()->count(), 0);
    }
    // The tighter limit ended with the block above, and a new document makes the count that of
    // this import alone.
    const MemoryBudget::ScopedForTesting budget(needed);
    RegisterDocument document;
    EXPECT_TRUE(DocumentExchange::importFiles(document, {path}).isEmpty());
    EXPECT_EQ(document.cardsRegister()->count(), kCards);
}

TEST(MemoryBudget, CrLfAndBlankLinesCountOnce)
{
    // A CR LF pair or a blank line between records is no card: the estimate must not double.
    const QByteArray lf = "K\n" + QByteArray("a\n").repeated(1000);
    // Each record brings two CR LF pairs, the second a blank line. Counting every CR and LF would
    // give 4002 lines instead of 1001 and push the estimate past the limit.
    const QByteArray crlf = "K\r\n" + QByteArray("a\r\n\r\n").repeated(1000);
    // Taken from the longer text, 5003 bytes against 2002, so that one limit serves both.
    const qint64 needed = MemoryBudget::tabulatedEstimate(crlf.size(), 1001, 1001);
    const MemoryBudget::ScopedForTesting budget(needed);
    for (const QByteArray &text : {lf, crlf}) {
        RegisterDocument document;
        QString error;
        EXPECT_TRUE(DocumentExchange::addCardsFromTabulatedBytes(document, text, std::nullopt, &error))
            << error.toStdString();
        EXPECT_EQ(document.cardsRegister()->count(), 1000);
    }
}

} // namespace
} // namespace registers
