// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSound.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "TSdlCalls.h"

namespace mcitest {

std::vector<int16_t> WithoutSilence(const int16_t* samples, std::size_t count, int channels)
{
    std::vector<int16_t> sound;
    for (std::size_t i = 0; i + std::size_t(channels) <= count; i += std::size_t(channels)) {
        if (std::any_of(samples + i, samples + i + channels, [](int16_t s) { return s != 0; }))
            sound.insert(sound.end(), samples + i, samples + i + channels);
    }
    return sound;
}

std::vector<int16_t> WrittenSound(const std::filesystem::path& raw, int channels)
{
    // A device's close returns before SDL's own closes it on SDL's thread, whose audio thread may
    // still write its last buffer: the file is whole once the calls queued there have run.
    mci::TSdlCalls::Get().Run([] {}, std::chrono::seconds(10));
    const std::vector<uint8_t> bytes = ReadFile(raw);
    return WithoutSilence(reinterpret_cast<const int16_t*>(bytes.data()), bytes.size() / 2, channels);
}

std::vector<int16_t> ReferenceFrom(const TPcm& pcm, int64_t frame)
{
    const auto at = std::size_t(std::clamp<int64_t>(frame, 0, pcm.Frames()) * pcm.Channels);
    return WithoutSilence(pcm.Samples.data() + at, pcm.Samples.size() - at, pcm.Channels);
}

std::string SoundDifference(const std::vector<int16_t>& written, const std::vector<int16_t>& expected,
                            int tolerance)
{
    const auto [w, e] = std::mismatch(written.begin(), written.end(), expected.begin(), expected.end(),
                                      [&](int16_t a, int16_t b) { return std::abs(a - b) <= tolerance; });
    if (w == written.end() && e == expected.end())
        return {};
    return "sound differs at sample " + std::to_string(w - written.begin()) + " of "
        + std::to_string(written.size()) + " written, " + std::to_string(expected.size()) + " expected";
}

} // namespace mcitest
