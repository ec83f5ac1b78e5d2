// Playback control, the 5 ms monitor and the keyboard commands of the main
// window, on the engine's "no sound" device (which keeps real time).
#include "Bass.h"
#include "DirectoryList.h"
#include "LevelMeter.h"
#include "Main.h"
#include "ModalAnswerer.h"
#include "MoveRenFile.h"
#include "Rules.h"
#include "Tools.h"
#include "WavWriter.h"

#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// A 16-bit PCM WAV file holding a 440 Hz sine at half scale.
bool writeWav(const QString &path, double seconds)
{
    return support::writeFile(path, support::toneWav(seconds, 8000));
}

// How long a wait for a file to play (to its end, or to its first second)
// may take before the test gives up: far more than it needs on a quiet
// machine, since the suite shares two cores with builds and other tests.
constexpr int kEndDeadlineMs = 20000;

using support::fixture;

uint32_t streamSeconds(uint32_t channel)
{
    return rules::wholeSeconds(
        BASS_ChannelBytes2Seconds(channel, uint32_t(BASS_ChannelGetPosition(channel))));
}

} // namespace

class TestPlayback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void playSelected_data();
    void playSelected();
    void stopTwiceAndAfterShortFile();
    void volumeBarOnStart_data();
    void volumeBarOnStart();
    void pauseAndResume();
    void doubleClickAnywhereInTheList_data();
    void doubleClickAnywhereInTheList();
    void folderChoosersAndPlayback_data();
    void folderChoosersAndPlayback();
    void spaceAfterTheEndRestartsNothing();
    void followWindow_data();
    void followWindow();
    void seekKeysAndTheNextTick_data();
    void seekKeysAndTheNextTick();
    void seekWhilePausedWaitsForResume();
    void monitorShowsPositionAndMeters();
    void captionCpuAndLoopMarker();
    void loopWrapsFromLastToFirst();
    void loopWithOneEntryPlaysItAgain();
    void endedFileWithoutLoopKeepsItsState();
    void loopStopsAtUnplayableEntryAndMonitorRuns();
    void keyTable_data();
    void keyTable();
    void insWithShiftReleased_data();
    void insWithShiftReleased();
    void keyThatClosesTheMoveDialog_data();
    void keyThatClosesTheMoveDialog();
    void holdingAKeyRunsItsCommandOnce();
    void volumeKeysAtTheEnds_data();
    void volumeKeysAtTheEnds();

private:
    void makeWindow();
    QString path(const QString &name) const { return m_dir->filePath(name); }
    void setList(const QStringList &paths);
    void prepareKeyState(const QString &focus);
    QString observedCommand(const QStringList &modalTexts) const;

    std::unique_ptr<QTemporaryDir> m_files; // audio files shared by all tests
    std::unique_ptr<QTemporaryDir> m_dir; // this test's own folder
    std::unique_ptr<TFormAF> m_win;
    std::unique_ptr<TOKRightDlg> m_dialog;
    QString m_wav245, m_wav300, m_wav30, m_wav10, m_wav9, m_short, m_short2, m_empty;
    QString m_keySource, m_keyDeleted, m_keyLibrary; // prepareKeyState
    uint32_t m_keyChannel = 0;
};

void TestPlayback::initTestCase()
{
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_files->isValid());
    auto make = [&](const char *name, double seconds) {
        const QString p = m_files->filePath(QLatin1String(name));
        if (!writeWav(p, seconds))
            return QString();
        return p;
    };
    m_wav245 = make("t245.wav", 245.4);
    m_wav300 = make("t300.wav", 300);
    m_wav30 = make("t30.wav", 30);
    m_wav10 = make("t10.wav", 10);
    m_wav9 = make("t9.wav", 9);
    m_short = make("short.wav", 0.5);
    m_short2 = make("short2.wav", 0.4);
    m_empty = make("empty.wav", 0);
    for (const QString &p :
        { m_wav245, m_wav300, m_wav30, m_wav10, m_wav9, m_short, m_short2, m_empty })
        QVERIFY(!p.isEmpty());
}

void TestPlayback::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    makeWindow();
}

void TestPlayback::cleanup()
{
    m_dialog.reset(); // a child of the window
    m_win.reset();
    m_dir.reset();
}

void TestPlayback::makeWindow()
{
    m_win = std::make_unique<TFormAF>(m_dir->path());
    QVERIFY(!m_win->startupFailed());
    m_dialog = std::make_unique<TOKRightDlg>(m_win.get());
    m_win->setMoveDialog(m_dialog.get());
    m_win->show();
    QVERIFY(QTest::qWaitForWindowActive(m_win.get()));
}

void TestPlayback::setList(const QStringList &paths)
{
    m_win->LBFiles->clear();
    m_win->LBFiles->addItems(paths);
}

// ---------------------------------------------------------------- PlaySelected

void TestPlayback::playSelected_data()
{
    QTest::addColumn<QString>("file"); // the one list entry; empty: no entry
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("caption"); // %1 stands for the path

    const QString idle = QStringLiteral("Управление ");
    // The file playing before, 10 s long, left the bar's range at 0 .. 10.
    QTest::newRow("empty list") << "" << -1 << "" << false << "" << 10 << idle;
    QTest::newRow("no selection") << "t245.wav" << -1 << "" << false << "" << 10 << idle;
    QTest::newRow("vanished file") << "gone.wav" << 0 << "" << false << "" << 10 << idle;
    QTest::newRow("refused file") << "text.mp3" << 0 << " ошибка при попытке воспроизвести файл "
                                  << false << "" << 10 << idle;
    QTest::newRow("no audio data")
        << "empty.wav" << 0 << " Аудио данные отсутствуют !" << true << "" << 10 << idle;
    QTest::newRow("245 s")
        << "t245.wav" << 0 << "" << true << " 4:05" << 245
        << "Управление  %1 (default playback rate-8000 channels-1 \"PCM WAVE\" )";
    QTest::newRow("shorter than a second")
        << "short.wav" << 0 << "" << true << " 0:00" << 0
        << "Управление  %1 (default playback rate-8000 channels-1 \"PCM WAVE\" )";
    QTest::newRow("245 s MP3")
        << "fixture:long245.mp3" << 0 << "" << true << " 4:05" << 245
        << "Управление  %1 (default playback rate-8000 channels-1 \"MPEG layer 3\" )";
    QTest::newRow("stereo Ogg Vorbis")
        << "fixture:vorbis.ogg" << 0 << "" << true << " 0:02" << 2
        << "Управление  %1 (default playback rate-44100 channels-2 \"Ogg Vorbis\" )";
}

