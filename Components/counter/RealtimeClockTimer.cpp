/*
 * Turns tick counts into host-time deadlines and calls the client back on the simulation thread
 * once a deadline passes. Setting or cancelling updates the simulation-side state first and then
 * queues a message; the worker loop keeps only its own copy of the latest deadline. An expiry
 * returns through the asynchronous signal, where it is checked against the current state before
 * the client's call-back runs. The call-back's result can set the timer again, which sends control
 * back through the same path.
 */
#include "Components/counter/RealtimeClockTimer.h"

#include <cstring>

#include "Framework/Base/Host/HostServices.h"
#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Debug/VESKInterface.h"
#include "Framework/Scheduling/PortBinding.h"

namespace {

using realtime_timer::EventMsg;

constexpr double NanosecondsPerSecond = 1e9;
constexpr uint64_t WholeSecond = 1000000000;
// The longest delay, 2^63 ns.
constexpr double LongestDelay = 9223372036854775808.0;

const vadedi::VESKTargetInfo_t RealtimeTarget(0, "RealtimeClockTimer", "", "unreleased",
                                      "Host Time Based Timer Module for Generic Timers", "Peripheral", 0, false, 0,
                                      "", 0, "", false);

fab::TargetInfo realtimeTargetInfo()
{
    fab::TargetInfo info;
    // Only the address is stored, so the description has to outlive the factories that use it.
    info.targetInfo = &RealtimeTarget;
    return info;
}

std::string releaseVersionText()
{
    return std::to_string(cp::release_version[0]) + "." + std::to_string(cp::release_version[1]) + "." +
           std::to_string(cp::release_version[2]);
}

class RealtimeClockTimerVESK : public pl::VESKInterface
{
public:
    explicit RealtimeClockTimerVESK(fab::SimulationContext* context) : pl::VESKInterface("RealtimeClockTimer", context)
    {
        vadedi::AssignString(features.targetName, "RealtimeClockTimer", sizeof features.targetName);
        vadedi::AssignString(features.targetVersion, releaseVersionText().c_str(), sizeof features.targetVersion);
    }
};

// Queue messages carry a 64-bit integer, so a deadline travels as its bit pattern; converting the
// number instead would drop its fraction.
uint64_t bitsOfDouble(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double doubleOfBits(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

RealtimeClockTimer::RealtimeClockTimer(const std::string& name, fab::SimulationContext* context)
    : fab::Component(name, context)
{
    using fab::memberBinding;
    using Self = RealtimeClockTimer;
    asyncSignal = new fab::AsyncSignal(subcompHierName("async_signal_handler"), context);
    add(asyncSignal);
    asyncSignal->async_callback.signal.addBinding(memberBinding(this, &Self::asyncCallbackSignal));

    set_frequency.setValue.addBinding(memberBinding(this, &Self::setFrequency));
    timer_control.set.addBinding(memberBinding(this, &Self::timerControlSet));
    timer_control.cancel.addBinding(memberBinding(this, &Self::timerControlCancel));
    timer_control.isSet.addBinding(memberBinding(this, &Self::timerControlIsSet));
    timer_control.remaining.addBinding(memberBinding(this, &Self::timerControlRemaining));
    // With no client connected, an expiry gets 0 back and the timer stays idle.
    timer_callback.signal.addDefaultBinding(memberBinding(this, &Self::noCallback));
    publishSlavePort("set_frequency", set_frequency);
    publishSlavePort("timer_control", timer_control);
    publishMasterPort("timer_callback", timer_callback);

    getControlPort().init.addBinding(memberBinding(this, &Self::init));
    getControlPort().terminate.addBinding(memberBinding(this, &Self::terminate));

    debugTarget = std::make_unique<RealtimeClockTimerVESK>(context);
    addVESK("", debugTarget.get());
}

RealtimeClockTimer::~RealtimeClockTimer()
{
    stopWorker();
    removeVESK("");
}

// Forgets any frequency given earlier, so a set that follows without a new one uses the default.
void RealtimeClockTimer::init()
{
    frequency = 0;
    ticksPerNanosecond = 0;
}

// A pending deadline does not move; only the remaining count is then worked out at the new rate.
void RealtimeClockTimer::setFrequency(unsigned long hz)
{
    frequency = hz;
    ticksPerNanosecond = double(hz) / NanosecondsPerSecond;
}

void RealtimeClockTimer::timerControlSet(unsigned long ticks)
{
    if (frequency == 0) {
        frequency = DefaultFrequency;
        ticksPerNanosecond = 0.1;
    } else {
        // Integer division exposes a period that is not a whole number of nanoseconds: 24 MHz
        // gives 41, and 41 * 24000000 is 984000000, so the message appears. The timer is set all
        // the same.
        if (frequency * (WholeSecond / frequency) != WholeSecond)
            message(0, "%s: accuracy problem - frequency should be a divisor of 10^9\n",
                    getHierarchicalName().c_str());
        ticksPerNanosecond = double(frequency) / NanosecondsPerSecond;
    }
    // At 100 MHz, 250 ticks become 250 / 0.1 = 2500 ns. Very large counts are capped below.
    const double delay = double(ticks) / ticksPerNanosecond;
    target = realtime_timer::monotonicNanoseconds() + (delay < LongestDelay ? delay : LongestDelay);
    set = true;
    queue.push_optional_erase_front(EventMsg{EventMsg::Set, bitsOfDouble(target), ++generation});
    // Also true after the worker was stopped, so a later set starts a new one. The message queued
    // above waits for it.
    if (!worker.joinable())
        init_thread_worker();
}

void RealtimeClockTimer::timerControlCancel()
{
    if (!set)
        return;
    set = false;
    // The generation stays as it is, so an expiry already handed over is stopped by the cleared
    // flag, not by its number.
    queue.push_optional_erase_front(EventMsg{EventMsg::Cancel, 0, generation});
}

unsigned long RealtimeClockTimer::timerControlRemaining() const
{
    if (!set)
        return 0;
    const double left = target - realtime_timer::monotonicNanoseconds();
    if (left <= 0)
        return 0;
    // Rounds down twice: 2509.7 ns left at 100 MHz becomes 2509 ns, then 250 ticks. A timer still
    // set can therefore report 0.
    return static_cast<unsigned long>(double(static_cast<uint64_t>(left)) * ticksPerNanosecond);
}

void RealtimeClockTimer::asyncCallbackSignal()
{
    // Cancelled after the hand-over, or an expiry of an earlier setting.
    if (!set || expiredGeneration.load(std::memory_order_acquire) != generation)
        return;
    // Cleared before the call-back, so that a set made inside it is not wiped out afterwards.
    set = false;
    const unsigned long next = timer_callback.signal();
    // A non-zero result is a new delay in ticks, counted from this moment and not from the
    // deadline that expired.
    if (next != 0)
        timer_control.set(next);
}

void RealtimeClockTimer::init_thread_worker()
{
    worker = std::thread(&RealtimeClockTimer::run, this);
    fab::set_thread_name(&worker, "KV RTC Worker");
}

void RealtimeClockTimer::run()
{
    bool waiting = false;
    double deadline = 0;
    uint64_t deadlineGeneration = 0;
    for (;;) {
        // The deadline matters only while a setting is pending; otherwise the worker sleeps until
        // a message arrives.
        const EventMsg message = waiting ? queue.optional_pop_return_front(deadline) : queue.pop_return_front();
        switch (message.kind) {
        case EventMsg::Set:
            // A newer setting simply replaces the one being waited for, so there is at most one
            // deadline.
            waiting = true;
            deadline = doubleOfBits(message.value);
            deadlineGeneration = message.generation;
            break;
        case EventMsg::Cancel:
            waiting = false;
            break;
        case EventMsg::Terminate:
            return;
        case EventMsg::Expired:
            // Without this the next pass would wait on a deadline already past and expire again.
            waiting = false;
            // Stored before the signal is raised, so the simulation thread finds the generation
            // this expiry belongs to.
            expiredGeneration.store(deadlineGeneration, std::memory_order_release);
            asyncSignal->signal();
            break;
        default:
            break;
        }
    }
}

// Must run before the object goes away, since the worker uses its queue and signal, and destroying
// a joinable thread ends the process. A repeated call returns at once.
void RealtimeClockTimer::stopWorker()
{
    if (!worker.joinable())
        return;
    timerControlCancel();
    queue.push_optional_erase_front(EventMsg{EventMsg::Terminate, 0, generation});
    worker.join();
}

void RealtimeClockTimer::terminate()
{
    timerControlCancel();
    stopWorker();
}

RealtimeClockTimerComponentFactory::RealtimeClockTimerComponentFactory()
    : fab::PLComponentFactory(realtimeTargetInfo())
{
}

fab::ComponentBase* RealtimeClockTimerComponentFactory::instantiate(const std::string& name,
                                                                     fab::SimulationContext* context,
                                                                     const fab::Params&)
{
    return new RealtimeClockTimer(name, context);
}

RealtimeClockTimerComponentFactory* RealtimeClockTimer_GetFactory()
{
    return new RealtimeClockTimerComponentFactory;
}
