#include "SpectrumImage.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <cstring>

SpectrumImage::SpectrumImage(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SpectrumImage::rebuildPicture(int width)
{
    m_picture = QImage(qMax(1, width), kRows, QImage::Format_BGR888);
    fillBlack();
}

void SpectrumImage::fillBlack()
{
    if (m_picture.isNull())
        return;
    // Rows may be padded to four bytes; the padding is cleared too.
    std::memset(m_picture.bits(), 0, size_t(m_picture.sizeInBytes()));
}

void SpectrumImage::setStretch(bool on)
{
    if (m_stretch == on)
        return;
    m_stretch = on;
    update();
}

void SpectrumImage::addFrame(int32_t &column, const float *magnitudes, int brightness)
{
    column = spectrumFrameColumn(column, m_picture.width());
    paintSpectrumStrip(m_picture, column, magnitudes, brightness);
    column += 2;
    if (column % 8 == 0)
        repaintNow();
}

void SpectrumImage::repaintNow()
{
    ++m_repaints;
    if (isVisible())
        repaint();
}

void SpectrumImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_picture.isNull())
        return;
    if (m_stretch)
        painter.drawImage(rect(), m_picture);
    else
        painter.drawImage(QPoint(0, 0), m_picture);
}

void SpectrumImage::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

int32_t spectrumFrameColumn(int32_t column, int width)
{
    // Compared in 64 bits: column + 2 must not overflow for any stored value.
    if (int64_t(column) + 2 > int64_t(width) - 1 || column < 0)
        return 0;
    return column;
}

int spectrumLevel(float magnitude, int brightness)
{
    // The product is formed in double and rounded once to single precision,
    // so values just below a whole number keep the level the display has
    // always shown for them.
    const double value
        = std::log10(double(magnitude) * 16384.0 + 1.0) * 255.0 * (double(brightness) / 100.0);
    float level = float(value);
    if (level > 255.0f)
        level = 255.0f;
    else if (!(level >= 0.0f)) // below zero, or not a number from a broken frame
        level = 0.0f;
    return int(level);
}

void paintSpectrumStrip(QImage &picture, int x, const float *magnitudes, int brightness)
{
    const int width = picture.width();
    if (picture.isNull() || x < 0 || x >= width)
        return;
    Q_ASSERT(picture.format() == QImage::Format_BGR888);
    const int rows = qMin(picture.height(), SpectrumImage::kRows);
    const qsizetype stride = picture.bytesPerLine();
    uchar *row = picture.bits();
    // Both pixels of the strip exist except in a picture one pixel wide.
    const int stripBytes = (x + 1 < width) ? 6 : 3;
    const bool marker = width - 2 > x + 2;

    for (int r = 0; r < rows; ++r, row += stride) {
        uchar *pixel = row + qsizetype(x) * 3;
        if (r % SpectrumImage::kGridStep == 0) {
            static constexpr uchar kGreen[6] = { 0, 255, 0, 0, 255, 0 };
            std::memcpy(pixel, kGreen, size_t(stripBytes));
        } else {
            std::memset(pixel, spectrumLevel(magnitudes[r], brightness), size_t(stripBytes));
        }
        if (marker)
            pixel[3 * 2 + 2] = 255; // red byte of pixel x + 2
    }
}
