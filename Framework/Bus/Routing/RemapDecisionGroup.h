#pragma once

// A group of remap decisions whose routes can be torn down together. A component whose
// answer to remap requests may change owns a group: every channel whose route was settled
// while one of the group's decisions was in force is recorded, so that the owner can
// destroy them all at once (revokeAll) or mark them as having crossed a reset (resetAll).
//
// For one request: each decision taker calls registerDecisionPending() and appends
// {group, receipt} to the request; when the remap is done the bus mapper settles every
// entry with addPendingDecision(channel, receipt), newest first.

#include <cstdint>

#include "Framework/Bus/Transactions/AccessDirection.h"
#include "Framework/Bus/Transactions/Channel.h"

namespace pv {

class RemapDecisionGroup
{
public:
    // The receipt of a pending decision: the group's generations when it was registered.
    struct SequenceId
    {
        uint64_t resetGeneration = 0;
        uint64_t revokeGeneration = 0;
    };

    RemapDecisionGroup();
    // Revokes every recorded route.
    virtual ~RemapDecisionGroup();
    RemapDecisionGroup(const RemapDecisionGroup&) = delete;
    RemapDecisionGroup& operator=(const RemapDecisionGroup&) = delete;

    // Called when the group becomes empty after a settled decision or a route's end.
    virtual void decisionGroupBecameEmpty() {}

    SequenceId registerDecisionPending();
    // Settles one pending decision for the channel of the request (which may be null);
    // true when the group was revoked or reset since the decision was registered, in which
    // case the channel does not survive.
    bool addPendingDecision(Channel<AccessRead>* channel, const SequenceId& id);
    bool addPendingDecision(Channel<AccessWrite>* channel, const SequenceId& id);
    // Destroys every recorded channel; channels with accesses in flight are watched until
    // they drain.
    void revokeAll();
    // Makes accesses in flight on the recorded channels end with RESET_OCCURRED, then
    // revokes.
    void resetAll();
    bool areTransactionsInFlight() const;
    bool empty() const;

    class Impl;

private:
    Impl* impl_;
};

// What a decision taker appends to a remap request.
struct PendingRemapDecisionGroup
{
    RemapDecisionGroup* group = nullptr;
    RemapDecisionGroup::SequenceId id;
};

}  // namespace pv
