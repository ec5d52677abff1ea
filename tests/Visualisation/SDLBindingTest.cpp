/*
 * Checks the parts of the SDL visualisation that need no screen. The first tests hand library
 * names that can't be found to the function table and to the window, and expect a search log on
 * stderr followed by calls that do nothing and return neutral values. Another clears the display
 * variables and expects the window not to run. The rest check constant data and text: the window
 * title, the key table and the built-in font.
 */
#include "Components/Visualisation/KeyMap.h"
#include "Components/Visualisation/SDLRegions.h"
#include "Components/Visualisation/SDLVisualisation.h"
#include "Components/Visualisation/VisBitmap.h"
#include "tests/Visualisation/XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Two names rather than one, so that the test can also check that the search finishes with the
// first name before it turns to the second.
const std::vector<std::string> kAbsentLibraries{"libSDL2-halvane-absent.so.0", "libSDL2-halvane-absent.so.1"};

// Splits at newlines. A newline at the end of the text adds no empty last entry, so the size of
// the result is the number of printed lines.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

TEST(SDLBindingTest, WithoutTheLibraryOnlyTheSearchLogIsPrintedAndNothingIsResolved)
{
    testing::internal::CaptureStderr();
    // The search runs in the constructor, so capturing has to begin before this line.
    SDLDllFunctions functions(kAbsentLibraries);
    const std::vector<std::string> log = lines(testing::internal::GetCapturedStderr());
    // Three attempts per name: beside the model library, beside the executable, searched.
    ASSERT_EQ(log.size(), 6u);
    // Entries 0 to 2 must name the first library and 3 to 5 the second, hence the division by
    // three.
    for (size_t i = 0; i < log.size(); ++i)
        EXPECT_NE(log[i].find(kAbsentLibraries[i / 3]), std::string::npos) << log[i];
    EXPECT_FALSE(functions.isOpen());
    EXPECT_STREQ(functions.getBaseDir(), "");
    // With no library open, all 38 functions of the table count as missing.
    EXPECT_EQ(functions.missingFunctions().size(), 38u);
    EXPECT_FALSE(functions.hasAllCalledFunctions());
}

TEST(SDLBindingTest, WithoutTheLibraryTheWindowIsInert)
{
    testing::internal::CaptureStderr();
    SDLVisualisation window("inert", kAbsentLibraries);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines(printed).size(), 6u);
    // The six lines are the search log alone: a missing library must not add an error for each
    // function as well.
    EXPECT_EQ(printed.find("Error loading sdl function"), std::string::npos);

    EXPECT_FALSE(window.isRunning());
    window.configureWindow(320, 200, 24);
    // Here loadImage() gives an empty bitmap, not null, and it still has to be released. The two
    // other image calls below give null.
    VisBitmap* empty = window.loadImage("anything.bmp");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->image(), nullptr);
    EXPECT_EQ(empty->width(), 0u);
    window.releaseImage(empty);
    EXPECT_EQ(window.loadImageWithAlphaKey("anything.bmp", 1, 2, 3), nullptr);
    const uint32_t pixel = 7;
    EXPECT_EQ(window.createImage(1, 1, &pixel), nullptr);

    VisRenderRegion* region = window.createRenderRegion();
    region->setLocation(0, 0, 10, 10);
    region->fillRect(region->mapRGB(255, 0, 0), 0, 0, 10, 10);
    EXPECT_EQ(region->mapRGB(255, 255, 255), 0u);
    // Nothing is drawn, so the x that was passed in comes back without any advance.
    EXPECT_EQ(region->writeText(1, 0, "text", 3, 0), 3);
    EXPECT_EQ(region->textWidth("text"), 0u);
    EXPECT_EQ(region->lock(), nullptr);
    VisEvent event;
    // A value that poll() must overwrite: it returns false and still sets the type to None.
    event.type = 99;
    EXPECT_FALSE(window.poll(&event));
    EXPECT_EQ(event.type, VisEvent::None);
    window.lockMouse(region);
    window.unlockMouse();
    window.reset();
    EXPECT_FALSE(window.hasQuit());
    delete region;
}

