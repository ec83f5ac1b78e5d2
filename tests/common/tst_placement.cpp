// Where a window goes on its screen: centred in the screen's available area,
// and with its top-left corner on the screen when it is larger than that area.
#include "WindowPlacement.h"

#include <QtTest>

class TestPlacement : public QObject
{
    Q_OBJECT

private slots:
    void centred_data();
    void centred();
    void overAnotherWindow_data();
    void overAnotherWindow();
};

namespace {

// The available area in logical pixels: the screen's pixels at its scaling,
// less the panels (given in logical pixels, as the desktop reports them).
QRect logicalArea(QPoint origin, QSize pixels, qreal scale, int topPanel, int bottomPanel)
{
    const int width = qRound(pixels.width() / scale);
    const int height = qRound(pixels.height() / scale);
    return QRect(origin.x(), origin.y() + topPanel, width, height - topPanel - bottomPanel);
}

void addScreenColumns()
{
    QTest::addColumn<QPoint>("origin"); // the screen's place on the desktop, logical
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<int>("topPanel");
    QTest::addColumn<int>("bottomPanel");
    QTest::addColumn<QSize>("window"); // with its frame, logical
}

// The main window's frame with a 28-pixel title bar and 1-pixel borders.
const QSize kMainWindow(736, 770);

} // namespace

void TestPlacement::centred_data()
{
    addScreenColumns();
    QTest::addColumn<QPoint>("corner");

    QTest::newRow("1920x1080 at 1x")
        << QPoint(0, 0) << QSize(1920, 1080) << 1.0 << 0 << 0 << kMainWindow << QPoint(592, 155);
    QTest::newRow("1920x1080 at 1x, top panel")
        << QPoint(0, 0) << QSize(1920, 1080) << 1.0 << 32 << 0 << kMainWindow << QPoint(592, 171);
    // 1280 x 720 logical: the window is taller than the screen.
    QTest::newRow("1920x1080 at 1.5x")
        << QPoint(0, 0) << QSize(1920, 1080) << 1.5 << 0 << 0 << kMainWindow << QPoint(272, 0);
    QTest::newRow("1920x1080 at 1.5x, top panel")
        << QPoint(0, 0) << QSize(1920, 1080) << 1.5 << 27 << 0 << kMainWindow << QPoint(272, 27);
    QTest::newRow("1366x768 at 1x, bottom panel")
        << QPoint(0, 0) << QSize(1366, 768) << 1.0 << 0 << 40 << kMainWindow << QPoint(315, 0);
    // 640 x 400 logical: wider and taller.
    QTest::newRow("1280x800 at 2x")
        << QPoint(0, 0) << QSize(1280, 800) << 2.0 << 0 << 0 << kMainWindow << QPoint(0, 0);
    QTest::newRow("2560x1440 at 1.25x")
        << QPoint(0, 0) << QSize(2560, 1440) << 1.25 << 0 << 0 << kMainWindow << QPoint(656, 191);
    QTest::newRow("3840x2160 at 2x")
        << QPoint(0, 0) << QSize(3840, 2160) << 2.0 << 0 << 0 << kMainWindow << QPoint(592, 155);
    QTest::newRow("exactly the area")
        << QPoint(0, 0) << QSize(736, 770) << 1.0 << 0 << 0 << kMainWindow << QPoint(0, 0);
    QTest::newRow("second screen, right of the first, at 1.5x")
        << QPoint(1920, 0) << QSize(1920, 1080) << 1.5 << 0 << 0 << kMainWindow << QPoint(2192, 0);
    QTest::newRow("second screen, above the first") << QPoint(0, -1024) << QSize(1280, 1024) << 1.0
                                                    << 0 << 0 << kMainWindow << QPoint(272, -896);
    QTest::newRow("move dialog at 1.5x") << QPoint(0, 0) << QSize(1920, 1080) << 1.5 << 27 << 0
                                         << QSize(626, 456) << QPoint(327, 146);
}

void TestPlacement::centred()
{
    QFETCH(QPoint, origin);
    QFETCH(QSize, pixels);
    QFETCH(qreal, scale);
    QFETCH(int, topPanel);
    QFETCH(int, bottomPanel);
    QFETCH(QSize, window);
    QFETCH(QPoint, corner);

    const QRect area = logicalArea(origin, pixels, scale, topPanel, bottomPanel);
    const QPoint at = centredPosition(window, area);
    QCOMPARE(at, corner);
    // The corner is always on the screen's available area.
    QVERIFY(area.contains(at));
}

// The help window is centred over the main window, and kept on the screen.
void TestPlacement::overAnotherWindow_data()
{
    addScreenColumns();
    QTest::addColumn<QPoint>("mainCorner");
    QTest::addColumn<QPoint>("corner");

    const QSize help(474, 422);
    QTest::newRow("over the main window") << QPoint(0, 0) << QSize(1920, 1080) << 1.0 << 0 << 0
                                          << help << QPoint(592, 155) << QPoint(723, 329);
    QTest::newRow("main window taller than the screen, at 1.5x")
        << QPoint(0, 0) << QSize(1920, 1080) << 1.5 << 0 << 0 << help << QPoint(272, 0)
        << QPoint(403, 174);
    QTest::newRow("main window partly off the right and bottom edges")
        << QPoint(0, 0) << QSize(1920, 1080) << 1.0 << 0 << 0 << help << QPoint(1600, 700)
        << QPoint(1446, 658);
    QTest::newRow("main window partly off the left and top edges")
        << QPoint(0, 0) << QSize(1920, 1080) << 1.0 << 24 << 0 << help << QPoint(-600, -500)
        << QPoint(0, 24);
    QTest::newRow("screen smaller than the help window")
        << QPoint(0, 0) << QSize(800, 600) << 2.0 << 0 << 0 << help << QPoint(0, 0) << QPoint(0, 0);
}

void TestPlacement::overAnotherWindow()
{
    QFETCH(QPoint, origin);
    QFETCH(QSize, pixels);
    QFETCH(qreal, scale);
    QFETCH(int, topPanel);
    QFETCH(int, bottomPanel);
    QFETCH(QSize, window);
    QFETCH(QPoint, mainCorner);
    QFETCH(QPoint, corner);

    const QRect area = logicalArea(origin, pixels, scale, topPanel, bottomPanel);
    const QRect main(mainCorner, kMainWindow);
    QCOMPARE(centredPosition(window, area, main.center()), corner);
}

QTEST_APPLESS_MAIN(TestPlacement)
#include "tst_placement.moc"
