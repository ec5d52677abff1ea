/*
 * Places regions inside the window and shifts their own coordinates to the window's before passing
 * drawing calls on. lock() hands out a view of the window's surface cut to the region, and
 * unlock() must follow each lock that gave a layout. Push buttons draw one of three images, chosen
 * by the state that the window's mouse routing sets. Regions call the window from their
 * destructors, so they must be destroyed before it.
 */
#include "Components/Visualisation/SDLRegions.h"

#include "Components/Visualisation/SDLVisualisation.h"
#include "Components/Visualisation/VisBitmap.h"

#include <algorithm>

namespace {

// At most size - 1, then at least 0.
int32_t clampToSize(int32_t value, unsigned size)
{
    // Widened first, so a size of 0 gives -1 and then 0 rather than wrapping; with size 640, 700
    // becomes 639 and -5 becomes 0.
    return std::max<int64_t>(std::min<int64_t>(value, int64_t{size} - 1), 0);
}

} // namespace

bool SDLRegionPlace::hit(int px, int py) const
{
    // Half open: left 10 and width 20 hit 10 to 29, and a width of 0 hits nothing.
    return left_ <= px && int64_t{px} < int64_t{left_} + width_ && top_ <= py && int64_t{py} < int64_t{top_} + height_;
}

void SDLRegionPlace::show(bool visible)
{
    visible_ = visible;
    window_->relayoutDisplay();
}

void SDLRegionPlace::place(int x, int y, unsigned w, unsigned h)
{
    left_ = x;
    top_ = y;
    width_ = w;
    height_ = h;
    if (visible_)
        window_->relayoutDisplay();
}

SDLRenderRegion::~SDLRenderRegion()
{
    window_->unregisterRenderRegion(this);
}

const VisRasterLayout* SDLRenderRegion::lock()
{
    const VisRasterLayout* window = window_->lock();
    if (!window)
        return nullptr;
    layout_ = *window;
    // A negative left_ turns into a huge unsigned value and fails here, so the subtractions below
    // cannot wrap. A region starting exactly at the window's right edge passes, with a width of 0.
    const bool usable = static_cast<int32_t>(left_ + width_) >= 0 && static_cast<int32_t>(top_ + height_) >= 0 &&
                        layout_.width >= static_cast<uint32_t>(left_) && layout_.height >= static_cast<uint32_t>(top_);
    if (!usable) {
        layoutChanged_ = false;
        locked_ = false;
        layout_.width = 0;
        layout_.height = 0;
        layout_.changed = false;
        // The window was locked above and has to be released on this path too, as the null result
        // tells the caller that nothing is locked.
        window_->unlock();
        return nullptr;
    }
    const uint32_t left = static_cast<uint32_t>(left_);
    const uint32_t top = static_cast<uint32_t>(top_);
    layout_.width = layout_.width < left + width_ ? layout_.width - left : width_;
    layout_.height = layout_.height < top + height_ ? layout_.height - top : height_;
    layout_.pixels += size_t{top} * layout_.pitch + size_t{left} * layout_.bytesPerPixel;
    // Reported once per layout: later locks say false until the window calls layoutChanged()
    // again.
    layout_.changed = layoutChanged_;
    layoutChanged_ = false;
    locked_ = true;
    return &layout_;
}

void SDLRenderRegion::unlock()
{
    if (locked_)
        window_->unlock();
    locked_ = false;
}

void SDLRenderRegion::update(int x, int y, unsigned w, unsigned h)
{
    // Clipped in region coordinates: with width 100, x 90 and w 20 give 90 to 100, so 10 columns
    // are marked.
    const int64_t fromX = std::max(x, 0);
    const int64_t fromY = std::max(y, 0);
    const int64_t toX = std::min<int64_t>(int64_t{x} + w, width_);
    const int64_t toY = std::min<int64_t>(int64_t{y} + h, height_);
    if (toX <= fromX || toY <= fromY)
        return;
    window_->update(static_cast<int>(left_ + fromX), static_cast<int>(top_ + fromY),
                    static_cast<unsigned>(toX - fromX), static_cast<unsigned>(toY - fromY));
}

int SDLRenderRegion::writeText(uint32_t fg, uint32_t bg, const char* text, int x, int y)
{
    return window_->writeText(fg, bg, text, left_ + x, top_ + y);
}

unsigned SDLRenderRegion::textWidth(const char* text)
{
    return window_->textWidth(text);
}

uint32_t SDLRenderRegion::mapRGB(uint32_t r, uint32_t g, uint32_t b)
{
    return window_->mapRGB(r, g, b);
}

void SDLRenderRegion::fillRect(uint32_t colour, int x, int y, unsigned w, unsigned h)
{
    window_->fillRect(colour, left_ + x, top_ + y, w, h);
}

void SDLRenderRegion::renderBitmap(VisBitmap* bitmap, int x, int y)
{
    if (!bitmap || int64_t{x} > width_ || int64_t{y} > height_)
        return;
    // Cuts what would stick out on the right or below: x 80 and a 50 wide bitmap in a region 100
    // wide leave 20 columns.
    const unsigned w = int64_t{x} + bitmap->width() > width_ ? static_cast<unsigned>(width_ - x) : bitmap->width();
    const unsigned h = int64_t{y} + bitmap->height() > height_ ? static_cast<unsigned>(height_ - y) : bitmap->height();
    const VisBitmap corner(*bitmap, 0, 0, w, h);
    window_->blit(&corner, left_ + x, top_ + y);
    window_->update(left_ + x, top_ + y, w, h);
}

void SDLRenderRegion::redraw()
{
    window_->update(left_, top_, width_, height_);
}

void SDLRenderRegion::translateMotionEvent(const SDL_MouseMotionEvent& motion, VisEvent& event)
{
    event.region = this;
    event.dx = motion.xrel;
    event.dy = motion.yrel;
    // A captured drag can leave the region, so the position is held at its edge while dx and dy
    // still carry the full movement.
    event.x = clampToSize(motion.x - left_, width_);
    event.y = clampToSize(motion.y - top_, height_);
}

void SDLRenderRegion::translateButtonEvent(const SDL_MouseButtonEvent& button, VisEvent& event)
{
    event.dx = 0;
    event.dy = 0;
    event.x = clampToSize(button.x - left_, width_);
    event.y = clampToSize(button.y - top_, height_);
    event.region = this;
    event.button = button.button;
}

void SDLRenderRegion::clipEventToRegion(VisEvent& event) const
{
    event.x = clampToSize(event.x, width_);
    event.y = clampToSize(event.y, height_);
}

SDLPushButtonRegion::~SDLPushButtonRegion()
{
    for (VisBitmap*& image : images_) {
        delete image;
        image = nullptr;
    }
    window_->unregisterPushButtonRegion(this);
}

void SDLPushButtonRegion::setImage(ButtonState state, VisBitmap* bitmap)
{
    delete images_[state];
    // The button keeps its own copy, so the caller's bitmap stays the caller's; null takes the
    // image away and redraw() then shows the background.
    images_[state] = bitmap ? new VisBitmap(*bitmap) : nullptr;
    if (visible_ && state_ == state)
        redraw();
}

void SDLPushButtonRegion::setState(ButtonState state)
{
    if (state == state_)
        return;
    state_ = state;
    redraw();
}

void SDLPushButtonRegion::redraw()
{
    if (const VisBitmap* image = images_[state_]) {
        window_->blit(image, left_, top_);
        window_->update(left_, top_, image->width(), image->height());
    } else {
        window_->redrawBackground(left_, top_, width_, height_);
    }
}
