// Two windows following each other's selection, driven through the real table.
#include "windowfixture.h"

#include "applicationcontroller.h"
#include "cardstablemodel.h"
#include "cardstableview.h"
#include "documentwindow.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace registers;
using namespace registers::test;

class SynchronizationTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { isolateSettings(); }

private:
    std::unique_ptr<ApplicationController> m_controller;

    static void settle() { QTest::qWait(20); }

    static int rowShowing(DocumentWindow *window, const QString &text)
    {
        const CardsTableModel *model = window->cardsModel();
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->index(r, 0).data().toString() == text)
                return r;
        }
        return -1;
    }

    static void clickRow(DocumentWindow *window, int row)
    {
        CardsTableView *table = window->cardsTable();
        const QPoint at = table->visualRect(window->cardsModel()->index(row, 0)).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        settle();
    }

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
            bytes.replace("<string></string>", "<string/>");
            QVERIFY(bytes.contains("<string/>"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        DocumentWindow *driver = m_controller->openFile(path);
        QVERIFY(driver);
        auto followerDoc = sampleDocument();
        followerDoc->setSyncKey(QStringLiteral("Name"));
        DocumentWindow *follower = openTestWindow(*m_controller, std::move(followerDoc));
        settle();
        QCOMPARE(follower->cardsModel()->rowCount(), 5);

        const int smithRow = rowShowing(driver, QStringLiteral("Smith"));
        const int emptyRow = rowShowing(driver, QString());
        QVERIFY(smithRow >= 0 && emptyRow >= 0);
        clickRow(driver, smithRow);
        QCOMPARE(follower->cardsModel()->rowCount(), 2); // Smith and Blacksmith

        clickRow(driver, emptyRow);
        QCOMPARE(follower->document().visibleCards().size(), 0);
        QCOMPARE(follower->cardsModel()->rowCount(), 0);
    }
};

QTEST_MAIN(SynchronizationTest)
#include "synchronization_test.moc"
