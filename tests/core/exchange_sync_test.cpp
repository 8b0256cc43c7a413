// Registers following each other's selection through the selection center.

#include "exchange/registersynchronizer.h"

#include "document/registerdocument.h"

#include <gtest/gtest.h>

using namespace registers;

namespace {

CardPtr card(std::initializer_list<std::pair<const char *, const char *>> values)
{
    CardPtr c = RegisterCard::create();
    for (const auto &[key, value] : values)
        c->setValue(PlistValue::text(QString::fromUtf8(value)), QString::fromUtf8(key));
    return c;
}

// A document with cards and its synchronizer on a center of the test's own.
struct Open
{
    explicit Open(SelectionCenter &center, const QList<CardPtr> &cards, const char *key = nullptr)
    {
        for (const CardPtr &c : cards)
            document.addCard(c);
        document.insertColumn(document.makeColumn(u"Name"_qs, u"Name"_qs), -1);
        document.finishEvent();
        document.undoManager().removeAllActions();
        synchronizer = std::make_unique<RegisterSynchronizer>(document, center);
        if (key)
            document.setSyncKey(QString::fromUtf8(key));
        document.finishEvent();
    }
    ~Open() { synchronizer.reset(); }

    // Selects visible rows, as a click in the table would, and ends the event.
    void select(const QList<int> &rows)
    {
        document.setSelectedRows(rows);
        document.finishEvent();
    }
    QStringList visible(const char *key)
    {
        QStringList texts;
        for (const CardPtr &c : document.visibleCards())
            texts.append(c->stringForKey(QString::fromUtf8(key)));
        return texts;
    }

    RegisterDocument document;
    std::unique_ptr<RegisterSynchronizer> synchronizer;
};

// Counts the recomputes a document reports.
struct ResetCounter : DocumentObserver
{
    void visibleCardsReset() override { ++resets; }
    int resets = 0;
};

} // namespace

TEST(Synchronization, ChainOfCustomersOrdersAndOrderLines)
{
    SelectionCenter center;
    Open customers(center, {card({{"Customer", "Smith"}}), card({{"Customer", "Jones"}})});
    Open orders(center,
                {card({{"Customer", "Jones"}, {"Order", "A-1"}}), card({{"Customer", "Smith"}, {"Order", "B-7"}}),
                 card({{"Customer", "Smith"}, {"Order", "B-9"}})},
                "Customer");
    Open lines(center,
               {card({{"Order", "A-1"}, {"Item", "bolt"}}), card({{"Order", "B-7"}, {"Item", "nut"}}),
                card({{"Order", "B-7"}, {"Item", "gear"}}), card({{"Order", "B-9"}, {"Item", "cam"}})},
               "Order");
    orders.document.setSelectedRows({1}); // the orders window keeps B-7 selected
    lines.select({});                     // the order lines window selects nothing itself
    ASSERT_EQ(lines.visible("Item").size(), 4);

    customers.select({0}); // Smith
    EXPECT_EQ(orders.visible("Order"), (QStringList{u"B-7"_qs, u"B-9"_qs}));
    // The orders window announced its own selection in turn: B-7, which moved to the first row.
    EXPECT_EQ(orders.document.selectedRows(), QList<int>{0});
    EXPECT_EQ(lines.visible("Item"), (QStringList{u"nut"_qs, u"gear"_qs}));
    EXPECT_EQ(customers.visible("Customer").size(), 2); // the driver is not filtered

    customers.select({1}); // Jones
    EXPECT_EQ(orders.visible("Order"), QStringList{u"A-1"_qs});
    // B-7 is hidden, so nothing is selected there and the order lines stay as they were.
    EXPECT_TRUE(orders.document.selectedCards().isEmpty());
    EXPECT_EQ(lines.visible("Item"), (QStringList{u"nut"_qs, u"gear"_qs}));
    orders.select({0});
    EXPECT_EQ(lines.visible("Item"), QStringList{u"bolt"_qs});
    EXPECT_EQ(center.depth(), 0);
}

