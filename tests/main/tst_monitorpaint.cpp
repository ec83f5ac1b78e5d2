// What the monitor's values cost on screen: a time label's new text repaints
// the label alone (no layout of its panel or the window), the position bar
// repaints only when its pixels change, while showing exactly what a repaint
// would have shown, and a level meter repaints exactly when the progress bar
// it stands for would.
#include "LevelMeter.h"
#include "Main.h"

#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Counts the events of one type that reach the watched objects; paints made
// by grab() while `grabbing` is set are not counted.
class EventCounter : public QObject
{
public:
    explicit EventCounter(QEvent::Type type)
        : m_type(type)
    { }
    void watch(QObject *object) { object->installEventFilter(this); }
    int count = 0;
    bool grabbing = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type && !grabbing)
            ++count;
        return false;
    }

private:
    QEvent::Type m_type;
};

// Lets every posted layout request and repaint run.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

class TestMonitorPaint : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void timeLabelRepaintsOnlyItself_data();
    void timeLabelRepaintsOnlyItself();
    void meterRepaintsWhenAProgressBarWould_data();
    void meterRepaintsWhenAProgressBarWould();
    void positionBarRepaintsOnlyWhenTheHandleMoves();
    void meterKeepsItsLooksWithoutThePanel();

private:
    // Sets each value in turn on a widget and checks that it repainted
    // fewer times than the value changed, and that after every change it
    // did not repaint for, a fresh rendering of it looks like the last one
    // painted.
    template<typename Set>
    void checkRepaints(QWidget *widget, int from, int to, Set set);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TFormAF> m_win;
};

void TestMonitorPaint::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_win = std::make_unique<TFormAF>(m_dir->path());
    QVERIFY(!m_win->startupFailed());
    m_win->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_win.get()));
    // The monitor stays out of the way; the tests set what it would set.
    m_win->Timer1->stop();
    settle();
}

void TestMonitorPaint::cleanup()
{
    m_win.reset();
    m_dir.reset();
}

void TestMonitorPaint::timeLabelRepaintsOnlyItself_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    QTest::newRow("position") << QStringLiteral("LTimeTek") << QStringLiteral(" 0:05");
    QTest::newRow("position, long") << QStringLiteral("LTimeTek") << QStringLiteral(" 1234:59");
    QTest::newRow("duration") << QStringLiteral("LTime") << QStringLiteral(" 3:27");
}

void TestMonitorPaint::timeLabelRepaintsOnlyItself()
{
    QFETCH(QString, label);
    QFETCH(QString, text);
    auto *shown = m_win->findChild<QLabel *>(label);
    QVERIFY(shown);
    EventCounter layouts(QEvent::LayoutRequest);
    for (QObject *o : { static_cast<QObject *>(m_win.get()),
             static_cast<QObject *>(m_win->GBUprFile), static_cast<QObject *>(shown) })
        layouts.watch(o);
    EventCounter paints(QEvent::Paint);
    paints.watch(shown);
    paints.watch(m_win->GBUprFile);
    const QRect place = shown->geometry();

    shown->setText(text);
    settle();
    QCOMPARE(layouts.count, 0);
    QTRY_VERIFY(paints.count > 0);
    QCOMPARE(shown->geometry(), place);
    QCOMPARE(shown->text(), text);
}

void TestMonitorPaint::meterRepaintsWhenAProgressBarWould_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("values");
    const auto run = [](int from, int to) {
        QList<int> values;
        for (int v = from; v != to; v += from < to ? 1 : -1)
            values << v;
        return values << to;
    };
    // The design meter, 90 pixels for 0 ... 100: up and down through the
    // whole range, with the empty and the full meter.
    QTest::newRow("design, up") << 90 << run(0, 100);
    QTest::newRow("design, down") << 90 << run(100, 0);
    QTest::newRow("narrow") << 30 << run(0, 100);
    // A level as music moves it: small swings about a value, which add up
    // to a repaint only once they reach a chunk, and jumps to the ends.
    QTest::newRow("music") << 90
                           << QList<int> { 40, 41, 39, 43, 38, 45, 52, 51, 47, 60, 49, 30, 100, 97,
                                  99, 91, 0, 3, 1, 12, 0 };
}