void TestPlayback::playSelected()
{
    QFETCH(QString, file);
    QFETCH(int, index);
    QFETCH(QString, message);
    QFETCH(bool, playing);
    QFETCH(QString, duration);
    QFETCH(int, maximum);
    QFETCH(QString, caption);

    QString entry;
    if (file.startsWith(QLatin1String("fixture:"))) {
        entry = fixture(file.mid(8));
    } else if (file == QLatin1String("gone.wav")) {
        entry = path(file);
        QVERIFY(writeWav(entry, 1));
    } else if (file == QLatin1String("text.mp3")) {
        entry = path(file);
        QFile text(entry);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("This is not audio at all.\n");
    } else if (!file.isEmpty()) {
        entry = m_files->filePath(file);
    }
    if (!entry.isEmpty())
        QVERIFY2(QFileInfo::exists(entry), qPrintable(entry));

    // Something plays before: every outcome stops it first.
    setList({ m_wav10 });
    m_win->setListIndex(0);
    m_win->PlaySelected();
    QVERIFY(m_win->IsPlaying);
    const uint32_t before = m_win->Channel;
    QCOMPARE(BASS_ChannelIsActive(before), bass::kPlaying);

    setList(entry.isEmpty() ? QStringList() : QStringList { entry });
    m_win->setListIndex(index);
    if (file == QLatin1String("gone.wav"))
        QVERIFY(QFile::remove(entry));

    ModalAnswerer answerer;
    m_win->PlaySelected();

    QCOMPARE(answerer.texts, message.isEmpty() ? QStringList() : QStringList { message });
    QVERIFY(BASS_ChannelIsActive(before) != bass::kPlaying);
    QCOMPARE(m_win->IsPlaying, playing);
    QCOMPARE(m_win->LTime->text(), duration);
    QCOMPARE(m_win->TBPos->minimum(), 0);
    QCOMPARE(m_win->TBPos->maximum(), maximum);
    QCOMPARE(m_win->GBUprFile->title(), QString(caption).replace(QLatin1String("%1"), entry));
    if (file == QLatin1String("text.mp3"))
        QCOMPARE(m_win->Channel, 0u);
    if (playing && !duration.isEmpty()) {
        QCOMPARE(BASS_ChannelIsActive(m_win->Channel), bass::kPlaying);
        QCOMPARE(m_win->TBPos->value(), 0);
    }
    if (!playing)
        QCOMPARE(m_win->TBPos->value(), 1); // as StopPlayback left it
}

void TestPlayback::stopTwiceAndAfterShortFile()
{
    setList({ m_wav10, m_short });
    m_win->setListIndex(0);
    m_win->PlaySelected();
    QTRY_VERIFY(m_win->PBL->value() > 0 && !m_win->LTimeTek->text().isEmpty());
    const uint32_t channel = m_win->Channel;

    for (int round = 0; round < 2; ++round) { // the second Esc does nothing
        m_win->StopPlayback();
        QCOMPARE(m_win->IsPlaying, false);
        QCOMPARE(BASS_ChannelIsActive(channel), bass::kStopped); // freed handle
        QCOMPARE(m_win->Channel, channel); // kept after the stop
        QCOMPARE(m_win->TBPos->value(), 1);
        QCOMPARE(m_win->GBUprFile->title(), QStringLiteral("Управление "));
        QCOMPARE(m_win->LTime->text(), QString());
        QCOMPARE(m_win->LTimeTek->text(), QString());
        QCOMPARE(m_win->PBL->value(), 0);
        QCOMPARE(m_win->PBR->value(), 0);
        QCOMPARE(m_win->SpecColumn, 0);
    }
    QTRY_COMPARE(m_win->Timer1->interval(), 50);
    // The idle monitor leaves all of it alone.
    QTest::qWait(50);
    QCOMPARE(m_win->LTimeTek->text(), QString());
    QCOMPARE(m_win->PBL->value(), 0);

    // The range keeps the last duration: after a file shorter than a second
    // the bar clamps to 0.
    m_win->setListIndex(1);
    m_win->PlaySelected();
    QCOMPARE(m_win->TBPos->maximum(), 0);
    m_win->StopPlayback();
    QCOMPARE(m_win->TBPos->value(), 0);
}

void TestPlayback::volumeBarOnStart_data()
{
    QTest::addColumn<int>("volume");
    QTest::addColumn<int>("bar");
    QTest::addColumn<int>("barAfter");
    QTest::addColumn<int>("volumeAfter");
    QTest::newRow("73 with the bar at 10") << 73 << 10 << 14 << 70;
    QTest::newRow("70 with the bar at 14") << 70 << 14 << 14 << 70;
    QTest::newRow("73 with the bar at 14: bar unmoved") << 73 << 14 << 14 << 73;
    QTest::newRow("100") << 100 << 3 << 20 << 100;
    QTest::newRow("4") << 4 << 10 << 0 << 0;
}

void TestPlayback::volumeBarOnStart()
{
    QFETCH(int, volume);
    QFETCH(int, bar);
    QFETCH(int, barAfter);
    QFETCH(int, volumeAfter);
    m_win->TBVolume->setValue(bar);
    BASS_SetVolume(uint32_t(volume));
    setList({ m_wav10 });
    m_win->setListIndex(0);
    m_win->PlaySelected();
    QVERIFY(m_win->IsPlaying);
    QCOMPARE(m_win->TBVolume->value(), barAfter);
    QCOMPARE(int(BASS_GetVolume()), volumeAfter);
}

