#pragma once

// A recording host window for the display window's logic tests, and a rig that builds
// the real component through its factory with that window, a settable wall clock, a
// recorded sleep and recording peers on its ports.
//
// The journal outlives the window and its regions (the component destroys them at
// terminate), so a test can read what was drawn after the fact.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Components/Visualisation/VisBitmap.h"
#include "Components/Visualisation/Visualisation.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Platform/Generated/Visualisation/Visualisation_sdl2.h"

#include "support/SettingsParams.h"
#include "support/TestScheduler.h"

namespace vis_test {

using IoT_Halvane_2400_NMS::Component__Visualisation_sdl2;

struct Rect
{
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
    bool operator==(const Rect& other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};

// One drawing call on a region, in region coordinates.
struct Drawn
{
    enum Kind
    {
        Fill,
        Text,
        Bitmap,
        Update,
    };
    Kind kind;
    int x, y;
    unsigned width, height;
    uint32_t colour;   // fill colour, text foreground
    std::string text;  // texts only
};

// Pixel values are 0xRRGGBB.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b)
{
    return r << 16 | g << 8 | b;
}

struct RegionJournal
{
    VisRenderRegion* live = nullptr;  // null once destroyed
    std::vector<Rect> locations;
    bool visible = false;
    std::vector<Drawn> drawn;

    // The texts drawn, in order.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> all;
        for (const Drawn& call : drawn)
            if (call.kind == Drawn::Text)
                all.push_back(call.text);
        return all;
    }
    // The text drawn last at (x, y), "" when none was.
    std::string textAt(int x, int y) const
    {
        for (auto call = drawn.rbegin(); call != drawn.rend(); ++call)
            if (call->kind == Drawn::Text && call->x == x && call->y == y)
                return call->text;
        return "";
    }
    // The text drawn last at (x, y) when no later fill covered its place: what the
    // region shows there; "" when nothing is shown.
    std::string shownAt(int x, int y) const
    {
        for (auto call = drawn.rbegin(); call != drawn.rend(); ++call) {
            if (call->kind == Drawn::Text && call->x == x && call->y == y)
                return call->text;
            if (call->kind == Drawn::Fill && call->x <= x && x < call->x + int(call->width) && call->y <= y &&
                y < call->y + int(call->height))
                return "";
        }
        return "";
    }
    // Where `text` was drawn last; (-1, -1) when it was not.
    std::pair<int, int> placeOf(const std::string& text) const
    {
        for (auto call = drawn.rbegin(); call != drawn.rend(); ++call)
            if (call->kind == Drawn::Text && call->text == text)
                return {call->x, call->y};
        return {-1, -1};
    }
    // The colour of the last fill of exactly this rectangle; ~0 when there was none.
    uint32_t lastFill(const Rect& rect) const
    {
        for (auto call = drawn.rbegin(); call != drawn.rend(); ++call)
            if (call->kind == Drawn::Fill && Rect{call->x, call->y, call->width, call->height} == rect)
                return call->colour;
        return ~0u;
    }
};

struct WindowJournal
{
    bool running = true;
    bool destroyed = false;
    unsigned created = 0;
    std::string cpuName, titleTemplate;
    std::vector<std::vector<uint32_t>> configured;  // width, height, depth
    std::vector<std::string> grabs;                 // "lock <region index>", "lock null", "unlock"
    std::deque<RegionJournal> regions;              // in creation order
    std::deque<VisEvent> pending;                   // what poll hands out
    unsigned images = 0;

    int indexOf(const VisRegion* region) const
    {
        for (std::size_t index = 0; index < regions.size(); ++index)
            if (regions[index].live == region)
                return int(index);
        return -1;
    }
};

class FakeRegion : public VisRenderRegion
{
public:
    FakeRegion(RegionJournal& journal) : journal(journal) { journal.live = this; }
    ~FakeRegion() override { journal.live = nullptr; }

