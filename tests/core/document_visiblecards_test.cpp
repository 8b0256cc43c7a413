// The visible cards: the containment test, the filter words, narrowing, the synchronization
// filter, the selected cards, the used keys and the search label.

#include "document/textmatcher.h"
#include "documenttestsupport.h"

#include <gtest/gtest.h>

#include <functional>

#include <random>
#include <string>

using namespace registers;
using registers::test::card;
using registers::test::fill;
using registers::test::text;

namespace {

QStringList keys(std::initializer_list<const char *> names)
{
    QStringList list;
    for (const char *n : names)
        list.append(QString::fromUtf8(n));
    return list;
}

struct MatchCase
{
    const char *text;
    const char *word;
    bool found;
};

// Each case runs through the plain test and through the document's prepared search texts.
const MatchCase matchCases[] = {
    {"Joanna", "ANN", true},
    {"Smithfield", "smith", true},
    {"BLACKSMITH", "Smith", true},
    {"Smith", "smithy", false},
    {"caf\u00e9", "e", false},         // an accent counts
    {"cafe\u0301", "e", false},        // also when it is a separate mark
    {"cafe\u0301", "caf\u00e9", true}, // canonically equivalent spellings match
    {"caf\u00e9", "cafe\u0301", true},
    {"CAF\u00c9", "caf\u00e9", true}, // case is ignored for accented letters too
    {"\u00c5ngstr\u00f6m", "a\u030angstr", true},
    {"\u212bngstr\u00f6m", "\u00e5ng", true}, // the angstrom sign decomposes to A with ring
    {"M\u00fcller", "muller", false},
    {"M\u00fcller", "M\u00dcLLER", true},
    {"\u00e6", "ae", false},
    {"\ud55c", "\ud558", false}, // a Hangul syllable is not found in a longer one
    {"\ud55c\uad6d", "\ud55c", true},
    {"\u6771\u4eac", "\u4eac", true},
    {"x\U0001D400y", "\U0001D400", true}, // outside the 16-bit range
    {"tab\there", "b\th", true},
    // Case is folded fully: one letter may fold to two, and every piece of that is found.
    {"Stra\u00dfe", "strasse", true},
    {"STRASSE", "stra\u00dfe", true},
    {"Stra\u00dfe", "strass", true}, // each prefix typed on the way finds it too
    {"Stra\u00dfe", "STRAS", true},
    {"Stra\u00dfe", "strase", false},
    {"\ufb01ne", "fi", true},
    {"\ufb01ne", "FINE", true},
    {"fine", "\ufb01", true},
    {"\ufb01ne", "f", true},
    {"\u03a3\u039f\u03a6\u039f\u03a3", "\u03c3\u03bf\u03c6\u03bf\u03c2", true}, // Σ, σ and ς are one letter
    {"\u03c3\u03bf\u03c6\u03bf\u03c2", "\u03a3\u039f\u03a6\u039f\u03a3", true},
    {"\u03c3\u03bf\u03c6\u03bf\u03c3", "\u03c2", true},
    {"\u0130stanbul", "i\u0307stanbul", true}, // İ folds to i with a dot above
    {"\u0130STANBUL", "\u0130stanbul", true},
    {"i\u0307stanbul", "\u0130", true},
    {"\u0130stanbul", "istanbul", false}, // and the dot counts as an accent does
    {"\u0131", "i", false},               // dotless i stays itself
    {"\u212a", "k", true},                // the Kelvin sign is a K
    {"\U00010400", "\U00010428", true},   // Deseret, outside the 16-bit range
    {"anything", "", false},              // the empty word is found nowhere
    {"", "a", false},
};

TEST(TextMatcher, IgnoresCaseButNotAccentsAndMatchesCanonicalEquivalents)
{
    for (const MatchCase &c : matchCases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.word);
        EXPECT_EQ(TextMatcher::contains(QString::fromUtf8(c.text), QString::fromUtf8(c.word)), c.found);
        EXPECT_EQ(TextMatcher(QString::fromUtf8(c.word)).isFoundInUtf8(c.text), c.found); // as values keep texts
    }
}

TEST(TextMatcher, TheFilterAgreesWithThePlainTest)
{
    // One card per case under the column T; the filter word is the case's word.
    for (const MatchCase &c : matchCases) {
        if (!*c.word || QString::fromUtf8(c.word).contains(QLatin1Char(' ')))
            continue;
        SCOPED_TRACE(std::string(c.text) + " / " + c.word);
        RegisterDocument doc;
        const CardPtr holder = card({{"T", text(c.text)}, {"Other", text("zzz")}});
        fill(doc, keys({"T", "Other"}), {holder});
        doc.prepareSearchIndex();
        doc.setFilterText(QString::fromUtf8(c.word));
        EXPECT_EQ(doc.visibleCards().contains(holder), c.found);
    }
}

// A text that is not ASCII is folded only when the word could be in it: every 16-bit
// character whose folded form holds ASCII letters must still be found by them, also together
// with the letter before it, exactly as in the folded text.
TEST(TextMatcher, EveryCharacterThatFoldsToAsciiIsFoundByItsLetters)
{
    int foldingToAscii = 0;
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
        if (QChar::isSurrogate(c))
            continue;
        const QString character = QString(QChar(char16_t(c)));
        const QString folded = TextMatcher::fold(character);
        const qsizetype first =
            std::find_if(folded.cbegin(), folded.cend(), [](QChar u) { return u.unicode() < 0x80; }) - folded.cbegin();
        if (first == folded.size())
            continue;
        ++foldingToAscii;
        qsizetype end = first;
        while (end < folded.size() && folded.at(end).unicode() < 0x80)
            ++end;
        const QString text = QStringLiteral("Q") + character + QStringLiteral("\u00e9");
        const QString run = folded.mid(first, end - first);
        for (const QString &word : {run, QString(QStringLiteral("q") + run)}) {
            const TextMatcher matcher(word);
            const bool inFolded = matcher.isFoundInFolded(TextMatcher::fold(text));
            ASSERT_EQ(matcher.isFoundIn(text), inFolded)
                << "U+" << std::hex << unsigned(c) << " " << word.toStdString();
            ASSERT_EQ(matcher.isFoundInUtf8(text.toUtf8()), inFolded) << "U+" << std::hex << unsigned(c) << " in UTF-8";
        }
    }
    EXPECT_GT(foldingToAscii, 400); // the Latin letters with accents, the ligatures, the signs
}

class VisibleCards : public ::testing::Test
{
protected:
    QList<CardPtr> visibleAfter(const char *filter)
    {
        doc.setFilterText(QString::fromUtf8(filter));
        doc.finishEvent();
        return doc.visibleCards();
    }
    RegisterDocument doc;
};

