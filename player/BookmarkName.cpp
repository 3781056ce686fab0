// SPDX-License-Identifier: GPL-3.0-or-later
#include "BookmarkName.h"

#include <algorithm>
#include <cctype>
#include <string_view>

// Derives a bookmark's name from a media file's, refuses names its first line cannot hold and
// recognises bookmark names. The functions share no state, and CheckBookmarkLine answers only by
// throwing.
String BookmarkBaseNameOf(const String& mediaFileName)
{
    const String name = ExtractFileName(mediaFileName);
    const std::size_t length = Utf8Length(name);
    // "Lecture.mp3" has 11 characters and keeps 7, "Lecture"; ".mp3" gives an empty name.
    return length > 4 ? LeftStr(name, length - 4) : String();
}

void CheckBookmarkLine(const String& mediaFileName)
{
    if (mediaFileName.find_first_of("\n\r") != String::npos)
        throw EFCreateError("The media file's name holds a line break, which a bookmark cannot hold");
    if (mediaFileName.find('\0') != String::npos)
        throw EFCreateError("The media file's name holds a NUL character, which a bookmark cannot hold");
}

bool IsBookmarkName(const String& fileName)
{
    static constexpr std::string_view kBookmark = ".bmk";
    // The size test comes first, so that stepping back from the end stays inside the name.
    return fileName.size() >= kBookmark.size()
        && std::equal(kBookmark.begin(), kBookmark.end(), fileName.end() - kBookmark.size(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}
