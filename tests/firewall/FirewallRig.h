/*
 * Assembles a firewall with its outputs logged and its inputs drivable, and gives tests two ways
 * into it: register accesses through the programming window and bus transactions through one
 * component's ports. A test builds the rig, programs a component through its frame and then sends
 * traffic through a data path attached to that component. Both classes take their parts down in an
 * explicit order, since the parts are bound to each other.
 */
#pragma once

// A firewall as its containers build it: made by its factory on a test scheduler, its
// programming window reached by a real bus master, its outputs received, its trace
// sources recorded; and a data path of a real master, a firewall component and a RAM.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Bus/SlaveTestSupport.h"
#include "Components/firewall/Firewall.h"
#include "Components/firewall/FirewallVESK.h"
#include "FirewallTestSupport.h"
#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/Slaves/PVBusSlaveControl.h"
#include "Framework/Bus/Masters/TransactionGenerator.h"
#include "Framework/Bus/Slaves/ValueSlave.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Scheduling/TransactionMasterControl.h"
#include "Generated/RegisterBusMaster.h"
#include "support/TestScheduler.h"

namespace firewall_test {

// Component n's frame in the programming window.
constexpr uint32_t frame(unsigned n)
{
    // Frames are 64 KiB apart: frame(3) + RWE_CTRL is 0x3010C. Frame 0 is shared by component 0
    // and the controller.
    return n * 0x10000u;
}

// Component register offsets within a frame.
enum ComponentRegister : uint32_t
{
    LD_CTRL = 0x010,
    RGN_SCTRL0 = 0x020,
    RGN_SST0 = 0x040,
    PE_CTRL = 0x100,
    PE_BPS = 0x108,
    // Selects the region that the region registers below act on, so a test writes it before them.
    RWE_CTRL = 0x10C,
    RGN_CTRL0 = 0x110,
    RGN_CTRL1 = 0x114,
    RGN_LCTRL = 0x118,
    RGN_CFG0 = 0x120,
    RGN_CFG1 = 0x124,
    RGN_SIZE = 0x128,
    RGN_TCFG0 = 0x130,
    RGN_TCFG1 = 0x134,
    RGN_TCFG2 = 0x138,
    RGN_MID0 = 0x140,
    RGN_MPL0 = 0x144,
    FE_TAL = 0x180,
    FE_MID = 0x18C,
    FE_CTRL = 0x190,
    ME_CTRL = 0x200,
    EDR_TAL = 0x260,
    EDR_CTRL = 0x26C,
    FC_CAP0 = 0xFA0,
};
constexpr uint32_t RGN_MID(unsigned i)
{
    // A MID and an MPL word alternate, so entry 1 has its MID at 0x148 and its MPL at 0x14C.
    return RGN_MID0 + 8 * i;
}
constexpr uint32_t RGN_MPL(unsigned i)
{
    return RGN_MPL0 + 8 * i;
}

// Controller offsets.
constexpr uint32_t FW_CTRL = 0x000;
constexpr uint32_t FC_INT_ST(unsigned n)
{
    return 0xD00 + 4 * n;
}

// Tests compare these with the whole status word, so a match also shows that no other bit is set.
constexpr uint32_t ProgrammingError = 1u << 1;
constexpr uint32_t ConfigurationError = 1u << 3;

class FirewallRig
{
public:
    explicit FirewallRig(const fab::Params& params = firewallParams())
    {
        Firewall_ns::FirewallFactory* factory = Firewall_GetFactory();
        firewall.reset(static_cast<Firewall_ns::Firewall*>(factory->instantiate("firewall", scheduler.context(), params)));
        factory->dereference();
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // connection is reported and construction goes on.
        EXPECT_TRUE(firewall->findPort("irq_signal") >> irq.output);
        EXPECT_TRUE(firewall->findPort("irq_signal_tamper") >> tamper.output);
        EXPECT_TRUE(resetLine >> firewall->findPort("reset_signal"));
        EXPECT_TRUE(lockdownLine >> firewall->findPort("lockdown"));
        program = std::make_unique<register_test::BusMaster>(firewall->findPort("pvbus_program_iface"));
    }
    ~FirewallRig()
    {
        // Left to member order, the signals declared after the firewall would be destroyed before
        // it; releasing it here keeps them and the scheduler alive until it is gone.
        program.reset();
        firewall.reset();
    }

