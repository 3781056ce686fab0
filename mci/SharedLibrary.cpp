// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedLibrary.h"

#include <dlfcn.h>

namespace mci {

// Wraps the dynamic loader; RTLD_NOW makes unresolved functions fail the load, not a later call.
void* LoadLibrary(const char* soname)
{
    return dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

void* FindFunction(void* library, const char* name)
{
    return dlsym(library, name);
}

} // namespace mci
