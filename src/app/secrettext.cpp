#include "secrettext.h"

#include <QLineEdit>

#include <algorithm>

namespace registers {

void SecretText::wipe(QString &text)
{
    if (!text.isEmpty() && text.isDetached()) {
        // data() does not copy a buffer that nothing else shares.
        std::fill_n(text.data(), text.size(), QChar(u'\0'));
    }
    text = QString();
}

QString SecretText::take(QLineEdit *field)
{
    QString text = field->text();
    // setText() also drops the field's undo history, which holds the typed characters.
    field->setText(QString());
    return text;
}

void SecretText::clear(QLineEdit *field)
{
    QString text = take(field);
    wipe(text);
}

} // namespace registers
