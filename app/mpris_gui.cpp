/*
 * Lets desktop media controllers and the media keys drive playback. startmediaplayer builds one
 * MediaPlayer owned by the window, hangs both interface adaptors on it and registers the object,
 * then the bus name. Incoming calls go to the window through MediaHooks or straight to the
 * transport (remoteplay, seekto and the like). Outgoing news takes another path: a timer compares
 * nowplaying() with the snapshot last announced and sends the differences, while seeks made over
 * the bus are reported at once. Metadata and track ids come from that snapshot, so the adaptor
 * refreshes it before using them.
 */
#include "app/mpris_gui.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeySequence>
#include <QShortcut>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>
#include <cstdlib>

#include "core/platform.h"
#include "playback/nowplaying.h"
#include "playback/progress.h"

namespace tovrin {
namespace {

const QString objectpath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString rootinterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString playerinterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// The path MPRIS reserves for saying that there is no current track.
const QString notrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// A seek bigger than this between two looks, beyond the time that passed, was
// made by someone (the window's keys, the seek bar, a controller): Seeked.
constexpr std::int64_t jumpus = 1500000;

// For tag text, which is read as UTF-8; file names go through the local 8-bit encoding instead.
QString qtext(const std::string& text) { return QString::fromStdString(text); }

// The state the bus was last told, and the object both interfaces live on.
class MediaPlayer : public QObject {
public:
    MediaPlayer(QWidget* window, MediaHooks hooks) : QObject(window), hooks_(std::move(hooks))
    {
        // The baseline for the first look(): what is already loaded at start is not announced as a
        // change.
        last_ = nowplaying();
        timer_.setInterval(200);
        connect(&timer_, &QTimer::timeout, this, [this] { look(); });
        timer_.start();
        // Must run before the first look(), which reads elapsed().
        clock_.start();
    }

    const MediaHooks& hooks() const { return hooks_; }
    const NowPlaying& now() const { return last_; }

    // The id is a counter, not the file's name, so the same file opened again after another gets a
    // new id. After one change of file the path ends in /track/1.
    QString trackid() const
    {
        if (last_.filename.empty()) return notrack;
        return QStringLiteral("/org/mpris/MediaPlayer2/tovrin/track/%1").arg(track_);
    }

    QVariantMap metadata() const
    {
        QVariantMap map;
        // Wrapped as an object path so that it travels with that D-Bus type and not as a string.
        map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackid())));
        if (last_.filename.empty()) return map;
        // A length of zero or less counts as unknown, and the entry is left out.
        if (last_.lengthus > 0)
            map.insert(QStringLiteral("mpris:length"), QVariant::fromValue<qlonglong>(last_.lengthus));
        const QString file =
            QString::fromLocal8Bit(last_.filename.data(), static_cast<qsizetype>(last_.filename.size()));
        map.insert(QStringLiteral("xesam:url"), QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString());
        map.insert(QStringLiteral("xesam:title"),
                   last_.title.empty() ? QFileInfo(file).fileName() : qtext(last_.title));
        // MPRIS defines the artist as a list of strings, hence a list even for one name.
        if (!last_.artist.empty()) map.insert(QStringLiteral("xesam:artist"), QStringList{qtext(last_.artist)});
        if (!last_.album.empty()) map.insert(QStringLiteral("xesam:album"), qtext(last_.album));
        if (last_.tracknumber > 0) map.insert(QStringLiteral("xesam:trackNumber"), last_.tracknumber);
        return map;
    }

    // An unset hook means no neighbour; calling an empty std::function would throw.
    bool hasnext() const { return hooks_.hasnext && hooks_.hasnext(); }
    bool hasprevious() const { return hooks_.hasprevious && hooks_.hasprevious(); }

    // A seek asked by a controller: told at once, at its target.
    void seeked(std::int64_t to)
    {
        // Moving the snapshot and restarting the clock makes the next look() count from the
        // target; otherwise it would take the same seek for a jump and send Seeked again.
        last_.positionus = to;
        clock_.restart();
        emitseeked(to);
    }

    // Tells the bus what changed since the last look.
    void look()
    {
        const NowPlaying now = nowplaying();
        const NowPlaying before = last_;
        // Replaced before metadata() is called below, since that reads last_. The counter is
        // raised before it for the same reason.
        last_ = now;
        QVariantMap changed;
        if (!now.sametrack(before)) {
            // Only another file name makes a new id. Any other difference that sametrack reports
            // resends Metadata under the old one.
            if (now.filename != before.filename) ++track_;
            changed.insert(QStringLiteral("Metadata"), metadata());
        }
        if (now.status != before.status)
            changed.insert(QStringLiteral("PlaybackStatus"), QString(playstatusname(now.status)));
        if (now.volume != before.volume) changed.insert(QStringLiteral("Volume"), now.volume);
        if (now.canplay != before.canplay) changed.insert(QStringLiteral("CanPlay"), now.canplay);
        if (now.canpause != before.canpause) changed.insert(QStringLiteral("CanPause"), now.canpause);
        if (now.canseek != before.canseek) changed.insert(QStringLiteral("CanSeek"), now.canseek);
        const bool next = hasnext(), previous = hasprevious();
        if (next != next_) changed.insert(QStringLiteral("CanGoNext"), next);
        if (previous != previous_) changed.insert(QStringLiteral("CanGoPrevious"), previous);
        next_ = next;
        previous_ = previous;

        // Position is not announced as it moves; a jump is (Seeked).
        const std::int64_t expected =
            before.positionus + (before.status == PlayStatus::playing ? clock_.elapsed() * 1000 : 0);
        // Times are in microseconds. Playing at 10000000 with 200 ms gone, 10200000 is expected:
        // finding 10250000 is ordinary drift, finding 20200000 is a jump. Starting from or
        // arriving at stopped never counts, as the position may then change without a seek.
        const bool jumped = now.status != PlayStatus::stopped && before.status != PlayStatus::stopped &&
                            std::llabs(now.positionus - expected) > jumpus;
        // Only after expected is computed, so that the next look() measures from this snapshot.
        clock_.restart();
        if (!changed.isEmpty()) {
            QDBusMessage signal = QDBusMessage::createSignal(
                objectpath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
            // The arguments are the interface, the new values and the names of properties changed
            // without a value; that last list stays empty because the values are sent along.
            signal << playerinterface << changed << QStringList{};
            QDBusConnection::sessionBus().send(signal);
        }
        // Sent after the properties, so that a controller learns of a new track before a position
        // in it.
        if (jumped) emitseeked(now.positionus);
    }

private:
    void emitseeked(std::int64_t to)
    {
        QDBusMessage signal = QDBusMessage::createSignal(objectpath, playerinterface, QStringLiteral("Seeked"));
        signal << QVariant::fromValue<qlonglong>(to);
        QDBusConnection::sessionBus().send(signal);
    }

    MediaHooks hooks_;
    NowPlaying last_;
    quint64 track_ = 0;
    // The answers last announced. Starting false, they make the first look() announce a neighbour
    // that already exists.
    bool next_ = false, previous_ = false;
    QTimer timer_;
    // Time since last_.positionus was read or set; both must be renewed together.
    QElapsedTimer clock_;
};

