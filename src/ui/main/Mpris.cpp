// The program as a media player on the session bus. The two adaptors only
// carry the bus's calls and properties to MprisService, which works the
// window through the operations its keys run.
#include "Mpris.h"

#include "Bass.h"
#include "Main.h"
#include "Paths.h"
#include "Trimmed.h"

#include <QApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSlider>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mpris {

QVariantMap changedProperties(const PlayerState &before, const PlayerState &after)
{
    QVariantMap changed;
    if (after.status != before.status)
        changed.insert(QStringLiteral("PlaybackStatus"), after.status);
    if (after.metadata != before.metadata)
        changed.insert(QStringLiteral("Metadata"), after.metadata);
    if (after.volume != before.volume)
        changed.insert(QStringLiteral("Volume"), after.volume);
    return changed;
}

QString fileUrl(const QByteArray &path)
{
    return QString::fromLatin1("file://" + path.toPercentEncoding("/"));
}

int volumeBarPosition(double volume)
{
    if (!(volume > 0)) // also NaN
        return 0;
    return volume >= 1 ? 20 : int(std::lround(volume * 20));
}

int seekedBarPosition(int position, int64_t offsetUs, int maximum)
{
    const int64_t target = int64_t(position) + offsetUs / 1000000;
    return int(std::clamp<int64_t>(target, 0, std::max(maximum, 0)));
}

} // namespace mpris

namespace {

constexpr qlonglong kMicro = 1000000;

// org.mpris.MediaPlayer2: the program itself.
class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    explicit MprisRootAdaptor(MprisService *service)
        : QDBusAbstractAdaptor(service)
        , m_service(service)
    { }
    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Zamvero"); }
    QString desktopEntry() const { return QStringLiteral("zamvero"); }
    // Nothing is opened by URI: the program works on the folder it scanned.
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public slots:
    void Raise() { m_service->raise(); }
    void Quit() { m_service->quit(); }

private:
    MprisService *m_service;
};

// org.mpris.MediaPlayer2.Player: playback.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ yes)
    Q_PROPERTY(bool CanControl READ yes)

public:
    explicit MprisPlayerAdaptor(MprisService *service)
        : QDBusAbstractAdaptor(service)
        , m_service(service)
    {
        connect(service, &MprisService::seeked, this, &MprisPlayerAdaptor::Seeked);
    }
    QString playbackStatus() const { return m_service->playbackStatus(); }
    // Sound plays at its own speed only.
    double rate() const { return 1.0; }
    void setRate(double) { }
    QVariantMap metadata() const { return m_service->metadata(); }
    double volume() const { return m_service->volume(); }
    void setVolume(double volume) { m_service->setVolume(volume); }
    qlonglong position() const { return m_service->position(); }
    bool yes() const { return true; }
    bool no() const { return false; }

public slots:
    // The list is worked through by the keys and the moves, not by a panel.
    void Next() { }
    void Previous() { }
    void Pause() { m_service->pause(); }
    void PlayPause() { m_service->playPause(); }
    void Stop() { m_service->stop(); }
    void Play() { m_service->play(); }
    void Seek(qlonglong Offset) { m_service->seek(Offset); }
    void SetPosition(const QDBusObjectPath &TrackId, qlonglong Position)
    {
        m_service->setPosition(TrackId, Position);
    }
    void OpenUri(const QString &) { }

signals:
    void Seeked(qlonglong Position);

private:
    MprisService *m_service;
};

} // namespace

MprisService::MprisService(TFormAF &form)
    : m_form(form)
    , m_bus(QString())
{
    m_watch.setSingleShot(true);
    connect(&m_watch, &QTimer::timeout, this, &MprisService::checkPosition);
    connect(&m_form, &TFormAF::playbackChanged, this, &MprisService::playbackChanged);
    connect(m_form.TBVolume, &QSlider::valueChanged, this, &MprisService::scheduleRefresh);
}

MprisService::~MprisService()
{
    if (!m_serviceName.isEmpty()) {
        m_bus.unregisterService(m_serviceName);
        m_bus.unregisterObject(QString::fromLatin1(mpris::kObjectPath));
    }
}

