// The search field from the keyboard: Find, Escape, and a count that follows every change of
// the cards, driven through the real widgets.
#include "windowfixture.h"

#include "applicationcontroller.h"
#include "cardstablemodel.h"
#include "cardstableview.h"
#include "documenttoolbar.h"
#include "documentwindow.h"
#include "toolbararrangement.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

using namespace registers;
using namespace registers::test;
using Command = DocumentWindow::Command;

// Every test builds its own controller and a window on the five sample cards, sends keys to the
// real widgets, lets the event loop run, then compares the model's rows and the label beside the
// search field.
class FindTest : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls initMain before it creates the application object, so the private
    // configuration folder is in place before application code can read settings.
    static void initMain() { isolateSettings(); }

private:
    std::unique_ptr<ApplicationController> m_controller;

    // Runs the event loop for 20 ms so that queued work finishes. It waits for a time, not a
    // condition: a widget that reacts later than that would be compared too early.
    static void settle() { QTest::qWait(20); }

    // Two of the five sample names contain "smith" (Smith and Blacksmith), which is where the
    // counts of "2 of 5" below come from.
    DocumentWindow *openActiveWindow() { return openActiveTestWindow(*m_controller, sampleDocument()); }

    static void clickCell(DocumentWindow *window, int row, int column)
    {
        clickTableCell(window->cardsTable(), row, column);
    }

