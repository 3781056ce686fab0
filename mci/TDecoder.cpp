// SPDX-License-Identifier: GPL-3.0-or-later
#include "TDecoder.h"

#include <algorithm>

namespace mci {

// Probes and skips by calling the subclass's own Read and discarding the samples.
bool TDecoder::DecodesSome()
{
    uint8_t probe[8192];
    std::size_t done = 0;
    return Read(probe, sizeof probe, done) == rrData && done > 0;
}

void TDecoder::DropUntil(int64_t frame)
{
    uint8_t discard[16384];
    while (Tell() < frame) {
        // Capped so the last Read stops at frame: 100 stereo frames left ask for 400 bytes.
        const auto wanted = std::min<int64_t>((frame - Tell()) * int64_t(FrameBytes()), sizeof discard);
        std::size_t done = 0;
        if (Read(discard, std::size_t(wanted), done) != rrData)
            return;
    }
}

} // namespace mci
