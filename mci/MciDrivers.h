// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For device drivers, not for callers. A driver is one factory: it checks the file, opens its
// decoder and output, and on success hands back a device standing at 0. Mci.cpp lists the
// factories by file extension; a new kind of file is one entry there and one device class.

#include <memory>
#include <string>
#include <string_view>

#include "TMciDevice.h"

namespace mci {

using TDeviceFactory = int (*)(const std::string& path, std::unique_ptr<TMciDevice>& device);

int OpenMpegAudioDevice(const std::string& path, std::unique_ptr<TMciDevice>& device);

// One line on stderr when a library fails: which, at what, and its own reason (SDL_GetError,
// pa_strerror, mpg123_plain_strerror). The user's text stays the layer's (ErrorText).
void ReportFailure(std::string_view library, std::string_view what, std::string_view reason);

} // namespace mci
