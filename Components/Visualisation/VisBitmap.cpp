#include "Components/Visualisation/VisBitmap.h"

#include "Components/Visualisation/SDLVisualisation.h"

void VisBitmap::VisBitmapSP::deref()
{
    if (--count_ > 0)
        return;
    if (surface_)
        window_->freeSurface(surface_);
    delete this;
}

VisBitmap::VisBitmap(SDLVisualisation* window, SDL_Surface* surface)
    : shared_(new VisBitmapSP(window, surface)),
      width_(surface ? static_cast<unsigned>(surface->w) : 0),
      height_(surface ? static_cast<unsigned>(surface->h) : 0)
{
}

VisBitmap::VisBitmap(const VisBitmap& other)
    : shared_(other.shared_), x_(other.x_), y_(other.y_), width_(other.width_), height_(other.height_)
{
    shared_->ref();
}

VisBitmap::VisBitmap(const VisBitmap& parent, int x, int y, unsigned w, unsigned h)
    : shared_(parent.shared_), x_(parent.x_ + x), y_(parent.y_ + y), width_(w), height_(h)
{
    shared_->ref();
}

VisBitmap::~VisBitmap()
{
    shared_->deref();
}
