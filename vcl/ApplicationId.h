// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The reverse-DNS name the desktop knows the program by: desktop entry, icon, metainfo,
// MIME package, bookmark data folder, D-Bus.
inline constexpr const char* ApplicationId = "org.tunorra.Tunorra";
