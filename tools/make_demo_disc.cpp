// make-demo-disc OUTDIR
//
// Writes CD images built from nothing but arithmetic, so the player can be
// developed and tested without a drive or copyrighted music:
//   demo.cue / demo.bin  - five audio tracks, each a small synthesized tune
//   demo.txt             - "number sectors" per track, for scripts
//   mixed.cue / mixed.bin - one short audio track followed by a MODE1 data track
//   demo.toc, demo.nrg    - the demo disc as a cdrdao TOC and as a Nero image
//   hidden.cue / hidden.bin - audio before track 1's first index, then two tracks
//
// The synthesizer works in integers only (phase accumulators, a sine table,
// fixed-point envelopes and a seeded xorshift), so the images are byte-for-byte
// identical on every run and every machine.

#include "demo_disc.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using tolvane::Frame;
using tolvane::kBytesPerSector;
using tolvane::kFramesPerSecond;
using tolvane::kSampleRate;
using tolvane::kSamplesPerSector;
using tolvane::msfText;
using namespace tolvane::demo;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Output

class IoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Joins pieces of text.  (Also sidesteps a GCC 12 false -Wrestrict warning on
// "literal" + std::string temporaries.)
std::string concat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out += p;
    return out;
}

std::string describe_errno(const fs::path& path, std::string_view what) {
    return concat({"cannot ", what, " ", path.string(), ": ", std::strerror(errno)});
}

// Writes to a hidden temporary next to the target and renames it into place
// on commit(), so a reader never sees a half-written image.
class AtomicFile {
public:
    explicit AtomicFile(fs::path target)
        : target_(std::move(target)),
          temp_(target_.parent_path() / concat({".", target_.filename().string(), ".tmp"})) {
        file_ = std::fopen(temp_.c_str(), "wb");
        if (file_ == nullptr) {
            throw IoError(describe_errno(temp_, "create"));
        }
    }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile() {
        if (file_ != nullptr) {
            std::fclose(file_);
            std::error_code ignored;
            fs::remove(temp_, ignored);
        }
    }

    void write(std::span<const std::uint8_t> bytes) {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
            throw IoError(describe_errno(temp_, "write"));
        }
    }
    void write(const std::string& text) {
        write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

    void commit() {
        std::FILE* f = file_;
        file_ = nullptr;
        const bool flushed = std::fflush(f) == 0;
        const int flush_errno = errno;
        const bool closed = std::fclose(f) == 0;
        if (!flushed || !closed) {
            if (!flushed) errno = flush_errno;
            const std::string message = describe_errno(temp_, "write");
            std::error_code ignored;
            fs::remove(temp_, ignored);
            throw IoError(message);
        }
        std::error_code ec;
        fs::rename(temp_, target_, ec);
        if (ec) {
            const std::string message = concat({"cannot rename into ", target_.string(), ": ", ec.message()});
            fs::remove(temp_, ec);
            throw IoError(message);
        }
    }

private:
    fs::path target_;
    fs::path temp_;
    std::FILE* file_ = nullptr;
};

// ---------------------------------------------------------------------------
// Synthesizer

constexpr std::int32_t kUnity = 1 << 16;  // envelope and gain fixed point (Q16)

// 4096-entry sine table.  Values are rounded to integers, which absorbs any
// last-bit differences between platforms' sin().
const std::array<std::int16_t, 4096>& sine_table() {
    static const auto table = [] {
        std::array<std::int16_t, 4096> t{};
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double x = 2.0 * 3.14159265358979323846 * static_cast<double>(i) / 4096.0;
            t[i] = static_cast<std::int16_t>(std::lround(32767.0 * std::sin(x)));
        }
        return t;
    }();
    return table;
}

inline std::int32_t sine(std::uint32_t phase) {
    return sine_table()[phase >> 20];
}

// Equal-tempered A4..G#5 in millihertz; other octaves are shifts of these.
constexpr std::array<std::uint64_t, 12> kOctaveMilliHz{
    440000, 466164, 493883, 523251, 554365, 587330, 622254, 659255, 698456, 739989, 783991, 830609,
};

std::uint32_t phase_increment(int midi_note) {
    const int k = midi_note - 69;
    const int octave = (k >= 0 ? k : k - 11) / 12;  // floor division
    const int index = k - octave * 12;
    std::uint64_t milli_hz = kOctaveMilliHz[static_cast<std::size_t>(index)];
    milli_hz = octave >= 0 ? milli_hz << octave : milli_hz >> -octave;
    return static_cast<std::uint32_t>((milli_hz << 32) / (static_cast<std::uint64_t>(kSampleRate) * 1000));
}

struct Partial {
    std::uint32_t ratio_num;  // frequency ratio to the fundamental, as a fraction
    std::uint32_t ratio_den;
    std::int32_t level;  // relative; a timbre's levels are normalised to their sum
};

struct Timbre {
    std::vector<Partial> partials;
    int attack_ms;
    int decay_ms;           // linear decay to sustain, or the time constant if bell
    std::int32_t sustain;   // Q16
    int release_ms;
    bool bell;              // exponential decay that never holds a sustain level
};

struct Note {
    std::int64_t start;   // sample
    std::int64_t length;  // samples until release
    int midi;
    std::int32_t velocity;  // Q16
    std::int32_t pan;       // Q16, 0 = left, kUnity = right
};

