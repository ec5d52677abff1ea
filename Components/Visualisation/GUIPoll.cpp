/*
 * Turns real time into calls of gui_callback on the simulation side. run() loops on its own thread
 * and only raises flags and a signal; the calls are made by update_callback(), bound to that
 * signal, or by idle(). The atomics signalPending, idleUpdateWanted and stop carry the state
 * between the threads. init() starts the thread, and both terminate() and the destructor end it
 * through stopThread().
 */
#include "Components/Visualisation/GUIPoll.h"

#include "Framework/Base/Host/HostServices.h"
#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Scheduling/PortBinding.h"

namespace {

constexpr uint32_t DelayMsId = 1;
constexpr uint32_t DefaultDelayMs = 50;

// Only the period is published; "has_gui" is the parent's to set.
const vadedi::VESKParameterInfo_t GUIPollParameters[] = {
    {DelayMsId, "delay_ms", vadedi::VESK_PARAM_INT, "GUI update period in ms", 0, 0, 4294967295LL, DefaultDelayMs,
     ""},
};

const vadedi::VESKTargetInfo_t& guiPollTarget()
{
    // Static because info is built from its c_str(), so the text stays valid as long as info does.
    static const std::string version = std::to_string(cp::release_version[0]) + "." +
                                       std::to_string(cp::release_version[1]) + "." +
                                       std::to_string(cp::release_version[2]);
    static const vadedi::VESKTargetInfo_t info(0, "GUIPoll", "", version.c_str(),
                                               "Fabrion component that encapsulates GUI polling support.", "Target",
                                               1, false, 0, "", 0, "", false);
    return info;
}

}  // namespace

GUIPollCallback::GUIPollCallback()
{
    addConnector("gui_callback", &gui_callback);
    gui_callback.addDefaultBinding(fab::memberBinding(this, &GUIPollCallback::default_callback));
}

GUIPoll::GUIPoll(const std::string& name, fab::SimulationContext* context, const fab::Params& params)
    : fab::Component(name, context)
{
    using fab::memberBinding;
    updateCallback = new fab::AsyncSignal(subcompHierName("updateCallback"), context);
    add(updateCallback);
    updateCallback->async_callback.signal.addBinding(memberBinding(this, &GUIPoll::update_callback));
    publishPeerPort("gui_callback", gui_callback);
    getControlPort().init.addBinding(memberBinding(this, &GUIPoll::init));
    getControlPort().terminate.addBinding(memberBinding(this, &GUIPoll::terminate));
    getControlPort().idle.addBinding(memberBinding(this, &GUIPoll::idle));
    unsigned long long delay = DefaultDelayMs;
    if (params.get("delay_ms", delay))
        delay_ms = static_cast<uint32_t>(delay);
    bool gui = true;
    if (params.get("has_gui", gui))
        has_gui = gui;
}

GUIPoll::~GUIPoll()
{
    stopThread();
}

void GUIPoll::init()
{
    // A repeated init() must not start a second thread: assigning to a joinable std::thread ends
    // the process.
    if (!has_gui || thread.joinable())
        return;
    thread = std::thread(&GUIPoll::run, this);
    fab::set_thread_name(&thread, "KV GUI");
}

void GUIPoll::terminate()
{
    stopThread();
}

void GUIPoll::stopThread()
{
    stop = true;
    if (!thread.joinable())
        return;
    // stop is already true here, so the woken loop ends; woken first, it could read false and
    // sleep once more.
    wakeUp.SetEvent();
    thread.join();
}

void GUIPoll::idle()
{
    // exchange() takes the request, so several idle() calls within one period give one GUI call.
    if (idleUpdateWanted.exchange(false))
        gui_callback.gui_callback();
}

void GUIPoll::update_callback()
{
    // Cleared before the call, so a period that begins while the GUI is being serviced can raise
    // the next signal.
    signalPending = false;
    idleUpdateWanted = false;
    gui_callback.gui_callback();
}

void GUIPoll::run()
{
    while (!stop) {
        // With a 50 ms period and a simulation thread busy for 120 ms, the signal goes out at 0;
        // at 50 and 100 the flag is still true, so no further signal is added.
        if (!signalPending.exchange(true))
            updateCallback->signal();
        idleUpdateWanted = true;
        if (delay_ms != 0)
            wakeUp.TimedWait(delay_ms);
    }
}

// ---------------------------------------------------------------------------------------
// Factory

GUIPollFactory::GUIPollFactory()
{
    publishTarget(fab::componentTargetInfo(guiPollTarget(), GUIPollParameters), "");
}

fab::ComponentBase* GUIPollFactory::instantiate(const std::string& name, fab::SimulationContext* context,
                                                const fab::Params& params)
{
    return new GUIPoll(name, context, params);
}

fab::ComponentFactory* GUIPoll_GetFactory()
{
    return new GUIPollFactory;
}
