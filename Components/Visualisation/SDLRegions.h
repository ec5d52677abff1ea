#pragma once

// The regions the SDL window hands out: render regions drawn in their own coordinates,
// and push buttons that show one of three images and turn clicks into key events.

#include "Components/Visualisation/Visualisation.h"

#include <SDL2/SDL_events.h>

class SDLVisualisation;

// What both kinds of region hold: their window and where they lie in it.
class SDLRegionPlace {
public:
    // Window coordinates.
    bool hit(int px, int py) const;

protected:
    explicit SDLRegionPlace(SDLVisualisation* window) : window_(window) {}
    // Both lay the window out again where the change shows.
    void show(bool visible);
    void place(int x, int y, unsigned w, unsigned h);

    SDLVisualisation* window_;
    int left_ = 0;
    int top_ = 0;
    unsigned width_ = 0;
    unsigned height_ = 0;
    bool visible_ = false;
};

class SDLRenderRegion : public VisRenderRegion, public SDLRegionPlace {
public:
    explicit SDLRenderRegion(SDLVisualisation* window) : SDLRegionPlace(window) {}
    ~SDLRenderRegion() override;
    SDLRenderRegion(const SDLRenderRegion&) = delete;
    SDLRenderRegion& operator=(const SDLRenderRegion&) = delete;

    void setVisible(bool visible) override { show(visible); }
    void setLocation(int x, int y, unsigned w, unsigned h) override { place(x, y, w, h); }
    const VisRasterLayout* lock() override;
    void unlock() override;
    void update(int x, int y, unsigned w, unsigned h) override;
    int writeText(uint32_t fg, uint32_t bg, const char* text, int x, int y) override;
    unsigned textWidth(const char* text) override;
    void renderBitmap(VisBitmap* bitmap, int x, int y) override;
    uint32_t mapRGB(uint32_t r, uint32_t g, uint32_t b) override;
    void fillRect(uint32_t colour, int x, int y, unsigned w, unsigned h) override;

    // Marks the whole region dirty.
    void redraw();
    // Called by the window at every relayout.
    void layoutChanged() { layoutChanged_ = true; }
    void translateMotionEvent(const SDL_MouseMotionEvent& motion, VisEvent& event);
    void translateButtonEvent(const SDL_MouseButtonEvent& button, VisEvent& event);
    // Clamps the event's position to the region.
    void clipEventToRegion(VisEvent& event) const;

private:
    // Set at creation too, so that the first lock always reports a layout.
    bool layoutChanged_ = true;
    bool locked_ = false;
    VisRasterLayout layout_{};
};

class SDLPushButtonRegion : public VisPushButtonRegion, public SDLRegionPlace {
public:
    enum ButtonState { Up = 0, RollOver = 1, Down = 2 };

    explicit SDLPushButtonRegion(SDLVisualisation* window) : SDLRegionPlace(window) {}
    ~SDLPushButtonRegion() override;
    SDLPushButtonRegion(const SDLPushButtonRegion&) = delete;
    SDLPushButtonRegion& operator=(const SDLPushButtonRegion&) = delete;

    void setVisible(bool visible) override { show(visible); }
    void setLocation(int x, int y, unsigned w, unsigned h) override { place(x, y, w, h); }
    void setButtonUpImage(VisBitmap* bitmap) override { setImage(Up, bitmap); }
    void setButtonDownImage(VisBitmap* bitmap) override { setImage(Down, bitmap); }
    void setButtonRollOverImage(VisBitmap* bitmap) override { setImage(RollOver, bitmap); }
    void setKeyCode(int code) override { keyCode_ = code; }
    int getKeyCode() const { return keyCode_; }

    void setState(ButtonState state);
    ButtonState getState() const { return state_; }
    // Draws the image of the current state, or the background without one.
    void redraw();

private:
    void setImage(ButtonState state, VisBitmap* bitmap);

    int keyCode_ = 0;
    VisBitmap* images_[3] = {nullptr, nullptr, nullptr};
    ButtonState state_ = Up;
};
