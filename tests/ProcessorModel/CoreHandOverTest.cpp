// Work another thread hands over while core 0 of the processor-model library's cluster runs
// software on the SystemC kernel through the system's scheduler mapping: it is served amid
// the core's quantum, on the core's own thread, and the core goes on from what the work
// changed. A trace that joins in the same callback shows the core's next instruction, its
// instruction count and its time; the core runs one instruction per 10 ns from time 0, so
// whatever the change, the instruction after N executed ones runs at N * 10 ns.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Components/CheckpointTestSupport.h"
#include "Framework/Bus/Slaves/PVBusSlaveHelper.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABControlProtocol.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Trace/ZIVOTrace.h"
#include "Framework/Debug/VESK.h"
#include "Framework/Runtime/CTModelLoader.h"
#include "Framework/Runtime/zav_simcontrol_if.h"
#include "Framework/Scheduling/Signal.h"
#include "Support/vantorctmodel/Program.h"
#include "support/KernelScheduler.h"

namespace {

using halvane_test::KernelScheduler;

constexpr uint64_t RamSize = 0x10000;
constexpr uint64_t TicksPerInstruction = 10000;  // 100 MHz in ticks of 1 ps
constexpr uint64_t Millisecond = 1000000000;
constexpr uint64_t InstructionBytes = 8;
constexpr uint32_t R2 = 2;
constexpr uint32_t PcRegister = 16;
constexpr uint64_t WrittenR2 = uint64_t(1) << 40;
// Every other register the debug target writes, but the PC, and the value written.
constexpr uint32_t StatusRegister = 17, VbarRegister = 18, SavedPcRegister = 19, SavedStatusRegister = 20;
const std::vector<std::pair<uint32_t, uint64_t>> OtherRegisters = [] {
    std::vector<std::pair<uint32_t, uint64_t>> written;
    for (uint32_t r = 0; r < 16; ++r)
        if (r != R2)
            written.emplace_back(r, 0x1000 + r);
    written.emplace_back(StatusRegister, 0xA0000000);  // N and C
    written.emplace_back(VbarRegister, 0x4000);
    written.emplace_back(SavedPcRegister, 0x4800);
    written.emplace_back(SavedStatusRegister, 0x50000080);  // Z, V and I
    return written;
}();

// Two loops, each of an add and a branch: the program runs the first; a PC write moves it
// to the second.
const char* const Program = R"(
        .org 0
loop:   add r2, r2, #1
        b loop
other:  add r3, r3, #1
        b other
)";
constexpr uint64_t OtherLoop = 16;

// Loaded while the first runs: a third loop, entered where it starts.
const char* const LoadedProgram = R"(
        .org 0x200
entry:  add r5, r5, #1
        b entry
)";
constexpr uint64_t LoadedEntry = 0x200;

struct NoDevice : pv::pvbusslave_t::device_if
{
    pv::Tx_Result read(uint32_t, pv::ReadTransaction) override { return pv::Tx_Result::ABORT; }
    pv::Tx_Result write(uint32_t, pv::WriteTransaction) override { return pv::Tx_Result::ABORT; }
    pv::Tx_Result debugRead(uint32_t, pv::ReadTransaction) override { return pv::Tx_Result::ABORT; }
    pv::Tx_Result debugWrite(uint32_t, pv::WriteTransaction) override { return pv::Tx_Result::ABORT; }
};

uint64_t fieldOf(const ZIVO::v1::EventClass* eventClass, const ZIVO::v1::EventRecord* record, const char* name)
{
    const int32_t index = eventClass->GetValueIndex(name);
    uint64_t value = 0;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(record) + eventClass->GetValueOffset(index),
                std::min<unsigned>(eventClass->GetEventField(index)->GetSize(), sizeof value));
    return value;
}

