// Recovery copies of unsaved documents and the backup of the replaced version, through the
// application: the controller, its windows, the offer after a killed process, the preferences.
#include "windowfixture.h"

#include "passwordsheet.h"
#include "preferencesdialog.h"
#include "recoverydialog.h"
#include "recoveryservice.h"
#include "savedialog.h"
#include "saveoptionsview.h"

#include "model/recoverystore.h"
#include "views/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <sys/stat.h>

using namespace registers;
using namespace registers::test;

namespace {

// The marker the tests add to a document and look for later, both among its cards and in the raw
// bytes of a copy.
const QString kAddedName = QStringLiteral("Zanzibar Recovered");

// A file that cannot be opened gives an empty array, the same as an empty file, so a caller that
// searches the bytes has to rule out emptiness first.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

mode_t modeOf(const QString &path)
{
    // Zero-initialised, so that a path stat cannot find yields mode 0 and fails the comparison
    // with 0600 or 0700 instead of reading leftover stack bytes.
    struct stat st
    {
    };
    ::stat(QFile::encodeName(path).constData(), &st);
    // The mask drops the file type bits: a regular file with st_mode 0100600 gives 0600, a folder
    // with 040700 gives 0700.
    return st.st_mode & 07777;
}

// A register file with the sample cards, written by the core.
QString writeSample(const QString &folder, const QString &name, const std::optional<QString> &password = {})
{
    auto doc = sampleDocument();
    if (password)
        doc->setPassword(password);
    const QString path = folder + QLatin1Char('/') + name;
    QString error;
    // A failed write only warns and the path is returned all the same; the calling test then fails
    // where it opens or reads the file.
    if (!doc->writeToFile(path, &error))
        qWarning("cannot write %s: %s", qPrintable(path), qPrintable(error));
    return path;
}

// One undoable edit, as the table's New Card makes it.
void addNamedCard(RegisterDocument &doc, const QString &name)
{
    // The name is set before the card joins the document, so the card arrives complete and the
    // value is no edit of its own.
    CardPtr card = RegisterCard::create();
    card->setValue(PlistValue::text(name), QStringLiteral("Name"));
    doc.addCard(card);
    doc.finishEvent();
}

// Compares whole names, case included, and looks only at the cards the document shows at the
// moment.
bool hasCardNamed(RegisterDocument &doc, const QString &name)
{
    for (const CardPtr &card : doc.visibleCards())
        if (card->value(QStringLiteral("Name")).toText() == name)
            return true;
    return false;
}

// The child of the crash test: opens the file in a controller of its own, edits it, waits for
// the recovery copy and says so; then it runs until it is killed.
int runChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    ApplicationController controller;
    controller.recovery().setIdleDelay(50);
    DocumentWindow *window = controller.openFile(QString::fromLocal8Bit(argv[2]));
    // Leaving here without the ready line ends the parent's reading loop, and its check for READY
    // then fails.
    if (!window)
        return 3;
    // Connected before the edit, so the first copy cannot be reported unheard.
    QObject::connect(&controller.recovery(), &RecoveryService::copyWritten, [] {
        fputs("READY\n", stdout);
        // Standard output is a pipe here and therefore buffered in full; without the flush the
        // line would stay in this process and the parent would wait in vain.
        fflush(stdout);
    });
    addNamedCard(window->document(), kAddedName);
    // The copy is written only after an idle delay, so the event loop has to run for it to come at
    // all.
    return QApplication::exec();
}

// Answers the offer at the next start with its Recover button.
void recoverWhenOffered()
{
    // Must be called before start(): the dialog is modal and holds start() until it is answered,
    // so the click has to be queued beforehand and runs inside the dialog's own event loop.
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<RecoveryDialog *>(QApplication::activeModalWidget());
        // A failure here is recorded for the running test but returns only from the lambda, not
        // from the test function.
        QVERIFY(dialog);
        QTest::mouseClick(dialog->recoverButton(), Qt::LeftButton);
    });
}

} // namespace

class RecoveryTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_state.isValid() && m_files.isValid());
        // Each test starts with an empty recovery folder of its own.
        qputenv("XDG_STATE_HOME", m_state.path().toUtf8() + "/" + QByteArray::number(++m_round));
        // Made after the variable is set, so that the controller and the stores the tests open on
        // defaultFolder() meet in the same folder. The first test uses the subfolder 1, the second
        // 2.
        m_controller = freshController();
        m_controller->recovery().setIdleDelay(50);
    }
    // Qt Test runs this after a failed test too, so windows left open by one test do not reach the
    // next.
    void cleanup() { closeTestWindows(m_controller); }

    void copyFollowsTheChangesAndGoesWithTheSave()
    {
        const QString path = writeSample(m_files.path(), QStringLiteral("copy.register"));
        DocumentWindow *window = m_controller->openFile(path);
        QVERIFY(window);
        RecoveryService &recovery = m_controller->recovery();
        // The path is known before any copy exists, which lets the test check that the file is
        // absent first and present later.
        const QString copy = recovery.copyPath(window);
        QSignalSpy written(&recovery, &RecoveryService::copyWritten);
        addNamedCard(window->document(), kAddedName);
        // No events have been processed since the edit, so the idle timer cannot have fired yet.
        QVERIFY(!QFile::exists(copy)); // not at once: a few idle moments after the change
        // Returns as soon as the signal arrives; the 5000 ms are only the limit for a slow
        // machine.
        QVERIFY(written.wait(5000));
        recovery.waitForWrites();
        // The first emission's first argument is the path of the copy.
        QCOMPARE(written.constFirst().constFirst().toString(), copy);
        // Unsaved text is as private as the document: the owner alone may read the copy, and the
        // owner alone may enter its folder.
        QCOMPARE(modeOf(copy), mode_t(0600));
        QCOMPARE(modeOf(recovery.store().folder()), mode_t(0700));
        RegisterDocument copied;
        // The copy is a complete register file, readable with the ordinary reader and without the
        // original.
        QVERIFY(copied.readFromFile(copy));
        QVERIFY(hasCardNamed(copied, kAddedName));

        // Back at the saved state the copy goes; a new change brings it back; a save removes it.
        QVERIFY(window->document().undo());
        window->document().finishEvent();
        // Checked with no wait in between: the removal happens within finishEvent(), unlike the
        // writing, which waits for the idle delay.
        QVERIFY(!QFile::exists(copy));
        QVERIFY(window->document().redo());
        window->document().finishEvent();
        // The spy already holds the first emission, but wait() counts only new ones, so this does
        // wait for the copy made after the redo.
        QVERIFY(written.wait(5000));
        recovery.waitForWrites();
        QVERIFY(QFile::exists(copy));
        QVERIFY(window->save());
        QVERIFY(!QFile::exists(copy));
        QVERIFY(recovery.store().abandoned().isEmpty());
    }

    void discardingAtTheCloseRemovesTheCopy()
    {
        const QString path = writeSample(m_files.path(), QStringLiteral("close.register"));
        // A guarded pointer, since the close deletes the window and the test watches for it to
        // become null.
        QPointer<DocumentWindow> window = m_controller->openFile(path);
        QVERIFY(window);
        const QString copy = m_controller->recovery().copyPath(window);
        QSignalSpy written(&m_controller->recovery(), &RecoveryService::copyWritten);
        addNamedCard(window->document(), kAddedName);
        QVERIFY(written.wait(5000));
        m_controller->recovery().waitForWrites();
        QVERIFY(QFile::exists(copy));
        // The "save changes?" question, answered with its real Don't Save button.
        QTimer::singleShot(0, [] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            QTest::mouseClick(box->button(QMessageBox::Discard), Qt::LeftButton);
        });
        window->close();
        // Keeps processing events until the window is really deleted, which comes some time after
        // close() has returned.
        QTRY_VERIFY(window.isNull());
        QVERIFY(!QFile::exists(copy));
    }

    void aProtectedCopyHoldsNoCardTextInTheClear()
    {
        const QString password = QStringLiteral("correct horse");
        auto doc = sampleDocument();
        doc->setPassword(password);
        DocumentWindow *window = openTestWindow(*m_controller, std::move(doc));
        RecoveryService &recovery = m_controller->recovery();
        // This window was not opened through openFile(), so the test hands it to the recovery
        // service itself.
        recovery.watch(window);
        QSignalSpy written(&recovery, &RecoveryService::copyWritten);
        addNamedCard(window->document(), kAddedName);
        QVERIFY(written.wait(5000));
        recovery.waitForWrites();
        const QByteArray bytes = readAll(recovery.copyPath(window));
        // Without this the searches below would pass on a missing copy, as nothing is found in an
        // empty array.
        QVERIFY(!bytes.isEmpty());
        for (const QString &text :
             {kAddedName, QStringLiteral("Smith"), QStringLiteral("Berlin"), QStringLiteral("Anderson"), password}) {
            QVERIFY2(!bytes.contains(text.toUtf8()), qPrintable(text));
            // The same text as it lies in a QString, two bytes for each UTF-16 unit: "Smith" is
            // searched for as 10 bytes.
            QVERIFY2(!bytes.contains(QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2)),
                     qPrintable(text));
        }
        RegisterDocument copied;
        QVERIFY(copied.readFromFile(recovery.copyPath(window)));
        // The copy needs the document's own password: its cards are locked after reading, and the
        // name is looked for only once they are opened.
        QVERIFY(copied.hasProtectedCards());
        QVERIFY(copied.openProtectedCards(password));
        QVERIFY(hasCardNamed(copied, kAddedName));
    }

    // The save dialog's choice of the plain form is the document's only once the save is done: a
    // copy made while the save failed would otherwise hold the cards in the clear.
    void aFailedPlainSaveAsLeavesTheCopyProtected()
    {
        const QString password = QStringLiteral("correct horse");
        auto doc = sampleDocument();
        doc->setPassword(password);
        doc->setShouldCompressWhenSaving(true);
        m_controller->settings().setShowSaveOptions(true);
        DocumentWindow *window = openTestWindow(*m_controller, std::move(doc));
        RecoveryService &recovery = m_controller->recovery();
        recovery.watch(window);
        QSignalSpy written(&recovery, &RecoveryService::copyWritten);
        addNamedCard(window->document(), kAddedName);
        QVERIFY(written.wait(5000));
        recovery.waitForWrites();

        // Another change, then at once Save As in the plain form to a folder that is not there.
        addNamedCard(window->document(), QStringLiteral("Second"));
        window->saveAs();
        auto *dialog = qobject_cast<SaveDialog *>(window->currentSheet());
        QVERIFY(dialog && dialog->options());
        dialog->options()->saveOptionsPopup()->setCurrentIndex(0);
        dialog->selectFile(m_files.filePath(QStringLiteral("no such folder/plain.register")));
        bool alerted = false;
        QTimer::singleShot(0, this, [this, &alerted, &written] {
            auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(alert);
            alerted = true;
            // The user reads the alert for longer than the copies wait.
            written.wait(1000);
            alert->buttons().first()->click();
        });
        static_cast<QDialog *>(dialog)->accept();
        QVERIFY(alerted);
        QTRY_VERIFY(written.size() >= 2);
        recovery.waitForWrites();
        const QByteArray bytes = readAll(recovery.copyPath(window));
        QVERIFY(!bytes.isEmpty());
        for (const QString &text : {kAddedName, QStringLiteral("Smith"), QStringLiteral("Berlin")})
            QVERIFY2(!bytes.contains(text.toUtf8()), qPrintable(text));
        RegisterDocument copied;
        QVERIFY(copied.readFromFile(recovery.copyPath(window)));
        QVERIFY(copied.hasProtectedCards());
        QVERIFY(copied.openProtectedCards(password));
        QVERIFY(hasCardNamed(copied, QStringLiteral("Second")));
    }

    // A process killed with its changes unsaved: the next start offers them, and they come back.
    void aKilledProcessLeavesItsChangesForTheNextStart()
    {
        const QString path = writeSample(m_files.path(), QStringLiteral("killed.register"));
        const QByteArray before = readAll(path);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Parent and child must agree on the recovery folder, or the stores opened below would not
        // see the child's copy.
        env.insert(QStringLiteral("XDG_STATE_HOME"), QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME")));
        child.setProcessEnvironment(env);
        // The child is this same program; main() recognises the flag and takes the path as the
        // argument after it.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--recovery-child"), path});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        // The output may arrive in pieces, so it is collected until the word is complete. The loop
        // also ends when the child exits or stays silent for 10 seconds.
        while (!said.contains("READY") && child.waitForReadyRead(10000))
            said += child.readAllStandardOutput();
        QVERIFY2(said.contains("READY"), said.constData());

        // While the child lives its copy is its own.
        RecoveryStore look(RecoveryStore::defaultFolder());
        QVERIFY(look.abandoned().isEmpty());
        ::kill(pid_t(child.processId()), SIGKILL);
        // The process has to be gone before the store is asked again, since a copy counts as
        // abandoned only when its owner no longer lives.
        QVERIFY(child.waitForFinished());
        const QList<RecoveryStore::Entry> left = look.abandoned();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.constFirst().originalPath, path);
        QCOMPARE(readAll(path), before); // the file itself was never touched

        // The next start offers it; the dialog's Recover button opens it.
        bool offered = false;
        QTimer::singleShot(0, [&offered] {
            auto *dialog = qobject_cast<RecoveryDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->list()->count(), 1);
            QVERIFY(dialog->list()->item(0)->text().contains(QStringLiteral("killed.register")));
            // Set inside the dialog's handler, because start() would return just as well if no
            // offer had been made.
            offered = true;
            QTest::mouseClick(dialog->recoverButton(), Qt::LeftButton);
        });
        m_controller->start({});
        QVERIFY(offered);
        // The recovered document is the only window; no empty new document is opened beside it.
        QCOMPARE(m_controller->windows().size(), 1);
        DocumentWindow *window = m_controller->windows().constFirst();
        // The document carries the path of the original and not that of the copy, so the save
        // below goes back to the user's file.
        QCOMPARE(window->document().fileName(), path);
        // Edited from the start, though nothing was typed here, because its content differs from
        // the file on disk.
        QVERIFY(window->document().isEdited());
        QVERIFY(window->isWindowModified());
        QVERIFY(hasCardNamed(window->document(), kAddedName));
        // The sample cards plus the added one: nothing lost and nothing doubled. The cast gives
        // both sides of the comparison the same type.
        QCOMPARE(window->document().visibleCards().size(), qsizetype(sampleCards().size() + 1));
        // Taken over: not offered again while this process lives, and gone once saved.
        QVERIFY(RecoveryStore(RecoveryStore::defaultFolder()).abandoned().isEmpty());
        QVERIFY(QFile::exists(m_controller->recovery().copyPath(window)));
        QVERIFY(window->save());
        RegisterDocument saved;
        QVERIFY(saved.readFromFile(path));
        QVERIFY(hasCardNamed(saved, kAddedName));
        // Looks for the files themselves, since abandoned() would also be empty for a copy this
        // process still holds.
        QVERIFY(QDir(RecoveryStore::defaultFolder())
                    .entryList({QStringLiteral("*.register"), QStringLiteral("*.info")})
                    .isEmpty());
    }

    // A recovered protected copy opens behind the password sheet; dismissed, the copy stays for
    // the next start, where the right password brings the changes back.
    void aRecoveredProtectedCopyWaitsForItsPassword()
    {
        const QString password = QStringLiteral("tr0ub4dor");
        const QString path = writeSample(m_files.path(), QStringLiteral("sealed.register"), password);
        {
            auto doc = sampleDocument();
            doc->setPassword(password);
            addNamedCard(*doc, kAddedName);
            // Stands for a process that has ended: the store is destroyed at the closing brace,
            // which leaves its copy abandoned.
            RecoveryStore ended(RecoveryStore::defaultFolder());
            QVERIFY(ended.open());
            QVERIFY(ended.write(ended.newSlot(), doc->dataRepresentation().value_or(QByteArray()), path));
        }
        recoverWhenOffered();
        m_controller->start({});
        // value(0) gives a null pointer for an empty list, where an index would assert, so a
        // missing window shows up as a failed check.
        QPointer<DocumentWindow> window = m_controller->windows().value(0);
        QVERIFY(window);
        auto *sheet = qobject_cast<PasswordSheet *>(window->currentSheet());
        QVERIFY(sheet);
        sheet->reject();
        QTRY_VERIFY(window.isNull());
        QCOMPARE(QDir(RecoveryStore::defaultFolder()).entryList({QStringLiteral("*.register")}).size(), 1);

        // The next start of the program (this process's lock goes with its controller).
        closeTestWindows(m_controller);
        m_controller = freshController();
        recoverWhenOffered();
        m_controller->start({});
        window = m_controller->windows().value(0);
        QVERIFY(window);
        // The earlier sheet went with its window, so the pointer has to be fetched again from the
        // new one.
        sheet = qobject_cast<PasswordSheet *>(window->currentSheet());
        QVERIFY(sheet);
        sheet->passwordField()->setText(password);
        QPushButton *ok = sheet->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        // The cards may appear only after the click has returned, so the check is repeated until
        // they do.
        QTRY_VERIFY(hasCardNamed(window->document(), kAddedName));
        QVERIFY(window->document().isEdited());
        QCOMPARE(window->document().fileName(), path);
    }

    void discardAllInTheOfferRemovesTheCopies()
    {
        {
            // Copies of a store that has gone: its lock goes with it.
            RecoveryStore dead(RecoveryStore::defaultFolder());
            QVERIFY(dead.open());
            QVERIFY(dead.write(dead.newSlot(), readAll(writeSample(m_files.path(), QStringLiteral("a.register"))),
                               QStringLiteral("/nowhere/a.register")));
            // An empty original path is that of a document never saved; it has to be offered and
            // discarded like the one with a path.
            QVERIFY(dead.write(dead.newSlot(), readAll(writeSample(m_files.path(), QStringLiteral("b.register"))),
                               QString()));
        }
        QCOMPARE(RecoveryStore(RecoveryStore::defaultFolder()).abandoned().size(), 2);

        QTimer::singleShot(0, [] {
            auto *dialog = qobject_cast<RecoveryDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->list()->count(), 2);
            QTest::mouseClick(dialog->discardAllButton(), Qt::LeftButton);
        });
        m_controller->start({});
        // Nothing recovered: the start's new document, and no copy left.
        QCOMPARE(m_controller->windows().size(), 1);
        QVERIFY(m_controller->windows().constFirst()->document().fileName().isEmpty());
        QVERIFY(RecoveryStore(RecoveryStore::defaultFolder()).abandoned().isEmpty());
    }

    void theBackupPreferenceKeepsThePreviousVersionOnSave()
    {
        const QString path = writeSample(m_files.path(), QStringLiteral("backup.register"));
        const QByteArray before = readAll(path);
        m_controller->showPreferences();
        PreferencesDialog *preferences = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<PreferencesDialog *>(w))
                preferences = p;
        QVERIFY(preferences);
        QVERIFY(!preferences->keepBackupSwitch()->isChecked());
        // The place can be chosen only while backups are kept; the click on the switch below
        // enables it.
        QVERIFY(!preferences->backupPlaceChoice()->isEnabled());
        QTest::mouseClick(preferences->keepBackupSwitch(), Qt::LeftButton);
        // The switch takes effect at once, with no confirming button.
        QVERIFY(m_controller->settings().keepBackup());
        QVERIFY(preferences->backupPlaceChoice()->isEnabled());
        QCOMPARE(m_controller->settings().backup().place, AtomicFile::Backup::Place::BesideFile);

        DocumentWindow *window = m_controller->openFile(path);
        QVERIFY(window);
        addNamedCard(window->document(), kAddedName);
        QVERIFY(window->save());
        // The backup holds the exact bytes the save replaced and lies beside the file as
        // backup.register~.
        QCOMPARE(readAll(path + QLatin1Char('~')), before);
        RegisterDocument saved;
        QVERIFY(saved.readFromFile(path));
        QVERIFY(hasCardNamed(saved, kAddedName));

        // The second control sends the next backup to the backups folder (a private one here).
        const QString backups = m_files.path() + QStringLiteral("/backups");
        // The folder is set before the place is switched to it, so the backup never goes to the
        // user's real backups folder.
        m_controller->settings().setBackupFolder(backups);
        preferences->backupPlaceChoice()->setFocus();
        QTest::keyClick(preferences->backupPlaceChoice(), Qt::Key_Down);
        QCOMPARE(m_controller->settings().backup().place, AtomicFile::Backup::Place::InFolder);
        // By now the file holds the first added card, so this is the version the second save must
        // keep, not the one in before.
        const QByteArray second = readAll(path);
        addNamedCard(window->document(), QStringLiteral("Third"));
        QVERIFY(window->save());
        // The window was open before the place changed, so this also shows that the preference is
        // read at each save.
        QCOMPARE(readAll(backups + QStringLiteral("/backup.register~")), second);
        preferences->close();
    }

private:
    QTemporaryDir m_state;
    QTemporaryDir m_files;
    int m_round = 0;
    // Declared after the temporary folders and so destroyed before they are deleted from disk.
    std::unique_ptr<ApplicationController> m_controller;
};

int main(int argc, char **argv)
{
    // Decided before any QApplication exists, since runChild() makes its own and a process may
    // have only one. The count of 3 guarantees that argv[2], the path, is there.
    if (argc >= 3 && qstrcmp(argv[1], "--recovery-child") == 0)
        return runChild(argc, argv);
    QApplication app(argc, argv);
    RecoveryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "recovery_test.moc"
