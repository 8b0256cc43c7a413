#pragma once

#include "model/atomicfile.h"
#include "views/internationalsettings.h"

#include <QString>

#include <memory>

class QSettings;

namespace registers {

// The user's settings, kept in QSettings: "showSaveOptions" and the eight international keys.
// A key that was never set answers the value derived from the locale given at construction
// (the system locale by default), so nothing needs to be registered up front.
class Settings
{
public:
    // The application's own settings store.
    Settings();
    // A store of the caller's (not owned; it must outlive this object). Tests pass one backed by
    // a temporary file so that the user's real settings are never touched.
    explicit Settings(QSettings *store, const QLocale &defaultsLocale = QLocale::system());
    // An INI file at the given path, owned by this object.
    explicit Settings(const QString &iniFilePath, const QLocale &defaultsLocale = QLocale::system());
    ~Settings();
    Settings(const Settings &) = delete;
    Settings &operator=(const Settings &) = delete;

    static QString showSaveOptionsKey() { return QStringLiteral("showSaveOptions"); }

    // False until the user sets it.
    bool showSaveOptions() const;
    void setShowSaveOptions(bool show);

    // "Keep a backup of the previous version when saving": off until the user turns it on. The
    // place says where the backup goes; a folder that was never chosen is the application's
    // own "backups" folder.
    static QString keepBackupKey() { return QStringLiteral("keepBackup"); }
    static QString backupPlaceKey() { return QStringLiteral("backupPlace"); }
    static QString backupFolderKey() { return QStringLiteral("backupFolder"); }
    bool keepBackup() const;
    void setKeepBackup(bool keep);
    bool backupInFolder() const;
    void setBackupInFolder(bool inFolder);
    QString backupFolder() const;
    void setBackupFolder(const QString &folder);
    // What a save is given: no backup while the preference is off.
    AtomicFile::Backup backup() const;

    // Whether a letter typed on a selected row of the cards table starts editing the current
    // cell with that letter. Off until the user turns it on: typing over a cell replaced values
    // when the user meant to search.
    static QString typingEditsCellsKey() { return QStringLiteral("typingEditsCells"); }
    bool typingEditsCells() const;
    void setTypingEditsCells(bool edits);

    // The current text under one of the eight international keys: the stored text when the user
    // set one, the locale's otherwise. A null text for an unknown key.
    QString internationalValue(const QString &key) const;
    // Stores an override; answers false for an unknown key.
    bool setInternationalValue(const QString &key, const QString &text);
    // Forgets an override, so that the locale's text applies again.
    void resetInternationalValue(const QString &key);

    // All eight texts as they are now, with the locale for names and collation.
    InternationalSettings international() const;
    // The texts a user of the defaults locale starts with.
    const InternationalSettings &defaults() const { return m_defaults; }

    QSettings *store() const { return m_store; }
    void sync();

private:
    std::unique_ptr<QSettings> m_owned;
    QSettings *m_store = nullptr;
    InternationalSettings m_defaults;
};

} // namespace registers