void TestPlayback::pauseAndResume()
{
    // With no stream, and after a stop, Space does nothing.
    m_win->TogglePause();
    setList({ m_wav10 });
    m_win->setListIndex(0);
    m_win->PlaySelected();
    const uint32_t channel = m_win->Channel;

    QTRY_VERIFY(BASS_ChannelGetPosition(channel) > 0);
    m_win->BPause->click(); // BPauseClick
    QCOMPARE(BASS_ChannelIsActive(channel), bass::kPaused);
    QCOMPARE(m_win->IsPlaying, true);
    const uint64_t pausedAt = BASS_ChannelGetPosition(channel);
    QVERIFY(pausedAt > 0);
    QTest::qWait(300);
    QCOMPARE(BASS_ChannelGetPosition(channel), pausedAt);

    // Resumed, not restarted: on from where it was, by no more than the time
    // since (8000 two-byte frames a second).
    QElapsedTimer resumed;
    resumed.start();
    m_win->TogglePause();
    QCOMPARE(BASS_ChannelIsActive(channel), bass::kPlaying);
    QTRY_VERIFY(BASS_ChannelGetPosition(channel) > pausedAt);
    const uint64_t most = pausedAt + uint64_t(resumed.elapsed() + 10) * 16;
    QVERIFY2(BASS_ChannelGetPosition(channel) <= most,
        qPrintable(QString("%1 after %2").arg(BASS_ChannelGetPosition(channel)).arg(pausedAt)));

    // Space after Esc: no stream is live, nothing starts.
    m_win->StopPlayback();
    m_win->TogglePause();
    QCOMPARE(m_win->IsPlaying, false);
    QCOMPARE(m_win->Channel, channel);
}

// A file that has played to its end is not started again by Space.
void TestPlayback::spaceAfterTheEndRestartsNothing()
{
    setList({ m_short });
    m_win->setListIndex(0);
    m_win->LBFiles->setFocus();
    QTRY_VERIFY(m_win->LBFiles->hasFocus());
    m_win->PlaySelected();
    const uint32_t channel = m_win->Channel;
    QTRY_COMPARE_WITH_TIMEOUT(BASS_ChannelIsActive(channel), bass::kStopped, kEndDeadlineMs);
    const uint64_t end = BASS_ChannelGetPosition(channel);
    QVERIFY(end > 0);

    QTest::keyClick(m_win->LBFiles, Qt::Key_Space);
    QTest::qWait(200);
    QCOMPARE(BASS_ChannelIsActive(channel), bass::kStopped);
    QCOMPARE(BASS_ChannelGetPosition(channel), end);
    QCOMPARE(m_win->IsPlaying, true);
    QCOMPARE(m_win->Channel, channel);
}

// A double click plays the selected entry wherever it lands in the list: on an
// entry (which the first click selects) or below the last one.
void TestPlayback::doubleClickAnywhereInTheList_data()
{
    QTest::addColumn<bool>("belowLast");
    QTest::newRow("on an entry") << false;
    QTest::newRow("below the last entry") << true;
}

void TestPlayback::doubleClickAnywhereInTheList()
{
    QFETCH(bool, belowLast);
    setList({ m_wav10, m_wav30 });
    m_win->setListIndex(belowLast ? 1 : 0);
    const QRect last = m_win->LBFiles->visualItemRect(m_win->LBFiles->item(1));
    const QPoint at = belowLast ? QPoint(last.center().x(), last.bottom() + 40) : last.center();
    QVERIFY(m_win->LBFiles->viewport()->rect().contains(at));
    QCOMPARE(m_win->LBFiles->indexAt(at).isValid(), !belowLast);

    QTest::mouseDClick(m_win->LBFiles->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QVERIFY(m_win->IsPlaying);
    QCOMPARE(m_win->listIndex(), 1);
    QCOMPARE(m_win->GBUprFile->title().section(QLatin1Char(' '), 2, 2), m_wav30);
}

// BGetDir empties the list and stops playback before its browser opens, even
// when that is cancelled; the other two choosers leave both alone.
void TestPlayback::folderChoosersAndPlayback_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("stops");
    QTest::newRow("BGetDir") << "BGetDir" << true;
    QTest::newRow("BDelDir") << "BDelDir" << false;
    QTest::newRow("BDirTo") << "BDirTo" << false;
}

void TestPlayback::folderChoosersAndPlayback()
{
    QFETCH(QString, button);
    QFETCH(bool, stops);
    setList({ m_wav10, m_wav30 });
    m_win->setListIndex(0);
    m_win->PlaySelected();
    const uint32_t channel = m_win->Channel;
    QTRY_VERIFY(!m_win->LTimeTek->text().isEmpty());

    ModalAnswerer answerer; // cancels the folder browser
    m_win->findChild<QPushButton *>(button)->click();
    QCOMPARE(answerer.texts, QStringList { QStringLiteral(" Выбор каталога ") });
    QCOMPARE(m_win->IsPlaying, !stops);
    QCOMPARE(BASS_ChannelIsActive(channel), stops ? bass::kStopped : bass::kPlaying);
    QCOMPARE(m_win->LBFiles->count(), stops ? 0 : 2);
    QCOMPARE(m_win->LTimeTek->text().isEmpty(), stops);
    QCOMPARE(m_win->GBUprFile->title() == QStringLiteral("Управление "), stops);
}

// ------------------------------------------------------------------- monitor

void TestPlayback::followWindow_data()
{
    QTest::addColumn<int>("offset"); // of the bar from the play position
    QTest::addColumn<bool>("streamMoves");
    QTest::newRow("10 s ahead moves the stream") << 10 << true;
    QTest::newRow("4 s ahead moves the stream") << 4 << true;
    QTest::newRow("3 s ahead is pulled back") << 3 << false;
    QTest::newRow("2 s ahead is pulled back") << 2 << false;
    QTest::newRow("2 s behind is pulled forward") << -2 << false;
    QTest::newRow("10 s behind moves the stream") << -10 << true;
}

