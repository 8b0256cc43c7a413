// The sort rules as the user sees and changes them in the window: the chips above the table
// (a click flips a rule, its × removes it, a drag reorders), the header's context menu, the
// menu entries for sorting by the current column and for the order of the file, and the column
// sheet opened on an existing column. Each goes through the document: the table, the header
// mark, Undo and the file agree with it.
#include "windowfixture.h"

#include "cardstablemodel.h"
#include "cardstableview.h"
#include "documentwindow.h"
#include "inspectormodel.h"
#include "inspectorpanel.h"
#include "newcolumndialog.h"
#include "sortchips.h"

#include "views/valueformats.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

using namespace registers;
using namespace registers::test;
using Command = DocumentWindow::Command;

namespace {

// Converts from UTF-8 explicitly, as the expected texts contain arrows and umlauts. The lists
// compared with the result depend on this file being stored as UTF-8.
QStringList strings(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *s : list)
        out.append(QString::fromUtf8(s));
    return out;
}

// Gives the chips from the main rule on, each as its rank, the column title and an arrow for the
// direction, for example "1 Name ▲". One comparison therefore covers order, numbering, title and
// direction.
QStringList chipTexts(const DocumentWindow *window)
{
    QStringList texts;
    for (const SortChip *chip : window->sortChips()->chips())
        texts.append(chip->text());
    return texts;
}

// The rules of the document, the main rule first: "City+ Name-".
QString rules(const RegisterDocument &doc)
{
    QStringList out;
    for (const SortingRule &r : doc.sortingRulesByImportance())
        out.append(r.key + (r.ascending ? QStringLiteral("+") : QStringLiteral("-")));
    // Without rules the result is an empty string, which the last step of the header menu test
    // expects.
    return out.join(QLatin1Char(' '));
}

// The names down the table, as it shows them.
QStringList shownNames(const DocumentWindow *window)
{
    // Asks the table's own model for column 0, so the list follows the sorted rows and not the
    // stored cards. It gives names only while the Name column comes first.
    QStringList names;
    const QAbstractItemModel *model = window->cardsTable()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        names.append(model->index(row, 0).data().toString());
    return names;
}

// Works in the coordinates of the header's viewport and takes a logical index. A section that
// starts at 100 and is 80 wide gives x = 140.
QPoint sectionCenter(const QHeaderView *header, int logical)
{
    return QPoint(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2, header->height() / 2);
}

// The click goes to the viewport because a header is a scroll area, and its mouse events arrive
// there.
void clickHeader(QHeaderView *header, int logical)
{
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sectionCenter(header, logical));
}

// Whether the user sees the whole chip: nothing of the strip or the window cuts it.
bool shownWhole(const SortChip *chip)
{
    // visibleRegion() leaves out what parent widgets clip or siblings cover, so it equals the full
    // rectangle only if every pixel of the chip can be seen.
    return chip->isVisible() && chip->visibleRegion() == QRegion(chip->rect());
}

// On the chip's text, away from its ×.
QPoint chipTextPoint(const SortChip *chip)
{
    return QPoint(6, chip->height() / 2);
}

// Presses on the chip, moves in steps to a point of the strip and releases there, as a hand does.
void dragChip(SortChip *chip, QPoint toInStrip)
{
    const QPoint from = chipTextPoint(chip);
    // The target comes in the strip's coordinates, the same as a chip's geometry(), while the
    // events need the chip's own. All points of the gesture are therefore converted to the dragged
    // chip.
    const QPoint to = chip->mapFrom(chip->parentWidget(), toInStrip);
    QTest::mousePress(chip, Qt::LeftButton, {}, from);
    const int steps = 8;
    for (int i = 1; i <= steps; ++i) {
        // Multiplies before it divides, so the last step lands exactly on the target: from x = 6
        // to x = 86 the points are 16, 26 and so on up to 86. Moving in steps lets the chip see a
        // path and not one jump.
        const QPoint at = from + (to - from) * i / steps;
        // In a move event no button has changed, hence NoButton, but the set of held buttons has
        // to contain the left one. This is how a drag differs from the pointer merely passing
        // over.
        QMouseEvent move(QEvent::MouseMove, at, chip->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(chip, &move);
    }
    QTest::mouseRelease(chip, Qt::LeftButton, {}, to);
}

} // namespace

