// SPDX-License-Identifier: GPL-3.0-or-later
#include "TColor.h"

#include <array>
#include <cstring>
#include <optional>

#include <QGuiApplication>
#include <QPalette>

namespace {

// The classic desktop values, used for indexes the palette has no role for
// and when no application object exists yet.
constexpr std::array<TColor, 25> kClassic = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
    RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
    RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
};

// Maps a system colour's index to the palette role that stands for it. An empty result sends
// ColorToRGB to kClassic: index 17 (clGrayText) has no case here, so it stays RGB(109, 109, 109)
// whatever the palette.
std::optional<QPalette::ColorRole> PaletteRole(unsigned index)
{
    switch (index) {
    case 5: return QPalette::Base;              // clWindow
    case 8: return QPalette::WindowText;        // clWindowText
    case 13: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 15: return QPalette::Button;           // clBtnFace
    case 16: return QPalette::Mid;              // clBtnShadow
    case 18: return QPalette::ButtonText;
    case 20: return QPalette::Light;            // clBtnHighlight
    case 21: return QPalette::Shadow;           // cl3DDkShadow
    case 22: return QPalette::Midlight;         // cl3DLight
    case 23: return QPalette::ToolTipText;      // clInfoText
    case 24: return QPalette::ToolTipBase;      // clInfoBk
    default: return std::nullopt;
    }
}

} // namespace

TColor ColorToRGB(TColor color)
{
    const auto bits = static_cast<std::uint32_t>(color);
    // The whole high byte must be 0x80. Any other value, even one with other high bits set, goes
    // back as it came.
    if ((bits & 0xFF000000u) != 0x80000000u)
        return color;
    const unsigned index = bits & 0xFFu;
    if (qGuiApp) {
        // The Active group is named outright, so the result does not depend on which window has
        // the focus. clBtnFace is 0x8000000F: index 15, role Button.
        if (const auto role = PaletteRole(index))
            return FromQColor(QGuiApplication::palette().color(QPalette::Active, *role));
    }
    // Index 15 without an application gives RGB(240, 240, 240); an index of 25 or more lies past
    // the table and gives black.
    return index < kClassic.size() ? kClassic[index] : clBlack;
}

QColor ToQColor(TColor color)
{
    const TColor rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// Alpha is dropped, since a TColor has no place for it. The result is a plain RGB value, so a
// system colour sent through ToQColor and back loses its index.
TColor FromQColor(const QColor& color)
{
    return RGB(color.red(), color.green(), color.blue());
}

// Matches the whole name, case included; ident must not be null. A system colour comes back with
// its index still unresolved, and color is left untouched when the result is false.
bool IdentToColor(const char* ident, TColor& color)
{
    struct Entry { const char* name; TColor value; };
    static constexpr Entry kNames[] = {
        {"clBlack", clBlack}, {"clMaroon", clMaroon}, {"clGreen", clGreen}, {"clOlive", clOlive},
        {"clNavy", clNavy}, {"clPurple", clPurple}, {"clTeal", clTeal}, {"clGray", clGray},
        {"clSilver", clSilver}, {"clRed", clRed}, {"clLime", clLime}, {"clYellow", clYellow},
        {"clBlue", clBlue}, {"clFuchsia", clFuchsia}, {"clAqua", clAqua}, {"clWhite", clWhite},
        {"clWindow", clWindow}, {"clWindowText", clWindowText}, {"clBtnFace", clBtnFace},
        {"clBtnShadow", clBtnShadow}, {"clBtnText", clBtnText}, {"clBtnHighlight", clBtnHighlight},
        {"clHighlight", clHighlight}, {"clHighlightText", clHighlightText},
        {"clInfoBk", clInfoBk}, {"clInfoText", clInfoText}, {"clGrayText", clGrayText},
    };
    for (const auto& e : kNames) {
        if (std::strcmp(e.name, ident) == 0) {
            color = e.value;
            return true;
        }
    }
    return false;
}
