// Pasteboard contents: what a copy writes, what a paste reads, and the MIME side.

#include "exchange/cardtransfer.h"
#include "exchange/pasteboardcontents.h"
#include "exchange/tableexport.h"
#include "model/memorybudget.h"

#include "model/plistxml.h"

#include <gtest/gtest.h>

using namespace registers;
using Type = PasteboardContents::Type;

namespace {

// Checks the way from cards to pasteboard contents and back. A copy packs cards into several
// representations of the same rows, the full property lists among them, and a paste takes the one
// representation that stands first in a fixed reading order and makes new cards from it. The first
// tests compare the written bytes and texts with expected ones, the next feed hand-made or damaged
// contents to the reading side, and the last work on the container alone, through its MIME names
// and its size limit. The two helpers build the input, and the tests share no state.
CardPtr card(std::initializer_list<std::pair<const char *, PlistValue>> values)
{
    CardPtr c = RegisterCard::create();
    for (const auto &[key, value] : values)
        c->setValue(value, QString::fromUtf8(key));
    return c;
}

// The tracks sit in a dictionary under their number written as text, not in an array. With two
// tracks the keys are "100" and "101", and track 101 is "Song 1" with Compilation true, since the
// flag is i % 2. Integer, text, date and boolean are all present, so a reader that changes a kind
// is noticed.
QByteArray trackList(int tracks)
{
    PlistDict byId;
    for (int i = 0; i < tracks; ++i) {
        PlistDict track;
        track.insert(u"Track ID"_qs, PlistValue::integer(100 + i));
        track.insert(u"Name"_qs, PlistValue::text(u"Song %1"_qs.arg(i)));
        track.insert(u"Date Added"_qs, PlistValue::date(PlistDate{1700000000 + i}));
        track.insert(u"Compilation"_qs, PlistValue::boolean(i % 2));
        byId.insert(QString::number(100 + i), PlistValue::dict(track));
    }
    PlistDict top;
    top.insert(u"Major Version"_qs, PlistValue::integer(1));
    top.insert(u"Tracks"_qs, PlistValue::dict(byId));
    return PlistXml::write(PlistValue::dict(top));
}

} // namespace

TEST(CardTransfer, CopyWritesItsTypesInOrder)
{
    const QList<CardPtr> cards{
        card({{"Name", PlistValue::text(u"Anna"_qs)},
              {"Age", PlistValue::integer(42)},
              {"Paid", PlistValue::boolean(true)}}),
        card({{"Age", PlistValue::real(2.5)}, {"When", PlistValue::date(PlistDate{0})}}),
        RegisterCard::create(), // no property list: a line, but no element
    };
    // Only Name and Age are columns. Paid and When must therefore be absent from the texts but
    // still present in the property lists compared below.
    const PasteboardContents contents = CardTransfer::contentsForCards(cards, {u"Name"_qs, u"Age"_qs});
    EXPECT_EQ(contents.types(),
              (QList<Type>{Type::RegisterCards, Type::TabularText, Type::PlainText, Type::CommaSeparatedText}));
    EXPECT_EQ(contents.mimeFormats(),
              (QStringList{u"application/x-registers-cards"_qs, u"text/tab-separated-values"_qs, u"text/plain"_qs,
                           u"text/csv"_qs}));
    // The same rows for spreadsheets, as comma-separated values; reading still takes the tabs.
    EXPECT_EQ(contents.text(Type::CommaSeparatedText), u"Anna,42\r\n,2.5\r\n,\r\n"_qs);
    EXPECT_EQ(contents.availableType(), Type::RegisterCards);
    // No header, tabs only between values, a line starting with a tab for a missing first value.
    EXPECT_EQ(contents.text(Type::TabularText), u"Anna\t42\n\t2.5\n\t\n"_qs);
    EXPECT_EQ(contents.text(Type::PlainText), contents.text(Type::TabularText));

    const PlistXml::ReadResult read = PlistXml::read(contents.data(Type::RegisterCards));
    ASSERT_TRUE(read.ok()) << read.errorString.toStdString();
    // Three cards were copied but two elements are written, because the third card has no property
    // list. The assertion also guards the indexing that follows.
    ASSERT_EQ(read.value.toArray().size(), 2);
    EXPECT_EQ(read.value.toArray()[0].toDict(), *cards[0]->propertyList());
    EXPECT_EQ(read.value.toArray()[1].toDict(), *cards[1]->propertyList());

    // Keys alone write nothing: without cards not even an empty array or an empty text is put on
    // the pasteboard.
    EXPECT_TRUE(CardTransfer::contentsForCards({}, {u"Name"_qs}).isEmpty());
}

