/*
 * Lets the user pick a storage form and type a password twice, inside another dialog. The popup
 * has no items until prepare() fills it, so that call comes before the view is used; from then on
 * the popup's index is the one record of the choice, and the fields and the explanation are
 * derived from it. Passwords enter and leave the fields through SecretText, which limits the
 * copies left in memory. The caller takes both texts and compares them itself.
 */
#include "saveoptionsview.h"

#include "secrettext.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace registers {

namespace {
// Marks the English texts for the translation tools; nothing reads the table at run time. A
// translation is looked up by the text itself, so an entry must match what SaveOptions returns
// character for character, in the context that localized() uses.
const char *const choiceTexts[] = {
    QT_TRANSLATE_NOOP("registers::SaveOptionsView", "XML text (default)"),
    QT_TRANSLATE_NOOP("registers::SaveOptionsView", "Compressed binary"),
    QT_TRANSLATE_NOOP("registers::SaveOptionsView", "Password protected"),
    QT_TRANSLATE_NOOP("registers::SaveOptionsView", "Password protected (compatible)"),
    QT_TRANSLATE_NOOP("registers::SaveOptionsView",
                      "Strong protection: every guess at the password is slow, and any change to the file is "
                      "detected. Other programs cannot open it."),
    QT_TRANSLATE_NOOP("registers::SaveOptionsView",
                      "The form that other programs open, but a short password can be guessed quickly."),
    QT_TRANSLATE_NOOP("registers::SaveOptionsView",
                      "If you set a password anyone who opens the file need to type in the same password so don't "
                      "forget it or all your data may be lost."),
    QT_TRANSLATE_NOOP("registers::SaveOptionsView",
                      "Compression makes the register files much smaller, but uncompressed files are easier to read "
                      "for other applications and humans."),
    QT_TRANSLATE_NOOP("registers::SaveOptionsView", "Password:"),
    QT_TRANSLATE_NOOP("registers::SaveOptionsView", "confirm:"),
};

QString localized(const QString &english)
{
    return english.isEmpty() ? english : SaveOptionsView::tr(english.toUtf8().constData());
}
} // namespace

SaveOptionsView::SaveOptionsView(QWidget *parent)
    : QWidget(parent)
    , m_popup(new QComboBox(this))
    , m_password(new QLineEdit(this))
    , m_confirmation(new QLineEdit(this))
    , m_passwordTitle(new QLabel(this))
    , m_confirmationTitle(new QLabel(this))
    , m_info(new QLabel(this))
{
    Q_UNUSED(choiceTexts);
    setObjectName(QStringLiteral("saveAccessoryView"));
    m_popup->setObjectName(QStringLiteral("saveOptionsPopup"));
    m_password->setObjectName(QStringLiteral("savePasswordField"));
    m_confirmation->setObjectName(QStringLiteral("savePasswordConfirmationField"));
    m_passwordTitle->setObjectName(QStringLiteral("savePasswordTitleField"));
    m_confirmationTitle->setObjectName(QStringLiteral("savePasswordConfirmationTitleField"));
    m_info->setObjectName(QStringLiteral("saveInfoField"));
    m_password->setEchoMode(QLineEdit::Password);
    m_confirmation->setEchoMode(QLineEdit::Password);
    // Even an empty field gets its roomy buffer now, before the first character is typed.
    SecretText::setText(m_password);
    SecretText::setText(m_confirmation);
    m_passwordTitle->setBuddy(m_password);
    m_confirmationTitle->setBuddy(m_confirmation);
    m_info->setWordWrap(true);
    // The protected choices' warning and the line on their form.
    m_info->setMinimumHeight(m_info->fontMetrics().lineSpacing() * 4);
    m_info->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 6, 0, 0);
    grid->addWidget(new QLabel(tr("Save cards as:"), this), 0, 0, Qt::AlignRight);
    grid->addWidget(m_popup, 0, 1, 1, 3);
    grid->addWidget(m_passwordTitle, 1, 0, Qt::AlignRight);
    grid->addWidget(m_password, 1, 1);
    grid->addWidget(m_confirmationTitle, 1, 2, Qt::AlignRight);
    grid->addWidget(m_confirmation, 1, 3);
    grid->addWidget(m_info, 2, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    connect(m_popup, &QComboBox::currentIndexChanged, this, &SaveOptionsView::saveOptionsPopupChanged);
}

SaveOptionsView::~SaveOptionsView()
{
    // The child fields are deleted only after this body and the members are gone, so they are
    // emptied here, while m_noCoreDumps still exists.
    SecretText::clear(m_password);
    SecretText::clear(m_confirmation);
}

void SaveOptionsView::prepare(SaveChoice preselected, const QString &password)
{
    // Clearing, adding the first item and selecting would each signal a change and run the slot on
    // a half-filled view; the call at the end does that work once.
    const QSignalBlocker blocker(m_popup);
    m_popup->clear();
    for (const QString &title : SaveOptions::choiceTitles())
        m_popup->addItem(localized(title));
    // A password of 900 characters gets room for 1156 (900 + 256), a short one for 1024.
    SecretText::setText(m_password, password);
    SecretText::setText(m_confirmation, password);
    m_popup->setCurrentIndex(int(preselected));
    m_passwordTitle->setText(localized(SaveOptions::passwordLabel()));
    m_confirmationTitle->setText(localized(SaveOptions::confirmationLabel()));
    saveOptionsPopupChanged();
}

std::optional<SaveChoice> SaveOptionsView::choice() const
{
    const int index = m_popup->currentIndex();
    // The index is -1 while the popup is empty, which gives no choice. The upper bound names the
    // last accepted value, so a choice added after it must move the bound too.
    if (index < 0 || index > int(SaveChoice::PasswordProtectedCompatible))
        return std::nullopt;
    return SaveChoice(index);
}

// A second call returns an empty string, so the caller keeps the first answer for as long as it
// needs it, and wipes it afterwards.
QString SaveOptionsView::takePassword()
{
    return SecretText::take(m_password);
}

QString SaveOptionsView::takeConfirmation()
{
    return SecretText::take(m_confirmation);
}

void SaveOptionsView::saveOptionsPopupChanged()
{
    const std::optional<SaveChoice> selected = choice();
    // Without a selection the test stops before the value is read, and the fields are disabled.
    const bool enabled = selected && SaveOptions::passwordFieldsEnabled(*selected);
    // Disabling keeps the typed texts, so that switching back finds them again.
    m_password->setEnabled(enabled);
    m_confirmation->setEnabled(enabled);
    // The titles take the palette's disabled colours with their fields, which any theme can read.
    for (QLabel *label : {m_passwordTitle, m_confirmationTitle})
        label->setEnabled(enabled);
    // Each line is a translation entry of its own, so a text of two lines is split, looked up
    // twice and joined again; looked up whole, it would match no entry and stay English.
    QStringList lines = SaveOptions::infoText(selected).split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = localized(line);
    m_info->setText(lines.join(QLatin1Char('\n')));
}

} // namespace registers
