#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "tests/Debug/DebugTargetTestSupport.h"

namespace {

using namespace debug_test;
using vadedi::VESKReturn_t;

constexpr uint32_t Multiples1To16[32] = {1, 2, 4, 8, 16};

vadedi::VESKAddrComplete_t at(uint32_t space, uint64_t address)
{
    vadedi::VESKAddrComplete_t where{};
    where.location = {space, address};
    return where;
}

// A component memory of 64 bytes in space id 1, bound through its word functions, that
// records every call.
struct Memory
{
    explicit Memory(fab::VESKBase& target, vadedi::VESKMemReadWrite_t readWrite = vadedi::VESK_MEM_ReadWrite)
    {
        target.AddMemorySpace("ram_contents", "RAM", 1, 8, 63, 0, 1, 0, 0, 0);
        fab::VESKBase::MemoryBlock& block =
            target.AddMemoryBlock(1, "ram_contents", "RAM", 0xFFFF, 0, 64, 0, readWrite, Multiples1To16, nullptr, 0, 0);
        block.writeWord = fastdelegate::MakeDelegate(this, &Memory::write);
        block.readWord = fastdelegate::MakeDelegate(this, &Memory::read);
    }

    int write(uint32_t space, uint32_t, uint64_t offset, uint32_t count, const uint64_t* values, bool,
              fab::MemoryAccessContext* context)
    {
        calls.push_back("write " + std::to_string(space) + " " + std::to_string(offset) + " " + std::to_string(count) +
                        " " + std::to_string(context->bytesPerMau));
        for (uint32_t i = 0; i < count; ++i)
            bytes[offset + i] = static_cast<uint8_t>(values[i]);
        return 0;
    }
    int read(uint32_t, uint32_t, uint64_t offset, uint32_t count, uint64_t* values, bool, fab::MemoryAccessContext*)
    {
        readThread = std::this_thread::get_id();
        for (uint32_t i = 0; i < count; ++i)
            values[i] = bytes[offset + i];
        return 0;
    }