// Notes start at a quarter of full level, and those that open a track start
// their first partial at the peak of its cycle, so the track is audible from
// its very first sample.  Everything else starts at zero phase: notes that
// begin together with aligned peaks would make a spiky waveform and force the
// whole track quieter.
constexpr std::int32_t kAttackFloor = kUnity / 4;
constexpr std::uint32_t kStartPhase = 0x40000000u;

std::int64_t ms_to_samples(int ms) {
    return static_cast<std::int64_t>(ms) * kSampleRate / 1000;
}

// xorshift32: tiny, seedable and identical everywhere.
class Rng {
public:
    explicit Rng(std::uint32_t seed) : state_(seed != 0 ? seed : 1) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    int range(int lo, int hi) {  // inclusive
        return lo + static_cast<int>(next() % static_cast<std::uint32_t>(hi - lo + 1));
    }

private:
    std::uint32_t state_;
};

class Mixer {
public:
    explicit Mixer(std::int64_t samples) : left_(static_cast<std::size_t>(samples)), right_(left_.size()) {}

    std::int64_t samples() const { return static_cast<std::int64_t>(left_.size()); }

    void add(std::int64_t sample, std::int64_t left, std::int64_t right) {
        left_[static_cast<std::size_t>(sample)] += left;
        right_[static_cast<std::size_t>(sample)] += right;
    }

    void play(const Timbre& timbre, const Note& note) {
        struct Osc {
            std::uint32_t phase;
            std::uint32_t increment;
            std::int64_t level;
        };
        const std::uint32_t base = phase_increment(note.midi);
        std::int64_t level_sum = 0;
        for (const Partial& p : timbre.partials) level_sum += p.level;
        std::vector<Osc> oscs;
        for (const Partial& p : timbre.partials) {
            const std::uint64_t inc = static_cast<std::uint64_t>(base) * p.ratio_num / p.ratio_den;
            if (inc >= (1ull << 31)) continue;  // at or above Nyquist: would alias
            oscs.push_back({oscs.empty() && note.start == 0 ? kStartPhase : 0u, static_cast<std::uint32_t>(inc), p.level * kUnity / level_sum});
        }

        const std::int64_t attack = std::max<std::int64_t>(1, ms_to_samples(timbre.attack_ms));
        const std::int64_t decay = std::max<std::int64_t>(1, ms_to_samples(timbre.decay_ms));
        const std::int64_t release = std::max<std::int64_t>(1, ms_to_samples(timbre.release_ms));
        // Per-sample multiplier for bell decay, Q24: 1 - 1/tau.
        const std::int64_t bell_keep = (1ll << 24) - (1ll << 24) / decay;

        std::int64_t env = kAttackFloor;
        // Bell decay runs 14 bits finer than Q16 so that truncation does not
        // turn the tail of the exponential into a linear ramp to zero.
        std::int64_t bell_env = static_cast<std::int64_t>(kUnity) << 14;
        std::int64_t release_from = -1;
        const std::int64_t end = std::min(samples(), note.start + note.length + release);
        for (std::int64_t f = note.start; f < end; ++f) {
            const std::int64_t t = f - note.start;
            if (t < note.length) {
                if (t < attack) {
                    env = kAttackFloor + (kUnity - kAttackFloor) * t / attack;
                } else if (timbre.bell) {
                    bell_env = bell_env * bell_keep >> 24;
                    env = bell_env >> 14;
                } else if (t < attack + decay) {
                    env = kUnity - (kUnity - timbre.sustain) * (t - attack) / decay;
                } else {
                    env = timbre.sustain;
                }
            } else {
                if (release_from < 0) release_from = env;
                env = release_from * (release - (t - note.length)) / release;
            }

            std::int64_t sample = 0;
            for (Osc& o : oscs) {
                sample += sine(o.phase) * o.level;
                o.phase += o.increment;
            }
            sample = (sample >> 16) * env >> 16;
            sample = sample * note.velocity >> 16;
            add(f, sample * (kUnity - note.pan) >> 16, sample * note.pan >> 16);
        }
    }

    // Noise burst through a one-pole difference (a crude high-pass): a hi-hat.
    void hat(std::int64_t start, std::int32_t velocity, Rng& rng) {
        const std::int64_t length = ms_to_samples(60);
        const std::int64_t keep = (1ll << 24) - (1ll << 24) / ms_to_samples(12);
        std::int64_t env = kUnity;
        std::int32_t previous = 0;
        for (std::int64_t f = start; f < std::min(samples(), start + length); ++f) {
            const std::int32_t noise = static_cast<std::int32_t>(rng.next() >> 17) - 16384;
            const std::int64_t s = static_cast<std::int64_t>(noise - previous) * env >> 16;
            previous = noise;
            const std::int64_t v = s * velocity >> 16;
            add(f, v * 3 / 5, v * 2 / 5);
            env = env * keep >> 24;
        }
    }

    // Sine with a falling pitch: a kick drum.
    void kick(std::int64_t start, std::int32_t velocity) {
        const std::int64_t length = ms_to_samples(180);
        const std::int64_t keep = (1ll << 24) - (1ll << 24) / ms_to_samples(45);
        const std::int64_t pitch_keep = (1ll << 24) - (1ll << 24) / ms_to_samples(25);
        const std::int64_t low = phase_increment(28);   // ~41 Hz
        const std::int64_t high = phase_increment(50);  // ~147 Hz
        std::int64_t env = kUnity;
        std::int64_t sweep = kUnity;
        std::uint32_t phase = kStartPhase;
        for (std::int64_t f = start; f < std::min(samples(), start + length); ++f) {
            const std::int64_t s = static_cast<std::int64_t>(sine(phase)) * env >> 16;
            const std::int64_t v = s * velocity >> 16;
            add(f, v, v);
            phase += static_cast<std::uint32_t>(low + (high - low) * sweep / kUnity);
            env = env * keep >> 24;
            sweep = sweep * pitch_keep >> 24;
        }
    }

