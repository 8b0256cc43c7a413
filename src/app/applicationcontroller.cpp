/*
 * Opens, tracks and reports on document windows, and holds the settings, recent files and toolbar
 * order they share. Requests from the command line, the open dialog and other starts of the
 * program meet in openOneFile(), which raises a window already showing the file or reads it on a
 * worker. New windows pass through track(), which places them, has the recovery service watch them
 * and drops them from the list when they are destroyed. Files that fail are gathered per request
 * and told in one alert by reportUnopened(). A timer hands freed memory back after windows open or
 * close.
 */
#include "applicationcontroller.h"

#include "alerts.h"
#include "documenttexts.h"
#include "documentwindow.h"
#include "fonttextmeasurer.h"
#include "longoperation.h"
#include "preferencesdialog.h"
#include "recoveryservice.h"
#include "toolbararrangement.h"
#include "toolbarcustomizedialog.h"
#include "windowgeometry.h"

#include "document/registerdocument.h"
#include "model/allocator.h"
#include "views/settings.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace registers {

namespace {
constexpr int maximumRecentFiles = 10;
QString recentFilesKey()
{
    return QStringLiteral("recentFiles");
}
// Gives two spellings of one file the same text, with links and dots resolved. canonicalFilePath()
// is empty for a file that does not exist, so a missing file falls back to its absolute path.
QString canonical(const QString &path)
{
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath();
    return resolved.isEmpty() ? info.absoluteFilePath() : resolved;
}
} // namespace

// The store comes first because the settings keep a pointer to it; members are made in the order
// the header declares them, so that order matters too.
ApplicationController::ApplicationController(QObject *parent)
    : QObject(parent)
    , m_store(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Registers"),
                                          QStringLiteral("Registers")))
    , m_settings(std::make_unique<Settings>(m_store.get()))
    , m_recovery(std::make_unique<RecoveryService>())
{
    WindowGeometry::fitWindowsAsTheyOpen(this);
    // Work done on threads that have ended (a read, a search index, a sort) leaves its freed
    // pages with the allocator, which gives them back only when told: those of each thread as
    // it ends, the rest on a timer.
    Allocator::releasePagesOfEndingThreads();
    // With another allocator the timer stays null, and releaseMemorySoon() then does nothing.
    if (Allocator::isMimalloc()) {
        m_memoryRelease = new QTimer(this);
        m_memoryRelease->setSingleShot(true);
        connect(m_memoryRelease, &QTimer::timeout, this, &ApplicationController::releaseFreedMemory);
        releaseMemorySoon();
    }
}

void ApplicationController::releaseMemorySoon()
{
    if (!m_memoryRelease)
        return;
    // Starts the quick phase afresh, even in the middle of an earlier one: 16 rounds that re-arm
    // at 250 ms, about four seconds, and the interval is back at 250 for the doubling that
    // follows.
    m_quickReleases = 16;
    m_memoryRelease->start(250);
}

void ApplicationController::releaseFreedMemory()
{
    // Less than 1048576 counts as nothing given back, so that small leftovers do not keep the
    // timer quick. The release runs in any case; the answer only matters once the quick rounds are
    // used up.
    const bool gaveBack = Allocator::releaseFreedMemory() >= qint64(1) << 20;
    // The work an opening starts ends within seconds: look often then, as it costs microseconds
    // when nothing comes back. Idle, the application wakes seldom: at most every half a minute.
    if (m_quickReleases > 0) {
        --m_quickReleases;
        m_memoryRelease->start(250);
    } else if (gaveBack) {
        m_memoryRelease->start(1000);
    } else {
        // interval() is still the wait that has just ended, so idle rounds go 500, 1000, 2000 and
        // so on up to 16000 and then stay at 32000 ms. A round that gives memory back starts again
        // from 1000.
        m_memoryRelease->start(std::min(m_memoryRelease->interval() * 2, 32000));
    }
}

ApplicationController::~ApplicationController()
{
    // Windows refer to the controller; none may outlive it.
    for (const QPointer<DocumentWindow> &window : std::as_const(m_windows))
        delete window.data();
    // The dialog has no parent to delete it and works on a reference to the settings, so it goes
    // before they do.
    delete m_preferences.data();
    m_recovery.reset();
}

