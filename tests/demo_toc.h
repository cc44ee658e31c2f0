#pragma once

// cdrdao TOC files (libcdio reads their CD-TEXT one item to a line) over the demo images' .bin files, for the libcdio drive,
// which reads no cue sheets. Written per test process into a directory of
// its own, naming the .bin files by their absolute paths.

#include "demo_disc.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace tolvane::test {

struct DemoToc {
    std::string demoFile;   // demo.toc
    std::string mixedFile;  // mixed.toc
    std::filesystem::path dir;

    explicit DemoToc(const std::string& demoDir);
    ~DemoToc()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    DemoToc(const DemoToc&) = delete;
    DemoToc& operator=(const DemoToc&) = delete;
};

// The files, written once per process and removed at its end.
inline const DemoToc& demoToc(const std::string& demoDir)
{
    static const DemoToc toc(demoDir);
    return toc;
}

inline DemoToc::DemoToc(const std::string& demoDir)
    : dir(std::filesystem::temp_directory_path() / ("tolvane-toc-" + std::to_string(::getpid())))
{
    std::filesystem::create_directories(dir);
    const auto quoted = [](std::string_view text) { return "\"" + std::string(text) + "\""; };
    const auto cdText = [&](std::string_view title, std::string_view performer) {
        return "CD_TEXT {\n  LANGUAGE 0 {\n    TITLE " + quoted(title) + "\n    PERFORMER " + quoted(performer) +
               "\n  }\n}\n";
    };
    const auto discText = [&](std::string_view title, std::string_view performer) {
        return "CD_TEXT {\n  LANGUAGE_MAP { 0 : EN }\n  LANGUAGE 0 {\n    TITLE " + quoted(title) + "\n    PERFORMER " +
               quoted(performer) + "\n  }\n}\n";
    };

    demoFile = (dir / "demo.toc").string();
    mixedFile = (dir / "mixed.toc").string();
    {
        std::ofstream out(demoFile);
        out << "CD_DA\n" << discText(demo::kDiscTitle, demo::kDiscPerformer);
        for (std::size_t i = 0; i < demo::kDemoTracks.size(); ++i) {
            const demo::Track& t = demo::kDemoTracks[i];
            out << "TRACK AUDIO\n"
                << cdText(t.title, t.performer) << "FILE " << quoted(demoDir + "/demo.bin") << " "
                << msfText(demo::demo_track_start(i)) << " " << msfText(t.sectors) << "\n";
        }
    }
    {
        std::ofstream out(mixedFile);
        const std::string bin = quoted(demoDir + "/mixed.bin");
        out << "CD_ROM\n"
            << discText(demo::kMixedTitle, demo::kMixedPerformer) << "TRACK AUDIO\n"
            << cdText(demo::kMixedAudioTitle, demo::kMixedPerformer) << "FILE " << bin << " 00:00:00 "
            << msfText(demo::kMixedAudioSectors) << "\nTRACK MODE1_RAW\n"
            << cdText(demo::kMixedDataTitle, demo::kMixedPerformer) << "FILE " << bin << " "
            << msfText(demo::kMixedAudioSectors) << " " << msfText(demo::kMixedDataSectors) << "\n";
    }
}

}  // namespace tolvane::test
