// Media for the end-to-end tests: an MP3 made from a generated signal, and the sound the
// player wrote compared with the reference decode of one from a position on.
//   e2e_media encode OUT.mp3 SECONDS
//   e2e_media compare WRITTEN.raw IN.mp3 MS   (prints "written N expected M" and where they
//                                              differ; exit status 0 when the same)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
    std::fprintf(stderr, "usage: e2e_media encode OUT.mp3 SECONDS | compare WRITTEN.raw IN.mp3 MS\n");
    return 2;
}
