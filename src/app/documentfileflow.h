#pragma once

#include "documentwindow.h"

#include <QObject>

class QFileSystemWatcher;
class QLabel;

namespace registers {

class ApplicationController;

// The window's way between the document and its file: save, save as, revert, the password
// sheet of a protected file, the question on closing an edited window, and the watch on the
// file for other programs' changes, with the bar that tells of them.
//
// Threading: work that may take long (reading, encoding, encrypting) runs in a worker while a
// progress dialog runs a nested event loop. The worker never shares the live document with
// this thread: it gets a detached copy of what it needs (a save works on the document's
// SaveSnapshot), or the document itself while the window shows a stand-in in its place
// (runOnDetachedDocument, for a revert's read), so that nothing here can reach it meanwhile.
class DocumentFileFlow : public QObject
{
    Q_OBJECT

public:
    using Completion = DocumentWindow::Completion;

    DocumentFileFlow(DocumentWindow &window, ApplicationController &controller);

    bool save(const Completion &done);
    void saveAs(const Completion &done, SaveOperation operation);
    void revertToSaved();
    void reloadFromFile();
    void beginPasswordSheet();
    void showReadProblem();
    // Asks about an edited document before the window closes: false when the window stays
    // (cancelled, or the save goes on in a sheet and closes the window once it has saved).
    bool mayClose();

    // The bar above the table that says what is wrong with the file; hidden while nothing is.
    QWidget *makeFileBar(QWidget *parent, QLabel **label);
    // Watches the document's file (and its folder) again, after it was read or saved.
    void watchFile();
    void updateFileBar();
    // What the last look at the file found, so that enabling the commands needs no look.
    bool fileDiffersOnDisk() const { return m_fileChangedOnDisk; }
    // Forgets the document's password, wiping the copy that was taken of it.
    void wipePassword();

private:
    RegisterDocument &document() const { return m_window.document(); }
    // With failure given, a failed write is reported there instead of in an alert; it stays
    // empty when the user cancelled the save.
    bool writeTo(const QString &path, SaveOperation operation = SaveOperation::Save, QString *failure = nullptr);
    bool saveToOwnFile(const Completion &done);
    void offerSaveAs(const QString &reason, const Completion &done);
    void askAboutChangedFile(const Completion &done);
    void askAboutMissingFile(const Completion &done);
    void fileChangedOnDisk();
    void finishPasswordSheet(int result, QString password);

    DocumentWindow &m_window;
    ApplicationController &m_controller;
    QFileSystemWatcher *m_watcher = nullptr;
    bool m_fileChangedOnDisk = false;
};

} // namespace registers
