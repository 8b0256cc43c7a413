// The cards table's answers and edits, the inspector's row model, its two edits, Sum and
// Average, its row heights and its coalesced refresh, and the number recognition rule.

#include "document/textnumbers.h"
#include "views/valueformats.h"
#include "documenttestsupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace registers;
using registers::test::card;
using registers::test::fill;
using registers::test::text;

namespace {

// The accepted rows are spelled just as the number would be written back, so turning the text into
// a number loses nothing the user typed. A leading zero, a trailing zero, a plus sign, a space or
// a 17th digit keeps the input a text.
TEST(TextNumbers, NumberRecognitionRule)
{
    struct Case
    {
        const char *typed;
        bool number;
        // Only read when number is true; the refused rows carry a 0 that nothing compares.
        double value;
    };
    const Case cases[] = {
        {"42", true, 42},      {"-3.5", true, -3.5}, {"0.1", true, 0.1},
        {"1e+20", true, 1e20}, {"-0", true, -0.0},   {"1234567890123456", true, 1234567890123456.0},
        {"042", false, 0},     {"3.50", false, 0},   {"+1", false, 0},
        {" 1", false, 0},      {"1 ", false, 0},     {"1,5", false, 0},
        {"1 apple", false, 0}, {"1e5", false, 0},    {"12345678901234567", false, 0},
        {"inf", false, 0},     {"nan", false, 0},    {"", false, 0},
        {".5", false, 0},      {"*", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        const PlistValue value = TextNumbers::recognizedValue(QString::fromUtf8(c.typed));
        if (c.number) {
            // Asserted, because toReal() on a value that stayed a text would make the next two
            // checks meaningless. A failure here ends the whole loop, and the trace names the row.
            ASSERT_TRUE(value.isReal());
            EXPECT_EQ(value.toReal(), c.value);
            // -0.0 == 0.0 holds for doubles, so the comparison above cannot tell "-0" from "0";
            // the sign bit can.
            EXPECT_EQ(std::signbit(value.toReal()), std::signbit(c.value));
        } else {
            // A refused text must come back unchanged, with its spaces: " 1" stays " 1" and is not
            // trimmed.
            EXPECT_EQ(value, text(c.typed));
        }
    }
}

// This is the lenient counterpart of the rule above: it reads as much of a leading number as it
// can and gives 0 where there is none. The Sum and Summary tests below rely on the same reading,
// where "12 apples" counts as 12.
TEST(TextNumbers, TheNumberAtTheStartOfAText)
{
    // Reading stops at the first character that cannot continue the number: "\t-2.5e2x" skips the
    // tab and gives -2.5 * 100 = -250, "1e" has no exponent digits and gives 1, and "1,5" stops at
    // the comma. Too large an exponent gives an infinity of the right sign, too small a one gives
    // 0.
    const std::pair<const char *, double> cases[] = {
        {"12 apples", 12},
        {"  3", 3},
        {"\t-2.5e2x", -250},
        {".5", 0.5},
        {"7.", 7},
        {"1e", 1},
        {"+7", 7},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"1,5", 1},
        {"1e400", HUGE_VAL},
        {"-1e400", -HUGE_VAL},
        {"1e-400", 0},
    };
    for (const auto &[typed, expected] : cases) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(TextNumbers::doubleValue(QString::fromUtf8(typed)), expected);
    }
}

// Holds one document per test. googletest calls SetUp() before each test body, and the
// table-driven tests call it again for every case, so that no cards, selection, filter or undo
// steps carry over from the case before.
class Inspector : public ::testing::Test
{
protected:
    // Replacing m_doc destroys the previous document, so a reference obtained through doc() must
    // not be kept across a second call.
    void SetUp() override
    {
        m_doc = std::make_unique<RegisterDocument>();
        fill(doc(), {QStringLiteral("Name")}, {});
    }
    RegisterDocument &doc() { return *m_doc; }
    // Cards made directly (without "Date added"), then the selected rows.
    void cards(QList<CardPtr> list, QList<int> selected)
    {
        // Setup must leave no undo steps: several tests check canUndo() right after it, or undo
        // until nothing is left, and would otherwise meet the steps that added the cards.
        doc().undoManager().disableUndoRegistration();
        for (const CardPtr &c : list) {
            doc().addCard(c);
            // Setting a None value removes the key. Left in, "Date added" would be one more used
            // key with a row of its own.
            doc().setValue(PlistValue(), QStringLiteral("Date added"), c);
        }
        doc().undoManager().enableUndoRegistration();
        doc().finishEvent();
        // Selected last, because the row numbers refer to the list that the cards were just added
        // to.
        doc().setSelectedRows(selected);
    }
    // Looked up anew on each call, since an edit can add or remove used keys and so shift the
    // rows. A key that is not used gives -1, which the document treats as no row.
    int row(const char *key) { return int(doc().usedKeys().indexOf(QString::fromUtf8(key))); }
    PlistValue value(const char *key) { return doc().inspectorValue(row(key), QStringLiteral("value")); }

    std::unique_ptr<RegisterDocument> m_doc;
};