// Each test makes its rules by real input and then compares several views of them: rules() for the
// document, chipTexts() for the strip, shownNames() for the table and the model's header data for
// the sort mark. A change that updates only one of these fails on another.
class SortChipsTest : public QObject
{
    Q_OBJECT

public:
    // Runs ahead of the application object, so that neither it nor a controller can pick up the
    // settings of the user who runs the tests.
    static void initMain() { isolateSettings(); }

private:
    std::unique_ptr<ApplicationController> m_controller;

    // Runs the event loop for 20 ms so that queued work such as layout and repainting gets done.
    // Most checks here compare at once instead of polling, so an action needs this call before its
    // effects are looked at.
    static void settle() { QTest::qWait(20); }

    // The size is fixed so that the geometry does not depend on the platform's choice. At 900
    // pixels the chips of the sample columns fit whole, which the first test checks.
    DocumentWindow *openWindow()
    {
        DocumentWindow *window = openTestWindow(*m_controller, sampleDocument());
        window->resize(900, 400);
        settle();
        return window;
    }

    // Two header clicks on each column, as the user sorts: the last one is the main rule.
    static void sortByHeaders(DocumentWindow *window, std::initializer_list<int> columns)
    {
        QHeaderView *header = window->cardsTable()->horizontalHeader();
        for (int c : columns) {
            // The pair of clicks makes the column the main rule, ascending, and pushes earlier
            // rules back. For {0, 2, 1} the result is Name, then Amount in front of it, then City:
            // "City+ Amount+ Name+".
            clickHeader(header, c);
            clickHeader(header, c);
            settle();
        }
    }

    // Opens the header's context menu with a right click where the user would make it: through
    // the window, so that the platform's path turns the press into a context menu request.
    static QMenu *openHeaderMenu(DocumentWindow *window, int logical)
    {
        QHeaderView *header = window->cardsTable()->horizontalHeader();
        // The press is sent to the native window, whose coordinates start at the window's corner,
        // so the point is mapped there from the header's viewport.
        const QPoint at = header->viewport()->mapTo(window, sectionCenter(header, logical));
        QTest::mousePress(window->windowHandle(), Qt::RightButton, {}, at);
        QTest::mouseRelease(window->windowHandle(), Qt::RightButton, {}, at);
        // Null when the click opened no menu; the callers check that before they use the result.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (menu && !QTest::qWaitForWindowExposed(menu))
            qWarning("menu not exposed");
        return menu;
    }

    // Finds the entry by object name, so the test does not depend on its label, and clicks the
    // middle of its drawn area. The menu has to be on screen with its layout done for
    // actionGeometry() to be useful, which openHeaderMenu() waits for.
    static void chooseEntry(QMenu *menu, const char *name)
    {
        QAction *entry = menu->findChild<QAction *>(QString::fromUtf8(name));
        QVERIFY2(entry, name);
        QVERIFY2(entry->isEnabled(), name);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        settle();
    }

private slots:
    // A new controller for each test keeps sort rules and windows of one test out of the next.
    void init() { m_controller = freshController(); }
    // Qt Test calls this after a failed test as well, so a window left open by an early return is
    // closed too.
    void cleanup() { closeTestWindows(m_controller); }

