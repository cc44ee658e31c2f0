#pragma once

// The keys of the settings file, each declared once. Names match without
// regard to case, so the spelling startup reads and the one shutdown writes
// name the same key; both are kept as the file has always had them.

#include <cstdint>
#include <string_view>

namespace tolvane {

struct SettingKey {
    std::string_view read;
    std::string_view written;
    std::int32_t fallback;  // the value of a missing key; see kLeftKey
    // Flags count by the low 16 bits of what is stored; positions keep all 32,
    // so a window on a wide screen is not lost.
    bool position;
};

inline constexpr SettingKey kSavePositionKey{"GuardarPos", "GuardarPos", 0, false};
// The default left edge depends on the screen; its fallback is given at the read.
inline constexpr SettingKey kLeftKey{"X", "X", 0, true};
inline constexpr SettingKey kTopKey{"y", "Y", 0, true};
inline constexpr SettingKey kRepeatKey{"Repeat", "Repeat", 1, false};
inline constexpr SettingKey kLayoutKey{"extendido", "extendido", 0, false};
inline constexpr SettingKey kOnTopKey{"TopMost", "Topmost", 1, false};
// The sound level in percent, 0 to 100; its range is kept by player/volume.
inline constexpr SettingKey kVolumeKey{"Volumen", "Volumen", 100, false};
// Read by the app only: 0 keeps the disc-title lookup off the network.
inline constexpr SettingKey kLookUpTitlesKey{"BuscarTitulos", "BuscarTitulos", 1, false};
// Read by the app only: 0 plays tracks flagged pre-emphasised as they are on
// the disc (some discs carry the flag wrongly).
inline constexpr SettingKey kDeemphasisKey{"Deenfasis", "Deenfasis", 1, false};

}  // namespace tolvane
