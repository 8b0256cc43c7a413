// The inspector's summary in a window as the user gets it: rows selected in the cards table
// with clicks, Shift-clicks and Ctrl-clicks, a key chosen in the inspector table, and the
// drawer's fields telling Sum and Average, Min and Max, the count of values and the texts
// that were ignored; and the inspector's editor, which changes a value only when the user
// changed its text, and keeps a long value whole.
#include "windowfixture.h"

#include "cardstablemodel.h"
#include "cardstableview.h"
#include "documentwindow.h"
#include "inspectormodel.h"
#include "inspectorpanel.h"

#include "views/valueformats.h"

#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QtTest>

Q_DECLARE_METATYPE(registers::PlistValue)

using namespace registers;
using namespace registers::test;
using Command = DocumentWindow::Command;

namespace {

const QString kName = QStringLiteral("Name");
const QString kAmount = QStringLiteral("Amount");
const QString kCount = QStringLiteral("Count");
const QString kWhen = QStringLiteral("When");

// Name and Amount (a currency column); the amounts hold numbers and texts in register order.
std::unique_ptr<RegisterDocument> amountsDocument()
{
    auto doc = std::make_unique<RegisterDocument>();
    doc->insertColumn(doc->makeColumn(kName, kName), -1);
    doc->insertColumn(doc->makeColumn(kAmount, kAmount, CurrencyKind), -1);
    const std::pair<const char *, PlistValue> rows[] = {
        {"Adam", PlistValue::integer(40)},        {"Berg", PlistValue::text(QStringLiteral("n/a"))},
        {"Cole", PlistValue::real(12.5)},         {"Dunn", PlistValue::text(QStringLiteral("later"))},
        {"Eyre", PlistValue::integer(1500)},      {"Fink", PlistValue::text(QStringLiteral("unknown"))},
        {"Gray", PlistValue::date(PlistDate{0})},
    };
    for (const auto &[name, amount] : rows) {
        CardPtr card = RegisterCard::create();
        card->setValue(PlistValue::text(QString::fromUtf8(name)), kName);
        card->setValue(amount, kAmount);
        doc->addCard(card);
    }
    doc->finishEvent();
    doc->undoManager().removeAllActions();
    doc->undoManager().setClean();
    return doc;
}

} // namespace

class InspectorTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { isolateSettings(); }

private:
    std::unique_ptr<ApplicationController> m_controller;

    static void settle() { QTest::qWait(20); }

    static void clickRow(QTableView *table, int row, Qt::KeyboardModifiers modifiers = {})
    {
        table->scrollTo(table->model()->index(row, 0));
        clickTableCell(table, row, 0, modifiers);
    }

    // The drawer's fields as the user reads them, top left to bottom right.
    static QStringList fields(const InspectorPanel &panel)
    {
        QStringList texts;
        for (const char *name : {"sumField", "avgField", "minField", "maxField", "countField", "ignoredField"}) {
            const auto *label = panel.findChild<QLabel *>(QString::fromLatin1(name));
            texts.append(label ? label->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name)));
        }
        return texts;
    }

