/*
 * Shows the stored settings in one window and writes each change back at once. Widget handlers
 * store a value and sync; changes to separators and formats also reload the whole window and then
 * emit a signal, so listeners find the new values in place. Loading sets the same widgets that the
 * handlers watch, so a shared flag keeps it from storing anything. The constructor only builds the
 * widgets: the stored values appear once the preferences are shown through showPreferences().
 */
#include "preferencesdialog.h"

#include "views/settings.h"
#include "views/valueformats.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

namespace registers {

namespace {
// A key without a label of its own is shown as it stands, so a new setting still gets a usable
// row.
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

// Which column format shows a setting at work (by format kind).
int sampleKindFor(const QString &key)
{
    if (key == InternationalSettings::thousandsSeparatorKey())
        return IntegerKind;
    if (key == InternationalSettings::decimalSeparatorKey())
        return DecimalKind;
    if (key == InternationalSettings::positiveCurrencyFormatKey())
        return CurrencyKind;
    if (key == InternationalSettings::timeFormatKey())
        return 4;
    if (key == InternationalSettings::dateFormatKey())
        return 5;
    if (key == InternationalSettings::shortDateFormatKey())
        return 6;
    if (key == InternationalSettings::timeDateFormatKey())
        return 7;
    // The short time and date format ends up here, and so would any key not listed above.
    return 8;
}
// The sample printed by the formatter a column of the kind gets, so that it shows the value as
// the table will. Numbers are large enough to be grouped and have decimals.
QString sampleText(int kind, const InternationalSettings &settings)
{
    const auto formatter = ValueFormats::formatterForFormat(kind, settings);
    if (!formatter)
        return QString();
    // The value's type has to suit the kind: an integer for the integer kind, a real for the other
    // number kinds, and the current moment for everything else.
    const PlistValue value = kind == IntegerKind ? PlistValue::integer(1234567)
        : ValueFormats::isNumberKind(kind)       ? PlistValue::real(1234567.25)
                                                 : PlistValue::date(QDateTime::currentDateTimeUtc());
    return formatter->stringForObjectValue(value).value_or(QString());
}
} // namespace

PreferencesDialog::PreferencesDialog(Settings &settings, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("Preferences"));
    setWindowTitle(tr("Preferences"));
    auto *layout = new QVBoxLayout(this);

    m_showSaveOptions = new QCheckBox(tr("Show save options in every save dialog"), this);
    m_showSaveOptions->setObjectName(QStringLiteral("showAdvancedSaveOptionsSwitch"));
    layout->addWidget(m_showSaveOptions);
    // toggled also fires when reload() sets the box, hence the check of the loading flag; without
    // it, showing the window would write settings.
    connect(m_showSaveOptions, &QCheckBox::toggled, this, [this](bool on) {
        if (m_loading)
            return;
        m_settings.setShowSaveOptions(on);
        m_settings.sync();
    });

