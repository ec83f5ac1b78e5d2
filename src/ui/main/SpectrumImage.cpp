#include "SpectrumImage.h"

#include "TickStats.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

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
    m_dirtyAll = true;
}

void SpectrumImage::setStretch(bool on)
{
    if (m_stretch == on)
        return;
    m_stretch = on;
    m_dirtyAll = true;
    update();
}

void SpectrumImage::addFrame(int32_t &column, const float *magnitudes, int brightness)
{
    column = spectrumFrameColumn(column, m_picture.width());
    paintSpectrumStrip(m_picture, column, magnitudes, brightness);
    // The strip and the marker column after it.
    if (m_dirtyRight < m_dirtyLeft) {
        m_dirtyLeft = column;
        m_dirtyRight = column + 2;
    } else {
        m_dirtyLeft = qMin(m_dirtyLeft, column);
        m_dirtyRight = qMax(m_dirtyRight, column + 2);
    }
    column += 2;
    if (column % 8 == 0)
        repaintNow();
}

void SpectrumImage::repaintNow()
{
    ++m_repaints;
    if (!isVisible())
        return; // the changes stay marked for the paint that shows the control
    const tickstats::PaintingScope painting;
    if (m_dirtyAll || m_view.size() != size()) {
        repaint();
    } else if (m_dirtyRight >= m_dirtyLeft) {
        repaint(controlRectOfColumns(m_dirtyLeft, m_dirtyRight));
    }
    m_dirtyLeft = 0;
    m_dirtyRight = -1;
}

QRect SpectrumImage::controlRectOfColumns(int left, int right) const
{
    const int pictureWidth = qMax(1, m_picture.width());
    if (!m_stretch)
        return QRect(left, 0, right - left + 1, height()) & rect();
    // Control column c shows picture column c * pictureWidth / width().
    const qint64 w = width();
    const int x0 = int((qint64(left) * w + pictureWidth - 1) / pictureWidth);
    const int x1 = int(((qint64(right) + 1) * w + pictureWidth - 1) / pictureWidth) - 1;
    return QRect(x0, 0, qMax(0, x1 - x0 + 1), height()) & rect();
}

void SpectrumImage::rebuildView()
{
    if (m_view.size() != size())
        m_view = QImage(size(), QImage::Format_RGB32);
    m_dirtyAll = false;
    updateView(rect());
}

void SpectrumImage::updateView(const QRect &area)
{
    const QRect r = area & m_view.rect();
    if (r.isEmpty())
        return;
    const int pw = m_picture.width();
    const int ph = m_picture.isNull() ? 0 : m_picture.height();
    const int vw = m_view.width();
    const int vh = m_view.height();
    // Picture column of each control column of the area, -1 outside the
    // picture (unscaled view of a smaller picture).
    QVarLengthArray<int, 64> columns(r.width());
    for (int i = 0; i < r.width(); ++i) {
        const int cx = r.left() + i;
        const int sx = m_stretch ? int(qint64(cx) * pw / vw) : cx;
        columns[i] = (sx < pw) ? sx : -1;
    }
    for (int cy = r.top(); cy <= r.bottom(); ++cy) {
        QRgb *out = reinterpret_cast<QRgb *>(m_view.scanLine(cy)) + r.left();
        const int sy = m_stretch ? int(qint64(cy) * ph / vh) : cy;
        if (sy >= ph) {
            std::fill(out, out + r.width(), qRgb(0, 0, 0));
            continue;
        }
        const uchar *in = m_picture.constScanLine(sy);
        for (int i = 0; i < r.width(); ++i) {
            const int sx = columns[i];
            out[i] = sx < 0 ? qRgb(0, 0, 0)
                            : qRgb(in[sx * 3 + 2], in[sx * 3 + 1], in[sx * 3]); // B, G, R bytes
        }
    }
}

void SpectrumImage::resizeEvent(QResizeEvent *)
{
    m_dirtyAll = true;
}

void SpectrumImage::paintEvent(QPaintEvent *event)
{
    // Whatever the reason for painting, the view shows the picture as it is
    // now. The changed columns stay marked until repaintNow has shown them,
    // as this paint may cover only part of the control.
    if (m_dirtyAll || m_view.size() != size())
        rebuildView();
    else if (m_dirtyRight >= m_dirtyLeft)
        updateView(controlRectOfColumns(m_dirtyLeft, m_dirtyRight));
    QPainter painter(this);
    const QRect r = event->rect();
    painter.drawImage(r.topLeft(), m_view, r);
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

namespace {

// The level of every magnitude at one brightness, without a logarithm per
// row: thresholds[L] is the smallest magnitude whose level is at least L.
// The level grows with the magnitude, so the table gives exactly what
// spectrumLevel gives. Built from spectrumLevel itself by a search over the
// float values, in about a millisecond, whenever the brightness changes.
class LevelTable
{
public:
    explicit LevelTable(int brightness)
        : m_brightness(brightness)
    {
        // Non-negative floats are ordered like their bit patterns; the search
        // runs from 0 up to +infinity, whose level is always 255.
        constexpr uint32_t kInfinity = 0x7f800000u;
        uint32_t low = 0;
        for (int level = 1; level <= 255; ++level) {
            uint32_t high = kInfinity;
            if (spectrumLevel(fromBits(high), brightness) < level) {
                // Never reached (no brightness): nothing compares above NaN.
                for (; level <= 255; ++level)
                    m_thresholds[level] = std::numeric_limits<float>::quiet_NaN();
                break;
            }
            if (spectrumLevel(fromBits(low), brightness) < level) {
                while (high - low > 1) {
                    const uint32_t mid = low + (high - low) / 2;
                    if (spectrumLevel(fromBits(mid), brightness) >= level)
                        high = mid;
                    else
                        low = mid;
                }
                low = high;
            }
            m_thresholds[level] = fromBits(low);
        }
        m_thresholds[0] = -std::numeric_limits<float>::infinity();
    }

    int brightness() const { return m_brightness; }

    // The last threshold not above the magnitude, by halving the range:
    // m_thresholds[0] is -infinity, and NaN compares false everywhere, so
    // silence, negative values and NaN all give 0.
    int level(float magnitude) const
    {
        int level = 0;
        for (int step = 128; step > 0; step /= 2)
            level += (m_thresholds[level + step] <= magnitude) ? step : 0;
        return level;
    }

private:
    static float fromBits(uint32_t bits)
    {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

    int m_brightness;
    float m_thresholds[256];
};

// The table of the brightness painted last; the strip is painted on the GUI
// thread only.
const LevelTable &levelTable(int brightness)
{
    static std::unique_ptr<LevelTable> table;
    if (!table || table->brightness() != brightness)
        table = std::make_unique<LevelTable>(brightness);
    return *table;
}

} // namespace

int spectrumTableLevel(float magnitude, int brightness)
{
    return levelTable(brightness).level(magnitude);
}

void paintSpectrumStrip(QImage &picture, int x, const float *magnitudes, int brightness)
{
    const int width = picture.width();
    if (picture.isNull() || x < 0 || x >= width)
        return;
    Q_ASSERT(picture.format() == QImage::Format_BGR888);
    const LevelTable &table = levelTable(brightness);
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
            std::memset(pixel, table.level(magnitudes[r]), size_t(stripBytes));
        }
        if (marker)
            pixel[3 * 2 + 2] = 255; // red byte of pixel x + 2
    }
}
