// SPDX-License-Identifier: GPL-3.0-or-later
// The open dialog's filter text: any text gives sane entries.

#include <cstdint>
#include <string_view>

#include "FileFilter.h"
#include "FuzzCheck.h"

namespace {

// Hands the raw input to ParseFilter, then tests each entry against the filter it came from while
// joining the entries back into one filter string. A second parse of that string must equal the
// first. The two helpers settle what counts as blank: space and the control bytes below it.
bool IsBlank(char c)
{
    // Where char is signed, byte 0xC3 would compare as -61 and pass for blank without the cast.
    return static_cast<unsigned char>(c) <= ' ';
}

bool IsAllBlank(std::string_view text)
{
    for (const char c : text)
        if (!IsBlank(c))
            return false;
    // Empty text ends here too, so an entry with no text fails the same check as a padded one.
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view filter(reinterpret_cast<const char*>(data), size);
    const std::vector<TFilterEntry> entries = ParseFilter(filter);

    std::size_t bars = 0;
    for (const char c : filter)
        bars += c == '|';
    // "A|*.a|B|*.b" has 3 bars, and 3 / 2 + 1 allows its 2 entries; with no bar, one entry may
    // still come.
    Require(entries.size() <= bars / 2 + 1, "at most one entry per text and pattern pair");

    String written;
    for (const TFilterEntry& entry : entries) {
        Require(!IsAllBlank(entry.Text), "every entry shows a text");
        Require(entry.Text.find('|') == String::npos, "a text holds no bar");
        Require(filter.find(entry.Text) != std::string_view::npos, "a text comes from the filter");
        Require(!entry.Patterns.empty(), "every entry has a pattern");
        String field;
        for (const String& pattern : entry.Patterns) {
            Require(!pattern.empty() && !IsBlank(pattern.front()) && !IsBlank(pattern.back()),
                    "a pattern is neither empty nor padded");
            Require(pattern.find_first_of("|;") == String::npos, "a pattern holds no separator");
            Require(filter.find(pattern) != std::string_view::npos, "a pattern comes from the filter");
            // An empty field means the first pattern, since empty patterns were refused above; two
            // give "*.a;*.b".
            field += (field.empty() ? "" : ";") + pattern;
        }
        written += (written.empty() ? "" : "|") + entry.Text + "|" + field;
    }
    // The entries written out as a filter read back as themselves.
    Require(ParseFilter(written) == entries, "entries written as a filter read back unchanged");
    return 0;
}
