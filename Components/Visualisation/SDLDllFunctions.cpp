/*
 * Opens the SDL shared library and fills one function pointer per entry of HALVANE_SDL_FUNCTIONS.
 * The same list is expanded for resolving, for naming what is missing and for checking the called
 * functions, so the three cannot drift apart. A failed open or lookup leaves null pointers and a
 * warning; the user of the object must ask hasAllCalledFunctions() before calling through it.
 */
#include "Components/Visualisation/SDLDllFunctions.h"

#include "Framework/Base/Host/DynLib.h"
#include "Framework/Base/Reporting.h"

#include <sstream>

namespace {

// Any function of the model library: the library is looked for beside it first.
void sdlSearchAnchor() {}

void* anchorAddress()
{
    return reinterpret_cast<void*>(&sdlSearchAnchor);
}

} // namespace

const std::vector<std::string>& SDLDllFunctions::defaultLibraryNames()
{
    static const std::vector<std::string> names{"libSDL2-2.0.so.0.10.0", "libSDL2-2.0.so.0"};
    return names;
}

SDLDllFunctions::SDLDllFunctions(const std::vector<std::string>& libraryNames)
{
    std::ostringstream log;
    for (const std::string& name : libraryNames) {
        // Failures collect in log and are reported only if no name loads, so falling back to a
        // later name brings no warning here.
        handle_ = fab::DynOpenRelativeOrSearched(anchorAddress(), name, log, false);
        if (handle_)
            break;
    }
    if (!handle_) {
        std::string text = log.str();
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        fab::report(fab::ReportSeverity::Warning, "visualisation", "%s", text.c_str());
        return;
    }
    fab::GetSymbolDir(anchorAddress(), baseDir_);
    auto resolve = [this](const char* name) {
        void* address = fab::DynSym(handle_, name);
        if (!address) {
            fab::report(fab::ReportSeverity::Warning, "visualisation",
                        "##########----- Could not resolve symbol '%s'", name);
        }
        return address;
    };
#define HALVANE_SDL_RESOLVE(name, called) name = reinterpret_cast<decltype(name)>(resolve(#name));
    HALVANE_SDL_FUNCTIONS(HALVANE_SDL_RESOLVE)
#undef HALVANE_SDL_RESOLVE
    SDL_GetCurrentVideoDriver =
        reinterpret_cast<decltype(SDL_GetCurrentVideoDriver)>(fab::DynSym(handle_, "SDL_GetCurrentVideoDriver"));
}

SDLDllFunctions::~SDLDllFunctions()
{
    // The resolved pointers must be taken as dead after this, so whatever calls through them has
    // to be gone first.
    if (handle_)
        fab::DynClose(handle_);
}

std::vector<const char*> SDLDllFunctions::missingFunctions() const
{
    std::vector<const char*> missing;
#define HALVANE_SDL_MISSING(name, called) \
    if (!name)                            \
        missing.push_back(#name);
    HALVANE_SDL_FUNCTIONS(HALVANE_SDL_MISSING)
#undef HALVANE_SDL_MISSING
    return missing;
}

bool SDLDllFunctions::hasAllCalledFunctions() const
{
    bool all = true;
// An entry marked false passes even when null; with no library open the first true entry already
// fails.
#define HALVANE_SDL_CALLED(name, called) all = all && (!(called) || name != nullptr);
    HALVANE_SDL_FUNCTIONS(HALVANE_SDL_CALLED)
#undef HALVANE_SDL_CALLED
    return all;
}
