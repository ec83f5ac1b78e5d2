#pragma once

#include <QFont>
#include <QGroupBox>
#include <QRect>
#include <QSize>
#include <QString>

class QStyle;
class QStyleOptionGroupBox;

// A group box that draws its caption only when the repainted area reaches
// it. A control inside a panel that repaints often (a level meter, dozens of
// times a second while a file plays) has the panel beneath it painted too,
// wherever the control lets the panel show through; a group box would lay
// out and shape its whole caption (on the control panel, the playing file's
// path) for every such paint, though none of it shows there. Looks exactly
// like a QGroupBox.
class Panel : public QGroupBox
{
    Q_OBJECT

public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The band at the top of the panel that the caption may touch: from the
    // top edge to just below the caption's place. Measured again only when
    // the caption, the size, the font or the style changed.
    QRect captionBand(const QStyleOptionGroupBox &option);

    QString m_bandText;
    QSize m_bandSize;
    QFont m_bandFont;
    const QStyle *m_bandStyle = nullptr;
    QRect m_band;
};
