// The power policy unit as a component: built by its factory on a test scheduler, its
// window reached by a real bus master through its bus slave, its outputs by ports of the
// framework, its debug view and trace sources as a debugger and a tracer see them.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Components/PPU/PChannelListener.h"
#include "Components/PPU/PPUParameters.h"
#include "Components/PPU/PPUv1.h"
#include "Generated/RegisterBusMaster.h"
#include "PPU/PPUTestSupport.h"
#include "support/TestScheduler.h"

namespace {

using namespace PPUv1NS;
using fab::pchannel::MEM_RET;
using fab::pchannel::MEM_RET_EMU;
using fab::pchannel::OFF;
using fab::pchannel::OFF_EMU;
using fab::pchannel::ON;
using ppu_test::paramsOf;
using ppu_test::printed;
using Events = std::vector<ppu_test::Tracer::Event>;
using Unit = PPUv1<PPUv1BaseRegisters>;

// Exercises the unit from outside through its bus window, ports, debug view and trace sources, and
// from inside by calling the methods that record transition outcomes. A Fixture owns the unit and
// its connections. Most interrupt tests reset the unit, open both masks, record an outcome and
// read PPU_ISR and PPU_AISR back over the bus. Recording and driving the interrupt are separate
// steps: the recording method returns whether an event got through, and the test hands that to
// raise_irq before it expects the line to be set.
constexpr uint32_t PPU_PWPR = 0x000, PPU_PMER = 0x004, PPU_PWSR = 0x008, PPU_MISR = 0x014, PPU_PTCR = 0x024;
constexpr uint32_t PPU_IMR = 0x030, PPU_AIMR = 0x034, PPU_ISR = 0x038, PPU_AISR = 0x03C, PPU_IESR = 0x040;
constexpr uint32_t PPU_FUNRR = 0x050, PPU_EDTR1 = 0x164, PPU_IDR0 = 0xFB0, PPU_IDR1 = 0xFB4, PPU_IIDR = 0xFC8;
constexpr uint32_t PPU_AIDR = 0xFCC, PPU_PIDR_3 = 0xFEC, PPU_CIDR_0 = 0xFF0;

// The unit with the state its power-mode logic keeps, for the rules that read it.
struct Probe : Unit
{
    using Unit::Unit;
    using Unit::dynamicOperatingFlag;
    using Unit::dynamicPowerFlag;
    using Unit::offLockEnabled;
    using Unit::previousLockStatus;
};

// One unit with its bus master and two recorded output lines. The unit is built on the scheduler's
// context, so `scheduler` is declared first and is destroyed last.
struct Fixture
{
    // Goes through the factory as a simulator would. The factory is reference counted and is
    // released as soon as the instance exists; the unit stays usable without it. The object made
    // here is a Unit, not a Probe, so probe() must not be called on such a fixture.
    explicit Fixture(const fab::Params& params = fab::Params{})
    {
        fab::ComponentFactory* factory = PPUv1_GetFactory();
        unit.reset(static_cast<Unit*>(factory->instantiate("ppu", scheduler.context(), params)));
        factory->dereference();
        attach();
    }
    // Built directly, with its logic's state in reach.
    struct Direct
    {
    };
    // The empty tag type selects this constructor, which makes a Probe so that tests can set the
    // protected flags of the power-mode logic.
    Fixture(Direct, const fab::Params& params)
    {
        unit = std::make_unique<Probe>("ppu", scheduler.context(), params);
        attach();
    }
    // The order matters. The bus master was made from the unit's port and goes first. Resetting
    // the unit here also removes it while `irq` and `powerdown` still exist; by declaration order
    // alone those two would be destroyed before the unit that is connected to them.
    ~Fixture()
    {
        bus.reset();
        unit.reset();
    }
    // Shared by both constructors. Connecting before a test first resets the unit means that the
    // lines can record whatever the reset drives.
    void attach()
    {
        bus = std::make_unique<register_test::BusMaster>(unit->findPort("pvbus_s"));
        EXPECT_TRUE(unit->findPort("irq") >> irq.port);
        EXPECT_TRUE(unit->findPort("powerdown") >> powerdown.port);
    }
    // An unchecked downcast, valid only for a fixture built with the Direct tag.
    Probe& probe() { return static_cast<Probe&>(*unit); }
    fab::ComponentTrace& trace() { return ppu_test::traceOf(*unit->getDebugView()); }
    // Both interrupt masks open.
    void unmask()
    {
        // A set mask bit suppresses its event, so 0 lets everything through. Call this after
        // reset(), which puts 0x3A and 0x1E back into the two masks.
        bus->write32(PPU_IMR, 0);
        bus->write32(PPU_AIMR, 0);
    }

