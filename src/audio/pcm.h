#pragma once

namespace tolvane {

// CD audio as it comes off the disc: 44.1 kHz, signed 16-bit little-endian,
// interleaved stereo. A "sample" is one stereo pair (4 bytes) throughout.
inline constexpr int kSampleRate = 44100;
inline constexpr int kBytesPerSample = 4;

}  // namespace tolvane
