// The timer and its counter module built through their factories on the test scheduler,
// with a framework bus master on the timer's window, its interrupt line and a 1 MHz clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Generated/ClockTestSupport.h"
#include "Generated/OutputProbes.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/Peripherals/BREVIK_Timer.h"
#include "Platform/Generated/Protocols/TimerControl_63.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using halvane_test::BuiltComponent;
using halvane_test::ClockFeed;
using halvane_test::TestScheduler;
using halvane_test::Microsecond;

enum : uint32_t
{
    TimerControl = 0x000,
    TimerValue = 0x004,
    TimerReload = 0x008,
    TimerStatusIntClr = 0x00C,
};

struct Timer
{
    Timer()
    {
        clock.feed(timer->findPort("clock"));
        probes.signal("irq_out");
        timer.start();
        scheduler.runFor(0);
        EXPECT_EQ(probes.take(), std::vector<std::string>{"irq_out=Clear"}) << "driven at reset";
    }
    uint32_t read(uint32_t offset) { return bus.read32(offset); }
    void write(uint32_t offset, uint32_t value) { bus.write32(offset, value); }

    TestScheduler scheduler;
    ClockFeed clock{1e6};
    BuiltComponent<Component__BREVIK_Timer> timer{BREVIK_Timer_GetFactory, scheduler, "timer0"};
    window_test::OutputProbes probes{*timer};
    register_test::BusMaster bus{timer->findPort("pvbus")};
};

TEST(BREVIK_Timer, AfterResetTheRegistersReadZeroAndTheIdentificationOffsetsTheirBytes)
{
    Timer t;
    for (uint32_t offset : {0x000u, 0x004u, 0x008u, 0x00Cu, 0x010u, 0xFECu, 0xFD4u})
        EXPECT_EQ(t.read(offset), 0u) << std::hex << offset;
    for (uint32_t offset : {0xFD0u, 0xFE0u, 0xFE4u, 0xFE8u, 0xFF0u, 0xFF4u, 0xFF8u, 0xFFCu}) {
        EXPECT_EQ(t.read(offset), identificationValue(platformBlock(0x8C5), offset)) << std::hex << offset;
        t.write(offset, 0xFFFFFFFF);
        EXPECT_EQ(t.read(offset), identificationValue(platformBlock(0x8C5), offset)) << "ignored writes";
    }
    EXPECT_EQ(t.read(0xFF0), 0x0Du);
}

TEST(BREVIK_Timer, ReloadValueCountsDownAndInterruptsEveryPeriod)
{
    Timer t;
    t.write(TimerReload, 100);
    t.write(TimerControl, 9);
    EXPECT_EQ(t.read(TimerValue), 100u) << "at once";
    EXPECT_EQ(t.read(TimerControl), 9u);
    t.scheduler.runFor(40 * Microsecond);
    EXPECT_EQ(t.read(TimerValue), 60u);
    EXPECT_TRUE(t.probes.take().empty());
    t.scheduler.runFor(60 * Microsecond);
    EXPECT_EQ(t.probes.take(), std::vector<std::string>{"irq_out=Set"}) << "at 100 us";
    EXPECT_EQ(t.read(TimerStatusIntClr), 1u);
    EXPECT_EQ(t.read(TimerValue), 100u) << "reloaded";

    t.write(TimerStatusIntClr, 0);
    EXPECT_EQ(t.read(TimerStatusIntClr), 1u) << "bit 0 clear does nothing";
    EXPECT_TRUE(t.probes.take().empty());
    t.write(TimerStatusIntClr, 1);
    EXPECT_EQ(t.read(TimerStatusIntClr), 0u);
    EXPECT_EQ(t.probes.take(), std::vector<std::string>{"irq_out=Clear"});
    t.scheduler.runFor(100 * Microsecond);
    EXPECT_EQ(t.probes.take(), std::vector<std::string>{"irq_out=Set"}) << "at 200 us";

    // Interrupt disabled: the status is set, the output stays; the clear still lowers it.
    t.write(TimerControl, 1);
    EXPECT_EQ(t.read(TimerValue), 100u) << "a control write restarts the count";
    t.write(TimerStatusIntClr, 1);
    t.scheduler.runFor(100 * Microsecond);
    EXPECT_EQ(t.read(TimerStatusIntClr), 1u);
    EXPECT_EQ(t.probes.take(), std::vector<std::string>{"irq_out=Clear"});
    t.write(TimerControl, 9);
    EXPECT_TRUE(t.probes.take().empty()) << "setting bit 3 later raises nothing";
    t.write(TimerStatusIntClr, 1);
    EXPECT_EQ(t.probes.take(), std::vector<std::string>{"irq_out=Clear"});

    t.scheduler.runFor(30 * Microsecond);
    t.write(TimerControl, 8);
    EXPECT_EQ(t.read(TimerValue), 100u) << "stopped, it reads the reload value";
    t.scheduler.runFor(500 * Microsecond);
    EXPECT_EQ(t.read(TimerStatusIntClr), 0u);

    t.write(TimerValue, 50);
    EXPECT_EQ(t.read(TimerReload), 50u) << "TimerValue writes the reload value";
    t.write(TimerControl, 0xFFFFFFF6);
    EXPECT_EQ(t.read(TimerControl), 0u) << "bits 1, 2 and 31:4 have no effect";
}

