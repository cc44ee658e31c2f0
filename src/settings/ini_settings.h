#pragma once

#include "common/log.h"
#include "player/preferences.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tolvane {

// Where the settings file lives: a "tolvane.ini" beside the executable when
// one exists (a portable copy), otherwise $XDG_CONFIG_HOME/tolvane/tolvane.ini,
// with ~/.config standing in for an unset or relative XDG_CONFIG_HOME. The
// caller passes the environment in; empty texts mean unset.
std::string settingsFilePath(std::string_view programDir, std::string_view xdgConfigHome, std::string_view home);

// The settings file: one INI section, "init", matched with its keys without
// regard to letter case; of a key or a section given twice the first copy
// counts. The file is read when the store is made, and writes change the
// values read. save() reads the file again as it is then (the user may have
// edited it while the player ran) and writes only the keys written since,
// each into the line it stands on, a missing one at the end of the section;
// every other byte stays, and the later copies of the section, which no
// reader sees, go. It is put on disk in one step, so a crash or a full disk
// during the save leaves the old file whole. A symbolic link at the path
// (a dotfiles checkout) stays, and the file it names is replaced.
class IniSettings final : public Preferences {
public:
    // `log` hears the one line that says why the file could not be read or
    // saved.
    IniSettings(std::string path, Log& log);
    ~IniSettings() noexcept override;
    IniSettings(const IniSettings&) = delete;
    IniSettings& operator=(const IniSettings&) = delete;

    // A signed decimal value; `fallback` when the key is missing, empty, not
    // a number or outside 32 bits.
    std::int32_t readInt(std::string_view key, std::int32_t fallback) override;
    void writeString(std::string_view key, std::string_view value) override;
    // Writes the file, creating its directory when missing: a temporary file
    // beside it, flushed, then renamed over it. False (with one line logged)
    // when that fails; the old file is then untouched.
    bool save() override;

    const std::string& path() const { return m_path; }

private:
    struct Data;
    std::string m_path;
    Log& m_log;
    std::unique_ptr<Data> m;
};

}  // namespace tolvane
