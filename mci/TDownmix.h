// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sound of more than two channels mixed to stereo, since the outputs play one or two. The mix is
// the usual one (ITU-R BS.775; libswresample's default, which the MP4 decoder uses): the centre
// and each surround channel at -3 dB (1/sqrt 2) into its side, a back centre at -6 dB into both,
// the LFE left out. The matrix is then scaled so that each side's gains sum to 1: full scale on
// every channel at once stays within full scale, so nothing is ever clipped. Mono given to a
// stereo stream (a link of a chained Opus file) goes to both sides as it is; stereo passes.
// Constant once made: any thread may use it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace mci {

// How a format orders the channels of a file of three to eight; one and two are mono and left,
// right in every format.
enum TChannelOrder {
    coVorbis,  // Vorbis I's (its section 4.3.9), which Opus keeps (mapping family 1)
    coWave,    // WAVE's channel mask in order, which FLAC keeps
};

class TDownmix {
public:
    // The most channels an order names. A file of more has no standard layout to mix.
    static constexpr int kMostChannels = 8;

    // channels from 1 to kMostChannels.
    TDownmix(int channels, TChannelOrder order);

    int Channels() const { return FChannels; }

    // frames of Channels() samples from in to frames of two at out; in and out do not overlap.
    void Mix(const int16_t* in, std::size_t frames, int16_t* out) const;

private:
    int FChannels;
    // Per side, per channel: the gain in 1/32768ths, rounded down, so that a side's gains never
    // sum past 32768 and the sum of products fits 16 bits after the shift.
    std::array<std::array<int32_t, kMostChannels>, 2> FGains{};
};

} // namespace mci
