// The remote debug server of the launcher, driven over loopback by a debugger on the
// transport's client side: the listener, the target list, register access of the keyboard/mouse
// interface, the enclave's processor (its program counter, a single step and a run to a
// breakpoint, each reported as mode changes), and the broker channel that ends the run;
// and the launcher without the server, which listens for no debugger.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "BackgroundLauncher.h"
#include "support/OwnLoopback.h"
#include "support/VeskTestClient.h"
#include "support/TestPaths.h"

using vesk_client::Bytes;
using vesk_client::Client;
using vesk_client::Fields;

using halvane_test::buildPath;

namespace {

constexpr uint32_t kRegisterBytes = 27;  // a register record from 6.0 on
constexpr uint32_t kNoNumber = 0xFFFFFFFF;
constexpr uint32_t kNotSupported = 4;

// A debugger bound to `name` that announced version 7.1, whose calls carry the prefix.
std::unique_ptr<Client> bound(int port, const std::string& name)
{
    auto client = std::make_unique<Client>(port);
    EXPECT_TRUE(client->bind(name)) << name;
    EXPECT_EQ(client->call(6, vesk_client::versionBypass("7.1")), Bytes().u32(0).str());
    client->useExtensionPrefix();
    return client;
}

// The register number of `name` in any register group of the bound target.
uint32_t registerNumber(Client& client, const std::string& name)
{
    Fields groups(client.call(27, Bytes().u32(0).u32(64).str()));
    const uint32_t count = groups.u32();
    groups.u32();  // status
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count && groups.ok(); ++i) {
        ids.push_back(groups.u32());
        // description (limited text), register count, name (open text), flag
        while (groups.ok() && groups.u8() != 0) {
        }
        groups.u32();
        while (groups.ok() && groups.u8() != 0) {
        }
        groups.u8();
    }
    for (uint32_t id : ids) {
        const uint32_t number =
            vesk_client::registerNumberIn(client.call(28, Bytes().u32(id).u32(0).u32(256).str()), name);
        if (number != kNoNumber)
            return number;
    }
    return kNoNumber;
}

std::string registerRecord(uint32_t number, uint64_t value)
{
    return Bytes().u32(number).u64(value).u64(0).u16(0).u8(0).u32(0).str();
}

// The lowest byte of a register read with call 31.
int readRegisterByte(Client& client, uint32_t number)
{
    Fields answer(client.call(31, Bytes().u32(1).raw(registerRecord(number, 0)).u8(0).str()));
    if (answer.u32() != 1)
        return -1;
    answer.u32();
    const int value = answer.u8();
    answer.skip(kRegisterBytes - 5);
    return answer.u32() == 0 && answer.ok() ? value : -1;
}

// A program breakpoint at `address`, in the 7.0 layout.
std::string programBreakpoint(uint64_t address)
{
    return Bytes().u32(0).u32(0).u64(address).u64(1).u32(1).zeros(1024).u8(0).zeros(24).u32(0).u32(0).u32(0).u8(0)
        .u32(0).str();
}

using ModeChange = std::pair<uint32_t, uint32_t>;  // new mode, breakpoint number

constexpr uint32_t kModeChange = 5;
constexpr uint32_t kStopped = 0;
constexpr uint32_t kRunning = 1;
constexpr uint32_t kAtBreakpoint = 2;

// The mode changes reported up to and with the next stop; the list ends early when none
// comes in the client's patience.
std::vector<ModeChange> modeChangesToTheStop(Client& client)
{
    std::vector<ModeChange> changes;
    for (;;) {
        bool ok = false;
        Fields callback(client.nextCallback(ok));
        if (!ok)
            return changes;
        if (callback.u32() != Client::kCallback || callback.u32() != kModeChange)
            continue;
        const uint32_t mode = callback.u32();
        changes.emplace_back(mode, callback.u32());
        if (mode == kStopped)
            return changes;
    }
}