void TestPlayback::followWindow()
{
    QFETCH(int, offset);
    QFETCH(bool, streamMoves);
    setList({ m_wav300 });
    m_win->setListIndex(0);
    m_win->PlaySelected();
    m_win->Timer1->stop();
    const uint32_t channel = m_win->Channel;
    // Start just past 100 s, so that no second boundary passes meanwhile.
    BASS_ChannelSetPosition(channel, uint32_t(BASS_ChannelSeconds2Bytes(channel, 100.0f)));
    QCOMPARE(streamSeconds(channel), 100u);
    m_win->TBPos->setValue(100 + offset);

    m_win->Timer1Timer();
    m_win->Timer1->stop(); // no further ticks while we look
    if (streamMoves) {
        QCOMPARE(m_win->TBPos->value(), 100 + offset); // the bar stays
        QTRY_COMPARE(streamSeconds(channel), uint32_t(100 + offset));
    } else {
        QCOMPARE(m_win->TBPos->value(), 100); // the bar jumps back
        QCOMPARE(streamSeconds(channel), 100u);
    }
    QCOMPARE(m_win->LTimeTek->text(), QStringLiteral(" 1:40")); // read before any seek
}

void TestPlayback::seekKeysAndTheNextTick_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("barAfterPlus");
    QTest::addColumn<int>("barAfterTick");
    QTest::newRow("300 s: 30 s ahead, the stream follows") << "t300.wav" << 30 << 30;
    QTest::newRow("30 s: 3 s ahead is pulled back") << "t30.wav" << 3 << 0;
    QTest::newRow("9 s: the step is 0") << "t9.wav" << 0 << 0;
}

void TestPlayback::seekKeysAndTheNextTick()
{
    QFETCH(QString, file);
    QFETCH(int, barAfterPlus);
    QFETCH(int, barAfterTick);
    QCOMPARE(m_win->SpinEditMP->value(), 10);
    setList({ m_files->filePath(file) });
    m_win->setListIndex(0);
    m_win->PlaySelected();
    m_win->Timer1->stop();
    const uint32_t channel = m_win->Channel;

    m_win->SeekBackward(); // at the start the bar stays at 0
    QCOMPARE(m_win->TBPos->value(), 0);
    m_win->SeekForward();
    QCOMPARE(m_win->TBPos->value(), barAfterPlus);
    QCOMPARE(streamSeconds(channel), 0u); // only the bar moved
    m_win->Timer1Timer();
    m_win->Timer1->stop();
    QCOMPARE(m_win->TBPos->value(), barAfterTick);
    QTRY_COMPARE(streamSeconds(channel), uint32_t(barAfterTick));

    // Plus near the end leaves the bar at the duration.
    if (barAfterPlus > 0) {
        for (int i = 0; i < 12; ++i)
            m_win->SeekForward();
        QCOMPARE(m_win->TBPos->value(), m_win->TBPos->maximum());
    }
}

void TestPlayback::seekWhilePausedWaitsForResume()
{
    setList({ m_wav300 });
    m_win->setListIndex(0);
    m_win->PlaySelected();
    m_win->Timer1->stop();
    const uint32_t channel = m_win->Channel;
    m_win->TogglePause();
    m_win->SeekForward();
    QCOMPARE(m_win->TBPos->value(), 30);
    m_win->Timer1Timer();
    m_win->Timer1->stop();
    QCOMPARE(streamSeconds(channel), 0u); // paused: the stream waits
    QCOMPARE(m_win->TBPos->value(), 30);

    m_win->TogglePause();
    m_win->Timer1Timer();
    m_win->Timer1->stop();
    QTRY_COMPARE(streamSeconds(channel), 30u);
    QCOMPARE(m_win->TBPos->value(), 30);
}

void TestPlayback::monitorShowsPositionAndMeters()
{
    QCOMPARE(m_win->Timer1->timerType(), Qt::PreciseTimer);
    // Nothing plays: the tick only refreshes the caption, every 50 ms, until
    // the CPU figure is 0; then the monitor rests, its timer off.
    QTRY_COMPARE(m_win->Timer1->interval(), 50);
    QTRY_VERIFY_WITH_TIMEOUT(!m_win->Timer1->isActive(), 3000);
    const QString restingCaption = m_win->windowTitle();
    QVERIFY2(restingCaption.endsWith(QStringLiteral("CPU%  0") + QLocale::system().decimalPoint()
                 + QStringLiteral("00")),
        qPrintable(restingCaption));
    setList({ m_wav10 });
    m_win->setListIndex(0);
    m_win->PlaySelected();
    QVERIFY(m_win->Timer1->isActive());
    QCOMPARE(m_win->Timer1->interval(), 5); // at once, not after the slow tick
    QTRY_COMPARE_WITH_TIMEOUT(m_win->LTimeTek->text(), QStringLiteral(" 0:01"), kEndDeadlineMs);
    QCOMPARE(m_win->TBPos->value(), 1);
    // A half-scale sine: about 16384 / 328 on the meter (one channel, so the
    // right meter reads the same).
    QTRY_VERIFY(m_win->PBL->value() >= 40 && m_win->PBL->value() <= 50);
    QVERIFY(m_win->PBR->value() >= 40 && m_win->PBR->value() <= 50);

    // Paused, the bar and labels stand still: the monitor rests once the
    // figure has fallen to 0, and the resume wakes it at the playing pace.
    m_win->TogglePause();
    QTRY_VERIFY_WITH_TIMEOUT(!m_win->Timer1->isActive(), 3000);
    const QString pausedAt = m_win->LTimeTek->text();
    m_win->TogglePause();
    QVERIFY(m_win->Timer1->isActive());
    QCOMPARE(m_win->Timer1->interval(), 5);
    QTRY_VERIFY_WITH_TIMEOUT(m_win->LTimeTek->text() != pausedAt, kEndDeadlineMs);
    // Stopped, it ticks until the figure has fallen to 0, and rests again;
    // any start wakes it, even one that finds no file.
    m_win->StopPlayback();
    QTRY_VERIFY_WITH_TIMEOUT(!m_win->Timer1->isActive(), 3000);
    QCOMPARE(m_win->windowTitle(), restingCaption);
    setList({ QStringLiteral("/nonexistent/zamvero-none.mp3") });
    m_win->setListIndex(0);
    m_win->PlaySelected();
    QVERIFY(m_win->Timer1->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!m_win->Timer1->isActive(), 3000);
}

