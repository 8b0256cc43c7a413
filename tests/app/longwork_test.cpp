// Long work behind a progress dialog: a cancelled import adds no card, a cancelled save
// leaves the old file as it was, and work that ends in time shows no dialog at all.
#include "windowfixture.h"

#include "applicationcontroller.h"
#include "documentwindow.h"
#include "longoperation.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace registers;
using namespace registers::test;

namespace {
// Holds every piece of work back until released, so that the test can cancel while it runs.
// Work that is not waited for after a cancel still runs on: the semaphore is shared with it,
// and the gate waits for the pool so that no worker outlives the test that started it.
class WorkGate
{
public:
    WorkGate()
    {
        LongOperation::setDelayMilliseconds(0);
        LongOperation::setAfterWorkHook([open = m_open] { open->acquire(); });
    }
    ~WorkGate()
    {
        LongOperation::setAfterWorkHook({});
        LongOperation::setDelayMilliseconds(500);
        // A test that failed before releasing must not leave its worker blocked.
        m_open->release(16);
        QThreadPool::globalInstance()->waitForDone();
    }
    void release() { m_open->release(); }

private:
    std::shared_ptr<QSemaphore> m_open = std::make_shared<QSemaphore>();
};

// Once the progress dialog shows, presses its Cancel and lets the work end.
void cancelWhenShown(WorkGate &gate, bool *seen)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &gate, seen] {
        auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        if (!progress || !progress->isVisible())
            return;
        *seen = true;
        // The user's way: the dialog's Cancel button.
        auto *button = progress->findChild<QPushButton *>();
        if (!button)
            return;
        button->click();
        gate.release();
        timer->deleteLater();
    });
    timer->start();
}
} // namespace

class LongWorkTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { isolateSettings(); }

private:
    std::unique_ptr<ApplicationController> m_controller;
    QTemporaryDir m_dir;

    DocumentWindow *openWindow(std::unique_ptr<RegisterDocument> doc)
    {
        return openTestWindow(*m_controller, std::move(doc));
    }

    QString writeText(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

private slots:
    void init() { m_controller = freshController(); }

    void cleanup() { closeTestWindows(m_controller); }

    void quickWorkShowsNoDialog()
    {
        int ran = 0;
        const LongOperation::Outcome outcome = LongOperation::run(nullptr, QStringLiteral("quick"), [&] { ++ran; });
        QCOMPARE(outcome, LongOperation::Outcome::Finished);
        QCOMPARE(ran, 1);
        QVERIFY(!LongOperation::isBusy());
        QVERIFY(!QApplication::activeModalWidget());
    }

    void cancelledImportAddsNothing()
    {
        const QString path = writeText(QStringLiteral("people.txt"), "Name\tCity\nAnna\tOslo\nBob\tRome\n");
        QVERIFY(!path.isEmpty());
        DocumentWindow *window = openWindow(sampleDocument());
        RegisterDocument &doc = window->document();
        {
            WorkGate gate;
            bool seen = false;
            cancelWhenShown(gate, &seen);
            window->importFiles({path});
            QVERIFY(seen);
        }
        window->finishEvent();
        QCOMPARE(doc.cardsRegister()->count(), 5);
        QVERIFY(!doc.undoManager().canUndo());
        QVERIFY(!window->isWindowModified());

        // Not cancelled, the same file adds its two cards in one step.
        {
            WorkGate gate;
            gate.release();
            window->importFiles({path});
        }
        window->finishEvent();
        QCOMPARE(doc.cardsRegister()->count(), 7);
        QCOMPARE(doc.undoManager().undoActionName(), QStringLiteral("Add card"));
    }

    void cancelledSaveKeepsTheOldFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("kept.register"));
        DocumentWindow *window = openWindow(sampleDocument());
        window->document().setFileName(path);
        QVERIFY(window->save());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        window->newCard();
        window->finishEvent();
        QVERIFY(window->isWindowModified());
        {
            WorkGate gate;
            bool seen = false;
            cancelWhenShown(gate, &seen);
            QVERIFY(!window->save());
            QVERIFY(seen);
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();
        // Still unsaved: closing would ask, and a later save writes the new card.
        QVERIFY(window->isWindowModified());
        QVERIFY(window->save());
        RegisterDocument reread;
        QVERIFY(reread.readFromFile(path));
        QCOMPARE(reread.cardsRegister()->count(), 6);
    }
};

QTEST_MAIN(LongWorkTest)
#include "longwork_test.moc"
