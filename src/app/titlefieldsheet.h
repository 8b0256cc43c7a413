#pragma once

#include <QDialog>

class QComboBox;
class QLabel;

namespace registers {

// A sheet that asks for one property name: a label with the caller's prompt and a combo box
// offering the used keys, with OK and Cancel. The synchronization command uses it.
class TitleFieldSheet : public QDialog
{
    Q_OBJECT

public:
    explicit TitleFieldSheet(QWidget *parent);

    // Fills the sheet anew for one use.
    void prepare(const QString &prompt, const QStringList &keys, const QString &text);
    QString text() const;

    QLabel *titleFieldTitle() const { return m_title; }
    QComboBox *titleField() const { return m_field; }

private:
    QLabel *m_title;
    QComboBox *m_field;
};

} // namespace registers
