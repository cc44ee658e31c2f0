// The functions of SDL the program calls, forwarded to the library opened at
// run time (see audio/sdl_library.h).

#include "audio/sdl_library.h"

#include "common/shared_library.h"

#include <SDL.h>

namespace tolvane {

SharedLibrary& libsdl()
{
    // Never destroyed: SDL's audio thread may still call in while the program exits.
    static SharedLibrary& library = *new SharedLibrary("libSDL2-2.0.so.0", {
        "SDL_CloseAudioDevice",
        "SDL_GetAudioDeviceStatus",
        "SDL_GetCurrentAudioDriver",
        "SDL_GetError",
        "SDL_InitSubSystem",
        "SDL_LockAudioDevice",
        "SDL_OpenAudioDevice",
        "SDL_PauseAudioDevice",
        "SDL_QuitSubSystem",
        "SDL_SetHint",
        "SDL_TLSCleanup",
        "SDL_UnlockAudioDevice",
    });
    return library;
}

}  // namespace tolvane

void SDL_CloseAudioDevice(SDL_AudioDeviceID device)
{
    static const auto forward = tolvane::libsdl().function<decltype(&::SDL_CloseAudioDevice)>("SDL_CloseAudioDevice");
    forward(device);
}

SDL_AudioStatus SDL_GetAudioDeviceStatus(SDL_AudioDeviceID device)
{
    static const auto forward =
        tolvane::libsdl().function<decltype(&::SDL_GetAudioDeviceStatus)>("SDL_GetAudioDeviceStatus");
    return forward(device);
}

const char* SDL_GetCurrentAudioDriver(void)
{
    static const auto forward =
        tolvane::libsdl().function<decltype(&::SDL_GetCurrentAudioDriver)>("SDL_GetCurrentAudioDriver");
    return forward();
}

const char* SDL_GetError(void)
{
    static const auto forward = tolvane::libsdl().function<decltype(&::SDL_GetError)>("SDL_GetError");
    return forward();
}

int SDL_InitSubSystem(Uint32 flags)
{
    static const auto forward = tolvane::libsdl().function<decltype(&::SDL_InitSubSystem)>("SDL_InitSubSystem");
    return forward(flags);
}

void SDL_LockAudioDevice(SDL_AudioDeviceID device)
{
    static const auto forward = tolvane::libsdl().function<decltype(&::SDL_LockAudioDevice)>("SDL_LockAudioDevice");
    forward(device);
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int isCapture, const SDL_AudioSpec* desired,
                                      SDL_AudioSpec* obtained, int allowedChanges)
{
    static const auto forward = tolvane::libsdl().function<decltype(&::SDL_OpenAudioDevice)>("SDL_OpenAudioDevice");
    return forward(device, isCapture, desired, obtained, allowedChanges);
}

void SDL_PauseAudioDevice(SDL_AudioDeviceID device, int pauseOn)
{
    static const auto forward = tolvane::libsdl().function<decltype(&::SDL_PauseAudioDevice)>("SDL_PauseAudioDevice");
    forward(device, pauseOn);
}

void SDL_QuitSubSystem(Uint32 flags)
{
    static const auto forward = tolvane::libsdl().function<decltype(&::SDL_QuitSubSystem)>("SDL_QuitSubSystem");
    forward(flags);
}

SDL_bool SDL_SetHint(const char* name, const char* value)
{
    static const auto forward = tolvane::libsdl().function<decltype(&::SDL_SetHint)>("SDL_SetHint");
    return forward(name, value);
}

void SDL_TLSCleanup(void)
{
    static const auto forward = tolvane::libsdl().function<decltype(&::SDL_TLSCleanup)>("SDL_TLSCleanup");
    forward();
}

void SDL_UnlockAudioDevice(SDL_AudioDeviceID device)
{
    static const auto forward =
        tolvane::libsdl().function<decltype(&::SDL_UnlockAudioDevice)>("SDL_UnlockAudioDevice");
    forward(device);
}
