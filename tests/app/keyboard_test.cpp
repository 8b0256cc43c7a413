// The window from the keyboard alone: what typing on the table does, how an edit starts, and
// a mnemonic for every item of every menu.
#include "windowfixture.h"

#include "applicationcontroller.h"
#include "cardstablemodel.h"
#include "cardstableview.h"
#include "documenttoolbar.h"
#include "documentwindow.h"
#include "menumnemonics.h"
#include "preferencesdialog.h"

#include "views/settings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QWindow>
#include <QtTest>

using namespace registers;
using namespace registers::test;
using Command = DocumentWindow::Command;

// Drives document windows with simulated key presses and checks what happens in the table, the
// search field, the stored cards and the undo manager. The table tests click a cell first, so that
// the keys reach a focused table with a known current cell, and let the event loop run before they
// look. The menu tests open a menu with openMenu(), and the one that covers every item walks it
// with the recursive checkMenu() and closes it before the next. The last test opens no window and
// passes texts straight to MenuMnemonics.
class KeyboardTest : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it creates the application object, so the settings are isolated
    // before a controller can read them. Qt finds it by its name, and it must stay static and
    // public.
    static void initMain() { isolateSettings(); }

private:
    std::unique_ptr<ApplicationController> m_controller;

    // Runs the event loop for a fixed 20 ms so that queued events are handled before the checks.
    // It tests no condition: an effect that may take longer needs a QTRY macro or qWaitFor.
    static void settle() { QTest::qWait(20); }

    DocumentWindow *openActiveWindow() { return openActiveTestWindow(*m_controller, sampleDocument()); }

    static void clickCell(DocumentWindow *window, int row, int column)
    {
        clickTableCell(window->cardsTable(), row, column);
    }

    // The row counts in visibleCards(), while the checks after an edit read
    // cardsRegister()->cards(). With no search on, "Jones" is at 1 in both. The row must exist, as
    // at() does not accept an index out of range.
    static QString nameAt(DocumentWindow *window, int row)
    {
        return window->document().visibleCards().at(row)->stringForKey(QStringLiteral("Name"));
    }

    // Opens a menu of the bar with Alt and its letter, as the user would.
    static QMenu *openMenu(DocumentWindow *window, QAction *menuAction)
    {
        const QKeySequence mnemonic = QKeySequence::mnemonic(menuAction->text());
        // A text without a marked letter gives an empty sequence, which has no [0] to read below.
        // The null returned here then fails the caller's check.
        if (mnemonic.isEmpty())
            return nullptr;
        // The offscreen platform leaves a closed menu the active window; shortcuts need the
        // document window active, as it is again on a desktop once the menu has gone.
        window->windowHandle()->requestActivate();
        (void)QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 2000);
        // For a text such as "&File" the sequence is Alt+F. key() takes the bare F out of it, and
        // Alt is passed separately as the modifier.
        QTest::keyClick(window, mnemonic[0].key(), Qt::AltModifier);
        (void)QTest::qWaitFor([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }, 2000);
        // The results of both waits are dropped on purpose: if no menu came up in time, this cast
        // gives null and the caller reports it.
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    }

    // Escape closes the menus and then leaves the menu bar, as the user would.
    static void closePopups()
    {
        // Each Escape closes one level, so the active popup is looked up again every round. The
        // limit of 4 keeps a popup that will not close from hanging the run.
        for (int i = 0; i < 4 && QApplication::activePopupWidget(); ++i) {
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
            QTest::qWait(10);
        }
        if (QWidget *focused = QApplication::focusWidget(); qobject_cast<QMenuBar *>(focused))
            QTest::keyClick(focused, Qt::Key_Escape);
    }

    // Each item the menu shows has a letter no other item there has; submenus too.
    static void checkMenu(QMenu *menu, const QString &path)
    {
        // A new set for every call, so a submenu may use the letters of its parent again.
        // mnemonicOf() gives 'b' for a marked B, so the comparison does not depend on case.
        QHash<QChar, QString> letters;
        const QList<QAction *> actions = menu->actions();
        for (QAction *action : actions) {
            // A hidden item needs no letter. A disabled one does, since it is still shown, but its
            // submenu is not entered below because it cannot be opened.
            if (action->isSeparator() || !action->isVisible())
                continue;
            const QString where = path + QStringLiteral(" > ") + action->text();
            const QChar letter = MenuMnemonics::mnemonicOf(action->text());
            QVERIFY2(!letter.isNull(), qPrintable(where + QStringLiteral(": no mnemonic")));
            QVERIFY2(!letters.contains(letter),
                     qPrintable(where + QStringLiteral(": same letter as ") + letters.value(letter)));
            letters.insert(letter, action->text());
            if (action->menu() && action->isEnabled()) {
                // Pressing the letter shows that it really opens the submenu, not just that it is
                // marked. The check above has already made sure there is a letter, so [0] exists.
                QTest::keyClick(menu, QKeySequence::mnemonic(action->text())[0].key());
                QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget() == action->menu(), 2000);
                checkMenu(action->menu(), where);
                // A failed QVERIFY2 returns only from the call it stands in, so each level has to
                // ask whether the one below failed.
                if (QTest::currentTestFailed())
                    return;
                QTest::keyClick(action->menu(), Qt::Key_Escape);
                // The next letter is meant for this menu, so it must be the active popup again
                // before the loop goes on.
                QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget() == menu, 2000);
            }
        }
    }