    void setVisible(bool visible) override { journal.visible = visible; }
    void setLocation(int x, int y, unsigned w, unsigned h) override { journal.locations.push_back({x, y, w, h}); }
    const VisRasterLayout* lock() override { return &raster; }
    void unlock() override {}
    void update(int x, int y, unsigned w, unsigned h) override
    {
        journal.drawn.push_back({Drawn::Update, x, y, w, h, 0, ""});
    }
    int writeText(uint32_t fg, uint32_t, const char* text, int x, int y) override
    {
        journal.drawn.push_back({Drawn::Text, x, y, 0, 0, fg, text});
        return x + int(textWidth(text));
    }
    unsigned textWidth(const char* text) override { return unsigned(std::string(text).size() * 6); }
    void renderBitmap(VisBitmap*, int x, int y) override { journal.drawn.push_back({Drawn::Bitmap, x, y, 0, 0, 0, ""}); }
    uint32_t mapRGB(uint32_t r, uint32_t g, uint32_t b) override { return rgb(r, g, b); }
    void fillRect(uint32_t colour, int x, int y, unsigned w, unsigned h) override
    {
        journal.drawn.push_back({Drawn::Fill, x, y, w, h, colour, ""});
    }

    VisRasterLayout raster{};

private:
    RegionJournal& journal;
};

class FakeWindow : public Visualisation
{
public:
    explicit FakeWindow(WindowJournal& journal) : journal(journal) {}
    ~FakeWindow() override { journal.destroyed = true; }

    void configureWindow(uint32_t width, uint32_t height, uint32_t depth) override
    {
        journal.configured.push_back({width, height, depth});
    }
    VisBitmap* createImage(uint32_t, uint32_t, const uint32_t*) override
    {
        ++journal.images;
        return new VisBitmap(nullptr, nullptr);
    }
    VisBitmap* loadImage(const char*) override { return nullptr; }
    VisBitmap* loadImageWithAlphaKey(const char*, uint32_t, uint32_t, uint32_t) override { return nullptr; }
    VisBitmap* cropImage(VisBitmap*, int, int, unsigned, unsigned) override { return nullptr; }
    void releaseImage(VisBitmap* bitmap) override { delete bitmap; }
    void setBackground(VisBitmap*, int, int) override {}
    VisRenderRegion* createRenderRegion() override
    {
        journal.regions.emplace_back();
        return new FakeRegion(journal.regions.back());
    }
    VisPushButtonRegion* createPushButtonRegion() override { return nullptr; }
    bool poll(VisEvent* event) override
    {
        if (journal.pending.empty())
            return false;
        *event = journal.pending.front();
        journal.pending.pop_front();
        return true;
    }
    void lockMouse(VisRegion* region) override
    {
        const int index = journal.indexOf(region);
        journal.grabs.push_back(index < 0 ? "lock null" : "lock " + std::to_string(index));
    }
    void unlockMouse() override { journal.grabs.push_back("unlock"); }
    bool hasQuit() override { return false; }
    bool isRunning() override { return journal.running; }
    void reset() override {}

private:
    WindowJournal& journal;
};

// The values the platform's top fixes for its window.
inline std::vector<std::string> platformSettings(std::vector<std::string> more = {})
{
    std::vector<std::string> settings = {"css_spec=Halvane-2400",         "num_cps=2",
                                         "scp_name=Sec Enc: Pellix-M2+",  "mcp_name=Ext Sys: Pellix-M6",
                                         "cluster0_name=Host: Pellix-A48", "display_poreset_button=true",
                                         "per_core_clock=true"};
    settings.insert(settings.end(), more.begin(), more.end());
    return settings;
}

// What the peers of the window's master ports saw, in order: "key down 48",
// "mouse move 100 -30", "touch button 1 up", "poreset 0", "layout 1 2 3 4".
using PortLog = std::vector<std::string>;

// The real component, built through its factory, with the fake window, clock and sleep.
class WindowRig
{
public:
    // Regions in creation order for the display mode.
    enum Region
    {
        Tree,
        Panel,
        Status,
        Lcd,
    };

