#include "TSdlLibrary.h"

#include <dlfcn.h>

#include <optional>
#include <type_traits>

namespace mci {

namespace {

std::optional<TSdlLibrary> Load()
{
    void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return std::nullopt;
    TSdlLibrary library{};
    bool complete = true;
    const auto resolve = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
        complete = complete && function != nullptr;
    };
    resolve(library.InitSubSystem, "SDL_InitSubSystem");
    resolve(library.QuitSubSystem, "SDL_QuitSubSystem");
    resolve(library.OpenAudioDevice, "SDL_OpenAudioDevice");
    resolve(library.CloseAudioDevice, "SDL_CloseAudioDevice");
    resolve(library.PauseAudioDevice, "SDL_PauseAudioDevice");
    resolve(library.GetCurrentAudioDriver, "SDL_GetCurrentAudioDriver");
    resolve(library.SetHint, "SDL_SetHint");
    if (!complete)
        return std::nullopt;
    // SDL would take SIGINT and SIGTERM for its own quit event, which nothing here reads.
    library.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return library;
}

} // namespace

const TSdlLibrary* Sdl()
{
    static const std::optional<TSdlLibrary> library = Load();
    return library ? &*library : nullptr;
}

} // namespace mci
