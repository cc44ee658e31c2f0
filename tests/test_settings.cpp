#include "settings/ini_settings.h"

#include "map_preferences.h"
#include "player_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace tolvane {
using namespace test;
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

struct Captured final : Log {
    std::vector<std::string> lines;
    void message(std::string_view line) override { lines.emplace_back(line); }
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
    IniSettings settings(file.string(), silentLog());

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
        IniSettings settings(file.string(), log);
        EXPECT_EQ(settings.readInt("GuardarPos", 0), 0);
        settings.writeString("GuardarPos", "-1");
        settings.writeString("X", "27015");
        ASSERT_TRUE(settings.save());
    }
    EXPECT_TRUE(log.lines.empty());
    IniSettings again(file.string(), silentLog());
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
    IniSettings settings(file.string(), silentLog());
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

TEST(IniSettings, TheSaveWritesOnlyItsKeysIntoTheFileAsItIsThen)
{
    // The file when the player started, the file as the user left it while
    // the player ran, and what the save makes of it: every byte the same but
    // the values of the keys written (Repeat, X, Topmost).
    struct Case {
        const char* name;
        std::string atStart, edited, saved;
    };
    const Case cases[] = {
        {"a key, a comment and a section of the user's own, added while it ran",
         "[init]\nRepeat=0\nX=100\n",
         "; mine\n[init]\nRepeat=0\nBuscarTitulos=0\nX = 100\n\n[theme]\n  colour = dark blue  \n",
         "; mine\n[init]\nRepeat=1\nBuscarTitulos=0\nX = 25050\nTopmost=1\n\n[theme]\n  colour = dark blue  \n"},
        {"a file the user removed", "[init]\nRepeat=0\n", "", "[init]\nRepeat=1\nX=25050\nTopmost=1\n"},
        {"a file made while it ran", "", "[other]\na=1", "[other]\na=1\n[init]\nRepeat=1\nX=25050\nTopmost=1\n"},
        {"line ends, a byte-order mark and no newline at the end kept",
         "", "\xEF\xBB\xBF[Init]\r\nrepeat=7\r\n;x=3\r\nkeep=me", "\xEF\xBB\xBF[Init]\r\nrepeat=1\r\n;x=3\r\nkeep=me\r\nX=25050\r\nTopmost=1\r\n"},
        {"a key given twice: the first copy is written, the second left",
         "", "[init]\nREPEAT=0\nRepeat=5\n", "[init]\nREPEAT=1\nRepeat=5\nX=25050\nTopmost=1\n"},
        {"the section given twice: the copy no reader sees goes, other sections stay",
         "", "[init]\nX=1\n[mine]\nk=v\n[INIT]\nRepeat=3\n[last]\n", "[init]\nX=25050\nRepeat=1\nTopmost=1\n[mine]\nk=v\n[last]\n"},
        {"lines that are no key stay as they are", "", "[init]\nnot a key\n=5\n[broken\nRepeat=0\n",
         "[init]\nnot a key\n=5\n[broken\nRepeat=1\nX=25050\nTopmost=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir.path() / "tolvane.ini";
        if (!c.atStart.empty())
            writeFile(file, c.atStart);
        Captured log;
        IniSettings settings(file.string(), log);
        if (c.edited.empty())
            fs::remove(file);
        else
            writeFile(file, c.edited);
        settings.writeString("Repeat", "1");
        settings.writeString("X", "25050");
        settings.writeString("Topmost", "1");
        ASSERT_TRUE(settings.save());
        EXPECT_EQ(readFile(file), c.saved);
        EXPECT_TRUE(log.lines.empty()) << log.lines.front();
        IniSettings again(file.string(), silentLog());
        EXPECT_EQ(again.readInt("repeat", 9), 1);
        EXPECT_EQ(again.readInt("x", 9), 25050);
    }
}

TEST(IniSettings, AFileThatCannotBeReadAtTheSaveIsNotOverwritten)
{
    TempDir dir;
    const fs::path file = dir.path() / "tolvane.ini";
    {
        // A link to itself, which no one can read, root included.
        fs::create_symlink(file, file);
        Captured log;
        IniSettings settings(file.string(), log);
        settings.writeString("Repeat", "1");
        EXPECT_FALSE(settings.save());
        EXPECT_TRUE(fs::is_symlink(file));
        EXPECT_EQ(log.lines.size(), 2u) << "the read at the start and the save each say why";
        fs::remove(file);
    }
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    writeFile(file, "[init]\nmine=1\n");
    Captured log;
    IniSettings settings(file.string(), log);
    fs::permissions(file, fs::perms::owner_write);
    settings.writeString("Repeat", "1");
    EXPECT_FALSE(settings.save());
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readFile(file), "[init]\nmine=1\n");
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST(IniSettings, ASaveThatFailsPartWayLeavesTheOldFileWholeAndSaysWhy)
{
    // A file-size limit makes the write fail part-way for every user, root
    // included: a save that wrote the file in place would leave it cut.
    TempDir dir;
    const fs::path file = dir.path() / "tolvane.ini";
    const std::string old = "[init]\nRepeat=0\nX=1500\nY=300\n";
    writeFile(file, old);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Captured log;
        IniSettings settings(file.string(), log);
        settings.writeString("Repeat", "1");
        settings.writeString("Note", std::string(200, 'n'));
        const bool saved = settings.save();
        const bool saidWhy = log.lines.size() == 1 && log.lines[0].find(file.string()) != std::string::npos;
        ::_exit(saved ? 1 : saidWhy ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 1) << "the save said it succeeded";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the save did not say once, naming the file, why it failed";
    EXPECT_EQ(readFile(file), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1)
        << "a temporary file was left behind";
}

TEST(IniSettings, AKeyOrSectionGivenTwiceReadsAsItsFirstCopyAndIsSavedOnce)
{
    struct Case {
        const char* name;
        const char* file;
        std::int32_t repeat;  // what "Repeat" reads as, with 9 for missing
    };
    const Case cases[] = {
        {"a key twice", "[init]\nRepeat=1\nrepeat=0\n", 1},
        {"a section twice", "[init]\nRepeat=-1\n[init]\nRepeat=0\n", -1},
        {"a key only in the repeated section", "[init]\nX=1\n[INIT]\nRepeat=0\n", 9},
        {"the same key in another section", "[other]\nRepeat=5\n[init]\nRepeat=2\n", 2},
        {"a commented copy", "[init]\n;Repeat=4\nRepeat=3\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir.path() / "tolvane.ini";
        writeFile(file, c.file);
        IniSettings settings(file.string(), silentLog());
        EXPECT_EQ(settings.readInt("Repeat", 9), c.repeat);
        settings.writeString("Y", "7");
        ASSERT_TRUE(settings.save());
        const std::string saved = readFile(file);
        std::size_t sections = 0;
        for (std::size_t at = saved.find("[init]"); at != std::string::npos; at = saved.find("[init]", at + 1))
            ++sections;
        EXPECT_LE(sections, 1u) << saved;
        IniSettings again(file.string(), silentLog());
        EXPECT_EQ(again.readInt("Repeat", 9), c.repeat) << saved;
        EXPECT_EQ(again.readInt("Y", 9), 7) << saved;
    }
}

TEST(IniSettings, AFailedSaveAsRootToo)
{
    // A path whose directory cannot exist, because a file stands in its place:
    // this fails for every user, root included.
    TempDir dir;
    writeFile(dir.path() / "blocker", "not a directory");
    const fs::path file = dir.path() / "blocker" / "tolvane.ini";
    Captured log;
    IniSettings settings(file.string(), log);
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
    IniSettings settings(link.string(), silentLog());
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
    IniSettings settings(fifo.string(), log);  // would block forever if it opened the FIFO
    EXPECT_EQ(settings.readInt("Repeat", 1), 1);
    EXPECT_EQ(log.lines.size(), 1u);
}

// The contract of the settings interface, on the INI store and on the fake
// that the player's tests use.
TEST(SettingsContract, KeysMatchWithoutRegardToCaseAndAWriteReplacesTheValue)
{
    struct Store {
        const char* name;
        std::function<std::unique_ptr<Preferences>(const fs::path& dir)> make;
    };
    const Store stores[] = {
        {"IniSettings",
         [](const fs::path& dir) -> std::unique_ptr<Preferences> {
             writeFile(dir / "tolvane.ini", "[init]\nGuardarPos=-1\nx=38400\nTOPMOST=2\ny=-45\n");
             return std::make_unique<IniSettings>((dir / "tolvane.ini").string(), silentLog());
         }},
        {"MapPreferences",
         [](const fs::path&) -> std::unique_ptr<Preferences> {
             return std::make_unique<MapPreferences>(
                 StoredSettings{{"GuardarPos", -1}, {"x", 38400}, {"TOPMOST", 2}, {"y", -45}});
         }},
    };
    for (const Store& store : stores) {
        SCOPED_TRACE(store.name);
        TempDir dir;
        const auto prefs = store.make(dir.path());
        EXPECT_EQ(prefs->readInt("guardarpos", 0), -1);
        EXPECT_EQ(prefs->readInt("X", 0), 38400) << "a position takes more than 16 bits";
        EXPECT_EQ(prefs->readInt("TopMost", 1), 2);
        EXPECT_EQ(prefs->readInt("Repeat", 1), 1) << "a missing key gives the default";
        // The shutdown writes "Y" and "Topmost": the keys startup read as "y" and "TopMost".
        prefs->writeString("Y", "300");
        prefs->writeString("Topmost", "0");
        prefs->writeString("extendido", "not a number");
        EXPECT_EQ(prefs->readInt("y", 0), 300);
        EXPECT_EQ(prefs->readInt("TOPMOST", 1), 0);
        EXPECT_EQ(prefs->readInt("extendido", 7), 7);
        EXPECT_TRUE(prefs->save());
    }
}

// The player on the simulated drive with the real store: what a stored file
// starts it with, and what its shutdown writes.
struct FileRig {
    explicit FileRig(const fs::path& file, std::vector<TwipsRect> screens = {{0, 0, 1920 * 15, 1080 * 15}})
        : settings(file.string(), log)
    {
        host.screens = std::move(screens);
        EXPECT_TRUE(player.startup(false));
    }
    Captured log;
    SimDevice dev{"sim:245333,180000,201000", false};
    Channel channel{*dev.layer};
    FakeHost host;
    IniSettings settings;
    Player player{channel, host, settings};
};

constexpr int kDefaultLeft = (1920 - 250) * 15;

TEST(SettingsFile, WhatAStoredFileStartsWith)
{
    struct Case {
        const char* name;
        const char* file;  // nullptr: no file at all
        int left, top;
        bool savePosition, onTop, extended, repeat;
    };
    const Case cases[] = {
        {"no file: the first run", nullptr, kDefaultLeft, 0, false, true, false, true},
        {"the file the save writes", "[init]\nX=1500\nY=600\nTopmost=1\nGuardarPos=-1\nextendido=1\nRepeat=0\n",
         1500, 600, true, true, true, false},
        {"any non-zero save-position and repeat count", "[init]\nGuardarPos=7\nX=1500\ny=600\nRepeat=7\n", 1500,
         600, true, true, false, true},
        {"save-position off: the stored place is not used", "[init]\nGuardarPos=0\nX=1500\ny=600\n",
         kDefaultLeft, 0, false, true, false, true},
        {"only 1 is the extended layout: 2", "[init]\nextendido=2\n", kDefaultLeft, 0, false, true, false, true},
        {"only 1 is the extended layout: -1", "[init]\nextendido=-1\n", kDefaultLeft, 0, false, true, false, true},
        {"top-most 0", "[init]\nTopMost=0\n", kDefaultLeft, 0, false, false, false, true},
        {"top-most 2", "[init]\nTopMost=2\n", kDefaultLeft, 0, false, false, false, true},
        {"keys and section in other letter cases", "[INIT]\nguardarpos=-1\nx=1500\nY=600\nTOPMOST=0\nEXTENDIDO=1\n",
         1500, 600, true, false, true, true},
        {"garbage and empty values read as the defaults",
         "[init]\nGuardarPos=-1\nX=\ny=1e3\nRepeat=\nextendido=yes\nTopMost=on\n", kDefaultLeft, 0, true, true,
         false, true},
        {"a position off every screen gives the default", "[init]\nGuardarPos=-1\nX=-60000\ny=600\n",
         kDefaultLeft, 0, true, true, false, true},
        {"below the screen too", "[init]\nGuardarPos=-1\nX=1500\ny=16200\n", kDefaultLeft, 0, true, true, false,
         true},
        {"a window partly on the screen stays", "[init]\nGuardarPos=-1\nX=-2000\ny=16000\n", -2000, 16000, true,
         true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir.path() / "tolvane.ini";
        if (c.file)
            writeFile(file, c.file);
        FileRig rig(file);
        const Face& face = rig.player.face();
        EXPECT_EQ(face.left, c.left);
        EXPECT_EQ(face.top, c.top);
        EXPECT_EQ(rig.player.menu()[MenuItem::SavePosition].checked, c.savePosition);
        EXPECT_EQ(face.onTop, c.onTop);
        EXPECT_EQ(rig.player.menu()[MenuItem::AlwaysOnTop].checked, c.onTop);
        EXPECT_EQ(rig.player.state().layout == Layout::Extended, c.extended);
        EXPECT_EQ(rig.player.state().repeat, c.repeat);
        EXPECT_TRUE(rig.log.lines.empty());
    }
}

TEST(SettingsFile, TheDefaultPositionIsOnThePrimaryScreen)
{
    TempDir dir;
    // The primary screen stands right of a second one and lower.
    FileRig rig(dir.path() / "tolvane.ini", {{1280 * 15, 200 * 15, 1920 * 15, 1080 * 15}, {0, 0, 1280 * 15, 1024 * 15}});
    EXPECT_EQ(rig.player.face().left, (1280 + 1920 - 250) * 15);
    EXPECT_EQ(rig.player.face().top, 200 * 15);
}

TEST(SettingsFile, WhatTheShutdownWrites)
{
    struct Case {
        const char* name;
        const char* stored;
        std::function<void(Player&)> change;
        const char* written;
    };
    const Case cases[] = {
        {"defaults", nullptr, [](Player&) {},
         "[init]\nX=25050\nY=0\nTopmost=1\nGuardarPos=0\nextendido=0\nRepeat=1\n"},
        {"save-position on: where the window is, and the choices made",
         "[init]\nGuardarPos=-1\nX=1500\ny=600\n",
         [](Player& p) {
             p.windowMoved(40000, -45);
             p.runMenuChoice({MenuItem::Extended});
             p.runMenuChoice({MenuItem::Repeat});
             p.runMenuChoice({MenuItem::AlwaysOnTop});
         },
         "[init]\nGuardarPos=-1\nX=40000\ny=-45\nTopmost=0\nextendido=1\nRepeat=0\n"},
        {"odd values come back as the program writes them, top-most 2 as it was",
         "[init]\nGuardarPos=7\nRepeat=7\nextendido=2\nTopMost=2\n", [](Player&) {},
         "[init]\nGuardarPos=-1\nRepeat=1\nextendido=0\nTopMost=2\nX=25050\nY=0\n"},
        {"save-position off: the default place, and on top next time",
         "[init]\nGuardarPos=-1\nX=1500\ny=600\nTopMost=0\n",
         [](Player& p) { p.runMenuChoice({MenuItem::SavePosition}); },
         "[init]\nGuardarPos=0\nX=25050\ny=0\nTopMost=1\nextendido=0\nRepeat=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir.path() / "tolvane.ini";
        if (c.stored)
            writeFile(file, c.stored);
        FileRig rig(file);
        c.change(rig.player);
        rig.player.shutdown();
        EXPECT_EQ(readFile(file), c.written);
        EXPECT_TRUE(rig.log.lines.empty());
    }
}

TEST(SettingsFile, TheSaveKeepsAUsersLines)
{
    TempDir dir;
    const fs::path file = dir.path() / "tolvane.ini";
    const std::string mine = "; my player\n[init]\n; on the left monitor\nGuardarPos=-1\nX=1500\ncolour=blue\n\n[mine]\nnote=keep me\n";
    writeFile(file, mine);
    {
        FileRig rig(file);
        rig.player.windowMoved(3000, 450);
        rig.player.shutdown();
    }
    const std::string saved = readFile(file);
    for (const char* kept : {"; my player", "; on the left monitor", "colour=blue", "[mine]", "note=keep me", "X=3000", "Y=450"})
        EXPECT_NE(saved.find(kept), std::string::npos) << kept << " missing from:\n" << saved;
}

TEST(SettingsFile, AFailedSaveKeepsTheOldFileAndSaysSoOnce)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only directories";
    TempDir dir;
    const fs::path file = dir.path() / "tolvane.ini";
    const std::string saved = "[init]\nGuardarPos=-1\nX=1500\n";
    writeFile(file, saved);
    FileRig rig(file);
    rig.player.windowMoved(6000, 0);
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    rig.player.shutdown();
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(readFile(file), saved);
    EXPECT_EQ(rig.log.lines.size(), 1u);
}

}  // namespace
}  // namespace tolvane
