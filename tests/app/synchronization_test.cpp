// Two windows following each other's selection, driven through the real table.
#include "windowfixture.h"

#include "applicationcontroller.h"
#include "cardstablemodel.h"
#include "cardstableview.h"
#include "documenttoolbar.h"
#include "documentwindow.h"
#include "syncbar.h"
#include "titlefieldsheet.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace registers;
using namespace registers::test;

// Most tests here open a driver window from a saved register file and a follower whose
// synchronization key is Name, click cells in the driver's table, and check which cards the
// follower still shows and what its bar says. The last test needs one window only and sets the key
// through its panel, then undoes and redoes it. A fresh controller is made before each test and
// its windows are closed afterwards. Rows are looked up by their text, and the event loop runs
// briefly after each change before the result is checked.
class SynchronizationTest : public QObject
{
    Q_OBJECT

public:
    // Qt Test calls initMain before it creates the application object, so the settings are
    // isolated before anything can read them.
    static void initMain() { isolateSettings(); }

private:
    std::unique_ptr<ApplicationController> m_controller;

    // Runs the event loop for 20 ms rather than sleeping, so posted events are delivered before
    // the next check.
    static void settle() { QTest::qWait(20); }

    // Compares the whole text of the first column, so "Smith" does not find "Blacksmith". The
    // answer is -1 when no row matches, and it holds only until the table's rows change.
    static int rowShowing(DocumentWindow *window, const QString &text)
    {
        const CardsTableModel *model = window->cardsModel();
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->index(r, 0).data().toString() == text)
                return r;
        }
        return -1;
    }

    static void clickRow(DocumentWindow *window, int row) { clickTableCell(window->cardsTable(), row, 0); }

