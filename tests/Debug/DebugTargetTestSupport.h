#pragma once

// Peers of a debug target in tests: a simulation engine that publishes the two
// execution-control ports, runs handed-over calls on a thread of its own and raises the
// engine's notifications, and a callback object that records what it is told.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Debug/VESKBase.h"

namespace debug_test {

using vadedi::VESKReturn_t;

// The engine side of the execution-control link.
class TestEngine : public fab::NodeImplWithBase<fab::ComponentBase>
{
public:
    // How "runRunnable" treats a call.
    enum class Runnables {
        OnSimulationThread,  // runs it on the engine's own thread and waits for it
        Refuse,              // answers busy without running it
        Discard,             // answers 0 without running it
    };

    TestEngine() : fab::NodeImplWithBase<fab::ComponentBase>("engine")
    {
        bind(veskExec.getProxyingOK, &TestEngine::proxyingOK);
        bind(veskExec.runRunnable, &TestEngine::runRunnable);
        bind(veskExec.getTargetInfo, &TestEngine::getTargetInfo);
        bind(veskExec.getExecMode, &TestEngine::getExecMode);
        bind(veskExec.run, &TestEngine::run);
        bind(veskExec.stop, &TestEngine::stopRequest);
        bind(veskExec.reset, &TestEngine::reset);
        bind(veskExec.stepCycle, &TestEngine::stepCycle);
        bind(veskExec.getSystemProperty, &TestEngine::getSystemProperty);
        bind(simExec.stop, &TestEngine::stop);
        bind(simExec.simShutdown, &TestEngine::simShutdown);
    }

    std::string getClassName() const override { return "TestEngine"; }
    fab::Port& findPort(const std::string& name) override { return *findPortOrNullptr(name); }
    fab::Port& findPort(const std::string& name, int) override { return findPort(name); }
    fab::Port* findPortOrNullptr(const std::string& name) override
    {
        if (name == "veskExec")
            return &veskExec;
        if (name == "simExec")
            return &simExec;
        return nullptr;
    }
    fab::Port* findPortOrNullptr(const std::string& name, int) override { return findPortOrNullptr(name); }

    bool proxyingOK() { return proxying && std::this_thread::get_id() != simulationThread; }

    VESKReturn_t runRunnable(fab::Runnable& runnable)
    {
        ++runnablesSeen;
        if (runnables == Runnables::Refuse)
            return vadedi::VESK_STATUS_TargetBusy;
        if (runnables == Runnables::Discard)
            return vadedi::VESK_STATUS_OK;
        std::thread thread([&] {
            simulationThread = std::this_thread::get_id();
            runnable.run();
        });
        thread.join();
        return vadedi::VESK_STATUS_OK;
    }

    VESKReturn_t getTargetInfo(vadedi::VESK* target, vadedi::VESKTargetInfo_t* info)
    {
        if (!target || !info)
            return vadedi::VESK_STATUS_IllegalArgument;
        *info = vadedi::VESKTargetInfo_t(7, "Type", "top.instance", "1.2", "", "", 0, false, 1, "", 0, "", false);
        return vadedi::VESK_STATUS_OK;
    }

    uint32_t getExecMode() { return running ? vadedi::VESK_EXECMODE_Run : vadedi::VESK_EXECMODE_Stop; }
    VESKReturn_t run()
    {
        ++runs;
        return runAnswer;
    }
    VESKReturn_t stopRequest()
    {
        ++stopRequests;
        return vadedi::VESK_STATUS_OK;
    }
    VESKReturn_t reset(uint32_t level) { return level == 0 ? vadedi::VESK_STATUS_OK : vadedi::VESK_STATUS_IllegalArgument; }
    VESKReturn_t stepCycle(uint64_t) { return vadedi::VESK_STATUS_CmdNotSupported; }
    std::string getSystemProperty(const std::string& key) { return "value of " + key; }

    void stop() { ++stops; }
    void simShutdown() { ++shutdowns; }

