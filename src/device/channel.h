#pragma once

#include "device/command_sink.h"
#include "drive/disc.h"

#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// What the last queries read. Each item is written only by the query named
// beside it; a failed query leaves its item empty (or 0, or false).
struct DeviceStatus {
    // queryMode: nothing when the device gave no answer or a word outside
    // the vocabulary.
    std::optional<DriveMode> mode;
    std::string position;     // queryPosition, in the time format then in force
    std::string length;       // queryLength, same
    std::string trackLength;  // queryTrackLength, same
    int trackCount = 0;       // queryTrackCount
    bool mediaPresent = false;  // queryMediaPresent
    int lastResult = 0;       // every command: 0 for success
    // CD-TEXT, empty when the disc has none.
    std::string discTitle, discPerformer;    // queryDiscText
    std::string trackTitle, trackPerformer;  // queryTrackText
    std::string catalog;    // queryCatalog: 13 digits, empty when the disc has none
    std::string trackIsrc;  // queryTrackIsrc: 12 characters, empty when the track has none
};

// The numeric value of a reply: the decimal number at its start (with an
// optional sign), 0 when it begins with none. Saturates instead of wrapping.
long long leadingNumber(std::string_view text);

// The only way to the device. Commands and queries go out one at a time;
// results land in the status and nowhere else.
class Channel {
public:
    explicit Channel(CommandSink& device) : m_device(device) {}

    // A command without a reply.
    void send(std::string_view command);
    // A command whose reply fits `length` characters with its NUL; returns
    // the reply up to the first NUL, empty when the command failed.
    std::string query(std::string_view command, int length);

    std::optional<DriveMode> queryMode();
    void queryLength();
    void queryPosition();
    void queryTrackCount();
    void queryTrackLength(int track);
    void queryMediaPresent();
    void queryDiscText();
    void queryTrackText(int track);
    void queryCatalog();
    void queryTrackIsrc(int track);

    const DeviceStatus& status() const { return m_status; }
    // Why the last "open cdaudio" failed, as the user was told on stderr.
    std::string whyOpenFailed() const { return m_device.whyOpenFailed(); }

private:
    // The reply of one command, valid until the next: read in a buffer kept
    // from call to call, so a query on the once-a-second path allocates
    // nothing.
    std::string_view ask(std::string_view command, int length);

    CommandSink& m_device;
    DeviceStatus m_status;
    std::string m_reply;
};

}  // namespace tolvane
