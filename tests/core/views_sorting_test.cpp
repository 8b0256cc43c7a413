#include "testsupport.h"
#include "views/mergesort.h"
#include "views/registersorting.h"
#include "views/tableheadersorting.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <cmath>
#include <limits>

using namespace registers;

namespace {

// Collation depends on the locale, so it is fixed instead of taken from the machine.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QString kA = QStringLiteral("A");
const QString kB = QStringLiteral("B");

// Pairs are written key first, although setValue takes the value first. A key left out of the list
// is a missing value to the sort.
CardPtr card(std::initializer_list<std::pair<QString, PlistValue>> values)
{
    CardPtr c = RegisterCard::create();
    for (const auto &[key, value] : values)
        c->setValue(value, key);
    return c;
}

CardPtr cardA(const PlistValue &v)
{
    return card({{kA, v}});
}

PlistValue text(const char *s)
{
    return PlistValue::text(QString::fromUtf8(s));
}

// The order std::stable_sort gives with compareCard: the reference for lists whose values are
// consistently ordered.
QList<CardPtr> referenceSort(const RegisterSorting &sorting, QList<CardPtr> cards)
{
    // The list is taken by value, so the caller's list keeps its order. std::stable_sort needs a
    // consistent order; for texts and numbers mixed under one key its result would mean nothing,
    // and mergeSortWithCompareCard is the reference there.
    std::stable_sort(cards.begin(), cards.end(),
                     [&](const CardPtr &a, const CardPtr &b) { return sorting.compareCard(a, b) < 0; });
    return cards;
}

// The same merge sort that sortCards runs, driven by compareCard on the cards themselves: any
// difference from sortCards is a prepared comparison that disagrees with compareCard.
QList<CardPtr> mergeSortWithCompareCard(const RegisterSorting &sorting, const QList<CardPtr> &cards)
{
    std::vector<quint32> order(size_t(cards.size()));
    for (quint32 i = 0; i < order.size(); ++i)
        order[i] = i;
    // Only indexes move during the sort; the cards are looked up by them for each comparison.
    // Since the indexes start in list order, ties come out in that order.
    mergeSortIndexes(order, [&](quint32 a, quint32 b) { return sorting.compareCard(cards.at(a), cards.at(b)) < 0; });
    QList<CardPtr> out;
    for (quint32 i : order)
        out.append(cards.at(i));
    return out;
}

} // namespace

