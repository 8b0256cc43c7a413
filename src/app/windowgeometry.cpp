#include "windowgeometry.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace registers::WindowGeometry {

QRect fitted(const QRect &frame, const QRect &available, const QSize &minimum)
{
    if (!available.isValid() || !frame.isValid())
        return frame;
    const int width = std::max(std::min(frame.width(), available.width()), minimum.width());
    const int height = std::max(std::min(frame.height(), available.height()), minimum.height());
    // Pulled back from the right and bottom edges first, so that a frame too large for the
    // area keeps its top left on screen, where the title bar is.
    int x = std::min(frame.x(), available.x() + available.width() - width);
    int y = std::min(frame.y(), available.y() + available.height() - height);
    x = std::max(x, available.x());
    y = std::max(y, available.y());
    return QRect(x, y, width, height);
}

QRect cascaded(const QRect &previous, const QSize &size, const QRect &available, int step)
{
    QRect next(previous.topLeft() + QPoint(step, step), size);
    if (!previous.isValid() || !available.contains(next))
        next.moveTopLeft(available.topLeft());
    return fitted(next, available);
}

namespace {

QScreen *screenOf(const QWidget *window)
{
    if (const QWidget *parent = window->parentWidget()) {
        if (QScreen *screen = parent->window()->screen())
            return screen;
    }
    if (QScreen *screen = QGuiApplication::screenAt(window->geometry().center()))
        return screen;
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

class Fitter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            // Menus, tool tips and the like place themselves at the pointer.
            const Qt::WindowType type = widget->windowType();
            if (widget->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet))
                fitToScreen(widget);
        }
        return false;
    }
};

} // namespace

void fitToScreen(QWidget *window)
{
    if (!window || (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    QScreen *screen = screenOf(window);
    if (!screen)
        return;
    // The decorations count: it is the whole frame that has to lie on screen. Before a window
    // is first shown its frame is not known yet and counts as none.
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    const QSize extra(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QRect target = fitted(frame, screen->availableGeometry(), window->minimumSize() + extra);
    if (target == frame)
        return;
    window->resize(target.size() - extra);
    window->move(target.topLeft());
}

void placeAfter(QWidget *window, const QWidget *previous)
{
    if (!window || !previous)
        return;
    QScreen *screen = previous->screen() ? previous->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The new window is not decorated yet: it is given the decorations the previous one has.
    const QRect frame = previous->frameGeometry();
    const QRect client = previous->geometry();
    const QSize extra(frame.width() - client.width(), frame.height() - client.height());
    const QRect target = cascaded(frame, window->size() + extra, screen->availableGeometry());
    window->resize((target.size() - extra).expandedTo(window->minimumSize()));
    window->move(target.topLeft());
}

void fitWindowsAsTheyOpen(QObject *owner)
{
    qApp->installEventFilter(new Fitter(owner));
}

} // namespace registers::WindowGeometry
