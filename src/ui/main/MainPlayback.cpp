// Playback control: the one stream of the program. Starting a file always
// stops the previous one first, so there is never more than one stream.
#include "Main.h"

#include "Bass.h"
#include "FileSystem.h"
#include "LevelMeter.h"
#include "Paths.h"
#include "Rules.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

namespace {

void showMessage(QWidget *parent, const QString &text)
{
    QMessageBox::information(parent, QString(), text);
}

} // namespace

void TFormAF::PlaySelected()
{
    // Told once, however far the start got.
    const auto told = qScopeGuard([this] { emit playbackChanged(); });
    StopPlayback();
    if (selectedRow() < 0)
        return;
    const QByteArray path = selectedPath();
    // A vanished entry stops here without a message: the list may lag behind
    // the folder.
    if (!fsys::fileExists(path))
        return;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    Channel = BASS_StreamCreateFile(0, path.constData(), 0, 0, bass::kStreamPrescan);
    QApplication::restoreOverrideCursor();
    // Opening is the engine's work, which its CPU figure counts: a resting
    // monitor shows it in the caption, also while a message box below is open.
    wakeMonitor();
    if (Channel == 0) {
        showMessage(this, QStringLiteral(" ошибка при попытке воспроизвести файл "));
        return;
    }

    // The message box runs a modal loop, so keep the handle of this stream.
    const uint32_t stream = Channel;
    if (!BASS_ChannelPlay(stream, 0)) {
        showMessage(this, QStringLiteral("ошибка при попытке воспроизвести файл"));
        // Nothing will stop this stream (IsPlaying stays false), so free it now
        // rather than leave it until the engine is released.
        BASS_StreamFree(stream);
        return;
    }
    IsPlaying = true;
    m_playingPath = path;
    // The monitor ticks slowly or rests while nothing plays; it takes up the
    // playing pace now, before any message box below runs its modal loop.
    wakeMonitor();

    // Byte counts are kept to their low 32 bits throughout.
    const uint32_t length = uint32_t(BASS_ChannelGetLength(stream));
    if (length == 0) {
        showMessage(this, QStringLiteral(" Аудио данные отсутствуют !"));
        return;
    }
    const uint32_t duration = rules::wholeSeconds(BASS_ChannelBytes2Seconds(stream, length));
    LTime->setText(rules::timeText(duration));
    TBPos->setRange(0, rules::clampToInt(duration));
    const uint32_t position = uint32_t(BASS_ChannelGetPosition(stream));
    TBPos->setValue(
        rules::clampToInt(rules::wholeSeconds(BASS_ChannelBytes2Seconds(stream, position))));

    // The bar shows the engine's volume in steps of 5; when this moves the bar,
    // its change handler sets the volume to the bar's step.
    TBVolume->setValue(int(BASS_GetVolume() / 5));

    ShowTagsV2();

    ChannelInfo info {};
    BASS_ChannelGetInfo(stream, &info);
    GBUprFile->setTitle(
        rules::playingCaption(fsys::displayText(path), info.rate, info.channels, info.type));
}

void TFormAF::StopPlayback()
{
    if (!IsPlaying)
        return;
    BASS_ChannelStop(Channel);
    BASS_StreamFree(Channel);
    IsPlaying = false;

    LTime->clear();
    LTimeTek->clear();
    m_lastPositionSeconds = -1;
    GBUprFile->setTitle(rules::idleCaption());
    // 1, not 0: the range keeps the last duration, so after a file shorter than
    // a second the bar clamps to 0.
    TBPos->setValue(1);
    PBL->setValue(0);
    PBR->setValue(0);
    SpecColumn = 0;
    ClearSpectrum();
    emit playbackChanged();
}

void TFormAF::TogglePause()
{
    // Asks the engine, not IsPlaying: with no live stream neither answer fits
    // and nothing happens.
    if (BASS_ChannelIsActive(Channel) == bass::kPlaying) {
        BASS_ChannelPause(Channel);
        emit playbackChanged();
    } else if (BASS_ChannelIsActive(Channel) == bass::kPaused) {
        BASS_ChannelPlay(Channel, 0);
        emit playbackChanged();
    }
}

// The seek keys move only the bar; the monitor moves the stream to it on its
// next tick when the bar stands outside the follow window.
void TFormAF::SeekForward()
{
    const int step = rules::seekStep(TBPos->maximum(), SpinEditMP->value());
    TBPos->setValue(rules::steppedPosition(TBPos->value(), step, TBPos->maximum()));
}

void TFormAF::SeekBackward()
{
    const int step = rules::seekStep(TBPos->maximum(), SpinEditMP->value());
    TBPos->setValue(rules::steppedPosition(TBPos->value(), -step, TBPos->maximum()));
}

void TFormAF::BPauseClick()
{
    TogglePause();
}

void TFormAF::LBFilesDblClick()
{
    PlaySelected();
}

void TFormAF::TBVolumeChange()
{
    BASS_SetVolume(uint32_t(TBVolume->value()) * 5);
}
