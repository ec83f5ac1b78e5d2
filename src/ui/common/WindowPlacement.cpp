#include "WindowPlacement.h"

#include <QScreen>
#include <QStyle>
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

QSize clientRoom(const QRect &area, const QMargins &frame)
{
    return { qMax(0, area.width() - frame.left() - frame.right()),
        qMax(0, area.height() - frame.top() - frame.bottom()) };
}

QMargins expectedFrame(const QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    if (window->testAttribute(Qt::WA_WState_Created) && frame != client)
        return { client.left() - frame.left(), client.top() - frame.top(),
            frame.right() - client.right(), frame.bottom() - client.bottom() };
    // Not shown yet, or shown without a frame (no window manager): the style's
    // title bar and borders, which window managers draw about as large.
    const QStyle *style = window->style();
    const int border
        = qMax(2, style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, window));
    const int title = qMax(24, style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window));
    return { border, title + border, border, border };
}

QSize clientRoom(const QWidget *window, const QWidget *over)
{
    const QScreen *screen = over ? over->screen() : window->screen();
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return clientRoom(screen->availableGeometry(), expectedFrame(window));
}

void fitToScreen(QWidget *window, const QWidget *over)
{
    const QSize fitted
        = window->size().boundedTo(clientRoom(window, over)).expandedTo(window->minimumSize());
    if (fitted != window->size())
        window->resize(fitted);
}

void keepOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    if (area.contains(frame))
        return;
    // The far edges first, then the near ones win: the title bar stays on
    // the screen when the window is larger than the area.
    QPoint at = frame.topLeft();
    at.setX(qMax(area.left(), qMin(at.x(), area.right() + 1 - frame.width())));
    at.setY(qMax(area.top(), qMin(at.y(), area.bottom() + 1 - frame.height())));
    window->move(at);
}
