#pragma once

// The SDL 2 functions the window uses, resolved at run time from the shared library:
// the model library never links SDL, it takes only the types from SDL's headers.

#include <SDL2/SDL.h>

#include <string>
#include <vector>

// Every function that is resolved, in resolution and report order, and whether the
// window calls it (the others are looked up and reported only).
#define HALVANE_SDL_FUNCTIONS(X)                                                           \
    X(SDL_Init, true) X(SDL_Quit, true) X(SDL_GetError, true) X(SDL_RWFromFile, true)        \
    X(SDL_CreateWindow, true) X(SDL_CreateRenderer, true) X(SDL_CreateTexture, true)         \
    X(SDL_GetWindowID, true) X(SDL_GetWindowFlags, true) X(SDL_HideWindow, false)            \
    X(SDL_CreateTextureFromSurface, false) X(SDL_DestroyWindow, true)                        \
    X(SDL_DestroyRenderer, true) X(SDL_DestroyTexture, true)                                 \
    X(SDL_SetRelativeMouseMode, true) X(SDL_RenderCopy, true) X(SDL_UpdateTexture, true)     \
    X(SDL_RenderPresent, true) X(SDL_GetWindowPixelFormat, true) X(SDL_ConvertSurface, true) \
    X(SDL_GetWindowSurface, true) X(SDL_PeepEvents, true) X(SDL_PumpEvents, true)            \
    X(SDL_UpperBlit, true) X(SDL_ShowCursor, true) X(SDL_CreateRGBSurface, true)             \
    X(SDL_CreateRGBSurfaceFrom, false) X(SDL_LoadBMP_RW, true) X(SDL_MapRGB, true)           \
    X(SDL_SetColorKey, true) X(SDL_FillRect, true) X(SDL_PollEvent, false)                    \
    X(SDL_LockSurface, true) X(SDL_UnlockSurface, true) X(SDL_FreeSurface, true)             \
    X(SDL_OpenAudio, false) X(SDL_CloseAudio, false) X(SDL_PauseAudio, false)

class SDLDllFunctions {
    void* handle_ = nullptr;
    std::string baseDir_; // the model library's directory, once SDL is open

public:
    // The file names tried, in order: the release the window was written for, then
    // the soname that distributions ship.
    static const std::vector<std::string>& defaultLibraryNames();

    // Opens the first of `libraryNames` that loads and resolves the table. Problems go
    // to standard error; nothing is thrown.
    explicit SDLDllFunctions(const std::vector<std::string>& libraryNames = defaultLibraryNames());
    ~SDLDllFunctions();
    SDLDllFunctions(const SDLDllFunctions&) = delete;
    SDLDllFunctions& operator=(const SDLDllFunctions&) = delete;

    const char* getBaseDir() const { return baseDir_.c_str(); }
    bool isOpen() const { return handle_ != nullptr; }
    // Names of the unresolved functions, in table order.
    std::vector<const char*> missingFunctions() const;
    // Every function the window calls resolved.
    bool hasAllCalledFunctions() const;

#define HALVANE_SDL_POINTER(name, called) decltype(&::name) name = nullptr;
    HALVANE_SDL_FUNCTIONS(HALVANE_SDL_POINTER)
#undef HALVANE_SDL_POINTER

    // Looked up quietly beside the table: the name of the video driver SDL chose, so the
    // window can tell a screen from a driver that shows nothing. Null when missing.
    decltype(&::SDL_GetCurrentVideoDriver) SDL_GetCurrentVideoDriver = nullptr;
};