TEST(BREVIK_Timer, EnablingWithReloadZeroSetsTheStatusAtOnceAndOnce)
{
    Timer t;
    t.write(TimerControl, 9);
    const uint64_t enabledAt = t.scheduler.now();
    t.scheduler.runFor(0);
    EXPECT_EQ(t.scheduler.now(), enabledAt);
    EXPECT_EQ(t.read(TimerStatusIntClr), 1u);
    EXPECT_EQ(t.probes.take(), std::vector<std::string>{"irq_out=Set"});
    t.write(TimerStatusIntClr, 1);
    t.probes.take();
    t.scheduler.runFor(1000 * Microsecond);
    EXPECT_EQ(t.read(TimerStatusIntClr), 0u) << "no further expiry";
    EXPECT_TRUE(t.probes.take().empty());
}

TEST(BREVIK_Timer, ReadsOfBytesAndHalvesAreLanesOfTheirWordAndOtherShapesAbort)
{
    Timer t;
    t.write(TimerReload, 0x12345678);
    t.write(TimerControl, 1);
    uint64_t value = 0;
    ASSERT_EQ(t.bus.read(TimerValue + 1, value, 1), pv::Tx_Result::OK);
    EXPECT_EQ(value, 0x56u) << "bits 15:8 of TimerValue";
    ASSERT_EQ(t.bus.read(TimerReload + 2, value, 2), pv::Tx_Result::OK);
    EXPECT_EQ(value, 0x1234u);
    struct Shape
    {
        bool write;
        uint32_t address;
        uint32_t bytes;
    };
    for (const Shape& s : {Shape{true, TimerReload, 2}, Shape{true, TimerReload, 1}, Shape{false, TimerReload, 8},
                           Shape{false, TimerReload + 2, 4}, Shape{true, TimerReload + 1, 4}}) {
        const pv::Tx_Result result = s.write ? t.bus.write(s.address, 7, s.bytes) : t.bus.read(s.address, value, s.bytes);
        EXPECT_EQ(result, pv::Tx_Result::ABORT) << s.write << " " << s.address << "/" << s.bytes;
    }
    EXPECT_EQ(t.read(TimerReload), 0x12345678u) << "aborted writes change nothing";
}

