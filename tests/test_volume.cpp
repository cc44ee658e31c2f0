// The sound level: its range and steps, what it reads from and writes to the
// settings, and the level it gives the sound.

#include "map_preferences.h"

#include "player/volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tolvane::test {

// Each case gets its own store, gain and volume, so no level carries over from the case before.
TEST(Volume, StoredLevelIsReadWithinItsRange)
{
    const struct {
        const char* what;
        StoredSettings stored;
        int percent;
    } cases[] = {
        {"no key", {}, 100},
        {"a level", {{"Volumen", 40}}, 40},
        {"any letter case", {{"VOLUMEN", 15}}, 15},
        {"above the range", {{"Volumen", 150}}, 100},
        {"below it", {{"Volumen", -5}}, 0},
        {"by its low 16 bits", {{"Volumen", 65536 + 30}}, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MapPreferences prefs(c.stored);
        Gain gain;
        Volume volume(prefs, gain);
        volume.load();
        EXPECT_EQ(volume.percent(), c.percent);
        // The gain holds the level in whole steps of 1/kUnity, so the expected value is rounded to
        // such a step before it is compared for exact equality.
        EXPECT_EQ(gain.level(), std::round(c.percent / 100.0 * Gain::kUnity) / Gain::kUnity);
        EXPECT_TRUE(prefs.writes().empty()) << "reading writes nothing back";
    }
}

TEST(Volume, WheelStepsAndDesktopLevels)
{
    // The store is empty, so load() gives 100. The steps then share one volume, and each starts
    // from the level the step before it left.
    MapPreferences prefs;
    Gain gain;
    Volume volume(prefs, gain);
    volume.load();
    // A notch is worth 5 and lands on a multiple of 5: from 33 one notch up gives 35 and one down
    // gives 30, not 38 and 28. The NaN step starts at 0 and must leave 0.
    const struct {
        const char* what;
        std::function<void(Volume&)> act;
        int percent;
    } steps[] = {
        {"up at the top", [](Volume& v) { v.step(1); }, 100},
        {"one notch down", [](Volume& v) { v.step(-1); }, 95},
        {"three down", [](Volume& v) { v.step(-3); }, 80},
        {"the desktop sets a third", [](Volume& v) { v.setLevel(0.333); }, 33},
        {"up to the next step", [](Volume& v) { v.step(1); }, 35},
        {"the desktop again", [](Volume& v) { v.setLevel(0.33); }, 33},
        {"down to the step below", [](Volume& v) { v.step(-1); }, 30},
        {"a fast spin down", [](Volume& v) { v.step(-1000); }, 0},
        {"down at the bottom", [](Volume& v) { v.step(-1); }, 0},
        {"above the range", [](Volume& v) { v.setLevel(1.5); }, 100},
        {"below it", [](Volume& v) { v.setLevel(-1); }, 0},
        {"not a number", [](Volume& v) { v.setLevel(std::nan("")); }, 0},
        {"half", [](Volume& v) { v.setLevel(0.5); }, 50},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.act(volume);
        EXPECT_EQ(volume.percent(), s.percent);
        EXPECT_EQ(volume.level(), s.percent / 100.0);
        EXPECT_EQ(gain.factor(), static_cast<std::uint32_t>(std::lround(s.percent / 100.0 * Gain::kUnity)));
        EXPECT_EQ(volume.caption(), "Volumen: " + std::to_string(s.percent) + " %");
    }
    // Written as it changed, once per change, for the shutdown's save.
    EXPECT_EQ(prefs.values.at("Volumen"), 50);
    const auto writes = std::count_if(prefs.log.begin(), prefs.log.end(),
                                      [](const std::string& line) { return line.starts_with("write Volumen"); });
    // Three of the thirteen steps leave the percentage as it was (up at 100, down at 0, NaN at 0)
    // and must write nothing; the other ten write once each.
    EXPECT_EQ(writes, 10);
}

}  // namespace tolvane::test
