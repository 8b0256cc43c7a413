#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class QTimer;

#include <functional>
#include <memory>

class QSettings;
class QWidget;

namespace registers {

class DocumentWindow;
class InternationalSettings;
class PreferencesDialog;
class RecoveryService;
class RegisterDocument;
class Settings;

// What the document windows of one process share: the user's settings and the preferences
// window, the list of open windows, recent files and the toolbar arrangement. Windows are given
// the controller when they are made; nothing reaches it through a global.
class ApplicationController : public QObject
{
    Q_OBJECT

public:
    explicit ApplicationController(QObject *parent = nullptr);
    ~ApplicationController() override;

    // Opens the files in their own windows, or a new document when none is given.
    void start(const QStringList &files);
    // Files that another start of the program handed over: each opens, or comes to the front
    // when it is open already. While a long operation runs they wait for its end.
    void openHandedOverFiles(const QStringList &files);

    Settings &settings() { return *m_settings; }
    RecoveryService &recovery() { return *m_recovery; }
    // What documents ask for the user's separators and formats.
    std::function<InternationalSettings()> settingsSource() const;
    // Every new document is set up here: the user's formats, font metrics, translated texts.
    std::unique_ptr<RegisterDocument> makeDocument();

    DocumentWindow *newDocument();
    // The window of an already open file comes to the front; otherwise the file opens in a new
    // window. Answers nullptr when the file could not be opened (the user was told why).
    DocumentWindow *openFile(const QString &path, QWidget *dialogParent = nullptr);
    void openWithDialog(QWidget *parent);
    QList<DocumentWindow *> windows() const;
    DocumentWindow *windowForFile(const QString &path) const;

    QStringList recentFiles() const;
    void noteRecentFile(const QString &path);
    void clearRecentFiles();

    QStringList toolbarItems() const;
    void setToolbarItems(const QStringList &items);
    void customizeToolbar(QWidget *parent);

    void showPreferences();
    void showAbout(QWidget *parent);
    QSettings &store();

signals:
    void windowsChanged();
    void toolbarItemsChanged(const QStringList &items);
    void internationalSettingsChanged();
    // The preference whether typing on a selected row edits its cell.
    void typingEditsCellsChanged(bool edits);

private:
    // A file that could not be opened at all, and why.
    struct Unopened
    {
        QString path;
        QString reason;
    };

    void track(DocumentWindow *window);
    // Frees pages the allocator keeps: four times a second for a few seconds after a window
    // opened or closed (the work that follows frees much), then ever more seldom while none
    // come back.
    void releaseMemorySoon();
    void releaseFreedMemory();
    void openWaitingFiles();
    // openFile() without its alert: a file that cannot be opened is added to the list.
    DocumentWindow *openOneFile(const QString &path, QWidget *dialogParent, QList<Unopened> *unopened);
    // One alert for all the files of one request that could not be opened.
    static void reportUnopened(const QList<Unopened> &unopened, QWidget *parent);
    DocumentWindow *openRecovered(const QString &copyPath, const QString &originalPath, const QString &slot);

    std::unique_ptr<QSettings> m_store;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<RecoveryService> m_recovery;
    QPointer<PreferencesDialog> m_preferences;
    QStringList m_waitingFiles;
    bool m_newDocumentWaiting = false;
    QList<QPointer<DocumentWindow>> m_windows;
    QTimer *m_memoryRelease = nullptr;
    int m_quickReleases = 0;
};

} // namespace registers