TEST(BREVIK_Timer, TheDebuggerReadsAndWritesAsTheBusDoes)
{
    Timer t;
    uint64_t value = 0x77;
    EXPECT_EQ(t.timer->debug_write(TimerReload, &value, false), 0);
    value = 0x8;
    EXPECT_EQ(t.timer->debug_write(TimerControl, &value, false), 0);
    EXPECT_EQ(t.timer->debug_read(TimerControl, &value, false), 0);
    EXPECT_EQ(value, 8u);
    EXPECT_EQ(t.timer->debug_read(TimerReload, &value, false), 0);
    EXPECT_EQ(value, 0x77u);
    EXPECT_EQ(t.timer->debug_read(0xFF0, &value, false), 0);
    EXPECT_EQ(value, 0x0Du);
}

TEST(BREVIK_Timer, TheFactoryListsTheTimerAndItsChildrenWithoutTheBusSlavesSize)
{
    fab::ComponentFactory* factory = BREVIK_Timer_GetFactory();
    std::vector<std::string> names;
    for (uint32_t index = 0; index < factory->getTargetCount(); ++index)
        names.push_back(factory->getTargetInfo(index)->instanceName);
    // The bus slave's and the clock timer's factories publish no targets of their own.
    EXPECT_EQ(names, (std::vector<std::string>{"", "clk_div", "counter"}));
    const fab::TargetInfo* own = factory->getTargetInfo(0u);
    EXPECT_STREQ(own->targetInfo->targetName, "BREVIK_Timer");
    EXPECT_STREQ(own->targetInfo->version, "unreleased");
    EXPECT_STREQ(own->targetInfo->description, "VANTOR Timer Module");
    EXPECT_EQ(own->targetInfo->numberOfParameters, 0u);
    EXPECT_EQ(own->parameterInfo[0].id, 0u) << "only the end marker";
    EXPECT_EQ(factory->getTargetInfo(factory->getTargetCount()), nullptr);
    EXPECT_EQ(factory->getTargetInfo(5u), nullptr);
    const fab::TargetInfo* counter = factory->getTargetInfo(2u);
    EXPECT_STREQ(counter->targetInfo->targetName, "CounterModule");
    EXPECT_STREQ(counter->targetInfo->description, "Internal component used by Tavik Timer module");
    factory->dereference();
}

// ---------------------------------------------------------------------------------------
// Counter module

struct Counter
{
    explicit Counter(bool start = true)
    {
        clock.feed(counter->findPort("clk_in"));
        probes.signal("intr_out");
        if (start) {
            counter.start();
            scheduler.runFor(0);
            probes.take();
        }
    }

    TestScheduler scheduler;
    ClockFeed clock{1e6};
    BuiltComponent<Component__CounterModule> counter{CounterModule_GetFactory, scheduler, "counter"};
    window_test::OutputProbes probes{*counter};
};

TEST(CounterModuleComponent, APeriodLongerThanOneSettingRunsInChunksWithOneInterrupt)
{
    Counter c;
    c.counter->setControlRegister(0xA8 | 0x40);  // enabled, periodic, interrupt, prescale 256
    c.counter->setLoadRegister(0xFFFFFFFF);
    EXPECT_EQ(c.counter->getValueRegister(), 0xFFFFFFFFu);
    const uint64_t chunk = 0xFFFFFFFFull * Microsecond;
    uint32_t previous = 0xFFFFFFFF;
    for (int expiry = 1; expiry < 256; ++expiry) {
        c.scheduler.runFor(chunk);
        const uint32_t value = c.counter->getValueRegister();
        ASSERT_LT(value, previous) << expiry;
        previous = value;
        ASSERT_FALSE(c.counter->getRawIntStatus()) << "a chunk's expiry is invisible: " << expiry;
    }
    EXPECT_EQ(previous, 0xFFFFFFFFu >> 8) << "the last chunk's ticks, divided by 256";
    EXPECT_TRUE(c.probes.take().empty());
    c.scheduler.runFor(chunk);
    EXPECT_TRUE(c.counter->getRawIntStatus());
    EXPECT_EQ(c.probes.take(), std::vector<std::string>{"intr_out=Set"});
    EXPECT_EQ(c.counter->getValueRegister(), 0xFFFFFFFFu) << "periodic: a whole period again";
}

