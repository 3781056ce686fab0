// Media for the end-to-end tests: an MP3 made from a generated signal, and the
// reference decode of one as raw 16-bit samples.
//   e2e_media encode OUT.mp3 SECONDS
//   e2e_media decode IN.mp3 OUT.raw   (prints rate and channels)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TestMedia.h"

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "encode") == 0) {
        mcitest::TMp3Format format;
        format.Seconds = std::atof(argv[3]);
        mcitest::WriteFile(argv[2], mcitest::EncodeMp3(format));
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "decode") == 0) {
        const mcitest::TPcm pcm = mcitest::DecodeReference(argv[2]);
        const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.Samples.data());
        mcitest::WriteFile(argv[3], {bytes, bytes + pcm.Samples.size() * sizeof(int16_t)});
        std::printf("%ld %d\n", pcm.Rate, pcm.Channels);
        return 0;
    }
    std::fprintf(stderr, "usage: e2e_media encode OUT.mp3 SECONDS | decode IN.mp3 OUT.raw\n");
    return 2;
}
