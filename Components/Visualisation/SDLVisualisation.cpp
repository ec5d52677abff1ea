/*
 * Runs the visualisation window on SDL: drawing goes into the window's surface, changed areas
 * collect in one dirty rectangle, and poll() shows it through present(). available_ becomes true
 * only after the library resolved and a hidden probe window opened; configureWindow() then opens
 * the real one. poll() also takes one SDL event at a time and translates it, sending mouse events
 * to the region that captured_, mouseLock_ or the pointer selects. Regions register here and take
 * themselves off the lists when destroyed; the window does not delete them.
 */
#include "Components/Visualisation/SDLVisualisation.h"

#include "Components/Visualisation/KeyMap.h"
#include "Components/Visualisation/SDLRegions.h"
#include "Components/Visualisation/VisBitmap.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Reporting.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kWindowFlagsShown = SDL_WINDOW_SHOWN | SDL_WINDOW_INPUT_FOCUS;
constexpr int kHighestScancode = 511;

bool isMouseEvent(uint32_t type)
{
    return type == SDL_MOUSEMOTION || type == SDL_MOUSEBUTTONDOWN || type == SDL_MOUSEBUTTONUP;
}

} // namespace

SDLVisualisation::SDLVisualisation(const std::string& title, const std::vector<std::string>& libraryNames)
    : sdl_(libraryNames), title_(title)
{
    // Keys that keymap does not list stay 0, and translateKey() then sends their events with key
    // code 0.
    std::fill(std::begin(keytrans_), std::end(keytrans_), 0);
    // Ends only at the closing pair {0, 130}, with both values compared, so keymap must contain
    // it. Its scancodes index keytrans_ unchecked and have to lie within the table.
    for (const SDLKeyPair* pair = keymap; !(pair->scancode == 0 && pair->atKeyCode == 130); ++pair)
        keytrans_[pair->scancode] = pair->atKeyCode;

    // Without the library its search log is all there is to say.
    if (sdl_.isOpen())
        for (const char* name : sdl_.missingFunctions())
            fab::report(fab::ReportSeverity::Warning, "visualisation",
                        "##########----- Error loading sdl function %s()", name);

    // A library that lacks a function the window calls cannot run it.
    available_ = sdl_.hasAllCalledFunctions() && initialiseVideo(title_.c_str());
    if (available_)
        fonts_ = std::make_unique<std::map<SDLFontAttr, std::unique_ptr<SDLFont>>>();
}

SDLVisualisation::~SDLVisualisation()
{
    if (mouseLock_)
        unlockMouse();
    // Background and fonts rest on SDL surfaces, so they go before SDL_Quit().
    delete background_;
    background_ = nullptr;
    fonts_.reset();
    if (available_) {
        destroyResources();
        sdl_.SDL_Quit();
    }
}

SDLVisualisation::SavedSignals SDLVisualisation::saveSignals()
{
    SavedSignals saved{};
    sigaction(SIGINT, nullptr, &saved.interrupt);
    sigaction(SIGTERM, nullptr, &saved.terminate);
    return saved;
}

void SDLVisualisation::restoreSignals(const SavedSignals& saved)
{
    sigaction(SIGINT, &saved.interrupt, nullptr);
    sigaction(SIGTERM, &saved.terminate, nullptr);
}

// Tries out a complete start: SDL_Init(), then a hidden 1 by 1 window with renderer, texture and
// surface, all destroyed again. True leaves SDL initialised for configureWindow(); false leaves it
// not running.
bool SDLVisualisation::initialiseVideo(const char* probeTitle)
{
    if (!displayNamed()) {
        fab::report(fab::ReportSeverity::Warning, "visualisation",
                    "The window \"%s\" cannot open: there is no display (DISPLAY and WAYLAND_DISPLAY are not set); "
                    "set DISPLAY, or leave the window off with -C disable_visualisation=1",
                    probeTitle);
        return false;
    }
    // SDL installs its own SIGINT and SIGTERM handlers where none was set: the
    // simulation keeps the process's.
    const SavedSignals saved = saveSignals();
    bool usable = false;
    if (sdl_.SDL_Init(SDL_INIT_VIDEO) != 0)
        fab::report(fab::ReportSeverity::Warning, "visualisation",
                    "The window \"%s\" cannot open: %s", probeTitle, sdl_.SDL_GetError());
    else if (showsOnAScreen()) {
        usable = initResources(probeTitle, 1, 1, false);
        // Needed after a failure too, since initResources() returns without undoing the steps that
        // worked.
        destroyResources();
    }
    // SDL keeps what a failed start allocated until it is told to quit.
    if (!usable)
        sdl_.SDL_Quit();
    restoreSignals(saved);
    return usable;
}