    void headerClicksShowAsChipsAndAClickOnAChipFlipsItsRule()
    {
        DocumentWindow *window = openWindow();
        RegisterDocument &doc = window->document();
        SortChipsBar *strip = window->sortChips();
        QVERIFY(!strip->isVisible());
        // Kept to the end of the test, where undoing all steps has to bring back exactly this
        // order.
        const QStringList fileOrder = shownNames(window);

        // City is sorted first and Name second, so Name becomes the main rule and City decides
        // between equal names.
        sortByHeaders(window, {1, 0});
        QVERIFY(strip->isVisible());
        QCOMPARE(rules(doc), QStringLiteral("Name+ City+"));
        QCOMPARE(chipTexts(window), strings({"1 Name ▲", "2 City ▲"}));
        for (const SortChip *chip : strip->chips())
            QVERIFY(shownWhole(chip));
        QCOMPARE(shownNames(window), strings({"Anderson", "Blacksmith", "Jones", "Müller", "Smith"}));

        // The main rule flips where it stands; the table and the header mark follow.
        QTest::mouseClick(strip->chips().at(0), Qt::LeftButton, {}, chipTextPoint(strip->chips().at(0)));
        settle();
        QCOMPARE(rules(doc), QStringLiteral("Name- City+"));
        QCOMPARE(chipTexts(window), strings({"1 Name ▼", "2 City ▲"}));
        // Smith closes the ascending list above, so it has to lead the descending one.
        QCOMPARE(shownNames(window).first(), QStringLiteral("Smith"));
        const QAbstractItemModel *model = window->cardsTable()->model();
        QCOMPARE(model->headerData(0, Qt::Horizontal, CardsTableModel::indicatorImageRole).toString(),
                 QStringLiteral("TableHeaderReverseSortImage"));
        QCOMPARE(window->action(Command::Undo)->text(), QStringLiteral("Undo Sort"));
        QVERIFY(window->isWindowModified());

        // An older rule flips without becoming the main one (a header click would promote it).
        QTest::mouseClick(strip->chips().at(1), Qt::LeftButton, {}, chipTextPoint(strip->chips().at(1)));
        settle();
        QCOMPARE(rules(doc), QStringLiteral("Name- City-"));
        QCOMPARE(chipTexts(window), strings({"1 Name ▼", "2 City ▼"}));

        // Each flip is an undo step of its own: the first Undo turns back City only, the second
        // Name.
        window->action(Command::Undo)->trigger();
        settle();
        QCOMPARE(rules(doc), QStringLiteral("Name- City+"));
        QCOMPARE(chipTexts(window), strings({"1 Name ▼", "2 City ▲"}));
        window->action(Command::Undo)->trigger();
        settle();
        QCOMPARE(chipTexts(window), strings({"1 Name ▲", "2 City ▲"}));
        QCOMPARE(shownNames(window).first(), QStringLiteral("Anderson"));

        // The keyboard reaches the chips too: Space flips, Delete removes.
        strip->chips().at(1)->setFocus();
        QTest::keyClick(strip->chips().at(1), Qt::Key_Space);
        settle();
        QCOMPARE(rules(doc), QStringLiteral("Name+ City-"));
        // The chips are asked for again after each change instead of being kept in a variable,
        // since the strip may have replaced them. The focus has to be on the chip at the same
        // place either way, or a second key press would go elsewhere.
        QVERIFY(strip->chips().at(1)->hasFocus());
        QTest::keyClick(strip->chips().at(1), Qt::Key_Delete);
        settle();
        QCOMPARE(rules(doc), QStringLiteral("Name+"));

        // Undone to the first header clicks and past them: the order of the file, no strip.
        while (doc.undoManager().canUndo())
            window->action(Command::Undo)->trigger();
        settle();
        QVERIFY(!strip->isVisible());
        // With no rule left, the table falls back to the order of the cards in the file.
        QCOMPARE(shownNames(window), fileOrder);
    }

    void deleteOnAFocusedChipRemovesItsRuleAndNoCard()
    {
        // An active window is needed here: hasFocus() holds only in the active window, and
        // keyboard shortcuts of the window's actions are matched there too. Without it the two
        // meanings of Delete would not compete.
        DocumentWindow *window = openActiveTestWindow(*m_controller, sampleDocument());
        RegisterDocument &doc = window->document();
        sortByHeaders(window, {1, 0});
        QCOMPARE(rules(doc), QStringLiteral("Name+ City+"));
        // A card is selected, so the window's Delete card is enabled and bound to the same key.
        clickTableCell(window->cardsTable(), 1, 0);
        QCOMPARE(doc.selectedRows(), QList<int>{1});
        QVERIFY(window->action(Command::DeleteCard)->isEnabled());

        // The chip at index 1 stands for City, the second rule, so Name has to remain.
        SortChip *chip = window->sortChips()->chips().at(1);
        chip->setFocus();
        QVERIFY(chip->hasFocus());
        QTest::keyClick(chip, Qt::Key_Delete);
        settle();
        QCOMPARE(rules(doc), QStringLiteral("Name+"));
        // The number of cards is the real check: had the window's action taken the key, the
        // selected card would be gone while the chip stayed.
        QCOMPARE(doc.cardsRegister()->cards().size(), sampleCards().size());
        QCOMPARE(window->action(Command::Undo)->text(), QStringLiteral("Undo Sort"));
    }

