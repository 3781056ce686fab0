#include "TFont.h"

TFont::TFont(QObject* parent) : QObject(parent) {}

void TFont::SetCharset(int value)
{
    if (value == FCharset)
        return;
    FCharset = value;
    emit Changed();
}

void TFont::SetColor(TColor value)
{
    if (value == FColor)
        return;
    FColor = value;
    emit Changed();
}

void TFont::SetHeight(int value)
{
    if (value == FHeight)
        return;
    FHeight = value;
    emit Changed();
}

void TFont::SetName(const String& value)
{
    if (value == FName)
        return;
    FName = value;
    emit Changed();
}

void TFont::SetStyle(int value)
{
    if (value == FStyle)
        return;
    FStyle = value;
    emit Changed();
}

void TFont::Assign(const TFont& other)
{
    if (FCharset == other.FCharset && FColor == other.FColor && FHeight == other.FHeight &&
        FName == other.FName && FStyle == other.FStyle)
        return;
    FCharset = other.FCharset;
    FColor = other.FColor;
    FHeight = other.FHeight;
    FName = other.FName;
    FStyle = other.FStyle;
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