// The root interface: fixed answers, plus Raise and Quit passed to the window's hooks. As a child
// of the player it is exported and deleted with it.
class RootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ yes)
    Q_PROPERTY(bool CanRaise READ yes)
    Q_PROPERTY(bool Fullscreen READ no)
    Q_PROPERTY(bool CanSetFullscreen READ no)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ identity)
    Q_PROPERTY(QStringList SupportedUriSchemes READ schemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ mimetypes)

public:
    explicit RootAdaptor(MediaPlayer* player) : QDBusAbstractAdaptor(player), player_(player) {}
    bool yes() const { return true; }
    bool no() const { return false; }
    QString identity() const { return QStringLiteral("tovrin"); }
    QStringList schemes() const { return {QStringLiteral("file")}; }
    QStringList mimetypes() const { return {QStringLiteral("audio/x-vorn")}; }

public slots:
    void Raise()
    {
        if (player_->hooks().raise) player_->hooks().raise();
    }
    void Quit()
    {
        if (player_->hooks().quit) player_->hooks().quit();
    }

private:
    MediaPlayer* player_;
};

// The Player interface. Most getters ask nowplaying() afresh, so they may be ahead of the last
// announcement. Commands and setters announce no property change themselves; the next look()
// notices the result.
class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ status)
    Q_PROPERTY(double Rate READ rate WRITE setrate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setvolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ cannext)
    Q_PROPERTY(bool CanGoPrevious READ canprevious)
    Q_PROPERTY(bool CanPlay READ canplay)
    Q_PROPERTY(bool CanPause READ canpause)
    Q_PROPERTY(bool CanSeek READ canseek)
    Q_PROPERTY(bool CanControl READ cancontrol)

public:
    explicit PlayerAdaptor(MediaPlayer* player) : QDBusAbstractAdaptor(player), player_(player) {}

    QString status() const { return playstatusname(nowplaying().status); }
    double rate() const { return 1.0; }
    void setrate(double) {}  // one rate only
    QVariantMap metadata() const
    {
        // The snapshot may be one timer period old. Looking first keeps the reply and its track id
        // current, and announces any change on the way.
        player_->look();
        return player_->metadata();
    }
    double volume() const { return nowplaying().volume; }
    void setvolume(double factor)
    {
        // The factor becomes a volume menu entry, so the window handles it like a choice from its
        // menu.
        if (player_->hooks().setvolume) player_->hooks().setvolume(volumeentry(factor));
    }
    qlonglong position() const { return nowplaying().positionus; }
    bool cannext() const { return player_->hasnext(); }
    bool canprevious() const { return player_->hasprevious(); }
    bool canplay() const { return nowplaying().canplay; }
    bool canpause() const { return nowplaying().canpause; }
    bool canseek() const { return nowplaying().canseek; }
    bool cancontrol() const { return true; }

