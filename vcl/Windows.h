// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The few pieces of the Windows API that drawing code uses: the rectangle type, MulDiv's
// rounding arithmetic and the milliseconds clock that times the pictures.

#include <chrono>
#include <cstdint>
#include <limits>

// Left and top inside, right and bottom outside, as GDI counts them.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
};

inline constexpr TRect Rect(int left, int top, int right, int bottom) { return TRect{left, top, right, bottom}; }

// a * b / c through a 64-bit intermediate, rounded to the nearest integer with halves
// away from zero. As on Windows, -1 when c is 0 or the result does not fit 32 bits.
inline constexpr int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const std::int64_t product = std::int64_t{a} * b;
    std::int64_t quotient = product / c;
    const std::int64_t remainder = product % c;
    const std::int64_t absRemainder = remainder < 0 ? -remainder : remainder;
    const std::int64_t absDivisor = c < 0 ? -std::int64_t{c} : std::int64_t{c};
    if (2 * absRemainder >= absDivisor)
        quotient += (product < 0) == (c < 0) ? 1 : -1;
    if (quotient < std::numeric_limits<int>::min() || quotient > std::numeric_limits<int>::max())
        return -1;
    return static_cast<int>(quotient);
}

// Milliseconds on a steady clock, as GetTickCount64 counts them since the start of the system.
inline std::int64_t GetTickCount64()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}
