// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For the layer's own parts, not for callers: the decoders Mci.cpp lists by file extension (a new
// kind of file is one decoder class and one row there), and the one way a library's failure is
// told.

#include <memory>
#include <string_view>

#include "TDecoder.h"

namespace mci {

std::unique_ptr<TDecoder> MakeMpegDecoder(int fd);

// One line on stderr when a library fails: which, at what, and its own reason (SDL_GetError,
// pa_strerror, mpg123_plain_strerror). The user's text stays the layer's (ErrorText).
void ReportFailure(std::string_view library, std::string_view what, std::string_view reason);

} // namespace mci
