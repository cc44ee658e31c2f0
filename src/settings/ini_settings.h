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
// regard to letter case. The file is read once when the store is made; writes
// change the copy in memory and save() puts it on disk in one step, so a
// crash or a full disk during the save leaves the old file whole. Keys,
// sections and comments a user added are kept.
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
