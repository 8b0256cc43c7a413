#include "documentfileflow.h"

#include "alerts.h"
#include "applicationcontroller.h"
#include "longoperation.h"
#include "passwordsheet.h"
#include "savedialog.h"
#include "saveoptionsview.h"
#include "secrettext.h"

#include "document/registerdocument.h"
#include "model/atomicfile.h"
#include "views/settings.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace registers {

DocumentFileFlow::DocumentFileFlow(DocumentWindow &window, ApplicationController &controller)
    : QObject(&window)
    , m_window(window)
    , m_controller(controller)
{
    // Another program may change, replace or remove the file while it is open. A file
    // replaced by a rename is no longer watched, so the folder is watched too.
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &DocumentFileFlow::fileChangedOnDisk);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &DocumentFileFlow::fileChangedOnDisk);
}

QWidget *DocumentFileFlow::makeFileBar(QWidget *parent, QLabel **labelOut)
{
    auto *bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("fileProblemBar"));
    bar->setFrameShape(QFrame::StyledPanel);
    bar->setAutoFillBackground(true);
    QPalette warning = bar->palette();
    // The tool tip colours stand out from the window and are made to be read together.
    warning.setColor(QPalette::Window, warning.color(QPalette::ToolTipBase));
    warning.setColor(QPalette::WindowText, warning.color(QPalette::ToolTipText));
    bar->setPalette(warning);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 4, 8, 4);
    auto *label = new QLabel(bar);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    barLayout->addWidget(label);
    bar->hide();
    *labelOut = label;
    return bar;
}

void DocumentFileFlow::wipePassword()
{
    // The window's destructor asks after it has taken the document back from its parts.
    RegisterDocument *document = m_window.m_document.get();
    if (!document || !document->password())
        return;
    QString password = *document->password();
    document->setPassword(std::nullopt);
    SecretText::wipe(password);
}

namespace {
void alertSaveFailure(DocumentWindow &window, const QString &path, const QString &reason)
{
    Alerts::show(QMessageBox::Critical,
                 DocumentWindow::tr("The document “%1” could not be saved.").arg(QFileInfo(path).fileName()), reason,
                 &window);
}
} // namespace

bool DocumentFileFlow::writeTo(const QString &path, SaveOperation operation, QString *failure)
{
    RegisterDocument &document = m_window.document();
    document.setWindowFrame(m_window.geometry());
    document.finishEvent();
    document.setWriteOptions(AtomicFile::WriteOptions{m_controller.settings().backup()});
    QString error;
    bool written = false;
    if (document.cardListState() != RegisterDocument::CardListState::Read) {
        // A register whose cards could not be read holds none: the document's own write,
        // which also refuses to replace the file that still has them, is quick.
        written = document.writeToFile(path, &error, operation);
    } else {
        // Making the bytes (compressing, encrypting) may take long. The worker makes them from
        // a snapshot taken here, never from the live document, which the window goes on
        // showing. A cancelled save writes nothing, so the old file stays as it was; the worker
        // may then finish alone, on what it owns.
        struct Result
        {
            SaveSnapshot snapshot;
            std::optional<QByteArray> bytes;
            QString error;
        };
        auto result = std::make_shared<Result>();
        result->snapshot = document.saveSnapshot();
        const LongOperation::Outcome outcome = LongOperation::run(
            &m_window, DocumentWindow::tr("Saving “%1”…").arg(QFileInfo(path).fileName()),
            [result] {
                result->bytes = result->snapshot.fileData(&result->error);
                // The copies of the cards and the password go as soon as the bytes are made.
                result->snapshot = SaveSnapshot();
            },
            LongOperation::Waiting::UntilCancelled);
        if (outcome != LongOperation::Outcome::Finished)
            return false;
        error = result->error;
        written = result->bytes && document.writeDataToFile(path, *result->bytes, &error, operation);
    }
    if (!written && failure) {
        *failure = error.isEmpty() ? DocumentWindow::tr("The file could not be written.") : error;
        return false;
    }
    if (!written) {
        alertSaveFailure(m_window, path, error);
        return false;
    }
    m_controller.noteRecentFile(path);
    if (operation != SaveOperation::SaveTo)
        watchFile();
    m_window.updateTitle();
    updateFileBar();
    m_window.updateCommandStates();
    return true;
}

