#pragma once

// Where the user's session bus is, found without starting one.

#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

// The session bus address: DBUS_SESSION_BUS_ADDRESS when it is set, else the
// user's bus socket $XDG_RUNTIME_DIR/bus when there is one; empty when there
// is neither. Left to itself, libdbus would then autolaunch a bus of its own
// (with dbus-x11 installed), which outlives the player and serves nobody.
inline std::string sessionBusAddress(const std::string& addressVariable, const std::string& runtimeDir)
{
    if (!addressVariable.empty())
        return addressVariable;
    if (runtimeDir.empty())
        return {};
    const std::string socket = runtimeDir + "/bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
        return {};
    return "unix:path=" + socket;
}

}  // namespace tolvane
