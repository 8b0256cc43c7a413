#pragma once

#include <QRect>
#include <QSize>

class QObject;
class QWidget;

namespace registers::WindowGeometry {

// The frame moved, and shrunk where it is larger, so that it lies within the available area.
// A frame that fits is answered unchanged. The size never drops below the minimum, which
// then keeps the frame's top left at the area's.
QRect fitted(const QRect &frame, const QRect &available, const QSize &minimum = QSize(0, 0));

// The frame of a new window of the given size placed after the previous one: a step down and
// to the right of it, or back at the area's top left when that step would leave the area.
QRect cascaded(const QRect &previous, const QSize &size, const QRect &available, int step = 28);

// Moves and shrinks a top-level widget so that its frame lies within the available geometry
// of its screen (the one its parent is on, or the one under its centre).
void fitToScreen(QWidget *window);

// Places a new top-level widget a cascade step after `previous` on the latter's screen,
// fitted to it; without a previous window it is left where the window system puts it.
void placeAfter(QWidget *window, const QWidget *previous);

// Watches the application and fits every top-level widget as it is shown, so that document
// windows, dialogs and the print preview all open on screen. Parented to `owner`.
void fitWindowsAsTheyOpen(QObject *owner);

} // namespace registers::WindowGeometry