bool MprisService::publish(QDBusConnection bus)
{
    if (!bus.isConnected() || !m_serviceName.isEmpty())
        return false;
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    if (!bus.registerObject(QString::fromLatin1(mpris::kObjectPath), this))
        return false;
    const QString name = QString::fromLatin1(mpris::kServiceName);
    const QString instance = name + QStringLiteral(".instance") + QString::number(::getpid());
    if (bus.registerService(name))
        m_serviceName = name;
    else if (bus.registerService(instance))
        m_serviceName = instance;
    else {
        bus.unregisterObject(QString::fromLatin1(mpris::kObjectPath));
        return false;
    }
    m_bus = bus;
    m_sent = currentState();
    return true;
}

bool MprisService::modalOpen() const
{
    return QApplication::activeModalWidget() != nullptr;
}

// Enter's operation, or Space's for a paused file; a playing file plays on.
void MprisService::play()
{
    const QString status = playbackStatus();
    if (status == QLatin1String("Paused"))
        m_form.TogglePause();
    else if (status == QLatin1String("Stopped") && !modalOpen())
        m_form.PlaySelected();
}

// Space's operation for a playing file; anything else stays as it is.
void MprisService::pause()
{
    if (playbackStatus() == QLatin1String("Playing"))
        m_form.TogglePause();
}

// Space's operation for a file that plays or is paused; with none, Enter's.
void MprisService::playPause()
{
    if (playbackStatus() == QLatin1String("Stopped"))
        play();
    else
        m_form.TogglePause();
}

// Esc's operation.
void MprisService::stop()
{
    m_form.StopPlayback();
}

// The seek keys' operation with the panel's offset: the bar moves, and the
// monitor moves the stream to it on its next tick when the bar stands
// outside its follow window. A look at the position shortly after tells the
// panel where the stream went.
void MprisService::seek(qlonglong offsetUs)
{
    if (!m_form.IsPlaying)
        return;
    QSlider *bar = m_form.TBPos;
    bar->setValue(mpris::seekedBarPosition(bar->value(), offsetUs, bar->maximum()));
    watchPlayingFile(100);
}

// A position within the playing track only, as the protocol asks.
void MprisService::setPosition(const QDBusObjectPath &track, qlonglong positionUs)
{
    if (!m_form.IsPlaying
        || m_track.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>() != track)
        return;
    const qlonglong length = m_track.value(QStringLiteral("mpris:length")).toLongLong();
    if (positionUs < 0 || positionUs > length)
        return;
    m_form.TBPos->setValue(int(positionUs / kMicro));
    watchPlayingFile(100);
}

// The volume keys' operation: the bar moves, and its change handler sets the
// engine's volume, in the bar's steps of 5 %.
void MprisService::setVolume(double volume)
{
    m_form.TBVolume->setValue(mpris::volumeBarPosition(volume));
}

void MprisService::raise()
{
    m_form.showNormal();
    m_form.raise();
    m_form.activateWindow();
}

// The exit button's operation: the settings are written as at every end.
// It runs once the call is answered, so the caller hears back before the
// program ends.
void MprisService::quit()
{
    if (!modalOpen())
        QTimer::singleShot(0, &m_form, &TFormAF::BExitClick);
}

QString MprisService::playbackStatus() const
{
    if (!m_form.IsPlaying)
        return QStringLiteral("Stopped");
    switch (BASS_ChannelIsActive(m_form.Channel)) {
    case bass::kPlaying:
        return QStringLiteral("Playing");
    case bass::kPaused:
        return QStringLiteral("Paused");
    default: // played to its end
        return QStringLiteral("Stopped");
    }
}

QVariantMap MprisService::metadata() const
{
    if (m_form.IsPlaying && m_form.Channel == m_trackChannel)
        return m_track;
    return { { QStringLiteral("mpris:trackid"),
        QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(mpris::kNoTrack))) } };
}

double MprisService::volume() const
{
    return m_form.TBVolume->value() / 20.0;
}

