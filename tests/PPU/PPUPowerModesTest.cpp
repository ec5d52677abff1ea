// The power policy unit's behaviour: policy writes turned into transitions put to a
// device over the P-Channel, hold-back, the OFF lock, PACTIVE-driven dynamic control, wake
// requests, the device control outputs, `ppuhwstat`, and the four processor layouts. The
// unit is built by its factory on the test scheduler, reached by a real bus master, and
// faces a fake device that accepts or refuses on demand and drives PACTIVE.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Components/PPU/PChannelListener.h"
#include "Components/PPU/PPUv1.h"
#include "Framework/Scheduling/PChannel.h"
#include "Framework/Scheduling/ValuePorts.h"
#include "Generated/RegisterBusMaster.h"
#include "PPU/PPUTestSupport.h"
#include "support/KernelScheduler.h"
#include "support/TestScheduler.h"

namespace {

using ppu_test::paramsOf;
using ppu_test::printed;
using Journal = std::vector<std::string>;
using Values = std::vector<unsigned>;
using Settings = std::vector<std::pair<std::string, std::string>>;

// Checks a power policy unit from its register bus outwards: a test writes a policy, then compares
// the status registers, the requests that reached the device, the output lines and a journal of
// trace events. Rig holds the unit with everything wired to it, and its constructor ends with a
// reset, so each test starts from the reset state. Register writes take effect at once, while
// status updates and delayed wake requests wait until the scheduler runs. The later tests repeat
// the checks for each processor layout and once on the SystemC kernel.
constexpr uint32_t PPU_PWPR = 0x000, PPU_PWSR = 0x008, PPU_DISR = 0x010, PPU_UNLK = 0x01C, PPU_PWCR = 0x020;
constexpr uint32_t PPU_PTCR = 0x024, PPU_IMR = 0x030, PPU_AIMR = 0x034, PPU_ISR = 0x038, PPU_AISR = 0x03C;
constexpr uint32_t PPU_IESR = 0x040, PPU_OPSR = 0x044, PPU_FUNRR = 0x050, PPU_FULRR = 0x054, PPU_MEMRR = 0x058;
constexpr uint32_t PPU_EDTR0 = 0x160, PPU_EDTR1 = 0x164;

// The device at the far end of the P-Channel.
struct FakeDevice
{
    // The binding keeps `this`, so the object has to stay where it was built; as a member of Rig
    // it does.
    FakeDevice() { port.prequest.addBinding(fab::memberBinding(this, &FakeDevice::request)); }
    fab::PChannel::presp_t request(unsigned pstate)
    {
        // Recorded before the answer is chosen, so a refused request shows in `requests` too.
        requests.push_back(pstate);
        return accepts ? fab::PChannel::Accept : fab::PChannel::Deny;
    }
    // Calls towards the unit, against the direction of `request`; the unit reacts within this
    // call.
    void drive(unsigned pactive) { port.pactive(pactive); }

    fab::PChannel port;
    Values requests;
    bool accepts = true;
};

// Keeps each value sent to it in order, so a test can tell one update from two as well as check
// the value.
struct ValueLine
{
    ValueLine() { port.setValue.addBinding(fab::memberBinding(this, &ValueLine::record)); }
    void record(unsigned value) { values.push_back(value); }

    fab::ValuePort port;
    Values values;
};

// The order fixes the positions in `outputLevels()`: "CSSCCCS" means that dev_emu_clk_en_out,
// dev_poresetn_out and dev_emu_isolaten_out are set and the other four clear.
const char* const DeviceOutputs[] = {"dev_clk_en_out",      "dev_emu_clk_en_out", "dev_poresetn_out",
                                     "dev_warm_resetn_out", "dev_ret_resetn_out", "dev_isolaten_out",
                                     "dev_emu_isolaten_out"};

// A unit of one layout, wired to a fake device (or a listener), reset once.
struct Rig
{
    using Factory = fab::ComponentFactory* (*)();

