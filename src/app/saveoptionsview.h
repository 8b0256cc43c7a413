#pragma once

#include "document/saveoptions.h"
#include "model/secretmemory.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace registers {

// The storage choices that the save dialog shows below its own controls: plain XML text,
// compressed, or compressed and protected by a password typed twice, in the strong form or in
// the compatible one. No control is hidden;
// the choice enables the password fields, darkens their labels and explains itself.
class SaveOptionsView : public QWidget
{
    Q_OBJECT

public:
    explicit SaveOptionsView(QWidget *parent = nullptr);
    ~SaveOptionsView() override;

    // Fills the view for one save: the items, the preselected one and the password,
    // which goes into both fields.
    void prepare(SaveChoice preselected, const QString &password);

    std::optional<SaveChoice> choice() const;
    // The typed texts; the fields are emptied.
    QString takePassword();
    QString takeConfirmation();

    QComboBox *saveOptionsPopup() const { return m_popup; }
    QLineEdit *savePasswordField() const { return m_password; }
    QLineEdit *savePasswordConfirmationField() const { return m_confirmation; }
    QLabel *saveInfoField() const { return m_info; }
    QLabel *savePasswordTitleField() const { return m_passwordTitle; }
    QLabel *savePasswordConfirmationTitleField() const { return m_confirmationTitle; }

private:
    void saveOptionsPopupChanged();

    // The fields may hold a password: no core dump while they exist.
    SecretMemory::NoCoreDumps m_noCoreDumps;
    QComboBox *m_popup;
    QLineEdit *m_password;
    QLineEdit *m_confirmation;
    QLabel *m_passwordTitle;
    QLabel *m_confirmationTitle;
    QLabel *m_info;
};

} // namespace registers