TEST(Synchronization, WhatTheFollowerShows)
{
    SelectionCenter center;
    Open a(center,
           {card({{"Name", "Smith"}}), card({{"Name", "Jones"}}), card({{"Other", "x"}}), card({{"Name", ""}})});
    Open b(center,
           {card({{"Name", "Smith"}}), card({{"Name", "Smithson"}}), card({{"Name", "BLACKSMITH"}}),
            card({{"Name", "Jones"}}), card({{"Name", "Miller"}}), card({{"Other", "no name"}})},
           "Name");
    ResetCounter counter;
    b.document.addObserver(&counter);

    a.select({0});
    EXPECT_EQ(b.visible("Name"), (QStringList{u"Smith"_qs, u"Smithson"_qs, u"BLACKSMITH"_qs}));
    a.select({0, 1});
    EXPECT_EQ(b.visible("Name").size(), 4);

    // Cards without the key, or no selection at all, bring no texts: B stays as it was.
    const int before = counter.resets;
    a.select({2});
    a.select({});
    // The same set again (here the same cards) refreshes nothing either.
    a.select({1, 0});
    EXPECT_EQ(counter.resets, before);
    EXPECT_EQ(b.visible("Name").size(), 4);

    // The empty text matches no card.
    a.select({3});
    EXPECT_TRUE(b.visible("Name").isEmpty());

    // Selecting in B never filters B itself.
    a.select({0});
    b.select({0});
    EXPECT_EQ(b.visible("Name").size(), 3);
    b.document.removeObserver(&counter);
}

TEST(Synchronization, KeyChangesSuspendAndResumeTheTexts)
{
    SelectionCenter center;
    Open a(center, {card({{"Name", "Smith"}})});
    Open b(center, {card({{"Name", "Smith"}}), card({{"Name", "Jones"}})}, "Name");
    a.select({0});
    ASSERT_EQ(b.visible("Name"), QStringList{u"Smith"_qs});

    b.document.setSyncKey(QString());
    b.document.finishEvent();
    EXPECT_FALSE(b.synchronizer->isListening());
    EXPECT_EQ(b.visible("Name").size(), 2);
    a.select({0}); // not listening: nothing arrives
    EXPECT_EQ(b.visible("Name").size(), 2);

    b.document.setSyncKey(u"Name"_qs);
    b.document.finishEvent();
    EXPECT_TRUE(b.synchronizer->isListening());
    EXPECT_EQ(b.visible("Name"), QStringList{u"Smith"_qs}); // the texts received before apply again

    // A key none of A's selected cards holds: B keeps its texts until a matching selection.
    b.document.setSyncKey(u"City"_qs);
    b.document.finishEvent();
    a.select({0});
    EXPECT_EQ(b.document.syncStrings(), QStringList{u"Smith"_qs});
}

TEST(Synchronization, NewCardTakesTheSingleText)
{
    SelectionCenter center;
    Open a(center, {card({{"Name", "Smith"}}), card({{"Name", "Jones"}})});
    Open b(center, {card({{"Name", "Smith"}})}, "Name");
    a.select({0});
    b.document.newCard();
    b.document.finishEvent();
    EXPECT_EQ(b.document.cardsRegister()->cards().last()->stringForKey(u"Name"_qs), u"Smith"_qs);

    a.select({0, 1});
    b.document.newCard();
    b.document.finishEvent();
    EXPECT_TRUE(b.document.cardsRegister()->cards().last()->stringForKey(u"Name"_qs).isNull());
}

TEST(Synchronization, DocumentReadWithAKeyListensAtOnceAndShowsEverything)
{
    SelectionCenter center;
    QByteArray file;
    {
        RegisterDocument source;
        source.addCard(card({{"Name", "Smith"}}));
        source.addCard(card({{"Name", "Jones"}}));
        source.setSyncKey(u"Name"_qs);
        source.finishEvent();
        file = *source.dataRepresentation();
    }
    RegisterDocument b;
    b.loadDataRepresentation(file);
    RegisterSynchronizer follower(b, center);
    EXPECT_TRUE(follower.isListening());
    EXPECT_EQ(b.visibleCards().size(), 2);

    Open a(center, {card({{"Name", "Jones"}})});
    a.select({0});
    ASSERT_EQ(b.visibleCards().size(), 1);
    EXPECT_EQ(b.visibleCards().first()->stringForKey(u"Name"_qs), u"Jones"_qs);
}

