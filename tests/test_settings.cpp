#include "settings/ini_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace tolvane {
namespace {

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class TempDir {
public:
    TempDir()
    {
        std::string name = (fs::temp_directory_path() / "tolvane-settings-XXXXXX").string();
        m_path = ::mkdtemp(name.data());
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

struct Captured {
    std::vector<std::string> lines;
    IniSettings::Log log()
    {
        return [this](std::string_view line) { lines.emplace_back(line); };
    }
};

TEST(SettingsFilePath, PortableCopyFirstThenTheUsersConfigDirectory)
{
    TempDir dir;
    const std::string program = (dir.path() / "bin").string();
    fs::create_directory(program);

    EXPECT_EQ(settingsFilePath(program, "/cfg", "/home/ana"), "/cfg/tolvane/tolvane.ini");
    EXPECT_EQ(settingsFilePath(program, "", "/home/ana"), "/home/ana/.config/tolvane/tolvane.ini");
    // A relative XDG_CONFIG_HOME is not a valid one.
    EXPECT_EQ(settingsFilePath(program, "cfg", "/home/ana"), "/home/ana/.config/tolvane/tolvane.ini");

    writeFile(fs::path(program) / "tolvane.ini", "[init]\n");
    EXPECT_EQ(settingsFilePath(program, "/cfg", "/home/ana"), program + "/tolvane.ini");
}

TEST(IniSettings, ReadsSignedDecimalsWithoutRegardToLetterCase)
{
    TempDir dir;
    const fs::path file = dir.path() / "tolvane.ini";
    writeFile(file,
              "[INIT]\r\n"
              "x=38400\r\n"
              "TOPMOST = -1\n"
              "Repeat=+7\n"
              "empty=\n"
              "word=yes\n"
              "tail=12abc\n"
              "huge=99999999999\n");
    IniSettings settings(file.string(), nullptr);

    struct Case {
        const char* key;
        std::int32_t expected;
    };
    for (const Case& c : std::vector<Case>{
             {"X", 38400}, {"topmost", -1}, {"REPEAT", 7}, {"empty", 5}, {"word", 5}, {"tail", 5}, {"huge", 5},
             {"missing", 5}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(settings.readInt(c.key, 5), c.expected);
    }
}

TEST(IniSettings, AMissingFileGivesDefaultsAndTheSaveCreatesItsDirectory)
{
    TempDir dir;
    const fs::path file = dir.path() / "config" / "tolvane" / "tolvane.ini";
    Captured log;
    {
        IniSettings settings(file.string(), log.log());
        EXPECT_EQ(settings.readInt("GuardarPos", 0), 0);
        settings.writeString("GuardarPos", "-1");
        settings.writeString("X", "27015");
        ASSERT_TRUE(settings.save());
    }
    EXPECT_TRUE(log.lines.empty());
    IniSettings again(file.string(), nullptr);
    EXPECT_EQ(again.readInt("guardarpos", 0), -1);
    EXPECT_EQ(again.readInt("x", 0), 27015);
}

TEST(IniSettings, TheSaveKeepsWhatAUserAddedAndTheKeysOwnSpelling)
{
    TempDir dir;
    const fs::path file = dir.path() / "tolvane.ini";
    writeFile(file,
              "; my player\n"
              "[init]\n"
              "; where I like it\n"
              "x=100\n"
              "colour=blue\n"
              "\n"
              "[mine]\n"
              "note=keep me\n");
    IniSettings settings(file.string(), nullptr);
    settings.writeString("X", "200");
    settings.writeString("Y", "0");
    ASSERT_TRUE(settings.save());

    const std::string text = readFile(file);
    for (const char* kept : {"; my player", "; where I like it", "colour=blue", "[mine]", "note=keep me"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << " lost from:\n" << text;
    EXPECT_NE(text.find("x=200"), std::string::npos) << text;
    EXPECT_EQ(text.find("x=100"), std::string::npos) << text;
    EXPECT_EQ(text.find("X="), std::string::npos) << "the key was written twice:\n" << text;
    EXPECT_NE(text.find("Y=0"), std::string::npos) << text;
}

TEST(IniSettings, AFailedSaveLeavesTheOldFileWholeAndSaysWhy)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only directories";
    TempDir dir;
    const fs::path file = dir.path() / "tolvane.ini";
    const std::string old = "[init]\nRepeat=0\n";
    writeFile(file, old);
    Captured log;
    IniSettings settings(file.string(), log.log());
    settings.writeString("Repeat", "1");
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);

    EXPECT_FALSE(settings.save());
    EXPECT_EQ(readFile(file), old);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find(file.string()), std::string::npos) << log.lines[0];
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1)
        << "a temporary file was left behind";
}

TEST(IniSettings, AFailedSaveAsRootToo)
{
    // A path whose directory cannot exist, because a file stands in its place:
    // this fails for every user, root included.
    TempDir dir;
    writeFile(dir.path() / "blocker", "not a directory");
    const fs::path file = dir.path() / "blocker" / "tolvane.ini";
    Captured log;
    IniSettings settings(file.string(), log.log());
    settings.writeString("Repeat", "1");
    EXPECT_FALSE(settings.save());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(readFile(dir.path() / "blocker"), "not a directory");
}

TEST(IniSettings, SavesThroughASymlinkToTheFileItNames)
{
    TempDir dir;
    const fs::path real = dir.path() / "dotfiles.ini";
    const fs::path link = dir.path() / "tolvane.ini";
    writeFile(real, "[init]\nRepeat=0\n");
    fs::create_symlink(real, link);
    IniSettings settings(link.string(), nullptr);
    settings.writeString("Repeat", "1");
    ASSERT_TRUE(settings.save());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(readFile(real).find("Repeat=1"), std::string::npos);
}

TEST(IniSettings, ANonRegularFileIsNotReadAndGivesDefaults)
{
    TempDir dir;
    const fs::path fifo = dir.path() / "tolvane.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Captured log;
    IniSettings settings(fifo.string(), log.log());  // would block forever if it opened the FIFO
    EXPECT_EQ(settings.readInt("Repeat", 1), 1);
    EXPECT_EQ(log.lines.size(), 1u);
}

}  // namespace
}  // namespace tolvane
