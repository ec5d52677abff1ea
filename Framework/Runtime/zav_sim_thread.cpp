// The simulation thread: its control record, the hooks through which the host starts,
// resumes and joins it, and the platform's top SystemC module. Start-up never leaves the
// host waiting: a thread that fails before the top module is built, or whose sc_start
// returns before the simulation started, ends in the failed state, so both the create and
// the resume hook return. sc_main, which the thread runs, is in zav_sc_main.cpp, an object
// of its own: a program with an sc_main of its own can use these hooks.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>

#include <systemc>

#include "Framework/Base/Process/ProcessSingleton.h"
#include "Framework/Engine/ZavModuleBase.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Threads/ForkRenewal.h"
#include "Framework/Runtime/zav_evs_top_module.h"
#include "Framework/Runtime/zav_sim_thread.h"

namespace IoT_Halvane_2400_NMS {

// The platform's top factory. The runtime does not hold the platform: the model library
// links it in, and a program that links only the runtime finds none here.
fab::ComponentFactory* IoT_Halvane_2400_GetFactory() __attribute__((weak));

namespace {

fab::ComponentFactory* platformFactory()
{
    return IoT_Halvane_2400_GetFactory ? IoT_Halvane_2400_GetFactory() : nullptr;
}

}  // namespace

zav_evs_IoT_Halvane_2400::zav_evs_IoT_Halvane_2400(sc_core::sc_module_name name)
    : sc_core::sc_module(name), zav::zav_evs_base(static_cast<const char*>(name), platformFactory())
{
}

zav_evs_IoT_Halvane_2400::~zav_evs_IoT_Halvane_2400() = default;

}  // namespace IoT_Halvane_2400_NMS

namespace zav {

// Destroying it at exit would wait for ever on the condition variable that a simulation
// thread still waits on, or end the process in std::terminate for its joinable thread. Its
// storage is this library's own, so a library closed without having started leaves none.
namespace {
alignas(zav_thread_control_t) unsigned char threadControlStorage[sizeof(zav_thread_control_t)];
}  // namespace
zav_thread_control_t& zav_thread_control = *new (threadControlStorage) zav_thread_control_t;

namespace {

// The record's lock and condition variable made anew in a fork child. They stay plain: the
// record is never torn down, and a std::condition_variable_any would leave an allocation
// behind when a library that never started is unloaded.
class ThreadControlRenewal final : public fab::RenewedInForkChild
{
public:
    ThreadControlRenewal() { listForForkChild(); }
    ~ThreadControlRenewal() { unlistForForkChild(); }

    void renewInForkChild() override
    {
        new (&zav_thread_control.controlMutex) std::mutex();
        new (&zav_thread_control.stateChanged) std::condition_variable();
    }
};

ThreadControlRenewal threadControlRenewal;

}  // namespace

void zav_thread_control_t::setState(int state)
{
    {
        std::lock_guard<std::mutex> lock(controlMutex);
        simState = state;
        reachedStart = reachedStart || state == ZAV_SIM_STARTED;
    }
    stateChanged.notify_all();
}

bool zav_thread_control_t::failedToStart()
{
    std::lock_guard<std::mutex> lock(controlMutex);
    return simState == ZAV_SIM_ENDED && !reachedStart && !endedBeforeStart;
}

int zav_thread_control_t::waitFor(int state, int otherState)
{
    std::unique_lock<std::mutex> lock(controlMutex);
    stateChanged.wait(lock, [&] { return simState == state || simState == otherState; });
    return simState;
}

void zav_thread_control_t::awaitAnExitUnderWay()
{
    while (exitUnderWay.load())
        ::pause();
}

int zav_thread_control_t::waitServing(int state, int otherState, void (*serve)())
{
    std::unique_lock<std::mutex> lock(controlMutex);
    for (;;) {
        if (workHanded) {
            workHanded = false;
            lock.unlock();
            serve();
            lock.lock();
        } else if (simState == state || simState == otherState) {
            return simState;
        } else {
            stateChanged.wait(lock);
        }
    }
}

void zav_thread_control_t::handWork()
{
    {
        std::lock_guard<std::mutex> lock(controlMutex);
        if (simState != ZAV_SIM_TOP_BUILT)
            return;
        workHanded = true;
    }
    stateChanged.notify_all();
}

int zav_thread_control_t::state()
{
    std::lock_guard<std::mutex> lock(controlMutex);
    return simState;
}

}  // namespace zav

namespace IoT_Halvane_2400_NMS {

using zav::zav_thread_control;

namespace {

// Set once a simulation thread was created in the process, by this library or by a copy of
// it loaded under another name: the SystemC kernel, which every copy shares, elaborates
// and runs once per process.
struct PlatformStarted
{
    std::atomic<bool> started{false};
};

// true for the first call in the process only. The library that made the claim holds it
// for the process, even past its unload; one refused lets go at once, so that it leaves
// nothing behind when the host closes it.
bool claimTheProcessesPlatform()
{
    auto claim = std::make_unique<ProcessSingleton::Named<PlatformStarted>>("PlatformStarted");
    if ((*claim)->started.exchange(true))
        return false;
    static const ProcessSingleton::Named<PlatformStarted>* const held = claim.release();
    (void)held;
    return true;
}

}  // namespace

void IoT_Halvane_2400_zav_entry_point()
{
    zav_thread_control.simResult = sc_core::sc_elab_and_sim(0, nullptr);
    if (zav_thread_control.simResult != 0)
        fab::writeMessage(STDERR_FILENO, "ERROR: Simulation was not successful\n");
}

void zav_evs_IoT_Halvane_2400_create_sim_thread()
{
    if (zav_thread_control.simThread.joinable())
        throw std::runtime_error("The simulation thread has been created already.\n");
    if (!claimTheProcessesPlatform())
        throw std::runtime_error("The platform runs once per process, and this process has started it already.\n");
    zav_thread_control.startFailure.clear();
    zav_thread_control.simResult = 0;
    zav_thread_control.endedBeforeStart = false;
    zav_thread_control.reachedStart = false;
    zav_thread_control.simThread = std::thread(IoT_Halvane_2400_zav_entry_point);
    if (zav_thread_control.waitFor(zav::ZAV_SIM_TOP_BUILT, zav::ZAV_SIM_ENDED) == zav::ZAV_SIM_TOP_BUILT)
        return;
    zav_thread_control.simThread.join();
    const std::string reason = zav_thread_control.startFailure;
    {
        std::lock_guard<std::mutex> lock(zav_thread_control.controlMutex);
        zav_thread_control.simState = zav::ZAV_SIM_IDLE;
    }
    throw std::runtime_error(reason.empty() ? "Simulation failed to start.\n" : reason);
}

void zav_evs_IoT_Halvane_2400_sim_thread_resume()
{
    zav_thread_control.setState(zav::ZAV_SIM_RUN_REQUESTED);
    zav_thread_control.waitFor(zav::ZAV_SIM_STARTED, zav::ZAV_SIM_ENDED);
    if (zav_thread_control.failedToStart())
        throw std::runtime_error("Simulation failed to start.");
}

void zav_evs_IoT_Halvane_2400_sim_thread_join()
{
    zav_thread_control.setState(zav::ZAV_SIM_ENDED);
    if (zav_thread_control.simThread.joinable())
        zav_thread_control.simThread.join();
    std::lock_guard<std::mutex> lock(zav_thread_control.controlMutex);
    zav_thread_control.simState = zav::ZAV_SIM_IDLE;
}

}  // namespace IoT_Halvane_2400_NMS
