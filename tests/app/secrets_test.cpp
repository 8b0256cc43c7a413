// A password typed into the password sheet is gone from the process once its window has
// closed: neither the text (UTF-16, UTF-8) nor the key made from it is left, for a wrong
// attempt or for the right one; and while it is held the process makes no core dump.
#include "windowfixture.h"

#include "../core/memoryscan.h"

#include "applicationcontroller.h"
#include "cardstablemodel.h"
#include "documentwindow.h"
#include "passwordsheet.h"
#include "savedialog.h"
#include "saveoptionsview.h"

#include "views/settings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/prctl.h>

using namespace registers;
using namespace registers::test;

namespace {
bool isDumpable()
{
    return ::prctl(PR_GET_DUMPABLE) == 1;
}

// The forms of the password still found in memory.
QStringList tracesLeft(const MaskedPassword &password)
{
    QStringList left;
    // The first half too: a field whose text grows by moving leaves shorter copies behind.
    const std::pair<const char *, MaskedBytes> forms[] = {
        {"UTF-16", password.utf16()},
        {"first half in UTF-16", password.utf16(password.length() / 2)},
        {"UTF-8", password.utf8()},
        {"MD5 key", password.md5Key()}};
    for (const auto &[name, bytes] : forms) {
        if (countInMemory(bytes) != 0)
            left.append(QString::fromLatin1(name));
    }
    return left;
}

// Types the password key by key, as the user does.
void typeInto(QLineEdit *field, const MaskedPassword &password)
{
    QString clear = password.reveal();
    // Key events with their text, since not every character has a key of its own.
    for (const QChar c : std::as_const(clear))
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    burn(clear);
}

// Types the password into the sheet's field and presses OK.
void typeIntoSheet(PasswordSheet *sheet, const MaskedPassword &password)
{
    typeInto(sheet->passwordField(), password);
    auto *box = sheet->findChild<QDialogButtonBox *>();
    QVERIFY(box && box->button(QDialogButtonBox::Ok));
    QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
}
} // namespace

class SecretsTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { isolateSettings(); }

private slots:
    void aTypedPasswordLeavesNoTraceOnceTheWindowHasClosed()
    {
        auto controller = freshController();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("protected.register"));
        // Long enough that its buffers are not soon handed out again by the allocator.
        const MaskedPassword right(200);
        const MaskedPassword wrong(200);
        {
            std::unique_ptr<RegisterDocument> doc = sampleDocument();
            QString clear = right.reveal();
            doc->setPassword(clear);
            doc->setShouldCompressWhenSaving(true);
            QVERIFY(doc->writeToFile(path));
            doc->setPassword(std::nullopt);
            burn(clear);
        }
        QVERIFY(isDumpable());

        // A wrong attempt: the alert, then the window closes.
        QPointer<DocumentWindow> window = controller->openFile(path);
        QVERIFY(window);
        auto *sheet = qobject_cast<PasswordSheet *>(window->currentSheet());
        QVERIFY(sheet);
        // What is typed into the sheet is a secret already.
        QVERIFY(!isDumpable());
        typeIntoSheet(sheet, wrong);
        QMessageBox *alert = nullptr;
        QTRY_VERIFY((alert = qobject_cast<QMessageBox *>(window->currentSheet())));
        QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
        QTRY_VERIFY(window.isNull());

        // The right one: the cards, then the window is closed by the user.
        window = controller->openFile(path);
        QVERIFY(window);
        sheet = qobject_cast<PasswordSheet *>(window->currentSheet());
        QVERIFY(sheet);
        QPointer<QLineEdit> field = sheet->passwordField();
        typeIntoSheet(sheet, right);
        QTRY_COMPARE(window->cardsModel()->rowCount(), 5);
        QVERIFY(!isDumpable());
        // The sheet's field is emptied as soon as the password has been taken from it.
        QVERIFY(field.isNull() || field->text().isEmpty());
        window->close();
        QTRY_VERIFY(window.isNull());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(isDumpable());
        QCOMPARE(tracesLeft(wrong), QStringList());
        QCOMPARE(tracesLeft(right), QStringList());
        closeTestWindows(controller);
    }

    void aPasswordReplacedInTheSaveDialogLeavesNoTrace()
    {
        auto controller = freshController();
        controller->settings().setShowSaveOptions(true);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("saved.register"));
        const MaskedPassword before(200);
        const MaskedPassword after(200);
        std::unique_ptr<RegisterDocument> doc = sampleDocument();
        {
            QString clear = before.reveal();
            doc->setPassword(clear);
            burn(clear);
        }
        QPointer<DocumentWindow> window = openTestWindow(*controller, std::move(doc));

        // The fields come filled with the document's password; the user types a new one over it.
        window->saveAs();
        auto *dialog = qobject_cast<SaveDialog *>(window->currentSheet());
        QVERIFY(dialog && dialog->options());
        SaveOptionsView *options = dialog->options();
        QCOMPARE(options->saveOptionsPopup()->currentIndex(), 2);
        for (QLineEdit *field : {options->savePasswordField(), options->savePasswordConfirmationField()}) {
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            typeInto(field, after);
        }
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept();
        QTRY_VERIFY(QFile::exists(path));
        QTRY_VERIFY(!window->currentSheet());
        window->close();
        QTRY_VERIFY(window.isNull());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(isDumpable());
        QCOMPARE(tracesLeft(before), QStringList());
        QCOMPARE(tracesLeft(after), QStringList());
        // The file has the new password.
        RegisterDocument reread;
        QVERIFY(reread.readFromFile(path));
        QString clear = after.reveal();
        QVERIFY(reread.openProtectedCards(clear));
        reread.setPassword(std::nullopt);
        burn(clear);
        closeTestWindows(controller);
    }
};

QTEST_MAIN(SecretsTest)
#include "secrets_test.moc"