// A value shows when the selected cards agree on it, "*" when they differ or lack the key, and an
// empty text when a single card lacks it or none is selected.
TEST_F(Inspector, TheValueCellShowsWhatTheSelectedCardsShare)
{
    struct Case
    {
        const char *name;
        QList<CardPtr> cards;
        QList<int> selected;
        PlistValue shown;
    };
    // In "both lack the key" the unselected card 0 holds K, which gives K its row; the two
    // selected cards agree in having nothing and still show "*". In "5 and 5.0" the two compare as
    // equal and the real is shown, because it belongs to the last selected row.
    const Case cases[] = {
        {"two equal texts", {card({{"K", text("x")}}), card({{"K", text("x")}})}, {0, 1}, text("x")},
        {"different texts", {card({{"K", text("x")}}), card({{"K", text("y")}})}, {0, 1}, text("*")},
        {"one lacks the key", {card({{"K", text("x")}}), card({{"Name", text("n")}})}, {0, 1}, text("*")},
        {"both lack the key",
         {card({{"K", text("x")}}), card({{"Name", text("n")}}), card({{"Name", text("m")}})},
         {1, 2},
         text("*")},
        {"5 and 5.0",
         {card({{"K", PlistValue::integer(5)}}), card({{"K", PlistValue::real(5.0)}})},
         {0, 1},
         PlistValue::real(5.0)},
        {"5 and the text 5", {card({{"K", PlistValue::integer(5)}}), card({{"K", text("5")}})}, {0, 1}, text("*")},
        {"one card without it", {card({{"K", text("x")}}), card({{"Name", text("n")}})}, {1}, text("")},
        {"one card with it", {card({{"K", PlistValue::integer(3)}})}, {0}, PlistValue::integer(3)},
        {"none selected", {card({{"K", text("x")}})}, {}, text("")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with an empty document; cards of an earlier case would shift the row
        // numbers in selected.
        SetUp();
        cards(c.cards, c.selected);
        // With several cards the first selected card (the one of the last selected row) is the reference.
        EXPECT_EQ(value("K"), c.shown);
        EXPECT_EQ(doc().inspectorValue(row("K"), QStringLiteral("key")), text("K"));
    }
    // Rows before the first and after the last key give "?", whatever the column. An unknown
    // column name is answered even for the valid row 0.
    EXPECT_EQ(doc().inspectorValue(-1, QStringLiteral("key")), text("?"));
    EXPECT_EQ(doc().inspectorValue(int(doc().usedKeys().size()), QStringLiteral("value")), text("?"));
    EXPECT_EQ(doc().inspectorValue(0, QStringLiteral("other")), text("unknown table"));
}

// The value cell is asked for many times per repaint and kept between; it must follow every
// change of the selected cards' values, of the selection and of the visible cards.
TEST_F(Inspector, TheValueCellFollowsEditsTheSelectionAndTheFilter)
{
    // a and b share x while c holds y, so the selection {0, 1} shows a value and any selection of
    // c together with another card shows "*".
    const CardPtr a = card({{"K", text("x")}, {"Name", text("a")}});
    const CardPtr b = card({{"K", text("x")}, {"Name", text("b")}});
    const CardPtr c = card({{"K", text("y")}, {"Name", text("c")}});
    cards({a, b, c}, {0, 1});
    EXPECT_EQ(value("K"), text("x"));
    EXPECT_EQ(value("K"), text("x")) << "asked again";
    // The new value is expected before finishEvent(), so a kept cell has to be dropped at the
    // change itself and not at the end of the event.
    doc().setValue(text("z"), QStringLiteral("K"), b);
    EXPECT_EQ(value("K"), text("*"));
    doc().finishEvent();
    ASSERT_TRUE(doc().undo());
    EXPECT_EQ(value("K"), text("x"));
    doc().setSelectedRows({1, 2});
    EXPECT_EQ(value("K"), text("*"));
    doc().setSelectedRows({2});
    EXPECT_EQ(value("K"), text("y"));
    // Row 0 of another list is another card.
    doc().setFilterText(QStringLiteral("c"));
    // The filter "c" leaves only card c, so row 0 now means c and shows y. The selected row number
    // alone is therefore not enough to tell whether a kept value still holds.
    doc().setSelectedRows({0});
    EXPECT_EQ(value("K"), text("y"));
    doc().setFilterText(QString());
    doc().setSelectedRows({0});
    EXPECT_EQ(value("K"), text("x"));
    // Deletes a, the card at row 0, and moves b up. b holds x as a did, so the edit to w below is
    // what shows that the cell now reads from b.
    doc().deleteSelectedCards();
    doc().finishEvent();
    doc().setSelectedRows({0});
    EXPECT_EQ(value("K"), text("x")) << "b is row 0 now";
    doc().setValue(text("w"), QStringLiteral("K"), b);
    EXPECT_EQ(value("K"), text("w"));
}

// The typed text goes through the number recognition rule before it is stored: "12" becomes the
// real 12, "12 apples" stays a text, and the empty text removes the key.
TEST_F(Inspector, SettingAValueOnTheSelectedCards)
{
    const CardPtr a = card({{"K", text("x")}});
    const CardPtr b = card({{"K", text("y")}});
    const CardPtr c = card({{"K", text("z")}});
    cards({a, b, c}, {0, 2});
    // "*" is what the cell shows for differing values, so committing the cell untouched must not
    // write it over the cards. The edit is refused and leaves no undo step.
    EXPECT_FALSE(doc().setInspectorValue(row("K"), QStringLiteral("value"), text("*"))) << "* changes nothing";
    EXPECT_FALSE(doc().undoManager().canUndo());

    ASSERT_TRUE(doc().setInspectorValue(row("K"), QStringLiteral("value"), text("12")));
    doc().finishEvent();
    EXPECT_EQ(a->value(QStringLiteral("K")), PlistValue::real(12));
    EXPECT_EQ(c->value(QStringLiteral("K")), PlistValue::real(12));
    EXPECT_EQ(b->value(QStringLiteral("K")), text("y")) << "unselected cards keep their value";
    EXPECT_EQ(doc().undoManager().undoActionName(), QStringLiteral("Change value"));

    ASSERT_TRUE(doc().setInspectorValue(row("K"), QStringLiteral("value"), text("12 apples")));
    doc().finishEvent();
    EXPECT_EQ(a->value(QStringLiteral("K")), text("12 apples"));
    // Here an empty text removes the key, unlike setCardValue() in the cards table, which stores
    // the empty text.
    ASSERT_TRUE(doc().setInspectorValue(row("K"), QStringLiteral("value"), text("")));
    doc().finishEvent();
    EXPECT_TRUE(a->value(QStringLiteral("K")).isNone());
    EXPECT_TRUE(c->value(QStringLiteral("K")).isNone());
    // One undo takes back the latest edit, the removal, and the value set before it is there
    // again.
    doc().undoManager().undo();
    EXPECT_EQ(a->value(QStringLiteral("K")), text("12 apples"));

    // A typed control character cannot be saved: it becomes a replacement character.
    ASSERT_TRUE(doc().setInspectorValue(row("K"), QStringLiteral("value"), PlistValue::text(QStringLiteral("a\x01"))));
    EXPECT_EQ(a->value(QStringLiteral("K")), PlistValue::text(QStringLiteral("a\ufffd")));
}

// Renaming moves the value of the old key to the new one on the selected cards and overwrites what
// the new key held. With A renamed to B, {A: 1, B: 2} becomes {B: 1}, and {B: 3}, which has no A,
// ends without B.
TEST_F(Inspector, RenamingAKeyOnTheSelectedCards)
{
    const CardPtr first = card({{"A", PlistValue::integer(1)}, {"B", PlistValue::integer(2)}});
    const CardPtr second = card({{"B", PlistValue::integer(3)}});
    const CardPtr unselected = card({{"A", PlistValue::integer(9)}});
    cards({first, second, unselected}, {0, 1});
    // Copies taken by value before the edit; a reference to the card's own list would change with
    // it and prove nothing about undo.
    const PlistDict firstBefore = *first->propertyList();
    const PlistDict secondBefore = *second->propertyList();

    // Renaming a key to itself and renaming it to nothing are both refused and record no step.
    EXPECT_FALSE(doc().setInspectorValue(row("A"), QStringLiteral("key"), text("A")));
    EXPECT_FALSE(doc().setInspectorValue(row("A"), QStringLiteral("key"), text(""))) << "no property without a key";
    EXPECT_FALSE(doc().undoManager().canUndo());

    ASSERT_TRUE(doc().setInspectorValue(row("A"), QStringLiteral("key"), text("B")));
    doc().finishEvent();
    EXPECT_EQ(first->value(QStringLiteral("B")), PlistValue::integer(1));
    EXPECT_TRUE(first->value(QStringLiteral("A")).isNone());
    EXPECT_TRUE(second->value(QStringLiteral("B")).isNone()) << "a card without the old key loses the new one";
    EXPECT_EQ(unselected->value(QStringLiteral("A")), PlistValue::integer(9));
    EXPECT_EQ(doc().undoManager().undoActionName(), QStringLiteral("Change key"));

    ASSERT_TRUE(doc().undoManager().undo());
    // The undo has to restore B as 2 on the first card and 3 on the second, although the rename
    // overwrote one and dropped the other.
    EXPECT_EQ(*first->propertyList(), firstBefore);
    EXPECT_EQ(*second->propertyList(), secondBefore);
    EXPECT_FALSE(doc().undoManager().canUndo()) << "the rename was one step";

    // Without a selection the inspector has no cards to edit: the rename is refused instead of
    // falling back to all cards, as the sums do.
    doc().setSelectedRows({});
    EXPECT_FALSE(doc().setInspectorValue(row("A"), QStringLiteral("key"), text("C")));
    EXPECT_FALSE(doc().undoManager().canUndo());
}

// An edit of many selected cards is made in one batch; it must leave each card as the edit
// card by card does (compared with a twin document edited a few cards at a time, the file
// bytes once edited and once undone, where a restored key comes last), every card's values as
// before once undone, the edit again once redone, and the filter finding the new values.
TEST(InspectorOfManyCards, BatchedEditsMatchCardByCardEditsAndUndoExactly)
{
    // Gives two documents with equal content on each call, so that their file bytes can be
    // compared. The clock is fixed, because a date taken from the real time could differ between
    // the two.
    const auto makeDocument = [] {
        auto doc = std::make_unique<RegisterDocument>();
        doc->setClock([] { return QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC); });
        QList<CardPtr> cards;
        // The remainders by 4 and 3 combine into different key orders: card 9 is K, Name, L with L
        // = 9 / 8 = 1.125, card 6 is Name, K, L, and card 3 has no K but an L. Dividing by 8 keeps
        // the reals exact in binary.
        for (int i = 0; i < 300; ++i) {
            PlistDict d;
            // Layouts of their own: the key missing, first, last, the rename's target present.
            if (i % 4 == 1)
                d.append(QStringLiteral("K"), PlistValue::integer(i));
            d.append(QStringLiteral("Name"), PlistValue::text(QStringLiteral("n%1").arg(i)));
            if (i % 4 == 2)
                d.append(QStringLiteral("K"), PlistValue::text(QStringLiteral("k%1").arg(i % 7)));
            if (i % 3 == 0)
                d.append(QStringLiteral("L"), PlistValue::real(i / 8.0));
            cards.append(RegisterCard::createWithPropertyList(PlistValue::dict(std::move(d))));
        }
        fill(*doc, {QStringLiteral("Name"), QStringLiteral("K")}, cards);
        return doc;
    };
    // Leaves out every fifth row, from 3 to 298, which selects 240 of the 300 cards. The gaps show
    // that a batch goes by the selected rows and not by a continuous range, and that the cards
    // between stay as they were.
    QList<int> selected;
    for (int row = 0; row < 300; ++row)
        if (row % 5 != 3)
            selected.append(row);

    struct Case
    {
        const char *name;
        const char *column;
        const char *key;
        PlistValue typed;
        // Null where the filter is not checked.
        const char *found; // the filter text that finds every edited card
    };
    // Renaming K onto L is the hardest case: a card with both gets K's value under L, a card with
    // L alone loses it, and undo has to bring both back.
    const Case cases[] = {
        {"a value set", "value", "K", text("Gdansk"), "gdansk"},
        {"a number set", "value", "L", text("12.5"), nullptr},
        {"a value removed", "value", "K", text(""), nullptr},
        {"a key renamed", "key", "K", text("New"), nullptr},
        {"a key renamed onto one the cards have", "key", "K", text("L"), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto batched = makeDocument();
        const auto twin = makeDocument();
        // Copies of the property lists, in card order, taken before the edit for the comparison
        // after undo.
        QList<PlistDict> before;
        for (const CardPtr &card : batched->cardsRegister()->cards())
            before.append(*card->propertyList());
        // Computed for each document at each use, since renaming a key can change the used keys,
        // and with them the row, while the twin is partly edited.
        const auto rowOf = [&c](RegisterDocument &doc) {
            return int(doc.usedKeys().indexOf(QString::fromUtf8(c.key)));
        };
        batched->prepareSearchIndex(); // the filter then reads the texts made before the edit
        batched->setSelectedRows(selected);
        ASSERT_TRUE(batched->setInspectorValue(rowOf(*batched), QString::fromUtf8(c.column), c.typed));
        // Closes the event, so that the edit stands as one undo step.
        batched->finishEvent();
        // The twin takes the edit a few cards at a time, each card by itself.
        for (qsizetype from = 0; from < selected.size(); from += 40) {
            // Six rounds of 40 rows cover the 240 selected ones; mid() would shorten a last round
            // that had fewer.
            twin->setSelectedRows(selected.mid(from, 40));
            twin->setInspectorValue(rowOf(*twin), QString::fromUtf8(c.column), c.typed);
            twin->finishEvent();
        }
        // The twin's bytes after the edit are kept, because the redo at the end is compared with
        // them too.
        const QByteArray edited = *twin->dataRepresentation();
        EXPECT_TRUE(*batched->dataRepresentation() == edited);
        // The lower-case filter text must find the typed "Gdansk" on exactly the 240 edited cards.
        // Search texts prepared before the edit and not renewed would find none of them.
        if (c.found) {
            batched->setFilterText(QString::fromUtf8(c.found));
            EXPECT_EQ(batched->visibleCards().size(), selected.size());
            // The filter is cleared again before the undo, so the steps below run on the full
            // list.
            batched->setFilterText(QString());
            batched->finishEvent();
        }

        ASSERT_TRUE(batched->undo());
        batched->finishEvent();
        // The twin recorded a step for each round that changed something, so it is undone until
        // undo() reports that nothing is left, whereas the batch needs a single undo.
        while (twin->undo())
            twin->finishEvent();
        // Compared with the undone twin and not with the bytes before the edit: a removed key
        // comes back at the end of its card, so the bytes may differ from the first ones even
        // though the values are the same.
        EXPECT_TRUE(*batched->dataRepresentation() == *twin->dataRepresentation());
        const QList<CardPtr> &restored = batched->cardsRegister()->cards();
        // Guards the loop below, which reads before.at(i) for every restored card.
        ASSERT_EQ(restored.size(), before.size());
        for (qsizetype i = 0; i < restored.size(); ++i)
            EXPECT_EQ(*restored.at(i)->propertyList(), before.at(i)) << "card " << i;
        EXPECT_FALSE(batched->undoManager().canUndo()) << "the edit was one step";
        // Undoing the one step must also bring the document back to its unedited state.
        EXPECT_FALSE(batched->isEdited());
        ASSERT_TRUE(batched->redo());
        batched->finishEvent();
        EXPECT_TRUE(*batched->dataRepresentation() == edited);
        EXPECT_EQ(batched->undoManager().undoActionName(),
                  QString::fromUtf8(c.column) == QLatin1String("key") ? QStringLiteral("Change key")
                                                                      : QStringLiteral("Change value"));
    }
}

// The sum adds the leading number of each value and the average divides by the number of cards,
// not of values. Both are shown as whole numbers, and both stay empty for a single selected card
// or a sum of 0.
TEST_F(Inspector, SumAndAverage)
{
    struct Case
    {
        const char *name;
        QList<PlistValue> values; // None: the card lacks the key
        QList<int> selected;
        const char *sum; // empty: both fields empty
        const char *average;
    };
    const PlistValue none;
    // "10, 20 and nothing" gives 30 / 3 = 10, as the card without the key counts in the divisor.
    // The sum is not rounded before dividing: 0.4 + 0.4 = 0.8 shows 1, but its average 0.4 shows
    // 0. Halves go to the even neighbour: 2.5 shows 2 and 7.5 shows 8.
    const Case cases[] = {
        {"10 and 20", {PlistValue::integer(10), PlistValue::integer(20)}, {0, 1}, "Sum:30", "Average:15"},
        {"10, 20 and nothing",
         {PlistValue::integer(10), PlistValue::integer(20), none},
         {0, 1, 2},
         "Sum:30",
         "Average:10"},
        {"one card", {PlistValue::integer(10), PlistValue::integer(20)}, {1}, "", ""},
        {"5 and -5", {PlistValue::integer(5), PlistValue::integer(-5)}, {0, 1}, "", ""},
        {"0.4 and 0.4", {PlistValue::real(0.4), PlistValue::real(0.4)}, {0, 1}, "Sum:1", "Average:0"},
        {"texts that begin with numbers", {text("12 apples"), text("3")}, {0, 1}, "Sum:15", "Average:8"},
        {"a date adds nothing",
         {PlistValue::integer(4), PlistValue::date(PlistDate{1000})},
         {0, 1},
         "Sum:4",
         "Average:2"},
        {"booleans count", {PlistValue::boolean(true), PlistValue::integer(1)}, {0, 1}, "Sum:2", "Average:1"},
        {"none selected: all cards",
         {PlistValue::integer(1), PlistValue::integer(2), PlistValue::integer(3)},
         {},
         "Sum:6",
         "Average:2"},
        {"rounds half to even", {PlistValue::real(1.25), PlistValue::real(1.25)}, {0, 1}, "Sum:2", "Average:1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        QList<CardPtr> list;
        // A card that lacks K gets another key instead, so it still exists and counts in the
        // average.
        for (const PlistValue &v : c.values)
            list.append(v.isNone() ? card({{"Other", text("-")}}) : card({{"K", v}}));
        cards(list, c.selected);
        // Opened first, because refreshInspector() does nothing while the inspector is closed; the
        // key has to be chosen before the refresh as well, or the texts would belong to another
        // row.
        doc().setInspectorOpen(true);
        doc().setInspectorSelectedRow(row("K"));
        doc().refreshInspector();
        EXPECT_EQ(doc().sumText(), QString::fromUtf8(c.sum));
        EXPECT_EQ(doc().averageText(), QString::fromUtf8(c.average));
    }

    // The filter does not narrow the cards summed when none is selected.
    doc().setFilterText(QStringLiteral("nothing matches this"));
    // Still the document of the last case, with two cards of 1.25. The filter hides both, yet with
    // an empty selection they add up to 2.5, shown as 2.
    doc().setSelectedRows({});
    doc().refreshInspector();
    EXPECT_EQ(doc().sumText(), QStringLiteral("Sum:2"));

    // With no inspector row selected the key is "?".
    doc().setInspectorSelectedRow(-1);
    // No card holds a key "?", so the sum is 0 and its text empty.
    doc().refreshInspector();
    EXPECT_EQ(doc().sumText(), QString());
    doc().setLocalizer(
        [](const QString &s) { return s == QLatin1String("Sum") ? QStringLiteral("Summe") : QString(); });
    // Asks for the key directly, so it needs neither a selected inspector row nor a refresh. The
    // localizer replaces the word only; the colon and the number are added after it.
    EXPECT_EQ(doc().sumAndAverage(QStringLiteral("K")).sumText, QStringLiteral("Summe:2"));
}

// The summary counts the values under the key and finds the smallest and largest of one sort:
// numbers if there are any, otherwise dates. Whatever is left out of that comparison is named in
// ignoredText.
TEST_F(Inspector, SummaryBesideSumAndAverage)
{
    struct Case
    {
        const char *name;
        QList<PlistValue> values; // None: the card lacks the key
        QList<int> selected;
        const char *count; // empty: no value under the key
        const char *min;   // empty: nothing to compare
        const char *max;
        const char *ignored;
        const char *sum;
        // Dates are given a date column where they are the values compared, since minimum and
        // maximum are written in the format of the key's column.
        int kind = TextKind; // of the key's column
    };
    const PlistValue none;
    const PlistValue nan = PlistValue::real(std::nan(""));
    // Noon UTC: the same day in every zone the tests may run in, shown by a short date column.
    const PlistValue y2000 = PlistValue::date(PlistDate{946728000});
    const PlistValue y2024 = PlistValue::date(PlistDate{1719748800});
    const PlistValue y2010 = PlistValue::date(PlistDate{1262347200});
    // In "mixed texts" the missing key and the empty text are not counted, which leaves 6 of 8.
    // "12 apples" is compared as 12, while "abc", "x y", the blanks and "-" begin with no number
    // and make the 4 ignored texts.
    const Case cases[] = {
        {"only numbers",
         {PlistValue::integer(1234), PlistValue::real(-2.25), PlistValue::integer(7)},
         {0, 1, 2},
         "Count:3",
         "Min:-2.25",
         "Max:1,234",
         "",
         "Sum:1239"},
        {"mixed texts",
         {PlistValue::integer(4), text("abc"), text("12 apples"), text(""), text("x y"), none, text("  "), text("-")},
         {0, 1, 2, 3, 4, 5, 6, 7},
         "Count:6",
         "Min:4",
         "Max:12",
         "4 texts ignored",
         "Sum:16"},
        {"one text",
         {PlistValue::integer(4), text("n/a")},
         {0, 1},
         "Count:2",
         "Min:4",
         "Max:4",
         "1 text ignored",
         "Sum:4"},
        {"dates", {y2010, y2024, y2000}, {0, 1, 2}, "Count:3", "Min:01/01/00", "Max:06/30/24", "", "", ShortDateKind},
        {"dates and a text",
         {y2010, text("soon"), y2000},
         {0, 1, 2},
         "Count:3",
         "Min:01/01/00",
         "Max:01/01/10",
         "1 text ignored",
         "",
         ShortDateKind},
        {"numbers and dates: the numbers",
         {PlistValue::integer(9), y2000, PlistValue::integer(5), y2024, text("x")},
         {0, 1, 2, 3, 4},
         "Count:5",
         "Min:5",
         "Max:9",
         "1 text, 2 dates ignored",
         "Sum:14"},
        {"empty: no card holds the key", {none, none}, {0, 1}, "", "", "", "", ""},
        {"only empty texts", {text(""), text("")}, {0, 1}, "", "", "", "", ""},
        {"large integers beyond 2^63",
         {PlistValue::unsignedInteger(18446744073709551615ULL), PlistValue::integer(9223372036854775807LL),
          PlistValue::unsignedInteger(9223372036854775808ULL)},
         {0, 1, 2},
         "Count:3",
         "Min:9,223,372,036,854,775,807",
         "Max:18,446,744,073,709,551,615",
         "",
         "Sum:36893488147419103232"},
        // A double cannot tell 2^53 + 1 from 2^53: the order must be exact.
        {"integers beyond a double's precision",
         {PlistValue::real(9007199254740992.0), PlistValue::integer(9007199254740993LL),
          PlistValue::integer(-9007199254740993LL), PlistValue::real(-9007199254740992.0)},
         {0, 1, 2, 3},
         "Count:4",
         "Min:-9,007,199,254,740,993",
         "Max:9,007,199,254,740,993",
         "",
         ""},
        {"booleans are 1 and 0",
         {PlistValue::boolean(true), PlistValue::boolean(false)},
         {0, 1},
         "Count:2",
         "Min:0",
         "Max:1",
         "",
         "Sum:1"},
        {"a NaN is counted, not ordered",
         {nan, PlistValue::integer(3), PlistValue::integer(-1)},
         {0, 1, 2},
         "Count:3",
         "Min:-1",
         "Max:3",
         "",
         ""},
        {"other kinds",
         {PlistValue::data(QByteArray("\x01\x02")), PlistValue::array({PlistValue::integer(99)}),
          PlistValue::integer(2)},
         {0, 1, 2},
         "Count:3",
         "Min:2",
         "Max:2",
         "2 other values ignored",
         "Sum:2"},
        {"one card", {PlistValue::integer(10), PlistValue::integer(20)}, {1}, "Count:1", "Min:20", "Max:20", "", ""},
        {"none selected: all cards",
         {PlistValue::integer(3), text("t"), PlistValue::integer(-8)},
         {},
         "Count:3",
         "Min:-8",
         "Max:3",
         "1 text ignored",
         "Sum:-5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        QList<CardPtr> list;
        for (const PlistValue &v : c.values)
            list.append(v.isNone() ? card({{"Other", text("-")}}) : card({{"K", v}}));
        // A column for the key gives it a row also when no card holds it.
        doc().insertColumn(doc().makeColumn(QStringLiteral("K"), QStringLiteral("K"), c.kind), -1);
        cards(list, c.selected);
        doc().setInspectorOpen(true);
        doc().setInspectorSelectedRow(row("K"));
        doc().refreshInspector();
        const InspectorState::Summary &summary = doc().inspectorSummary();
        EXPECT_EQ(summary.countText, QString::fromUtf8(c.count));
        EXPECT_EQ(summary.minimumText, QString::fromUtf8(c.min));
        EXPECT_EQ(summary.maximumText, QString::fromUtf8(c.max));
        EXPECT_EQ(summary.ignoredText, QString::fromUtf8(c.ignored));
        // The sum keeps its own rules beside the summary. It is computed in doubles, so the three
        // large integers add up to 2^65, 2 more than the exact result, and it is empty for one
        // card, for a NaN and for a total of 0, where the summary still shows its values.
        EXPECT_EQ(doc().sumText(), QString::fromUtf8(c.sum));
        // Every counted value belongs to exactly one of the four kinds, so none is lost or counted
        // twice.
        EXPECT_EQ(summary.values, summary.numbers + summary.dates + summary.texts + summary.others);
    }
}

TEST_F(Inspector, SummaryOfNoCardsAndOfAFilteredRegister)
{
    // An empty register: nothing to tell, and nothing fails.
    doc().setInspectorOpen(true);
    // Name has a row without any cards, because the document has a column for it.
    doc().setInspectorSelectedRow(row("Name"));
    doc().refreshInspector();
    EXPECT_EQ(doc().inspectorSummary().countText, QString());
    EXPECT_EQ(doc().inspectorSummary().values, 0);
    EXPECT_TRUE(doc().inspectorSummary().minimum.isNone());

    // With none selected the cards hidden by the filter count too.
    cards({card({{"Name", text("Ann")}, {"K", PlistValue::integer(5)}}),
           card({{"Name", text("Bob")}, {"K", PlistValue::integer(50)}})},
          {});
    doc().setFilterText(QStringLiteral("Ann"));
    doc().finishEvent();
    // Makes sure that the filter really hides Bob; otherwise a count of 2 below would say nothing
    // about hidden cards.
    ASSERT_EQ(doc().visibleCards().size(), 1);
    doc().setSelectedRows({});
    doc().setInspectorSelectedRow(row("K"));
    doc().refreshInspector();
    EXPECT_EQ(doc().inspectorSummary().countText, QStringLiteral("Count:2"));
    EXPECT_EQ(doc().inspectorSummary().maximumText, QStringLiteral("Max:50"));

    // Selecting the one visible card narrows the summary to it.
    doc().setSelectedRows({0});
    // Changing the selection alone does not renew the texts; they are read again after a refresh.
    doc().refreshInspector();
    EXPECT_EQ(doc().inspectorSummary().countText, QStringLiteral("Count:1"));
    EXPECT_EQ(doc().inspectorSummary().maximumText, QStringLiteral("Max:5"));
}

// The minimum and maximum go through the format of the key's column, so the integer 3 shows as
// $3.00 under a currency column.
TEST_F(Inspector, MinAndMaxShowAsTheKeysColumnDoes)
{
    cards({card({{"Price", PlistValue::real(1234.6)}, {"Due", PlistValue::date(PlistDate{946728000})}}),
           card({{"Price", PlistValue::integer(3)}, {"Due", PlistValue::date(PlistDate{1719748800})}})},
          {0, 1});
    doc().insertColumn(doc().makeColumn(QStringLiteral("Price"), QStringLiteral("Price"), CurrencyKind), -1);
    doc().insertColumn(doc().makeColumn(QStringLiteral("Due"), QStringLiteral("Due"), DateKind), -1);
    doc().cardsChanged();
    doc().finishEvent();
    doc().setInspectorOpen(true);

    doc().setInspectorSelectedRow(row("Price"));
    doc().refreshInspector();
    EXPECT_EQ(doc().inspectorSummary().minimumText, QStringLiteral("Min:$3.00"));
    EXPECT_EQ(doc().inspectorSummary().maximumText, QStringLiteral("Max:$1,234.60"));
    EXPECT_EQ(doc().sumText(), QStringLiteral("Sum:1238")) << "Sum keeps its own whole-number form";

    doc().setInspectorSelectedRow(row("Due"));
    doc().refreshInspector();
    EXPECT_EQ(doc().inspectorSummary().minimumText, QStringLiteral("Min:Saturday, January 1, 2000"));
    EXPECT_EQ(doc().inspectorSummary().maximumText, QStringLiteral("Max:Sunday, June 30, 2024"));

    // A new format shows at the next refresh.
    doc().setColumnFormat(doc().columns().at(1), IntegerKind);
    doc().setInspectorSelectedRow(row("Price"));
    doc().refreshInspector();
    EXPECT_EQ(doc().inspectorSummary().maximumText, QStringLiteral("Max:1,235"));

    // A number under a key whose column shows dates: the column has no text for it, so it shows
    // as the inspector's value column would.
    doc().setValue(PlistValue::integer(77), QStringLiteral("Due"), doc().cardsRegister()->cards().first());
    doc().finishEvent();
    doc().setInspectorSelectedRow(row("Due"));
    doc().refreshInspector();
    EXPECT_EQ(doc().inspectorSummary().minimumText, QStringLiteral("Min:77"));
    EXPECT_EQ(doc().inspectorSummary().ignoredText, QStringLiteral("1 date ignored"));
}

// Cards read from one file share their list of keys; cards between them with keys of their
// own (in another order, or without the key) must not take the place found for the others.
TEST_F(Inspector, SummaryOverCardsThatShareTheirKeys)
{
    // K is at place 1 in the shared list, but at place 0 in the second card and absent from the
    // fourth.
    const QList<QString> shared{QStringLiteral("Other"), QStringLiteral("K")};
    const auto sharing = [&shared](PlistValue other, PlistValue k) {
        return RegisterCard::createWithPropertyList(
            PlistValue::dict(PlistDict::withSharedKeys(shared, {std::move(other), std::move(k)})));
    };
    // Other holds 1000 and 2000 so that reading a wrong place shows: either would become the
    // maximum. Read correctly, K gives 7, -40, 3, "x" and 9, which is 5 values, 1 of them an
    // ignored text, with the sum -21.
    cards({sharing(text("a"), PlistValue::integer(7)), card({{"K", PlistValue::integer(-40)}, {"Other", text("b")}}),
           sharing(text("c"), PlistValue::integer(3)), card({{"Other", PlistValue::integer(1000)}}),
           sharing(PlistValue::integer(2000), text("x")), sharing(text("d"), PlistValue::integer(9))},
          {0, 1, 2, 3, 4, 5});
    doc().setInspectorOpen(true);
    doc().setInspectorSelectedRow(row("K"));
    doc().refreshInspector();
    const InspectorState::Summary &summary = doc().inspectorSummary();
    EXPECT_EQ(summary.countText, QStringLiteral("Count:5"));
    EXPECT_EQ(summary.minimumText, QStringLiteral("Min:-40"));
    EXPECT_EQ(summary.maximumText, QStringLiteral("Max:9"));
    EXPECT_EQ(summary.ignoredText, QStringLiteral("1 text ignored"));
    EXPECT_EQ(doc().sumText(), QStringLiteral("Sum:-21"));
}

TEST_F(Inspector, SummaryTextsAreLocalized)
{
    doc().setLocalizer([](const QString &s) {
        // Words missing from the table come back unchanged through the default of value(), so a
        // partial translation still gives complete texts.
        static const QHash<QString, QString> german{{QStringLiteral("Count"), QStringLiteral("Anzahl")},
                                                    {QStringLiteral("Min"), QStringLiteral("Kleinster")},
                                                    {QStringLiteral("%1 texts"), QStringLiteral("%1 Texte")},
                                                    {QStringLiteral("%1 ignored"), QStringLiteral("%1 übergangen")}};
        return german.value(s, s);
    });
    cards({card({{"K", PlistValue::integer(1)}}), card({{"K", text("a")}}), card({{"K", text("b")}})}, {0, 1, 2});
    doc().setInspectorOpen(true);
    doc().setInspectorSelectedRow(row("K"));
    doc().refreshInspector();
    EXPECT_EQ(doc().inspectorSummary().countText, QStringLiteral("Anzahl:3"));
    EXPECT_EQ(doc().inspectorSummary().minimumText, QStringLiteral("Kleinster:1"));
    // Built from two translated patterns, one inside the other: "%1 texts" becomes "2 Texte",
    // which then fills "%1 ignored".
    EXPECT_EQ(doc().inspectorSummary().ignoredText, QStringLiteral("2 Texte übergangen"));
}

// Changes only ask for a refresh, and further changes before it runs add no second request.
// refreshInspector() does the work, reports it through inspectorReverted() and clears the pending
// state, after which the next change asks again.
TEST_F(Inspector, TheRefreshRunsOnceAfterTheEventAndOnlyWhileOpen)
{
    // Counts the requests apart from the refreshes carried out, as the two must not go in step.
    struct Counter : DocumentObserver
    {
        int requested = 0, reverted = 0;
        void inspectorRefreshRequested() override { ++requested; }
        void inspectorReverted() override { ++reverted; }
    } counter;
    doc().addObserver(&counter);
    cards({card({{"K", PlistValue::integer(1)}}), card({{"K", PlistValue::integer(2)}})}, {0, 1});
    doc().refreshInspector();
    EXPECT_EQ(counter.reverted, 0) << "closed: nothing is refreshed";

    // Leaves out whatever adding and selecting the cards may have requested while the inspector
    // was closed.
    counter.requested = 0;
    doc().setInspectorOpen(true);
    for (const CardPtr &c : doc().cardsRegister()->cards())
        doc().setValue(PlistValue::integer(10), QStringLiteral("K"), c);
    doc().setSelectedRows({0});
    // Opening, two edits and a new selection together make one request.
    EXPECT_EQ(counter.requested, 1);
    EXPECT_TRUE(doc().isInspectorRefreshPending());
    doc().refreshInspector();
    EXPECT_EQ(counter.reverted, 1);
    EXPECT_FALSE(doc().isInspectorRefreshPending());
    doc().setSelectedRows({0, 1});
    EXPECT_EQ(counter.requested, 2);
    doc().setInspectorSelectedRow(row("K"));
    doc().refreshInspector();
    // Both cards were set to 10 above and both are selected again; with the single card of the
    // earlier selection the text would be empty.
    EXPECT_EQ(doc().sumText(), QStringLiteral("Sum:20"));
    // The document belongs to the fixture and outlives this local observer, so it must not keep a
    // pointer to it after the body ends.
    doc().removeObserver(&counter);
}

// Measures 10 points per character so that widths are easy to state.
class TenPointsPerCharacter : public TextMeasurer
{
public:
    // The other two arguments are left out of the result, so the heights below depend on the
    // length of the text alone.
    double textWidth(const QString &t, const QString &, double) const override { return 10.0 * t.size(); }
};

TEST_F(Inspector, RowHeights)
{
    // Set before any height is asked for, so that the results do not depend on the fonts of the
    // machine.
    doc().setTextMeasurer(std::make_shared<TenPointsPerCharacter>());
    const QString longText(25, QLatin1Char('x')); // 250 points
    cards({card({{"Short", text("abc")},
                 {"Long", PlistValue::text(longText)},
                 {"Number", PlistValue::integer(123456789)},
                 {"Date", PlistValue::date(PlistDate{0})}})},
          {0});
    struct Case
    {
        const char *key;
        double width;
        double height;
    };
    // The heights are multiples of a 15 point line. Long takes 250 points: it fits on one line at
    // 260, needs three lines at 130 once the margins are taken off, and needs 250 / 25 = 10 lines,
    // or 150, at 25. At 20 it is given a single line.
    const Case cases[] = {
        {"Short", 130, 15}, {"Number", 20, 15}, {"Date", 130, 15}, {"Long", 130, 45},
        {"Long", 20, 15},   {"Long", 260, 15},  {"Long", 25, 150}, // a column narrower than its margins wraps at its own width
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " at " + std::to_string(c.width));
        const double h = doc().inspectorRowHeight(row(c.key), c.width);
        EXPECT_EQ(h, c.height);
    }
    EXPECT_EQ(RegisterDocument::cardsRowHeight, 17);
}

// Rows outside the list are answered with "overflow" when read and skipped when written, so a
// table that asks for a row too many does no harm.
TEST_F(Inspector, CardsTableAnswersAndEdits)
{
    const CardPtr a = card({{"Name", text("Ann")}});
    const CardPtr b = card({{"Other", text("x")}});
    cards({a, b}, {});
    EXPECT_EQ(doc().numberOfRows(), 2);
    EXPECT_EQ(doc().cardValue(0, QStringLiteral("Name")), text("Ann"));
    EXPECT_EQ(doc().cardValue(1, QStringLiteral("Name")), text("")) << "a missing value shows as an empty cell";
    EXPECT_EQ(doc().cardValue(2, QStringLiteral("Name")), text("overflow"));
    EXPECT_EQ(doc().cardValue(-1, QStringLiteral("Name")), text("overflow"));

    doc().setCardValue(1, QStringLiteral("Name"), text(""));
    doc().finishEvent();
    // Read from the card itself, because cardValue() shows an empty cell for a missing value and
    // for a stored empty text alike.
    EXPECT_EQ(b->value(QStringLiteral("Name")), text("")) << "the empty text is stored, not removed";
    doc().setCardValue(5, QStringLiteral("Name"), text("ignored"));
    doc().finishEvent();
    EXPECT_EQ(doc().undoManager().undoActionName(), QStringLiteral("Change value"));
    doc().undoManager().undo();
    EXPECT_TRUE(b->value(QStringLiteral("Name")).isNone());
    EXPECT_FALSE(doc().undoManager().canUndo()) << "the edit beyond the rows recorded nothing";
}

// With the cards sorted by Name, an edit of that cell can move its card. beginEndOfEdit() notes
// the card before the value is set, and rowToContinueEditing() afterwards tells on which row it is
// now, or nothing if the table should go on by itself.
TEST_F(Inspector, AnEditStaysWithItsCardWhenTheChangeMovesIt)
{
    const CardPtr a = card({{"Name", text("a")}});
    const CardPtr m = card({{"Name", text("m")}});
    const CardPtr z = card({{"Name", text("z")}});
    cards({a, m, z}, {});
    const ColumnPtr name = doc().columns().first();
    doc().didClickTableColumn(name);
    doc().didClickTableColumn(name);
    // Fixes the starting order that the two clicks on the column have to give; the row numbers
    // below count from it.
    ASSERT_EQ(doc().visibleCards(), (QList<CardPtr>{a, m, z}));

    // The single selected card moves from row 0 to row 2; editing goes on to the next column.
    doc().setSelectedRows({0});
    // Has to come before setCardValue(), since afterwards row 0 may already hold another card.
    RegisterDocument::EditedCard edited = doc().beginEndOfEdit(0);
    doc().setCardValue(0, QStringLiteral("Name"), text("zz"));
    // "zz" sorts after "m" and "z", so the card goes from row 0 to row 2. The selection moves with
    // it and does not stay on row 0.
    EXPECT_EQ(doc().rowToContinueEditing(edited, 0, 1), 2);
    EXPECT_EQ(doc().selectedRows(), QList<int>{2});

    // Editing that ended (no column) or moved to another row is left to the table.
    edited = doc().beginEndOfEdit(2);
    doc().setCardValue(2, QStringLiteral("Name"), text("0"));
    // Column -1 means that editing ended, and row 1 is not the row that was edited; in both cases
    // the card is not followed, although "0" has moved it to the top.
    EXPECT_FALSE(doc().rowToContinueEditing(edited, 2, -1));
    EXPECT_FALSE(doc().rowToContinueEditing(edited, 1, 0));

    // Hidden by the filter: editing goes on at the old row.
    doc().setFilterText(QStringLiteral("m"));
    doc().setSelectedRows({0});
    ASSERT_EQ(doc().selectedCards(), QList<CardPtr>{m});
    edited = doc().beginEndOfEdit(0);
    // "q" no longer matches the filter "m", so the card leaves the visible list and has no row to
    // follow it to.
    doc().setCardValue(0, QStringLiteral("Name"), text("q"));
    EXPECT_FALSE(doc().rowToContinueEditing(edited, 0, 0));

    // Two selected cards: no card is followed.
    doc().setFilterText(QString());
    doc().setSelectedRows({0, 1});
    edited = doc().beginEndOfEdit(0);
    // An empty card marks that there is nothing to follow, already before any value is set.
    EXPECT_FALSE(edited.card);
}

} // namespace
