// The accelerator component on the SystemC kernel: its published target, debug registers
// and trace sources; the register window's access rules and events; the master port's
// beats; the data path's transfers, interrupts and idle line; and the messages of the
// engines. Every test case needs a kernel, so a process, of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "Components/Vaultrix520/Vaultrix520Core.h"
#include "CryptoTop.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/SecretParameters.h"

namespace {

using namespace crypto_test;

// A macro and not a function, because GTEST_SKIP returns from the function it is written in. It
// has to stand in the test body itself, before a CryptoTop is built.
#define NEEDS_KERNEL()                                                                                     \
    if (!CryptoTop::usable())                                                                              \
    GTEST_SKIP() << halvane_test::OwnProcessSkip << ": the kernel ran in it"

// Collects the registers that the debug target publishes and stores their group's name in `group`.
// If there is no group to show, the result is empty and `group` keeps its value, which is what the
// test of the disabled device looks for. With several groups, the last one wins.
std::vector<vadedi::VESKRegInfo_t> debugRegisters(Vaultrix520& accelerator, std::string& group)
{
    vadedi::VESKRegGroup_t groups[4];
    uint32_t count = 0;
    accelerator.debugTarget().VESKRegGetGroups(0, 4, &count, groups);
    std::vector<vadedi::VESKRegInfo_t> registers;
    for (uint32_t g = 0; g < count; ++g) {
        // This group is skipped so that it neither replaces the accelerator's own registers in the
        // result nor overwrites the group name.
        if (std::string(groups[g].name) == "ExtendedTargetFeatureRegisterGroup")
            continue;
        group = groups[g].name;
        // The vector needs its full size before the call, which writes straight into its storage.
        // Afterwards it is cut to the number really delivered, so that no blank entries are
        // counted as registers.
        registers.resize(groups[g].numRegsInGroup);
        uint32_t got = 0;
        accelerator.debugTarget().VESKRegGetMap(groups[g].groupID, 0, groups[g].numRegsInGroup, &got,
                                                registers.data());
        registers.resize(got);
    }
    return registers;
}

// A container that publishes the accelerator's targets under `path`.
class Container : public fab::BasicComponentFactory
{
public:
    Container(fab::ComponentFactory* child, const std::string& path) { publishComponent(child, path, true); }
    // Does nothing, because the containers in these tests live on the stack and are not freed
    // through a reference count.
    void dereference() override {}
    // Returns null because the tests just ask a container for its parameter names and do not build
    // a component from it.
    fab::ComponentBase* instantiate(const std::string&, fab::SimulationContext*, const fab::Params&) override
    {
        return nullptr;
    }
};

TEST(Vaultrix520Component, TheKeyParameterIsSecretUnderEveryPathItIsPublishedAt)
{
    fab::ComponentFactory* factory = Vaultrix520_GetFactory();
    EXPECT_EQ(fab::secretParameterNames(*factory), std::set<std::string>{"KRTL_VAL"});
    // Each container puts its own path in front of the names below it, so the second one turns
    // vaultrix.KRTL_VAL into se.vaultrix.KRTL_VAL. The parameter has to remain marked as secret at
    // both depths, since a name missing from this set would not be treated as secret there.
    Container enclave(factory, "vaultrix");
    EXPECT_EQ(fab::secretParameterNames(enclave), std::set<std::string>{"vaultrix.KRTL_VAL"});
    Container top(&enclave, "se");
    EXPECT_EQ(fab::secretParameterNames(top), std::set<std::string>{"se.vaultrix.KRTL_VAL"});
    factory->dereference();
}

TEST(Vaultrix520Component, PublishesItsTargetRegistersAndSources)
{
    NEEDS_KERNEL();
    fab::ComponentFactory* factory = Vaultrix520_GetFactory();
    const fab::TargetInfo* info = factory->getTargetInfo(0u);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->targetInfo->targetName, "Vaultrix520");
    EXPECT_STREQ(info->targetInfo->description, "Vaultrix520 Model");
    // The order counts: the parameters are compared index by index, and index 16 used below is the
    // last name, OTP_ADDR_WIDTH_DEF.
    const std::vector<std::string> names = {
        "DEFAULT_DCU_VAL_LCS_CM", "DEFAULT_DCU_VAL_LCS_DM", "DEFAULT_DCU_VAL_LCS_RMA", "DEFAULT_DCU_VAL_LCS_SECURE",
        "DCU_PERMANENT_DISABLE_MASK_VAL_LCS_CM", "DCU_PERMANENT_DISABLE_MASK_VAL_LCS_DM",
        "DCU_PERMANENT_DISABLE_MASK_VAL_LCS_RMA", "DCU_PERMANENT_DISABLE_MASK_VAL_LCS_SECURE", "DCU_BITS_IN_SDE_SYNC",
        "DISABLE_DEVICE", "RNG_SEED", "OTP_READ_MODIFY_WRITE", "KRTL_VAL", "ICV_DCU_RESTRICTION_MASK",
        "REMOVE_GHASH_ENGINE", "USER_OTP_FILTERING_DISABLE", "OTP_ADDR_WIDTH_DEF"};
    // An assertion that ends the test, since the loop below indexes parameterInfo up to the number
    // of names.
    ASSERT_EQ(info->parameterCount, names.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(info->parameterInfo[i].name, names[i]) << i;
    EXPECT_EQ(info->parameterInfo[16].minValue, 6);
    EXPECT_EQ(info->parameterInfo[16].maxValue, 11);
    EXPECT_EQ(info->parameterInfo[16].defaultValue, 6);
    factory->dereference();

    CryptoTop top;
    std::string group;
    const std::vector<vadedi::VESKRegInfo_t> registers = debugRegisters(*top.accelerator, group);
    EXPECT_EQ(group, "Default");
    // Ends the test on a mismatch, so that the first element is not read from an empty list. The
    // number changes with each register added to or taken from the debug view.
    ASSERT_EQ(registers.size(), 271u);
    EXPECT_STREQ(registers[0].name, "PKA_MEMORY_MAP0");
    std::vector<std::string> withSideEffects;
    for (const vadedi::VESKRegInfo_t& info : registers)
        if (info.hasSideEffects)
            withSideEffects.push_back(info.name);
    // Listed in register order. Marking a further register as having side effects, or dropping the
    // mark from one of these, has to be matched here.
    EXPECT_EQ(withSideEffects, (std::vector<std::string>{"PKA_PKA_SRAM_RDATA", "RNG_EHR_DATA_5", "DOUT_DOUT_BUFFER",
                                                         "NVM_AIB_FUSE_PROG_COMPLETED"}));

    // The interface is asked for by name and then cast; if either step fails the pointer is null,
    // and the assertion stops the test before it is used.
    auto* trace = dynamic_cast<ZIVO::v1::ComponentTraceInterface*>(
        top.accelerator->debugTarget().ObtainInterface(fab::ComponentTrace::FAB_IFNAME(), 0, nullptr));
    ASSERT_NE(trace, nullptr);
    const char* sources[] = {"RegisterRead",          "RegisterWrite",          "RunLog",
                             "TraceInterfacePVBUS_S", "TraceInterfacePVBUS_CODE", "TraceInterfacePVBUS_M",
                             "TraceInterfacePVBUS_NVM", "TraceInterfaceIRQ",    "TraceInterfaceIS_IDLE",
                             "TraceInterfaceCORE_CLK", "TraceInterfaceSYS_RST_N", "TraceInterfacePO_RESET_N",
                             "TraceInterfaceDCU_EN",  "TraceInterfaceLCS"};
    for (const char* name : sources)
        EXPECT_NE(trace->GetTraceSource(name), nullptr) << name;
    // Both the number of fields and the format text are visible to trace consumers. Other tests
    // here also read the fields of RegisterWrite by index, so reordering them breaks those as
    // well.
    EXPECT_EQ(trace->GetTraceSource("RegisterWrite")->GetNumFields(), 7u);
    EXPECT_STREQ(trace->GetTraceSource("RunLog")->GetDescription(), "Run Log. %{TYPE:(Error|Warning)} : %{MSG}");

    // The first call to events for a source starts its recording, so it has to come before the run
    // even when the result is not used yet. The check on TraceInterfacePVBUS_S below shows the
    // other case: it is first asked for after the run and has no events, although the run did
    // access registers.
    top.events("TraceInterfaceCORE_CLK");
    top.run([&] {
        top.write(reg::Imr, 0);
        top.write(reg::DinCount, 0);
        top.read(reg::Irr);
    });
    EXPECT_TRUE(top.events("TraceInterfaceCORE_CLK").events.empty());
    EXPECT_EQ(top.events("TraceInterfacePVBUS_S").events.size(), 0u) << "recorded only from now on";
}

TEST(Vaultrix520Component, ADisabledDeviceAnswersOkAndShowsNothing)
{
    NEEDS_KERNEL();
    fab::Params params;
    // Parameters are fixed when the top is built, so this has to be set before the constructor
    // call.
    params.set("DISABLE_DEVICE", "true");
    CryptoTop top(params);
    vadedi::VESKTargetFeatures_t features;
    top.accelerator->debugTarget().VESKXfaceGetFeatures(&features);
    EXPECT_STREQ(features.targetName, "Vaultrix520_IS_DISABLE");
    std::string group;
    // An empty list means that the debugger sees no register group beyond the extended features
    // one.
    EXPECT_TRUE(debugRegisters(*top.accelerator, group).empty());
    auto* trace = dynamic_cast<ZIVO::v1::ComponentTraceInterface*>(
        top.accelerator->debugTarget().ObtainInterface(fab::ComponentTrace::FAB_IFNAME(), 0, nullptr));
    // The trace interface itself can still be obtained from a disabled device; it just has no
    // register source.
    EXPECT_EQ(trace->GetTraceSource("RegisterRead"), nullptr);
    top.run([&] {
        uint64_t value = 0;
        // The access is answered with OK and the value is not filled in, so software that reads a
        // disabled device gets no bus error. The 0 is the one this test put there, whereas an
        // enabled device returns 0x10E00000 from this register.
        EXPECT_EQ(top.access(true, reg::HostRgfSignature, value, 4), pv::Tx_Result::OK);
        EXPECT_EQ(value, 0u) << "the master's zeroed buffer stays as it was";
    });
}

TEST(Vaultrix520Component, OnlyAlignedWordAccessesReachTheRegisters)
{
    NEEDS_KERNEL();
    CryptoTop top;
    top.events("TraceInterfacePVBUS_S");
    top.events("RegisterRead");
    top.run([&] {
        struct Case
        {
            // Three cases have a wrong width at an aligned offset, and one has the right width at
            // an offset that is not a multiple of 4. Each is tried as a read and as a write.
            uint64_t offset;
            uint32_t bytes;
        };
        for (const Case& c : {Case{reg::HostRgfSignature, 1}, Case{reg::HostRgfSignature, 2},
                              Case{reg::HostRgfSignature + 2, 4}, Case{reg::HostRgfSignature, 8}}) {
            uint64_t value = 0;
            EXPECT_EQ(top.access(true, c.offset, value, c.bytes), pv::Tx_Result::ABORT) << c.offset << "/" << c.bytes;
            EXPECT_EQ(top.access(false, c.offset, value, c.bytes), pv::Tx_Result::ABORT);
        }
        EXPECT_EQ(top.read(reg::HostRgfSignature), 0x10E00000u);
        uint64_t value = 0;
        // An aligned word access to an offset without a register is still answered with OK. It
        // appears on the bus trace below, but causes no RegisterRead event.
        EXPECT_EQ(top.access(true, 0x3FF0, value, 4), pv::Tx_Result::OK) << "no register there";
    });
    // The two events are the accepted reads. The eight aborted accesses left none, so they were
    // refused before the point where the window traces.
    ASSERT_EQ(top.events("TraceInterfacePVBUS_S").events.size(), 2u);
    // The values are the success flag, 1 for a read or 0 for a write, the offset, and the number
    // of bytes.
    EXPECT_EQ(top.events("TraceInterfacePVBUS_S").events[0].values, (std::vector<uint64_t>{1, 1, 0xA24, 4}));
    ASSERT_EQ(top.events("RegisterRead").events.size(), 1u);
    const slave_test::Event& read = top.events("RegisterRead").events[0];
    EXPECT_EQ(read.values[0], 1u);
    EXPECT_EQ(read.values[2], 0u) << "NSECURE is false for a secure access";
    EXPECT_EQ(read.values[4], 0x10E00000u);
    EXPECT_EQ(textOf(read, 0).rfind("HOST_RGF_SIGNATURE:[ ", 0), 0u);
}

TEST(Vaultrix520Component, RegisterFlagsRefuseNonSecureAndUnprivilegedAccessesAndOnlyReadsAbort)
{
    NEEDS_KERNEL();
    CryptoTop top;
    top.events("RegisterWrite");
    top.events("RegisterRead");
    top.run([&] {
        // Stored with the rights the test top starts with, so that there is a known value for the
        // refused accesses to leave alone.
        top.write(reg::AesRemaining, 7);
        // Each pair is secure, then privileged. Just one of the two is missing at a time, so each
        // rule is shown to refuse an access by itself.
        for (const auto& access : {std::pair<bool, bool>{false, true}, {true, false}}) {
            top.setAccess(access.first, access.second);
            // Differs from the stored 7, so that a write that got through would be noticed by the
            // last read.
            uint64_t value = 99;
            // A refused write is dropped without an error on the bus, while a refused read aborts.
            // Software therefore learns that its write had no effect only by reading back or from
            // the trace.
            EXPECT_EQ(top.access(false, reg::AesRemaining, value, 4), pv::Tx_Result::OK);
            EXPECT_EQ(top.access(true, reg::AesRemaining, value, 4), pv::Tx_Result::ABORT)
                << "the bus filter of the reset value 0x55 refuses the read itself";
        }
        top.setAccess(true, true);
        EXPECT_EQ(top.read(reg::AesRemaining), 7u);
    });
    const auto& writes = top.events("RegisterWrite").events;
    // The accepted write comes first and the two refused ones follow, so indexes 1 and 2 are the
    // refusals. Unlike a misaligned access, a refused one is traced, with 0 in its success field.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1].values[0], 0u);
    EXPECT_EQ(writes[1].values[2], 1u) << "NSECURE is true for a non-secure access";
    EXPECT_EQ(writes[1].values[5], 7u) << "UPDATED holds the unchanged value";
    EXPECT_EQ(writes[2].values[2], 0u);
    EXPECT_EQ(writes[2].values[3], 0u);
    const auto& reads = top.events("RegisterRead").events;
    // The two aborted reads come first, and the successful one that finds 7 is at index 2.
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].values[0], 0u);
    EXPECT_EQ(reads[2].values[0], 1u);
}