    void aChipsCrossRemovesItsRuleAndTheLastOneGoesBackToTheFileOrder()
    {
        DocumentWindow *window = openWindow();
        RegisterDocument &doc = window->document();
        SortChipsBar *strip = window->sortChips();
        const QStringList fileOrder = shownNames(window);
        sortByHeaders(window, {2, 0});
        QCOMPARE(chipTexts(window), strings({"1 Name ▲", "2 Amount ▲"}));

        // The × is a button inside the chip. The click goes to the button in its own coordinates,
        // so it cannot be taken for a click on the chip, which would flip the rule.
        QToolButton *cross = strip->chips().at(0)->removeButton();
        QTest::mouseClick(cross, Qt::LeftButton, {}, cross->rect().center());
        settle();
        QCOMPARE(rules(doc), QStringLiteral("Amount+"));
        // Amount moves up from rank 2 to rank 1, and the numbering starts at 1 again.
        QCOMPARE(chipTexts(window), strings({"1 Amount ▲"}));
        QCOMPARE(shownNames(window), strings({"Blacksmith", "Müller", "Smith", "Jones", "Anderson"}));
        QCOMPARE(window->cardsModel()->headerData(2, Qt::Horizontal, CardsTableModel::indicatorImageRole).toString(),
                 QStringLiteral("TableHeaderSortImage"));

        // Fetched anew, because the first chip is now the one for Amount.
        cross = strip->chips().at(0)->removeButton();
        QTest::mouseClick(cross, Qt::LeftButton, {}, cross->rect().center());
        settle();
        // Without rules the document has no sorting object at all, so code that uses sorting() has
        // to expect a null pointer.
        QCOMPARE(doc.sorting(), nullptr);
        QVERIFY(!strip->isVisible());
        QCOMPARE(shownNames(window), fileOrder);
        for (int c = 0; c < 3; ++c)
            QVERIFY(window->cardsModel()
                        ->headerData(c, Qt::Horizontal, CardsTableModel::indicatorImageRole)
                        .toString()
                        .isEmpty());
        QVERIFY(!window->action(Command::Unsorted)->isEnabled());

        // One Undo brings back the rule removed last, Amount, and not both. Redo then removes it
        // again.
        window->action(Command::Undo)->trigger();
        settle();
        QVERIFY(strip->isVisible());
        QCOMPARE(chipTexts(window), strings({"1 Amount ▲"}));
        QCOMPARE(shownNames(window).first(), QStringLiteral("Blacksmith"));
        window->action(Command::Redo)->trigger();
        settle();
        QCOMPARE(shownNames(window), fileOrder);
    }

    void draggingAChipReordersTheRules()
    {
        DocumentWindow *window = openWindow();
        RegisterDocument &doc = window->document();
        SortChipsBar *strip = window->sortChips();
        sortByHeaders(window, {0, 2, 1});
        QCOMPARE(chipTexts(window), strings({"1 City ▲", "2 Amount ▲", "3 Name ▲"}));

        // Name is taken to the front, left of City's middle.
        const QRect city = strip->chips().at(0)->geometry();
        // The drop point lies three pixels inside City's left edge and so in its left half, which
        // puts Name before it. City and Amount keep their order to each other and move back one
        // rank each.
        dragChip(strip->chips().at(2), QPoint(city.left() + 3, city.center().y()));
        settle();
        QCOMPARE(rules(doc), QStringLiteral("Name+ City+ Amount+"));
        QCOMPARE(chipTexts(window), strings({"1 Name ▲", "2 City ▲", "3 Amount ▲"}));
        QCOMPARE(shownNames(window), strings({"Anderson", "Blacksmith", "Jones", "Müller", "Smith"}));
        QCOMPARE(window->cardsModel()->headerData(0, Qt::Horizontal, CardsTableModel::indicatorImageRole).toString(),
                 QStringLiteral("TableHeaderSortImage"));
        QCOMPARE(window->action(Command::Undo)->text(), QStringLiteral("Undo Sort"));

        // The front one goes behind the last: dropped right of Amount's middle.
        const QRect amount = strip->chips().at(2)->geometry();
        // Two pixels from the right edge is past the middle of the last chip, so the dragged one
        // goes behind it and the others move up.
        dragChip(strip->chips().at(0), QPoint(amount.right() - 2, amount.center().y()));
        settle();
        QCOMPARE(rules(doc), QStringLiteral("City+ Amount+ Name+"));

        // A drag that ends where it began changes nothing, and is not taken for a click.
        SortChip *first = strip->chips().at(0);
        // The first chip is dropped on the left half of the second. That place is before the
        // second chip, where it already stands, so the order stays the same although the pointer
        // travelled.
        const QRect second = strip->chips().at(1)->geometry();
        dragChip(first, QPoint(second.left() + 2, second.center().y()));
        settle();
        QCOMPARE(rules(doc), QStringLiteral("City+ Amount+ Name+"));

        // This Undo has to take back the second drag. If the drag without effect had recorded a
        // step, the order would still be "City+ Amount+ Name+" after it.
        window->action(Command::Undo)->trigger();
        settle();
        QCOMPARE(rules(doc), QStringLiteral("Name+ City+ Amount+"));
        window->action(Command::Undo)->trigger();
        settle();
        QCOMPARE(rules(doc), QStringLiteral("City+ Amount+ Name+"));
        QCOMPARE(chipTexts(window), strings({"1 City ▲", "2 Amount ▲", "3 Name ▲"}));

        // The keyboard moves a chip too, and stays on it at its new place.
        strip->chips().at(0)->setFocus();
        // Control with an arrow key moves the chip by one place: City goes from rank 1 to rank 2
        // and Amount takes its place. Control+Left, below, is the way back.
        QTest::keyClick(strip->chips().at(0), Qt::Key_Right, Qt::ControlModifier);
        settle();
        QCOMPARE(rules(doc), QStringLiteral("Amount+ City+ Name+"));
        QVERIFY(strip->chips().at(1)->hasFocus());
        QTest::keyClick(strip->chips().at(1), Qt::Key_Left, Qt::ControlModifier);
        settle();
        QCOMPARE(rules(doc), QStringLiteral("City+ Amount+ Name+"));
    }

