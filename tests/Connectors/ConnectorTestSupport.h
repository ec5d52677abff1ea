#pragma once

// Implementations that record their calls, and helpers to look at connectors from
// outside, shared by the connector tests.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Framework/Connectors/MasterSlaveConnectors.h"
#include "Framework/Connectors/PeerConnectors.h"

namespace connector_test {

using CallLog = std::vector<std::string>;

// One implementation of int(int): logs "name" or "name#id" and returns its result.
// `during` runs inside the call, after logging.
struct Implementation
{
    Implementation(std::string name = "", CallLog* log = nullptr, int result = 0)
        : name(std::move(name)), log(log), result(result)
    {
    }

    std::string name;
    CallLog* log;
    int result;
    std::function<void()> during;

    int call(int)
    {
        log->push_back(name);
        if (during)
            during();
        return result;
    }
    int callWithID(fab::ConnectorCallID id, int)
    {
        log->push_back(name + "#" + std::to_string(id.isSpecial() ? -1 : static_cast<long>(id.sequence)));
        lastID = id;
        return result;
    }
    fab::ConnectorBase::Memento binding() { return fastdelegate::MakeDelegate(this, &Implementation::call).GetMemento(); }
    fab::ConnectorBase::Memento callIDBinding()
    {
        return fastdelegate::MakeDelegate(this, &Implementation::callWithID).GetMemento();
    }

    fab::ConnectorCallID lastID;
};

template <class Signature>
bool isStale(const fab::ConcreteConnectorBase<Signature>& connector)
{
    using Typed = fab::ConcreteConnectorBase<Signature>;
    return connector.getInvocableBehaviour() ==
           typename Typed::Delegate(const_cast<Typed*>(&connector), &Typed::invokeRebuildBehaviour);
}

// What a call wrote to the output and error streams.
struct Output
{
    std::string out;
    std::string err;
};

template <class Call>
Output capture(Call&& call)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    call();
    Output output;
    output.out = testing::internal::GetCapturedStdout();
    output.err = testing::internal::GetCapturedStderr();
    return output;
}

constexpr const char* UndefinedReport = "*** Call to undefined behaviour:\n";

}  // namespace connector_test