// The copy's texts are made as bytes, on several threads for many cards; they must be the UTF-8
// of the texts that copyText() and csvText() make, and those texts themselves when a value
// cannot be written as UTF-8.
TEST(CardTransfer, CopiedTextsAreTheUtf8OfTheirTexts)
{
    // Each value strains a different step: quotes, commas and line breaks need care in
    // comma-separated text, the emoji takes two UTF-16 units but four UTF-8 bytes, and
    // -9007199254740993 lies just past 2^53, so a detour through a double would change its last
    // digit.
    const QList<PlistValue> values{
        PlistValue::text(u"plain"_qs),
        PlistValue::text(u"M\u00FCller \u6771\u4EAC \U0001F600"_qs),
        PlistValue::text(u"say \"hi\", then\nleave\r"_qs),
        PlistValue::text(u"007"_qs),
        PlistValue::text(u"1,5"_qs),
        PlistValue::text(QString()),
        PlistValue::integer(-9007199254740993LL),
        PlistValue::real(0.1),
        PlistValue::real(1e21),
        PlistValue::real(-2.5e-7),
        PlistValue::date(PlistDate{-86401}),
        PlistValue::boolean(false),
        PlistValue::data(QByteArray("\x00\xFF")),
    };
    const QStringList keys{u"A"_qs, u"B"_qs, u"Missing"_qs};
    // Spreads the 13 values over two columns at different strides. Card 4 gets value 4 under A and
    // value 28 % 13 = 2 under B, while cards whose index is a multiple of 3 get no B. No card has
    // the key Missing, so the last column is empty throughout.
    const auto cardsWith = [&](qsizetype count, const PlistValue *odd) {
        QList<CardPtr> cards;
        for (qsizetype i = 0; i < count; ++i) {
            CardPtr c = RegisterCard::create();
            c->setValue(values.at(i % values.size()), u"A"_qs);
            if (i % 3)
                c->setValue(values.at((i * 7) % values.size()), u"B"_qs);
            cards.append(c);
        }
        // The odd value goes to the middle card, number 35000 of 70000, so the texts before and
        // after it consist of ordinary values.
        if (odd)
            cards[count / 2]->setValue(*odd, u"B"_qs);
        return cards;
    };
    // A high surrogate without its partner has no UTF-8 form, and toUtf8() puts a replacement in
    // its place. Contents that kept only bytes could not give the original text back.
    const PlistValue loneSurrogate = PlistValue::text(QString(QChar(0xD800)) + u"x"_qs);
    struct Case
    {
        const char *name;
        qsizetype count;
        const PlistValue *odd;
    };
    for (const Case &c : {Case{"a few cards", 40, nullptr}, Case{"cards in several pieces", 70000, nullptr},
                          Case{"a text UTF-8 cannot carry", 70000, &loneSurrogate}}) {
        SCOPED_TRACE(c.name);
        const QList<CardPtr> cards = cardsWith(c.count, c.odd);
        const PasteboardContents contents = CardTransfer::contentsForCards(cards, keys);
        const QString tabbed = CardTransfer::copyText(cards, keys);
        const QString csv = TableExport::csvText(keys, cards, QLatin1Char(','), false);
        // Comparing inside EXPECT_TRUE keeps a failure from printing both texts, which hold the
        // rows of up to 70000 cards.
        EXPECT_TRUE(contents.text(Type::TabularText) == tabbed);
        EXPECT_TRUE(contents.text(Type::PlainText) == tabbed);
        EXPECT_TRUE(contents.text(Type::CommaSeparatedText) == csv);
        // For the lone surrogate these bytes differ from the text checked above: the text keeps
        // the surrogate, the MIME side carries its replacement.
        EXPECT_TRUE(contents.mimeData(u"text/tab-separated-values") == tabbed.toUtf8());
        EXPECT_TRUE(contents.mimeData(u"text/plain") == tabbed.toUtf8());
        EXPECT_TRUE(contents.mimeData(u"text/csv") == csv.toUtf8());
    }
}

