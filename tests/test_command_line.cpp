/*
 * Checks what the program makes of its start-up input: command lines through parseCommandLine, and
 * the locale variables through userLocaleFromEnvironment. The larger tests walk a table of rows
 * and compare the fields of the result with each row. Command lines are written as one text and
 * split by a helper, with no program name in front. The locale test changes the environment of the
 * whole process, so each row sets or clears the same three variables before reading.
 */
#include "app/command_line.h"
#include "app/user_locale.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tolvane {
namespace {

// Splits on runs of whitespace and knows no quoting, so an argument with a blank inside cannot be
// written in these tables. An empty line gives no words.
std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// What remains once our options and Qt's are out is the argument text: it
// plays when it is the switch, alone or followed by a blank and anything;
// any other text starts without playback; a misspelt option of ours is
// refused.
TEST(CommandLine, TheArgumentTextPlaysStartsOrIsRefused)
{
    // The last column depends on the outcome: the expected device for Plays and Starts, the whole
    // error text for Refused.
    enum Outcome { Plays, Starts, Refused };
    const struct {
        const char* line;
        Outcome outcome;
        const char* device;  // or the error, when refused
    } cases[] = {
        {"", Starts, ""},
        {"-play", Plays, ""},
        {"/play", Plays, ""},
        // After the switch comes anything.
        {"/play x", Plays, ""},
        {"-play --verbose", Plays, ""},
        {"-play http://elsewhere", Plays, ""},
        {"-play x y z", Plays, ""},
        {"--device sim:60000 -play", Plays, "sim:60000"},
        {"-play --device sim:60000", Plays, "sim:60000"},
        {"--device=/dev/sr1", Starts, "/dev/sr1"},
        // Case-sensitive, and the switch is the text's beginning, whole.
        {"-PLAY", Starts, ""},
        {"-Play", Starts, ""},
        {"/PLAY", Starts, ""},
        {"-playx", Starts, ""},
        {"/playx", Starts, ""},
        {"-plays", Starts, ""},
        {"foo -play", Starts, ""},
        {"x /play", Starts, ""},
        {"foo", Starts, ""},
        {"-", Starts, ""},
        // The toolkit's own options are its business, before or after.
        {"-style fusion -play", Plays, ""},
        {"-play -style fusion", Plays, ""},
        {"--style=fusion -platform xcb", Starts, ""},
        {"-reverse -play", Plays, ""},
        {"-style fusion -PLAY", Starts, ""},
        // The drive as the desktop names an inserted disc (Exec=tolvane -play %U), or its node.
        {"-play cdda://sr0/", Plays, "/dev/sr0"},
        {"cdda:///dev/sr1", Starts, "/dev/sr1"},
        {"-play /dev/sr1", Plays, "/dev/sr1"},
        {"/dev/sr1 -play", Starts, "/dev/sr1"},
        {"-play cdda://", Plays, ""},
        {"-playx cdda://sr2/", Starts, "/dev/sr2"},
        // Our options misspelt, and what names no CD drive.
        {"--devcie x", Refused, "unknown option --devcie"},
        {"--devcie x -play", Refused, "unknown option --devcie"},
        {"foo --verbose", Refused, "unknown option --verbose"},
        {"-offline", Refused, "unknown option -offline"},
        {"-device=x", Refused, "unknown option -device=x"},
        {"--", Refused, "unknown option --"},
        {"--device", Refused, "--device needs a value"},
        {"file:///home/me/demo.cue", Refused, "\"file:///home/me/demo.cue\" is not a CD drive: only cdda:// URIs are played"},
        {"cdda://../etc", Refused, "\"cdda://../etc\" names no CD drive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const CommandLine line = parseCommandLine(words(c.line));
        // Refused rows are held to this too: "--devcie x -play" contains the switch, yet must not
        // ask for playback.
        EXPECT_EQ(line.playWhenStopped, c.outcome == Plays);
        if (c.outcome == Refused) {
            EXPECT_EQ(line.error, c.device);
        } else {
            EXPECT_EQ(line.error, "");
            EXPECT_EQ(line.device, c.device);
        }
    }
}

TEST(CommandLine, ADriveNamedIsGivenEvenWhenItIsTheFirstFound)
{
    EXPECT_TRUE(parseCommandLine(words("cdda://")).deviceGiven);
    EXPECT_TRUE(parseCommandLine(words("--device /dev/sr0")).deviceGiven);
    EXPECT_FALSE(parseCommandLine(words("-play")).deviceGiven);
}

TEST(CommandLine, HelpAndVersionAnywhere)
{
    EXPECT_TRUE(parseCommandLine(words("--device sim:60000 --help")).help);
    EXPECT_TRUE(parseCommandLine(words("-play --version")).version);
    // The usage is searched, not compared whole, so text around this line may change, but the line
    // itself must match to the letter.
    EXPECT_NE(std::string(commandLineUsage()).find(
                  "usage: tolvane [--device DEVICE] [--offline] [--musicbrainz URL] [--coverart URL] [-play | /play]"),
              std::string::npos);
}

TEST(CommandLine, TheTitleLookupsOptions)
{
    const struct {
        const char* line;
        bool offline;
        const char* musicbrainz;
        const char* coverArt;
        const char* error;
    } cases[] = {
        {"", false, "", "", ""},
        {"--offline -play", true, "", "", ""},
        {"--musicbrainz http://127.0.0.1:8000/ws/2/ --coverart=https://caa.example.org/", false,
         "http://127.0.0.1:8000/ws/2/", "https://caa.example.org/", ""},
        {"--musicbrainz=https://mirror.example.org", false, "https://mirror.example.org", "", ""},
        {"--musicbrainz", false, "", "", "--musicbrainz needs a URL"},
        {"--coverart file:///etc/passwd", false, "", "", "--coverart needs an http or https URL, not \"file:///etc/passwd\""},
        {"--musicbrainz http:///ws/2/", false, "", "", "--musicbrainz needs an http or https URL, not \"http:///ws/2/\""},
        {"--musicbrainz=musicbrainz.org", false, "", "", "--musicbrainz needs an http or https URL, not \"musicbrainz.org\""},
        {"-offline", false, "", "", "unknown option -offline"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const CommandLine line = parseCommandLine(words(c.line));
        EXPECT_EQ(line.error, c.error);
        EXPECT_EQ(line.offline, c.offline);
        EXPECT_EQ(line.musicbrainz, c.musicbrainz);
        EXPECT_EQ(line.coverArt, c.coverArt);
    }
}

// LC_ALL goes before LC_MESSAGES, and that before LANG. An empty variable counts as not set, so
// LANG=fr gets through; POSIX counts as set, so it ends the search and gives no language although
// LANG is es_ES. Encoding and modifier are dropped: de_DE@euro gives de and DE.
TEST(UserLocale, LanguageAndCountryFromTheFirstVariableSet)
{
    const struct {
        const char* all;
        const char* messages;
        const char* lang;
        const char* language;
        const char* country;
    } rows[] = {
        {nullptr, nullptr, "es_AR.UTF-8", "es", "AR"},
        {nullptr, "de_DE@euro", "es_AR.UTF-8", "de", "DE"},
        {"ja_JP.eucJP", "de_DE", "es_AR", "ja", "JP"},
        {"", nullptr, "fr", "fr", ""},
        {nullptr, nullptr, "C.UTF-8", "", ""},
        {"POSIX", nullptr, "es_ES", "", ""},
        {nullptr, nullptr, nullptr, "", ""},
    };
    for (const auto& row : rows) {
        // Null removes the variable, while an empty text sets it to nothing. Without the removal,
        // LC_MESSAGES=de_DE from the third row would hide LANG=fr in the fourth.
        const auto set = [](const char* name, const char* value) {
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        };
        set("LC_ALL", row.all);
        set("LC_MESSAGES", row.messages);
        set("LANG", row.lang);
        const UserLocale locale = userLocaleFromEnvironment();
        EXPECT_EQ(locale.language, row.language) << (row.lang ? row.lang : "");
        EXPECT_EQ(locale.country, row.country) << (row.lang ? row.lang : "");
    }
}

}  // namespace
}  // namespace tolvane