    void manyRulesNeitherWidenTheWindowNorSqueezeTheChips()
    {
        DocumentWindow *window = openWindow();
        RegisterDocument &doc = window->document();
        // Measured while there are no rules and the strip is hidden, so that the later comparison
        // shows what the strip with long chips adds to the minimum width, which has to be nothing.
        const int minimumBefore = window->minimumSizeHint().width();
        const QString longTitle = QStringLiteral("A rather long column title that takes room");
        for (int c = 0; c < 3; ++c)
            doc.setColumnTitle(doc.columns().at(c), longTitle + QString::number(c));
        // Column 2 is sorted last and becomes the main rule, which is why the first chip is
        // expected to carry the title that ends in 2.
        sortByHeaders(window, {0, 1, 2});
        window->resize(420, 300);
        settle();
        QCOMPARE(window->sortChips()->chips().size(), 3);
        // A top-level window does not get narrower than its minimum size. Had the chips raised
        // that minimum, the window would have stayed wider than 420.
        QCOMPARE(window->width(), 420);
        QCOMPARE(window->minimumSizeHint().width(), minimumBefore);
        // Each chip keeps its whole text, the arrow included; the row is cut at the strip's end.
        for (const SortChip *chip : window->sortChips()->chips())
            QVERIFY(chip->width() >= chip->sizeHint().width());
        // The first chip is the main rule and has to be readable in full. The last one must be
        // cut, which also proves that the titles are long enough for this test to mean something.
        QVERIFY(shownWhole(window->sortChips()->chips().first()));
        QVERIFY(!shownWhole(window->sortChips()->chips().last()));
        QCOMPARE(chipTexts(window).first(), QStringLiteral("1 %1 ▲").arg(longTitle + QLatin1Char('2')));
    }

