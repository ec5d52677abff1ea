#pragma once

// The frequency sources of the clock tree. A master clock's source is a constant 1 Hz;
// a clock divider's is a multiplier of its parent's frequency by mul / div. Each keeps
// its observers (clock timers, scheduler threads, the multipliers further down) told of
// every change of frequency or validity, and of its destruction.
//
// A change ripples down the tree synchronously: each multiplier recomputes and notifies
// its own observers only when its frequency or validity changed. Observers are notified
// in ascending pointer order; one may unregister itself or others from inside its own
// notification.
//
// Simulation thread only; nothing is locked.

#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"

#include <set>
#include <string>

namespace fab {

class ClockDividerTrace;

class FrequencySourceWithObservers : public v1_scheduler::FrequencySource
{
public:
    using FrequencyObserver = v1_scheduler::FrequencyObserver;

    FrequencySourceWithObservers() = default;
    // Tells every observer that the source is destroyed.
    ~FrequencySourceWithObservers() override;
    FrequencySourceWithObservers(const FrequencySourceWithObservers&) = delete;
    FrequencySourceWithObservers& operator=(const FrequencySourceWithObservers&) = delete;

    // Ignored for null and while the source is being destroyed.
    void registerFrequencyObserver(FrequencyObserver* observer) override;
    void unregisterFrequencyObserver(FrequencyObserver* observer) override;
    void notifyFrequencyObservers() override;

private:
    std::set<FrequencyObserver*> observers_;
    std::set<FrequencyObserver*>::iterator cursor_ = observers_.end();  // next to notify
    bool destroying_ = false;
};

class FrequencyConstant1Hz : public FrequencySourceWithObservers
{
public:
    // `name`: the hierarchical name of the owning master clock.
    explicit FrequencyConstant1Hz(const std::string& name) : name_(name) {}

    const char* getName() const override { return name_.c_str(); }
    double getFrequency() override { return 1.0; }
    const char* getClockTree() override { return name_.c_str(); }

private:
    std::string name_;
};

class FrequencyMultiplier : public FrequencySourceWithObservers, public v1_scheduler::FrequencyObserver
{
public:
    // `name`: the hierarchical name of the owning divider. No parent, 0 Hz, invalid,
    // ratio 1.
    explicit FrequencyMultiplier(const std::string& name) : name_(name) {}
    ~FrequencyMultiplier() override;

    const char* getName() const override { return name_.c_str(); }
    double getFrequency() override { return frequency_; }
    // -1.0 while invalid: without a parent, or while the parent reports -1.0.
    double getFrequencyOrInvalid() override { return valid_ ? frequency_ : -1.0; }
    // The parent's tree, "/" and the name; "<unconnected>/" and the name without a
    // parent. Valid until the next call.
    const char* getClockTree() override;

    // Recomputes from the parent's frequency and the ratio (the argument is not used),
    // notifies the observers on a change and traces the result while a parent is set.
    void notifyFrequencyChanged(FrequencySource* source) override;
    // Drops the parent, which makes the output 0 Hz and invalid.
    void notifyFrequencySourceDestroyed(FrequencySource* source) override;

    FrequencySource* getParent() const { return parent_; }
    // Only stores the parent; the owner registers and recomputes.
    void setParent(FrequencySource* parent) { parent_ = parent; }
    double getRatio() const { return ratio_; }
    // Only stores the ratio; the owner recomputes.
    void setRatio(double ratio) { ratio_ = ratio; }
    double getInputFrequency() const { return inputFrequency_; }
    bool isValid() const { return valid_; }
    ClockDividerTrace* getTracer() const { return tracer_; }
    void setTracer(ClockDividerTrace* tracer) { tracer_ = tracer; }

private:
    std::string name_;
    std::string clockTree_;
    FrequencySource* parent_ = nullptr;
    double frequency_ = 0.0;
    double ratio_ = 1.0;
    ClockDividerTrace* tracer_ = nullptr;
    double inputFrequency_ = 0.0;
    bool valid_ = false;
};

}  // namespace fab
