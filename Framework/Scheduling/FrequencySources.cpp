#include "Framework/Scheduling/FrequencySources.h"

#include "Framework/Scheduling/ClockDividerTrace.h"

namespace fab {

FrequencySourceWithObservers::~FrequencySourceWithObservers()
{
    destroying_ = true;
    while (!observers_.empty()) {
        FrequencyObserver* observer = *observers_.begin();
        observer->notifyFrequencySourceDestroyed(this);
        observers_.erase(observer);
    }
}

void FrequencySourceWithObservers::registerFrequencyObserver(FrequencyObserver* observer)
{
    if (observer && !destroying_)
        observers_.insert(observer);
}

void FrequencySourceWithObservers::unregisterFrequencyObserver(FrequencyObserver* observer)
{
    const auto found = observers_.find(observer);
    if (found == observers_.end())
        return;
    if (found == cursor_)
        ++cursor_;
    observers_.erase(found);
}

void FrequencySourceWithObservers::notifyFrequencyObservers()
{
    cursor_ = observers_.begin();
    while (cursor_ != observers_.end()) {
        FrequencyObserver* observer = *cursor_;
        ++cursor_;
        observer->notifyFrequencyChanged(this);
    }
}

FrequencyMultiplier::~FrequencyMultiplier()
{
    if (parent_)
        parent_->unregisterFrequencyObserver(this);
}

const char* FrequencyMultiplier::getClockTree()
{
    clockTree_ = parent_ ? std::string(parent_->getClockTree()) + "/" + name_ : "<unconnected>/" + name_;
    return clockTree_.c_str();
}

void FrequencyMultiplier::notifyFrequencyChanged(FrequencySource*)
{
    const double oldFrequency = frequency_;
    const bool oldValid = valid_;
    if (parent_) {
        const double parentFrequency = parent_->getFrequencyOrInvalid();
        valid_ = parentFrequency != -1.0;
        inputFrequency_ = valid_ ? parentFrequency : 0.0;
        frequency_ = inputFrequency_ * ratio_;
    } else {
        valid_ = false;
        inputFrequency_ = 0.0;
        frequency_ = 0.0;
    }
    if (frequency_ != oldFrequency || valid_ != oldValid)
        notifyFrequencyObservers();
    if (tracer_ && parent_)
        tracer_->traceFrequency(*this);
}

void FrequencyMultiplier::notifyFrequencySourceDestroyed(FrequencySource*)
{
    parent_ = nullptr;
    notifyFrequencyChanged(nullptr);
}

}  // namespace fab
