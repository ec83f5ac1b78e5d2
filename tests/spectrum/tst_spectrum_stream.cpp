// DrawSpectrumColumn on a playing stream: a 440 Hz tone shows as a bright row
// at its FFT bin (440 / (44100 / 2048) = 20.4), brightness follows the track
// bar, and a paused stream paints nothing.
#include "EngineSupport.h"
#include "Main.h"
#include "SpectrumImage.h"
#include "Tools.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

int levelAt(const QImage &image, int x, int row)
{
    return image.constScanLine(row)[x * 3 + 1]; // green byte: grey rows have all three equal
}

// The brightest row of the strip at x, grid rows left out.
int brightestRow(const QImage &image, int x)
{
    int best = 1;
    for (int r = 1; r < SpectrumImage::kRows; ++r)
        if (r % 50 != 0 && levelAt(image, x, r) > levelAt(image, x, best))
            best = r;
    return best;
}

} // namespace

class TestSpectrumStream : public QObject
{
    Q_OBJECT

private slots:
    void toneShowsAtItsBin();
};

void TestSpectrumStream::toneShowsAtItsBin()
{
    const QString tone = support::fixture(QStringLiteral("tone440.wav"));
    QVERIFY2(QFile::exists(tone), qPrintable(tone));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("music")));
    const QString music = dir.filePath(QStringLiteral("music"));
    QVERIFY(QFile::copy(tone, music + QStringLiteral("/tone440.wav")));

    TFormAF form(dir.path());
    QVERIFY(!form.startupFailed());
    form.EDir->setText(music);
    form.Button2Click();
    QCOMPARE(form.LBFiles->count(), 1);
    form.setListIndex(0);
    form.CBSpectrum->setChecked(true);
    form.CBSpectrumClick();
    form.PlaySelected();
    QVERIFY(form.IsPlaying);
    // From here the test paints the frames itself, once a whole analysis
    // window (2048 frames, 46 ms) of the tone has been heard.
    form.Timer1->stop();
    QVERIFY(support::waitHeard(form.Channel, 0.1));

    const QImage &image = form.ISpectrum->picture();
    form.SpecColumn = 0;
    form.DrawSpectrumColumn();
    QCOMPARE(form.SpecColumn, 2);
    const int peak = brightestRow(image, 0);
    QVERIFY2(peak == 20 || peak == 21, qPrintable(QString::number(peak)));
    QVERIFY2(levelAt(image, 0, peak) >= 60, qPrintable(QString::number(levelAt(image, 0, peak))));
    QCOMPARE(levelAt(image, 1, peak), levelAt(image, 0, peak));
    // Far from the tone the strip stays dark; the grid and marker are there.
    for (int r : { 301, 512, 1023 })
        QVERIFY2(levelAt(image, 0, r) <= 2, qPrintable(QString::number(r)));
    QCOMPARE(levelAt(image, 0, 100), 255); // green grid row
    QCOMPARE(int(image.constScanLine(20)[2 * 3 + 2]), 255); // red marker byte at x = 2

    // Brightness 300 (the track bar's end): the tone's row saturates.
    form.TBISpectrum->setValue(300);
    form.DrawSpectrumColumn();
    QCOMPARE(form.SpecColumn, 4);
    QCOMPARE(levelAt(image, 2, brightestRow(image, 2)), 255);
    QVERIFY(levelAt(image, 2, 21) > levelAt(image, 0, 21) || levelAt(image, 0, 21) == 255);

    // A paused stream gives no data: nothing is painted, the column stays.
    form.TogglePause();
    const QImage before = image.copy();
    form.DrawSpectrumColumn();
    QCOMPARE(form.SpecColumn, 4);
    QCOMPARE(image, before);

    // Stopping clears the picture and starts the strip again at x = 0.
    form.StopPlayback();
    QCOMPARE(form.SpecColumn, 0);
    QCOMPARE(levelAt(image, 0, 21), 0);
}

QTEST_MAIN(TestSpectrumStream)
#include "tst_spectrum_stream.moc"
