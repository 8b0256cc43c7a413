/*
 * Builds message boxes on the heap and hands them to the caller, who runs and deletes them; only
 * show() does both itself, blocking until the box is closed.
 */
#include "alerts.h"

#include <QLabel>

namespace registers::Alerts {

QMessageBox *make(QMessageBox::Icon icon, const QString &headline, const QString &explanation, QWidget *parent,
                  QMessageBox::StandardButtons buttons)
{
    auto *alert = new QMessageBox(icon, headline, QString(), buttons, parent);
    // Set before any text arrives, so that a file name holding tags is shown as it is.
    alert->setTextFormat(Qt::PlainText);
    alert->setText(headline);
    alert->setInformativeText(explanation);
    alert->setWindowModality(Qt::WindowModal);
    QFont bold = alert->font();
    bold.setBold(true);
    // The label is looked up by Qt's internal object name; without a match the headline just keeps
    // its normal weight.
    if (auto *label = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        label->setFont(bold);
    return alert;
}

QMessageBox *make(QMessageBox::Icon icon, const QString &headline, const QString &explanation, const QString &button,
                  QWidget *parent)
{
    QMessageBox *alert = make(icon, headline, explanation, parent);
    alert->addButton(button, QMessageBox::AcceptRole);
    return alert;
}

void show(QMessageBox::Icon icon, const QString &headline, const QString &explanation, QWidget *parent)
{
    QMessageBox *alert = make(icon, headline, explanation, parent, QMessageBox::Ok);
    alert->exec();
    delete alert;
}

} // namespace registers::Alerts