    void theHeaderMenuSortsRemovesAndHides()
    {
        DocumentWindow *window = openWindow();
        RegisterDocument &doc = window->document();
        QHeaderView *header = window->cardsTable()->horizontalHeader();

        // entry is the object name of a menu action, and rulesAfter is in the notation of rules():
        // the main rule first, + for ascending and - for descending.
        struct Step
        {
            int column;
            const char *entry;
            const char *rulesAfter;
        };
        // The steps build on each other and cannot be reordered. Choosing a direction makes the
        // column the main rule: in the third step City turns from + to - and moves in front of
        // Name. The two removals then leave one rule and none.
        const Step steps[] = {
            {1, "sortAscending", "City+"},
            {0, "sortDescending", "Name- City+"},
            {1, "sortDescending", "City- Name-"},
            {0, "removeFromSort", "City-"},
            {1, "removeFromSort", ""},
        };
        for (const Step &step : steps) {
            // The menu is opened again for each step because a choice closes it, and because its
            // entries depend on the column under the pointer.
            QMenu *menu = openHeaderMenu(window, step.column);
            QVERIFY2(menu, step.entry);
            QCOMPARE(menu->objectName(), QStringLiteral("headerMenu"));
            chooseEntry(menu, step.entry);
            QCOMPARE(rules(doc), QString::fromUtf8(step.rulesAfter));
            QVERIFY(!QApplication::activePopupWidget());
        }
        // The shown state: the main rule's entry is checked; a column without a rule cannot be
        // removed from the sort.
        QMenu *menu = openHeaderMenu(window, 0);
        QVERIFY(menu);
        // The steps above ended without rules, so Name has nothing to remove.
        QVERIFY(!menu->findChild<QAction *>(QStringLiteral("removeFromSort"))->isEnabled());
        chooseEntry(menu, "sortDescending");
        menu = openHeaderMenu(window, 0);
        QVERIFY(menu);
        QVERIFY(menu->findChild<QAction *>(QStringLiteral("sortDescending"))->isChecked());
        QVERIFY(!menu->findChild<QAction *>(QStringLiteral("sortAscending"))->isChecked());
        // Closed without a choice, as an open popup would receive the mouse events meant for the
        // header.
        menu->close();
        settle();

        // Hiding takes the column out of the table, with its own undo step.
        const ColumnPtr city = doc.columns().at(1);
        menu = openHeaderMenu(window, 1);
        QVERIFY(menu);
        chooseEntry(menu, "hideColumn");
        // Three sections become two, and Amount moves from section 2 to section 1. The document's
        // own column list shrinks as well, so this is more than a hidden section in the view.
        QCOMPARE(header->count(), 2);
        QVERIFY(!doc.columns().contains(city));
        QCOMPARE(window->cardsModel()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Amount"));
        QCOMPARE(window->action(Command::Undo)->text(), QStringLiteral("Undo Hide column"));
        window->action(Command::Undo)->trigger();
        settle();
        // The column pointer taken before hiding is found again at index 1: Undo puts back the
        // same column at its old place instead of making a new one.
        QCOMPARE(doc.columns().indexOf(city), 1);
        QCOMPARE(header->count(), 3);

        // A column among the selected ones hides them all.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sectionCenter(header, 1));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::ControlModifier, sectionCenter(header, 2));
        settle();
        QCOMPARE(window->cardsTable()->selectedColumnSet(), (QSet<int>{1, 2}));
        // The menu belongs to column 2, but column 1 is selected along with it. Both go in one
        // step, from three sections to one, and a single Undo returns both.
        menu = openHeaderMenu(window, 2);
        QVERIFY(menu);
        chooseEntry(menu, "hideColumn");
        QCOMPARE(header->count(), 1);
        window->action(Command::Undo)->trigger();
        settle();
        QCOMPARE(header->count(), 3);
    }

    void theMenuSortsByTheCurrentColumnAndGoesBackToTheFileOrder()
    {
        DocumentWindow *window = openWindow();
        RegisterDocument &doc = window->document();
        CardsTableView *table = window->cardsTable();
        const QStringList fileOrder = shownNames(window);
        // There is nothing to undo in the order yet, so the entry is disabled until the first rule
        // exists.
        QVERIFY(!window->action(Command::Unsorted)->isEnabled());

        // A cell of the Amount column is the current one.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(window->cardsModel()->index(1, 2)).center());
        settle();
        // The click on a cell sets the current column, which the sort command takes as its target.
        QCOMPARE(window->currentColumnIndex(), 2);
        QVERIFY(window->action(Command::SortByColumn)->isEnabled());
        QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        settle();
        QCOMPARE(rules(doc), QStringLiteral("Amount+"));
        QCOMPARE(shownNames(window).first(), QStringLiteral("Blacksmith"));
        // Again: the other way, as a further header click does.
        QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        settle();
        QCOMPARE(rules(doc), QStringLiteral("Amount-"));
        QCOMPARE(shownNames(window).first(), QStringLiteral("Anderson"));
        QCOMPARE(chipTexts(window), strings({"1 Amount ▼"}));

        QVERIFY(window->action(Command::Unsorted)->isEnabled());
        // Control+Alt+O goes back to the file order, while Control+Shift+O sorts by the current
        // column. The keys are pressed instead of triggering the actions, so the shortcuts are
        // tested as well.
        QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier | Qt::AltModifier);
        settle();
        QCOMPARE(doc.sorting(), nullptr);
        QCOMPARE(shownNames(window), fileOrder);
        QVERIFY(!window->sortChips()->isVisible());
        // Saved without a sort rule, as the file was.
        QVERIFY(!doc.documentPropertyList()->toDict().contains(QStringLiteral("mainSortingKey")));
        window->action(Command::Undo)->trigger();
        settle();
        QCOMPARE(rules(doc), QStringLiteral("Amount-"));
        // The rule is stored as a pair of the column's key and a flag for ascending, so descending
        // by Amount is ["Amount", false].
        QCOMPARE(doc.documentPropertyList()->toDict().value(QStringLiteral("mainSortingKey")),
                 PlistValue::array({PlistValue::text(QStringLiteral("Amount")), PlistValue::boolean(false)}));
    }