void TestPlayback::captionCpuAndLoopMarker()
{
    const QRegularExpression plain(QStringLiteral("^Сотировка аудио-файлов  CPU%  \\d+\\D\\d\\d$"));
    const QRegularExpression loop(
        QStringLiteral("^Сотировка аудио-файлов  CPU%  \\d+\\D\\d\\d Loop $"));
    QTRY_VERIFY2(plain.match(m_win->windowTitle()).hasMatch(), qPrintable(m_win->windowTitle()));
    const QString separator = QLocale::system().decimalPoint();
    QVERIFY(m_win->windowTitle().contains(separator));
    m_win->LoopMode = true; // as the key does, without a file to play
    m_win->wakeMonitor();
    QTRY_VERIFY2(loop.match(m_win->windowTitle()).hasMatch(), qPrintable(m_win->windowTitle()));
    m_win->LoopMode = false;
    QTRY_VERIFY2(plain.match(m_win->windowTitle()).hasMatch(), qPrintable(m_win->windowTitle()));
}

void TestPlayback::loopWrapsFromLastToFirst()
{
    setList({ m_short, m_short2 });
    m_win->setListIndex(1);
    m_win->LoopMode = true;
    m_win->PlaySelected();
    const uint32_t first = m_win->Channel;
    QTRY_COMPARE_WITH_TIMEOUT(m_win->listIndex(), 0, kEndDeadlineMs);
    QVERIFY(m_win->IsPlaying);
    QVERIFY(m_win->Channel != first);
    QCOMPARE(m_win->GBUprFile->title().section(QLatin1Char(' '), 2, 2), m_short);
    QTRY_COMPARE_WITH_TIMEOUT(m_win->listIndex(), 1, kEndDeadlineMs);
}

void TestPlayback::loopWithOneEntryPlaysItAgain()
{
    setList({ m_short });
    m_win->setListIndex(0);
    m_win->LoopMode = true;
    m_win->PlaySelected();
    const uint32_t first = m_win->Channel;
    QTRY_VERIFY_WITH_TIMEOUT(m_win->Channel != first, kEndDeadlineMs);
    QCOMPARE(m_win->listIndex(), 0);
    QVERIFY(m_win->IsPlaying);
}

void TestPlayback::endedFileWithoutLoopKeepsItsState()
{
    setList({ m_short, m_short2 });
    m_win->setListIndex(0);
    m_win->PlaySelected();
    const uint32_t channel = m_win->Channel;
    QTRY_COMPARE_WITH_TIMEOUT(BASS_ChannelIsActive(channel), bass::kStopped, kEndDeadlineMs);
    const QString position = m_win->LTimeTek->text();
    QTest::qWait(100);
    QCOMPARE(m_win->IsPlaying, true);
    QCOMPARE(m_win->listIndex(), 0);
    QCOMPARE(m_win->Channel, channel);
    QCOMPARE(m_win->LTimeTek->text(), position);
}

