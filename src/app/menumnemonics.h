#pragma once

#include <QString>
#include <QStringList>

class QMenu;
class QMenuBar;

namespace registers {

// Gives every item of a menu a mnemonic of its own, so that each command is reachable from the
// keyboard in any language: the translated texts keep no marks, and the letters are chosen when
// the menu opens, from the texts it shows then (Undo's title and the window list change).
namespace MenuMnemonics {

// The texts with one '&' each before a letter or digit no earlier text took (the first letter
// of a word where one is free); a text without a free letter is left as it is. Marks already
// in the texts are dropped first, and a doubled '&' stays a plain ampersand.
QStringList assigned(const QStringList &texts);
// The letter a text marks, lower case, or a null character.
QChar mnemonicOf(const QString &text);
// Marks the items of the menu now.
void assign(QMenu *menu);
// Marks the items of every menu of the bar, and of their submenus, each time one opens (the
// texts stay unmarked until then: an action shared by two menus gets its letter in each).
void keepAssigned(QMenuBar *bar);
void keepAssigned(QMenu *menu);

} // namespace MenuMnemonics

} // namespace registers
