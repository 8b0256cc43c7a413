// The selection in a window as the user drives it: edits keep tied cards in place and the
// selection on its cards, through sorts, edits, the search field and deletes; the inspector
// opens its editor at the first double-click and keeps what is typed into it.
#include "windowfixture.h"

#include "cardsheaderview.h"
#include "cardstablemodel.h"
#include "cardstableview.h"
#include "documenttoolbar.h"
#include "documentwindow.h"
#include "inspectormodel.h"
#include "inspectorpanel.h"

#include <QApplication>
#include <QDockWidget>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableView>
#include <QtTest>

using namespace registers;
using namespace registers::test;
using Command = DocumentWindow::Command;

namespace {

const QString kLast = QStringLiteral("Last");
const QString kFirst = QStringLiteral("First");

// Register order: Dubois Anne, Dubois Marc, Adam Paul, Martin Léa.
std::unique_ptr<RegisterDocument> namesDocument()
{
    auto doc = std::make_unique<RegisterDocument>();
    doc->insertColumn(doc->makeColumn(kLast, kLast), -1);
    doc->insertColumn(doc->makeColumn(kFirst, kFirst), -1);
    const char *const names[][2] = {{"Dubois", "Anne"}, {"Dubois", "Marc"}, {"Adam", "Paul"}, {"Martin", "Léa"}};
    for (const auto &name : names) {
        CardPtr card = RegisterCard::create();
        card->setValue(PlistValue::text(QString::fromUtf8(name[0])), kLast);
        card->setValue(PlistValue::text(QString::fromUtf8(name[1])), kFirst);
        doc->addCard(card);
    }
    doc->finishEvent();
    doc->undoManager().removeAllActions();
    doc->undoManager().setClean();
    return doc;
}

CardPtr cardNamed(RegisterDocument &doc, const QString &first)
{
    for (const CardPtr &card : doc.cardsRegister()->cards())
        if (card->stringForKey(kFirst) == first)
            return card;
    return {};
}

} // namespace

class SelectionTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { isolateSettings(); }

private:
    std::unique_ptr<ApplicationController> m_controller;

    static void settle() { QTest::qWait(20); }

    // What the cards table shows, row by row.
    static QStringList cells(const QAbstractItemModel &model)
    {
        QStringList rows;
        for (int r = 0; r < model.rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < model.columnCount(); ++c)
                row.append(model.index(r, c).data().toString());
            rows.append(row.join(QLatin1Char('|')));
        }
        return rows;
    }

    static void clickHeader(CardsTableView *table, int section)
    {
        CardsHeaderView *header = table->cardsHeader();
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        settle();
    }

    static void clickCell(QTableView *table, int row, int column) { clickTableCell(table, row, column); }

    // F2 on the current cell, the text typed over the selected old one, then the key.
    static void editCurrentCell(QTableView *table, const QString &typed, Qt::Key end)
    {
        QTest::keyClick(table, Qt::Key_F2);
        QWidget *editor = QApplication::focusWidget();
        QVERIFY(qobject_cast<QLineEdit *>(editor));
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, typed);
        QTest::keyClick(editor, end);
        settle();
    }

    DocumentWindow *openSortedByLast()
    {
        DocumentWindow *window = openTestWindow(*m_controller, namesDocument());
        CardsTableView *table = window->cardsTable();
        clickHeader(table, 0);
        clickHeader(table, 0);
        return window;
    }

