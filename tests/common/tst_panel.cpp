// The panels: drawn exactly as a group box, and a repaint below the caption
// neither measures nor draws the caption.
#include "Panel.h"

#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <QtTest>

#include <memory>

namespace {

// Counts the style's work on one caption: its place measured and its text
// drawn.
class CaptionCounter : public QProxyStyle
{
public:
    explicit CaptionCounter(const QString &caption)
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
        , m_caption(caption)
    { }
    int measured = 0;
    int drawn = 0;

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
        const QWidget *widget) const override
    {
        if (control == CC_GroupBox && sub == SC_GroupBoxLabel) {
            const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
            if (box && box->text == m_caption)
                ++const_cast<CaptionCounter *>(this)->measured;
        }
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &pal,
        bool enabled, const QString &text, QPalette::ColorRole role) const override
    {
        if (text == m_caption)
            ++const_cast<CaptionCounter *>(this)->drawn;
        QProxyStyle::drawItemText(painter, rect, flags, pal, enabled, text, role);
    }

private:
    QString m_caption;
};

const QString kLongCaption = QStringLiteral(
    "Управление   /home/user/music/unsorted/Some Artist - Some Album (2004)/07 - A long title "
    "of a piece.mp3   44100 Hz, 2 ch, MP3");

void prepare(QGroupBox &box, const QString &caption)
{
    box.setTitle(caption);
    QPalette pal = box.palette();
    pal.setColor(QPalette::Window, QColor(192, 220, 192));
    box.setPalette(pal);
    box.setAutoFillBackground(true);
    box.resize(734, 56);
}

// The pixels of the given part of the box as a repaint of that part gives
// them; the rest stays a colour no style paints.
QImage rendered(QWidget &box, const QRegion &part)
{
    QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(1, 2, 3));
    box.render(&image, QPoint(), part);
    return image;
}

} // namespace

class TestPanel : public QObject
{
    Q_OBJECT

private slots:
    void looksLikeAGroupBox_data();
    void looksLikeAGroupBox();
    void repaintBelowTheCaptionLeavesItAlone();
};

void TestPanel::looksLikeAGroupBox_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("part");
    const QRect meter(168, 20, 90, 11); // the left level meter's place
    for (const QString &caption : { QStringLiteral("Управление "), kLongCaption }) {
        const QByteArray tag = caption.size() > 20 ? "long caption, " : "caption, ";
        QTest::newRow(tag + "whole") << caption << QRect(0, 0, 734, 56);
        QTest::newRow(tag + "below the caption") << caption << meter;
        QTest::newRow(tag + "bottom edge") << caption << QRect(0, 40, 734, 16);
        QTest::newRow(tag + "across the caption") << caption << QRect(20, 4, 200, 30);
        QTest::newRow(tag + "top edge") << caption << QRect(0, 0, 734, 2);
    }
    QTest::newRow("no caption, below") << QString() << meter;
}

void TestPanel::looksLikeAGroupBox()
{
    QFETCH(QString, caption);
    QFETCH(QRect, part);
    Panel panel;
    QGroupBox box;
    prepare(panel, caption);
    prepare(box, caption);
    // Twice: the first paint measures the caption, the second uses what it
    // measured.
    for (int i = 0; i < 2; ++i)
        QCOMPARE(rendered(panel, part), rendered(box, part));
}

void TestPanel::repaintBelowTheCaptionLeavesItAlone()
{
    CaptionCounter style(kLongCaption); // outlives the panel that uses it
    CaptionCounter *counter = &style;
    Panel panel;
    prepare(panel, kLongCaption);
    panel.setStyle(counter);
    rendered(panel, QRect(0, 0, 734, 56));
    QVERIFY(counter->drawn > 0);

    // The meters' places, many times, as while a file plays.
    counter->measured = 0;
    counter->drawn = 0;
    for (int i = 0; i < 20; ++i) {
        rendered(panel, QRect(168, 20, 90, 11));
        rendered(panel, QRect(168, 34, 90, 11));
    }
    QCOMPARE(counter->drawn, 0);
    QCOMPARE(counter->measured, 0);

    // A repaint that reaches the caption draws it.
    rendered(panel, QRect(300, 0, 10, 10));
    QVERIFY(counter->drawn > 0);
}

QTEST_MAIN(TestPanel)
#include "tst_panel.moc"
