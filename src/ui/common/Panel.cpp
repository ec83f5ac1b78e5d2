#include "Panel.h"

#include <QPaintEvent>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

QRect Panel::captionBand(const QStyleOptionGroupBox &option)
{
    if (m_bandStyle != style() || m_bandText != option.text || m_bandSize != size()
        || m_bandFont != font()) {
        m_bandStyle = style();
        m_bandText = option.text;
        m_bandSize = size();
        m_bandFont = font();
        const QRect label
            = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
        // A glyph may reach a little past the caption's box.
        constexpr int kOverhang = 2;
        m_band = QRect(0, 0, width(), qMax(0, label.bottom() + 1 + kOverhang));
    }
    return m_band;
}

void Panel::paintEvent(QPaintEvent *event)
{
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    if (!option.text.isEmpty() && !(option.subControls & QStyle::SC_GroupBoxCheckBox)
        && !event->region().intersects(captionBand(option))) {
        // None of the caption is repainted. A stand-in of one character keeps
        // every other part where the caption puts it: the styles place the
        // frame and the contents by whether there is a caption, not by what
        // it says, and anything the text itself moves lies in the band.
        option.text = QStringLiteral(" ");
        option.subControls &= ~QStyle::SC_GroupBoxLabel;
    }
    QStylePainter painter(this);
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
}
