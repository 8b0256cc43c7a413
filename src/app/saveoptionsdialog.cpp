/*
 * Asks how the cards are stored and takes a password typed twice. The constructor fills the list
 * and both fields, and a change of the choice runs choiceChanged(), which enables or disables the
 * password rows and renews the explanation. After the dialog closes, the caller reads choice(),
 * password() and confirmation(); the two texts are not compared here.
 */
#include "saveoptionsdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace registers {

SaveOptionsDialog::SaveOptionsDialog(SaveChoice preselected, const QString &password, QWidget *parent)
    : QDialog(parent)
    , m_choice(new QComboBox(this))
    , m_password(new QLineEdit(password, this))
    , m_confirmation(new QLineEdit(password, this))
    , m_passwordLabel(new QLabel(tr("Password:"), this))
    , m_confirmationLabel(new QLabel(tr("confirm:"), this))
    , m_info(new QLabel(this))
{
    setWindowTitle(tr("Save Options"));
    // The row number later becomes the SaveChoice, so the titles must come in the order of its
    // values.
    for (const QString &title : SaveOptions::choiceTitles())
        m_choice->addItem(tr(title.toUtf8().constData()));
    m_choice->setCurrentIndex(int(preselected));
    m_password->setEchoMode(QLineEdit::Password);
    m_confirmation->setEchoMode(QLineEdit::Password);
    m_info->setWordWrap(true);
    m_info->setMinimumWidth(320);

    auto *form = new QFormLayout;
    form->addRow(tr("Save as:"), m_choice);
    form->addRow(m_passwordLabel, m_password);
    form->addRow(m_confirmationLabel, m_confirmation);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_info);
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_choice, &QComboBox::currentIndexChanged, this, &SaveOptionsDialog::choiceChanged);
    // The signal was connected after the preselection, so this first call brings the fields and
    // the explanation in line with it.
    choiceChanged();
}

SaveChoice SaveOptionsDialog::choice() const
{
    return SaveChoice(std::clamp(m_choice->currentIndex(), 0, 2));
}

QString SaveOptionsDialog::password() const
{
    return m_password->text();
}

QString SaveOptionsDialog::confirmation() const
{
    return m_confirmation->text();
}

void SaveOptionsDialog::choiceChanged()
{
    const bool enabled = SaveOptions::passwordFieldsEnabled(choice());
    // A disabled field keeps its text, so password() can return one even when the choice needs
    // none.
    for (QWidget *w : {static_cast<QWidget *>(m_password), static_cast<QWidget *>(m_confirmation),
                       static_cast<QWidget *>(m_passwordLabel), static_cast<QWidget *>(m_confirmationLabel)})
        w->setEnabled(enabled);
    m_info->setText(tr(SaveOptions::infoText(choice()).toUtf8().constData()));
}

} // namespace registers
