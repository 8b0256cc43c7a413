/*
 * Builds a window-modal sheet with one masked field and an OK button, and hands the typed text
 * over through SecretText. The caller fetches the password after the sheet is accepted and before
 * it is destroyed, since the destructor clears the field.
 */
#include "passwordsheet.h"

#include "secrettext.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace registers {

PasswordSheet::PasswordSheet(const QString &documentName, QWidget *parent)
    : QDialog(parent)
    , m_field(new QLineEdit(this))
{
    setObjectName(QStringLiteral("passwordSheet"));
    setWindowTitle(tr("Password"));
    setWindowModality(Qt::WindowModal);
    m_field->setObjectName(QStringLiteral("passwordField"));
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setMinimumWidth(240);
    SecretText::setText(m_field);

    auto *message = new QLabel(tr("“%1” is protected by a password.").arg(documentName), this);
    message->setWordWrap(true);
    auto *form = new QFormLayout;
    form->addRow(tr("Password:"), m_field);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addLayout(form);
    layout->addWidget(buttons);
    m_field->setFocus();
}

PasswordSheet::~PasswordSheet()
{
    // The field still exists here, because child widgets are deleted later by the base destructor.
    // The core dump guard, a member, is also released only after this body.
    SecretText::clear(m_field);
}

QString PasswordSheet::takePassword()
{
    return SecretText::take(m_field);
}

} // namespace registers