    halvane_test::TestScheduler scheduler;
    std::unique_ptr<Unit> unit;
    std::unique_ptr<register_test::BusMaster> bus;
    ppu_test::Line irq, powerdown;
};

TEST(PowerPolicyUnit, TheFactoryPublishesTheTargetWithItsTwentyThreeParameters)
{
    fab::ComponentFactory* factory = PPUv1_GetFactory();
    ASSERT_EQ(factory->getTargetCount(), 1u);
    const fab::TargetInfo* info = factory->getTargetInfo(0u);
    EXPECT_STREQ(info->targetInfo->targetName, "PPUv1");
    EXPECT_STREQ(info->targetInfo->version, "unreleased");
    EXPECT_STREQ(info->targetInfo->description, "Vantor Power Policy Unit (PPU) architectural model");
    EXPECT_STREQ(info->targetInfo->componentType, "Peripheral");
    // The order is part of the contract: each parameter's id equals its index, and the checks
    // below, like those of the debug view, address parameters by number, for example 20 for
    // lock_support and 22 for revision.
    const std::vector<std::string> names = {
        "is_core_ppu", "device_channels",   "default_power_state_on", "default_pwr_dyn_en", "func_ret",
        "mem_off",     "full_ret",          "mem_ret",                "off_emu",            "dbg_recov",
        "mem_ret_emu", "dynamic_off",       "dynamic_on",             "logic_ret",          "dynamic_warm_reset",
        "use_active_signal", "default_op_dyn_en", "default_op_policy", "op_active_cfg",     "num_opmode_cfg",
        "lock_support", "RevD_support",     "revision"};
    ASSERT_EQ(info->parameterCount, names.size());
    for (uint32_t index = 0; index < info->parameterCount; ++index) {
        const vadedi::VESKParameterInfo_t& record = info->parameterInfo[index];
        EXPECT_EQ(record.id, index);
        EXPECT_EQ(record.name, names[index]);
        EXPECT_EQ(record.isRunTime, 0u);
        // Keys such as ppu_iidr_reset_value are accepted when a unit is built, as later tests
        // show, but are not published as parameters.
        EXPECT_EQ(std::string(record.name).find("reset_value"), std::string::npos);
    }
    const vadedi::VESKParameterInfo_t& revision = info->parameterInfo[22];
    EXPECT_EQ(revision.dataType, vadedi::VESK_PARAM_STRING);
    EXPECT_STREQ(revision.defaultString, "r1p1");
    EXPECT_EQ(info->parameterInfo[20].defaultValue, 1) << "lock_support";
    EXPECT_EQ(info->parameterInfo[21].defaultValue, 1) << "RevD_support";
    EXPECT_EQ(info->parameterInfo[1].maxValue, 8);
    EXPECT_EQ(info->parameterInfo[0].dataType, vadedi::VESK_PARAM_BOOL);
    EXPECT_STREQ(info->parameterInfo[4].description,
                 "Functional Retention (0: not supported, 1: static mode only, 2: both dynamic & static mode)");
    factory->dereference();
}

TEST(PowerPolicyUnit, HasItsPortsButNeitherStandbywfiNorSmpen)
{
    Fixture f;
    for (const char* name : {"pvbus_s", "wakerequest", "irq", "powerdown", "ppuhwstat", "devpactive", "reset_in",
                             "dev_clk_en_out", "dev_emu_clk_en_out", "dev_poresetn_out", "dev_ret_resetn_out",
                             "dev_warm_resetn_out", "dev_isolaten_out", "dev_emu_isolaten_out"})
        EXPECT_NE(f.unit->findPortOrNullptr(name), nullptr) << name;
    // The lookup that returns null is used here because absence is the expected result.
    for (const char* name : {"standbywfi", "smpen"})
        EXPECT_EQ(f.unit->findPortOrNullptr(name), nullptr) << name;
    // One listener serves the unit's P-Channel.
    PChannelListener_Component::PChannelListener listener("listener", f.scheduler.context(), fab::Params{});
    EXPECT_TRUE(f.unit->findPort("devpactive") >> listener.findPort("dev_pchannel_s"));
    // The listener was declared after the fixture and would be destroyed first, while the unit's
    // port is still connected to it. Taking down the bus master and then the unit beforehand
    // avoids that; the fixture's destructor then finds both pointers already empty.
    f.bus.reset();
    f.unit.reset();
}

// Builds a throwaway unit for one parameter set. No reset is needed, because the identification
// registers hold their values from construction on.
uint32_t idr0Of(const fab::Params& params)
{
    Fixture f(params);
    return f.bus->read32(PPU_IDR0);
}

TEST(PowerPolicyUnit, IdentificationFollowsTheParameters)
{
    Fixture f;
    struct Case
    {
        uint32_t offset;
        uint32_t value;
    };
    const Case defaults[] = {{PPU_IDR0, 0x00030100}, {PPU_IDR1, 0x4},         {PPU_AIDR, 0x11},
                             {PPU_IIDR, ImplementerCode}, {PPU_PIDR_3, 0x10}, {PPU_CIDR_0, 0x0D},
                             {0xFF4, 0xF0},          {0xFF8, 0x05},           {0xFFC, 0xB1},
                             {0xFD4, 0},             {0xFE8, 0x19},           {PPU_MISR, 0}};
    for (const Case& c : defaults)
        EXPECT_EQ(f.bus->read32(c.offset), c.value) << std::hex << c.offset;
    // The part number is split over two registers: the first gives bits 0 to 7, and the low four
    // bits of the second become bits 8 to 11. The shift binds tighter than the OR, so only the
    // second value is moved.
    EXPECT_EQ(f.bus->read32(0xFE0) | (f.bus->read32(0xFE4) & 0xF) << 8, PartNumber);

    struct Idr0Case
    {
        std::vector<std::pair<std::string, std::string>> params;
        uint32_t idr0;
    };
    // The rows are best read as differences from the default 0x00030100. num_opmode_cfg 5 adds
    // 0x50. In the second row device_channels 3 puts 3 in the lowest digit and takes logic
    // retention away, so 0x0903B100 loses 0x01001000 and becomes 0x0803A103. The last row offers
    // all ones through the reset key, yet the bits that the retention and dynamic parameters add
    // in the other rows still read 0: they follow the parameters, not the key.
    const Idr0Case cases[] = {
        {{{"func_ret", "2"}, {"mem_off", "1"}, {"logic_ret", "2"}}, 0x0903B100},
        {{{"func_ret", "2"}, {"mem_off", "1"}, {"logic_ret", "2"}, {"device_channels", "3"}}, 0x0803A103},
        {{{"off_emu", "2"}, {"mem_ret_emu", "2"}, {"dbg_recov", "2"}}, 0x00030100},
        {{{"mem_ret", "2"}, {"full_ret", "2"}, {"dynamic_off", "1"}, {"dynamic_on", "1"}, {"dynamic_warm_reset", "1"}},
         0x34534500},
        {{{"num_opmode_cfg", "5"}}, 0x00030150},
        {{{"ppu_idr0_reset_value", "0xFFFFFFFF"}}, 0x00A70B00},
    };
    for (const Idr0Case& c : cases)
        EXPECT_EQ(idr0Of(paramsOf(c.params)), c.idr0) << std::hex << c.idr0;

    Fixture lockless(paramsOf({{"lock_support", "0"}, {"op_active_cfg", "1"}, {"ppu_iidr_reset_value", "0x1234"}}));
    // The default 0x4 comes from lock_support and is gone here; op_active_cfg contributes 0x400.
    EXPECT_EQ(lockless.bus->read32(PPU_IDR1), 0x400u);
    EXPECT_EQ(lockless.bus->read32(PPU_IIDR), 0x1234u);
    EXPECT_FALSE(lockless.unit->opmodeEnabled());
    // A parameter value of 2 grants a mode in both static and dynamic form, as off_emu shows.
    // logic_ret is requested too, but a non-zero device_channels overrules it. WARM_RST is
    // statically supported without being asked for, while dynamic ON needs dynamic_on, which is
    // not given.
    Fixture modes(paramsOf({{"num_opmode_cfg", "3"}, {"off_emu", "2"}, {"logic_ret", "1"}, {"device_channels", "1"}}));
    EXPECT_TRUE(modes.unit->opmodeEnabled());
    EXPECT_TRUE(modes.unit->staticallySupported(OFF_EMU));
    EXPECT_TRUE(modes.unit->dynamicallySupported(OFF_EMU));
    EXPECT_FALSE(modes.unit->staticallySupported(fab::pchannel::LOGIC_RET)) << "Q-Channels: no logic retention";
    EXPECT_TRUE(modes.unit->staticallySupported(fab::pchannel::WARM_RST));
    EXPECT_FALSE(modes.unit->dynamicallySupported(ON));
}

TEST(PowerPolicyUnit, AResetSetsThePolicyAndTheMasks)
{
    Fixture f;
    // The mask values asserted below come from reset(), not from construction, so a unit that has
    // not been reset has every one of these events open.
    EXPECT_EQ(f.bus->read32(PPU_IMR), 0u) << "until the first reset";
    f.unit->reset(0);
    EXPECT_EQ(f.bus->read32(PPU_IMR), 0x3Au);
    EXPECT_EQ(f.bus->read32(PPU_AIMR), 0x1Eu);
    EXPECT_EQ(f.bus->read32(PPU_PWPR), 0u);
    EXPECT_EQ(f.bus->read32(PPU_PWSR), 0u);

    // Declared outside the lambda so that the unit outlives the output capture. Construction has
    // to happen inside it, because that is when the warning about default_op_policy is printed.
    std::unique_ptr<Fixture> built;
    EXPECT_EQ(printed([&] {
                  built = std::make_unique<Fixture>(paramsOf(
                      {{"ppu_imr_reset_value", "5"}, {"default_power_state_on", "true"}, {"default_pwr_dyn_en", "1"},
                       {"default_op_policy", "0x13"}, {"default_op_dyn_en", "1"},
                       {"ppu_pwcr_reset_value", "0xFFFFFFFF"}}));
              }),
              "WARNING: ppu: default_op_policy is 19, outside 0 to 15; used as given\n");
    Fixture& set = *built;
    EXPECT_EQ(set.bus->read32(PPU_IMR), 5u);
    // PPU_PMER serves as a witness: its 1 survives as long as no reset has happened.
    set.bus->write32(PPU_PMER, 1);
    fab::Signal reset;
    ASSERT_TRUE(reset >> set.unit->findPort("reset_in"));
    reset.setValue(fab::Signal::Clear);
    EXPECT_EQ(set.bus->read32(PPU_PMER), 1u) << "Clear does nothing";
    reset.setValue(fab::Signal::Set);
    EXPECT_EQ(set.bus->read32(PPU_PMER), 0u);
    // The reset combines its own mask bits with the value from the key: 0x05 | 0x3A is 0x3F.
    // Before the reset the register held the key's 5 alone.
    EXPECT_EQ(set.bus->read32(PPU_IMR), 0x3Fu);
    // default_op_policy 0x13 is passed on despite the warning, but its field is four bits wide and
    // keeps 3, giving 0x00030000. ON adds 0x8, and the two dynamic enables add 0x100 and
    // 0x01000000.
    EXPECT_EQ(set.bus->read32(PPU_PWPR), 0x01030108u) << "policy ON, dynamic, operating policy 3";
    // The status shows the two dynamic enables but mode 0: the policy asks for ON, and the reset
    // alone does not report it as reached.
    EXPECT_EQ(set.bus->read32(PPU_PWSR), 0x01000100u);
    EXPECT_EQ(set.bus->read32(0x020), 0xFF07FFFFu) << "PPU_PWCR keeps its implemented bits";
}

// ---------------------------------------------------------------------------------------
// Access rules

TEST(PowerPolicyUnit, OnlyAlignedWordAccessesAreAnsweredAndRefusalsAreTraced)
{
    Fixture f;
    f.unit->reset(0);
    // The tracers are declared after the fixture, so they unregister their callbacks before the
    // unit and its trace sources are destroyed.
    ppu_test::Tracer unimplemented(f.trace(), "PPU_AccessToUnimplementedRegister");
    ppu_test::Tracer readOnly(f.trace(), "PPU_WriteToReadOnlyRegister");
    ppu_test::Tracer reads(f.trace(), "PPU_RegRead");
    ppu_test::Tracer writes(f.trace(), "PPU_RegWrite");
    uint64_t value = 0;
    struct Shape
    {
        uint64_t address;
        uint32_t bytes;
    };
    // Each shape breaks the rule by its size or its alignment. The last also lies beyond the
    // register table, and its abort without an event shows that the shape is checked before the
    // offset is looked up.
    for (const Shape& shape : {Shape{PPU_PMER, 1}, Shape{PPU_PMER, 2}, Shape{PPU_PWPR, 8}, Shape{0x002, 4},
                               Shape{0x00C, 2}, Shape{0x1001, 4}}) {
        EXPECT_EQ(f.bus->read(shape.address, value, shape.bytes), pv::Tx_Result::ABORT) << shape.address;
        EXPECT_EQ(f.bus->write(shape.address, 0xFF, shape.bytes), pv::Tx_Result::ABORT) << shape.address;
    }
    // None of the refused writes to this offset left anything behind. This read is itself traced,
    // which is why `reads` is cleared below.
    EXPECT_EQ(f.bus->read32(PPU_PMER), 0u);
    EXPECT_TRUE(unimplemented.events.empty());
    EXPECT_TRUE(readOnly.events.empty());
    EXPECT_EQ(writes.events.size(), 0u);
    reads.events.clear();

    // Well-formed accesses to offsets without a register succeed on the bus, including those past
    // the first four kilobytes. `value` starts at 1 so that the 0 must have come from the read.
    for (const uint32_t offset : {0x00Cu, 0x1000u, 0xFFFCu}) {
        value = 1;
        EXPECT_EQ(f.bus->read(offset, value), pv::Tx_Result::OK);
        EXPECT_EQ(value, 0u);
    }
    EXPECT_EQ(f.bus->write(0x02C, 5), pv::Tx_Result::OK);
    EXPECT_EQ(unimplemented.events,
              (Events{{"true", "0xc"}, {"true", "0x1000"}, {"true", "0xfffc"}, {"false", "0x2c"}}));
    // An access takes one trace path: an unimplemented read is reported as such and not also as a
    // register read.
    EXPECT_TRUE(reads.events.empty());

    f.bus->write32(PPU_PWSR, 0xFFFFFFFF);
    f.bus->write32(PPU_MISR, 0xFFFFFFFF);
    f.bus->write32(PPU_IDR0, 0);
    f.bus->write32(PPU_CIDR_0, 0);
    EXPECT_EQ(readOnly.events, (Events{{"0x8"}, {"0x14"}, {"0xfb0"}, {"0xff0"}}));
    EXPECT_EQ(f.bus->read32(PPU_PWSR), 0u);
    EXPECT_EQ(f.bus->read32(PPU_IDR0), 0x00030100u);
    EXPECT_EQ(f.bus->read32(PPU_CIDR_0), 0x0Du);

    // The three reads just above were traced too, so the list starts afresh.
    reads.events.clear();
    f.bus->write32(PPU_PMER, 0xFFFFFFFF);
    EXPECT_EQ(f.bus->read32(PPU_PMER), 1u);
    // The fields are offset, old value, new value and name. The new value is what the register
    // kept, 0x1, and not the 0xFFFFFFFF that was written.
    EXPECT_EQ(writes.events, (Events{{"0x4", "0x0", "0x1", "PPU_PMER"}}));
    EXPECT_EQ(reads.events, (Events{{"0x4", "0x1", "PPU_PMER"}}));

    // Debug accesses through the bus slave take the same paths.
    f.bus->setDebug(true);
    EXPECT_EQ(f.bus->read(PPU_PMER, value, 2), pv::Tx_Result::ABORT);
    f.bus->write32(PPU_EDTR1, 0xFFFFFFFF);
    f.bus->setDebug(false);
    EXPECT_EQ(writes.events.back(), (ppu_test::Tracer::Event{"0x164", "0x0", "0xffff", "PPU_EDTR1"}));
    f.bus->write32(PPU_PTCR, 0xFFFFFFFF);
    f.bus->write32(PPU_FUNRR, 0xFFFFFFFF);
    EXPECT_EQ(f.bus->read32(PPU_PTCR), 0x3u);
    EXPECT_EQ(f.bus->read32(PPU_FUNRR), 0xFFu);
    EXPECT_EQ(printed([&] { f.bus->read32(0x00C); }), "") << "refusals are only traced";
}

// ---------------------------------------------------------------------------------------
// Interrupts

TEST(PowerPolicyUnit, TransitionOutcomesRecordTheirEventsUnderTheMasks)
{
    // One call of a recording method. `cur` and `t` are the current and target power modes; the
    // operating mode stays 0 throughout. `isr` and `aisr` are the expected registers after it.
    struct Case
    {
        const char* what;
        bool accepted;
        unsigned cur, t;
        bool masked;  // the reset's masks, else both open
        uint32_t isr, aisr;
    };
    // 0x80 in PPU_ISR is the summary of PPU_AISR, so it accompanies every row with a non-zero
    // `aisr`. Accepted gives 0x80 | 0x02 | 0x01 and refused 0x80 | 0x04 | 0x01. Under the reset
    // masks, 0x3A removes 0x02 and 0x1E removes the 0x08 of PPU_AISR; with that the summary goes
    // as well, leaving 0x01 and 0x05.
    const Case cases[] = {
        {"static OFF to ON accepted", true, OFF, ON, false, 0x83, 0x08},
        {"static OFF to ON refused", false, OFF, ON, false, 0x85, 0x08},
        {"OFF_EMU to OFF accepted", true, OFF_EMU, OFF, false, 0x08, 0},
        {"MEM_RET_EMU to MEM_RET refused", false, MEM_RET_EMU, MEM_RET, false, 0x10, 0},
        {"static OFF to ON accepted, reset masks", true, OFF, ON, true, 0x01, 0},
        {"static OFF to ON refused, reset masks", false, OFF, ON, true, 0x05, 0},
        {"no change", true, ON, ON, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.unit->reset(0);
        if (!c.masked)
            f.unmask();
        f.unit->registerSet().PPU_PWPR.set<WORD>(c.t);  // the policy alone, no transition
        // Both methods take the current power and operating mode, then the target pair, and return
        // whether an event passed its mask.
        const bool recorded = c.accepted ? f.unit->set_irq_for_trans_accept(c.cur, 0, c.t, 0)
                                         : f.unit->set_irq_for_trans_deny(c.cur, 0, c.t, 0);
        f.unit->raise_irq(recorded);
        EXPECT_EQ(f.bus->read32(PPU_ISR), c.isr);
        EXPECT_EQ(f.bus->read32(PPU_AISR), c.aisr);
        EXPECT_EQ(recorded, c.isr != 0);
        // The line follows the recorded result; the row without a change leaves it unset.
        EXPECT_EQ(f.irq.set(), c.isr != 0);
    }
}

TEST(PowerPolicyUnit, AcceptedTransitionsDrivePowerdownFirst)
{
    Fixture f;
    // Neither a reset nor raise_irq is involved: the accept method drives this port itself.
    f.unit->set_irq_for_trans_accept(ON, 0, OFF, 0);
    EXPECT_TRUE(f.powerdown.set());
    f.unit->set_irq_for_trans_accept(MEM_RET, 0, MEM_RET, 0);
    f.unit->set_irq_for_trans_accept(OFF, 0, MEM_RET, 0);
    // The first call left one level in the record. Staying in MEM_RET and going from OFF to
    // MEM_RET add none.
    EXPECT_EQ(f.powerdown.levels.size(), 1u) << "only entering OFF or ON drives it";
    f.unit->set_irq_for_trans_accept(OFF, 0, ON, 0);
    EXPECT_TRUE(f.powerdown.clear());
}

TEST(PowerPolicyUnit, SoftwareClearsTheStatusAndThenTheInterrupt)
{
    Fixture f;
    f.unit->reset(0);
    f.unmask();
    f.unit->registerSet().PPU_PWPR.set<WORD>(ON);
    f.unit->raise_irq(f.unit->set_irq_for_trans_accept(OFF, 0, ON, 0));
    // Writing 1 clears a bit. PPU_ISR holds 0x83 here, so 0x03 removes the two direct events and
    // the next write removes the summary. The line depends on both status registers, so an empty
    // PPU_ISR is not enough to drop it.
    f.bus->write32(PPU_ISR, 0x03);
    f.bus->write32(PPU_ISR, 0x80);
    EXPECT_EQ(f.bus->read32(PPU_ISR), 0u);
    EXPECT_TRUE(f.irq.set()) << "PPU_AISR still reads 0x08";
    f.bus->write32(PPU_AISR, 0x08);
    EXPECT_TRUE(f.irq.clear());

    f.unit->raise_irq(f.unit->set_irq_for_trans_accept(OFF, 0, ON, 0));
    // The other order: after this write PPU_ISR still holds the summary 0x80, which clearing the
    // last PPU_AISR bit must take away.
    f.bus->write32(PPU_ISR, 0x03);
    f.bus->write32(PPU_AISR, 0x08);
    EXPECT_EQ(f.bus->read32(PPU_ISR), 0u) << "the summary goes with PPU_AISR";
    EXPECT_TRUE(f.irq.clear());

    // The status bit is planted directly in the register set, so no input edge has to be produced,
    // and raise_irq(true) puts the line in the matching state.
    f.unit->registerSet().PPU_ISR.set<WORD>(0x10000);
    f.unit->raise_irq(true);
    // The bit stands while PPU_IESR still selects an edge for it. Both 0x10000 and the all-ones
    // value, kept as 0x3FFFFF, do so. Writing 0 withdraws the selection, and the status bit and
    // the interrupt go with it.
    f.bus->write32(PPU_IESR, 0x10000);
    EXPECT_EQ(f.bus->read32(PPU_ISR), 0x10000u);
    EXPECT_TRUE(f.irq.set());
    f.bus->write32(PPU_IESR, 0xFFFFFFFF);
    EXPECT_EQ(f.bus->read32(PPU_IESR), 0x3FFFFFu);
    f.bus->write32(PPU_IESR, 0);
    EXPECT_EQ(f.bus->read32(PPU_ISR), 0u);
    EXPECT_TRUE(f.irq.clear());
}

TEST(PowerPolicyUnit, DynamicTransitionsAndTheLockedEvent)
{
    struct Case
    {
        const char* what;
        bool revD, lock;
        unsigned t;
        uint32_t isr, aisr;
    };
    // 0x80 with PPU_AISR 0x02 is the accepted dynamic transition, and 0x20 is the locked event.
    // With Rev D the locked event needs the lock enabled and a target of OFF or MEM_RET_EMU;
    // without Rev D, reaching ON records it even though the lock is off.
    const Case cases[] = {
        {"Rev D, no lock", true, false, OFF, 0x80, 0x02},
        {"Rev D, lock, target OFF", true, true, OFF, 0xA0, 0x02},
        {"Rev D, lock, target MEM_RET_EMU", true, true, MEM_RET_EMU, 0xA0, 0x02},
        {"Rev D, lock, target ON", true, true, ON, 0x80, 0x02},
        {"no Rev D, no lock, target ON", false, false, ON, 0xA0, 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(Fixture::Direct{}, paramsOf({{"RevD_support", c.revD ? "1" : "0"}}));
        f.unit->reset(0);
        f.unmask();
        // 0x100 is the dynamic enable next to the target mode. It is set through the register set,
        // so the logic's own flags have to be given by hand in the following lines.
        f.unit->registerSet().PPU_PWPR.set<WORD>(c.t | 0x100);
        f.probe().dynamicPowerFlag = true;
        f.probe().offLockEnabled = c.lock;
        // The current mode is chosen to differ from the target, so that there is a real change: ON
        // when the target is OFF, otherwise OFF.
        f.unit->raise_irq(f.unit->set_irq_for_dynamic_transition(true, c.t == OFF ? ON : OFF, c.t));
        EXPECT_EQ(f.bus->read32(PPU_ISR), c.isr);
        EXPECT_EQ(f.bus->read32(PPU_AISR), c.aisr);
        // The same target reached by an accepted attempt in dynamic control.
        f.bus->write32(PPU_ISR, 0xFF);
        // Both status registers must be empty here, or the second round would pass on the bits
        // left by the first.
        f.bus->write32(PPU_AISR, 0xFF);
        // While dynamicPowerFlag is set, the accept method records the dynamic event instead of
        // the static ones, so the expected values are the same as for the direct call.
        f.unit->set_irq_for_trans_accept(c.t == OFF ? ON : OFF, 0, c.t, 0);
        EXPECT_EQ(f.bus->read32(PPU_ISR), c.isr);
        EXPECT_EQ(f.bus->read32(PPU_AISR), c.aisr);
    }

    {
        Fixture exit(Fixture::Direct{}, fab::Params{});
        exit.unit->reset(0);
        exit.unmask();
        exit.unit->registerSet().PPU_PWPR.set<WORD>(OFF | 0x100);
        exit.probe().dynamicPowerFlag = true;
        exit.probe().offLockEnabled = true;
        // The same setup as the row with the lock and target OFF, except that the move starts in
        // OFF_EMU instead of ON. The result is 0x80 where that row has 0xA0.
        exit.unit->set_irq_for_dynamic_transition(true, OFF_EMU, OFF);
        EXPECT_EQ(exit.bus->read32(PPU_ISR), 0x80u) << "the lock does not take hold after an emulated-mode exit";
    }

    Fixture f(Fixture::Direct{}, fab::Params{});
    f.unit->reset(0);
    f.unmask();
    f.probe().dynamicPowerFlag = true;
    // The first argument tells accepted from refused. A refusal sets 0x80 with no PPU_AISR bit
    // behind it, so here clearing 0x80 alone is enough to drop the line.
    f.unit->raise_irq(f.unit->set_irq_for_dynamic_transition(false, OFF, ON));
    EXPECT_EQ(f.bus->read32(PPU_ISR), 0x80u) << "the refused-dynamic event has no PPU_AISR bit here";
    EXPECT_EQ(f.bus->read32(PPU_AISR), 0u);
    f.bus->write32(PPU_ISR, 0x80);
    EXPECT_TRUE(f.irq.clear());
    // With the dynamic flag still set, a refused attempt is recorded as the refused dynamic event,
    // not as the static 0x04 seen earlier.
    EXPECT_TRUE(f.unit->set_irq_for_trans_deny(ON, 0, OFF, 0));
    EXPECT_EQ(f.bus->read32(PPU_ISR), 0x80u);

    f.bus->write32(PPU_ISR, 0xFF);
    EXPECT_TRUE(f.unit->set_irq_for_blocked_request());
    EXPECT_EQ(f.bus->read32(PPU_ISR), 0x20u);
    // The locked event marks the moment the lock becomes active. Once the previous status says
    // that it already was, a blocked request records nothing and returns false.
    f.probe().previousLockStatus = true;
    f.bus->write32(PPU_ISR, 0xFF);
    EXPECT_FALSE(f.unit->set_irq_for_blocked_request()) << "the lock was already active";
    EXPECT_TRUE(f.unit->set_irq_for_unsupported_request());
    EXPECT_EQ(f.bus->read32(PPU_ISR), 0x80u);
    EXPECT_EQ(f.bus->read32(PPU_AISR), 0x01u);
    // Masks act when an event is recorded, not when the status is read. Opening the mask again
    // afterwards does not bring the event back, so the final read gives 0.
    f.bus->write32(PPU_AIMR, 0x1);
    f.bus->write32(PPU_AISR, 0x1);
    EXPECT_FALSE(f.unit->set_irq_for_unsupported_request()) << "a masked event is lost";
    f.bus->write32(PPU_AIMR, 0);
    EXPECT_EQ(f.bus->read32(PPU_AISR), 0u);
}

TEST(PowerPolicyUnit, OperatingModeChangesRecordTheirOwnEvents)
{
    Fixture f(Fixture::Direct{}, fab::Params{});
    f.unit->reset(0);
    f.unmask();
    // Operating policy 2 with power policy ON. The power mode is ON before and after, so the
    // events below come from the operating mode alone.
    f.unit->registerSet().PPU_PWPR.set<WORD>(0x00020008);
    EXPECT_TRUE(f.unit->set_irq_for_trans_accept(ON, 0, ON, 2));
    EXPECT_EQ(f.bus->read32(PPU_ISR), 0x83u);
    // A static operating-mode change uses 0x10, where a static power-mode change uses 0x08.
    EXPECT_EQ(f.bus->read32(PPU_AISR), 0x10u);
    f.bus->write32(PPU_ISR, 0xFF);
    f.bus->write32(PPU_AISR, 0xFF);
    // PPU_PWPR is unchanged from the first call; this flag alone turns the same change into the
    // dynamic event, 0x02, and drops the two direct PPU_ISR bits.
    f.probe().dynamicOperatingFlag = true;
    EXPECT_TRUE(f.unit->set_irq_for_trans_accept(ON, 0, ON, 2));
    EXPECT_EQ(f.bus->read32(PPU_ISR), 0x80u);
    EXPECT_EQ(f.bus->read32(PPU_AISR), 0x02u);
}

TEST(PowerPolicyUnit, AResetClearsTheInterruptWithTheStatusRegisters)
{
    Fixture f;
    f.unit->reset(0);
    f.unmask();
    f.unit->raise_irq(f.unit->set_irq_for_trans_deny(OFF, 0, ON, 0));
    ASSERT_TRUE(f.irq.set());
    // No status bit is cleared by software first, so the reset itself has to release the line.
    f.unit->reset(1);
    EXPECT_EQ(f.bus->read32(PPU_ISR), 0u);
    EXPECT_EQ(f.bus->read32(PPU_AISR), 0u);
    EXPECT_TRUE(f.irq.clear());
}

// ---------------------------------------------------------------------------------------
// Debug view and trace

std::vector<vadedi::VESKRegInfo_t> registerMap(pl::VESKInterface& view)
{
    uint32_t count = 0;
    // Room for 64 entries is more than the 38 registers need, so a single call fetches the whole
    // map; the vector is then cut to the count reported.
    std::vector<vadedi::VESKRegInfo_t> registers(64);
    EXPECT_EQ(view.VESKRegGetMap(0, 0, uint32_t(registers.size()), &count, registers.data()),
              vadedi::VESK_STATUS_OK);
    registers.resize(count);
    return registers;
}

TEST(PowerPolicyUnit, TheDebugViewListsTheTableAndWritesLikeTheBus)
{
    Fixture f(paramsOf({{"device_channels", "3"}}));
    f.unit->reset(0);
    pl::VESKInterface& view = *f.unit->getDebugView();
    vadedi::VESKRegGroup_t group{};
    uint32_t count = 0;
    ASSERT_EQ(view.VESKRegGetGroups(0, 1, &count, &group), vadedi::VESK_STATUS_OK);
    EXPECT_STREQ(group.name, "Default");
    const std::vector<vadedi::VESKRegInfo_t> registers = registerMap(view);
    ASSERT_EQ(registers.size(), std::size_t(RegisterCount));
    // The map must keep the table's order. This is also what allows `registers` to be indexed by
    // the table's enumerators, such as PMER and IDR0, further down.
    for (unsigned index = 0; index < RegisterCount; ++index) {
        EXPECT_STREQ(registers[index].name, PPURegisters[index].name);
        EXPECT_EQ(registers[index].bitsWide, 32u);
        EXPECT_EQ(registers[index].attribute, PPURegisters[index].semantic == KitsNS::READ_ONLY
                                                  ? vadedi::VESK_REG_READ_ONLY
                                                  : vadedi::VESK_REG_READ_WRITE)
            << registers[index].name;
    }
    EXPECT_STREQ(registers[37].name, "PPU_CIDR_3");

    ppu_test::Tracer writes(f.trace(), "PPU_RegWrite");
    vadedi::VESKReg_t reg{};
    // The view's own register number is taken from the map, not assumed to equal the table index.
    reg.regNumber = registers[PMER].regNumber;
    const uint32_t all = 0xFFFFFFFF;
    std::memcpy(reg.bytes, &all, sizeof all);
    EXPECT_EQ(view.VESKRegWrite(1, &reg, &count, true), vadedi::VESK_STATUS_OK);
    // The same event as for a bus write: the register's mask and the tracing apply to a debugger
    // too.
    EXPECT_EQ(writes.events, (Events{{"0x4", "0x0", "0x1", "PPU_PMER"}}));
    // Cleared before reuse, so that the value read cannot be left over from the write.
    reg = vadedi::VESKReg_t{};
    reg.regNumber = registers[IDR0].regNumber;
    EXPECT_EQ(view.VESKRegRead(1, &reg, &count, false), vadedi::VESK_STATUS_OK);
    uint32_t idr0 = 0;
    std::memcpy(&idr0, reg.bytes, sizeof idr0);
    EXPECT_EQ(idr0, 0x00030103u) << "Q-Channels: no logic retention";

    vadedi::VESKTargetFeatures_t features{};
    ASSERT_EQ(view.VESKXfaceGetFeatures(&features), vadedi::VESK_STATUS_OK);
    EXPECT_STREQ(features.targetName, "PPUv1");
    std::vector<vadedi::VESKParameterValue_t> values(ParameterCount);
    // The caller states the id and data type of every parameter that it asks for; the view then
    // fills in the matching value member.
    for (uint32_t index = 0; index < ParameterCount; ++index) {
        values[index].parameterID = index;
        values[index].dataType = Parameters[index].dataType;
    }
    ASSERT_EQ(view.VESKGetParameterValues(ParameterCount, &count, values.data()), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(count, ParameterCount);
    EXPECT_EQ(values[1].intValue, 3) << "device_channels as built";
    EXPECT_EQ(values[20].intValue, 1) << "lock_support by default";
    EXPECT_STREQ(values[22].stringValue, "r1p1");
}

TEST(PowerPolicyUnit, ElevenTraceSourcesWithTheirTexts)
{
    Fixture f;
    fab::ComponentTrace& trace = f.trace();
    struct Source
    {
        const char* name;
        const char* description;
        std::vector<std::string> fields;
    };
    const Source sources[] = {
        {"PPU_RegRead",
         "DISPLAY PPU Register Offset: %{REG_OFFSET} Value: %{VALUE} RegName: %{REG_NAME}.",
         {"REG_OFFSET: The address of the register read.", "VALUE: Read Value from the register.",
          "REG_NAME: The name of the register read."}},
        {"PPU_RegWrite",
         "DISPLAY PPU Register Offset: %{REG_OFFSET} Updated: From value %{VALUE} To value %{UPDATED_VALUE} "
         "RegName: %{REG_NAME}.",
         {"REG_OFFSET: The address of the register updated.", "VALUE: Old Value in the register.",
          "UPDATED_VALUE: New Value in the register.", "REG_NAME: The name of the register updated."}},
        {"PPU_WriteToReadOnlyRegister",
         "DISPLAY PPU Register Write to address: %{ADDR} FAILED as the register is read-only.",
         {"ADDR: Address of the accessed register."}},
        {"PPU_ReadToWriteOnlyRegister",
         "DISPLAY PPU Register Read to address: %{ADDR} FAILED as the register is write-only.",
         {"ADDR: Address of the accessed register."}},
        {"PPU_AccessToUnimplementedRegister",
         "DISPLAY PPU Register %{READ:(WRITE|READ)} to address: %{ADDR} FAILED as the register is unimplemented.",
         {"READ: Transaction type is read or write.", "ADDR: Address of the accessed register."}},
        {"transition_status", "The current PPU transition status is %{STATUS}.",
         {"STATUS: The status of PPU transition"}},
        {"lock_status", "The current PPU OFF lock status is %{STATUS}.", {"STATUS: The status of PPU OFF lock"}},
        {"pactive_port_status", "Detected PACTIVE port signal change %{PORT_STATUS} with value %{SIG_VALUE:x}.",
         {"PORT_STATUS: The status of PPU PACTIVE port", "SIG_VALUE: The value of PACTIVE signal"}},
        {"wakerequest_failed", "The wakerequest failed and PPU_ISR is %{PPU_ISR}, PPU_IESR is %{PPU_IESR}.",
         {"PPU_ISR: The value of PPU_ISR when wakerequest is failed",
          "PPU_IESR: The value of PPU_IESR when wakerequest is failed"}},
        {"receive_wakerequest", "trace the wakerequest event", {"Wakerequest: PPU is receiving Wakerequest"}},
        {"key_registers_value_when_power_state_change", "trace the key register value when power state may change",
         {"Source: ", "PPU_PWSR: ", "PPU_PWPR: ", "PPU_IESR: ", "PPU_ISR: ", "PPU_DISR: "}},
    };
    EXPECT_EQ(trace.GetNumOfTraceSources(), 11u);
    // Sources are looked up by name, so their order is not fixed here. Together with the count
    // above, the eleven names make up the complete set.
    for (const Source& expected : sources) {
        const ZIVO::v1::TraceSource* source = trace.GetTraceSource(expected.name);
        ASSERT_NE(source, nullptr) << expected.name;
        EXPECT_STREQ(source->GetDescription(), expected.description);
        EXPECT_EQ(ppu_test::fieldsOf(*source), expected.fields) << expected.name;
    }
    const ZIVO::v1::EventFieldType* status = trace.GetTraceSource("transition_status")->GetField(0);
    ASSERT_EQ(status->GetNumOfEnumConstants(), 7u);
    EXPECT_STREQ(status->LookupEnum(6), "TRANS_IGNORED");
    EXPECT_STREQ(trace.GetTraceSource("lock_status")->GetField(0)->LookupEnum(2), "LOCK_DISABLE_ONETIME");
    EXPECT_EQ(trace.GetTraceSource("receive_wakerequest")->GetField(0)->GetMaxSize(), 60u);
    EXPECT_EQ(trace.GetTraceSource("key_registers_value_when_power_state_change")->GetField(0)->GetMaxSize(), 30u);
    // Offsets are traced as 64-bit values, the widest that Tracer::deliver can copy into its
    // integer.
    EXPECT_EQ(trace.GetTraceSource("PPU_RegRead")->GetField(0)->GetSize(), 8u);
    EXPECT_EQ(trace.GetTraceSource("PPU_AccessToUnimplementedRegister")->GetField(0)->GetSize(), 1u);
}

TEST(PowerPolicyUnit, AWakeRequestIsTracedWhenItsLevelChanges)
{
    Fixture f;
    ppu_test::Tracer wake(f.trace(), "receive_wakerequest");
    ppu_test::Tracer port(f.trace(), "pactive_port_status");
    fab::Signal line;
    ASSERT_TRUE(line >> f.unit->findPort("wakerequest"));
    line.setValue(fab::Signal::Set);
    // The level is already Set, so this call leaves no wake event: three calls give two entries.
    line.setValue(fab::Signal::Set);
    line.setValue(fab::Signal::Clear);
    EXPECT_EQ(wake.events, (Events{{"Set"}, {"CLR"}}));
    EXPECT_EQ(port.events, (Events{{"RECEIVE_WAKEUP_SIG", "0x1"}, {"RECEIVE_SIG", "0x101"}, {"RECEIVE_SIG", "0x1"}}))
        << "the wake vector goes to the PACTIVE handler";
}

}  // namespace
