#include "model/cores.h"
#include "model/plistxml.h"
#include "model/plistxmlwriter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace registers;

namespace {

PlistValue text(const char *s)
{
    return PlistValue::text(QString::fromUtf8(s));
}

// A card of every kind, with escapes, characters beyond ASCII and nesting, so that every path
// of the writer shows in the stretches that threads write.
PlistValue card(int i)
{
    PlistDict d;
    d.append(QStringLiteral("Name"), PlistValue::text(QStringLiteral("Ann & Bo <%1>").arg(i)));
    d.append(QStringLiteral("City"), text(i % 3 ? "Łódź" : "上海"));
    d.append(QStringLiteral("Notes"), PlistValue::text(QStringLiteral("line\r\nnext\t%1 ").repeated(1 + i % 7)));
    d.append(QStringLiteral("Number"), PlistValue::integer(qint64(i) * 7919 - 1000000));
    d.append(QStringLiteral("Balance"), PlistValue::real(i / 8.0));
    d.append(QStringLiteral("Birthday"), PlistValue::date(PlistDate{qint64(i) * 86400}));
    d.append(QStringLiteral("VIP"), PlistValue::boolean(i % 2));
    d.append(QStringLiteral("Photo"), PlistValue::data(QByteArray(i % 50, char(i))));
    d.append(QStringLiteral("Tags"), PlistValue::array({text("a"), PlistValue::dict(PlistDict())}));
    return PlistValue::dict(std::move(d));
}

// Enough cards to pass the sizes from which the array's elements are written on threads.
PlistArray manyCards()
{
    PlistArray cards;
    for (int i = 0; i < 30000; ++i)
        cards.append(card(i));
    return cards;
}

const QByteArray documentStart = "<plist version=\"1.0\">\n<array>\n";
const QByteArray documentEnd = "</array>\n</plist>\n";

// What one thread writes for the cards: arrays short enough never to be split, whose elements
// stand at the same depth, joined.
QByteArray writtenByOneThread(const PlistArray &cards)
{
    QByteArray elements;
    for (qsizetype at = 0; at < cards.size(); at += 1000) {
        const QByteArray part = PlistXml::write(PlistValue::array(cards.mid(at, 1000)));
        const qsizetype start = part.indexOf(documentStart) + documentStart.size();
        elements += part.mid(start, part.size() - start - documentEnd.size());
    }
    const QByteArray small = PlistXml::write(PlistValue::array({PlistValue::integer(0)}));
    return small.left(small.indexOf(documentStart)) + documentStart + elements + documentEnd;
}

struct Streamed
{
    bool ok = false;
    QByteArray bytes;
    int calls = 0;
    QString error;
};

Streamed writeStreamed(const PlistValue &value, int refuseAtCall = -1)
{
    Streamed out;
    PlistXmlWriter writer([&out, refuseAtCall](QByteArrayView bytes) {
        if (out.calls++ == refuseAtCall)
            return false;
        out.bytes += bytes;
        return true;
    });
    out.ok = writer.writeDocument(value);
    out.error = writer.error();
    return out;
}

} // namespace

TEST(PlistXmlWriterTest, ALongArrayComesOutAsOneThreadWritesItWithOrWithoutASink)
{
    const PlistArray cards = manyCards();
    // Cards that grow long after the first ones, by which the stretches' room is guessed: the
    // writers of later batches, whose buffers served earlier ones, must make more room.
    const PlistArray growing = [&cards] {
        PlistArray longer = cards;
        for (qsizetype i = 8000; i < longer.size(); i += 3) {
            PlistDict d = longer.at(i).toDict();
            d.insert(QStringLiteral("Notes"), PlistValue::text(QStringLiteral("long ").repeated(200 + int(i % 400))));
            longer[i] = PlistValue::dict(std::move(d));
        }
        return longer;
    }();
    for (const PlistArray *array : {&cards, &growing}) {
        SCOPED_TRACE(array == &cards ? "cards alike" : "cards growing");
        const PlistValue value = PlistValue::array(*array);
        const QByteArray expected = writtenByOneThread(*array);
        ASSERT_GT(expected.size(), 16 << 20) << "large enough for threads";

        EXPECT_TRUE(PlistXml::write(value) == expected);
        const Streamed streamed = writeStreamed(value);
        ASSERT_TRUE(streamed.ok) << streamed.error.toStdString();
        EXPECT_TRUE(streamed.bytes == expected);
        EXPECT_GT(streamed.calls, 4) << "handed over in pieces, never whole";
    }
    const PlistValue value = PlistValue::array(cards);

    // Nested one level deeper, the stretches keep the depth of their array.
    PlistDict outer;
    outer.append(QStringLiteral("cards"), value);
    const PlistValue file = PlistValue::dict(std::move(outer));
    const QByteArray whole = PlistXml::write(file);
    EXPECT_TRUE(writeStreamed(file).bytes == whole);
    const PlistXml::ReadResult back = PlistXml::read(whole);
    ASSERT_TRUE(back.ok()) << back.errorString.toStdString();
    EXPECT_EQ(back.value, file);
}

TEST(PlistXmlWriterTest, TheFirstElementThatCannotBeWrittenGivesTheError)
{
    PlistArray cards = manyCards();
    // Two faults in stretches that different threads write: the first in order is reported,
    // with its key, as one thread would report it.
    PlistDict late = cards.at(29000).toDict();
    late.insert(QStringLiteral("Late"), PlistValue::date(PlistDate{-70000000000000}));
    cards[29000] = PlistValue::dict(late);
    PlistDict early = cards.at(21000).toDict();
    early.insert(QStringLiteral("Early"), text("bell \a"));
    cards[21000] = PlistValue::dict(early);
    QString alone;
    EXPECT_TRUE(PlistXml::write(PlistValue::array(cards.mid(21000, 1)), &alone).isEmpty());
    ASSERT_EQ(alone, QStringLiteral("text holds a character that XML cannot carry (key \"Early\")"));

    QString error;
    EXPECT_TRUE(PlistXml::write(PlistValue::array(cards), &error).isEmpty());
    EXPECT_EQ(error, alone);
    const Streamed streamed = writeStreamed(PlistValue::array(cards));
    EXPECT_FALSE(streamed.ok);
    EXPECT_EQ(streamed.error, alone);
    EXPECT_FALSE(streamed.bytes.contains("bell")) << "the sink never gets the stretch at fault";
}

TEST(PlistXmlWriterTest, ASinkThatRefusesEndsTheWriting)
{
    const PlistValue small = PlistValue::array({card(1), card(2)});
    const PlistValue large = PlistValue::array(manyCards());
    for (const auto &[value, refuseAt] : {std::pair{&small, 0}, std::pair{&large, 0}, std::pair{&large, 3}}) {
        SCOPED_TRACE(refuseAt);
        const Streamed streamed = writeStreamed(*value, refuseAt);
        EXPECT_FALSE(streamed.ok);
        EXPECT_FALSE(streamed.error.isEmpty());
        EXPECT_EQ(streamed.calls, refuseAt + 1) << "nothing more is handed over once refused";
    }
}