TEST(Synchronization, AnEmptyTextReadFromAFileIsAValue)
{
    SelectionCenter center;
    QByteArray file;
    {
        RegisterDocument source;
        source.addCard(card({{"Name", "Smith"}}));
        source.addCard(card({{"Name", ""}}));
        source.finishEvent();
        file = *source.dataRepresentation();
    }
    // The short form that other writers use for the empty text.
    file.replace("<string></string>", "<string/>");
    ASSERT_TRUE(file.contains("<key>Name</key>\n\t\t\t\t<string/>")) << file.constData();
    RegisterDocument read;
    read.loadDataRepresentation(file);
    RegisterSynchronizer driver(read, center);
    const QList<CardPtr> rows = read.visibleCards();
    ASSERT_EQ(rows.size(), 2);
    const int smithRow = rows.at(0)->stringForKey(u"Name"_qs) == u"Smith"_qs ? 0 : 1;

    Open b(center, {card({{"Name", "Smith"}}), card({{"Name", "Jones"}}), card({{"Name", "Smithson"}})}, "Name");
    read.setSelectedRows({smithRow});
    read.finishEvent();
    ASSERT_EQ(b.visible("Name"), (QStringList{u"Smith"_qs, u"Smithson"_qs}));

    // The card read with <string/> under the key brings the empty text, which matches no card.
    read.setSelectedRows({1 - smithRow});
    read.finishEvent();
    EXPECT_TRUE(b.visible("Name").isEmpty());
}

TEST(Synchronization, TwoRegistersFollowingEachOtherSettle)
{
    SelectionCenter center;
    Open a(center, {card({{"Name", "Smith"}}), card({{"Name", "Jones"}})}, "Name");
    Open b(center, {card({{"Name", "Jones"}}), card({{"Name", "Smith"}})}, "Name");
    b.document.setSelectedRows({1});
    a.select({0}); // Smith: B shows Smith, whose selection announces Smith back to A, which has it
    EXPECT_EQ(b.visible("Name"), QStringList{u"Smith"_qs});
    EXPECT_EQ(a.document.syncStrings(), QStringList{u"Smith"_qs});
    EXPECT_EQ(a.visible("Name"), QStringList{u"Smith"_qs});
    EXPECT_EQ(center.depth(), 0);
}

TEST(Synchronization, APausedFollowerKeepsItsCardsAndShowAllLetsThemGo)
{
    SelectionCenter center;
    Open a(center, {card({{"Name", "Smith"}}), card({{"Name", "Jones"}})});
    a.document.setFileName(u"/nowhere/Customers.register"_qs);
    Open b(center, {card({{"Name", "Smith"}}), card({{"Name", "Jones"}}), card({{"Name", "Miller"}})}, "Name");
    b.document.undoManager().setClean(); // as if B had been saved with its key
    a.select({0});
    ASSERT_EQ(b.visible("Name"), QStringList{u"Smith"_qs});
    EXPECT_EQ(b.document.syncSourceName(), u"Customers.register"_qs);

    struct StateCounter : DocumentObserver
    {
        void syncStateChanged() override { ++changes; }
        int changes = 0;
    } state;
    b.document.addObserver(&state);
    b.document.setSyncPaused(true);
    b.document.setSyncPaused(true); // already paused: nothing to tell
    EXPECT_EQ(state.changes, 1);
    a.select({1});
    EXPECT_EQ(b.visible("Name"), QStringList{u"Smith"_qs}) << "paused: the Jones selection is not followed";
    EXPECT_TRUE(b.synchronizer->isListening());

    // Showing all forgets the texts; the pause stays, so nothing narrows them again yet.
    b.document.clearSyncStrings();
    b.document.finishEvent();
    EXPECT_FALSE(b.document.isSyncFilterActive());
    EXPECT_EQ(b.visible("Name").size(), 3);
    EXPECT_TRUE(b.document.syncSourceName().isEmpty());
    a.select({0});
    EXPECT_EQ(b.visible("Name").size(), 3);

    b.document.setSyncPaused(false);
    EXPECT_EQ(state.changes, 2);
    a.select({1});
    EXPECT_EQ(b.visible("Name"), QStringList{u"Jones"_qs});
    EXPECT_FALSE(b.document.isEdited()) << "following, pausing and showing all are no edits";
    b.document.removeObserver(&state);
}
