#pragma once

#include "player/preferences.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

namespace tolvane::test {

// Key names compare without regard to letter case, as in the settings file.
struct KeyLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const
    {
        const int c = ::strncasecmp(a.data(), b.data(), std::min(a.size(), b.size()));
        return c != 0 ? c < 0 : a.size() < b.size();
    }
};
using StoredSettings = std::map<std::string, std::int32_t, KeyLess>;

// Settings from a map, recording every read and write in order. A write
// replaces the value, whatever the letter case of its key; one that is not
// a number leaves the key to read as its default.
class MapPreferences : public Preferences {
public:
    MapPreferences() = default;
    explicit MapPreferences(StoredSettings stored) : values(std::move(stored)) {}

    std::int32_t readInt(std::string_view key, std::int32_t fallback) override
    {
        log.push_back("read " + std::string(key));
        auto it = values.find(key);
        return it == values.end() ? fallback : it->second;
    }
    void writeString(std::string_view key, std::string_view value) override
    {
        log.push_back("write " + std::string(key) + "=" + std::string(value));
        if (auto it = values.find(key); it != values.end())
            values.erase(it);
        std::int32_t number = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (!value.empty() && ec == std::errc() && end == value.data() + value.size())
            values.emplace(key, number);
    }
    bool save() override
    {
        ++saves;
        return true;
    }

    // What was written, "key=value", in order.
    std::vector<std::string> writes() const
    {
        std::vector<std::string> out;
        for (const std::string& entry : log)
            if (entry.starts_with("write "))
                out.push_back(entry.substr(6));
        return out;
    }

    StoredSettings values;
    int saves = 0;
    std::vector<std::string> log;
};

}  // namespace tolvane::test
