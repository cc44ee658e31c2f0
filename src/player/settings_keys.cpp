#include "player/settings_keys.h"

#include <algorithm>

namespace tolvane {

namespace {

std::int32_t low16Bits(std::int32_t stored)
{
    const int low = static_cast<int>(static_cast<std::uint32_t>(stored) & 0xffffu);
    return low >= 0x8000 ? low - 0x10000 : low;
}

}  // namespace

std::int32_t readSetting(Preferences& preferences, const SettingKey& key, std::int32_t fallback)
{
    const std::int32_t stored = preferences.readInt(key.read, fallback);
    const std::int32_t value = key.width == SettingWidth::Bits16 ? low16Bits(stored) : stored;
    return std::clamp(value, key.least, key.most);
}

}  // namespace tolvane
