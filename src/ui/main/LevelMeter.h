#pragma once

#include <QFont>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QStyle>
#include <QWidget>

class QStyleOptionProgressBar;

// A level meter: looks as the style draws a horizontal progress bar without
// text, range 0 to 100 unless set otherwise. It differs from a progress bar in
// what a screen reader hears. The monitor changes the level with every display
// frame while a file plays, and a progress bar announces every change, which
// floods the screen reader with dozens of events a second. The meter
// announces none: its accessible value (the progress bar role with the value
// interface) is read from the meter whenever a screen reader asks.
//
// GUI thread only, like every widget.
class LevelMeter : public QWidget
{
    Q_OBJECT

public:
    explicit LevelMeter(QWidget *parent = nullptr);

    int value() const { return m_value; }
    // A value outside the range is ignored, as a progress bar does. A new
    // value that the meter would draw with the same pixels as the ones it
    // shows asks for no repaint.
    void setValue(int value);
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    // Brings the value into the new range.
    void setRange(int minimum, int maximum);

    // Whether the meter keeps its looks (see paintEvent); on by default, off
    // only to compare the two ways of painting.
    void setKeepsLooks(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // What the style draws for a value in a bar whose filled part is at most
    // `width` pixels: the filled width, rounded down as the Fusion and the
    // Windows styles compute it (the chunks of the latter follow from it),
    // and whether the bar is empty or full, which they draw apart. Two values
    // with the same key look the same. Under any other style every value
    // counts as new.
    struct Drawn
    {
        int pixels = -1;
        bool empty = false;
        bool full = false;
        bool operator==(const Drawn &) const = default;
    };
    Drawn drawn(int value, int width) const;

    // All that the pixels of a kept look depend on besides the value: the
    // meter's place, size, range, state and palette, and the panel beneath.
    struct Context
    {
        QSize size;
        QPoint place;
        int minimum = 0;
        int maximum = 0;
        QStyle::State state;
        qint64 palette = 0;
        const QStyle *style = nullptr;
        qreal pixelRatio = 0;
        QSize panelSize;
        qint64 panelPalette = 0;
        const QStyle *panelStyle = nullptr;
        QFont panelFont;
        QString panelTitle;
        bool operator==(const Context &) const = default;
    };
    Context context(const QStyleOptionProgressBar &option) const;
    // Whether the panel beneath fills its background with one opaque brush
    // and the window paints into an image, so that a kept look is exact.
    bool canKeepLooks() const;
    // The meter's pixels for the current value over the panel's pixels
    // beneath it, made on first use.
    const QImage &look(const QStyleOptionProgressBar &option);

    int m_minimum = 0;
    int m_maximum = 100;
    int m_value = 0;
    // What the last paint showed and the width it had for the filled part;
    // -1 before the first paint and under a style whose drawing is unknown.
    Drawn m_shown;
    int m_shownWidth = -1;
    bool m_keepsLooks = true;
    Context m_lookContext;
    QHash<int, QImage> m_looks; // by value
};
