// SPDX-License-Identifier: GPL-3.0-or-later
#include "TPcmBlock.h"

#include <algorithm>
#include <cstring>

namespace mci {

// Hands a block out piecemeal: Refill empties the vector but keeps its capacity, then Skip and
// Take move FAt, which counts samples, not frames.
std::vector<int16_t>& TPcmBlock::Refill()
{
    FSamples.clear();
    FAt = 0;
    return FSamples;
}

void TPcmBlock::Skip(int64_t frames, int channels)
{
    FAt += std::min(std::size_t(frames) * std::size_t(channels), FSamples.size() - FAt);
}

int64_t TPcmBlock::Take(uint8_t* out, std::size_t size, int channels, int64_t most)
{
    const auto width = std::size_t(channels);
    // 10 bytes hold 2 stereo frames, the odd 2 bytes staying unused; a negative most gives 0.
    const std::size_t frames = std::min({size / (2 * width), (FSamples.size() - FAt) / width,
                                         std::size_t(std::max<int64_t>(most, 0))});
    std::memcpy(out, FSamples.data() + FAt, frames * width * 2);
    FAt += frames * width;
    return int64_t(frames);
}

} // namespace mci
