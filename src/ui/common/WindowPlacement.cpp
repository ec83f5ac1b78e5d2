#include "WindowPlacement.h"

#include <QScreen>
#include <QWidget>

namespace {

// The start of a span of length size centred on centre within [first, first + room).
int placeSpan(int size, int first, int room, int centre)
{
    if (size >= room)
        return first;
    return qBound(first, centre - (size - 1) / 2, first + room - size);
}

} // namespace

QPoint centredPosition(const QSize &window, const QRect &area, const QPoint &centre)
{
    return { placeSpan(window.width(), area.left(), area.width(), centre.x()),
        placeSpan(window.height(), area.top(), area.height(), centre.y()) };
}

void centreWindow(QWidget *window, const QWidget *over)
{
    const QScreen *screen = over ? over->screen() : window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The frame is known once the window has been shown; before that the
    // window's own size stands for it.
    const QSize size = window->frameGeometry().size();
    window->move(over ? centredPosition(size, area, over->frameGeometry().center())
                      : centredPosition(size, area));
}
