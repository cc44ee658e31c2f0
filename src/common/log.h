#pragma once

#include <string_view>

namespace tolvane {

// Where the libraries tell the user something (a device that cannot be
// opened, a scratch played as silence, a lost sound device). The app prints
// it; tests keep it and look at it.
class Log {
public:
    virtual ~Log() = default;
    // One line, without the program's name or a newline. May be called from
    // any thread: a drive's device thread reports read errors.
    virtual void message(std::string_view text) = 0;
};

// The sink for a library given none: it drops every message.
inline Log& silentLog()
{
    struct Silent final : Log {
        void message(std::string_view) override {}
    };
    static Silent silent;
    return silent;
}

}  // namespace tolvane
