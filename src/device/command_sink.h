#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane {

// Whatever takes device command texts: the command layer, or a recorder
// wrapped around it in tests.
class CommandSink {
public:
    virtual ~CommandSink() = default;
    // Sends one command text. Writes the reply, NUL-terminated, into `reply`
    // (which holds `length` characters; null when `length` is 0) and returns
    // 0 for success. A failed command leaves the buffer empty.
    virtual int send(std::string_view command, char* reply, std::size_t length) = 0;
    // Why the last "open cdaudio" failed, the line the log was told; empty
    // when it did not fail or the sink cannot say.
    virtual std::string whyOpenFailed() const { return {}; }
};

}  // namespace tolvane
