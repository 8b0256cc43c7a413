// A cell still being edited, in the cards table or the inspector, when the user gives a command
// through a widget that takes no focus from its editor (a shortcut, the menu bar, a toolbar button) or
// closes the window: the typed text reaches the cards it was typed for before the command acts,
// the save writes it and the close asks about it.
#include "windowfixture.h"

#include "cardstablemodel.h"
#include "cardstableview.h"
#include "documenttoolbar.h"
#include "toolbararrangement.h"
#include "documentwindow.h"
#include "inspectormodel.h"
#include "inspectorpanel.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

using namespace registers;
using namespace registers::test;
using Command = DocumentWindow::Command;

namespace {

// Both strings are property keys of the sample cards and the first two table columns, Name at 0
// and City at 1. The tests rely on that order when they pass a column number and then read the
// same value back from the card by key.
const QString kName = QStringLiteral("Name");
const QString kCity = QStringLiteral("City");

// Each value picks one branch of the switch in anInspectorEditReachesTheCardsSelectedWhileTyping.
// A new value needs a data row and a case of its own; without the case no command would be given
// and the editor would still be open at the last comparison.
enum class InspectorWay {
    NewCardButton,
    SaveShortcut,
    CloseAndCancel,
};

// CloseEvent closes the one window, while Quit goes through QApplication::closeAllWindows. Both
// must respect a cell whose text cannot be stored.
enum class Leaving {
    CloseEvent,
    Quit,
};

// The two saves share one case, because a save must end the same whether it came from a key press
// or from the triggered action.
enum class KeyWay {
    SaveShortcut,
    SaveFromMenu,
    CloseAndCancel,
};

// The two new card ways add a row to the register, so the expected list grows by "/" for them. The
// other two leave the number of cards as it is.
enum class Way {
    NewCardShortcut,
    NewCardButton,
    SortShortcut,
    UndoFromTheMenu,
};

// Searches the register, not the visible cards, so a sort does not matter; the first match wins.
// Without a match the pointer is null, and the tests use the result unchecked, so the name must
// exist. Look a card up before its Name is edited: once Jones is Zimmer, "Jones" is no longer
// found.
CardPtr cardNamed(RegisterDocument &doc, const QString &name)
{
    for (const CardPtr &card : doc.cardsRegister()->cards())
        if (card->stringForKey(kName) == name)
            return card;
    return {};
}

// Every card as Name/City, in the register's order.
QStringList cardTexts(RegisterDocument &doc)
{
    // A card without a value for a key gives an empty part, so a card with no city reads
    // "Blacksmith/" and a new, empty card reads "/". The order is that of the register, which a
    // sorted table does not change.
    QStringList texts;
    for (const CardPtr &card : doc.cardsRegister()->cards())
        texts.append(card->stringForKey(kName) + QLatin1Char('/') + card->stringForKey(kCity));
    return texts;
}

} // namespace

// Each test opens an active window, leaves an editor open with typed text, gives a command and
// then looks at the cards, the saved file or the window. The two typeInto helpers return the open
// editor so that a test can send it keys and read its text afterwards. Functions ending in _data
// supply the rows of the test they are named after.
class UnfinishedEditTest : public QObject
{
    Q_OBJECT

public:
    // Qt Test calls this before it creates the application object, so the settings are isolated
    // before a controller or window can read them. It must stay public and static, since the
    // generated main function calls it.
    static void initMain() { isolateSettings(); }

private:
    // Made anew by init() and released by cleanup(), for each data row as well as each plain test.
    // The windows are built on a reference to it.
    std::unique_ptr<ApplicationController> m_controller;

    // Runs the event loop for a short time, so that queued events and work put off until the next
    // turn are done before the test looks at the result.
    static void settle() { QTest::qWait(20); }

