#pragma once

#include <QMessageBox>

namespace registers {

// Every alert of the windows and the controller is made here, so that they all read the same
// way: the headline in bold as the text, the explanation below it as the informative text,
// modal to the window it belongs to (window managers do not all show a dialog's title).
namespace Alerts {

// An alert with the given standard buttons (none: the caller adds its own).
QMessageBox *make(QMessageBox::Icon icon, const QString &headline, const QString &explanation, QWidget *parent,
                  QMessageBox::StandardButtons buttons = QMessageBox::NoButton);
// An alert with one accepting button of the given text.
QMessageBox *make(QMessageBox::Icon icon, const QString &headline, const QString &explanation, const QString &button,
                  QWidget *parent);
// Shows an alert with an OK button and waits for its end.
void show(QMessageBox::Icon icon, const QString &headline, const QString &explanation, QWidget *parent);

} // namespace Alerts

} // namespace registers
