// The platform's display window in a real X server of the test's own, the platform run by
// the host program through its own model library: the window's size and panels on a
// screenshot, clicks on its buttons, a key that reaches the board's keyboard interface, a
// recording of it played back; and the platform without a display or with the window
// switched off.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HostRun.h"
#include "Support/vantorctmodel/Program.h"
#include "support/XvfbDisplay.h"
#include "support/TestPaths.h"

extern char** environ;

namespace {

using halvane_test::buildPath;

using namespace std::chrono_literals;

constexpr const char* WindowName = "Kelvane - Halvane-2400";
constexpr unsigned ScreenWidth = 1600;
constexpr unsigned ScreenHeight = 900;
const std::string Screen = std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24";

// The terminals print nothing and open no terminal program on the test's display.
const std::string QuietTerminals =
    " host.host_terminal_0.start_telnet=0 host.host_terminal_1.start_telnet=0 se.secenc_terminal.start_telnet=0"
    " extsys0.extsys_terminal.start_telnet=0 host.host_terminal_0.quiet=1 host.host_terminal_1.quiet=1"
    " se.secenc_terminal.quiet=1 extsys0.extsys_terminal.quiet=1";

const char* const WarningWithoutWindow =
    "vis_dashboard:: Visualisation setup failed - the model will run with the Visualisation window disabled";

std::string tempPath(const std::string& what)
{
    static int made = 0;
    return ::testing::TempDir() + "visxvfb_" + std::to_string(::getpid()) + "_" + what + std::to_string(made++);
}

// The host program on the platform's model library as a process of its own group, its
// output in a file that can be read while it runs; killed when it still runs at the end.
class BackgroundHost
{
public:
    // `display` empty: the host runs without DISPLAY.
    BackgroundHost(const std::string& display, const std::string& steps) : log_(tempPath("host") + ".log")
    {
        std::vector<std::string> arguments = {buildPath("HOST_PROGRAM"), buildPath("PLATFORM_MODEL")};
        std::istringstream words(steps);
        for (std::string word; words >> word;)
            arguments.push_back(word);
        std::vector<std::string> environment = {"PLINTOR_SINGLETON_REGISTRY=" + buildPath("SINGLETON_REGISTRY")};
        if (!display.empty()) {
            // As the window's own tests: X11 without OpenGL; SDL's D-Bus connection stays
            // to the end of the process.
            environment.insert(environment.end(), {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11",
                                                   "SDL_FRAMEBUFFER_ACCELERATION=0",
                                                   "LSAN_OPTIONS=suppressions=" + suppressions_});
            std::ofstream(suppressions_) << "leak:libdbus-1.so\n";
        }
        for (char** variable = environ; *variable; ++variable)
            if (!setHere(*variable, environment))
                environment.emplace_back(*variable);
        std::vector<char*> argv = pointers(arguments);
        std::vector<char*> envp = pointers(environment);
        const int output = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::dup2(output, STDOUT_FILENO);
            ::dup2(output, STDERR_FILENO);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(output);
    }
    ~BackgroundHost()
    {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::remove(log_.c_str());
        std::remove(suppressions_.c_str());
    }
    BackgroundHost(const BackgroundHost&) = delete;
    BackgroundHost& operator=(const BackgroundHost&) = delete;

    std::string output() const { return contentsOf(log_); }

