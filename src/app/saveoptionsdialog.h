#pragma once

#include "document/saveoptions.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;

namespace registers {

// How the card list is stored, asked after the file name was chosen: plain XML text,
// compressed, or compressed and protected by a password typed twice.
class SaveOptionsDialog : public QDialog
{
    Q_OBJECT

public:
    SaveOptionsDialog(SaveChoice preselected, const QString &password, QWidget *parent = nullptr);

    SaveChoice choice() const;
    QString password() const;
    QString confirmation() const;

    QComboBox *choiceBox() const { return m_choice; }
    QLineEdit *passwordField() const { return m_password; }
    QLineEdit *confirmationField() const { return m_confirmation; }

private:
    void choiceChanged();

    QComboBox *m_choice;
    QLineEdit *m_password;
    QLineEdit *m_confirmation;
    QLabel *m_passwordLabel;
    QLabel *m_confirmationLabel;
    QLabel *m_info;
};

} // namespace registers
