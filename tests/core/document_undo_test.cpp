// The undo manager and the editing commands: what each command records, how one event
// becomes one step, undo and redo back to the very same objects, and the edited state.

#include "document/registerdocument.h"
#include "document/undomanager.h"
#include "testsupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace registers;

namespace {

// The pairs go into the dictionary in the order written, and the used-key tests rely on that. No
// "Date added" is put in here; a card without one gets it when a document adds the card.
CardPtr card(std::initializer_list<std::pair<const char *, PlistValue>> properties)
{
    PlistDict d;
    for (const auto &[key, value] : properties)
        d.append(QString::fromUtf8(key), value);
    return RegisterCard::createWithPropertyList(PlistValue::dict(std::move(d)));
}

PlistValue text(const char *s)
{
    return PlistValue::text(QString::fromUtf8(s));
}

// --- The undo manager on its own --------------------------------------------------------

TEST(UndoManager, OneEventIsOneStepUndoneInReverseAndRedoneFromWhatUndoRecorded)
{
    // The manager is declared before the closures it will hold, and those closures refer to the
    // locals of this test, so no undo may run once the test body has ended.
    UndoManager undo;
    QStringList log;
    // An operation that records its own inverse, as the document's commands do.
    std::function<void(QString)> apply = [&](QString what) {
        log.append(what);
        // The inverse toggles a leading minus: "a" gives "-a", and "-a" gives "a" again, so the
        // log shows the direction in which each operation ran.
        const QString inverse = what.startsWith(QLatin1Char('-')) ? what.mid(1) : QLatin1Char('-') + what;
        // The inverse text is captured by value because it is gone by the time undo runs; the log,
        // the manager and the function itself are captured by reference.
        undo.registerUndo([&, inverse] { apply(inverse); });
        // This also runs while undoing, which is how the redo step comes to have the name "Step".
        undo.setActionName(QStringLiteral("Step"));
    };
    apply(QStringLiteral("a"));
    apply(QStringLiteral("b"));
    // Without the end of the event, both calls would still lie in an open group; closing it makes
    // them one finished step.
    undo.endEventGroup();
    ASSERT_TRUE(undo.canUndo());
    EXPECT_EQ(undo.undoMenuItemTitle(), QStringLiteral("Undo Step"));

    log.clear();
    ASSERT_TRUE(undo.undo());
    // Undoing "b" before "a" records "b" and then "a" as the inverses. Redo runs those in reverse
    // too, which gives back the original order, a then b.
    EXPECT_EQ(log, (QStringList{QStringLiteral("-b"), QStringLiteral("-a")}));
    EXPECT_FALSE(undo.canUndo());
    ASSERT_TRUE(undo.canRedo());
    EXPECT_EQ(undo.redoMenuItemTitle(), QStringLiteral("Redo Step"));

    log.clear();
    ASSERT_TRUE(undo.redo());
    EXPECT_EQ(log, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());

    log.clear();
    // A second undo works only if redo recorded fresh inverses of its own, as the first undo did.
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(log, (QStringList{QStringLiteral("-b"), QStringLiteral("-a")}));
}

TEST(UndoManager, GroupingNamesAndRefusals)
{
    UndoManager undo;
    int runs = 0;
    // Two nested groups: the inner one must not become a step when it closes, so both
    // registrations end in the outer group's single step.
    undo.beginUndoGrouping();
    undo.beginUndoGrouping();
    undo.registerUndo([&] { ++runs; });
    undo.setActionName(QStringLiteral("Inner"));
    undo.endUndoGrouping();
    EXPECT_FALSE(undo.undo()) << "no undo while an explicit group is open";
    undo.registerUndo([&] { ++runs; });
    undo.setActionName(QStringLiteral("Outer"));
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Outer")) << "the last name set wins";

    // An empty group must not hide the step below it: had it been kept, the undo that follows
    // would run nothing.
    undo.beginUndoGrouping();
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Outer")) << "an empty group leaves no step";

    ASSERT_TRUE(undo.undo());
    // One undo ran both closures. Neither registers an inverse, so this undo leaves nothing to
    // redo.
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(undo.undo());
    EXPECT_EQ(undo.undoMenuItemTitle(), QStringLiteral("Undo"));

    // Undo closes the group still open for the current event and undoes it.
    int later = 0;
    undo.registerUndo([&] { ++later; });
    EXPECT_TRUE(undo.canUndo());
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(later, 1);

    // Registration is off only around this one call and must be switched on again, or later
    // changes would go unrecorded without notice.
    undo.disableUndoRegistration();
    undo.registerUndo([&] { ++later; });
    undo.enableUndoRegistration();
    undo.endEventGroup();
    EXPECT_EQ(undo.redoActionName(), QString()) << "nothing recorded while disabled, and the redo step had no inverse";
}

TEST(UndoManager, InversesKeepTheirObjectsAliveUntilTheHistoryForgetsThem)
{
    UndoManager undo;
    auto object = std::make_shared<int>(7);
    std::weak_ptr<int> watch = object;
    // The closure copies the shared pointer, which makes the history a second owner. A command can
    // therefore hold a deleted card or column just by capturing it.
    undo.registerUndo([object] { (void)*object; });
    undo.endEventGroup();
    // With the test's own reference gone, the history is the last owner, and the weak pointer
    // shows exactly when it lets go.
    object.reset();
    EXPECT_FALSE(watch.expired());
    undo.removeAllActions();
    EXPECT_TRUE(watch.expired());
}

TEST(UndoManager, CleanStateFollowsTheHistory)
{
    UndoManager undo;
    // A change that records itself as its inverse, as a toggle would.
    std::function<void()> toggle = [&] { undo.registerUndo(toggle); };
    // Ending the event after each toggle makes every call a step of its own, so the change count
    // moves by one per call.
    auto step = [&] {
        toggle();
        undo.endEventGroup();
    };
    EXPECT_TRUE(undo.isClean());
    step();
    EXPECT_FALSE(undo.isClean());
    // The count is taken from this point on: one more step gives 1, an undo 0, a further undo -1,
    // and a redo 0 again. Clean means being back at this point, not having an empty history.
    undo.setClean();
    EXPECT_TRUE(undo.isClean());
    step();
    EXPECT_FALSE(undo.isClean());
    EXPECT_EQ(undo.changeCount(), 1);
    undo.undo();
    EXPECT_TRUE(undo.isClean());
    undo.undo();
    EXPECT_FALSE(undo.isClean()) << "undoing past the saved state is a change too";
    EXPECT_EQ(undo.changeCount(), -1);
    undo.redo();
    EXPECT_TRUE(undo.isClean());

    // A step recorded while the clean state lies in the redo history makes it unreachable.
    undo.undo();
    // After the undo the count stands at -1, and plain counting would bring this new step to 0 and
    // call it clean. The saved state was in the redo history that the step discards, so the
    // document must stay edited.
    step();
    EXPECT_FALSE(undo.isClean());
    undo.undo();
    EXPECT_FALSE(undo.isClean());
    // The chain calls redo only if there is a step to redo, and fails only if that redo lands in a
    // clean state.
    EXPECT_FALSE(undo.canRedo() && undo.redo() && undo.isClean());
}

// --- The document's commands -------------------------------------------------------------

// What a history must bring back: the register's card objects in order, every card's
// properties, and the column objects in order.
struct Snapshot
{
    // Cards compare by pointer, so a replaced card with equal contents counts as a difference,
    // while a change inside the same card does not show here. The properties list below covers the
    // latter.
    QList<CardPtr> cards;
    // These are copies, since the cards go on changing after the snapshot. An empty optional
    // stands for a card that has no property list, which is kept apart from an empty list.
    QList<std::optional<PlistDict>> properties;
    QList<ColumnPtr> columns;
    bool operator==(const Snapshot &) const = default;
};

Snapshot snapshot(RegisterDocument &doc)
{
    Snapshot s;
    s.cards = doc.cardsRegister()->cards();
    for (const CardPtr &c : s.cards)
        s.properties.append(c->propertyList() ? std::optional<PlistDict>(*c->propertyList()) : std::nullopt);
    s.columns = doc.columns();
    return s;
}

// Holds a document with three dated cards and five columns, with an empty history and marked
// clean, so whatever a test finds in the history comes from its own commands.
class DocumentUndo : public ::testing::Test
{
protected:
    // Tests that loop over cases call this again by hand to start each case afresh. It replaces
    // the document and the cards a, b and c, so pointers taken before the call belong to the
    // previous case; the time in now is not reset.
    void SetUp() override
    {
        m_doc = std::make_unique<RegisterDocument>();
        // The clock reads the member each time it is asked, so a test moves time forward just by
        // assigning to now.
        doc().setClock([this] { return now; });
        // All three cards bring their own "Date added", so adding them to the document does not
        // stamp them with the clock's time.
        a = card({{"Name", text("Ann")}, {"Town", text("Oslo")}, {"Date added", PlistValue::date(PlistDate{1})}});
        b = card({{"Name", text("Bob")}, {"Date added", PlistValue::date(PlistDate{2})}});
        c = card({{"Name", text("Cy")}, {"Date added", PlistValue::date(PlistDate{3})}});
        // Recording is off during the setup. Otherwise the setup would be an undo step itself, and
        // the checks that a command was the only step would fail.
        doc().undoManager().disableUndoRegistration();
        // An index of -1 appends, which leaves Name at 0, Town at 1, A at 2, B at 3 and C at 4;
        // the cases below use these positions.
        for (const char *key : {"Name", "Town", "A", "B", "C"})
            doc().insertColumn(doc().makeColumn(QString::fromLatin1(key), QString::fromLatin1(key)), -1);
        doc().addCard(a);
        doc().addCard(b);
        doc().addCard(c);
        doc().undoManager().enableUndoRegistration();
        // The event is ended before the state is marked clean, so that no work of the setup is
        // still pending when a test begins.
        doc().finishEvent();
        doc().undoManager().setClean();
    }