    bool waitFor(const std::string& text, std::chrono::milliseconds patience) const
    {
        const auto until = std::chrono::steady_clock::now() + patience;
        while (output().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    // Its exit code; -1 when it had to be killed after `patience`.
    int finish(std::chrono::seconds patience)
    {
        const auto until = std::chrono::steady_clock::now() + patience;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(-pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                pid_ = -1;
                return -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A thread of the running host with that name.
    bool hasThread(const std::string& name) const
    {
        const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
        DIR* folder = ::opendir(tasks.c_str());
        bool found = false;
        while (const dirent* entry = folder ? ::readdir(folder) : nullptr)
            if (entry->d_name[0] != '.' && contentsOf(tasks + "/" + entry->d_name + "/comm") == name + "\n")
                found = true;
        if (folder)
            ::closedir(folder);
        return found;
    }

private:
    static bool setHere(const char* variable, const std::vector<std::string>& environment)
    {
        const std::string name = std::string(variable).substr(0, std::string(variable).find('=') + 1);
        for (const std::string& set : environment)
            if (set.compare(0, name.size(), name) == 0)
                return true;
        return name == "DISPLAY=";
    }

    static std::vector<char*> pointers(std::vector<std::string>& texts)
    {
        std::vector<char*> result;
        for (std::string& text : texts)
            result.push_back(text.data());
        result.push_back(nullptr);
        return result;
    }

    std::string log_;
    std::string suppressions_ = log_ + ".supp";
    pid_t pid_ = -1;
};

struct Rgb
{
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};

std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

const Rgb White{255, 255, 255};
const Rgb Red{255, 0, 0};
const Rgb DimRed{63, 0, 0};
const Rgb LabelGrey{192, 192, 192};

// The window on the test's display: where xwininfo finds it, and the X tools run there.
class ShownWindow
{
public:
    explicit ShownWindow(const halvane_test::XvfbDisplay& x) : x_(x) {}

    // Waits for the window to be mapped; false after `patience`.
    bool find(std::chrono::seconds patience)
    {
        const auto until = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < until) {
            const HostRun info = tool(std::string("xwininfo -name '") + WindowName + "'");
            std::smatch x, y, w, h;
            if (info.exitCode == 0 && std::regex_search(info.output, x, std::regex("Absolute upper-left X: +(-?[0-9]+)")) &&
                std::regex_search(info.output, y, std::regex("Absolute upper-left Y: +(-?[0-9]+)")) &&
                std::regex_search(info.output, w, std::regex("Width: +([0-9]+)")) &&
                std::regex_search(info.output, h, std::regex("Height: +([0-9]+)")) &&
                info.output.find("IsViewable") != std::string::npos) {
                left = std::stoi(x[1]);
                top = std::stoi(y[1]);
                width = std::stoi(w[1]);
                height = std::stoi(h[1]);
                return true;
            }
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }

    HostRun tool(const std::string& command) const
    {
        return runHostCommand("env DISPLAY=" + x_.name() + " timeout 20 " + command);
    }

    // The screen's pixels, read by window coordinates.
    class Shot
    {
    public:
        Rgb at(int wx, int wy) const
        {
            const std::size_t i = (std::size_t(wy + top) * ScreenWidth + std::size_t(wx + left)) * 3;
            return i + 2 < pixels.size() ? Rgb{uint8_t(pixels[i]), uint8_t(pixels[i + 1]), uint8_t(pixels[i + 2])}
                                         : Rgb{-1, -1, -1};
        }
        std::string pixels;
        int left = 0, top = 0;
    };

    Shot screenshot() const
    {
        const std::string path = tempPath("shot") + ".rgb";
        tool("import -window root -depth 8 rgb:" + path);
        Shot shot;
        shot.pixels = contentsOf(path);
        shot.left = left;
        shot.top = top;
        std::remove(path.c_str());
        return shot;
    }

    // Screenshots until the pixel shows `colour`; the last colour seen.
    Rgb waitForPixel(int wx, int wy, const Rgb& colour, std::chrono::seconds patience) const
    {
        const auto until = std::chrono::steady_clock::now() + patience;
        Rgb seen = screenshot().at(wx, wy);
        while (seen != colour && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(100ms);
            seen = screenshot().at(wx, wy);
        }
        return seen;
    }

    // xdotool actions at window coordinates: "move X Y" and plain xdotool commands.
    void click(int wx, int wy) { pointer(wx, wy, "click 1"); }
    void press(int wx, int wy) { pointer(wx, wy, "mousedown 1"); }
    void release(int wx, int wy) { pointer(wx, wy, "mouseup 1"); }

    int left = 0, top = 0, width = 0, height = 0;

private:
    // A move waits for the pointer's motion (--sync), which a move to where the pointer
    // already is never makes: that one is left out.
    void pointer(int wx, int wy, const std::string& action)
    {
        const std::string at = std::to_string(left + wx) + " " + std::to_string(top + wy);
        tool("xdotool " + (at == pointerAt_ ? std::string() : "mousemove --sync " + at + " sleep 0.1 ") + action);
        pointerAt_ = at;
    }

    const halvane_test::XvfbDisplay& x_;
    std::string pointerAt_;  // where the last action left the pointer, in screen coordinates
};

class VisDashboardXvfb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (runHostCommand("command -v xdotool xwininfo import").exitCode != 0)
            GTEST_SKIP() << "xdotool, xwininfo or ImageMagick's import is missing (scripts/setup installs them)";
        if (!x.running())
            GTEST_SKIP() << x.failure();
    }

    halvane_test::XvfbDisplay x{Screen};
    ShownWindow window{x};
};

// The window's panels with the platform's values: the tree view from x 6, its divider at
// 254-255; the general panel from 256 with the rate button at (426, 6), off, and its
// divider at 453-454; the cluster status below it from y 303, its divider along the
// top, the host cluster's name at (262, 320).
TEST_F(VisDashboardXvfb, TheWindowShowsThePanelsAndTheRateButtonLightsWhenClicked)
{
    BackgroundHost host(x.name(), "instantiate" + QuietTerminals + " sleep 60000 release-sim release-broker");
    ASSERT_TRUE(window.find(90s)) << host.output();
    EXPECT_EQ(window.width, 1256);
    EXPECT_EQ(window.height, 603);
    EXPECT_TRUE(host.hasThread("KV GUI"));
    // Drawn once the GUI poll first presents it.
    ASSERT_EQ(window.waitForPixel(426, 6, DimRed, 10s), DimRed);

    const ShownWindow::Shot shot = window.screenshot();
    struct Pixel
    {
        int x, y;
        Rgb colour;
    };
    const Pixel pixels[] = {
        {254, 100, White}, {255, 100, White}, {254, 500, White}, {255, 3, White},
        {453, 150, White}, {454, 150, White}, {300, 303, White}, {300, 304, White}, {440, 304, White},
        {426, 6, DimRed},  {436, 16, DimRed},
    };
    for (const Pixel& p : pixels)
        EXPECT_EQ(shot.at(p.x, p.y), p.colour) << p.x << ", " << p.y;
    EXPECT_NE(shot.at(253, 100), White);
    EXPECT_NE(shot.at(300, 305), White);
    // The name's label: grey text from (262, 320) in its 14-pixel row, none left of it.
    unsigned grey = 0;
    for (int y = 320; y < 334; ++y)
        for (int x0 = 262; x0 < 262 + 26 * 6; ++x0)
            grey += shot.at(x0, y) == LabelGrey;
    EXPECT_GT(grey, 100u);
    for (int y = 320; y < 334; ++y)
        EXPECT_NE(shot.at(261, y), LabelGrey);

    window.click(431, 11);
    EXPECT_EQ(window.waitForPixel(426, 6, Red, 10s), Red);
}

// A press and release on the power-on reset button pulses the platform's reset; a press
// released elsewhere sends nothing and leaves the button pressed.
TEST_F(VisDashboardXvfb, TheResetButtonResetsThePlatformOnlyWhenReleasedOnIt)
{
    BackgroundHost host(x.name(), "instantiate diagnostics=1 host.diagnostics=1" + QuietTerminals +
                                      " sleep 60000 release-sim release-broker");
    ASSERT_TRUE(window.find(90s)) << host.output();
    ASSERT_EQ(window.waitForPixel(426, 21, DimRed, 10s), DimRed);
    const std::size_t before = host.output().size();

    window.click(431, 26);
    ASSERT_TRUE(host.waitFor("Power-On Reset button Clear", 10s)) << host.output();
    std::this_thread::sleep_for(500ms);
    const std::string pulse = host.output().substr(before);
    const std::size_t set = pulse.find("Power-On Reset button Set");
    const std::size_t clear = pulse.find("Power-On Reset button Clear");
    ASSERT_NE(set, std::string::npos) << pulse;
    EXPECT_LT(set, clear) << pulse;
    EXPECT_EQ(occurrences(pulse, "Power-On Reset button"), 2u) << pulse;
    EXPECT_NE(pulse.find("host::poreset(Set) enter", set), std::string::npos) << pulse;
    EXPECT_EQ(window.waitForPixel(426, 21, DimRed, 5s), DimRed);

    const std::size_t afterPulse = host.output().size();
    window.press(431, 26);
    window.release(300, 200);
    EXPECT_EQ(window.waitForPixel(426, 21, Red, 10s), Red);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(host.output().find("Power-On Reset button", afterPulse), std::string::npos) << host.output();
    EXPECT_EQ(window.screenshot().at(426, 21), Red);
}

struct KeyRecord
{
    uint64_t stamp;
    std::string type;
    std::string code;
};

// The key records of a recording file: time stamp, type and key code.
std::vector<KeyRecord> keyRecords(const std::string& path)
{
    std::vector<KeyRecord> records;
    const std::regex record("E +([0-9]+) +[0-9]+ (KEYDOWN|KEYUP) +(0x[0-9a-f]+) ");
    std::istringstream lines(contentsOf(path));
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, record))
            records.push_back({std::stoull(match[1]), match[2], match[3]});
    }
    return records;
}

