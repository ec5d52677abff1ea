#pragma once

// Peers of the simulation engine in tests: a report handler that records, a simulation
// controller that parks the calling thread as the runtime's controller parks the kernel
// (serving debug work when woken or after each stop period, until it is run or shut
// down), and a small platform: a factory whose top component has a processor and a
// timer child, each recording the lifecycle calls it gets, the processor with a debug
// target. The engine exists once per process: a case that makes it claims the process
// (FreshEngine.h).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Framework/Base/Threads/TxEvent.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Debug/VESKBase.h"
#include "Framework/Engine/ExportedVirtualSubsystem.h"
#include "Framework/Engine/SimulationEngine.h"
#include "support/TestScheduler.h"
#include "tests/Engine/FreshEngine.h"

namespace engine_test {

struct Report
{
    std::string kind, id, file, text;
    int line;
    bool operator==(const Report& other) const
    {
        return kind == other.kind && id == other.id && file == other.file && text == other.text && line == other.line;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Report& r)
{
    return out << r.kind << " [" << r.id << "] " << r.file << ":" << r.line << " " << r.text;
}

class RecordingReports : public zav::zav_report_handler_if
{
public:
    void set_verbosity_level(int level) override { verbosity = level; }
    int get_verbosity_level() const override { return verbosity; }
    void report_info(const char* id, const char* file, int line, const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        record("info", id, file, line, fmt, args);
        va_end(args);
    }
    void report_info_verb(int level, const char* id, const char* file, int line, const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        record("info" + std::to_string(level), id, file, line, fmt, args);
        va_end(args);
    }
    void report_warning(const char* id, const char* file, int line, const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        record("warning", id, file, line, fmt, args);
        va_end(args);
    }
    void report_error(const char* id, const char* file, int line, const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        record("error", id, file, line, fmt, args);
        va_end(args);
    }
    void report_fatal(const char* id, const char* file, int line, const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        record("fatal", id, file, line, fmt, args);
        va_end(args);
    }

    // Reports of `kind` in order.
    std::vector<Report> of(const std::string& kind)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Report> found;
        for (const Report& r : reports)
            if (r.kind == kind)
                found.push_back(r);
        return found;
    }

    int verbosity = 200;

private:
    void record(const std::string& kind, const char* id, const char* file, int line, const char* fmt, va_list args)
    {
        char buffer[2048];
        std::vsnprintf(buffer, sizeof buffer, fmt, args);
        std::lock_guard<std::mutex> lock(mutex);
        reports.push_back({kind, id, file, buffer, line});
    }

    std::mutex mutex;
    std::vector<Report> reports;
};

// Parks like the runtime's controller: park() blocks the calling thread, which stands
// for the simulation thread, until run() or shutdown().
class ParkingController : public zav::zav_simcontrol_if
{
public:
    vadedi::CAInterface* get_scheduler() override { return &scheduler; }
    zav::zav_report_handler_if* get_report_handler() override { return &reports; }
    void run() override
    {
        ++runs;
        runRequested = true;
        wake.SetEvent();
    }
    void stop() override { ++stops; }
    bool is_running() override { return running; }
    void stop_acknowledge(fab::v1_scheduler::SchedulerRunnable*) override { park(); }
    void process_debuggable() override {}
    void notify_pending_debug() override { wake.SetEvent(); }
    void process_idle() override {}
    void shutdown() override
    {
        ++shutdowns;
        shutDown = true;
        wake.SetEvent();
    }
    void add_callback(zav::zav_simcallback_if* callback) override { callbacks.push_back(callback); }
    void remove_callback(zav::zav_simcallback_if* callback) override
    {
        for (auto& entry : callbacks)
            if (entry == callback)
                entry = nullptr;
    }

    // Stops, serves debug work until run or shut down, then runs again (unless shut down).
    // A run asked for before the stop is kept, as the real controller keeps it: a host
    // thread may finish its work and ask to run before this thread parks.
    void park()
    {
        running = false;
        notifyAll(&zav::zav_simcallback_if::notify_stopped);
        while (!runRequested && !shutDown) {
            wake.TimedWait(20);
            notifyAll(&zav::zav_simcallback_if::notify_debuggable);
        }
        if (shutDown)
            return;
        runRequested = false;
        running = true;
        notifyAll(&zav::zav_simcallback_if::notify_running);
    }

    halvane_test::TestScheduler scheduler;
    RecordingReports reports;
    std::vector<zav::zav_simcallback_if*> callbacks;
    std::atomic<bool> running{false};
    std::atomic<bool> runRequested{false};
    std::atomic<bool> shutDown{false};
    std::atomic<int> runs{0}, stops{0}, shutdowns{0};

private:
    void notifyAll(void (zav::zav_simcallback_if::*notification)())
    {
        for (zav::zav_simcallback_if* callback : std::vector<zav::zav_simcallback_if*>(callbacks))
            if (callback)
                (callback->*notification)();
    }

