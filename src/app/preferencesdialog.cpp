#include "preferencesdialog.h"

#include "views/settings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace registers {

namespace {
QString labelFor(const QString &key)
{
    if (key == InternationalSettings::thousandsSeparatorKey())
        return PreferencesDialog::tr("Thousands separator:");
    if (key == InternationalSettings::decimalSeparatorKey())
        return PreferencesDialog::tr("Decimal separator:");
    if (key == InternationalSettings::positiveCurrencyFormatKey())
        return PreferencesDialog::tr("Currency format:");
    if (key == InternationalSettings::timeFormatKey())
        return PreferencesDialog::tr("Time format:");
    if (key == InternationalSettings::dateFormatKey())
        return PreferencesDialog::tr("Date format:");
    if (key == InternationalSettings::shortDateFormatKey())
        return PreferencesDialog::tr("Short date format:");
    if (key == InternationalSettings::timeDateFormatKey())
        return PreferencesDialog::tr("Time and date format:");
    if (key == InternationalSettings::shortTimeDateFormatKey())
        return PreferencesDialog::tr("Short time and date format:");
    return key;
}
} // namespace

PreferencesDialog::PreferencesDialog(Settings &settings, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
{
    setWindowTitle(tr("Preferences"));
    auto *layout = new QVBoxLayout(this);

    m_showSaveOptions = new QCheckBox(tr("Show save options in every save dialog"), this);
    layout->addWidget(m_showSaveOptions);
    connect(m_showSaveOptions, &QCheckBox::toggled, this, [this](bool on) {
        if (m_loading)
            return;
        m_settings.setShowSaveOptions(on);
        m_settings.sync();
    });

    auto *group = new QGroupBox(tr("Numbers and dates"), this);
    auto *form = new QFormLayout(group);
    for (const QString &key : InternationalSettings::keys()) {
        auto *field = new QLineEdit(group);
        field->setObjectName(key);
        field->setPlaceholderText(m_settings.defaults().value(key));
        m_fields.insert(key, field);
        form->addRow(labelFor(key), field);
        connect(field, &QLineEdit::editingFinished, this, [this, key, field] {
            if (m_loading || field->text() == m_settings.internationalValue(key))
                return;
            // An emptied field goes back to what the system's language gives.
            if (field->text().isEmpty())
                m_settings.resetInternationalValue(key);
            else
                m_settings.setInternationalValue(key, field->text());
            m_settings.sync();
            reload();
            emit internationalSettingsChanged();
        });
    }
    layout->addWidget(group);

    auto *box = new QDialogButtonBox(QDialogButtonBox::Close | QDialogButtonBox::RestoreDefaults, this);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(box->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this, [this] {
        for (const QString &key : InternationalSettings::keys())
            m_settings.resetInternationalValue(key);
        m_settings.sync();
        reload();
        emit internationalSettingsChanged();
    });
    layout->addWidget(box);
}

void PreferencesDialog::showPreferences()
{
    reload();
    show();
    raise();
    activateWindow();
}

void PreferencesDialog::reload()
{
    m_loading = true;
    m_showSaveOptions->setChecked(m_settings.showSaveOptions());
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it)
        it.value()->setText(m_settings.internationalValue(it.key()));
    m_loading = false;
}

} // namespace registers
