// SPDX-License-Identifier: GPL-3.0-or-later
#include "TSdlLibrary.h"

#include <optional>

#include "SharedLibrary.h"

namespace mci {

namespace {

// libasound's error handler, which SDL's ALSA driver leaves printing a line on stderr for each
// step of a failed open (no card, no default PCM): our own one line says the output failed.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa()
{
    using THandler = void (*)(const char*, int, const char*, int, const char*, ...);
    int (*setHandler)(THandler) = nullptr;
    // The library SDL loads by the same name later is this one, with this handler.
    if (void* alsa = LoadLibrary("libasound.so.2"); alsa && Resolve(alsa, setHandler, "snd_lib_error_set_handler"))
        setHandler(QuietAlsa);
}

std::optional<TSdlLibrary> Load()
{
    void* handle = LoadLibrary("libSDL2-2.0.so.0");
    if (!handle)
        return std::nullopt;
    TSdlLibrary library{};
    bool complete = true;
    const auto resolve = [&](auto& function, const char* name) { complete = Resolve(handle, function, name) && complete; };
    resolve(library.InitSubSystem, "SDL_InitSubSystem");
    resolve(library.QuitSubSystem, "SDL_QuitSubSystem");
    resolve(library.OpenAudioDevice, "SDL_OpenAudioDevice");
    resolve(library.CloseAudioDevice, "SDL_CloseAudioDevice");
    resolve(library.PauseAudioDevice, "SDL_PauseAudioDevice");
    resolve(library.GetAudioDeviceStatus, "SDL_GetAudioDeviceStatus");
    resolve(library.GetCurrentAudioDriver, "SDL_GetCurrentAudioDriver");
    resolve(library.GetError, "SDL_GetError");
    resolve(library.SetHint, "SDL_SetHint");
    resolve(library.SetHintWithPriority, "SDL_SetHintWithPriority");
    if (!complete)
        return std::nullopt;
    // SDL would take SIGINT and SIGTERM for its own quit event, which nothing here reads.
    library.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SilenceAlsa();
    return library;
}

} // namespace

const TSdlLibrary* Sdl()
{
    // Threads arriving together wait for one Load; a failure is kept too, not retried.
    static const std::optional<TSdlLibrary> library = Load();
    // The table is trivially destructible, so this pointer still serves a detached close during
    // exit.
    return library ? &*library : nullptr;
}

} // namespace mci