// Work posted from the host thread; it waits until the simulation thread ran it.
class Posted : public fab::v1_scheduler::SchedulerCallback
{
public:
    const char* getName() const override { return "test.posted"; }
    void schedulerCallback() override
    {
        body();
        done = true;
    }
    // False when it did not run within a minute.
    bool run(fab::v1_scheduler::SchedulerInterfaceForComponents& scheduler, std::function<void()> work)
    {
        body = std::move(work);
        done = false;
        scheduler.addCallback(this);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return done;
    }

private:
    std::function<void()> body;
    std::atomic<bool> done{false};
};

class CoreHandOver : public testing::Test, public zav::zav_simcallback_if
{
protected:
    void SetUp() override
    {
        if (!KernelScheduler::kernelFresh())
            GTEST_SKIP() << halvane_test::OwnProcessSkip << ": the kernel ran in it";
        kernel.reset(new KernelScheduler);
        ASSERT_EQ(scheduler().getSimulatedTimeResolution(), 1e-12);
        fab::ComponentFactory* factory = VANTORPellixA48x4CT_GetFactory();
        cluster.reset(factory->instantiate("soc:cluster0", kernel->context(), fab::Params()));
        factory->dereference();
        ram.init(nullptr, 0, "ram", RamSize, &device, nullptr, false);
        ram.getSlaveControl().setAccess(0, RamSize, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
        ASSERT_TRUE(cluster->findPort("pvbus_m0") >> ram);
        for (unsigned core = 1; core < 4; ++core) {
            ASSERT_TRUE(heldInReset[core] >> cluster->findPort("reset", int(core)));
            heldInReset[core].setValue(fab::Signal::Set);
        }
        ASSERT_TRUE(control >> cluster->findPort("$control"));
        fab::VESKMap targets;
        control.populateVESKMap(targets, "soc.");
        core0 = static_cast<vadedi::VESK*>(targets.at("soc.cluster0.cpu0")->ObtainInterface("vadedi.VESK2", 0, nullptr));
        trace = static_cast<ZIVO::v1::ComponentTraceInterface*>(core0->ObtainInterface("ComponentTraceInterface1", 2, nullptr));
        checkpoint = static_cast<cp::CheckpointInterface*>(core0->ObtainInterface("CheckpointInterface0", 0, nullptr));
        ASSERT_TRUE(trace && checkpoint);
        control.init();
        loadedFile = programFile(LoadedProgram, "loaded");
        ASSERT_EQ(bypass("LoadApp:" + programFile(Program, "running")), vadedi::VESK_STATUS_OK);
        ASSERT_EQ(event("SYNC")->RegisterCallback(&CoreHandOver::onSync, this), ZIVO::v1::STATUS_OK);
        kernel->controller().add_callback(this);
    }
    void TearDown() override
    {
        if (!kernel)
            return;
        kernel->controller().remove_callback(this);
        control.terminate();
        for (const std::string& file : files)
            std::remove(file.c_str());
    }

    fab::v1_scheduler::SchedulerInterfaceForComponents& scheduler() { return kernel->scheduler(); }

    std::string programFile(const char* source, const char* name)
    {
        vantorct::ProgramImage image;
        std::string error;
        EXPECT_TRUE(vantorct::assemble(source, image, error)) << error;
        files.push_back(::testing::TempDir() + "core_hand_over_" + std::to_string(::getpid()) + "_" + name + ".hctp");
        EXPECT_TRUE(vantorct::writeProgramFile(files.back(), image, error)) << error;
        return files.back();
    }
    vadedi::VESKReturn_t bypass(const std::string& command)
    {
        char response[256] = {};
        return core0->VESKXfaceBypass(uint32_t(command.size() + 1), command.c_str(), sizeof response, response);
    }
    vadedi::VESKReturn_t writeRegister(uint32_t number, uint64_t value)
    {
        vadedi::VESKReg_t reg{};
        reg.regNumber = number;
        std::memcpy(reg.bytes, &value, sizeof value);
        uint32_t written = 0;
        const vadedi::VESKReturn_t status = core0->VESKRegWrite(1, &reg, &written, 1);
        return written == 1 ? status : vadedi::VESK_STATUS_GeneralError;
    }
    // The registers `written` names, in one call.
    vadedi::VESKReturn_t writeRegisters(const std::vector<std::pair<uint32_t, uint64_t>>& written)
    {
        std::vector<vadedi::VESKReg_t> regs(written.size());
        for (size_t i = 0; i < written.size(); ++i) {
            regs[i].regNumber = written[i].first;
            std::memcpy(regs[i].bytes, &written[i].second, sizeof written[i].second);
        }
        uint32_t done = 0;
        const vadedi::VESKReturn_t status = core0->VESKRegWrite(uint32_t(regs.size()), regs.data(), &done, 1);
        return done == regs.size() ? status : vadedi::VESK_STATUS_GeneralError;
    }
    uint64_t readRegister(uint32_t number)
    {
        vadedi::VESKReg_t reg{};
        reg.regNumber = number;
        uint32_t done = 0;
        EXPECT_EQ(core0->VESKRegRead(1, &reg, &done, 0), vadedi::VESK_STATUS_OK);
        uint64_t value = 0;
        std::memcpy(&value, reg.bytes, sizeof value);
        return value;
    }
    uint64_t instructionCount()
    {
        uint64_t count = 0;
        core0->VESKGetInstructionCount(count);
        return count;
    }
    ZIVO::v1::EventClass* event(const char* source)
    {
        ZIVO::v1::TraceSource* found = trace->GetTraceSource(source);
        EXPECT_NE(found, nullptr) << source;
        return found ? found->CreateEventClass(~0u) : nullptr;
    }

    // The trace, on the core's thread.
    static void onSync(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord*)
    {
        auto* self = static_cast<CoreHandOver*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->syncs;
        self->syncTime = self->kernel->now();
    }
    static void onInstruction(void* user, const ZIVO::v1::EventClass* eventClass, const ZIVO::v1::EventRecord* record)
    {
        auto* self = static_cast<CoreHandOver*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (self->next.seen)
            return;
        self->next.seen = true;
        self->next.pc = fieldOf(eventClass, record, "PC");
        self->next.count = fieldOf(eventClass, record, "INST_COUNT");
        self->next.time = self->syncTime + fieldOf(eventClass, record, "LOCAL_TIME");
        self->next.syncs = self->syncs - self->syncsAtJoin;
    }
    static void onRegister(void* user, const ZIVO::v1::EventClass* eventClass, const ZIVO::v1::EventRecord* record)
    {
        auto* self = static_cast<CoreHandOver*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (self->firstR2 == 0 && fieldOf(eventClass, record, "PHYS_ID") == R2)
            self->firstR2 = fieldOf(eventClass, record, "VALUE");
    }

    // A stop the work asked for: where and when it came; the run goes on.
    void notify_running() override {}
    void notify_idle() override {}
    void notify_stopped() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = {true, core0->VESKGetPC(), instructionCount(), kernel->now(), 0};
        if (breakpoint) {
            core0->VESKBptClear(breakpoint);
            breakpoint = 0;
        }
    }
    void notify_debuggable() override { kernel->controller().run(); }

