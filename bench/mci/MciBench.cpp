// SPDX-License-Identifier: GPL-3.0-or-later
// Decode throughput and the cost of a sample-exact resume near the end of a long file. The long
// files are made once under /tmp/mci-bench (several hundred MB) and reused.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "Mci.h"
#include "TMediaFile.h"
#include "TMpegDecoder.h"
#include "TestMedia.h"

namespace {

const std::filesystem::path kFolder = "/tmp/mci-bench";
constexpr int64_t kResumeSeconds = 9 * 3600 + 59 * 60;

// A minute of stereo VBR, repeated.
std::filesystem::path LongFile(const char* name, int minutes, bool xing)
{
    const std::filesystem::path path = kFolder / name;
    if (!std::filesystem::exists(path)) {
        std::filesystem::create_directories(kFolder);
        mcitest::WriteRepeatedMp3(path, {44100, 2, 60.0, true, xing}, minutes);
    }
    return path;
}

// A decoder standing at the start of path, or null.
std::unique_ptr<mci::TMpegDecoder> OpenDecoder(const std::filesystem::path& path, mci::TMediaFile& file)
{
    if (file.Open(path) != mci::meNone)
        return nullptr;
    auto decoder = std::make_unique<mci::TMpegDecoder>(file.Fd());
    return decoder->Open() == mci::meNone ? std::move(decoder) : nullptr;
}

void BM_DecodeHour(benchmark::State& state)
{
    const auto path = LongFile("hour.mp3", 60, true);
    int64_t samples = 0;
    long rate = 1;
    for (auto _ : state) {
        mci::TMediaFile file;
        const auto decoder = OpenDecoder(path, file);
        if (!decoder)
            return state.SkipWithError("cannot open");
        rate = decoder->Rate();
        static uint8_t chunk[16384];
        std::size_t done = 0;
        samples = 0;
        while (decoder->Read(chunk, sizeof chunk, done) == mci::TMpegDecoder::rrData)
            samples += int64_t(done / decoder->FrameBytes());
    }
    state.counters["audio_s"] = double(samples) / double(rate);
    state.counters["x_realtime"] =
        benchmark::Counter(double(samples) / double(rate) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// What a resume at 9 h 59 min costs from a fresh open: the scan for the exact length where the
// file has no frame count, the seek, and decoding the first chunk.
void ResumeNearEnd(benchmark::State& state, const char* name, bool xing)
{
    const auto path = LongFile(name, 600, xing);
    for (auto _ : state) {
        mci::TMediaFile file;
        const auto decoder = OpenDecoder(path, file);
        if (!decoder)
            return state.SkipWithError("cannot open");
        if (!decoder->LengthExact() && decoder->Scan() != mci::meNone)
            return state.SkipWithError("cannot scan");
        if (decoder->Seek(kResumeSeconds * decoder->Rate()) != mci::meNone)
            return state.SkipWithError("cannot seek");
        uint8_t chunk[4096];
        std::size_t done = 0;
        if (decoder->Read(chunk, sizeof chunk, done) != mci::TMpegDecoder::rrData ||
            decoder->Tell() != kResumeSeconds * decoder->Rate() + int64_t(done / decoder->FrameBytes()))
            return state.SkipWithError("did not land on the sample");
        state.counters["length_h"] = double(decoder->Length()) / double(decoder->Rate()) / 3600.0;
    }
}
BENCHMARK_CAPTURE(ResumeNearEnd, xing, "ten-hours-xing.mp3", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ResumeNearEnd, no_xing, "ten-hours-no-xing.mp3", false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The whole device: open, exact length, play from 9 h 59 min, until the position moves (SDL's
// dummy driver takes frames in real time, a buffer at a time). Closing is not timed.
void DeviceResume(benchmark::State& state, const char* name, bool xing)
{
    const auto path = LongFile(name, 600, xing);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (auto _ : state) {
        std::unique_ptr<mci::TMciDevice> device;
        int64_t length = 0, at = 0, from = 0;
        if (mci::Open(path, device) != mci::meNone || device->Length(length) != mci::meNone ||
            device->Play(from = int64_t(kResumeSeconds) * device->Rate()) != mci::meNone)
            return state.SkipWithError("cannot play");
        while (device->Position(at) == mci::meNone && at <= from)
            usleep(200);
        state.PauseTiming();
        device.reset();
        // SDL's output finishes closing on a thread of its own (SDL 2 sleeps two buffers' time
        // there); the next open would wait for it.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(DeviceResume, xing, "ten-hours-xing.mp3", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DeviceResume, no_xing, "ten-hours-no-xing.mp3", false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
