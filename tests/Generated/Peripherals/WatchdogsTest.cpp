// The board watchdog and the APB watchdog built through their factories on the test
// scheduler, with a bus master on "pvbus_s", probes on "irq_out" and "reset_out", a 1 MHz
// clock and the engine's execution port counting stop requests. One table of cases runs
// on both; what differs between them is tested apart.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Generated/ClockTestSupport.h"
#include "Framework/Debug/SimExecutionControlProtocol.h"
#include "Generated/OutputProbes.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/Peripherals/Watchdogs.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using halvane_test::BuiltComponent;
using halvane_test::ClockFeed;
using halvane_test::TestScheduler;
using halvane_test::Microsecond;

// Register offsets shared by both watchdogs. The last two have an effect only in the APB watchdog;
// the board watchdog reads 0 at TestControl and ignores writes to both.
enum : uint32_t
{
    Load = 0x000,
    Value = 0x004,
    Control = 0x008,
    IntClr = 0x00C,
    Ris = 0x010,
    Mis = 0x014,
    Lock = 0xC00,
    TestControl = 0xF00,
    TestOutput = 0xF04,
};

// Stands at the far end of the execution port and counts the stop requests that a watchdog with
// simhalt makes instead of driving its reset output.
struct StopCounter
{
    StopCounter() { port.stop.addBinding(fab::memberBinding(this, &StopCounter::stop)); }
    void stop() { ++stops; }
    fab::SimExecutionControlProtocolFabrion port;
    int stops = 0;
};

// Passes the watchdog's own reset output back to its reset input, as the board's wiring
// through the top's OR gate does.
struct ResetLoop
{
    explicit ResetLoop(WatchdogComponent& watchdog) : watchdog(watchdog)
    {
        port.setValue.addBinding(fab::memberBinding(this, &ResetLoop::set));
    }
    void set(fab::Signal::State state)
    {
        // The level is noted before it is passed on, because a Set resets the watchdog within this
        // very call and the reset drives the output again. Noted afterwards, the nested Clear
        // would come ahead of the Set that caused it.
        levels.push_back(state == fab::Signal::Set ? "Set" : "Clear");
        watchdog.abstract_port__reset_in__setValue(state);
    }
    WatchdogComponent& watchdog;
    Signal_63 port;
    std::vector<std::string> levels;
};

// Builds and starts one watchdog and leaves it in its state after reset. With loopReset the reset
// output goes to the loop and not to the probes, so a test has to look for its levels in
// loop.levels.
struct Rig
{
    Rig(fab::ComponentFactory* (*getFactory)(), bool simhalt, bool loopReset = false)
        : watchdog(getFactory, scheduler, "watchdog", paramsOf(simhalt))
    {
        clock.feed(watchdog->findPort("clk_in"));
        probes.signal("irq_out");
        if (loopReset)
            loop.port >> watchdog->findPort("reset_out");
        else
            probes.signal("reset_out");
        watchdog.start();
        watchdog->getDebugTarget()->getSimExecPort().connectTo(engine.port, fab::EdgeLabelPtr());
        // Lets what is due at time zero happen, then throws away the levels driven during start
        // and reset. From here on the records hold only what the test itself causes.
        scheduler.runFor(0);
        probes.take();
        loop.levels.clear();
    }
    static fab::Params paramsOf(bool simhalt)
    {
        fab::Params params;
        fab::Params::ParamRef(params, "simhalt") = simhalt ? "true" : "false";
        return params;
    }
    uint32_t read(uint32_t offset) { return bus.read32(offset); }
    void write(uint32_t offset, uint32_t value) { bus.write32(offset, value); }

    // The scheduler has to come before the watchdog, and the watchdog before the probes, the loop
    // and the bus master, since members are initialised in this order and the later ones are given
    // the earlier ones.
    TestScheduler scheduler;
    // At 1 MHz one cycle lasts one microsecond, so a load of 10 expires after running for 10
    // microseconds.
    ClockFeed clock{1e6};
    BuiltComponent<WatchdogComponent> watchdog;
    window_test::OutputProbes probes{*watchdog};
    ResetLoop loop{*watchdog};
    StopCounter engine;
    register_test::BusMaster bus{watchdog->findPort("pvbus_s")};
};

struct Variant
{
    const char* name;
    fab::ComponentFactory* (*getFactory)();
};
// The order matters: the test of the looped reset picks the board watchdog as entry 0 and the APB
// watchdog as entry 1.
const Variant Both[] = {
    {"WENDAL_Watchdog", WENDAL_Watchdog_GetFactory},
    {"BREVIK_Watchdog", BREVIK_Watchdog_GetFactory},
};

