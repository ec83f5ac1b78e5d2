// The playback monitor: the 5 ms tick of Timer1 keeps the caption, the meters,
// the position bar and label and the stream in step, and advances the list in
// loop mode. It runs on the GUI thread, also inside the modal loops of message
// boxes and dialogs.
//
// The tick is due every 5 ms while a stream is live (every 50 ms otherwise,
// when it only refreshes the caption), so it stays cheap: it never touches the
// disk, and it sets a caption, label, meter or bar only when the value changes
// (each set may mean a repaint). The logic (the bar and the stream in step, the
// loop advance) runs on every tick; what only the eye reads, the caption and
// the meters, is drawn at most at the display's pace, about 60 times a second:
// a meter repaints at once whenever a progress bar would for its new value,
// and a display shows no more frames than that anyway.
//
// With nothing playing (no stream, or a paused one) and no loop to advance,
// the caption is all the tick keeps, and once the engine's CPU figure has
// fallen to 0 (within about a second of the last decode) it cannot change
// again until playback does. The monitor then rests: the timer stays off, so
// an idle or paused window wakes no more for it, until wakeMonitor switches
// it on again. Every change of playback wakes it (the window's
// playbackChanged, which PlaySelected, StopPlayback and TogglePause all tell;
// only TogglePause resumes a paused stream), and so does PlaySelected the
// moment a stream starts, before anything it shows can wait in a message box.
#include "Main.h"

#include "Bass.h"
#include "LevelMeter.h"
#include "Rules.h"
#include "TickStats.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QSlider>
#include <QTimer>

#include <chrono>