    std::unique_ptr<KernelScheduler> kernel;
    std::unique_ptr<fab::ComponentBase> cluster;
    NoDevice device;
    pv::pvbusslave_t ram;
    fab::Signal heldInReset[4];
    fab::FABControlProtocol control;
    vadedi::VESK* core0 = nullptr;
    ZIVO::v1::ComponentTraceInterface* trace = nullptr;
    cp::CheckpointInterface* checkpoint = nullptr;
    std::vector<std::string> files;
    std::string loadedFile;

    std::mutex mutex;
    uint64_t syncs = 0;
    uint64_t syncTime = 0;
    uint64_t syncsAtJoin = 0;
    struct Instruction
    {
        bool seen;
        uint64_t pc, count, time, syncs;
    } next{}, stop{};
    uint64_t firstR2 = 0;
    uint32_t breakpoint = 0;
};

// Each row's work is served amid the core's quantum (tried again when it came between two
// quanta). A save changes nothing; registers, a breakpoint and the program change the
// state the quantum goes on from, at the next instruction's time (its only SYNC the joining
// trace's); a restore, a reset and a step end the quantum there, and the next begins at
// that time (a SYNC more). A breakpoint and a step stop the run where they must, at that
// instruction's time.
TEST_F(CoreHandOver, EachChangeServedAmidAQuantumTakesEffectAtTheCoresNextInstructionAndItsTime)
{
    const halvane_test::ScratchDirectory directory;
    uint64_t savedPc = 0, savedCount = 0;
    // What the work saw when it was served: the PC and the count of the next instruction.
    uint64_t servedPc = 0, servedCount = 0;
    struct Row
    {
        const char* name;
        std::function<void()> change;
        std::function<uint64_t()> nextPc;
        std::function<uint64_t()> nextCount;
        bool endsQuantum;
        // Instructions after the served point to a stop, and its PC; none without.
        bool stops;
        uint64_t stopAfter;
        std::function<uint64_t()> stopPc;
    };
    const auto atServed = [&] { return servedPc; };
    const auto countServed = [&] { return servedCount; };
    const auto otherInstruction = [&] { return servedPc == 0 ? InstructionBytes : 0; };
    const Row rows[] = {
        {"a save",
         [&] {
             zav::ZAVStreamInterface store(directory.path(), "cpu0");
             EXPECT_TRUE(checkpoint->saveState(&store));
             savedPc = servedPc;
             savedCount = servedCount;
         },
         atServed, countServed, false, false, 0, nullptr},
        {"a register write",
         [&] {
             EXPECT_EQ(writeRegister(R2, WrittenR2), vadedi::VESK_STATUS_OK);
             EXPECT_EQ(writeRegisters(OtherRegisters), vadedi::VESK_STATUS_OK);
         },
         atServed, countServed, false, false, 0, nullptr},
        {"a breakpoint at the loop's other instruction",
         [&] {
             vadedi::VESKBptRequest_t request{};
             request.type = vadedi::VESK_BPT_PROGRAM;
             request.enabled = 1;
             request.address.location = {0, otherInstruction()};
             std::lock_guard<std::mutex> lock(mutex);
             EXPECT_EQ(core0->VESKBptSet(&request, &breakpoint), vadedi::VESK_STATUS_OK);
         },
         atServed, countServed, false, true, 1, otherInstruction},
        {"a PC write", [&] { EXPECT_EQ(writeRegister(PcRegister, OtherLoop), vadedi::VESK_STATUS_OK); },
         [] { return OtherLoop; }, countServed, false, false, 0, nullptr},
        {"a program load", [&] { EXPECT_EQ(bypass("LoadApp:" + loadedFile), vadedi::VESK_STATUS_OK); },
         [] { return LoadedEntry; }, countServed, false, false, 0, nullptr},
        {"a step of three instructions", [&] { EXPECT_EQ(core0->VESKExecSingleStep(3, 0, 0), vadedi::VESK_STATUS_OK); },
         atServed, countServed, true, true, 3,
         [&] { return servedPc == LoadedEntry ? LoadedEntry + InstructionBytes : LoadedEntry; }},
        {"a reset", [&] { control.reset(0); }, [] { return uint64_t(0); }, countServed, true, false, 0, nullptr},
        {"a restore",
         [&] {
             zav::ZAVStreamInterface store(directory.path(), "cpu0");
             EXPECT_TRUE(checkpoint->restoreState(&store));
         },
         [&] { return savedPc; }, [&] { return savedCount; }, true, false, 0, nullptr},
    };

    std::vector<std::string> seen, expected;
    const auto describe = [](const char* name, uint64_t pc, uint64_t count, uint64_t syncs, uint64_t time) {
        return std::string(name) + ": next PC " + std::to_string(pc) + ", count " + std::to_string(count) + " at " +
               std::to_string(time) + " ps after " + std::to_string(syncs) + " SYNC";
    };
    const auto stopText = [](const char* name, uint64_t pc, uint64_t count, uint64_t time) {
        return std::string(name) + ": stopped at PC " + std::to_string(pc) + ", count " + std::to_string(count) +
               " at " + std::to_string(time) + " ps";
    };
    const auto syncsNow = [this] {
        std::lock_guard<std::mutex> lock(mutex);
        return syncs;
    };
    ZIVO::v1::EventClass* instructions = event("INST");
    ZIVO::v1::EventClass* registers = event("CORE_REGS");
    Posted posted;
    const auto runRows = [&] {
        // The time the served work found: the instructions so far, at 10 ns each (the
        // restore puts back an earlier count, not the time).
        uint64_t timeOffset = 0;
        for (const Row& row : rows) {
            bool amid = false;
            for (int attempt = 0; attempt < 1000 && !amid; ++attempt) {
                const bool ran = posted.run(scheduler(), [&] {
                    fab::v1_scheduler::SchedulerThread* thread = scheduler().currentThread();
                    amid = thread && thread->getRunnable() &&
                           std::string(thread->getRunnable()->getName()) == "soc.cluster0.cpu0";
                    if (!amid)
                        return;
                    servedPc = core0->VESKGetPC();
                    servedCount = instructionCount();
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        next = {};
                        stop = {};
                        firstR2 = 0;
                        syncsAtJoin = syncs;
                    }
                    row.change();
                    instructions->RegisterCallback(&CoreHandOver::onInstruction, this);
                    registers->RegisterCallback(&CoreHandOver::onRegister, this);
                });
                if (!ran) {
                    ADD_FAILURE() << row.name << ": not served within a minute";
                    return;
                }
            }
            if (!amid) {
                ADD_FAILURE() << row.name << ": never served amid the core's quantum";
                return;
            }
            const uint64_t servedTime = (servedCount + timeOffset) * TicksPerInstruction;
            expected.push_back(describe(row.name, row.nextPc(), row.nextCount(), row.endsQuantum ? 2 : 1, servedTime));
            if (row.stops)
                expected.push_back(stopText(row.name, row.stopPc(), servedCount + row.stopAfter,
                                            servedTime + row.stopAfter * TicksPerInstruction));
            // A register write's row also waits for the first R2 the trace sees: the next
            // instruction may be the loop's branch, and a trace that left before the add
            // would see none.
            const bool writesR2 = std::string(row.name) == "a register write";
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (;;) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (next.seen && (!row.stops || stop.seen) && (!writesR2 || firstR2 != 0))
                        break;
                }
                if (std::chrono::steady_clock::now() > deadline)
                    break;
                std::this_thread::yield();
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                seen.push_back(describe(row.name, next.pc, next.count, next.syncs, next.time));
                if (stop.seen)
                    seen.push_back(stopText(row.name, stop.pc, stop.count, stop.time));
            }
            if (row.nextCount() != servedCount)
                timeOffset += servedCount - row.nextCount();
            // The trace leaves, and the next quantum but one runs untraced.
            posted.run(scheduler(), [&] {
                instructions->UnregisterCallback(&CoreHandOver::onInstruction, this);
                registers->UnregisterCallback(&CoreHandOver::onRegister, this);
            });
            const uint64_t left = syncsNow();
            while (syncsNow() < left + 2)
                std::this_thread::yield();
            if (writesR2) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    EXPECT_EQ(firstR2, WrittenR2 + 1) << "the quantum goes on from the written register";
                }
                // Two quanta later, each written register holds what was written.
                std::vector<std::pair<uint32_t, uint64_t>> held;
                posted.run(scheduler(), [&] {
                    for (const auto& [number, value] : OtherRegisters)
                        held.emplace_back(number, readRegister(number));
                });
                EXPECT_EQ(held, OtherRegisters);
            }
        }
    };
    std::atomic<bool> finished{false};
    std::thread host([&] {
        runRows();
        finished = true;
    });
    while (!finished)
        kernel->runFor(Millisecond);
    host.join();
    EXPECT_EQ(seen, expected);
}

}  // namespace
