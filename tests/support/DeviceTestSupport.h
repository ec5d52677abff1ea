#pragma once

// What the device-model tests share: parameter sets, captured standard output, a signal
// end that records its levels, and the check of a factory's published target.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/Signal.h"

namespace halvane_test {

inline fab::Params paramsOf(const std::vector<std::pair<std::string, std::string>>& values)
{
    fab::Params params;
    for (const auto& value : values)
        params.set(value.first, value.second);
    return params;
}

// Standard output while `run` runs.
template <class Run>
std::string printed(Run run)
{
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

// A signal end that records the levels it is driven to.
struct Line
{
    using State = fab::Signal::State;

    Line() { port.setValue.addBinding(fab::memberBinding(this, &Line::record)); }
    void record(State state) { levels.push_back(state); }
    bool set() const { return !levels.empty() && levels.back() == fab::Signal::Set; }
    bool clear() const { return !levels.empty() && levels.back() == fab::Signal::Clear; }

    fab::Signal port;
    std::vector<State> levels;
};

// The texts a factory publishes for its target.
struct TargetTexts
{
    const char* name;
    const char* version;
    const char* description;
    const char* componentType;
};

inline void expectTargetTexts(const fab::TargetInfo& info, const TargetTexts& expected)
{
    EXPECT_STREQ(info.targetInfo->targetName, expected.name);
    EXPECT_STREQ(info.targetInfo->version, expected.version);
    EXPECT_STREQ(info.targetInfo->description, expected.description);
    EXPECT_STREQ(info.targetInfo->componentType, expected.componentType);
}

}  // namespace halvane_test
