#pragma once

#include <QDialog>
#include <QHash>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace registers {

class Settings;

// The application's one preferences window: whether the save dialog offers the storage
// choices, and the separators and date formats that columns use, each with its current
// value, a sample printed with it, and a way back to what the system's language gives. Every
// change is stored at once; formatters made afterwards follow it.
class PreferencesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PreferencesDialog(Settings &settings, QWidget *parent = nullptr);

    // Shows the window with the stored values and brings it to the front.
    void showPreferences();

    QCheckBox *showSaveOptionsSwitch() const { return m_showSaveOptions; }
    QCheckBox *keepBackupSwitch() const { return m_keepBackup; }
    QCheckBox *typingEditsCellsSwitch() const { return m_typingEditsCells; }
    // Where the backup goes: beside the file (0) or into the backups folder (1).
    QComboBox *backupPlaceChoice() const { return m_backupPlace; }
    QLineEdit *field(const QString &key) const { return m_fields.value(key); }
    QToolButton *defaultButton(const QString &key) const { return m_defaultButtons.value(key); }
    QLabel *sample(const QString &key) const { return m_samples.value(key); }

signals:
    // A separator or a date format changed: open windows make their formatters again.
    void internationalSettingsChanged();
    void typingEditsCellsChanged(bool edits);

private:
    void reload();
    void store(const QString &key, const QString &text);
    bool isOverridden(const QString &key) const;

    Settings &m_settings;
    QCheckBox *m_showSaveOptions = nullptr;
    QCheckBox *m_keepBackup = nullptr;
    QCheckBox *m_typingEditsCells = nullptr;
    QComboBox *m_backupPlace = nullptr;
    QHash<QString, QLineEdit *> m_fields;
    QHash<QString, QToolButton *> m_defaultButtons;
    QHash<QString, QLabel *> m_samples;
    bool m_loading = false;
};

} // namespace registers
