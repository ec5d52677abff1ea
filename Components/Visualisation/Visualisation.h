#pragma once

// The host window through which the visualisation component draws its panels and reads
// keyboard and mouse input. All calls come from the simulation thread.

#include <cstdint>

class VisBitmap;
class VisRegion;

// One input event; cleared at the start of each poll.
struct VisEvent {
    enum Type : uint32_t {
        None = 0,          // taken, but means nothing to the component
        KEYDOWN = 1,       // key pressed; mouse button pressed on a push button
        KEYUP = 2,         // key released; mouse button released on a push button
        MOUSEBUTTONDOWN = 3,
        MOUSEBUTTONUP = 4,
        MOUSEMOTION = 5,
        QUIT = 6,          // window closed or application asked to quit
    };
    uint32_t type;
    int32_t keyCode;   // ATKeyCode of a key event; key code of a push button
    int32_t dx;        // relative motion
    int32_t dy;
    int32_t x;         // relative to the target region, clamped to it
    int32_t y;
    uint32_t button;   // SDL mouse button number
    VisRegion* region; // null for key and quit events
};

// A locked raster.
struct VisRasterLayout {
    uint8_t* pixels;
    uint32_t pitch;
    uint32_t width;
    uint32_t height;
    uint32_t redBits;
    uint32_t greenBits;
    uint32_t blueBits;
    uint32_t redShift;
    uint32_t greenShift;
    uint32_t blueShift;
    uint32_t bytesPerPixel;
    bool changed; // the region's layout changed since its previous lock
};

class VisRegion {
public:
    virtual ~VisRegion();
    virtual void setVisible(bool visible) = 0;
    virtual void setLocation(int x, int y, unsigned w, unsigned h) = 0;

    // An opaque pointer for the region's user; the window never reads it.
    void* getId() const { return id_; }
    void setId(void* id) { id_ = id; }

protected:
    VisRegion() = default;

private:
    void* id_ = nullptr;
};

// A rectangle of the window drawn in its own coordinates.
class VisRenderRegion : public VisRegion {
public:
    virtual const VisRasterLayout* lock() = 0;
    virtual void unlock() = 0;
    virtual void update(int x, int y, unsigned w, unsigned h) = 0;
    // Returns the x coordinate after the text.
    virtual int writeText(uint32_t fg, uint32_t bg, const char* text, int x, int y) = 0;
    virtual unsigned textWidth(const char* text) = 0;
    virtual void renderBitmap(VisBitmap* bitmap, int x, int y) = 0;
    virtual uint32_t mapRGB(uint32_t r, uint32_t g, uint32_t b) = 0;
    virtual void fillRect(uint32_t colour, int x, int y, unsigned w, unsigned h) = 0;
};

// A rectangle showing one of three images that turns clicks into key events.
class VisPushButtonRegion : public VisRegion {
public:
    virtual void setButtonUpImage(VisBitmap* bitmap) = 0;
    virtual void setButtonDownImage(VisBitmap* bitmap) = 0;
    virtual void setButtonRollOverImage(VisBitmap* bitmap) = 0;
    virtual void setKeyCode(int code) = 0;
};

class Visualisation {
public:
    virtual ~Visualisation();
    virtual void configureWindow(uint32_t width, uint32_t height, uint32_t depth) = 0;
    virtual VisBitmap* createImage(uint32_t width, uint32_t height, const uint32_t* pixels) = 0;
    virtual VisBitmap* loadImage(const char* path) = 0;
    virtual VisBitmap* loadImageWithAlphaKey(const char* path, uint32_t r, uint32_t g, uint32_t b) = 0;
    virtual VisBitmap* cropImage(VisBitmap* bitmap, int x, int y, unsigned w, unsigned h) = 0;
    virtual void releaseImage(VisBitmap* bitmap) = 0;
    virtual void setBackground(VisBitmap* bitmap, int x, int y) = 0;
    virtual VisRenderRegion* createRenderRegion() = 0;
    virtual VisPushButtonRegion* createPushButtonRegion() = 0;
    // True when an event was taken, even when it translates to None.
    virtual bool poll(VisEvent* event) = 0;
    virtual void lockMouse(VisRegion* region) = 0;
    virtual void unlockMouse() = 0;
    virtual bool hasQuit() = 0;
    virtual bool isRunning() = 0;
    virtual void reset() = 0;
};

// Never null; ask isRunning() whether the window works. The first "%cpu%" of the
// template is replaced by the processor's name.
Visualisation* createVisualisation(const char* cpuName, const char* titleTemplate);
