// SPDX-License-Identifier: GPL-3.0-or-later
// CPU to stretch one minute of a spoken book, per library and speed: stretch_bench SPEECH.wav
// [benchmark flags]. A wall minute at speed s is s minutes of the book, so CPU per wall minute
// is s times the time reported per book minute.

#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "Stretchers.h"
#include "Wav.h"

namespace {

TWav Minute;

void Stretch(benchmark::State& state, const TStretcherKind* kind, double speed)
{
    for (auto _ : state) {
        const auto stretcher = kind->Make(Minute.Rate, Minute.Channels, speed);
        benchmark::DoNotOptimize(StretchAll(*stretcher, Minute.Samples, Minute.Channels));
    }
    state.counters["cpu_s_per_wall_min"] =
        benchmark::Counter(1.0 / speed, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: stretch_bench SPEECH.wav [benchmark flags]\n");
        return 2;
    }
    const TWav speech = ReadWav(argv[1]);
    // One minute of the book, the speech repeated as needed.
    const std::size_t minute = std::size_t(60 * speech.Rate * speech.Channels);
    Minute = {speech.Rate, speech.Channels, {}};
    while (Minute.Samples.size() < minute)
        Minute.Samples.insert(Minute.Samples.end(), speech.Samples.begin(), speech.Samples.end());
    Minute.Samples.resize(minute);
    for (const TStretcherKind& kind : StretcherKinds())
        for (const double speed : {1.5, 2.0, 3.0})
            benchmark::RegisterBenchmark((kind.Name + "/" + std::to_string(speed).substr(0, 3)).c_str(), Stretch,
                                         &kind, speed)
                ->Unit(benchmark::kMillisecond);
    argv[1] = argv[0];
    --argc;
    ++argv;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
