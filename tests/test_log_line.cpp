// A log line as the terminal shows it: shortened, with no control
// character of an outside name in it.

#include "common/log_line.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvane {
namespace {

TEST(LogLine, ShortenedOnACharacterBoundaryAndFreeOfControlCharacters)
{
    struct Case {
        const char* name;
        std::string text;
        std::string line;
    } cases[] = {
        {"as it is", "cannot open the CD audio device: /dev/sr0: permission denied",
         "cannot open the CD audio device: /dev/sr0: permission denied"},
        {"control characters", "a\x1b[2Jb\nc\rd\te\x7f", "a?[2Jb?c?d\te?"},
        {"a NUL", std::string("x\0y", 3), "x?y"},
        {"cut", std::string(kMaxLogLine + 500, 'x'), std::string(kMaxLogLine, 'x') + "\u2026"},
        // "é" is two bytes: the cut goes before a character, never into one.
        {"cut before a character", std::string(kMaxLogLine - 1, 'x') + "\u00e9\u00e9",
         std::string(kMaxLogLine - 1, 'x') + "\u2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(logLine(c.text), c.line);
    }
    EXPECT_EQ(shortened(std::string(5000, '/')), std::string(kMaxQuoted, '/') + "\u2026");
    EXPECT_EQ(shortened("/dev/sr0"), "/dev/sr0");
}

}  // namespace
}  // namespace tolvane