bool SDLVisualisation::displayNamed()
{
    // Without one SDL's start would only print the complaints of every driver it tries.
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        std::string value;
        if (fab::get_env_as_string(variable, value, true) && !value.empty())
            return true;
    }
    return false;
}

bool SDLVisualisation::showsOnAScreen() const
{
    // Without a display SDL falls back to drivers that draw into memory only: a window
    // nobody sees would hide that the platform runs without one. They stay usable when
    // asked for by name.
    if (!sdl_.SDL_GetCurrentVideoDriver || fab::is_env_present("SDL_VIDEODRIVER"))
        return true;
    const char* driver = sdl_.SDL_GetCurrentVideoDriver();
    // A driver without a name is taken as a screen; only the two memory-only drivers rule the
    // window out.
    return !driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0);
}

// Builds in the order of dependence: the renderer needs the window and the texture needs the
// renderer. A failing step reports and returns false with the earlier objects left in place, for
// destroyResources() to clear. On success the surface starts filled with 0.
bool SDLVisualisation::initResources(const char* title, uint32_t width, uint32_t height, bool shown)
{
    window_ = sdl_.SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, static_cast<int>(width),
                                    static_cast<int>(height), shown ? kWindowFlagsShown : static_cast<uint32_t>(SDL_WINDOW_HIDDEN));
    if (!window_) {
        fab::report(fab::ReportSeverity::Warning, "visualisation",
                    "Window could not be created! SDL Error: %s", sdl_.SDL_GetError());
        return false;
    }
    renderer_ = sdl_.SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        fab::report(fab::ReportSeverity::Warning, "visualisation",
                    "Renderer could not be created! SDL Error: %s", sdl_.SDL_GetError());
        return false;
    }
    // The texture takes the window's pixel format because present() copies surface bytes into it
    // without converting them.
    texture_ = sdl_.SDL_CreateTexture(renderer_, sdl_.SDL_GetWindowPixelFormat(window_), SDL_TEXTUREACCESS_STREAMING,
                                      static_cast<int>(width), static_cast<int>(height));
    if (!texture_) {
        fab::report(fab::ReportSeverity::Warning, "visualisation",
                    "Texture could not be created! SDL Error: %s", sdl_.SDL_GetError());
        return false;
    }
    surface_ = sdl_.SDL_GetWindowSurface(window_);
    if (!surface_) {
        fab::report(fab::ReportSeverity::Warning, "visualisation",
                    "Window surface could not be returned! SDL Error: %s", sdl_.SDL_GetError());
        return false;
    }
    sdl_.SDL_FillRect(surface_, nullptr, 0);
    return true;
}

// Works at any stage of a partly failed start, as each pointer is tested and then cleared. The
// surface belongs to the window, so it is dropped and not freed. The texture goes before its
// renderer, because SDL_DestroyRenderer() frees the textures that are left and the pointer would
// then be stale.
void SDLVisualisation::destroyResources()
{
    if (surfaceLocked_)
        unlock();
    surface_ = nullptr;
    if (texture_)
        sdl_.SDL_DestroyTexture(texture_);
    if (renderer_)
        sdl_.SDL_DestroyRenderer(renderer_);
    if (window_)
        sdl_.SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
}

