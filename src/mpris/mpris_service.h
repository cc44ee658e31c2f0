#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "player/current_track.h"
#include "player/disc_titles.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tolvane {

class DeferredAnswer;
class MprisBusObject;
class Player;
class Volume;

// Which controls the desktop may offer: what the face's buttons allow the
// user, through a seek or a spin-up as well.
struct MprisControls {
    bool canPlay = false, canPause = false;
    bool canGoNext = false, canGoPrevious = false;
    bool canSeek = false;
    bool operator==(const MprisControls&) const = default;
};

// How calls from the bus reach the player and the window.
struct MprisWiring {
    // Runs a call into the player the way the window runs its own events:
    // never inside another call (while a modal menu is open it waits until
    // the menu has closed), the face rendered after it.
    std::function<void(std::function<void()>)> deliver;
    // True while a call into the player is under way.
    std::function<bool()> callUnderWay;
    // Shows the window and raises it above the others.
    std::function<void()> raise;
    // The sound level Volume reads and sets; null: always 1.0, sets ignored.
    Volume* volume = nullptr;
    // Replaces the drive with the one `device` names (empty: the first drive
    // found) and plays its disc from the beginning; run through `deliver`.
    // Empty when it did; else why not, the old drive kept.
    std::function<std::string(const std::string& device)> openDevice;
};

// The player on the session bus as an MPRIS 2 media player
// (org.mpris.MediaPlayer2.tolvane on /org/mpris/MediaPlayer2), so that media
// keys, the desktop's media controls and playerctl drive it. Every control
// runs the player function its key or button runs. The state comes from what
// the status refresh last read; only Position asks the device, when it is read.
class MprisService final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.tolvane";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

    MprisService(Player& player, MprisWiring wiring, QObject* parent = nullptr);
    ~MprisService() noexcept override;

    // Takes the name on `bus` and serves the object there. False, with the
    // reason in `why`, when there is no bus or the name is taken; the
    // player then runs without it.
    bool publish(const QDBusConnection& bus, QString& why);

    // Tells the bus what changed since it was last told: PropertiesChanged
    // for the playback status, the metadata, the loop status, the volume and
    // the Can* controls,
    // and no signal at all when none of them changed. Call after every call
    // into the player: one that changed nothing costs a few comparisons of
    // plain values, no text and no map made.
    void announceChanges();

    // For the adaptors.
    Player& player() { return m_player; }
    void run(std::function<void(Player&)> call);
    void raise() { if (m_wiring.raise) m_wiring.raise(); }
    // For a slot the bus runs: its answer goes through what this returns.
    DeferredAnswer deferAnswer();
    // Answers the call that asked for it once the drive opened, or with why
    // it did not.
    void openDevice(const std::string& device, DeferredAnswer answer);
    QString playbackStatus() const;
    QVariantMap metadata() const;
    QString loopStatus() const;
    bool canSeek() const;
    MprisControls controls() const;
    double volume() const;
    // Clamped to 0.0 .. 1.0; set the way the window's calls run.
    void setVolume(double level);
    qlonglong position();  // microseconds into the current track
    // The track id of track `n` in the metadata.
    static QString trackId(int n);

private:
    enum class Status : std::uint8_t { Stopped, Paused, Playing };
    struct Announced {
        Status status = Status::Stopped;
        unsigned metadataBuilt = 0;  // m_metadataBuilt when last told
        QVariantMap metadata;
        bool repeat = false;
        double volume = 1.0;
        MprisControls controls;
    };
    // What the metadata is made from: the track the refresh follows and the
    // titles from outside. Kept to tell whether the metadata must be made
    // again, which is only when a track, a title or a length changes.
    struct MetadataSource {
        int number = 0;
        std::int64_t lengthMs = 0;
        std::string title, performer, discTitle, discPerformer;
        DiscTitles titles;
    };
    Status status() const;
    static QString statusText(Status status);
    bool sameSource(const CurrentTrack& track, const DiscTitles& titles) const;
    // The metadata, made again first when its source changed.
    const QVariantMap& currentMetadata() const;
    QVariantMap makeMetadata() const;
    void remember(Announced& told) const;

    Player& m_player;
    MprisWiring m_wiring;
    QObject m_object;  // what the adaptors hang on
    MprisBusObject* m_busObject = nullptr;  // serves them on the bus
    std::optional<QDBusConnection> m_bus;
    Announced m_announced;
    Status m_lastStatus = Status::Stopped;  // kept while the disc seeks
    mutable MetadataSource m_metadataSource;
    mutable QVariantMap m_metadata;     // made from m_metadataSource
    mutable unsigned m_metadataBuilt = 0;  // counts the times m_metadata was made
};

}  // namespace tolvane
