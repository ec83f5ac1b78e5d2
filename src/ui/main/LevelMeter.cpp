#include "LevelMeter.h"

#include <QAccessibleWidget>
#include <QBackingStore>
#include <QGroupBox>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QStylePainter>

namespace {

// The progress bar role with a value that is read, never announced.
class LevelMeterAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit LevelMeterAccessible(LevelMeter *meter)
        : QAccessibleWidget(meter, QAccessible::ProgressBar)
    { }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }

    QVariant currentValue() const override { return meter()->value(); }
    void setCurrentValue(const QVariant &) override { } // shows a level, takes none
    QVariant maximumValue() const override { return meter()->maximum(); }
    QVariant minimumValue() const override { return meter()->minimum(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    const LevelMeter *meter() const { return static_cast<const LevelMeter *>(object()); }
};

QAccessibleInterface *levelMeterAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(LevelMeter::staticMetaObject.className()))
        return new LevelMeterAccessible(static_cast<LevelMeter *>(object));
    return nullptr;
}

} // namespace

LevelMeter::LevelMeter(QWidget *parent)
    : QWidget(parent)
{
    // Installed once; a factory already installed is not added again.
    QAccessible::installFactory(levelMeterAccessible);
}

bool LevelMeter::repaintRequired(int value) const
{
    if (!m_paintedValue)
        return true;
    if (value == *m_paintedValue)
        return false;
    if (value == m_minimum || value == m_maximum)
        return true;
    const qint64 moved = qAbs(qint64(value) - *m_paintedValue);
    const qint64 steps = qint64(m_maximum) - m_minimum;
    return moved * m_grooveWidth > qint64(m_chunkWidth) * steps;
}

void LevelMeter::setValue(int value)
{
    if (value == m_value || value < m_minimum || value > m_maximum)
        return;
    m_value = value;
    if (repaintRequired(value))
        update();
}

void LevelMeter::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = qMax(minimum, maximum);
    m_value = qBound(m_minimum, m_value, m_maximum);
    update();
}

void LevelMeter::setKeepsLooks(bool on)
{
    m_keepsLooks = on;
    m_looks.clear();
    if (!on)
        setAttribute(Qt::WA_OpaquePaintEvent, false); // the panel shows beneath again
    update();
}

LevelMeter::Context LevelMeter::context(const QStyleOptionProgressBar &option) const
{
    const QWidget *panel = parentWidget();
    const auto *box = qobject_cast<const QGroupBox *>(panel);
    return { size(), pos(), m_minimum, m_maximum, option.state, option.palette.cacheKey(), style(),
        devicePixelRatioF(), panel->size(), panel->palette().cacheKey(), panel->style(),
        panel->font(), box ? box->title() : QString() };
}

bool LevelMeter::canKeepLooks() const
{
    const QWidget *panel = parentWidget();
    if (!m_keepsLooks || !panel || !panel->autoFillBackground()
        || !panel->palette().brush(panel->backgroundRole()).isOpaque()
        || panel->palette().brush(panel->backgroundRole()).style() != Qt::SolidPattern)
        return false;
    QBackingStore *store = window()->backingStore();
    return store && store->paintDevice() && store->paintDevice()->devType() == QInternal::Image;
}

const QImage &LevelMeter::look(const QStyleOptionProgressBar &option)
{
    const Context now = context(option);
    if (!(now == m_lookContext)) {
        m_looks.clear();
        m_lookContext = now;
    }
    auto found = m_looks.constFind(m_value);
    if (found != m_looks.constEnd())
        return *found;
    // The panel's pixels beneath the meter, as a repaint of that part of the
    // panel gives them, then the meter drawn over them as on the screen, in
    // the window's own pixel format.
    const auto *screen = static_cast<const QImage *>(window()->backingStore()->paintDevice());
    const qreal ratio = devicePixelRatioF();
    QImage image((QSizeF(size()) * ratio).toSize(), screen->format());
    image.setDevicePixelRatio(ratio);
    parentWidget()->render(&image, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
    {
        QPainter painter(&image);
        style()->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
    }
    // A bounded number of looks: one per value of the range.
    if (m_looks.size() > 1024)
        m_looks.clear();
    return *m_looks.insert(m_value, image);
}

void LevelMeter::paintEvent(QPaintEvent *)
{
    // The option a text-less horizontal progress bar gives its style.
    QStyleOptionProgressBar option;
    option.initFrom(this);
    option.state |= QStyle::State_Horizontal;
    option.minimum = m_minimum;
    option.maximum = m_maximum;
    option.progress = m_value;
    option.textAlignment = Qt::AlignLeft;
    option.textVisible = false;
    m_paintedValue = m_value;
    m_grooveWidth = style()->subElementRect(QStyle::SE_ProgressBarGroove, &option, this).width();
    m_chunkWidth = style()->pixelMetric(QStyle::PM_ProgressBarChunkWidth, &option, this);

    // While a file plays the meters repaint up to 60 times a second. Drawn
    // by the style, each repaint has the panel beneath painted first (the
    // bar's rounded corners show it) and the bar's rounded, shaded shapes
    // drawn again. Kept, the look of each value (the panel's pixels and the
    // bar over them, exactly as a repaint makes them) is made once and then
    // copied; the meter covers its place itself, so the panel is not painted
    // beneath it. The looks are made anew whenever anything they show could
    // differ (see Context).
    const bool keep = canKeepLooks();
    if (keep != testAttribute(Qt::WA_OpaquePaintEvent)) {
        setAttribute(Qt::WA_OpaquePaintEvent, keep);
        // No longer covering its place, the meter has the panel beneath
        // painted again with the next repaint.
        if (!keep)
            parentWidget()->update(geometry());
    }
    if (keep) {
        const QImage &image = look(option);
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(0, 0), image);
        return;
    }
    m_looks.clear();
    QStylePainter painter(this);
    painter.drawControl(QStyle::CE_ProgressBar, option);
}