namespace {

// Switches the timer back on when the tick ends, however it ends, so that a
// failure inside one tick never stops the monitor. A fresh interval starts
// here: the next tick comes no sooner than 5 ms (50 ms with nothing playing)
// after the end of this one.
class TimerRearm
{
public:
    TimerRearm(QTimer *timer, const bool &destroyed, const bool &isPlaying, const bool &resting)
        : m_timer(timer)
        , m_destroyed(destroyed)
        , m_isPlaying(isPlaying)
        , m_resting(resting)
    { }
    ~TimerRearm()
    {
        if (m_destroyed)
            return;
        // A resting monitor keeps the pace it will start with when woken.
        if (m_resting)
            m_timer->setInterval(rules::tickInterval(m_isPlaying));
        else
            m_timer->start(rules::tickInterval(m_isPlaying));
    }
    TimerRearm(const TimerRearm &) = delete;
    TimerRearm &operator=(const TimerRearm &) = delete;

private:
    QTimer *m_timer;
    const bool &m_destroyed;
    const bool &m_isPlaying; // read when the tick ends
    const bool &m_resting; // likewise
};

// The system locale for the CPU figure, without group separators.
const QLocale &captionLocale()
{
    static const QLocale locale = [] {
        QLocale l = QLocale::system();
        l.setNumberOptions(l.numberOptions() | QLocale::OmitGroupSeparator);
        return l;
    }();
    return locale;
}

template<typename Setter>
void setIfChanged(int current, int next, Setter set)
{
    if (current != next)
        set(next);
}

// One display frame: what is drawn for the eye changes no faster than this.
constexpr int64_t kFrameNs = 1'000'000'000 / 60;

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void TFormAF::setCaptionIfChanged(const QString &caption)
{
    if (windowTitle() != caption)
        setWindowTitle(caption);
}

void TFormAF::wakeMonitor()
{
    if (m_destroyed)
        return;
    const int pace = rules::tickInterval(IsPlaying);
    if (m_monitorResting) {
        m_monitorResting = false;
        Timer1->start(pace);
    } else if (Timer1->isActive() && Timer1->interval() != pace) {
        // A running timer takes up the new pace now. A stopped one that is
        // not resting is inside its tick, or was never started (a failed
        // start-up), and is left as it is: the tick picks the pace when it
        // switches the timer on again.
        Timer1->setInterval(pace);
    }
}

void TFormAF::Timer1Timer()
{
    tickstats::Tick measured;

    // Off for the length of the tick: no tick starts inside another, above
    // all while the message box PlaySelected shows for a file it cannot play
    // runs its modal loop.
    Timer1->stop();
    {
        m_monitorResting = false;
        TimerRearm rearm(Timer1, m_destroyed, IsPlaying, m_monitorResting);

        // The caption and the meters are drawn on this tick when a display
        // frame has passed since they were last drawn.
        const int64_t now = nowNs();
        const bool drawFrame = m_shownAtNs == 0 || now - m_shownAtNs >= kFrameNs;
        if (drawFrame)
            m_shownAtNs = now;

        // The caption, whatever plays, at the display's pace. Built only when
        // the figure or the marker changes.
        if (drawFrame) {
            const int64_t cpu = rules::cpuHundredths(BASS_GetCPU());
            if (cpu != m_captionCpuHundredths || LoopMode != m_captionLoop) {
                setCaptionIfChanged(
                    rules::monitorCaptionFromHundredths(cpu, LoopMode, captionLocale()));
                m_captionCpuHundredths = cpu;
                m_captionLoop = LoopMode;
            }
        }

        // A playing stream: meters, spectrum, bar and stream in step, position.
        if (IsPlaying && BASS_ChannelIsActive(Channel) == bass::kPlaying) {
            measured.playing = true;
            if (drawFrame) {
                const uint32_t level = BASS_ChannelGetLevel(Channel);
                setIfChanged(
                    PBL->value(), rules::meterLeft(level), [this](int v) { PBL->setValue(v); });
                setIfChanged(
                    PBR->value(), rules::meterRight(level), [this](int v) { PBR->setValue(v); });
            }

            if (CBSpectrum->isChecked())
                DrawSpectrumColumn();

            const uint32_t bytes = uint32_t(BASS_ChannelGetPosition(Channel));
            const uint32_t playSeconds
                = rules::wholeSeconds(BASS_ChannelBytes2Seconds(Channel, bytes));
            const int bar = TBPos->value();
            if (rules::followDecision(playSeconds, bar) == rules::Follow::BarFollowsStream) {
                // QSlider clamps into its range.
                setIfChanged(
                    bar, rules::clampToInt(playSeconds), [this](int v) { TBPos->setValue(v); });
            } else {
                // The bar was moved (by the mouse or a seek key): the stream
                // follows it, and the bar stays where it is.
                const uint64_t target = BASS_ChannelSeconds2Bytes(Channel, float(bar));
                BASS_ChannelSetPosition(Channel, uint32_t(target));
            }

            // After a seek this still shows the position read before it; the
            // next tick shows the new one.
            if (int64_t(playSeconds) != m_lastPositionSeconds) {
                m_lastPositionSeconds = rules::clampToInt(playSeconds);
                LTimeTek->setText(rules::timeText(playSeconds));
            }
        }

        // The loop advance, with a fresh state query so that a stream that
        // ended since the query above advances in this tick (asked last: the
        // other tests are cheaper).
        if (IsPlaying && LoopMode && LBFiles->count() > 0
            && BASS_ChannelIsActive(Channel) == bass::kStopped) {
            const int index = listIndex();
            setListIndex(index < LBFiles->count() - 1 ? index + 1 : 0);
            PlaySelected();
        }

        // Rest when what the caption shows now is what it will go on showing
        // until playback changes: nothing plays (no stream, or a paused one,
        // whose bar and labels stand still too), no loop waits to advance
        // (so the caption, refreshed on this frame, carries no marker), and
        // the figure read on this tick is 0. A stream in any other state may
        // move on by itself, and is watched.
        m_monitorResting = drawFrame && !LoopMode && m_captionCpuHundredths == 0
            && (!IsPlaying || BASS_ChannelIsActive(Channel) == bass::kPaused);
        // The timer is switched on again by rearm, unless the monitor rests.
    }
}
