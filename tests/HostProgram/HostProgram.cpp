// A small host program standing in for a debugger: it loads a model library, obtains its
// debug broker and drives the simulation through the steps named on its command line,
// printing one line per result for the tests to read.
//
//   halvane_host <model library> <step>...
//
// Steps: configure <launcher word>... -- | params |
// instantiate [<name or 0x<parameter ID>>=<value>...] | instantiate-as-the-guide |
// end-as-the-guide | targets | run <target> | stop <target> | reg <target> <register> |
// regs <target> <register> <count> | regw <target> <register> <value> | regcount <target> |
// cycles <target> | memw <target> <address> <hex bytes> | mem <target> <address> <count> |
// memunit <target> <address> <count> <unit size> | spaces <target> |
// bpt <target> <address> | bptclear <target> | sleep <ms> | fill-descriptors <spare> |
// wait-stop <target> <address> <ms> | wait-file <path> <ms> | redirect <descriptor> <path> |
// fork <exit|_exit|return> <main|thread> | exit <status> <main|thread> |
// quick-exit <status> <main|thread> | exit-as-made <exit|quick-exit> <status> <path> |
// wait-end | park | fork-at-shutdown <count> | exit-in-callback <status> | release-sim |
// release-broker | threads
// `configure`: the words up to "--" go to the library's command line, as the launcher's
// (zav.CommandLine's configure), so the run starts as the simulation is instantiated and
// the library takes the run's signals. A target is its number or its instance name.
// `instantiate-as-the-guide`: instantiated by the host guide's example of a host without
// configure, its code as docs/Hosting.md shows it; `end-as-the-guide`: the run waited
// for, the broker released and the exit status printed ("exit status N"), as the guide's
// next example does. `fork`: a child forked from the main thread or from a thread of the
// host's own prints a line on each standard stream and ends by exit(0), by _exit(0) (its
// standard output flushed first, as such a child does), or by a return: from main, or
// from its thread's function, which ends a process's last thread as exit(0) does. The
// host waits for it: "child ended status=N", or "child hung" once it outlasts ChildBound,
// when it is killed. `exit`: the host ends by exit(status), called on the main thread or
// on a thread of the host's own, whatever it has not released; `quick-exit` the same by
// std::quick_exit(status). `exit-as-made`: a thread of the host's own ends it so as soon as
// <path> is made (its folder must be there), while the steps after it go on; `wait-end`:
// the library's waitForEnd ("wait-end returned" after it); `park`: the host waits for
// ever. `fork-at-shutdown`: the callback's simShutdown, on the simulation thread, forks
// <count> children one after another, each ending by exit(0) as the `fork` step's do, and
// waits for each. `fill-descriptors`: the
// host opens descriptors until its limit allows no more, then closes <spare> of them
// ("descriptors filled N", the count it keeps open to its end). `exit-in-callback`: the
// simulation is released with its callback kept, and the callback's simShutdown, on the
// simulation thread, ends the host by exit(status); the host's own thread waits for that.
//
// Exit status: 0 when every step succeeded, 2 when no broker was obtained, 3 when the
// simulation was not instantiated, 4 for a failed step, 1 for a bad command line.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Framework/Debug/VESK.h"
#include "Framework/Debug/VESKSimulation.h"
#include "Framework/Runtime/zav_command_line_if.h"
#include "Support/halvane/ModelLibrary.h"