    void theColumnSheetOnAColumnChangesItsTitleAndFormat()
    {
        DocumentWindow *window = openWindow();
        RegisterDocument &doc = window->document();
        CardsTableView *table = window->cardsTable();
        const QAbstractItemModel *model = table->model();
        sortByHeaders(window, {2});
        QCOMPARE(chipTexts(window), strings({"1 Amount ▲"}));
        // Anderson has the highest amount and is last under the ascending sort. The row number can
        // be used to the end of the test because he stays last at 2500 as well as at 1234.
        const int andersonRow = int(shownNames(window).indexOf(QStringLiteral("Anderson")));
        QCOMPARE(model->index(andersonRow, 2).data().toString(), QStringLiteral("1,234"));

        // The inspector is open on Anderson's card.
        window->toggleInspector();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(model->index(andersonRow, 0)).center());
        settle();
        InspectorModel *inspector = window->inspector()->model();
        // Looks the row up by the column's key and not by its title, so it still finds Amount
        // after the title has become Total. The fallback text makes a missing row readable in the
        // failure message.
        const auto inspectorAmount = [&] {
            for (int row = 0; row < inspector->rowCount(); ++row)
                if (inspector->index(row, InspectorModel::KeyColumn).data().toString() == QStringLiteral("Amount"))
                    return inspector->index(row, InspectorModel::ValueColumn).data().toString();
            return QStringLiteral("<no row>");
        };
        QCOMPARE(inspectorAmount(), QStringLiteral("1,234"));

        QMenu *menu = openHeaderMenu(window, 2);
        QVERIFY(menu);
        chooseEntry(menu, "editColumn");
        auto *sheet = qobject_cast<NewColumnDialog *>(window->currentSheet());
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QCOMPARE(sheet->titleBox()->currentText(), QStringLiteral("Amount"));
        QCOMPARE(sheet->keyBox()->currentText(), QStringLiteral("Amount"));
        // The key ties the column to the values in the cards, so for an existing column it is
        // shown but cannot be edited.
        QVERIFY(!sheet->keyBox()->isEnabled());
        QCOMPARE(sheet->formatPopup()->currentData().toInt(), int(IntegerKind));

        // A new title typed over the old, the format two items further down: currency.
        QLineEdit *title = sheet->titleBox()->lineEdit();
        title->setFocus();
        // With the old title selected, the typed text replaces it and is not added to it.
        title->selectAll();
        QTest::keyClicks(title, QStringLiteral("Total"));
        sheet->formatPopup()->setFocus();
        // Two presses go from the integer entry past the one with decimals to currency, as the
        // samples stand in the order of the kinds.
        QTest::keyClick(sheet->formatPopup(), Qt::Key_Down);
        QTest::keyClick(sheet->formatPopup(), Qt::Key_Down);
        QCOMPARE(sheet->formatPopup()->currentData().toInt(), int(CurrencyKind));
        QPushButton *ok = sheet->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        settle();
        QVERIFY(!window->currentSheet());

