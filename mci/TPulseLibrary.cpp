// SPDX-License-Identifier: GPL-3.0-or-later
#include "TPulseLibrary.h"

#include <optional>

#include "SharedLibrary.h"

namespace mci {

namespace {

// Fills a table of libpulse's functions by name, all or nothing. Pulse runs this on its first call
// and keeps the result, so a failed load is not tried again.
std::optional<TPulseLibrary> Load()
{
    void* handle = LoadLibrary("libpulse.so.0");
    if (!handle)
        return std::nullopt;
    TPulseLibrary library{};
    bool complete = true;
// Resolve stands left of &&, so it still runs after an earlier name failed.
#define QUILLO_PULSE_RESOLVE(name) complete = Resolve(handle, library.name, #name) && complete;
    QUILLO_PULSE_FUNCTIONS(QUILLO_PULSE_RESOLVE)
#undef QUILLO_PULSE_RESOLVE
    if (!complete)
        return std::nullopt;
    return library;
}

} // namespace

const TPulseLibrary* Pulse()
{
    static const std::optional<TPulseLibrary> library = Load();
    return library ? &*library : nullptr;
}

} // namespace mci
