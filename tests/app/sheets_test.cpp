// The sheets of a document window as the user goes through them: the password sheet with its
// "Wrong password" alert, the storage choices of the save dialog with "Invalid password", the
// column title field sheet, the synchronization key sheet and the preferences window.
#include "windowfixture.h"

#include "applicationcontroller.h"
#include "cardstablemodel.h"
#include "documenttoolbar.h"
#include "documentwindow.h"
#include "newcolumndialog.h"
#include "passwordsheet.h"
#include "preferencesdialog.h"
#include "savedialog.h"
#include "saveoptionsview.h"
#include "titlefieldsheet.h"

#include "model/plistxml.h"
#include "views/settings.h"
#include "views/valueformats.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace registers;
using namespace registers::test;

namespace {
// A register file of the five sample cards, protected when a password is given.
bool writeSampleFile(const QString &path, const std::optional<QString> &password,
                     Register::Protection protection = Register::Protection::Strong)
{
    std::unique_ptr<RegisterDocument> doc = sampleDocument();
    doc->setPassword(password);
    // has_value() decides, not the text: a password that is set but empty still gives a
    // compressed, protected file, while std::nullopt gives a plain one. Both switches are set
    // before writeToFile(), which writes the document as it stands at that moment.
    doc->setShouldCompressWhenSaving(password.has_value());
    doc->setProtection(protection);
    return doc->writeToFile(path);
}

// Changes one bit of the stored card data of a register file.
bool damageCards(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The file is decoded as a property list, changed and encoded again, rather than patched in
    // place. So it stays well-formed XML, and the only difference a reader meets is in the card
    // bytes themselves.
    PlistValue top = PlistXml::read(file.readAll()).value;
    file.close();
    PlistDict dict = top.toDict();
    PlistDict storage = dict.value(QStringLiteral("cardsRegister")).toDict();
    QByteArray cards = storage.value(QStringLiteral("cards")).toData();
    if (cards.isEmpty())
        return false;
    // XOR with 0x04 flips one bit of the middle byte: with 100 bytes, index 50 changes, and a 0x41
    // there becomes 0x45. The length stays the same. The check for empty data above keeps the
    // index inside the array.
    cards[cards.size() / 2] = char(cards[cards.size() / 2] ^ 0x04);
    // cards is a local QByteArray, so the changed bytes have to be put back by hand: first into
    // the inner dictionary, then that one into the outer, which is what gets written below.
    storage.insert(QStringLiteral("cards"), PlistValue::data(cards));
    dict.insert(QStringLiteral("cardsRegister"), PlistValue::dict(std::move(storage)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // QFile::write() returns the number of bytes written or -1 on an error, so a result above zero
    // tells the caller that the damaged file has replaced the good one.
    return file.write(PlistXml::write(PlistValue::dict(std::move(dict)))) > 0;
}

// Presses a standard button through QAbstractButton::click(), so the dialog reacts as it does to
// the user; a disabled button ignores it. A failed check marks the test as failed and returns from
// this helper alone, as the QVERIFY macro is a plain return.
void clickButton(QDialog *dialog, QDialogButtonBox::StandardButton which)
{
    auto *box = dialog->findChild<QDialogButtonBox *>();
    QVERIFY(box && box->button(which));
    box->button(which)->click();
}

// Collects the entries in index order, so a comparison with an expected list checks the texts,
// their number and their order at once.
QStringList itemTexts(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}
} // namespace

// Each test opens a window through m_controller, asks it for currentSheet(), casts that to the
// expected sheet class and works the sheet's own fields and buttons. A cast that gives null means
// that no sheet, or a different one, is up. What follows a button press is checked on the
// document, the model or a file read back from disk.
class SheetsTest : public QObject
{
    Q_OBJECT

public:
    // Qt Test calls initMain() before it creates the application object, so the settings are
    // already isolated when the first code that could read them runs.
    static void initMain() { isolateSettings(); }

private:
    std::unique_ptr<ApplicationController> m_controller;
    // One folder serves the whole test object and is deleted with it. Files therefore outlive a
    // single test or data row, and a test that waits for a file to appear has to remove an older
    // one of the same name first.
    QTemporaryDir m_dir;

    // Hands the document over by move. From then on a test reaches it through window->document(),
    // since its own pointer is empty.
    DocumentWindow *openWindow(std::unique_ptr<RegisterDocument> doc)
    {
        return openTestWindow(*m_controller, std::move(doc));
    }

private slots:
    // Qt Test runs init() before each data row as well as before each test, so no row sees windows
    // or settings objects that an earlier one changed.
    void init()
    {
        m_controller = freshController();
        // The smallest key derivation cost: the sheets, not the cost, are under test here.
        Register::setSealCost({PasswordSeal::minimumMemory, 1});
    }

    // Runs after a failed test too. A QVERIFY that returns early with a sheet still open therefore
    // leaves no window behind for the next row.
    void cleanup() { closeTestWindows(m_controller); }

    // The rows give the password in the file, the text typed, whether the sheet is confirmed, and
    // the expected result. The loop makes four rows for each protection form, eight in all, and
    // the damaged file is added for the strong form.
    void passwordSheet_data()
    {
        QTest::addColumn<QString>("filePassword");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("compatible");
        QTest::addColumn<bool>("damaged");
        for (bool compatible : {false, true}) {
            // Becomes the front of the row name, so a failure reads for example "compatible: wrong
            // password" and tells both forms apart.
            const char *form = compatible ? "compatible: " : "strong: ";
            QTest::addRow("%sright password", form)
                << QStringLiteral("s3cret") << QStringLiteral("s3cret") << true << true << compatible << false;
            QTest::addRow("%sthe empty password is a password", form)
                << QStringLiteral("") << QString() << true << true << compatible << false;
            // The typed text differs from the real one only in the case of its first letter, so
            // the row also shows that passwords are case-sensitive.
            QTest::addRow("%swrong password", form)
                << QStringLiteral("s3cret") << QStringLiteral("S3cret") << true << false << compatible << false;
            // The right password is typed here on purpose of the check: if the window closes all
            // the same, dismissing the sheet is the cause and not the text in it.
            QTest::addRow("%ssheet dismissed", form)
                << QStringLiteral("s3cret") << QStringLiteral("s3cret") << false << false << compatible << false;
        }
        // The password is right and yet opens is false. This row keeps a damaged file apart from a
        // wrong password, which must lead to different alerts.
        QTest::newRow("strong: changed data, right password")
            << QStringLiteral("s3cret") << QStringLiteral("s3cret") << true << false << false << true;
    }

    // Four outcomes share this function. The dismissed sheet, the damaged file and the opened file
    // each return early; what remains below them is the wrong password. A new outcome needs its
    // own branch with a return before that last part.
    void passwordSheet()
    {
        QFETCH(QString, filePassword);
        QFETCH(QString, typed);
        QFETCH(bool, confirmed);
        QFETCH(bool, opens);
        QFETCH(bool, compatible);
        QFETCH(bool, damaged);
        const QString path = m_dir.filePath(QStringLiteral("protected.register"));
        QVERIFY(writeSampleFile(path, filePassword,
                                compatible ? Register::Protection::Compatible : Register::Protection::Strong));
        // The file is changed after it was written and before the window opens it, so the window
        // never sees the intact version.
        if (damaged)
            QVERIFY(damageCards(path));

        // QPointer turns null by itself when the window is deleted. Two of the outcomes end with
        // the window gone, and a plain pointer would dangle there instead of showing it.
        QPointer<DocumentWindow> window = m_controller->openFile(path);
        QVERIFY(window);
        // Fetched without waiting: the password sheet has to be up already when openFile()
        // returns.
        auto *sheet = qobject_cast<PasswordSheet *>(window->currentSheet());
        QVERIFY(sheet);
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->passwordField()->echoMode(), QLineEdit::Password);
        // While the sheet is up the window shows an empty register.
        QCOMPARE(window->cardsModel()->rowCount(), 0);
        QCOMPARE(window->cardsModel()->columnCount(), 3);

        sheet->passwordField()->setText(typed);
        if (!confirmed) {
            sheet->reject();
            // The macro keeps running the event loop until the condition holds or its time runs
            // out, which gives a deletion that is queued in the event loop the chance to happen.
            QTRY_VERIFY(window.isNull());
            return;
        }
        clickButton(sheet, QDialogButtonBox::Ok);
        if (damaged) {
            // Not the wrong password alert: the file is damaged, the window stays without cards
            // and does not save over it.
            QMessageBox *alert = nullptr;
            // The assignment inside the condition is repeated at each poll, so alert points to the
            // box as soon as the cast succeeds and can be used below. On a timeout the macro
            // returns from the test.
            QTRY_VERIFY((alert = qobject_cast<QMessageBox *>(window->currentSheet())));
            QCOMPARE(alert->objectName(), QStringLiteral("readProblemAlert"));
            QVERIFY2(alert->informativeText().contains(QStringLiteral("damaged")),
                     qPrintable(alert->informativeText()));
            alert->buttons().first()->click();
            // Answering this alert removes only the alert. With a wrong password, further down,
            // the same click makes the window go as well.
            QTRY_VERIFY(!window->currentSheet());
            QVERIFY(!window.isNull());
            QCOMPARE(window->cardsModel()->rowCount(), 0);
            QString error;
            QVERIFY(!window->document().canWriteTo(path, &error));
            return;
        }
        if (opens) {
            // Waits for the five sample cards, which replace the empty register once the password
            // has been accepted.
            QTRY_COMPARE(window->cardsModel()->rowCount(), 5);
            QCOMPARE(window->document().password(), std::optional<QString>(typed));
            QVERIFY(!window->currentSheet());
            // An empty text is left out because every string contains the empty one, and the check
            // could not hold.
            QVERIFY(typed.isEmpty() || !window->windowTitle().contains(typed));
            // Later saves keep the protection: the save dialog offers it, fields filled.
            window->saveAs();
            // A protected document gets the options view even though this test never calls
            // setShowSaveOptions(true), which the tests that start from a plain document do before
            // saveAs().
            auto *dialog = qobject_cast<SaveDialog *>(window->currentSheet());
            QVERIFY(dialog && dialog->options());
            // The positions in the pop-up are 0 XML text, 1 compressed, 2 protected and 3
            // protected in the compatible form. The dialog has to stand on the form the file was
            // read in.
            QCOMPARE(dialog->options()->saveOptionsPopup()->currentIndex(), compatible ? 3 : 2);
            QCOMPARE(dialog->options()->savePasswordField()->text(), typed);
            QCOMPARE(dialog->options()->savePasswordConfirmationField()->text(), typed);
            dialog->reject();
            return;
        }
        QMessageBox *alert = nullptr;
        QTRY_VERIFY((alert = qobject_cast<QMessageBox *>(window->currentSheet())));
        QCOMPARE(alert->windowTitle(), QStringLiteral("Wrong password"));
        QCOMPARE(alert->informativeText(),
                 QStringLiteral("Could not read the data. The password you entered probably didn't match the one "
                                "the document was saved with."));
        // One button that says Close leaves the user no way to type again, and the check on the
        // button count guards that.
        QCOMPARE(alert->buttons().size(), 1);
        QCOMPARE(alert->buttons().first()->text(), QStringLiteral("Close"));
        // There is no second attempt: the window closes once the alert is answered.
        QVERIFY(!window.isNull());
        alert->buttons().first()->click();
        QTRY_VERIFY(window.isNull());
    }

    // Three passes over one window: a look at the options view, a save with differing passwords,
    // and a save with equal ones. The order matters, because the second pass checks that the
    // document has neither a password nor a file name, and the third gives it both.
    void saveOptionsWithAConfirmationThatDoesNotMatch()
    {
        // The preference is off in a fresh controller and the sample document has no password, so
        // without this line the dialog could come up without the options view.
        m_controller->settings().setShowSaveOptions(true);
        const QString path = m_dir.filePath(QStringLiteral("chosen.register"));
        // The folder is shared by all tests. With an older file in place, the check that nothing
        // was written would fail and the later wait for the file would end at once. Removing a
        // file that is not there does no harm.
        QFile::remove(path);
        DocumentWindow *window = openWindow(sampleDocument());

        // Opens the save dialog, fills it in and returns it without accepting, so that the caller
        // decides when to save. It reports failure as nullptr, since QVERIFY contains a plain
        // return and cannot stand in a lambda that returns a pointer; each caller checks the
        // result.
        const auto beginSave = [&](const QString &password, const QString &confirmation) -> SaveDialog * {
            window->saveAs();
            auto *dialog = qobject_cast<SaveDialog *>(window->currentSheet());
            if (!dialog || !dialog->options())
                return nullptr;
            SaveOptionsView *options = dialog->options();
            options->saveOptionsPopup()->setCurrentIndex(2);
            options->savePasswordField()->setText(password);
            options->savePasswordConfirmationField()->setText(confirmation);
            dialog->selectFile(path);
            return dialog;
        };

        // The view as it opens for a plain register, and what the choice changes.
        window->saveAs();
        auto *dialog = qobject_cast<SaveDialog *>(window->currentSheet());
        QVERIFY(dialog && dialog->options());
        SaveOptionsView *options = dialog->options();
        QCOMPARE(
            itemTexts(options->saveOptionsPopup()),
            (QStringList{QStringLiteral("XML text (default)"), QStringLiteral("Compressed binary"),
                         QStringLiteral("Password protected"), QStringLiteral("Password protected (compatible)")}));
        QCOMPARE(options->saveOptionsPopup()->currentIndex(), 0);
        QCOMPARE(options->savePasswordTitleField()->text(), QStringLiteral("Password:"));
        QCOMPARE(options->savePasswordConfirmationTitleField()->text(), QStringLiteral("confirm:"));
        QVERIFY(!options->savePasswordField()->isEnabled());
        QVERIFY(options->saveInfoField()->text().isEmpty());
        options->saveOptionsPopup()->setCurrentIndex(2);
        QVERIFY(options->savePasswordField()->isEnabled());
        QVERIFY(options->saveInfoField()->text().startsWith(QStringLiteral("If you set a password")));
        // The text has to survive a change to "Compressed binary", where the fields are disabled,
        // and the way back to the protected choice.
        options->savePasswordField()->setText(QStringLiteral("kept"));
        options->saveOptionsPopup()->setCurrentIndex(1);
        QVERIFY(!options->savePasswordConfirmationField()->isEnabled());
        QVERIFY(options->saveInfoField()->text().startsWith(QStringLiteral("Compression makes")));
        options->saveOptionsPopup()->setCurrentIndex(2);
        QCOMPARE(options->savePasswordField()->text(), QStringLiteral("kept"));
        dialog->reject();
        // The next saveAs() is followed by a look at currentSheet(), so the old dialog must be
        // gone first.
        QTRY_VERIFY(!window->currentSheet());

        // Password and confirmation differ: the alert, nothing written, nothing changed.
        dialog = beginSave(QStringLiteral("abc"), QStringLiteral("abC"));
        QVERIFY(dialog);
        // Called through QDialog, where accept() is public. The call is virtual, so the dialog's
        // most derived version runs all the same.
        static_cast<QDialog *>(dialog)->accept();
        QMessageBox *alert = nullptr;
        QTRY_VERIFY((alert = qobject_cast<QMessageBox *>(window->currentSheet())));
        QCOMPARE(alert->windowTitle(), QStringLiteral("Invalid password"));
        // Compared character for character, the space at the end included, so a change to the
        // message in the application has to be made here too.
        QCOMPARE(alert->informativeText(),
                 QStringLiteral("Document was not saved sinse password and password confirmation did not match. "));
        QCOMPARE(alert->buttons().size(), 1);
        QCOMPARE(alert->buttons().first()->text(), QStringLiteral("Cancel"));
        QVERIFY(!QFile::exists(path));
        // The dialog had asked for a password and for the protected form. Password, compression
        // flag and file name together show that none of its choices reached the document.
        QVERIFY(!window->document().password());
        QVERIFY(!window->document().shouldCompressWhenSaving());
        QVERIFY(window->document().fileName().isEmpty());
        alert->buttons().first()->click();
        QTRY_VERIFY(!window->currentSheet());

        // The same texts twice: the file is written protected with that password.
        dialog = beginSave(QStringLiteral("abc"), QStringLiteral("abc"));
        QVERIFY(dialog);
        static_cast<QDialog *>(dialog)->accept();
        QTRY_VERIFY(QFile::exists(path));
        QCOMPARE(window->document().fileName(), path);
        QVERIFY(!window->isWindowModified());
        // A second document reads the result from disk, so the checks see what was written and not
        // what the first one holds in memory. Reading succeeds without a password; the cards stay
        // closed until openProtectedCards() gets the right one, and a wrong attempt before it does
        // not spoil that.
        RegisterDocument reread;
        QVERIFY(reread.readFromFile(path));
        QVERIFY(reread.hasProtectedCards());
        QVERIFY(!reread.openProtectedCards(QStringLiteral("abC")));
        QVERIFY(reread.openProtectedCards(QStringLiteral("abc")));
        QCOMPARE(reread.cardsRegister()->count(), 5);
        // The password is not kept in the settings.
        m_controller->store().sync();
        QFile stored(m_controller->store().fileName());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QVERIFY(!stored.readAll().contains("abc"));
    }

    // Both protected choices picked with the keyboard in the real pop-up, the password typed into
    // the fields: the file is written in the chosen form and opens with that password.
    void saveOptionsChooseTheProtectedForm_data()
    {
        // The number of presses equals the index of the entry, because the pop-up starts at 0: two
        // presses go 0, 1, 2 and three reach 3.
        QTest::addColumn<int>("downPresses");
        QTest::addColumn<bool>("compatible");
        QTest::newRow("Password protected") << 2 << false;
        QTest::newRow("Password protected (compatible)") << 3 << true;
    }

    void saveOptionsChooseTheProtectedForm()
    {
        QFETCH(int, downPresses);
        QFETCH(bool, compatible);
        m_controller->settings().setShowSaveOptions(true);
        const QString path = m_dir.filePath(QStringLiteral("form.register"));
        QFile::remove(path);
        DocumentWindow *window = openWindow(sampleDocument());
        window->saveAs();
        auto *dialog = qobject_cast<SaveDialog *>(window->currentSheet());
        QVERIFY(dialog && dialog->options());
        SaveOptionsView *options = dialog->options();
        QComboBox *popup = options->saveOptionsPopup();
        QCOMPARE(popup->currentIndex(), 0);
        // The keys go to the pop-up as they would from the keyboard, so its handling of them and
        // everything that hangs on a changed choice take part, which setCurrentIndex() alone would
        // not show.
        popup->setFocus();
        for (int i = 0; i < downPresses; ++i)
            QTest::keyClick(popup, Qt::Key_Down);
        QCOMPARE(popup->currentText(),
                 compatible ? QStringLiteral("Password protected (compatible)") : QStringLiteral("Password protected"));
        QVERIFY(options->savePasswordField()->isEnabled());
        // The info text has one line on passwords in general and one on the chosen form. Splitting
        // at the line break lets the count catch a missing or an extra line.
        const QStringList info = options->saveInfoField()->text().split(QLatin1Char('\n'));
        QCOMPARE(info.size(), 2);
        QVERIFY(info.at(0).startsWith(QStringLiteral("If you set a password")));
        QVERIFY(info.at(1).startsWith(compatible ? QStringLiteral("The form that other programs open")
                                                 : QStringLiteral("Strong protection")));
        QTest::keyClicks(options->savePasswordField(), QStringLiteral("typed pw"));
        QTest::keyClicks(options->savePasswordConfirmationField(), QStringLiteral("typed pw"));
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept();
        QTRY_VERIFY(QFile::exists(path));
        // The file can exist before the window has finished the save, so the unmodified state is
        // waited for separately.
        QTRY_VERIFY(!window->isWindowModified());

        RegisterDocument reread;
        QVERIFY(reread.readFromFile(path));
        QVERIFY(reread.hasProtectedCards());
        QCOMPARE(reread.protection(), compatible ? Register::Protection::Compatible : Register::Protection::Strong);
        QVERIFY(reread.openProtectedCards(QStringLiteral("typed pw")));
        QCOMPARE(reread.cardsRegister()->count(), 5);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw bytes are searched for the key name: the strong form has to contain it and the
        // compatible form must not. This checks the form on disk independently of what
        // protection() reports.
        QCOMPARE(file.readAll().contains("encryptionSalt"), !compatible);
    }

    void aSaveAsThatFailsLeavesTheStorageAsItWas_data()
    {
        // form is the index in the pop-up of the save dialog: 3 compatible, 2 strong, 0 XML text.
        // Each row asks for something other than the strong form with "s3cret" that the file has.
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("typed");
        // The compatible form stayed: the next save wrote the weaker form over the strong file.
        QTest::newRow("compatible form, same password") << 3 << QStringLiteral("s3cret");
        QTest::newRow("strong form, new password") << 2 << QStringLiteral("n3w");
        QTest::newRow("plain") << 0 << QString();
    }

    // A strong file is opened, a save under another name fails, and then the file is saved in its
    // own place. Whatever the failed dialog had asked for, the reread file must have its first
    // form and password.
    void aSaveAsThatFailsLeavesTheStorageAsItWas()
    {
        QFETCH(int, form);
        QFETCH(QString, typed);
        m_controller->settings().setShowSaveOptions(true);
        const QString path = m_dir.filePath(QStringLiteral("kept.register"));
        QVERIFY(writeSampleFile(path, QStringLiteral("s3cret")));
        QPointer<DocumentWindow> window = m_controller->openFile(path);
        QVERIFY(window);
        auto *sheet = qobject_cast<PasswordSheet *>(window->currentSheet());
        QVERIFY(sheet);
        sheet->passwordField()->setText(QStringLiteral("s3cret"));
        clickButton(sheet, QDialogButtonBox::Ok);
        QTRY_COMPARE(window->cardsModel()->rowCount(), 5);

        window->saveAs();
        auto *dialog = qobject_cast<SaveDialog *>(window->currentSheet());
        QVERIFY(dialog && dialog->options());
        dialog->options()->saveOptionsPopup()->setCurrentIndex(form);
        dialog->options()->savePasswordField()->setText(typed);
        dialog->options()->savePasswordConfirmationField()->setText(typed);
        // A folder that is not there: the save fails and says so.
        dialog->selectFile(m_dir.filePath(QStringLiteral("no such folder/copy.register")));
        QString alerted;
        // The alert is expected to hold up accept() in an event loop of its own, so its answer is
        // queued beforehand. The timer fires when that loop starts, copies the text and presses
        // the button. If no message box is active then, alerted stays empty and the wait below
        // fails.
        QTimer::singleShot(0, this, [&alerted] {
            if (auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                alerted = alert->text();
                alert->buttons().first()->click();
            }
        });
        static_cast<QDialog *>(dialog)->accept();
        QTRY_VERIFY(alerted.contains(QStringLiteral("could not be saved")));
        QCOMPARE(window->document().fileName(), path);

        // The next save of the own file writes the form and the password the file had.
        CardPtr first = window->document().cardsRegister()->cards().first();
        // The new value marks the file as written by this very save. Without it, a save that wrote
        // nothing would pass, as the old file on disk already has the expected form and password.
        window->document().setValue(PlistValue::text(QStringLiteral("Paris")), QStringLiteral("City"), first);
        window->finishEvent();
        QVERIFY(window->save());
        RegisterDocument reread;
        QVERIFY(reread.readFromFile(path));
        QVERIFY(reread.hasProtectedCards());
        QCOMPARE(reread.protection(), Register::Protection::Strong);
        QVERIFY(reread.openProtectedCards(QStringLiteral("s3cret")));
        QCOMPARE(reread.cardsRegister()->cards().first()->stringForKey(QStringLiteral("City")),
                 QStringLiteral("Paris"));
    }

    void columnSheet_data()
    {
        // format is both the position in the pop-up and the number that formatInColumn() returns.
        // The last row shows that a column may use a key which another column already has.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("typedKey");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("expectedKey");
        QTest::newRow("key taken from the title")
            << QStringLiteral("Joined") << QString() << 5 << QStringLiteral("Joined");
        QTest::newRow("a typed key is kept")
            << QStringLiteral("Price") << QStringLiteral("price_eur") << 3 << QStringLiteral("price_eur");
        QTest::newRow("the key of an existing column")
            << QStringLiteral("Town") << QStringLiteral("City") << 0 << QStringLiteral("City");
    }

    void columnSheet()
    {
        QFETCH(QString, title);
        QFETCH(QString, typedKey);
        QFETCH(int, format);
        QFETCH(QString, expectedKey);
        DocumentWindow *window = openWindow(sampleDocument());
        RegisterDocument &doc = window->document();

        window->newColumn();
        auto *sheet = qobject_cast<NewColumnDialog *>(window->currentSheet());
        QVERIFY(sheet);
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        // Nine samples in the order of the kinds, each printed with the user's settings.
        QCOMPARE(sheet->formatPopup()->count(), 9);
        QCOMPARE(sheet->formatPopup()->itemText(0), QStringLiteral("Text"));
        QCOMPARE(sheet->formatPopup()->itemText(1), QStringLiteral("1234"));
        QCOMPARE(sheet->formatPopup()->itemText(2), QStringLiteral("1234.12"));
        QCOMPARE(sheet->formatPopup()->itemText(3), QStringLiteral("$1,234.12"));
        for (int i = 0; i < 9; ++i)
            QCOMPARE(sheet->formatPopup()->itemData(i).toInt(), i);
        QCOMPARE(itemTexts(sheet->keyBox()), doc.usedKeys());

        // The key goes in before the title, so the row with a typed key shows that a later title
        // does not overwrite it. Where typedKey is empty the box is left alone, and the key has to
        // follow the title.
        if (!typedKey.isEmpty())
            sheet->keyBox()->setEditText(typedKey);
        sheet->titleBox()->setEditText(title);
        sheet->formatPopup()->setCurrentIndex(format);
        clickButton(sheet, QDialogButtonBox::Ok);
        QTRY_VERIFY(!window->currentSheet());

        // The sample document brings three columns and the new one is appended, so it is the last
        // in the list and has section 3 in the header below.
        QCOMPARE(doc.columns().size(), 4);
        const ColumnPtr column = doc.columns().last();
        QCOMPARE(column->identifier(), expectedKey);
        QCOMPARE(column->title(), title);
        QCOMPARE(ValueFormats::formatInColumn(*column), format);
        QCOMPARE(doc.undoManager().undoActionName(), QStringLiteral("Show column"));
        QCOMPARE(window->cardsModel()->headerData(3, Qt::Horizontal).toString(), title);

        // Cancel makes nothing and records nothing.
        doc.undoManager().removeAllActions();
        window->newColumn();
        sheet = qobject_cast<NewColumnDialog *>(window->currentSheet());
        QVERIFY(sheet);
        // A second sheet starts blank and does not remember the title of the column made before.
        QCOMPARE(sheet->titleBox()->currentText(), QString());
        sheet->titleBox()->setEditText(QStringLiteral("Ignored"));
        clickButton(sheet, QDialogButtonBox::Cancel);
        QTRY_VERIFY(!window->currentSheet());
        window->finishEvent();
        QCOMPARE(doc.columns().size(), 4);
        QVERIFY(!doc.undoManager().canUndo());
    }

    void syncKeySheet()
    {
        DocumentWindow *window = openWindow(sampleDocument());
        RegisterDocument &doc = window->document();
        // Returns nullptr when another sheet, or none, is up; the caller checks that after each
        // call. The results below are compared without waiting, so the key must be stored by the
        // time the button click returns.
        const auto open = [&]() -> TitleFieldSheet * {
            window->runSyncKeyPanel();
            return qobject_cast<TitleFieldSheet *>(window->currentSheet());
        };

        TitleFieldSheet *sheet = open();
        QVERIFY(sheet);
        QCOMPARE(sheet->titleFieldTitle()->text(), QStringLiteral("Property name:"));
        QCOMPARE(itemTexts(sheet->titleField()), doc.usedKeys());
        QCOMPARE(sheet->text(), QString());
        sheet->titleField()->setEditText(QStringLiteral("City"));
        clickButton(sheet, QDialogButtonBox::Ok);
        QCOMPARE(doc.syncKey(), std::optional<QString>(QStringLiteral("City")));
        QCOMPARE(window->documentToolbar()->syncKeyField()->text(), QStringLiteral("City"));

        // The sheet opens with the current key; Cancel keeps it, an empty text switches it off.
        sheet = open();
        QVERIFY(sheet);
        QCOMPARE(sheet->text(), QStringLiteral("City"));
        sheet->titleField()->setEditText(QStringLiteral("Name"));
        clickButton(sheet, QDialogButtonBox::Cancel);
        QCOMPARE(doc.syncKey(), std::optional<QString>(QStringLiteral("City")));
        sheet = open();
        QVERIFY(sheet);
        sheet->titleField()->setEditText(QString());
        clickButton(sheet, QDialogButtonBox::Ok);
        // Switched off may mean no value or an empty text, and both are accepted.
        QVERIFY(!doc.syncKey() || doc.syncKey()->isEmpty());
    }

    void preferencesStoreAtOnceAndGoBackToTheDefault()
    {
        m_controller->showPreferences();
        PreferencesDialog *preferences = nullptr;
        // The dialog is looked up among the top-level widgets of the application, since it belongs
        // to no document window and currentSheet() cannot give it.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<PreferencesDialog *>(w))
                preferences = p;
        QVERIFY(preferences && preferences->isVisible());
        Settings &settings = m_controller->settings();

        QVERIFY(!preferences->showSaveOptionsSwitch()->isChecked());
        preferences->showSaveOptionsSwitch()->click();
        QVERIFY(settings.showSaveOptions());

        const QString key = InternationalSettings::decimalSeparatorKey();
        const QString fallback = settings.defaults().value(key);
        // Picks a separator that is sure to differ from the default: a default of "," gives ".",
        // anything else gives ",". The test thus holds under different system locales.
        const QString other = fallback == QStringLiteral(",") ? QStringLiteral(".") : QStringLiteral(",");
        QCOMPARE(preferences->field(key)->text(), fallback);
        QVERIFY(!preferences->defaultButton(key)->isEnabled());
        QSignalSpy changed(preferences, &PreferencesDialog::internationalSettingsChanged);
        preferences->field(key)->setText(other);
        // setText() does not emit editingFinished(), which a line edit sends on Return or when it
        // loses the focus. It is emitted by hand so that the dialog stores the value.
        emit preferences->field(key)->editingFinished();
        QCOMPARE(settings.internationalValue(key), other);
        QCOMPARE(changed.count(), 1);
        QVERIFY(preferences->defaultButton(key)->isEnabled());
        QVERIFY(preferences->sample(key)->text().contains(other));
        // The column sheet prints its samples with the new separator.
        QVERIFY(NewColumnDialog::formatSamples(settings.international()).at(2).contains(other));

        preferences->defaultButton(key)->click();
        QCOMPARE(settings.internationalValue(key), fallback);
        QCOMPARE(preferences->field(key)->text(), fallback);
        QVERIFY(!preferences->defaultButton(key)->isEnabled());
        // The spy counts on from the change above: one signal for the new value and one for the
        // way back, so neither step may signal twice.
        QCOMPARE(changed.count(), 2);
    }
};

// Supplies main() with a QApplication. The .moc file has to be included after it because the class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(SheetsTest)
#include "sheets_test.moc"
