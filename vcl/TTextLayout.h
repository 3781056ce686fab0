// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Vertical placement of a line of text in a control, as the library declares it.

#include <cstdint>

#include <QObject>

namespace StdCtrls {
Q_NAMESPACE

enum TTextLayout : std::uint8_t { tlTop, tlCenter, tlBottom };
Q_ENUM_NS(TTextLayout)
} // namespace StdCtrls

using StdCtrls::TTextLayout;
using StdCtrls::tlBottom;
using StdCtrls::tlCenter;
using StdCtrls::tlTop;