// The process's display settings, cleared for a test and put back after it.
class WithoutDisplay
{
public:
    WithoutDisplay()
    {
        // Unset and set to an empty string are different states for a program that reads the
        // variable, so `present` is kept apart from the value.
        for (Saved& variable : saved) {
            const char* value = std::getenv(variable.name);
            variable.present = value != nullptr;
            variable.value = value ? value : "";
            ::unsetenv(variable.name);
        }
    }
    ~WithoutDisplay()
    {
        for (const Saved& variable : saved) {
            if (variable.present)
                ::setenv(variable.name, variable.value.c_str(), 1);
            else
                ::unsetenv(variable.name);
        }
    }

private:
    struct Saved
    {
        const char* name;
        bool present;
        std::string value;
    };
    Saved saved[3] = {{"DISPLAY", false, ""}, {"WAYLAND_DISPLAY", false, ""}, {"SDL_VIDEODRIVER", false, ""}};
};

// Without a screen SDL would draw into memory: the platform must see that it has no window.
TEST(SDLBindingTest, WithoutADisplayTheWindowDoesNotRunOnSDLsMemoryDriver)
{
    keepSDLLoaded();
    // Declared ahead of the window, so the variables are cleared before SDL looks at them and put
    // back only after the window has been destroyed.
    const WithoutDisplay noDisplay;
    testing::internal::CaptureStderr();
    SDLVisualisation headless("headless");
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(headless.isRunning());
}

TEST(SDLBindingTest, TheTitleReplacesTheFirstPlaceholder)
{
    struct Case {
        const char* templateText;
        const char* title;
    };
    const Case cases[] = {
        {"Halvane - %cpu% - %cpu%", "Halvane - Pellix - %cpu%"},
        {"no placeholder", "no placeholder"},
        {"%cpu%", "Pellix"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(visualisationTitle("Pellix", c.templateText), c.title);
}

TEST(SDLBindingTest, TheKeyTableHolds106DistinctPairs)
{
    size_t pairs = 0;
    std::set<int> scancodes;
    std::set<int> codes;
    // The pair (0, 130) ends the table and is not counted. Without it this loop would run past the
    // array, so it has to stay last.
    for (const SDLKeyPair* pair = keymap; !(pair->scancode == 0 && pair->atKeyCode == 130); ++pair) {
        ++pairs;
        scancodes.insert(pair->scancode);
        codes.insert(pair->atKeyCode);
        EXPECT_GT(pair->scancode, 0);
        EXPECT_LT(pair->scancode, 512);
    }
    EXPECT_EQ(pairs, 106u);
    // Sets as large as the number of pairs mean that no scancode and no code occurs twice. 106
    // distinct codes between 1 and 106 also leave no gap.
    EXPECT_EQ(scancodes.size(), 106u);
    EXPECT_EQ(codes.size(), 106u);
    EXPECT_EQ(*codes.begin(), 1);
    EXPECT_EQ(*codes.rbegin(), 106);
    EXPECT_EQ(scancodes.count(70), 0u); // PRINTSCREEN has no pair
}

TEST(SDLBindingTest, TheFontKeepsItsFixedGlyphsAndMetrics)
{
    const auto& glyphs = builtinFontGlyphs();
    for (size_t i = 0; i < glyphs.size(); ++i) {
        for (uint8_t row : glyphs[i]) {
            EXPECT_EQ(row & 0x81, 0) << "glyph " << i + 32; // bits 7 and 0 always clear
        }
    }
    // Glyphs are indexed by character code minus 32, so entry 0 is the space and is blank; 'A' is
    // entry 33.
    EXPECT_EQ(glyphs[0], (FontGlyphRows{}));
    EXPECT_EQ(glyphs['A' - 32], (FontGlyphRows{0x08, 0x14, 0x22, 0x22, 0x3E, 0x22, 0x22, 0x00}));
    std::set<FontGlyphRows> distinct(glyphs.begin(), glyphs.end());
    // No two characters may share a picture.
    EXPECT_EQ(distinct.size(), glyphs.size());
}

} // namespace