    // Scales towards a common RMS level so the tracks play at similar
    // loudness, unless that would clip, and eases the last quarter second down
    // to half level: the track ends softly but never in silence.
    std::vector<std::uint8_t> finish() const {
        std::int64_t peak = 1;
        std::uint64_t square_sum = 0;  // in units of 256 to stay inside 64 bits
        for (std::size_t i = 0; i < left_.size(); ++i) {
            peak = std::max({peak, std::abs(left_[i]), std::abs(right_[i])});
            square_sum += static_cast<std::uint64_t>(left_[i] * left_[i] + right_[i] * right_[i]) >> 8;
        }
        // sqrt is correctly rounded under IEEE 754, so this stays reproducible.
        const auto rms = std::max<std::int64_t>(
            1, std::llround(std::sqrt(static_cast<double>(square_sum) * 256.0 / static_cast<double>(2 * left_.size()))));
        constexpr std::int64_t kTargetRms = 5000;
        constexpr std::int64_t kPeakLimit = 30000;
        // Gain is target/reference, kept as a ratio for integer precision.
        std::int64_t target = kTargetRms;
        std::int64_t reference = rms;
        if (kTargetRms * peak > kPeakLimit * rms) {
            target = kPeakLimit;
            reference = peak;
        }
        const std::int64_t fade = std::min(samples(), ms_to_samples(250));
        std::vector<std::uint8_t> pcm(left_.size() * 4);
        for (std::size_t i = 0; i < left_.size(); ++i) {
            const std::int64_t to_end = samples() - static_cast<std::int64_t>(i);
            const std::int64_t gain = to_end >= fade ? kUnity : kUnity / 2 + (kUnity / 2) * to_end / fade;
            const std::array<std::int64_t, 2> channels{left_[i], right_[i]};
            for (std::size_t c = 0; c < 2; ++c) {
                const std::int64_t v = std::clamp<std::int64_t>(
                    channels[c] * target / reference * gain >> 16, -32768, 32767);
                const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
                pcm[i * 4 + c * 2] = static_cast<std::uint8_t>(u & 0xff);
                pcm[i * 4 + c * 2 + 1] = static_cast<std::uint8_t>(u >> 8);
            }
        }
        return pcm;
    }

private:
    std::vector<std::int64_t> left_;
    std::vector<std::int64_t> right_;
};

// ---------------------------------------------------------------------------
// Tunes

enum class BassStyle { Held, Waltz, Walking, Pulse };

struct Style {
    std::uint32_t seed;
    int bpm;
    int beats_per_bar;
    int root;                     // MIDI note of scale degree 0
    std::vector<int> scale;       // semitones above the root
    std::vector<int> progression; // chord root per bar, as scale degrees
    std::vector<std::vector<int>> rhythms;  // melody bars, in sixteenths
    Timbre lead;
    Timbre bass;
    BassStyle bass_style;
    std::int32_t lead_pan;
    bool drums;
    bool drone;  // a sustained root and fifth under everything
};

int degree_to_midi(const Style& s, int degree) {
    const int n = static_cast<int>(s.scale.size());
    const int octave = (degree >= 0 ? degree : degree - n + 1) / n;
    return s.root + 12 * octave + s.scale[static_cast<std::size_t>(degree - octave * n)];
}

struct Motif {
    std::vector<int> degrees;  // relative to the bar's chord root
    std::size_t rhythm;
};

