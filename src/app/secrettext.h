#pragma once

#include <QString>

class QLineEdit;

namespace registers {

// Passwords are kept in as few places as possible and overwritten before their memory goes
// back to the allocator (SecretMemory). Qt shares string buffers, so a buffer is overwritten
// only when the string is its last owner; a shared one is left to the owner that outlives it.
namespace SecretText {
// Overwrites the characters when this string is the buffer's only owner, then empties it.
void wipe(QString &text);
// Passwords up to this length are typed without the field's text being moved.
inline constexpr qsizetype reservedLength = 1024;
// Sets a password field's text in a buffer with room to grow, so that typing moves no copy.
void setText(QLineEdit *field, const QString &text = QString());
// The field's text, with the field emptied so that the answer owns the buffer alone.
QString take(QLineEdit *field);
// Empties a field, overwriting what it held where Qt lets us.
void clear(QLineEdit *field);
} // namespace SecretText

} // namespace registers
