/*
 * Drives SDLVisualisation in a real window on a private X server. Input comes from xdotool or is
 * pushed into SDL's own queue, and results are read back through poll(), through region locks or
 * from a screenshot of the window. The fixture starts one server for all its tests and skips a
 * test when the server, a tool or the window is not available. X, xdotool and SDL run
 * asynchronously, so tests wait for a state or an event with a time limit, and they poll once
 * after drawing because poll() is also what presents the picture.
 */
#include "Components/Visualisation/SDLRegions.h"
#include "Components/Visualisation/SDLVisualisation.h"
#include "Components/Visualisation/VisBitmap.h"
#include "tests/Visualisation/XvfbServer.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Channels are ints so that the stream operator prints them as numbers; unsigned char would come
// out as characters.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

const Rgb kRed{255, 0, 0};
const Rgb kBlack{0, 0, 0};
const Rgb kWhite{255, 255, 255};

// A screenshot of one window, as ImageMagick's import takes it.
class Screenshot {
public:
    // Runs import and parses the binary PPM it prints: the magic P6, width, height, the maximum
    // value, then three bytes for each pixel. If the command fails or the format is another one,
    // no pixels are stored and valid() is false.
    explicit Screenshot(const std::string& windowId)
    {
        std::istringstream ppm(runCommand("import -window " + windowId + " -depth 8 ppm:- 2>/dev/null"));
        std::string magic;
        int maximum = 0;
        ppm >> magic >> width_ >> height_ >> maximum;
        // Exactly one whitespace byte separates the header from the pixels. Skipping whitespace in
        // general would also swallow pixel bytes that happen to look like it.
        ppm.get();
        if (magic != "P6" || maximum != 255)
            return;
        pixels_.resize(static_cast<size_t>(width_) * height_ * 3);
        ppm.read(reinterpret_cast<char*>(pixels_.data()), static_cast<std::streamsize>(pixels_.size()));
    }
    bool valid() const { return !pixels_.empty(); }
    int width() const { return width_; }
    int height() const { return height_; }
    // Needs a valid() screenshot and a point inside it, as nothing is checked here. In a picture
    // 320 wide, (100, 50) starts at byte (50 * 320 + 100) * 3 = 48300.
    Rgb at(int x, int y) const
    {
        const size_t i = (static_cast<size_t>(y) * width_ + x) * 3;
        return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
    }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<unsigned char> pixels_;
};