        const ColumnPtr amount = doc.columns().at(2);
        // Title and format have changed, but the identifier has not. The cards' values are found
        // under it, so they still show up in the column, now as currency.
        QCOMPARE(amount->identifier(), QStringLiteral("Amount"));
        QCOMPARE(amount->title(), QStringLiteral("Total"));
        QCOMPARE(ValueFormats::formatInColumn(*amount), int(CurrencyKind));
        QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Total"));
        QCOMPARE(model->index(andersonRow, 2).data().toString(), QStringLiteral("$1,234.00"));
        QCOMPARE(inspectorAmount(), QStringLiteral("$1,234.00"));
        // The rule refers to the key, so the sort stays in force and only the text on the chip
        // follows the new title.
        QCOMPARE(chipTexts(window), strings({"1 Total ▲"}));
        QCOMPARE(window->action(Command::Undo)->text(), QStringLiteral("Undo Change column"));
        QCOMPARE(doc.columnRecords().at(2).toDict().value(QStringLiteral("title")),
                 PlistValue::text(QStringLiteral("Total")));

        // A value typed in the inspector the way the column shows it is read as a number.
        const CardPtr anderson = doc.visibleCards().at(andersonRow);
        // Makes sure that the row of the table and the index into visibleCards() mean the same
        // card before its value is changed.
        QCOMPARE(anderson->value(QStringLiteral("Name")).toText(), QStringLiteral("Anderson"));
        QTableView *inspectorTable = window->inspector()->table();
        int amountRow = -1;
        for (int row = 0; row < inspector->rowCount(); ++row)
            if (inspector->index(row, InspectorModel::KeyColumn).data().toString() == QStringLiteral("Amount"))
                amountRow = row;
        QVERIFY(amountRow >= 0);
        const QModelIndex valueCell = inspector->index(amountRow, InspectorModel::ValueColumn);
        const QPoint at = inspectorTable->visualRect(valueCell).center();
        QWidget *viewport = inspectorTable->viewport();
        // A real double-click arrives as press, release, double-click and release. The first click
        // supplies the opening pair, the event made by hand is the third part, and the release
        // after it completes the gesture.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton,
                                Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &doubleClick);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        settle();
        // indexWidget() returns the open editor of the cell, or null when there is none, so the
        // cast also tells whether the double-click started editing.
        auto *editor = qobject_cast<QLineEdit *>(inspectorTable->indexWidget(valueCell));
        QVERIFY2(editor, "the double-click opened an editor on the value");
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("$2,500.00"));
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
        // The text "$2,500.00" has to be read through the column's currency format into the number
        // 2500. Stored as text, it would look the same in the table but would no longer be a
        // number.
        QVERIFY2(anderson->value(QStringLiteral("Amount")).isNumber(),
                 qPrintable(anderson->stringForKey(QStringLiteral("Amount"))));
        QCOMPARE(anderson->value(QStringLiteral("Amount")).toDouble(), 2500.0);
        QCOMPARE(model->index(andersonRow, 2).data().toString(), QStringLiteral("$2,500.00"));
        window->action(Command::Undo)->trigger();
        settle();
        // The comparison is with an integer value, so Undo has to restore the kind of the number
        // as well as its amount.
        QCOMPARE(anderson->value(QStringLiteral("Amount")), PlistValue::integer(1234));

        // The edit of the value and the change of the column are separate steps. This second Undo
        // restores title and format together, as one click on OK had set both.
        window->action(Command::Undo)->trigger();
        settle();
        QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Amount"));
        QCOMPARE(model->index(andersonRow, 2).data().toString(), QStringLiteral("1,234"));
        QCOMPARE(inspectorAmount(), QStringLiteral("1,234"));
        QCOMPARE(chipTexts(window), strings({"1 Amount ▲"}));

        // The menu entry opens the same sheet on the current column; Cancel changes nothing.
        QVERIFY(window->action(Command::EditColumn)->isEnabled());
        window->action(Command::EditColumn)->trigger();
        sheet = qobject_cast<NewColumnDialog *>(window->currentSheet());
        QVERIFY(sheet);
        // Name is the current column because the last click in the table was on Anderson's name.
        // Work in the inspector has not changed that.
        QCOMPARE(sheet->titleBox()->currentText(), QStringLiteral("Name"));
        sheet->reject();
        settle();
        // The step undone above can still be redone. A change recorded by the cancelled sheet
        // would show up as a new undo step and take the place of this entry.
        QCOMPARE(window->action(Command::Redo)->text(), QStringLiteral("Redo Change column"));
        QCOMPARE(doc.columns().at(0)->title(), QStringLiteral("Name"));
    }
};

// The generated code for the class comes in through the .moc file below, which the build makes
// from this source. It must follow the class definition.
QTEST_MAIN(SortChipsTest)
#include "sortchips_test.moc"