void TestPlayback::loopStopsAtUnplayableEntryAndMonitorRuns()
{
    const QString text = path(QStringLiteral("zz.mp3"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not audio");
    file.close();
    setList({ m_short, text });
    m_win->setListIndex(0);
    m_win->LoopMode = true;
    m_win->PlaySelected();
    ModalAnswerer answerer;
    // The loop advance shows the message from inside a tick; the tick still
    // switches the timer on again when it ends.
    QTRY_COMPARE_WITH_TIMEOUT(answerer.texts,
        QStringList { QStringLiteral(" ошибка при попытке воспроизвести файл ") }, kEndDeadlineMs);
    QCOMPARE(m_win->listIndex(), 1);
    QCOMPARE(m_win->IsPlaying, false);
    QTRY_VERIFY(m_win->Timer1->isActive());
    m_win->LoopMode = false;
    QTRY_VERIFY(!m_win->windowTitle().endsWith(QLatin1String(" Loop ")));
}

// ---------------------------------------------------------------------- keys

void TestPlayback::keyTable_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("command");
    // The event's keysym (nativeVirtualKey); the rows that leave it out
    // have none, as events made by a test.
    QTest::addColumn<quint32>("keysym");
    const int none = Qt::NoModifier;
    const int pad = Qt::KeypadModifier;
    const int shift = Qt::ShiftModifier;
    const int ctrl = Qt::ControlModifier;

    QTest::newRow("Enter in the list") << int(Qt::Key_Return) << none << "LBFiles"
                                       << "Play" << 0u;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << pad << "LBFiles"
                                  << "Play" << 0u;
    QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << ctrl << "LBFiles"
                                << "Play" << 0u;
    QTest::newRow("Enter on TBVolume") << int(Qt::Key_Return) << none << "TBVolume"
                                       << "Play" << 0u;
    QTest::newRow("Enter on TBPos") << int(Qt::Key_Return) << none << "TBPos"
                                    << "Play" << 0u;
    QTest::newRow("Enter on TBISpectrum") << int(Qt::Key_Return) << none << "TBISpectrum"
                                          << "Play" << 0u;
    QTest::newRow("keypad 5, Num Lock off") << int(Qt::Key_Clear) << pad << "LBFiles"
                                            << "LoopPlay" << 0u;
    QTest::newRow("keypad 5, Num Lock on") << int(Qt::Key_5) << pad << "LBFiles"
                                           << "None" << 0u;
    QTest::newRow("main 5") << int(Qt::Key_5) << none << "LBFiles"
                            << "None" << 0u;
    QTest::newRow("Esc") << int(Qt::Key_Escape) << none << "LBFiles"
                         << "Stop" << 0u;
    QTest::newRow("Space") << int(Qt::Key_Space) << none << "LBFiles"
                           << "TogglePause" << 0u;
    QTest::newRow("Ins") << int(Qt::Key_Insert) << none << "LBFiles"
                         << "MoveToLibrary" << 0u;
    QTest::newRow("keypad 0, Num Lock off") << int(Qt::Key_Insert) << pad << "LBFiles"
                                            << "MoveToLibrary" << 0u;
    QTest::newRow("Shift+Ins") << int(Qt::Key_Insert) << shift << "LBFiles"
                               << "MoveWithRename" << 0u;
    QTest::newRow("Del") << int(Qt::Key_Delete) << none << "LBFiles"
                         << "MoveToDeleted" << 0u;
    QTest::newRow("Shift+Del") << int(Qt::Key_Delete) << shift << "LBFiles"
                               << "MoveToDeleted" << 0u;
    QTest::newRow("keypad point, Num Lock off") << int(Qt::Key_Delete) << pad << "LBFiles"
                                                << "MoveToDeleted" << 0u;
    QTest::newRow("keypad *") << int(Qt::Key_Asterisk) << pad << "LBFiles"
                              << "VolumeUp" << 0u;
    QTest::newRow("keypad /") << int(Qt::Key_Slash) << pad << "TBPos"
                              << "VolumeDown" << 0u;
    QTest::newRow("keypad +") << int(Qt::Key_Plus) << pad << "LBFiles"
                              << "SeekForward" << 0u;
    QTest::newRow("keypad -") << int(Qt::Key_Minus) << pad << "TBVolume"
                              << "SeekBackward" << 0u;
    QTest::newRow("main +") << int(Qt::Key_Plus) << shift << "LBFiles"
                            << "None" << 0u;
    QTest::newRow("main -") << int(Qt::Key_Minus) << none << "LBFiles"
                            << "None" << 0u;
    QTest::newRow("main *") << int(Qt::Key_Asterisk) << shift << "LBFiles"
                            << "None" << 0u;
    QTest::newRow("arrow in the list") << int(Qt::Key_Down) << none << "LBFiles"
                                       << "None" << 0u;
    // Under Wayland (Qt 6.4) the keypad's keys come without the keypad
    // modifier; their keysyms tell them apart. Keypad 5 with Num Lock off
    // comes as XK_KP_Begin, keypad 0 as XK_KP_Insert, the point as
    // XK_KP_Delete.
    QTest::newRow("Wayland: keypad Enter") << int(Qt::Key_Enter) << none << "LBFiles"
                                           << "Play" << 0xff8du;
    QTest::newRow("Wayland: keypad 5, Num Lock off") << int(Qt::Key_Clear) << none << "LBFiles"
                                                     << "LoopPlay" << 0xff9du;
    QTest::newRow("Wayland: keypad 5, Num Lock on") << int(Qt::Key_5) << none << "LBFiles"
                                                    << "None" << 0xffb5u;
    QTest::newRow("Wayland: keypad 0, Num Lock off") << int(Qt::Key_Insert) << none << "LBFiles"
                                                     << "MoveToLibrary" << 0xff9eu;
    QTest::newRow("Wayland: keypad point, Num Lock off") << int(Qt::Key_Delete) << none << "LBFiles"
                                                         << "MoveToDeleted" << 0xff9fu;
    QTest::newRow("Wayland: keypad *") << int(Qt::Key_Asterisk) << none << "LBFiles"
                                       << "VolumeUp" << 0xffaau;
    QTest::newRow("Wayland: keypad /") << int(Qt::Key_Slash) << none << "TBPos"
                                       << "VolumeDown" << 0xffafu;
    QTest::newRow("Wayland: keypad +") << int(Qt::Key_Plus) << none << "LBFiles"
                                       << "SeekForward" << 0xffabu;
    QTest::newRow("Wayland: keypad -") << int(Qt::Key_Minus) << none << "TBVolume"
                                       << "SeekBackward" << 0xffadu;
    QTest::newRow("Wayland: main +") << int(Qt::Key_Plus) << shift << "LBFiles"
                                     << "None" << 0x2bu;
    QTest::newRow("Wayland: main -") << int(Qt::Key_Minus) << none << "LBFiles"
                                     << "None" << 0x2du;
    // The focus gate: loop mode stays, nothing runs.
    QTest::newRow("gate: Del in EDir") << int(Qt::Key_Delete) << none << "EDir"
                                       << "Gate" << 0u;
    QTest::newRow("gate: Ins in EDirTo") << int(Qt::Key_Insert) << none << "EDirTo"
                                         << "Gate" << 0u;
    QTest::newRow("gate: Enter in EDelDir") << int(Qt::Key_Return) << none << "EDelDir"
                                            << "Gate" << 0u;
    QTest::newRow("gate: Enter on BPause") << int(Qt::Key_Return) << none << "BPause"
                                           << "Gate" << 0u;
    QTest::newRow("gate: keypad + on SpinEditMP") << int(Qt::Key_Plus) << pad << "SpinEditMP"
                                                  << "Gate" << 0u;
    QTest::newRow("gate: keypad 5 on CBSpectrum") << int(Qt::Key_Clear) << pad << "CBSpectrum"
                                                  << "Gate" << 0u;
}

// The window as every key row finds it: a.wav playing from the list with a
// folder for each move, the volume bar at 10, the position bar at 150 s and
// loop mode on; the focus on the control named.
void TestPlayback::prepareKeyState(const QString &focus)
{
    m_keySource = path(QStringLiteral("a.wav"));
    QVERIFY(QFile::copy(m_wav300, m_keySource));
    m_keyDeleted = path(QStringLiteral("deleted"));
    m_keyLibrary = path(QStringLiteral("library"));
    QVERIFY(QDir().mkpath(m_keyDeleted) && QDir().mkpath(m_keyLibrary));
    m_win->EDelDir->setText(m_keyDeleted);
    m_win->EDirTo->setText(m_keyLibrary);
    m_win->GBspectrum->setVisible(true); // so that TBISpectrum can take the focus

    BASS_SetVolume(50);
    setList({ m_keySource, m_wav30 });
    m_win->setListIndex(0);
    m_win->PlaySelected();
    m_win->Timer1->stop(); // the state below stays put
    m_keyChannel = m_win->Channel;
    QCOMPARE(m_win->TBVolume->value(), 10);
    m_win->TBPos->setValue(150);
    m_win->LoopMode = true;

    auto *target = m_win->findChild<QWidget *>(focus);
    QVERIFY(target);
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
}

// Which command the keys ran, told from what changed since prepareKeyState.
QString TestPlayback::observedCommand(const QStringList &modalTexts) const
{
    if (modalTexts == QStringList { QStringLiteral("dialog") })
        return QStringLiteral("MoveWithRename");
    if (!modalTexts.isEmpty())
        return modalTexts.join(QLatin1Char('|'));
    if (QFileInfo::exists(m_keyDeleted + QStringLiteral("/a.wav")))
        return QStringLiteral("MoveToDeleted");
    if (QFileInfo::exists(m_keyLibrary + QStringLiteral("/a.wav")))
        return QStringLiteral("MoveToLibrary");
    if (!m_win->IsPlaying)
        return QStringLiteral("Stop");
    if (m_win->Channel != m_keyChannel)
        return m_win->LoopMode ? QStringLiteral("LoopPlay") : QStringLiteral("Play");
    if (BASS_ChannelIsActive(m_keyChannel) == bass::kPaused)
        return QStringLiteral("TogglePause");
    if (m_win->TBVolume->value() != 10)
        return m_win->TBVolume->value() > 10 ? QStringLiteral("VolumeUp")
                                             : QStringLiteral("VolumeDown");
    if (m_win->TBPos->value() != 150)
        return m_win->TBPos->value() > 150 ? QStringLiteral("SeekForward")
                                           : QStringLiteral("SeekBackward");
    if (m_win->LoopMode)
        return QStringLiteral("Gate");
    return QStringLiteral("None");
}

void TestPlayback::keyTable()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, focus);
    QFETCH(QString, command);

    QFETCH(quint32, keysym);

    prepareKeyState(focus);
    if (QTest::currentTestFailed())
        return;
    ModalAnswerer answerer;
    QWidget *target = m_win->findChild<QWidget *>(focus);
    if (keysym) {
        // A key as the window system delivers it, with its keysym.
        for (const QEvent::Type type : { QEvent::KeyPress, QEvent::KeyRelease }) {
            QKeyEvent event(type, key, Qt::KeyboardModifiers(modifiers), 0, keysym, 0);
            QApplication::sendEvent(target, &event);
        }
    } else {
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    }
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(observedCommand(answerer.texts), command);

    // Loop mode ends with every release past the gate, except keypad 5's.
    QCOMPARE(
        m_win->LoopMode, command == QLatin1String("Gate") || command == QLatin1String("LoopPlay"));
    if (command == QLatin1String("VolumeUp") || command == QLatin1String("VolumeDown"))
        QCOMPARE(int(BASS_GetVolume()), m_win->TBVolume->value() * 5);
    if (command == QLatin1String("SeekForward") || command == QLatin1String("SeekBackward"))
        QCOMPARE(m_win->TBPos->value(), command == QLatin1String("SeekForward") ? 180 : 120);
}

