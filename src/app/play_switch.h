#pragma once

#include <string_view>

namespace tolvane {

// The "-play" switch in what remains of the command line once the toolkit
// has taken its own options: "-play" or "/play", alone or followed by a
// blank and anything; exact case.
inline bool playSwitch(std::string_view arguments)
{
    for (std::string_view sw : {"-play", "/play"})
        if (arguments == sw || (arguments.starts_with(sw) && arguments.substr(sw.size()).starts_with(' ')))
            return true;
    return false;
}

}  // namespace tolvane
