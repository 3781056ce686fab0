// SPDX-License-Identifier: GPL-3.0-or-later
// Media for the end-to-end tests: an MP3 made from a generated signal, and the sound the
// player wrote compared with the reference decode of one from a position on.
//   e2e_media encode OUT.mp3 SECONDS
//   e2e_media compare WRITTEN.raw IN.mp3 MS   (prints "written N expected M" and where they
//                                              differ; exit status 0 when the same)
//   e2e_media info IN.mp3                     (prints "rate R frames F")
//   e2e_media runs WRITTEN.raw IN.mp3 MS...   (splits what was written into the runs of the
//       reference it follows, the first from the first MS, each later one from the next: prints
//       "FROM FRAMES" per run, FROM the start frame, then "left N", the frames after the last)
//   e2e_media gains RECORDED.raw IN.mp3       (the gain of a recording of the whole file against
//       the reference, both from their first sound, per 10 ms: prints "FRAME GAIN" per window,
//       FRAME the reference's first in it; the least-squares gain, 0 for silence)
//   e2e_media segments OUT.mp3 SECONDS        (numbered segments, SegmentSignal.h)
//   e2e_media heard RECORDED.raw              (the segment heard per window: "FRAME SEGMENT")
//   e2e_media silences RECORDED.raw MS        (the silences of at least MS: "FROM FRAMES")

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SegmentSignal.h"
#include "TestMedia.h"
#include "TestSound.h"

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "encode") == 0) {
        mcitest::TMp3Format format;
        format.Seconds = std::atof(argv[3]);
        mcitest::WriteFile(argv[2], mcitest::EncodeMp3(format));
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "compare") == 0) {
        const mcitest::TPcm pcm = mcitest::DecodeReference(argv[3]);
        const long long frame = (std::atoll(argv[4]) * pcm.Rate + 500) / 1000;
        const auto written = mcitest::WrittenSound(argv[2], pcm.Channels);
        const auto expected = mcitest::ReferenceFrom(pcm, frame);
        const std::string difference = mcitest::SoundDifference(written, expected);
        std::printf("written %zu expected %zu\n%s\n", written.size(), expected.size(), difference.c_str());
        return difference.empty() ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "info") == 0) {
        const mcitest::TPcm pcm = mcitest::DecodeReference(argv[2]);
        std::printf("rate %ld frames %lld\n", pcm.Rate, static_cast<long long>(pcm.Frames()));
        return 0;
    }
    if (argc >= 5 && std::strcmp(argv[1], "runs") == 0) {
        const mcitest::TPcm pcm = mcitest::DecodeReference(argv[3]);
        const auto written = mcitest::WrittenSound(argv[2], pcm.Channels);
        const std::size_t channels = std::size_t(pcm.Channels);
        std::size_t at = 0;
        for (int i = 4; i < argc; ++i) {
            const long long frame = (std::atoll(argv[i]) * pcm.Rate + 500) / 1000;
            const auto expected = mcitest::ReferenceFrom(pcm, frame);
            const auto [w, e] = std::mismatch(written.begin() + long(at), written.end(), expected.begin(), expected.end());
            const std::size_t frames = std::size_t(w - (written.begin() + long(at))) / channels;
            std::printf("%lld %zu\n", frame, frames);
            at += frames * channels;
        }
        std::printf("left %zu\n", (written.size() - at) / channels);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "gains") == 0) {
        const mcitest::TPcm pcm = mcitest::DecodeReference(argv[3]);
        const std::vector<uint8_t> bytes = mcitest::ReadFile(argv[2]);
        const auto* recorded = reinterpret_cast<const int16_t*>(bytes.data());
        const std::size_t count = bytes.size() / 2;
        const std::size_t channels = std::size_t(pcm.Channels);
        const auto firstSound = [&](const int16_t* samples, std::size_t size) {
            const std::size_t at = std::size_t(std::find_if(samples, samples + size, [](int16_t v) { return v != 0; }) - samples);
            return at / channels * channels;
        };
        const std::size_t from = firstSound(recorded, count);
        const std::size_t reference = firstSound(pcm.Samples.data(), pcm.Samples.size());
        const std::size_t window = std::size_t(pcm.Rate / 100) * channels;
        for (std::size_t i = 0; reference + i + window <= pcm.Samples.size() && from + i + window <= count; i += window) {
            double both = 0, alone = 0;
            for (std::size_t k = i; k < i + window; ++k) {
                both += double(recorded[from + k]) * pcm.Samples[reference + k];
                alone += double(pcm.Samples[reference + k]) * pcm.Samples[reference + k];
            }
            std::printf("%zu %.6f\n", (reference + i) / channels, alone > 0 ? both / alone : 0.0);
        }
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "segments") == 0) {
        mcitest::TMp3Format format;
        format.Rate = int(e2etest::kSegmentRate);
        const int segments = int(std::atof(argv[3]) * 1000 / e2etest::kSegmentMs);
        mcitest::WriteFile(argv[2], mcitest::EncodeMp3(format, e2etest::SegmentSignal(format.Channels, segments)));
        return 0;
    }
    if ((argc == 3 && std::strcmp(argv[1], "heard") == 0) || (argc == 4 && std::strcmp(argv[1], "silences") == 0)) {
        const std::vector<uint8_t> bytes = mcitest::ReadFile(argv[2]);
        const auto* recorded = reinterpret_cast<const int16_t*>(bytes.data());
        const std::size_t frames = bytes.size() / 4;  // a stereo recording
        if (argc == 3) {
            for (const e2etest::THeard& h : e2etest::SegmentsHeard(recorded, frames, 2))
                std::printf("%lld %d\n", static_cast<long long>(h.Frame), h.Segment);
        } else {
            const int64_t shortest = std::atoll(argv[3]) * e2etest::kSegmentRate / 1000;
            for (const e2etest::TSilence& s : e2etest::Silences(recorded, frames, 2, shortest))
                std::printf("%lld %lld\n", static_cast<long long>(s.Frame), static_cast<long long>(s.Frames));
        }
        return 0;
    }
    std::fprintf(stderr, "usage: e2e_media encode OUT.mp3 SECONDS | compare WRITTEN.raw IN.mp3 MS | info IN.mp3 | "
                         "runs WRITTEN.raw IN.mp3 MS... | gains RECORDED.raw IN.mp3 | segments OUT.mp3 SECONDS | "
                         "heard RECORDED.raw | silences RECORDED.raw MS\n");
    return 2;
}
