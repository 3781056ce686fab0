// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The three time-stretch libraries behind one face, for measuring them side by side on the
// same PCM: signed 16-bit interleaved frames in, the same out, at a speed above or below 1
// with the pitch kept.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TStretcher {
    virtual ~TStretcher() = default;
    virtual void Put(const int16_t* frames, int count) = 0;
    // Up to max frames of output; 0 when none is ready.
    virtual int Take(int16_t* frames, int max) = 0;
    // No more input: what is held comes out.
    virtual void Finish() = 0;
};

struct TStretcherKind {
    std::string Name;
    std::unique_ptr<TStretcher> (*Make)(int rate, int channels, double speed);
};

const std::vector<TStretcherKind>& StretcherKinds();

// All of input through stretcher, fed in blocks of block frames as a decoder thread would.
std::vector<int16_t> StretchAll(TStretcher& stretcher, const std::vector<int16_t>& input, int channels,
                                int block = 4096);
