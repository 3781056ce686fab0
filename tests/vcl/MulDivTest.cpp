// SPDX-License-Identifier: GPL-3.0-or-later
#include <climits>

#include <gtest/gtest.h>

#include "Windows.h"

namespace {

// Runs MulDiv over a table of two factors, a divisor and the result they must give. The
// instantiation turns each row into a test of its own, and a failing row prints its operands. The
// rows cover rounding, signs, a zero divisor and the limits of int.
struct TMulDivCase {
    int a, b, c, expected;
};

class MulDivTest : public ::testing::TestWithParam<TMulDivCase> {};

TEST_P(MulDivTest, RoundsToNearestWithHalvesAwayFromZero)
{
    const auto& p = GetParam();
    EXPECT_EQ(MulDiv(p.a, p.b, p.c), p.expected) << p.a << " * " << p.b << " / " << p.c;
}

INSTANTIATE_TEST_SUITE_P(Cases, MulDivTest,
                         ::testing::Values(TMulDivCase{6, 4, 3, 8},            // exact
                                           TMulDivCase{1, 1, 2, 1},            // +0.5 goes up
                                           TMulDivCase{1, -1, 2, -1},          // -0.5 goes down
                                           TMulDivCase{-1, 1, 2, -1},
                                           TMulDivCase{1, 1, -2, -1},          // divisor's sign counts
                                           TMulDivCase{-1, 1, -2, 1},
                                           TMulDivCase{1, -192, 29, -7},       // -6.62
                                           TMulDivCase{14, -192, 29, -93},     // -92.69
                                           TMulDivCase{5, 2, 3, 3},            // 3.33
                                           TMulDivCase{7, 1, 3, 2},            // 2.33
                                           TMulDivCase{0, 5, 0, -1},           // no divisor
                                           TMulDivCase{INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // 64-bit product
                                           TMulDivCase{INT_MIN, 2, 4, INT_MIN / 2},
                                           TMulDivCase{INT_MAX, 2, 1, -1}));   // result does not fit

} // namespace
