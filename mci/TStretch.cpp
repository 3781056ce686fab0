// SPDX-License-Identifier: GPL-3.0-or-later
#include "TStretch.h"

#include <cstring>
#include <new>

#include <sonic.h>

namespace mci {

// Feeds 16-bit frames to a Sonic stream and collects whatever it has ready. Put and Finish both
// end in Take, which refills the one FOut, so the reference they return shows that result only
// until the next call.
TStretch::TStretch(long rate, int channels, double speed)
    : FStream(sonicCreateStream(static_cast<int>(rate), channels)), FChannels(channels)
{
    if (!FStream)
        throw std::bad_alloc();
    sonicSetSpeed(FStream, static_cast<float>(speed));
}

TStretch::~TStretch()
{
    sonicDestroyStream(FStream);
}

const std::vector<int16_t>& TStretch::Put(const uint8_t* data, std::size_t bytes)
{
    FIn.resize(bytes / sizeof(short));
    std::memcpy(FIn.data(), data, FIn.size() * sizeof(short));
    // Sonic counts frames, not samples: 4096 bytes of stereo are 2048 shorts, so 1024 frames.
    sonicWriteShortToStream(FStream, FIn.data(), static_cast<int>(FIn.size()) / FChannels);
    return Take();
}

const std::vector<int16_t>& TStretch::Finish()
{
    sonicFlushStream(FStream);
    return Take();
}

const std::vector<int16_t>& TStretch::Take()
{
    const int frames = sonicSamplesAvailable(FStream);
    // Sized for the frames on offer, then cut to those read; with none ready the result is empty.
    FOut.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(FChannels));
    const int got = frames > 0 ? sonicReadShortFromStream(FStream, FOut.data(), frames) : 0;
    FOut.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(FChannels));
    return FOut;
}

} // namespace mci
