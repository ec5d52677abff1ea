// A stand-in SDL 2 library without the audio functions: everything else forwards to
// the system's SDL, so a window opened through it works.

#include <SDL2/SDL.h>

#include <dlfcn.h>

namespace {

// Looks a function up by name in the system's SDL and returns it as the given pointer type, or
// null if the library or the symbol can't be found. The function-local static is one per pointer
// type: functions with the same signature share a handle, and each further signature calls dlopen
// once more, which only raises the reference count of the library already loaded.
template <typename Function>
Function real(const char* name)
{
    // RTLD_LOCAL keeps the real library's symbols, its audio functions among them, out of the
    // global scope. Searching through this handle also matters because the stub exports the same
    // names: the lookup must end in the real function and not come back to the forwarder.
    static void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    return reinterpret_cast<Function>(library ? dlsym(library, name) : nullptr);
}

} // namespace

// Takes the pointer type from the declaration in SDL.h, so a forwarder can't drift from the real
// signature. HALVANE_REAL(SDL_Quit) becomes real<void (*)()>("SDL_Quit").
#define HALVANE_REAL(name) real<decltype(&::name)>(#name)

extern "C" {
// C linkage keeps the names unmangled, as a lookup by name needs. The block defines 35 functions;
// with SDL_OpenAudio, SDL_CloseAudio and SDL_PauseAudio, which are left out on purpose, that makes
// the 38 that SDLBindingTest counts. A function added to the binding needs a forwarder here too,
// or it is reported as missing along with those three.
int SDL_Init(Uint32 flags) { return HALVANE_REAL(SDL_Init)(flags); }
void SDL_Quit(void) { HALVANE_REAL(SDL_Quit)(); }
const char* SDL_GetError(void) { return HALVANE_REAL(SDL_GetError)(); }
// SDL_LoadBMP is a macro over this function and SDL_LoadBMP_RW, so both have to be here for images
// to load.
SDL_RWops* SDL_RWFromFile(const char* file, const char* mode) { return HALVANE_REAL(SDL_RWFromFile)(file, mode); }
SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags)
{
    return HALVANE_REAL(SDL_CreateWindow)(title, x, y, w, h, flags);
}
SDL_Renderer* SDL_CreateRenderer(SDL_Window* window, int index, Uint32 flags)
{
    return HALVANE_REAL(SDL_CreateRenderer)(window, index, flags);
}
SDL_Texture* SDL_CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h)
{
    return HALVANE_REAL(SDL_CreateTexture)(renderer, format, access, w, h);
}
Uint32 SDL_GetWindowID(SDL_Window* window) { return HALVANE_REAL(SDL_GetWindowID)(window); }
Uint32 SDL_GetWindowFlags(SDL_Window* window) { return HALVANE_REAL(SDL_GetWindowFlags)(window); }
void SDL_HideWindow(SDL_Window* window) { HALVANE_REAL(SDL_HideWindow)(window); }
SDL_Texture* SDL_CreateTextureFromSurface(SDL_Renderer* renderer, SDL_Surface* surface)
{
    return HALVANE_REAL(SDL_CreateTextureFromSurface)(renderer, surface);
}
void SDL_DestroyWindow(SDL_Window* window) { HALVANE_REAL(SDL_DestroyWindow)(window); }
void SDL_DestroyRenderer(SDL_Renderer* renderer) { HALVANE_REAL(SDL_DestroyRenderer)(renderer); }
void SDL_DestroyTexture(SDL_Texture* texture) { HALVANE_REAL(SDL_DestroyTexture)(texture); }
int SDL_SetRelativeMouseMode(SDL_bool enabled) { return HALVANE_REAL(SDL_SetRelativeMouseMode)(enabled); }
int SDL_RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* source, const SDL_Rect* destination)
{
    return HALVANE_REAL(SDL_RenderCopy)(renderer, texture, source, destination);
}
int SDL_UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch)
{
    return HALVANE_REAL(SDL_UpdateTexture)(texture, rect, pixels, pitch);
}
void SDL_RenderPresent(SDL_Renderer* renderer) { HALVANE_REAL(SDL_RenderPresent)(renderer); }
Uint32 SDL_GetWindowPixelFormat(SDL_Window* window) { return HALVANE_REAL(SDL_GetWindowPixelFormat)(window); }
SDL_Surface* SDL_ConvertSurface(SDL_Surface* surface, const SDL_PixelFormat* format, Uint32 flags)
{
    return HALVANE_REAL(SDL_ConvertSurface)(surface, format, flags);
}
SDL_Surface* SDL_GetWindowSurface(SDL_Window* window) { return HALVANE_REAL(SDL_GetWindowSurface)(window); }
// The events live in the real library's queue. Tests that push events straight into
// libSDL2-2.0.so.0 therefore also reach a window opened through the stub.
int SDL_PeepEvents(SDL_Event* events, int count, SDL_eventaction action, Uint32 first, Uint32 last)
{
    return HALVANE_REAL(SDL_PeepEvents)(events, count, action, first, last);
}
void SDL_PumpEvents(void) { HALVANE_REAL(SDL_PumpEvents)(); }
// SDL_BlitSurface is a macro for this name, so this is the symbol to export.
int SDL_UpperBlit(SDL_Surface* source, const SDL_Rect* sourceRect, SDL_Surface* destination, SDL_Rect* destinationRect)
{
    return HALVANE_REAL(SDL_UpperBlit)(source, sourceRect, destination, destinationRect);
}
int SDL_ShowCursor(int toggle) { return HALVANE_REAL(SDL_ShowCursor)(toggle); }
SDL_Surface* SDL_CreateRGBSurface(Uint32 flags, int w, int h, int depth, Uint32 r, Uint32 g, Uint32 b, Uint32 a)
{
    return HALVANE_REAL(SDL_CreateRGBSurface)(flags, w, h, depth, r, g, b, a);
}
// SDL does not copy the pixels: the caller's memory has to outlive the surface.
SDL_Surface* SDL_CreateRGBSurfaceFrom(void* pixels, int w, int h, int depth, int pitch, Uint32 r, Uint32 g, Uint32 b,
                                      Uint32 a)
{
    return HALVANE_REAL(SDL_CreateRGBSurfaceFrom)(pixels, w, h, depth, pitch, r, g, b, a);
}
SDL_Surface* SDL_LoadBMP_RW(SDL_RWops* source, int close) { return HALVANE_REAL(SDL_LoadBMP_RW)(source, close); }
Uint32 SDL_MapRGB(const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b)
{
    return HALVANE_REAL(SDL_MapRGB)(format, r, g, b);
}
int SDL_SetColorKey(SDL_Surface* surface, int flag, Uint32 key) { return HALVANE_REAL(SDL_SetColorKey)(surface, flag, key); }
int SDL_FillRect(SDL_Surface* surface, const SDL_Rect* rect, Uint32 colour)
{
    return HALVANE_REAL(SDL_FillRect)(surface, rect, colour);
}
int SDL_PollEvent(SDL_Event* event) { return HALVANE_REAL(SDL_PollEvent)(event); }
int SDL_LockSurface(SDL_Surface* surface) { return HALVANE_REAL(SDL_LockSurface)(surface); }
void SDL_UnlockSurface(SDL_Surface* surface) { HALVANE_REAL(SDL_UnlockSurface)(surface); }
void SDL_FreeSurface(SDL_Surface* surface) { HALVANE_REAL(SDL_FreeSurface)(surface); }
}
