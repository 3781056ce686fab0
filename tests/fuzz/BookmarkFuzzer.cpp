// SPDX-License-Identifier: GPL-3.0-or-later
// A bookmark's text as the program reads it: the lines of the memo, then line 2 as an integer.

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "FuzzCheck.h"
#include "SysUtils.h"
#include "TStrings.h"

namespace {

String ScratchFile;

// The lines as the rules state them, by another route than the reader's: every CR LF and
// lone CR is an LF, and the piece after a final LF is no line.
std::vector<std::string> ExpectedLines(std::string_view text)
{
    std::string unified;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        unified += text[i] == '\r' ? '\n' : text[i];
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = unified.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(unified.substr(start, end - start));
    if (start < unified.size())
        lines.push_back(unified.substr(start));
    return lines;
}

bool IsContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

void CheckLine(const String& line, const std::string& whole)
{
    Require(line.find_first_of(std::string_view("\r\n\0", 3)) == String::npos, "no break or NUL inside a line");
    Require(Utf8Length(line) <= TStrings::MaxLineLength, "a line gives at most 4096 characters");
    Require(whole.starts_with(line), "a line gives the start of what was read");
    if (line.size() < whole.size()) {
        Require(Utf8Length(line) == TStrings::MaxLineLength, "only a line over 4096 characters is cut");
        Require(!IsContinuation(whole[line.size()]), "the cut splits no character");
    }
}

// The value by the integer rule, through the standard library; false when the rule refuses it.
bool ExpectedInteger(std::string_view s, int& value)
{
    s.remove_prefix(std::min(s.find_first_not_of(' '), s.size()));
    int base = 10;
    bool negative = false;
    if (s.starts_with("0x") || s.starts_with("0X")) {
        base = 16;
        s.remove_prefix(2);
    } else if (s.starts_with('$') || s.starts_with('x') || s.starts_with('X')) {
        base = 16;
        s.remove_prefix(1);
    } else if (s.starts_with('-') || s.starts_with('+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Unsigned parsing takes no sign of its own, so a second one is refused.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    if (s.empty() || error != std::errc() || end != s.data() + s.size())
        return false;
    if (base == 16) {
        if (magnitude > 0xFFFFFFFFu)
            return false;
        value = static_cast<int>(static_cast<std::uint32_t>(magnitude));
        return true;
    }
    if (magnitude > (negative ? 0x80000000u : 0x7FFFFFFFu))
        return false;
    value = static_cast<int>(negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude));
    return true;
}

// Decimal digits without blanks, plus sign or leading zeros, and not "-0": the form IntToStr writes.
bool IsPlainDecimal(std::string_view s)
{
    const bool negative = s.starts_with('-');
    if (negative)
        s.remove_prefix(1);
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos &&
           (s.front() != '0' || (s == "0" && !negative));
}

void CheckInteger(const String& text)
{
    int expected = 0;
    const bool valid = ExpectedInteger(text, expected);
    int value = 0;
    try {
        value = StrToInt(text);
    } catch (const EConvertError& e) {
        Require(!valid, "a valid integer converts");
        Require(e.Message() == Format(SysConst::SInvalidInteger, text), "the refusal quotes the text");
        return;
    }
    Require(valid, "an invalid integer is refused");
    Require(value == expected, "the value is the text's");
    Require(StrToInt(IntToStr(value)) == value, "the printed value reads back");
    if (IsPlainDecimal(text))
        Require(IntToStr(value) == text, "plain decimal text prints back as it stands");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/bookmark-fuzz-XXXXXX";
    if (!::mkdtemp(folder))
        std::abort();
    ScratchFile = String(folder) + "/input.bmk";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TStrings lines;
    lines.SetText(bytes);
    const std::vector<std::string> expected = ExpectedLines(bytes.substr(0, bytes.find('\0')));
    Require(lines.Count() == static_cast<int>(expected.size()), "one line per break");
    for (int i = 0; i < lines.Count(); ++i)
        CheckLine(lines[i], expected[static_cast<std::size_t>(i)]);

    // The file goes the same way as the text.
    std::ofstream(ScratchFile, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(size));
    TStrings loaded;
    loaded.LoadFromFile(ScratchFile);
    Require(loaded.Count() == lines.Count(), "the file gives as many lines as its text");
    for (int i = 0; i < lines.Count(); ++i)
        Require(loaded[i] == lines[i], "the file gives the lines of its text");

    CheckInteger(lines[1]);
    return 0;
}
