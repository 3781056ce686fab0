// SPDX-License-Identifier: GPL-3.0-or-later
#include "Tags.h"

#include <algorithm>
#include <cctype>

#include "Formats.h"
#include "MciDrivers.h"

namespace mci {

namespace {

// Bytes in the UTF-8 sequence that lead starts; 0 for a byte no sequence starts with.
std::size_t SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could start only overlong forms, and 0x80 to 0xBF only continue a sequence, so
    // all of these end up as 0.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    return lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
}

} // namespace

std::string ValidUtf8(const unsigned char* text, std::size_t size)
{
    std::string out;
    out.reserve(size);
    for (std::size_t at = 0; at < size;) {
        const unsigned char lead = text[at];
        const std::size_t length = SequenceLength(lead);
        // Tested before the loop, so a sequence cut off by the end of the text is not read past
        // it.
        bool valid = length > 0 && at + length <= size;
        for (std::size_t i = 1; valid && i < length; ++i)
            valid = (text[at + i] & 0xC0) == 0x80;
        if (valid && length >= 3) {
            // No overlong forms, surrogates or code points past U+10FFFF.
            const unsigned second = text[at + 1];
            valid = !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second >= 0xA0) &&
                    !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second >= 0x90);
        }
        if (valid)
            out.append(reinterpret_cast<const char*>(text + at), length);
        else
            out += "\xEF\xBF\xBD";
        // A bad sequence costs one byte only, so what follows is kept: E2 41 gives the replacement
        // character, then "A".
        at += valid ? length : 1;
    }
    return out;
}

int LeadingNumber(const std::string& text)
{
    int number = 0;
    // Six digits at most, so number cannot pass 999999; text without a leading digit gives 0.
    for (std::size_t i = 0; i < text.size() && i < 6 && text[i] >= '0' && text[i] <= '9'; ++i)
        number = number * 10 + (text[i] - '0');
    return number;
}

std::string CoverMimeType(std::string mime)
{
    // The unsigned char parameter matters: tolower is undefined for the negative values a plain
    // char can hold.
    std::transform(mime.begin(), mime.end(), mime.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return mime == "image/jpg" ? "image/jpeg" : mime;
}

TTags ReadTags(const std::string& path)
{
    const TFormat* format = FormatOf(path);
    return format ? format->ReadTags(path) : TTags{};
}

} // namespace mci