namespace {

using vadedi::VESKReturn_t;

// The simulation the host guide's example instantiates: every part quiet, no window, no
// callback.
vadedi::VESKSimulation* instantiateAsTheGuideShows(vadedi::VESKSimulationFactory* factory)
{
#include "HostingGuideExample.inc"
    return simulation;
}

// The end of a run of a host without configure as the host guide's example waits for it:
// the broker released, the run's exit status.
int endAsTheGuideShows(vadedi::VESKBroker* broker)
{
#include "HostingGuideEnd.inc"
    return status;
}

// How long a forked child may take to end: it does next to nothing, so only a hang
// outlasts this, under the sanitizers on a loaded machine.
constexpr std::chrono::seconds ChildBound{120};

// What a forked child does: a line on each standard stream, as a helper a host forks says
// what it does.
void childLines()
{
    std::printf("child out\n");
    std::fprintf(stderr, "child err\n");
}

// "child ended status=N" once the child `pid` ended, "child hung" where it outlasted
// ChildBound (it is killed then). 0, or 4 for a child that hung or failed.
int awaitChild(pid_t pid)
{
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + ChildBound;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ended != pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        std::printf("child hung\n");
        return 4;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("child ended status=%d\n", code);
    return code == 0 ? 0 : 4;
}

class ErrorCallback : public vadedi::VESKErrorCallback
{
public:
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    void Error(uint32_t severity, uint32_t code, uint32_t parameterId, const char* message) override
    {
        std::printf("error-callback severity=%u code=%u id=%u message=%s\n", severity, code, parameterId, message);
    }
};

class SimulationCallback : public vadedi::VESKSimulationCallback
{
public:
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    void simMessage(const char* message) override { std::printf("sim-message %s\n", message); }
    void simShutdown() override
    {
        std::printf("sim-shutdown\n");
        std::fflush(stdout);
        for (int fork = forksAtShutdown.exchange(0); fork > 0; --fork)
            forkThatExits();
        if (exitStatus >= 0)
            std::exit(exitStatus);
    }
    void simKilled() override { std::printf("sim-killed\n"); }

    // Once not negative, simShutdown ends the process by exit with it.
    std::atomic<int> exitStatus{-1};
    // How many children simShutdown forks, one after another, each ending by exit(0).
    std::atomic<int> forksAtShutdown{0};

private:
    static void forkThatExits()
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            childLines();
            std::exit(0);
        }
        if (pid < 0)
            std::printf("fork failed\n");
        else
            awaitChild(pid);
        std::fflush(stdout);
    }
};

class Host
{
public:
    static constexpr int NotInstantiated = 3;

    Host(vadedi::VESKBroker* broker, std::vector<std::string> steps) : broker(broker), steps(std::move(steps)) {}

