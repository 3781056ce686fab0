// SPDX-License-Identifier: GPL-3.0-or-later
// bench_media make PATH MINUTES vbr|KBPS: writes an MP3 of a generated minute repeated MINUTES times.
// bench_media ref PATH SAMPLE FRAMES: writes FRAMES stereo frames of PATH from SAMPLE on to stdout as
// signed 16-bit PCM, decoded by libmpg123 from the file's start, so no seek can shift them.

#include <mpg123.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestMedia.h"

namespace {

int Make(const char* path, int minutes, const std::string& bitrate)
{
    mcitest::TMp3Format format{44100, 2, 60.0, bitrate == "vbr", true};
    if (!format.Vbr)
        format.Kbps = std::atoi(bitrate.c_str());
    mcitest::WriteRepeatedMp3(path, format, minutes);
    return 0;
}

struct TMpg123Deleter {
    void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};

int Reference(const char* path, long long from, long long frames)
{
    mpg123_init();
    std::unique_ptr<mpg123_handle, TMpg123Deleter> handle(mpg123_new(nullptr, nullptr));
    mpg123_param(handle.get(), MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
    mpg123_format_none(handle.get());
    mpg123_format(handle.get(), 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(handle.get(), path) != MPG123_OK) {
        std::fprintf(stderr, "bench_media: %s\n", mpg123_strerror(handle.get()));
        return 1;
    }
    constexpr long long kFrameBytes = 4;
    std::vector<unsigned char> chunk(1 << 20);
    long long at = 0;  // frames decoded so far
    long long left = frames;
    while (left > 0) {
        size_t done = 0;
        const int result = mpg123_read(handle.get(), chunk.data(), chunk.size(), &done);
        const long long got = (long long)done / kFrameBytes;
        const long long skip = std::min(got, std::max(0LL, from - at));
        const long long keep = std::min(got - skip, left);
        std::fwrite(chunk.data() + skip * kFrameBytes, kFrameBytes, size_t(keep), stdout);
        at += got;
        left -= keep;
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            break;
    }
    return left == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "make") == 0)
        return Make(argv[2], std::atoi(argv[3]), argv[4]);
    if (argc == 5 && std::strcmp(argv[1], "ref") == 0)
        return Reference(argv[2], std::atoll(argv[3]), std::atoll(argv[4]));
    std::fprintf(stderr, "usage: bench_media make PATH MINUTES vbr|KBPS | ref PATH SAMPLE FRAMES\n");
    return 2;
}
