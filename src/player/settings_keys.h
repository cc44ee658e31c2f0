#pragma once

// The keys of the settings file, each declared once with its width, range
// and default, and the one reader that applies them. Names match without
// regard to case, so the spelling startup reads and the one shutdown writes
// name the same key; both are kept as the file has always had them.

#include "player/preferences.h"

#include <cstdint>
#include <limits>
#include <string_view>

namespace tolvane {

enum class SettingWidth {
    // Flags and small numbers count by the low 16 bits of what is stored,
    // read as signed (65535 is -1).
    Bits16,
    // Positions keep all 32, so a window on a wide screen is not lost.
    Bits32,
};

struct SettingKey {
    std::string_view read;
    std::string_view written;
    std::int32_t fallback;  // the value of a missing key; see kLeftKey
    SettingWidth width;
    // A stored number outside is taken as its nearest end.
    std::int32_t least = std::numeric_limits<std::int32_t>::min();
    std::int32_t most = std::numeric_limits<std::int32_t>::max();
};

inline constexpr SettingKey kSavePositionKey{"GuardarPos", "GuardarPos", 0, SettingWidth::Bits16};
// The default left edge depends on the screen; its fallback is given at the read.
inline constexpr SettingKey kLeftKey{"X", "X", 0, SettingWidth::Bits32};
inline constexpr SettingKey kTopKey{"y", "Y", 0, SettingWidth::Bits32};
inline constexpr SettingKey kRepeatKey{"Repeat", "Repeat", 1, SettingWidth::Bits16};
inline constexpr SettingKey kLayoutKey{"extendido", "extendido", 0, SettingWidth::Bits16};
inline constexpr SettingKey kOnTopKey{"TopMost", "Topmost", 1, SettingWidth::Bits16};
// The sound level in percent.
inline constexpr SettingKey kVolumeKey{"Volumen", "Volumen", 100, SettingWidth::Bits16, 0, 100};
// Read by the app only: 0 keeps the disc-title lookup off the network.
inline constexpr SettingKey kLookUpTitlesKey{"BuscarTitulos", "BuscarTitulos", 1, SettingWidth::Bits32};
// Read by the app only: 0 plays tracks flagged pre-emphasised as they are on
// the disc (some discs carry the flag wrongly).
inline constexpr SettingKey kDeemphasisKey{"Deenfasis", "Deenfasis", 1, SettingWidth::Bits16};

// The stored value of `key` by its width and range; `fallback` stands for
// the key's own default.
std::int32_t readSetting(Preferences& preferences, const SettingKey& key, std::int32_t fallback);
inline std::int32_t readSetting(Preferences& preferences, const SettingKey& key)
{
    return readSetting(preferences, key, key.fallback);
}

}  // namespace tolvane
