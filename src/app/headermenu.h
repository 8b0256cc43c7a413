#pragma once

#include <QPoint>

class QMenu;

namespace registers {

class DocumentWindow;

// The context menu of a cards table header: sorting by that column, taking it out of the sort,
// hiding it, and the sheets for its title and format and for its font. Every entry asks the
// document (or opens a sheet that does), as the header clicks and the menus do.
namespace HeaderMenu {

// The menu for the column at the index, made for the window (deleted when it closes).
QMenu *make(DocumentWindow &window, int column);
// Makes the menu and shows it at the global position without waiting for it.
void popup(DocumentWindow &window, int column, const QPoint &globalPos);

} // namespace HeaderMenu

} // namespace registers