    // The settings are "name=value" texts.
    explicit WindowRig(const std::vector<std::string>& settings, unsigned clusterZeroCores = 4)
    {
        const fab::Params params = halvane_test::paramsOfSettings(settings);
        fab::ComponentFactory* factory = IoT_Halvane_2400_NMS::Visualisation_sdl2_GetFactory();
        window.reset(static_cast<Component__Visualisation_sdl2*>(
            factory->instantiate("vis_dashboard", scheduler.context(), params)));
        factory->dereference();
        window->useHostServices(
            {[this](const char* cpu, const char* title) {
                 ++journal.created;
                 journal.cpuName = cpu;
                 journal.titleTemplate = title;
                 return new FakeWindow(journal);
             },
             [this] { return clockMs; },
             [this](uint32_t ms) {
                 sleeps.push_back(ms);
                 if (sleepTakesTime)
                     clockMs += ms;
             }});
        parent.message.addBinding(fab::memberBinding(this, &WindowRig::onMessage));
        parent.quit.addBinding(fab::memberBinding(this, &WindowRig::onQuit));
        parent >> window->findPort("$control");
        connectPeers();
        for (unsigned core = 0; core < clusterZeroCores; ++core)
            addCore(0, core);
    }
    ~WindowRig()
    {
        if (!terminated)
            parent.terminate();
    }

    // A core on element `core` of cluster `cluster`'s tick ports; its count and state are
    // the rig's to set. Before start.
    void addCore(unsigned cluster, unsigned core)
    {
        cores.emplace_back(std::make_unique<Core>());
        Core& added = *cores.back();
        added.port.getValue.addBinding(fab::memberBinding(&added, &Core::value));
        added.port.getRunState.addBinding(fab::memberBinding(&added, &Core::runState));
        added.port >> window->cluster_ticks[cluster][core];
        coreAt[cluster][core] = &added;
    }
    void setCount(unsigned cluster, unsigned core, uint64_t count) { coreAt[cluster][core]->count = count; }

    void start()
    {
        parent.configure(fab::Params());
        parent.init();
        parent.interconnect();
        parent.reset(0);
    }
    void reset() { parent.reset(0); }
    void terminate()
    {
        parent.terminate();
        terminated = true;
    }
    // Simulated time, in picoseconds.
    void runFor(uint64_t ps) { scheduler.runFor(ps); }
    void guiCallback() { window->abstract_port__gui_callback__gui_callback(); }
    // Callbacks enough for a statistics refresh (every fourth one refreshes).
    void refreshStatistics()
    {
        for (int call = 0; call < 4; ++call)
            guiCallback();
    }
    uint32_t timerCallback() { return window->abstract_port__timer_callback_handler__signal(); }

    // Events handed out by the window's next polls, handled at the next GUI callback.
    void queue(const VisEvent& event) { journal.pending.push_back(event); }
    void key(uint32_t type, int code) { queue(VisEvent{type, code, 0, 0, 0, 0, 0, nullptr}); }
    void mouse(uint32_t type, Region region, int x, int y, uint32_t button = 1)
    {
        queue(VisEvent{type, 0, 0, 0, x, y, button, live(region)});
    }
    // A press and a release at one point of a region.
    void click(Region region, int x, int y)
    {
        mouse(VisEvent::MOUSEBUTTONDOWN, region, x, y);
        mouse(VisEvent::MOUSEBUTTONUP, region, x, y);
        guiCallback();
    }