private slots:
    void init() { m_controller = freshController(); }
    void cleanup() { closeTestWindows(m_controller); }

    void anEditKeepsTiedCardsAndDeleteHitsTheEditedCard()
    {
        DocumentWindow *window = openSortedByLast();
        RegisterDocument &doc = window->document();
        CardsTableView *table = window->cardsTable();
        QCOMPARE(cells(*window->cardsModel()),
                 (QStringList{u"Adam|Paul"_qs, u"Dubois|Anne"_qs, u"Dubois|Marc"_qs, u"Martin|Léa"_qs}));

        // The first Dubois gets another first name: the two Dubois stay as they were.
        const CardPtr anne = cardNamed(doc, QStringLiteral("Anne"));
        clickCell(table, 1, 1);
        editCurrentCell(table, QStringLiteral("Zoe"), Qt::Key_Return);
        QCOMPARE(cells(*window->cardsModel()),
                 (QStringList{u"Adam|Paul"_qs, u"Dubois|Zoe"_qs, u"Dubois|Marc"_qs, u"Martin|Léa"_qs}));
        QCOMPARE(doc.selectedCards(), QList<CardPtr>{anne});
        QCOMPARE(table->selectedRowList(), QList<int>{1});

        // Delete takes the edited card and selects the one that followed it.
        QTest::keyClick(table, Qt::Key_Delete);
        settle();
        QCOMPARE(doc.cardsRegister()->count(), 3);
        QVERIFY(!doc.cardsRegister()->cards().contains(anne));
        QCOMPARE(cells(*window->cardsModel()), (QStringList{u"Adam|Paul"_qs, u"Dubois|Marc"_qs, u"Martin|Léa"_qs}));
        QCOMPARE(table->selectedRowList(), QList<int>{1});
        QCOMPARE(doc.selectedCards(), QList<CardPtr>{cardNamed(doc, QStringLiteral("Marc"))});
    }

    void theSelectionFollowsACardThatAnEditMoves()
    {
        DocumentWindow *window = openSortedByLast();
        RegisterDocument &doc = window->document();
        CardsTableView *table = window->cardsTable();
        const CardPtr paul = cardNamed(doc, QStringLiteral("Paul"));
        clickCell(table, 0, 0);
        editCurrentCell(table, QStringLiteral("Young"), Qt::Key_Return);

        // Adam became Young and went to the end; the selection and the current row went along.
        QCOMPARE(cells(*window->cardsModel()).last(), u"Young|Paul"_qs);
        QCOMPARE(doc.selectedCards(), QList<CardPtr>{paul});
        QCOMPARE(table->selectedRowList(), QList<int>{3});
        QCOMPARE(table->currentIndex().row(), 3);
        // The arrow key goes on from there.
        QTest::keyClick(table, Qt::Key_Up);
        settle();
        QCOMPARE(doc.selectedCards(), QList<CardPtr>{cardNamed(doc, QStringLiteral("Léa"))});

        // A sort by first name moves every card. (Through the document: a click on a header
        // selects its column in place of the rows.)
        const CardPtr marc = cardNamed(doc, QStringLiteral("Marc"));
        clickCell(table, 1, 0);
        QCOMPARE(doc.selectedCards(), QList<CardPtr>{marc});
        doc.didClickTableColumn(window->cardsModel()->columnAt(1));
        doc.didClickTableColumn(window->cardsModel()->columnAt(1));
        settle();
        QCOMPARE(cells(*window->cardsModel()),
                 (QStringList{u"Dubois|Anne"_qs, u"Martin|Léa"_qs, u"Dubois|Marc"_qs, u"Young|Paul"_qs}));
        QCOMPARE(table->selectedRowList(), QList<int>{2});
        QCOMPARE(doc.selectedCards(), QList<CardPtr>{marc});
    }

    void theSelectionFollowsItsCardThroughTheSearchField()
    {
        DocumentWindow *window = openSortedByLast();
        RegisterDocument &doc = window->document();
        CardsTableView *table = window->cardsTable();
        const CardPtr marc = cardNamed(doc, QStringLiteral("Marc"));
        clickCell(table, 2, 1); // Dubois Marc
        QLineEdit *search = window->documentToolbar()->searchField();
        QTest::keyClicks(search, QStringLiteral("ar"));
        settle();
        // Dubois Marc and Martin Léa are left; Marc is now the first row.
        QCOMPARE(cells(*window->cardsModel()), (QStringList{u"Dubois|Marc"_qs, u"Martin|Léa"_qs}));
        QCOMPARE(table->selectedRowList(), QList<int>{0});
        QCOMPARE(doc.selectedCards(), QList<CardPtr>{marc});

        // Back to every card: still Marc, at his old row.
        search->clear();
        settle();
        QCOMPARE(table->selectedRowList(), QList<int>{2});
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Delete);
        settle();
        QVERIFY(!doc.cardsRegister()->cards().contains(marc));
        QCOMPARE(doc.cardsRegister()->count(), 3);
    }

    void theInspectorEditsAtTheFirstDoubleClickAndKeepsTheKeys_data()
    {
        QTest::addColumn<bool>("pauseBetweenClicks");
        // A slow double-click lets the refresh of the first click run before the second;
        // a quick one opens the editor before that refresh comes.
        QTest::newRow("slow double-click") << true;
        QTest::newRow("quick double-click") << false;
    }

    void theInspectorEditsAtTheFirstDoubleClickAndKeepsTheKeys()
    {
        QFETCH(bool, pauseBetweenClicks);
        DocumentWindow *window = openSortedByLast();
        RegisterDocument &doc = window->document();
        CardsTableView *table = window->cardsTable();
        window->action(Command::ToggleInspector)->trigger();
        settle();
        QVERIFY(window->drawer()->isVisible());
        const CardPtr marc = cardNamed(doc, QStringLiteral("Marc"));
        clickCell(table, 2, 1);
        QCOMPARE(doc.selectedCards(), QList<CardPtr>{marc});
        const QStringList before = cells(*window->cardsModel());

        QTableView *inspector = window->inspector()->table();
        const int firstRow = int(doc.usedKeys().indexOf(kFirst));
        QVERIFY(firstRow >= 0);
        const QModelIndex cell = inspector->model()->index(firstRow, InspectorModel::ValueColumn);
        QCOMPARE(cell.data().toString(), QStringLiteral("Marc"));
        const QPoint at = inspector->visualRect(cell).center();
        QWidget *viewport = inspector->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        if (pauseBetweenClicks)
            settle();
        QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton,
                                Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &doubleClick);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        settle();
        QVERIFY2(inspector->indexWidget(cell), "the double-click opened an editor on the value");
        QCOMPARE(inspector->currentIndex().row(), firstRow);

        // Typed as the user types: into whatever has the focus.
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        QTest::keyClick(focused, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focused, QStringLiteral("Marcel"));
        settle();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        settle();

        QCOMPARE(marc->stringForKey(kFirst), QStringLiteral("Marcel"));
        QStringList expected = before;
        expected.replace(2, u"Dubois|Marcel"_qs);
        QCOMPARE(cells(*window->cardsModel()), expected);
        QVERIFY(!table->isEditingCell());
        QCOMPARE(inspector->currentIndex().row(), firstRow);
        QCOMPARE(doc.undoManager().undoActionName(), QStringLiteral("Change value"));
    }

    void anInspectorEditorStaysWithItsKeyWhenTheRowsMove()
    {
        DocumentWindow *window = openSortedByLast();
        RegisterDocument &doc = window->document();
        window->action(Command::ToggleInspector)->trigger();
        clickCell(window->cardsTable(), 2, 1); // Dubois Marc
        const CardPtr marc = cardNamed(doc, QStringLiteral("Marc"));
        QTableView *inspector = window->inspector()->table();
        const QString city = QStringLiteral("City");
        doc.insertColumn(doc.makeColumn(city, city), -1);
        marc->setValue(PlistValue::text(QStringLiteral("Paris")), city);
        doc.cardsChanged();
        settle();
        const int cityRow = int(doc.usedKeys().indexOf(city));
        const QModelIndex cell = inspector->model()->index(cityRow, InspectorModel::ValueColumn);
        QCOMPARE(cell.data().toString(), QStringLiteral("Paris"));
        QTest::mouseClick(inspector->viewport(), Qt::LeftButton, {}, inspector->visualRect(cell).center());
        settle();
        QTest::mouseDClick(inspector->viewport(), Qt::LeftButton, {}, inspector->visualRect(cell).center());
        QVERIFY(inspector->indexWidget(cell));

        // While the editor is open a column shown first puts its key at the top, as a change
        // from another register could: every row below moves down by one.
        const QString note = QStringLiteral("Note");
        doc.insertColumn(doc.makeColumn(note, note), 0);
        doc.cardsChanged();
        settle();
        const int movedRow = int(doc.usedKeys().indexOf(city));
        QCOMPARE(movedRow, cityRow + 1);
        QCOMPARE(inspector->currentIndex().row(), movedRow);
        QCOMPARE(doc.inspectorSelectedRow(), movedRow);

        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        QTest::keyClick(focused, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focused, QStringLiteral("Rome"));
        QTest::keyClick(focused, Qt::Key_Return);
        settle();
        QCOMPARE(marc->stringForKey(city), QStringLiteral("Rome"));
        QCOMPARE(marc->stringForKey(kLast), QStringLiteral("Dubois"));
        QCOMPARE(marc->stringForKey(kFirst), QStringLiteral("Marc"));
        QVERIFY(marc->value(note).isNone());
    }
};

QTEST_MAIN(SelectionTest)
#include "selection_test.moc"
