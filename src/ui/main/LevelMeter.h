#pragma once

#include <QFont>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QStyle>
#include <QWidget>

#include <optional>

class QStyleOptionProgressBar;

// A level meter: looks as the style draws a horizontal progress bar without
// text, range 0 to 100 unless set otherwise, and repaints when such a bar
// would. It differs from a progress bar only in what a screen reader hears.
// The monitor changes the level with every display frame while a file plays,
// and a progress bar announces every change, which floods the screen reader
// with dozens of events a second. The meter announces none: its accessible
// value (the progress bar role with the value interface) is read from the
// meter whenever a screen reader asks.
//
// GUI thread only, like every widget.
class LevelMeter : public QWidget
{
    Q_OBJECT

public:
    explicit LevelMeter(QWidget *parent = nullptr);

    int value() const { return m_value; }
    // A value outside the range is ignored, as a progress bar does. The new
    // value is the meter's at once (it is what a screen reader reads), and
    // it is drawn when a progress bar would repaint for it (see
    // repaintRequired).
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
    // Whether a progress bar without text of the same style, size and range
    // would repaint for the value: when it is an end of the range, or when
    // the bar moved by more than one chunk of the style's (by the groove's
    // width) since it was last painted; never when the value is the painted
    // one. The meters repaint with the display's frames while a file plays,
    // and a repaint for every pixel the level moved cost the playing window
    // about a third more CPU than the progress bars the meters replaced.
    bool repaintRequired(int value) const;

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
    // The value the last paint showed and the style's figures it had then
    // for repaintRequired; no value before the first paint.
    std::optional<int> m_paintedValue;
    int m_grooveWidth = 0;
    int m_chunkWidth = 0;
    bool m_keepsLooks = true;
    Context m_lookContext;
    QHash<int, QImage> m_looks; // by value
};
