// Column and sort rule changes of the document: each is an undo step on the document's own
// columns, undo and redo come back to the same state, a drag of a width is one step, and a
// column keeps its format kind when the user's settings change.

#include "documenttestsupport.h"

#include "document/registerdocument.h"
#include "views/valueformats.h"

#include <gtest/gtest.h>

#include <functional>

using namespace registers;
using namespace registers::test;

namespace {

// Everything a column or sort change can touch, as the file, the window and the export see it.
struct Snapshot
{
    // Compared as written records, so two states count as equal here when they would save the same
    // column entries.
    PlistArray records;
    // Raw pointers, so equality means the same Column objects in the same order: an undo that
    // rebuilt an equal column in place of the old one would fail the comparison. They are compared
    // but not dereferenced, and they own nothing, so a snapshot must not outlive its document.
    QList<const Column *> order;
    QList<int> alignments;
    QList<CardPtr> visible;
    std::optional<SortingRule> mainRule;
    QStringList indicators;
    // The defaulted comparison covers each member declared above, so a field added to the struct
    // joins the undo and redo checks without further work.
    bool operator==(const Snapshot &) const = default;
};

// Reads the document through its public getters and changes nothing itself, so it can be taken
// before a change, after it, and again after each undo and redo.
Snapshot snapshot(RegisterDocument &doc)
{
    Snapshot s;
    s.records = doc.columnRecords();
    for (const ColumnPtr &c : doc.columns()) {
        s.order.append(c.get());
        // Packs two enum values into one int, the cell alignment in the tens and the header
        // alignment in the units: 2 and 1 give 21, while 1 and 2 give 12. Different pairs stay
        // apart as long as the header value is below 10.
        s.alignments.append(int(c->alignment()) * 10 + int(c->headerAlignment()));
        s.indicators.append(c->indicatorImage());
    }
    s.visible = doc.visibleCards();
    s.mainRule = doc.mainSortingRule();
    return s;
}

// GoogleTest builds a new fixture object for each test, so a test starts with its own document,
// three columns and two cards, and an empty undo history. prepare is static so that a test can
// also set up further documents in the same way.
class DocumentColumns : public ::testing::Test
{
protected:
    void SetUp() override { prepare(doc, a, b); }
    // Name, Town and Amount; Bob before Ann in the register.
    static void prepare(RegisterDocument &d, CardPtr &a, CardPtr &b)
    {
        // Neither card has a value for Town, so that column stands empty. The names are in
        // descending order in the register, which makes an ascending sort by Name visible: it
        // turns Bob, Ann into Ann, Bob.
        a = card({{"Name", text("Bob")}, {"Amount", PlistValue::integer(3)}});
        b = card({{"Name", text("Ann")}, {"Amount", PlistValue::integer(12)}});
        fill(d, {QStringLiteral("Name"), QStringLiteral("Town"), QStringLiteral("Amount")}, {a, b});
    }
    // Looks up by the present position, so after a move the same index gives another column. Tests
    // that follow one column keep its ColumnPtr from the start.
    ColumnPtr column(int i) const { return doc.columns().at(i); }

