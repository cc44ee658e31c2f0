// The "-play" switch as the rest of the command line gives it.

#include "app/play_switch.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(PlaySwitch, Variants)
{
    const struct {
        const char* arguments;
        bool plays;
    } cases[] = {
        {"/play", true}, {"-play", true}, {"/play x", true}, {"-play --verbose", true}, {"/play ", true},
        {"/PLAY", false}, {"-Play", false}, {"/playx", false}, {"", false}, {" /play", false}, {"x /play", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(playSwitch(c.arguments), c.plays) << '"' << c.arguments << '"';
}