public slots:
    void Play() { remoteplay(); }
    void Pause() { remotepause(); }
    void PlayPause() { remoteplaypause(); }
    void Stop() { remotestop(); }
    void Next()
    {
        // Without a next song this does nothing, so a Seek past the end then leaves the position
        // alone.
        if (player_->hasnext() && player_->hooks().next) player_->hooks().next();
    }
    void Previous()
    {
        if (player_->hasprevious() && player_->hooks().previous) player_->hooks().previous();
    }
    void Seek(qlonglong offset)
    {
        const NowPlaying now = nowplaying();
        if (!now.canseek) return;
        std::int64_t to = now.positionus + offset;
        // Seeking back 5 s from 3 s gives -2000000, which becomes the start of the song.
        if (to < 0) to = 0;
        if (now.lengthus > 0 && to > now.lengthus) {
            // Past the end of the song: the next one, as a seek past the end does in the window.
            Next();
            return;
        }
        // seekto takes seconds: 95500000 becomes 95.5.
        seekto(static_cast<double>(to) / 1e6);
        player_->seeked(to);
    }
    void SetPosition(const QDBusObjectPath& track, qlonglong to)
    {
        // Brings the track id up to date, so that a request meant for the song before no longer
        // matches and is dropped.
        player_->look();
        const NowPlaying now = nowplaying();
        // Unlike in Seek, a target out of range is ignored, neither clamped nor turned into the
        // next song. A target equal to the length is allowed.
        if (!now.canseek || track.path() != player_->trackid() || to < 0 || (now.lengthus > 0 && to > now.lengthus))
            return;
        seekto(static_cast<double>(to) / 1e6);
        player_->seeked(to);
    }
    void OpenUri(const QString& uri)
    {
        const QUrl url(uri);
        // Anything but a file URL is ignored, in line with the one scheme announced.
        if (!url.isLocalFile() || !player_->hooks().openandplay) return;
        const QByteArray path = url.toLocalFile().toLocal8Bit();
        player_->hooks().openandplay(std::string(path.constData(), static_cast<std::size_t>(path.size())));
    }

signals:
    // Makes the signal part of the exported interface; MediaPlayer::emitseeked sends the message
    // itself, so name and argument type must agree.
    void Seeked(qlonglong position);

private:
    MediaPlayer* player_;
};

// A bus named in the environment, or the user's bus socket: never a bus
// started for us (that would outlive the window).
bool hassessionbus()
{
    // An empty variable counts as unset, here and below.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime && QFileInfo(QString::fromLocal8Bit(runtime) + QStringLiteral("/bus")).exists();
}

}  // namespace

bool startmediaplayer(QWidget* window, MediaHooks hooks)
{
    // Has to come before sessionBus(), which is what tries to connect.
    if (!hassessionbus()) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    auto* player = new MediaPlayer(window, std::move(hooks));
    new RootAdaptor(player);
    new PlayerAdaptor(player);
    // The object goes up before the name, so a controller that sees the name finds the interfaces
    // ready. On failure, deleting the player also removes its adaptors and timer.
    if (!bus.registerObject(objectpath, player, QDBusConnection::ExportAdaptors)) {
        delete player;
        return false;
    }
    // A second window takes a name of its own, as media players do.
    const QString name = QStringLiteral("org.mpris.MediaPlayer2.tovrin");
    if (bus.registerService(name)) return true;
    // Process 4242 would become org.mpris.MediaPlayer2.tovrin.instance4242.
    return bus.registerService(name + QStringLiteral(".instance%1").arg(platform::processid()));
}

// Independent of the bus: the keys work even when startmediaplayer returned false.
void addmediakeys(QWidget* window, const MediaHooks& hooks)
{
    const auto add = [window](Qt::Key key, std::function<void()> action) {
        new QShortcut(QKeySequence(key), window, std::move(action), Qt::WindowShortcut);
    };
    add(Qt::Key_MediaPlay, [] { remoteplay(); });
    add(Qt::Key_MediaPause, [] { remotepause(); });
    add(Qt::Key_MediaTogglePlayPause, [] { remoteplaypause(); });
    add(Qt::Key_MediaStop, [] { remotestop(); });
    // The hooks are captured by copy, since the shortcut outlives the reference passed in. Both
    // must be set, and the neighbour is checked at each key press.
    add(Qt::Key_MediaNext, [next = hooks.next, has = hooks.hasnext] {
        if (next && has && has()) next();
    });
    add(Qt::Key_MediaPrevious, [previous = hooks.previous, has = hooks.hasprevious] {
        if (previous && has && has()) previous();
    });
}

}  // namespace tovrin

#include "mpris_gui.moc"
