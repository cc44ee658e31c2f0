#pragma once

#include <cstdio>
#include <string>

namespace tolvane {

// How far a rip has come, told after every region read.
class RipProgress {
public:
    virtual ~RipProgress() = default;
    // `fraction` of track `number` read (0 to 1), at `speed` times real time.
    virtual void reading(int number, double fraction, double speed) = 0;
    // The track is read and written; `outcome` says how in a few words.
    virtual void done(int number, const std::string& outcome) = 0;
};

// A bar redrawn in place on a terminal: "track 02 [########            ]  40 %  8.0x".
class TerminalProgress final : public RipProgress {
public:
    explicit TerminalProgress(std::FILE* out) : m_out(out) {}
    void reading(int number, double fraction, double speed) override;
    void done(int number, const std::string& outcome) override;

private:
    std::FILE* m_out;
};

// One line at the start of a track, at every tenth and at its end, for a
// log file or a pipe: "track 02: 40 %, 8.0x".
class LineProgress final : public RipProgress {
public:
    explicit LineProgress(std::FILE* out) : m_out(out) {}
    void reading(int number, double fraction, double speed) override;
    void done(int number, const std::string& outcome) override;

private:
    std::FILE* m_out;
    int m_track = -1;
    int m_tenths = -1;
};

}  // namespace tolvane