private slots:
    void init()
    {
        // The clipboard belongs to the application and outlives a test, so text from the paste
        // test could otherwise reach the next one.
        QApplication::clipboard()->clear();
        m_controller = freshController();
    }
    // Runs after a failed test too, since a failing QCOMPARE only returns from the test function.
    void cleanup() { closeTestWindows(m_controller); }

    // A letter that leaves the same cards asks for no redrawing, and the rows still show the
    // cards' values as they are after an edit made in between.
    void aLetterThatKeepsTheCardsLeavesTheRowsCurrent()
    {
        DocumentWindow *window = openActiveWindow();
        QLineEdit *search = window->documentToolbar()->searchField();
        CardsTableModel *model = window->cardsModel();
        const auto cell = [model](int row, int column) { return model->index(row, column).data().toString(); };
        QTest::keyClicks(search, QStringLiteral("smi"));
        settle();
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(cell(0, 0), QStringLiteral("Smith"));
        QCOMPARE(cell(1, 0), QStringLiteral("Blacksmith"));

        // Created after the first narrowing, so it counts only the signals caused by the added
        // "t".
        QSignalSpy redraws(model, &QAbstractItemModel::dataChanged);
        QTest::keyClicks(search, QStringLiteral("t"));
        settle();
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(redraws.count(), 0);

        // Edit Smith's city through the table, then narrow again: the row shows the new city.
        CardsTableView *table = window->cardsTable();
        // Row 0, column 1 is Smith's city. The click makes it the current cell, which both F2 and
        // the currentIndex() lookup depend on.
        clickCell(window, 0, 1);
        QTest::keyClick(table, Qt::Key_F2);
        auto *editor = qobject_cast<QLineEdit *>(table->indexWidget(table->currentIndex()));
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Paris"));
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
        QCOMPARE(cell(0, 1), QStringLiteral("Paris"));
        search->setFocus();
        // Puts the cursor behind "smit" and drops any selection, so "h" is appended to give
        // "smith" instead of replacing the text.
        search->end(false);
        QTest::keyClicks(search, QStringLiteral("h"));
        settle();
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(cell(0, 0), QStringLiteral("Smith"));
        QCOMPARE(cell(0, 1), QStringLiteral("Paris"));

        // A letter that drops a card redraws the rest with the right cards.
        QTest::keyClicks(search, QStringLiteral(" par"));
        settle();
        // Both words must match: Smith now has Paris, while Blacksmith has no city and drops out.
        // The search therefore sees the edited value, not the old Berlin.
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(cell(0, 0), QStringLiteral("Smith"));
        QCOMPARE(window->documentToolbar()->searchField()->text(), QStringLiteral("smith par"));
    }

    void findPutsTheKeyboardInTheSearchFieldWithItsTextSelected()
    {
        DocumentWindow *window = openActiveWindow();
        QLineEdit *search = window->documentToolbar()->searchField();
        QTest::keyClicks(search, QStringLiteral("smi"));
        settle();
        QCOMPARE(window->cardsModel()->rowCount(), 2);
        // Moves the focus out of the field first; otherwise the focus check after Ctrl+F would
        // prove nothing.
        clickCell(window, 0, 0);
        QVERIFY(window->cardsTable()->hasFocus());
        QVERIFY(!search->hasFocus());

        // Qt shortcuts fire only in the active window, hence the use of openActiveWindow().
        QTest::keyClick(window->cardsTable(), Qt::Key_F, Qt::ControlModifier);
        settle();
        QVERIFY(search->hasFocus());
        QCOMPARE(search->selectedText(), QStringLiteral("smi"));
        // Typing now replaces the old search.
        QTest::keyClicks(search, QStringLiteral("jo"));
        settle();
        QCOMPARE(search->text(), QStringLiteral("jo"));
        QCOMPARE(window->cardsModel()->rowCount(), 1);

        // Without the field in the toolbar there is nothing to find with.
        m_controller->setToolbarItems({ToolbarArrangement::newCard()});
        settle();
        window->updateCommandStates();
        QVERIFY(!window->action(Command::Find)->isEnabled());
    }

    void escapeClearsTheFieldAndThenHandsTheKeyboardBack()
    {
        DocumentWindow *window = openActiveWindow();
        QLineEdit *search = window->documentToolbar()->searchField();
        QLabel *label = window->documentToolbar()->searchLabel();
        search->setFocus();
        QTest::keyClicks(search, QStringLiteral("smith"));
        settle();
        QCOMPARE(label->text(), QStringLiteral("2 of 5"));

        QTest::keyClick(search, Qt::Key_Escape);
        settle();
        QCOMPARE(search->text(), QString());
        QCOMPARE(window->cardsModel()->rowCount(), 5);
        // With no search text the label shows its plain caption, not "5 of 5".
        QCOMPARE(label->text(), QStringLiteral("Search"));
        QVERIFY(search->hasFocus());

        // On a field that is already empty, Escape moves the focus to the table.
        QTest::keyClick(search, Qt::Key_Escape);
        settle();
        QVERIFY(window->cardsTable()->hasFocus());
    }

    void theCountFollowsAnImportAnUndoAndAPaste()
    {
        DocumentWindow *window = openActiveWindow();
        QLabel *label = window->documentToolbar()->searchLabel();
        QTest::keyClicks(window->documentToolbar()->searchField(), QStringLiteral("smith"));
        settle();
        QCOMPARE(label->text(), QStringLiteral("2 of 5"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("more.tsv"));
        {
            // The inner block closes the file, and so flushes it, before the import reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Name\tCity\nSmithson\tRiga\nNowak\tGdansk\n");
        }
        window->importFiles({path});
        settle();
        QCOMPARE(window->cardsModel()->rowCount(), 3);
        // Smithson matches and Nowak does not: 2 + 1 found, 5 + 2 in all.
        QCOMPARE(label->text(), QStringLiteral("3 of 7"));

        QTest::keyClick(window->cardsTable(), Qt::Key_Z, Qt::ControlModifier);
        settle();
        // One undo takes back both imported cards.
        QCOMPARE(window->document().cardsRegister()->count(), 5);
        QCOMPARE(label->text(), QStringLiteral("2 of 5"));

        auto *data = new QMimeData;
        data->setText(QStringLiteral("Goldsmith\tRome\t3\nPetersen\tBergen\t4\n"));
        // The clipboard takes ownership of the data, so the test must not delete it.
        QApplication::clipboard()->setMimeData(data);
        settle();
        window->cardsTable()->setFocus();
        QTest::keyClick(window->cardsTable(), Qt::Key_V, Qt::ControlModifier);
        settle();
        QCOMPARE(window->document().cardsRegister()->count(), 7);
        // Goldsmith matches and Petersen does not, so the count is again 3 of 7.
        QCOMPARE(label->text(), QStringLiteral("3 of 7"));

        QTest::keyClick(window->cardsTable(), Qt::Key_Z, Qt::ControlModifier);
        settle();
        QCOMPARE(label->text(), QStringLiteral("2 of 5"));
        // clear() emits textChanged but not textEdited, so this also covers a change that was not
        // typed.
        window->documentToolbar()->searchField()->clear();
        settle();
        QCOMPARE(label->text(), QStringLiteral("Search"));
    }
};

QTEST_MAIN(FindTest)
#include "find_test.moc"
