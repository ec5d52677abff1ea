// A program on core 0 of the cluster from the processor-model library, on the test
// scheduler: RAM and the interrupt controller behind a bus decoder, the controller's
// CPU output on the core's interrupt input, and the program loaded and inspected
// through the core's debug target.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "Components/CheckpointTestSupport.h"
#include "Framework/Bus/Routing/PVBusDecoder.h"
#include "Framework/Bus/Slaves/PVBusSlaveHelper.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABControlProtocol.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Trace/ZIVOTrace.h"
#include "Framework/Debug/VESK.h"
#include "Framework/Runtime/CTModelLoader.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/Signal.h"
#include "Support/vantorctmodel/Program.h"
#include "support/TestScheduler.h"
#include "tests/Debug/DebugTargetTestSupport.h"

namespace {

constexpr uint64_t RamSize = 0x10000;
constexpr uint64_t GicBase = 0x2C000000;
constexpr uint64_t Millisecond = 1000000000;  // ticks of 1 ps

// Writes RAM, reads it back, branches on the result, waits for interrupt 37 (shared
// input 5) and exits with the acknowledged interrupt id.
const char* const TestProgram = R"(
        .org 0
        b start                 ; vector 0
        b fail                  ; vector 1, FIQ
        b irq                   ; vector 2, IRQ
start:  mov r1, #0x1000
        mov r2, #0x55
        st4 r2, [r1]
        ld4 r3, [r1]
        cmp r3, #0x55
        bne fail
        mov r4, #0x2C000000     ; the interrupt controller
        mov r5, #1
        st4 r5, [r4, #0x1000]   ; distributor on
        mov r5, #0x20
        st4 r5, [r4, #0x1104]   ; enable interrupt 37
        mov r5, #1
        st4 r5, [r4, #0x2000]   ; CPU interface on
        mov r7, #0
wait:   wfi
        cmp r7, #0
        beq wait
        mov r0, r6
        svc #0
done:   nop
fail:   mov r0, #99
        svc #0
irq:    ld4 r6, [r4, #0x200C]   ; acknowledge
        mov r5, #0x20
        st4 r5, [r4, #0x1184]   ; disable interrupt 37
        st4 r6, [r4, #0x2010]   ; end of interrupt
        mov r7, #1
        eret
)";

// The instructions the program executes: 16 to the wfi, the branch at the IRQ vector,
// six of the handler and four to the exit.
constexpr uint64_t ExecutedInstructions = 27;

// A range of the RAM that a test gives to the device; it keeps every byte at its own
// address and logs each beat as "w" or "r", its size and its address.
constexpr uint64_t DeviceBase = 0x8000;
constexpr uint64_t DeviceSize = 0x100;

struct RamDevice : pv::pvbusslave_t::device_if
{
    pv::Tx_Result read(uint32_t, pv::ReadTransaction tx) override
    {
        if (!logged("r", tx))
            return pv::Tx_Result::ABORT;
        std::memcpy(tx.payload->data, &bytes[tx.address - DeviceBase], tx.getAccessByteWidth());
        return pv::Tx_Result::OK;
    }
    pv::Tx_Result write(uint32_t, pv::WriteTransaction tx) override
    {
        if (!logged("w", tx))
            return pv::Tx_Result::ABORT;
        std::memcpy(&bytes[tx.address - DeviceBase], tx.payload->data, tx.getAccessByteWidth());
        return pv::Tx_Result::OK;
    }
    // A debugger's beats are logged as "dr" and "dw".
    pv::Tx_Result debugRead(uint32_t, pv::ReadTransaction tx) override { return read(0, debugged(tx)); }
    pv::Tx_Result debugWrite(uint32_t, pv::WriteTransaction tx) override { return write(0, debugged(tx)); }

    template <class Transaction>
    Transaction debugged(Transaction tx)
    {
        beats.push_back("d");
        return tx;
    }

    bool logged(const char* direction, const pv::Transaction& tx)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%s%u@%llx", direction, tx.getAccessByteWidth(),
                      static_cast<unsigned long long>(tx.address));
        if (!beats.empty() && beats.back() == "d")
            beats.back() += text;
        else
            beats.push_back(text);
        return tx.getBeatCount() == 1 && tx.getAccessByteWidth() <= widest && tx.address >= DeviceBase &&
               tx.address + tx.getAccessByteWidth() <= DeviceBase + DeviceSize;
    }

    unsigned widest = 8;  // the widest beat it takes
    uint8_t bytes[DeviceSize] = {};
    std::vector<std::string> beats;
};

void recordExitCode(void* user, const ZIVO::v1::EventClass* eventClass, const ZIVO::v1::EventRecord* record)
{
    int32_t code = 0;
    const uint64_t offset = eventClass->GetValueOffset(eventClass->GetValueIndex("EXITCODE"));
    std::memcpy(&code, reinterpret_cast<const uint8_t*>(record) + offset, 4);
    static_cast<std::vector<int32_t>*>(user)->push_back(code);
}

// WORD and PC of an undefined instruction.
void recordUndefined(void* user, const ZIVO::v1::EventClass* eventClass, const ZIVO::v1::EventRecord* record)
{
    uint64_t values[2] = {};
    for (int i = 0; i < 2; ++i)
        std::memcpy(&values[i], reinterpret_cast<const uint8_t*>(record) + eventClass->GetValueOffset(i), 8);
    static_cast<std::vector<std::pair<uint64_t, uint64_t>>*>(user)->emplace_back(values[0], values[1]);
}

// An event as "SOURCE FIELD=value ..." in field order, numbers in decimal (texts left out),
// kept under the source's name.
void recordFields(void* user, const ZIVO::v1::EventClass* eventClass, const ZIVO::v1::EventRecord* record)
{
    std::string text = eventClass->GetSource()->GetName();
    for (uint32_t i = 0; i < eventClass->GetNumValues(); ++i) {
        const ZIVO::v1::EventFieldType* field = eventClass->GetEventField(int32_t(i));
        if (field->GetType() == ZIVO::v1::EventFieldType::FT_STRING)
            continue;
        uint64_t value = 0;
        std::memcpy(&value, reinterpret_cast<const uint8_t*>(record) + eventClass->GetValueOffset(int32_t(i)),
                    std::min<unsigned>(field->GetSize(), sizeof value));
        text += std::string(" ") + field->GetName() + "=" + std::to_string(value);
    }
    static_cast<std::vector<std::string>*>(user)->push_back(text);
}

struct ClusterRig : ::testing::Test
{
    ClusterRig()
    {
        fab::ComponentFactory* clusterFactory = VANTORPellixA48x4CT_GetFactory();
        cluster.reset(clusterFactory->instantiate("soc:cluster0", scheduler.context(), fab::Params()));
        clusterFactory->dereference();
        fab::Params gicParams;
        gicParams.set("NUM_SPIS", std::string("32"));
        fab::ComponentFactory* gicFactory = GIC_287_GetFactory();
        gic.reset(gicFactory->instantiate("soc:gic", scheduler.context(), gicParams));
        gicFactory->dereference();

        pv::BusDecoderFactory* decoderFactory = PVBusDecoder_GetFactory();
        decoder.reset(decoderFactory->instantiate("soc:decoder", nullptr, fab::Params()));
        decoderFactory->dereference();
        EXPECT_TRUE(map >> decoder->findPort("pvbus_m_range"));
        EXPECT_TRUE(cluster->findPort("pvbus_m0") >> decoder->findPort("pvbus_s"));
        ram.init(nullptr, 0, "ram", RamSize, &device, nullptr, false);
        ram.getSlaveControl().setAccess(0, RamSize, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
        EXPECT_TRUE(*map.mapRange(0, RamSize - 1, 0, RamSize - 1) >> ram);
        EXPECT_TRUE(*map.mapRange(GicBase, GicBase + 0x7FFF, 0, 0x7FFF) >> gic->findPort("pvbus_s"));

        EXPECT_TRUE(gic->findPort("irqcpu", 0) >> cluster->findPort("irq", 0));
        EXPECT_TRUE(interruptSource >> gic->findPort("irqs", 5));
        for (unsigned core = 1; core < 4; ++core) {
            EXPECT_TRUE(heldInReset[core] >> cluster->findPort("reset", int(core)));
            heldInReset[core].setValue(fab::Signal::Set);
        }

        EXPECT_TRUE(control >> cluster->findPort("$control"));
        control.quit.addBinding(fab::memberBinding(this, &ClusterRig::quit));
        control.message.addBinding(fab::memberBinding(this, &ClusterRig::message));
        fab::VESKMap targets;
        control.populateVESKMap(targets, "soc.");
        for (unsigned core = 0; core < 4; ++core)
            EXPECT_TRUE(targets.count("soc.cluster0.cpu" + std::to_string(core)));
        core0 = static_cast<vadedi::VESK*>(targets.at("soc.cluster0.cpu0")->ObtainInterface("vadedi.VESK2", 0, nullptr));
        control.init();
    }

    ~ClusterRig() override
    {
        control.terminate();
        std::remove(programFile.c_str());
    }

    void quit() { ++quits; }
    void message(const std::string& text, int level) { messages.push_back(std::to_string(level) + " " + text); }

    // Assembles `source` into a program file and loads it through "LoadApp:".
    vadedi::VESKReturn_t load(const std::string& source)
    {
        vantorct::ProgramImage image;
        std::string error;
        EXPECT_TRUE(vantorct::assemble(source, image, error)) << error;
        programFile = ::testing::TempDir() + "core_run_" + std::to_string(::getpid()) + ".hctp";
        EXPECT_TRUE(vantorct::writeProgramFile(programFile, image, error)) << error;
        return bypass("LoadApp:" + programFile);
    }

    vadedi::VESKReturn_t bypass(const std::string& command)
    {
        char response[1024] = {};
        return core0->VESKXfaceBypass(uint32_t(command.size() + 1), command.c_str(), sizeof response, response);
    }

    // All fields of core 0's source `name` to `callback`.
    bool subscribe(const char* name, ZIVO::v1::EventCallback callback, void* user)
    {
        auto* trace = static_cast<ZIVO::v1::ComponentTraceInterface*>(
            core0->ObtainInterface("ComponentTraceInterface1", 2, nullptr));
        ZIVO::v1::TraceSource* source = trace ? trace->GetTraceSource(name) : nullptr;
        return source && source->CreateEventClass(~0u)->RegisterCallback(callback, user) == ZIVO::v1::STATUS_OK;
    }

    uint64_t instructionCount()
    {
        uint64_t count = 0;
        EXPECT_EQ(core0->VESKGetInstructionCount(count), vadedi::VESK_STATUS_OK);
        return count;
    }

    halvane_test::TestScheduler scheduler;
    std::unique_ptr<fab::ComponentBase> cluster, gic, decoder;
    pv::AddressMapControl map;
    RamDevice device;
    pv::pvbusslave_t ram;
    fab::Signal interruptSource;
    fab::Signal heldInReset[4];
    fab::FABControlProtocol control;
    vadedi::VESK* core0 = nullptr;
    unsigned quits = 0;
    std::vector<std::string> messages;
    std::string programFile;
};

TEST_F(ClusterRig, AProgramUsesRamTakesAnInterruptAndExitsWithItsCode)
{
    std::vector<int32_t> exitCodes;
    ASSERT_TRUE(subscribe("ArchMsg.Error.exit_code", recordExitCode, &exitCodes));

    ASSERT_EQ(load(TestProgram), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(core0->VESKGetPC(), 0u);

    // The core runs to its wfi and waits there.
    scheduler.runFor(Millisecond);
    const uint64_t beforeInterrupt = instructionCount();
    EXPECT_EQ(beforeInterrupt, 16u);
    EXPECT_EQ(core0->VESKGetPC(), 18u * 8);  // behind the wfi
    uint8_t stored[4] = {};
    uint32_t read = 0;
    ASSERT_EQ(core0->VESKMemRead(vadedi::VESKAddrComplete_t{0, {0, 0x1000}}, 4, 1, stored, &read, 0),
              vadedi::VESK_STATUS_OK);
    EXPECT_EQ(stored[0], 0x55);
    scheduler.runFor(Millisecond);
    EXPECT_EQ(instructionCount(), beforeInterrupt);
    EXPECT_TRUE(exitCodes.empty());

    interruptSource.setValue(fab::Signal::Set);
    scheduler.runFor(Millisecond);
    EXPECT_EQ(exitCodes, std::vector<int32_t>{37});
    EXPECT_EQ(quits, 1u);
    EXPECT_EQ(instructionCount(), ExecutedInstructions);
    EXPECT_EQ(core0->VESKGetPC(), 22u * 8);  // behind the svc, at "done"
}

// The bus serves a beat from the block of its width that holds its address: a load or
// store at an address that is not a multiple of its size goes out as the naturally aligned
// beats that cover its bytes, so that the program finds them where it put them.
TEST_F(ClusterRig, AnUnalignedLoadOrStoreGoesOutAsNaturallyAlignedBeats)
{
    ram.getSlaveControl().setAccess(DeviceBase, DeviceBase + DeviceSize, pv::ACCESSTYPE_READWRITE,
                                    pv::ACCESSMODE_DEVICE);
    std::vector<int32_t> exitCodes;
    ASSERT_TRUE(subscribe("ArchMsg.Error.exit_code", recordExitCode, &exitCodes));
    ASSERT_EQ(load(R"(
        .org 0
        mov r1, #0x8000
        mov r2, #0x1122334455667788
        st8 r2, [r1, #4]
        st4 r2, [r1, #0x12]
        st2 r2, [r1, #0x21]
        st8 r2, [r1, #0x33]
        ld8 r3, [r1, #4]
        cmp r3, r2
        bne fail
        ld8 r3, [r1, #0x33]
        cmp r3, r2
        bne fail
        ld4 r3, [r1, #0x12]
        mov r0, #0
        svc #0
fail:   mov r0, #99
        svc #0
)"),
              vadedi::VESK_STATUS_OK);
    scheduler.runFor(Millisecond);
    EXPECT_EQ(exitCodes, std::vector<int32_t>{0}) << "the loads found the stored bytes";
    EXPECT_EQ(device.beats,
              (std::vector<std::string>{"w4@8004", "w4@8008", "w2@8012", "w2@8014", "w1@8021", "w1@8022",
                                        "w1@8033", "w4@8034", "w2@8038", "w1@803a", "r4@8004", "r4@8008",
                                        "r1@8033", "r4@8034", "r2@8038", "r1@803a", "r2@8012", "r2@8014"}));
    const uint64_t value = 0x1122334455667788;
    for (uint64_t offset : {0x04, 0x33}) {
        uint64_t stored = 0;
        std::memcpy(&stored, &device.bytes[offset], 8);
        EXPECT_EQ(stored, value) << "st8 at " << std::hex << DeviceBase + offset;
    }
    EXPECT_EQ(device.bytes[0x3], 0) << "nothing below the first";
}

// A debugger's access of a unit of several bytes through the core goes out in the beats
// a program's load or store of it would use, so that a device register reads and writes
// as the program sees it.
TEST_F(ClusterRig, ADebuggerAccessGoesOutInTheBeatsOfTheProgramsAccesses)
{
    ram.getSlaveControl().setAccess(DeviceBase, DeviceBase + DeviceSize, pv::ACCESSTYPE_READWRITE,
                                    pv::ACCESSMODE_DEVICE);
    const auto at = [](uint64_t address) { return vadedi::VESKAddrComplete_t{0, {0, address}}; };
    const uint8_t word[4] = {1, 2, 3, 4}, doubleWord[8] = {5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t unaligned[4] = {}, wide[8] = {};
    uint32_t done = 0;
    ASSERT_EQ(core0->VESKMemWrite(at(DeviceBase + 4), 1, 4, word, &done, 0), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(core0->VESKMemWrite(at(DeviceBase + 8), 1, 8, doubleWord, &done, 0), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(core0->VESKMemRead(at(DeviceBase + 6), 1, 4, unaligned, &done, 0), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(core0->VESKMemRead(at(DeviceBase + 8), 1, 8, wide, &done, 0), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(device.beats,
              (std::vector<std::string>{"dw4@8004", "dw8@8008", "dr2@8006", "dr2@8008", "dr8@8008"}));
    EXPECT_EQ(std::vector<uint8_t>(std::begin(unaligned), std::end(unaligned)), (std::vector<uint8_t>{3, 4, 5, 6}));
    EXPECT_TRUE(std::equal(std::begin(doubleWord), std::end(doubleWord), std::begin(wide)));
}

// A debugger's write of many units, at an unaligned address and across pages, is what the
// program and the debugger then read, in units of each size; the program fetched and read
// the RAM before, so its direct windows on it are not stale after the write.
TEST_F(ClusterRig, ALargeDebugWriteIsReadBackByTheProgramAndTheDebugger)
{
    const auto at = [](uint64_t address) { return vadedi::VESKAddrComplete_t{0, {0, address}}; };
    constexpr uint64_t Start = 0x2FFD;    // three pages crossed, an unaligned end
    constexpr uint32_t Length = 0x2003;
    std::vector<uint8_t> pattern(Length);
    for (uint32_t i = 0; i < Length; ++i)
        pattern[i] = uint8_t(i * 7 + i / 256);
    // Reads the words the write will cover, so that the core holds windows on them.
    const char* const Before = R"(
        .org 0
        mov r1, #0x3000
        ld8 r3, [r1]
        ld8 r4, [r1, #0x1FF8]
        mov r0, #0
        svc #0
)";
    // The same words after the write, and the one that spans its first page boundary.
    const char* const After = R"(
        .org 0
        mov r1, #0x3000
        ld8 r3, [r1]
        ld8 r4, [r1, #0x1FF8]
        ld8 r5, [r1, #-4]
        mov r0, #0
        svc #0
)";
    ASSERT_EQ(load(Before), vadedi::VESK_STATUS_OK);
    scheduler.runFor(Millisecond);
    ASSERT_EQ(instructionCount(), 5u);

    uint32_t done = 0;
    ASSERT_EQ(core0->VESKMemWrite(at(Start), Length, 1, pattern.data(), &done, 0), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(done, Length);
    ASSERT_EQ(load(After), vadedi::VESK_STATUS_OK);
    scheduler.runFor(Millisecond);
    const auto word = [&pattern](uint64_t address) {
        uint64_t value = 0;
        std::memcpy(&value, &pattern[address - Start], 8);
        return value;
    };
    // The byte below the write was never written.
    const std::pair<uint32_t, uint64_t> loaded[] = {{3, word(0x3000)}, {4, word(0x4FF8)}, {5, word(Start) << 8}};
    for (const auto& [number, expected] : loaded) {
        vadedi::VESKReg_t reg{};
        reg.regNumber = number;
        uint32_t count = 0;
        ASSERT_EQ(core0->VESKRegRead(1, &reg, &count, 0), vadedi::VESK_STATUS_OK);
        uint64_t value = 0;
        std::memcpy(&value, reg.bytes, 8);
        EXPECT_EQ(value, expected) << "r" << number;
    }
    for (uint32_t unit : {1u, 4u, 8u}) {
        std::vector<uint8_t> back(Length / unit * unit);
        ASSERT_EQ(core0->VESKMemRead(at(Start), Length / unit, unit, back.data(), &done, 0), vadedi::VESK_STATUS_OK)
            << "units of " << unit;
        EXPECT_EQ(done, Length / unit);
        EXPECT_TRUE(std::equal(back.begin(), back.end(), pattern.begin())) << "units of " << unit;
    }
}

// A debugger's access of many units that runs from the RAM into the device or past the
// end of the RAM goes out there in the widest aligned beats, across units (the RAM of the
// rest of a page the device divides, its range ending at 0x8100, in bursts of them); from
// a beat the device refuses on, each unit goes in its own beats; at the first unit that
// fails the access stops with the units before it done. Every write, whole or stopped part-way, has the
// debugger's views refreshed.
TEST_F(ClusterRig, ALargeDebugAccessAcrossTheEndOfTheRamOrIntoADeviceStopsAtTheFirstFailingUnit)
{
    debug_test::RecordingCallback debugger;
    debugger.registerWith(*core0);
    ram.getSlaveControl().setAccess(DeviceBase, DeviceBase + DeviceSize, pv::ACCESSTYPE_READWRITE,
                                    pv::ACCESSMODE_DEVICE);
    const auto at = [](uint64_t address) { return vadedi::VESKAddrComplete_t{0, {0, address}}; };
    struct Case
    {
        uint64_t start;
        uint32_t units, unitSize;
        unsigned widest;  // the device's widest beat
        vadedi::VESKReturn_t status;
        uint32_t done;
        std::vector<std::string> beats;  // the device's, written then read
    };
    const Case cases[] = {
        // RAM, the whole device and RAM again.
        {DeviceBase - 4, 3, 4, 8, vadedi::VESK_STATUS_OK, 3, {"dw8@8000", "dr8@8000"}},
        {DeviceBase - 2, 2, 8, 8, vadedi::VESK_STATUS_OK, 2,
         {"dw4@8000", "dw2@8004", "dw2@8006", "dw4@8008", "dw2@800c", "dr4@8000", "dr2@8004", "dr2@8006", "dr4@8008",
          "dr2@800c"}},
        {DeviceBase + DeviceSize - 2, 3, 1, 8, vadedi::VESK_STATUS_OK, 3, {"dw2@80fe", "dr2@80fe"}},
        // The device's last bytes, the RAM of the rest of its page and of the next.
        {DeviceBase + DeviceSize - 3, 0x1000, 1, 8, vadedi::VESK_STATUS_OK, 0x1000,
         {"dw1@80fd", "dw2@80fe", "dr1@80fd", "dr2@80fe"}},
        // A device that takes no beat wider than 4 bytes.
        {DeviceBase, 4, 2, 4, vadedi::VESK_STATUS_OK, 4,
         {"dw8@8000", "dw2@8000", "dw2@8002", "dw2@8004", "dw2@8006", "dr8@8000", "dr2@8000", "dr2@8002", "dr2@8004",
          "dr2@8006"}},
        // Past the end of the RAM, nothing is mapped.
        {RamSize - 16, 32, 1, 8, vadedi::VESK_STATUS_GeneralError, 16, {}},
        {RamSize - 11, 3, 8, 8, vadedi::VESK_STATUS_GeneralError, 1, {}},
        {RamSize, 4, 2, 8, vadedi::VESK_STATUS_GeneralError, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.start << " " << c.units << "x" << c.unitSize);
        device.beats.clear();
        device.widest = c.widest;
        std::vector<uint8_t> bytes(c.units * c.unitSize), back(bytes.size(), 0xEE);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(0x40 + i);
        uint32_t written = 99, read = 99;
        EXPECT_EQ(core0->VESKMemWrite(at(c.start), c.units, c.unitSize, bytes.data(), &written, 0), c.status);
        EXPECT_EQ(core0->VESKMemRead(at(c.start), c.units, c.unitSize, back.data(), &read, 0), c.status);
        EXPECT_EQ(written, c.done);
        EXPECT_EQ(read, c.done);
        EXPECT_EQ(device.beats, c.beats);
        const size_t served = size_t(c.done) * c.unitSize;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + served, back.begin())) << "read back";
        EXPECT_EQ(debugger.events, std::vector<std::string>{"refresh 1"});
        debugger.events.clear();
    }
}

// The cluster's L2 reset holds every core whatever its own reset says: the host's CPU wait
// keeps it asserted until the secure enclave releases the host.
// Around the interrupt the core says that its wait ended, that the entry into the handler
// saved the status and is complete, which branches it took and where the handler returned
// to; each instruction's local time counts from the start of its quantum (10 ns per
// instruction at 100 MHz, in ticks of 1 ps), which SYNC marks; the data are little-endian.
TEST_F(ClusterRig, TheFlowOfTheProgramAndTheLocalTimeAreTraced)
{
    std::vector<std::string> flow, instructions;
    for (const char* name : {"WFI_END", "EXCEPTION", "SPSR", "EXCEPTION_END", "BRA_DIR", "EXCEPTION_RETURN", "SYNC"})
        ASSERT_TRUE(subscribe(name, recordFields, &flow)) << name;
    ASSERT_TRUE(subscribe("INST", recordFields, &instructions));
    ASSERT_EQ(load(TestProgram), vadedi::VESK_STATUS_OK);
    scheduler.runFor(Millisecond);
    interruptSource.setValue(fab::Signal::Set);
    scheduler.runFor(Millisecond);
    ASSERT_EQ(instructionCount(), ExecutedInstructions);

    flow.erase(std::remove(flow.begin(), flow.end(), "SYNC"), flow.end());
    EXPECT_EQ(flow, (std::vector<std::string>{
                        "BRA_DIR PC=0 TARGET_PC=24 TARGET_ISET=4 INST_COUNT=0",
                        "WFI_END",
                        "EXCEPTION PC=144 VECTOR=2",
                        "SPSR VALUE=1610612736 MODE=1",
                        "EXCEPTION_END",
                        "BRA_DIR PC=16 TARGET_PC=200 TARGET_ISET=4 INST_COUNT=16",
                        "EXCEPTION_RETURN PC=240 ISET=4 TARGET_PC=144 TARGET_ISET=4 INST_COUNT=22",
                    }));
    ASSERT_EQ(instructions.size(), ExecutedInstructions);
    const auto localTime = [&instructions](size_t index) {
        const std::string& text = instructions[index];
        return text.substr(text.find("LOCAL_TIME=") + 11);
    };
    EXPECT_EQ(localTime(0), "0");
    EXPECT_EQ(localTime(3), "30000");
    EXPECT_EQ(localTime(16), "0") << "the first instruction after the wait starts a quantum";
    EXPECT_EQ(localTime(17), "10000");

    auto* trace = static_cast<ZIVO::v1::ComponentTraceInterface*>(
        core0->ObtainInterface("ComponentTraceInterface1", 2, nullptr));
    std::vector<std::string> endian;
    ASSERT_EQ(trace->GetTraceSource("CORE_ENDIAN")->CreateEventClass(~0u)->DumpState(recordFields, &endian),
              ZIVO::v1::STATUS_OK);
    EXPECT_EQ(endian, std::vector<std::string>{"CORE_ENDIAN BE8=0"});
}

TEST_F(ClusterRig, TheClustersL2ResetHoldsItsCoresUntilReleased)
{
    fab::Signal l2reset;
    ASSERT_TRUE(l2reset >> cluster->findPort("l2reset"));
    ASSERT_EQ(load(TestProgram), vadedi::VESK_STATUS_OK);
    l2reset.setValue(fab::Signal::Set);
    scheduler.runFor(Millisecond);
    EXPECT_EQ(instructionCount(), 0u);
    l2reset.setValue(fab::Signal::Clear);
    scheduler.runFor(Millisecond);
    EXPECT_EQ(instructionCount(), 16u) << "from the start, to its wfi";
}

TEST_F(ClusterRig, ABreakpointStopsTheSimulationAndASingleStepRunsOneInstruction)
{
    ASSERT_EQ(load(TestProgram), vadedi::VESK_STATUS_OK);
    vadedi::VESKBptRequest_t request{};
    request.type = vadedi::VESK_BPT_PROGRAM;
    request.enabled = 1;
    request.address.location = {0, 6 * 8};  // the ld4
    uint32_t id = 0;
    ASSERT_EQ(core0->VESKBptSet(&request, &id), vadedi::VESK_STATUS_OK);

    EXPECT_FALSE(scheduler.runFor(Millisecond));
    EXPECT_EQ(core0->VESKGetPC(), 6u * 8);
    EXPECT_EQ(instructionCount(), 4u);

    ASSERT_EQ(core0->VESKExecSingleStep(1, 0, 0), vadedi::VESK_STATUS_OK);
    EXPECT_FALSE(scheduler.runFor(Millisecond));
    EXPECT_EQ(core0->VESKGetPC(), 7u * 8);
    EXPECT_EQ(instructionCount(), 5u);

    ASSERT_EQ(core0->VESKBptClear(id), vadedi::VESK_STATUS_OK);
    EXPECT_TRUE(scheduler.runFor(Millisecond));
    EXPECT_EQ(instructionCount(), 16u);
}

// Without a CPI plug-in a cycle is an instruction: a single step in cycles and the 64-bit
// step of "Plintor-Step64:" run that many instructions and stop the simulation there.
TEST_F(ClusterRig, StepsInCyclesRunThatManyInstructionsAndMalformedStep64CommandsAreRefused)
{
    ASSERT_EQ(load(".org 0\nspin: b spin\n"), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(core0->VESKExecSingleStep(3, 1, 0), vadedi::VESK_STATUS_OK);
    EXPECT_FALSE(scheduler.runFor(Millisecond));
    EXPECT_EQ(instructionCount(), 3u);
    ASSERT_EQ(bypass("Plintor-Step64:20000"), vadedi::VESK_STATUS_OK);
    EXPECT_FALSE(scheduler.runFor(Millisecond));
    EXPECT_EQ(instructionCount(), 20003u) << "across quanta of 10000";

    for (const char* command : {"Plintor-Step64:", "Plintor-Step64:0", "Plintor-Step64:12a", "Plintor-Step64:-1",
                                "Plintor-Step64: 5", "Plintor-Step64:0x10", "Plintor-Step64:18446744073709551616"})
        EXPECT_EQ(bypass(command), vadedi::VESK_STATUS_IllegalArgument) << command;
    EXPECT_EQ(bypass("Plintor-Step64:18446744073709551615"), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(bypass("Plintor-Step32:5"), vadedi::VESK_STATUS_UnknownCommand);
}

TEST_F(ClusterRig, RefusedProgramsAndFaultsAreReportedAndStopOnlyTheCore)
{
    const std::string missing = "LoadApp:" + ::testing::TempDir() + "no_such_program.hctp";
    EXPECT_EQ(bypass(missing), vadedi::VESK_STATUS_GeneralError);
    char text[1024] = {};
    uint32_t length = 0;
    core0->VESKXfaceGetError(sizeof text, &length, text);
    EXPECT_NE(std::string(text).find("no_such_program.hctp"), std::string::npos) << text;

    const std::string notAProgram = ::testing::TempDir() + "not_a_program_" + std::to_string(::getpid());
    std::ofstream(notAProgram) << "mov r0, #1\n";
    EXPECT_EQ(bypass("LoadApp:" + notAProgram), vadedi::VESK_STATUS_GeneralError);
    core0->VESKXfaceGetError(sizeof text, &length, text);
    EXPECT_NE(std::string(text).find("not a program file"), std::string::npos) << text;
    std::remove(notAProgram.c_str());

    // Outside RAM there is nothing to fetch: the core stops with a message.
    ASSERT_EQ(load(".org 0\n mov r1, #0x20000\n ld4 r2, [r1]\n bab fault\n svc #0\nfault: mov r0, #5\n b.al 0x40000\n"),
              vadedi::VESK_STATUS_OK);
    scheduler.runFor(Millisecond);
    EXPECT_EQ(instructionCount(), 5u);
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find("instruction fetch at 0x40000 failed"), std::string::npos) << messages.back();
    EXPECT_EQ(messages.back().substr(0, 2), "-1");
    EXPECT_EQ(quits, 0u);

    // A word whose bits 31..24 are not zero is no instruction, whatever its opcode.
    const uint64_t before = instructionCount();
    ASSERT_EQ(load(".org 0\n nop\n .dword 0x01000001\n"), vadedi::VESK_STATUS_OK);
    scheduler.runFor(Millisecond);
    EXPECT_EQ(instructionCount(), before + 1);
    EXPECT_NE(messages.back().find("undefined instruction 0x1000001 at 0x8"), std::string::npos) << messages.back();
}

TEST_F(ClusterRig, AnUndefinedWordIsTracedBeforeTheCoreStops)
{
    std::vector<std::pair<uint64_t, uint64_t>> undefined;
    ASSERT_TRUE(subscribe("ArchMsg.Warning.undefined_instruction", recordUndefined, &undefined));

    // The zeroed RAM after the nop holds no instruction.
    ASSERT_EQ(load(".org 0\n nop\n"), vadedi::VESK_STATUS_OK);
    scheduler.runFor(Millisecond);
    EXPECT_EQ(undefined, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 8}}));
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find("undefined instruction 0x0 at 0x8"), std::string::npos)
        << messages.back();
}

// A core saved at a breakpoint resumes there from its record, also after running on, and
// from a record without the time it reached; saved again as soon as it is restored, it
// saves the record it restored; a record of another model or release, or one
// that does not fit the core, is refused as a whole.
TEST_F(ClusterRig, ACheckpointResumesTheCoreWhereItWasSavedAndARecordThatDoesNotFitChangesNothing)
{
    auto* checkpoint = static_cast<cp::CheckpointInterface*>(core0->ObtainInterface("CheckpointInterface0", 0, nullptr));
    ASSERT_NE(checkpoint, nullptr);
    halvane_test::EventRecorder recorder;
    recorder.attach(*static_cast<ZIVO::v1::ComponentTraceInterface*>(
        core0->ObtainInterface("ComponentTraceInterface1", 2, nullptr)));
    const halvane_test::ScratchDirectory directory;
    const std::string record = directory.file("cpu0-root");

    ASSERT_EQ(load(TestProgram), vadedi::VESK_STATUS_OK);
    vadedi::VESKBptRequest_t request{};
    request.type = vadedi::VESK_BPT_PROGRAM;
    request.enabled = 1;
    request.address.location = {0, 6 * 8};  // the ld4
    uint32_t id = 0;
    ASSERT_EQ(core0->VESKBptSet(&request, &id), vadedi::VESK_STATUS_OK);
    EXPECT_FALSE(scheduler.runFor(Millisecond));
    ASSERT_EQ(core0->VESKGetPC(), 6u * 8);
    {
        zav::ZAVStreamInterface store(directory.path(), "cpu0");
        ASSERT_TRUE(checkpoint->saveState(&store));
    }
    const std::string saved = halvane_test::read_file(record);
    // On to the wfi: the breakpoint just reported is passed over once.
    EXPECT_TRUE(scheduler.runFor(Millisecond));
    ASSERT_EQ(instructionCount(), 16u);

    const struct
    {
        const char* from;
        const char* to;
        const char* message;
    } refused[] = {
        {"\"VANTOR_Pellix-A48\"", "\"VANTOR_Pellix-M6\"", "Checkpointing preconditions do not hold true"},
        {"[1, 0, 0]", "[1, 0, 1]", "Checkpointing preconditions do not hold true"},
        {"\"run_state\" : 0", "\"run_state\" : 7", "execution.run_state: 7 is no run state"},
        {"\"interrupts\" : [false, false, false]", "\"interrupts\" : [false, false]", "interrupts: 2 entries"},
        {"\"pc\" : 48", "\"pc\" : \"48\"", "Error: "},
        {"\"status\" : 0", "\"status\" : 512", "a status with bits other than"},
        {"\"r\" : [0, 4096", "\"r\" : [4096", "registers.r: 15 registers"},
    };
    for (const auto& change : refused) {
        halvane_test::write_file(record, saved);
        ASSERT_TRUE(halvane_test::edit_file(record, change.from, change.to)) << change.from;
        recorder.clear();
        zav::ZAVStreamInterface store(directory.path(), "cpu0");
        EXPECT_FALSE(checkpoint->restoreState(&store)) << change.to;
        EXPECT_EQ(core0->VESKGetPC(), 18u * 8) << change.to;
        EXPECT_EQ(instructionCount(), 16u) << change.to;
        const bool named = std::any_of(recorder.messages.begin(), recorder.messages.end(),
                                       [&change](const std::string& text) { return text.find(change.message) != std::string::npos; });
        EXPECT_TRUE(named) << change.to << ": " << ::testing::PrintToString(recorder.messages);
    }

    // Restored and saved again before it goes on, the core keeps what was restored, the
    // time it had reached ahead of the scheduler's among it, not the time it ran to since.
    halvane_test::write_file(record, saved);
    {
        zav::ZAVStreamInterface store(directory.path(), "cpu0");
        ASSERT_TRUE(checkpoint->restoreState(&store));
    }
    {
        zav::ZAVStreamInterface store(directory.path(), "cpu0");
        ASSERT_TRUE(checkpoint->saveState(&store));
    }
    EXPECT_EQ(halvane_test::read_file(record), saved);

    // As a record without the time the core reached, of a release before it kept one.
    const std::regex timeReached(",\\s*\"time_reached\" : [0-9]+");
    ASSERT_TRUE(std::regex_search(saved, timeReached)) << saved;
    halvane_test::write_file(record, std::regex_replace(saved, timeReached, ""));
    ASSERT_EQ(core0->VESKBptClear(id), vadedi::VESK_STATUS_OK);
    {
        zav::ZAVStreamInterface store(directory.path(), "cpu0");
        ASSERT_TRUE(checkpoint->restoreState(&store));
    }
    EXPECT_EQ(core0->VESKGetPC(), 6u * 8);
    EXPECT_EQ(instructionCount(), 4u);
    EXPECT_TRUE(scheduler.runFor(Millisecond));
    EXPECT_EQ(instructionCount(), 16u) << "on from the ld4 to the wfi again";
    EXPECT_EQ(core0->VESKGetPC(), 18u * 8);
}

// The interrupt controller's record brings back what software programmed: restored after
// a reset of the controller, the interrupt reaches the waiting core again. A record of
// another size changes nothing.
TEST_F(ClusterRig, TheInterruptControllersCheckpointBringsBackWhatSoftwareProgrammed)
{
    fab::FABControlProtocol gicControl;
    ASSERT_TRUE(gicControl >> gic->findPort("$control"));
    fab::VESKMap targets;
    gicControl.populateVESKMap(targets, "soc.");
    ASSERT_TRUE(targets.count("soc.gic"));
    auto* checkpoint =
        static_cast<cp::CheckpointInterface*>(targets.at("soc.gic")->ObtainInterface("CheckpointInterface0", 0, nullptr));
    ASSERT_NE(checkpoint, nullptr);
    fab::Signal gicReset;
    ASSERT_TRUE(gicReset >> gic->findPort("reset_signal"));
    const halvane_test::ScratchDirectory directory;
    auto restore = [&directory, checkpoint] {
        zav::ZAVStreamInterface store(directory.path(), "gic");
        return checkpoint->restoreState(&store);
    };

    std::vector<int32_t> exitCodes;
    ASSERT_TRUE(subscribe("ArchMsg.Error.exit_code", recordExitCode, &exitCodes));
    ASSERT_EQ(load(TestProgram), vadedi::VESK_STATUS_OK);
    scheduler.runFor(Millisecond);
    ASSERT_EQ(instructionCount(), 16u) << "at its wfi, the controller programmed";
    {
        zav::ZAVStreamInterface store(directory.path(), "gic");
        ASSERT_TRUE(checkpoint->saveState(&store));
    }
    gicReset.setValue(fab::Signal::Set);
    gicReset.setValue(fab::Signal::Clear);

    const std::string record = directory.file("gic-root");
    const std::string saved = halvane_test::read_file(record);
    ASSERT_TRUE(halvane_test::edit_file(record, "\"irqcpu\" : [false, false, false, false]",
                                        "\"irqcpu\" : [false, false, false]"));
    EXPECT_FALSE(restore());
    interruptSource.setValue(fab::Signal::Set);
    scheduler.runFor(Millisecond);
    EXPECT_TRUE(exitCodes.empty()) << "the controller is still reset";
    interruptSource.setValue(fab::Signal::Clear);

    halvane_test::write_file(record, saved);
    ASSERT_TRUE(restore());
    interruptSource.setValue(fab::Signal::Set);
    scheduler.runFor(Millisecond);
    EXPECT_EQ(exitCodes, std::vector<int32_t>{37});
}

}  // namespace
