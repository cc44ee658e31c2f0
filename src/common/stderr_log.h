#pragma once

#include "common/log.h"

#include <cstdio>
#include <string_view>

namespace tolvane {

// The programs' sink: every message on stderr as one "tolvane: ..." line.
class StderrLog final : public Log {
public:
    void message(std::string_view text) override
    {
        std::fprintf(stderr, "tolvane: %.*s\n", static_cast<int>(text.size()), text.data());
    }
};

}  // namespace tolvane