TEST(RegisterSortingTest, ComparesValuesAsTheRulesSay)
{
    struct Case
    {
        const char *name;
        // No value here stands for a card that lacks the key altogether.
        std::optional<PlistValue> first;
        std::optional<PlistValue> second;
        int ascending; // expected under an ascending rule
    };
    const PlistDate early{1000}, late{2000};
    // Two numbers compare by value, but a number and a text compare as texts: 10 comes after 9,
    // yet before the text "9", because "10" starts with the lower digit. 2^60 + 1 and 2^60 are the
    // same double, so that row passes only if integers are compared as integers.
    const Case cases[] = {
        {"case only differs", text("apple"), text("Apple"), 0},
        {"texts collate", text("apple"), text("Banana"), -1},
        {"accents count", text("resume"), text("résumé"), -1},
        {"umlaut sorts with its letter", text("Müller"), text("Mz"), -1},
        {"number 10 after 9", PlistValue::integer(10), PlistValue::integer(9), 1},
        {"integer and real by value", PlistValue::integer(3), PlistValue::real(2.5), 1},
        {"equal integer and real", PlistValue::integer(2), PlistValue::real(2.0), 0},
        {"big integers exactly", PlistValue::integer((qint64(1) << 60) + 1), PlistValue::integer(qint64(1) << 60), 1},
        {"number 10 before text 9", PlistValue::integer(10), text("9"), -1},
        {"number 9 ties with text 9", PlistValue::integer(9), text("9"), 0},
        {"false before true", PlistValue::boolean(false), PlistValue::boolean(true), -1},
        {"boolean and number by texts", PlistValue::boolean(true), PlistValue::integer(0), 1},
        {"dates by instant", PlistValue::date(late), PlistValue::date(early), 1},
        {"date before missing", PlistValue::date(early), std::nullopt, -1},
        {"missing after text", std::nullopt, text("x"), 1},
        {"both missing", std::nullopt, std::nullopt, 0},
        {"NaN after numbers", PlistValue::real(std::nan("")), PlistValue::real(1e300), 1},
        {"NaN ties with NaN", PlistValue::real(std::nan("")), PlistValue::real(-std::nan("")), 0},
        {"minus zero ties with zero", PlistValue::real(-0.0), PlistValue::integer(0), 0},
        {"arrays by their texts", PlistValue::array({text("b")}), PlistValue::array({text("a")}), 1},
        {"data by their texts", PlistValue::data(QByteArray("\x01", 1)), PlistValue::data(QByteArray("\x02", 1)), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CardPtr a = c.first ? cardA(*c.first) : RegisterCard::create();
        const CardPtr b = c.second ? cardA(*c.second) : RegisterCard::create();
        RegisterSorting up(kEnglish);
        up.addKey(kA, true);
        EXPECT_EQ(up.compareCard(a, b), c.ascending);
        // Swapping the cards must turn the sign and leave a tie at 0; a sort may ask for a pair
        // either way round.
        EXPECT_EQ(up.compareCard(b, a), -c.ascending);
        RegisterSorting down(kEnglish);
        down.addKey(kA, false);
        // A descending rule turns every answer round, missing values included: they come last when
        // ascending and first when descending.
        EXPECT_EQ(down.compareCard(a, b), -c.ascending);
        // The prepared sort must agree: two cards sorted either way round.
        const QList<CardPtr> sorted = up.sortCards({b, a});
        // The input has b first, so a smaller a must be moved ahead of it. A tie and a greater a
        // both leave b in front, the tie because the sort is stable.
        if (c.ascending < 0)
            EXPECT_EQ(sorted, (QList<CardPtr>{a, b}));
        else if (c.ascending > 0)
            EXPECT_EQ(sorted, (QList<CardPtr>{b, a}));
        else
            EXPECT_EQ(sorted, (QList<CardPtr>{b, a})) << "ties keep their order";
    }
}

TEST(RegisterSortingTest, OlderRulesBreakTiesAndAddKeyMovesAKeyToTheFront)
{
    // Without rules all cards tie, and there is no main rule to report.
    RegisterSorting s(kEnglish);
    EXPECT_EQ(s.compareCard(cardA(text("a")), cardA(text("b"))), 0) << "no rules";
    EXPECT_EQ(s.mainRule(), std::nullopt);

    s.addKey(kA, false);
    s.addKey(kB, true);
    const CardPtr x = card({{kA, text("1")}, {kB, text("Same")}});
    const CardPtr y = card({{kA, text("2")}, {kB, text("same")}});
    EXPECT_EQ(s.compareCard(x, y), 1) << "B ties on case, A descending decides";

    // The rules were A, then B. Adding A again removes its old descending entry and appends the
    // new one, so there are still two rules, B is now the older, and A decides first.
    s.addKey(kA, true);
    ASSERT_EQ(s.sortingRules().size(), 2);
    EXPECT_EQ(s.sortingRules().first(), (SortingRule{kB, true}));
    EXPECT_EQ(s.mainRule(), (SortingRule{kA, true}));
}

TEST(RegisterSortingTest, SortMatchesCompareCardOnConsistentLists)
{
    QRandomGenerator rng(7);
    // Short keys, and long ones that share long prefixes and differ late, in case or accent only.
    const char *words[] = {"apple",
                           "Apple",
                           "banana",
                           "Éclair",
                           "eclair",
                           "zebra",
                           "Zürich",
                           "zurich",
                           "",
                           "10",
                           "9",
                           "Müller-Lüdenscheidt, Anna-Lena 1",
                           "Müller-Lüdenscheidt, Anna-Lena 2",
                           "müller-lüdenscheidt, anna-lena 2",
                           "Müller-Lüdenscheidt, Anna-Léna 2",
                           "Müller-Lüdenscheidt, Anna-Lena 10"};
    QList<CardPtr> cards;
    for (int i = 0; i < 3000; ++i) {
        CardPtr c = RegisterCard::create();
        // A holds only texts and B only numbers. One kind for each key keeps the order consistent,
        // as referenceSort needs. About one card in ten lacks the key.
        if (rng.bounded(10) != 0)
            c->setValue(text(words[rng.bounded(int(std::size(words)))]), kA);
        // Integers run from 0 to 49 and reals from 0.0 to 49.9 in tenths, so equal values of both
        // kinds meet and have to tie.
        if (rng.bounded(10) != 0)
            c->setValue(
                rng.bounded(2) ? PlistValue::integer(rng.bounded(50)) : PlistValue::real(rng.bounded(500) / 10.0), kB);
        cards.append(c);
    }
    cards.append(cards.first()); // one card listed twice stays twice
    RegisterSorting s(kEnglish);
    // A is added last and is the main rule; B, descending, decides only among cards that tie under
    // A.
    s.addKey(kB, false);
    s.addKey(kA, true);
    const QList<CardPtr> before = cards;
    const QList<CardPtr> sorted = s.sortCards(cards);
    EXPECT_EQ(cards, before) << "the given list is not changed";
    EXPECT_EQ(sorted, referenceSort(s, cards));
}

TEST(RegisterSortingTest, TextColumnsOnSeveralThreadsSortAsOneThreadAndAsCompareCard)
{
    // Enough cards for several threads, each finding the distinct texts of its own stretch and
    // collating a share of them: texts that collate equal (case) but are not equal, accents that
    // count, texts too long to be kept in place, texts whose keys share long prefixes, empty and
    // missing values, a text kept in UTF-16 (a lone surrogate), a null card and a card held twice.
    QRandomGenerator rng(41);
    const QString lone = QStringLiteral("Lone ") + QChar(0xd800);
    QStringList words = {QStringLiteral("smith"),
                         QStringLiteral("Smith"),
                         QStringLiteral("SMITH"),
                         QStringLiteral("Smíth"),
                         QString(),
                         QStringLiteral("Ångström"),
                         QStringLiteral("Müller-Lüdenscheidt, Anna-Lena 1"),
                         QStringLiteral("müller-lüdenscheidt, anna-lena 1"),
                         QStringLiteral("Müller-Lüdenscheidt, Anna-Lena 10"),
                         lone,
                         QStringLiteral("Lone")};
    QList<CardPtr> cards;
    for (int i = 0; i < 60000; ++i) {
        CardPtr c = RegisterCard::create();
        const int pick = rng.bounded(20);
        if (pick < 11)
            c->setValue(PlistValue::text(words.at(pick)), kA);
        else if (pick < 19) // many distinct texts as well, some of them long
            c->setValue(PlistValue::text(QStringLiteral("name %1 of a longer kind").arg(rng.bounded(20000))), kA);
        if (rng.bounded(3) != 0)
            c->setValue(PlistValue::text(QStringLiteral("city %1").arg(rng.bounded(30))), kB);
        cards.append(c);
    }
    cards.append(cards.at(9));
    cards.append(CardPtr());
    const QList<QList<SortingRule>> ruleLists = {
        {{kA, true}}, {{kA, false}}, {{kB, false}, {kA, true}}, {{kB, true}, {kA, false}}, {{kA, true}, {kB, true}}};
    for (const QList<SortingRule> &rules : ruleLists) {
        RegisterSorting threaded(kEnglish), single(kEnglish);
        threaded.setPreparationThreads(4);
        single.setPreparationThreads(1);
        threaded.setSortingRules(rules);
        single.setSortingRules(rules);
        const QList<CardPtr> sorted = threaded.sortCards(cards);
        const std::string what =
            "main rule " + rules.last().key.toStdString() + (rules.last().ascending ? " up" : " down");
        EXPECT_EQ(sorted, single.sortCards(cards)) << what;
        EXPECT_EQ(sorted, referenceSort(threaded, cards)) << what;
        SortColumnCache cache;
        EXPECT_EQ(threaded.sortCards(cards, nullptr, nullptr, &cache), sorted) << what;
    }
    // Equal under the collation, the cases keep the list's order; the accent counts.
    RegisterSorting byA(kEnglish);
    byA.addKey(kA, true);
    QList<CardPtr> smiths;
    for (const CardPtr &c : byA.sortCards(cards))
        if (c && c->stringForKey(kA).compare(QStringLiteral("smith"), Qt::CaseInsensitive) == 0)
            smiths.append(c);
    QList<CardPtr> inListOrder;
    for (const CardPtr &c : cards)
        if (c && c->stringForKey(kA).compare(QStringLiteral("smith"), Qt::CaseInsensitive) == 0)
            inListOrder.append(c);
    EXPECT_EQ(smiths, inListOrder);
}

TEST(RegisterSortingTest, IntegersAboveTheSignedRangeSortAsNumbers)
{
    // As doubles, top and top - 1 both become 2^64, and 2^63 - 1, 2^63 and 2^63 + 1 all become
    // 2^63. Only an exact comparison of integers can put these neighbours in order.
    const quint64 top = std::numeric_limits<quint64>::max();
    // Expected ascending order; integers and reals of neighbouring magnitudes interleave.
    const QList<PlistValue> ascending = {
        PlistValue::integer(-3),
        PlistValue::integer(std::numeric_limits<qint64>::max()),
        PlistValue::unsignedInteger(quint64(1) << 63),
        PlistValue::unsignedInteger((quint64(1) << 63) + 1),
        PlistValue::real(1e19),
        PlistValue::unsignedInteger(top - 1),
        PlistValue::unsignedInteger(top),
        PlistValue::real(3e19),
    };
    QList<CardPtr> expected;
    for (const PlistValue &v : ascending)
        expected.append(cardA(v));
    // Shuffled by a fixed permutation, many times over, so that the threaded sort runs too.
    QList<CardPtr> cards;
    for (int round = 0; round < 600; ++round)
        for (int i : {6, 2, 7, 0, 4, 1, 5, 3})
            cards.append(expected.at(i));
    RegisterSorting s(kEnglish);
    s.addKey(kA, true);
    const QList<CardPtr> sorted = s.sortCards(cards);
    ASSERT_EQ(sorted.size(), cards.size());
    // Each of the eight cards is listed 600 times, so position i belongs to value i / 600:
    // positions 600 to 1199 must hold the largest qint64. The assertion stops at the first wrong
    // place.
    for (qsizetype i = 0; i < sorted.size(); ++i)
        ASSERT_EQ(sorted.at(i), expected.at(i / 600)) << "at " << i;
    EXPECT_EQ(sorted, referenceSort(s, cards));
}

TEST(RegisterSortingTest, MixedKindsAndNaNSortInBoundsAndAgreeWithCompareCard)
{
    // Texts and numbers under one key are not consistently ordered: 10 < "9" == 9 < 10.
    QRandomGenerator rng(11);
    QList<CardPtr> cards;
    for (int i = 0; i < 5000; ++i) {
        // The draw runs from 0 to 6, and the cases name 0 to 5, so the default stands for 6 alone:
        // a card without a value.
        switch (rng.bounded(7)) {
        case 0:
            cards.append(cardA(PlistValue::integer(rng.bounded(20))));
            break;
        case 1:
            cards.append(cardA(PlistValue::text(QString::number(rng.bounded(20)))));
            break;
        case 2:
            // About one real in three is NaN, which compares false with every number and has to be
            // given a place by the sort itself.
            cards.append(cardA(PlistValue::real(rng.bounded(3) ? rng.bounded(200) / 10.0 : std::nan(""))));
            break;
        case 3:
            cards.append(cardA(PlistValue::boolean(rng.bounded(2))));
            break;
        case 4:
            cards.append(cardA(PlistValue::date(PlistDate{qint64(rng.bounded(100000))})));
            break;
        case 5:
            cards.append(cardA(PlistValue::array({PlistValue::integer(rng.bounded(5))})));
            break;
        default:
            cards.append(RegisterCard::create());
            break;
        }
    }
    for (bool ascending : {true, false}) {
        RegisterSorting s(kEnglish);
        s.addKey(kA, ascending);
        const QList<CardPtr> sorted = s.sortCards(cards);
        ASSERT_EQ(sorted.size(), cards.size());
        QList<CardPtr> a = sorted, b = cards;
        // Once both copies are in the order of the pointers they must be equal, which shows that
        // no card was lost or doubled, whatever order the sort chose.
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << "a permutation of the input";
        // When the order is not consistent, the result depends on which pairs are compared and
        // when. The expected list therefore has to come from the same merge sort; another
        // algorithm could arrive at a different list without being wrong.
        EXPECT_EQ(sorted, mergeSortWithCompareCard(s, cards));
    }
}

TEST(RegisterSortingTest, MergeSortStaysInBoundsWithAnyAnswer)
{
    // A comparison that answers at random is the worst a caller can hand it.
    for (size_t n : {0u, 1u, 2u, 23u, 24u, 25u, 100u, 4097u}) {
        std::vector<quint32> items(n);
        for (quint32 i = 0; i < n; ++i)
            items[i] = i;
        QRandomGenerator rng{quint32(n)};
        // The arguments are ignored, so the same pair may get one answer now and the opposite one
        // later.
        mergeSortIndexes(items, [&](quint32, quint32) { return rng.bounded(2) == 0; });
        std::sort(items.begin(), items.end());
        // A permutation of 0 to n - 1 becomes 0, 1, 2 and so on when sorted, so a lost or doubled
        // index shows up as an item that differs from its position.
        for (quint32 i = 0; i < n; ++i)
            ASSERT_EQ(items[i], i);
    }
}

// Long lists sort in pieces on threads and are then merged: with a consistent comparison the
// result must be the one-thread stable sort, ties in their first order; with any answer at all
// it must still be a permutation.
TEST(RegisterSortingTest, ThreadedMergeSortIsTheOneThreadSort)
{
    // The result must not depend on the number of threads, so each length is sorted with one
    // thread as well as with several.
    for (const size_t n : {16383u, 16384u * 2, 100003u}) {
        for (const unsigned threads : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(testing::Message() << n << " items, " << threads << " threads");
            std::vector<quint32> keys(n);
            QRandomGenerator rng{quint32(n + threads)};
            for (quint32 &k : keys)
                k = rng.bounded(50); // many ties
            std::vector<quint32> items(n), expected(n);
            for (quint32 i = 0; i < n; ++i)
                items[i] = expected[i] = i;
            // Keys are only read here, so several threads can call this at once.
            auto byKey = [&](quint32 a, quint32 b) { return keys[a] < keys[b]; };
            std::stable_sort(expected.begin(), expected.end(), byKey);
            parallelMergeSortIndexes(items, byKey, threads);
            // Equal keys are told apart by their indexes: a tie in the wrong order makes the lists
            // differ even though the keys would look sorted.
            ASSERT_EQ(items, expected);

            // An answer that follows no order, the same for a pair whichever thread asks.
            auto anyAnswer = [](quint32 a, quint32 b) { return ((a * 2654435761u) ^ (b * 40503u)) & 4u; };
            // Starts from the list sorted above. That does no harm, since only the set of indexes
            // is checked afterwards.
            parallelMergeSortIndexes(items, anyAnswer, threads);
            std::sort(items.begin(), items.end());
            for (quint32 i = 0; i < n; ++i)
                ASSERT_EQ(items[i], i);
        }
    }
}

TEST(RegisterSortingTest, HintNeverChangesTheResult)
{
    // Texts mixed with numbers (keys kept card by card) and texts alone (keys kept by text),
    // and a hint made for one kind of column used for the other.
    RegisterSorting s(kEnglish);
    s.addKey(kA, true);
    SortHint hintOfMixed;
    for (const bool mixed : {true, false}) {
        QRandomGenerator rng(3);
        QList<CardPtr> cards;
        for (int i = 0; i < 500; ++i)
            cards.append(cardA(!mixed || rng.bounded(5)
                                   ? PlistValue::text(QStringLiteral("name %1").arg(rng.bounded(100)))
                                   : PlistValue::integer(rng.bounded(100))));
        SortHint hint;
        const QList<CardPtr> first = s.sortCards(cards, nullptr, &hint);
        ASSERT_FALSE(hint.isNull());
        EXPECT_EQ(s.sortCards(cards, &hint), first);
        if (mixed)
            hintOfMixed = hint;
        else
            EXPECT_EQ(s.sortCards(cards, &hintOfMixed), first);

        // Change values in place, drop and add cards: keys made for old values must not be reused.
        for (int i = 0; i < 50; ++i)
            cards.at(i * 7)->setValue(PlistValue::text(QStringLiteral("Changed %1").arg(i)), kA);
        cards.removeAt(3);
        cards.append(cardA(text("aaa")));
        EXPECT_EQ(s.sortCards(cards, &hint), s.sortCards(cards)) << (mixed ? "mixed" : "texts");
        EXPECT_EQ(s.sortCards(cards, &hint), referenceSort(s, cards)) << (mixed ? "mixed" : "texts");
        cards.at(11)->setValue(PlistValue::integer(5), kA); // now a mixed column, with a hint of texts
        EXPECT_EQ(s.sortCards(cards, &hint), s.sortCards(cards)) << (mixed ? "mixed" : "texts");
    }

    // A hint from another collation is not used.
    RegisterSorting swedish{QLocale(QLocale::Swedish, QLocale::Sweden)};
    swedish.addKey(kA, true);
    const QList<CardPtr> words = {cardA(text("Öl")), cardA(text("Zebra")), cardA(text("Ost"))};
    SortHint englishHint;
    s.sortCards(words, nullptr, &englishHint);
    EXPECT_EQ(swedish.sortCards(words, &englishHint), swedish.sortCards(words));
    EXPECT_EQ(swedish.sortCards(words).last()->stringForKey(kA), QStringLiteral("Öl")) << "Ö after Z in Swedish";
}

TEST(RegisterSortingTest, ColumnCacheDropsOnlyTheChangedKey)
{
    QRandomGenerator rng(5);
    QList<CardPtr> cards;
    for (int i = 0; i < 400; ++i)
        cards.append(card({{kA, PlistValue::text(QStringLiteral("name %1").arg(rng.bounded(50)))},
                           {kB, PlistValue::text(QStringLiteral("city %1").arg(rng.bounded(20)))}}));
    RegisterSorting byA(kEnglish), byB(kEnglish);
    byA.addKey(kA, true);
    byB.addKey(kB, true);
    // Shared by both sortings: each leaves the keys of its own column here.
    SortColumnCache cache;
    byA.sortCards(cards, nullptr, nullptr, &cache);
    byB.sortCards(cards, nullptr, nullptr, &cache);
    EXPECT_TRUE(cache.holdsKey(kA));
    EXPECT_TRUE(cache.holdsKey(kB));

    // A value under A changes: the keys of A are made anew, those of B serve the next sort.
    cards.at(17)->setValue(text("aaa first"), kA);
    // Dropping the key tells the cache of the change. Only A has to go, since the card's value
    // under B is what it was.
    cache.dropKey(kA);
    EXPECT_FALSE(cache.holdsKey(kA));
    EXPECT_TRUE(cache.holdsKey(kB));
    const QList<CardPtr> sortedA = byA.sortCards(cards, nullptr, nullptr, &cache);
    EXPECT_EQ(sortedA, byA.sortCards(cards));
    // "aaa first" collates before each "name" text, so the card leads only if the new value was
    // used.
    EXPECT_EQ(sortedA.first(), cards.at(17));
    EXPECT_EQ(byB.sortCards(cards, nullptr, nullptr, &cache), byB.sortCards(cards));

    // Another list of the same cards (one removed) is never served from the cache.
    QList<CardPtr> fewer = cards;
    // The card taken out is the one that leads the order by A, so a served old order would begin
    // with a card no longer in the list.
    fewer.removeAt(17);
    EXPECT_EQ(byA.sortCards(fewer, nullptr, nullptr, &cache), byA.sortCards(fewer));
}

TEST(RegisterSortingTest, ClicksServedFromTheColumnCacheSortAsAFreshSortDoes)
{
    // Many ties under A, missing values, numbers under B (some beyond 2^53, where orders tie
    // but values differ), and one card held twice: every rule list, in either direction, gives
    // from the cache what a fresh stable sort by all the rules gives.
    QRandomGenerator rng(23);
    QList<CardPtr> cards;
    for (int i = 0; i < 3000; ++i) {
        CardPtr c = RegisterCard::create();
        if (rng.bounded(10) != 0)
            c->setValue(PlistValue::text(QStringLiteral("Name %1").arg(rng.bounded(40))), kA);
        if (rng.bounded(8) != 0) {
            // Near 2^60 doubles are 256 apart, so 2^60, 2^60 + 1 and 2^60 + 2 share one double and
            // differ only as integers.
            const qint64 big = (qint64(1) << 60) + rng.bounded(3);
            c->setValue(rng.bounded(4) == 0 ? PlistValue::integer(big) : PlistValue::integer(rng.bounded(6)), kB);
        }
        cards.append(c);
    }
    cards.append(cards.at(5));
    SortColumnCache cache;
    // One cache lives through the whole list, so later entries meet what earlier ones left: A up
    // returns after A down, and B serves first as main rule and later as tie breaker. In each
    // entry the last rule is the main one.
    const QList<QList<SortingRule>> clicks = {
        {{kA, true}},
        {{kA, false}},
        {{kA, true}},
        {{kB, false}},
        {{kA, true}, {kB, false}}, // B is the main rule, A breaks its ties
        {{kA, true}, {kB, true}},
        {{kB, true}, {kA, false}},
        {{kB, true}, {kA, true}},
        {{kA, false}},
    };
    for (const QList<SortingRule> &rules : clicks) {
        // Made anew for each entry, so nothing but the cache is carried from one sort to the next.
        RegisterSorting sorting(kEnglish);
        sorting.setSortingRules(rules);
        const QList<CardPtr> fromCache = sorting.sortCards(cards, nullptr, nullptr, &cache);
        EXPECT_EQ(fromCache, sorting.sortCards(cards)) << "main rule " << rules.last().key.toStdString();
        // A second check that does not pass through sortCards at all: a mistake common to the
        // cached and the fresh sort would still show here.
        EXPECT_EQ(fromCache, referenceSort(sorting, cards)) << "main rule " << rules.last().key.toStdString();
    }
    EXPECT_TRUE(cache.holdsKey(kA));
    EXPECT_TRUE(cache.holdsKey(kB));

    // A changed value under A: its order is made anew, not served from the old one.
    cards.at(100)->setValue(text("Aaron"), kA);
    cache.dropKey(kA);
    RegisterSorting byA(kEnglish);
    byA.addKey(kA, false);
    const QList<CardPtr> after = byA.sortCards(cards, nullptr, nullptr, &cache);
    EXPECT_EQ(after, referenceSort(byA, cards));
    // Missing values lead a descending sort, so the last place goes to the lowest text, and
    // "Aaron" is below each "Name".
    EXPECT_EQ(after.last(), cards.at(100)) << "descending, the first name comes last";
}

namespace {

// Plays the part of a document with a sorted table: it holds the click state, the rules and the
// columns, and carries a rule from the header to the sorting.
struct Table
{
    TableHeaderSorting header;
    // Null until a click answers the first rule; the header and the helpers below have to cope
    // with that state.
    std::unique_ptr<RegisterSorting> sorting;
    QList<ColumnPtr> columns;

    // Finds the first column with this identifier, or null. Of two columns for one key, the second
    // cannot be reached this way and has to be passed to clickOn directly.
    ColumnPtr column(const QString &id) const
    {
        for (const ColumnPtr &c : columns)
            if (c->identifier() == id)
                return c;
        return nullptr;
    }
    // One click; a rule it answers is added as the document adds it.
    bool clickOn(const ColumnPtr &c)
    {
        // The header is asked before the rules change, because the direction it answers depends on
        // the present main rule: a column that already sorts up is turned down.
        const std::optional<SortingRule> rule = header.didClickTableColumn(c, sorting.get());
        if (!rule)
            return false;
        if (!sorting)
            sorting = std::make_unique<RegisterSorting>(kEnglish);
        sorting->addKey(rule->key, rule->ascending);
        return true;
    }
    // Clicks the headers in order; answers how many clicks changed the rules.
    int click(const QString &ids)
    {
        // Each character names one column, so this works only for identifiers of a single letter.
        // The indicators are refreshed only after a click that changed the rules.
        int changed = 0;
        for (QChar id : ids)
            if (clickOn(column(QString(id)))) {
                ++changed;
                TableHeaderSorting::applyIndicatorImage(sorting.get(), columns);
            }
        return changed;
    }
    // Gives the key and direction as a short text, such as "A up", so that a table row can state
    // the expected rule in one string.
    QString mainRule() const
    {
        const std::optional<SortingRule> main = sorting ? sorting->mainRule() : std::nullopt;
        if (!main)
            return QStringLiteral("none");
        return main->key + (main->ascending ? QStringLiteral(" up") : QStringLiteral(" down"));
    }
    // One entry for each column, in column order, with "-" for a column without an image.
    QString indicators() const
    {
        QStringList out;
        for (const ColumnPtr &c : columns)
            out.append(c->indicatorImage().isEmpty() ? QStringLiteral("-") : c->indicatorImage());
        return out.join(QLatin1Char(' '));
    }
};

} // namespace

TEST(TableHeaderSortingTest, ClickSequences)
{
    const QString up = TableHeaderSorting::sortImageName();
    const QString down = TableHeaderSorting::reverseSortImageName();
    struct Case
    {
        const char *clicks;
        int changes;
        QString mainRule;
        int rules;
        QString indicators; // columns A B
    };
    // The first click on a column only picks it, the next in a row sorts up, and a further one
    // turns the direction. "AAABBAA" runs: pick A, A up, A down, pick B, B up, pick A, A up. That
    // makes four changes and leaves two rules, since A replaces its older entry.
    const Case cases[] = {
        {"A", 0, QStringLiteral("none"), 0, QStringLiteral("- -")},
        {"AA", 1, QStringLiteral("A up"), 1, up + QStringLiteral(" -")},
        {"AAA", 2, QStringLiteral("A down"), 1, down + QStringLiteral(" -")},
        {"AABB", 2, QStringLiteral("B up"), 2, QStringLiteral("- ") + up},
        {"AABBB", 3, QStringLiteral("B down"), 2, QStringLiteral("- ") + down},
        {"AAABBAA", 4, QStringLiteral("A up"), 2, up + QStringLiteral(" -")}, // the old direction of A is not reused
        {"AABA", 1, QStringLiteral("A up"), 1, up + QStringLiteral(" -")}, // the last A is not a second click in a row
        {"ABAB", 0, QStringLiteral("none"), 0, QStringLiteral("- -")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clicks);
        // A new table for each row: the last clicked column and the rules would otherwise run on
        // into the next sequence.
        Table t;
        t.columns = {Column::create(kA), Column::create(kB)};
        EXPECT_EQ(t.click(QString::fromLatin1(c.clicks)), c.changes);
        EXPECT_EQ(t.mainRule(), c.mainRule);
        // Rows whose clicks never answered a rule leave the pointer null, which counts as no
        // rules.
        EXPECT_EQ(t.sorting ? t.sorting->sortingRules().size() : 0, c.rules);
        EXPECT_EQ(t.indicators(), c.indicators);
        // Each click is remembered, also one that changes nothing, so the last character names the
        // expected column. The index needs a sequence of at least one click.
        EXPECT_EQ(t.header.lastClickedTableColumn(),
                  t.column(QString(QLatin1Char(c.clicks[std::strlen(c.clicks) - 1]))));
    }
}

TEST(TableHeaderSortingTest, ClickSortsTheCardsAndTwoColumnsOfOneKeyAreDistinct)
{
    Table t;
    const ColumnPtr a1 = Column::create(kA);
    const ColumnPtr a2 = Column::create(kA); // a second column for the same key
    t.columns = {a1, a2, Column::create(kB)};
    EXPECT_FALSE(t.clickOn(a1));
    EXPECT_FALSE(t.clickOn(a2)) << "another column object, though of the same key";
    EXPECT_TRUE(t.clickOn(a2));
    // clickOn leaves the images alone, unlike click, so they are set here by hand.
    TableHeaderSorting::applyIndicatorImage(t.sorting.get(), t.columns);
    // The image is found by key and not by the clicked object: a2 was clicked, but a1 is the first
    // column for A.
    EXPECT_EQ(a1->indicatorImage(), TableHeaderSorting::sortImageName()) << "the first column of the key shows it";
    EXPECT_TRUE(a2->indicatorImage().isEmpty());

    const CardPtr x = card({{kA, text("b")}, {kB, PlistValue::integer(1)}});
    const CardPtr y = card({{kA, text("a")}, {kB, PlistValue::integer(1)}});
    const CardPtr z = card({{kB, PlistValue::integer(0)}});
    EXPECT_EQ(t.sorting->sortCards({x, y, z}), (QList<CardPtr>{y, x, z})) << "cards without A last";
    // The last click was on a2, so the first B only picks the column and the second sorts up. z
    // has 0 under B and leads; x and y tie at 1, and A puts y ("a") before x ("b").
    t.click(QStringLiteral("BB"));
    EXPECT_EQ(t.sorting->sortCards({x, y, z}), (QList<CardPtr>{z, y, x})) << "B up, then A up";
    // B is still the last clicked column, so one click is enough to turn it down: x and y now come
    // before z, and their tie is again settled by A.
    t.click(QStringLiteral("B"));
    EXPECT_EQ(t.sorting->sortCards({x, y, z}), (QList<CardPtr>{y, x, z})) << "B down, ties still A up";
}

TEST(TableHeaderSortingTest, IndicatorStaysWhenTheMainKeyHasNoColumn)
{
    Table t;
    t.columns = {Column::create(kA), Column::create(kB)};
    t.click(QStringLiteral("AA"));
    // Added past the header, so the main rule now names a key that no column shows.
    t.sorting->addKey(QStringLiteral("hidden"), true);
    // No column matches, so the answer is false and the images stay untouched; column A keeps the
    // one from the clicks.
    EXPECT_FALSE(TableHeaderSorting::applyIndicatorImage(t.sorting.get(), t.columns));
    EXPECT_EQ(t.indicators(), TableHeaderSorting::sortImageName() + QStringLiteral(" -"));
    // Null is accepted in place of the rules, as before the first sort, and answers false as well.
    EXPECT_FALSE(TableHeaderSorting::applyIndicatorImage(nullptr, t.columns));
}