    // With `withListener` the real listener takes the P-Channel and accepts each request. The fake
    // device is then unconnected: its `requests` stay empty and `accepts` has no effect.
    explicit Rig(const Settings& settings = {}, Factory factory = PPUv1_GetFactory, bool withListener = false)
    {
        fab::ComponentFactory* made = factory();
        unit.reset(static_cast<PPUBaseNS::PowerPolicyUnitBase*>(
            made->instantiate("ppu", scheduler.context(), paramsOf(settings))));
        made->dereference();
        bus = std::make_unique<register_test::BusMaster>(unit->findPort("pvbus_s"));
        if (withListener) {
            listener = std::make_unique<PChannelListener_Component::PChannelListener>("listener", scheduler.context(),
                                                                                      fab::Params{});
            // Made directly rather than by its factory, so `init()` has to be called here before
            // the port is bound.
            listener->init();
            EXPECT_TRUE(unit->findPort("devpactive") >> listener->findPort("dev_pchannel_s"));
        } else {
            EXPECT_TRUE(unit->findPort("devpactive") >> device.port);
        }
        EXPECT_TRUE(unit->findPort("irq") >> irq.port);
        EXPECT_TRUE(unit->findPort("powerdown") >> powerdown.port);
        EXPECT_TRUE(unit->findPort("ppuhwstat") >> hwstat.port);
        EXPECT_TRUE(wake >> unit->findPort("wakerequest"));
        for (unsigned index = 0; index < 7; ++index)
            EXPECT_TRUE(unit->findPort(DeviceOutputs[index]) >> outputs[index].port);
        // The tracers can be made only now, since they attach to trace sources of a unit that did
        // not exist when the members were initialised.
        transitions.emplace(trace(), "transition_status");
        locks.emplace(trace(), "lock_status");
        failedWakes.emplace(trace(), "wakerequest_failed");
        // One journal for the three sources keeps their events in the order they happened, which
        // separate event lists could not show: LOCK_ENABLE before TRANS_START, for example.
        for (ppu_test::Tracer* tracer : {&*transitions, &*locks, &*failedWakes})
            tracer->journal = &journal;
        failedWakes->label = "wakerequest_failed";
        // Comes last, so that the levels driven by the reset itself already reach the bound lines
        // and tracers.
        unit->reset(0);
    }
    // Takes down first what is attached to the unit, then the unit. Left to member order, the
    // unit, declared near the top, would be destroyed after the device, the listener and the lines
    // its ports are bound to.
    ~Rig()
    {
        transitions.reset();
        locks.reset();
        failedWakes.reset();
        bus.reset();
        unit.reset();
    }
    fab::ComponentTrace& trace() { return ppu_test::traceOf(*unit->getDebugView()); }
    uint32_t read(uint32_t offset) { return bus->read32(offset); }
    void write(uint32_t offset, uint32_t value) { bus->write32(offset, value); }
    // Opens both masks, so that events hidden after a reset also reach PPU_ISR and PPU_AISR. The
    // base layout, for one, starts with PPU_AIMR at 0x1E.
    void unmask()
    {
        write(PPU_IMR, 0);
        write(PPU_AIMR, 0);
    }
    // Levels of the seven device outputs, S or C, "-" for one never driven.
    std::string outputLevels() const
    {
        std::string levels;
        for (const ppu_test::Line& line : outputs)
            levels += line.set() ? 'S' : line.clear() ? 'C' : '-';
        return levels;
    }
    // Drops what the preparation caused, so that a test compares the next step alone. The tracers'
    // own `events`, the line levels and the `hwstat` values are kept.
    void forget()
    {
        journal.clear();
        device.requests.clear();
    }