    // The region's journal; the display mode decides which regions exist.
    RegionJournal& region(Region which)
    {
        return journal.regions.at(std::size_t(indexFor(which)));
    }
    VisRegion* live(Region which) { return region(which).live; }

private:
    struct Core
    {
        IoT_Halvane_2400_NMS::InstructionCount_63 port;
        uint64_t count = 0;
        uint32_t state = 1;
        unsigned long value() { return count; }
        unsigned int runState() { return state; }
    };

    int indexFor(Region which) const
    {
        if (window->display_object == 1)
            return which == Lcd ? 0 : -1;
        return which == Lcd && window->display_object == 2 ? -1 : int(which);
    }

    void connectPeers()
    {
        keyboard.keyDown.addBinding(fab::memberBinding(this, &WindowRig::onKeyDown));
        keyboard.keyUp.addBinding(fab::memberBinding(this, &WindowRig::onKeyUp));
        mousePeer.mouseMove.addBinding(fab::memberBinding(this, &WindowRig::onMouseMove));
        mousePeer.mouseButton.addBinding(fab::memberBinding(this, &WindowRig::onMouseButton));
        touchPeer.mouseMove.addBinding(fab::memberBinding(this, &WindowRig::onTouchMove));
        touchPeer.mouseButton.addBinding(fab::memberBinding(this, &WindowRig::onTouchButton));
        resetPeer.setValue.addBinding(fab::memberBinding(this, &WindowRig::onReset));
        layoutPeer.setLayoutInfo.addBinding(fab::memberBinding(this, &WindowRig::onLayout));
        window->keyboard >> keyboard;
        window->mouse >> mousePeer;
        window->touch_screen >> touchPeer;
        window->poreset >> resetPeer;
        window->lcd_layout >> layoutPeer;
    }

    void onKeyDown(ATKeyCode key) { log.push_back("key down " + std::to_string(int(key))); }
    void onKeyUp(ATKeyCode key) { log.push_back("key up " + std::to_string(int(key))); }
    void onMouseMove(int dx, int dy) { log.push_back("mouse move " + std::to_string(dx) + " " + std::to_string(dy)); }
    void onMouseButton(unsigned char button, bool down)
    {
        log.push_back("mouse button " + std::to_string(button) + (down ? " down" : " up"));
    }
    void onTouchMove(int x, int y) { log.push_back("touch move " + std::to_string(x) + " " + std::to_string(y)); }
    void onTouchButton(unsigned char button, bool down)
    {
        log.push_back("touch button " + std::to_string(button) + (down ? " down" : " up"));
    }
    void onReset(fab::Signal::State state) { log.push_back("poreset " + std::to_string(int(state))); }
    void onLayout(int x, int y, unsigned w, unsigned h)
    {
        log.push_back("layout " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                      std::to_string(h));
    }
    void onMessage(const std::string& text, int severity) { messages.emplace_back(text, severity); }
    void onQuit() { ++quits; }

    halvane_test::TestScheduler scheduler;
    IoT_Halvane_2400_NMS::Builtin__ControlProtocol_63 parent;
    IoT_Halvane_2400_NMS::KeyboardStatus_63 keyboard;
    IoT_Halvane_2400_NMS::MouseStatus_63 mousePeer;
    IoT_Halvane_2400_NMS::MouseStatus_63 touchPeer;
    IoT_Halvane_2400_NMS::Signal_63 resetPeer;
    IoT_Halvane_2400_NMS::LCDLayoutInfo_63 layoutPeer;
    std::vector<std::unique_ptr<Core>> cores;
    Core* coreAt[16][16] = {};
    bool terminated = false;

public:
    // The window last: it goes first, while the journal and the peers are still there.
    WindowJournal journal;
    uint32_t clockMs = 1000000;
    std::vector<uint32_t> sleeps;
    // Off: a sleep that returns at once, as one cut short would.
    bool sleepTakesTime = true;
    PortLog log;
    std::vector<std::pair<std::string, int>> messages;
    unsigned quits = 0;
    std::unique_ptr<Component__Visualisation_sdl2> window;
};

}  // namespace vis_test