qlonglong MprisService::position() const
{
    if (!m_form.IsPlaying)
        return 0;
    const uint32_t channel = m_form.Channel;
    const double seconds = BASS_ChannelBytes2Seconds(channel, BASS_ChannelGetPosition(channel));
    return qlonglong(std::max(seconds, 0.0) * kMicro);
}

void MprisService::takeTrack()
{
    const uint32_t channel = m_form.Channel;
    const QByteArray path = m_form.selectedPath();
    ++m_trackCount;
    QVariantMap track;
    track.insert(QStringLiteral("mpris:trackid"),
        QVariant::fromValue(QDBusObjectPath(
            QStringLiteral("/org/zamvero/Track/") + QString::number(m_trackCount))));
    const double seconds
        = BASS_ChannelBytes2Seconds(channel, BASS_ChannelGetLength(channel) & 0xFFFFFFFFu);
    track.insert(QStringLiteral("mpris:length"), qlonglong(std::max(seconds, 0.0) * kMicro));
    track.insert(QStringLiteral("xesam:url"), mpris::fileUrl(path));
    // The tag the panel shows; a file without a title goes by its name.
    const QString title = fsys::trimmed(m_form.TagTitle);
    track.insert(QStringLiteral("xesam:title"),
        title.isEmpty() ? fsys::displayText(fsys::fileName(path)) : title);
    const QString artist = fsys::trimmed(m_form.TagArtist);
    if (!artist.isEmpty())
        track.insert(QStringLiteral("xesam:artist"), QStringList { artist });
    const QString album = fsys::trimmed(m_form.TagAlbum);
    if (!album.isEmpty())
        track.insert(QStringLiteral("xesam:album"), album);
    m_track = track;
    m_trackChannel = channel;
    m_watchedUs = -1; // a new file's position is no jump
}

// Runs inside the window's operations: the new track is taken at once (the
// window's selection and tag are the playing file's now), what the panel is
// told waits until the operation is done, so a restart (stop, then play) is
// one change.
void MprisService::playbackChanged()
{
    if (m_form.IsPlaying && m_form.Channel != m_trackChannel)
        takeTrack();
    scheduleRefresh();
}

void MprisService::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, &MprisService::refresh);
}

mpris::PlayerState MprisService::currentState() const
{
    return { playbackStatus(), metadata(), volume() };
}

void MprisService::refresh()
{
    m_refreshPending = false;
    const mpris::PlayerState now = currentState();
    const QVariantMap changed = mpris::changedProperties(m_sent, now);
    m_sent = now;
    if (!changed.isEmpty() && !m_serviceName.isEmpty()) {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(mpris::kObjectPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
        signal << QString::fromLatin1(mpris::kPlayerInterface) << changed << QStringList();
        m_bus.send(signal);
    }
    watchPlayingFile();
}

// While a file plays, a look once a second at most, and right at its expected
// end: the end of a file and a jump of the position (a seek key, the bar
// dragged) are changes the panel must hear of; nothing else runs while idle.
void MprisService::watchPlayingFile(int soonMs)
{
    if (m_sent.status != QLatin1String("Playing")) {
        m_watch.stop();
        m_watchedUs = -1;
        return;
    }
    if (m_watchedUs < 0) {
        m_watchedUs = position();
        m_sinceWatched.start();
    }
    int ms = soonMs;
    if (ms < 0) {
        const qlonglong left
            = m_track.value(QStringLiteral("mpris:length")).toLongLong() - m_watchedUs;
        ms = int(std::clamp<qlonglong>(left / 1000 + 20, 100, 1000));
    }
    m_watch.start(ms);
}

void MprisService::checkPosition()
{
    const qlonglong now = position();
    if (m_watchedUs >= 0 && m_sent.status == QLatin1String("Playing")) {
        const qlonglong expected = m_watchedUs + m_sinceWatched.nsecsElapsed() / 1000;
        if (std::abs(now - expected) > kMicro)
            emit seeked(now);
    }
    m_watchedUs = now;
    m_sinceWatched.start();
    refresh();
}

#include "Mpris.moc"
