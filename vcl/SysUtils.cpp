#include "SysUtils.h"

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
