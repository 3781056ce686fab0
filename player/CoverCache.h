// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Covers for the desktop's media controls, which take a picture only as an address
// (mpris:artUrl): each picture a file of its own under $XDG_CACHE_HOME/<application id>/covers/,
// named by a hash of its bytes, so the chapters of a book that share a cover share one file.

#include <cstdint>
#include <vector>

#include "SysUtils.h"

// The folder, ending in "/"; ~/.cache for an unset, empty or relative XDG_CACHE_HOME.
String CoverFolder();

// The file:// address of cover in folder (its path percent-encoded byte for byte), written
// there if it is not yet (whole or not at all: a temporary file renamed), marked used, and the
// folder pruned to the kKeptCovers used last, of at most kKeptCoverBytes between them (the one
// just written stays whatever its size). Pruning counts only the names given here; a folder with
// a link in place of it or of the application's folder above it may hold the listener's files,
// and is not used (TFolder::OpenOwn), which stderr is told once. Empty for no cover or one that
// cannot be written.
String CacheCover(const String& folder, const std::vector<uint8_t>& cover, const String& mimeType);

inline constexpr std::size_t kKeptCovers = 64;
inline constexpr std::uintmax_t kKeptCoverBytes = std::uintmax_t(64) << 20;
