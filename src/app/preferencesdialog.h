#pragma once

#include <QDialog>
#include <QHash>

class QCheckBox;
class QLineEdit;

namespace registers {

class Settings;

// The application's one preferences window: whether the save dialog offers the storage
// choices, and the separators and date formats that columns use. Every change is stored at
// once; formatters made afterwards follow it.
class PreferencesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PreferencesDialog(Settings &settings, QWidget *parent = nullptr);

    // Shows the window with the stored values and brings it to the front.
    void showPreferences();

signals:
    // A separator or a date format changed: open windows make their formatters again.
    void internationalSettingsChanged();

private:
    void reload();

    Settings &m_settings;
    QCheckBox *m_showSaveOptions = nullptr;
    QHash<QString, QLineEdit *> m_fields;
    bool m_loading = false;
};

} // namespace registers
