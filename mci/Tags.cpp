// SPDX-License-Identifier: GPL-3.0-or-later
#include "Tags.h"

#include "Formats.h"

namespace mci {

TTags ReadTags(const std::string& path)
{
    const TFormat* format = FormatOf(path);
    return format ? format->ReadTags(path) : TTags{};
}

} // namespace mci