    RegisterDocument &doc() { return *m_doc; }

    QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    std::unique_ptr<RegisterDocument> m_doc;
    CardPtr a, b, c;
};

struct HistoryCase
{
    const char *name;
    // The cards come in as arguments because the table is built once, while each case gets new
    // cards from SetUp. A card captured by value here would belong to an earlier document.
    std::function<void(RegisterDocument &, const CardPtr &a, const CardPtr &b, const CardPtr &c)> command;
    const char *actionName;
};

TEST_F(DocumentUndo, UndoAndRedoReturnToTheVerySameObjects)
{
    const HistoryCase cases[] = {
        {"add a card",
         [](RegisterDocument &d, auto &, auto &, auto &) {
             d.addCard(card({{"Name", text("Dee")}}));
         },
         "Add card"},
        {"delete a card", [](RegisterDocument &d, auto &, auto &b, auto &) { d.deleteCard(b); }, "Delete card"},
        {"change a value",
         [](RegisterDocument &d, auto &a, auto &, auto &) { d.setValue(text("Anne"), QStringLiteral("Name"), a); },
         "Change value"},
        {"set a new property",
         [](RegisterDocument &d, auto &, auto &b, auto &) {
             d.setValue(PlistValue::integer(4), QStringLiteral("Age"), b);
         },
         "Change value"},
        {"remove a property",
         [](RegisterDocument &d, auto &a, auto &, auto &) { d.setValue(PlistValue(), QStringLiteral("Town"), a); },
         "Change value"},
        {"rename a key on the selected cards",
         [](RegisterDocument &d, auto &, auto &, auto &) {
             // Rows 0 and 2 are the cards a and c; b also has a Name but is not selected, and the
             // snapshots compare its properties as well.
             d.setSelectedRows({0, 2});
             // An inspector row is the position of its key in the used keys, so it is looked up
             // rather than written as a fixed number.
             const int row = int(d.usedKeys().indexOf(QStringLiteral("Name")));
             // A failed assertion leaves only this lambda, not the test; the later check that
             // something changed then fails as well.
             ASSERT_TRUE(d.setInspectorValue(row, QStringLiteral("key"), text("Who")));
         },
         "Change key"},
        {"delete the selected cards",
         [](RegisterDocument &d, auto &, auto &, auto &) {
             d.setSelectedRows({0, 1, 2});
             d.deleteSelectedCards();
         },
         "Delete card"},
        {"hide a column", [](RegisterDocument &d, auto &, auto &, auto &) { d.deleteColumn(d.columns().at(1)); },
         "Hide column"},
        {"hide the second and fourth column",
         [](RegisterDocument &d, auto &, auto &, auto &) {
             // Positions 1 and 3 are Town and B. Hiding the first moves the second one to the
             // left, yet both must return to their old places on undo.
             d.deleteSelectedColumns({1, 3});
         },
         "Hide column"},
        {"show a column at an index",
         [](RegisterDocument &d, auto &, auto &, auto &) { d.insertColumn(Column::create(QStringLiteral("X")), 2); },
         "Show column"},
        {"a new column at the selected column",
         [](RegisterDocument &d, auto &, auto &, auto &) {
             d.newColumn(QStringLiteral("Price"), QStringLiteral("Price"), 1, 0);
         },
         "Show column"},
    };
    for (const HistoryCase &test : cases) {
        SCOPED_TRACE(test.name);
        SetUp();
        const Snapshot before = snapshot(doc());
        test.command(doc(), a, b, c);
        doc().finishEvent();
        const Snapshot after = snapshot(doc());
        // Guards the rest of the case: a command that did nothing would pass the undo and redo
        // comparisons without proving anything.
        ASSERT_NE(after, before);
        EXPECT_TRUE(doc().isEdited());
        EXPECT_EQ(doc().undoManager().undoActionName(), QString::fromLatin1(test.actionName));

        ASSERT_TRUE(doc().undoManager().undo());
        doc().finishEvent();
        EXPECT_FALSE(doc().undoManager().canUndo()) << "the command was one step";
        // The case name decides which comparison is used, so a new case that removes cards must
        // have a name beginning with "delete". Hiding columns is compared exactly, as columns
        // return to their index.
        if (QString::fromLatin1(test.name).startsWith(QLatin1String("delete"))) {
            // Undoing a deletion appends the same cards at the end of the register.
            const Snapshot undone = snapshot(doc());
            // Sets leave out the order, which does change: deleting b from a, b, c and undoing
            // gives a, c, b.
            EXPECT_EQ(QSet<CardPtr>(undone.cards.begin(), undone.cards.end()),
                      QSet<CardPtr>(before.cards.begin(), before.cards.end()));
            EXPECT_EQ(undone.columns, before.columns);
        } else {
            EXPECT_EQ(snapshot(doc()), before);
        }
        // The step count decides this, not the contents, so a deletion that was undone counts as
        // unedited even though the card order differs.
        EXPECT_FALSE(doc().isEdited());

        ASSERT_TRUE(doc().undoManager().redo());
        doc().finishEvent();
        EXPECT_EQ(snapshot(doc()), after);
        EXPECT_EQ(doc().undoManager().undoActionName(), QString::fromLatin1(test.actionName));
        // A second round trip shows that the inverses recorded by undo and redo are themselves
        // complete, not only those of the first command.
        ASSERT_TRUE(doc().undoManager().undo());
        doc().finishEvent();
        ASSERT_TRUE(doc().undoManager().redo());
        doc().finishEvent();
        EXPECT_EQ(snapshot(doc()), after);
    }
}

TEST_F(DocumentUndo, DeletingSelectedCardsTakesTheTopmostFirstAndUndoAppendsTheLowestFirst)
{
    // The rows are given out of order on purpose. Deletion goes a, b, c by position, and the
    // reversed undo appends c, then b, then a.
    doc().setSelectedRows({2, 0, 1});
    doc().deleteSelectedCards();
    doc().finishEvent();
    EXPECT_TRUE(doc().cardsRegister()->cards().isEmpty());
    doc().undoManager().undo();
    doc().finishEvent();
    EXPECT_EQ(doc().cardsRegister()->cards(), (QList<CardPtr>{c, b, a}));
}

TEST_F(DocumentUndo, DeletingNothingRecordsNothing)
{
    doc().setSelectedRows({});
    doc().deleteSelectedCards();
    doc().setSelectedRows({7}); // beyond the visible cards
    doc().deleteSelectedCards();
    doc().finishEvent();
    // Neither an empty selection nor a row past the end may leave a step, or the user would meet
    // an undo that changes nothing.
    EXPECT_FALSE(doc().undoManager().canUndo());
    EXPECT_FALSE(doc().isEdited());
}

TEST_F(DocumentUndo, DateAddedIsGivenOnceAndRedoKeepsIt)
{
    const CardPtr fresh = RegisterCard::create();
    doc().addCard(fresh);
    doc().finishEvent();
    const PlistValue added = fresh->value(QStringLiteral("Date added"));
    ASSERT_TRUE(added.isDate());
    EXPECT_EQ(added.toDate().secondsSinceEpoch, now.toSecsSinceEpoch());

    // The clock moves by an hour so that a date stamped anew by the redo would differ from the
    // first one.
    now = now.addSecs(3600);
    doc().undoManager().undo();
    doc().finishEvent();
    EXPECT_FALSE(doc().cardsRegister()->cards().contains(fresh));
    doc().undoManager().redo();
    doc().finishEvent();
    EXPECT_TRUE(doc().cardsRegister()->cards().contains(fresh));
    EXPECT_EQ(fresh->value(QStringLiteral("Date added")), added) << "the same date, not the time of the redo";

    // A card that holds the key keeps its value, even an empty text.
    const CardPtr pasted = card({{"Date added", text("")}});
    doc().addCard(pasted);
    EXPECT_EQ(pasted->value(QStringLiteral("Date added")), text(""));

    // A card that lost its date gets one with the time of the undo that adds it back.
    const CardPtr bare = RegisterCard::create();
    // Adding this card and stripping its date stay out of the history, so the deletion below is
    // the only thing recorded for it.
    doc().undoManager().disableUndoRegistration();
    doc().addCard(bare);
    // An empty value removes the key. It is set on the card itself, not through the document.
    bare->setValue(PlistValue(), QStringLiteral("Date added"));
    doc().undoManager().enableUndoRegistration();
    doc().deleteCard(bare);
    doc().finishEvent();
    // The undo adds the card back, and a missing date is then taken from the clock at that moment,
    // one minute later than the deletion.
    now = now.addSecs(60);
    doc().undoManager().undo();
    EXPECT_EQ(bare->value(QStringLiteral("Date added")).toDate().secondsSinceEpoch, now.toSecsSinceEpoch());
}

// An import or a paste adds its cards in one go; the document must end up, and undo and redo,
// exactly as if each card had been added on its own.
TEST_F(DocumentUndo, AddingManyCardsAtOnceIsAddingEachInTurn)
{
    auto batch = [](RegisterDocument &into) {
        QList<CardPtr> cards;
        for (int i = 0; i < 150; ++i) {
            const QByteArray n = QByteArray::number(i);
            // This test comes first so that the cards 7, 57 and 107 stay empty; the remainders by
            // 3 would otherwise give each of them properties.
            if (i % 50 == 7)
                cards.append(RegisterCard::create()); // no properties at all
            else if (i % 3 == 0)
                cards.append(card({{"Name", text(n.constData())}, {"Town", text("Oslo")}}));
            else if (i % 3 == 1)
                cards.append(card({{"Name", text(n.constData())}}));
            else
                cards.append(card({{"Name", text(n.constData())}, {"Date added", text("kept")}}));
        }
        // Card 3 falls in the Name and Town group, so it has been given a date by the time it is
        // added again.
        cards.append(cards.at(3)); // the same card twice
        // Cards deleted in this event and added back: they leave and come back at the end.
        const QList<CardPtr> present = into.cardsRegister()->cards();
        // The deletion belongs to the same event as the adding that follows, so one undo has to
        // take back both.
        into.deleteCard(present.first());
        cards.append(present.first());
        return cards;
    };
    // Compares cards by their text, because the two documents hold different card objects and
    // pointers would never match.
    auto describe = [](const QList<CardPtr> &cards) {
        QStringList lines;
        for (const CardPtr &c : cards)
            lines.append(RegisterCard::stringForValue(c->propertyListValue()));
        return lines;
    };

    // Another document like this one, whose cards are added one by one.
    struct Other
    {
        RegisterDocument document;
        RegisterDocument &doc() { return document; }
    } other;
    // Both documents read the same clock; otherwise the dates given to the new cards could differ
    // and the texts with them.
    other.doc().setClock([this] { return now; });
    other.doc().undoManager().disableUndoRegistration();
    for (const ColumnPtr &column : doc().columns())
        other.doc().insertColumn(other.doc().makeColumn(column->identifier(), column->identifier()), -1);
    // New card objects are made from the property lists, so that a date given or taken back in one
    // document does not show in the other.
    for (const CardPtr &c : doc().cardsRegister()->cards())
        other.doc().addCard(RegisterCard::createWithPropertyList(c->propertyListValue()));
    other.doc().undoManager().enableUndoRegistration();
    other.doc().finishEvent();
    const QList<CardPtr> one = batch(other.doc()), many = batch(doc());
    for (const CardPtr &c : one)
        other.doc().addCard(c);
    // One document filters before its cards arrive and the other afterwards. Equal results mean
    // the batch also brought the existing search texts up to date.
    doc().setFilterText(QStringLiteral("o")); // the search texts exist before the cards come
    ASSERT_FALSE(doc().visibleCards().isEmpty());
    doc().addCards(many);
    other.doc().setFilterText(QStringLiteral("o"));
    other.doc().finishEvent();
    doc().finishEvent();

    EXPECT_EQ(describe(doc().cardsRegister()->cards()), describe(other.doc().cardsRegister()->cards()));
    EXPECT_EQ(describe(doc().visibleCards()), describe(other.doc().visibleCards())) << "new cards are searched";
    EXPECT_EQ(doc().undoManager().undoActionName(), other.doc().undoManager().undoActionName());
    const PlistDict &first = *many.at(3)->propertyList(), &later = *many.at(6)->propertyList();
    // This compares addresses, not contents: cards 3 and 6 both hold Name, Town and a given date,
    // and must point to the same storage for their keys.
    EXPECT_EQ(first.keys().constData(), later.keys().constData()) << "cards alike share one key list";

    ASSERT_TRUE(doc().undoManager().undo());
    ASSERT_TRUE(other.doc().undoManager().undo());
    doc().finishEvent();
    other.doc().finishEvent();
    EXPECT_EQ(describe(doc().cardsRegister()->cards()), describe(other.doc().cardsRegister()->cards()));
    EXPECT_EQ(describe(many), describe(one)) << "the dates given are taken back";
    EXPECT_FALSE(doc().undoManager().canUndo());

    ASSERT_TRUE(doc().undoManager().redo());
    ASSERT_TRUE(other.doc().undoManager().redo());
    doc().finishEvent();
    other.doc().finishEvent();
    EXPECT_EQ(describe(doc().cardsRegister()->cards()), describe(other.doc().cardsRegister()->cards()));
    // The last card of the batch is the one that was deleted and added back, so redo has to put
    // that very object at the end.
    EXPECT_EQ(doc().cardsRegister()->cards().last(), many.last());
}

TEST_F(DocumentUndo, DateAddedUsesTheLocalizedKey)
{
    // The localizer knows this single key and returns an empty string for the rest, which makes
    // the document fall back to the English text.
    doc().setLocalizer(
        [](const QString &s) { return s == QLatin1String("Date added") ? QStringLiteral("Hinzugefügt") : QString(); });
    const CardPtr fresh = RegisterCard::create();
    doc().addCard(fresh);
    doc().finishEvent();
    EXPECT_TRUE(fresh->value(QStringLiteral("Hinzugefügt")).isDate());
    EXPECT_TRUE(fresh->value(QStringLiteral("Date added")).isNone());
    EXPECT_EQ(doc().undoManager().undoActionName(), QStringLiteral("Add card")) << "untranslated names stay English";
}

TEST_F(DocumentUndo, AnUnchangedValueStillRecordsAStepAndSavingMarksClean)
{
    // Writes the first card's name back unchanged. The command does not compare values, so it
    // records a step and marks the document edited.
    doc().setCardValue(0, QStringLiteral("Name"), doc().cardValue(0, QStringLiteral("Name")));
    doc().finishEvent();
    EXPECT_TRUE(doc().isEdited());
    EXPECT_EQ(doc().undoManager().undoActionName(), QStringLiteral("Change value"));

    QTemporaryDir dir;
    ASSERT_TRUE(doc().writeToFile(dir.filePath(QStringLiteral("r.registers"))));
    EXPECT_FALSE(doc().isEdited());
    // The saved state lies after the step, so undoing it moves away from the file and counts as an
    // edit; the redo returns to what was saved.
    doc().undoManager().undo();
    EXPECT_TRUE(doc().isEdited());
    doc().undoManager().redo();
    EXPECT_FALSE(doc().isEdited());
}

TEST_F(DocumentUndo, AddingCardsAndColumnsInOneEventIsOneStepNamedAfterTheColumns)
{
    // A fresh document instead of the fixture's: it has no columns yet, and recording is on from
    // the first card.
    RegisterDocument empty;
    empty.addCard(card({{"A", PlistValue::integer(1)}, {"B", text("x")}}));
    empty.addCard(card({{"A", PlistValue::integer(2)}}));
    empty.addColumnsForUsedKeys();
    empty.finishEvent();
    QStringList identifiers;
    for (const ColumnPtr &column : empty.columns())
        identifiers.append(column->identifier());
    // The used keys in the order the cards hold them: "Date added" comes after the first card's own keys.
    EXPECT_EQ(identifiers, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Date added")}));
    EXPECT_EQ(empty.undoManager().undoActionName(), QStringLiteral("Show column"));
    // A single undo takes away the columns and both cards, since nothing ended the event between
    // the commands.
    empty.undoManager().undo();
    EXPECT_TRUE(empty.columns().isEmpty());
    EXPECT_TRUE(empty.cardsRegister()->cards().isEmpty());
    EXPECT_FALSE(empty.undoManager().canUndo());
}

// Deletions are applied in one pass at the end of the event; any mix of deleting and adding
// must end as if each had been applied at once.
TEST_F(DocumentUndo, DeletingAndAddingInOneEventEndsInTheOrderOfTheCommands)
{
    struct Case
    {
        const char *name;
        std::function<void(const CardPtr &a, const CardPtr &b, const CardPtr &c, const CardPtr &d)> commands;
        const char *expected; // the register afterwards, by letter
    };
    // The commands reach the document through doc() when they run, so they act on the one SetUp
    // has just made, although the table is built before.
    const Case cases[] = {
        {"delete then add the same card",
         [&](auto &a, auto &, auto &, auto &) {
             doc().deleteCard(a);
             doc().addCard(a);
         },
         "bca"},
        {"delete one, add another",
         [&](auto &a, auto &, auto &, auto &d) {
             doc().deleteCard(a);
             doc().addCard(d);
         },
         "bcd"},
        {"add, then delete it",
         [&](auto &, auto &, auto &, auto &d) {
             doc().addCard(d);
             doc().deleteCard(d);
         },
         "abc"},
        {"delete twice",
         [&](auto &, auto &b, auto &, auto &) {
             doc().deleteCard(b);
             doc().deleteCard(b);
         },
         "ac"},
        {"delete, add, delete, add",
         [&](auto &a, auto &, auto &c, auto &) {
             // Traced from abc: c leaves and returns at the end, giving abc; then a leaves and
             // returns, giving bca.
             doc().deleteCard(c);
             doc().addCard(c);
             doc().deleteCard(a);
             doc().addCard(a);
         },
         "bca"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // This has to come before the letter table below, which must hold the cards of this case
        // and not those of the one before.
        SetUp();
        const CardPtr d = card({{"Name", text("Dee")}});
        const QHash<QChar, CardPtr> byLetter{
            {QLatin1Char('a'), a}, {QLatin1Char('b'), b}, {QLatin1Char('c'), c}, {QLatin1Char('d'), d}};
        QList<CardPtr> expected;
        for (QChar letter : QString::fromLatin1(test.expected))
            expected.append(byLetter.value(letter));
        test.commands(a, b, c, d);
        // Reading before the event ends must already show the deletions, even though they are
        // applied together later; a caller never sees a card it has just deleted.
        EXPECT_EQ(doc().cardsRegister()->cards(), expected) << "read within the event";
        doc().finishEvent();
        EXPECT_EQ(doc().cardsRegister()->cards(), expected);
        EXPECT_EQ(doc().visibleCards(), expected);
    }
}

TEST_F(DocumentUndo, ColumnNoticesComeInPairsAtTheirIndex)
{
    // Each notice records the index and the column count at that moment, so the text shows whether
    // it came before or after the change: "insert 1 of 5" is followed by "inserted 1 of 6".
    struct Recorder : DocumentObserver
    {
        QStringList notices;
        RegisterDocument *doc = nullptr;
        void columnAboutToBeInserted(int i) override
        {
            notices.append(QStringLiteral("insert %1 of %2").arg(i).arg(doc->columns().size()));
        }
        void columnInserted(int i) override
        {
            notices.append(QStringLiteral("inserted %1 of %2").arg(i).arg(doc->columns().size()));
        }
        void columnAboutToBeRemoved(int i) override
        {
            notices.append(QStringLiteral("remove %1 of %2").arg(i).arg(doc->columns().size()));
        }
        void columnRemoved(int i) override
        {
            notices.append(QStringLiteral("removed %1 of %2").arg(i).arg(doc->columns().size()));
        }
    } recorder;
    recorder.doc = &doc();
    doc().addObserver(&recorder);
    doc().insertColumn(Column::create(QStringLiteral("X")), 1);
    // An index past the end is brought back to the end, so 99 becomes 6 here, and the notices
    // carry the corrected index.
    doc().insertColumn(Column::create(QStringLiteral("Y")), 99);
    // The columns are now Name, X, Town, A, B, C, Y, so positions 0 and 2 are Name and Town.
    doc().deleteSelectedColumns({0, 2});
    doc().finishEvent();
    doc().undoManager().undo();
    EXPECT_EQ(recorder.notices,
              (QStringList{QStringLiteral("insert 1 of 5"), QStringLiteral("inserted 1 of 6"),
                           QStringLiteral("insert 6 of 6"), QStringLiteral("inserted 6 of 7"),
                           // hidden leftmost first: Name at 0, then Town, which moved to 1
                           QStringLiteral("remove 0 of 7"), QStringLiteral("removed 0 of 6"),
                           QStringLiteral("remove 1 of 6"), QStringLiteral("removed 1 of 5"),
                           // undone in reverse
                           QStringLiteral("insert 1 of 5"), QStringLiteral("inserted 1 of 6"),
                           QStringLiteral("insert 0 of 6"), QStringLiteral("inserted 0 of 7"),
                           QStringLiteral("remove 6 of 7"), QStringLiteral("removed 6 of 6"),
                           QStringLiteral("remove 1 of 6"), QStringLiteral("removed 1 of 5")}));
    // The recorder is a local and the document outlives it, so it has to be taken off before the
    // test returns.
    doc().removeObserver(&recorder);
}

} // namespace