void SDLVisualisation::configureWindow(uint32_t width, uint32_t height, uint32_t depth)
{
    width_ = width;
    height_ = height;
    depth_ = depth;
    if (!available_)
        return;
    // Stays true if initResources() fails, so the layout is still owed and a later
    // relayoutDisplay() runs it.
    relayoutPending_ = true;
    destroyResources();
    if (initResources(title_.c_str(), width, height, true))
        relayout();
}

void SDLVisualisation::relayout()
{
    // Only two depths are kept: 8 or 16 gives 16, 24 or 32 gives 32.
    depth_ = depth_ < 24 ? 16 : 32;
    // The old dirty rectangle is dropped; redrawing the background below, if there is one, starts
    // a new one.
    dirtyValid_ = false;
    layout_.width = width_;
    layout_.height = height_;
    if (background_)
        redrawBackground(backgroundX_, backgroundY_, background_->width(), background_->height());
    for (SDLRenderRegion* region : renderRegions_)
        region->layoutChanged();
    relayoutPending_ = false;
}

// Runs a relayout that is still owed and otherwise does nothing, so lock(), present() and the
// regions may call it freely.
void SDLVisualisation::relayoutDisplay()
{
    if (relayoutPending_ && available_)
        relayout();
}

// The pixel values must already be in the window's format, as mapRGB() returns them, since the
// image takes the window's masks and nothing is converted. The caller owns the result and gives it
// back through releaseImage().
VisBitmap* SDLVisualisation::createImage(uint32_t width, uint32_t height, const uint32_t* pixels)
{
    if (!hasSurface() || !pixels)
        return nullptr;
    const SDL_PixelFormat* format = surface_->format;
    SDL_Surface* image = sdl_.SDL_CreateRGBSurface(0, static_cast<int>(width), static_cast<int>(height), 32,
                                                   format->Rmask, format->Gmask, format->Bmask, format->Amask);
    if (!image)
        return nullptr;
    for (uint32_t row = 0; row < height; ++row) {
        for (uint32_t column = 0; column < width; ++column) {
            SDL_Rect pixel{static_cast<int>(column), static_cast<int>(row), 1, 1};
            // pixels holds rows without padding: in an image 4 wide, row 2, column 1 is entry 9.
            // SDL_FillRect() takes care of the surface's own pitch.
            sdl_.SDL_FillRect(image, &pixel, pixels[static_cast<size_t>(row) * width + column]);
        }
    }
    return new VisBitmap(this, image);
}

VisBitmap* SDLVisualisation::loadImage(const char* path)
{
    // Without a usable window the caller gets an empty bitmap instead of null, so null means that
    // the path or file could not be used.
    if (!available_)
        return new VisBitmap(this, nullptr);
    if (!path)
        return nullptr;
    auto loadBMP = [this](const std::string& file) -> SDL_Surface* {
        SDL_RWops* stream = sdl_.SDL_RWFromFile(file.c_str(), "rb");
        // The 1 makes SDL close the stream, whether or not the bitmap loads.
        return stream ? sdl_.SDL_LoadBMP_RW(stream, 1) : nullptr;
    };
    SDL_Surface* loaded = nullptr;
    if (path[0] == '/') {
        loaded = loadBMP(path);
    } else {
        // A relative path is tried beside the model library first and then from the working
        // directory.
        loaded = loadBMP(std::string(sdl_.getBaseDir()) + "/" + path);
        if (!loaded)
            loaded = loadBMP(path);
    }
    if (!loaded)
        return nullptr;
    if (SDL_Surface* copy = sdl_.SDL_ConvertSurface(loaded, loaded->format, 0)) {
        sdl_.SDL_FreeSurface(loaded);
        loaded = copy;
    }
    return new VisBitmap(this, loaded);
}

