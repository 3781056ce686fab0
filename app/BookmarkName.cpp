#include "BookmarkName.h"

String BookmarkBaseNameOf(const String& mediaFileName)
{
    const std::string_view name = std::string_view(mediaFileName).substr(LastDelimiter("\\/:", mediaFileName));
    const std::size_t length = Utf8Length(name);
    return length > 4 ? LeftStr(name, length - 4) : String();
}
