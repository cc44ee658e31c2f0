#include "app/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tolvane {
namespace {

std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

TEST(CommandLine, ThePlaySwitchAndTheOptionsAroundIt)
{
    const struct {
        const char* line;
        bool plays;
        const char* device;
    } cases[] = {
        {"", false, ""},
        {"-play", true, ""},
        {"/play", true, ""},
        // After the switch comes anything.
        {"/play x", true, ""},
        {"-play --verbose", true, ""},
        {"--device sim:60000 -play", true, "sim:60000"},
        {"--device=/dev/sr1", false, "/dev/sr1"},
        // The toolkit's own options are its business, before or after.
        {"-style fusion -play", true, ""},
        {"-play -style fusion", true, ""},
        {"--style=fusion -platform xcb", false, ""},
        {"-reverse -play", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const CommandLine line = parseCommandLine(words(c.line));
        EXPECT_EQ(line.error, "");
        EXPECT_EQ(line.playWhenStopped, c.plays);
        EXPECT_EQ(line.device, c.device);
    }
}

TEST(CommandLine, WhatIsNotKnownIsRefusedWithTheReason)
{
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"--devcie x", "unknown option --devcie"},
        {"-Play", "unknown option -Play"},
        {"/PLAY", "unexpected argument /PLAY"},
        {"/playx", "unexpected argument /playx"},
        {"x /play", "unexpected argument x"},
        {"--device", "--device needs a value"},
        {"-plays", "unknown option -plays"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const CommandLine line = parseCommandLine(words(c.line));
        EXPECT_EQ(line.error, c.error);
        EXPECT_FALSE(line.playWhenStopped);
    }
}

TEST(CommandLine, HelpAndVersionAnywhere)
{
    EXPECT_TRUE(parseCommandLine(words("--device sim:60000 --help")).help);
    EXPECT_TRUE(parseCommandLine(words("-play --version")).version);
    EXPECT_NE(std::string(commandLineUsage()).find("usage: tolvane [--device DEVICE] [-play | /play]"),
              std::string::npos);
}

}  // namespace
}  // namespace tolvane