// The key "a" typed on the focused window reaches the board's keyboard, whose make code
// waits in the keyboard interface; recorded, then played back into a second recording,
// the key reaches it again at the same simulated time.
TEST_F(VisDashboardXvfb, ATypedKeyReachesTheKeyboardInterfaceAndPlaysBackAtItsTime)
{
    const std::string first = tempPath("first") + ".rec";
    const std::string second = tempPath("second") + ".rec";
    const std::string running = QuietTerminals + idleEnclaveSteps() + " run se sleep 5000 reg board.kembo_kmi0 KMIDATA"
                                                                     " stop se release-sim release-broker";
    std::string typed;
    {
        BackgroundHost host(x.name(), "instantiate vis_dashboard.recorder.recordingFileName=" + first + running);
        ASSERT_TRUE(window.find(90s)) << host.output();
        ASSERT_TRUE(host.waitFor("run status=0", 30s)) << host.output();
        window.tool(std::string("xdotool search --name '") + WindowName + "' windowfocus --sync");
        window.tool("xdotool key a");
        EXPECT_EQ(host.finish(90s), 0) << host.output();
        typed = host.output();
    }
    // 0x1C, the make code of "a" in scan code set 2.
    EXPECT_NE(typed.find("reg KMIDATA 28\n"), std::string::npos) << typed;
    const std::vector<KeyRecord> recorded = keyRecords(first);
    ASSERT_EQ(recorded.size(), 2u) << contentsOf(first);
    EXPECT_EQ(recorded[0].type, "KEYDOWN");
    EXPECT_EQ(recorded[1].type, "KEYUP");

    {
        BackgroundHost host(x.name(), "instantiate vis_dashboard.recorder.playbackFileName=" + first +
                                          " vis_dashboard.recorder.recordingFileName=" + second + running);
        EXPECT_EQ(host.finish(90s), 0) << host.output();
        EXPECT_NE(host.output().find("reg KMIDATA 28\n"), std::string::npos) << host.output();
    }
    const std::vector<KeyRecord> replayed = keyRecords(second);
    ASSERT_EQ(replayed.size(), recorded.size()) << contentsOf(second);
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(replayed[i].type, recorded[i].type);
        EXPECT_EQ(replayed[i].code, recorded[i].code);
        EXPECT_LE(replayed[i].stamp - std::min(replayed[i].stamp, recorded[i].stamp), 1u);
        EXPECT_LE(recorded[i].stamp - std::min(replayed[i].stamp, recorded[i].stamp), 1u);
    }
    std::remove(first.c_str());
    std::remove(second.c_str());
}

