#pragma once

#include <QImage>
#include <QWidget>

// The image control of the spectrum strip: holds a 24-bit picture (bytes blue,
// green, red; rows from the top) that its owner writes straight into, and shows
// it either stretched to the control or unscaled from the top-left corner.
class SpectrumImage : public QWidget
{
    Q_OBJECT

public:
    explicit SpectrumImage(QWidget *parent = nullptr);

    QImage &picture() { return m_picture; }
    const QImage &picture() const { return m_picture; }

    bool stretch() const { return m_stretch; }
    void setStretch(bool on);

    // Repaints at once (synchronously), as the strip asks for after a frame.
    void repaintNow();

    // Number of synchronous repaints so far; lets tests see when the strip
    // reaches the screen.
    int repaintCount() const { return m_repaints; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage m_picture;
    bool m_stretch = true;
    int m_repaints = 0;
};
