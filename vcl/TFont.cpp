// SPDX-License-Identifier: GPL-3.0-or-later
#include "TFont.h"

#include "StoreIfChanged.h"

TFont::TFont(QObject* parent) : QObject(parent) {}

void TFont::SetCharset(int value)
{
    if (StoreIfChanged(FCharset, value))
        emit Changed();
}

void TFont::SetColor(TColor value)
{
    if (StoreIfChanged(FColor, value))
        emit Changed();
}

void TFont::SetHeight(int value)
{
    if (StoreIfChanged(FHeight, value))
        emit Changed();
}

void TFont::SetName(const String& value)
{
    if (StoreIfChanged(FName, value))
        emit Changed();
}

void TFont::SetStyle(int value)
{
    if (StoreIfChanged(FStyle, value))
        emit Changed();
}

void TFont::Assign(const TFont& other)
{
    // One notification for the whole copy, none when nothing differs.
    bool changed = StoreIfChanged(FCharset, other.FCharset);
    changed |= StoreIfChanged(FColor, other.FColor);
    changed |= StoreIfChanged(FHeight, other.FHeight);
    changed |= StoreIfChanged(FName, other.FName);
    changed |= StoreIfChanged(FStyle, other.FStyle);
    if (changed)
        emit Changed();
}

QFont TFont::ToQFont() const
{
    QFont font(MapFontFamily(FName));
    // A negative height is the character height in pixels; a positive one includes
    // the internal leading, which we approximate as a fifth of the cell.
    const int pixels = FHeight < 0 ? -FHeight : (FHeight * 4 + 2) / 5;
    font.setPixelSize(pixels > 0 ? pixels : 11);
    font.setBold(FStyle & (1 << fsBold));
    font.setItalic(FStyle & (1 << fsItalic));
    font.setUnderline(FStyle & (1 << fsUnderline));
    font.setStrikeOut(FStyle & (1 << fsStrikeOut));
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

QString MapFontFamily(const String& name)
{
    // Windows' sans-serif UI faces become Liberation Sans (fonts-liberation), which
    // shares Arial's metrics; any other name is asked of fontconfig as it is.
    if (name == "MS Sans Serif" || name == "Microsoft Sans Serif" || name == "Tahoma" || name == "Arial" ||
        name == "MS Shell Dlg" || name == "MS Shell Dlg 2" || name.empty())
        return QStringLiteral("Liberation Sans");
    return QString::fromStdString(name);
}
