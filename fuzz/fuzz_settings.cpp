// The settings file reader on any file. Every key the player reads must
// give either a stored value, the same whatever the fallback, or exactly
// the fallback. A save into the file reads back with the keys written as
// written and every other key as it was.

#include "settings/ini_settings.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Workspace {
    fs::path file;
    Workspace()
    {
        std::string pattern = (fs::temp_directory_path() / "tolvane-fuzz-ini-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        file = fs::path(pattern) / "tolvane.ini";
    }
    ~Workspace()
    {
        std::error_code ignored;
        fs::remove_all(file.parent_path(), ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Workspace workspace;
    std::ofstream(workspace.file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Every message is one non-empty line.
    struct OneLine final : tolvane::Log {
        void message(std::string_view line) override
        {
            if (line.empty() || line.find('\n') != std::string_view::npos)
                std::abort();
        }
    } log;
    tolvane::IniSettings settings(workspace.file.string(), log);
    for (const char* key : {"GuardarPos", "X", "y", "Y", "Repeat", "extendido", "Topmost", "x", "INIT", ""}) {
        const std::int32_t low = settings.readInt(key, INT32_MIN);
        const std::int32_t high = settings.readInt(key, INT32_MAX);
        if (low != high && !(low == INT32_MIN && high == INT32_MAX))
            std::abort();
    }
    const std::int32_t layout = settings.readInt("extendido", INT32_MIN);
    const std::int32_t volume = settings.readInt("volumen", INT32_MIN);
    settings.writeString("Repeat", "-1");
    settings.writeString("y", "12");
    settings.writeString("Y", "-25");
    if (!settings.save())
        std::abort();
    tolvane::IniSettings saved(workspace.file.string(), log);
    if (saved.readInt("repeat", 0) != -1 || saved.readInt("Y", 0) != -25 || saved.readInt("extendido", INT32_MIN) != layout
        || saved.readInt("Volumen", INT32_MIN) != volume)
        std::abort();
    return 0;
}