private slots:
    void init() { m_controller = freshController(); }
    void cleanup() { closeTestWindows(m_controller); }

    void aCardReadWithAnEmptyTextNarrowsTheFollowerToNothing()
    {
        // A register file whose second card holds the empty text under Name, written short.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("driver.register"));
        {
            RegisterDocument source;
            source.insertColumn(source.makeColumn(QStringLiteral("Name"), QStringLiteral("Name")), -1);
            for (const char *name : {"Smith", ""}) {
                CardPtr card = RegisterCard::create();
                card->setValue(PlistValue::text(QString::fromUtf8(name)), QStringLiteral("Name"));
                source.addCard(card);
            }
            source.finishEvent();
            QByteArray bytes = *source.dataRepresentation();
            // Both spellings mean the same in XML. The check below proves that the short one is
            // really in the file; otherwise the test could pass without reading it.
            bytes.replace("<string></string>", "<string/>");
            QVERIFY(bytes.contains("<string/>"));
            // The file closes at the end of this block, so all bytes are written before openFile
            // reads them.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        DocumentWindow *driver = m_controller->openFile(path);
        QVERIFY(driver);
        auto followerDoc = sampleDocument();
        // The key is set before the document moves into the window; after that it is reached
        // through follower->document().
        followerDoc->setSyncKey(QStringLiteral("Name"));
        DocumentWindow *follower = openTestWindow(*m_controller, std::move(followerDoc));
        settle();
        QCOMPARE(follower->cardsModel()->rowCount(), 5);

        const int smithRow = rowShowing(driver, QStringLiteral("Smith"));
        const int emptyRow = rowShowing(driver, QString());
        // A row of -1 names no cell to click.
        QVERIFY(smithRow >= 0 && emptyRow >= 0);
        clickRow(driver, smithRow);
        QCOMPARE(follower->cardsModel()->rowCount(), 2); // Smith and Blacksmith

        // Selecting an empty text is not the same as selecting nothing. Every name contains the
        // empty text, so a bare substring match would keep all 5 cards where 0 are expected.
        clickRow(driver, emptyRow);
        QCOMPARE(follower->document().visibleCards().size(), 0);
        QCOMPARE(follower->cardsModel()->rowCount(), 0);
    }

    void theBarTellsWhatNarrowsTheCardsAndItsButtonsPauseAndShowAll()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Customers.register"));
        // The driver's document is saved first because the bar's label names its file.
        QVERIFY(sampleDocument()->writeToFile(path));
        DocumentWindow *driver = m_controller->openFile(path);
        QVERIFY(driver);
        auto followerDoc = sampleDocument();
        followerDoc->setSyncKey(QStringLiteral("Name"));
        DocumentWindow *follower = openTestWindow(*m_controller, std::move(followerDoc));
        settle();
        SyncBar *bar = follower->syncBar();
        QVERIFY2(!bar->isVisible(), "nothing narrows the cards yet");
        QVERIFY(!driver->syncBar()->isVisible());

        clickRow(driver, rowShowing(driver, QStringLiteral("Smith")));
        QCOMPARE(follower->cardsModel()->rowCount(), 2);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->label()->text(),
                 QStringLiteral("Showing 2 cards that match the selection in Customers.register by Name"));
        QVERIFY2(!driver->syncBar()->isVisible(), "the driver is not narrowed");
        // The button's text may carry an ampersand for its keyboard shortcut, which is stripped
        // before comparing.
        QCOMPARE(bar->pauseButton()->text().remove(QLatin1Char('&')), QStringLiteral("Pause following"));

        // Paused, the follower keeps its cards while the driver's selection moves on.
        QTest::mouseClick(bar->pauseButton(), Qt::LeftButton);
        settle();
        QVERIFY(follower->document().isSyncPaused());
        QCOMPARE(bar->pauseButton()->text().remove(QLatin1Char('&')), QStringLiteral("Resume following"));
        QVERIFY(bar->label()->text().endsWith(QStringLiteral("(following paused)")));
        clickRow(driver, rowShowing(driver, QStringLiteral("Jones")));
        // Jones matches one card, so a count still at 2 shows that the earlier narrowing to Smith
        // and Blacksmith was kept.
        QCOMPARE(follower->cardsModel()->rowCount(), 2);
        QVERIFY(rowShowing(follower, QStringLiteral("Blacksmith")) >= 0);

        // Show all: every card again; the bar stays to say that following is paused.
        QTest::mouseClick(bar->showAllButton(), Qt::LeftButton);
        settle();
        QCOMPARE(follower->cardsModel()->rowCount(), 5);
        QVERIFY(bar->isVisible());
        // A child of a hidden widget is never visible, so this says something about the button
        // only because the bar was found visible first.
        QVERIFY(!bar->showAllButton()->isVisible());
        QCOMPARE(bar->label()->text(),
                 QStringLiteral("Following the selections in other registers by Name is paused."));

        // Resuming does not narrow by itself: the driver still has Jones selected, yet the bar
        // hides. The next click in the driver narrows the cards again.
        QTest::mouseClick(bar->pauseButton(), Qt::LeftButton);
        settle();
        QVERIFY(!bar->isVisible());
        clickRow(driver, rowShowing(driver, QStringLiteral("Smith")));
        QCOMPARE(follower->cardsModel()->rowCount(), 2);
        clickRow(driver, rowShowing(driver, QStringLiteral("Jones")));
        QCOMPARE(follower->cardsModel()->rowCount(), 1);
        QCOMPARE(bar->label()->text(),
                 QStringLiteral("Showing 1 card that matches the selection in Customers.register by Name"));
        QVERIFY(bar->showAllButton()->isVisible());

        // Emptying the key hides the bar with the narrowing.
        follower->document().setSyncKey(QString());
        settle();
        QVERIFY(!bar->isVisible());
        QCOMPARE(follower->cardsModel()->rowCount(), 5);
    }

    void settingTheKeyMarksTheWindowChangedAndUndoes()
    {
        DocumentWindow *window = openTestWindow(*m_controller, sampleDocument());
        settle();
        QVERIFY(!window->isWindowModified());
        window->runSyncKeyPanel();
        auto *sheet = qobject_cast<TitleFieldSheet *>(window->currentSheet());
        QVERIFY(sheet);
        sheet->titleField()->setFocus();
        // Selecting the old text makes the typed key replace it instead of being added to it.
        sheet->titleField()->lineEdit()->selectAll();
        QTest::keyClicks(sheet->titleField()->lineEdit(), QStringLiteral("City"));
        auto *buttons = sheet->findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        settle();
        QCOMPARE(window->document().syncKey(), std::optional<QString>(QStringLiteral("City")));
        QVERIFY(window->isWindowModified());
        QCOMPARE(window->action(DocumentWindow::Command::Undo)->text(),
                 QStringLiteral("Undo Change synchronization key"));

        window->action(DocumentWindow::Command::Undo)->trigger();
        settle();
        // No key and an empty key both count as undone.
        QVERIFY(!window->document().syncKey() || window->document().syncKey()->isEmpty());
        // Undoing the only change brings the document back to its clean state.
        QVERIFY(!window->isWindowModified());
        QCOMPARE(window->documentToolbar()->syncKeyField()->text(), QString());
        window->action(DocumentWindow::Command::Redo)->trigger();
        settle();
        QCOMPARE(window->documentToolbar()->syncKeyField()->text(), QStringLiteral("City"));
        QVERIFY(window->isWindowModified());
    }
};

QTEST_MAIN(SynchronizationTest)
#include "synchronization_test.moc"