// Ins pressed with Shift held: the Shift state at Ins's own release decides.
void TestPlayback::insWithShiftReleased_data()
{
    QTest::addColumn<bool>("shiftFirst"); // Shift let go before Ins
    QTest::addColumn<QString>("command");
    QTest::newRow("Shift released first") << true << "MoveToLibrary";
    QTest::newRow("Shift held to the end") << false << "MoveWithRename";
}

void TestPlayback::insWithShiftReleased()
{
    QFETCH(bool, shiftFirst);
    QFETCH(QString, command);
    prepareKeyState(QStringLiteral("TBPos"));
    if (QTest::currentTestFailed())
        return;
    ModalAnswerer answerer;
    QWidget *focus = m_win->TBPos;
    QTest::keyPress(focus, Qt::Key_Insert, Qt::ShiftModifier); // Shift, then Ins
    if (shiftFirst) {
        QTest::keyRelease(focus, Qt::Key_Shift);
        QTest::keyRelease(focus, Qt::Key_Insert, Qt::NoModifier);
    } else {
        QTest::keyRelease(focus, Qt::Key_Insert, Qt::ShiftModifier); // Ins, then Shift
    }
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(observedCommand(answerer.texts), command);
}

// Shift+Ins, every way its dialog can end, by every timing of the release of
// the key that closed it: the one command that follows, told by the stream
// that plays afterwards ("same": the one playing before Shift+Ins plays on;
// "new": one new stream; "none": playback stopped). Enter or Escape close the
// dialog as they go down, and their release is the main window's: it runs
// once, whether it comes with the press (to the closing dialog, as Wayland
// often delivers it), after the dialog (to the list, as X11 delivers it) or
// never (a compositor that sent it to the dialog's gone surface). Where a
// message box said why the move was refused, the box took that release and
// nothing runs. A click closes the dialog without a key: a stray release
// whose press the main window never saw then runs nothing either.
void TestPlayback::keyThatClosesTheMoveDialog_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("key"); // the key that closes the dialog, 0 a click
    // "with" the press, to the closed dialog; "after" it, to the list;
    // "never"; or to the message "box" while it is shown.
    QTest::addColumn<QString>("release");
    QTest::addColumn<QString>("stream");
    QTest::addColumn<bool>("message");

    struct Ending
    {
        const char *name;
        int key;
        const char *stream;
        bool message;
    };
    const Ending endings[] = {
        { "moved by Enter", Qt::Key_Return, "new", false },
        { "moved by keypad Enter", Qt::Key_Enter, "new", false },
        { "moved by mouse", 0, "none", false },
        { "cancelled by Escape", Qt::Key_Escape, "none", false },
        { "cancelled by mouse", 0, "same", false },
        { "refused: target exists", Qt::Key_Return, "same", true },
        { "refused: source gone", Qt::Key_Return, "none", true },
    };
    for (const Ending &e : endings) {
        for (const char *release : { "with", "after", "never", "box" }) {
            if (QLatin1String(release) == QLatin1String("box") && !e.message)
                continue;
            QTest::addRow("%s, released %s", e.name, release)
                << e.name << e.key << release << e.stream << e.message;
        }
    }
}

