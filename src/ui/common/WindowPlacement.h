#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Where a window of the given size (its frame included) goes: centred on
// centre, and kept inside area, the screen without its panels. A window that
// fits the area is moved into it whole; one wider or taller than the area has
// its left or top edge on the area's, so that its title bar and its first row
// are on the screen and only the far side runs off it. Everything is in the
// screen's logical pixels, so the rule is the same at any scaling.
QPoint centredPosition(const QSize &window, const QRect &area, const QPoint &centre);

// The same, centred in the area itself.
inline QPoint centredPosition(const QSize &window, const QRect &area)
{
    return centredPosition(window, area, area.center());
}

// Moves the top-level window by that rule within its screen's available area:
// centred on the screen, or over the window over when one is given.
void centreWindow(QWidget *window, const QWidget *over = nullptr);
