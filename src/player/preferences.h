#pragma once

#include <cstdint>
#include <string_view>

namespace tolvane {

// The settings file as the player uses it: one section, keys read one at a
// time as signed integers with a default, values written back as text. Key
// names match without regard to case.
class Preferences {
public:
    virtual ~Preferences() = default;
    // The stored value as a signed integer, or `fallback` when the file, the
    // section or the key is missing. Callers keep the low 16 bits of flags;
    // positions keep all of it, so a window on a wide screen is not lost.
    virtual std::int32_t readInt(std::string_view key, std::int32_t fallback) = 0;
    virtual void writeString(std::string_view key, std::string_view value) = 0;
    // Puts what was written on disk in one step; false when that failed and
    // the stored settings are as they were.
    virtual bool save() = 0;
};

// No file at all: every read gives its default and writes go nowhere.
class NoPreferences final : public Preferences {
public:
    std::int32_t readInt(std::string_view, std::int32_t fallback) override { return fallback; }
    void writeString(std::string_view, std::string_view) override {}
    bool save() override { return true; }
};

}  // namespace tolvane
