#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <cstdint>

class QDBusObjectPath;
class TFormAF;

// What the desktop's player panel is told, as rules that need no bus.
namespace mpris {

inline constexpr char kServiceName[] = "org.mpris.MediaPlayer2.zamvero";
inline constexpr char kObjectPath[] = "/org/mpris/MediaPlayer2";
inline constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
// The track id of "nothing plays".
inline constexpr char kNoTrack[] = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// The player's state as the Player interface's changing properties show it.
struct PlayerState
{
    QString status = QStringLiteral("Stopped"); // "Playing", "Paused" or "Stopped"
    QVariantMap metadata;
    double volume = 0;
};

// The properties that differ from before to after, by their interface names
// (PlaybackStatus, Metadata, Volume), with their new values; empty when
// nothing changed, and then nothing is sent.
QVariantMap changedProperties(const PlayerState &before, const PlayerState &after);

// The file: URL of a path's bytes, each byte outside the unreserved ones
// percent-encoded, so a name that is not UTF-8 keeps its bytes.
QString fileUrl(const QByteArray &path);

// The volume bar's position (0 .. 20, steps of 5 %) for a panel's volume
// (0.0 .. 1.0; more is full volume, less is none), nearest step.
int volumeBarPosition(double volume);

// Where the position bar stands after a seek of offsetUs microseconds from
// position (whole seconds), within 0 .. maximum: the whole seconds of the
// offset, toward zero, as the seek keys move the bar.
int seekedBarPosition(int position, int64_t offsetUs, int maximum);

} // namespace mpris

// The program as a media player on the session bus (MPRIS 2, the name
// "org.mpris.MediaPlayer2.zamvero"): the desktop's player panel shows what
// plays, and the media keys, a headset's buttons and the panel play, pause,
// stop, seek and set the volume. Each request runs the operation the window's
// own keys run (Enter, Space, Esc, the seek keys, the volume keys), on the GUI
// thread, where the bus delivers it; no key command is added or changed.
//
// The panel learns of a change when the state changes (a file starts, stops,
// pauses, resumes, ends, the volume bar moves), never on the monitor's tick: a
// watch timer of its own, at most once a second while a file plays, finds the
// end of a file and a jump of the play position (Seeked). Lives as long as
// the window it serves; without a session bus it does nothing.
class MprisService : public QObject
{
    Q_OBJECT

public:
    explicit MprisService(TFormAF &form);
    ~MprisService() override;

    // Registers the player on the bus. False, silently, when there is no bus
    // or the name cannot be had; a second running program takes the name
    // with ".instance<pid>" after it, as the protocol allows.
    bool publish(QDBusConnection bus);
    QString serviceName() const { return m_serviceName; }

    // --- the requests, as the bus delivers them
    void play();
    void pause();
    void playPause();
    void stop();
    void seek(qlonglong offsetUs);
    void setPosition(const QDBusObjectPath &track, qlonglong positionUs);
    void setVolume(double volume);
    void raise();
    void quit();

    // --- the properties
    QString playbackStatus() const;
    QVariantMap metadata() const;
    double volume() const;
    qlonglong position() const;

signals:
    void seeked(qlonglong positionUs);

private:
    void playbackChanged();
    void scheduleRefresh();
    void refresh();
    mpris::PlayerState currentState() const;
    // A file starts a new track: what the panel shows of it, taken when it
    // starts (a later click shows another entry's tag in the window).
    void takeTrack();
    void watchPlayingFile(int soonMs = -1);
    void checkPosition();
    // Requests that would start a file (and open its messages) or end the
    // program do nothing while a modal window (a message, the move dialog,
    // the help) has the keyboard, as the window's keys do.
    bool modalOpen() const;

    TFormAF &m_form;
    QDBusConnection m_bus;
    QString m_serviceName;
    mpris::PlayerState m_sent; // what the panel was last told
    bool m_refreshPending = false;
    uint32_t m_trackChannel = 0; // the stream m_track describes, 0 none
    QVariantMap m_track;
    quint64 m_trackCount = 0;
    QTimer m_watch;
    qlonglong m_watchedUs = -1; // play position at the last look, -1 none
    QElapsedTimer m_sinceWatched;
};
