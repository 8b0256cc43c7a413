// The cards table and the inspector over a real document: rows and cells, edits through the
// formatters, header clicks and their indicator images, and the inspector's refresh.
#include "windowfixture.h"

#include "cardsheaderview.h"
#include "cardstablemodel.h"
#include "cardstableview.h"
#include "inspectormodel.h"
#include "inspectorpanel.h"
#include "namedimages.h"

#include "views/valueformats.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QPainter>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

// Lets a PlistValue travel through a QVariant, which addColumn and QFETCH need for the expected
// values. The macro has to stand outside the namespaces and before the first use.
Q_DECLARE_METATYPE(registers::PlistValue)

using namespace registers;
using namespace registers::test;

namespace {

// One zone serves both for the values stored in the cards and for those expected after an edit, so
// the results do not depend on where the machine is.
const QTimeZone kZone = QTimeZone::systemTimeZone();

PlistValue localDate(int y, int mo, int d, int h, int mi, int s = 0)
{
    return PlistValue::date(QDateTime(QDate(y, mo, d), QTime(h, mi, s), kZone));
}

// Takes the US settings and swaps the two separators, so 1234.5 is written 1.234,5 while date and
// time formats stay as they were.
InternationalSettings germanSettings()
{
    InternationalSettings s = InternationalSettings::usEnglish();
    s.setThousandsSeparator(QStringLiteral("."));
    s.setDecimalSeparator(QStringLiteral(","));
    return s;
}

// One card under one column of each kind whose editing text leaves something out: a time of a
// date with seconds, a short date of 1950, a short time and date with seconds, 2.5 in an
// integer column, texts in a number and a date column, a number in a text column.
struct EditFixture
{
    // Gives c0, c1 and so on; the same text serves as the column's key and its title.
    static QString key(int column) { return QStringLiteral("c%1").arg(column); }
    // The position in this list is the column number the test tables use, so new entries belong at
    // the end. The list is built anew on every call, which gives the tests an untouched copy of
    // the stored values to compare with.
    static QList<std::pair<int, PlistValue>> columns()
    {
        return {{TimeKind, localDate(2024, 3, 5, 9, 30, 17)},
                {ShortDateKind, localDate(1950, 6, 1, 12, 0)},
                {ShortTimeDateKind, localDate(2024, 3, 5, 9, 30, 17)},
                {IntegerKind, PlistValue::real(2.5)},
                {DecimalKind, PlistValue::text(QStringLiteral("abc"))},
                {ShortDateKind, PlistValue::text(QStringLiteral("soon"))},
                {TextKind, PlistValue::integer(10)},
                {DecimalKind, PlistValue::real(7.25)},
                {TextKind, PlistValue::text(QString(40000, QLatin1Char('x')))},
                {TextKind, PlistValue::text(QStringLiteral("two\nlines"))}};
    }
    // Builds one card with a property for each column and hands the document over to the window
    // that will show it.
    static std::unique_ptr<RegisterDocument> document(const InternationalSettings &settings)
    {
        auto doc = std::make_unique<RegisterDocument>();
        // The lambda keeps its own copy of the settings, because the reference passed in may be
        // gone by the time the document asks for them.
        doc->setSettingsSource([settings] { return settings; });
        CardPtr card = RegisterCard::create();
        const auto cols = columns();
        for (int c = 0; c < cols.size(); ++c) {
            doc->insertColumn(doc->makeColumn(key(c), key(c), cols.at(c).first), -1);
            card->setValue(cols.at(c).second, key(c));
        }
        doc->addCard(card);
        doc->finishEvent();
        // Building the document leaves undo steps behind. With them removed and the state marked
        // clean, a later canUndo or modified flag can be put down to the edit under test.
        doc->undoManager().removeAllActions();
        doc->undoManager().setClean();
        return doc;
    }
};

} // namespace

