// SPDX-License-Identifier: GPL-3.0-or-later
#include "SysUtils.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

// Handles UTF-8 strings, integers and "/" paths as plain bytes, and finds or makes the user's
// folders. StrToInt picks the base and limit, ParseDigits answers -1 for bad digits, and StrToInt
// turns that into EConvertError with a message built by Format. ExtractFilePath and
// ExtractFileName cut at the same LastDelimiter position, so their results joined give the name
// back. XdgBaseFolder falls back on GetHomePath.
String Format(std::string_view format, std::string_view arg)
{
    String result(format);
    if (const auto at = result.find("%s"); at != String::npos)
        result.replace(at, 2, arg);
    return result;
}

String IntToStr(long long value)
{
    return std::to_string(value);
}

std::size_t Utf8Length(std::string_view text)
{
    std::size_t n = 0;
    for (const unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

String LeftStr(std::string_view text, std::size_t count)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        // Tested only at a character's first byte, so the cut falls before the next character:
        // "aéb" with count 2 stops at byte 3, after both bytes of "é".
        if (seen == count)
            return String(text.substr(0, i));
        ++seen;
    }
    return String(text);
}

namespace {

int DigitValue(char c, int base)
{
    // 16 is below neither base in use (10 or 16), so a character that is no digit ends as -1.
    int value = 16;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

// The value of digits in base, or -1 when they are empty, hold another character or exceed limit.
long long ParseDigits(std::string_view digits, int base, long long limit)
{
    if (digits.empty())
        return -1;
    long long value = 0;
    for (const char c : digits) {
        const int digit = DigitValue(c, base);
        if (digit < 0)
            return -1;
        value = value * base + digit;
        // Checked after each digit, so value cannot overflow however long the text is.
        if (value > limit)
            return -1;
    }
    return value;
}

} // namespace

int StrToInt(const String& text)
{
    std::string_view s(text);
    // With nothing but spaces the search gives npos; min turns that into the whole length, leaving
    // s empty for ParseDigits to refuse.
    s.remove_prefix(std::min(s.find_first_not_of(' '), s.size()));

    std::size_t prefix = 0;
    if (s.starts_with("0x") || s.starts_with("0X"))
        prefix = 2;
    else if (s.starts_with('$') || s.starts_with('x') || s.starts_with('X'))
        prefix = 1;
    if (prefix > 0) {
        // The full 32 bits are allowed and wrap to signed: "$FFFFFFFF" gives -1.
        const long long value = ParseDigits(s.substr(prefix), 16, 0xFFFFFFFFLL);
        if (value >= 0)
            return static_cast<int>(static_cast<std::uint32_t>(value));
    } else {
        const bool negative = s.starts_with('-');
        if (negative || s.starts_with('+'))
            s.remove_prefix(1);
        // The negative limit is one larger, so "-2147483648" is accepted while "2147483648"
        // raises.
        const long long value = ParseDigits(s, 10, negative ? 0x80000000LL : 0x7FFFFFFFLL);
        if (value >= 0)
            return static_cast<int>(negative ? -value : value);
    }
    throw EConvertError(Format(SysConst::SInvalidInteger, text));
}

std::size_t LastDelimiter(std::string_view delimiters, std::string_view s)
{
    const auto at = s.find_last_of(delimiters);
    return at == std::string_view::npos ? 0 : at + 1;
}

String ExtractFileName(const String& fileName)
{
    return fileName.substr(LastDelimiter("/", fileName));
}

String ExtractFilePath(const String& fileName)
{
    return fileName.substr(0, LastDelimiter("/", fileName));
}

String GetHomePath()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

String XdgBaseFolder(const char* variable, const char* underHome)
{
    String folder;
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        folder = value;
    else
        folder = GetHomePath() + "/" + underHome;
    if (!folder.ends_with('/'))
        folder += '/';
    return folder;
}

void ForceDirectories(const String& folder)
{
    // Starting at 1 skips the root; "/a/b/c" makes "/a" and "/a/b" here, and the last part below.
    for (std::size_t end = folder.find('/', 1); end != String::npos; end = folder.find('/', end + 1))
        mkdir(folder.substr(0, end).c_str(), 0700);
    if (!folder.empty() && !folder.ends_with('/'))
        mkdir(folder.c_str(), 0700);
}