TEST(CardTransfer, PasteKeepsEveryKindOfCopiedCards)
{
    const QList<CardPtr> cards{card({{"Name", PlistValue::text(u"Anna"_qs)},
                                     {"Count", PlistValue::integer(3)},
                                     {"Date added", PlistValue::date(PlistDate{1600000000})}})};
    // The copy names only the Name column, so Count and the date can come back only through the
    // property lists.
    const QList<CardPtr> pasted =
        CardTransfer::cardsFromContents(CardTransfer::contentsForCards(cards, {u"Name"_qs}), {u"Name"_qs});
    ASSERT_EQ(pasted.size(), 1);
    // The pasted card is an object of its own with equal properties, not the copied card again.
    EXPECT_NE(pasted[0], cards[0]);
    EXPECT_EQ(*pasted[0]->propertyList(), *cards[0]->propertyList());
    // Reading the tabbed text would have made 3 a real number, so the integer also shows which
    // type was read.
    EXPECT_TRUE(pasted[0]->value(u"Count"_qs).isInteger());
}

TEST(CardTransfer, ReadingPrefersCardsThenTracksThenText)
{
    const QByteArray registerCards =
        CardTransfer::contentsForCards({card({{"K", PlistValue::text(u"card"_qs)}})}, {}).data(Type::RegisterCards);
    // The types are set in the reverse of the reading order, so taking whichever came first would
    // give the wrong one.
    PasteboardContents all;
    all.setText(Type::PlainText, u"plain\n"_qs);
    all.setText(Type::TabularText, u"tabular\n"_qs);
    all.setData(Type::TrackList, trackList(2));
    all.setData(Type::RegisterCards, registerCards);
    EXPECT_EQ(all.availableType(), Type::RegisterCards);
    EXPECT_EQ(CardTransfer::cardsFromContents(all, {u"K"_qs}).value(0)->stringForKey(u"K"_qs), u"card"_qs);

    PasteboardContents tracksAndText;
    tracksAndText.setText(Type::PlainText, u"plain\n"_qs);
    tracksAndText.setData(Type::TrackList, trackList(2));
    // The plain text has one line and the track list two tracks, so the count tells which was
    // read.
    EXPECT_EQ(CardTransfer::cardsFromContents(tracksAndText, {u"K"_qs}).size(), 2);

    PasteboardContents texts;
    texts.setText(Type::PlainText, u"plain\n"_qs);
    // With the keys K and N, "extra" has no key and is dropped, and the blank line makes no card.
    // 42 becomes a real number, but 4.50 stays text because the number would print back as 4.5.
    texts.setText(Type::TabularText, u"tabular\t42\textra\n\n4.50\n"_qs);
    const QList<CardPtr> fromText = CardTransfer::cardsFromContents(texts, {u"K"_qs, u"N"_qs});
    ASSERT_EQ(fromText.size(), 2);
    EXPECT_EQ(fromText[0]->stringForKey(u"K"_qs), u"tabular"_qs);
    EXPECT_EQ(fromText[0]->value(u"N"_qs), PlistValue::real(42));
    EXPECT_EQ(fromText[1]->value(u"K"_qs), PlistValue::text(u"4.50"_qs));
}