    // Has to stay ahead of the unit and the listener: both are built on its context, and members
    // are destroyed from the last to the first.
    halvane_test::TestScheduler scheduler;
    std::unique_ptr<PPUBaseNS::PowerPolicyUnitBase> unit;
    std::unique_ptr<register_test::BusMaster> bus;
    std::unique_ptr<PChannelListener_Component::PChannelListener> listener;
    FakeDevice device;
    ppu_test::Line irq, powerdown, outputs[7];
    ValueLine hwstat;
    fab::Signal wake;
    Journal journal;
    // Optional because they need a live unit: filled in the constructor once it exists, emptied in
    // the destructor before it goes.
    std::optional<ppu_test::Tracer> transitions, locks, failedWakes;
};

TEST(PowerModes, AResetLeavesTheUnitOffOrBringsItOn)
{
    Rig off;
    EXPECT_EQ(off.read(PPU_PWPR), 0u);
    EXPECT_EQ(off.read(PPU_PWSR), 0u);
    EXPECT_TRUE(off.powerdown.set());
    EXPECT_TRUE(off.device.requests.empty());
    EXPECT_EQ(off.outputLevels(), "CCCCCCC") << "driven for OFF";

    // Here the reset itself puts ON (8) to the device, as the listener's state shows, and leaves
    // bit 0 of PPU_ISR and the interrupt set.
    Rig on({{"default_power_state_on", "true"}}, PPUv1_GetFactory, true);
    EXPECT_EQ(on.listener->currentPstate(), 0x08u);
    EXPECT_EQ(on.read(PPU_PWSR), 8u);
    EXPECT_TRUE(on.powerdown.clear());
    EXPECT_EQ(on.read(PPU_ISR), 0x01u);
    EXPECT_TRUE(on.irq.set());
    EXPECT_EQ(on.outputLevels(), "SSSSSSS");
    // Running for no time still lets work deferred to the current moment happen; without it an
    // empty list would prove nothing.
    on.scheduler.runFor(0);
    EXPECT_TRUE(on.hwstat.values.empty()) << "a reset asks for no status update";
}

// The transition table: one policy write from a prepared state, with both masks open.
TEST(PowerModes, TheTransitionTable)
{
    // `before` is written with the device accepting; `accepts` holds for the tested write alone.
    // `asked` lists the requests of that write, and stays empty where the unit moves without
    // asking.
    struct Case
    {
        const char* what;
        Settings settings;
        std::vector<std::pair<uint32_t, uint32_t>> before;  // register writes
        uint32_t policy;
        bool accepts;
        uint32_t pwsr, pwpr;
        Values asked;
        const char* outcome;  // the last transition status
        uint32_t isr;
    };
    const Settings dynamic = {{"dynamic_off", "1"}, {"dynamic_on", "1"}};
    // A policy holds the power mode in bits 3:0, dynamic control in bit 8, the OFF lock in bit 12
    // and the operating policy from bit 16. So 0x1108 is ON, dynamic and locked: the status stays
    // at 0x1100, still OFF, while PPU_PWPR keeps the 0x1108 that was asked for. A refused 8 ends
    // otherwise, with both registers back at 0.
    const Case cases[] = {
        {"ON to ON: accepted without asking", {}, {{PPU_PWPR, 8}}, 8, true, 8, 8, {}, "TRANS_ACCEPT", 0},
        {"OFF to OFF: ignored", {}, {}, 0, true, 0, 0, {}, "TRANS_IGNORED", 0},
        {"OFF_EMU to OFF: emulated exit without asking", {{"off_emu", "1"}}, {{PPU_PWPR, 1}}, 0, true, 0, 0, {},
         "TRANS_ACCEPT", 0x08},
        {"MEM_RET_EMU to MEM_RET: emulated exit", {{"mem_ret", "1"}, {"mem_ret_emu", "1"}}, {{PPU_PWPR, 3}}, 2,
         true, 2, 2, {}, "TRANS_ACCEPT", 0x08},
        {"OFF to ON: asked, accepted", {}, {}, 8, true, 8, 8, {8}, "TRANS_ACCEPT", 0x83},
        {"OFF to ON: asked, refused", {}, {}, 8, false, 0, 0, {8}, "TRANS_DENY", 0x85},
        {"ON to OFF: lower, accepted without asking", {}, {{PPU_PWPR, 8}}, 0, true, 0, 0, {}, "TRANS_ACCEPT", 0x83},
        {"ON to OFF: lower, asked with requests enabled", {}, {{PPU_PWCR, 1}, {PPU_PWPR, 8}}, 0, true, 0, 0, {0},
         "TRANS_ACCEPT", 0x83},
        {"ON to WARM_RST: not asked without PPU_PTCR bit 0", {}, {{PPU_PWCR, 1}, {PPU_PWPR, 8}}, 9, true, 9, 9, {},
         "TRANS_ACCEPT", 0x83},
        {"ON to WARM_RST: asked with PPU_PTCR bit 0", {}, {{PPU_PWCR, 1}, {PPU_PTCR, 1}, {PPU_PWPR, 8}}, 9, true, 9,
         9, {9}, "TRANS_ACCEPT", 0x83},
        {"ON to OFF: dynamic, always asked", dynamic, {{PPU_PWPR, 8}}, 0x100, true, 0x100, 0x100, {0},
         "TRANS_ACCEPT", 0x80},
        {"unsupported policy", {}, {}, 1, true, 0, 0, {}, "TRANS_UNSUPPORTED", 0x80},
        {"operating policy above num_opmode_cfg", {{"num_opmode_cfg", "2"}}, {}, 0x30008, true, 0, 0, {},
         "TRANS_UNSUPPORTED", 0x80},
        {"operating modes unused: the operating policy is dropped", {}, {}, 0x30008, true, 8, 8, {8},
         "TRANS_ACCEPT", 0x83},
        {"OFF to OFF with a new operating policy", {{"num_opmode_cfg", "2"}}, {}, 0x20000, true, 0x20000, 0x20000,
         {}, "TRANS_IGNORED", 0},
        {"OFF lock: the move out of OFF is blocked", {{"dynamic_on", "1"}}, {}, 0x1108, true, 0x1100, 0x1108, {},
         "TRANS_START", 0x20},
        {"OFF lock: the emulated exit still goes through", {{"off_emu", "2"}, {"dynamic_off", "1"}},
         {{PPU_PWPR, 1}}, 0x1100, true, 0x1100, 0x1100, {0}, "TRANS_ACCEPT", 0x08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.settings);
        rig.unmask();
        for (const auto& write : c.before)
            rig.write(write.first, write.second);
        // Writing ones clears the events of the preparation. A prepared move to ON would otherwise
        // leave its 0x83 behind and hide the 0 expected from "ON to ON".
        rig.write(PPU_ISR, 0xFFFFFFFF);
        rig.write(PPU_AISR, 0xFFFFFFFF);
        rig.forget();
        // Set only now, so that the prepared moves are accepted even where the tested one is
        // refused.
        rig.device.accepts = c.accepts;
        rig.write(PPU_PWPR, c.policy);
        EXPECT_EQ(rig.read(PPU_PWSR), c.pwsr);
        EXPECT_EQ(rig.read(PPU_PWPR), c.pwpr);
        EXPECT_EQ(rig.device.requests, c.asked);
        // The last event's first field is its status. A move stopped by the lock gets no accept or
        // deny after it, so there the last one is TRANS_START.
        EXPECT_EQ(rig.transitions->events.back().front(), c.outcome);
        EXPECT_EQ(rig.read(PPU_ISR), c.isr);
        // The line follows PPU_ISR both ways: cases that end with 0 also check that clearing the
        // earlier events lowered it.
        EXPECT_EQ(rig.irq.set(), c.isr != 0);
    }
}

TEST(PowerModes, ThePolicyIsCheckedBeforeItIsStored)
{
    Rig rig(Settings{}, PPUv1_GetFactory, true);
    rig.write(PPU_PWPR, 1);
    EXPECT_EQ(rig.journal, (Journal{"TRANS_UNSUPPORTED"}));
    EXPECT_EQ(rig.read(PPU_PWPR), 0u);
    // No unmasking is needed here: PPU_AIMR is 0x1E after a reset, which leaves bit 0 open, and
    // the event shows up in PPU_ISR as bit 7.
    EXPECT_EQ(rig.read(PPU_AISR), 0x1u);
    EXPECT_EQ(rig.read(PPU_ISR), 0x80u);
    EXPECT_TRUE(rig.irq.set());

    Rig refusing;
    refusing.device.accepts = false;
    refusing.write(PPU_PWPR, 8);
    EXPECT_EQ(refusing.read(PPU_PWSR), 0u);
    EXPECT_EQ(refusing.read(PPU_PWPR), 0u) << "the policy reads the status again";
    EXPECT_EQ(refusing.journal, (Journal{"LOCK_DISABLE", "TRANS_START", "TRANS_DENY"}))
        << "every applied policy without the lock disables it";
    EXPECT_TRUE(refusing.powerdown.set());
}

TEST(PowerModes, TheOffLockHoldsUntilReleasedOnceOrDisabled)
{
    Rig rig({{"dynamic_on", "1"}}, PPUv1_GetFactory, true);
    // ON (8) with dynamic control (0x100) and the lock (0x1000). The transition starts but goes no
    // further, so the journal ends without an accept.
    rig.write(PPU_PWPR, 0x1108);
    EXPECT_EQ(rig.journal, (Journal{"LOCK_ENABLE", "LOCK_ACTIVE", "TRANS_START"}));
    EXPECT_EQ(rig.read(PPU_PWSR), 0x1100u);
    rig.forget();
    // Releases the waiting move once. The status goes from 0x1100 to 0x108: the mode becomes ON
    // and the lock bit drops out, with no new policy written.
    rig.write(PPU_UNLK, 1);
    EXPECT_EQ(rig.read(PPU_PWSR), 0x108u);
    EXPECT_EQ(rig.journal, (Journal{"TRANS_START", "TRANS_ACCEPT", "LOCK_DISABLE_ONETIME"}));
    EXPECT_EQ(rig.read(PPU_UNLK), 1u);
    EXPECT_TRUE(rig.powerdown.clear());

    Rig again({{"dynamic_on", "1"}}, PPUv1_GetFactory, true);
    again.write(PPU_PWPR, 0x1108);
    again.forget();
    // The other way out: a policy without bit 12 disables the lock, and the same write then moves
    // the unit to ON.
    again.write(PPU_PWPR, 8);
    EXPECT_EQ(again.journal, (Journal{"LOCK_DISABLE", "TRANS_START", "TRANS_ACCEPT"}));
    EXPECT_EQ(again.read(PPU_PWSR), 8u);
}

TEST(PowerModes, DeviceActivityHoldsAStaticMoveBackUntilItEnds)
{
    Rig rig;
    rig.write(PPU_PWPR, 8);
    rig.device.drive(0x100);
    // Leaves bit 0 of PPU_PWCR clear, so the later move down to OFF is not put to the device; that
    // is why `requests` is empty at the end although the move succeeds.
    rig.write(PPU_PWCR, 1u << 16);
    rig.forget();
    rig.write(PPU_PWPR, 0);
    EXPECT_EQ(rig.journal, (Journal{"LOCK_DISABLE", "TRANS_START", "TRANS_PEND"}));
    EXPECT_EQ(rig.read(PPU_PWSR), 8u);
    EXPECT_TRUE(rig.powerdown.clear());
    rig.forget();
    // Ending the activity is enough to finish the pending move, within this call and without a
    // second policy write. The journal shows the resume before a fresh start and accept.
    rig.device.drive(0);
    EXPECT_EQ(rig.journal, (Journal{"TRANS_RESUME", "TRANS_START", "TRANS_ACCEPT"}));
    EXPECT_EQ(rig.read(PPU_PWSR), 0u);
    EXPECT_TRUE(rig.powerdown.set());
    EXPECT_TRUE(rig.device.requests.empty());
}

TEST(PowerModes, InDynamicControlPactiveMovesTheUnit)
{
    Rig rig({{"dynamic_off", "1"}, {"dynamic_on", "1"}, {"mem_ret", "2"}});
    ppu_test::Tracer port(rig.trace(), "pactive_port_status");
    rig.write(PPU_PWPR, 0x100);
    rig.wake.setValue(fab::Signal::Clear);
    // `forget()` leaves the recorded levels alone, so the count is taken here and compared after
    // the steps.
    const size_t powerdownLevels = rig.powerdown.levels.size();
    struct Step
    {
        unsigned pactive;
        const char* handled;
        uint32_t pwsr;
        Values asked;
    };
    // In these steps the highest set PACTIVE bit picks the mode: 0x104 has bits 8 and 2, so the
    // unit goes to 8 and the status reads 0x108; 0x004 gives mode 2. The traced value has bit 0
    // added, 0x104 becoming 0x105. The repeated 0x001 is still traced as accepted, but the device
    // is not asked again.
    const Step steps[] = {
        {0x104, "0x105", 0x108, {8}},
        {0x004, "0x5", 0x102, {2}},
        {0x001, "0x1", 0x100, {0}},
        {0x001, "0x1", 0x100, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.pactive);
        rig.forget();
        port.events.clear();
        rig.device.drive(step.pactive);
        EXPECT_EQ(port.events.front(), (ppu_test::Tracer::Event{"RECEIVE_SIG", step.handled}));
        EXPECT_EQ(rig.read(PPU_PWSR), step.pwsr);
        EXPECT_EQ(rig.device.requests, step.asked);
        EXPECT_EQ(rig.journal, (Journal{"TRANS_START", "TRANS_ACCEPT"}));
    }
    EXPECT_EQ(rig.powerdown.levels.size(), powerdownLevels) << "dynamic moves leave powerdown alone";
}

TEST(PowerModes, ACoreUnitsWakeRequestWaitsUntilItIsOff)
{
    Rig rig({{"is_core_ppu", "1"}, {"dynamic_off", "1"}, {"dynamic_on", "1"}, {"mem_ret", "2"}});
    rig.write(PPU_PWPR, 0x102);
    ASSERT_EQ(rig.read(PPU_PWSR), 0x102u);
    rig.forget();
    rig.wake.setValue(fab::Signal::Set);
    // The unit is in MEM_RET, not OFF, so the wake cannot be served yet. It is reported as failed
    // but stays pending, which the end of the test relies on.
    EXPECT_EQ(rig.journal.back(), "wakerequest_failed");
    rig.scheduler.runFor(0);
    EXPECT_EQ(rig.read(PPU_PWSR), 0x102u);
    rig.forget();
    rig.wake.setValue(fab::Signal::Set);
    EXPECT_TRUE(rig.journal.empty()) << "a second Set does nothing";

    // Reaching OFF lets the pending wake go ahead, but only as deferred work: the status still
    // reads 0x100 until the scheduler runs, then 0x108.
    rig.write(PPU_PWPR, 0x100);
    EXPECT_EQ(rig.read(PPU_PWSR), 0x100u) << "the delayed request runs later";
    rig.scheduler.runFor(0);
    EXPECT_EQ(rig.read(PPU_PWSR), 0x108u);
    // 0 is the move to OFF, 8 the wake to ON; the earlier move to MEM_RET was dropped by
    // `forget()`.
    EXPECT_EQ(rig.device.requests, (Values{0, 8}));
}

TEST(PowerModes, TheDeviceOutputsFollowThePowerMode)
{
    // Each of these modes has to be enabled, as a policy for an unsupported one is not stored and
    // the status check in the loop would stop the test.
    const Settings everyMode = {{"off_emu", "1"},  {"mem_ret", "1"},  {"mem_ret_emu", "1"}, {"logic_ret", "1"},
                                {"full_ret", "1"}, {"mem_off", "1"},  {"func_ret", "1"},    {"dbg_recov", "1"}};
    struct Case
    {
        unsigned mode;
        uint32_t ptcr;
        const char* levels;
    };
    // Modes 0 to 10, then 10 again with bit 1 of PPU_PTCR set: that bit changes the third letter
    // from S to C, so dev_poresetn_out is clear in that mode.
    const Case cases[] = {
        {0, 0, "CCCCCCC"},  {1, 0, "CSSCCCS"},  {2, 0, "CCCCCCC"}, {3, 0, "CSSCCCS"},
        {4, 0, "CCSCSCC"},  {5, 0, "CCSCSCC"},  {6, 0, "SSSSSSS"}, {7, 0, "SSSSSSS"},
        {8, 0, "SSSSSSS"},  {9, 0, "SSSCCSS"},  {10, 0, "SSSCCSS"}, {10, 2, "SSCCCSS"},
    };
    Rig rig(everyMode);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Each mode is entered from the reset state, not from the mode before it, and PPU_PTCR is
        // written ahead of the policy so that it already holds when the mode is entered.
        rig.unit->reset(0);
        rig.write(PPU_PTCR, c.ptcr);
        rig.write(PPU_PWPR, c.mode);
        ASSERT_EQ(rig.read(PPU_PWSR), c.mode);
        EXPECT_EQ(rig.outputLevels(), c.levels);
    }
}

