// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The open dialog's filter text, "text|pattern|text|pattern...", read into entries.
// Pure and total: any input gives a list (possibly empty), never an error.
//
// - A pattern field may hold several patterns separated by ";"; blanks around each are dropped.
// - An entry whose pattern is missing or blank uses its text as the pattern, so a filter
//   without "|" ("*.mp3") lists the files it names.
// - An entry whose text is blank shows its pattern field instead; an entry blank in both is
//   dropped, so "", "|" and a trailing "|" add nothing.

#include <string_view>
#include <vector>

#include "SysUtils.h"

struct TFilterEntry {
    String Text;                    // what the dialog's filter list shows
    std::vector<String> Patterns;   // at least one, none blank

    bool operator==(const TFilterEntry&) const = default;
};

std::vector<TFilterEntry> ParseFilter(std::string_view filter);
