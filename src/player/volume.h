#pragma once

#include "audio/gain.h"
#include "player/preferences.h"

#include <string>

namespace tolvane {

// The sound level: a whole percentage from 0 to 100 that the mouse wheel
// moves in steps of 5 and the desktop sets freely, played through `gain`
// and kept in the settings file under "Volumen". The level is written to
// the store as it changes; the player's shutdown saves the store.
class Volume {
public:
    static constexpr int kMaxPercent = 100;
    static constexpr int kStepPercent = 5;

    Volume(Preferences& preferences, Gain& gain);

    // The stored level, into the sound: call once at startup. A stored
    // number outside the range is taken as its nearest end.
    void load();

    int percent() const { return m_percent; }
    double level() const { return m_percent / double(kMaxPercent); }
    // 0.0 to 1.0, clamped, to the nearest percent.
    void setLevel(double level);
    // Turns by `notches` wheel notches (up positive), each to the next step
    // of 5 % in that direction.
    void step(int notches);
    // What the track display's tooltip says while the level changes.
    std::string caption() const;

private:
    void setPercent(int percent);

    Preferences& m_prefs;
    Gain& m_gain;
    int m_percent = kMaxPercent;
};

}  // namespace tolvane
