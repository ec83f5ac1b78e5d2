#include "SpectrumImage.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <sys/mman.h>

namespace {

// A frame writes a few bytes into each of the 1024 rows, 200 times a second,
// with decoding, output and the rest of the window running between frames.
// With 4 KiB pages one frame touches 512 pages, more than the processor's
// address cache keeps, and the page walks cost more than the painting. The
// picture therefore lives in memory aligned to 2 MiB and offered to the
// kernel for huge pages, where the whole picture needs one or two entries.
// Where the kernel declines, the memory works as any other.
constexpr size_t kHugePageBytes = size_t(2) << 20;

QImage allocatePicture(int width)
{
    const qsizetype bytesPerLine = (qsizetype(width) * 3 + 3) & ~qsizetype(3);
    const size_t bytes = size_t(bytesPerLine) * SpectrumImage::kRows;
    const size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    void *memory = std::aligned_alloc(kHugePageBytes, rounded);
    if (!memory)
        return QImage(width, SpectrumImage::kRows, QImage::Format_BGR888);
    madvise(memory, rounded, MADV_HUGEPAGE);
    return QImage(static_cast<uchar *>(memory), width, SpectrumImage::kRows, bytesPerLine,
        QImage::Format_BGR888, [](void *info) { std::free(info); }, memory);
}

} // namespace

