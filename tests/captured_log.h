#pragma once

#include "common/log.h"

#include <mutex>
#include <string>
#include <vector>

namespace tolvane::test {

// Keeps what the libraries tell the user, from any thread, for a test to read.
class CapturedLog final : public Log {
public:
    void message(std::string_view text) override
    {
        std::lock_guard lock(m_mutex);
        m_messages.emplace_back(text);
    }
    std::vector<std::string> messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    // The messages that contain `part`.
    std::vector<std::string> matching(std::string_view part) const
    {
        std::vector<std::string> found;
        for (const std::string& m : messages())
            if (m.find(part) != std::string::npos)
                found.push_back(m);
        return found;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

}  // namespace tolvane::test