VisBitmap* SDLVisualisation::loadImageWithAlphaKey(const char* path, uint32_t r, uint32_t g, uint32_t b)
{
    VisBitmap* bitmap = loadImage(path);
    if (!bitmap)
        return nullptr;
    // This is the empty bitmap that loadImage() returns without a usable window; here it becomes
    // null.
    if (!bitmap->image()) {
        releaseImage(bitmap);
        return nullptr;
    }
    if (available_) {
        SDL_Surface* image = bitmap->image();
        // The key is mapped in the image's own format, where SDL compares it, not in the window's.
        // The casts keep the low eight bits, so 256 acts as 0.
        sdl_.SDL_SetColorKey(image, SDL_TRUE, sdl_.SDL_MapRGB(image->format, static_cast<Uint8>(r),
                                                              static_cast<Uint8>(g), static_cast<Uint8>(b)));
    }
    return bitmap;
}

VisBitmap* SDLVisualisation::cropImage(VisBitmap* bitmap, int x, int y, unsigned w, unsigned h)
{
    return bitmap ? new VisBitmap(*bitmap, x, y, w, h) : nullptr;
}

void SDLVisualisation::releaseImage(VisBitmap* bitmap)
{
    delete bitmap;
}

void SDLVisualisation::setBackground(VisBitmap* bitmap, int x, int y)
{
    delete background_;
    // Keeps a copy, so the caller still has to release its own bitmap.
    background_ = bitmap ? new VisBitmap(*bitmap) : nullptr;
    backgroundX_ = x;
    backgroundY_ = y;
    if (relayoutPending_ && available_)
        relayout();
    else
        redrawBackground(0, 0, width_, height_);
}

VisRenderRegion* SDLVisualisation::createRenderRegion()
{
    // The list does not own the region: deleting it is what leads to unregisterRenderRegion().
    // Creation order also decides which of two overlapping regions findMouseTarget() returns, the
    // older one.
    renderRegions_.push_back(new SDLRenderRegion(this));
    return renderRegions_.back();
}

VisPushButtonRegion* SDLVisualisation::createPushButtonRegion()
{
    pushButtons_.push_back(new SDLPushButtonRegion(this));
    return pushButtons_.back();
}

// Grows the one dirty rectangle to take in the given area, clipped to the window. In a window 640
// wide, x -10 with w 30 gives 0 to 20; a second update at 100 to 150 widens it to 0 to 150, with
// the gap included.
void SDLVisualisation::update(int x, int y, unsigned w, unsigned h)
{
    if (w == 0 || h == 0 || !available_)
        return;
    auto clip = [](int64_t value, uint32_t limit) {
        return static_cast<int>(value < 0 ? 0 : std::min<int64_t>(value, limit));
    };
    const int left = clip(x, width_);
    const int right = clip(int64_t{x} + w, width_);
    const int top = clip(y, height_);
    const int bottom = clip(int64_t{y} + h, height_);
    if (dirtyValid_) {
        dirtyLeft_ = std::min(dirtyLeft_, left);
        dirtyTop_ = std::min(dirtyTop_, top);
        dirtyRight_ = std::max(dirtyRight_, right);
        dirtyBottom_ = std::max(dirtyBottom_, bottom);
    } else {
        dirtyLeft_ = left;
        dirtyTop_ = top;
        dirtyRight_ = right;
        dirtyBottom_ = bottom;
    }
    dirtyValid_ = true;
}

void SDLVisualisation::redrawBackground(int x, int y, unsigned w, unsigned h)
{
    if (background_ && background_->image() && hasSurface()) {
        // Maps the window position back into the image: with the background at 100, x 120 starts
        // 20 columns into it.
        SDL_Rect source{background_->x() + x - backgroundX_, background_->y() + y - backgroundY_,
                        static_cast<int>(w), static_cast<int>(h)};
        SDL_Rect destination{x, y, 0, 0};
        sdl_.SDL_UpperBlit(background_->image(), &source, surface_, &destination);
    }
    update(x, y, width_, height_);
}

// Only draws: the caller has to follow with update(), as present() copies nothing outside the
// dirty rectangle. The same holds for writeText() and fillRect().
void SDLVisualisation::blit(const VisBitmap* bitmap, int x, int y)
{
    if (!bitmap || !bitmap->image() || !hasSurface())
        return;
    SDL_Rect source{bitmap->x(), bitmap->y(), static_cast<int>(bitmap->width()), static_cast<int>(bitmap->height())};
    SDL_Rect destination{x, y, 0, 0};
    sdl_.SDL_UpperBlit(bitmap->image(), &source, surface_, &destination);
}

