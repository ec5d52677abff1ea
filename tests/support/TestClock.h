/*
 * Keeps a frequency and a list of borrowed observer pointers, and calls the observers
 * synchronously on the notifying thread. An observer may unregister itself or another from inside
 * its callback. No lock guards the list.
 */
#pragma once

// A frequency source for tests whose frequency the test sets; observers are told of
// every change, and of the clock's destruction.

#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"

#include <algorithm>
#include <vector>

namespace halvane_test {

class TestClock : public fab::v1_scheduler::FrequencySource
{
public:
    using FrequencyObserver = fab::v1_scheduler::FrequencyObserver;

    explicit TestClock(double hz = 0.0) : hz_(hz) {}
    ~TestClock() override
    {
        // Each observer leaves the list before its call, so unregistering itself there finds
        // nothing to erase, and no iterator is held across the callback.
        while (!observers_.empty()) {
            FrequencyObserver* observer = observers_.front();
            observers_.erase(observers_.begin());
            observer->notifyFrequencySourceDestroyed(this);
        }
    }

    void setFrequency(double hz)
    {
        // Stored first, so that a callback calling getFrequency() reads the new value.
        hz_ = hz;
        notifyFrequencyObservers();
    }
    size_t observerCount() const { return observers_.size(); }

    const char* getName() const override { return "TestClock"; }
    void registerFrequencyObserver(FrequencyObserver* observer) override
    {
        if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
            observers_.push_back(observer);
    }
    void unregisterFrequencyObserver(FrequencyObserver* observer) override
    {
        observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
    }
    double getFrequency() override { return hz_; }
    void notifyFrequencyObservers() override
    {
        // The copy keeps the iteration valid when a callback changes the list, and the lookup in
        // the live list skips an observer removed meanwhile: if A's callback unregisters B, B is
        // not called.
        const std::vector<FrequencyObserver*> observers = observers_;
        for (FrequencyObserver* observer : observers)
            if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
                observer->notifyFrequencyChanged(this);
    }

private:
    double hz_;
    std::vector<FrequencyObserver*> observers_;
};

}  // namespace halvane_test
