// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileFilter.h"

namespace {

// Control characters count as blanks too: they show as nothing in the list.
bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Gives one part more than there are separators: empty text yields one empty part, "a|" yields "a"
// and "". The parts are views into text, so they hold only as long as its bytes do.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const auto end = text.find(separator);
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            return parts;
        text.remove_prefix(end + 1);
    }
}

std::vector<String> SplitPatterns(std::string_view field)
{
    std::vector<String> patterns;
    for (const std::string_view part : Split(field, ';'))
        if (const auto pattern = Trim(part); !pattern.empty())
            patterns.emplace_back(pattern);
    return patterns;
}

} // namespace

std::vector<TFilterEntry> ParseFilter(std::string_view filter)
{
    const std::vector<std::string_view> fields = Split(filter, '|');
    std::vector<TFilterEntry> entries;
    // Fields are taken in pairs: "Music|*.mp3|*.ogg" pairs Music with *.mp3 at i = 0, then at i =
    // 2 finds *.ogg without a pattern field and makes it its own pattern.
    for (std::size_t i = 0; i < fields.size(); i += 2) {
        const std::string_view text = fields[i];
        // A text in the last field has no pattern field.
        const std::string_view patternField = i + 1 < fields.size() ? fields[i + 1] : std::string_view();

        std::vector<String> patterns = SplitPatterns(patternField);
        if (patterns.empty())
            patterns = SplitPatterns(text);
        if (patterns.empty())
            continue;
        // Trimming only decides whether the text is blank; a text that is shown keeps its
        // surrounding blanks, while a pattern field standing in for it loses them.
        entries.push_back({String(Trim(text).empty() ? Trim(patternField) : text), std::move(patterns)});
    }
    return entries;
}
