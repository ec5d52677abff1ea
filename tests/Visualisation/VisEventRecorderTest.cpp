// The event recorder with its clocks and timers on both schedulers: a session recorded
// against a stand-in window and core is played back to a second recorder, which delivers
// the same events at the recorded simulated times; the recording file's layout; the
// timing of playback across long gaps and without a time base; and a table of damaged
// files, each reported with its message while the rest of the file is kept.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Components/Visualisation/Visualisation.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Platform/Generated/Protocols/InstructionCount_63.h"
#include "Platform/Generated/Protocols/VisEventRecorderProtocol_63.h"
#include "Platform/Generated/Visualisation/VisEventRecorder.h"

#include "Generated/ClockTestSupport.h"
#include "support/SchedulerRig.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using halvane_test::BuiltComponent;
using halvane_test::OnBothSchedulers;

constexpr uint64_t Nanosecond = 1000;  // scheduler ticks are picoseconds
constexpr uint64_t Microsecond = 1000 * Nanosecond;
constexpr uint64_t Second = 1000000 * Microsecond;
constexpr uint64_t RecordingTick = 10 * Nanosecond;  // of the default time base

class Region : public VisRegion
{
public:
    void setVisible(bool) override {}
    void setLocation(int, int, unsigned, unsigned) override {}
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

VisEvent event(uint32_t type, int32_t key, int32_t dx, int32_t dy, int32_t x, int32_t y, uint32_t button,
               VisRegion* region)
{
    return VisEvent{type, key, dx, dy, x, y, button, region};
}

// A delivered event, when and in which processEvents call it came.
struct Delivery
{
    uint64_t time;
    int call;
    VisEvent event;
};

// The window's and the core's side of a recorder.
class Session
{
public:
    Session(halvane_test::SchedulerRig& rig, const std::string& name, const fab::Params& params)
        : rig(rig), recorder(VisEventRecorder_GetFactory, rig, name, params)
    {
        window.processEvents.addBinding(fab::memberBinding(this, &Session::processEvents));
        window >> recorder->findPort("control");
        core.getValue.addBinding(fab::memberBinding(this, &Session::instructionCount));
        core >> recorder->findPort("ticks");
    }

    void registerRegion(VisRegion& region, const char* name) { window.registerVisRegion(&region, name); }
    void start()
    {
        startedAt = rig.now();
        recorder.start();
    }
    void put(const VisEvent& event) { window.putEvent(&event); }
    std::vector<std::string> errors() const
    {
        std::vector<std::string> texts;
        for (const auto& message : recorder.messages)
            if (message.second == ErrorSeverity)
                texts.push_back(message.first);
        return texts;
    }
    std::vector<std::string> infos() const
    {
        std::vector<std::string> texts;
        for (const auto& message : recorder.messages)
            if (message.second == InfoSeverity)
                texts.push_back(message.first);
        return texts;
    }

    halvane_test::SchedulerRig& rig;
    BuiltComponent<Component__VisEventRecorder> recorder;
    uint64_t instructions = 0;
    uint64_t startedAt = 0;
    std::vector<Delivery> deliveries;

private:
    unsigned long instructionCount() { return instructions; }
    void processEvents()
    {
        ++calls;
        for (VisEvent taken; window.getEvent(&taken);)
            deliveries.push_back({rig.now() - startedAt, calls, taken});
    }

    VisEventRecorderProtocol_63 window;
    InstructionCount_63 core;
    int calls = 0;
};

fab::Params paramsOf(std::initializer_list<std::string> assignments)
{
    fab::Params params;
    for (const std::string& assignment : assignments)
        params.set(assignment);
    return params;
}

class VisEventRecorderTest : public OnBothSchedulers
{
protected:
    VisEventRecorderTest()
    {
        char pattern[] = "/tmp/vis-recording-XXXXXX";
        directory = mkdtemp(pattern);
        path = directory + "/session.rec";
    }
    ~VisEventRecorderTest() override
    {
        std::remove(path.c_str());
        rmdir(directory.c_str());
    }