    // Opens the editor on the card's cell with a double click and types over its text; the
    // editor stays open.
    static QLineEdit *typeIntoCell(DocumentWindow *window, const CardPtr &card, int column, const QString &text)
    {
        // The row is the card's place among the visible cards, so the helper also works on a
        // sorted table: with the sample sorted by Name, Jones is in row 2, though it has index 1
        // in the register.
        CardsTableView *table = window->cardsTable();
        const int row = int(window->document().visibleCards().indexOf(card));
        const QPoint at = table->visualRect(table->model()->index(row, column)).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
        settle();
        // The editor is found through the keyboard focus, which is why the window has to be
        // active. isEditingCell() rules out another line edit that happens to have the focus. A
        // failure is returned as nullptr and checked by the caller, because QVERIFY contains a
        // plain return and cannot stand in a function that returns a value.
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        if (!editor || !table->isEditingCell())
            return nullptr;
        // With the old text selected, the first key replaces it; otherwise 20 and "lots" would end
        // up joined. No Return follows, so the text exists only in the editor.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        return editor;
    }

    // Opens the inspector's editor on the key's value with a double click and types over it.
    static QLineEdit *typeIntoInspector(DocumentWindow *window, const QString &key, const QString &text)
    {
        // The inspector has one row for each used key, in the order of usedKeys(). It must already
        // be shown and the cards already selected, because the value typed here is meant for that
        // selection.
        QTableView *inspector = window->inspector()->table();
        const int row = int(window->document().usedKeys().indexOf(key));
        const QPoint at = inspector->visualRect(inspector->model()->index(row, InspectorModel::ValueColumn)).center();
        QTest::mouseClick(inspector->viewport(), Qt::LeftButton, {}, at);
        settle();
        QTest::mouseDClick(inspector->viewport(), Qt::LeftButton, {}, at);
        settle();
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        // An item view's editor is a child of its viewport, so this check tells the inspector's
        // editor from one open in the cards table.
        if (!editor || !inspector->viewport()->isAncestorOf(editor))
            return nullptr;
        editor->selectAll();
        QTest::keyClicks(editor, text);
        return editor;
    }

private slots:
    void init() { m_controller = freshController(); }
    // Runs after a failed check too. It marks every document clean first, so that a test which
    // stopped halfway cannot leave a window asking whether to save.
    void cleanup() { closeTestWindows(m_controller); }