TEST(CardTransfer, UnexpectedPropertyListsAddNothing)
{
    // Both lists are well formed but have the wrong outermost kind: cards need an array, tracks a
    // dictionary.
    const QByteArray notAnArray = PlistXml::write(PlistValue::dict({}));
    const QByteArray noTracks = PlistXml::write(PlistValue::array({}));
    PlistDict tracksNotDict;
    tracksNotDict.insert(u"Tracks"_qs, PlistValue::array({}));
    const struct
    {
        Type type;
        QByteArray bytes;
    } cases[] = {
        {Type::RegisterCards, "not a property list \x01\xFF"},
        {Type::RegisterCards, notAnArray},
        {Type::TrackList, noTracks},
        {Type::TrackList, PlistXml::write(PlistValue::dict(tracksNotDict))},
        {Type::TrackList, "<plist><dict><key>Tracks</key>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes.left(40).constData());
        PasteboardContents contents;
        contents.setData(c.type, c.bytes);
        // Plain text is there too: an unusable first type does not fall through to it.
        contents.setText(Type::PlainText, u"text\n"_qs);
        EXPECT_TRUE(CardTransfer::cardsFromContents(contents, {u"K"_qs}).isEmpty());
    }
    // An element that is not a dictionary still gives a card, one without properties.
    const QList<CardPtr> mixed = CardTransfer::cardsFromRegisterCards(
        PlistXml::write(PlistValue::array({PlistValue::text(u"x"_qs), PlistValue::dict({})})));
    // The text element is counted, not skipped. A card without a property list and a card with an
    // empty one remain different things.
    ASSERT_EQ(mixed.size(), 2);
    EXPECT_FALSE(mixed[0]->hasPropertyList());
    EXPECT_TRUE(mixed[1]->hasPropertyList());
}

TEST(CardTransfer, TrackListGivesOneCardPerTrackWithKindsUnchanged)
{
    // The bytes are a temporary that ends with this statement, so the cards must not depend on a
    // view into them afterwards.
    const QList<CardPtr> cards = CardTransfer::cardsFromTrackList(QByteArrayView(trackList(3)));
    ASSERT_EQ(cards.size(), 3);
    for (const CardPtr &c : cards) {
        // The keys come back in the order they were inserted; sorted, Compilation would be first.
        EXPECT_EQ(c->propertyList()->keys(),
                  (QStringList{u"Track ID"_qs, u"Name"_qs, u"Date Added"_qs, u"Compilation"_qs}));
        EXPECT_TRUE(c->value(u"Track ID"_qs).isInteger());
        EXPECT_TRUE(c->value(u"Date Added"_qs).isDate());
        EXPECT_TRUE(c->value(u"Compilation"_qs).isBoolean());
    }
}

TEST(PasteboardContents, MimeSide)
{
    PasteboardContents contents;
    // The charset parameter does not hinder the match, and the bytes are found again under the
    // bare name below.
    contents.setMimeData(u"text/plain;charset=utf-8", QByteArray("M\xC3\xBCller\n"));
    contents.setMimeData(u"application/x-registers-track-list", trackList(1));
    contents.setMimeData(u"image/png", QByteArray("\x89PNG"));
    // The types stand in order of arrival, and the PNG is ignored because no type corresponds to
    // it.
    EXPECT_EQ(contents.types(), (QList<Type>{Type::PlainText, Type::TrackList}));
    EXPECT_EQ(contents.text(Type::PlainText), u"M\u00FCller\n"_qs);
    EXPECT_EQ(contents.mimeData(u"text/plain"), QByteArray("M\xC3\xBCller\n"));
    // Received text is read as a file's text is: a UTF-8 signature is not part of it.
    PasteboardContents withSignature;
    withSignature.setMimeData(u"text/tab-separated-values", QByteArray("\xEF\xBB\xBFK\n"));
    EXPECT_EQ(withSignature.text(Type::TabularText), u"K\n"_qs);
    // The signature is gone from the bytes handed out as well, not just from the decoded text.
    EXPECT_EQ(withSignature.mimeData(u"text/tab-separated-values"), QByteArray("K\n"));
    // The reading order decides here, not the order of arrival: the plain text was set first.
    EXPECT_EQ(contents.availableType(), Type::TrackList);
    // Setting a type again replaces its content where it stands.
    contents.setText(Type::PlainText, u"other"_qs);
    EXPECT_EQ(contents.types(), (QList<Type>{Type::PlainText, Type::TrackList}));
    EXPECT_EQ(contents.text(Type::PlainText), u"other"_qs);
    // Every type in the reading order must have a MIME name that leads back to it, so no two of
    // them may share a name.
    for (Type type : PasteboardContents::kReadingOrder)
        EXPECT_EQ(PasteboardContents::typeForMimeType(PasteboardContents::mimeType(type)), type);
    EXPECT_EQ(PasteboardContents::typeName(Type::TrackList), u"CorePasteboardFlavorType 0x6974756E"_qs);
}

TEST(PasteboardContents, PayloadsOverTheLimitAddNothing)
{
    // The limit follows the memory budget of one read.
    const MemoryBudget::ScopedForTesting budget(qint64(4) << 20);
    // The limit is a quarter of the budget: 4 MiB gives 1 MiB.
    ASSERT_EQ(PasteboardContents::maximumPayloadSize(), qsizetype(1) << 20);
    PasteboardContents contents;
    const QByteArray line("Ann\tWien\n");
    // The division rounds down, so one more line always passes the limit: 1048576 / 9 is 116508,
    // and 116509 lines make 1048581 bytes, five too many.
    QByteArray large = line.repeated(PasteboardContents::maximumPayloadSize() / line.size() + 1);
    contents.setMimeData(u"text/plain", large);
    // A payload that is too large is dropped whole, not cut to fit.
    EXPECT_TRUE(contents.isEmpty());
    // Exactly the limit is still accepted, and by the same object that has just refused the larger
    // payload.
    large.truncate(PasteboardContents::maximumPayloadSize());
    contents.setMimeData(u"text/plain", large);
    EXPECT_EQ(contents.availableType(), Type::PlainText);
}
