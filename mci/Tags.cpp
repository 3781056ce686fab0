// SPDX-License-Identifier: GPL-3.0-or-later
#include "Tags.h"

#include <algorithm>
#include <cctype>

#include "Formats.h"
#include "MciDrivers.h"

namespace mci {

int LeadingNumber(const std::string& text)
{
    int number = 0;
    for (std::size_t i = 0; i < text.size() && i < 6 && text[i] >= '0' && text[i] <= '9'; ++i)
        number = number * 10 + (text[i] - '0');
    return number;
}

std::string CoverMimeType(std::string mime)
{
    std::transform(mime.begin(), mime.end(), mime.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return mime == "image/jpg" ? "image/jpeg" : mime;
}

TTags ReadTags(const std::string& path)
{
    const TFormat* format = FormatOf(path);
    return format ? format->ReadTags(path) : TTags{};
}

} // namespace mci
