#pragma once

#include "device/command_sink.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

// The device status snapshot: what the last queries read. Each item is
// written only by the query named beside it.
struct DeviceStatus {
    std::string CurMode;        // Get_Mode
    std::string CurPos;         // Get_Position, in the time format then in force
    std::string DiscLength;     // Get_Length, same
    std::int16_t NumTracks = 0; // Get_NumTracks
    std::string TrackLen;       // Get_TrackLength
    std::int16_t MediaIn = 0;   // Get_MediaPresent: -1 with a disc, else 0
    std::int32_t LastResult = 0;  // every command: 0 for success
    std::string ReplyBuf;       // SendQuery's working buffer
};

// The numeric value of a reply: the decimal number at its start (with an
// optional sign), 0 when it begins with none. Saturates instead of wrapping.
long long leadingNumber(std::string_view text);

// The only way to the device. Commands and queries go out one at a time;
// results land in the snapshot and nowhere else.
class Channel {
public:
    explicit Channel(CommandSink& device) : m_device(device) {}

    void SendCommand(std::string_view command);
    std::string SendQuery(std::string_view command, int length);

    void Get_Mode();
    void Get_Length();
    void Get_Position();
    void Get_NumTracks();
    void Get_TrackLength(std::int16_t track);
    void Get_MediaPresent();

    const DeviceStatus& status() const { return m_status; }

private:
    CommandSink& m_device;
    DeviceStatus m_status;
};

}  // namespace tolvane
