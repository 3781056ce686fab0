// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The time stretch between the decoder and the output: signed 16-bit frames in at one speed,
// fewer (or more) frames out with the pitch kept, through Sonic (made for speech; the bench's
// comparison chose it). One speed for its whole life: the device starts a new generation, with
// a new stage, when the speed changes, so each frame out stands for `speed` frames of the file
// from where the generation began.
//
// Threads: the device's decoder thread alone makes and uses it.

#include <cstddef>
#include <cstdint>
#include <vector>

struct sonicStreamStruct;

namespace mci {

class TStretch {
public:
    TStretch(long rate, int channels, double speed);
    ~TStretch();
    TStretch(const TStretch&) = delete;
    TStretch& operator=(const TStretch&) = delete;

    // Takes `bytes` of whole frames and returns what comes out so far (it holds some back to
    // find the voice's period).
    const std::vector<int16_t>& Put(const uint8_t* data, std::size_t bytes);
    // At the end of the file: all it holds.
    const std::vector<int16_t>& Finish();

    // Speeds the device plays at; 1 means no stage at all.
    static constexpr double kMinSpeed = 0.5;
    static constexpr double kMaxSpeed = 3.0;

private:
    const std::vector<int16_t>& Take();

    sonicStreamStruct* FStream;
    int FChannels;
    std::vector<short> FIn;    // the decoder's bytes, aligned as Sonic reads them
    std::vector<int16_t> FOut;
};

} // namespace mci