TEST(VeskServerLauncher, DebuggersReachTheTargetsAndTheBrokerChannelEndsTheRun)
{
    HALVANE_OWN_LOOPBACK_NETWORK();
    const Scratch folder("halvane-vesk");
    BackgroundLauncher launcher(folder, demoWords() + " --vesk-server --print-port-number");
    const int port = launcher.port();
    ASSERT_GE(port, 7000) << launcher.output();
    ASSERT_LE(port, 7063);

    // Loopback only.
    const std::string sockets = runHostCommand("ss -ltnH").output;
    EXPECT_NE(sockets.find("127.0.0.1:" + std::to_string(port) + " "), std::string::npos) << sockets;
    EXPECT_EQ(sockets.find("0.0.0.0:" + std::to_string(port) + " "), std::string::npos) << sockets;
    EXPECT_EQ(sockets.find("*:" + std::to_string(port) + " "), std::string::npos) << sockets;

    {
        Client lister(port);
        const std::string targets = lister.connectionRequest(Bytes().u32(0).u32(6).u32(0).str());
        EXPECT_NE(targets.find(std::string("board.kembo_kmi0") + '\0'), std::string::npos);
        EXPECT_NE(targets.find(std::string("se.cpu") + '\0'), std::string::npos);
    }

    {
        auto kmi = bound(port, "board.kembo_kmi0");
        const uint32_t status = registerNumber(*kmi, "KMISTAT");
        const uint32_t data = registerNumber(*kmi, "KMIDATA");
        ASSERT_NE(status, kNoNumber);
        ASSERT_NE(data, kNoNumber);
        EXPECT_EQ(readRegisterByte(*kmi, status), 0x47);
        EXPECT_EQ(kmi->call(30, Bytes().u32(1).raw(registerRecord(data, 0xF2)).u32(1).str()),
                  Bytes().u32(1).u32(0).str());
        EXPECT_EQ(readRegisterByte(*kmi, status), 0x27);
    }

    {
        auto cpu = bound(port, "se.cpu");
        EXPECT_EQ(cpu->call(115), Bytes().u64(0x30000000).str());
        // The core has no cache: both cache transfers are answered, no line and the
        // status of a missing feature.
        const std::string lineAddress = Bytes().u32(0).u64(0x30000000).u32(1).str();
        EXPECT_EQ(cpu->call(99, lineAddress + Bytes().u32(0).str()), Bytes().u32(0).u32(kNotSupported).str());
        EXPECT_EQ(cpu->call(100, lineAddress + Bytes().zeros(4).u8(0).u8(1).u8(0).u32(0).str()),
                  Bytes().u32(0).u32(kNotSupported).str());
        std::string enable(16, '\0');
        enable[5] = 1;  // mode changes
        EXPECT_EQ(cpu->call(4, enable), Bytes().u32(0).str());
        EXPECT_EQ(cpu->call(15, Bytes().u32(1).u8(0).u8(0).str()), Bytes().u32(0).str());
        EXPECT_EQ(modeChangesToTheStop(*cpu), (std::vector<ModeChange>{{kRunning, 0}, {kStopped, 0}}))
            << launcher.output();
        EXPECT_EQ(cpu->call(115), Bytes().u64(0x30000008).str());

        Fields set(cpu->call(8, programBreakpoint(0x30000010)));
        const uint32_t breakpoint = set.u32();
        EXPECT_EQ(set.u32(), 0u);
        EXPECT_EQ(cpu->call(17), Bytes().u32(0).str());
        EXPECT_EQ(modeChangesToTheStop(*cpu),
                  (std::vector<ModeChange>{{kRunning, 0}, {kAtBreakpoint, breakpoint}, {kStopped, 0}}))
            << launcher.output();
        EXPECT_EQ(cpu->call(115), Bytes().u64(0x30000010).str());
    }

    Client broker(port);
    ASSERT_TRUE(broker.bind("_BROKER_CHANNEL_"));
    EXPECT_EQ(broker.call(200), Bytes().u32(2).str());
    EXPECT_EQ(broker.call(6, vesk_client::versionBypass("7.1")), Bytes().u32(0).str());
    broker.send(Bytes().u32(3).u32(7).u32(0).u32(200).str());
    bool ok = false;
    EXPECT_EQ(broker.receive(ok), Bytes().u32(3).u32(7).u32(0).u32(200).u32(2).str());
    broker.useExtensionPrefix();
    EXPECT_EQ(broker.call(163, Bytes().u32(0).u64(0x11).u64(0x22).u8(1).u8(1).u8(1).str()), Bytes().u64(1).str());
    Fields infos(broker.call(164, Bytes().u64(1).u32(0).u32(100).str()));
    EXPECT_EQ(infos.u32(), 0u);
    EXPECT_GT(infos.u32(), 1u);
    broker.send(Bytes().u32(3).u32(100).u32(0).u32(161).u32(1).str());
    EXPECT_EQ(launcher.exitCode(), 0) << launcher.output();
    EXPECT_EQ(launcher.output().find("cannot get cache len size"), std::string::npos) << launcher.output();
}