// Two groups of tests share this class. Those about editing open a window through editWithF2 and
// press real keys, with m_controller keeping the window alive; the others put a model, a view or a
// panel straight on a sample document. Many of them call finishEvent between a change and its
// check, since that is when the document passes collected changes on.
class CardsTableTest : public QObject
{
    Q_OBJECT

private:
    // Kept as a member so that the window outlives the helper that opened it, and so that cleanup
    // can reach it after a failed test.
    std::unique_ptr<ApplicationController> m_controller;

    // Runs the event loop for 20 milliseconds, giving work posted by a key press, such as the
    // closing of an editor, time to happen.
    static void settle() { QTest::qWait(20); }

    // Opens a window on the fixture and begins editing its one card in the column with F2.
    QLineEdit *editWithF2(const InternationalSettings &settings, int column, DocumentWindow **window)
    {
        // Replaces the controller of an earlier row with a fresh one before the new window is
        // opened.
        m_controller = freshController();
        *window = openTestWindow(*m_controller, EditFixture::document(settings));
        CardsTableView *table = (*window)->cardsTable();
        table->setFocus();
        table->setCurrentIndex(table->model()->index(0, column));
        QTest::keyClick(table, Qt::Key_F2);
        // Yields null when no editor opened or when it is not a line edit, so callers verify the
        // pointer before they use it.
        return qobject_cast<QLineEdit *>(table->indexWidget(table->currentIndex()));
    }

    // Reads a column as displayed text from top to bottom, which lets a test compare the row order
    // with a plain list.
    static QStringList column(const QAbstractItemModel &model, int c)
    {
        QStringList texts;
        for (int r = 0; r < model.rowCount(); ++r)
            texts.append(model.index(r, c).data().toString());
        return texts;
    }

public:
    static void initMain() { isolateSettings(); }

private slots:
    // Qt Test calls this after each test and each data row, failed ones included. Tests that work
    // without a window may have no controller, hence the check.
    void cleanup()
    {
        if (m_controller)
            closeTestWindows(m_controller);
    }