TEST(CounterModuleComponent, ModesPrescalesAndTheRegisterView)
{
    struct Case
    {
        uint32_t control;
        uint32_t load;
        uint64_t ticksToZero;
        uint32_t valueAfter;  // just after the first expiry
    };
    const Case cases[] = {
        {0x80 | 0x20, 10, 10, 0xFFFF},             // free-running 16-bit wraps to 0xFFFF
        {0x80 | 0x20 | 0x2, 10, 10, 0xFFFFFFFF},   // free-running 32-bit
        {0x80 | 0x20 | 0x4, 10, 160, 0xFFFF},      // prescale 16
        {0x80 | 0x20 | 0xC, 2, 512, 0xFFFF},       // field 3 divides by 256 as 2 does
        {0x80 | 0x40 | 0x20, 0x12345, 0x12345, 0x12345},  // periodic keeps the load whole
        {0x80 | 0x40 | 0x20 | 0x1, 7, 7, 0},       // one-shot stops at zero
    };
    for (const Case& k : cases) {
        Counter c;
        c.counter->setLoadRegister(k.load);
        c.counter->setControlRegister(k.control);
        EXPECT_EQ(c.counter->getControlRegister(), k.control);
        c.scheduler.runFor((k.ticksToZero - 1) * Microsecond);
        EXPECT_FALSE(c.counter->getRawIntStatus()) << std::hex << k.control;
        c.scheduler.runFor(Microsecond);
        EXPECT_TRUE(c.counter->getRawIntStatus()) << std::hex << k.control;
        EXPECT_EQ(c.counter->getValueRegister(), k.valueAfter) << std::hex << k.control;
    }

    Counter c;
    c.counter->registerWrite(0x100, 40);  // only the low 8 bits decode
    c.counter->registerWrite(0x08, 0xE0);
    c.scheduler.runFor(10 * Microsecond);
    EXPECT_EQ(c.counter->registerRead(0x04), 30u);
    c.counter->registerWrite(0x18, 5);
    EXPECT_EQ(c.counter->registerRead(0x04), 30u) << "the background load waits for the next reload";
    EXPECT_EQ(c.counter->registerRead(0x00), 5u);
    c.scheduler.runFor(30 * Microsecond);
    EXPECT_EQ(c.counter->registerRead(0x10), 1u);
    EXPECT_EQ(c.counter->registerRead(0x14), 1u);
    EXPECT_EQ(c.counter->registerRead(0x04), 5u);
    c.counter->registerWrite(0x0C, 0);  // any value clears
    EXPECT_EQ(c.counter->registerRead(0x10), 0u);
    EXPECT_EQ(c.counter->registerRead(0x0C), 0u);
    EXPECT_EQ(c.counter->registerRead(0x1C), 0u);
    c.counter->setEnabled(false);
    EXPECT_EQ(c.counter->getValueRegister(), 5u) << "disabled, it reads the load value";
}

TEST(CounterModuleComponent, CallsBeforeTheFirstResetTakeEffectInOrderAtIt)
{
    Counter c(false);
    c.counter->setLoadRegister(5);
    c.counter->setEnabled(true);
    EXPECT_EQ(c.counter->getLoadRegister(), 5u) << "stored at once";
    c.counter.start();
    EXPECT_TRUE(c.counter->getEnabled());
    EXPECT_EQ(c.counter->getValueRegister(), 5u) << "running with the loaded value";
    c.scheduler.runFor(5 * Microsecond);
    EXPECT_TRUE(c.counter->getRawIntStatus());

    Counter twice(false);
    twice.counter->setEnabled(true);
    twice.counter->setEnabled(false);
    twice.counter.start();
    EXPECT_FALSE(twice.counter->getEnabled());
    EXPECT_EQ(twice.counter->getValueRegister(), 0u);

    Counter plain(false);
    plain.counter.start();
    EXPECT_EQ(plain.counter->getValueRegister(), 0xFFFFFFFFu) << "after a reset with no further call";
}

}  // namespace
