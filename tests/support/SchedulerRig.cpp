/*
 * Two adapters put one interface over the test scheduler and the kernel scheduler, each holding
 * its scheduler by value and forwarding to it, and a factory picks between them.
 */
#include "support/SchedulerRig.h"

#include "support/KernelScheduler.h"
#include "support/TestScheduler.h"

namespace halvane_test {

namespace {

class TestSchedulerRig : public SchedulerRig
{
public:
    fab::v1_scheduler::SchedulerInterfaceForComponents& scheduler() override { return scheduler_; }
    fab::SimulationContext* context() override { return scheduler_.context(); }
    void runFor(uint64_t ticks) override { scheduler_.runFor(ticks); }

private:
    TestScheduler scheduler_;
};

class KernelRig : public SchedulerRig
{
public:
    fab::v1_scheduler::SchedulerInterfaceForComponents& scheduler() override { return kernel_.scheduler(); }
    fab::SimulationContext* context() override { return kernel_.context(); }
    void runFor(uint64_t ticks) override { kernel_.runFor(ticks); }

private:
    KernelScheduler kernel_;
};

}  // namespace

bool kernelAvailable()
{
    return KernelScheduler::kernelFresh();
}

std::unique_ptr<SchedulerRig> makeSchedulerRig(SchedulerKind kind)
{
    // A Kernel request falls back to the test scheduler without an error, so a caller that must
    // know which one it got asks kernelAvailable() before this call.
    if (kind == SchedulerKind::Kernel && kernelAvailable())
        return std::unique_ptr<SchedulerRig>(new KernelRig);
    return std::unique_ptr<SchedulerRig>(new TestSchedulerRig);
}

}  // namespace halvane_test