    fab::VESKExecutionControlProtocolFabrion veskExec;
    fab::SimExecutionControlProtocolFabrion simExec;
    bool proxying = false;
    Runnables runnables = Runnables::OnSimulationThread;
    std::thread::id simulationThread;
    int runnablesSeen = 0;
    int stops = 0;
    int shutdowns = 0;
    bool running = false;
    VESKReturn_t runAnswer = vadedi::VESK_STATUS_OK;
    int runs = 0;
    int stopRequests = 0;

private:
    template <class Connector, class Member>
    void bind(Connector& connector, Member member)
    {
        connector.addBinding(fastdelegate::MakeDelegate(this, member).GetMemento());
    }
};

// Records every delivery as a line such as "modeChange 1 0".
class RecordingCallback : public vadedi::VESKCallbackObj
{
public:
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    uint32_t appliOpen(const char* name, const char* mode) override
    {
        record("appliOpen " + std::string(name) + " " + mode);
        return 5;
    }
    void appliInput(uint32_t stream, uint32_t, uint32_t*, char*) override { record("appliInput", stream); }
    void appliOutput(uint32_t stream, uint32_t, uint32_t*, const char*) override { record("appliOutput", stream); }
    uint32_t appliClose(uint32_t stream) override
    {
        record("appliClose", stream);
        return 0;
    }
    void doString(const char* text) override { record(std::string("doString ") + text); }
    void modeChange(uint32_t mode, uint32_t bpt) override { record("modeChange", mode, bpt); }
    void reset(uint32_t level) override { record("reset", level); }
    void cycleTick() override { record("cycleTick"); }
    void killInterface() override { record("killInterface"); }
    uint32_t bypass(uint32_t, const char* command, uint32_t, char*) override
    {
        record(std::string("bypass ") + command);
        return 0;
    }
    uint32_t lookupSymbol(uint32_t, const char* symbol, uint32_t, char*) override
    {
        record(std::string("lookupSymbol ") + symbol);
        return 0;
    }
    void refresh(uint32_t reason) override { record("refresh", reason); }

    // Registers with `target` for every kind of delivery.
    void registerWith(vadedi::VESK& target)
    {
        char enable[vadedi::VESK_CB_COUNT];
        std::memset(enable, 1, sizeof enable);
        ASSERT_EQ(target.VESKXfaceAddCallback(this, enable), vadedi::VESK_STATUS_OK);
    }

    std::vector<std::string> events;

private:
    void record(const std::string& text, uint32_t a, uint32_t b)
    {
        record(text + " " + std::to_string(a) + " " + std::to_string(b));
    }
    void record(const std::string& text, uint32_t a) { record(text + " " + std::to_string(a)); }
    void record(const std::string& text) { events.push_back(text); }
};

// A register record for `regNumber`, slice `offset128`, holding `low` and `high`.
inline vadedi::VESKReg_t registerRecord(uint32_t regNumber, uint64_t low = 0, uint64_t high = 0,
                                        uint16_t offset128 = 0)
{
    vadedi::VESKReg_t record{};
    record.regNumber = regNumber;
    record.offset128 = offset128;
    for (int i = 0; i < 8; ++i) {
        record.bytes[i] = static_cast<uint8_t>(low >> (8 * i));
        record.bytes[8 + i] = static_cast<uint8_t>(high >> (8 * i));
    }
    return record;
}

inline uint64_t lowWord(const vadedi::VESKReg_t& record)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= uint64_t(record.bytes[i]) << (8 * i);
    return value;
}

inline uint64_t highWord(const vadedi::VESKReg_t& record)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= uint64_t(record.bytes[8 + i]) << (8 * i);
    return value;
}

// A register description with every field empty but those given.
inline fab::VESKBase::RegInfo registerInfo(const char* name, const char* groups, uint32_t regId, uint32_t bitsWide,
                                           vadedi::VESKRegDisplay_t display = vadedi::VESK_REGTYPE_HEX)
{
    fab::VESKBase::RegInfo info{};
    info.name = name;
    info.groups = groups;
    info.regId = regId;
    info.bitsWide = bitsWide;
    info.display = display;
    info.description = "";
    info.parentRegId = -1;
    info.dwarfIndex = -1;
    return info;
}

}  // namespace debug_test