enum class Do
{
    Write,
    Read,   // `value` is what it must read
    Run,    // `value` microseconds
    ResetIn,  // `value` 1 Set, 0 Clear
};

// One action and the full effect expected of it. The offset has no meaning for Run and ResetIn. An
// empty list of outputs demands that nothing was driven at all, not even a level the output
// already had, while stops is a running total and not the number for this step.
struct Step
{
    Do action;
    uint32_t offset;
    uint64_t value;
    std::vector<std::string> outputs;  // driven during the step, in order
    int stops;                         // stop requests so far
};

// A scenario played on a fresh watchdog, so the steps depend on those before them but the cases do
// not depend on each other.
struct Case
{
    const char* name;
    bool simhalt;
    std::vector<Step> steps;
};

const std::vector<std::string> None;
const std::vector<std::string> IrqSet{"irq_out=Set"};
const std::vector<std::string> IrqClear{"irq_out=Clear"};
const std::vector<std::string> ResetSet{"reset_out=Set"};

// In the first case the load of 10 and the write of 3 start the count and drive both outputs
// Clear. Nothing happens for 9 microseconds; the tenth raises the interrupt and reloads 10. Ten
// more drive the reset, and a further ten drive it again, so repeated levels belong in the lists.
// Bit 0 of Control opens the interrupt output and bit 1 the reset output. With simhalt the reset
// output never appears: the expiries count stops instead, and writing Control while one is pending
// asks for another.
const Case Cases[] = {
    {"first expiry raises the interrupt, the second the reset",
     false,
     {{Do::Write, Load, 10, None, 0},
      {Do::Write, Control, 3, {"irq_out=Clear", "reset_out=Clear"}, 0},
      {Do::Read, Value, 10, None, 0},
      {Do::Run, 0, 9, None, 0},
      {Do::Run, 0, 1, IrqSet, 0},
      {Do::Read, Ris, 1, None, 0},
      {Do::Read, Mis, 1, None, 0},
      {Do::Read, Value, 10, None, 0},
      {Do::Run, 0, 10, ResetSet, 0},
      {Do::Run, 0, 10, {"reset_out=Set"}, 0},
      {Do::Write, IntClr, 0, {"irq_out=Clear", "reset_out=Clear"}, 0},
      {Do::Read, Ris, 0, None, 0}}},
    {"a clear between the expiries prevents the reset",
     false,
     {{Do::Write, Load, 10, None, 0},
      {Do::Write, Control, 3, {"irq_out=Clear", "reset_out=Clear"}, 0},
      {Do::Run, 0, 10, IrqSet, 0},
      {Do::Run, 0, 5, None, 0},
      {Do::Write, IntClr, 0x1234, {"irq_out=Clear", "reset_out=Clear"}, 0},
      {Do::Read, Value, 10, None, 0},
      {Do::Run, 0, 10, IrqSet, 0},
      {Do::Run, 0, 10, ResetSet, 0}}},
    {"with simhalt every later expiry asks for a stop and reset_out stays",
     true,
     {{Do::Write, Load, 10, None, 0},
      {Do::Write, Control, 3, {"irq_out=Clear"}, 0},
      {Do::Run, 0, 10, IrqSet, 0},
      {Do::Run, 0, 10, None, 1},
      {Do::Run, 0, 10, None, 2},
      {Do::Write, Control, 3, {"irq_out=Set"}, 3}}},
    // A raised interrupt with its output disabled drives the output Clear.
    {"interrupt disabled: the count still runs from a load write, the outputs stay",
     false,
     {{Do::Write, Load, 10, None, 0},
      {Do::Write, Control, 2, {"irq_out=Clear", "reset_out=Clear"}, 0},
      {Do::Write, Load, 10, None, 0},
      {Do::Run, 0, 10, IrqClear, 0},
      {Do::Read, Ris, 1, None, 0},
      {Do::Read, Mis, 0, None, 0},
      {Do::Run, 0, 10, ResetSet, 0}}},
    {"enabling the reset after the second expiry asserts it at once",
     false,
     {{Do::Write, Load, 10, None, 0},
      {Do::Write, Control, 1, {"irq_out=Clear", "reset_out=Clear"}, 0},
      {Do::Run, 0, 20, {"irq_out=Set", "reset_out=Clear"}, 0},
      {Do::Write, Control, 3, {"irq_out=Set", "reset_out=Set"}, 0}}},
    {"a zero load raises the interrupt at once, without the output while disabled",
     false,
     {{Do::Write, Load, 0, IrqClear, 0},
      {Do::Read, Ris, 1, None, 0},
      {Do::Write, IntClr, 0, {"irq_out=Clear", "reset_out=Clear"}, 0},
      {Do::Write, Control, 1, {"irq_out=Clear", "irq_out=Set", "reset_out=Clear"}, 0},
      {Do::Read, Value, 0, None, 0},
      {Do::Write, Load, 0, IrqSet, 0}}},
    {"enabling again does not restart the count; disabling stops it",
     false,
     {{Do::Write, Load, 100, None, 0},
      {Do::Write, Control, 1, {"irq_out=Clear", "reset_out=Clear"}, 0},
      {Do::Run, 0, 30, None, 0},
      {Do::Write, Control, 1, {"irq_out=Clear", "reset_out=Clear"}, 0},
      {Do::Read, Value, 70, None, 0},
      {Do::Write, Control, 0, {"irq_out=Clear", "reset_out=Clear"}, 0},
      {Do::Read, Value, 0, None, 0},
      {Do::Run, 0, 200, None, 0}}},
    {"the lock blocks writes until the key is written",
     false,
     {{Do::Write, Lock, 1, None, 0},
      {Do::Read, Lock, 1, None, 0},
      {Do::Write, Load, 10, None, 0},
      {Do::Write, Control, 3, None, 0},
      {Do::Write, IntClr, 1, None, 0},
      {Do::Read, Load, 0xFFFFFFFF, None, 0},
      {Do::Read, Control, 0, None, 0},
      {Do::Write, Lock, WatchdogUnlockKey, None, 0},
      {Do::Read, Lock, 0, None, 0},
      {Do::Write, Load, 10, None, 0},
      {Do::Read, Load, 10, None, 0}}},
    {"reset_in Set resets, Clear does nothing",
     false,
     {{Do::Write, Load, 10, None, 0},
      {Do::Write, Control, 3, {"irq_out=Clear", "reset_out=Clear"}, 0},
      {Do::ResetIn, 0, 0, None, 0},
      {Do::Read, Control, 3, None, 0},
      {Do::ResetIn, 0, 1, {"irq_out=Clear", "reset_out=Clear"}, 0},
      {Do::Read, Load, 0xFFFFFFFF, None, 0},
      {Do::Read, Control, 0, None, 0},
      {Do::Read, Lock, 0, None, 0}}},
};