private slots:
    void init() { m_controller = freshController(); }
    void cleanup() { closeTestWindows(m_controller); }

    void theDrawerSummarizesTheRowsSelectedInTheTable()
    {
        DocumentWindow *window = openTestWindow(*m_controller, amountsDocument());
        window->resize(900, 500);
        window->action(Command::ToggleInspector)->trigger();
        settle();
        QVERIFY(window->drawer()->isVisible());
        InspectorPanel *panel = window->inspector();
        RegisterDocument &doc = window->document();

        // The key to summarize, chosen in the inspector table.
        const int amountRow = int(doc.usedKeys().indexOf(kAmount));
        QVERIFY(amountRow >= 0);
        clickRow(panel->table(), amountRow);
        QCOMPARE(doc.inspectorSelectedRow(), amountRow);

        // Adam to Dunn: 40, "n/a", 12.5, "later".
        CardsTableView *table = window->cardsTable();
        clickRow(table, 0);
        clickRow(table, 3, Qt::ShiftModifier);
        QCOMPARE(doc.selectedCards().size(), 4);
        QCOMPARE(
            fields(*panel),
            (QStringList{QStringLiteral("Sum:52"), QStringLiteral("Average:13"), QStringLiteral("Min:$12.50"),
                         QStringLiteral("Max:$40.00"), QStringLiteral("Count:4"), QStringLiteral("2 texts ignored")}));
        for (QLabel *label : panel->findChildren<QLabel *>()) {
            if (!label->text().isEmpty())
                QVERIFY2(label->isVisible(), qPrintable(label->objectName()));
        }

        // Ctrl-click adds Eyre (1500) and Gray (a date beside numbers).
        clickRow(table, 4, Qt::ControlModifier);
        clickRow(table, 6, Qt::ControlModifier);
        QCOMPARE(doc.selectedCards().size(), 6);
        QCOMPARE(fields(*panel),
                 (QStringList{QStringLiteral("Sum:1552"), QStringLiteral("Average:259"), QStringLiteral("Min:$12.50"),
                              QStringLiteral("Max:$1,500.00"), QStringLiteral("Count:6"),
                              QStringLiteral("2 texts, 1 date ignored")}));

        // One card alone: no Sum or Average, and nothing ignored.
        clickRow(table, 1);
        QCOMPARE(fields(*panel),
                 (QStringList{QString(), QString(), QString(), QString(), QStringLiteral("Count:1"),
                              QStringLiteral("1 text ignored")}));

        // Another key: the names are all texts.
        clickRow(table, 0);
        clickRow(table, 2, Qt::ShiftModifier);
        clickRow(panel->table(), int(doc.usedKeys().indexOf(kName)));
        QCOMPARE(fields(*panel),
                 (QStringList{QString(), QString(), QString(), QString(), QStringLiteral("Count:3"),
                              QStringLiteral("3 texts ignored")}));
    }

    void aDeleteRebuildsTheSummaryOnceAndSelectAllSummarizesTheRest()
    {
        DocumentWindow *window = openTestWindow(*m_controller, amountsDocument());
        window->action(Command::ToggleInspector)->trigger();
        settle();
        InspectorPanel *panel = window->inspector();
        RegisterDocument &doc = window->document();
        clickRow(panel->table(), int(doc.usedKeys().indexOf(kAmount)));
        CardsTableView *table = window->cardsTable();
        clickRow(table, 0);
        clickRow(table, 2, Qt::ShiftModifier);
        QCOMPARE(panel->maximumField()->text(), QStringLiteral("Max:$40.00"));

        // Deleting the selected cards is one event that changes many cards: the inspector is
        // rebuilt once, for the card that takes their place in the selection (Dunn, "later").
        const int reloads = panel->model()->reloadCount();
        window->action(Command::DeleteCard)->trigger();
        settle();
        QCOMPARE(doc.cardsRegister()->cards().size(), 4);
        QCOMPARE(panel->model()->reloadCount(), reloads + 1);
        QCOMPARE(doc.selectedCards().size(), 1);
        QCOMPARE(doc.selectedCards().first()->stringForKey(kName), QStringLiteral("Dunn"));
        QCOMPARE(fields(*panel),
                 (QStringList{QString(), QString(), QString(), QString(), QStringLiteral("Count:1"),
                              QStringLiteral("1 text ignored")}));

        // Select All from the keyboard: what remains.
        table->setFocus();
        QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
        settle();
        QCOMPARE(doc.selectedCards().size(), 4);
        QCOMPARE(fields(*panel),
                 (QStringList{QStringLiteral("Sum:1500"), QStringLiteral("Average:375"),
                              QStringLiteral("Min:$1,500.00"), QStringLiteral("Max:$1,500.00"),
                              QStringLiteral("Count:4"), QStringLiteral("2 texts, 1 date ignored")}));
    }

    void aValueLongerThanALineEditorsDefaultStaysWhole()
    {
        DocumentWindow *window = openActiveTestWindow(*m_controller, amountsDocument());
        RegisterDocument &doc = window->document();
        const QString note = QStringLiteral("Note");
        const QString longText = QString(40000, QLatin1Char('x')) + QStringLiteral("end");
        for (int i : {0, 2})
            doc.cardsRegister()->cards().at(i)->setValue(PlistValue::text(longText), note);
        doc.cardsChanged();
        window->action(Command::ToggleInspector)->trigger();
        settle();
        clickRow(window->cardsTable(), 0);
        clickRow(window->cardsTable(), 2, Qt::ControlModifier);
        QCOMPARE(doc.selectedCards().size(), 2);

        QTableView *inspector = window->inspector()->table();
        const QModelIndex cell =
            inspector->model()->index(int(doc.usedKeys().indexOf(note)), InspectorModel::ValueColumn);
        const QPoint at = inspector->visualRect(cell).center();
        const auto typeAtTheEnd = [&](const QString &typed) {
            QTest::mouseClick(inspector->viewport(), Qt::LeftButton, {}, at);
            settle();
            QTest::mouseDClick(inspector->viewport(), Qt::LeftButton, {}, at);
            settle();
            auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            QVERIFY(editor);
            QTest::keyClick(editor, Qt::Key_End);
            QTest::keyClicks(editor, typed);
            QTest::keyClick(editor, Qt::Key_Return);
            settle();
        };
        // Opened and committed as it was: nothing is stored (it was cut at 32767 characters on
        // both cards).
        typeAtTheEnd(QString());
        // Lengths first: a failed comparison of the texts would print 40 000 characters.
        for (int i : {0, 2}) {
            QCOMPARE(doc.cardsRegister()->cards().at(i)->stringForKey(note).size(), longText.size());
            QVERIFY(doc.cardsRegister()->cards().at(i)->stringForKey(note) == longText);
        }
        QVERIFY(!doc.undoManager().canUndo());
        // Typed at its end: both cards have the whole text and what was typed.
        typeAtTheEnd(QStringLiteral("!"));
        for (int i : {0, 2}) {
            QCOMPARE(doc.cardsRegister()->cards().at(i)->stringForKey(note).size(), longText.size() + 1);
            QVERIFY(doc.cardsRegister()->cards().at(i)->stringForKey(note) == longText + QLatin1Char('!'));
        }
    }

    void aValueChangesOnlyWhenItsTextWasChanged_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<PlistValue>("held");
        QTest::addColumn<QString>("typed"); // nothing: the editor is committed as it opened
        QTest::addColumn<PlistValue>("stored");
        const PlistValue evening = PlistValue::date(PlistDate{1790000033}); // 21 Sep 2026, 16:13:53 in Berlin
        QTest::newRow("decimals in an integer column")
            << kCount << PlistValue::real(12.345) << QString() << PlistValue::real(12.345);
        QTest::newRow("cents of a currency beyond two digits")
            << kAmount << PlistValue::real(7.891) << QString() << PlistValue::real(7.891);
        QTest::newRow("time of day in a date column") << kWhen << evening << QString() << evening;
        // A new day keeps the time of day, which the column does not show, as the table's cells do.
        QTest::newRow("another day in a date column")
            << kWhen << evening << QStringLiteral("Tuesday, September 22, 2026")
            << PlistValue::date(PlistDate{1790000033 + 86400});
        // A changed text is still stored.
        QTest::newRow("another number") << kCount << PlistValue::real(12.345) << QStringLiteral("13")
                                        << PlistValue::integer(13);
    }

    void aValueChangesOnlyWhenItsTextWasChanged()
    {
        QFETCH(QString, key);
        QFETCH(PlistValue, held);
        QFETCH(QString, typed);
        QFETCH(PlistValue, stored);
        auto document = amountsDocument();
        document->insertColumn(document->makeColumn(kCount, kCount, IntegerKind), -1);
        document->insertColumn(document->makeColumn(kWhen, kWhen, DateKind), -1);
        for (int i : {0, 2})
            document->cardsRegister()->cards().at(i)->setValue(held, key);
        document->cardsChanged();
        document->finishEvent();
        document->undoManager().removeAllActions();
        DocumentWindow *window = openActiveTestWindow(*m_controller, std::move(document));
        RegisterDocument &doc = window->document();
        window->action(Command::ToggleInspector)->trigger();
        settle();
        clickRow(window->cardsTable(), 0);
        clickRow(window->cardsTable(), 2, Qt::ControlModifier);
        QCOMPARE(doc.selectedCards().size(), 2);

        QTableView *inspector = window->inspector()->table();
        const QModelIndex cell =
            inspector->model()->index(int(doc.usedKeys().indexOf(key)), InspectorModel::ValueColumn);
        const QPoint at = inspector->visualRect(cell).center();
        QTest::mouseClick(inspector->viewport(), Qt::LeftButton, {}, at);
        settle();
        QTest::mouseDClick(inspector->viewport(), Qt::LeftButton, {}, at);
        settle();
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        if (!typed.isEmpty()) {
            editor->selectAll();
            QTest::keyClicks(editor, typed);
        }
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
        for (int i : {0, 2}) {
            const PlistValue value = doc.cardsRegister()->cards().at(i)->value(key);
            QCOMPARE(RegisterCard::stringForValue(value), RegisterCard::stringForValue(stored));
            QCOMPARE(int(value.type()), int(stored.type()));
        }
        QCOMPARE(doc.undoManager().canUndo(), !typed.isEmpty());
    }
};

QTEST_MAIN(InspectorTest)
#include "inspector_test.moc"