std::vector<std::uint8_t> render_tune(const Style& s, std::int32_t sectors) {
    const std::int64_t samples = static_cast<std::int64_t>(sectors) * kSamplesPerSector;
    Mixer mix(samples);
    Rng rng(s.seed);

    const int sixteenths_per_bar = s.beats_per_bar * 4;
    for (const std::vector<int>& rhythm : s.rhythms) {
        int total = 0;
        for (int d : rhythm) total += d;
        if (total != sixteenths_per_bar) throw std::logic_error("melody rhythm does not fill a bar");
    }
    // Sample of the n-th sixteenth, computed from n so rounding never drifts.
    auto at = [&](std::int64_t sixteenth) {
        return sixteenth * kSampleRate * 60 / (static_cast<std::int64_t>(s.bpm) * 4);
    };

    // Four motifs, each a random walk over the scale, arranged A B A C A B D C.
    std::array<Motif, 4> motifs;
    for (Motif& m : motifs) {
        m.rhythm = static_cast<std::size_t>(rng.range(0, static_cast<int>(s.rhythms.size()) - 1));
        int degree = rng.range(0, 4);
        for (std::size_t i = 0; i < s.rhythms[m.rhythm].size(); ++i) {
            m.degrees.push_back(degree);
            degree = std::clamp(degree + rng.range(-2, 2), -2, 7);
        }
    }
    constexpr std::array<std::size_t, 8> form{0, 1, 0, 2, 0, 1, 3, 2};

    const std::int64_t bars = samples / at(sixteenths_per_bar) + 1;
    for (std::int64_t bar = 0; bar < bars; ++bar) {
        const std::int64_t bar_start = bar * sixteenths_per_bar;  // in sixteenths
        const int chord = s.progression[static_cast<std::size_t>(bar) % s.progression.size()];

        // Melody. Each note's release overlaps the next note, and the notes of
        // the final bar simply run past the end of the track and are cut there,
        // so the track never falls silent.
        const Motif& m = motifs[form[static_cast<std::size_t>(bar) % form.size()]];
        const std::vector<int>& rhythm = s.rhythms[m.rhythm];
        std::int64_t pos = bar_start;
        for (std::size_t i = 0; i < rhythm.size(); ++i) {
            const std::int64_t start = at(pos);
            const std::int64_t length = at(pos + rhythm[i]) - start;
            const std::int32_t accent = (pos - bar_start) % 4 == 0 ? kUnity : kUnity * 3 / 4;
            mix.play(s.lead, {start, length, degree_to_midi(s, chord + m.degrees[i]) + 12, accent, s.lead_pan});
            pos += rhythm[i];
        }

        // Bass.
        const int root = degree_to_midi(s, chord) - 12;
        const int fifth = degree_to_midi(s, chord + 4) - 12;
        const std::int64_t bar_end = at(bar_start + sixteenths_per_bar);
        const std::int32_t centre = kUnity / 2;
        switch (s.bass_style) {
        case BassStyle::Held:
            mix.play(s.bass, {at(bar_start), bar_end - at(bar_start), root, kUnity * 3 / 4, centre});
            break;
        case BassStyle::Waltz:
            mix.play(s.bass, {at(bar_start), bar_end - at(bar_start), root, kUnity, centre});
            for (int beat = 1; beat < s.beats_per_bar; ++beat) {
                for (int offset : {2, 4}) {
                    const std::int64_t start = at(bar_start + beat * 4);
                    mix.play(s.bass, {start, at(bar_start + beat * 4 + 3) - start,
                                      degree_to_midi(s, chord + offset), kUnity / 3, beat == 1 ? kUnity / 3 : kUnity * 2 / 3});
                }
            }
            break;
        case BassStyle::Walking:
            for (int beat = 0; beat < s.beats_per_bar; ++beat) {
                const int step = std::array{0, 2, 4, 5}[static_cast<std::size_t>(beat % 4)];
                const std::int64_t start = at(bar_start + beat * 4);
                const std::int64_t end = at(bar_start + beat * 4 + 4);
                mix.play(s.bass, {start, end - start, degree_to_midi(s, chord + step) - 12, kUnity, centre});
            }
            break;
        case BassStyle::Pulse:
            for (int eighth = 0; eighth < s.beats_per_bar * 2; ++eighth) {
                const std::int64_t start = at(bar_start + eighth * 2);
                const std::int64_t end = at(bar_start + eighth * 2 + 2);
                mix.play(s.bass, {start, end - start, eighth % 4 == 3 ? fifth : root, kUnity * 3 / 4, centre});
            }
            break;
        }

        if (s.drone) {
            static const Timbre pad{{{1, 1, 6}, {2, 1, 2}, {3, 1, 1}}, 400, 10, kUnity, 900, false};
            mix.play(pad, {at(bar_start), bar_end - at(bar_start), root + 12, kUnity / 3, kUnity / 3});
            mix.play(pad, {at(bar_start), bar_end - at(bar_start), fifth + 12, kUnity / 3, kUnity * 2 / 3});
        }

        if (s.drums) {
            for (int beat = 0; beat < s.beats_per_bar; ++beat) {
                mix.kick(at(bar_start + beat * 4), beat % 2 == 0 ? kUnity : kUnity * 2 / 3);
                for (int half : {0, 2}) {
                    mix.hat(at(bar_start + beat * 4 + half), half == 0 ? kUnity / 3 : kUnity / 2, rng);
                }
            }
        }
    }
    return mix.finish();
}

// Harmonic series with levels 1/n over the given harmonics.
std::vector<Partial> harmonics(std::initializer_list<std::uint32_t> numbers, std::int32_t scale = 1000) {
    std::vector<Partial> out;
    for (std::uint32_t n : numbers) out.push_back({n, 1, scale / static_cast<std::int32_t>(n)});
    return out;
}

const std::vector<int> kMajorPentatonic{0, 2, 4, 7, 9};
const std::vector<int> kHarmonicMinor{0, 2, 3, 5, 7, 8, 11};
const std::vector<int> kMixolydian{0, 2, 4, 5, 7, 9, 10};
const std::vector<int> kLydian{0, 2, 4, 6, 7, 9, 11};
const std::vector<int> kDorian{0, 2, 3, 5, 7, 9, 10};
const std::vector<int> kMajor{0, 2, 4, 5, 7, 9, 11};

