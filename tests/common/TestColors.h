// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pixel value a colour of the component library paints as, for comparing with QImage::pixel.

#include <QColor>

#include "TColor.h"

inline QRgb Rgb(TColor color)
{
    return ToQColor(color).rgb();
}