bool DocumentFileFlow::save(const Completion &done)
{
    if (document().fileName().isEmpty()) {
        saveAs(done, SaveOperation::Save);
        return false;
    }
    // A save to the document's own file runs no dialog and keeps the storage chosen last,
    // unless the file is not the one the document read or last saved.
    QString refusal;
    if (!document().canWriteTo(document().fileName(), &refusal)) {
        offerSaveAs(refusal, done);
        return false;
    }
    switch (document().diskState()) {
    case RegisterDocument::DiskState::Changed:
        askAboutChangedFile(done);
        return false;
    case RegisterDocument::DiskState::Missing:
        askAboutMissingFile(done);
        return false;
    case RegisterDocument::DiskState::Unchanged:
        break;
    }
    return saveToOwnFile(done);
}

bool DocumentFileFlow::saveToOwnFile(const Completion &done)
{
    QString failure;
    const bool saved = writeTo(document().fileName(), SaveOperation::Save, &failure);
    if (!saved && !failure.isEmpty()) {
        offerSaveAs(failure, done);
        return false;
    }
    if (done)
        done(saved);
    return saved;
}

namespace {
// Runs the answer once the alert has gone, so that a sheet it opens is not refused as a second.
void afterSheet(QWidget *window, std::function<void()> work)
{
    QTimer::singleShot(0, window, std::move(work));
}
} // namespace