    // The backup of the previous version: whether, and where.
    auto *backupRow = new QHBoxLayout;
    m_keepBackup = new QCheckBox(tr("Keep a backup of the previous version when saving"), this);
    m_keepBackup->setObjectName(QStringLiteral("keepBackupSwitch"));
    m_backupPlace = new QComboBox(this);
    m_backupPlace->setObjectName(QStringLiteral("backupPlaceChoice"));
    m_backupPlace->setAccessibleName(tr("Where the backup goes"));
    m_backupPlace->addItem(tr("beside the file (NAME.register~)"));
    m_backupPlace->addItem(tr("in the backups folder (%1)").arg(QDir::toNativeSeparators(m_settings.backupFolder())));
    backupRow->addWidget(m_keepBackup);
    backupRow->addWidget(m_backupPlace, 1);
    layout->addLayout(backupRow);
    connect(m_keepBackup, &QCheckBox::toggled, this, [this](bool on) {
        // Runs before the loading check on purpose: the place choice has to follow the box during
        // loading as well.
        m_backupPlace->setEnabled(on);
        if (m_loading)
            return;
        m_settings.setKeepBackup(on);
        m_settings.sync();
    });
    // Connected after the items are added, because the first addItem() moves the index from -1 to
    // 0 and would otherwise store a choice the user never made. Index 1 is the folder, 0 beside
    // the file, in the order of the items above.
    connect(m_backupPlace, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_loading)
            return;
        m_settings.setBackupInFolder(index == 1);
        m_settings.sync();
    });

    m_typingEditsCells = new QCheckBox(tr("&Typing on a selected row edits its cell (otherwise it searches)"), this);
    m_typingEditsCells->setObjectName(QStringLiteral("typingEditsCellsSwitch"));
    layout->addWidget(m_typingEditsCells);
    connect(m_typingEditsCells, &QCheckBox::toggled, this, [this](bool on) {
        if (m_loading)
            return;
        m_settings.setTypingEditsCells(on);
        m_settings.sync();
        // Sent after the setting is stored, so that a listener reading the settings sees the new
        // value.
        emit typingEditsCellsChanged(on);
    });

    auto *group = new QGroupBox(tr("Numbers and dates"), this);
    auto *grid = new QGridLayout(group);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(2, 200);
    int row = 0;
    // Each key gives one row and also names its widgets: the field carries the key itself, the
    // label and button the key with "Sample" or "Default" added. The three hashes let reload()
    // find them again.
    for (const QString &key : InternationalSettings::keys()) {
        auto *field = new QLineEdit(group);
        field->setObjectName(key);
        field->setMinimumWidth(200);
        auto *sample = new QLabel(group);
        sample->setObjectName(key + QStringLiteral("Sample"));
        sample->setEnabled(false);
        auto *reset = new QToolButton(group);
        reset->setObjectName(key + QStringLiteral("Default"));
        reset->setText(tr("Default"));
        m_fields.insert(key, field);
        m_samples.insert(key, sample);
        m_defaultButtons.insert(key, reset);
        auto *label = new QLabel(labelFor(key), group);
        label->setBuddy(field);
        grid->addWidget(label, row, 0, Qt::AlignRight);
        grid->addWidget(field, row, 1);
        grid->addWidget(sample, row, 2);
        grid->addWidget(reset, row, 3);
        ++row;
        // editingFinished comes on Return and again when the field loses focus, even if nothing
        // was changed. Comparing with the value in force keeps a mere visit to a field from
        // storing the system's value as the user's own.
        connect(field, &QLineEdit::editingFinished, this, [this, key, field] {
            if (!m_loading && field->text() != m_settings.internationalValue(key))
                store(key, field->text());
        });
        connect(reset, &QToolButton::clicked, this, [this, key] {
            m_settings.resetInternationalValue(key);
            m_settings.sync();
            reload();
            emit internationalSettingsChanged();
        });
    }
    layout->addWidget(group);

    auto *box = new QDialogButtonBox(QDialogButtonBox::Close | QDialogButtonBox::RestoreDefaults, this);
    // Return in a field stores that field; it must not press a button (Restore Defaults would
    // throw away every value just typed).
    for (QAbstractButton *button : box->buttons())
        if (auto *push = qobject_cast<QPushButton *>(button))
            push->setAutoDefault(false);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::close);
    // Resets the separators and formats only; the check boxes and the backup place keep their
    // settings. Syncing, reloading and signalling wait until after the loop, so listeners rebuild
    // once and not once per key.
    connect(box->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this, [this] {
        for (const QString &key : InternationalSettings::keys())
            m_settings.resetInternationalValue(key);
        m_settings.sync();
        reload();
        emit internationalSettingsChanged();
    });
    layout->addWidget(box);
}

// Tells a value the user stored from one that merely comes from the defaults, even when both texts
// are equal. Without a store nothing counts as overridden.
bool PreferencesDialog::isOverridden(const QString &key) const
{
    return m_settings.store() && m_settings.store()->contains(key);
}

// An emptied field differs from the value in force, so it gets here, is reset, and reload() fills
// it with the default text again.
void PreferencesDialog::store(const QString &key, const QString &text)
{
    // An emptied field goes back to what the system's language gives.
    if (text.isEmpty())
        m_settings.resetInternationalValue(key);
    else
        m_settings.setInternationalValue(key, text);
    m_settings.sync();
    reload();
    emit internationalSettingsChanged();
}

// Loads before showing, so that settings changed elsewhere since the last time appear. raise() and
// activateWindow() matter when the window is already open behind others.
void PreferencesDialog::showPreferences()
{
    reload();
    show();
    raise();
    activateWindow();
}

void PreferencesDialog::reload()
{
    // The flag has to stay set until the last widget is filled. The function has no early return,
    // and one added later would leave the flag on and stop the handlers from storing.
    m_loading = true;
    m_showSaveOptions->setChecked(m_settings.showSaveOptions());
    m_keepBackup->setChecked(m_settings.keepBackup());
    m_typingEditsCells->setChecked(m_settings.typingEditsCells());
    m_backupPlace->setCurrentIndex(m_settings.backupInFolder() ? 1 : 0);
    // setChecked() sends no signal when the state stays the same, for example when the box starts
    // unchecked and the setting is off, so the place choice is set here explicitly.
    m_backupPlace->setEnabled(m_keepBackup->isChecked());
    const InternationalSettings &international = m_settings.international();
    for (const QString &key : InternationalSettings::keys()) {
        QLineEdit *field = m_fields.value(key);
        field->setText(m_settings.internationalValue(key));
        const QString fallback = m_settings.defaults().value(key);
        // The placeholder shows while the field is empty, telling the user which value clearing it
        // brings back.
        field->setPlaceholderText(fallback);
        const bool overridden = isOverridden(key);
        QToolButton *reset = m_defaultButtons.value(key);
        reset->setEnabled(overridden);
        reset->setToolTip(tr("Back to the system's value: %1").arg(fallback));
        // Every sample is printed anew, since one setting, such as a separator, can affect more
        // than its own row.
        m_samples.value(key)->setText(sampleText(sampleKindFor(key), international));
    }
    m_loading = false;
}

} // namespace registers