// The window draws and answers a click while the enclave's core runs software: its work,
// handed over from the GUI thread, is served amid the core's quanta on the core's own
// thread, and the core counts on.
TEST_F(VisDashboardXvfb, TheWindowDrawsAndAnswersAClickWhileACoreRunsSoftware)
{
    // The core runs until the test has seen the click answered and made this file.
    const std::string answered = tempPath("answered");
    BackgroundHost host(x.name(), "instantiate" + QuietTerminals +
                                      enclaveSteps(".org 0x30000000\nspin: add r2, r2, #1\n b spin\n") +
                                      " run se wait-file " + answered +
                                      " 90000 reg se.cpu R2 stop se release-sim release-broker");
    ASSERT_TRUE(window.find(90s)) << host.output();
    ASSERT_TRUE(host.waitFor("run status=0", 30s)) << host.output();
    EXPECT_EQ(window.waitForPixel(426, 6, DimRed, 10s), DimRed);
    window.click(431, 11);
    EXPECT_EQ(window.waitForPixel(426, 6, Red, 10s), Red);
    std::ofstream{answered};
    EXPECT_EQ(host.finish(90s), 0) << host.output();
    std::remove(answered.c_str());
    const std::string output = host.output();
    std::smatch counted;
    ASSERT_TRUE(std::regex_search(output, counted, std::regex("reg R2 ([0-9]+)\n"))) << output;
    EXPECT_GT(std::stoull(counted[1]), 0u) << output;
}

// Switched off, the window is not even tried: no window, no message, no GUI thread.
TEST_F(VisDashboardXvfb, SwitchedOffThereIsNoWindowMessageOrGuiThread)
{
    BackgroundHost host(x.name(), "instantiate disable_visualisation=1" + QuietTerminals + idleEnclaveSteps() +
                                      " run se sleep 3000 stop se release-sim release-broker");
    ASSERT_TRUE(host.waitFor("run status=0", 90s)) << host.output();
    EXPECT_FALSE(host.hasThread("KV GUI"));
    EXPECT_FALSE(window.find(2s));
    EXPECT_EQ(host.finish(60s), 0) << host.output();
    EXPECT_EQ(host.output().find("Visualisation"), std::string::npos) << host.output();
}

// Without a display the warning comes once and the platform runs on.
TEST(VisDashboardWithoutDisplay, TheWindowIsOffWithOneWarningAndTheRunCompletes)
{
    BackgroundHost host("", "instantiate" + QuietTerminals + idleEnclaveSteps() +
                                " run se sleep 1000 stop se release-sim release-broker");
    EXPECT_EQ(host.finish(90s), 0) << host.output();
    const std::string output = host.output();
    EXPECT_EQ(occurrences(output, WarningWithoutWindow), 1u) << output;
    EXPECT_NE(output.find("stop status=0\n"), std::string::npos) << output;
}

}  // namespace