// Each non-null result needs one unlock(). It points to layout_, which the next lock() fills
// again, so its pixels must not be used after the unlock.
const VisRasterLayout* SDLVisualisation::lock()
{
    if (!available_)
        return nullptr;
    relayoutDisplay();
    if (!surface_ || sdl_.SDL_LockSurface(surface_) != 0)
        return nullptr;
    const SDL_PixelFormat* format = surface_->format;
    if (!format->palette) {
        // The loss is the number of bits short of eight: a 5-6-5 format has losses 3, 2 and 3,
        // giving 5, 6 and 5 bits.
        layout_.redBits = 8u - format->Rloss;
        layout_.greenBits = 8u - format->Gloss;
        layout_.blueBits = 8u - format->Bloss;
        layout_.redShift = format->Rshift;
        layout_.greenShift = format->Gshift;
        layout_.blueShift = format->Bshift;
        layout_.bytesPerPixel = format->BytesPerPixel;
    } else if (format->BitsPerPixel < 8) {
        // The surface is already locked, but surfaceLocked_ is not set yet, so unlock() could not
        // be relied on to release it after this return.
        sdl_.SDL_UnlockSurface(surface_);
        return nullptr;
    }
    surfaceLocked_ = true;
    layout_.pixels = static_cast<uint8_t*>(surface_->pixels);
    layout_.pitch = static_cast<uint32_t>(surface_->pitch);
    return &layout_;
}

void SDLVisualisation::unlock()
{
    if (surfaceLocked_ && available_ && surface_)
        sdl_.SDL_UnlockSurface(surface_);
    surfaceLocked_ = false;
}

int SDLVisualisation::writeText(uint32_t fg, uint32_t bg, const char* text, int x, int y)
{
    if (!fonts_ || !hasSurface() || !text)
        return x;
    // operator[] makes an empty entry for a new colour pair; the font is rendered into it once and
    // then reused.
    std::unique_ptr<SDLFont>& font = (*fonts_)[SDLFontAttr{fg, bg}];
    if (!font)
        font = std::make_unique<SDLFont>(sdl_, SDLFontAttr{fg, bg}, surface_->format);
    return font->WriteText(surface_, text, x, y);
}

unsigned SDLVisualisation::textWidth(const char* text) const
{
    // No font exists before the first writeText(), so the width is 0 until then. Afterwards the
    // first font stands for all, as they differ in colours only: 5 characters at an advance of 6
    // make 30.
    if (!fonts_ || fonts_->empty() || !text)
        return 0;
    return fonts_->begin()->second->Width() * static_cast<unsigned>(std::strlen(text));
}

uint32_t SDLVisualisation::mapRGB(uint32_t r, uint32_t g, uint32_t b) const
{
    if (!hasSurface())
        return 0;
    return sdl_.SDL_MapRGB(surface_->format, static_cast<Uint8>(r), static_cast<Uint8>(g), static_cast<Uint8>(b));
}

void SDLVisualisation::fillRect(uint32_t colour, int x, int y, unsigned w, unsigned h)
{
    if (!hasSurface())
        return;
    // Positions must fit 16 signed bits and sizes 16 unsigned bits, as the casts cut off the rest.
    SDL_Rect rect{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w),
                  static_cast<uint16_t>(h)};
    sdl_.SDL_FillRect(surface_, &rect, colour);
}

void SDLVisualisation::unregisterRenderRegion(SDLRenderRegion* region)
{
    renderRegions_.erase(std::remove(renderRegions_.begin(), renderRegions_.end(), region), renderRegions_.end());
    // A region that goes must not be routed to afterwards.
    if (captured_ == region)
        captured_ = nullptr;
    if (mouseLock_ == region)
        mouseLock_ = nullptr;
}

