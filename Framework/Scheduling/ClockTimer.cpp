#include "Framework/Scheduling/ClockTimer.h"

#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Components/Checkpoint/SerializationInterface.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/Time.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <type_traits>

namespace fab {

namespace {

using v1_scheduler::SchedulerRunnable;

bool readLocalTimeSwitch()
{
    std::string value;
    return get_env_as_string("PLINTOR_ENABLE_TIMER_LOCAL_TIME", value, true) && string2bool(value);
}

// An unsigned decimal number and nothing else.
bool parseTicks(const std::string& text, uint64_t& ticks)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, ticks);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

}  // namespace

TimerAt0::TimerAt0(const std::string& ownerName, v1_scheduler::SchedulerInterfaceForComponents* scheduler,
                   Time0Callback* callback)
    : name_(ownerName + "_at_0"), callback_(callback), timer_(scheduler ? scheduler->createTimer(name_.c_str(), this) : nullptr)
{
    if (timer_)
        timer_->set(0);
}

TimerAt0::~TimerAt0()
{
    delete timer_;
}

uint64_t TimerAt0::timerCallback()
{
    callback_->time0Callback();
    return 0;
}

ClockTimer64_Impl::ClockTimer64_Impl(const std::string& name, Scheduler* scheduler)
    : name_(name),
      scheduler_(scheduler),
      timer_(scheduler ? scheduler->createTimer(name_.c_str(), this) : nullptr),
      startTimer_(name_, scheduler, this),
      localTime_(readLocalTimeSwitch())
{
}

ClockTimer64_Impl::~ClockTimer64_Impl()
{
    if (clock_)
        clock_->unregisterFrequencyObserver(this);
    delete timer_;
}

uint64_t ClockTimer64_Impl::localTimeOffset()
{
    if (!localTime_ || !scheduler_)
        return 0;
    v1_scheduler::SchedulerThread* thread = scheduler_->currentThread();
    SchedulerRunnable* runnable = thread ? thread->getRunnable() : nullptr;
    uint64_t offset = 0;
    if (!runnable || !runnable->getThreadProperty(SchedulerRunnable::TP_LOCAL_TIME, offset))
        return 0;
    return offset;
}

uint64_t ClockTimer64_Impl::splitOffPiece(uint64_t ticks)
{
    pending_ = ticks > chunkLimit ? ticks - chunkLimit : 0;
    return ticks - pending_;
}

uint64_t ClockTimer64_Impl::schedulerTicks(uint64_t clockTicks)
{
    return Time(clockTicks, clock_, scheduler_);
}

void ClockTimer64_Impl::pause(uint64_t ticks)
{
    pending_ = 0;
    pausedTicks_ = ticks;
    paused_ = true;
}

bool ClockTimer64_Impl::startSchedulerTimer(uint64_t ticks)
{
    return timer_ && timer_->set(ticks);
}

bool ClockTimer64_Impl::set(uint64_t ticks)
{
    const uint64_t offset = localTimeOffset();
    if (clock_ && frequency_ != 0.0)
        return startSchedulerTimer(offset + schedulerTicks(splitOffPiece(ticks)));
    if (ticks != 0) {
        pause(ticks);
        return true;
    }
    return startSchedulerTimer(offset);
}

void ClockTimer64_Impl::cancel()
{
    paused_ = false;
    pending_ = 0;
    if (timer_)
        timer_->cancel();
}

bool ClockTimer64_Impl::isSet()
{
    return (timer_ && timer_->isSet()) || paused_;
}

uint64_t ClockTimer64_Impl::remaining()
{
    if (paused_)
        return pausedTicks_;
    if (!clock_ || !timer_)
        return 0;
    uint64_t ticks = timer_->remaining();
    if (localTime_)
        ticks -= std::min(ticks, localTimeOffset());
    return Time(ticks).toTicks(frequency_, scheduler_) + pending_;
}

unsigned int ClockTimer64_Impl::remaining32()
{
    return static_cast<unsigned int>(std::min<uint64_t>(remaining(), std::numeric_limits<unsigned int>::max()));
}

uint64_t ClockTimer64_Impl::timerCallback()
{
    if (!clock_)
        return 0;
    // A pending remainder is the next piece of a long interval; only the last calls the
    // owner, whose result replaces any remainder a set() inside the call left.
    const uint64_t next = pending_ == 0 ? do_timer_callback_signal() : pending_;
    const uint64_t piece = splitOffPiece(next);
    if (frequency_ == 0.0 && piece != 0) {
        // The whole rest waits for a frequency, not just this piece.
        pause(next);
        return 0;
    }
    return schedulerTicks(piece);
}

void ClockTimer64_Impl::time0Callback()
{
    // The clock is known by now; nothing depends on looking at it.
}