// Plays one case on one kind of watchdog. The label carries the variant, the case and the step's
// index from 0, because the same checks run for the whole table and a bare failure would not tell
// which row it came from.
void runCase(const Variant& variant, const Case& c)
{
    Rig rig(variant.getFactory, c.simhalt);
    int index = 0;
    for (const Step& step : c.steps) {
        const std::string where = std::string(variant.name) + ": " + c.name + ", step " + std::to_string(index++);
        switch (step.action) {
        case Do::Write: rig.write(step.offset, uint32_t(step.value)); break;
        case Do::Read: EXPECT_EQ(rig.read(step.offset), step.value) << where; break;
        case Do::Run: rig.scheduler.runFor(step.value * Microsecond); break;
        case Do::ResetIn:
            rig.watchdog->abstract_port__reset_in__setValue(step.value ? fab::Signal::Set : fab::Signal::Clear);
            break;
        }
        // The outputs are taken after reads too, so a read that drove an output would fail its
        // step, and no level can slip into the next step's list.
        EXPECT_EQ(rig.probes.take(), step.outputs) << where;
        EXPECT_EQ(rig.engine.stops, step.stops) << where;
    }
}

TEST(Watchdogs, TheSharedCasesHoldOnBoth)
{
    for (const Variant& variant : Both)
        for (const Case& c : Cases)
            runCase(variant, c);
}