    // Plays `text` back from the start of a recorder; the session has run `runFor`.
    std::unique_ptr<Session> play(const std::string& text, uint64_t runFor,
                                  std::initializer_list<std::string> more = {})
    {
        writeFile(path, text);
        fab::Params params = paramsOf(more);
        params.set("playbackFileName=" + path);
        auto session = std::make_unique<Session>(scheduler, "top:vis:recorder", params);
        session->registerRegion(button, "reset_button");
        session->start();
        scheduler.runFor(runFor);
        return session;
    }

    std::string directory;
    std::string path;
    Region button;
};

// One session recorded, then played back twice by a second recorder on the same kernel.
TEST_P(VisEventRecorderTest, PlaybackDeliversTheRecordedEventsAtTheRecordedTimes)
{
    Region lcd;
    Region unnamed;
    struct Recorded
    {
        uint64_t at;
        VisEvent event;
    };
    std::vector<Recorded> recorded;
    std::string header;
    {
        Session session(scheduler, "top:vis:recorder", paramsOf({"recordingFileName=" + path}));
        session.registerRegion(button, "reset_button");
        session.registerRegion(lcd, "lcd_panel");
        session.start();
        const std::vector<std::pair<uint64_t, VisEvent>> script = {
            {0, event(VisEvent::KEYDOWN, 0x31, 0, 0, 0, 0, 0, nullptr)},
            {5 * Microsecond, event(VisEvent::KEYUP, 0x31, 0, 0, 0, 0, 0, nullptr)},
            {0, event(VisEvent::MOUSEMOTION, 0, -3, 4, 17, 22, 0, &lcd)},
            {0, event(VisEvent::None, 0, 0, 0, 0, 0, 0, nullptr)},
            {1234 * Nanosecond + 7, event(VisEvent::MOUSEBUTTONDOWN, 0, 0, 0, 5, 6, 1, &button)},
            {3 * Microsecond, event(VisEvent::MOUSEBUTTONUP, 0, 0, 0, 5, 6, 1, &unnamed)},
        };
        for (const auto& step : script) {
            scheduler.runFor(step.first);
            session.instructions += 1000;
            session.put(step.second);
            if (step.second.type != VisEvent::None)
                recorded.push_back({scheduler.now() - session.startedAt, step.second});
        }
        scheduler.runFor(2 * Microsecond);
        session.recorder.terminate();
        EXPECT_TRUE(session.errors().empty());
        header = "H 0x00000000, " + session.recorder->getInstancePath() + ", ";
    }

    const std::vector<std::string> lines = linesOf(readFile(path));
    ASSERT_EQ(lines.size(), 4 + recorded.size() + 1);
    EXPECT_EQ(lines[0], "# This is a VisEventRecording recording file. See VisEventRecorder.morvic for details. "
                        "This line is a comment. Feel free to edit this file.");
    EXPECT_EQ(lines[1], "# E record: E eventType, keysym, rel_x, rel_y, abs_x, abs_y, button, region_name");
    ASSERT_EQ(lines[2].compare(0, header.size(), header), 0) << lines[2];
    EXPECT_EQ(lines[2].substr(header.size() + 24), ", " + path + " # version, instance, date, original_filename");
    EXPECT_EQ(lines[3], "T 100000000 # timebase 1/N seconds for 1Hz master clock");
    const char* const names[] = {"NULL", "NULL", "lcd_panel", "reset_button", "NULL"};
    for (std::size_t index = 0; index < recorded.size(); ++index) {
        const VisEvent& e = recorded[index].event;
        unsigned long long stamp = 0;
        ASSERT_EQ(std::sscanf(lines[4 + index].c_str(), "E %llu", &stamp), 1);
        EXPECT_NEAR(double(stamp * RecordingTick), double(recorded[index].at), double(RecordingTick)) << index;
        char expected[200];
        std::snprintf(expected, sizeof expected, "E %10llu %10llu %-15s 0x%02x %4d %4d %4d %4d %d %s", stamp,
                      1000ull * (index < 3 ? index + 1 : index + 2), Component__VisEventRecorder::getTypeStr(e.type),
                      static_cast<unsigned>(e.keyCode), e.dx, e.dy, e.x, e.y, static_cast<int>(e.button),
                      names[index]);
        EXPECT_EQ(lines[4 + index], expected);
    }
    EXPECT_EQ(lines[1][0], '#');
    EXPECT_EQ(lines.back().substr(0, 2), "Z ");
    EXPECT_EQ(lines.back().substr(12), " # simulation terminated");
    EXPECT_EQ(lines[4].substr(0, 13), "E          0 ");

    Region lcdAgain;
    Session replay(scheduler, "top:vis:recorder", paramsOf({"playbackFileName=" + path}));
    replay.registerRegion(button, "reset_button");
    replay.registerRegion(lcdAgain, "lcd_panel");
    replay.instructions = 1000;
    replay.start();
    // The first event was recorded at the reset and is delivered during it.
    ASSERT_EQ(replay.deliveries.size(), 1u);
    EXPECT_EQ(replay.deliveries[0].time, 0u);
    for (int round = 0; round < 2; ++round) {
        scheduler.runFor(20 * Microsecond);
        ASSERT_EQ(replay.deliveries.size(), recorded.size() * (round + 1));
        for (std::size_t index = 0; index < recorded.size(); ++index) {
            const Delivery& delivery = replay.deliveries[round * recorded.size() + index];
            const VisEvent& original = recorded[index].event;
            EXPECT_NEAR(double(delivery.time), double(recorded[index].at), double(RecordingTick)) << index;
            EXPECT_EQ(delivery.event.type, original.type);
            EXPECT_EQ(delivery.event.keyCode, original.keyCode);
            EXPECT_EQ(delivery.event.dx, original.dx);
            EXPECT_EQ(delivery.event.dy, original.dy);
            EXPECT_EQ(delivery.event.x, original.x);
            EXPECT_EQ(delivery.event.y, original.y);
            EXPECT_EQ(delivery.event.button, original.button);
            VisRegion* const regions[] = {nullptr, nullptr, &lcdAgain, &button, nullptr};
            EXPECT_EQ(delivery.event.region, regions[index]) << index;
        }
        // The key release and the motion carry one stamp: one call, in file order.
        const Delivery* pass = &replay.deliveries[round * recorded.size()];
        EXPECT_EQ(pass[1].call, pass[2].call);
        EXPECT_EQ(pass[2].event.type, uint32_t(VisEvent::MOUSEMOTION));
        EXPECT_NE(pass[0].call, pass[1].call);
        EXPECT_FALSE(replay.recorder->isPlayingBack());
        if (round == 0) {
            replay.startedAt = scheduler.now();
            replay.recorder.reset();
        }
    }
    EXPECT_TRUE(replay.errors().empty());
}

// A stamp past the longest timer period is reached in several periods; a file without
// time base counts seconds.
TEST_P(VisEventRecorderTest, LongGapsAndTheDefaultTimeBaseKeepTheirTimes)
{
    auto nanoseconds = play("T 1000000000\nE 0x50000000 0 KEYDOWN 0x1c 0 0 0 0 0 NULL\n"
                            "E 0x90000001 0 KEYUP 0x1c 0 0 0 0 0 NULL\n",
                            3 * Second);
    ASSERT_EQ(nanoseconds->deliveries.size(), 2u);
    EXPECT_EQ(nanoseconds->deliveries[0].time, 0x50000000ull * Nanosecond);
    EXPECT_EQ(nanoseconds->deliveries[1].time, 0x90000001ull * Nanosecond);
    EXPECT_TRUE(nanoseconds->errors().empty());
}

TEST_P(VisEventRecorderTest, WithoutTimeBaseAStampIsASecond)
{
    auto seconds = play("E 1 0 KEYDOWN 0x1c 0 0 0 0 0 NULL\nE 3 0 KEYUP 0x1c 0 0 0 0 0 reset_button\n", 4 * Second);
    ASSERT_EQ(seconds->deliveries.size(), 2u);
    EXPECT_EQ(seconds->deliveries[0].time, 1 * Second);
    EXPECT_EQ(seconds->deliveries[1].time, 3 * Second);
    EXPECT_EQ(seconds->deliveries[1].event.region, &button);
}

TEST_P(VisEventRecorderTest, DriftIsReportedOncePerNewExtreme)
{
    auto session = play("T 1000\n"
                        "E 1 400 KEYDOWN 0x1c 0 0 0 0 0 NULL\n"
                        "E 2 350 KEYUP 0x1c 0 0 0 0 0 NULL\n"
                        "E 3 500 KEYDOWN 0x1c 0 0 0 0 0 NULL\n"
                        "E 4 0 KEYUP 0x1c 0 0 0 0 0 NULL\n",
                        Second, {"checkInstructionCount=true"});
    session->instructions = 0;
    std::vector<std::string> reports;
    for (const std::string& text : session->infos())
        if (text.find("recorded/playback instruction counts differ by") != std::string::npos)
            reports.push_back(text.substr(text.find("differ by ") + 10, 3));
    EXPECT_EQ(reports, (std::vector<std::string>{"400", "500"}));
    EXPECT_EQ(session->deliveries.size(), 4u);
}

TEST_P(VisEventRecorderTest, OneFileForRecordingAndPlaybackIsNotEmptied)
{
    const std::string text = "T 1000\nE 1 0 KEYDOWN 0x1c 0 0 0 0 0 NULL\n";
    auto session = play(text, Second, {"recordingFileName=" + path});
    EXPECT_EQ(session->errors(), (std::vector<std::string>{session->recorder->getInstancePath() + ": recording file '" + path +
                                                            "' is also the playback file, disabling recording\n"}));
    EXPECT_FALSE(session->recorder->isRecording());
    EXPECT_EQ(session->deliveries.size(), 1u);
    EXPECT_EQ(readFile(path), text);
}

// A file size limit makes the writes past it fail, as a full disk would: told once with
// the cause, and the recording stops.
TEST_P(VisEventRecorderTest, AFailedWriteIsToldOnceAndEndsTheRecording)
{
    Session session(scheduler, "top:vis:recorder", paramsOf({"recordingFileName=" + path}));
    session.start();
    // The limit leaves room for the header and part of the first event.
    const size_t room = readFile(path).size() + 20;
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = room;
    void (*const previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    for (int key = 0; key < 4; ++key)
        session.put(event(VisEvent::KEYDOWN, 0x31 + key, 0, 0, 0, 0, 0, nullptr));
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    session.recorder.terminate();
    EXPECT_EQ(session.errors(), (std::vector<std::string>{session.recorder->getInstancePath() +
                                                            ": appendToFile(): error while writing file '" + path +
                                                            "': File too large: this process's file-size limit "
                                                            "(ulimit -f) is " + std::to_string(room) +
                                                            " bytes, and a higher limit or none lets it be written, "
                                                            "disabling recording\n"}));
    EXPECT_FALSE(session.recorder->isRecording());
    EXPECT_EQ(readFile(path).size(), room);
}

TEST_P(VisEventRecorderTest, ATimeBaseTheDividerCannotTakeIsRefused)
{
    for (const char* value : {"0", "4294967296"}) {
        Session session(scheduler, "top:vis:recorder", paramsOf({std::string("recordingTimeBase=") + value}));
        session.start();
        int64_t base = 0;
        EXPECT_EQ(session.recorder->parameter_read_func(0x100000DD, &base), 0);
        EXPECT_EQ(base, 100000000);
        ASSERT_EQ(session.errors().size(), 1u) << value;
        EXPECT_EQ(session.errors()[0], session.recorder->getInstancePath() + ": recordingTimeBase " + value +
                                           " is outside 1 to 4294967295, using 100000000\n");
    }
}

// Damaged files: each row's message (with "%f" for the file name) and the events kept,
// played for three seconds.
struct DamagedFile
{
    const char* name;
    std::string text;
    std::vector<std::string> errors;
    std::size_t kept;
};

TEST_P(VisEventRecorderTest, DamagedRecordsAreReportedAndOnlyTheyAreLost)
{
    const std::string good = "E 2 0 KEYUP 0x1c 0 0 0 0 0 NULL\n";
    const DamagedFile cases[] = {
        {"unknown letter", "# comment\nT 1000\nX 12\n" + good,
         {"%f:3: unknown 'X'-record (ASCII 0x58) in VisEventRecorder recording file (see VisEventRecord.morvic for "
          "details)\n"},
         1},
        {"unprintable letter", "\x01 x\n" + good,
         {"%f:1: unknown '?'-record (ASCII 0x01) in VisEventRecorder recording file (see VisEventRecord.morvic for "
          "details)\n"},
         1},
        {"hyphen in a region name", "T 1000\nE 1 0 KEYDOWN 0x1c 0 0 0 0 0 reset-button\n" + good,
         {"%f:2: syntax error in event (E) record ' 1 0 KEYDOWN 0x1c 0 0 0 0 0 reset-button'\n"},
         1},
        {"no region name", "T 1000\nE 1 0 KEYDOWN 0x1c\n" + good,
         {"%f:2: syntax error in event (E) record ' 1 0 KEYDOWN 0x1c'\n"},
         1},
        {"key code beyond the key table", "T 1000\nE 1 0 KEYDOWN 0x83 0 0 0 0 0 NULL\n" + good,
         {"%f:2: syntax error in event (E) record ' 1 0 KEYDOWN 0x83 0 0 0 0 0 NULL'\n"},
         1},
        {"unknown type is kept", "T 1000\nE 1 0 KEYPRESS 0x1c 0 0 0 0 0 NULL\n" + good,
         {"%f:2: unknown event type 'KEYPRESS' in E record\n"},
         2},
        {"unknown region is kept", "T 1000\nE 1 0 KEYDOWN 0x1c 0 0 0 0 0 nowhere\n" + good,
         {"%f:2: unknown region name 'nowhere' in E record\n"},
         2},
        {"backward stamp is kept", "T 1000\nE 3 0 KEYDOWN 0x1c 0 0 0 0 0 NULL  # late\n" + good,
         {"%f:3: timestamp goes backwards in time in event (E) record ' 2 0 KEYUP 0x1c 0 0 0 0 0 NULL'\n"},
         2},
        {"time base 0", "T 0\nT 1000\n" + good, {"%f:1: syntax error in time base (T) record ' 0'\n"}, 1},
        {"time base beyond 32 bits", "T 1000\nT 0x100000000\n" + good,
         {"%f:2: syntax error in time base (T) record ' 0x100000000'\n"},
         1},
        {"time base with more", "T 1000 Hz\n" + good, {"%f:1: syntax error in time base (T) record ' 1000 Hz'\n"}, 1},
        {"line beyond the buffer", "T 1000\nE 1 0 KEYDOWN 0x1c 0 0 0 0 0 " + std::string(5000, 'A') + "\n" + good,
         {"%f:2: line longer than 4094 characters in VisEventRecorder recording file, skipped\n"},
         1},
        {"comments, blanks, H and Z", "  # indented comment\n\n   \nH 0x00000000, x, y, z\nT 1000\n" + good + "Z 5\n",
         {},
         1},
    };
    for (const DamagedFile& row : cases) {
        auto session = play(row.text, 3 * Second);
        std::vector<std::string> expected;
        for (std::string text : row.errors)
            expected.push_back(text.replace(text.find("%f"), 2, path));
        EXPECT_EQ(session->errors(), expected) << row.name;
        EXPECT_EQ(session->deliveries.size(), row.kept) << row.name;
        session->recorder.terminate();
    }
}

INSTANTIATE_ON_BOTH_SCHEDULERS(VisEventRecorderTest);

}  // namespace
