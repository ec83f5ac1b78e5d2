#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>

// The image control of the spectrum strip: holds a 24-bit picture (bytes blue,
// green, red; rows from the top) that its owner writes straight into, and shows
// it either stretched to the control or unscaled from the top-left corner.
class SpectrumImage : public QWidget
{
    Q_OBJECT

public:
    // The picture has one row per FFT bin, lowest frequencies at the top.
    static constexpr int kRows = 1024;
    // Every 50th row carries a green grid dot.
    static constexpr int kGridStep = 50;

    explicit SpectrumImage(QWidget *parent = nullptr);

    // Writing through the non-const picture makes the next paint show the
    // whole picture again; addFrame repaints only the columns it changed.
    QImage &picture()
    {
        m_dirtyAll = true;
        return m_picture;
    }
    const QImage &picture() const { return m_picture; }

    // A new black picture of the given width and kRows rows (24 bits a pixel).
    void rebuildPicture(int width);
    // Every pixel black; the screen is not touched.
    void fillBlack();

    bool stretch() const { return m_stretch; }
    void setStretch(bool on);

    // One FFT frame (kRows magnitudes) at column, then on to the next column:
    // back to 0 first when the strip would not fit, 2 pixels on afterwards,
    // and a repaint only when the new column is a multiple of 8, so the
    // screen follows in steps of four frames.
    void addFrame(int32_t &column, const float *magnitudes, int brightness);

    // Repaints at once (synchronously), as the strip asks for after a frame.
    // Only the part of the control showing columns changed since the last
    // repaint is drawn again: the rest of the screen already shows the same
    // pixels.
    void repaintNow();

    // Number of synchronous repaints so far; lets tests see when the strip
    // reaches the screen.
    int repaintCount() const { return m_repaints; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The part of the control that shows the given picture columns.
    QRect controlRectOfColumns(int left, int right) const;
    // Brings m_view up to date: all of it, or only the given control columns.
    void rebuildView();
    void updateView(const QRect &area);

    QImage m_picture;
    // The picture as the control shows it, one pixel per control pixel
    // (nearest picture pixel, 32 bits): painting then only copies memory,
    // and a frame converts only the columns it changed.
    QImage m_view;
    bool m_stretch = true;
    bool m_dirtyAll = true; // m_view must be rebuilt whole
    int m_dirtyLeft = 0; // picture columns changed since the last repaint,
    int m_dirtyRight = -1; // none when right < left
    int m_repaints = 0;
};

// The column the next frame goes to in a picture of the given width: 0 when
// a strip and its marker at column would not fit (column + 2 > width - 1).
int32_t spectrumFrameColumn(int32_t column, int width);

// Paints one frame as a strip two pixels wide at x (pixels x and x + 1 of
// every row r < kRows): a grey level from magnitudes[r] at the given
// brightness in percent, green on every 50th row, and the red byte of pixel
// x + 2 set as a marker when width - 2 > x + 2. Writes the picture's memory
// directly; pixels outside the picture are never written.
void paintSpectrumStrip(QImage &picture, int x, const float *magnitudes, int brightness);

// The grey level of one magnitude: log10(m * 16384 + 1) * 255 * brightness/100,
// rounded to single precision, clamped to 0..255 and truncated.
int spectrumLevel(float magnitude, int brightness);

// The same level looked up in the table the strip paints with (built from
// spectrumLevel for the brightness; a few comparisons instead of a logarithm).
int spectrumTableLevel(float magnitude, int brightness);