TEST(Watchdogs, NarrowReadsAreLanesOfTheirWordAndOnlyAlignedWordsAreWritten)
{
    for (const Variant& variant : Both) {
        Rig rig(variant.getFactory, false);
        // The bytes lie in little-endian order: 0x12345678 has 0x78 at offset 0 and 0x56 at offset
        // 1, and the upper half at offset 2 is 0x1234.
        rig.write(Load, 0x12345678);
        uint64_t value = 0;
        ASSERT_EQ(rig.bus.read(Load + 1, value, 1), pv::Tx_Result::OK);
        EXPECT_EQ(value, 0x56u) << variant.name;
        ASSERT_EQ(rig.bus.read(Load + 2, value, 2), pv::Tx_Result::OK);
        EXPECT_EQ(value, 0x1234u) << variant.name;
        // Four bytes from offset 1 would cross into the next word, and eight bytes cover two
        // registers; both are refused.
        EXPECT_EQ(rig.bus.read(Load + 1, value, 4), pv::Tx_Result::ABORT) << variant.name;
        EXPECT_EQ(rig.bus.read(Load, value, 8), pv::Tx_Result::ABORT) << variant.name;
        EXPECT_EQ(rig.bus.write(Load, 5, 2), pv::Tx_Result::ABORT) << variant.name;
        EXPECT_EQ(rig.bus.write(Load, 5, 1), pv::Tx_Result::ABORT) << variant.name;
        // The two refused writes must not have changed a part of the register either.
        EXPECT_EQ(rig.read(Load), 0x12345678u) << variant.name;
        // Offsets that read as zero on both watchdogs. IntClr is among them: it is a register for
        // writing only.
        for (uint32_t offset : {0x018u, 0xF08u, 0xFD4u, 0xC04u, 0x00Cu})
            EXPECT_EQ(rig.read(offset), 0u) << variant.name << " " << std::hex << offset;
        EXPECT_EQ(rig.read(0xFF0), 0x0Du) << variant.name;
        // The identification byte is the one that tells the two apart: 0xC2 for the board watchdog
        // and 0xC3 for the APB one.
        EXPECT_EQ(rig.read(0xFE0), variant.getFactory == WENDAL_Watchdog_GetFactory ? 0xC2u : 0xC3u);
    }
}

TEST(Watchdogs, AfterResetTheBoardWatchdogIsStoppedAndTheApbOneCountsFromTheTop)
{
    Rig board(WENDAL_Watchdog_GetFactory, false);
    Rig apb(BREVIK_Watchdog_GetFactory, false);
    for (Rig* rig : {&board, &apb}) {
        EXPECT_EQ(rig->read(Load), 0xFFFFFFFFu);
        EXPECT_EQ(rig->read(Control), 0u);
        EXPECT_EQ(rig->read(Ris), 0u);
    }
    EXPECT_EQ(board.read(Value), 0u);
    EXPECT_EQ(apb.read(Value), 0xFFFFFFFFu);
    // Each rig has a scheduler of its own, so time has to be run for both before they are
    // compared.
    board.scheduler.runFor(100 * Microsecond);
    apb.scheduler.runFor(100 * Microsecond);
    EXPECT_EQ(board.read(Value), 0u);
    // 100 microseconds are 100 cycles, which leaves 0xFFFFFF9B although nobody has written Load or
    // Control.
    EXPECT_EQ(apb.read(Value), 0xFFFFFFFFu - 100);
    EXPECT_TRUE(board.probes.take().empty());
    EXPECT_TRUE(apb.probes.take().empty());
}

TEST(Watchdogs, OnlyTheApbWatchdogHasIntegrationTestRegisters)
{
    Rig apb(BREVIK_Watchdog_GetFactory, false);
    apb.write(TestOutput, 3);
    EXPECT_EQ(apb.probes.take(), (std::vector<std::string>{"irq_out=Clear", "reset_out=Clear"}))
        << "without test mode the enables stay";
    // Switching test mode on changes what Ris reads but drives no output; the levels follow only
    // with the next write of TestOutput.
    apb.write(TestControl, 1);
    EXPECT_EQ(apb.read(TestControl), 1u);
    EXPECT_EQ(apb.read(Ris), 1u);
    EXPECT_TRUE(apb.probes.take().empty()) << "no refresh";
    apb.write(TestOutput, 1);
    EXPECT_EQ(apb.probes.take(), (std::vector<std::string>{"irq_out=Set", "reset_out=Clear"}));
    // Writing 2 names only the reset, yet the interrupt set by the write before is driven Set
    // again. The bits of TestOutput switch outputs on and do not switch them off, which is also
    // why the write of 0 below leaves both Set.
    apb.write(TestOutput, 2);
    EXPECT_EQ(apb.probes.take(), (std::vector<std::string>{"irq_out=Set", "reset_out=Set"}));
    apb.write(TestOutput, 0);
    EXPECT_EQ(apb.probes.take(), (std::vector<std::string>{"irq_out=Set", "reset_out=Set"})) << "clears neither";
    EXPECT_EQ(apb.read(TestOutput), 0u);
    EXPECT_EQ(apb.read(0xFD0), identificationValue(platformBlock(0x8C3), 0xFD0));

    Rig board(WENDAL_Watchdog_GetFactory, false);
    board.write(TestControl, 1);
    board.write(TestOutput, 3);
    EXPECT_EQ(board.read(TestControl), 0u);
    EXPECT_EQ(board.read(Ris), 0u);
    EXPECT_EQ(board.read(0xFD0), 0u);
    EXPECT_TRUE(board.probes.take().empty());
}