void DocumentFileFlow::offerSaveAs(const QString &reason, const Completion &done)
{
    QMessageBox *alert = Alerts::make(
        QMessageBox::Critical, DocumentWindow::tr("The document “%1” could not be saved.").arg(m_window.displayName()),
        reason + QStringLiteral("\n\n") + DocumentWindow::tr("Save it under another name to keep your changes."),
        DocumentWindow::tr("Save As…"), &m_window);
    alert->setObjectName(QStringLiteral("saveRefusedAlert"));
    QAbstractButton *saveAsButton = alert->buttons().first();
    alert->addButton(DocumentWindow::tr("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(qobject_cast<QPushButton *>(saveAsButton));
    m_window.showSheet(alert, [this, alert, saveAsButton, done](int) {
        if (alert->clickedButton() == saveAsButton) {
            afterSheet(&m_window, [this, done] { saveAs(done, SaveOperation::Save); });
            return;
        }
        if (done)
            done(false);
    });
}

void DocumentFileFlow::askAboutChangedFile(const Completion &done)
{
    QMessageBox *alert = Alerts::make(
        QMessageBox::Warning, DocumentWindow::tr("“%1” was changed by another program.").arg(m_window.displayName()),
        DocumentWindow::tr("Reload shows the file as it is now and discards the changes you made "
                           "in this window. Save anyway "
                           "replaces the other program's version with this window's."),
        DocumentWindow::tr("Save anyway"), &m_window);
    alert->setObjectName(QStringLiteral("fileChangedAlert"));
    QAbstractButton *saveAnyway = alert->buttons().first();
    QAbstractButton *reload = alert->addButton(DocumentWindow::tr("Reload"), QMessageBox::DestructiveRole);
    QAbstractButton *saveAsButton = alert->addButton(DocumentWindow::tr("Save As…"), QMessageBox::ActionRole);
    alert->addButton(DocumentWindow::tr("Cancel"), QMessageBox::RejectRole);
    m_window.showSheet(alert, [this, alert, saveAnyway, reload, saveAsButton, done](int) {
        QAbstractButton *clicked = alert->clickedButton();
        if (clicked == saveAnyway) {
            afterSheet(&m_window, [this, done] { saveToOwnFile(done); });
        } else if (clicked == saveAsButton) {
            afterSheet(&m_window, [this, done] { saveAs(done, SaveOperation::Save); });
        } else {
            if (clicked == reload)
                afterSheet(&m_window, [this] { reloadFromFile(); });
            if (done)
                done(false);
        }
    });
}

void DocumentFileFlow::askAboutMissingFile(const Completion &done)
{
    QMessageBox *alert =
        Alerts::make(QMessageBox::Warning,
                     DocumentWindow::tr("“%1” was removed or renamed by another program.").arg(m_window.displayName()),
                     DocumentWindow::tr("Save writes this window's version to “%1” again.").arg(document().fileName()),
                     DocumentWindow::tr("Save"), &m_window);
    alert->setObjectName(QStringLiteral("fileMissingAlert"));
    QAbstractButton *saveButton = alert->buttons().first();
    QAbstractButton *saveAsButton = alert->addButton(DocumentWindow::tr("Save As…"), QMessageBox::ActionRole);
    alert->addButton(DocumentWindow::tr("Cancel"), QMessageBox::RejectRole);
    m_window.showSheet(alert, [this, alert, saveButton, saveAsButton, done](int) {
        QAbstractButton *clicked = alert->clickedButton();
        if (clicked == saveButton)
            afterSheet(&m_window, [this, done] { saveToOwnFile(done); });
        else if (clicked == saveAsButton)
            afterSheet(&m_window, [this, done] { saveAs(done, SaveOperation::Save); });
        else if (done)
            done(false);
    });
}

void DocumentFileFlow::showReadProblem()
{
    const QString problem = document().readProblem();
    if (problem.isEmpty())
        return;
    QMessageBox *alert = Alerts::make(
        QMessageBox::Warning, DocumentWindow::tr("The document “%1” could not be read.").arg(m_window.displayName()),
        QStringLiteral("%1: %2").arg(document().fileName(), problem) + QStringLiteral("\n\n")
            + DocumentWindow::tr("The window shows no cards. The file is left as it is: it is not "
                                 "saved over, but you can save "
                                 "under another name, or read it again with Revert to Saved."),
        DocumentWindow::tr("OK"), &m_window);
    alert->setObjectName(QStringLiteral("readProblemAlert"));
    m_window.showSheet(alert, {});
}

void DocumentFileFlow::watchFile()
{
    const QStringList watched = m_watcher->files() + m_watcher->directories();
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
    const QString path = document().fileName();
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (info.exists())
        m_watcher->addPath(info.absoluteFilePath());
    if (info.absoluteDir().exists())
        m_watcher->addPath(info.absolutePath());
}

void DocumentFileFlow::fileChangedOnDisk()
{
    // A file replaced by a rename, or made again after it was removed, is watched anew.
    const QString path = document().fileName();
    if (!path.isEmpty()) {
        const QFileInfo info(path);
        if (info.exists() && !m_watcher->files().contains(info.absoluteFilePath()))
            m_watcher->addPath(info.absoluteFilePath());
    }
    updateFileBar();
    m_window.updateCommandStates();
}

void DocumentFileFlow::updateFileBar()
{
    // The document's own saves are not changes: it remembers the file as it wrote it.
    const RegisterDocument::DiskState disk = document().diskState();
    m_fileChangedOnDisk = disk != RegisterDocument::DiskState::Unchanged;
    QString text;
    const QString problem = document().readProblem();
    if (!problem.isEmpty() && !document().hasProtectedCards())
        text = DocumentWindow::tr("“%1” could not be read (%2). It is shown without cards and is not saved over.")
                   .arg(m_window.displayName(), problem);
    else if (disk == RegisterDocument::DiskState::Changed)
        text = DocumentWindow::tr("“%1” was changed by another program since this window read or saved it.")
                   .arg(m_window.displayName());
    else if (disk == RegisterDocument::DiskState::Missing)
        text = DocumentWindow::tr("“%1” was removed or renamed by another program.").arg(m_window.displayName());
    m_window.fileProblemLabel()->setText(text);
    m_window.fileProblemBar()->setVisible(!text.isEmpty());
}

void DocumentFileFlow::saveAs(const Completion &done, SaveOperation operation)
{
    const bool show = m_controller.settings().showSaveOptions();
    const RegisterDocument::SavePanelState panel = document().prepareSavePanel(show);
    QString suggested = document().fileName();
    if (suggested.isEmpty())
        suggested = m_window.displayName() + QStringLiteral(".register");
    auto *dialog = new SaveDialog(operation == SaveOperation::SaveTo ? DocumentWindow::tr("Save a Copy")
                                                                     : DocumentWindow::tr("Save As"),
                                  suggested, panel.offered, &m_window);
    if (SaveOptionsView *options = dialog->options())
        options->prepare(panel.selected, panel.passwordFieldText);
    m_window.showSheet(dialog, [this, dialog, done, show, operation](int result) {
        bool saved = false;
        if (result == QDialog::Accepted && !dialog->chosenPath().isEmpty()) {
            const QString path = dialog->chosenPath();
            RegisterDocument::SaveDecision decision = RegisterDocument::SaveDecision::Proceed;
            // A save that does not happen (cancelled while it ran, or failed) leaves the
            // document's storage choice as it was.
            std::optional<QString> previousPassword = document().password();
            const bool previousCompression = document().shouldCompressWhenSaving();
            const Register::Protection previousProtection = document().protection();
            if (SaveOptionsView *options = dialog->options()) {
                QString password = options->takePassword();
                QString confirmation = options->takeConfirmation();
                decision = document().applySaveChoice(show, operation, true, options->choice(), password, confirmation);
                SecretText::wipe(password);
                SecretText::wipe(confirmation);
            }
            if (decision == RegisterDocument::SaveDecision::PasswordMismatch) {
                // Nothing was changed and nothing is written; the alert has no end handler.
                QMessageBox *alert = Alerts::make(
                    QMessageBox::Warning, DocumentWindow::tr(SaveOptions::invalidPasswordTitle().toUtf8().constData()),
                    DocumentWindow::tr(SaveOptions::invalidPasswordMessage().toUtf8().constData()),
                    QStringLiteral("Cancel"), &m_window);
                alert->setObjectName(QStringLiteral("invalidPasswordAlert"));
                QTimer::singleShot(0, &m_window, [this, alert] { m_window.showSheet(alert, {}); });
            } else {
                QString failure;
                saved = writeTo(path, operation, &failure);
                if (!saved) {
                    // Put back before the failure is told: while its alert is up, a recovery
                    // copy would be made in the form chosen, the plain one included.
                    document().setPassword(previousPassword);
                    document().setShouldCompressWhenSaving(previousCompression);
                    document().setProtection(previousProtection);
                    if (!failure.isEmpty())
                        alertSaveFailure(m_window, path, failure);
                }
            }
            // The document no longer shares the old password's buffer when it took a new one:
            // this copy is then the last, and is cleared.
            if (previousPassword)
                SecretText::wipe(*previousPassword);
        }
        if (done)
            done(saved);
    });
}

void DocumentFileFlow::revertToSaved()
{
    const QString path = document().fileName();
    if (path.isEmpty())
        return;
    // Reading a file that did not read, or that changed, again loses nothing when nothing
    // was changed here.
    if (!document().isEdited()) {
        reloadFromFile();
        return;
    }
    QMessageBox *alert = Alerts::make(
        QMessageBox::Question,
        DocumentWindow::tr("Do you want to revert to the most recently saved version of “%1”?")
            .arg(m_window.displayName()),
        DocumentWindow::tr("Your current changes will be lost."), &m_window, QMessageBox::Yes | QMessageBox::Cancel);
    alert->setObjectName(QStringLiteral("revertAlert"));
    alert->setDefaultButton(QMessageBox::Cancel);
    const int answer = alert->exec();
    delete alert;
    if (answer != QMessageBox::Yes)
        return;
    reloadFromFile();
}

void DocumentFileFlow::reloadFromFile()
{
    const QString path = document().fileName();
    if (path.isEmpty())
        return;
    QString error;
    bool read = false;
    // The reading is waited for even when cancelled, so what it read is what the window has.
    m_window.runOnDetachedDocument(DocumentWindow::tr("Opening “%1”…").arg(m_window.displayName()),
                                   [&](RegisterDocument &document) { read = document.readFromFile(path, &error); });
    if (!read) {
        updateFileBar();
        Alerts::show(QMessageBox::Critical,
                     DocumentWindow::tr("The document “%1” could not be read again.").arg(m_window.displayName()),
                     error, &m_window);
        return;
    }
    // The file read now brings its own password, if any, with the password sheet.
    wipePassword();
    watchFile();
    m_window.updateTitle();
    updateFileBar();
    m_window.updateCommandStates();
    if (document().hasProtectedCards())
        beginPasswordSheet();
    else
        showReadProblem();
}

void DocumentFileFlow::beginPasswordSheet()
{
    if (!document().hasProtectedCards())
        return;
    auto *sheet = new PasswordSheet(m_window.displayName(), &m_window);
    m_window.showSheet(sheet, [this, sheet](int result) {
        finishPasswordSheet(result, result == QDialog::Accepted ? sheet->takePassword() : QString());
    });
}

void DocumentFileFlow::finishPasswordSheet(int result, QString password)
{
    bool opened = false;
    bool finished = false;
    if (result == QDialog::Accepted) {
        finished = m_window.runOnDetachedDocument(
            DocumentWindow::tr("Opening “%1”…").arg(m_window.displayName()),
            [&](RegisterDocument &document) { opened = document.openProtectedCards(password); });
    }
    // The document keeps its own copy when the password was right; this one goes.
    SecretText::wipe(password);
    if (!finished) {
        // Without its cards the window would show an empty register that could be saved over
        // the protected file; it closes instead.
        wipePassword();
        document().dropProtectedCards();
        document().discardChanges();
        QTimer::singleShot(0, &m_window, &QWidget::close);
        return;
    }
    if (opened) {
        m_controller.noteRecentFile(document().fileName());
        m_window.updateTitle();
        updateFileBar();
        m_window.updateCommandStates();
        // The right password on a card list changed since it was saved: no cards, and why.
        showReadProblem();
        return;
    }
    // These three texts are shown as they are, in every language.
    QMessageBox *alert =
        Alerts::make(QMessageBox::Critical, RegisterDocument::wrongPasswordTitle(),
                     RegisterDocument::wrongPasswordMessage(), RegisterDocument::wrongPasswordButton(), &m_window);
    alert->setObjectName(QStringLiteral("wrongPasswordAlert"));
    m_window.showSheet(alert, [this](int) {
        document().discardChanges();
        QTimer::singleShot(0, &m_window, &QWidget::close);
    });
}

bool DocumentFileFlow::mayClose()
{
    if (!document().isEdited())
        return true;
    QMessageBox *alert =
        Alerts::make(QMessageBox::Warning,
                     DocumentWindow::tr("Do you want to save the changes you made in the document “%1”?")
                         .arg(m_window.displayName()),
                     DocumentWindow::tr("Your changes will be lost if you don't save them."), &m_window,
                     QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    alert->setObjectName(QStringLiteral("closeEditedAlert"));
    alert->setDefaultButton(QMessageBox::Save);
    const int answer = alert->exec();
    delete alert;
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer != QMessageBox::Save)
        return true;
    // The save may ask first (the save dialog, a file changed by another program, a refused
    // save), in a sheet: the window closes once it has saved.
    auto closing = std::make_shared<bool>(false);
    QPointer<DocumentWindow> self(&m_window);
    const bool savedAtOnce = m_window.save([self, closing](bool saved) {
        if (saved && self && *closing)
            QTimer::singleShot(0, self, &QWidget::close);
    });
    *closing = true;
    return savedAtOnce;
}

} // namespace registers
