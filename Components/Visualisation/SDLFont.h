#pragma once

// The built-in 5 x 7 bitmap font, rendered once per colour pair into a surface of the
// window's pixel format.

#include <array>
#include <cstdint>

#include "Components/Visualisation/SDLDllFunctions.h"

// Characters 32 to 126, eight rows each, top first; bit 6 is the leftmost column.
using FontGlyphRows = std::array<uint8_t, 8>;
const std::array<FontGlyphRows, 95>& builtinFontGlyphs();

struct SDLFontAttr {
    uint32_t foreground;
    uint32_t background;
    bool operator<(const SDLFontAttr& other) const
    {
        return foreground != other.foreground ? foreground < other.foreground : background < other.background;
    }
};

class SDLFont {
public:
    SDLFont(const SDLDllFunctions& functions, SDLFontAttr attr, const SDL_PixelFormat* format);
    ~SDLFont();
    SDLFont(const SDLFont&) = delete;
    SDLFont& operator=(const SDLFont&) = delete;

    // Returns the x coordinate after the last character.
    int WriteText(SDL_Surface* surface, const char* text, int x, int y) const;
    uint16_t Width() const { return advance_; }
    uint16_t Height() const { return lineHeight_; }

private:
    const SDLDllFunctions& sdl_;
    SDL_Surface* surface_ = nullptr;
    uint16_t advance_ = 6;
    uint16_t lineHeight_ = 10;
    uint16_t cellWidth_ = 7;
    uint16_t cellHeight_ = 8;
};
