#pragma once

// The widgets the visualisation panels are built from. Each draws into a render region
// in region coordinates and marks its rectangle dirty; the window shows it when polled.
// The model library exports them for other libraries of the process.

#include "Components/Visualisation/Visualisation.h"
#include "Framework/Base/Export.h"

#include <cstdint>
#include <memory>

class HALVANE_EXPORT Cui {
public:
    Cui(VisRenderRegion* region, int left, int top, unsigned width, unsigned height);
    virtual ~Cui();
    Cui(const Cui&) = delete;
    Cui& operator=(const Cui&) = delete;
    // Draws the widget; true when it did.
    virtual bool redraw();

    int getLeft() const { return left_; }
    int getTop() const { return top_; }
    unsigned getWidth() const { return width_; }
    unsigned getHeight() const { return height_; }
    void setTop(int top) { top_ = top; }
    void setWidth(unsigned width) { width_ = width; }
    void setForeground(uint32_t colour) { foreground_ = colour; }
    void setBackground(uint32_t colour) { background_ = colour; }
    // Holds the point (region coordinates, edges included).
    bool contains(int px, int py) const;

protected:
    // Fills the widget's rectangle, or marks it dirty, and notes that it was drawn.
    void fill(uint32_t colour) const;
    void finishDrawing();

    int left_;
    int top_;
    unsigned width_;
    unsigned height_;
    uint32_t foreground_;
    uint32_t background_;
    VisRenderRegion* region_;
    bool drawn_ = false;
};

// A filled lamp in one of the palette colours.
class HALVANE_EXPORT Cbutton : public Cui {
public:
    Cbutton(VisRenderRegion* region, int left, int top, unsigned width, unsigned height, bool on,
            unsigned colourIndex);
    bool redraw() override;
    // False when drawn and unchanged.
    bool setState(bool on);

private:
    bool on_;
};

// A fixed-width text field of 6-pixel characters.
class HALVANE_EXPORT Clabel : public Cui {
public:
    Clabel(VisRenderRegion* region, unsigned capacity, int left, int top);
    Clabel(VisRenderRegion* region, const char* text, int left, int top);
    bool redraw() override;
    // Keeps at most the capacity's characters.
    void setLabel(const char* text);
    void init(const char* text);
    // Without redrawing.
    void setLabelChar(unsigned pos, char ch);
    const char* getLabel() const { return text_.get(); }

    bool rightAlign = false;

private:
    Clabel(VisRenderRegion* region, unsigned capacity, int left, int top, const char* text);

    std::unique_ptr<char[]> text_;
    unsigned capacity_;
};

// An instruction counter with thousands separators.
class HALVANE_EXPORT Cicount : public Clabel {
public:
    Cicount(VisRenderRegion* region, int left, int top, int digits);
    // False when drawn and unchanged.
    bool setCount(uint64_t count);

private:
    uint64_t lastCount_ = 0;
    int digits_;
};

// A row of LEDs in the palette colours, LED i in colour i mod 4.
class HALVANE_EXPORT Cled : public Cui {
public:
    Cled(VisRenderRegion* region, int left, int top, unsigned count, uint32_t state, unsigned size);
    bool redraw() override;
    bool setState(uint32_t bits);
    // Draws one LED at left + offset, full or dim, and advances offset past it.
    void draw_led(unsigned& offset, bool lit, uint32_t r, uint32_t g, uint32_t b);

private:
    unsigned count_;
    uint32_t state_;
    unsigned size_;
};

// A row of switches, up when their bit is set.
class HALVANE_EXPORT Cdipswitch : public Cui {
public:
    Cdipswitch(VisRenderRegion* region, int left, int top, unsigned count, uint32_t state, unsigned size);
    bool redraw() override;
    bool setState(uint32_t bits);
    uint32_t getState() const { return state_; }
    // A point on the widget sets (upper half) or clears (lower half) its switch.
    bool isHit(int px, int py);

private:
    unsigned count_;
    uint32_t state_;
    unsigned size_;
};

class HALVANE_EXPORT Cseparateline : public Cui {
public:
    Cseparateline(VisRenderRegion* region, int left, int top, unsigned width, unsigned height);
    bool redraw() override;
};