// A signal while a debugger holds the simulation stopped at its start ends the run where
// it stands: no core runs an instruction more, the statistics are shown, and the status is
// the signal's.
TEST(VeskServerLauncher, ASignalWhileADebuggerHoldsTheRunEndsItWhereItStands)
{
    HALVANE_OWN_LOOPBACK_NETWORK();
    const Scratch folder("halvane-vesk-signal");
    BackgroundLauncher launcher(folder, demoWords() + " --vesk-server --print-port-number --stat --timelimit 100");
    const int port = launcher.port();
    ASSERT_NE(port, 0) << launcher.output();
    {
        auto cpu = bound(port, "se.cpu");
        EXPECT_EQ(cpu->call(115), Bytes().u64(0x30000000).str());
    }
    const int pid = launcher.pid();
    ASSERT_NE(pid, 0) << launcher.output();
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    EXPECT_EQ(launcher.exitCode(), 128 + SIGINT) << launcher.output();
    const std::string output = launcher.output();
    EXPECT_NE(output.find("Stopping simulation..."), std::string::npos) << output;
    EXPECT_NE(output.find("--- IoT_Halvane_2400 statistics: "), std::string::npos) << output;
    EXPECT_TRUE(std::regex_search(output, std::regex(R"(\nse\.cpu +: +[0-9.]+ MIPS \( +0 Inst\))"))) << output;
    EXPECT_EQ(output.find("Hello from host core 0"), std::string::npos) << output;
    EXPECT_EQ(output.find("software exited"), std::string::npos) << output;
}

// With the debug calls logged (-L), which slows the start, a debugger that continues as
// soon as the port is printed is not undone by the engine's own stop at the start (its
// trace comes before the port); a breakpoint it leaves behind and detaches from, once
// hit, is announced as holding the run; a SIGTERM then ends the run with its status.
TEST(VeskServerLauncher, AnEarlyContinueRunsAndABreakpointLeftBehindSaysTheRunWaits)
{
    HALVANE_OWN_LOOPBACK_NETWORK();
    const Scratch folder("halvane-vesk-early");
    BackgroundLauncher launcher(folder, demoWords() + " --vesk-server -L --print-port-number --timelimit 100",
                                "KV_ZAV_VERBOSITY_LEVEL=500");
    const int port = launcher.port();
    ASSERT_NE(port, 0) << launcher.output();
    {
        auto cpu = bound(port, "se.cpu");
        Fields set(cpu->call(8, programBreakpoint(0x30000010)));
        set.u32();
        EXPECT_EQ(set.u32(), 0u);
        EXPECT_EQ(cpu->call(17), Bytes().u32(0).str());
    }
    const std::smatch held = launcher.waitFor(
        std::regex(R"(breakpoint [0-9]+ of target instance "IoT_Halvane_2400\.se\.cpu" was hit at 0x30000010; )"
                   "the simulation is stopped and waits for a debugger\n"));
    EXPECT_FALSE(held.empty()) << launcher.output();
    const int pid = launcher.pid();
    ASSERT_NE(pid, 0) << launcher.output();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(launcher.exitCode(), 128 + SIGTERM) << launcher.output();
    const std::string output = launcher.output();
    EXPECT_EQ(occurrences(output, "was hit at 0x30000010; the simulation is stopped"), 1u) << output;
    const size_t stop = output.find("Info: zav_simcontroller: stop()\n");
    ASSERT_NE(stop, std::string::npos) << output;
    EXPECT_LT(stop, output.find("VESK server started listening to port")) << output;
}