std::vector<Style> demo_styles() {
    const Timbre flute{{{1, 1, 100}, {2, 1, 15}, {3, 1, 5}}, 30, 120, kUnity * 4 / 5, 90, false};
    const Timbre soft_bass{{{1, 1, 100}, {2, 1, 30}}, 20, 200, kUnity * 3 / 4, 120, false};
    const Timbre clarinet{harmonics({1, 3, 5, 7, 9}), 15, 80, kUnity * 7 / 10, 70, false};
    const Timbre plucked_bass{harmonics({1, 2, 3, 4}), 5, 250, kUnity / 3, 60, false};
    const Timbre square{harmonics({1, 3, 5, 7, 9, 11, 13, 15}), 3, 60, kUnity / 2, 30, false};
    const Timbre square_bass{harmonics({1, 3, 5, 7}), 3, 90, kUnity * 2 / 3, 25, false};
    // Bar-like inharmonic partials (ratios 1, 2.76, 5.40, 8.93) ring like glass.
    const Timbre bell{{{1, 1, 100}, {276, 100, 60}, {540, 100, 35}, {893, 100, 20}}, 2, 700, 0, 400, true};
    const Timbre bell_bass{{{1, 1, 100}, {2, 1, 10}}, 10, 1500, 0, 600, true};
    // Drawbars 16', 8', 4', 2 2/3', 2', 1 3/5', 1'.
    const Timbre organ{{{1, 2, 60}, {1, 1, 100}, {2, 1, 70}, {3, 1, 50}, {4, 1, 40}, {5, 1, 20}, {8, 1, 25}}, 8, 20, kUnity * 9 / 10, 40, false};
    const Timbre organ_bass{harmonics({1, 2, 3}), 8, 40, kUnity * 9 / 10, 40, false};

    return {
        {0x1badb002u, 84, 4, 62, kMajorPentatonic, {0, 3, 1, 4},
         {{4, 4, 4, 4}, {2, 2, 4, 8}, {6, 2, 4, 4}, {8, 4, 4}},
         flute, soft_bass, BassStyle::Held, kUnity * 3 / 10, false, false},
        {0x5eed0002u, 132, 3, 57, kHarmonicMinor, {0, 3, 4, 0, 5, 3, 4, 4},
         {{4, 4, 4}, {6, 2, 4}, {2, 2, 4, 4}, {8, 4}},
         clarinet, plucked_bass, BassStyle::Waltz, kUnity * 7 / 10, false, false},
        {0xc0ffee03u, 150, 4, 55, kMixolydian, {0, 6, 3, 0},
         {{2, 2, 2, 2, 2, 2, 2, 2}, {4, 2, 2, 4, 2, 2}, {2, 2, 4, 2, 2, 4}, {3, 3, 2, 4, 4}},
         square, square_bass, BassStyle::Pulse, kUnity * 2 / 5, true, false},
        {0xbe115004u, 70, 4, 65, kLydian, {0, 1, 4, 0},
         {{4, 4, 8}, {2, 2, 4, 4, 4}, {8, 8}, {4, 4, 4, 4}},
         bell, bell_bass, BassStyle::Held, kUnity * 3 / 5, false, true},
        {0x0a9a0005u, 112, 4, 52, kDorian, {0, 3, 0, 4, 5, 3, 1, 4},
         {{4, 2, 2, 4, 4}, {2, 2, 2, 2, 8}, {4, 4, 4, 4}, {6, 2, 6, 2}},
         organ, organ_bass, BassStyle::Walking, kUnity * 2 / 5, false, false},
    };
}

Style mixed_style() {
    const Timbre bell{{{1, 1, 100}, {276, 100, 50}, {540, 100, 25}}, 2, 500, 0, 300, true};
    const Timbre bass{{{1, 1, 100}, {2, 1, 20}}, 10, 300, kUnity / 2, 200, false};
    return {0x3141592u, 96, 4, 60, kMajor, {0, 4, 5, 3},
            {{4, 4, 4, 4}, {2, 2, 4, 8}},
            bell, bass, BassStyle::Held, kUnity * 2 / 5, false, true};
}

// ---------------------------------------------------------------------------
// Data sectors (ECMA-130 mode 1: sync, header, 2048 bytes, EDC, P/Q ECC)

struct EccTables {
    std::array<std::uint8_t, 256> f{};
    std::array<std::uint8_t, 256> b{};
    std::array<std::uint32_t, 256> edc{};
    EccTables() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            const std::uint32_t j = (i << 1) ^ ((i & 0x80) != 0 ? 0x11d : 0);
            f[i] = static_cast<std::uint8_t>(j);
            b[i ^ j] = static_cast<std::uint8_t>(i);
            std::uint32_t e = i;
            for (int k = 0; k < 8; ++k) e = (e >> 1) ^ ((e & 1) != 0 ? 0xd8018001u : 0);
            edc[i] = e;
        }
    }
};

const EccTables& ecc_tables() {
    static const EccTables tables;
    return tables;
}

// One RS product-code pass (P or Q) over the 2236 bytes from the header on.
void ecc_block(const std::uint8_t* src, std::uint32_t major_count, std::uint32_t minor_count,
               std::uint32_t major_mult, std::uint32_t minor_inc, std::uint8_t* dest) {
    const EccTables& t = ecc_tables();
    const std::uint32_t size = major_count * minor_count;
    for (std::uint32_t major = 0; major < major_count; ++major) {
        std::uint32_t index = (major >> 1) * major_mult + (major & 1);
        std::uint8_t a = 0;
        std::uint8_t b = 0;
        for (std::uint32_t minor = 0; minor < minor_count; ++minor) {
            const std::uint8_t v = src[index];
            index += minor_inc;
            if (index >= size) index -= size;
            a = t.f[a ^ v];
            b ^= v;
        }
        a = t.b[t.f[a] ^ b];
        dest[major] = a;
        dest[major + major_count] = static_cast<std::uint8_t>(a ^ b);
    }
}

