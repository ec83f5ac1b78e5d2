#pragma once

#include <QMargins>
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

// The largest client size a window may have on a screen whose available area
// is area, when the window system adds frame around it: the window with its
// frame is never larger than the area.
QSize clientRoom(const QRect &area, const QMargins &frame);

// The frame the window system puts around the top-level window: as reported
// once the window has been shown, before that an allowance of a title bar and
// borders as the style draws them, so that a window fitted before its first
// showing is not too large with its frame.
QMargins expectedFrame(const QWidget *window);

// The client room of the window on the screen it opens on (that of over when
// one is given): clientRoom of that screen's available area and the window's
// expected frame.
QSize clientRoom(const QWidget *window, const QWidget *over = nullptr);

// Shrinks the top-level window, where it is larger than its client room, to
// that room, but not below its minimum size: then it keeps its minimum and
// centreWindow puts its top-left corner on the screen. Never makes a window
// larger, so a size the user gave it stays where it fits.
void fitToScreen(QWidget *window, const QWidget *over = nullptr);

// Moves a shown top-level window that has grown (its minimum size rose) back
// onto its screen's available area, as far as it fits there; a window within
// the area stays where it is.
void keepOnScreen(QWidget *window);