TEST(Watchdogs, AResetCausedByTheTimeOutItselfIsNotUndoneByTheStep)
{
    // What the two watchdogs do after the same reset differs: the board one stands still at 0, and
    // the APB one counts on from the top, so it is one below 0xFFFFFFFF a microsecond later.
    struct Expected
    {
        const Variant& variant;
        uint32_t valueAfter;  // 1 us after the reset
    };
    for (const Expected& e : {Expected{Both[0], 0u}, Expected{Both[1], 0xFFFFFFFEu}}) {
        Rig rig(e.variant.getFactory, false, true);
        rig.write(Load, 1000);
        rig.write(Control, 3);
        // With a load of 1000 the second expiry falls at 2000 microseconds. Its Set comes back as
        // a reset while the watchdog is still handling the expiry; if that step then stored its
        // own count or state, it would overwrite the values the reset had just put in place.
        rig.scheduler.runFor(2000 * Microsecond);
        // The first Clear comes from the write of Control, the Set from the second expiry and the
        // last Clear from the reset that the Set brought about.
        EXPECT_EQ(rig.loop.levels, (std::vector<std::string>{"Clear", "Set", "Clear"})) << e.variant.name;
        rig.scheduler.runFor(Microsecond);
        uint64_t value = 0;
        ASSERT_EQ(rig.watchdog->debug_read(Load, &value, true), 0);
        EXPECT_EQ(value, 0xFFFFFFFFu) << e.variant.name;
        ASSERT_EQ(rig.watchdog->debug_read(Control, &value, true), 0);
        EXPECT_EQ(value, 0u) << e.variant.name;
        ASSERT_EQ(rig.watchdog->debug_read(Value, &value, true), 0);
        EXPECT_EQ(value, e.valueAfter) << e.variant.name;
        // Five times the old load: had the old count survived, it would have expired again by now.
        // The APB watchdog counting from the top needs more than an hour to expire.
        rig.scheduler.runFor(5000 * Microsecond);
        EXPECT_EQ(rig.loop.levels.size(), 3u) << e.variant.name << ": no further expiry";
    }
}

TEST(Watchdogs, TheDebuggerWritesAsTheBusDoesLockIncluded)
{
    for (const Variant& variant : Both) {
        Rig rig(variant.getFactory, false);
        // A value other than the key locks; 7 serves as well as the 1 in the shared cases.
        uint64_t value = 7;
        EXPECT_EQ(rig.watchdog->debug_write(Lock, &value, false), 0);
        value = 10;
        EXPECT_EQ(rig.watchdog->debug_write(Load, &value, false), 0);
        EXPECT_EQ(rig.read(Load), 0xFFFFFFFFu) << variant.name << ": locked";
        value = WatchdogUnlockKey;
        EXPECT_EQ(rig.watchdog->debug_write(Lock, &value, false), 0);
        // Bit 32 lies outside the register, so 0x10 is what must remain of 0x100000010.
        value = 0x100000010;
        EXPECT_EQ(rig.watchdog->debug_write(Load, &value, false), 0);
        EXPECT_EQ(rig.read(Load), 0x10u) << variant.name << ": the low 32 bits";
    }
}

TEST(Watchdogs, TheFactoriesPublishSimhaltAndNoBusSlaveSize)
{
    for (const Variant& variant : Both) {
        fab::ComponentFactory* factory = variant.getFactory();
        // Entry 0 describes the watchdog itself; the entries after it are searched below as well,
        // so that no child brings in a "size" parameter.
        const fab::TargetInfo* own = factory->getTargetInfo(0u);
        EXPECT_STREQ(own->targetInfo->targetName, variant.name);
        ASSERT_EQ(own->targetInfo->numberOfParameters, 1u);
        EXPECT_STREQ(own->parameterInfo[0].name, "simhalt");
        EXPECT_EQ(own->parameterInfo[0].id, 0x10000025u);
        EXPECT_TRUE(own->parameterInfo[0].isRunTime);
        EXPECT_STREQ(own->parameterInfo[0].defaultString, "false");
        for (uint32_t index = 0; index < factory->getTargetCount(); ++index) {
            const fab::TargetInfo* target = factory->getTargetInfo(index);
            for (uint32_t p = 0; p < target->parameterCount; ++p)
                EXPECT_STRNE(target->parameterInfo[p].name, "size") << target->instanceName;
        }
        // The target descriptions come from the factory, so it is let go only after the last look
        // at them.
        factory->dereference();
    }
}

}  // namespace