void SDLVisualisation::unregisterPushButtonRegion(SDLPushButtonRegion* region)
{
    pushButtons_.erase(std::remove(pushButtons_.begin(), pushButtons_.end(), region), pushButtons_.end());
    if (captured_ == region)
        captured_ = nullptr;
    if (mouseLock_ == region)
        mouseLock_ = nullptr;
    // routeMouse() calls setState() on rollOver_, so a deleted button must not stay there.
    if (rollOver_ == region)
        rollOver_ = nullptr;
}

void SDLVisualisation::freeSurface(SDL_Surface* surface)
{
    if (available_ && sdl_.SDL_FreeSurface)
        sdl_.SDL_FreeSurface(surface);
}

void SDLVisualisation::present()
{
    relayoutDisplay();
    if (!available_ || !dirtyValid_ || !hasSurface() || !texture_ || !renderer_)
        return;
    // The whole surface is uploaded, but only the dirty part is copied, and to the same place, as
    // texture and window are created with one size.
    sdl_.SDL_UpdateTexture(texture_, nullptr, surface_->pixels, surface_->pitch);
    SDL_Rect dirty{dirtyLeft_, dirtyTop_, dirtyRight_ - dirtyLeft_, dirtyBottom_ - dirtyTop_};
    sdl_.SDL_RenderCopy(renderer_, texture_, &dirty, &dirty);
    sdl_.SDL_RenderPresent(renderer_);
    // Only the flag is cleared: isForThisWindow() sets it again on an expose event and relies on
    // the four edges still being there.
    dirtyValid_ = false;
}

// Returns true for an event taken from the queue even if it comes out as None, so None with true
// does not mean that the queue is empty. Only the front event is examined, and one meant for
// another window stays queued.
bool SDLVisualisation::poll(VisEvent* event)
{
    *event = VisEvent{};
    if (!available_)
        return false;
    present();
    sdl_.SDL_PumpEvents();
    SDL_Event next;
    const int peeked = sdl_.SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (peeked == 0)
        return false;
    if (peeked < 0) {
        fab::report(fab::ReportSeverity::Warning, "visualisation",
                    "Error reading the event queue: %s", sdl_.SDL_GetError());
        return false;
    }
    if (!isForThisWindow(next))
        return false;
    // Taken as peeked: SDL_PollEvent would pump again and may meet SDL's own poll
    // marker instead, which it reports as no event.
    sdl_.SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    translate(next, *event);
    return true;
}

// Motion and close events carry a window id to compare. Buttons go by mouse focus, and what
// reaches the default, such as keys, by input focus.
bool SDLVisualisation::isForThisWindow(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_MOUSEMOTION:
        return event.motion.windowID == sdl_.SDL_GetWindowID(window_);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return (sdl_.SDL_GetWindowFlags(window_) & SDL_WINDOW_MOUSE_FOCUS) != 0;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            return event.window.windowID == sdl_.SDL_GetWindowID(window_);
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED)
            dirtyValid_ = true; // the last presented rectangle is presented again
        return true;
    default:
        return (sdl_.SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
    }
}

void SDLVisualisation::translate(const SDL_Event& event, VisEvent& out)
{
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
        quit_ = true;
        out.type = VisEvent::QUIT;
    } else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        translateKey(event.key, out);
    } else if (isMouseEvent(event.type)) {
        routeMouse(event, out);
    } else {
        out.type = VisEvent::None;
    }
}

void SDLVisualisation::translateKey(const SDL_KeyboardEvent& key, VisEvent& out) const
{
    const int scancode = key.keysym.scancode;
    // 0 is SDL's unknown scancode and is dropped without a report.
    if (scancode == 0) {
        out.type = VisEvent::None;
    } else if (scancode < 0 || scancode > kHighestScancode) {
        fab::report(fab::ReportSeverity::Warning, "visualisation",
                    "Undefined scan symbol: '%d'. Event will be discarded!", scancode);
        out.type = VisEvent::None;
    } else {
        out.type = key.type == SDL_KEYDOWN ? VisEvent::KEYDOWN : VisEvent::KEYUP;
        out.keyCode = keytrans_[scancode];
    }
}

