#pragma once

// One test suite, two schedulers: a test written against a SchedulerRig runs on the
// deterministic test scheduler and on the system's scheduler mapping over the SystemC
// kernel. The kernel exists once per process, so its runs skip when an earlier test of
// the process already used it (CTest gives every test case a process of its own).

#include "Framework/Components/Core/SimulationContext.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"
#include "support/OwnProcess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace halvane_test {

class SchedulerRig
{
public:
    virtual ~SchedulerRig() {}
    virtual fab::v1_scheduler::SchedulerInterfaceForComponents& scheduler() = 0;
    virtual fab::SimulationContext* context() = 0;
    // Runs `ticks` and every delta cycle at the end time; runFor(0) runs what is pending.
    virtual void runFor(uint64_t ticks) = 0;
    uint64_t now() { return scheduler().getCurrentSimulatedTime(static_cast<fab::v1_scheduler::Tag<unsigned long>*>(nullptr)); }

    void wait(uint64_t ticks) { scheduler().wait(ticks); }
    fab::v1_scheduler::SchedulerThread* currentThread() { return scheduler().currentThread(); }
    fab::v1_scheduler::Timer* createTimer(const char* name, fab::v1_scheduler::TimerCallback* callback)
    {
        return scheduler().createTimer(name, callback);
    }
};

enum class SchedulerKind
{
    Test,
    Kernel
};

// The kernel rig when asked for and still unused in this process; otherwise a test
// scheduler rig.
std::unique_ptr<SchedulerRig> makeSchedulerRig(SchedulerKind kind);
bool kernelAvailable();

// The fixture of a suite that runs on both schedulers: `scheduler` is ready before the
// members of the derived fixture are built.
class OnBothSchedulers : public testing::TestWithParam<SchedulerKind>
{
protected:
    OnBothSchedulers() : rig_(makeSchedulerRig(GetParam())), scheduler(*rig_) {}
    void SetUp() override
    {
        if (GetParam() == SchedulerKind::Kernel && !usesKernel_)
            GTEST_SKIP() << halvane_test::OwnProcessSkip << ": the kernel ran in it";
    }

private:
    // Decided before the rig is made, so that a stand-in rig is recognised.
    bool usesKernel_ = GetParam() == SchedulerKind::Kernel && kernelAvailable();
    std::unique_ptr<SchedulerRig> rig_;

protected:
    SchedulerRig& scheduler;
};

inline std::string schedulerKindName(const testing::TestParamInfo<SchedulerKind>& info)
{
    return info.param == SchedulerKind::Test ? "TestScheduler" : "SystemC";
}

}  // namespace halvane_test

#define INSTANTIATE_ON_BOTH_SCHEDULERS(Suite)                                                                   \
    INSTANTIATE_TEST_SUITE_P(, Suite,                                                                           \
                             testing::Values(halvane_test::SchedulerKind::Test, halvane_test::SchedulerKind::Kernel), \
                             halvane_test::schedulerKindName)