// What the server refuses a debugger is answered, and says why: a bind to a name that no
// target has (targets go by their names below the platform's top) leaves the channel free
// for another bind, and a program load without the setting that allows it names the
// setting, in the answer and as the error text, and warns on the console once.
TEST(VeskServerLauncher, ARefusedBindOrProgramLoadIsAnsweredAndSaysWhy)
{
    HALVANE_OWN_LOOPBACK_NETWORK();
    unsetenv("SERVER_VESK_ALLOW_FILE_ACCESS");
    const Scratch folder("halvane-vesk-refusals");
    BackgroundLauncher launcher(folder, demoWords() + " --vesk-server --print-port-number --timelimit 100");
    const int port = launcher.port();
    ASSERT_NE(port, 0) << launcher.output();

    Client debugger(port);
    for (const char* name : {"se.cpux", "IoT_Halvane_2400.se.cpu", ""})
        EXPECT_EQ(debugger.connectionRequest(Bytes().u32(Client::kBind).text(name).str()),
                  Bytes().u32(Client::kBind).u32(3).str())
            << name;
    ASSERT_TRUE(debugger.bind("se.cpu"));
    EXPECT_EQ(debugger.call(6, vesk_client::versionBypass("7.1")), Bytes().u32(0).str());
    debugger.useExtensionPrefix();

    const std::string refusal =
        "Debuggers may not load programs or read host files (set SERVER_VESK_ALLOW_FILE_ACCESS=true to allow it)";
    const auto size = static_cast<uint32_t>(refusal.size());
    const std::string load = "LoadApp:" + folder.path() + "/program.hctp";
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_EQ(debugger.call(6, Bytes().u32(static_cast<uint32_t>(load.size() + 1)).text(load).u32(size + 1).str()),
                  Bytes().text(refusal).u32(10).str())
            << attempt;
        EXPECT_EQ(debugger.call(3, Bytes().u32(200).str()), Bytes().u32(size + 1).text(refusal).u32(0).str())
            << attempt;
    }
    EXPECT_EQ(occurrences(launcher.output(), "Warning: VESKServer: " + refusal + "\n"), 1u) << launcher.output();

    const int pid = launcher.pid();
    ASSERT_NE(pid, 0) << launcher.output();
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    EXPECT_EQ(launcher.exitCode(), 128 + SIGINT) << launcher.output();
}

// Programs a debugger loads while the enclave's core runs software, allowed by the
// setting, are loaded amid a running quantum and the core goes on at each one's entry:
// afterwards it runs the last one's loop, counting on in its register.
TEST(VeskServerLauncher, ProgramsLoadedWhileTheCoreRunsAreEnteredAndRunOn)
{
    HALVANE_OWN_LOOPBACK_NETWORK();
    const Scratch folder("halvane-vesk-loads");
    const std::string spinning = assembledProgram(folder, "spinning", R"(
        .org 0x30000000
spin:   add r2, r2, #1
        b spin
)");
    const std::string counting = assembledProgram(folder, "counting", R"(
        .org 0x30000100
count:  add r3, r3, #1
        b count
)");
    ASSERT_FALSE(spinning.empty() || counting.empty());
    BackgroundLauncher launcher(folder, demoWords() + " --vesk-server --print-port-number --timelimit 100",
                                "SERVER_VESK_ALLOW_FILE_ACCESS=true");
    const int port = launcher.port();
    ASSERT_NE(port, 0) << launcher.output();
    auto cpu = bound(port, "se.cpu");
    // The status a program load answers, after the response's text.
    const auto load = [&cpu](const std::string& file) {
        const std::string command = "LoadApp:" + file;
        const std::string answer =
            cpu->call(6, Bytes().u32(static_cast<uint32_t>(command.size() + 1)).text(command).u32(256).str());
        Fields status(answer.size() >= 4 ? answer.substr(answer.size() - 4) : std::string());
        const uint32_t value = status.u32();
        return status.ok() ? value : kNoNumber;
    };
    ASSERT_EQ(load(spinning), 0u) << launcher.output();
    EXPECT_EQ(cpu->call(17), Bytes().u32(0).str());
    for (const std::string& program : {counting, spinning, counting, spinning, counting})
        EXPECT_EQ(load(program), 0u) << program << "\n" << launcher.output();
    const uint32_t r3 = registerNumber(*cpu, "R3");
    ASSERT_NE(r3, kNoNumber);
    Fields pc(cpu->call(115));
    const uint64_t at = pc.u64();
    EXPECT_TRUE(at == 0x30000100 || at == 0x30000108) << std::hex << at;
    const int before = readRegisterByte(*cpu, r3);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int after = before;
    while (after == before && std::chrono::steady_clock::now() < deadline)
        after = readRegisterByte(*cpu, r3);
    EXPECT_NE(after, before) << "the core runs on in the loaded loop";
    cpu.reset();

    const int pid = launcher.pid();
    ASSERT_NE(pid, 0) << launcher.output();
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    EXPECT_EQ(launcher.exitCode(), 128 + SIGINT) << launcher.output();
    EXPECT_EQ(launcher.output().find("Error"), std::string::npos) << launcher.output();
}

