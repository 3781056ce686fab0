// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SDL2's audio functions from libSDL2 loaded at the first open of a device, not linked: the library
// brings some thirty others (sound servers, Wayland, sndfile's codecs) that cost the program's start
// 8 ms and 2.4 MB before any file is opened. Loaded once, never unloaded; safe from any thread.

#include <SDL2/SDL.h>

namespace mci {

struct TSdlLibrary {
    decltype(&SDL_InitSubSystem) InitSubSystem;
    decltype(&SDL_QuitSubSystem) QuitSubSystem;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&SDL_GetAudioDeviceStatus) GetAudioDeviceStatus;
    decltype(&SDL_GetCurrentAudioDriver) GetCurrentAudioDriver;
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_SetHint) SetHint;
    decltype(&SDL_SetHintWithPriority) SetHintWithPriority;
};

// The loaded library, or nullptr when it or one of its functions is missing.
const TSdlLibrary* Sdl();

} // namespace mci
