#pragma once

// Component__SchedulerThread: the scheduler's threads behind a port. The peer on
// "control" asks for threads with setupThread(); each runs the peer's threadProc(id,
// data) as a co-routine of the scheduler, after first yielding for one delta cycle, and
// may sleep for clock ticks of "clk_in" with waitTicks(). The component sets up thread 0
// (no data) by itself at init.
//
// A body that returns leaves its runnable on the finished list, emptied by the next
// setupThread, waitTicks or terminate (a runnable is never deleted by its own body).
// Bodies that never return are ended at terminate, and at destruction: deleting a
// runnable deletes its scheduler thread, which ends a thread that is still suspended.

#include <cstdint>
#include <memory>
#include <vector>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"
#include "Framework/Scheduling/SchedulerThreadParameters.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/ClockSignal_63.h"
#include "Platform/Generated/Protocols/SchedulerThreadControl_63.h"

namespace IoT_Halvane_2400_NMS {

class Component__SchedulerThread
    : public GeneratedComponent<Component__SchedulerThread, Component__SchedulerThread_VESK>
{
public:
    static constexpr uint64_t DefaultStackSize = 0x200000;

    class Runnable : public fab::v1_scheduler::SchedulerRunnable
    {
    public:
        Runnable(Component__SchedulerThread& owner, uint32_t id, void* data, uint64_t stackSize);
        ~Runnable() override;
        Runnable(const Runnable&) = delete;
        Runnable& operator=(const Runnable&) = delete;

        const char* getName() const override;
        void threadProc() override;
        void breakQuantum(uint64_t) override {}
        bool stopRequest() override { return false; }
        void clearStopRequest() override {}
        bool setThreadProperty(ThreadProperty, uint64_t) override { return false; }
        // Only the stack size is known.
        bool getThreadProperty(ThreadProperty property, uint64_t& value) override;

        void start(fab::v1_scheduler::SchedulerThread* handle);

    private:
        Component__SchedulerThread& owner;
        const uint32_t id;
        void* const data;
        const uint64_t stackSize;
        std::unique_ptr<fab::v1_scheduler::SchedulerThread> thread;
    };

    Component__SchedulerThread(const char* name, fab::SimulationContext* context, const fab::Params& params);
    ~Component__SchedulerThread() override;
    static const GeneratedDescription& describe();

    ClockSignal_63 clk_in;
    SchedulerThreadControl_63 control;

    // Threads set up and not yet deleted, the finished ones included.
    std::size_t threadCount() const { return runnables.size(); }

protected:
    void add_abstractports__() override;
    void init() override;
    void terminate() override;

private:
    void setupThread(uint32_t id, void* data, const fab::SchedulerThreadParameters* params);
    void waitTicks(uint64_t ticks);
    void wait_zero_time();
    void garbage_collect();
    void finished(Runnable* runnable);
    // The clock on "clk_in", or null when none answers.
    fab::v1_scheduler::FrequencySource* clock();

    std::string instancePath;
    // Every runnable set up; the component owns them.
    std::vector<std::unique_ptr<Runnable>> runnables;
    // Those whose body returned, in the order they finished.
    std::vector<Runnable*> finishedRunnables;
};
HALVANE_GENERATED_FACTORY(SchedulerThread)

}  // namespace IoT_Halvane_2400_NMS