QSettings &ApplicationController::store()
{
    return *m_store;
}

void ApplicationController::start(const QStringList &files)
{
    // The opening call stands left of the "or" in both loops, so one success does not keep the
    // later files from being opened.
    bool opened = false;
    QList<Unopened> unopened;
    // Recovered copies come before the named files. They carry their original's file name, so
    // naming that same file on the command line raises the recovered window instead of opening the
    // older version beside it.
    for (const RecoveryStore::Entry &entry : m_recovery->offer())
        opened = openRecovered(entry.copyPath, entry.originalPath, entry.slot) != nullptr || opened;
    for (const QString &file : files)
        opened = openOneFile(file, nullptr, &unopened) != nullptr || opened;
    // Also reached when all the files failed or were cancelled, so that the program does not start
    // without a window. The alert comes afterwards.
    if (!opened)
        newDocument();
    reportUnopened(unopened, nullptr);
}

std::function<InternationalSettings()> ApplicationController::settingsSource() const
{
    Settings *settings = m_settings.get();
    // Asks the settings at each call, so a changed preference is seen without a new source. The
    // function holds a plain pointer and must not be called once the controller is gone.
    return [settings] { return settings->international(); };
}

void ApplicationController::openHandedOverFiles(const QStringList &files)
{
    // A start without files asks for a new document.
    if (files.isEmpty())
        m_newDocumentWaiting = true;
    // Files gather here across calls, while requests without files share one flag: two of them
    // during a long operation give one new document.
    m_waitingFiles.append(files);
    openWaitingFiles();
}

void ApplicationController::openWaitingFiles()
{
    // Several handovers can each leave a timer pending. The first to get through takes the whole
    // list; the others find it empty and do nothing.
    if (LongOperation::isBusy() || QApplication::activeModalWidget()) {
        // Documents open once the work or the modal dialog in progress is over.
        QTimer::singleShot(200, this, &ApplicationController::openWaitingFiles);
        return;
    }
    // The list is emptied before anything opens, so files handed over meanwhile start a fresh list
    // and are neither lost nor opened twice.
    const QStringList waiting = std::exchange(m_waitingFiles, QStringList());
    DocumentWindow *last = nullptr;
    if (std::exchange(m_newDocumentWaiting, false))
        last = newDocument();
    QList<Unopened> unopened;
    for (const QString &file : waiting) {
        if (DocumentWindow *window = openOneFile(file, nullptr, &unopened))
            last = window;
    }
    // Only the last window that opened or was found open comes to the front; it also becomes the
    // parent of the alert.
    if (last) {
        last->show();
        last->raise();
        last->activateWindow();
    }
    reportUnopened(unopened, last);
}

std::unique_ptr<RegisterDocument> ApplicationController::makeDocument()
{
    auto document = std::make_unique<RegisterDocument>(settingsSource(), std::make_shared<FontTextMeasurer>());
    document->setLocalizer(&DocumentTexts::translate);
    return document;
}

void ApplicationController::track(DocumentWindow *window)
{
    // Placed before it is appended, as the last entry must still be the previous window and not
    // this one.
    WindowGeometry::placeAfter(window, m_windows.isEmpty() ? nullptr : m_windows.constLast().data());
    m_windows.append(window);
    m_recovery->watch(window);
    // Qt clears the QPointers to an object before it emits destroyed(), so the window that is
    // going is found here as a null entry.
    connect(window, &QObject::destroyed, this, [this] {
        m_windows.removeIf([](const QPointer<DocumentWindow> &w) { return w.isNull(); });
        releaseMemorySoon();
        emit windowsChanged();
    });
    releaseMemorySoon();
    emit windowsChanged();
}

DocumentWindow *ApplicationController::newDocument()
{
    auto *window = new DocumentWindow(*this, makeDocument());
    track(window);
    window->show();
    return window;
}

// Both sides are made canonical, so a link and its target count as the same file. Documents
// without a file name are passed over.
DocumentWindow *ApplicationController::windowForFile(const QString &path) const
{
    const QString wanted = canonical(path);
    for (const QPointer<DocumentWindow> &window : m_windows) {
        if (window && !window->document().fileName().isEmpty() && canonical(window->document().fileName()) == wanted)
            return window;
    }
    return nullptr;
}