    void theTypedTextReachesItsCardBeforeTheCommand_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<QString>("sortKey");
        QTest::addColumn<int>("column");
        // The edited key's text right after the command, for a row that undoes. An empty string
        // means the row has no undo to check, and the test then skips the redo as well.
        QTest::addColumn<QString>("undone");
        // The name on the first row once the command is done.
        QTest::addColumn<QString>("firstShown");
        // A new row redraws the table, sorted or not; the open editor took the card's old text.
        QTest::newRow("new card shortcut, sorted")
            << Way::NewCardShortcut << kName << 1 << QString() << QStringLiteral("Anderson");
        QTest::newRow("new card button") << Way::NewCardButton << QString() << 1 << QString()
                                         << QStringLiteral("Smith");
        // Jones is renamed Zimmer in the column that is then sorted. Anderson must come first, and
        // the sort must work on the stored name, not on the one the editor still covers.
        QTest::newRow("sort by the edited column")
            << Way::SortShortcut << QString() << 0 << QString() << QStringLiteral("Anderson");
        // Undo undoes the stored text, as it would undo the typing; Redo brings it back.
        QTest::newRow("undo from the menu")
            << Way::UndoFromTheMenu << QString() << 1 << QStringLiteral("Oslo") << QStringLiteral("Smith");
    }

    void theTypedTextReachesItsCardBeforeTheCommand()
    {
        QFETCH(Way, way);
        QFETCH(QString, sortKey);
        QFETCH(int, column);
        QFETCH(QString, undone);
        QFETCH(QString, firstShown);
        auto document = sampleDocument();
        if (!sortKey.isEmpty())
            document->addSortingRule(sortKey, true);
        DocumentWindow *window = openActiveTestWindow(*m_controller, std::move(document));
        RegisterDocument &doc = window->document();
        settle();
        // The pointer is kept for the whole test, since the row that edits column 0 changes the
        // very name the card was found by.
        const CardPtr jones = cardNamed(doc, QStringLiteral("Jones"));
        const QString typed = column == 0 ? QStringLiteral("Zimmer") : QStringLiteral("Paris");
        const QString key = column == 0 ? kName : kCity;
        // Taken before any typing. Index 1 is Jones in register order, in the sorted row too, so
        // only that entry is replaced and every other card must stay as it was.
        QStringList expected = cardTexts(doc);
        expected.replace(1, column == 0 ? QStringLiteral("Zimmer/Oslo") : QStringLiteral("Jones/Paris"));

        if (way == Way::UndoFromTheMenu) {
            // An edit finished before, so that there is a step to undo.
            QLineEdit *first = typeIntoCell(window, cardNamed(doc, QStringLiteral("Smith")), 1, QStringLiteral("Rome"));
            // Return stores Rome for Smith as a finished step. The undo that follows must take
            // back Jones's Paris and leave Rome alone; if Undo ran before the open text was
            // stored, it would take back Rome instead.
            QVERIFY(first);
            QTest::keyClick(first, Qt::Key_Return);
            settle();
            expected.replace(0, QStringLiteral("Smith/Rome"));
        }
        QLineEdit *editor = typeIntoCell(window, jones, column, typed);
        QVERIFY(editor);
        // Shortcuts are sent to the editor, since it has the focus and a real key press would
        // arrive there first. The button is clicked and the menu action triggered while the editor
        // is still open.
        switch (way) {
        case Way::NewCardShortcut:
            QTest::keyClick(editor, Qt::Key_K, Qt::ControlModifier);
            expected.append(QStringLiteral("/"));
            break;
        case Way::NewCardButton:
            QTest::mouseClick(
                window->documentToolbar()->toolbar()->widgetForAction(window->documentToolbar()->newCardItem()),
                Qt::LeftButton);
            expected.append(QStringLiteral("/"));
            break;
        case Way::SortShortcut:
            QTest::keyClick(editor, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
            break;
        case Way::UndoFromTheMenu:
            QVERIFY(window->action(Command::Undo)->isEnabled());
            window->action(Command::Undo)->trigger();
            break;
        }
        settle();

        // The new card commands are exempt: an open editor is no failure after them. For those
        // rows the stored values below tell whether the text arrived.
        QVERIFY(!window->cardsTable()->isEditingCell() || way == Way::NewCardShortcut || way == Way::NewCardButton);
        if (!undone.isEmpty()) {
            // After the undo Jones has Oslo again and a redo is on offer. The redo brings Paris
            // back, so the comparisons below hold for every row alike.
            QCOMPARE(jones->stringForKey(key), undone);
            QVERIFY(doc.undoManager().canRedo());
            window->action(Command::Redo)->trigger();
            settle();
        }
        QCOMPARE(jones->stringForKey(key), typed);
        // Comparing the whole list also catches text that landed on the wrong card, such as a new
        // card reading "/Paris" instead of "/".
        QCOMPARE(cardTexts(doc), expected);
        QCOMPARE(doc.visibleCards().first()->stringForKey(kName), firstShown);
    }

    void ctrlSSavesTheCellBeingEdited()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cards.register"));
        QVERIFY(sampleDocument()->writeToFile(path));
        auto document = m_controller->makeDocument();
        QVERIFY(document->readFromFile(path));
        DocumentWindow *window = openActiveTestWindow(*m_controller, std::move(document));
        settle();
        // The baseline: an unchanged document offers no save. Without it, the enabled Save after
        // the typing would prove nothing.
        QVERIFY(!window->action(Command::Save)->isEnabled());

        QLineEdit *editor =
            typeIntoCell(window, cardNamed(window->document(), QStringLiteral("Jones")), 1, QStringLiteral("Paris"));
        QVERIFY(editor);
        // The document is not changed yet, but the save is offered and stores the text first.
        QVERIFY(window->action(Command::Save)->isEnabled());
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        settle();
        QVERIFY(!window->cardsTable()->isEditingCell());
        // An unmodified window shows that the text was stored first and saved second. In the other
        // order the file would hold Oslo and the document would have a change left over.
        QVERIFY(!window->isWindowModified());
        RegisterDocument saved;
        QVERIFY(saved.readFromFile(path));
        QCOMPARE(cardTexts(saved).value(1), QStringLiteral("Jones/Paris"));
    }

    void aTextTheColumnCannotReadStopsTheCommand()
    {
        DocumentWindow *window = openActiveTestWindow(*m_controller, sampleDocument());
        RegisterDocument &doc = window->document();
        settle();
        const CardPtr jones = cardNamed(doc, QStringLiteral("Jones"));
        // Column 2 is Amount, which holds numbers, so "lots" cannot be stored and Jones must keep
        // 20. The same shortcut is sent again once the text reads 25, and then it both stores the
        // value and adds the sixth card.
        QLineEdit *editor = typeIntoCell(window, jones, 2, QStringLiteral("lots"));
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_K, Qt::ControlModifier);
        settle();
        // No card was added; the editor keeps the text for the user to mend.
        QCOMPARE(doc.cardsRegister()->count(), 5);
        QVERIFY(window->cardsTable()->isEditingCell());
        QCOMPARE(editor->text(), QStringLiteral("lots"));
        QCOMPARE(jones->value(QStringLiteral("Amount")).toInteger(), 20);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("25"));
        QTest::keyClick(editor, Qt::Key_K, Qt::ControlModifier);
        settle();
        QCOMPARE(jones->value(QStringLiteral("Amount")).toInteger(), 25);
        QCOMPARE(doc.cardsRegister()->count(), 6);
    }

    void anInspectorEditReachesTheCardsSelectedWhileTyping_data()
    {
        QTest::addColumn<InspectorWay>("way");
        // The new card takes the selection: the value went to it instead of the three cards.
        QTest::newRow("new card button") << InspectorWay::NewCardButton;
        QTest::newRow("save shortcut") << InspectorWay::SaveShortcut;
        // The window closed without asking, the typed value never stored.
        QTest::newRow("close, then cancel") << InspectorWay::CloseAndCancel;
    }

    void anInspectorEditReachesTheCardsSelectedWhileTyping()
    {
        QFETCH(InspectorWay, way);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cards.register"));
        QVERIFY(sampleDocument()->writeToFile(path));
        auto document = m_controller->makeDocument();
        QVERIFY(document->readFromFile(path));
        DocumentWindow *window = openActiveTestWindow(*m_controller, std::move(document));
        RegisterDocument &doc = window->document();
        window->action(Command::ToggleInspector)->trigger();
        settle();
        // Smith, Jones and Anderson selected with a click and a shift-click.
        CardsTableView *table = window->cardsTable();
        clickTableCell(table, 0, 0);
        clickTableCell(table, 2, 0, Qt::ShiftModifier);
        // Confirms the range before typing. With fewer rows selected, the expected list below
        // would fail for a reason that has nothing to do with the editor.
        QCOMPARE(doc.selectedRows(), (QList<int>{0, 1, 2}));
        QLineEdit *editor = typeIntoInspector(window, kCity, QStringLiteral("Paris"));
        QVERIFY(editor);
        QStringList expected = {QStringLiteral("Smith/Paris"), QStringLiteral("Jones/Paris"),
                                QStringLiteral("Anderson/Paris"), QStringLiteral("Blacksmith/"),
                                QStringLiteral("Müller/Łódź")};

        switch (way) {
        case InspectorWay::NewCardButton:
            QTest::mouseClick(
                window->documentToolbar()->toolbar()->widgetForAction(window->documentToolbar()->newCardItem()),
                Qt::LeftButton);
            settle();
            expected.append(QStringLiteral("/"));
            break;
        case InspectorWay::SaveShortcut: {
            QVERIFY(window->action(Command::Save)->isEnabled());
            QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
            settle();
            RegisterDocument saved;
            QVERIFY(saved.readFromFile(path));
            QCOMPARE(cardTexts(saved), expected);
            break;
        }
        case InspectorWay::CloseAndCancel: {
            // Turns null if the window is deleted, so a close that went through is reported as a
            // failed check instead of a use of a dangling pointer.
            QPointer<DocumentWindow> alive(window);
            bool asked = false;
            // The alert runs its own event loop inside close(), so the answer has to be scheduled
            // beforehand; the timer fires within that loop. If no alert appears, it fires during
            // settle() and asked stays false.
            QTimer::singleShot(0, this, [&asked] {
                auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                asked = alert && alert->objectName() == QStringLiteral("closeEditedAlert");
                if (alert)
                    QTest::keyClick(alert, Qt::Key_Escape);
            });
            window->close();
            settle();
            QVERIFY(asked);
            QVERIFY(alive);
            QVERIFY(window->isWindowModified());
            break;
        }
        }
        QCOMPARE(cardTexts(doc), expected);
    }

    void closingKeepsACellTheColumnCannotRead_data()
    {
        QTest::addColumn<Leaving>("leaving");
        // The title bar's close button sends the window a close event.
        QTest::newRow("close event") << Leaving::CloseEvent;
        QTest::newRow("quit") << Leaving::Quit;
    }

    void closingKeepsACellTheColumnCannotRead()
    {
        QFETCH(Leaving, leaving);
        // A quit closes every window; those earlier tests left open are let go first.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *earlier = qobject_cast<DocumentWindow *>(widget)) {
                // A clean undo stack makes the document count as unedited, so closing it raises no
                // alert here.
                earlier->document().undoManager().setClean();
                earlier->close();
            }
        settle();
        DocumentWindow *window = openActiveTestWindow(*m_controller, sampleDocument());
        QPointer<DocumentWindow> alive(window);
        settle();
        const CardPtr jones = cardNamed(window->document(), QStringLiteral("Jones"));
        QLineEdit *editor = typeIntoCell(window, jones, 2, QStringLiteral("lots"));
        QVERIFY(editor);
        // Whatever alert a close might show is answered with Cancel, so that a fault cannot hang.
        QString alerted;
        QTimer::singleShot(0, this, [&alerted] {
            if (auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                alerted = alert->objectName();
                QTest::keyClick(alert, Qt::Key_Escape);
            }
        });
        if (leaving == Leaving::CloseEvent)
            window->close();
        else
            QApplication::closeAllWindows();
        settle();
        // The text was dropped and the window closed: the document had no change to ask about.
        QVERIFY(alive);
        // A closed window can live on as a hidden object, so its existence alone does not prove
        // that the close was refused.
        QVERIFY(window->isVisible());
        QCOMPARE(alerted, QString());
        QVERIFY(window->cardsTable()->isEditingCell());
        QCOMPARE(editor->text(), QStringLiteral("lots"));
        QCOMPARE(jones->value(QStringLiteral("Amount")).toInteger(), 20);
        // Mended, the text is stored and the close asks about it.
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("25"));
        // The first timer fired once and is spent, so the second close needs its own. This time an
        // alert is expected, and Escape keeps the window open for the last checks.
        QTimer::singleShot(0, this, [&alerted] {
            if (auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                alerted = alert->objectName();
                QTest::keyClick(alert, Qt::Key_Escape);
            }
        });
        window->close();
        settle();
        QCOMPARE(alerted, QStringLiteral("closeEditedAlert"));
        QVERIFY(alive);
        QCOMPARE(jones->value(QStringLiteral("Amount")).toInteger(), 25);
    }

    void aKeyTypedInTheSynchronizationFieldIsStored_data()
    {
        QTest::addColumn<KeyWay>("way");
        // The save wrote the key the file had, and the close did not ask: the field had not
        // lost its focus yet.
        QTest::newRow("save shortcut") << KeyWay::SaveShortcut;
        QTest::newRow("save from the menu") << KeyWay::SaveFromMenu;
        QTest::newRow("close, then cancel") << KeyWay::CloseAndCancel;
    }

    void aKeyTypedInTheSynchronizationFieldIsStored()
    {
        QFETCH(KeyWay, way);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cards.register"));
        QVERIFY(sampleDocument()->writeToFile(path));
        QStringList items = ToolbarArrangement::defaultItems();
        // The field is put into the toolbar before the window is opened, so the window comes up
        // with it; the visibility check below confirms that.
        items.insert(2, ToolbarArrangement::syncKeyField());
        m_controller->setToolbarItems(items);
        auto document = m_controller->makeDocument();
        QVERIFY(document->readFromFile(path));
        DocumentWindow *window = openActiveTestWindow(*m_controller, std::move(document));
        settle();
        QLineEdit *field = window->documentToolbar()->syncKeyField();
        QVERIFY(field->isVisible());
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClicks(field, QStringLiteral("City"));
        // The field must still have the focus here. Had it lost it, the key could have been stored
        // by that alone, and the commands below would test nothing.
        QCOMPARE(QApplication::focusWidget(), field);
        QVERIFY(window->action(Command::Save)->isEnabled());

        switch (way) {
        case KeyWay::SaveShortcut:
        case KeyWay::SaveFromMenu: {
            // Neither way moves the focus: the key goes to the field itself, and trigger() runs
            // the action without a click.
            if (way == KeyWay::SaveShortcut)
                QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
            else
                window->action(Command::Save)->trigger();
            settle();
            QVERIFY(!window->isWindowModified());
            RegisterDocument saved;
            QVERIFY(saved.readFromFile(path));
            QCOMPARE(saved.syncKey(), std::optional<QString>(QStringLiteral("City")));
            break;
        }
        case KeyWay::CloseAndCancel: {
            QPointer<DocumentWindow> alive(window);
            QString alerted;
            QTimer::singleShot(0, this, [&alerted] {
                if (auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    alerted = alert->objectName();
                    QTest::keyClick(alert, Qt::Key_Escape);
                }
            });
            window->close();
            settle();
            QCOMPARE(alerted, QStringLiteral("closeEditedAlert"));
            QVERIFY(alive);
            QVERIFY(window->isWindowModified());
            break;
        }
        }
        QCOMPARE(window->document().syncKey(), std::optional<QString>(QStringLiteral("City")));
    }

    void deleteInTheInspectorRemovesItsPropertyNotTheCards()
    {
        DocumentWindow *window = openActiveTestWindow(*m_controller, sampleDocument());
        RegisterDocument &doc = window->document();
        window->action(Command::ToggleInspector)->trigger();
        settle();
        CardsTableView *table = window->cardsTable();
        clickTableCell(table, 0, 0);
        clickTableCell(table, 1, 0, Qt::ShiftModifier);
        QCOMPARE(doc.selectedRows(), (QList<int>{0, 1}));
        QTableView *inspector = window->inspector()->table();
        const int cityRow = int(doc.usedKeys().indexOf(kCity));
        QVERIFY(cityRow >= 0);
        // The click goes to the key column, which selects the property without opening an editor,
        // so Delete reaches the inspector itself and not a line edit.
        clickTableCell(inspector, cityRow, InspectorModel::KeyColumn);
        QCOMPARE(QApplication::focusWidget(), inspector);
        const QStringList before = cardTexts(doc);

        QTest::keyClick(inspector, Qt::Key_Delete);
        settle();
        // Smith and Jones went: the key reached the window's Delete card command.
        QCOMPARE(doc.cardsRegister()->count(), 5);
        // Both selected cards lose their City and nothing else, while Anderson keeps Wien. The
        // single Undo below must bring both values back, so the removal has to be one step.
        QCOMPARE(cardTexts(doc),
                 (QStringList{QStringLiteral("Smith/"), QStringLiteral("Jones/"), QStringLiteral("Anderson/Wien"),
                              QStringLiteral("Blacksmith/"), QStringLiteral("Müller/Łódź")}));
        QVERIFY(!inspector->isPersistentEditorOpen(inspector->currentIndex()));
        QCOMPARE(QApplication::focusWidget(), inspector);
        window->action(Command::Undo)->trigger();
        settle();
        QCOMPARE(cardTexts(doc), before);

        // The command itself, chosen from the menu, still deletes the cards.
        window->action(Command::DeleteCard)->trigger();
        settle();
        // The two cards are still selected after the undo, so the command removes the first two
        // entries and the remaining list starts at Anderson.
        QCOMPARE(cardTexts(doc), before.mid(2));
    }
};

// Creates the QApplication and runs the private slots as tests. The .moc include after it is
// needed because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(UnfinishedEditTest)
#include "unfinishededit_test.moc"
