#pragma once

// The regions the SDL window hands out: render regions drawn in their own coordinates,
// and push buttons that show one of three images and turn clicks into key events.

#include "Components/Visualisation/Visualisation.h"

#include <SDL2/SDL_events.h>

class SDLVisualisation;

class SDLRenderRegion : public VisRenderRegion {
public:
    explicit SDLRenderRegion(SDLVisualisation* window) : window_(window) {}
    ~SDLRenderRegion() override;
    SDLRenderRegion(const SDLRenderRegion&) = delete;
    SDLRenderRegion& operator=(const SDLRenderRegion&) = delete;

    void setVisible(bool visible) override;
    void setLocation(int x, int y, unsigned w, unsigned h) override;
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
    // Window coordinates.
    bool hit(int px, int py) const;
    void translateMotionEvent(const SDL_MouseMotionEvent& motion, VisEvent& event);
    void translateButtonEvent(const SDL_MouseButtonEvent& button, VisEvent& event);
    // Clamps the event's position to the region.
    void clipEventToRegion(VisEvent& event) const;

private:
    SDLVisualisation* window_;
    int left_ = 0;
    int top_ = 0;
    unsigned width_ = 0;
    unsigned height_ = 0;
    bool visible_ = false;
    // Set at creation too, so that the first lock always reports a layout.
    bool layoutChanged_ = true;
    bool locked_ = false;
    VisRasterLayout layout_{};
};

class SDLPushButtonRegion : public VisPushButtonRegion {
public:
    enum ButtonState { Up = 0, RollOver = 1, Down = 2 };

    explicit SDLPushButtonRegion(SDLVisualisation* window) : window_(window) {}
    ~SDLPushButtonRegion() override;
    SDLPushButtonRegion(const SDLPushButtonRegion&) = delete;
    SDLPushButtonRegion& operator=(const SDLPushButtonRegion&) = delete;

    void setVisible(bool visible) override;
    void setLocation(int x, int y, unsigned w, unsigned h) override;
    void setButtonUpImage(VisBitmap* bitmap) override { setImage(Up, bitmap); }
    void setButtonDownImage(VisBitmap* bitmap) override { setImage(Down, bitmap); }
    void setButtonRollOverImage(VisBitmap* bitmap) override { setImage(RollOver, bitmap); }
    void setKeyCode(int code) override { keyCode_ = code; }
    int getKeyCode() const { return keyCode_; }

    void setState(ButtonState state);
    ButtonState getState() const { return state_; }
    // Draws the image of the current state, or the background without one.
    void redraw();
    bool hit(int px, int py) const;

private:
    void setImage(ButtonState state, VisBitmap* bitmap);

    int left_ = 0;
    int top_ = 0;
    unsigned width_ = 0;
    unsigned height_ = 0;
    bool visible_ = false;
    SDLVisualisation* window_;
    int keyCode_ = 0;
    VisBitmap* images_[3] = {nullptr, nullptr, nullptr};
    ButtonState state_ = Up;
};
