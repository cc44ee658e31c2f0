#pragma once

// What the two executables tell the device and its drive: where messages go
// and the trace files, from the environment, read once at start-up.

#include "device/command_layer.h"
#include "drive/drive.h"
#include "common/log.h"
#include "common/log_line.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tolvane {

// Prints every message on stderr as one "tolvane: ..." line, shortened and
// without control characters (see logLine).
class StderrLog final : public Log {
public:
    void message(std::string_view text) override
    {
        const std::string line = logLine(text);
        std::fprintf(stderr, "tolvane: %s\n", line.c_str());
    }
};

struct DeviceSettings {
    DriveOptions drive;
    CommandLayerOptions commands;
};

//   TOLVANE_TRACE=FILE        every command, its result code and its reply
//   TOLVANE_AUDIO_TRACE=FILE  the time from each play to its first sound
//   TOLVANE_LIBCDIO_LOG       (set) libcdio's own messages
//   TOLVANE_SOUND_LOG         (set) the sound libraries' own messages (ALSA's)
inline DeviceSettings deviceSettingsFromEnvironment(Log& log)
{
    const auto text = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    DeviceSettings settings;
    settings.drive.log = &log;
    settings.drive.audioTracePath = text("TOLVANE_AUDIO_TRACE");
    settings.drive.libcdioMessages = std::getenv("TOLVANE_LIBCDIO_LOG") != nullptr;
    settings.drive.soundMessages = std::getenv("TOLVANE_SOUND_LOG") != nullptr;
    settings.commands.log = &log;
    settings.commands.tracePath = text("TOLVANE_TRACE");
    return settings;
}

}  // namespace tolvane
