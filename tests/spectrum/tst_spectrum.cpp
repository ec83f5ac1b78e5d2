// The spectrum strip: the bytes one FFT frame leaves in the picture, the wrap
// at the right edge, when the strip reaches the screen, and the information
// panel's height with the view on and off.
#include "Main.h"
#include "SpectrumImage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace {

using Frame = std::array<float, 4096>;

Frame filledFrame(float magnitude)
{
    Frame f;
    f.fill(magnitude);
    return f;
}

// Blue, green and red bytes of one pixel.
struct Bgr
{
    int b, g, r;
    bool operator==(const Bgr &o) const { return b == o.b && g == o.g && r == o.r; }
};

Bgr pixelAt(const QImage &image, int x, int y)
{
    const uchar *p = image.constScanLine(y) + x * 3;
    return { p[0], p[1], p[2] };
}

char *toString(const Bgr &p)
{
    return QTest::toString(QStringLiteral("(b %1, g %2, r %3)").arg(p.b).arg(p.g).arg(p.r));
}

QImage blackPicture(int width)
{
    QImage image(width, SpectrumImage::kRows, QImage::Format_BGR888);
    image.fill(Qt::black);
    return image;
}

// True when no byte of the pixel column x is set in any row.
bool columnIsBlack(const QImage &image, int x)
{
    for (int y = 0; y < image.height(); ++y)
        if (!(pixelAt(image, x, y) == Bgr { 0, 0, 0 }))
            return false;
    return true;
}

} // namespace

class TestSpectrum : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TFormAF> makeForm();
    QTemporaryDir m_dir;

private slots:
    void silentFrame();
    void level_data();
    void level();
    void tableLevelMatchesFormula_data();
    void tableLevelMatchesFormula();
    void levelUsesEveryRowOfTheFrame();
    void wrapAt678();
    void tinyPictures();
    void noDataPaintsNothing();
    void firstRepaintAfterFourFrames();
    void screenFollowsThePicture_data();
    void screenFollowsThePicture();
    void clearSpectrumBlackensAndRepaints();
    void formResizeHeights();
    void narrowerWindowWrapsToZero();
    void widerWindowKeepsColumn();
    void clickTogglesStretch();
};

std::unique_ptr<TFormAF> TestSpectrum::makeForm()
{
    // The settings file lands in the test's own folder.
    auto form = std::make_unique<TFormAF>(m_dir.path());
    return form;
}

void TestSpectrum::silentFrame()
{
    QImage image = blackPicture(100);
    const Frame zero = filledFrame(0.0f);
    paintSpectrumStrip(image, 10, zero.data(), 10);

    for (int y = 0; y < SpectrumImage::kRows; ++y) {
        const Bgr strip = (y % 50 == 0) ? Bgr { 0, 255, 0 } : Bgr { 0, 0, 0 };
        QCOMPARE(pixelAt(image, 10, y), strip);
        QCOMPARE(pixelAt(image, 11, y), strip);
        // The marker sets only the red byte of the pixel ahead of the strip.
        QCOMPARE(pixelAt(image, 12, y), (Bgr { 0, 0, 255 }));
    }
    QVERIFY(columnIsBlack(image, 9));
    QVERIFY(columnIsBlack(image, 13));
}

void TestSpectrum::level_data()
{
    QTest::addColumn<float>("magnitude");
    QTest::addColumn<int>("brightness");
    QTest::addColumn<int>("expected");

    QTest::newRow("1.0 at start brightness 10") << 1.0f << 10 << 107;
    QTest::newRow("1.0 at 100 clamps") << 1.0f << 100 << 255;
    QTest::newRow("1.0 at 1") << 1.0f << 1 << 10;
    QTest::newRow("1/16384 at 10") << 1.0f / 16384.0f << 10 << 7;
    QTest::newRow("silence at 300") << 0.0f << 300 << 0;
    QTest::newRow("tiny at 300") << 1e-7f << 300 << 0;
    QTest::newRow("0.01 at 300") << 0.01f << 300 << 255;
    QTest::newRow("0.0001 at 100") << 0.0001f << 100 << 107; // log10(2.6384) * 255
    QTest::newRow("negative clamps to 0") << -0.5f / 16384.0f << 300 << 0;
    QTest::newRow("below -1/16384 clamps to 0") << -1.0f << 10 << 0;
}