    uint8_t bytes[64] = {};
    std::vector<std::string> calls;
    std::thread::id readThread;
};

struct MemoryTarget : ::testing::Test
{
    TestEngine engine;
    fab::VESKBase target{"top.ram", &engine};
    Memory memory{target};
    RecordingCallback debugger;
};

TEST_F(MemoryTarget, WordWritesPerUnitThenOneRefresh)
{
    debugger.registerWith(target);
    uint8_t data[16];
    for (int i = 0; i < 16; ++i)
        data[i] = static_cast<uint8_t>(0xA0 + i);
    uint32_t written = 99;
    ASSERT_EQ(target.VESKMemWrite(at(0, 0), 4, 4, data, &written, 0), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(memory.calls, (std::vector<std::string>{"write 1 0 4 1", "write 1 4 4 1", "write 1 8 4 1",
                                                       "write 1 12 4 1"}));
    EXPECT_EQ(debugger.events, std::vector<std::string>{"refresh 1"});

    uint8_t back[16] = {};
    uint32_t read = 0;
    ASSERT_EQ(target.VESKMemRead(at(0, 0), 2, 8, back, &read, 0), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(std::memcmp(back, data, 16), 0);
}

TEST_F(MemoryTarget, RefusalsAndPartialTransfers)
{
    debugger.registerWith(target);
    struct Case
    {
        const char* what;
        bool writing;
        vadedi::VESKAddrComplete_t address;
        uint32_t units;
        uint32_t unitSize;
        uint8_t sideEffects;
        VESKReturn_t status;
        uint32_t count;
    };
    const Case cases[] = {
        {"unit of 3 bytes", true, at(0, 0), 1, 3, 0, vadedi::VESK_STATUS_ArgNotSupported, 0},
        {"no units, no unit size", true, at(0, 0), 0, 0, 0, vadedi::VESK_STATUS_OK, 0},
        {"zero unit size", false, at(0, 0), 1, 0, 0, vadedi::VESK_STATUS_IllegalArgument, 0},
        {"side-effects flag 2", false, at(0, 0), 1, 1, 2, vadedi::VESK_STATUS_IllegalArgument, 0},
        {"space beyond own ones", true, at(1, 0), 1, 1, 0, vadedi::VESK_STATUS_ArgNotSupported, 0},
        {"address outside blocks", false, at(0, 64), 1, 1, 0, vadedi::VESK_STATUS_ArgNotSupported, 0},
        {"write past block end", true, at(0, 56), 4, 4, 0, vadedi::VESK_STATUS_GeneralError, 2},
        {"read past block end", false, at(0, 60), 3, 2, 0, vadedi::VESK_STATUS_GeneralError, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t data[64] = {};
        uint32_t count = 77;
        const VESKReturn_t status = c.writing
                                        ? target.VESKMemWrite(c.address, c.units, c.unitSize, data, &count, c.sideEffects)
                                        : target.VESKMemRead(c.address, c.units, c.unitSize, data, &count, c.sideEffects);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(count, c.count);
    }
    EXPECT_EQ(debugger.events, std::vector<std::string>{"refresh 1"})
        << "the write that stopped part-way is refreshed, no refusal or empty write is";
    uint32_t count = 0;
    EXPECT_EQ(target.VESKMemRead(at(0, 0), 1, 1, nullptr, &count, 0), vadedi::VESK_STATUS_IllegalArgument);
}

// Bound run functions take an access's units in one call, before the word functions: the
// units that start in the block, a unit at its end included; a run that does fewer units
// is a partial transfer, one that claims more did only the units asked for, and a write,
// whole or partial, is refreshed once.
TEST_F(MemoryTarget, RunFunctionsTakeTheUnitsThatStartInTheBlockInOneCall)
{
    struct Runs
    {
        uint32_t write(uint64_t offset, uint32_t unitMaus, uint32_t units, const uint8_t* data, bool)
        {
            calls.push_back("write " + std::to_string(offset) + " " + std::to_string(unitMaus) + "x" +
                            std::to_string(units));
            const uint32_t done = units < limit ? units : limit;
            std::memcpy(&bytes[offset], data, size_t(done) * unitMaus);
            return done + claimed;
        }
        uint32_t read(uint64_t offset, uint32_t unitMaus, uint32_t units, uint8_t* data, bool)
        {
            calls.push_back("read " + std::to_string(offset) + " " + std::to_string(unitMaus) + "x" +
                            std::to_string(units));
            const uint32_t done = units < limit ? units : limit;
            std::memcpy(data, &bytes[offset], size_t(done) * unitMaus);
            return done + claimed;
        }
        uint8_t bytes[64 + 8] = {};  // room for a unit that starts at the block's end
        uint32_t limit = ~0u;
        uint32_t claimed = 0;  // units the run says it did beyond those it did
        std::vector<std::string> calls;
    } runs;
    fab::VESKBase::MemoryBlock& block = target.AddMemoryBlock(1, "ram_runs", "RAM", 0xFFFF, 64, 64, 0,
                                                              vadedi::VESK_MEM_ReadWrite, Multiples1To16, nullptr, 0, 0);
    block.writeRun = fastdelegate::MakeDelegate(&runs, &Runs::write);
    block.readRun = fastdelegate::MakeDelegate(&runs, &Runs::read);
    debugger.registerWith(target);

    uint8_t data[64], back[64] = {};
    for (int i = 0; i < 64; ++i)
        data[i] = uint8_t(0x30 + i);
    uint32_t count = 99;
    ASSERT_EQ(target.VESKMemWrite(at(0, 64 + 3), 7, 8, data, &count, 0), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(target.VESKMemRead(at(0, 64 + 3), 7, 8, back, &count, 0), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(std::memcmp(back, data, 56), 0);
    EXPECT_EQ(debugger.events, std::vector<std::string>{"refresh 1"});
    EXPECT_TRUE(memory.calls.empty()) << "the other block's word functions";

    struct Case
    {
        bool writing;
        uint64_t address;
        uint32_t units, unitSize, limit, claimed;
        VESKReturn_t status;
        uint32_t count;
        std::string call;
    };
    const Case cases[] = {
        {true, 64 + 60, 3, 8, ~0u, 0, vadedi::VESK_STATUS_GeneralError, 1, "write 60 8x1"},  // one starts in the block
        {false, 64 + 56, 9, 1, ~0u, 0, vadedi::VESK_STATUS_GeneralError, 8, "read 56 1x8"},
        {true, 64, 16, 4, 5, 0, vadedi::VESK_STATUS_GeneralError, 5, "write 0 4x16"},  // the run stops early
        {false, 64 + 8, 2, 2, 0, 0, vadedi::VESK_STATUS_GeneralError, 0, "read 8 2x2"},
        // Runs that claim more units than they were given.
        {true, 64 + 60, 3, 8, ~0u, 4, vadedi::VESK_STATUS_GeneralError, 1, "write 60 8x1"},
        {false, 64, 4, 4, ~0u, 2, vadedi::VESK_STATUS_OK, 4, "read 0 4x4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        runs.calls.clear();
        runs.limit = c.limit;
        runs.claimed = c.claimed;
        count = 77;
        EXPECT_EQ(c.writing ? target.VESKMemWrite(at(0, c.address), c.units, c.unitSize, data, &count, 0)
                            : target.VESKMemRead(at(0, c.address), c.units, c.unitSize, back, &count, 0),
                  c.status);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(runs.calls, std::vector<std::string>{c.call});
    }
    EXPECT_EQ(debugger.events, std::vector<std::string>(4, "refresh 1")) << "the whole write, then the partial ones";
}

TEST(MemoryPermissions, ReadOnlyBlockRefusesWritesAndWriteOnlyRefusesReads)
{
    fab::VESKBase target("top.rom", nullptr);
    Memory rom(target, vadedi::VESK_MEM_ReadOnly);
    uint8_t byte = 0;
    uint32_t count = 0;
    EXPECT_EQ(target.VESKMemWrite(at(0, 0), 1, 1, &byte, &count, 0), vadedi::VESK_STATUS_PermissionDenied);
    EXPECT_EQ(target.VESKMemRead(at(0, 0), 1, 1, &byte, &count, 0), vadedi::VESK_STATUS_OK);

    fab::VESKBase sink("top.sink", nullptr);
    Memory writeOnly(sink, vadedi::VESK_MEM_WriteOnly);
    EXPECT_EQ(sink.VESKMemRead(at(0, 0), 1, 1, &byte, &count, 0), vadedi::VESK_STATUS_PermissionDenied);
}

TEST_F(MemoryTarget, SpacesAndBlocksAreListedByPosition)
{
    vadedi::VESKMemSpaceInfo_t spaces[3]{};
    uint32_t count = 0;
    ASSERT_EQ(target.VESKMemGetSpaces(0, 3, &count, spaces), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(spaces[0].memSpaceId, 0u) << "the position, not the component's id 1";
    EXPECT_STREQ(spaces[0].memSpaceName, "ram_contents");
    EXPECT_EQ(spaces[0].maxAddress, 63u);
    EXPECT_EQ(spaces[0].nrMemBlocks, 1u);

    vadedi::VESKMemBlockInfo_t block{};
    ASSERT_EQ(target.VESKMemGetBlocks(0, 0, 1, &count, &block), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(block.endAddr, 63u);
    EXPECT_EQ(block.supportedMultiplesOfMAU[4], 16u);
    EXPECT_EQ(target.VESKMemGetBlocks(5, 0, 1, &count, &block), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, 0u);

    const vadedi::VESKAddrComplete_t translated = target.VirtualToPhysical(at(0, 4));
    EXPECT_EQ(translated.location.spaceId, 0xFFFFFFFFu);
    EXPECT_EQ(translated.location.addr, 0xFFFFFFFFFFFFFFFFu);
}

TEST_F(MemoryTarget, CallsFromOtherThreadsRunOnTheSimulationThread)
{
    uint8_t byte = 0;
    uint32_t count = 0;
    engine.proxying = true;
    ASSERT_EQ(target.VESKMemRead(at(0, 0), 1, 1, &byte, &count, 0), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(memory.readThread, engine.simulationThread);
    EXPECT_NE(memory.readThread, std::this_thread::get_id());

    engine.proxying = false;
    ASSERT_EQ(target.VESKMemRead(at(0, 0), 1, 1, &byte, &count, 0), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(memory.readThread, std::this_thread::get_id());

    engine.proxying = true;
    engine.runnables = TestEngine::Runnables::Refuse;
    EXPECT_EQ(target.VESKMemRead(at(0, 0), 1, 1, &byte, &count, 0), vadedi::VESK_STATUS_TargetBusy);
    engine.runnables = TestEngine::Runnables::Discard;
    EXPECT_EQ(target.VESKMemRead(at(0, 0), 1, 1, &byte, &count, 0), vadedi::VESK_STATUS_TargetNotResponding);
}

// Writes memory of its own target from inside every refresh delivery.
struct WritingCallback : RecordingCallback
{
    void refresh(uint32_t reason) override
    {
        RecordingCallback::refresh(reason);
        if (writes++ < 1) {
            uint8_t byte = 1;
            uint32_t count = 0;
            status = target->VESKMemWrite(at(0, 0), 1, 1, &byte, &count, 0);
        }
    }
    fab::VESKBase* target = nullptr;
    int writes = 0;
    VESKReturn_t status = vadedi::VESK_STATUS_GeneralError;
};

TEST_F(MemoryTarget, CallbackMayWriteMemoryOfItsTargetDuringADelivery)
{
    WritingCallback writer;
    writer.target = &target;
    writer.registerWith(target);
    uint8_t byte = 2;
    uint32_t count = 0;
    ASSERT_EQ(target.VESKMemWrite(at(0, 1), 1, 1, &byte, &count, 0), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(writer.status, vadedi::VESK_STATUS_OK);
    EXPECT_EQ(writer.events, (std::vector<std::string>{"refresh 1", "refresh 1"}));
}

// Raises a component refresh from inside each refresh delivery.
struct ReRefreshingCallback : RecordingCallback
{
    void refresh(uint32_t reason) override
    {
        RecordingCallback::refresh(reason);
        target->veskPort_veskRefresh(2);
    }
    fab::VESKBase* target = nullptr;
};

TEST_F(MemoryTarget, ComponentRefreshesReachDebuggersOnlyWhileStoppedAndNeverNested)
{
    ReRefreshingCallback nested;
    nested.target = &target;
    nested.registerWith(target);
    engine.running = true;
    target.veskPort_veskRefresh(1);
    EXPECT_TRUE(nested.events.empty());
    engine.running = false;
    target.veskPort_veskRefresh(1);
    EXPECT_EQ(nested.events, std::vector<std::string>{"refresh 1"});
}

}  // namespace
