#pragma once

// What the two executables tell the device and its drive from the
// environment, read once at start-up: where messages go and the traces.

#include "app/user_locale.h"
#include "common/log.h"
#include "device/switchable_device.h"

#include <cstdlib>
#include <string>

namespace tolvane {

//   TOLVANE_TRACE=FILE        every command, its result code and its reply
//   TOLVANE_AUDIO_TRACE=FILE  the time from each play to its first sound
//   TOLVANE_LIBCDIO_LOG       (set) libcdio's own messages
//   TOLVANE_SOUND_LOG         (set) the sound libraries' own messages (ALSA's)
inline DeviceOptions deviceOptionsFromEnvironment(Log& log)
{
    const auto text = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    DeviceOptions options;
    options.drive.log = &log;
    options.drive.audioTracePath = text("TOLVANE_AUDIO_TRACE");
    options.drive.libcdioMessages = std::getenv("TOLVANE_LIBCDIO_LOG") != nullptr;
    options.drive.soundMessages = std::getenv("TOLVANE_SOUND_LOG") != nullptr;
    options.drive.language = userLocaleFromEnvironment().language;
    options.commands.log = &log;
    options.commands.tracePath = text("TOLVANE_TRACE");
    return options;
}

}  // namespace tolvane
