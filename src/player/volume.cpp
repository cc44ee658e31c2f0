#include "player/volume.h"

#include "player/settings_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tolvane {

Volume::Volume(Preferences& preferences, Gain& gain)
    : m_prefs(preferences)
    , m_gain(gain)
{
}

static_assert(kVolumeKey.least == 0 && kVolumeKey.most == Volume::kMaxPercent);

void Volume::load()
{
    m_percent = readSetting(m_prefs, kVolumeKey);
    m_gain.setLevel(level());
}

void Volume::setLevel(double level)
{
    if (std::isnan(level))
        return;
    setPercent(static_cast<int>(std::lround(std::clamp(level, 0.0, 1.0) * kMaxPercent)));
}

void Volume::step(int notches)
{
    int percent = m_percent;
    notches = std::clamp(notches, -kMaxPercent / kStepPercent, kMaxPercent / kStepPercent);
    for (; notches > 0; --notches)
        percent = (percent / kStepPercent + 1) * kStepPercent;
    for (; notches < 0; ++notches)
        percent = (percent + kStepPercent - 1) / kStepPercent * kStepPercent - kStepPercent;
    setPercent(std::clamp(percent, 0, kMaxPercent));
}

void Volume::setPercent(int percent)
{
    if (percent == m_percent)
        return;
    m_percent = percent;
    m_gain.setLevel(level());
    m_prefs.writeString(kVolumeKey.written, std::to_string(m_percent));
}

std::string Volume::caption() const
{
    return "Volumen: " + std::to_string(m_percent) + " %";
}

}  // namespace tolvane