void TestPlayback::keyThatClosesTheMoveDialog()
{
    QFETCH(QString, ending);
    QFETCH(int, key);
    QFETCH(QString, release);
    QFETCH(QString, stream);
    QFETCH(bool, message);
    prepareKeyState(QStringLiteral("LBFiles"));
    if (QTest::currentTestFailed())
        return;
    const QString moved = m_keyLibrary + QStringLiteral("/a.wav");
    if (ending == QLatin1String("refused: target exists"))
        QVERIFY(QFile::copy(m_wav10, moved));
    // The release that never closed anything, for the rows of a click.
    const Qt::Key released = Qt::Key(key ? key : Qt::Key_Return);

    // The message box, on a timer of its own: it opens inside the dialog
    // driver's key press.
    QStringList messages;
    QTimer boxes;
    boxes.callOnTimeout([&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        messages << box->text();
        if (release == QLatin1String("box"))
            QTest::keyRelease(box->focusWidget() ? box->focusWidget() : box, released);
        box->button(QMessageBox::Ok)->click();
    });
    boxes.start(5);
    int showings = 0;
    bool closedOnPress = false;
    QTimer driver;
    driver.callOnTimeout([&] {
        auto *dlg = qobject_cast<TOKRightDlg *>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible() || showings > 0)
            return;
        ++showings;
        // The dialog gives the name edit the focus as it becomes active.
        QWidget *focus = dlg->EN;
        QTRY_VERIFY(focus->hasFocus());
        if (ending == QLatin1String("refused: source gone"))
            QVERIFY(QFile::remove(m_keySource));
        if (key) {
            QTest::keyPress(focus, Qt::Key(key));
        } else {
            QPushButton *button
                = ending == QLatin1String("moved by mouse") ? dlg->OKBtn : dlg->CancelBtn;
            QTest::mouseClick(button, Qt::LeftButton);
        }
        closedOnPress = !dlg->isVisible();
        if (release == QLatin1String("with"))
            QTest::keyRelease(focus, released);
    });
    driver.start(5);

    QTest::keyClick(m_win->LBFiles, Qt::Key_Insert, Qt::ShiftModifier);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(showings, 1);
    QVERIFY(closedOnPress);
    if (release == QLatin1String("after"))
        QTest::keyRelease(m_win->LBFiles, released);
    QCOMPARE(messages.size(), message ? 1 : 0);

    // The file: moved only where the ending says so.
    const bool movedAway = ending.startsWith(QLatin1String("moved"));
    QCOMPARE(
        QFileInfo::exists(moved), movedAway || ending == QLatin1String("refused: target exists"));
    QCOMPARE(QFileInfo::exists(m_keySource),
        !movedAway && ending != QLatin1String("refused: source gone"));
    QCOMPARE(m_win->LBFiles->count(), movedAway ? 1 : 2);

    if (stream == QLatin1String("same")) {
        QVERIFY(m_win->IsPlaying);
        QCOMPARE(m_win->Channel, m_keyChannel);
        QCOMPARE(BASS_ChannelIsActive(m_keyChannel), bass::kPlaying);
    } else if (stream == QLatin1String("new")) {
        // One new stream, of the entry selected when the key acted: the next
        // one after a move, the same file again where nothing moved.
        QVERIFY(m_win->IsPlaying);
        QCOMPARE(m_win->Channel, m_keyChannel + 1);
        const QString file = movedAway ? m_wav30 : m_keySource;
        QVERIFY2(m_win->GBUprFile->title().contains(file), qPrintable(m_win->GBUprFile->title()));
    } else {
        QVERIFY(!m_win->IsPlaying);
        QCOMPARE(m_win->Channel, m_keyChannel);
    }
}

void TestPlayback::holdingAKeyRunsItsCommandOnce()
{
    setList({ m_wav300 });
    m_win->setListIndex(0);
    m_win->LBFiles->setFocus();
    QTRY_VERIFY(m_win->LBFiles->hasFocus());
    const int volume = m_win->TBVolume->value();
    auto send = [&](QEvent::Type type, bool autoRepeat) {
        QKeyEvent event(
            type, Qt::Key_Asterisk, Qt::KeypadModifier, QStringLiteral("*"), autoRepeat);
        QApplication::sendEvent(m_win->LBFiles, &event);
    };
    send(QEvent::KeyPress, false);
    for (int i = 0; i < 5; ++i) {
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
    }
    QCOMPARE(m_win->TBVolume->value(), volume);
    send(QEvent::KeyRelease, false);
    QCOMPARE(m_win->TBVolume->value(), volume + 1);

    // Held Enter plays once: the file starts on the release only.
    m_win->LoopMode = true;
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(m_win->LBFiles, &repeat);
    QCOMPARE(m_win->IsPlaying, false);
    QCOMPARE(m_win->LoopMode, true); // an auto-repeat release is no release at all
}

void TestPlayback::volumeKeysAtTheEnds_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("bar");
    QTest::newRow("keypad * at 20") << int(Qt::Key_Asterisk) << 20;
    QTest::newRow("keypad / at 0") << int(Qt::Key_Slash) << 0;
}

void TestPlayback::volumeKeysAtTheEnds()
{
    QFETCH(int, key);
    QFETCH(int, bar);
    m_win->TBVolume->setValue(bar);
    BASS_SetVolume(37); // TBVolumeChange would set a multiple of 5
    m_win->TBVolume->setFocus();
    QTRY_VERIFY(m_win->TBVolume->hasFocus());
    QTest::keyClick(m_win->TBVolume, Qt::Key(key), Qt::KeypadModifier);
    QCOMPARE(m_win->TBVolume->value(), bar);
    QCOMPARE(int(BASS_GetVolume()), 37);
}

QTEST_MAIN(TestPlayback)
#include "tst_playback.moc"
