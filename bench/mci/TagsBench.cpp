// SPDX-License-Identifier: GPL-3.0-or-later
// What tags cost at an open: playback's own open of a file with a 10 MB cover (it skips the tag
// unparsed) against the same audio untagged, the tag reader's pass over it, with 500 chapters the
// second pass that reads them, and the cover cache's hash and write. Files are made once under
// /tmp/mci-bench.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "CoverCache.h"
#include "Mci.h"
#include "TMediaFile.h"
#include "TMpegDecoder.h"
#include "Tags.h"
#include "TestMedia.h"

namespace {

namespace fs = std::filesystem;
const fs::path kFolder = "/tmp/mci-bench";

std::vector<uint8_t> Cover(std::size_t size)
{
    return mcitest::Picture({0xFF, 0xD8, 0xFF, 0xE0}, size, 1);
}

// Ten seconds of stereo, with or without an ID3v2.4 tag holding a title, a cover of coverBytes
// and chapters titled CHAP frames (none, for a tag: the cover alone).
fs::path File(const char* name, std::size_t coverBytes, int chapters = 0)
{
    const fs::path path = kFolder / name;
    if (!fs::exists(path)) {
        fs::create_directories(kFolder);
        std::vector<uint8_t> bytes;
        if (coverBytes > 0) {
            std::vector<uint8_t> picture = {0};
            for (const char c : std::string("image/jpeg"))
                picture.push_back(uint8_t(c));
            picture.insert(picture.end(), {0, 3, 0});
            const std::vector<uint8_t> cover = Cover(coverBytes);
            picture.insert(picture.end(), cover.begin(), cover.end());
            mcitest::TId3v2Frames frames = {{"TIT2", {0, 'T', 'a', 'l', 'k'}}, {"APIC", picture}};
            for (int i = 0; i < chapters; ++i) {
                const std::string title = "Chapter " + std::to_string(i + 1);
                std::vector<uint8_t> text = {3};
                text.insert(text.end(), title.begin(), title.end());
                frames.emplace_back("CHAP", mcitest::Id3v2Chapter(4, std::to_string(i), uint32_t(i) * 20,
                                                                  uint32_t(i + 1) * 20, {{"TIT2", text}}));
            }
            bytes = mcitest::Id3v2Tag(4, frames);
        }
        const std::vector<uint8_t> audio = mcitest::EncodeMp3({44100, 2, 10.0});
        bytes.insert(bytes.end(), audio.begin(), audio.end());
        mcitest::WriteFile(path, bytes);
    }
    return path;
}

void DecoderOpen(benchmark::State& state, const char* name, std::size_t coverBytes)
{
    const fs::path path = File(name, coverBytes);
    for (auto _ : state) {
        mci::TMediaFile file;
        if (file.Open(path) != mci::meNone)
            return state.SkipWithError("cannot open");
        mci::TMpegDecoder decoder(file.Fd());
        if (decoder.Open() != mci::meNone)
            return state.SkipWithError("cannot decode");
    }
}
BENCHMARK_CAPTURE(DecoderOpen, untagged, "tags-none.mp3", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecoderOpen, cover_10mb, "tags-cover-10mb.mp3", 10 << 20)->Unit(benchmark::kMillisecond);

void ReadTags(benchmark::State& state, const char* name, std::size_t coverBytes, int chapters)
{
    const fs::path path = File(name, coverBytes, chapters);
    for (auto _ : state) {
        const mci::TTags tags = mci::ReadTags(path);
        if (tags.Cover.size() != coverBytes || tags.Chapters.size() != std::size_t(chapters))
            return state.SkipWithError("cover or chapters not read");
    }
}
BENCHMARK_CAPTURE(ReadTags, untagged, "tags-none.mp3", 0, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadTags, cover_10mb, "tags-cover-10mb.mp3", 10 << 20, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadTags, chapters_500, "tags-chapters-500.mp3", 1000, 500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadTags, chapters_500_cover_10mb, "tags-chapters-500-cover-10mb.mp3", 10 << 20, 500)
    ->Unit(benchmark::kMillisecond);

// The first open of a book's file: hash, temporary file, rename, prune.
void CacheCoverNew(benchmark::State& state)
{
    const std::vector<uint8_t> cover = Cover(10 << 20);
    const std::string folder = (kFolder / "covers").string() + "/";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(folder);
        fs::create_directories(folder);
        state.ResumeTiming();
        if (CacheCover(folder, cover, "image/jpeg").empty())
            return state.SkipWithError("not written");
    }
    fs::remove_all(folder);
}
BENCHMARK(CacheCoverNew)->Unit(benchmark::kMillisecond);

// Every later open of a file with that cover: the hash and a touch.
void CacheCoverAgain(benchmark::State& state)
{
    const std::vector<uint8_t> cover = Cover(10 << 20);
    const std::string folder = (kFolder / "covers").string() + "/";
    CacheCover(folder, cover, "image/jpeg");
    for (auto _ : state)
        if (CacheCover(folder, cover, "image/jpeg").empty())
            return state.SkipWithError("not found");
    fs::remove_all(folder);
}
BENCHMARK(CacheCoverAgain)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
