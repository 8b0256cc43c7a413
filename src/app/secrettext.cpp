#include "secrettext.h"

#include "model/secretmemory.h"

#include <QLineEdit>

#include <algorithm>

namespace registers {

void SecretText::wipe(QString &text)
{
    SecretMemory::wipe(text);
}

void SecretText::setText(QLineEdit *field, const QString &text)
{
    // The field edits its text in place while the buffer has room; growing by reallocation
    // would leave earlier, shorter copies of the password behind in freed memory. The field
    // takes this buffer over, since a text of full length is shared, not copied.
    QString room;
    room.reserve(std::max(reservedLength, text.size() + reservedLength / 4));
    room.append(text);
    field->setText(room);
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
