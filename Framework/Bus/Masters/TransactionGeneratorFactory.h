#pragma once

// What the three generator factories of a bus master share: the generators they made
// (owned; a generator its user deletes earlier takes itself off the list), the reaction
// to the master's reset signal, and the reset of the master's bus interface.

#include "Framework/Bus/Masters/ChannelBusMaster.h"
#include "Framework/Bus/Transactions/SmallVectors.h"
#include "Framework/Scheduling/Signal.h"

namespace pv {

template <typename T>
class TransactionGeneratorFactory
{
public:
    explicit TransactionGeneratorFactory(ChannelBusMaster& bus) : bus_(bus) {}
    // Deletes the remaining generators, last made first.
    virtual ~TransactionGeneratorFactory()
    {
        while (!generators_.empty()) {
            T* generator = generators_.back();
            generators_.pop_back();
            delete generator;
        }
    }
    TransactionGeneratorFactory(const TransactionGeneratorFactory&) = delete;
    TransactionGeneratorFactory& operator=(const TransactionGeneratorFactory&) = delete;

    // A new generator, owned by the factory.
    virtual T* create() = 0;

    // A release of the reset (a non-Set level after Set) resets the bus interface.
    void handleResetSignal(fab::Signal::State state)
    {
        const bool wasAsserted = resetAsserted_;
        resetAsserted_ = state == fab::Signal::Set;
        if (!resetAsserted_ && wasAsserted)
            resetBusInterface();
    }
    // Accesses in flight through the master's cached channels end with RESET_OCCURRED;
    // the channels stay cached.
    void resetBusInterface() { bus_.resetChannels(); }

    void removeGenerator(T* generator) { generators_.remove_if_found_assert_unique(generator); }
    size_t getGeneratorCount() const { return generators_.size(); }
    ChannelBusMaster& getChannelBusMaster() const { return bus_; }

protected:
    T* adopt(T* generator)
    {
        generators_.push_back(generator);
        return generator;
    }

private:
    ChannelBusMaster& bus_;
    fab::VectorOfPtrs<T, 4> generators_;
    bool resetAsserted_ = false;
};

}  // namespace pv