class SDLWindowTest : public ::testing::Test {
protected:
    // The server is started once for the whole suite, since the tests can share it as long as
    // their window titles differ.
    static void SetUpTestSuite()
    {
        server_ = new XvfbServer;
        keepSDLLoaded();
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override
    {
        // A skip in SetUp() also keeps the test body from running, so the bodies can rely on the
        // server and the tools.
        if (!server_->running())
            GTEST_SKIP() << "no X server for the window: " << server_->failure();
        for (const char* tool : {"xdotool", "import", "xwininfo"})
            if (!haveProgram(tool))
                GTEST_SKIP() << tool << " is not installed (Debian packages xdotool, imagemagick, x11-utils)";
        // The window is looked up by its title, so each test takes its own name into it and can't
        // find the window of another.
        title_ = std::string("halvane ") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // A running window of 320 x 200, shown and presented black.
    std::unique_ptr<SDLVisualisation> openWindow(const std::vector<std::string>& libraries =
                                                     SDLDllFunctions::defaultLibraryNames())
    {
        auto window = std::make_unique<SDLVisualisation>(title_, libraries);
        if (!window->isRunning())
            return nullptr;
        // The order counts: the window is configured, gets an empty background, and is presented
        // by the polls in drain(). Only then can findWindow() see it, because it searches for
        // visible windows.
        window->configureWindow(320, 200, 24);
        window->setBackground(nullptr, 0, 0);
        drain(*window);
        windowId_ = findWindow();
        if (!windowId_.empty())
            takeFocus(*window);
        return window;
    }

    // Gives the window the focus and waits until SDL has applied it: an event that only a
    // window with the focus takes (a key, a keymap change) would otherwise stay at the head
    // of SDL's queue and hold back every event behind it, a press too.
    void takeFocus(SDLVisualisation& window) const
    {
        focus();
        // If the function can't be resolved the wait below is skipped, and the window is merely
        // drained.
        const auto keyboardFocus = sdlFunction<decltype(&SDL_GetKeyboardFocus)>("SDL_GetKeyboardFocus");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // SDL notices the new focus only while its events are pumped, so the loop has to keep
        // polling; sleeping alone would run into the time limit.
        while (keyboardFocus && !keyboardFocus() && std::chrono::steady_clock::now() < deadline) {
            drain(window);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        drain(window);
    }

    // Waits for a visible window whose title matches exactly, and returns the first id printed.
    // When the ten seconds run out the output is empty, and so is the result.
    std::string findWindow() const
    {
        std::string id = runCommand("timeout 10 xdotool search --sync --onlyvisible --name '^" + title_ + "$' 2>/dev/null");
        return id.substr(0, id.find('\n'));
    }

    // Looks once and does not wait, unlike findWindow(), so it can also show that a window is
    // gone.
    bool windowExists() const
    {
        int status = 0;
        runCommand("xwininfo -name '" + title_ + "' >/dev/null 2>&1", &status);
        return status == 0;
    }

    void xdotool(const std::string& arguments) const
    {
        runCommand("xdotool " + arguments + " >/dev/null 2>&1");
    }

    // Returns once the X server has moved the focus; SDL learns of it later, which is why
    // takeFocus() goes on polling.
    void focus() const { xdotool("windowfocus --sync " + windowId_); }
    // Coordinates count from the window's top left corner. The call waits for the pointer to move,
    // not for SDL to report it, so the caller still has to poll for the motion.
    void pointer(int x, int y) const
    {
        xdotool("mousemove --sync --window " + windowId_ + " " + std::to_string(x) + " " + std::to_string(y));
    }

    // Takes the events that are there now.
    static void drain(SDLVisualisation& window)
    {
        VisEvent event;
        // Stops at the first poll that takes nothing. The limit of 200 keeps a steady flow of
        // events from holding the test here.
        for (int i = 0; i < 200 && window.poll(&event); ++i) {
        }
    }

    // For events that may still be on their way: it uses up the whole period, even if the queue is
    // empty at the start.
    static void drainFor(SDLVisualisation& window, std::chrono::milliseconds period)
    {
        const auto end = std::chrono::steady_clock::now() + period;
        while (std::chrono::steady_clock::now() < end) {
            drain(window);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Polls until an event satisfies `wanted`; failing, says which events it took and what
    // SDL's queue holds at its head.
    static ::testing::AssertionResult pollUntil(SDLVisualisation& window, VisEvent& event,
                                                const std::function<bool(const VisEvent&)>& wanted)
    {
        // Only a bound for an event that never comes: on a loaded machine the X server, xdotool
        // and SDL may together take seconds to deliver one.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string taken;
        while (std::chrono::steady_clock::now() < deadline) {
            if (window.poll(&event)) {
                if (wanted(event))
                    return ::testing::AssertionSuccess();
                // Events that don't match are consumed, not put back. A test that waits for a late
                // event can therefore no longer see the ones before it.
                taken += " " + std::to_string(event.type);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return ::testing::AssertionFailure() << "no such event in 10 s; taken (VisEvent types):" << taken
                                             << "; at the head of SDL's queue: " << headOfQueue();
    }

    // The type of the event at the head of SDL's queue, in hexadecimal, or "nothing".
    static std::string headOfQueue()
    {
        // SDL_PEEKEVENT copies the event and leaves it in the queue, so this report changes
        // nothing.
        const auto peep = sdlFunction<decltype(&SDL_PeepEvents)>("SDL_PeepEvents");
        SDL_Event head{};
        if (!peep || peep(&head, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1)
            return "nothing";
        std::ostringstream text;
        text << "0x" << std::hex << head.type;
        return text.str();
    }

    // A function of the SDL library the window opened; null when it is not loaded.
    template <class Function>
    static Function sdlFunction(const char* name)
    {
        // RTLD_NOLOAD gives a handle only if the library is loaded already. That keeps the tests
        // from loading an SDL of their own, whose queue and focus the window would know nothing
        // about.
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
        if (!library)
            return nullptr;
        auto function = reinterpret_cast<Function>(dlsym(library, name));
        dlclose(library);  // the window's own reference keeps it loaded
        return function;
    }

    static bool ofType(const VisEvent& event, uint32_t type) { return event.type == type; }

    // Events go into SDL's own queue through the library the window opened.
    static void push(SDL_Event event)
    {
        // The gtest assertions need a function that returns void. A failure here ends push() but
        // not the test that called it.
        const auto pushEvent = sdlFunction<decltype(&SDL_PushEvent)>("SDL_PushEvent");
        ASSERT_NE(pushEvent, nullptr);
        // SDL returns 1 when the event was queued, 0 when a filter dropped it and a negative value
        // on an error.
        ASSERT_EQ(pushEvent(&event), 1);
    }

    static SDL_Event key(uint32_t type, int scancode)
    {
        SDL_Event event{};
        // `type` and `key.type` share storage in the SDL_Event union. Only the scancode is filled
        // in besides; the other fields stay zero. The cast lets tests pass numbers that have no
        // SDL_Scancode name, such as 511.
        event.type = type;
        event.key.type = type;
        event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
        return event;
    }

    static XvfbServer* server_;
    std::string title_;
    std::string windowId_;
};

XvfbServer* SDLWindowTest::server_ = nullptr;

// A macro and not a function, because GTEST_SKIP and ASSERT_FALSE return from the function they
// stand in, and that has to be the test body. Further arguments go to openWindow(), so a test can
// name another library.
#define OPEN_WINDOW(window, ...)                                           \
    auto window = openWindow(__VA_ARGS__);                                 \
    if (!window)                                                           \
        GTEST_SKIP() << "SDL could not open a window on the X server";     \
    ASSERT_FALSE(windowId_.empty())

TEST_F(SDLWindowTest, KeysTranslateThroughTheKeyTableOnceTheWindowHasFocus)
{
    OPEN_WINDOW(window);
    // The root window takes the focus; SDL applies a change of focus a little later.
    const std::string root = runCommand("xwininfo -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'");
    // The command's output ends with a newline, which must not get into the next command line.
    xdotool("windowfocus --sync " + root.substr(0, root.find('\n')));
    drainFor(*window, std::chrono::milliseconds(500));

    // This key has no pair in the key table, so a poll that does take it reports key code 0.
    push(key(SDL_KEYDOWN, SDL_SCANCODE_PRINTSCREEN));
    VisEvent event;
    EXPECT_FALSE(window->poll(&event)) << "a key event without focus is not taken";
    // The second refusal shows that the first poll left the event in the queue instead of
    // discarding it.
    EXPECT_FALSE(window->poll(&event));

    focus();
    // The event refused above is still at the head and is delivered now that the window has the
    // focus.
    ASSERT_TRUE(pollUntil(*window, event, [](const VisEvent& e) { return e.type != VisEvent::None; }));
    EXPECT_EQ(event.type, VisEvent::KEYDOWN);
    EXPECT_EQ(event.keyCode, 0);
    EXPECT_EQ(event.region, nullptr);
    drainFor(*window, std::chrono::milliseconds(300)); // the window events of the focus change

    struct Case {
        uint32_t sdlType;
        int scancode;
        uint32_t type;
        int keyCode;
        const char* warning;
    };
    // The last three rows are the limits. Scancode 0 is taken but yields None, and 511 is the
    // highest one accepted and has no pair, so its key code is 0. 512 lies outside the range and
    // is dropped with a warning.
    const Case cases[] = {
        {SDL_KEYUP, SDL_SCANCODE_PRINTSCREEN, VisEvent::KEYUP, 0, ""},
        {SDL_KEYDOWN, SDL_SCANCODE_SYSREQ, VisEvent::KEYDOWN, 14, ""},
        {SDL_KEYUP, SDL_SCANCODE_SYSREQ, VisEvent::KEYUP, 14, ""},
        {SDL_KEYDOWN, SDL_SCANCODE_0, VisEvent::KEYDOWN, 30, ""},
        {SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, VisEvent::KEYDOWN, 1, ""},
        {SDL_KEYDOWN, SDL_SCANCODE_MENU, VisEvent::KEYDOWN, 106, ""},
        {SDL_KEYDOWN, 0, VisEvent::None, 0, ""},
        {SDL_KEYDOWN, 511, VisEvent::KEYDOWN, 0, ""},
        {SDL_KEYDOWN, 512, VisEvent::None, 0,
         "Warning: visualisation: Undefined scan symbol: '512'. Event will be discarded!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scancode);
        push(key(c.sdlType, c.scancode));
        testing::internal::CaptureStderr();
        const bool taken = window->poll(&event);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
        // poll() returns true for a dropped event as well; only the type None tells it apart from
        // a delivered one.
        ASSERT_TRUE(taken);
        EXPECT_EQ(event.type, c.type);
        EXPECT_EQ(event.keyCode, c.keyCode);
    }
}

TEST_F(SDLWindowTest, QuitAndCloseEventsEndWithQuit)
{
    OPEN_WINDOW(window);
    focus();
    drain(*window);
    EXPECT_FALSE(window->hasQuit());
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    VisEvent event;
    // One poll both reports the quit to the caller and sets the flag that hasQuit() reads.
    ASSERT_TRUE(pollUntil(*window, event, [](const VisEvent& e) { return e.type == VisEvent::QUIT; }));
    EXPECT_TRUE(window->hasQuit());
}

TEST_F(SDLWindowTest, AFilledRectangleIsPresentedExactlyWhereItWasDrawn)
{
    OPEN_WINDOW(window);
    VisRenderRegion* region = window->createRenderRegion();
    region->setLocation(100, 50, 120, 100);
    // Drawing coordinates count from the region's corner at (100, 50), so 20 by 10 pixels cover x
    // 100 to 119 and y 50 to 59 of the window.
    region->fillRect(region->mapRGB(255, 0, 0), 0, 0, 20, 10);
    region->update(0, 0, 20, 10);
    VisEvent event;
    // Presents the updated area; the screenshot would otherwise show the old picture.
    window->poll(&event);

    const Screenshot shot(windowId_);
    ASSERT_TRUE(shot.valid());
    ASSERT_EQ(shot.width(), 320);
    ASSERT_EQ(shot.height(), 200);
    // The scan takes in five pixels on each side of the rectangle, so a fill that is one pixel too
    // large fails too.
    for (int y = 45; y < 65; ++y) {
        for (int x = 95; x < 125; ++x) {
            const bool inside = x >= 100 && x <= 119 && y >= 50 && y <= 59;
            ASSERT_EQ(shot.at(x, y), inside ? kRed : kBlack) << "at " << x << ", " << y;
        }
    }
    delete region;
}

TEST_F(SDLWindowTest, TextIsDrawnWithTheBuiltInFont)
{
    OPEN_WINDOW(window);
    VisRenderRegion* region = window->createRenderRegion();
    region->setLocation(100, 50, 120, 100);
    EXPECT_EQ(region->textWidth("A B"), 0u); // no font yet
    const uint32_t white = region->mapRGB(255, 255, 255);
    const uint32_t black = region->mapRGB(0, 0, 0);
    // The result is the window x after the last character: region left 100, plus x 10, plus 6 for
    // each character. That gives 116 here and 128 for the three characters below.
    EXPECT_EQ(region->writeText(white, black, "A", 10, 0), 116);
    EXPECT_EQ(region->writeText(white, black, "A B", 10, 20), 128);
    EXPECT_EQ(region->writeText(white, black, "\xc8", 10, 40), 116); // advances, draws nothing
    // The first writeText() has made the font available, so three characters now measure 3 * 6.
    EXPECT_EQ(region->textWidth("A B"), 18u);
    region->update(0, 0, 120, 100);
    VisEvent event;
    window->poll(&event);

    const Screenshot shot(windowId_);
    ASSERT_TRUE(shot.valid());
    // "A": row 4 (0x3E) is columns 1 to 5, row 0 (0x08) column 3; row 7 is empty.
    for (int x = 109; x <= 117; ++x) {
        // The top row of a glyph lies one pixel below the given y: row 0 is at 50 + 0 + 1 = 51,
        // row 4 at 55 and row 7 at 58. Columns start at 110.
        EXPECT_EQ(shot.at(x, 55), x >= 111 && x <= 115 ? kWhite : kBlack) << x;
        EXPECT_EQ(shot.at(x, 51), x == 113 ? kWhite : kBlack) << x;
        EXPECT_EQ(shot.at(x, 58), kBlack) << x;
    }
    // "A B" at x = 10: A at 110, B at 122 (its row 0, 0x3C, is columns 1 to 4).
    EXPECT_EQ(shot.at(113, 71), kWhite);
    EXPECT_EQ(shot.at(122, 71), kBlack);
    EXPECT_EQ(shot.at(123, 71), kWhite);
    EXPECT_EQ(shot.at(126, 71), kWhite);
    // This is the line at y = 40, where the character without a glyph was written.
    for (int x = 110; x < 130; ++x)
        for (int y = 90; y < 100; ++y)
            ASSERT_EQ(shot.at(x, y), kBlack);
    delete region;
}

TEST_F(SDLWindowTest, AfterResetNoWindowIsShownUntilItIsConfiguredAgain)
{
    OPEN_WINDOW(window);
    EXPECT_TRUE(windowExists());
    window->reset();
    // SDL now and then fails to open video again on a loaded X server; the window then
    // stays off, which is right, but leaves nothing to check here.
    if (!window->isRunning())
        GTEST_SKIP() << "SDL could not open video again on the X server after the reset";
    EXPECT_FALSE(windowExists());
    // The same object opens a new window under the same title, so findWindow() can wait for it.
    window->configureWindow(320, 200, 24);
    EXPECT_FALSE(findWindow().empty());
}

TEST_F(SDLWindowTest, RenderRegionsLockTheirPartOfTheWindow)
{
    // Opened directly, since the test needs neither the focus nor openWindow()'s size: it reads
    // region locks in a window of 120 by 100.
    auto window = std::make_unique<SDLVisualisation>(title_);
    if (!window->isRunning())
        GTEST_SKIP() << "SDL could not open a window on the X server";
    VisRenderRegion* region = window->createRenderRegion();
    window->configureWindow(120, 100, 24);

    struct Case {
        int left, top;
        unsigned width, height;
        bool locks;
        uint32_t lockedWidth, lockedHeight;
    };
    // A lock is cut at the right and bottom edges: from x = 100, 120 - 100 = 20 columns remain of
    // the 50. A region that begins exactly at the edge, x = 120, still locks with width 0, while
    // one that begins beyond it or at a negative position gets null.
    const Case cases[] = {
        {100, 10, 50, 20, true, 20, 20}, {130, 0, 10, 10, false, 0, 0}, {-1, 0, 10, 10, false, 0, 0},
        {0, -1, 10, 10, false, 0, 0},    {0, 90, 10, 30, true, 10, 10}, {120, 0, 10, 10, true, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top));
        region->setLocation(c.left, c.top, c.width, c.height);
        const VisRasterLayout* layout = region->lock();
        EXPECT_EQ(layout != nullptr, c.locks);
        // A failed lock holds nothing, so unlock() is called only after a successful one.
        if (!layout)
            continue;
        EXPECT_EQ(layout->width, c.lockedWidth);
        EXPECT_EQ(layout->height, c.lockedHeight);
        EXPECT_EQ(layout->bytesPerPixel, 4u);
        EXPECT_EQ(layout->redBits, 8u);
        region->unlock();
    }

    // A relayout is reported once; a failed lock forgets it.
    region->setLocation(0, 0, 50, 50);
    // Configuring again with the same size counts as a relayout too.
    window->configureWindow(120, 100, 24);
    const VisRasterLayout* layout = region->lock();
    ASSERT_NE(layout, nullptr);
    EXPECT_TRUE(layout->changed);
    region->unlock();
    layout = region->lock();
    ASSERT_NE(layout, nullptr);
    EXPECT_FALSE(layout->changed);
    region->unlock();
    window->configureWindow(120, 100, 24);
    // The relayout above is pending when this lock fails on the negative x. The lock after it
    // succeeds but reports no change, because the failed one has used up the mark.
    region->setLocation(-5, 0, 50, 50);
    EXPECT_EQ(region->lock(), nullptr);
    region->setLocation(0, 0, 50, 50);
    layout = region->lock();
    ASSERT_NE(layout, nullptr);
    EXPECT_FALSE(layout->changed);
    region->unlock();
    delete region;
}

TEST_F(SDLWindowTest, PushButtonsTurnClicksIntoKeysAndShowTheirState)
{
    OPEN_WINDOW(window);
    // Moves the pointer off the area of the button, x 10 to 49 and y 10 to 29, so that the button
    // starts out in its Up state.
    pointer(300, 190);
    drain(*window);
    auto solid = [&](uint32_t r, uint32_t g, uint32_t b) {
        // One value for each of the 40 * 20 pixels, already mapped to the window's own format. The
        // caller has to release the bitmap.
        std::vector<uint32_t> pixels(40 * 20, window->mapRGB(r, g, b));
        return window->createImage(40, 20, pixels.data());
    };
    VisBitmap* up = solid(255, 0, 0);
    VisBitmap* rollOver = solid(0, 255, 0);
    VisBitmap* down = solid(0, 0, 255);
    auto* button = static_cast<SDLPushButtonRegion*>(window->createPushButtonRegion());
    button->setLocation(10, 10, 40, 20);
    button->setVisible(true);
    button->setKeyCode(77);
    button->setButtonUpImage(up);
    button->setButtonRollOverImage(rollOver);
    button->setButtonDownImage(down);
    window->releaseImage(up); // the button keeps its own views
    window->releaseImage(rollOver);
    window->releaseImage(down);

    auto shownColour = [&] {
        // The poll has to come before the screenshot, and an event it takes is lost. The pixel
        // read, (30, 20), is the middle of the button.
        VisEvent ignored;
        window->poll(&ignored); // presents
        return Screenshot(windowId_).at(30, 20);
    };
    EXPECT_EQ(shownColour(), kRed);

    VisEvent event;
    pointer(20, 15);
    // Entering a button yields only an event of type None, which says nothing about the cause. The
    // wait therefore watches the button's state.
    ASSERT_TRUE(pollUntil(*window, event, [&](const VisEvent&) { return button->getState() != SDLPushButtonRegion::Up; }));
    EXPECT_EQ(event.type, VisEvent::None);
    EXPECT_EQ(button->getState(), SDLPushButtonRegion::RollOver);
    EXPECT_EQ(shownColour(), (Rgb{0, 255, 0}));

    xdotool("mousedown 1");
    // A press on the button arrives as a key event with the button's key code and without a
    // region, just like a key from the keyboard.
    ASSERT_TRUE(pollUntil(*window, event, [](const VisEvent& e) { return e.type == VisEvent::KEYDOWN; }));
    EXPECT_EQ(event.keyCode, 77);
    EXPECT_EQ(event.region, nullptr);
    EXPECT_EQ(shownColour(), (Rgb{0, 0, 255}));

    xdotool("mouseup 1");
    ASSERT_TRUE(pollUntil(*window, event, [](const VisEvent& e) { return e.type == VisEvent::KEYUP; }));
    EXPECT_EQ(event.keyCode, 77);
    // The pointer has not moved since the press, so the release leads back to RollOver and not to
    // Up.
    EXPECT_EQ(button->getState(), SDLPushButtonRegion::RollOver);

    pointer(200, 150);
    ASSERT_TRUE(pollUntil(*window, event, [&](const VisEvent&) { return button->getState() == SDLPushButtonRegion::Up; }));
    EXPECT_EQ(shownColour(), kRed);
    // The regions a test creates are its own to delete, which it does while the window still
    // exists.
    delete button;
}

TEST_F(SDLWindowTest, MotionDuringAPressStaysWithItsRegionClamped)
{
    OPEN_WINDOW(window);
    VisRenderRegion* left = window->createRenderRegion();
    VisRenderRegion* right = window->createRenderRegion();
    left->setLocation(10, 10, 100, 100);
    right->setLocation(150, 0, 170, 200);
    pointer(50, 60);
    VisEvent event;
    ASSERT_TRUE(pollUntil(*window, event, [](const VisEvent& e) { return e.type == VisEvent::MOUSEMOTION; }));
    EXPECT_EQ(event.region, left);
    // Event coordinates count from the region's corner: 50 - 10 = 40 and 60 - 10 = 50.
    EXPECT_EQ(event.x, 40);
    EXPECT_EQ(event.y, 50);

    xdotool("mousedown 1");
    ASSERT_TRUE(pollUntil(*window, event, [](const VisEvent& e) { return e.type == VisEvent::MOUSEBUTTONDOWN; }));
    EXPECT_EQ(event.region, left);
    EXPECT_EQ(event.button, 1u);
    pointer(250, 150);
    // The pointer is now over the right region, but the press began in the left one and keeps its
    // events. There x would be 250 - 10 = 240 and is clamped to 99, the last column; y is clamped
    // from 140 to 99.
    ASSERT_TRUE(pollUntil(*window, event, [](const VisEvent& e) {
        return e.type == VisEvent::MOUSEMOTION && e.x == 99;
    }));
    EXPECT_EQ(event.region, left);
    EXPECT_EQ(event.y, 99);

    xdotool("mouseup 1");
    // The release still belongs to the left region, although it happens outside it; only then is
    // the pointer free for other regions.
    ASSERT_TRUE(pollUntil(*window, event, [](const VisEvent& e) { return e.type == VisEvent::MOUSEBUTTONUP; }));
    EXPECT_EQ(event.region, left);
    pointer(260, 160);
    ASSERT_TRUE(pollUntil(*window, event, [](const VisEvent& e) { return e.type == VisEvent::MOUSEMOTION; }));
    EXPECT_EQ(event.region, right);
    // The right region starts at (150, 0), so x is 260 - 150 = 110 and y stays 160.
    EXPECT_EQ(event.x, 110);
    EXPECT_EQ(event.y, 160);
    delete left;
    delete right;
}

// Does nothing, because only its address is compared.
void customHandler(int) {}

TEST_F(SDLWindowTest, InterruptAndTerminateKeepTheirDispositions)
{
    // SDL's start-up can install its own handlers for these two signals and turn them into quit
    // events. The test covers both situations: SIGINT has a handler of the program's own and
    // SIGTERM has the default action, and both must still be in place after the window has opened
    // and been reset.
    struct sigaction custom {};
    custom.sa_handler = customHandler;
    struct sigaction saved[2];
    sigaction(SIGINT, &custom, &saved[0]);
    signal(SIGTERM, SIG_DFL);
    {
        auto window = std::make_unique<SDLVisualisation>(title_);
        if (window->isRunning())
            window->reset();
        // Passing null as the new action only reads the current one.
        struct sigaction now {};
        sigaction(SIGINT, nullptr, &now);
        EXPECT_EQ(now.sa_handler, customHandler);
        sigaction(SIGTERM, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
    sigaction(SIGINT, &saved[0], nullptr);
}

TEST_F(SDLWindowTest, AStubWithoutAudioIsReportedAndStillRuns)
{
    // Symbols are resolved while the window is constructed, so the capture has to start before the
    // macro.
    testing::internal::CaptureStderr();
    OPEN_WINDOW(window, std::vector<std::string>{SDL_NOAUDIO_STUB_NAME});
    const std::string printed = testing::internal::GetCapturedStderr();
    // Comparing the whole text also proves that nothing else was missing: first come the three
    // failed lookups, then the three load errors, both in the same order.
    EXPECT_EQ(printed,
              "Warning: visualisation: ##########----- Could not resolve symbol 'SDL_OpenAudio'\n"
              "Warning: visualisation: ##########----- Could not resolve symbol 'SDL_CloseAudio'\n"
              "Warning: visualisation: ##########----- Could not resolve symbol 'SDL_PauseAudio'\n"
              "Warning: visualisation: ##########----- Error loading sdl function SDL_OpenAudio()\n"
              "Warning: visualisation: ##########----- Error loading sdl function SDL_CloseAudio()\n"
              "Warning: visualisation: ##########----- Error loading sdl function SDL_PauseAudio()\n");
    EXPECT_TRUE(window->isRunning());
}

// A 24-bit BMP of one colour.
void writeBmp(const std::string& path, int width, int height)
{
    // BMP rows are padded to a multiple of four bytes: a width of 3 needs 9 bytes and takes 12, a
    // width of 1 takes 4.
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const uint32_t dataSize = static_cast<uint32_t>(rowBytes * height);
    std::ofstream out(path, std::ios::binary);
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    out.write("BM", 2);
    // 54 is the 14-byte file header plus the 40-byte info header, and so also where the pixels
    // begin. For 3 by 2 pixels there are 24 data bytes and 78 in all. The comma operators run from
    // left to right, which keeps the fields in file order.
    u32(54 + dataSize), u32(0), u32(54);
    u32(40), u32(static_cast<uint32_t>(width)), u32(static_cast<uint32_t>(height)), u16(1), u16(24), u32(0),
        u32(dataSize), u32(2835), u32(2835), u32(0), u32(0);
    const std::string row(static_cast<size_t>(rowBytes), '\x40');
    for (int y = 0; y < height; ++y)
        out.write(row.data(), rowBytes);
}

TEST_F(SDLWindowTest, RelativeImagesArePreferredBesideTheModelLibrary)
{
    OPEN_WINDOW(window);
    char executable[4096] = {};
    // readlink() writes no terminator; the zeroed array and the byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", executable, sizeof executable - 1), 0);
    const std::string beside = std::string(executable).substr(0, std::string(executable).rfind('/'));
    // A writable array, because mkdtemp() replaces the X characters in place.
    char working[] = "/tmp/halvane-vis-XXXXXX";
    ASSERT_NE(mkdtemp(working), nullptr);
    const std::string name = "vis_image_test.bmp";
    // The two files share a name but differ in size, so the width of a loaded image tells which of
    // them was used.
    writeBmp(beside + "/" + name, 3, 2);
    writeBmp(std::string(working) + "/" + name, 1, 1);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // From here on the plain file name exists both beside the executable and in the working
    // directory, which is what puts the preference to the test.
    ASSERT_EQ(chdir(working), 0);

    VisBitmap* image = window->loadImage(name.c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 3u);
    EXPECT_EQ(image->height(), 2u);
    std::remove((beside + "/" + name).c_str());
    // With the preferred file gone, the same name now falls back to the working directory. The
    // first image has been read into memory and stays usable.
    VisBitmap* fromWorkingDirectory = window->loadImage(name.c_str());
    ASSERT_NE(fromWorkingDirectory, nullptr);
    EXPECT_EQ(fromWorkingDirectory->width(), 1u);
    EXPECT_EQ(window->loadImage("/nonexistent/none.bmp"), nullptr);
    EXPECT_EQ(window->loadImageWithAlphaKey("none.bmp", 0, 0, 0), nullptr);

    // Views cut from one image keep its surface until the last goes.
    VisBitmap* left = window->cropImage(image, 0, 0, 1, 2);
    // The image is only 3 by 2, yet the view keeps the width of 10 it was asked for.
    VisBitmap* beyond = window->cropImage(image, 2, 1, 10, 10); // not clipped
    EXPECT_EQ(beyond->x(), 2);
    EXPECT_EQ(beyond->width(), 10u);
    window->releaseImage(image);
    // The surface is still there after its first bitmap was released, and it is the whole image: 3
    // wide, not the 1 of the view.
    EXPECT_EQ(left->image()->w, 3);
    window->releaseImage(left);
    window->releaseImage(beyond);
    window->releaseImage(fromWorkingDirectory);

    // rmdir() removes only an empty directory, so the file has to go first. Changing back keeps
    // later tests from running in a directory that no longer exists.
    std::remove((std::string(working) + "/" + name).c_str());
    ASSERT_EQ(chdir(previous), 0);
    rmdir(working);
}

} // namespace
