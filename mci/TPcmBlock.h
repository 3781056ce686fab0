// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One decoded block of interleaved 16-bit samples waiting to be handed out, for the decoders whose
// library gives whole blocks (libFLAC, libavcodec) where Read asks for bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mci {

class TPcmBlock {
public:
    // The block's storage, emptied, to be filled with samples; then nothing is handed out yet.
    std::vector<int16_t>& Refill();
    void Clear() { Refill(); }
    bool Empty() const { return FAt == FSamples.size(); }
    std::size_t Samples() const { return FSamples.size(); }

    // Drops up to `frames` frames of channels samples from the front.
    void Skip(int64_t frames, int channels);
    // Hands out whole frames of channels samples into out: as many as fit in size bytes, the
    // block holds and `most` allows. Returns the frames handed out.
    int64_t Take(uint8_t* out, std::size_t size, int channels, int64_t most);

private:
    std::vector<int16_t> FSamples;
    std::size_t FAt = 0;  // samples handed out
};

} // namespace mci
