/*
 * Reads and writes the user's preferences through one QSettings pointer, which leads either to an
 * object owned here or to the caller's. Preferences are not cached: a getter asks the store at
 * each call. With a null store the switches read as off and writes are dropped, while the
 * international texts come from the defaults computed at construction. backup() combines the three
 * backup preferences into the one value a save needs.
 */
#include "views/settings.h"

#include <QSettings>
#include <QStandardPaths>

namespace registers {

// m_owned is declared before m_store and so is initialised first; with the members swapped,
// m_store would take its pointer from an owner not yet constructed.
Settings::Settings()
    : m_owned(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Registers"),
                                          QStringLiteral("Registers")))
    , m_store(m_owned.get())
    , m_defaults(InternationalSettings::fromLocale(QLocale::system()))
{
}

// m_owned stays null here, so destruction leaves the caller's store alone.
Settings::Settings(QSettings *store, const QLocale &defaultsLocale)
    : m_store(store)
    , m_defaults(InternationalSettings::fromLocale(defaultsLocale))
{
}

Settings::Settings(const QString &iniFilePath, const QLocale &defaultsLocale)
    : m_owned(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat))
    , m_store(m_owned.get())
    , m_defaults(InternationalSettings::fromLocale(defaultsLocale))
{
}

// Defined here because deleting through the unique_ptr needs the complete QSettings type, which
// the header only forward-declares.
Settings::~Settings() = default;

bool Settings::showSaveOptions() const
{
    return m_store && m_store->value(showSaveOptionsKey(), false).toBool();
}

void Settings::setShowSaveOptions(bool show)
{
    if (m_store)
        m_store->setValue(showSaveOptionsKey(), show);
}

bool Settings::keepBackup() const
{
    return m_store && m_store->value(keepBackupKey(), false).toBool();
}

void Settings::setKeepBackup(bool keep)
{
    if (m_store)
        m_store->setValue(keepBackupKey(), keep);
}

bool Settings::typingEditsCells() const
{
    return m_store && m_store->value(typingEditsCellsKey(), false).toBool();
}

void Settings::setTypingEditsCells(bool edits)
{
    if (m_store)
        m_store->setValue(typingEditsCellsKey(), edits);
}

bool Settings::backupInFolder() const
{
    // Anything but the exact text "folder", including a place never stored, means beside the file.
    return m_store && m_store->value(backupPlaceKey()).toString() == QLatin1String("folder");
}

void Settings::setBackupInFolder(bool inFolder)
{
    if (m_store)
        m_store->setValue(backupPlaceKey(), inFolder ? QStringLiteral("folder") : QStringLiteral("beside"));
}

QString Settings::backupFolder() const
{
    QString stored = m_store ? m_store->value(backupFolderKey()).toString() : QString();
    if (!stored.isEmpty())
        return stored;
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/backups");
}

void Settings::setBackupFolder(const QString &folder)
{
    if (!m_store)
        return;
    // An empty folder removes the key, so backupFolder() answers the default path again.
    if (folder.isEmpty())
        m_store->remove(backupFolderKey());
    else
        m_store->setValue(backupFolderKey(), folder);
}

AtomicFile::Backup Settings::backup() const
{
    AtomicFile::Backup backup;
    if (!keepBackup())
        return backup;
    backup.place = backupInFolder() ? AtomicFile::Backup::Place::InFolder : AtomicFile::Backup::Place::BesideFile;
    if (backup.place == AtomicFile::Backup::Place::InFolder)
        backup.folder = backupFolder();
    return backup;
}

QString Settings::internationalValue(const QString &key) const
{
    QString fallback = m_defaults.value(key);
    // A null default marks an unknown key; returning before the store is asked keeps other
    // entries, such as "keepBackup", from being read through here.
    if (fallback.isNull())
        return QString();
    if (m_store) {
        // Validity is tested, not emptiness: an empty text the user stored still overrides the
        // locale's.
        const QVariant stored = m_store->value(key);
        if (stored.isValid())
            return stored.toString();
    }
    return fallback;
}

bool Settings::setInternationalValue(const QString &key, const QString &text)
{
    if (!InternationalSettings::keys().contains(key))
        return false;
    if (m_store)
        m_store->setValue(key, text);
    return true;
}

void Settings::resetInternationalValue(const QString &key)
{
    if (m_store && InternationalSettings::keys().contains(key))
        m_store->remove(key);
}

InternationalSettings Settings::international() const
{
    // Starts from a copy of the defaults and lays only the stored overrides over it.
    InternationalSettings s = m_defaults;
    if (m_store) {
        for (const QString &key : InternationalSettings::keys()) {
            const QVariant stored = m_store->value(key);
            if (stored.isValid())
                s.setValue(key, stored.toString());
        }
    }
    return s;
}

void Settings::sync()
{
    if (m_store)
        m_store->sync();
}

} // namespace registers