// A cancelled opening also answers nullptr, but adds nothing to the list, so no alert follows.
DocumentWindow *ApplicationController::openFile(const QString &path, QWidget *dialogParent)
{
    QList<Unopened> unopened;
    DocumentWindow *window = openOneFile(path, dialogParent, &unopened);
    reportUnopened(unopened, dialogParent);
    return window;
}

void ApplicationController::reportUnopened(const QList<Unopened> &unopened, QWidget *parent)
{
    if (unopened.isEmpty())
        return;
    if (unopened.size() == 1) {
        Alerts::show(QMessageBox::Critical,
                     tr("The document “%1” could not be opened.").arg(QFileInfo(unopened.first().path).fileName()),
                     unopened.first().reason, parent);
        return;
    }
    // A few names in the alert itself; every path with its reason in the details.
    constexpr qsizetype namesShown = 5;
    // With seven failures the alert shows five names and "and 2 more", while the details list all
    // seven.
    QStringList names;
    QStringList details;
    for (const Unopened &file : unopened) {
        if (names.size() < namesShown)
            names.append(tr("“%1”").arg(QFileInfo(file.path).fileName()));
        // Most reasons name the path already.
        if (file.reason.contains(file.path))
            details.append(file.reason);
        else
            details.append(file.reason.isEmpty() ? file.path : tr("%1: %2").arg(file.path, file.reason));
    }
    if (unopened.size() > namesShown)
        names.append(tr("and %n more", nullptr, int(unopened.size() - namesShown)));
    QMessageBox *alert =
        Alerts::make(QMessageBox::Critical, tr("%n documents could not be opened.", nullptr, int(unopened.size())),
                     names.join(QLatin1Char('\n')), parent, QMessageBox::Ok);
    alert->setObjectName(QStringLiteral("unopenedDocumentsAlert"));
    alert->setDetailedText(details.join(QLatin1Char('\n')));
    alert->exec();
    // The parent may be null, so the alert is deleted here and not left to one.
    delete alert;
}

DocumentWindow *ApplicationController::openOneFile(const QString &path, QWidget *dialogParent,
                                                   QList<Unopened> *unopened)
{
    // A file that is already open is not read again, and its place among the recent files stays as
    // it was.
    if (DocumentWindow *open = windowForFile(path)) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    // Reading a large file takes a while: a worker reads it into a document that nothing else
    // knows yet, with the settings as they are now. A cancelled opening leaves it to finish
    // there and drops it.
    auto document = std::make_shared<std::unique_ptr<RegisterDocument>>(makeDocument());
    // Taken on this thread, so the worker never reads the live settings while the user changes
    // them.
    const InternationalSettings snapshot = m_settings->international();
    // Each call copies: the source is asked many times.
    (*document)->setSettingsSource([snapshot] { return snapshot; }); // NOLINT(performance-no-automatic-move)
    auto result = std::make_shared<std::pair<bool, QString>>(false, QString());
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const LongOperation::Outcome outcome = LongOperation::run(
        dialogParent, tr("Opening “%1”…").arg(QFileInfo(path).fileName()),
        [document, result, absolute] { result->first = (*document)->readFromFile(absolute, &result->second); },
        LongOperation::Waiting::UntilCancelled);
    // The worker may still be writing to the document and the result, so neither is looked at from
    // here on.
    if (outcome == LongOperation::Outcome::Cancelled)
        return nullptr;
    (*document)->setSettingsSource(settingsSource());
    const QString error = result->second;
    if (!result->first) {
        unopened->append({absolute, error});
        return nullptr;
    }
    // Both states are asked before the document moves into the window, after which the pointer
    // here is empty.
    const bool unreadable = (*document)->cardListState() == RegisterDocument::CardListState::Unreadable;
    const bool protectedCards = (*document)->hasProtectedCards();
    auto *window = new DocumentWindow(*this, std::move(*document));
    track(window);
    window->show();
    if (protectedCards) {
        // The file is noted as recent once the password has opened it.
        window->beginPasswordSheet();
        return window;
    }
    // The reason is told on the window, which stays marked as long as the file does not read.
    if (unreadable)
        window->showReadProblem();
    // A register whose cards are unreadable is noted too, since its window did open.
    noteRecentFile(window->document().fileName());
    return window;
}

