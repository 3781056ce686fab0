// SPDX-License-Identifier: GPL-3.0-or-later
#include "TDownmix.h"

#include <algorithm>
#include <cmath>

namespace mci {

namespace {

// Mixes interleaved 16-bit frames to stereo with gains worked out once. The constructor maps each
// channel to a speaker through the layout for its order and count, takes that speaker's share of
// each side, then scales and rounds the shares to integers. Mix needs only integer sums after
// that.
enum TSpeaker { spFrontLeft, spFrontRight, spCentre, spLfe, spBackLeft, spBackRight, spBackCentre, spSideLeft,
                spSideRight };

struct TGain {
    double Left;
    double Right;
};

constexpr double kMinus3dB = 0.70710678118654752;

// Indexed by TSpeaker, so the entries must keep that enum's order.
constexpr TGain kGains[] = {
    {1, 0}, {0, 1}, {kMinus3dB, kMinus3dB}, {0, 0}, {kMinus3dB, 0}, {0, kMinus3dB}, {0.5, 0.5}, {kMinus3dB, 0},
    {0, kMinus3dB},
};

using TLayout = std::array<TSpeaker, TDownmix::kMostChannels>;

// By order, then by count of channels from three.
constexpr TLayout kLayouts[][6] = {
    {
        {spFrontLeft, spCentre, spFrontRight},
        {spFrontLeft, spFrontRight, spBackLeft, spBackRight},
        {spFrontLeft, spCentre, spFrontRight, spBackLeft, spBackRight},
        {spFrontLeft, spCentre, spFrontRight, spBackLeft, spBackRight, spLfe},
        {spFrontLeft, spCentre, spFrontRight, spSideLeft, spSideRight, spBackCentre, spLfe},
        {spFrontLeft, spCentre, spFrontRight, spSideLeft, spSideRight, spBackLeft, spBackRight, spLfe},
    },
    {
        {spFrontLeft, spFrontRight, spCentre},
        {spFrontLeft, spFrontRight, spBackLeft, spBackRight},
        {spFrontLeft, spFrontRight, spCentre, spBackLeft, spBackRight},
        {spFrontLeft, spFrontRight, spCentre, spLfe, spBackLeft, spBackRight},
        {spFrontLeft, spFrontRight, spCentre, spLfe, spBackCentre, spSideLeft, spSideRight},
        {spFrontLeft, spFrontRight, spCentre, spLfe, spBackLeft, spBackRight, spSideLeft, spSideRight},
    },
};

} // namespace

TDownmix::TDownmix(int channels, TChannelOrder order) : FChannels(channels)
{
    std::array<TGain, kMostChannels> gains{};
    // The layouts start at three channels, so six channels use row 3. Slots past the count stay
    // zero and add nothing.
    if (channels == 1)
        gains[0] = {1, 1};
    else if (channels == 2)
        gains[0] = kGains[spFrontLeft], gains[1] = kGains[spFrontRight];
    else
        for (int c = 0; c < channels; ++c)
            gains[std::size_t(c)] = kGains[kLayouts[order][channels - 3][std::size_t(c)]];
    double left = 0, right = 0;
    for (const TGain& gain : gains)
        left += gain.Left, right += gain.Right;
    // The louder side sets one scale for both, which keeps the balance. With six channels each
    // side sums to 1 + 0.7071 + 0.7071 = 2.4142, giving 0.4142; the 1.0 prevents amplification.
    const double scale = 1 / std::max({left, right, 1.0});
    for (std::size_t c = 0; c < kMostChannels; ++c) {
        // For those six channels the front gain becomes 13572 and the centre and back gains 9597
        // each, 32766 in all.
        FGains[0][c] = int32_t(std::floor(gains[c].Left * scale * 32768));
        FGains[1][c] = int32_t(std::floor(gains[c].Right * scale * 32768));
    }
}

void TDownmix::Mix(const int16_t* in, std::size_t frames, int16_t* out) const
{
    const auto channels = std::size_t(FChannels);
    for (std::size_t f = 0; f < frames; ++f, in += channels, out += 2)
        for (std::size_t side = 0; side < 2; ++side) {
            // A lone gain of 32768 returns the sample unchanged, since the 16384 added for
            // rounding is shifted out.
            int32_t sum = 0;
            for (std::size_t c = 0; c < channels; ++c)
                sum += FGains[side][c] * in[c];
            // At most 32768 * 32768 in size: the rounded result lies within 16 bits.
            out[side] = int16_t((sum + 16384) >> 15);
        }
}

} // namespace mci