void TestSpectrum::level()
{
    QFETCH(float, magnitude);
    QFETCH(int, brightness);
    QFETCH(int, expected);

    QCOMPARE(spectrumLevel(magnitude, brightness), expected);

    // All six bytes of the strip carry the level on a row off the grid, and a
    // grid row stays green whatever the magnitude.
    QImage image = blackPicture(64);
    const Frame frame = filledFrame(magnitude);
    paintSpectrumStrip(image, 20, frame.data(), brightness);
    const Bgr grey { expected, expected, expected };
    for (int y : { 1, 49, 51, 1023 }) {
        QCOMPARE(pixelAt(image, 20, y), grey);
        QCOMPARE(pixelAt(image, 21, y), grey);
    }
    QCOMPARE(pixelAt(image, 20, 1000), (Bgr { 0, 255, 0 }));
    QCOMPARE(pixelAt(image, 21, 1000), (Bgr { 0, 255, 0 }));
}

void TestSpectrum::tableLevelMatchesFormula_data()
{
    QTest::addColumn<int>("brightness");
    for (int b : { 1, 2, 3, 7, 10, 33, 99, 100, 101, 150, 255, 299, 300 })
        QTest::addRow("brightness %d", b) << b;
}

void TestSpectrum::tableLevelMatchesFormula()
{
    // The strip looks levels up in a table; it must agree with the formula
    // for every magnitude. Swept over the whole float range, and bit by bit
    // around every place where the level changes.
    QFETCH(int, brightness);
    auto fromBits = [](uint32_t bits) {
        float f;
        memcpy(&f, &bits, sizeof f);
        return f;
    };
    auto bitsOf = [](float f) {
        uint32_t bits;
        memcpy(&bits, &f, sizeof bits);
        return bits;
    };
    auto check = [&](float m) {
        const int direct = spectrumLevel(m, brightness);
        const int table = spectrumTableLevel(m, brightness);
        if (direct != table)
            QFAIL(qPrintable(QStringLiteral("magnitude %1 (bits %2): formula %3, table %4")
                                 .arg(double(m), 0, 'g', 9)
                                 .arg(bitsOf(m), 0, 16)
                                 .arg(direct)
                                 .arg(table)));
    };
    for (float m :
        { 0.0f, -0.0f, -1.0f, -1e-30f, 1e-45f, 1.0f, 3e38f, std::numeric_limits<float>::infinity(),
            -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
        check(m);

    // Every place where the level changes, found by splitting the range,
    // with its neighbours a few bits either side.
    int changes = 0;
    std::function<void(uint32_t, uint32_t)> split = [&](uint32_t low, uint32_t high) {
        if (spectrumLevel(fromBits(low), brightness) == spectrumLevel(fromBits(high), brightness))
            return;
        if (high - low == 1) {
            ++changes;
            for (uint32_t near = high - qMin(high, 8u); near <= high + 8; ++near)
                check(fromBits(near));
            return;
        }
        const uint32_t mid = low + (high - low) / 2;
        split(low, mid);
        split(mid, high);
    };
    constexpr uint32_t kInfinity = 0x7f800000u;
    constexpr uint32_t kStep = 65521;
    uint32_t previous = 0;
    for (uint32_t bits = kStep; bits <= kInfinity; bits += kStep) {
        check(fromBits(bits));
        split(previous, bits);
        previous = bits;
    }
    split(previous, kInfinity);
    QVERIFY(changes > 100); // the sweep really met the changes
}

void TestSpectrum::levelUsesEveryRowOfTheFrame()
{
    // Row r shows bin r: a ramp of magnitudes gives a ramp of levels, and
    // nothing beyond the first 1024 values is read.
    Frame frame = filledFrame(1000.0f);
    for (int r = 0; r < SpectrumImage::kRows; ++r)
        frame[size_t(r)] = float(r) / 16384.0f;
    QImage image = blackPicture(16);
    paintSpectrumStrip(image, 0, frame.data(), 100);
    for (int r : { 1, 7, 99, 512, 1023 })
        QCOMPARE(pixelAt(image, 1, r).g, spectrumLevel(frame[size_t(r)], 100));
    QVERIFY(pixelAt(image, 0, 1).g < pixelAt(image, 0, 1023).g);
}

void TestSpectrum::wrapAt678()
{
    SpectrumImage view;
    view.rebuildPicture(678);
    const Frame loud = filledFrame(1.0f);
    int32_t column = 0;
    QList<int> starts;
    for (int i = 0; i < 338; ++i) {
        starts << column;
        view.addFrame(column, loud.data(), 10);
    }
    QCOMPARE(starts.first(), 0);
    QCOMPARE(starts.last(), 674);
    QCOMPARE(column, 676);
    for (int i = 1; i < starts.size(); ++i)
        QCOMPARE(starts[i], starts[i - 1] + 2);

    // Pixels 676 and 677 were never written: the strip at 674 has no marker.
    const QImage &image = view.picture();
    QVERIFY(columnIsBlack(image, 676));
    QVERIFY(columnIsBlack(image, 677));
    QCOMPARE(pixelAt(image, 675, 1), (Bgr { 107, 107, 107 }));

    // The next frame goes back to x = 0, with its marker at 2.
    const Frame zero = filledFrame(0.0f);
    view.addFrame(column, zero.data(), 10);
    QCOMPARE(column, 2);
    QCOMPARE(pixelAt(image, 0, 1), (Bgr { 0, 0, 0 }));
    QCOMPARE(pixelAt(image, 2, 1), (Bgr { 107, 107, 255 }));
}

void TestSpectrum::tinyPictures()
{
    // Pictures of one to four pixels: every frame goes to x = 0, nothing is
    // written outside the picture, and no marker is drawn.
    const Frame loud = filledFrame(1.0f);
    for (int width = 1; width <= 4; ++width) {
        SpectrumImage view;
        view.rebuildPicture(width);
        int32_t column = 0;
        for (int i = 0; i < 3; ++i) {
            view.addFrame(column, loud.data(), 10);
            QCOMPARE(column, 2);
        }
        const QImage &image = view.picture();
        QCOMPARE(pixelAt(image, 0, 1), (Bgr { 107, 107, 107 }));
        if (width > 2)
            QVERIFY(columnIsBlack(image, 2));
    }
}

void TestSpectrum::noDataPaintsNothing()
{
    // No stream: the engine gives no data, so nothing moves or is painted.
    auto form = makeForm();
    form->SpecColumn = 6;
    const QImage before = form->ISpectrum->picture().copy();
    const int repaints = form->ISpectrum->repaintCount();
    form->DrawSpectrumColumn();
    QCOMPARE(form->SpecColumn, 6);
    QCOMPARE(form->ISpectrum->picture(), before);
    QCOMPARE(form->ISpectrum->repaintCount(), repaints);
}

void TestSpectrum::firstRepaintAfterFourFrames()
{
    auto form = makeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTest::mouseClick(form->CBSpectrum, Qt::LeftButton);
    QVERIFY(form->GBspectrum->isVisible());

    form->SpecColumn = 0;
    const Frame loud = filledFrame(1.0f);
    const int repaints = form->ISpectrum->repaintCount();
    for (int frame = 1; frame <= 3; ++frame) {
        form->ISpectrum->addFrame(form->SpecColumn, loud.data(), form->TBISpectrum->value());
        QCOMPARE(form->ISpectrum->repaintCount(), repaints);
    }
    form->ISpectrum->addFrame(form->SpecColumn, loud.data(), form->TBISpectrum->value());
    QCOMPARE(form->SpecColumn, 8);
    QCOMPARE(form->ISpectrum->repaintCount(), repaints + 1);
    // Four more frames, one more repaint.
    for (int frame = 1; frame <= 4; ++frame)
        form->ISpectrum->addFrame(form->SpecColumn, loud.data(), form->TBISpectrum->value());
    QCOMPARE(form->ISpectrum->repaintCount(), repaints + 2);
    // Unscaled, what the control shows is the picture itself.
    form->ISpectrum->setStretch(false);
    const QImage shown = form->ISpectrum->grab().toImage();
    QCOMPARE(QColor(shown.pixel(0, 1)), QColor(107, 107, 107));
    QCOMPARE(QColor(shown.pixel(15, 1)), QColor(107, 107, 107));
    QCOMPARE(QColor(shown.pixel(16, 1)), QColor(255, 0, 0));
    QCOMPARE(QColor(shown.pixel(0, 50)), QColor(0, 255, 0));
}

void TestSpectrum::screenFollowsThePicture_data()
{
    QTest::addColumn<bool>("stretch");
    QTest::newRow("stretched") << true;
    QTest::newRow("unscaled") << false;
}

void TestSpectrum::screenFollowsThePicture()
{
    // Each repaint redraws only the columns that changed; what the window
    // shows must still be exactly what a full paint of the picture gives,
    // strip after strip and across the wrap.
    QFETCH(bool, stretch);
    auto form = makeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTest::mouseClick(form->CBSpectrum, Qt::LeftButton);
    form->ISpectrum->setStretch(stretch);
    QTest::qWait(20);
    SpectrumImage *view = form->ISpectrum;
    const QRect place(view->mapTo(form.get(), QPoint(0, 0)), view->size());
    auto onScreen = [&] {
        QScreen *screen = form->screen();
        return screen->grabWindow(form->winId())
            .toImage()
            .copy(place)
            .convertToFormat(QImage::Format_RGB32);
    };

    form->SpecColumn = view->picture().width() - 40; // wraps after a few frames
    Frame frame = filledFrame(0.0f);
    for (int i = 1; i <= 48; ++i) {
        for (int r = 0; r < SpectrumImage::kRows; ++r)
            frame[size_t(r)] = float((r * 7 + i * 13) % 101) / 50000.0f;
        const int before = view->repaintCount();
        view->addFrame(form->SpecColumn, frame.data(), 30);
        if (view->repaintCount() == before)
            continue;
        const QImage full = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(full.size(), place.size());
        QVERIFY2(onScreen() == full, qPrintable(QStringLiteral("frame %1").arg(i)));
    }
}

void TestSpectrum::clearSpectrumBlackensAndRepaints()
{
    auto form = makeForm();
    const Frame loud = filledFrame(1.0f);
    form->ISpectrum->addFrame(form->SpecColumn, loud.data(), 10);
    QVERIFY(!columnIsBlack(form->ISpectrum->picture(), 0));
    const int repaints = form->ISpectrum->repaintCount();
    form->SpecColumn = 42;
    form->ClearSpectrum();
    QCOMPARE(form->ISpectrum->repaintCount(), repaints + 1);
    QImage black = blackPicture(form->ISpectrum->picture().width());
    QCOMPARE(form->ISpectrum->picture(), black);
    QCOMPARE(form->SpecColumn, 42); // a clear does not move the strip
}

void TestSpectrum::formResizeHeights()
{
    auto form = makeForm();
    QVERIFY(!form->startupFailed());
    QCOMPARE(form->InfHeight, 512);
    // Off at start: the panel is as high as the settings panel.
    QVERIFY(!form->CBSpectrum->isChecked());
    QVERIFY(form->GBspectrum->isHidden());
    QCOMPARE(form->GBInf->height(), 97);

    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(form->GBInf->height(), 97);

    QTest::mouseClick(form->CBSpectrum, Qt::LeftButton);
    QVERIFY(form->CBSpectrum->isChecked());
    QVERIFY(form->GBspectrum->isVisible());
    QCOMPARE(form->GBInf->height(), 512);
    // The picture is rebuilt at the image control's real width, black.
    const QImage &image = form->ISpectrum->picture();
    QCOMPARE(image.format(), QImage::Format_BGR888);
    QCOMPARE(image.height(), 1024);
    QCOMPARE(image.width(), form->ISpectrum->width());
    QVERIFY(form->ISpectrum->width() > form->width() - 42 - 30);
    QVERIFY(form->ISpectrum->width() < form->width() - 42);
    QCOMPARE(image, blackPicture(image.width()));

    QTest::mouseClick(form->CBSpectrum, Qt::LeftButton);
    QVERIFY(!form->CBSpectrum->isChecked());
    QVERIFY(form->GBspectrum->isHidden());
    QCOMPARE(form->GBInf->height(), 97);

    // Ticking it while the window is hidden settles the layout just the same.
    form->hide();
    form->CBSpectrum->setChecked(true);
    form->CBSpectrumClick();
    QCOMPARE(form->GBInf->height(), 512);
    QCOMPARE(form->ISpectrum->picture().width(), form->ISpectrum->width());
}

void TestSpectrum::narrowerWindowWrapsToZero()
{
    auto form = makeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTest::mouseClick(form->CBSpectrum, Qt::LeftButton);
    form->SpecColumn = 600;

    form->resize(500, form->height());
    QTRY_COMPARE(form->ISpectrum->picture().width(), form->ISpectrum->width());
    QVERIFY(form->ISpectrum->width() < 600);
    QCOMPARE(form->SpecColumn, 600); // a resize keeps the column

    const Frame loud = filledFrame(1.0f);
    form->ISpectrum->addFrame(form->SpecColumn, loud.data(), 10);
    QCOMPARE(form->SpecColumn, 2);
    QCOMPARE(pixelAt(form->ISpectrum->picture(), 0, 1), (Bgr { 107, 107, 107 }));
}

void TestSpectrum::widerWindowKeepsColumn()
{
    auto form = makeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTest::mouseClick(form->CBSpectrum, Qt::LeftButton);
    const Frame loud = filledFrame(1.0f);
    form->SpecColumn = 100;
    form->ISpectrum->addFrame(form->SpecColumn, loud.data(), 10);
    QCOMPARE(form->SpecColumn, 102);
    const int oldWidth = form->ISpectrum->picture().width();

    form->resize(form->width() + 200, form->height());
    QTRY_COMPARE(form->ISpectrum->picture().width(), form->ISpectrum->width());
    QVERIFY(form->ISpectrum->picture().width() >= oldWidth + 190);
    // The picture was cleared, the column kept.
    QVERIFY(columnIsBlack(form->ISpectrum->picture(), 100));
    QCOMPARE(form->SpecColumn, 102);
    form->ISpectrum->addFrame(form->SpecColumn, loud.data(), 10);
    QCOMPARE(pixelAt(form->ISpectrum->picture(), 102, 1), (Bgr { 107, 107, 107 }));
    QVERIFY(columnIsBlack(form->ISpectrum->picture(), 0));
}

void TestSpectrum::clickTogglesStretch()
{
    auto form = makeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTest::mouseClick(form->CBSpectrum, Qt::LeftButton);
    QVERIFY(form->ISpectrum->stretch());

    // A picture whose top rows are white: stretched, the control's bottom
    // shows rows far down (black); unscaled, its top rows (white).
    QImage &image = form->ISpectrum->picture();
    image.fill(Qt::black);
    for (int y = 0; y < 200; ++y)
        memset(image.scanLine(y), 255, size_t(image.width()) * 3);
    const int probe = qMin(150, form->ISpectrum->height() - 1);
    QCOMPARE(QColor(form->ISpectrum->grab().toImage().pixel(10, probe)), QColor(Qt::black));

    QTest::mouseClick(form->ISpectrum, Qt::LeftButton);
    QVERIFY(!form->ISpectrum->stretch());
    QCOMPARE(QColor(form->ISpectrum->grab().toImage().pixel(10, probe)), QColor(Qt::white));

    QTest::mouseClick(form->ISpectrum, Qt::LeftButton);
    QVERIFY(form->ISpectrum->stretch());
}

QTEST_MAIN(TestSpectrum)
#include "tst_spectrum.moc"