TEST(Vaultrix520Component, SecretRegistersStayOutOfEvents)
{
    NEEDS_KERNEL();
    CryptoTop top;
    top.events("RegisterWrite");
    // A non-zero key word, so that the zeros expected in the event cannot be the value that was
    // written.
    top.run([&] { top.write(reg::AesKey0, 0x2B7E1516); });
    const auto& writes = top.events("RegisterWrite").events;
    ASSERT_EQ(writes.size(), 1u);
    // Both the written value and the updated value are replaced by 0, and the text by a fixed
    // word. Hiding just one of them would still put the key into the trace.
    EXPECT_EQ(writes[0].values[4], 0u);
    EXPECT_EQ(writes[0].values[5], 0u);
    EXPECT_EQ(textOf(writes[0], 0), "AES_AES_KEY_0_0:[ hidden ]");
}

TEST(Vaultrix520Component, MasterTransfersUseTheWidestAlignedBeats)
{
    NEEDS_KERNEL();
    // Built with true so that the callbacks of top.device answer the master port's beats and can
    // see the width of each one.
    CryptoTop top(fab::Params(), true);
    std::vector<uint32_t> widths;
    unsigned beats = 0;
    // Beats are counted from 1, so 0 means that none fails.
    unsigned failingBeat = 0;
    top.device.onRead = [&](pv::ReadTransaction& tx) {
        widths.push_back(tx.getAccessByteWidth());
        // All ones, so that the zeros found in the output after the failure must come from the
        // accelerator and not from the device.
        tx.setReturnData<uint64_t>(0xFFFFFFFFFFFFFFFFull);
        // The counter is raised before the comparison: with failingBeat at 3, the third read since
        // the counter was cleared is the one that aborts.
        top.device.answer = ++beats == failingBeat ? pv::Tx_Result::ABORT : pv::Tx_Result::OK;
    };
    // The answer is shared by reads and writes. Without this reset, the ABORT left by a failed
    // last read beat would make the following write fail too.
    top.device.onWrite = [&](pv::WriteTransaction&) { top.device.answer = pv::Tx_Result::OK; };
    top.events("TraceInterfacePVBUS_M");
    struct Case
    {
        uint32_t address;
        uint32_t length;
        // The expected read beats. Each is the widest of 8, 4, 2 and 1 bytes that both the address
        // and the bytes left allow. From 0x1001 with 24 bytes, widths 1, 2 and 4 reach 0x1008, two
        // beats of 8 reach 0x1018, and 1 byte is left.
        std::vector<uint32_t> widths;
    };
    top.run([&] {
        // After a misaligned start the beats widen again as soon as the address allows.
        for (const Case& c : {Case{0x1000, 7, {4, 2, 1}}, Case{0x2002, 8, {2, 4, 2}},
                              Case{0x1001, 24, {1, 2, 4, 8, 8, 1}}, Case{0x3000, 0, {}}}) {
            widths.clear();
            // The output is set up before the input, because the write to DinCount starts the
            // transfer and the data then needs somewhere to go.
            top.write(reg::DoutAddress, 0x8000);
            top.write(reg::DoutCount, c.length);
            top.write(reg::DinAddress, c.address);
            top.write(reg::DinCount, c.length);
            EXPECT_EQ(widths, c.widths) << c.address;
        }
        // A failing third beat: one event for the whole transfer, and zeros go on.
        beats = 0;
        // 7 bytes from 0x1000 take beats of 4, 2 and 1, so the third beat is the last of the read.
        // The two beats before it succeed and deliver all ones.
        failingBeat = 3;
        top.write(reg::DoutAddress, 0x8000);
        top.write(reg::DoutCount, 7);
        top.write(reg::DinAddress, 0x1000);
        top.write(reg::DinCount, 7);
    });
    const auto& events = top.events("TraceInterfacePVBUS_M").events;
    // Three cases that move data and the failing transfer give two events each. Index 6 is
    // therefore the failing read, with 0 in its success field and the full length of 7 despite the
    // two good beats.
    ASSERT_EQ(events.size(), 8u) << "a read and a write per transfer, none for the empty one";
    EXPECT_EQ(events[0].values, (std::vector<uint64_t>{1, 1, 0x1000, 7}));
    EXPECT_EQ(events[1].values, (std::vector<uint64_t>{1, 0, 0x8000, 7}));
    EXPECT_EQ(events[6].values, (std::vector<uint64_t>{0, 1, 0x1000, 7}));
    // The last byte alone would be 0 in any case where only the failed beat is cleared; the
    // message below says that the whole chunk is.
    EXPECT_EQ(top.device.written.back(), 0u) << "the failed read is fed on as zeros";
    EXPECT_EQ(top.runLog(true), std::vector<std::string>{"DIN Failed to read memory, the chunk is processed as zeros"});
}