DocumentWindow *ApplicationController::openRecovered(const QString &copyPath, const QString &originalPath,
                                                     const QString &slot)
{
    std::unique_ptr<RegisterDocument> document = makeDocument();
    QString error;
    // A copy that cannot be read is only logged, without an alert, and start() goes on with the
    // next entry.
    if (!document->readFromFile(copyPath, &error)) {
        qWarning("Recovered copy %s cannot be read: %s", qPrintable(copyPath), qPrintable(error));
        return nullptr;
    }
    // The recovered version replaces nothing by itself: it is shown as changed, with its file
    // the original, so that Save writes there after the usual checks.
    document->setFileName(originalPath);
    document->undoManager().setUnsaved();
    const bool protectedCards = document->hasProtectedCards();
    auto *window = new DocumentWindow(*this, std::move(document));
    track(window);
    // Follows track(), which has already put the window under the recovery service's watch.
    m_recovery->adopt(window, slot);
    window->setWindowModified(true);
    window->show();
    if (protectedCards)
        window->beginPasswordSheet();
    return window;
}

void ApplicationController::openWithDialog(QWidget *parent)
{
    const QStringList files =
        QFileDialog::getOpenFileNames(parent, tr("Open"), QString(), tr("Registers (*.register);;All files (*)"));
    // Cancelling the dialog gives an empty list: nothing opens and no alert appears. Several
    // failures of one choice share one alert.
    QList<Unopened> unopened;
    for (const QString &file : files)
        openOneFile(file, parent, &unopened);
    reportUnopened(unopened, parent);
}

QList<DocumentWindow *> ApplicationController::windows() const
{
    QList<DocumentWindow *> result;
    for (const QPointer<DocumentWindow> &window : m_windows)
        if (window)
            result.append(window);
    return result;
}

QStringList ApplicationController::recentFiles() const
{
    return m_store->value(recentFilesKey()).toStringList();
}

// Removing before prepending moves a known file to the top instead of listing it twice; an
// eleventh file pushes out the oldest. Paths are compared as absolute text, so a link and its
// target keep separate entries.
void ApplicationController::noteRecentFile(const QString &path)
{
    if (path.isEmpty())
        return;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList files = recentFiles();
    files.removeAll(absolute);
    files.prepend(absolute);
    while (files.size() > maximumRecentFiles)
        files.removeLast();
    m_store->setValue(recentFilesKey(), files);
}

void ApplicationController::clearRecentFiles()
{
    m_store->remove(recentFilesKey());
}

QStringList ApplicationController::toolbarItems() const
{
    return ToolbarArrangement::load(*m_store);
}

// Written out at once with sync(). The signal carries the arrangement as loaded back from the
// store, not the list passed in, so windows show what the next start would read.
void ApplicationController::setToolbarItems(const QStringList &items)
{
    ToolbarArrangement::save(*m_store, items);
    m_store->sync();
    emit toolbarItemsChanged(toolbarItems());
}

void ApplicationController::customizeToolbar(QWidget *parent)
{
    ToolbarCustomizeDialog dialog(toolbarItems(), parent);
    if (dialog.exec() == QDialog::Accepted)
        setToolbarItems(dialog.items());
}

void ApplicationController::showPreferences()
{
    // Made at the first request and kept, so its signals are connected once per dialog. The
    // controller passes them on, and windows need not know the dialog.
    if (!m_preferences) {
        m_preferences = new PreferencesDialog(*m_settings);
        connect(m_preferences, &PreferencesDialog::internationalSettingsChanged, this,
                &ApplicationController::internationalSettingsChanged);
        connect(m_preferences, &PreferencesDialog::typingEditsCellsChanged, this,
                &ApplicationController::typingEditsCellsChanged);
    }
    m_preferences->showPreferences();
}

void ApplicationController::showAbout(QWidget *parent)
{
    QMessageBox::about(parent, tr("About Registers"),
                       tr("<h3>Registers</h3><p>Keeps registers: flat collections of cards, each card a free set of "
                          "named properties.</p>"));
}

} // namespace registers
