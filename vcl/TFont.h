// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A control's font. Any write with a new value emits Changed(), which the owning
// control turns into its font-changed notification.

#include <QFont>
#include <QObject>

#include "SysUtils.h"
#include "TColor.h"

class TFont : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Charset READ Charset WRITE SetCharset)
    Q_PROPERTY(TColor Color READ Color WRITE SetColor)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(String Name READ Name WRITE SetName)
    Q_PROPERTY(int Style READ Style WRITE SetStyle)

public:
    enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
    Q_ENUM(TFontStyle)

    explicit TFont(QObject* parent = nullptr);

    int Charset() const { return FCharset; }
    void SetCharset(int value);
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    // Negative: the character height in pixels, as the layout stores it.
    int Height() const { return FHeight; }
    void SetHeight(int value);
    const String& Name() const { return FName; }
    void SetName(const String& value);
    // Set of TFontStyle, bit (1 << style) each.
    int Style() const { return FStyle; }
    void SetStyle(int value);

    void Assign(const TFont& other);
    // Drawn without smoothing, so keyed letters have no fringes.
    QFont ToQFont() const;

    static constexpr int DefaultCharset = 1;

signals:
    void Changed();

private:
    int FCharset = DefaultCharset;
    TColor FColor = clWindowText;
    int FHeight = -11;
    String FName = "MS Sans Serif";
    int FStyle = 0;
};

// The typeface this system draws for a face name of the layout (which names
// Windows faces that Linux lacks).
QString MapFontFamily(const String& name);
