// SPDX-License-Identifier: GPL-3.0-or-later
// What one resume point costs the player that writes it every 15 s while playing: the same file
// saved again (the point rewritten, the last file unchanged), and two files in turn (the last
// file rewritten too). Each save waits for fsync, so the wall time is the disk's; the CPU time
// is what playing pays. The folder is on the disk the state folder would be on (/var/tmp, not a
// tmpfs), or BENCH_DIR.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "ResumeStore.h"

namespace {

class TBenchFolder {
public:
    TBenchFolder()
    {
        const char* base = std::getenv("BENCH_DIR");
        std::string pattern = std::string(base && *base ? base : "/var/tmp") + "/resume-bench-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed in " + pattern);
        FPath = pattern;
    }
    TBenchFolder(const TBenchFolder&) = delete;
    TBenchFolder& operator=(const TBenchFolder&) = delete;
    ~TBenchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    String Places() const { return FPath.string() + "/places/"; }

private:
    std::filesystem::path FPath;
};

void BM_SaveWhilePlaying(benchmark::State& state)
{
    const TBenchFolder folder;
    TResumeStore store(folder.Places(), std::cerr);
    const String book = "/home/listener/Audiobooks/A Long Book/Chapter 07.mp3";
    int position = 0;
    for (auto _ : state)
        store.Save(book, position = (position + 15000) % (10 * 3600 * 1000));  // within a 10-hour book
}

void BM_SaveTwoFilesInTurn(benchmark::State& state)
{
    const TBenchFolder folder;
    TResumeStore store(folder.Places(), std::cerr);
    const String books[] = {"/home/listener/Audiobooks/one.mp3", "/home/listener/Audiobooks/two.mp3"};
    int position = 0;
    for (auto _ : state) {
        store.Save(books[position % 2], position);
        ++position;
    }
}

} // namespace

BENCHMARK(BM_SaveWhilePlaying)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SaveTwoFilesInTurn)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