void TestMonitorPaint::meterRepaintsWhenAProgressBarWould()
{
    QFETCH(int, width);
    QFETCH(QList<int>, values);
    LevelMeter *meter = m_win->PBL;
    meter->resize(width, meter->height());
    // The progress bar without text the meter stands for, in a window of
    // its own so that nothing else repaints it.
    QWidget other;
    auto *bar = new QProgressBar(&other);
    bar->setRange(meter->minimum(), meter->maximum());
    bar->setTextVisible(false);
    bar->setGeometry(QRect(QPoint(0, 0), meter->size()));
    other.resize(meter->size() + QSize(20, 20));
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    // Both start from a value painted that is not the first one set.
    meter->setValue(values.first() == 50 ? 51 : 50);
    bar->setValue(meter->value());
    settle();

    EventCounter meterPaints(QEvent::Paint);
    meterPaints.watch(meter);
    EventCounter barPaints(QEvent::Paint);
    barPaints.watch(bar);
    int repaints = 0;
    for (int v : values) {
        const int meterBefore = meterPaints.count;
        const int barBefore = barPaints.count;
        meter->setValue(v);
        bar->setValue(v);
        settle();
        const bool meterRepainted = meterPaints.count != meterBefore;
        QVERIFY2(meterRepainted == (barPaints.count != barBefore),
            qPrintable(QStringLiteral("value %1: the meter %2, the progress bar %3")
                           .arg(v)
                           .arg(meterRepainted ? "repainted" : "did not repaint")
                           .arg(meterRepainted ? "did not" : "did")));
        repaints += meterRepainted;
        // The value itself follows every change, for the screen reader.
        QCOMPARE(meter->value(), v);
    }
    QVERIFY2(repaints > 0 && repaints < values.size(),
        qPrintable(QStringLiteral("%1 repaints for %2 values").arg(repaints).arg(values.size())));
}

template<typename Set>
void TestMonitorPaint::checkRepaints(QWidget *widget, int from, int to, Set set)
{
    EventCounter paints(QEvent::Paint);
    paints.watch(widget);
    set(from);
    settle();
    paints.grabbing = true;
    QImage shown = widget->grab().toImage();
    paints.grabbing = false;
    int changes = 0;
    int repaints = 0;
    const int step = to >= from ? 1 : -1;
    for (int v = from + step; v != to + step; v += step) {
        const int before = paints.count;
        set(v);
        ++changes;
        settle();
        paints.grabbing = true;
        const QImage now = widget->grab().toImage();
        paints.grabbing = false;
        if (paints.count != before) {
            ++repaints;
            shown = now;
        } else {
            // Left as painted: a repaint would have shown the same pixels.
            QVERIFY2(now == shown, qPrintable(QStringLiteral("value %1").arg(v)));
        }
    }
    QVERIFY2(repaints > 0 && repaints < changes,
        qPrintable(QStringLiteral("%1 repaints for %2 changes").arg(repaints).arg(changes)));
}

void TestMonitorPaint::positionBarRepaintsOnlyWhenTheHandleMoves()
{
    // An hour's file: the handle moves once in many seconds.
    QSlider *bar = m_win->TBPos;
    bar->setRange(0, 3600);
    bar->setValue(0);
    checkRepaints(bar, 0, 120, [bar](int v) { bar->setValue(v); });
    QCOMPARE(bar->value(), 120);
}

void TestMonitorPaint::meterKeepsItsLooksWithoutThePanel()
{
    LevelMeter *meter = m_win->PBL;
    QWidget *panel = m_win->GBUprFile;
    // A long caption, as while a file plays, and a value to show.
    static_cast<QGroupBox *>(panel)->setTitle(
        QStringLiteral("Управление   /music/some folder/07 - a long title.mp3   44100 Hz"));
    EventCounter panelPaints(QEvent::Paint);
    panelPaints.watch(panel);
    for (int v = 0; v <= 100; v += 7) {
        meter->setValue(v);
        settle();
        // The meter as the screen shows it, kept and drawn by the style.
        const QRect place = meter->geometry();
        panelPaints.grabbing = true;
        const QImage kept = panel->grab(place).toImage();
        meter->setKeepsLooks(false);
        const QImage drawn = panel->grab(place).toImage();
        meter->setKeepsLooks(true);
        settle();
        panelPaints.grabbing = false;
        QVERIFY2(kept == drawn, qPrintable(QStringLiteral("value %1").arg(v)));
    }
    // Kept, a value shown before repaints the meter alone: the panel beneath
    // it is not painted (a value new to the meter has it painted once, into
    // the kept look, on the first pass).
    const QList<int> values { 7, 49, 98, 49, 0 };
    for (int v : values) {
        meter->setValue(v);
        settle();
    }
    const int before = panelPaints.count;
    for (int v : values) {
        meter->setValue(v);
        settle();
    }
    QCOMPARE(panelPaints.count, before);
}

QTEST_MAIN(TestMonitorPaint)
#include "tst_monitorpaint.moc"
