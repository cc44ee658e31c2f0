#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// What a command-line argument or an MPRIS OpenUri URI names.
struct DeviceUri {
    enum class Kind {
        Device,     // `device` is the device name for createDrive(); empty: the first drive found
        NotADevice, // not a URI or device path at all: some other argument
        Refused,    // a URI that names no CD device (another scheme, a bad drive name); `why` says so
    };
    Kind kind = Kind::NotADevice;
    std::string device;
    std::string why;
};

// The desktop's names for a CD drive: "cdda://" (the first drive found),
// "cdda://sr0/" (a node under /dev, as GIO names an inserted disc),
// "cdda:///dev/sr0" (a full path), and a plain path under /dev
// ("/dev/sr0"). A drive name in a URI is one plain file name, never a path
// out of /dev.
DeviceUri deviceFromUri(std::string_view text);

// The cdda URI of a device name: "cdda:///dev/sr1"; "cdda://" for the first
// drive found.
std::string uriOfDevice(std::string_view device);

}  // namespace tolvane
