#pragma once

#include "model/secretmemory.h"

#include <QDialog>

class QLabel;
class QLineEdit;

namespace registers {

// The sheet that asks for the password of a protected register as it opens. It has a single
// button; dismissing it any other way closes the document, since the window would otherwise
// show an empty register that could be saved over the protected file.
class PasswordSheet : public QDialog
{
    Q_OBJECT

public:
    PasswordSheet(const QString &documentName, QWidget *parent);
    ~PasswordSheet() override;

    QLineEdit *passwordField() const { return m_field; }
    // The typed password; the field is emptied.
    QString takePassword();

private:
    // What is typed here is the password: no core dump while the sheet exists.
    SecretMemory::NoCoreDumps m_noCoreDumps;
    QLineEdit *m_field;
};

} // namespace registers
