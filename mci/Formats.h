// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The kinds of file the layer plays, one row each: the names the desktop and the open dialog
// know them by (extensions, MIME types) beside what reads them (a decoder, a tag reader). A new
// format is its decoder and tag reader and one row in Formats.cpp; the desktop entry, the
// metainfo, the MIME package, the open dialog's filter and MPRIS are checked against the rows.
// Constant data: any thread may read it.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TDecoder.h"
#include "Tags.h"

namespace mci {

struct TFormat {
    std::span<const std::string_view> Extensions;  // lower case, with the dot; each in one row only
    std::span<const std::string_view> MimeTypes;   // as the shared MIME database names them
    TDecoderFactory Decoder;
    TTags (*ReadTags)(const std::string& path);
};

std::span<const TFormat> Formats();

// The row for the extension of path's last component, in any case; null when no row has it.
const TFormat* FormatOf(const std::string& path);

// Every row's MIME types, once each, in the rows' order.
std::vector<std::string_view> MimeTypes();

} // namespace mci
