#pragma once

#include <QFileDialog>

namespace registers {

class SaveOptionsView;

// The save dialog of a document: Qt's own file dialog, so that the storage choices can stand
// below its controls when they are offered.
class SaveDialog : public QFileDialog
{
    Q_OBJECT

public:
    SaveDialog(const QString &title, const QString &suggestedPath, bool offerOptions, QWidget *parent);

    // Nullptr when the choices are not offered.
    SaveOptionsView *options() const { return m_options; }
    QString chosenPath() const;

    // Puts a widget below the dialog's own controls (the dialog's layout is a grid).
    static void addAccessory(QFileDialog *dialog, QWidget *accessory);

private:
    SaveOptionsView *m_options = nullptr;
};

} // namespace registers
