#pragma once
// Sound compared sample for sample; a failure says where it differs first, not thousands of numbers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace mcitest {

inline void ExpectSameSound(const std::vector<int16_t>& got, const std::vector<int16_t>& expected, int tolerance = 0)
{
    const auto [g, e] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end(),
                                      [&](int16_t a, int16_t b) { return std::abs(a - b) <= tolerance; });
    EXPECT_TRUE(g == got.end() && e == expected.end())
        << "sound differs at sample " << (g - got.begin()) << " of " << got.size() << " played, " << expected.size()
        << " expected";
}

} // namespace mcitest