    // A simulation that was not instantiated does not stop the steps, so the broker is
    // still released; any other failure does.
    int run()
    {
        int result = 0;
        while (next < steps.size()) {
            const std::string step = steps[next++];
            const int status = perform(step);
            if (childReturns)
                return 0;
            std::fflush(stdout);
            if (status == NotInstantiated)
                result = status;
            else if (status != 0)
                return status;
        }
        return result;
    }

private:
    int perform(const std::string& step)
    {
        if (step == "configure")
            return configure();
        if (step == "params")
            return listParameters();
        if (step == "instantiate")
            return instantiate();
        if (step == "instantiate-as-the-guide")
            return instantiated(instantiateAsTheGuideShows(factory()));
        if (step == "end-as-the-guide") {
            std::printf("exit status %d\n", endAsTheGuideShows(broker));
            broker = nullptr;
            return 0;
        }
        if (step == "targets")
            return listTargets();
        if (step == "run" || step == "stop")
            return execute(step);
        if (step == "reg")
            return readRegister(1);
        if (step == "regs")
            return readRegister(0);
        if (step == "regw")
            return writeRegister();
        if (step == "regcount")
            return countRegisters();
        if (step == "cycles")
            return countCycles();
        if (step == "memw")
            return writeMemory();
        if (step == "mem")
            return readMemory();
        if (step == "memunit")
            return readMemoryUnits();
        if (step == "spaces")
            return listMemorySpaces();
        if (step == "bpt")
            return setBreakpoint();
        if (step == "bptclear")
            return clearBreakpoint();
        if (step == "wait-stop")
            return waitForStop();
        if (step == "wait-file")
            return waitForFile();
        if (step == "redirect")
            return redirect();
        if (step == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(argument())));
            return 0;
        }
        if (step == "release-sim") {
            // The simulation ends after this host's objects are gone: it must not call back.
            simulation->RemoveCallbackObject(&callbacks);
            simulation->Release(true);
            return 0;
        }
        if (step == "release-broker") {
            broker->Release();
            broker = nullptr;
            return 0;
        }
        if (step == "threads")
            return countThreads();
        if (step == "fill-descriptors")
            return fillDescriptors();
        if (step == "fork")
            return forkChild();
        if (step == "exit")
            exitNow(std::exit);
        if (step == "quick-exit")
            exitNow(std::quick_exit);
        if (step == "fork-at-shutdown") {
            callbacks.forksAtShutdown = std::stoi(argument());
            return 0;
        }
        if (step == "exit-as-made")
            return exitAsMade();
        if (step == "wait-end")
            return waitForEnd();
        if (step == "park")
            for (;;)
                ::pause();
        if (step == "exit-in-callback")
            exitInCallback();
        std::fprintf(stderr, "unknown step '%s'\n", step.c_str());
        return 1;
    }

    std::string argument()
    {
        if (next >= steps.size()) {
            std::fprintf(stderr, "step '%s' lacks an argument\n", steps[next - 1].c_str());
            std::exit(1);
        }
        return steps[next++];
    }

    vadedi::VESKSimulationFactory* factory()
    {
        vadedi::VESKSimulationFactory* found = nullptr;
        uint32_t count = 0;
        if (broker->GetSimulationFactories(0, 1, &found, &count) != vadedi::VESK_STATUS_OK || count != 1)
            return nullptr;
        return found;
    }

    std::vector<vadedi::VESKParameterInfo_t> parameters()
    {
        std::vector<vadedi::VESKParameterInfo_t> infos(4096);
        uint32_t count = 0;
        factory()->GetParameterInfos(0, uint32_t(infos.size()), infos.data(), &count);
        infos.resize(count);
        return infos;
    }

    int configure()
    {
        auto* commandLine = static_cast<zav::CommandLineInterface*>(broker->ObtainInterface(
            zav::CommandLineInterface::IFNAME(), zav::CommandLineInterface::IFREVISION(), nullptr));
        if (!commandLine)
            return 4;
        // The library may keep the words for the run, as it keeps a launcher's argv.
        static char program[] = "halvane_host";
        std::vector<char*> words{program};
        while (next < steps.size() && steps[next] != "--")
            words.push_back(steps[next++].data());
        ++next;
        commandLine->configure(int(words.size()), words.data(), nullptr);
        std::printf("configured\n");
        return 0;
    }

    int listParameters()
    {
        for (const vadedi::VESKParameterInfo_t& info : parameters())
            std::printf("param %u %s type=%d default=%lld text=%s min=%lld max=%lld\n", info.id, info.name,
                        int(info.dataType), static_cast<long long>(info.defaultValue), info.defaultString,
                        static_cast<long long>(info.minValue), static_cast<long long>(info.maxValue));
        return 0;
    }

    int instantiate()
    {
        const std::vector<vadedi::VESKParameterInfo_t> infos = parameters();
        std::vector<vadedi::VESKParameterValue_t> values;
        while (next < steps.size() && steps[next].find('=') != std::string::npos) {
            const std::string assignment = steps[next++];
            const std::string name = assignment.substr(0, assignment.find('='));
            const std::string text = assignment.substr(assignment.find('=') + 1);
            // A name in hexadecimal is a parameter ID as it stands, whether the platform has
            // it or not, with a number.
            if (name.rfind("0x", 0) == 0) {
                vadedi::VESKParameterValue_t value{};
                value.parameterID = uint32_t(std::stoul(name, nullptr, 16));
                value.dataType = vadedi::VESK_PARAM_INT;
                value.intValue = std::strtoll(text.c_str(), nullptr, 0);
                values.push_back(value);
            }
            for (const vadedi::VESKParameterInfo_t& info : infos)
                if (name == info.name) {
                    vadedi::VESKParameterValue_t value{};
                    value.parameterID = info.id;
                    value.dataType = info.dataType;
                    if (info.dataType == vadedi::VESK_PARAM_STRING)
                        std::snprintf(value.stringValue, sizeof value.stringValue, "%s", text.c_str());
                    else
                        value.intValue = std::strtoll(text.c_str(), nullptr, 0);
                    values.push_back(value);
                }
        }
        vadedi::VESKParameterValue_t end{};
        end.parameterID = vadedi::VESK_PARAMETER_LIST_END;
        values.push_back(end);
        return instantiated(factory()->Instantiate(values.data(), &errors, &callbacks, nullptr));
    }

    int instantiated(vadedi::VESKSimulation* made)
    {
        simulation = made;
        std::printf("instantiate %s\n", simulation ? "ok" : "null");
        return simulation ? 0 : NotInstantiated;
    }

    std::vector<vadedi::VESKTargetInfo_t> targetInfos()
    {
        std::vector<vadedi::VESKTargetInfo_t> infos(1024);
        uint32_t count = 0;
        if (simulation->GetTargetInfos(0, uint32_t(infos.size()), infos.data(), &count) != vadedi::VESK_STATUS_OK)
            count = 0;
        infos.resize(count);
        return infos;
    }

    int listTargets()
    {
        const std::vector<vadedi::VESKTargetInfo_t> infos = targetInfos();
        if (infos.empty())
            return 4;
        for (const vadedi::VESKTargetInfo_t& info : infos)
            std::printf("target %u %s %s executesSoftware=%d\n", info.id, info.instanceName, info.targetName,
                        int(info.executesSoftware));
        return 0;
    }

    vadedi::VESK* target()
    {
        const std::string named = argument();
        uint32_t id = 0;
        if (named.find_first_not_of("0123456789") == std::string::npos) {
            id = uint32_t(std::stoul(named));
        } else {
            id = UINT32_MAX;
            for (const vadedi::VESKTargetInfo_t& info : targetInfos())
                if (named == info.instanceName)
                    id = info.id;
        }
        vadedi::CAInterface* found = id == UINT32_MAX ? nullptr : simulation->GetTarget(id);
        return found ? static_cast<vadedi::VESK*>(found->ObtainInterface("vadedi.VESK2", 0, nullptr)) : nullptr;
    }

    static int report(const char* what, VESKReturn_t status)
    {
        std::printf("%s status=%d\n", what, int(status));
        return status == vadedi::VESK_STATUS_OK ? 0 : 4;
    }

    int execute(const std::string& step)
    {
        vadedi::VESK* vesk = target();
        if (!vesk)
            return 4;
        return report(step.c_str(), step == "run" ? vesk->VESKExecContinue() : vesk->VESKExecStop());
    }

    // The registers of all the target's groups, in group order.
    static std::vector<vadedi::VESKRegInfo_t> registerMap(vadedi::VESK* vesk)
    {
        std::vector<vadedi::VESKRegGroup_t> groups(64);
        uint32_t groupCount = 0;
        if (vesk->VESKRegGetGroups(0, uint32_t(groups.size()), &groupCount, groups.data()) != vadedi::VESK_STATUS_OK)
            return {};
        std::vector<vadedi::VESKRegInfo_t> registers;
        for (uint32_t g = 0; g < groupCount && g < groups.size(); ++g) {
            std::vector<vadedi::VESKRegInfo_t> inGroup(groups[g].numRegsInGroup);
            uint32_t count = 0;
            vesk->VESKRegGetMap(groups[g].groupID, 0, uint32_t(inGroup.size()), &count, inGroup.data());
            registers.insert(registers.end(), inGroup.begin(), inGroup.begin() + std::min<std::size_t>(count, inGroup.size()));
        }
        return registers;
    }

    static bool findRegister(vadedi::VESK* vesk, const std::string& name, uint32_t& number)
    {
        for (const vadedi::VESKRegInfo_t& info : registerMap(vesk))
            if (name == info.name) {
                number = info.regNumber;
                return true;
            }
        return false;
    }

    int countRegisters()
    {
        vadedi::VESK* vesk = target();
        if (!vesk)
            return 4;
        std::printf("registers %zu\n", registerMap(vesk).size());
        return 0;
    }

    // The instructions the target ran and the cycles it reports for them.
    int countCycles()
    {
        vadedi::VESK* vesk = target();
        uint64_t instructions = 0;
        uint64_t cycles = 0;
        if (!vesk || vesk->VESKGetInstructionCount(instructions) != vadedi::VESK_STATUS_OK ||
            vesk->VESKGetCycleCount(cycles, false) != vadedi::VESK_STATUS_OK)
            return 4;
        std::printf("cycles instructions=%llu cycles=%llu\n", static_cast<unsigned long long>(instructions),
                    static_cast<unsigned long long>(cycles));
        return 0;
    }

    // Writes <value> (decimal or 0x-prefixed) to the named register, as a debugger does,
    // side effects included.
    int writeRegister()
    {
        vadedi::VESK* vesk = target();
        const std::string name = argument();
        const uint64_t value = std::strtoull(argument().c_str(), nullptr, 0);
        uint32_t number = 0;
        if (!vesk || !findRegister(vesk, name, number))
            return 4;
        vadedi::VESKReg_t reg{};
        reg.regNumber = number;
        std::memcpy(reg.bytes, &value, sizeof value);
        uint32_t written = 0;
        const VESKReturn_t status = vesk->VESKRegWrite(1, &reg, &written, 1);
        return report("regw", status == vadedi::VESK_STATUS_OK && written != 1 ? vadedi::VESK_STATUS_GeneralError : status);
    }

    // `times` 1 prints the value; 0 takes the count from the command line and prints
    // how long the reads took.
    int readRegister(unsigned times)
    {
        vadedi::VESK* vesk = target();
        const std::string name = argument();
        if (times == 0)
            times = unsigned(std::stoul(argument()));
        uint32_t number = 0;
        if (!vesk || !findRegister(vesk, name, number))
            return 4;
        vadedi::VESKReg_t reg{};
        const auto start = std::chrono::steady_clock::now();
        for (unsigned i = 0; i < times; ++i) {
            reg.regNumber = number;
            uint32_t read = 0;
            if (vesk->VESKRegRead(1, &reg, &read, 0) != vadedi::VESK_STATUS_OK || read != 1)
                return 4;
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        uint64_t value = 0;
        std::memcpy(&value, reg.bytes, sizeof value);
        if (times == 1)
            std::printf("reg %s %llu\n", name.c_str(), static_cast<unsigned long long>(value));
        else
            std::printf("regs %s %u in %lld ms\n", name.c_str(), times,
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
        return 0;
    }

    static vadedi::VESKAddrComplete_t address(const std::string& text)
    {
        vadedi::VESKAddrComplete_t address{};
        address.location.addr = std::strtoull(text.c_str(), nullptr, 0);
        return address;
    }

    int writeMemory()
    {
        vadedi::VESK* vesk = target();
        const vadedi::VESKAddrComplete_t start = address(argument());
        const std::string hex = argument();
        std::vector<uint8_t> bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
        uint32_t written = 0;
        if (!vesk)
            return 4;
        return report("memw", vesk->VESKMemWrite(start, uint32_t(bytes.size()), 1, bytes.data(), &written, 0));
    }

    // Waits until the target has stopped with its PC at <address> (as at a breakpoint
    // there), at most <ms>: a run that ends on the program's own progress, not on a time
    // a loaded machine may not keep.
    int waitForStop()
    {
        vadedi::VESK* vesk = target();
        const uint64_t at = address(argument()).location.addr;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoul(argument()));
        if (!vesk)
            return 4;
        for (;;) {
            uint32_t mode = vadedi::VESK_EXECMODE_Run;
            const VESKReturn_t status = vesk->VESKExecGetMode(&mode);
            if (status != vadedi::VESK_STATUS_OK)
                return report("wait-stop", status);
            if (mode == vadedi::VESK_EXECMODE_Stop && vesk->VESKGetPC() == at)
                return report("wait-stop", status);
            if (std::chrono::steady_clock::now() >= until)
                return report("wait-stop", vadedi::VESK_STATUS_GeneralError);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Waits until <path> exists, the sign of a test that has done what it did meanwhile;
    // fails after <ms>.
    int waitForFile()
    {
        const std::string path = argument();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoul(argument()));
        while (::access(path.c_str(), F_OK) != 0) {
            if (std::chrono::steady_clock::now() >= until)
                return report("wait-file", vadedi::VESK_STATUS_GeneralError);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return report("wait-file", vadedi::VESK_STATUS_OK);
    }

    // Puts <path>, opened anew for writing, at <descriptor>, as a host that reopens its
    // output does.
    int redirect()
    {
        const int number = std::stoi(argument());
        const std::string path = argument();
        const int opened = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool moved = opened >= 0 && ::dup2(opened, number) == number;
        if (opened >= 0 && opened != number)
            ::close(opened);
        return report("redirect", moved ? vadedi::VESK_STATUS_OK : vadedi::VESK_STATUS_GeneralError);
    }

    // A program breakpoint at <address>; `bptclear` clears the last one set.
    int setBreakpoint()
    {
        vadedi::VESK* vesk = target();
        vadedi::VESKBptRequest_t request{};
        request.address = address(argument());
        request.enabled = 1;
        request.type = vadedi::VESK_BPT_PROGRAM;
        if (!vesk)
            return 4;
        const VESKReturn_t status = vesk->VESKBptSet(&request, &lastBreakpoint);
        std::printf("bpt id=%u ", lastBreakpoint);
        return report("bpt", status);
    }

    int clearBreakpoint()
    {
        vadedi::VESK* vesk = target();
        return vesk ? report("bptclear", vesk->VESKBptClear(lastBreakpoint)) : 4;
    }

    int readMemory()
    {
        vadedi::VESK* vesk = target();
        const vadedi::VESKAddrComplete_t start = address(argument());
        std::vector<uint8_t> bytes(std::stoul(argument()));
        uint32_t read = 0;
        if (!vesk || vesk->VESKMemRead(start, uint32_t(bytes.size()), 1, bytes.data(), &read, 0) != vadedi::VESK_STATUS_OK)
            return 4;
        std::printf("mem ");
        for (uint32_t i = 0; i < read; ++i)
            std::printf("%02x", bytes[i]);
        std::printf("\n");
        return 0;
    }

    // Reads <count> units of <unit size> bytes and prints the status and the bytes.
    int readMemoryUnits()
    {
        vadedi::VESK* vesk = target();
        const vadedi::VESKAddrComplete_t start = address(argument());
        const uint32_t count = uint32_t(std::stoul(argument()));
        const uint32_t unit = uint32_t(std::stoul(argument()));
        if (!vesk)
            return 4;
        std::vector<uint8_t> bytes(std::size_t(count) * unit);
        uint32_t read = 0;
        const VESKReturn_t status = vesk->VESKMemRead(start, count, unit, bytes.data(), &read, 0);
        std::printf("memunit status=%d units=%u ", int(status), read);
        for (std::size_t i = 0; i < std::size_t(read) * unit && i < bytes.size(); ++i)
            std::printf("%02x", bytes[i]);
        std::printf("\n");
        return 0;
    }

    int listMemorySpaces()
    {
        vadedi::VESK* vesk = target();
        vadedi::VESKMemSpaceInfo_t spaces[16];
        uint32_t count = 0;
        if (!vesk || vesk->VESKMemGetSpaces(0, 16, &count, spaces) != vadedi::VESK_STATUS_OK)
            return 4;
        std::printf("spaces %u\n", count);
        for (uint32_t i = 0; i < count; ++i)
            std::printf("space %s maxAddress=0x%llx\n", spaces[i].memSpaceName,
                        static_cast<unsigned long long>(spaces[i].maxAddress));
        return 0;
    }

    // The `fork` step. A child that ends by a return from main sets childReturns, which
    // ends run() at once, and main returns.
    int forkChild()
    {
        const std::string end = argument();
        const bool fromThread = argument() == "thread";
        if (end != "exit" && end != "_exit" && end != "return") {
            std::fprintf(stderr, "fork: unknown end '%s'\n", end.c_str());
            return 1;
        }
        std::fflush(stdout);
        pid_t pid = -1;
        const auto forkAndEnd = [&] {
            pid = ::fork();
            if (pid != 0)
                return;
            childLines();
            if (end == "exit")
                std::exit(0);
            if (end == "_exit") {
                std::fflush(stdout);
                ::_exit(0);
            }
            childReturns = true;
        };
        if (fromThread)
            std::thread(forkAndEnd).join();
        else
            forkAndEnd();
        if (pid == 0)
            return 0;
        if (pid < 0) {
            std::printf("fork failed\n");
            return 4;
        }
        return awaitChild(pid);
    }

    // The `exit` and `quick-exit` steps, ending by `end`: never returns.
    [[noreturn]] void exitNow(void (*end)(int))
    {
        const int status = std::stoi(argument());
        const bool fromThread = argument() == "thread";
        std::fflush(stdout);
        if (fromThread)
            std::thread([end, status] { end(status); }).join();
        end(status);
        std::abort();
    }

    // The `exit-as-made` step: the watch is set before the step returns, so nothing made
    // after it is missed.
    int exitAsMade()
    {
        const std::string end = argument();
        const int status = std::stoi(argument());
        const std::string path = argument();
        if (end != "exit" && end != "quick-exit") {
            std::fprintf(stderr, "exit-as-made: unknown end '%s'\n", end.c_str());
            return 1;
        }
        const std::string::size_type slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const int watch = ::inotify_init1(IN_CLOEXEC);
        if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
            std::printf("exit-as-made failed: %s\n", std::strerror(errno));
            return 4;
        }
        std::thread([=] {
            alignas(inotify_event) char events[4096];
            bool made = ::access(path.c_str(), F_OK) == 0;
            while (!made) {
                const ssize_t got = ::read(watch, events, sizeof events);
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    made = made || (event->len > 0 && name == event->name);
                    at += ssize_t(sizeof(inotify_event) + event->len);
                }
                if (got <= 0 && errno != EINTR)
                    break;
            }
            std::fflush(stdout);
            (end == "exit" ? std::exit : std::quick_exit)(status);
        }).detach();
        return 0;
    }

    // The `wait-end` step.
    int waitForEnd()
    {
        auto* commandLine = static_cast<zav::CommandLineInterface*>(broker->ObtainInterface(
            zav::CommandLineInterface::IFNAME(), zav::CommandLineInterface::IFREVISION(), nullptr));
        if (!commandLine)
            return 4;
        commandLine->waitForEnd();
        std::printf("wait-end returned\n");
        return 0;
    }

    // The `exit-in-callback` step: never returns.
    [[noreturn]] void exitInCallback()
    {
        callbacks.exitStatus = std::stoi(argument());
        std::fflush(stdout);
        simulation->Release(true);
        for (;;)
            ::pause();
    }

    // The `fill-descriptors` step: copies of standard input, which take no path to open.
    int fillDescriptors()
    {
        const int spare = std::stoi(argument());
        std::vector<int> opened;
        for (int copy = ::dup(STDIN_FILENO); copy >= 0; copy = ::dup(STDIN_FILENO))
            opened.push_back(copy);
        if (errno != EMFILE || opened.size() < std::size_t(spare)) {
            std::printf("fill-descriptors failed: %s\n", std::strerror(errno));
            return 4;
        }
        for (int closed = 0; closed < spare; ++closed) {
            ::close(opened.back());
            opened.pop_back();
        }
        std::printf("descriptors filled %zu\n", opened.size());
        std::fflush(stdout);
        return 0;
    }

    static int countThreads()
    {
        int threads = 0;
        if (DIR* tasks = opendir("/proc/self/task")) {
            while (const dirent* entry = readdir(tasks))
                if (entry->d_name[0] != '.')
                    ++threads;
            closedir(tasks);
        }
        std::printf("threads %d\n", threads);
        return 0;
    }

    vadedi::VESKBroker* broker;
    std::vector<std::string> steps;
    std::size_t next = 0;
    vadedi::VESKSimulation* simulation = nullptr;
    uint32_t lastBreakpoint = 0;
    bool childReturns = false;
    ErrorCallback errors;
    SimulationCallback callbacks;
};

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <model library> <step>...\n", argv[0]);
        return 1;
    }
    std::string error;
    // Held to the exit, as a host that never releases it holds it: steps without
    // release-broker end so.
    static vadedi::VESKBroker* const broker = halvane::openModelBroker(argv[1], error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("broker %s\n", broker ? "ok" : "null");
    std::fflush(stdout);
    if (!broker)
        return 2;
    return Host(broker, std::vector<std::string>(argv + 2, argv + argc)).run();
}