    fab::ComponentTrace& trace()
    {
        return *dynamic_cast<fab::ComponentTrace*>(firewall->getDebugView()->ObtainInterface(
            fab::ComponentTrace::FAB_IFNAME(), 0, nullptr));
    }
    uint32_t read(uint32_t offset) { return program->read32(offset); }
    void write(uint32_t offset, uint32_t value) { program->write32(offset, value); }
    // Hands back the bus result, which read and write do not; a test that expects a refusal calls
    // this one.
    pv::Tx_Result tryWrite(uint32_t offset, uint32_t value) { return program->write(offset, value); }
    // Asks the controller object instead of reading FC_INT_ST through the window, so checking the
    // status is no programming access itself.
    uint32_t status(unsigned n) { return firewall->getController().getInterruptInterface().read_fc_id_int_st(uint8_t(n), true); }
    void clearStatus(unsigned n) { firewall->getController().getInterruptInterface().write_fc_id_int_st(uint8_t(n), ~0u, true); }

    // Declared first so that its context exists when the factory needs it and outlasts the rest of
    // the rig.
    halvane_test::TestScheduler scheduler;
    std::unique_ptr<Firewall_ns::Firewall> firewall;
    LevelLog irq;
    LevelLog tamper;
    fab::Signal resetLine;
    fab::Signal lockdownLine;
    std::unique_ptr<register_test::BusMaster> program;
};

// A master on component n's input and a 64 KiB RAM on its output.
class DataPath
{
public:
    DataPath(Firewall_ns::Firewall& firewall, unsigned n)
    {
        pv::BusMasterFactory* factory = PVBusMaster_GetFactory();
        master.reset(factory->instantiate("master", nullptr, fab::Params()));
        factory->dereference();
        EXPECT_TRUE(master->findPort("pvbus_m") >> firewall.findPort("pvbus_s" + std::to_string(n)));
        EXPECT_TRUE(masterControl >> master->findPort("control"));
        ram.reset(PVBusSlave_Create("ram", nullptr, RamSize, pv::ACCESS_64_BITS));
        EXPECT_TRUE(firewall.findPort("pvbus_m" + std::to_string(n)) >> ram->getBusPort());
        EXPECT_TRUE(ramControl >> ram->getSlaveControlPort());
        // Memory mode over the whole range lets the RAM grant direct memory.
        ramControl.setAccess(0, RamSize, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
        generator.reset(masterControl.createTransactionGenerator());
        setStream(0);
    }
    ~DataPath()
    {
        // The generator comes from masterControl, so it goes before the master; both control ports
        // are members and outlive all three.
        generator.reset();
        master.reset();
        ram.reset();
    }

    // The labellers' stream ID in bits 31:16 of the master ID.
    void setStream(uint32_t stream) { generator->setMasterID(stream << 16 | 0x5); }
    pv::Tx_Result read(uint64_t address, uint32_t& value)
    {
        // Zero marks that no end point has answered; resultOf relies on it.
        uint8_t result = 0;
        return resultOf(generator->read(address, pv::ACCESS_32_BITS, &value, false, &result), result);
    }
    // One beat of any width up to 64 bytes, its data dropped.
    pv::Tx_Result read(uint64_t address, pv::AccessWidth width)
    {
        uint32_t data[16] = {};
        uint8_t result = 0;
        return resultOf(generator->read(address, width, data, false, &result), result);
    }
    pv::Tx_Result write(uint64_t address, uint32_t value)
    {
        uint8_t result = 0;
        return resultOf(generator->write(address, pv::ACCESS_32_BITS, &value, false, &result), result);
    }
    static constexpr uint64_t RamSize = 0x10000;

private:
    // The beat's result where an end point gave one; an intermediary's abort gives none.
    static pv::Tx_Result resultOf(bool ok, uint8_t beat)
    {
        // A nonzero beat result wins over ok, so a specific abort code is not flattened to ABORT.
        if (beat != 0)
            return pv::Tx_Result(uint32_t(beat));
        return ok ? pv::Tx_Result::OK : pv::Tx_Result::ABORT;
    }

public:

    std::unique_ptr<fab::ComponentBase> master;
    pv::TransactionMasterControl masterControl;
    std::unique_ptr<pv::BusSlave> ram;
    pv::BusSlaveControl ramControl;
    std::unique_ptr<pv::TransactionGenerator> generator;
};

}  // namespace firewall_test
