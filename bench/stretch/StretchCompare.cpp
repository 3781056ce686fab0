// SPDX-License-Identifier: GPL-3.0-or-later
// How each time-stretch library treats what a book player feeds it: stretch_compare SPEECH.wav
// OUTDIR. For each library and speed: the book time it holds inside (its delay, while fed as a
// decoder feeds it), the pitch a 220 Hz tone comes out at, and the pace (output length against
// input length / speed); the tone and the speech stretched to 2x and 3x are written to OUTDIR for
// sonograms (bench/stretch/sonograms).

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "Stretchers.h"
#include "Wav.h"

namespace {

// The strongest frequency between lo and hi Hz in the left channel, to 0.05 Hz (Goertzel).
double PeakHz(const std::vector<int16_t>& samples, int channels, int rate, double lo, double hi)
{
    const std::size_t frames = samples.size() / channels;
    // The middle second: away from a start or end transient.
    const std::size_t from = frames / 2 - std::size_t(rate) / 2;
    double best = 0;
    double bestPower = -1;
    for (double hz = lo; hz <= hi; hz += 0.05) {
        const double w = 2 * std::numbers::pi * hz / rate;
        const double k = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (std::size_t i = from; i < from + std::size_t(rate); ++i) {
            const double s0 = samples[i * channels] + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = hz;
        }
    }
    return best;
}

// Book time, in ms, fed in but not yet given out, after a few seconds fed in decoder-sized blocks.
double HeldMs(const TStretcherKind& kind, const TWav& input, double speed)
{
    const auto stretcher = kind.Make(input.Rate, input.Channels, speed);
    const int block = 4096;
    std::vector<int16_t> out(std::size_t(block) * 4 * input.Channels);
    long fed = 0;
    long given = 0;
    const long frames = std::min<long>(long(input.Samples.size() / input.Channels), 5L * input.Rate);
    for (long at = 0; at + block <= frames; at += block) {
        stretcher->Put(input.Samples.data() + at * input.Channels, block);
        fed += block;
        while (const int got = stretcher->Take(out.data(), block * 4))
            given += got;
    }
    return (double(fed) - double(given) * speed) * 1000.0 / input.Rate;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: stretch_compare SPEECH.wav OUTDIR\n");
        return 2;
    }
    const TWav speech = ReadWav(argv[1]);
    const std::string outDir = argv[2];
    TWav tone{speech.Rate, speech.Channels, {}};
    for (int i = 0; i < 6 * tone.Rate; ++i)
        for (int c = 0; c < tone.Channels; ++c)
            tone.Samples.push_back(int16_t(12000 * std::sin(2 * std::numbers::pi * 220.0 * i / tone.Rate)));

    std::printf("%-14s %5s %9s %9s %8s\n", "library", "speed", "held ms", "tone Hz", "pace");
    for (const TStretcherKind& kind : StretcherKinds()) {
        for (const double speed : {0.5, 1.5, 2.0, 3.0}) {
            const auto stretcher = kind.Make(tone.Rate, tone.Channels, speed);
            const std::vector<int16_t> out = StretchAll(*stretcher, tone.Samples, tone.Channels);
            const double pace = double(out.size()) / (double(tone.Samples.size()) / speed);
            std::printf("%-14s %5.2f %9.1f %9.2f %8.4f\n", kind.Name.c_str(), speed, HeldMs(kind, speech, speed),
                        PeakHz(out, tone.Channels, tone.Rate, 200, 240), pace);
            if (speed >= 2.0) {
                const std::string suffix = kind.Name + "-" + std::to_string(int(speed)) + "x.wav";
                WriteWav(outDir + "/tone-" + suffix, {tone.Rate, tone.Channels, out});
                const auto talker = kind.Make(speech.Rate, speech.Channels, speed);
                const TWav stretched{speech.Rate, speech.Channels, StretchAll(*talker, speech.Samples, speech.Channels)};
                WriteWav(outDir + "/speech-" + suffix, stretched);
            }
        }
    }
}