// With --shutdown-on-release, a debugger that gives its selection back without asking the
// simulation to end still ends the run: no host holds it any more.
TEST(VeskServerLauncher, ShutdownOnReleaseEndsTheRunWhenTheLastSelectionIsGivenBack)
{
    HALVANE_OWN_LOOPBACK_NETWORK();
    const Scratch folder("halvane-vesk-release");
    BackgroundLauncher launcher(folder, demoWords() + " --vesk-server --shutdown-on-release --print-port-number");
    const int port = launcher.port();
    ASSERT_GE(port, 7000) << launcher.output();

    Client broker(port);
    ASSERT_TRUE(broker.bind("_BROKER_CHANNEL_"));
    EXPECT_EQ(broker.call(6, vesk_client::versionBypass("7.1")), Bytes().u32(0).str());
    broker.useExtensionPrefix();
    EXPECT_EQ(broker.call(163, Bytes().u32(0).u64(0x11).u64(0x22).u8(1).u8(1).u8(1).str()), Bytes().u64(1).str());
    broker.send(Bytes().u32(3).u32(100).u32(0).u32(161).u32(0).str());
    EXPECT_EQ(launcher.exitCode(), 0) << launcher.output();
}

// Without --vesk-server, though asked to print the debug server's port, the demo's
// launcher listens only on its terminals' ports. Its enclave idles, so the run lasts until
// a signal, sent once the case has looked, ends it.
TEST(VeskServerLauncher, WithoutTheOptionNoDebugServerListens)
{
    const Scratch folder("halvane-novesk");
    const std::string idle = idleEnclaveProgram(folder);
    ASSERT_FALSE(idle.empty());
    const std::string words =
        demoWords([](const std::string& argument) { return argument.rfind("--application=se.cpu=", 0) == 0; });
    BackgroundLauncher launcher(folder, words + " -a se.cpu=" + idle + " --print-port-number --timelimit 280");
    ASSERT_FALSE(launcher.waitFor(std::regex("Simulation is started")).empty()) << launcher.output();
    const int pid = launcher.pid();
    ASSERT_NE(pid, 0) << launcher.output();
    const std::set<std::string> listened = portsListenedOnBy(pid);

    const std::string output = launcher.output();
    const std::regex terminal("Listening for serial connection on port ([0-9]+)");
    std::set<std::string> terminals;
    for (std::sregex_iterator found(output.begin(), output.end(), terminal), end; found != end; ++found)
        terminals.insert((*found)[1].str());
    EXPECT_FALSE(terminals.empty()) << output;
    EXPECT_EQ(listened, terminals) << output;
    EXPECT_EQ(output.find("VESK server started"), std::string::npos) << output;
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(launcher.exitCode(), 128 + SIGTERM) << launcher.output();
}

}  // namespace
