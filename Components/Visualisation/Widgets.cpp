/*
 * Draws lamps, text fields, counters, LED rows, switches and lines into a shared render region.
 * Setters for a state or a count return early when the widget has been drawn and the value is
 * unchanged; otherwise they store the value and have the widget redrawn. Drawing fills the
 * rectangle first, puts the details on top and ends in finishDrawing(), which marks the area for
 * update and sets the drawn_ flag the setters test. Labels and DIP switches draw in their
 * constructors, while lamps, LED rows and lines wait for a later call.
 */
#include "Components/Visualisation/Widgets.h"

#include <cstring>
#include <string>

namespace {

struct PaletteColour {
    uint32_t r, g, b;
};

// Button and LED colours: red, yellow, orange, green.
constexpr PaletteColour kPalette[4] = {{255, 0, 0}, {255, 255, 0}, {255, 128, 64}, {0, 255, 0}};
constexpr PaletteColour kWhite = {255, 255, 255};
constexpr unsigned kCharacterAdvance = 6;
constexpr unsigned kLabelHeight = 14;
constexpr unsigned kStateBits = 32;

// Quarters each channel: orange (255, 128, 64) becomes (63, 32, 16).
uint32_t dimmed(VisRenderRegion* region, const PaletteColour& colour)
{
    return region->mapRGB(colour.r >> 2, colour.g >> 2, colour.b >> 2);
}

// Bits from 32 on are off: the state holds 32.
bool bitSet(uint32_t bits, unsigned index)
{
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
    return index < kStateBits && ((bits >> index) & 1u) != 0;
}

// Counts the digits plus their separators: 10 digits need 10 + 9 / 3 = 13 characters, 3 digits
// need 3.
unsigned counterCapacity(int digits)
{
    return digits > 0 ? static_cast<unsigned>(digits + (digits - 1) / 3) : 0;
}

} // namespace

// The colours use the parameter, since region_ is declared after them and is not yet set here. The
// region is not owned and must outlive the widget's drawing.
Cui::Cui(VisRenderRegion* region, int left, int top, unsigned width, unsigned height)
    : left_(left), top_(top), width_(width), height_(height), foreground_(region->mapRGB(255, 255, 255)),
      background_(region->mapRGB(0, 0, 0)), region_(region)
{
}

Cui::~Cui() = default;

bool Cui::redraw()
{
    return false;
}

// Adding in 64 bits keeps a negative left_ or top_ from turning unsigned. With left 10 and width
// 20, columns 10 to 30 count as inside.
bool Cui::contains(int px, int py) const
{
    return left_ <= px && int64_t{px} <= int64_t{left_} + width_ && top_ <= py && int64_t{py} <= int64_t{top_} + height_;
}

void Cui::fill(uint32_t colour) const
{
    region_->fillRect(colour, left_, top_, width_, height_);
}

void Cui::finishDrawing()
{
    region_->update(left_, top_, width_, height_);
    drawn_ = true;
}

Cbutton::Cbutton(VisRenderRegion* region, int left, int top, unsigned width, unsigned height, bool on,
                 unsigned colourIndex)
    : Cui(region, left, top, width, height), on_(on)
{
    const PaletteColour& colour = colourIndex < 4 ? kPalette[colourIndex] : kWhite;
    foreground_ = region->mapRGB(colour.r, colour.g, colour.b);
    background_ = dimmed(region, colour);
}

bool Cbutton::redraw()
{
    fill(on_ ? foreground_ : background_);
    finishDrawing();
    return true;
}

bool Cbutton::setState(bool on)
{
    if (drawn_ && on == on_)
        return false;
    on_ = on;
    redraw();
    return true;
}

Clabel::Clabel(VisRenderRegion* region, unsigned capacity, int left, int top) : Clabel(region, capacity, left, top, "")
{
}

Clabel::Clabel(VisRenderRegion* region, const char* text, int left, int top)
    : Clabel(region, static_cast<unsigned>(std::strlen(text ? text : "")), left, top, text)
{
}

// The extra byte holds the terminator. setLabel() draws at once, so the region must be ready for
// drawing here.
Clabel::Clabel(VisRenderRegion* region, unsigned capacity, int left, int top, const char* text)
    : Cui(region, left, top, capacity * kCharacterAdvance, kLabelHeight), text_(new char[capacity + 1]()),
      capacity_(capacity)
{
    foreground_ = region->mapRGB(192, 192, 192);
    setLabel(text);
}

void Clabel::setLabel(const char* text)
{
    const char* source = text ? text : "";
    // Longer text is cut at the capacity; the memset below clears the old tail and keeps the
    // terminator.
    const size_t length = strnlen(source, capacity_);
    std::memcpy(text_.get(), source, length);
    std::memset(text_.get() + length, 0, capacity_ + 1 - length);
    redraw();
}