    TxEvent wake{0, false};
};

// The process's controller: it outlives the engine, which is destroyed at exit.
inline ParkingController& controller()
{
    static ParkingController* theController = new ParkingController;
    return *theController;
}

inline zav::SimulationEngine* initialiseEngine(const std::string& name = "IoT_Halvane_2400")
{
    zav::zav_initialize(name, &controller());
    return zav::getSimulationEngine();
}

// What the platform's components did, in order.
inline std::vector<std::string>& journal()
{
    static std::vector<std::string> entries;
    return entries;
}

// A component that records the lifecycle calls it gets.
class RecordingComponent : public fab::Component
{
public:
    RecordingComponent(const std::string& name, fab::SimulationContext* context) : fab::Component(name, context)
    {
        fab::FABControlProtocol& control = getControlPort();
        bind(control.configure, &RecordingComponent::onConfigure);
        bind(control.init, &RecordingComponent::onInit);
        bind(control.interconnect, &RecordingComponent::onInterconnect);
        bind(control.populateVESKMap, &RecordingComponent::onPopulate);
        bind(control.reset, &RecordingComponent::onReset);
        bind(control.interrupt, &RecordingComponent::onInterrupt);
        bind(control.disconnect, &RecordingComponent::onDisconnect);
        bind(control.terminate, &RecordingComponent::onTerminate);
    }

    // A message up through "$control", as a model sends one.
    void say(const std::string& text, int level) { message(text, level); }

private:
    template <class Connector, class Member>
    void bind(Connector& connector, Member member)
    {
        connector.addBinding(fastdelegate::MakeDelegate(this, member).GetMemento());
    }
    void note(const std::string& what) { journal().push_back(getHierarchicalName() + "." + what); }
    void onConfigure(const fab::Params&) { note("configure"); }
    void onInit() { note("init"); }
    void onInterconnect() { note("interconnect"); }
    void onPopulate(fab::VESKMap& map, const std::string& prefix)
    {
        note("populateVESKMap");
        fab::Component::populateVESKMap(map, prefix);
    }
    void onReset(int level) { note("reset" + std::to_string(level)); }
    void onInterrupt() { note("interrupt"); }
    void onDisconnect() { note("disconnect"); }
    void onTerminate() { note("terminate"); }
};

// The processor: a component with a debug target linked to the engine's ports.
class Processor : public RecordingComponent
{
public:
    Processor(const std::string& name, fab::SimulationContext* context)
        : RecordingComponent(name, context), target(getName(), context ? context->getSimulationEngine() : nullptr)
    {
        addVESK("", &target);
    }
    fab::VESKBase target;
};

// The platform's top component: "top" with the children "cpu" and "timer".
class Top : public RecordingComponent
{
public:
    Top(const std::string& name, fab::SimulationContext* context) : RecordingComponent(name, context)
    {
        cpu = new Processor(subcompHierName("cpu"), context);
        add(cpu);
        timer = new RecordingComponent(subcompHierName("timer"), context);
        add(timer);
    }
    Processor* cpu;
    RecordingComponent* timer;
};

// Publishes the top, its processor and, without an interface of its own, a target
// "ghost" that the platform never provides.
class TopFactory : public fab::BasicComponentFactory
{
public:
    TopFactory()
    {
        for (const auto& target : {std::make_pair("", &topInfo), std::make_pair("cpu", &cpuInfo),
                                   std::make_pair("ghost", &ghostInfo)}) {
            fab::TargetInfo info;
            info.targetInfo = target.second;
            publishTarget(info, target.first);
        }
    }
    void dereference() override { delete this; }
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params&) override
    {
        lastTop = new Top(name, context);
        return lastTop;
    }

    static Top* lastTop;

private:
    vadedi::VESKTargetInfo_t topInfo{0, "Top", "", "1.0", "the top", "Container", 0, false, 1, "", 0, "", false};
    vadedi::VESKTargetInfo_t cpuInfo{0, "Core", "", "2.0", "a core", "Processor", 0, true, 1, "", 0, "", false};
    vadedi::VESKTargetInfo_t ghostInfo{0, "Ghost", "", "1.0", "never built", "Other", 0, false, 1, "", 0, "", false};
};

inline Top* TopFactory::lastTop = nullptr;

// Records the phases the engine announces.
class RecordingPhases : public quenta::r0main::QuentaInstanceSimulation
{
public:
    void notifySimPhase(uint64_t, quenta::r0main::QuentaSimulationPhase phase) override
    {
        journal().push_back("phase" + std::to_string(phase));
    }
    void enterPostInstantiationPhase() override { journal().push_back("post-instantiation"); }
};

// Connect, init and reset as the top module's SystemC callbacks drive them.
inline void elaborateAndStart(zav::SimulationEngine* engine, zav::ExportedVirtualSubsystem* evs)
{
    engine->connect(nullptr);
    engine->connect(evs);
    engine->init();
    engine->reset(nullptr);
    engine->reset(evs);
}

}  // namespace engine_test