void ClockTimer64_Impl::setClock(FrequencySource* clock)
{
    if (clock_)
        clock_->unregisterFrequencyObserver(this);
    clock_ = clock;
    notifyFrequencyChanged(clock);
    if (clock_)
        clock_->registerFrequencyObserver(this);
}

void ClockTimer64_Impl::notifyFrequencyChanged(FrequencySource*)
{
    if (!clock_)
        return;
    const double frequency = clock_->getFrequency();
    if (frequency == frequency_ && !paused_)
        return;
    // Clock ticks still to go, counted at the frequency programmed so far.
    const uint64_t toGo = paused_ ? pausedTicks_ : remaining();
    const bool restart = (timer_ && timer_->isSet()) || paused_;
    cancel();
    frequency_ = frequency;
    if (restart)
        set(toGo);
}

void ClockTimer64_Impl::notifyFrequencySourceDestroyed(FrequencySource*)
{
    clock_ = nullptr;
    cancel();
}

void ClockTimer64_Impl::serializeState(const char* name, cp::SerializationInterface* s)
{
    const bool saving = s->serializing();
    std::string text = saving ? (isSet() ? std::to_string(remaining()) : "None") : std::string();
    s->field(name, text);
    if (saving)
        return;
    uint64_t ticks = 0;
    if (text == "None")
        cancel();
    else if (parseTicks(text, ticks))
        set(ticks);
    else
        s->report_message((name_ + ": clock timer state '" + text + "' is neither a tick count nor None").c_str());
}

// ---------------------------------------------------------------------------------------

template <class Ticks, class Control, class Callback>
ClockTimerComponent<Ticks, Control, Callback>::Impl::Impl(ClockTimerComponent& owner)
    : ClockTimer64_Impl(owner.getHierarchicalName(), owner.scheduler), owner_(owner)
{
}

template <class Ticks, class Control, class Callback>
ClockTimerComponent<Ticks, Control, Callback>::ClockTimerComponent(const std::string& name, SimulationContext* context)
    : ComponentWithSchedulerAccess(name, context)
{
    engine_ = std::make_unique<Impl>(*this);
    publishPeerPort("clk_in", clk_in);
    publishPeerPort("timer_callback", timer_callback);
    publishPeerPort("timer_control", timer_control);
    Impl* engine = engine_.get();
    clk_in.setClock.addBinding(memberBinding(engine, &ClockTimer64_Impl::setClock));
    timer_control.cancel.addBinding(memberBinding(engine, &ClockTimer64_Impl::cancel));
    timer_control.isSet.addBinding(memberBinding(engine, &ClockTimer64_Impl::isSet));
    if constexpr (std::is_same<Ticks, unsigned int>::value) {
        timer_control.set.addBinding(memberBinding(engine, &ClockTimer64_Impl::set32));
        timer_control.remaining.addBinding(memberBinding(engine, &ClockTimer64_Impl::remaining32));
    } else {
        timer_control.set.addBinding(memberBinding(engine, &ClockTimer64_Impl::set64));
        timer_control.remaining.addBinding(memberBinding(engine, &ClockTimer64_Impl::remaining64));
    }
    timer_callback.signal.addDefaultBinding(memberBinding(engine, &Impl::default_callback));
    getControlPort().serializeState.addBinding(memberBinding(this, &ClockTimerComponent::serializeState));
}

template <class Ticks, class Control, class Callback>
ClockTimerComponent<Ticks, Control, Callback>::~ClockTimerComponent()
{
    clk_in.disconnect();
}

template <class Ticks, class Control, class Callback>
void ClockTimerComponent<Ticks, Control, Callback>::cancel()
{
    engine_->cancel();
}

template <class Ticks, class Control, class Callback>
bool ClockTimerComponent<Ticks, Control, Callback>::set(Ticks ticks)
{
    return engine_->set(ticks);
}

template <class Ticks, class Control, class Callback>
bool ClockTimerComponent<Ticks, Control, Callback>::isSet()
{
    return engine_->isSet();
}

template <class Ticks, class Control, class Callback>
Ticks ClockTimerComponent<Ticks, Control, Callback>::remaining()
{
    if constexpr (std::is_same<Ticks, unsigned int>::value)
        return engine_->remaining32();
    else
        return engine_->remaining64();
}

template <class Ticks, class Control, class Callback>
void ClockTimerComponent<Ticks, Control, Callback>::setClock(v1_scheduler::FrequencySource* clock)
{
    engine_->setClock(clock);
}

template <class Ticks, class Control, class Callback>
void ClockTimerComponent<Ticks, Control, Callback>::serializeState(const char* name, cp::SerializationInterface* s)
{
    engine_->serializeState(name, s);
}

template class ClockTimerComponent<unsigned int, TimerControl, TimerCallbackPort>;
template class ClockTimerComponent<unsigned long, TimerControl64, TimerCallback64Port>;

}  // namespace fab
