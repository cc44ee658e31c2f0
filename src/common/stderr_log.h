#pragma once

#include "common/log.h"
#include "common/log_line.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace tolvane {

// The programs' sink: every message on stderr as one "tolvane: ..." line,
// shortened and without control characters (see logLine).
class StderrLog final : public Log {
public:
    void message(std::string_view text) override
    {
        const std::string line = logLine(text);
        std::fprintf(stderr, "tolvane: %s\n", line.c_str());
    }
};

}  // namespace tolvane
