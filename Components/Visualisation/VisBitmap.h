#pragma once

// A view on part of an SDL surface shared by every view cut from it; the surface is
// freed through its window when the last view goes.

#include <cstdint>

struct SDL_Surface;
class SDLVisualisation;

class VisBitmap {
public:
    // The shared record; its count is plain, the views live on the simulation thread.
    class VisBitmapSP {
    public:
        VisBitmapSP(SDLVisualisation* window, SDL_Surface* surface) : window_(window), surface_(surface) {}
        VisBitmapSP(const VisBitmapSP&) = delete;
        VisBitmapSP& operator=(const VisBitmapSP&) = delete;
        void ref() { ++count_; }
        // At 0 frees the surface and deletes the record.
        void deref();
        SDL_Surface* surface() const { return surface_; }

    private:
        ~VisBitmapSP() = default;
        SDLVisualisation* window_;
        int32_t count_ = 1;
        SDL_Surface* surface_;
    };

    // The whole surface (0 x 0 without one).
    VisBitmap(SDLVisualisation* window, SDL_Surface* surface);
    VisBitmap(const VisBitmap& other);
    // A w x h view at (x, y) of the parent's view; not clipped.
    VisBitmap(const VisBitmap& parent, int x, int y, unsigned w, unsigned h);
    VisBitmap& operator=(const VisBitmap&) = delete;
    ~VisBitmap();

    SDL_Surface* image() const { return shared_->surface(); }
    int x() const { return x_; }
    int y() const { return y_; }
    unsigned width() const { return width_; }
    unsigned height() const { return height_; }

private:
    VisBitmapSP* shared_;
    int x_ = 0;
    int y_ = 0;
    unsigned width_ = 0;
    unsigned height_ = 0;
};
