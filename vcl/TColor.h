// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Colour values as the component library holds them: an RGB value with red in the
// low byte, green in the second and blue in the third, or a system colour (high byte
// 0x80, low byte the system colour's index) that ColorToRGB resolves.

#include <cstdint>

#include <QColor>

using TColor = std::int32_t;

namespace detail {
constexpr TColor SystemColor(std::uint32_t index) { return static_cast<TColor>(0x80000000u | index); }
} // namespace detail

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;

inline constexpr TColor clScrollBar = detail::SystemColor(0);
inline constexpr TColor clBackground = detail::SystemColor(1);
inline constexpr TColor clActiveCaption = detail::SystemColor(2);
inline constexpr TColor clInactiveCaption = detail::SystemColor(3);
inline constexpr TColor clMenu = detail::SystemColor(4);
inline constexpr TColor clWindow = detail::SystemColor(5);
inline constexpr TColor clWindowFrame = detail::SystemColor(6);
inline constexpr TColor clMenuText = detail::SystemColor(7);
inline constexpr TColor clWindowText = detail::SystemColor(8);
inline constexpr TColor clCaptionText = detail::SystemColor(9);
inline constexpr TColor clActiveBorder = detail::SystemColor(10);
inline constexpr TColor clInactiveBorder = detail::SystemColor(11);
inline constexpr TColor clAppWorkSpace = detail::SystemColor(12);
inline constexpr TColor clHighlight = detail::SystemColor(13);
inline constexpr TColor clHighlightText = detail::SystemColor(14);
inline constexpr TColor clBtnFace = detail::SystemColor(15);
inline constexpr TColor clBtnShadow = detail::SystemColor(16);
inline constexpr TColor clGrayText = detail::SystemColor(17);
inline constexpr TColor clBtnText = detail::SystemColor(18);
inline constexpr TColor clInactiveCaptionText = detail::SystemColor(19);
inline constexpr TColor clBtnHighlight = detail::SystemColor(20);
inline constexpr TColor cl3DDkShadow = detail::SystemColor(21);
inline constexpr TColor cl3DLight = detail::SystemColor(22);
inline constexpr TColor clInfoText = detail::SystemColor(23);
inline constexpr TColor clInfoBk = detail::SystemColor(24);

// A system colour becomes its current RGB value from the application palette;
// any other colour comes back unchanged.
TColor ColorToRGB(TColor color);

inline constexpr int GetRValue(TColor rgb) { return rgb & 0xFF; }
inline constexpr int GetGValue(TColor rgb) { return (rgb >> 8) & 0xFF; }
inline constexpr int GetBValue(TColor rgb) { return (rgb >> 16) & 0xFF; }
inline constexpr TColor RGB(int r, int g, int b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }

QColor ToQColor(TColor color);          // resolves system colours first
TColor FromQColor(const QColor& color);

// Name of a colour constant ("clTeal") to its value, for the stored layout; false when unknown.
bool IdentToColor(const char* ident, TColor& color);
