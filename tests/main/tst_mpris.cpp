// The media player's requests on the window, as the bus delivers them (the
// bus itself, the signals and playerctl are tests/desktop's): each runs the
// operation of the key it stands for, on the bars and the engine as the key
// would, and a modal window keeps a file from starting.
#include "Bass.h"
#include "MainWindowFixture.h"
#include "Mpris.h"
#include "WavWriter.h"

#include <QDBusObjectPath>
#include <QDialog>
#include <QListWidget>
#include <QSlider>
#include <QTimer>
#include <QtTest>

#include <limits>

class TestMpris : public QObject, public support::MainWindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { tearDownWindow(); }
    void playPauseStopRunTheKeysOperations();
    void nothingSelectedPlaysNothing();
    void modalWindowKeepsAFileFromStarting();
    void seekMovesTheBar();
    void setPositionOnlyWithinThePlayingTrack();
    void volume_data();
    void volume();

private:
    QString status() const { return m_player->playbackStatus(); }
    std::unique_ptr<MprisService> m_player;
};

void TestMpris::init()
{
    QVERIFY(setUpWindow({ "in" }));
    const QString folder = m_tmp->filePath("in");
    QVERIFY(support::writeFile(folder + "/a.wav", support::toneWav(60)));
    QVERIFY(support::writeFile(folder + "/b.wav", support::toneWav(60)));
    m_window->openPath(QFile::encodeName(folder + "/a.wav"));
    QCOMPARE(m_window->LBFiles->count(), 2);
    m_player = std::make_unique<MprisService>(*m_window);
}

void TestMpris::playPauseStopRunTheKeysOperations()
{
    TFormAF &w = *m_window;
    QCOMPARE(status(), QStringLiteral("Stopped"));
    m_player->playPause(); // nothing plays: Enter's operation
    QVERIFY(w.IsPlaying);
    const uint32_t stream = w.Channel;
    QTRY_COMPARE(status(), QStringLiteral("Playing"));
    QVERIFY(m_player->metadata().value("xesam:url").toString().endsWith("/in/a.wav"));
    m_player->play(); // playing: plays on, not from the start
    QCOMPARE(w.Channel, stream);
    m_player->playPause(); // Space's operation
    QCOMPARE(status(), QStringLiteral("Paused"));
    m_player->pause(); // already paused: stays so
    QCOMPARE(status(), QStringLiteral("Paused"));
    m_player->play(); // paused: resumes the same stream
    QCOMPARE(status(), QStringLiteral("Playing"));
    QCOMPARE(w.Channel, stream);
    m_player->pause();
    QCOMPARE(status(), QStringLiteral("Paused"));
    m_player->stop(); // Esc's operation
    QVERIFY(!w.IsPlaying);
    QCOMPARE(status(), QStringLiteral("Stopped"));
    QCOMPARE(w.TBPos->value(), 1);
    QCOMPARE(m_player->metadata().value("mpris:trackid").value<QDBusObjectPath>().path(),
        QString::fromLatin1(mpris::kNoTrack));
    QVERIFY(m_boxes->texts.isEmpty());
}

void TestMpris::nothingSelectedPlaysNothing()
{
    m_window->setListIndex(-1);
    m_player->play();
    m_player->playPause();
    QVERIFY(!m_window->IsPlaying);
    QCOMPARE(status(), QStringLiteral("Stopped"));
}

// A request that arrives while the move dialog or a message is open (the
// bus's calls are delivered inside their modal loops) starts nothing; once
// it is closed, the same request plays.
void TestMpris::modalWindowKeepsAFileFromStarting()
{
    QDialog modal(m_window.get());
    bool playingInside = true;
    QTimer::singleShot(0, &modal, [&] {
        m_player->play();
        m_player->playPause();
        playingInside = m_window->IsPlaying;
        modal.reject();
    });
    modal.exec();
    QVERIFY(!playingInside);
    m_player->play();
    QVERIFY(m_window->IsPlaying);
}

void TestMpris::seekMovesTheBar()
{
    TFormAF &w = *m_window;
    m_player->play();
    QVERIFY(w.IsPlaying);
    QCOMPARE(w.TBPos->maximum(), 60);
    // The bar moves as the seek keys move it; the monitor then moves the
    // stream to it (outside its follow window), so the position follows.
    m_player->seek(20 * 1000000LL);
    QCOMPARE(w.TBPos->value(), 20);
    QTRY_VERIFY(m_player->position() >= 20 * 1000000LL);
    m_player->seek(-90 * 1000000LL);
    QCOMPARE(w.TBPos->value(), 0);
    m_player->seek(std::numeric_limits<qlonglong>::max());
    QCOMPARE(w.TBPos->value(), 60);
}

void TestMpris::setPositionOnlyWithinThePlayingTrack()
{
    TFormAF &w = *m_window;
    m_player->play();
    QVERIFY(w.IsPlaying);
    const auto track = m_player->metadata().value("mpris:trackid").value<QDBusObjectPath>();
    m_player->setPosition(QDBusObjectPath("/org/zamvero/Track/999"), 30 * 1000000LL);
    QVERIFY(w.TBPos->value() < 30);
    m_player->setPosition(track, 61 * 1000000LL); // beyond the end
    QVERIFY(w.TBPos->value() < 30);
    m_player->setPosition(track, 30 * 1000000LL);
    QCOMPARE(w.TBPos->value(), 30);
    QTRY_VERIFY(m_player->position() >= 30 * 1000000LL);
    // A new start is a new track: the old id no longer moves anything.
    m_player->stop();
    m_player->play();
    m_player->setPosition(track, 40 * 1000000LL);
    QVERIFY(w.TBPos->value() < 40);
}

void TestMpris::volume_data()
{
    QTest::addColumn<double>("volume");
    QTest::addColumn<int>("bar");
    QTest::newRow("half") << 0.5 << 10;
    QTest::newRow("nearest step below") << 0.52 << 10;
    QTest::newRow("nearest step above") << 0.53 << 11;
    QTest::newRow("full") << 1.0 << 20;
    QTest::newRow("more than full") << 1.7 << 20;
    QTest::newRow("none") << 0.0 << 0;
    QTest::newRow("less than none") << -0.3 << 0;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0;
}

// The volume keys' operation: the bar moves and its change handler sets the
// engine's volume in the bar's steps of 5.
void TestMpris::volume()
{
    QFETCH(double, volume);
    QFETCH(int, bar);
    m_window->TBVolume->setValue(bar == 7 ? 8 : 7);
    m_player->setVolume(volume);
    QCOMPARE(m_window->TBVolume->value(), bar);
    QCOMPARE(BASS_GetVolume(), uint32_t(bar * 5));
    QCOMPARE(m_player->volume(), bar / 20.0);
}

QTEST_MAIN(TestMpris)
#include "tst_mpris.moc"
