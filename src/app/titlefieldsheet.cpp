/*
 * Builds a small window-modal dialog around an editable combo box. It can be reused: prepare()
 * replaces the prompt, the offered keys and the text before each showing, and text() reads the
 * entry afterwards.
 */
#include "titlefieldsheet.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace registers {

TitleFieldSheet::TitleFieldSheet(QWidget *parent)
    : QDialog(parent)
    , m_title(new QLabel(this))
    , m_field(new QComboBox(this))
{
    setObjectName(QStringLiteral("titleFieldSheet"));
    setWindowModality(Qt::WindowModal);
    m_title->setObjectName(QStringLiteral("titleFieldTitle"));
    m_field->setObjectName(QStringLiteral("titleField"));
    m_field->setEditable(true);
    // Typed text is not added to the list, which keeps exactly the keys given to prepare().
    m_field->setInsertPolicy(QComboBox::NoInsert);
    m_field->setMinimumWidth(220);
    m_title->setBuddy(m_field);

    auto *row = new QHBoxLayout;
    row->addWidget(m_title);
    row->addWidget(m_field, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

void TitleFieldSheet::prepare(const QString &prompt, const QStringList &keys, const QString &text)
{
    m_title->setText(prompt);
    m_field->clear();
    m_field->addItems(keys);
    // Adding items to an empty box selects the first one. Clearing that choice first leaves the
    // caller's text, which need not be among the keys, as the entry.
    m_field->setCurrentIndex(-1);
    m_field->setEditText(text);
    m_field->lineEdit()->selectAll();
    m_field->setFocus();
}

// Returns the entry whether picked or typed, and after Cancel too, so the dialog's result must be
// checked first.
QString TitleFieldSheet::text() const
{
    return m_field->currentText();
}

} // namespace registers
