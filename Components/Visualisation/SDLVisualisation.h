#pragma once

// The SDL 2 window: one window with a software renderer fed from the window surface,
// one dirty rectangle presented at every poll. Without SDL the object exists but is
// not running, and every call does nothing.

#include "Components/Visualisation/SDLDllFunctions.h"
#include "Components/Visualisation/SDLFont.h"
#include "Components/Visualisation/Visualisation.h"

#include <signal.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class SDLRenderRegion;
class SDLPushButtonRegion;

// The window title: the template with its first "%cpu%" replaced by the processor's name.
std::string visualisationTitle(const char* cpuName, const char* titleTemplate);

class SDLVisualisation : public Visualisation {
public:
    explicit SDLVisualisation(const std::string& title,
                              const std::vector<std::string>& libraryNames = SDLDllFunctions::defaultLibraryNames());
    ~SDLVisualisation() override;
    SDLVisualisation(const SDLVisualisation&) = delete;
    SDLVisualisation& operator=(const SDLVisualisation&) = delete;

    void configureWindow(uint32_t width, uint32_t height, uint32_t depth) override;
    VisBitmap* createImage(uint32_t width, uint32_t height, const uint32_t* pixels) override;
    VisBitmap* loadImage(const char* path) override;
    VisBitmap* loadImageWithAlphaKey(const char* path, uint32_t r, uint32_t g, uint32_t b) override;
    VisBitmap* cropImage(VisBitmap* bitmap, int x, int y, unsigned w, unsigned h) override;
    void releaseImage(VisBitmap* bitmap) override;
    void setBackground(VisBitmap* bitmap, int x, int y) override;
    VisRenderRegion* createRenderRegion() override;
    VisPushButtonRegion* createPushButtonRegion() override;
    bool poll(VisEvent* event) override;
    void lockMouse(VisRegion* region) override;
    void unlockMouse() override;
    bool hasQuit() override { return quit_; }
    bool isRunning() override { return available_; }
    void reset() override;

    // Services for the regions, bitmaps and fonts; window coordinates.
    void update(int x, int y, unsigned w, unsigned h);
    void redrawBackground(int x, int y, unsigned w, unsigned h);
    void blit(const VisBitmap* bitmap, int x, int y);
    const VisRasterLayout* lock();
    void unlock();
    int writeText(uint32_t fg, uint32_t bg, const char* text, int x, int y);
    unsigned textWidth(const char* text) const;
    uint32_t mapRGB(uint32_t r, uint32_t g, uint32_t b) const;
    void fillRect(uint32_t colour, int x, int y, unsigned w, unsigned h);
    void relayoutDisplay();
    void unregisterRenderRegion(SDLRenderRegion* region);
    void unregisterPushButtonRegion(SDLPushButtonRegion* region);
    void freeSurface(SDL_Surface* surface);

private:
    struct SavedSignals {
        struct sigaction interrupt;
        struct sigaction terminate;
    };
    static SavedSignals saveSignals();
    static void restoreSignals(const SavedSignals& saved);
    // SDL_Init for video and the hidden probe window, with SIGINT and SIGTERM as they were.
    bool initialiseVideo(const char* probeTitle);
    static bool displayNamed();
    bool showsOnAScreen() const;
    bool initResources(const char* title, uint32_t width, uint32_t height, bool shown);
    void destroyResources();
    void relayout();
    void present();
    bool isForThisWindow(const SDL_Event& event);
    void translate(const SDL_Event& event, VisEvent& out);
    void translateKey(const SDL_KeyboardEvent& key, VisEvent& out) const;
    void routeMouse(const SDL_Event& event, VisEvent& out);
    // The region under a point (or the locked one) for a new press or a free mouse.
    VisRegion* findMouseTarget(int px, int py, bool& isPushButton) const;
    bool hasSurface() const { return available_ && surface_ != nullptr; }

    SDLDllFunctions sdl_;
    std::vector<SDLRenderRegion*> renderRegions_;
    std::vector<SDLPushButtonRegion*> pushButtons_;
    VisBitmap* background_ = nullptr;
    int backgroundX_ = 0;
    int backgroundY_ = 0;
    VisRegion* mouseLock_ = nullptr;
    VisRegion* captured_ = nullptr;
    SDLPushButtonRegion* rollOver_ = nullptr;
    bool mouseLockIsPushButton_ = false;
    bool targetIsPushButton_ = false;
    bool available_ = false;
    bool quit_ = false;
    bool dirtyValid_ = true;
    bool relayoutPending_ = true;
    uint32_t width_ = 640;
    uint32_t height_ = 20;
    uint32_t depth_ = 32;
    int dirtyLeft_ = 0;
    int dirtyTop_ = 0;
    int dirtyRight_ = 640;
    int dirtyBottom_ = 20;
    std::unique_ptr<std::map<SDLFontAttr, std::unique_ptr<SDLFont>>> fonts_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    SDL_Surface* surface_ = nullptr;
    bool surfaceLocked_ = false;
    VisRasterLayout layout_{};
    std::string title_;
    int32_t keytrans_[512];
};