std::uint8_t bcd(int value) {
    return static_cast<std::uint8_t>((value / 10) << 4 | (value % 10));
}

std::array<std::uint8_t, kBytesPerSector> data_sector(std::int32_t lba) {
    std::array<std::uint8_t, kBytesPerSector> s{};
    s[0] = 0x00;
    std::fill(s.begin() + 1, s.begin() + 11, 0xff);
    s[11] = 0x00;
    const std::int32_t address = lba + 150;  // the header carries absolute time
    s[12] = bcd(address / (60 * kFramesPerSecond));
    s[13] = bcd(address / kFramesPerSecond % 60);
    s[14] = bcd(address % kFramesPerSecond);
    s[15] = 0x01;

    char label[64];
    const int n = std::snprintf(label, sizeof label, "TOLVANE DEMO DATA SECTOR %06d", lba);
    for (std::size_t i = 0; i < 2048; ++i) {
        s[16 + i] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(lba) * 7 + i * 13) & 0xff);
    }
    std::memcpy(&s[16], label, static_cast<std::size_t>(n));

    std::uint32_t edc = 0;
    for (std::size_t i = 0; i < 2064; ++i) edc = (edc >> 8) ^ ecc_tables().edc[(edc ^ s[i]) & 0xff];
    for (std::size_t i = 0; i < 4; ++i) s[2064 + i] = static_cast<std::uint8_t>(edc >> (8 * i));
    // Bytes 2068..2075 stay zero.
    ecc_block(&s[12], 86, 24, 2, 86, &s[2076]);
    ecc_block(&s[12], 52, 43, 86, 88, &s[2248]);
    return s;
}

// ---------------------------------------------------------------------------
// Cue sheets

std::string in_quotes(std::string_view text) {
    return concat({"\"", text, "\""});
}

struct CueTrack {
    std::string_view mode;
    std::int32_t start;
    std::string_view title;
    std::string_view performer;
    std::int32_t pregap_start = -1;  // INDEX 00, when the track has one
    std::string_view isrc = {};
};

std::string cue_sheet(std::string_view title, std::string_view performer, const std::string& bin,
                      const std::vector<CueTrack>& tracks, std::string_view catalog = {}) {
    std::string cue;
    if (!catalog.empty()) cue += concat({"CATALOG ", catalog, "\n"});
    cue += concat({"TITLE ", in_quotes(title), "\n"});
    cue += concat({"PERFORMER ", in_quotes(performer), "\n"});
    cue += concat({"FILE ", in_quotes(bin), " BINARY\n"});
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        char header[32];
        std::snprintf(header, sizeof header, "  TRACK %02zu ", i + 1);
        cue += concat({header, tracks[i].mode, "\n"});
        cue += concat({"    TITLE ", in_quotes(tracks[i].title), "\n"});
        cue += concat({"    PERFORMER ", in_quotes(tracks[i].performer), "\n"});
        if (!tracks[i].isrc.empty()) cue += concat({"    ISRC ", tracks[i].isrc, "\n"});
        if (tracks[i].pregap_start >= 0) cue += concat({"    INDEX 00 ", msfText(tracks[i].pregap_start), "\n"});
        cue += concat({"    INDEX 01 ", msfText(tracks[i].start), "\n"});
    }
    return cue;
}

// ---------------------------------------------------------------------------
// CD-TEXT packs (as a drive reads them from the lead-in; Nero stores them so)

constexpr std::size_t kPackText = 12;