    // A row gives a column of EditFixture and the text its editor should open with. These texts
    // lose part of the stored value or strain the editor, so storing them again blindly would
    // change the card.
    void committingTheEditingTextKeepsTheValue_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("editingText");
        QTest::newRow("time keeps its date") << 0 << QStringLiteral("09:30:17 AM");
        QTest::newRow("two-digit year 1950") << 1 << QStringLiteral("06/01/50");
        // The text has no seconds, although the stored time ends in 17 seconds. Reading it back
        // would move the value to 09:30:00.
        QTest::newRow("short time and date keeps seconds") << 2 << QStringLiteral("03/05/24 09:30 AM");
        // The integer format rounds 2.5 to 3, so writing the text back would replace the value by
        // a different number.
        QTest::newRow("2.5 in an integer column") << 3 << QStringLiteral("3");
        QTest::newRow("text in a number column") << 4 << QString();
        QTest::newRow("text in a date column") << 5 << QString();
        QTest::newRow("number in a text column") << 6 << QStringLiteral("10");
        // QLineEdit holds 32767 characters by default, so an editor with that limit would cut the
        // 40000 characters and lose the rest on commit.
        QTest::newRow("text longer than a line editor's default") << 8 << QString(40000, QLatin1Char('x'));
        QTest::newRow("text with a line break") << 9 << QStringLiteral("two\nlines");
    }

    // Opens the editor and presses Return without typing. An unchanged text must leave the value,
    // the undo stack, the modified flag and the status bar as they were.
    void committingTheEditingTextKeepsTheValue()
    {
        QFETCH(int, column);
        QFETCH(QString, editingText);
        DocumentWindow *window = nullptr;
        QLineEdit *editor = editWithF2(InternationalSettings::usEnglish(), column, &window);
        QVERIFY(editor);
        QCOMPARE(editor->text(), editingText);
        QTest::keyClick(editor, Qt::Key_Return);
        settle();

        RegisterDocument &doc = window->document();
        QVERIFY(!window->cardsTable()->isEditingCell());
        const PlistValue expected = EditFixture::columns().at(column).second;
        // findValue returns a pointer, which tells a property that was removed from one that is
        // still there with another value.
        const PlistValue *stored = doc.visibleCards().at(0)->findValue(EditFixture::key(column));
        QVERIFY2(stored, "the property is still there");
        QVERIFY2(*stored == expected, qPrintable(RegisterCard::stringForValue(*stored)));
        QVERIFY2(!doc.undoManager().canUndo(), "no undo step");
        QVERIFY(!window->isWindowModified());
        QCOMPARE(window->statusBar()->currentMessage(), QString());
    }

    // The expected value also tells how a row should end: if it equals the value the fixture
    // stored, the text must be refused. A row whose text is accepted but yields the old value
    // could therefore not be written here.
    void typedTextIsReadOrRefused_data()
    {
        QTest::addColumn<bool>("german");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<PlistValue>("expected"); // None: removed; the old value: refused
        QTest::addColumn<int>("endKey");

        const PlistValue refused = PlistValue::real(7.25);
        const int enter = Qt::Key_Return;
        // A comma groups thousands in the US format and needs three digits behind it. Simply
        // dropping it would turn 1,5 into 15.
        QTest::newRow("1,5 is not 15") << false << 7 << QStringLiteral("1,5") << refused << enter;
        QTest::newRow("12,34 is not 1234") << false << 7 << QStringLiteral("12,34") << refused << enter;
        QTest::newRow("grouped in place")
            << false << 7 << QStringLiteral("1,234,567.5") << PlistValue::real(1234567.5) << enter;
        QTest::newRow("german 1,5") << true << 7 << QStringLiteral("1,5") << PlistValue::real(1.5) << enter;
        // The mirror case: the point is the grouping sign here, and a single digit after it does
        // not make a group.
        QTest::newRow("german 1.5 is not 15") << true << 7 << QStringLiteral("1.5") << refused << enter;
        QTest::newRow("german grouped in place")
            << true << 7 << QStringLiteral("1.234,5") << PlistValue::real(1234.5) << enter;
        QTest::newRow("a word in a number column") << false << 7 << QStringLiteral("lots") << refused << enter;
        // Leaving the cell with Tab must be refused just like Return, without moving on to the
        // next column.
        QTest::newRow("refused on Tab") << false << 7 << QStringLiteral("12,34") << refused << int(Qt::Key_Tab);
        // The typed text holds a time alone, so the day, 5 March 2024, has to come from the value
        // already in the cell.
        QTest::newRow("a changed time keeps the date")
            << false << 0 << QStringLiteral("10:00:00 AM") << localDate(2024, 3, 5, 10, 0) << enter;
        // The two-digit year 51 is read as 1951 because the old value lies in 1950, and the noon
        // time of the old value is kept.
        QTest::newRow("a changed year near the old one")
            << false << 1 << QStringLiteral("06/01/51") << localDate(1951, 6, 1, 12, 0) << enter;
        // Expects exactly the value column 1 started with, which marks the row as refused.
        QTest::newRow("a date not in the format")
            << false << 1 << QStringLiteral("1951-06-01") << localDate(1950, 6, 1, 12, 0) << enter;
        QTest::newRow("a cleared number cell") << false << 7 << QString() << PlistValue() << enter;
    }

    void typedTextIsReadOrRefused()
    {
        QFETCH(bool, german);
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(PlistValue, expected);
        QFETCH(int, endKey);
        DocumentWindow *window = nullptr;
        QLineEdit *editor = editWithF2(german ? germanSettings() : InternationalSettings::usEnglish(), column, &window);
        QVERIFY(editor);
        // Clears the editor by keys before typing, so the row with nothing to type still counts as
        // an edit made by the user.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, typed);
        QTest::keyClick(editor, Qt::Key(endKey));
        settle();

        RegisterDocument &doc = window->document();
        // Comes from the fixture and not from the document, which has already been edited at this
        // point.
        const PlistValue before = EditFixture::columns().at(column).second;
        const PlistValue stored = doc.visibleCards().at(0)->value(EditFixture::key(column));
        QVERIFY2(stored == expected, qPrintable(RegisterCard::stringForValue(stored)));
        CardsTableView *table = window->cardsTable();
        // Splits the rows into refused and accepted ones by comparing with the starting value, as
        // the data table arranges it.
        if (expected == before) {
            // Refused: a message, the value kept, the editor still open with the text to mend.
            QVERIFY(!doc.undoManager().canUndo());
            QVERIFY2(window->statusBar()->currentMessage().startsWith(QStringLiteral("“%1” is not a").arg(typed)),
                     qPrintable(window->statusBar()->currentMessage()));
            QVERIFY(table->isEditingCell());
            // The current cell must not have moved, which matters for the row that ends with Tab.
            QCOMPARE(table->currentIndex().column(), column);
            // Looks the editor up again instead of using the first pointer, because that widget
            // may have been replaced when the text was refused.
            auto *open = qobject_cast<QLineEdit *>(table->indexWidget(table->currentIndex()));
            QVERIFY(open);
            QCOMPARE(open->text(), typed);
            // Escape gives the text up; after it the editor must be closed and the stored value
            // still unchanged.
            QTest::keyClick(open, Qt::Key_Escape);
            settle();
            QVERIFY(!table->isEditingCell());
            QVERIFY(doc.visibleCards().at(0)->value(EditFixture::key(column)) == before);
        } else {
            QVERIFY(!table->isEditingCell());
            QCOMPARE(doc.undoManager().undoActionName(), QStringLiteral("Change value"));
            // A single undo has to bring the old value back, which shows that the edit was
            // recorded as one step.
            QVERIFY(doc.undoManager().undo());
            settle();
            QVERIFY(doc.visibleCards().at(0)->value(EditFixture::key(column)) == before);
        }
    }

    // Puts the model through filtering, column changes, deletion and undo while
    // QAbstractItemModelTester watches it. The tester checks the model's signals and indexes on
    // each change and reports a violation as a failure of this test.
    void modelFollowsDocumentUnderTester()
    {
        auto doc = sampleDocument();
        CardsTableModel model(*doc);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(model.columnCount(), 3);
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Amount"));

        // Narrowing, widening, then a column shown and hidden, all with the rows the document has.
        for (const QString &filter :
             {QStringLiteral("s"), QStringLiteral("smi"), QStringLiteral("smit"), QStringLiteral("x"), QString()}) {
            // Goes from a short filter to longer ones, then to one that no sample card contains,
            // and back to none, so rows are taken away and put back in different amounts.
            doc->setFilterText(filter);
            doc->finishEvent();
            QCOMPARE(model.rowCount(), int(doc->visibleCards().size()));
        }
        // Finds Smith and Blacksmith, since the search ignores case and also matches inside a
        // word. The two keep the order they have in the register.
        doc->setFilterText(QStringLiteral("smith"));
        doc->finishEvent();
        QCOMPARE(column(model, 0), (QStringList{QStringLiteral("Smith"), QStringLiteral("Blacksmith")}));
        doc->setFilterText(QString());
        doc->finishEvent();

        const ColumnPtr extra = doc->makeColumn(QStringLiteral("Note"), QStringLiteral("Note"));
        // The column count is checked right after this call, without finishEvent, so the model
        // must follow an inserted column at once.
        doc->insertColumn(extra, 1);
        QCOMPARE(model.columnCount(), 4);
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Note"));
        doc->undoManager().undo();
        doc->finishEvent();
        QCOMPARE(model.columnCount(), 3);

        // Deleting a card and undoing it brings the same card back at the end.
        const CardPtr first = doc->visibleCards().first();
        doc->setSelectedRows({0});
        doc->deleteSelectedCards();
        doc->finishEvent();
        QCOMPARE(model.rowCount(), 4);
        doc->undoManager().undo();
        doc->finishEvent();
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(doc->visibleCards().last(), first);

        // Moving a column changes what the model shows in each position.
        doc->moveColumn(0, 2);
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Name"));
        QCOMPARE(doc->columns().at(2)->identifier(), QStringLiteral("Name"));
    }

    // Reads cells through the model alone. Row 2 of the sample is Anderson with the amount 1234,
    // which shows the grouping comma.
    void cellsUseTheColumnFormats()
    {
        auto doc = sampleDocument();
        CardsTableModel model(*doc);
        // Amount is an integer column: grouped for display, plain while edited, right-aligned.
        const QModelIndex amount = model.index(2, 2);
        QCOMPARE(amount.data(Qt::DisplayRole).toString(), QStringLiteral("1,234"));
        QVERIFY(Qt::Alignment(amount.data(Qt::TextAlignmentRole).toInt()) & Qt::AlignRight);
        // A card without a City shows an empty cell.
        QCOMPARE(model.index(3, 1).data().toString(), QString());
        // Rows the view asks for before it is told of fewer cards show "overflow".
        doc->setFilterText(QStringLiteral("jones"));
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(model.index(4, 0).data().toString(), QStringLiteral("overflow"));
    }

    void editsStoreThroughTheFormatter_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("storedType");

        // Digits typed into a text column must stay a string and not turn into a number.
        QTest::newRow("text column keeps digits as text")
            << 0 << QStringLiteral("42") << true << int(PlistType::String);
        QTest::newRow("text column stores the empty text") << 1 << QString() << true << int(PlistType::String);
        QTest::newRow("integer column reads a number")
            << 2 << QStringLiteral("2,500") << true << int(PlistType::Integer);
        // The type given here is that of the old amount, which stays in place when the word is
        // refused.
        QTest::newRow("integer column refuses a word")
            << 2 << QStringLiteral("lots") << false << int(PlistType::Integer);
    }

    // Calls setData without an editor, so the outcome can be read from its return value, the
    // editRejected signal, the undo stack and the type of the stored value together.
    void editsStoreThroughTheFormatter()
    {
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(int, storedType);

        auto doc = sampleDocument();
        CardsTableModel model(*doc);
        QSignalSpy rejected(&model, &CardsTableModel::editRejected);
        const CardPtr card = doc->visibleCards().at(0);
        const QString key = doc->columns().at(column)->identifier();

        QCOMPARE(model.setData(model.index(0, column), typed), accepted);
        doc->finishEvent();
        // A refusal must be announced exactly once, and an accepted value not at all.
        QCOMPARE(rejected.count(), accepted ? 0 : 1);
        QCOMPARE(doc->undoManager().canUndo(), accepted);
        QCOMPARE(int(card->value(key).type()), storedType);
        if (accepted) {
            QCOMPARE(doc->undoManager().undoActionName(), QStringLiteral("Change value"));
            QVERIFY(doc->isEdited());
        }
    }

    void rowsShareOneHeightThatFitsTheTallestColumnFont()
    {
        auto doc = sampleDocument();
        // Set before the view exists, so the large font has to be taken into account when the rows
        // are first laid out.
        doc->setColumnFont(doc->columns().at(0), QString(), 24);
        CardsTableView view;
        CardsTableModel model(*doc);
        view.setCardsModel(&model);
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QFont columnFont = model.index(0, 0).data(Qt::FontRole).value<QFont>();
        QCOMPARE(columnFont.pointSizeF(), 24.0);
        const int height = view.rowHeight(0);
        QVERIFY(height >= QFontMetrics(columnFont).height());
        // One column with a tall font raises the height of all rows, which are compared with the
        // first.
        for (int r = 0; r < model.rowCount(); ++r)
            QCOMPARE(view.rowHeight(r), height);
    }

    // Follows the clicks on one header: the first leaves order and image alone, the second sorts
    // upwards and the third turns the order round.
    void headerClicksSortAndMoveTheIndicator()
    {
        auto doc = sampleDocument();
        CardsTableModel model(*doc);
        const auto indicator = [&](int c) {
            return model.headerData(c, Qt::Horizontal, CardsTableModel::indicatorImageRole).toString();
        };
        const QStringList registerOrder = column(model, 0);

        doc->didClickTableColumn(model.columnAt(0));
        doc->finishEvent();
        QCOMPARE(column(model, 0), registerOrder);
        QCOMPARE(indicator(0), QString());

        doc->didClickTableColumn(model.columnAt(0));
        doc->finishEvent();
        // Müller stands between Jones and Smith, so the letter with the umlaut must not push the
        // name to the end.
        QCOMPARE(column(model, 0),
                 (QStringList{QStringLiteral("Anderson"), QStringLiteral("Blacksmith"), QStringLiteral("Jones"),
                              QStringLiteral("Müller"), QStringLiteral("Smith")}));
        QCOMPARE(indicator(0), QStringLiteral("TableHeaderSortImage"));

        doc->didClickTableColumn(model.columnAt(0));
        doc->finishEvent();
        QCOMPARE(column(model, 0).first(), QStringLiteral("Smith"));
        QCOMPARE(indicator(0), QStringLiteral("TableHeaderReverseSortImage"));

        // Two clicks on another column move the image there.
        doc->didClickTableColumn(model.columnAt(2));
        doc->didClickTableColumn(model.columnAt(2));
        doc->finishEvent();
        QCOMPARE(indicator(0), QString());
        QCOMPARE(indicator(2), QStringLiteral("TableHeaderSortImage"));
        // The amounts are 10, 20, 1234, 5 and 7. Sorted as numbers they begin with 5, which an
        // order by their text would not.
        QCOMPARE(column(model, 2).first(), QStringLiteral("5"));
    }

    // Makes sure that both images exist and differ, and then looks for the sort image in the
    // pixels of a rendered header.
    void indicatorImagesAreDrawnInTheHeader()
    {
        QVERIFY(NamedImages::exists(QStringLiteral("TableHeaderSortImage")));
        QVERIFY(NamedImages::exists(QStringLiteral("TableHeaderReverseSortImage")));
        const QImage up = NamedImages::icon(QStringLiteral("TableHeaderSortImage")).pixmap(18, 16).toImage();
        const QImage down = NamedImages::icon(QStringLiteral("TableHeaderReverseSortImage")).pixmap(18, 16).toImage();
        QVERIFY(!up.isNull());
        QVERIFY(up != down);

        auto doc = sampleDocument();
        CardsTableView view;
        CardsTableModel model(*doc);
        view.setCardsModel(&model);
        view.resize(500, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Counts dark pixels in a strip 12 wide near the right edge of the section. With a section
        // from 100 to 200 that is x 186 to 197, so the last two columns of pixels are left out.
        const auto indicatorPixels = [&](int section) {
            CardsHeaderView *header = view.cardsHeader();
            QImage image(header->size(), QImage::Format_ARGB32);
            image.fill(Qt::white);
            header->render(&image);
            const int right = header->sectionViewportPosition(section) + header->sectionSize(section);
            int dark = 0;
            for (int x = right - 14; x < right - 2; ++x)
                for (int y = 0; y < image.height(); ++y)
                    if (qGray(image.pixel(x, y)) < 120)
                        ++dark;
            return dark;
        };
        // Taken before sorting, so dark pixels that are in the strip anyway do not count as part
        // of the image.
        const int before = indicatorPixels(1);
        // Two clicks are needed, since the first on a column does not sort yet.
        doc->didClickTableColumn(model.columnAt(1));
        doc->didClickTableColumn(model.columnAt(1));
        doc->finishEvent();
        QVERIFY2(indicatorPixels(1) > before + 10, "the sort image is drawn at the right of the sorted header");
    }

    // Takes the panel through its states in order: closed, opened on two cards, summing a row, and
    // changing a value for both cards.
    void inspectorRowsSumsAndRefresh()
    {
        auto doc = sampleDocument();
        InspectorPanel panel(*doc);
        QAbstractItemModelTester tester(panel.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);

        // Closed: changes do not reload the inspector.
        doc->setSelectedRows({0, 1});
        doc->finishEvent();
        doc->refreshInspector();
        // refreshInspector was called, yet nothing may be loaded while the inspector is closed.
        QCOMPARE(panel.model()->reloadCount(), 0);

        doc->setInspectorOpen(true);
        doc->refreshInspector();
        // Opening and refreshing together must cost exactly one reload.
        QCOMPARE(panel.model()->reloadCount(), 1);
        QCOMPARE(panel.model()->rowCount(), int(doc->usedKeys().size()));
        // The position of a key in usedKeys is also its row in the panel's model.
        const int amountRow = int(doc->usedKeys().indexOf(QStringLiteral("Amount")));
        const int cityRow = int(doc->usedKeys().indexOf(QStringLiteral("City")));
        QCOMPARE(panel.model()->index(amountRow, InspectorModel::KeyColumn).data().toString(),
                 QStringLiteral("Amount"));
        // Two cards with different cities show "*".
        QCOMPARE(panel.model()->index(cityRow, InspectorModel::ValueColumn).data().toString(), QStringLiteral("*"));

        // Summing the selected row's key over the two selected cards (10 and 20).
        panel.table()->selectRow(amountRow);
        QCOMPARE(doc->inspectorSelectedRow(), amountRow);
        // Selecting the row tells the document which key to sum, but the two fields are filled by
        // this refresh. 10 and 20 give the sum 30 and, over two cards, the average 15.
        doc->refreshInspector();
        QCOMPARE(panel.sumField()->text(), QStringLiteral("Sum:30"));
        QCOMPARE(panel.averageField()->text(), QStringLiteral("Average:15"));

        // Setting a value through the inspector reaches both selected cards in one step.
        QVERIFY(
            panel.model()->setData(panel.model()->index(cityRow, InspectorModel::ValueColumn), QStringLiteral("Rome")));
        doc->finishEvent();
        for (const CardPtr &card : doc->selectedCards())
            QCOMPARE(card->value(QStringLiteral("City")).toText(), QStringLiteral("Rome"));
        // One undo must take the new city back from both cards, as they were changed in a single
        // step.
        QVERIFY(doc->undoManager().undo());
        doc->finishEvent();
        QCOMPARE(doc->visibleCards().at(0)->value(QStringLiteral("City")).toText(), QStringLiteral("Berlin"));
    }

    // The same note as a long text in a narrow column, this time checked in whole lines of 15
    // pixels.
    void longInspectorValuesWrapIntoTallerRows()
    {
        auto doc = sampleDocument();
        doc->visibleCards().at(0)->setValue(
            PlistValue::text(QStringLiteral("a long note that cannot fit on one line of a narrow column at all")),
            QStringLiteral("Note"));
        // The note was put on the card directly, so the document has to be told before its key is
        // listed in usedKeys.
        doc->cardsChanged();
        doc->finishEvent();
        InspectorPanel panel(*doc);
        // A small font keeps the rows at the least line height, in which the lines are counted.
        QFont small = panel.font();
        small.setPointSize(8);
        panel.setFont(small);
        panel.resize(260, 300);
        panel.table()->horizontalHeader()->resizeSection(InspectorModel::KeyColumn, 80);
        // A width of 130 is far too narrow for the note, which forces it onto more than one line.
        panel.table()->horizontalHeader()->resizeSection(InspectorModel::ValueColumn, 130);
        doc->setSelectedRows({0});
        doc->setInspectorOpen(true);
        doc->refreshInspector();
        const int noteRow = int(doc->usedKeys().indexOf(QStringLiteral("Note")));
        const int nameRow = int(doc->usedKeys().indexOf(QStringLiteral("Name")));
        // The short name gives the height of a single line; the note's row must then be at least
        // two such lines and a whole multiple of 15.
        QCOMPARE(panel.table()->rowHeight(nameRow), 15);
        QVERIFY(panel.table()->rowHeight(noteRow) >= 30);
        QCOMPARE(panel.table()->rowHeight(noteRow) % 15, 0);
    }
};

// Creates the application after initMain has set the configuration folder, then runs the tests.
// The moc code is included below because the class is defined in this source file.
QTEST_MAIN(CardsTableTest)
#include "cardstable_test.moc"