// The order decides: a locked push button takes everything, then a push button under the pointer,
// then a locked region, then a render region under the pointer. A lock on a render region
// therefore still lets buttons be clicked. isPushButton must match the result, since routeMouse()
// casts by it; with no target it is false.
VisRegion* SDLVisualisation::findMouseTarget(int px, int py, bool& isPushButton) const
{
    isPushButton = true;
    if (mouseLock_ && mouseLockIsPushButton_)
        return mouseLock_;
    for (SDLPushButtonRegion* button : pushButtons_)
        if (button->hit(px, py))
            return button;
    isPushButton = false;
    if (mouseLock_)
        return mouseLock_;
    for (SDLRenderRegion* region : renderRegions_)
        if (region->hit(px, py))
            return region;
    return nullptr;
}

void SDLVisualisation::routeMouse(const SDL_Event& event, VisEvent& out)
{
    const bool press = event.type == SDL_MOUSEBUTTONDOWN;
    const bool motion = event.type == SDL_MOUSEMOTION;
    const int px = motion ? event.motion.x : event.button.x;
    const int py = motion ? event.motion.y : event.button.y;

    VisRegion* target = captured_;
    // A press chooses the target anew and captures it; motion and release then go to it even
    // outside its area. targetIsPushButton_ is a member because it has to describe the captured
    // target during those later events.
    if (press || !captured_) {
        target = findMouseTarget(px, py, targetIsPushButton_);
        if (press)
            captured_ = target;
    }
    // target was taken above, so the release itself still reaches the captured region.
    if (event.type == SDL_MOUSEBUTTONUP)
        captured_ = nullptr;
    // The button the pointer has left goes back to its Up image, also when there is no new target,
    // so this comes before the null test.
    if (rollOver_ && rollOver_ != target) {
        rollOver_->setState(SDLPushButtonRegion::Up);
        rollOver_ = nullptr;
    }
    if (!target) {
        out.type = VisEvent::None;
        return;
    }
    if (targetIsPushButton_) {
        auto* button = static_cast<SDLPushButtonRegion*>(target);
        if (motion) {
            out.type = VisEvent::None;
            if (rollOver_ != button) {
                button->setState(SDLPushButtonRegion::RollOver);
                rollOver_ = button;
            }
        } else {
            out.type = press ? VisEvent::KEYDOWN : VisEvent::KEYUP;
            out.keyCode = button->getKeyCode();
            button->setState(press ? SDLPushButtonRegion::Down : SDLPushButtonRegion::RollOver);
        }
        return;
    }
    // A mouse-lock region of another kind than ours is not routed to.
    auto* region = dynamic_cast<SDLRenderRegion*>(target);
    if (!region) {
        out.type = VisEvent::None;
    } else if (motion) {
        out.type = VisEvent::MOUSEMOTION;
        region->translateMotionEvent(event.motion, out);
    } else {
        out.type = press ? VisEvent::MOUSEBUTTONDOWN : VisEvent::MOUSEBUTTONUP;
        region->translateButtonEvent(event.button, out);
    }
}

void SDLVisualisation::lockMouse(VisRegion* region)
{
    if (available_) {
        sdl_.SDL_ShowCursor(0);
        sdl_.SDL_SetRelativeMouseMode(SDL_TRUE);
    }
    mouseLock_ = region;
    // Worked out once here for findMouseTarget(), which tests it on each lookup while a lock is
    // held.
    mouseLockIsPushButton_ = dynamic_cast<SDLPushButtonRegion*>(region) != nullptr;
}

void SDLVisualisation::unlockMouse()
{
    if (available_) {
        sdl_.SDL_SetRelativeMouseMode(SDL_FALSE);
        sdl_.SDL_ShowCursor(1);
    }
    mouseLock_ = nullptr;
}

// Shuts SDL down and starts it again with a probe only, so no window is open afterwards until
// configureWindow() is called.
void SDLVisualisation::reset()
{
    if (!available_)
        return;
    destroyResources();
    sdl_.SDL_Quit();
    available_ = initialiseVideo("");
}
