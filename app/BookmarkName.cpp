// SPDX-License-Identifier: GPL-3.0-or-later
#include "BookmarkName.h"

String BookmarkBaseNameOf(const String& mediaFileName)
{
    const String name = ExtractFileName(mediaFileName);
    const std::size_t length = Utf8Length(name);
    // length is unsigned, so without the test 3 - 4 would wrap round.
    return length > 4 ? LeftStr(name, length - 4) : String();
}
