// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads a stored layout: the text form of a component tree,
//
//   object Form1: TForm1
//     Caption = 'Tunorra'
//     Font.Style = [fsBold, fsItalic]
//     object BitBtn1: TBitBtn
//       Left = 0
//       OnClick = BitBtn1Click
//     end
//   end
//
// into a tree of objects with their properties in stored order. Applying it to
// live components is TForm's job; this file only parses.

#include <string>
#include <string_view>
#include <vector>

#include "SysUtils.h"

struct TStoredValue {
    enum Kind { vaInt, vaString, vaIdent, vaSet };
    Kind kind = vaInt;
    long long number = 0;
    String text;                  // vaString: the text; vaIdent: the identifier
    std::vector<String> members;  // vaSet
};

struct TStoredProperty {
    String name;  // may be dotted: "Font.Color"
    TStoredValue value;
};

struct TStoredObject {
    String name;
    String className;
    std::vector<TStoredProperty> properties;
    std::vector<TStoredObject> children;
};

// Throws EReadError with the line number on malformed text.
TStoredObject ReadStoredLayout(std::string_view text);
