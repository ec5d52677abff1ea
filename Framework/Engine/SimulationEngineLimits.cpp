// Limits of a run: host processor time and wall-clock time, watched by the thread
// "KV CPUTimeLimit", and the cycle limit, for which one processor target (the one the
// host names, else the first) steps by that many cycles so that the simulation ends when
// it stops.

#include <algorithm>
#include <cstdint>
#include <string>

#include "Framework/Base/Host/HostServices.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Streams/EndOfRun.h"
#include "Framework/Engine/EngineTrace.h"
#include "Framework/Engine/SimulationEngine.h"

namespace zav {

namespace {

// Stops a simulation once its time budget is spent and starts one that is bounded in cycles.
// initCpuTimeLimits() starts a thread in runThread(), which sleeps on limitEvent_ for about the
// time left, subtracts what was really used and shuts the engine down when a limit is used up.
// endCpuTimeLimits() sets the same event to end that thread early and joins it. runCycleLimit()
// works apart from the thread: it picks a target with cycleLimitTarget() and lets it step.
constexpr const char* LimitTraceId = "SimulationEngine";
constexpr unsigned ShortestLimitWaitMs = 100;

uint64_t processMicroseconds()
{
    fab::ProcessTime time{0, 0};
    fab::GetProcessTime(&time);
    return time.user + time.system;
}

uint64_t wallMicroseconds()
{
    uint64_t time = 0;
    fab::GetWallTime(&time);
    return time;
}

}  // namespace

void SimulationEngine::initCpuTimeLimits()
{
    // Assigning to a std::thread that is still joinable would terminate the process, so a second
    // call must leave the existing thread alone.
    if (fab::is_env_present("VANTOR_VALIDATION_DSO_SINGLE_THREADED") || limitThread_.joinable())
        return;
    limitThread_ = std::thread(&SimulationEngine::runThread, this);
    fab::set_thread_name(&limitThread_, "KV CPUTimeLimit");
}

void SimulationEngine::endCpuTimeLimits(bool quiet)
{
    if (fab::is_env_present("VANTOR_VALIDATION_DSO_SINGLE_THREADED") || !limitThread_.joinable())
        return;
    if (!quiet)
        ZAV_ENGINE_TRACE(LimitTraceId, "endCpuTimeLimits()");
    // The event must be set before the join: without a limit the thread waits for it with no
    // timeout, and the join would not return.
    limitEvent_.SetEvent();
    limitThread_.join();
}

// The next wait, taken from the nearer of the limits that are set. With 10 s of processor time and
// 3 s of run time left it is 3000 ms; with 0.02 s left it is raised from 20 to 100 ms, so that the
// loop does not spin on ever shorter waits near the end.
unsigned SimulationEngine::limitWaitMilliseconds(bool cpuLimited, bool runLimited) const
{
    double seconds = cpuLimited ? cpuTimeLimit_ : runTimeLimit_;
    if (cpuLimited && runLimited && runTimeLimit_ < cpuTimeLimit_)
        seconds = runTimeLimit_;
    // A limit of years waits the longest period a wait takes, and counts down again.
    const double milliseconds = std::min(seconds * 1000, static_cast<double>(UINT32_MAX));
    const unsigned period = static_cast<unsigned>(milliseconds);
    return period < ShortestLimitWaitMs ? ShortestLimitWaitMs : period;
}

void SimulationEngine::runThread()
{
    ZAV_ENGINE_TRACE(LimitTraceId, "runThread(): CPU time=%g, Run time=%g", cpuTimeLimit_, runTimeLimit_);
    // A limit that is not set never triggers, however far the other one is counted.
    const bool cpuLimited = cpuTimeLimit_ >= 0;
    // Zero is a limit too, one that triggers after a first wait of 100 ms; only a negative value
    // means none.
    const bool runLimited = runTimeLimit_ >= 0;
    if (!cpuLimited && !runLimited) {
        limitEvent_.Wait();
        return;
    }
    const char* reason = nullptr;
    while (!reason) {
        const unsigned period = limitWaitMilliseconds(cpuLimited, runLimited);
        const uint64_t cpuBefore = processMicroseconds();
        const uint64_t wallBefore = wallMicroseconds();
        // Zero means that the event was set, so the thread leaves without stopping the run.
        // Otherwise the time really used is subtracted: if 4 of 10 s of processor time were used,
        // 6 are left and the next wait is 6000 ms.
        if (limitEvent_.TimedWait(period) == 0)
            return;
        cpuTimeLimit_ -= static_cast<double>(processMicroseconds() - cpuBefore) / 1000000;
        runTimeLimit_ -= static_cast<double>(wallMicroseconds() - wallBefore) / 1000000;
        if (cpuLimited && cpuTimeLimit_ <= 0)
            reason = "CPU time has been exceeded.";
        else if (runLimited && runTimeLimit_ <= 0)
            reason = "Run time has been exceeded.";
    }
    fab::askEndOfRun();
    zav_report_handler_if* reports = zav_get_curr_report_handler();
    if (reports->get_verbosity_level() >= 200)
        reports->report_info_verb(200, "Simulation is stopping. Reason", __FILE__, __LINE__, "%s", reason);
    // A shutdown already under way is not started a second time, but the expired limit still
    // counts as an error below.
    if (!shuttingDown_)
        shutdown();
    ++errorCount_;
}

// A named target is taken only if it executes software. A name that matches none falls back to the
// first target that does, just as an empty name; null means that there is no such target.
const TargetDescription* SimulationEngine::cycleLimitTarget() const
{
    const std::string named = cycleLimitCore_.empty() ? std::string() : fullTargetName(cycleLimitCore_);
    const TargetDescription* first = nullptr;
    for (const TargetDescription& info : targetInfos_) {
        if (!info.executesSoftware)
            continue;
        if (info.instanceName == named)
            return &info;
        if (!first)
            first = &info;
    }
    return first;
}

void SimulationEngine::runCycleLimit()
{
    vadedi::VESK* target = nullptr;
    if (const TargetDescription* info = cycleLimitTarget()) {
        const auto found = targets_.find(info->instanceName);
        if (found != targets_.end() && found->second)
            target = static_cast<vadedi::VESK*>(
                found->second->ObtainInterface(vadedi::VESK::IFNAME(), vadedi::VESK::IFREVISION(), nullptr));
    }
    zav_report_handler_if* reports = zav_get_curr_report_handler();
    if (!target) {
        reports->report_warning("--cyclelimit", __FILE__, __LINE__,
                                "target not found; the simulation runs with unlimited cycles");
        veskExecPortRun();
        return;
    }
    // The step call takes a 32-bit count, to which 4294967296 would be cut down as 0. A larger
    // limit therefore goes as text, in this case "Plintor-Step64:4294967296".
    if (cycleLimit_ > 0xFFFFFFFFu) {
        const std::string command = "Plintor-Step64:" + std::to_string(cycleLimit_);
        const vadedi::VESKReturn_t status =
            target->VESKXfaceBypass(static_cast<uint32_t>(command.size()), command.c_str(), 0, nullptr);
        if (status != vadedi::VESK_STATUS_OK)
            reports->report_error("--cyclelimit", __FILE__, __LINE__, "%s",
                                  status == vadedi::VESK_STATUS_UnknownCommand
                                      ? "the model does not support a cycle limit of 2^32 or more"
                                      : "VESKXfaceBypass(..) returned error");
        return;
    }
    if (target->VESKExecSingleStep(static_cast<uint32_t>(cycleLimit_), true, false) != vadedi::VESK_STATUS_OK)
        reports->report_error("--cyclelimit", __FILE__, __LINE__, "VESKExecSingleStep(..) returned error");
}

}  // namespace zav