TEST(PowerModes, PpuhwstatReportsEachNewModeOnceAfterTheAccess)
{
    Rig rig(Settings{{"off_emu", "1"}});
    rig.write(PPU_PWPR, 1);
    rig.scheduler.runFor(0);
    EXPECT_TRUE(rig.hwstat.values.empty()) << "OFF_EMU first after reset is not sent";
    rig.write(PPU_PWPR, 8);
    EXPECT_TRUE(rig.hwstat.values.empty());
    rig.scheduler.runFor(0);
    rig.write(PPU_PWPR, 8);
    rig.scheduler.runFor(0);
    // One value for two writes of ON, since the second brings no new mode. It has the bit of the
    // mode's number set: 1 << 8 is 0x100.
    EXPECT_EQ(rig.hwstat.values, (Values{0x100}));
}

TEST(PowerModes, TheDynamicOperatingPolicy)
{
    Rig disabled;
    // Bit 24 asks for dynamic operating control, which this unit has not got. The write warns but
    // is not rejected: the move to ON still reaches the device, with no operating mode in the
    // request.
    EXPECT_EQ(printed([&] { disabled.write(PPU_PWPR, 0x01000008); }),
              "WARNING: ppu : tried changing opmode when opmode is disabled (NUM_OPMODE=0)\n\n");
    EXPECT_EQ(disabled.device.requests, (Values{0x08}));

    struct Case
    {
        const char* what;
        const char* model;
        uint32_t policy;
        unsigned pactive;
        unsigned opmode;
    };
    // Operating inputs start at PACTIVE bit 16. On the ladder each bit is a rung: 0x00040001 has
    // bit 18, the third, so mode 3; with none set, the policy's own 1 remains. In the independent
    // model the field is read as a number: 0x00050001 gives 5.
    const Case cases[] = {
        {"ladder: the highest wanted rung", "0", 0x01010008, 0x00040001, 3},
        {"ladder: the policy is a floor", "0", 0x01010008, 0x00000001, 1},
        {"independent: the wanted mode", "1", 0x01020008, 0x00050001, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig({{"num_opmode_cfg", "8"}, {"op_active_cfg", c.model}});
        rig.write(PPU_PWCR, 1);  // so that the operating-mode change alone is put to the device
        rig.write(PPU_PWPR, c.policy);
        rig.device.drive(c.pactive);
        EXPECT_EQ((rig.read(PPU_PWSR) >> 16) & 0xF, c.opmode);
        // The request carries the operating mode above the power mode: mode 3 while ON is 0x08 |
        // 0x30, or 0x38. Only the last request counts, because the policy write may already have
        // asked for one.
        EXPECT_EQ(rig.device.requests.back(), 0x08 | (c.opmode << 4));
    }
}

// ---------------------------------------------------------------------------------------
// Layouts

struct Layout
{
    const char* name;
    Rig::Factory factory;
    // PPU_PWCR, PPU_AIMR, PPU_IESR, PPU_OPSR; FUNRR to EDTR1 are 0 in every processor layout.
    uint32_t pwcr, aimr, iesr, opsr;
    bool base;
    uint32_t aimrAfterReset, acceptedIsr, refusedIsr, operatingDisr, refusedDynamicAisr, edges;
};

// The rows differ by implemented bits and inputs. An `opsr` of 0 marks the two core layouts, and
// the tests below use it that way.
const Layout Layouts[] = {
    {"base", PPUv1_GetFactory, 0xFF07FFFF, 0x1F, 0x003FFFFF, 0xFFFF, true, 0x1E, 0x01, 0x05, 0xFF, 0, 0x3FE00},
    {"Luskor core", PPUv1LuskorCore_GetFactory, 0x0007FE01, 0x1F, 0x003FCC0C, 0, false, 0x1E, 0x01, 0x05, 0, 0x4,
     0x3A200},
    {"Luskor cluster", PPUv1LuskorCluster_GetFactory, 0x0707FE01, 0x1F, 0x003FCCFC, 0x3F, false, 0x1E, 0x01, 0x05,
     0x07, 0, 0x3AE00},
    {"Pirrel core", PPUv1PirrelCore_GetFactory, 0x0007F201, 0x07, 0x003FCC0C, 0, false, 0x06, 0x81, 0x85, 0, 0x4,
     0x3A200},
    {"Pirrel cluster", PPUv1PirrelCluster_GetFactory, 0x0707FE01, 0x1F, 0x003FC0FC, 0x3F, false, 0x1E, 0x01, 0x05,
     0x07, 0, 0x38E00},
};

TEST(PowerModes, EachLayoutKeepsOnlyItsImplementedBits)
{
    for (const Layout& layout : Layouts) {
        SCOPED_TRACE(layout.name);
        Rig rig(Settings{}, layout.factory);
        // Read before the loop writes this register; afterwards the reset value is gone.
        EXPECT_EQ(rig.read(PPU_AIMR), layout.aimrAfterReset);
        const std::pair<uint32_t, uint32_t> columns[] = {
            {PPU_PWCR, layout.pwcr},
            {PPU_AIMR, layout.aimr},
            {PPU_IESR, layout.iesr},
            {PPU_OPSR, layout.opsr},
            {PPU_FUNRR, layout.base ? 0xFFu : 0u},
            {PPU_FULRR, layout.base ? 0xFFu : 0u},
            {PPU_MEMRR, layout.base ? 0xFFu : 0u},
            {PPU_EDTR0, layout.base ? 0xFFFFFFFFu : 0u},
            {PPU_EDTR1, layout.base ? 0xFFFFu : 0u},
        };
        for (const auto& column : columns) {
            // All ones go in and only implemented bits come back: the base layout returns
            // 0xFF07FFFF from PPU_PWCR, so its bits 19 to 23 read as 0.
            rig.write(column.first, 0xFFFFFFFF);
            EXPECT_EQ(rig.read(column.first), column.second) << column.first;
        }
    }
}

TEST(PowerModes, EachLayoutRecordsItsOwnEventsUnderOneLogic)
{
    for (const Layout& layout : Layouts) {
        SCOPED_TRACE(layout.name);
        for (const bool accepts : {true, false}) {
            Rig rig(Settings{}, layout.factory);
            rig.device.accepts = accepts;
            rig.write(PPU_PWPR, 8);
            // Bit 0 shows for both answers and bit 2 is added by a refusal, as in 0x01 and 0x05.
            // The Pirrel core also shows bit 7 here, though its PPU_AISR reads 0.
            EXPECT_EQ(rig.read(PPU_ISR), accepts ? layout.acceptedIsr : layout.refusedIsr);
            EXPECT_EQ(rig.read(PPU_AISR), 0u);
        }

        Rig rig(Settings{}, layout.factory);
        // Raises all eight operating inputs, PACTIVE bits 16 to 23, which appear in the top byte
        // of PPU_DISR. A cluster layout has three of them (0x07), a core layout none.
        rig.device.drive(0x00FF0001);
        EXPECT_EQ(rig.read(PPU_DISR) >> 24, layout.operatingDisr);

        Rig edges(Settings{}, layout.factory);
        edges.write(PPU_IESR, 0xFFFFFFFF);
        edges.device.drive(0x3FF);
        EXPECT_EQ(edges.read(PPU_DISR), 0x3FEu);
        // PPU_IESR has two bits per input, and the edge of input n lands in PPU_ISR bit 8 + n. The
        // Luskor core's 0x003FCC0C covers inputs 1, 5, 7, 8, 9 and 10; the test drives 0 to 9, so
        // bits 9, 13, 15, 16 and 17 are set, which is 0x3A200. Input 0 does not show in PPU_DISR
        // and gives no edge.
        EXPECT_EQ(edges.read(PPU_ISR), layout.edges) << "the edges of the implemented inputs";

        Rig dynamic({{"dynamic_off", "1"}, {"dynamic_on", "1"}}, layout.factory);
        dynamic.write(PPU_PWPR, 0x100);
        dynamic.write(PPU_AIMR, 0);
        // Refuses only after the dynamic policy is in force, so the refusal met is that of the
        // move started by PACTIVE.
        dynamic.device.accepts = false;
        dynamic.device.drive(0x101);
        // The core layouts show the refusal as bit 2 of PPU_AISR and the others read 0 there, yet
        // PPU_ISR is 0x80 and the interrupt is set in each layout.
        EXPECT_EQ(dynamic.read(PPU_AISR), layout.refusedDynamicAisr);
        EXPECT_EQ(dynamic.read(PPU_ISR), 0x80u);
        EXPECT_TRUE(dynamic.irq.set());
    }
}

TEST(PowerModes, TheCoreLayoutsCarryNoOperatingPolicy)
{
    const Settings settings = {{"num_opmode_cfg", "2"}, {"default_op_policy", "3"}, {"default_op_dyn_en", "1"}};
    for (const Layout& layout : Layouts) {
        SCOPED_TRACE(layout.name);
        const bool core = layout.opsr == 0;
        Rig rig(settings, layout.factory);
        // The reset value is built from the settings: 1 << 24 for dynamic operating control plus 3
        // << 16 for the policy gives 0x01030000. A core layout has neither field and reads 0.
        EXPECT_EQ(rig.read(PPU_PWPR), core ? 0u : 0x01030000u);
        // Operating policy 3 is above the configured 2. Where the field exists the whole write is
        // turned down and the old value stays; a core layout drops the field and takes the 8.
        rig.write(PPU_PWPR, 0x30008);
        EXPECT_EQ(rig.read(PPU_PWPR), core ? 8u : 0x01030000u) << "accepted only where the field is absent";
    }
}

// ---------------------------------------------------------------------------------------
// On the SystemC kernel

TEST(PowerModes, AScriptedCoreTurnsTheUnitOnOverTheKernel)
{
    // The test needs a SystemC kernel that has not yet run in this process, so it is skipped when
    // an earlier test used it.
    if (!halvane_test::KernelScheduler::kernelFresh())
        GTEST_SKIP() << halvane_test::OwnProcessSkip << ": the kernel ran in it";
    halvane_test::KernelScheduler kernel;
    fab::ComponentFactory* factory = PPUv1_GetFactory();
    std::unique_ptr<PPUBaseNS::PowerPolicyUnitBase> unit(
        static_cast<PPUBaseNS::PowerPolicyUnitBase*>(factory->instantiate("top.ppu", kernel.context(), {})));
    factory->dereference();
    PChannelListener_Component::PChannelListener listener("top.listener", kernel.context(), fab::Params{});
    listener.init();
    ASSERT_TRUE(unit->findPort("devpactive") >> listener.findPort("dev_pchannel_s"));
    ValueLine hwstat;
    ASSERT_TRUE(unit->findPort("ppuhwstat") >> hwstat.port);
    ppu_test::Tracer seen(ppu_test::traceOf(*listener.getDebugView()), "PSTATE_STATIC_POWER_TRANSITION");
    auto bus = std::make_unique<register_test::BusMaster>(unit->findPort("pvbus_s"));
    unit->reset(0);

    uint32_t status = 0;
    Values duringTheScript;
    // The script captures the locals by reference and runs only inside `kernel.runFor()`, while
    // they are all alive.
    halvane_test::FunctionRunnable core(
        [&] {
            bus->write32(PPU_PWPR, 8);
            status = bus->read32(PPU_PWSR);
            // A copy taken within the script, straight after the accesses; comparing it with the
            // final list shows that the update came later.
            duringTheScript = hwstat.values;
        },
        "core");
    // Declared after `core` and so destroyed before it, as the thread holds a pointer to the
    // runnable.
    std::unique_ptr<fab::v1_scheduler::SchedulerThread> thread(kernel.scheduler().createThread("core", &core));
    thread->start();
    kernel.runFor(1);
    EXPECT_EQ(status, 8u);
    EXPECT_EQ(seen.events, (std::vector<ppu_test::Tracer::Event>{{"OFF", "ON"}}));
    EXPECT_TRUE(duringTheScript.empty()) << "the update is deferred";
    EXPECT_EQ(hwstat.values, (Values{0x100}));
    // Bus first, then unit: left to scope order, the unit would be destroyed after the listener
    // and the value line that its ports are bound to.
    bus.reset();
    unit.reset();
}

}  // namespace
