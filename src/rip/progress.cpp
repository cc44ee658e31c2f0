/*
 * Shows a rip's progress on a C stream, either as a bar redrawn in place or as separate lines.
 * Both kinds flush after each output, so that it shows at once even when the stream is buffered.
 */
#include "rip/progress.h"

#include <algorithm>

namespace tolvane {

void TerminalProgress::reading(int number, double fraction, double speed)
{
    constexpr int kWidth = 30;
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Rounds down: a fraction of 0.5 gives 15 marks, and the resize fills the other 15 places with
    // blanks.
    const int filled = static_cast<int>(fraction * kWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, ' ');
    std::fprintf(m_out, "\rtrack %02d [%s] %3d %%  %.1fx ", number, bar.c_str(), static_cast<int>(fraction * 100), speed);
    std::fflush(m_out);
}

void TerminalProgress::done(int number, const std::string& outcome)
{
    // Blanks over the bar, then the track's line.
    std::fprintf(m_out, "\r%60s\rtrack %02d: %s\n", "", number, outcome.c_str());
    std::fflush(m_out);
}

void LineProgress::reading(int number, double fraction, double speed)
{
    const int tenths = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 10);
    // Regions that stay within the same tenth print nothing: 0.41 and 0.47 both give 4, shown once
    // as 40 %.
    if (number == m_track && tenths == m_tenths)
        return;
    m_track = number;
    m_tenths = tenths;
    std::fprintf(m_out, "track %02d: %d %%, %.1fx\n", number, tenths * 10, speed);
    std::fflush(m_out);
}

void LineProgress::done(int number, const std::string& outcome)
{
    std::fprintf(m_out, "track %02d: %s\n", number, outcome.c_str());
    std::fflush(m_out);
    // Forgets the track, so that a later reading() prints even for the same number and tenth.
    m_track = -1;
}

}  // namespace tolvane