SpectrumImage::SpectrumImage(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SpectrumImage::rebuildPicture(int width)
{
    m_picture = allocatePicture(qMax(1, width));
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
    // The picture row each control row shows, -1 below the picture.
    const int ph = m_picture.isNull() ? 0 : m_picture.height();
    const int vh = m_view.height();
    m_viewRows.resize(size_t(qMax(0, vh)));
    for (int cy = 0; cy < vh; ++cy) {
        const int sy = m_stretch ? int(qint64(cy) * ph / vh) : cy;
        m_viewRows[size_t(cy)] = (sy < ph) ? sy : -1;
    }
    m_dirtyAll = false;
    updateView(rect());
}

void SpectrumImage::updateView(const QRect &area)
{
    const QRect r = area & m_view.rect();
    if (r.isEmpty() || m_viewRows.size() != size_t(m_view.height()))
        return;
    const int pw = m_picture.width();
    const int vw = m_view.width();
    // Picture column of each control column of the area, -1 outside the
    // picture (unscaled view of a smaller picture).
    QVarLengthArray<int, 64> columns(r.width());
    for (int i = 0; i < r.width(); ++i) {
        const int cx = r.left() + i;
        const int sx = m_stretch ? int(qint64(cx) * pw / vw) : cx;
        columns[i] = (sx < pw) ? sx : -1;
    }
    const uchar *picture = m_picture.constBits();
    const qsizetype pictureStride = m_picture.bytesPerLine();
    uchar *view = m_view.bits();
    const qsizetype viewStride = m_view.bytesPerLine();
    // As in the strip, each row is a separate cache line in both images:
    // rows a few ahead are asked for early so their loads overlap.
    constexpr int kAhead = 8;
    const int firstColumn = qMax(0, columns[0]);
    for (int cy = r.top(); cy <= r.bottom(); ++cy) {
        if (cy + kAhead <= r.bottom()) {
            const int ahead = m_viewRows[size_t(cy + kAhead)];
            if (ahead >= 0)
                __builtin_prefetch(picture + ahead * pictureStride + firstColumn * 3);
            __builtin_prefetch(view + (cy + kAhead) * viewStride + r.left() * 4, 1);
        }
        QRgb *out = reinterpret_cast<QRgb *>(view + cy * viewStride) + r.left();
        const int sy = m_viewRows[size_t(cy)];
        if (sy < 0) {
            std::fill(out, out + r.width(), qRgb(0, 0, 0));
            continue;
        }
        const uchar *in = picture + sy * pictureStride;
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
// A lookup starts from the level of the magnitude's bucket (its float's top
// bits), so a row costs two loads instead of a chain of comparisons.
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
        m_thresholds[256] = std::numeric_limits<float>::quiet_NaN(); // never reached
        buildBuckets();
    }

    int brightness() const { return m_brightness; }

    int level(float magnitude) const
    {
        if (m_levels.empty())
            return searchLevel(magnitude);
        // The level of the first float of the magnitude's bucket, plus one
        // when the magnitude has reached the next threshold: a bucket spans
        // at most one level change. Without branches on the data, as the
        // magnitudes of real sound are in no predictable order. Negative
        // values have negative bit patterns and fall to bucket 0; values
        // past the last bucket are all at the top level.
        int32_t bits;
        std::memcpy(&bits, &magnitude, sizeof bits);
        const int bucket = std::clamp((bits >> m_shift) - m_firstBucket, 0, m_lastIndex);
        int level = m_levels[size_t(bucket)];
        level += (m_thresholds[level + 1] <= magnitude) ? 1 : 0;
        // Silence, negative values and NaN all give 0 (the formula gives 0 or
        // NaN for them, and NaN is painted as 0).
        return (magnitude >= 0.0f) ? level : 0;
    }

private:
    // The plain search for the last threshold not above the magnitude;
    // m_thresholds[0] is -infinity, and NaN compares false everywhere.
    int searchLevel(float magnitude) const
    {
        int level = 0;
        for (int step = 128; step > 0; step /= 2)
            level += (m_thresholds[level + step] <= magnitude) ? step : 0;
        return level;
    }

    // Buckets of positive floats by the top bits of their patterns, from
    // just below the first level change to just above the last: the coarsest
    // split in which no bucket holds more than one change. Outside that
    // range the level is 0 or 255 whatever the magnitude.
    void buildBuckets()
    {
        constexpr int32_t kInfinity = 0x7f800000;
        auto bitsOrInfinity = [](float threshold) {
            int32_t bits;
            std::memcpy(&bits, &threshold, sizeof bits);
            return std::isnan(threshold) ? kInfinity : bits;
        };
        const int32_t lowest = bitsOrInfinity(m_thresholds[1]);
        const int32_t highest = bitsOrInfinity(m_thresholds[255]);
        for (int shift = 23; shift >= 8; --shift) {
            const int32_t first = std::max(0, (lowest >> shift) - 1);
            const int32_t last = (highest >> shift) + 1;
            if (last - first >= (1 << 16))
                break; // finer buckets would only be larger
            std::vector<uint8_t> levels;
            levels.reserve(size_t(last - first + 1));
            int level = 0;
            bool oneChangeEach = true;
            for (int32_t b = first; b <= last; ++b) {
                const int previous = level;
                const float start = fromBits(uint32_t(b) << shift);
                while (level < 255 && m_thresholds[level + 1] <= start)
                    ++level;
                if (b > first && level - previous > 1) {
                    oneChangeEach = false;
                    break;
                }
                levels.push_back(uint8_t(level));
            }
            if (!oneChangeEach)
                continue;
            m_shift = shift;
            m_firstBucket = first;
            m_lastIndex = last - first;
            m_levels = std::move(levels);
            return;
        }
    }

    static float fromBits(uint32_t bits)
    {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

    int m_brightness;
    float m_thresholds[257];
    // Level of the first float of each bucket; empty when no split fits,
    // and the plain search is used.
    std::vector<uint8_t> m_levels;
    int m_shift = 0;
    int32_t m_firstBucket = 0;
    int m_lastIndex = 0;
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

    // The rows are far apart in memory: asking for a row's cache line a few
    // rows ahead lets the loads of several rows overlap instead of each
    // store waiting for its own.
    constexpr int kAhead = 8;
    for (int r = 0, grid = 0; r < rows; ++r, row += stride) {
        uchar *pixel = row + qsizetype(x) * 3;
        if (r + kAhead < rows)
            __builtin_prefetch(pixel + kAhead * stride, 1);
        if (grid == 0) { // every kGridStep-th row, from row 0
            static constexpr uchar kGreen[6] = { 0, 255, 0, 0, 255, 0 };
            std::memcpy(pixel, kGreen, size_t(stripBytes));
            grid = SpectrumImage::kGridStep;
        } else {
            std::memset(pixel, table.level(magnitudes[r]), size_t(stripBytes));
        }
        --grid;
        if (marker)
            pixel[3 * 2 + 2] = 255; // red byte of pixel x + 2
    }
}