private slots:
    void init() { m_controller = freshController(); }
    void cleanup()
    {
        // A test that fails returns at once and may leave a menu open, so the popups are closed
        // before their windows.
        closePopups();
        closeTestWindows(m_controller);
    }

    void aLetterTypedOnASelectedRowSearchesAndLeavesTheCard()
    {
        DocumentWindow *window = openActiveWindow();
        CardsTableView *table = window->cardsTable();
        QLineEdit *search = window->documentToolbar()->searchField();
        QVERIFY(!m_controller->settings().typingEditsCells());
        clickCell(window, 1, 0);
        QCOMPARE(nameAt(window, 1), QStringLiteral("Jones"));
        QVERIFY(table->hasFocus());

        QTest::keyClick(table, 'S');
        settle();
        QVERIFY(!table->isEditingCell());
        QCOMPARE(window->document().cardsRegister()->cards().at(1)->stringForKey(QStringLiteral("Name")),
                 QStringLiteral("Jones"));
        // An edit that was started and then undone or written back unchanged would not be enough:
        // nothing may have reached the undo manager.
        QVERIFY(!window->document().undoManager().canUndo());
        // The letter starts a search, and the typing goes on there.
        QVERIFY(search->hasFocus());
        QCOMPARE(search->text(), QStringLiteral("S"));
        // The keys go to whatever has the focus, not to the search field by name, so they arrive
        // there only if the focus really moved. The "S" must not be selected at that point, or
        // "mith" would replace it.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("mith"));
        settle();
        QCOMPARE(search->text(), QStringLiteral("Smith"));
        QCOMPARE(window->cardsModel()->rowCount(), 2);

        // A new letter on the table starts a new search rather than adding to the last one.
        clickCell(window, 0, 0);
        QTest::keyClick(table, 'J');
        settle();
        // The field held "Smith" before this key, so adding to it would have given "SmithJ".
        QCOMPARE(search->text(), QStringLiteral("J"));
        QVERIFY(!window->isWindowModified());
    }

    void withThePreferenceOnALetterEditsTheCell()
    {
        m_controller->showPreferences();
        PreferencesDialog *preferences = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *p = qobject_cast<PreferencesDialog *>(w))
                preferences = p;
        }
        QVERIFY(preferences);
        QCheckBox *typing = preferences->typingEditsCellsSwitch();
        QVERIFY(!typing->isChecked());

        // Opened while the preference is still off, so the switch below has to reach a window that
        // already exists.
        DocumentWindow *window = openActiveWindow();
        QTest::keyClick(typing, Qt::Key_Space);
        QVERIFY(typing->isChecked());
        QVERIFY(m_controller->settings().typingEditsCells());
        preferences->close();
        window->activateWindow();
        // The editor is found through the focus widget further down, which needs this window, not
        // the preferences, to be active.
        QVERIFY(QTest::qWaitForWindowActive(window));

        CardsTableView *table = window->cardsTable();
        clickCell(window, 1, 0);
        QTest::keyClick(table, 'Z');
        settle();
        QVERIFY(table->isEditingCell());
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        // The letter replaces the old value: "Jones" becomes "Z", not "JonesZ", and the typing
        // goes on from there to "Zed".
        QCOMPARE(editor->text(), QStringLiteral("Z"));
        QTest::keyClicks(editor, QStringLiteral("ed"));
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
        QCOMPARE(window->document().cardsRegister()->cards().at(1)->stringForKey(QStringLiteral("Name")),
                 QStringLiteral("Zed"));
        QVERIFY(window->documentToolbar()->searchField()->text().isEmpty());

        // A window opened later takes the preference as it stands.
        DocumentWindow *later = openTestWindow(*m_controller, sampleDocument());
        QVERIFY(later->cardsTable()->typingEditsCells());
        // The dialog was closed above but its check box is still used, so closing must only hide
        // the dialog, not delete it. Switching off has to reach both windows.
        QTest::keyClick(typing, Qt::Key_Space);
        QVERIFY(!later->cardsTable()->typingEditsCells());
        QVERIFY(!table->typingEditsCells());
    }

    // Qt Test pairs this with the test by the _data suffix and runs the test once per row, with
    // init() and cleanup() around each.
    void enterReturnAndF2StartAnEdit_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("F2") << int(Qt::Key_F2) << int(Qt::NoModifier);
    }

    void enterReturnAndF2StartAnEdit()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        DocumentWindow *window = openActiveWindow();
        CardsTableView *table = window->cardsTable();
        clickCell(window, 1, 1);
        QTest::keyClick(table, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        settle();
        QVERIFY(table->isEditingCell());
        // The key must open the editor in the clicked cell and not move on to another one first.
        QCOMPARE(table->currentIndex(), window->cardsModel()->index(1, 1));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        // Unlike a typed letter, these keys keep the old value and select all of it, so that
        // "Rome" replaces "Oslo" rather than joining it.
        QCOMPARE(editor->selectedText(), QStringLiteral("Oslo"));
        QTest::keyClicks(editor, QStringLiteral("Rome"));
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
        QVERIFY(!table->isEditingCell());
        QCOMPARE(window->document().cardsRegister()->cards().at(1)->stringForKey(QStringLiteral("City")),
                 QStringLiteral("Rome"));
        QCOMPARE(window->document().undoManager().undoActionName(), QStringLiteral("Change value"));
    }

    void everyMenuItemHasALetterOfItsOwn()
    {
        // Two windows, so that the window menu lists more than one; a recent file as well.
        m_controller->noteRecentFile(QStringLiteral(REGISTERS_EXAMPLES "/contacts.register"));
        openTestWindow(*m_controller, sampleDocument());
        DocumentWindow *window = openActiveWindow();
        const QList<QAction *> menus = window->menuBar()->actions();
        // Without a lower bound an empty menu bar would pass, as the loop would have nothing to
        // check.
        QVERIFY(menus.size() >= 5);
        QHash<QChar, QString> letters;
        for (QAction *menuAction : menus) {
            const QChar letter = MenuMnemonics::mnemonicOf(menuAction->text());
            QVERIFY2(!letter.isNull() && !letters.contains(letter), qPrintable(menuAction->text()));
            letters.insert(letter, menuAction->text());
            QMenu *menu = openMenu(window, menuAction);
            QVERIFY2(menu == menuAction->menu(), qPrintable(menuAction->text()));
            checkMenu(menu, menuAction->text());
            if (QTest::currentTestFailed())
                return;
            closePopups();
            settle();
        }
    }

    void aMenuLetterRunsItsCommand()
    {
        DocumentWindow *window = openActiveWindow();
        QAction *cardsMenu = nullptr;
        QAction *editMenu = nullptr;
        // The two menus are found by the commands they hold, not by their titles, so a renamed
        // menu does not break the test.
        for (QAction *a : window->menuBar()->actions()) {
            if (a->menu() && a->menu()->actions().contains(window->action(Command::NewCard)))
                cardsMenu = a;
            if (a->menu() && a->menu()->actions().contains(window->action(Command::Find)))
                editMenu = a;
        }
        QVERIFY(cardsMenu && editMenu);

        QMenu *menu = openMenu(window, cardsMenu);
        QVERIFY(menu);
        const QString newCard = window->action(Command::NewCard)->text();
        // Inside an open menu the letter works without Alt.
        QTest::keyClick(menu, QKeySequence::mnemonic(newCard)[0].key());
        settle();
        // The sample document has five cards, so one new card makes six.
        QCOMPARE(window->document().cardsRegister()->count(), 6);
        QCOMPARE(window->document().undoManager().undoActionName(), QStringLiteral("Add card"));

        menu = openMenu(window, editMenu);
        QVERIFY(menu);
        QTest::keyClick(menu, QKeySequence::mnemonic(window->action(Command::Find)->text())[0].key());
        settle();
        QVERIFY(window->documentToolbar()->searchField()->hasFocus());
    }

    void mnemonicsAreChosenFromFreeLetters()
    {
        // Word starts first, then any free letter; marks already there are dropped; a doubled
        // ampersand stays a plain one. A text whose letters are taken moves an earlier one to
        // another of its letters ("aS" has only a and s), and one without letters stays bare.
        const QStringList texts{QStringLiteral("Save"),          QStringLiteral("Save As…"), QStringLiteral("&Select"),
                                QStringLiteral("A&&B.register"), QStringLiteral("aS"),       QStringLiteral("…")};
        const QStringList expected{QStringLiteral("&Save"),   QStringLiteral("Sa&ve As…"),
                                   QStringLiteral("S&elect"), QStringLiteral("A&&&B.register"),
                                   QStringLiteral("&aS"),     QStringLiteral("…")};
        // "Save" holds s, and "Save As…" would take a from its second word. "aS" then needs that
        // a, so "Save As…" moves on to v, its next free letter.
        QCOMPARE(MenuMnemonics::assigned(texts), expected);
        // Of three ampersands the first two are a literal one and the third marks the B.
        QCOMPARE(MenuMnemonics::mnemonicOf(QStringLiteral("A&&&B.register")), QLatin1Char('b'));
        QCOMPARE(MenuMnemonics::mnemonicOf(QStringLiteral("A&&B")), QChar());
        // The File menu's texts, where plain first-come letters leave Print… without one.
        const QStringList file{QStringLiteral("New"),
                               QStringLiteral("Open…"),
                               QStringLiteral("Open Recent"),
                               QStringLiteral("Close"),
                               QStringLiteral("Save"),
                               QStringLiteral("Save As…"),
                               QStringLiteral("Revert to Saved"),
                               QStringLiteral("Import…"),
                               QStringLiteral("Export…"),
                               QStringLiteral("Print Preview…"),
                               QStringLiteral("Print…"),
                               QStringLiteral("Quit")};
        QSet<QChar> letters;
        for (const QString &marked : MenuMnemonics::assigned(file)) {
            const QChar letter = MenuMnemonics::mnemonicOf(marked);
            // Asks only that every text has a letter and that no two share one, not which letter
            // each gets.
            QVERIFY2(!letter.isNull() && !letters.contains(letter), qPrintable(marked));
            letters.insert(letter);
        }
    }
};

// The class with Q_OBJECT is declared in this .cpp, so its moc output has to be included after it
// for the test to link.
QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
