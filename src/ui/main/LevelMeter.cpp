#include "LevelMeter.h"

#include <QAccessibleWidget>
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

LevelMeter::Drawn LevelMeter::drawn(int value, int width) const
{
    const qint64 steps = qMax<qint64>(1, qint64(m_maximum) - m_minimum);
    const qint64 filled = (qint64(value) - m_minimum) * width;
    return { int(filled / steps), value <= m_minimum, value >= m_maximum };
}

void LevelMeter::setValue(int value)
{
    if (value == m_value || value < m_minimum || value > m_maximum)
        return;
    m_value = value;
    // The meter changes with every display frame while a file plays; most
    // of those changes move the bar by a pixel or more, but a repaint also
    // paints the panel beneath (its frame and caption), so the ones that
    // move nothing are left out. A repaint already asked for shows the
    // newest value anyway.
    if (m_shownWidth < 0 || drawn(value, m_shownWidth) != m_shown)
        update();
}

void LevelMeter::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = qMax(minimum, maximum);
    m_value = qBound(m_minimum, m_value, m_maximum);
    update();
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
    const QString styleName = style()->name();
    if (styleName.compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0
        || styleName.compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0) {
        m_shownWidth
            = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this).width();
        m_shown = drawn(m_value, m_shownWidth);
    } else {
        m_shownWidth = -1;
    }
    QStylePainter painter(this);
    painter.drawControl(QStyle::CE_ProgressBar, option);
}