TEST(Vaultrix520Component, BypassMovesLongTransfersInChunksAndCompletesOnce)
{
    NEEDS_KERNEL();
    CryptoTop top;
    for (uint32_t i = 0; i < 10000; ++i)
        top.ram[0x1000 + i] = uint8_t(i * 7 + 3);
    top.events("TraceInterfacePVBUS_M");
    std::vector<uint32_t> irrAfterChunks;
    top.run([&] {
        // A set bit in this register masks a request. 0x7FF leaves bit 11 open, so the two memory
        // requests are raised without moving the line.
        top.write(reg::Imr, 0x7FF);  // only SYM_DMA_COMPLETED reaches the line
        top.write(reg::DoutAddress, 0x40000);
        top.write(reg::DoutCount, 10000);
        top.write(reg::DinAddress, 0x1000);
        top.write(reg::DinCount, 10000);
        EXPECT_EQ(top.read(reg::Irr), MemToDin | DoutToMem | SymDmaCompleted);
        EXPECT_EQ(top.read(reg::DinMemBusy), 0u);
        // Writing a bit here clears that request alone, and the next read shows the other two
        // still pending. Clearing it also lets the interrupt line fall.
        top.write(reg::Icr, SymDmaCompleted);
        EXPECT_EQ(top.read(reg::Irr), MemToDin | DoutToMem);
    });
    std::vector<uint64_t> sizes;
    for (const slave_test::Event& event : top.events("TraceInterfacePVBUS_M").events)
        sizes.push_back(event.values[3]);
    // 10000 bytes are two chunks of 4096 and a rest of 1808. Each chunk is read and then written
    // before the next is read, hence the pairs of equal sizes.
    EXPECT_EQ(sizes, (std::vector<uint64_t>{4096, 4096, 4096, 4096, 1808, 1808}));
    EXPECT_TRUE(std::equal(top.ram.begin() + 0x1000, top.ram.begin() + 0x1000 + 10000, top.ram.begin() + 0x40000));
    // Repeated levels are recorded too. Three chunks move, yet the idle line goes high just once,
    // at the end.
    EXPECT_EQ(top.idle.levels, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(top.irq.levels, (std::vector<bool>{true, false}));
}

// However long, a memory input has moved all of its bytes when the write that starts it
// returns, and names its addresses in full width (past 4 GiB, not wrapped to 0).
TEST(Vaultrix520Component, ALongMemoryInputIsCompleteWhenItsWriteReturns)
{
    NEEDS_KERNEL();
    CryptoTop top;
    // Taken from the core so that the expected chunk counts follow it. The second case below needs
    // it to be 0x1000, as its first chunk has to end exactly at 4 GiB.
    constexpr uint32_t chunk = Vaultrix520Core::DmaChunkBytes;
    slave_test::EventRecorder& reads = top.events("TraceInterfacePVBUS_M");
    struct Case
    {
        uint32_t address;
        uint32_t length;
        // 64 bits wide, since the second case expects an address that a 32-bit value cannot hold.
        uint64_t lastChunkAt;
    };
    // 64 chunks were once what one write moved, the rest following in later delta cycles.
    const Case cases[] = {
        {0x1000, 65 * chunk + 16, 0x1000 + 65 * chunk},
        {0xFFFFF000, 2 * chunk, 0x100000000},
    };
    for (const Case& c : cases) {
        size_t afterWrite = 0;
        top.run([&] {
            top.write(reg::CryptoCtl, 2);  // a route that drops every chunk
            // Clears the requests left by the case before, so that the bits checked below were
            // raised by this transfer.
            top.write(reg::Icr, 0xFF0);
            reads.events.clear();
            top.write(reg::DinAddress, c.address);
            top.write(reg::DinCount, c.length);
            // Counted directly after the starting write, before the register reads and waits below
            // give the kernel a chance to run anything else.
            afterWrite = reads.events.size();
            EXPECT_EQ(top.read(reg::DinMemBusy), 0u) << c.address;
            EXPECT_EQ(top.read(reg::Irr), MemToDin | SymDmaCompleted) << c.address;
            // Each wait of zero time lets a delta cycle pass. Work put off until after the write
            // would run here and add events, which the comparison after the run would catch.
            for (int i = 0; i < 3; ++i)
                top.kernel->scheduler().wait(uint64_t(0));
        });
        // Rounded up, so a partial chunk counts: 65 chunks and 16 bytes give 66 reads, and the
        // second case gives 2. The route drops the data, so there are no writes among the events.
        EXPECT_EQ(afterWrite, (c.length + chunk - 1) / chunk) << c.address;
        EXPECT_EQ(reads.events.size(), afterWrite) << c.address << ": nothing moves after the write";
        ASSERT_FALSE(reads.events.empty());
        EXPECT_EQ(reads.events.back().values[2], c.lastChunkAt) << c.address;
    }
}

// A memory output names its addresses in full width, as its input does: the chunk after
// 4 GiB goes to 0x100000000, not to 0.
TEST(Vaultrix520Component, AMemoryOutputRunsOnPast4GiBAndNeverWraps)
{
    NEEDS_KERNEL();
    CryptoTop top;
    constexpr uint32_t chunk = Vaultrix520Core::DmaChunkBytes;
    std::fill_n(top.ram.begin() + 0x1000, 2 * chunk, uint8_t(0x5A));
    slave_test::EventRecorder& transfers = top.events("TraceInterfacePVBUS_M");
    top.run([&] {
        // One chunk below 4 GiB, so the second of the two chunks starts at exactly 0x100000000.
        top.write(reg::DoutAddress, 0xFFFFF000);
        top.write(reg::DoutCount, 2 * chunk);
        top.write(reg::DinAddress, 0x1000);
        top.write(reg::DinCount, 2 * chunk);
    });
    std::vector<uint64_t> writtenAt;
    for (const slave_test::Event& event : transfers.events)
        if (event.values[1] == 0)
            writtenAt.push_back(event.values[2]);
    EXPECT_EQ(writtenAt, (std::vector<uint64_t>{0xFFFFF000, 0x100000000}));
}

// An input from an odd address moves the same bytes as an aligned one.
TEST(Vaultrix520Component, AnOddAddressInputMovesTheSameBytesAsAnAlignedOne)
{
    NEEDS_KERNEL();
    CryptoTop top;
    constexpr uint32_t length = 10000;
    // The same bytes are placed at an odd and at an aligned address, so the two outputs can be
    // compared with one source.
    for (uint32_t i = 0; i < length; ++i)
        top.ram[0x1001 + i] = top.ram[0x20000 + i] = uint8_t(i * 13 + 1);
    top.run([&] {
        // The first pair has an odd source and an odd destination, and the second is aligned at
        // both ends. The ranges do not overlap, so neither transfer can overwrite what the other
        // is checked against.
        for (const auto& [from, to] : {std::pair<uint32_t, uint32_t>{0x1001, 0x40003}, {0x20000, 0x60000}}) {
            top.write(reg::DoutAddress, to);
            top.write(reg::DoutCount, length);
            top.write(reg::DinAddress, from);
            top.write(reg::DinCount, length);
        }
    });
    EXPECT_TRUE(std::equal(top.ram.begin() + 0x20000, top.ram.begin() + 0x20000 + length, top.ram.begin() + 0x40003));
    EXPECT_TRUE(std::equal(top.ram.begin() + 0x20000, top.ram.begin() + 0x20000 + length, top.ram.begin() + 0x60000));
}

TEST(Vaultrix520Component, InterruptLineFollowsRequestsNotMasked)
{
    NEEDS_KERNEL();
    CryptoTop top;
    top.run([&] {
        top.write(reg::DoutSramAddress, 0);
        top.write(reg::DoutSramCount, 4);
        top.write(reg::DinCount, 4);  // from RAM to SRAM: DOUT_TO_SRAM, MEM_TO_DIN, SYM_DMA_COMPLETED
        EXPECT_EQ(top.read(reg::Irr), MemToDin | DoutToSram | SymDmaCompleted);
        // Opens one pending request at a time. The line rises although nothing new has happened,
        // because it follows the requests that are pending and not masked.
        top.write(reg::Imr, ~DoutToSram & 0xFFF);
        top.write(reg::Imr, 0xFFF);
        top.write(reg::Imr, ~MemToDin & 0xFFF);
        // Clears the one request that is not masked. The line falls although the two others are
        // still pending, since both are masked.
        top.write(reg::Icr, MemToDin);
    });
    EXPECT_EQ(top.irq.levels, (std::vector<bool>{true, false, true, false}));
}

TEST(Vaultrix520Component, OutputWithoutDestinationWarnsAndTheFifoKeepsItsWords)
{
    NEEDS_KERNEL();
    CryptoTop top;
    top.run([&] {
        for (uint32_t word = 0; word < 5; ++word)
            top.write(reg::DinBuffer, word);
        // The FIFO reports that it is not empty even though the words had no destination: they
        // stay there until the reset below.
        EXPECT_EQ(top.read(reg::DinFifoEmpty), 0u);
        top.write(reg::DinFifoReset, 1);
        EXPECT_EQ(top.read(reg::DinFifoEmpty), 1u);
        EXPECT_EQ(top.read(reg::DoutFifoEmpty), 1u);
        EXPECT_EQ(top.read(reg::DoutBuffer), 0u);
        // Reading these two registers does not give back what was written: DinBuffer returns
        // 0x8770 although the last word stored through it was 4.
        EXPECT_EQ(top.read(reg::CryptoCtl), 0xBEEFBEEFu);
        EXPECT_EQ(top.read(reg::DinBuffer), 0x8770u);
    });
    EXPECT_EQ(top.runLog(true), std::vector<std::string>(4, "DOUT should be configured"));
}

TEST(Vaultrix520Component, ByteCountsAndTheSramWindowStayInsideTheirBuffers)
{
    NEEDS_KERNEL();
    CryptoTop top;
    top.run([&] {
        // LAST and FIRST are flags: 16 bytes move, not 2 GiB.
        top.write(reg::DoutAddress, 0x9000);
        // 0xC0000010 is the two flags in bits 31 and 30 with a byte count of 0x10. Completion is
        // checked after the input is given the same word.
        top.write(reg::DoutCount, 0xC0000010);
        top.write(reg::DinAddress, 0x100);
        top.write(reg::DinCount, 0xC0000010);
        EXPECT_EQ(top.read(reg::Irr) & SymDmaCompleted, SymDmaCompleted);

        // The address counts bytes and need not be aligned. The word goes to bytes 6 to 9 with the
        // lowest byte first, so a read at 4 finds 0x11 and 0x22 in its upper two bytes and zeros
        // below them.
        top.write(reg::SramAddress, 6);
        top.write(reg::SramData, 0x44332211);
        top.write(reg::SramAddress, 4);
        EXPECT_EQ(top.read(reg::SramData), 0x22110000u);
        // The SRAM has 2048 bytes. A word at 2045 would end at byte 2048, one too far, 2048 is the
        // first offset outside, and 0x7FFC is far beyond. The write changes nothing, the read
        // returns 0, and each of the two logs a message.
        for (uint32_t address : {2045u, 2048u, 0x7FFCu}) {
            top.write(reg::SramAddress, address);
            top.write(reg::SramData, 0xFFFFFFFF);
            EXPECT_EQ(top.read(reg::SramData), 0u) << address;
        }
        // ECB rounds a 4-byte chunk up to a block, but not past the SRAM's end.
        top.write(reg::AesClock, 1);
        top.write(reg::CryptoCtl, 1);
        top.write(reg::DoutSramAddress, 0);
        top.write(reg::DoutSramCount, 4);
        // 2044 and 4 bytes end exactly at the SRAM's end, so the chunk itself is allowed. Rounded
        // up to 16 bytes it would run to 2060. No message is expected for it.
        top.write(reg::DinSramAddress, 2044);
        top.write(reg::DinSramCount, 4);
        // A 16-byte output from offset 2040 is dropped and counted.
        top.write(reg::CryptoCtl, 0);
        // 2040 and 16 bytes would end at 2056, so nothing is stored. The output and completion
        // requests are raised all the same, so software that waits for them does not hang.
        top.write(reg::DoutSramAddress, 2040);
        top.write(reg::DoutSramCount, 16);
        top.write(reg::DinSramAddress, 0);
        top.write(reg::DinSramCount, 16);
        EXPECT_EQ(top.read(reg::Irr) & (DoutToSram | SymDmaCompleted), DoutToSram | SymDmaCompleted);
    });
    // Three pairs come from the register window and the last message from the dropped output. The
    // 4-byte cipher step in between adds none.
    EXPECT_EQ(top.runLog(true), (std::vector<std::string>{
                                    "Failed to write SRAM_DATA, address is outside SRAM size",
                                    "Failed to read SRAM_DATA, address is outside SRAM size",
                                    "Failed to write SRAM_DATA, address is outside SRAM size",
                                    "Failed to read SRAM_DATA, address is outside SRAM size",
                                    "Failed to write SRAM_DATA, address is outside SRAM size",
                                    "Failed to read SRAM_DATA, address is outside SRAM size",
                                    "DOUT Failed to write SRAM, end address is outside SRAM size"}));
}

TEST(Vaultrix520Component, UnusableCiphersDropTheChunkInsteadOfPassingPlaintext)
{
    NEEDS_KERNEL();
    CryptoTop top;
    // A non-zero pattern, so that input passed through unchanged would stand out against the zeros
    // expected in the output.
    const Bytes plain(32, 0xA5);
    std::copy(plain.begin(), plain.end(), top.ram.begin() + 0x100);
    top.run([&] {
        // The clock has to be on; otherwise the engine would refuse the data for that reason, and
        // the checks on key size and length would not be reached.
        top.write(reg::AesClock, 1);
        top.write(reg::CryptoCtl, 1);
        // Each step is a control word and a byte count. The first has an unusable key size with a
        // good length of 32, and the second selects CBC with 20 bytes, which is one block and 4
        // bytes over.
        for (const std::pair<uint32_t, uint32_t>& step : {std::pair<uint32_t, uint32_t>{3u << 12, 32}, {1u << 2, 20}}) {
            top.write(reg::AesControl, step.first);
            top.write(reg::DoutAddress, 0x2000);
            top.write(reg::DoutCount, step.second);
            top.write(reg::DinAddress, 0x100);
            top.write(reg::DinCount, step.second);
        }
    });
    // Both steps aim at the same address, so these 32 bytes cover the output of either. They must
    // still hold the zeros the memory started with.
    EXPECT_EQ(Bytes(top.ram.begin() + 0x2000, top.ram.begin() + 0x2020), Bytes(32, 0));
    EXPECT_EQ(top.runLog(true), (std::vector<std::string>{
                                    "AES operation ignored as the key size is not 128, 192 or 256 bits",
                                    "AES CBC operation ignored as the length is not a multiple of 16 bytes"}));
}

TEST(Vaultrix520Component, ClockGatesAndClockStatus)
{
    NEEDS_KERNEL();
    CryptoTop top;
    top.run([&] {
        top.write(reg::DoutSramAddress, 0);
        top.write(reg::DoutSramCount, 4);
        // These modes select AES, HASH and CHACHA in turn, while their clocks are still off. Each
        // small input must give one warning that names its engine.
        for (uint32_t mode : {1u, 7u, 16u}) {
            top.write(reg::CryptoCtl, mode);
            top.write(reg::DinSramCount, 4);
        }
        top.write(reg::AesClock, 1);
        top.write(reg::HashClock, 1);
        top.write(reg::ChachaClock, 1);
        // 0x85 is bits 0, 2 and 7: three bits, for the three clocks that have just been switched
        // on.
        EXPECT_EQ(top.read(reg::ClockStatus), 0x85u);
    });
    // One message per mode, in the order of the loop. Enabling the clocks afterwards does not
    // replay the ignored data.
    EXPECT_EQ(top.runLog(true), (std::vector<std::string>{"AES operation ignored as AES Clock is Disabled",
                                                          "HASH operation ignored as HASH Clock is Disabled",
                                                          "CHACHA operation ignored as CHACHA Clock is Disabled"}));
}

TEST(Vaultrix520Component, DebuggerReadsWithoutSideEffectsChangeNothing)
{
    NEEDS_KERNEL();
    CryptoTop top;
    top.events("RegisterRead");
    // Filled with known bytes, so that an untouched buffer can be told from one that was cleared.
    uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(top.accelerator->debugTarget().readReg(0x3FF0, data, false), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(data[0], 1u) << "no register: the buffer stays";
    EXPECT_EQ(top.accelerator->debugTarget().readReg(uint32_t(reg::DoutFifoEmpty), data, false),
              vadedi::VESK_STATUS_OK);
    EXPECT_EQ(data[0], 1u);
    // The read without a register leaves no event, so the single one belongs to the FIFO register.
    // A debugger's read is traced in the same way as one from the bus.
    ASSERT_EQ(top.events("RegisterRead").events.size(), 1u);
    EXPECT_EQ(top.events("RegisterRead").events[0].values[2], 0u) << "a debugger access is secure";
}

}  // namespace