bool Clabel::redraw()
{
    const int length = static_cast<int>(std::strlen(text_.get()));
    // Right-aligned, 3 characters in a 60-pixel field at left 10 start at 10 + 60 - 18 = 52.
    const int x = rightAlign ? left_ + static_cast<int>(width_) - length * static_cast<int>(kCharacterAdvance) : left_;
    fill(background_);
    region_->writeText(foreground_, background_, text_.get(), x, top_);
    finishDrawing();
    return true;
}

void Clabel::init(const char* text)
{
    // Pointers taken from getLabel() before this are dangling afterwards.
    text_.reset(new char[capacity_ + 1]());
    foreground_ = region_->mapRGB(192, 192, 192);
    setLabel(text);
}

void Clabel::setLabelChar(unsigned pos, char ch)
{
    // The last byte stays zero, so the text remains terminated.
    if (pos < capacity_)
        text_[pos] = ch;
}

Cicount::Cicount(VisRenderRegion* region, int left, int top, int digits)
    : Clabel(region, counterCapacity(digits), left, top), digits_(digits)
{
    // The base constructor has drawn an empty label; clearing the flag lets a first setCount(0)
    // show its 0.
    drawn_ = false;
}

bool Cicount::setCount(uint64_t count)
{
    if (drawn_ && count == lastCount_)
        return false;
    lastCount_ = count;
    // Least significant digit first, at most digits_ of them, a separator between
    // groups of three when the next digit is shown.
    std::string reversed;
    uint64_t rest = count;
    // With 4 digits, 123456 is built as "654,3" and shows as 3,456. The zero test follows the
    // first digit, so a count of 0 shows as 0.
    for (int produced = 0; produced < digits_; ++produced) {
        if (produced > 0 && produced % 3 == 0)
            reversed += ',';
        reversed += static_cast<char>('0' + rest % 10);
        rest /= 10;
        if (rest == 0)
            break;
    }
    setLabel(std::string(reversed.rbegin(), reversed.rend()).c_str());
    return true;
}

// An LED takes size + 1 pixels: 8 of size 10 make 8 + 80 + 1 = 89 wide.
Cled::Cled(VisRenderRegion* region, int left, int top, unsigned count, uint32_t state, unsigned size)
    : Cui(region, left, top, count + count * size + 1, 2 * size), count_(count), state_(state), size_(size)
{
}

bool Cled::redraw()
{
    fill(background_);
    unsigned offset = 0;
    for (unsigned i = 0; i < count_; ++i) {
        const PaletteColour& colour = kPalette[i % 4];
        draw_led(offset, bitSet(state_, i), colour.r, colour.g, colour.b);
    }
    finishDrawing();
    return true;
}

void Cled::draw_led(unsigned& offset, bool lit, uint32_t r, uint32_t g, uint32_t b)
{
    const uint32_t colour = lit ? region_->mapRGB(r, g, b) : dimmed(region_, PaletteColour{r, g, b});
    region_->fillRect(colour, left_ + static_cast<int>(offset), top_, size_, size_);
    offset += size_ + 1;
}

bool Cled::setState(uint32_t bits)
{
    if (drawn_ && bits == state_)
        return false;
    state_ = bits;
    redraw();
    return true;
}

Cdipswitch::Cdipswitch(VisRenderRegion* region, int left, int top, unsigned count, uint32_t state, unsigned size)
    : Cui(region, left, top, count + count * size + 1, 2 * size), count_(count), state_(state), size_(size)
{
    foreground_ = region->mapRGB(200, 200, 200);
    redraw();
}

bool Cdipswitch::redraw()
{
    fill(background_);
    for (unsigned i = 0; i < count_; ++i) {
        const int y = bitSet(state_, i) ? top_ : top_ + static_cast<int>(size_);
        region_->fillRect(foreground_, left_ + static_cast<int>(i * (size_ + 1)), y, size_, size_);
    }
    finishDrawing();
    return true;
}

bool Cdipswitch::setState(uint32_t bits)
{
    if (drawn_ && bits == state_)
        return false;
    state_ = bits;
    redraw();
    return true;
}

bool Cdipswitch::isHit(int px, int py)
{
    if (!contains(px, py))
        return false;
    // contains() has ruled out a negative difference. With size 10 the pitch is 11, so offset 25
    // is switch 2.
    const unsigned index = static_cast<unsigned>(px - left_) / (size_ + 1);
    // The right edge column lies past the last switch.
    if (index >= count_ || index >= kStateBits)
        return true;
    const uint32_t bit = 1u << index;
    // With size 10, rows 0 to 9 set the bit and rows 10 to 20 clear it.
    setState(py - top_ < static_cast<int>(size_) ? state_ | bit : state_ & ~bit);
    return true;
}

Cseparateline::Cseparateline(VisRenderRegion* region, int left, int top, unsigned width, unsigned height)
    : Cui(region, left, top, width, height)
{
}

bool Cseparateline::redraw()
{
    fill(foreground_);
    finishDrawing();
    return true;
}
