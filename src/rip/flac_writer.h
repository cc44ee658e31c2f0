#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {

// What goes into a file's Vorbis comments and its picture block.
struct FlacTags {
    std::vector<std::pair<std::string, std::string>> comments;  // name, value; empty values are left out
    std::vector<std::uint8_t> cover;                            // a JPEG or PNG, or nothing
    int coverWidth = 0, coverHeight = 0;                        // pixels
};

// One FLAC file of CD audio (44.1 kHz, 16 bits, stereo), written under a
// temporary name and given its own only once finish() succeeds, so that a
// rip cut short leaves no file that looks whole.
class FlacWriter {
public:
    // `samples`: the length in stereo samples, for the stream's header.
    FlacWriter(std::string path, std::int64_t samples, const FlacTags& tags);
    ~FlacWriter() noexcept;
    FlacWriter(const FlacWriter&) = delete;
    FlacWriter& operator=(const FlacWriter&) = delete;

    // False, with error() set, when the file cannot be created.
    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }

    // Interleaved 16-bit little-endian stereo, whole samples.
    bool write(std::span<const std::uint8_t> pcm);
    // Ends the stream, checks it against what was written, and names the file.
    bool finish();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
    std::string m_path;
    std::string m_error;
};

// A track's file name: "NN - TITLE.flac", or "NN.flac" without a title; a
// title's slashes and control characters become blanks or dashes and it is
// cut to a length every file system takes.
std::string trackFileName(int number, const std::string& title);
// A title as part of a file name: slashes as dashes, control characters as
// blanks, no blanks at the end, at most 200 bytes; empty for no title.
std::string fileNameText(const std::string& title);

}  // namespace tolvane