TEST_F(VisibleCards, FilterWordsMustAllBeFoundInTheShownColumns)
{
    const CardPtr joanna = card({{"First", text("Joanna")}, {"Last", text("Smithfield")}});
    const CardPtr ann = card({{"First", text("Ann")}, {"Last", text("Jones")}});
    const CardPtr hiddenSmith = card({{"First", text("Ann")}, {"Note", text("Smith")}});
    const CardPtr number = card({{"First", PlistValue::integer(1234)}});
    const CardPtr date = card({{"Last", PlistValue::date(PlistDate{1700000000})}}); // 2023-11-14 in Berlin
    const CardPtr empty = card({});
    const CardPtr none = RegisterCard::create();
    fill(doc, keys({"First", "Last"}), {joanna, ann, hiddenSmith, number, date});
    // Added through the document they would get a date; these two must stay without properties.
    doc.cardsRegister()->addCard(empty);
    doc.cardsRegister()->addCard(none);
    doc.cardsChanged();

    struct Case
    {
        const char *filter;
        QList<CardPtr> visible;
    };
    const Case cases[] = {
        {"ann smith", {joanna, empty, none}},
        {"ANN", {joanna, ann, hiddenSmith, empty, none}},
        {"   ", {joanna, ann, hiddenSmith, number, date, empty, none}},
        {"", {joanna, ann, hiddenSmith, number, date, empty, none}},
        {"123", {number, empty, none}}, // the value's text, not a formatted cell
        {"1,2", {empty, none}},
        {"2023-11", {date, empty, none}},
        {"jones\tx", {empty, none}}, // a tab belongs to the word
        {"  smith  ann ", {joanna, empty, none}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(visibleAfter(c.filter), c.visible);
    }
}

TEST_F(VisibleCards, NarrowingTestsOnlyTheCardsThatWereVisible)
{
    const CardPtr ab = card({{"A", text("ab")}});
    const CardPtr abcInB = card({{"A", text("ab")}, {"B", text("abc")}});
    fill(doc, keys({"A"}), {ab, abcInB});
    EXPECT_EQ(visibleAfter("ab"), (QList<CardPtr>{ab, abcInB}));
    // A column shown later is not searched by a narrowing recompute.
    doc.insertColumn(doc.makeColumn(QStringLiteral("B"), QStringLiteral("B")), -1);
    doc.finishEvent();
    EXPECT_EQ(visibleAfter("abx"), (QList<CardPtr>{}));
    EXPECT_EQ(visibleAfter("ab"), (QList<CardPtr>{ab, abcInB})) << "deleting a character starts from the register";
    EXPECT_EQ(visibleAfter("abc"), (QList<CardPtr>{abcInB}));
}

TEST_F(VisibleCards, AColumnShownCountsAtTheNextRecomputeFromTheRegister)
{
    const CardPtr plain = card({{"A", text("x")}});
    const CardPtr onlyInB = card({{"A", text("y")}, {"B", text("needle")}});
    fill(doc, keys({"A"}), {plain, onlyInB});
    EXPECT_EQ(visibleAfter("needle"), (QList<CardPtr>{}));
    doc.insertColumn(doc.makeColumn(QStringLiteral("B"), QStringLiteral("B")), -1);
    doc.finishEvent();
    EXPECT_EQ(doc.visibleCards(), (QList<CardPtr>{})) << "showing a column does not recompute";
    doc.setValue(text("z"), QStringLiteral("A"), plain);
    doc.finishEvent();
    EXPECT_EQ(doc.visibleCards(), (QList<CardPtr>{onlyInB})) << "a change of cards recomputes from the register";
}

// The revision tells a view whether it must draw its rows again: it stays only while a longer
// filter text leaves the very same cards, and moves for anything else.
TEST_F(VisibleCards, TheRevisionStaysOnlyWhileANarrowerFilterLeavesTheSameCards)
{
    const CardPtr smith = card({{"Name", text("Smith")}, {"City", text("Berlin")}});
    const CardPtr blacksmith = card({{"Name", text("Blacksmith")}});
    const CardPtr jones = card({{"Name", text("Jones")}});
    fill(doc, keys({"Name", "City"}), {smith, blacksmith, jones});
    quint64 last = doc.visibleCardsRevision();
    // Each step: what it does, and whether the revision must stay.
    const struct
    {
        const char *what;
        std::function<void()> step;
        bool stays;
        QList<CardPtr> visible;
    } steps[] = {
        {"a first word", [&] { doc.setFilterText(QStringLiteral("smi")); }, false, {smith, blacksmith}},
        {"a longer word, same cards", [&] { doc.setFilterText(QStringLiteral("smit")); }, true, {smith, blacksmith}},
        {"a value of a shown card",
         [&] { doc.setValue(text("Paris"), QStringLiteral("City"), smith); },
         false,
         {smith, blacksmith}},
        // The edited card is tested anew, so the list is made anew once.
        {"longer again after the edit",
         [&] { doc.setFilterText(QStringLiteral("smith")); },
         false,
         {smith, blacksmith}},
        {"a blank after it", [&] { doc.setFilterText(QStringLiteral("smith ")); }, true, {smith, blacksmith}},
        {"a narrower word that drops one", [&] { doc.setFilterText(QStringLiteral("smith p")); }, false, {smith}},
        {"the same text again", [&] { doc.setFilterText(QStringLiteral("smith p")); }, true, {smith}},
        {"a shorter word", [&] { doc.setFilterText(QStringLiteral("smith")); }, false, {smith, blacksmith}},
        {"the cards changed", [&] { doc.cardsChanged(); }, false, {smith, blacksmith}},
    };
    for (const auto &s : steps) {
        s.step();
        doc.finishEvent();
        EXPECT_EQ(doc.visibleCards(), s.visible) << s.what;
        const quint64 now = doc.visibleCardsRevision();
        EXPECT_EQ(now == last, s.stays) << s.what;
        last = now;
    }
}

TEST_F(VisibleCards, SynchronizationFilter)
{
    const CardPtr smith = card({{"Name", text("Smith")}});
    const CardPtr smithson = card({{"Name", text("Smithson")}});
    const CardPtr blacksmith = card({{"Name", text("BLACKSMITH")}});
    const CardPtr jones = card({{"Name", text("Jones")}});
    const CardPtr nameless = card({{"Town", text("Smith")}});
    fill(doc, keys({"Name"}), {smith, smithson, blacksmith, jones, nameless});
    const QList<CardPtr> all = doc.visibleCards();

    doc.setSyncKey(QStringLiteral("Name"));
    RegisterDocument other;
    const CardPtr selectedThere = card({{"Name", text("smith")}});
    fill(other, keys({"Name"}),
         {selectedThere, card({{"Name", text("Jones")}}), card({{"Age", PlistValue::integer(3)}})});
    doc.syncWithSelectedCards({selectedThere}, other.cardsRegister().get());
    doc.finishEvent();
    EXPECT_EQ(doc.visibleCards(), (QList<CardPtr>{smith, smithson, blacksmith}));

    // Selections that bring no texts, or only this register's own, change nothing.
    doc.syncWithSelectedCards({}, other.cardsRegister().get());
    doc.syncWithSelectedCards({other.cardsRegister()->cards().at(2)}, other.cardsRegister().get());
    doc.syncWithSelectedCards({jones}, doc.cardsRegister().get());
    EXPECT_EQ(doc.visibleCards(), (QList<CardPtr>{smith, smithson, blacksmith}));

    doc.syncWithSelectedCards(other.cardsRegister()->cards().mid(0, 2), other.cardsRegister().get());
    EXPECT_EQ(doc.visibleCards(), (QList<CardPtr>{smith, smithson, blacksmith, jones}));

    // Filter words come on top; empty cards are hidden while synchronizing.
    doc.setFilterText(QStringLiteral("son"));
    EXPECT_EQ(doc.visibleCards(), (QList<CardPtr>{smithson}));
    doc.setFilterText(QString());

    // Emptying the key suspends the filter; the texts are kept for the next key.
    doc.setSyncKey(QString());
    EXPECT_EQ(doc.visibleCards(), all);
    doc.setSyncKey(QStringLiteral("Name"));
    EXPECT_EQ(doc.visibleCards(), (QList<CardPtr>{smith, smithson, blacksmith, jones}));

    // The empty text as the only synchronization text matches no card.
    const CardPtr emptyName = card({{"Name", text("")}});
    doc.syncWithSelectedCards({emptyName}, other.cardsRegister().get());
    EXPECT_EQ(doc.visibleCards(), (QList<CardPtr>{}));
}

TEST_F(VisibleCards, TypingAWordThatFoldsToMoreLettersNarrowsAsAFreshSearch)
{
    const CardPtr strasse = card({{"Street", text("Hauptstra\u00dfe")}});
    const CardPtr spelled = card({{"Street", text("HAUPTSTRASSE")}});
    const CardPtr strand = card({{"Street", text("Strandweg")}});
    fill(doc, keys({"Street"}), {strasse, spelled, strand});
    doc.prepareSearchIndex();
    const QString word = QStringLiteral("strasse");
    for (qsizetype n = 1; n <= word.size(); ++n) {
        const QList<CardPtr> typed = visibleAfter(word.left(n).toUtf8().constData());
        RegisterDocument fresh;
        fill(fresh, keys({"Street"}), {strasse, spelled, strand});
        fresh.setFilterText(word.left(n));
        SCOPED_TRACE(word.left(n).toStdString());
        EXPECT_EQ(typed, fresh.visibleCards());
        EXPECT_TRUE(typed.contains(strasse));
    }
    EXPECT_EQ(doc.visibleCards(), (QList<CardPtr>{strasse, spelled}));
}

// A card's texts longer than a search slot measures keep their length beside them: the words
// are found to their end, with the dates kept after them, and the next card's texts are its own.
TEST_F(VisibleCards, TextsLongerThanASlotMeasuresAreSearchedToTheirEnd)
{
    const QString longText = QString(5 << 20, QLatin1Char('a')) + QStringLiteral("needle");
    const CardPtr longCard = card({{"Note", PlistValue::text(longText)}, {"When", PlistValue::date({1552176836})}});
    const CardPtr next = card({{"Note", text("haystack")}, {"When", PlistValue::date({1000000000})}});
    fill(doc, keys({"Note", "When"}), {longCard, next});
    doc.prepareSearchIndex();
    const struct
    {
        const char *typed;
        QList<CardPtr> shown;
    } cases[] = {{"needle", {longCard}}, {"aaaneedle", {longCard}},   {"hay", {next}},     {"2019-03", {longCard}},
                 {"2001-09", {next}},    {"needle 2019", {longCard}}, {"needle 2001", {}}, {"aa", {longCard}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        doc.setFilterText(QString());
        EXPECT_EQ(visibleAfter(c.typed), c.shown);
    }
}

TEST_F(VisibleCards, SynchronizationTextsFoldCaseFully)
{
    const CardPtr strasse = card({{"Street", text("Hauptstra\u00dfe")}});
    const CardPtr fine = card({{"Street", text("\ufb01ne Gasse")}});
    const CardPtr other = card({{"Street", text("Ring")}});
    fill(doc, keys({"Street"}), {strasse, fine, other});
    doc.setSyncKey(QStringLiteral("Street"));
    RegisterDocument there;
    const CardPtr selected = card({{"Street", text("STRASSE")}});
    const CardPtr selectedFine = card({{"Street", text("Fine")}});
    fill(there, keys({"Street"}), {selected, selectedFine});
    doc.syncWithSelectedCards({selected}, there.cardsRegister().get());
    doc.finishEvent();
    EXPECT_EQ(doc.visibleCards(), (QList<CardPtr>{strasse}));
    doc.syncWithSelectedCards({selected, selectedFine}, there.cardsRegister().get());
    doc.finishEvent();
    EXPECT_EQ(doc.visibleCards(), (QList<CardPtr>{strasse, fine}));
}

TEST_F(VisibleCards, ANewCardStartsWithTheSingleSynchronizationText)
{
    fill(doc, keys({"Name"}), {});
    doc.setSyncKey(QStringLiteral("Name"));
    RegisterDocument other;
    const CardPtr smith = card({{"Name", text("Smith")}});
    const CardPtr jones = card({{"Name", text("Jones")}});
    doc.syncWithSelectedCards({smith}, other.cardsRegister().get());
    const std::optional<int> row = doc.newCard();
    ASSERT_TRUE(row);
    const CardPtr first = doc.visibleCards().at(*row);
    EXPECT_EQ(first->value(QStringLiteral("Name")), text("Smith"));
    EXPECT_EQ(doc.selectedRows(), QList<int>{*row});

    doc.syncWithSelectedCards({smith, jones}, other.cardsRegister().get());
    doc.newCard();
    const CardPtr second = doc.cardsRegister()->cards().last();
    EXPECT_TRUE(second->value(QStringLiteral("Name")).isNone());
    EXPECT_TRUE(second->value(QStringLiteral("Date added")).isDate());
}

TEST_F(VisibleCards, ANewCardIsEditedOnlyWhenItCanBeShown)
{
    RegisterDocument noColumns;
    EXPECT_FALSE(noColumns.newCard());
    EXPECT_EQ(noColumns.cardsRegister()->count(), 1);

    fill(doc, keys({"Name"}), {card({{"Name", text("x")}})});
    doc.setFilterText(QStringLiteral("x"));
    EXPECT_FALSE(doc.newCard()) << "the new card holds only its date, which no column shows";
    EXPECT_EQ(doc.cardsRegister()->count(), 2);
}

TEST_F(VisibleCards, SelectedCardsComeInDescendingRowOrder)
{
    const QList<CardPtr> cards{card({{"N", PlistValue::integer(0)}}), card({{"N", PlistValue::integer(1)}}),
                               card({{"N", PlistValue::integer(2)}}), card({{"N", PlistValue::integer(3)}})};
    fill(doc, keys({"N"}), cards);
    doc.setSelectedRows({1, 3, 3, 9, -1});
    EXPECT_EQ(doc.selectedCards(), (QList<CardPtr>{cards[3], cards[1]}));
    doc.setSelectedRows({});
    EXPECT_TRUE(doc.selectedCards().isEmpty());
}

// Among cards that tie on the sort key, an edited card keeps its place; wherever the visible
// order changes, the selection stays with its cards.
TEST_F(VisibleCards, TheSelectionFollowsItsCards)
{
    // Register order: Dubois Anne, Dubois Marc, Martin, Adam; sorted by Last: Adam, Anne, Marc,
    // Martin (the two Dubois tie).
    enum { Anne, Marc, Martin, Adam };
    using Cards = QList<CardPtr>;
    struct Case
    {
        const char *what;
        int selected;
        std::function<void(RegisterDocument &, const Cards &)> change;
        QList<int> visible; // after the change
    };
    const Case cases[] = {
        {"an edit that leaves the sort key alone",
         Anne,
         [](RegisterDocument &d, const Cards &c) { d.setValue(text("Zoé"), QStringLiteral("First"), c[Anne]); },
         {Adam, Anne, Marc, Martin}},
        {"an edit of the other tied card",
         Anne,
         [](RegisterDocument &d, const Cards &c) { d.setValue(text("Aaron"), QStringLiteral("First"), c[Marc]); },
         {Adam, Anne, Marc, Martin}},
        {"an edit that moves the card",
         Anne,
         [](RegisterDocument &d, const Cards &c) { d.setValue(text("Zola"), QStringLiteral("Last"), c[Anne]); },
         {Adam, Marc, Martin, Anne}},
        {"an edit that moves another card past it",
         Marc,
         [](RegisterDocument &d, const Cards &c) { d.setValue(text("Young"), QStringLiteral("Last"), c[Adam]); },
         {Anne, Marc, Martin, Adam}},
        {"a sort by another column",
         Martin,
         [](RegisterDocument &d, const Cards &) {
             d.didClickTableColumn(d.columns().at(1));
             d.didClickTableColumn(d.columns().at(1));
         },
         {Anne, Martin, Marc, Adam}},
        {"a filter",
         Martin,
         [](RegisterDocument &d, const Cards &) { d.setFilterText(QStringLiteral("ar")); },
         {Marc, Martin}},
        {"a synchronization",
         Marc,
         [](RegisterDocument &d, const Cards &) {
             RegisterDocument other;
             d.setSyncKey(QStringLiteral("Last"));
             d.syncWithSelectedCards({card({{"Last", text("bois")}})}, other.cardsRegister().get());
         },
         {Anne, Marc}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Cards cards{card({{"Last", text("Dubois")}, {"First", text("Anne")}}),
                          card({{"Last", text("Dubois")}, {"First", text("Marc")}}),
                          card({{"Last", text("Martin")}, {"First", text("Léa")}}),
                          card({{"Last", text("Adam")}, {"First", text("Paul")}})};
        const auto inOrder = [&](const QList<int> &which) {
            Cards list;
            for (int i : which)
                list.append(cards[i]);
            return list;
        };
        RegisterDocument d;
        fill(d, keys({"Last", "First"}), cards);
        d.didClickTableColumn(d.columns().at(0));
        d.didClickTableColumn(d.columns().at(0));
        d.finishEvent();
        ASSERT_EQ(d.visibleCards(), inOrder({Adam, Anne, Marc, Martin}));
        d.setSelectedRows({int(d.visibleCards().indexOf(cards[c.selected]))});
        d.finishEvent();

        c.change(d, cards);
        d.finishEvent();
        EXPECT_EQ(d.visibleCards(), inOrder(c.visible));
        EXPECT_EQ(d.selectedCards(), Cards{cards[c.selected]});
        EXPECT_EQ(d.selectedRows(), QList<int>{int(c.visible.indexOf(c.selected))});
        // A whole recompute gives the same order, ties included.
        const Cards incremental = d.visibleCards();
        d.cardsChanged();
        EXPECT_EQ(d.visibleCards(), incremental);
    }
}

TEST_F(VisibleCards, AfterADeleteTheSelectionStaysOnTheRowAndAHiddenCardLeavesIt)
{
    QList<CardPtr> cards;
    for (int i = 0; i < 5; ++i)
        cards.append(card({{"N", PlistValue::integer(i)}, {"T", text(i % 2 ? "odd" : "even")}}));
    fill(doc, keys({"N", "T"}), cards);

    // Rows 1 and 2 deleted: the card that followed them (row 3 before) is selected alone.
    doc.setSelectedRows({2, 1});
    doc.deleteSelectedCards();
    doc.finishEvent();
    EXPECT_EQ(doc.selectedCards(), QList<CardPtr>{cards[3]});
    EXPECT_EQ(doc.selectedRows(), QList<int>{1});

    // The last row deleted: the row before it.
    doc.setSelectedRows({2});
    doc.deleteSelectedCards();
    doc.finishEvent();
    EXPECT_EQ(doc.selectedCards(), QList<CardPtr>{cards[3]});

    // Undo brings the card back at the end; the selection stays with the card it is on.
    doc.undoManager().undo();
    doc.finishEvent();
    EXPECT_EQ(doc.visibleCards().last(), cards[4]);
    EXPECT_EQ(doc.selectedCards(), QList<CardPtr>{cards[3]});

    // Of several selected cards, those the filter hides leave the selection; with none left
    // nothing is selected (a hidden card is not deleted, so the row is not kept).
    doc.setSelectedRows({0, 1, 2});
    doc.setFilterText(QStringLiteral("even"));
    doc.finishEvent();
    EXPECT_EQ(doc.selectedCards(), (QList<CardPtr>{cards[4], cards[0]}));
    doc.setSelectedRows({0});
    doc.setFilterText(QStringLiteral("odd"));
    doc.finishEvent();
    EXPECT_TRUE(doc.selectedCards().isEmpty());
    EXPECT_TRUE(doc.selectedRows().isEmpty());
}

// Deleting many selected cards is one batch with one inverse; it must leave the register, the
// visible cards, the selection and the file as deleting them card by card does, in the same
// event, and so must its undo (the cards come back at the end) and its redo.
TEST(VisibleCardsOfManyCards, DeletingManySelectedCardsAsTheCardByCardDeleteDoes)
{
    const auto makeDocument = [] {
        auto doc = std::make_unique<RegisterDocument>();
        doc->setClock([] { return QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC); });
        QList<CardPtr> cards;
        for (int i = 0; i < 400; ++i)
            cards.append(card({{"Name", text(qPrintable(QStringLiteral("n%1").arg(i)))},
                               {"Group", text(i % 3 ? "kept" : "gone")},
                               {"Rank", PlistValue::integer((i * 37) % 101)}}));
        fill(*doc, keys({"Name", "Group", "Rank"}), cards);
        return doc;
    };
    const auto names = [](const QList<CardPtr> &cards) {
        QStringList list;
        for (const CardPtr &c : cards)
            list.append(c->value(QStringLiteral("Name")).toText());
        return list;
    };
    struct Case
    {
        const char *name;
        const char *filter;
        bool sorted;
        std::function<bool(int row)> selected;
    };
    const Case cases[] = {
        {"every card", nullptr, false, [](int) { return true; }},
        {"a filtered part, sorted, some rows left out", "gone", true, [](int row) { return row % 7 != 2; }},
        {"rows apart in a sorted list", nullptr, true, [](int row) { return row % 3 == 1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto batched = makeDocument();
        const auto byCard = makeDocument();
        for (RegisterDocument *doc : {batched.get(), byCard.get()}) {
            if (c.sorted) {
                doc->didClickTableColumn(doc->columns().at(2));
                doc->didClickTableColumn(doc->columns().at(2));
            }
            if (c.filter)
                doc->setFilterText(QString::fromUtf8(c.filter));
            QList<int> rows;
            for (int row = 0; row < doc->visibleCards().size(); ++row)
                if (c.selected(row))
                    rows.append(row);
            ASSERT_GT(rows.size(), VisibleCardList::incrementalLimit);
            doc->setSelectedRows(rows);
            doc->finishEvent();
        }
        batched->deleteSelectedCards();
        batched->finishEvent();
        const QList<CardPtr> selected = byCard->selectedCards();
        for (auto it = selected.crbegin(); it != selected.crend(); ++it)
            byCard->deleteCard(*it);
        byCard->finishEvent();

        const auto expectSame = [&](const char *step) {
            SCOPED_TRACE(step);
            EXPECT_EQ(names(batched->cardsRegister()->cards()), names(byCard->cardsRegister()->cards()));
            EXPECT_EQ(names(batched->visibleCards()), names(byCard->visibleCards()));
            EXPECT_EQ(batched->selectedRows(), byCard->selectedRows());
            EXPECT_TRUE(*batched->dataRepresentation() == *byCard->dataRepresentation());
            EXPECT_EQ(batched->undoManager().undoActionName(), byCard->undoManager().undoActionName());
        };
        expectSame("deleted");
        ASSERT_TRUE(batched->undo());
        batched->finishEvent();
        ASSERT_TRUE(byCard->undo());
        byCard->finishEvent();
        expectSame("undone");
        EXPECT_EQ(batched->cardsRegister()->count(), 400);
        ASSERT_TRUE(batched->redo());
        batched->finishEvent();
        ASSERT_TRUE(byCard->redo());
        byCard->finishEvent();
        expectSame("redone");
    }
}

TEST_F(VisibleCards, UsedKeysAreTheColumnsThenTheCardsKeysEachOnce)
{
    const CardPtr first = card({{"B", text("1")}, {"A", text("2")}, {"Date added", PlistValue::date(PlistDate{0})}});
    const CardPtr second = card({{"C", text("x")}, {"B", text("3")}, {"Date added", PlistValue::date(PlistDate{0})}});
    fill(doc, keys({"Z", "A"}), {first, second});
    EXPECT_EQ(doc.usedKeys(), keys({"Z", "A", "B", "Date added", "C"}));

    // Hidden by the filter, C stays among the used keys until the cards change.
    doc.setFilterText(QStringLiteral("2"));
    EXPECT_EQ(doc.visibleCards(), QList<CardPtr>{first});
    EXPECT_EQ(doc.usedKeys(), keys({"Z", "A", "B", "Date added", "C"}));
    doc.setValue(text("2"), QStringLiteral("A"), first);
    EXPECT_EQ(doc.usedKeys(), keys({"Z", "A", "B", "Date added"}));
}

TEST_F(VisibleCards, TheSearchLabelCountsVisibleAndAllCards)
{
    QList<CardPtr> cards;
    for (int i = 0; i < 10; ++i)
        cards.append(card({{"N", text(i < 3 ? "hit" : "miss")}}));
    fill(doc, keys({"N"}), cards);
    QStringList labels;
    struct Observer : DocumentObserver
    {
        QStringList *labels;
        void filterLabelChanged(const QString &label) override { labels->append(label); }
    } observer;
    observer.labels = &labels;
    doc.addObserver(&observer);
    doc.setFilterText(QStringLiteral("hit"));
    EXPECT_EQ(doc.filterLabel(), QStringLiteral("3 of 10"));
    doc.setFilterText(QStringLiteral("i"));
    EXPECT_EQ(doc.filterLabel(), QStringLiteral("Search"));
    doc.setLocalizer(
        [](const QString &s) { return s == QLatin1String("%d of %d") ? QStringLiteral("%d von %d") : QString(); });
    doc.setFilterText(QStringLiteral("hit"));
    EXPECT_EQ(doc.filterLabel(), QStringLiteral("3 von 10"));
    EXPECT_EQ(labels, (QStringList{QStringLiteral("3 of 10"), QStringLiteral("Search"), QStringLiteral("3 von 10")}));

    // Cards added later leave the label as the last filter change set it until their event
    // ends; then the counts are renewed, and so after an undo.
    doc.addCard(card({{"N", text("hit")}}));
    EXPECT_EQ(doc.filterLabel(), QStringLiteral("3 von 10"));
    doc.finishEvent();
    EXPECT_EQ(doc.filterLabel(), QStringLiteral("4 von 11"));
    ASSERT_TRUE(doc.undo());
    doc.finishEvent();
    EXPECT_EQ(doc.filterLabel(), QStringLiteral("3 von 10"));
    EXPECT_EQ(labels.last(), QStringLiteral("3 von 10"));
    // An event that changes the visible cards but not the counts tells nothing new.
    const qsizetype told = labels.size();
    doc.cardsChanged();
    doc.finishEvent();
    EXPECT_EQ(labels.size(), told);
    doc.removeObserver(&observer);
}

TEST_F(VisibleCards, SortingKeepsAHintAndTheOrderIsTheSameWithoutIt)
{
    QList<CardPtr> cards;
    std::mt19937 random(7);
    for (int i = 0; i < 150; ++i)
        cards.append(card({{"N", PlistValue::integer(qint64(random() % 1000))}}));
    fill(doc, keys({"N"}), cards);
    const ColumnPtr column = doc.columns().first();
    doc.didClickTableColumn(column);
    EXPECT_FALSE(doc.sorting()) << "a single click does not sort";
    doc.didClickTableColumn(column);
    ASSERT_TRUE(doc.sorting());
    const QList<CardPtr> sorted = doc.visibleCards();
    EXPECT_FALSE(doc.sortingHint().isNull());
    EXPECT_EQ(column->indicatorImage(), QStringLiteral("TableHeaderSortImage"));
    for (qsizetype i = 1; i < sorted.size(); ++i)
        EXPECT_LE(sorted[i - 1]->value(QStringLiteral("N")).toInteger(),
                  sorted[i]->value(QStringLiteral("N")).toInteger());
    doc.cardsChanged();
    EXPECT_EQ(doc.visibleCards(), sorted) << "a recompute with the hint gives the same order";

    doc.didClickTableColumn(column);
    EXPECT_EQ(column->indicatorImage(), QStringLiteral("TableHeaderSortImage"))
        << "the image changes at the next recompute";
    (void)doc.visibleCards();
    EXPECT_EQ(column->indicatorImage(), QStringLiteral("TableHeaderReverseSortImage"));
}

// A change of a few cards updates the last list instead of recomputing it; the result must be
// what a whole recompute gives, under every combination of filter and sorting.
TEST_F(VisibleCards, UpdatingAfterSmallChangesEqualsARecompute)
{
    // Sorted by the unique number no two cards tie; sorted by the word most of them do, and the
    // ties must stand as a whole sort leaves them. Cards are added twice now and then.
    for (const char *sortKey : {"", "N", "W"}) {
        const bool sorted = *sortKey != 0;
        for (const char *filter : {"", "a"}) {
            SCOPED_TRACE(std::string(sorted ? "sorted by " : "unsorted") + sortKey + ", filter '" + filter + "'");
            RegisterDocument updated;
            std::mt19937 random(sorted ? 11 : 5);
            auto word = [&] {
                static const char *const words[] = {"ab", "ba", "cc", "da", "ee", "fa"};
                return text(words[random() % 6]);
            };
            QList<CardPtr> cards;
            for (int i = 0; i < 60; ++i)
                cards.append(card({{"W", word()}, {"N", PlistValue::integer(i)}}));
            fill(updated, keys({"W"}), cards);
            if (sorted) {
                const ColumnPtr n = updated.makeColumn(QString::fromLatin1(sortKey), QString::fromLatin1(sortKey));
                updated.didClickTableColumn(n);
                updated.didClickTableColumn(n);
            }
            updated.setFilterText(QString::fromLatin1(filter));
            for (int step = 0; step < 200; ++step) {
                const CardPtr target = cards.at(int(random() % cards.size()));
                switch (random() % 4) {
                case 0:
                    updated.setValue(word(), QStringLiteral("W"), target);
                    break;
                case 1:
                    updated.setValue(PlistValue::integer(1000 + step), QStringLiteral("N"), target);
                    break;
                case 2:
                    updated.deleteCard(target);
                    break;
                case 3:
                    updated.addCard(target);
                    break;
                }
                if (step % 3 == 0) {
                    updated.finishEvent();
                    const QList<CardPtr> incremental = updated.visibleCards();
                    updated.cardsChanged();
                    ASSERT_EQ(incremental, updated.visibleCards()) << "step " << step;
                }
            }
        }
    }
}

TEST_F(VisibleCards, ChangesOfOneEventAreAnnouncedOnce)
{
    struct Counter : DocumentObserver
    {
        int aboutToReset = 0, reset = 0, announced = 0, refresh = 0, finish = 0;
        qsizetype lastSelection = -1;
        void visibleCardsAboutToReset() override { ++aboutToReset; }
        void visibleCardsReset() override { ++reset; }
        void selectionAnnounced(const QList<CardPtr> &cards) override
        {
            ++announced;
            lastSelection = cards.size();
        }
        void inspectorRefreshRequested() override { ++refresh; }
        void eventFinishRequested() override { ++finish; }
    } counter;
    fill(doc, keys({"N"}), {});
    doc.addObserver(&counter);
    for (int i = 0; i < 1000; ++i)
        doc.addCard(card({{"N", PlistValue::integer(i)}}));
    doc.setSelectedRows({0, 1});
    EXPECT_EQ(counter.aboutToReset, 1);
    EXPECT_EQ(counter.finish, 1);
    EXPECT_EQ(counter.refresh, 1);
    EXPECT_EQ(counter.reset, 0);
    EXPECT_EQ(counter.announced, 0);
    doc.finishEvent();
    EXPECT_EQ(counter.reset, 1);
    EXPECT_EQ(counter.announced, 1);
    EXPECT_EQ(counter.lastSelection, 2);
    EXPECT_EQ(doc.visibleCards().size(), 1000);
    EXPECT_EQ(doc.undoManager().undoActionName(), QStringLiteral("Add card"));
    doc.finishEvent();
    EXPECT_EQ(counter.reset, 1) << "nothing more to tell";
    doc.removeObserver(&counter);
}

} // namespace

// Typing on into a sorted list keeps the order of the cards that stay instead of sorting
// again; the result must be what a whole recompute gives, ties included.
TEST_F(VisibleCards, TypingIntoASortedListGivesTheOrderOfAFreshSort)
{
    QList<CardPtr> cards;
    std::mt19937 random(3);
    static const char *const names[] = {"smith", "smyth", "schmidt", "simon", "mills"};
    for (int i = 0; i < 400; ++i)
        cards.append(card({{"Name", text(names[random() % 5])}, {"N", PlistValue::integer(qint64(random() % 7))}}));
    fill(doc, keys({"Name", "N"}), cards);
    const ColumnPtr n = doc.columns().last();
    doc.didClickTableColumn(n);
    doc.didClickTableColumn(n);
    ASSERT_TRUE(doc.sorting());
    for (const char *typed : {"s", "sm", "smi", "smit", "smith"}) {
        SCOPED_TRACE(typed);
        const QList<CardPtr> narrowed = visibleAfter(typed);
        doc.cardsChanged();
        EXPECT_EQ(narrowed, doc.visibleCards());
        EXPECT_FALSE(narrowed.isEmpty());
    }
}

// Header clicks on an unchanged register reuse the keys prepared for its cards; after any
// change of a value, an added or a deleted card, the order must be that of a fresh sort.
TEST_F(VisibleCards, HeaderSortsAfterChangesGiveTheOrderOfAFreshSort)
{
    QList<CardPtr> cards;
    std::mt19937 random(7);
    static const char *const names[] = {"smith", "Smyth", "schmidt", "simon", "mills", "Ärger"};
    for (int i = 0; i < 300; ++i)
        cards.append(card({{"Name", text(names[random() % 6])}, {"N", PlistValue::integer(qint64(random() % 9))}}));
    fill(doc, keys({"Name", "N"}), cards);
    const ColumnPtr name = doc.columns().first(), n = doc.columns().last();
    auto freshSort = [&] {
        RegisterSorting fresh(doc.sorting()->collationLocale());
        const QList<SortingRule> &rules = doc.sorting()->sortingRules();
        for (const SortingRule &rule : rules)
            fresh.addKey(rule.key, rule.ascending);
        return fresh.sortCards(doc.cardsRegister()->cards());
    };
    struct Step
    {
        const char *what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"sort by name",
         [&] {
             doc.didClickTableColumn(name);
             doc.didClickTableColumn(name);
         }},
        {"then by number",
         [&] {
             doc.didClickTableColumn(n);
             doc.didClickTableColumn(n);
         }},
        {"reverse", [&] { doc.didClickTableColumn(n); }},
        {"a value changed, then back to name",
         [&] {
             doc.setValue(text("aaa"), QStringLiteral("Name"), cards.at(150));
             doc.didClickTableColumn(name);
             doc.didClickTableColumn(name);
         }},
        {"a card added, reverse",
         [&] {
             doc.addCard(card({{"Name", text("zzz")}}));
             doc.didClickTableColumn(name);
         }},
        {"a card deleted, by number",
         [&] {
             doc.deleteCard(cards.at(3));
             doc.didClickTableColumn(n);
             doc.didClickTableColumn(n);
         }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        doc.finishEvent();
        ASSERT_TRUE(doc.sorting());
        EXPECT_EQ(doc.visibleCards(), freshSort());
    }
}

// A register large enough to be scanned, copied and let go on several threads: the result must
// be the plain test's, card by card in register order, also for a card the register holds twice,
// with the synchronization filter on, and when a keystroke widens the text again.
TEST_F(VisibleCards, ALargeRegisterIsFilteredAsThePlainTestFiltersIt)
{
    static const char *const names[] = {"Smith", "smyth", "Blacksmith", "Jones", "Stra\u00dfe", "M\u00fcller"};
    QList<CardPtr> cards;
    for (int i = 0; i < 70000; ++i) {
        cards.append(
            card({{"Name", PlistValue::text(QString::fromUtf8(names[(i * 7) % 6]) + QString::number(i % 1000))},
                  {"Town", text(i % 3 ? "Bern" : "Basel")}}));
    }
    cards.insert(5, cards.at(60000)); // the same card twice, far apart
    fill(doc, keys({"Name", "Town"}), cards);
    doc.prepareSearchIndex();
    const auto expected = [&](const QStringList &words, const char *town) {
        QList<CardPtr> wanted;
        for (const CardPtr &c : std::as_const(cards)) {
            const QString name = c->stringForKey(QStringLiteral("Name"));
            const QString place = c->stringForKey(QStringLiteral("Town"));
            if (town && !TextMatcher::contains(place, QString::fromUtf8(town)))
                continue;
            if (std::all_of(words.cbegin(), words.cend(), [&](const QString &word) {
                    return TextMatcher::contains(name, word) || TextMatcher::contains(place, word);
                }))
                wanted.append(c);
        }
        return wanted;
    };
    for (const char *typed : {"s", "sm", "smi", "smith", "smith 12", "smith 1", "strasse", "m\u00fcl", "mul"}) {
        SCOPED_TRACE(typed);
        const QList<CardPtr> shown = visibleAfter(typed);
        EXPECT_EQ(shown, expected(QString::fromUtf8(typed).split(QLatin1Char(' ')), nullptr));
    }
    EXPECT_TRUE(visibleAfter("mul").isEmpty()); // an accent counts

    doc.setSyncKey(QStringLiteral("Town"));
    RegisterDocument other;
    const CardPtr selectedThere = card({{"Town", text("basel")}});
    fill(other, keys({"Town"}), {selectedThere});
    doc.syncWithSelectedCards({selectedThere}, other.cardsRegister().get());
    for (const char *typed : {"s", "sm", "smith"}) {
        SCOPED_TRACE(typed);
        const QList<CardPtr> shown = visibleAfter(typed);
        EXPECT_EQ(shown, expected({QString::fromUtf8(typed)}, "basel"));
        EXPECT_FALSE(shown.isEmpty());
    }
}

// A word made of the characters of a date's text is looked for in its day, its time and its
// zone apart, some ruled out by the word's shape: every two digits, digits with a separator
// and the zone's forms must find the dates whose whole text holds them, in any time zone.
TEST_F(VisibleCards, DateWordsFindTheDatesWhoseTextHoldsThem)
{
    QList<CardPtr> cards;
    for (qint64 k = 0; k < 2000; ++k)
        cards.append(card({{"When", PlistValue::date(PlistDate{-4000000000LL + k * 4000037})}}));
    // Either side of the changes of 2024 in Central Europe, and of the years kept as numbers.
    for (const qint64 at :
         {1711846799LL, 1711846800LL, 1729990799LL, 1729990800LL, -30610224001LL, -62135596800LL, 253402300799LL})
        cards.append(card({{"When", PlistValue::date(PlistDate{at})}}));
    fill(doc, keys({"When"}), cards);
    doc.prepareSearchIndex();
    std::vector<std::string> words;
    for (int v = 0; v < 100; ++v)
        words.push_back(std::to_string(v / 10) + std::to_string(v % 10));
    for (int v = 0; v < 10; ++v)
        words.push_back(std::to_string(v));
    for (const char *w :
         {":5",  "5:",    "3:1",  "12:3", "59:5", ":00:0", "01-", "-1", "-12-", "1999",       "201",     "1843-",
          "+01", "+0100", "0545", "-03",  "+",    "-",     ":",   "-:", "1:-",  "9999-12-31", "23:59:59"})
        words.push_back(w);
    qsizetype found = 0;
    for (const std::string &word : words) {
        SCOPED_TRACE(word);
        const QString typed = QString::fromStdString(word);
        QList<CardPtr> expected;
        for (const CardPtr &c : std::as_const(cards)) {
            if (TextMatcher::contains(c->stringForKey(QStringLiteral("When")), typed))
                expected.append(c);
        }
        ASSERT_EQ(visibleAfter(word.c_str()), expected);
        found += expected.isEmpty() ? 0 : 1;
    }
    EXPECT_GT(found, qsizetype(words.size()) - 10); // nearly every word is in some date
}

// A register whose search texts no one made (the tool filters it once) has its cards tested
// themselves, on several threads when it is large: the cards shown must be those the texts
// show, keystroke by keystroke while the text narrows and widens, and after an edit.
TEST(VisibleCardsWithoutSearchTexts, ShowTheCardsThatTheSearchTextsShow)
{
    static const char *const names[] = {"Smith",
                                        "SMITHSON",
                                        "Blacksm",
                                        "Stra\u00dfe",
                                        "STRASSE",
                                        "caf\u00e9",
                                        "cafe\u0301",
                                        "CAF\u00c9",
                                        "M\u00fcller",
                                        "Muller",
                                        "\u0130stanbul",
                                        "\u212bngstr\u00f6m",
                                        "\u00c5ngstr\u00f6m",
                                        "\ufb01ne",
                                        "\u03a3\u039f\u03a6\u039f\u03a3",
                                        "x\U0001D400y",
                                        "\ud55c\uad6d",
                                        "\u0131rmak",
                                        "",
                                        "Jones"};
    const auto makeCards = [] {
        QList<CardPtr> cards;
        for (int i = 0; i < 40000; ++i) {
            if (i % 997 == 0) {
                cards.append(card({{"N", PlistValue::integer(i)}})); // nothing under the columns
                continue;
            }
            PlistValue when = PlistValue::date(PlistDate{1700000000 + qint64(i % 50) * 86400 * 40});
            // Numbers of every width and dates of every era, beside texts of digits.
            const PlistValue extras[] = {
                PlistValue::date(PlistDate{4102444800 + qint64(i) * 3613}), // 2100
                PlistValue::date(PlistDate{-2500000000 - qint64(i) * 7}),   // 1890
                PlistValue::date(PlistDate{-47000000000 + qint64(i)}),      // 0480
                PlistValue::integer(-qint64(i) * 100003), PlistValue::integer(5000000000 + i),
                PlistValue::integer(std::numeric_limits<qint64>::min() + i / 10),
                PlistValue::unsignedInteger(std::numeric_limits<quint64>::max() - quint64(i)),
                PlistValue::boolean(i % 2), PlistValue::real(i / 8.0),
                PlistValue::text(QStringLiteral("2019-03-0%1").arg(i % 10)),
                // Days a power of two before the "When" dates: the same place in a table of days.
                PlistValue::date(
                    PlistDate{1700000000 + qint64(i % 50) * 86400 * 40 - (qint64(1) << (i % 4 + 14)) * 86400})};
            PlistDict values;
            values.append(u"Name"_qs,
                          PlistValue::text(QString::fromUtf8(names[(i * 7) % 20]) + QString::number(i % 300)));
            values.append(u"Town"_qs, text(i % 5 ? (i % 2 ? "Bern" : "ithaca") : "Z\u00fcrich"));
            values.append(u"When"_qs, i % 3 ? PlistValue::integer(i) : when);
            values.append(u"Extra"_qs, extras[i % std::size(extras)]);
            values.append(u"N"_qs, PlistValue::integer(i));
            if (i % 101 == 7) {
                // More dates and integers than a card's short counts of them hold.
                for (int k = 0; k < 9; ++k) {
                    values.append(QStringLiteral("D%1").arg(k), PlistValue::date(PlistDate{1550000000 + k * 40000}));
                    values.append(QStringLiteral("I%1").arg(k), PlistValue::integer(qint64(i) * 11 + k));
                }
            }
            cards.append(RegisterCard::createWithPropertyList(PlistValue::dict(std::move(values))));
        }
        return cards;
    };
    RegisterDocument withTexts;
    RegisterDocument direct;
    const QList<CardPtr> indexed = makeCards();
    const QList<CardPtr> plain = makeCards();
    QStringList columns = keys({"Name", "Town", "When", "Extra"});
    for (int k = 0; k < 9; ++k)
        columns << QStringLiteral("D%1").arg(k) << QStringLiteral("I%1").arg(k);
    fill(withTexts, columns, indexed);
    fill(direct, columns, plain);
    for (RegisterDocument *doc : {&withTexts, &direct}) {
        doc->cardsRegister()->addCard(RegisterCard::create()); // no properties at all
        doc->cardsChanged();
    }
    withTexts.prepareSearchIndex();
    const auto shown = [](RegisterDocument &doc, const QString &filter) {
        doc.setFilterText(filter);
        doc.finishEvent();
        QStringList numbers;
        for (const CardPtr &c : doc.visibleCards())
            numbers.append(c->stringForKey(QStringLiteral("N")));
        return numbers;
    };
    const char *const typed[] = {"s", "sm", "smi", "smith", "smith 1", "smith 12", "smith 1", "smit", "st", "stras",
                                 "strasse", "strass", "caf\u00e9", "cafe\u0301", "caf", "\u00e5ng", "a\u030angstr",
                                 "fi", "m\u00fc", "mul", "ismith", "\u03c3\u03bf\u03c6\u03bf\u03c2", "\U0001D400",
                                 "\ud55c", "i\u0307", "\u0131", "z\u00fcr", "2023", "12", "ksmith", "7 bern",
                                 // Words that dates and integers hold, narrowing and widening.
                                 "1", "19", "190", "19", "2019", "2019-", "2019-03", "2019-03-0", "2019-03", "2100",
                                 "1889-", "0480", "0480-", ":5", ":59:", "+0", "+00", "-0", "-", "-1", "-100",
                                 "-9223372036854", "18446744073709551", "50000", "00:00", "2019-03 :0", "2019-03 bern",
                                 "smith 2019", "smith 2100", "0.5", "bern +0000", "2023-11-14", "2",
                                 // A field of the time, the day or the zone alone, by the word's shape.
                                 "59", "23:5", "9:0", "01-1", "12-31", "0545", "+0545", "-0330", "0100"};
    qsizetype nonEmpty = 0;
    for (const char *word : typed) {
        SCOPED_TRACE(word);
        const QString filter = QString::fromUtf8(word);
        const QStringList expected = shown(withTexts, filter);
        ASSERT_EQ(shown(direct, filter), expected);
        nonEmpty += expected.isEmpty() || expected.size() == indexed.size() + 1 ? 0 : 1;
    }
    EXPECT_GE(nonEmpty, 20); // the words do tell cards apart

    // An edit between two keystrokes: the narrower text still finds the edited card.
    shown(withTexts, QStringLiteral("smith"));
    shown(direct, QStringLiteral("smith"));
    withTexts.setValue(text("Smith zzq"), QStringLiteral("Town"), indexed.at(3));
    direct.setValue(text("Smith zzq"), QStringLiteral("Town"), plain.at(3));
    const QStringList afterEdit = shown(withTexts, QStringLiteral("smith zzq"));
    EXPECT_EQ(afterEdit, (QStringList{QStringLiteral("3"), QString()})); // and the card without properties
    EXPECT_EQ(shown(direct, QStringLiteral("smith zzq")), afterEdit);
}