    RegisterDocument doc;
    CardPtr a, b;
};

// Runs a table of changes, each on a document of its own: snapshot, change, snapshot, then undo,
// redo and undo again, comparing with the two snapshots at each stop. A new kind of column or sort
// change is covered by adding a row.
TEST_F(DocumentColumns, EachChangeIsOneStepThatUndoAndRedoTakeBackAndForth)
{
    struct Case
    {
        const char *name;
        // Takes the document as an argument and looks its columns up there, because the document
        // of a case does not exist yet when the table is built.
        std::function<void(RegisterDocument &)> change;
        const char *actionName;
    };
    // The rows that set title and format together show that the name of the step follows from what
    // really differs. "Sum" with CurrencyKind changes both and gives "Change column"; "Who" with
    // TextKind on a column that is already text changes the title alone; "Amount" with DateKind
    // keeps the title and changes the format alone.
    const Case cases[] = {
        {"move right", [](RegisterDocument &d) { d.moveColumn(0, 2); }, "Move column"},
        {"move left", [](RegisterDocument &d) { d.moveColumn(2, 0); }, "Move column"},
        {"width", [](RegisterDocument &d) { d.setColumnWidth(d.columns().at(1), 222); }, "Resize column"},
        {"font", [](RegisterDocument &d) { d.setColumnFont(d.columns().at(0), QStringLiteral("Courier"), 9.5); },
         "Change font"},
        {"title", [](RegisterDocument &d) { d.setColumnTitle(d.columns().at(2), QStringLiteral("Sum")); },
         "Change title"},
        {"format", [](RegisterDocument &d) { d.setColumnFormat(d.columns().at(2), IntegerKind); }, "Change format"},
        {"title and format",
         [](RegisterDocument &d) { d.setColumnTitleAndFormat(d.columns().at(2), QStringLiteral("Sum"), CurrencyKind); },
         "Change column"},
        {"title only by the sheet",
         [](RegisterDocument &d) { d.setColumnTitleAndFormat(d.columns().at(0), QStringLiteral("Who"), TextKind); },
         "Change title"},
        {"format only by the sheet",
         [](RegisterDocument &d) { d.setColumnTitleAndFormat(d.columns().at(2), QStringLiteral("Amount"), DateKind); },
         "Change format"},
        {"sort", [](RegisterDocument &d) { d.addSortingRule(QStringLiteral("Name"), true); }, "Sort"},
        {"sort by key", [](RegisterDocument &d) { d.sortByKey(QStringLiteral("Amount")); }, "Sort"},
        {"rules by importance",
         [](RegisterDocument &d) {
             // The list starts with the most important rule: Amount descending is the main rule,
             // and Name ascending decides between cards with equal amounts.
             d.setSortingRulesByImportance({{QStringLiteral("Amount"), false}, {QStringLiteral("Name"), true}});
         },
         "Sort"},
        {"two header clicks",
         [](RegisterDocument &d) {
             // Both clicks come before the one finishEvent below, so they fall into one event and
             // must be taken back by a single undo.
             d.didClickTableColumn(d.columns().at(2));
             d.didClickTableColumn(d.columns().at(2));
         },
         "Sort"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Hides the fixture's document on purpose of the scope: with a history that starts empty,
        // a failing canUndo after one undo proves that the change recorded exactly one step.
        // prepare also puts new cards into a and b.
        RegisterDocument doc;
        prepare(doc, a, b);
        const Snapshot before = snapshot(doc);
        c.change(doc);
        // Closes the event. What was recorded since the event before becomes one step, so the
        // checks of the undo history have to come after this call.
        doc.finishEvent();
        const Snapshot after = snapshot(doc);
        // A row whose change had no effect would pass the comparisons after undo and redo
        // trivially; this check rules that out.
        EXPECT_FALSE(after == before);
        EXPECT_TRUE(doc.isEdited());
        EXPECT_EQ(doc.undoManager().undoActionName(), QString::fromUtf8(c.actionName));

        ASSERT_TRUE(doc.undoManager().undo());
        EXPECT_TRUE(snapshot(doc) == before);
        EXPECT_FALSE(doc.isEdited());
        EXPECT_FALSE(doc.undoManager().canUndo());
        ASSERT_TRUE(doc.undoManager().redo());
        EXPECT_TRUE(snapshot(doc) == after);
        // A second undo shows that redo left a complete step behind and not just the right state
        // on the surface.
        ASSERT_TRUE(doc.undoManager().undo());
        EXPECT_TRUE(snapshot(doc) == before);
    }
}

// The calls up to the first finishEvent share one event, so a single look at the history covers
// them together: one call that recorded anything would make canUndo true.
TEST_F(DocumentColumns, ChangesThatChangeNothingRecordNothing)
{
    const ColumnPtr name = column(0);
    doc.moveColumn(1, 1);
    // Three columns have the positions 0 to 2. A target of 3 and a source of -1 are ignored and
    // not pulled into range; with 3 taken as 2, the first column would move to the end and record
    // a step.
    doc.moveColumn(0, 3);
    doc.moveColumn(-1, 0);
    doc.setColumnWidth(name, name->width());
    // NaN compares unequal to every number, itself included, so a plain test for "differs from the
    // old width" would take it for a change. It has to be turned away separately.
    doc.setColumnWidth(name, std::nan(""));
    doc.setColumnTitle(name, name->title());
    // An empty name with size 0 is what a column without a font of its own already holds, so this
    // is the present state again.
    doc.setColumnFont(name, QString(), 0);
    doc.setColumnFormat(name, TextKind);
    doc.setColumnFormat(name, 42); // any other integer is the text kind
    doc.setColumnWidth(nullptr, 50);
    doc.finishEvent();
    EXPECT_FALSE(doc.undoManager().canUndo());
    EXPECT_FALSE(doc.isEdited());

    doc.addSortingRule(QStringLiteral("Name"), true);
    doc.finishEvent();
    doc.addSortingRule(QStringLiteral("Name"), true);
    doc.finishEvent();
    // The first of the two identical rules does record a step, so this undo must succeed; nothing
    // may be left in the history after it.
    ASSERT_TRUE(doc.undoManager().undo());
    EXPECT_FALSE(doc.undoManager().canUndo()) << "the same rule again is no second step";
}

// Follows how width steps are merged: widths set in separate events join into one step while they
// concern the same column without interruption. The second half breaks the run in different ways
// and counts the steps by undoing them one at a time.
TEST_F(DocumentColumns, WidthsOfOneColumnInARowAreOneStepUntilSavedOrInterrupted)
{
    const ColumnPtr name = column(0);
    const ColumnPtr town = column(1);
    const double original = name->width();
    // A drag: one event per mouse move.
    for (double w : {80.0, 95.0, 120.0}) {
        doc.setColumnWidth(name, w);
        // Ending the event inside the loop matters. Without it the three widths would share one
        // event and be a single step anyway, and merging across events would go untested.
        doc.finishEvent();
    }
    EXPECT_EQ(name->width(), 120.0);
    ASSERT_TRUE(doc.undoManager().undo());
    EXPECT_EQ(name->width(), original);
    EXPECT_FALSE(doc.undoManager().canUndo());
    // The merged step runs from the original width straight to the last one, so redo gives 120 and
    // does not stop at 80 or 95.
    ASSERT_TRUE(doc.undoManager().redo());
    EXPECT_EQ(name->width(), 120.0);

    // After a redo, another column, or a save, a width starts a step of its own.
    doc.setColumnWidth(name, 130);
    doc.finishEvent();
    // The change of Town stands between two widths of Name, so 140 cannot join the step that set
    // 130.
    doc.setColumnWidth(town, 70);
    doc.finishEvent();
    doc.setColumnWidth(name, 140);
    doc.finishEvent();
    // Marks the state with Name at 140 as saved. If the next width were merged into the step
    // before the mark, undo could no longer come back to the saved 140.
    doc.undoManager().setClean();
    doc.setColumnWidth(name, 150);
    doc.finishEvent();
    EXPECT_TRUE(doc.isEdited()) << "a width after the save is an edit";
    // Widths of Name after each undo, newest step first: 150 goes back to 140, 140 to 130, then
    // the step of Town is undone and Name stays at 130, then 130 goes back to 120, and the merged
    // drag returns to the original. Hence 130 stands twice, and five undos empty the history.
    const QList<double> expected{140, 130, 130, 120, original};
    for (double w : expected) {
        ASSERT_TRUE(doc.undoManager().undo());
        EXPECT_EQ(name->width(), w);
    }
    EXPECT_FALSE(doc.undoManager().canUndo());
}

// Three changes to one column fall into one event and are undone in reverse: the column comes back
// at position 2, moves to 0, and loses its font. Steps that remembered a position instead of the
// column could hit a neighbour on the way.
TEST_F(DocumentColumns, StepsFindTheirColumnWhereverItStands)
{
    const ColumnPtr name = column(0);
    doc.setColumnFont(name, QStringLiteral("Courier"), 12);
    doc.moveColumn(0, 2);
    doc.deleteColumn(name); // hidden: the column lives on in the history
    doc.finishEvent();
    EXPECT_FALSE(doc.columns().contains(name));
    ASSERT_TRUE(doc.undoManager().undo());
    EXPECT_EQ(doc.columns().indexOf(name), 0);
    EXPECT_TRUE(name->fontName().isEmpty());
    ASSERT_TRUE(doc.undoManager().redo());
    // After redo the column is out of the list again, yet its font is Courier: the steps act on
    // the column object itself, whether or not it is shown.
    EXPECT_FALSE(doc.columns().contains(name));
    EXPECT_EQ(name->fontName(), QStringLiteral("Courier"));
}

TEST_F(DocumentColumns, UndoingTheFirstSortGoesBackToTheRegisterOrder)
{
    EXPECT_EQ(doc.visibleCards(), (QList<CardPtr>{a, b}));
    doc.addSortingRule(QStringLiteral("Name"), true);
    doc.finishEvent();
    EXPECT_EQ(doc.visibleCards(), (QList<CardPtr>{b, a}));
    EXPECT_EQ(column(0)->indicatorImage(), TableHeaderSorting::sortImageName());
    ASSERT_TRUE(doc.undoManager().undo());
    // Without rules there is no sorting object at all, so callers must check for null before they
    // use it.
    EXPECT_EQ(doc.sorting(), nullptr);
    EXPECT_EQ(doc.visibleCards(), (QList<CardPtr>{a, b}));
    EXPECT_TRUE(column(0)->indicatorImage().isEmpty());

    // Older rules come back with the step that replaced them.
    doc.addSortingRule(QStringLiteral("Amount"), false);
    // The rule added last becomes the main one, so the cards are now sorted by Name first and by
    // Amount second.
    doc.addSortingRule(QStringLiteral("Name"), true);
    doc.finishEvent();
    // Amount already has a descending rule. The new one replaces it and becomes the main rule, so
    // undo has to restore both the old direction and the old rank.
    doc.addSortingRule(QStringLiteral("Amount"), true);
    doc.finishEvent();
    ASSERT_TRUE(doc.undoManager().undo());
    ASSERT_TRUE(doc.sorting());
    // sortingRules lists the least important rule first and the main rule last, the reverse of
    // sortingRulesByImportance.
    EXPECT_EQ(doc.sorting()->sortingRules(),
              (QList<SortingRule>{{QStringLiteral("Amount"), false}, {QStringLiteral("Name"), true}}));
}

// The rules as the sort chips change them: flipped where they stand, removed, moved in
// importance, all removed; each change one step, told to the observers, the main rule saved.
TEST(DocumentSortingRules, ChipChangesKeepTheOtherRulesAndUndoToTheOldList)
{
    // One document goes through a chain of rule changes. After each, the test checks the rules,
    // the card order and what follows from them, and at the end it undoes the chain and meets the
    // same lists backwards.
    RegisterDocument doc;
    // Ties on City are broken by Name; Amount tells every card apart.
    const CardPtr ann = card({{"Name", text("Ann")}, {"City", text("Oslo")}, {"Amount", PlistValue::integer(2)}});
    const CardPtr bob = card({{"Name", text("Bob")}, {"City", text("Bergen")}, {"Amount", PlistValue::integer(3)}});
    const CardPtr cid = card({{"Name", text("Cid")}, {"City", text("Oslo")}, {"Amount", PlistValue::integer(1)}});
    fill(doc, {QStringLiteral("Name"), QStringLiteral("City"), QStringLiteral("Amount")}, {ann, bob, cid});
    // Counts the notifications. The document is given a pointer to this local object, which is
    // destroyed before the document, so it is removed again at the end of the test.
    struct Recorder : DocumentObserver
    {
        int told = 0;
        void sortingRulesChanged() override { ++told; }
    } recorder;
    doc.addObserver(&recorder);

    // "City+ Name-": the main rule first.
    const auto rules = [&doc] {
        // Turns the rules into a short text, most important first, with + for ascending and - for
        // descending, so that one comparison covers keys, directions and ranks.
        QStringList out;
        for (const SortingRule &r : doc.sortingRulesByImportance())
            out.append(r.key + (r.ascending ? QStringLiteral("+") : QStringLiteral("-")));
        return out.join(QLatin1Char(' ')).toStdString();
    };
    // Ends the event and checks the name of the newest step. That each change made a step of its
    // own shows in the undo loop at the end.
    const auto step = [&doc] {
        doc.finishEvent();
        EXPECT_EQ(doc.undoManager().undoActionName(), QStringLiteral("Sort"));
    };

    doc.addSortingRule(QStringLiteral("Name"), false);
    doc.addSortingRule(QStringLiteral("City"), true);
    step();
    EXPECT_EQ(rules(), "City+ Name-");
    // City ascending puts Bergen, and so Bob, first. Ann and Cid tie on Oslo, and Name descending
    // places Cid before Ann.
    EXPECT_EQ(doc.visibleCards(), (QList<CardPtr>{bob, cid, ann}));
    // Observers are told at each call and not once per event: two rules were added within one undo
    // step.
    EXPECT_EQ(recorder.told, 2);

    // The main rule flips; Name stays the tie-breaker, in its own direction.
    doc.reverseSortingRule(QStringLiteral("City"));
    step();
    EXPECT_EQ(rules(), "City- Name-");
    // Now Oslo comes before Bergen. Within Oslo the untouched rule on Name still gives Cid before
    // Ann.
    EXPECT_EQ(doc.visibleCards(), (QList<CardPtr>{cid, ann, bob}));
    // An older rule flips without becoming the main rule, unlike a header click.
    doc.reverseSortingRule(QStringLiteral("Name"));
    step();
    EXPECT_EQ(rules(), "City- Name+");
    // Only the tie changes: Ann now comes before Cid, and Bob stays last because City still
    // decides first.
    EXPECT_EQ(doc.visibleCards(), (QList<CardPtr>{ann, cid, bob}));
    EXPECT_EQ(doc.mainSortingRule(), (SortingRule{QStringLiteral("City"), false}));

    // Name moves up: it is the main rule now, the header mark and the file follow it.
    doc.moveSortingRule(1, 0);
    step();
    EXPECT_EQ(rules(), "Name+ City-");
    // Positions count by importance, 0 being the main rule, so the move from 1 to 0 puts Name on
    // top. The three names differ, so Name alone decides and City has no effect on the order.
    EXPECT_EQ(doc.visibleCards(), (QList<CardPtr>{ann, bob, cid}));
    EXPECT_EQ(doc.columns().at(0)->indicatorImage(), TableHeaderSorting::sortImageName());
    EXPECT_TRUE(doc.columns().at(1)->indicatorImage().isEmpty());
    // The file holds the main rule alone, as its key and whether it ascends; the rule on City is
    // not part of it.
    EXPECT_EQ(doc.documentPropertyList()->toDict().value(QStringLiteral("mainSortingKey")),
              PlistValue::array({text("Name"), PlistValue::boolean(true)}));

    // Moves and removals that name nothing change nothing and record nothing.
    const int told = recorder.told;
    // With two rules the positions are 0 and 1. The first move goes nowhere, the next two leave
    // the range, and Amount is a column without a rule, so there is nothing to remove or reverse.
    doc.moveSortingRule(0, 0);
    doc.moveSortingRule(0, 2);
    doc.moveSortingRule(-1, 0);
    doc.removeSortingRule(QStringLiteral("Amount"));
    doc.reverseSortingRule(QStringLiteral("Amount"));
    // Ends the event so that anything recorded by mistake would become a step, which the undo loop
    // below would then run into.
    doc.finishEvent();
    EXPECT_EQ(rules(), "Name+ City-");
    EXPECT_EQ(recorder.told, told);

    doc.removeSortingRule(QStringLiteral("Name"));
    step();
    EXPECT_EQ(rules(), "City-");
    ASSERT_EQ(doc.visibleCards().size(), 3);
    EXPECT_EQ(doc.visibleCards().last(), bob) << "Oslo first; the two Oslo cards are tied now";
    // With Name gone, City moves up to main rule, and its header takes over the mark, in the
    // descending form.
    EXPECT_EQ(doc.columns().at(1)->indicatorImage(), TableHeaderSorting::reverseSortImageName());

    // Removing the last rule goes back to the order of the file, and nothing sorted is saved.
    doc.removeSortingRule(QStringLiteral("City"));
    step();
    EXPECT_EQ(doc.sorting(), nullptr);
    EXPECT_EQ(doc.visibleCards(), (QList<CardPtr>{ann, bob, cid}));
    for (const ColumnPtr &c : doc.columns())
        EXPECT_TRUE(c->indicatorImage().isEmpty());
    EXPECT_FALSE(doc.documentPropertyList()->toDict().contains(QStringLiteral("mainSortingKey")));

    // Every step comes back, newest first.
    for (const char *expected : {"City-", "Name+ City-", "City- Name+", "City- Name-", "City+ Name-"}) {
        ASSERT_TRUE(doc.undoManager().undo());
        EXPECT_EQ(rules(), expected);
    }
    // The sixth undo takes back the very first step, the two added rules, and so returns to the
    // unsorted and unedited document.
    ASSERT_TRUE(doc.undoManager().undo());
    EXPECT_EQ(doc.sorting(), nullptr);
    EXPECT_FALSE(doc.isEdited());
    doc.removeObserver(&recorder);
}

TEST(DocumentSortingRules, RulesByImportanceAndByKey)
{
    RegisterDocument doc;
    // Name is the one column. The rules below use keys that have no column, and they are accepted
    // all the same.
    fill(doc, {QStringLiteral("Name")}, {card({{"Name", text("Ann")}})});
    // A repeated key keeps its more important rule.
    doc.setSortingRulesByImportance(
        {{QStringLiteral("A"), true}, {QStringLiteral("B"), false}, {QStringLiteral("A"), false}});
    doc.finishEvent();
    ASSERT_TRUE(doc.sorting());
    // The first rule for A wins and the later descending one is dropped. Here the main rule stands
    // last, so A follows B.
    EXPECT_EQ(doc.sorting()->sortingRules(),
              (QList<SortingRule>{{QStringLiteral("B"), false}, {QStringLiteral("A"), true}}));
    EXPECT_EQ(doc.sortingRuleForKey(QStringLiteral("B")), (SortingRule{QStringLiteral("B"), false}));
    // Having a column is not enough: a key without a rule gives no value.
    EXPECT_EQ(doc.sortingRuleForKey(QStringLiteral("Name")), std::nullopt);

    // Sorting by a key: ascending first, then the reverse of the main rule each time; an older
    // rule's direction is not reused.
    doc.sortByKey(QStringLiteral("B"));
    EXPECT_EQ(doc.mainSortingRule(), (SortingRule{QStringLiteral("B"), true}));
    doc.sortByKey(QStringLiteral("B"));
    EXPECT_EQ(doc.mainSortingRule(), (SortingRule{QStringLiteral("B"), false}));
    doc.sortByKey(QStringLiteral("A"));
    // A was already there as an older ascending rule. Reversing applies to the main rule alone, so
    // A starts ascending again and does not turn descending.
    EXPECT_EQ(doc.mainSortingRule(), (SortingRule{QStringLiteral("A"), true}));
    // Sorting by a key that has a rule moves that rule up and adds none, so two keys still make
    // two rules.
    EXPECT_EQ(doc.sortingRulesByImportance().size(), 2);

    // No event ended since the rules were set, so the three sorts and this removal form one step.
    // Undoing it goes back to the list set at the start, whose main rule is A ascending as well.
    doc.removeAllSortingRules();
    doc.finishEvent();
    EXPECT_EQ(doc.sorting(), nullptr);
    EXPECT_TRUE(doc.sortingRulesByImportance().isEmpty());
    doc.removeAllSortingRules();
    doc.finishEvent();
    ASSERT_TRUE(doc.undoManager().undo());
    EXPECT_EQ(doc.mainSortingRule(), (SortingRule{QStringLiteral("A"), true})) << "no second step for nothing";
}

// Follows one combined change through the observer, the column, its formatter and the record for
// the file, and then back again with one undo.
TEST(DocumentColumnFormats, TheSheetOnAColumnChangesTitleAndKindInOneStep)
{
    RegisterDocument doc;
    const CardPtr c = card({{"Price", PlistValue::real(12.5)}});
    fill(doc, {QStringLiteral("Price")}, {c});
    const ColumnPtr price = doc.columns().at(0);
    // Collects the position of each column reported as changed. Title and format change together,
    // so the list must hold a single 0 and not two.
    struct Recorder : DocumentObserver
    {
        QList<int> changed;
        void columnChanged(int i) override { changed.append(i); }
    } recorder;
    doc.addObserver(&recorder);
    doc.setColumnTitleAndFormat(price, QStringLiteral("Cost"), CurrencyKind);
    doc.finishEvent();
    doc.removeObserver(&recorder);
    EXPECT_EQ(recorder.changed, QList<int>{0});
    EXPECT_EQ(price->title(), QStringLiteral("Cost"));
    EXPECT_EQ(price->identifier(), QStringLiteral("Price")) << "the key stays";
    EXPECT_EQ(ValueFormats::formatInColumn(*price), CurrencyKind);
    ASSERT_TRUE(price->formatter());
    // The stored 12.5 stays a number; the formatter of the currency kind shows it with a sign and
    // two decimals.
    EXPECT_EQ(price->formatter()->stringForObjectValue(c->value(QStringLiteral("Price"))),
              std::optional<QString>(QStringLiteral("$12.50")));
    EXPECT_EQ(doc.columnRecords().at(0).toDict().value(QStringLiteral("title")), text("Cost"));

    // The same title and kind again is no step.
    doc.setColumnTitleAndFormat(price, QStringLiteral("Cost"), CurrencyKind);
    doc.setColumnTitleAndFormat(nullptr, QStringLiteral("X"), TextKind);
    doc.finishEvent();
    ASSERT_TRUE(doc.undoManager().undo());
    EXPECT_FALSE(doc.undoManager().canUndo());
    EXPECT_EQ(price->title(), QStringLiteral("Price"));
    EXPECT_EQ(ValueFormats::formatInColumn(*price), TextKind);
    // The text kind has no formatter, so undo must also clear the one that the currency kind had
    // set.
    EXPECT_EQ(price->formatter(), nullptr);
}

TEST(DocumentColumnFormats, KindsStayWhenTheSettingsChangeAndFormattersFollowThem)
{
    InternationalSettings settings = InternationalSettings::usEnglish();
    // The document asks for its settings through this callable, which returns a copy of the local
    // as it stands at that moment. The local is captured by reference, so it has to be declared
    // before the document and outlive it.
    RegisterDocument doc([&settings] { return settings; });
    const CardPtr c = card({{"Born", PlistValue::date(PlistDate{1700000000})}, {"Price", PlistValue::real(12.5)}});
    fill(doc, {}, {c});
    const ColumnPtr born = doc.newColumn(QStringLiteral("Born"), QStringLiteral("Born"), DateKind);
    const ColumnPtr price = doc.newColumn(QStringLiteral("Price"), QStringLiteral("Price"), CurrencyKind);
    // Shares its key with the first column: two columns may show the same value, and they remain
    // separate objects.
    const ColumnPtr hidden = doc.newColumn(QStringLiteral("Born"), QStringLiteral("Again"), DateKind);
    doc.finishEvent();
    // Takes the column out of the list while the undo history keeps it, so a change of settings
    // can reach it later on its return.
    doc.deleteColumn(hidden);
    doc.finishEvent();
    // From here on an edited document would mean that the change of settings was recorded as an
    // edit.
    doc.undoManager().setClean();

    struct Recorder : DocumentObserver
    {
        QList<int> changed;
        void columnChanged(int i) override { changed.append(i); }
    } recorder;
    doc.addObserver(&recorder);
    settings.setDateFormat(QStringLiteral("[%Y|%m|%d]"));
    settings.setPositiveCurrencyFormat(QStringLiteral("#,##0.00 EUR"));
    // Changing the local settings alone tells the document nothing; this call makes it renew its
    // formatters.
    doc.internationalSettingsChanged();
    doc.removeObserver(&recorder);

    // One notice for each shown column, in order. The hidden one has no position and is not
    // reported.
    EXPECT_EQ(recorder.changed, (QList<int>{0, 1}));
    EXPECT_EQ(ValueFormats::formatInColumn(*born), DateKind);
    EXPECT_EQ(ValueFormats::formatInColumn(*price), CurrencyKind);
    // Needs a column with a formatter, since the pointer is used unchecked. A value the formatter
    // cannot show becomes an empty text, which then fails the comparison.
    const auto shown = [&](const ColumnPtr &column, const char *key) {
        return column->formatter()->stringForObjectValue(c->value(QString::fromUtf8(key))).value_or(QString());
    };
    EXPECT_TRUE(shown(born, "Born").startsWith(QLatin1Char('['))) << shown(born, "Born").toStdString();
    EXPECT_EQ(shown(price, "Price"), QStringLiteral("12.50 EUR"));
    const PlistArray records = doc.columnRecords();
    ASSERT_EQ(records.size(), 2);
    // The file stores the number of the kind and not the pattern, so new settings leave the saved
    // records as they were.
    EXPECT_EQ(records.at(0).toDict().value(QStringLiteral("format")), PlistValue::integer(DateKind));
    EXPECT_EQ(records.at(1).toDict().value(QStringLiteral("format")), PlistValue::integer(CurrencyKind));
    EXPECT_FALSE(doc.isEdited());
    EXPECT_EQ(doc.undoManager().undoActionName(), QStringLiteral("Hide column")) << "the settings recorded no step";

    // A column hidden under the old settings shows the new ones when it comes back.
    ASSERT_TRUE(doc.undoManager().undo());
    ASSERT_TRUE(doc.columns().contains(hidden));
    EXPECT_TRUE(shown(hidden, "Born").startsWith(QLatin1Char('[')));
}

} // namespace