std::uint16_t pack_crc(const std::uint8_t* pack) {
    std::uint16_t crc = 0;  // CRC-16/CCITT over the first 16 bytes, sent inverted
    for (int i = 0; i < 16; ++i) {
        crc ^= static_cast<std::uint16_t>(pack[i] << 8);
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return static_cast<std::uint16_t>(~crc);
}

class CdTextPacks {
public:
    // One kind of text (0x80 titles, 0x81 performers): the disc's, then each
    // track's, every one ended by a NUL.
    void add(std::uint8_t type, const std::vector<std::string_view>& texts) {
        std::vector<std::pair<int, char>> chars;  // the text each character belongs to
        for (std::size_t t = 0; t < texts.size(); ++t) {
            for (char c : texts[t]) chars.emplace_back(static_cast<int>(t), c);
            chars.emplace_back(static_cast<int>(t), '\0');
        }
        for (std::size_t at = 0; at < chars.size(); at += kPackText) {
            const int track = chars[at].first;
            std::size_t before = 0;  // characters of that text in earlier packs
            while (before < at && chars[at - before - 1].first == track) ++before;
            std::array<std::uint8_t, kPackText> text{};
            for (std::size_t i = 0; i < kPackText && at + i < chars.size(); ++i)
                text[i] = static_cast<std::uint8_t>(chars[at + i].second);
            pack(type, static_cast<std::uint8_t>(track), static_cast<std::uint8_t>(std::min<std::size_t>(before, 15)), text);
            ++counts_[type - 0x80];
        }
    }

    // Ends the block with its three size packs: character set ISO 8859-1,
    // the track range, the count of packs of each kind, the last sequence
    // number and the language (English).
    std::vector<std::uint8_t> finish(int first_track, int last_track) {
        counts_[0x0f] = 3;
        std::array<std::uint8_t, 3 * kPackText> info{};
        info[0] = 0x00;
        info[1] = static_cast<std::uint8_t>(first_track);
        info[2] = static_cast<std::uint8_t>(last_track);
        for (std::size_t i = 0; i < counts_.size(); ++i) info[4 + i] = counts_[i];
        info[20] = static_cast<std::uint8_t>(sequence_ + 2);
        info[28] = 0x09;
        for (std::uint8_t i = 0; i < 3; ++i) {
            std::array<std::uint8_t, kPackText> text{};
            std::copy_n(info.begin() + i * kPackText, kPackText, text.begin());
            pack(0x8f, i, 0, text);
        }
        return std::move(bytes_);
    }

private:
    void pack(std::uint8_t type, std::uint8_t track, std::uint8_t char_pos, const std::array<std::uint8_t, kPackText>& text) {
        std::array<std::uint8_t, 18> p{};
        p[0] = type;
        p[1] = track;
        p[2] = static_cast<std::uint8_t>(sequence_++);
        p[3] = char_pos;  // block 0, single-byte characters
        std::copy(text.begin(), text.end(), p.begin() + 4);
        const std::uint16_t crc = pack_crc(p.data());
        p[16] = static_cast<std::uint8_t>(crc >> 8);
        p[17] = static_cast<std::uint8_t>(crc);
        bytes_.insert(bytes_.end(), p.begin(), p.end());
    }

    std::vector<std::uint8_t> bytes_;
    std::array<std::uint8_t, 16> counts_{};
    int sequence_ = 0;
};

// ---------------------------------------------------------------------------
// cdrdao TOC and Nero images of the demo disc

std::string toc_text(std::string_view title, std::string_view performer) {
    return concat({"  LANGUAGE 0 {\n    TITLE ", in_quotes(title), "\n    PERFORMER ", in_quotes(performer), "\n  }\n"});
}

// The audio file by its absolute path: libcdio 2.1 opens a relative one from
// the current directory rather than from the TOC's.
void write_demo_toc(const fs::path& dir, const std::string& bin_name) {
    const std::string bin_path = fs::absolute(dir / bin_name).string();
    // The language map on one line: libcdio reads no further on that line.
    std::string toc = concat({"CD_DA\n\nCATALOG ", in_quotes(kDemoCatalog), "\n\nCD_TEXT {\n  LANGUAGE_MAP { 0 : EN }\n"});
    toc += concat({toc_text(kDiscTitle, kDiscPerformer), "}\n"});
    for (std::size_t i = 0; i < kDemoTracks.size(); ++i) {
        toc += concat({"\nTRACK AUDIO\nISRC ", in_quotes(kDemoIsrcs[i]), "\nCD_TEXT {\n", toc_text(kDemoTracks[i].title, kDemoTracks[i].performer), "}\n"});
        toc += concat({"FILE ", in_quotes(bin_path), " ", msfText(demo_track_start(i)), " ", msfText(kDemoTracks[i].sectors), "\n"});
    }
    AtomicFile file(dir / kDemoTocName);
    file.write(toc);
    file.commit();
}

void put_be(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_chunk(std::vector<std::uint8_t>& out, std::string_view id, const std::vector<std::uint8_t>& body) {
    out.insert(out.end(), id.begin(), id.end());
    put_be(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
}

// A disc-at-once Nero image, version 2 (64-bit offsets): the sectors from the
// start of track 1's pregap on, then the chunks CUEX (cue points: the lead-in,
// index 0 and 1 of each track, the lead-out), DAOX (the byte range of each
// track), CDTX (the CD-TEXT packs) and END!, then the NER5 footer pointing at
// the first chunk.
void write_demo_nrg(const fs::path& dir, const std::vector<std::uint8_t>& audio) {
    constexpr std::int32_t kPregap = 2 * kFramesPerSecond;
    constexpr std::uint8_t kAudioControl = 0x01;  // ADR 1, two channels, no copy, no emphasis
    auto bcd = [](int n) { return static_cast<std::uint8_t>((n / 10) << 4 | (n % 10)); };

    std::vector<std::uint8_t> cuex;
    auto cue_point = [&](std::uint8_t track, std::uint8_t index, std::int32_t lsn) {
        cuex.insert(cuex.end(), {kAudioControl, track, index, 0});
        put_be(cuex, static_cast<std::uint32_t>(lsn), 4);
    };
    cue_point(0x00, 0x00, -kPregap);
    for (std::size_t i = 0; i < kDemoTracks.size(); ++i) {
        const std::int32_t start = demo_track_start(i);
        cue_point(bcd(kDemoTracks[i].number), 0x00, i == 0 ? -kPregap : start);
        cue_point(bcd(kDemoTracks[i].number), 0x01, start);
    }
    cue_point(0xaa, 0x01, kDemoTotalSectors);

    std::vector<std::uint8_t> daox;
    const std::size_t daox_size = 22 + 42 * kDemoTracks.size();
    put_be(daox, daox_size, 4);
    daox.insert(daox.end(), kDemoCatalog.begin(), kDemoCatalog.end());  // the UPC, 13 digits and a NUL
    daox.push_back(0);
    put_be(daox, 0x0000, 2);         // TOC type: audio
    daox.push_back(1);
    daox.push_back(static_cast<std::uint8_t>(kDemoTracks.size()));
    for (std::size_t i = 0; i < kDemoTracks.size(); ++i) {
        const std::uint64_t index1 = static_cast<std::uint64_t>(kPregap + demo_track_start(i)) * kBytesPerSector;
        daox.insert(daox.end(), kDemoIsrcs[i].begin(), kDemoIsrcs[i].end());
        put_be(daox, kBytesPerSector, 2);
        // The mode, audio, in the byte most readers take it from, and again
        // two bytes on, where libcdio takes it from.
        daox.insert(daox.end(), {0x07, 0x00, 0x07, 0x01});
        put_be(daox, i == 0 ? 0 : index1, 8);
        put_be(daox, index1, 8);
        put_be(daox, index1 + static_cast<std::uint64_t>(kDemoTracks[i].sectors) * kBytesPerSector, 8);
    }

    CdTextPacks text;
    std::vector<std::string_view> titles{kDiscTitle};
    std::vector<std::string_view> performers{kDiscPerformer};
    for (const Track& t : kDemoTracks) {
        titles.push_back(t.title);
        performers.push_back(t.performer);
    }
    text.add(0x80, titles);
    text.add(0x81, performers);
    const std::vector<std::uint8_t> cdtx = text.finish(1, static_cast<int>(kDemoTracks.size()));

    std::vector<std::uint8_t> chunks;
    put_chunk(chunks, "CUEX", cuex);
    put_chunk(chunks, "DAOX", daox);
    put_chunk(chunks, "CDTX", cdtx);
    put_chunk(chunks, "END!", {});

    AtomicFile nrg(dir / kDemoNrgName);
    nrg.write(std::vector<std::uint8_t>(static_cast<std::size_t>(kPregap) * kBytesPerSector, 0));
    nrg.write(audio);
    nrg.write(chunks);
    std::vector<std::uint8_t> footer{'N', 'E', 'R', '5'};
    put_be(footer, static_cast<std::uint64_t>(kPregap) * kBytesPerSector + audio.size(), 8);
    nrg.write(footer);
    nrg.commit();
}

// ---------------------------------------------------------------------------

void write_demo(const fs::path& dir) {
    const std::vector<Style> styles = demo_styles();
    const std::string bin_name = std::string(kDemoBase) + ".bin";
    std::vector<std::uint8_t> audio;
    for (std::size_t i = 0; i < kDemoTracks.size(); ++i) {
        const std::vector<std::uint8_t> tune = render_tune(styles[i], kDemoTracks[i].sectors);
        audio.insert(audio.end(), tune.begin(), tune.end());
    }
    {
        AtomicFile bin(dir / bin_name);
        bin.write(audio);
        bin.commit();
    }
    write_demo_toc(dir, bin_name);
    write_demo_nrg(dir, audio);
    {
        AtomicFile txt(dir / (std::string(kDemoBase) + ".txt"));
        for (const Track& t : kDemoTracks) txt.write(concat({std::to_string(t.number), " ", std::to_string(t.sectors), "\n"}));
        txt.commit();
    }
    std::vector<CueTrack> tracks;
    for (std::size_t i = 0; i < kDemoTracks.size(); ++i) {
        tracks.push_back({"AUDIO", demo_track_start(i), kDemoTracks[i].title, kDemoTracks[i].performer, -1, kDemoIsrcs[i]});
    }
    AtomicFile cue(dir / (std::string(kDemoBase) + ".cue"));
    cue.write(cue_sheet(kDiscTitle, kDiscPerformer, bin_name, tracks, kDemoCatalog));
    cue.commit();
}

void write_mixed(const fs::path& dir) {
    const std::string bin_name = std::string(kMixedBase) + ".bin";
    {
        AtomicFile bin(dir / bin_name);
        bin.write(render_tune(mixed_style(), kMixedAudioSectors));
        for (std::int32_t i = 0; i < kMixedDataSectors; ++i) {
            bin.write(data_sector(kMixedAudioSectors + i));
        }
        bin.commit();
    }
    AtomicFile cue(dir / (std::string(kMixedBase) + ".cue"));
    cue.write(cue_sheet(kMixedTitle, kMixedPerformer, bin_name,
                        {{"AUDIO", 0, kMixedAudioTitle, kMixedPerformer},
                         {"MODE1/2352", kMixedAudioSectors, kMixedDataTitle, kMixedPerformer}}));
    cue.commit();
}

void write_hidden(const fs::path& dir) {
    const std::string bin_name = std::string(kHiddenBase) + ".bin";
    Frame sectors = kHiddenSectors;
    for (const Track& t : kHiddenTracks) sectors += t.sectors;
    {
        AtomicFile bin(dir / bin_name);
        bin.write(render_tune(demo_styles()[3], sectors));
        bin.commit();
    }
    std::vector<CueTrack> tracks;
    Frame start = kHiddenSectors;
    for (const Track& t : kHiddenTracks) {
        tracks.push_back({"AUDIO", start, t.title, t.performer, t.number == 1 ? 0 : -1});
        start += t.sectors;
    }
    AtomicFile cue(dir / (std::string(kHiddenBase) + ".cue"));
    cue.write(cue_sheet(kHiddenTitle, kDiscPerformer, bin_name, tracks));
    cue.commit();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argc > 0 ? argv[0] : "make-demo-disc");
        return 2;
    }
    const fs::path dir = argv[1];
    try {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) throw IoError(concat({"cannot create directory ", dir.string(), ": ", ec.message()}));
        write_demo(dir);
        write_mixed(dir);
        write_hidden(dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-demo-disc: %s\n", e.what());
        return 1;
    }
    return 0;
}
