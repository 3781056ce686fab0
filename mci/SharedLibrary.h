// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A system library loaded at run time by its soname, and its functions looked up by name: the
// output libraries come with dozens of others that would slow the program's start if linked.

#include <type_traits>

namespace mci {

// The library's handle, or nullptr. Loaded once per call site's caller; never unloaded.
void* LoadLibrary(const char* soname);
void* FindFunction(void* library, const char* name);

// Fills `function` from library; false when it is missing.
template <class TFunction>
bool Resolve(void* library, TFunction& function, const char* name)
{
    function = reinterpret_cast<std::remove_reference_t<TFunction>>(FindFunction(library, name));
    return function != nullptr;
}

} // namespace mci
