#pragma once

// The interrupt controller "GIC_287": shared interrupt inputs "irqs", four timer inputs
// per core (private interrupts 26, 27, 29 and 30), and per CPU interface an interrupt
// output "irqcpu". Software programs it through a small register page on "pvbus_s"
// (docs/ProcessorModelISA.md): distributor enable, per-interrupt set/clear enable and
// pending, targets, and per CPU interface its enable, acknowledge and end of interrupt.
// The CPU interface an access reaches is the one whose cluster and core id match the
// bus master id of the access (cluster id in bits 15..8, core id in bits 7..0).

#include <cstdint>
#include <memory>
#include <vector>

#include "Framework/Bus/Slaves/PVBusSlaveHelper.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Platform/Generated/Protocols/Signal_63.h"

namespace cp {
class BaseCheckpoint;
class SerializationInterface;
}  // namespace cp

namespace fab {
class Params;
class VESKBase;
}  // namespace fab

namespace vantorct {

class InterruptController : public fab::Component, public pv::pvbusslave_t::device_if
{
public:
    static constexpr uint32_t Spurious = 1023;
    static constexpr unsigned PrivateInterrupts = 32;

    struct Interface
    {
        uint32_t clusterId = 0;
        uint32_t coreId = 0;
        uint32_t port = 0;  // the element of "irqcpu" it drives
    };

    InterruptController(const std::string& name, fab::SimulationContext* context, const fab::Params& params);
    ~InterruptController() override;

    pv::Tx_Result read(uint32_t id, pv::ReadTransaction tx) override;
    pv::Tx_Result write(uint32_t id, pv::WriteTransaction tx) override;
    pv::Tx_Result debugRead(uint32_t id, pv::ReadTransaction tx) override { return read(id, tx); }
    pv::Tx_Result debugWrite(uint32_t id, pv::WriteTransaction tx) override { return write(id, tx); }

    unsigned interruptCount() const { return unsigned(enabled.size()); }
    const Interface& interface(unsigned k) const { return interfaces[k]; }

    // The whole state, saved or restored through `s` (InterruptControllerCheckpoint.cpp);
    // a restore that does not fit the controller throws and changes nothing.
    void serializeState(cp::SerializationInterface* s);

private:
    // Per interrupt id; private interrupts (below 32) are kept per CPU interface.
    struct Banked
    {
        uint32_t enabled = 0, pending = 0, active = 0, level = 0;
    };

    void makePorts(unsigned spis);
    void resetState();
    void onSharedInput(uint32_t spi, fab::Signal::State state);
    void onTimerInput(uint32_t packed, fab::Signal::State state);
    void onReset(fab::Signal::State state);
    void onIgnored(fab::Signal::State) {}
    // The interface of a bus access, or -1.
    int interfaceOf(const pv::TransactionAttributes* attributes) const;
    bool isPending(unsigned k, uint32_t id) const;
    uint32_t highestPending(unsigned k) const;
    uint32_t acknowledge(unsigned k);
    void endOfInterrupt(unsigned k, uint32_t id);
    // Drives each "irqcpu" whose level changed, or every one with `all`.
    void updateOutputs(bool all = false);
    uint32_t readRegister(uint64_t offset, int k, bool& ok);
    void writeRegister(uint64_t offset, int k, uint32_t value, bool& ok);
    // Set/clear-enable and set/clear-pending words: bit b of word n is interrupt 32 n + b.
    uint32_t bitsOf(const std::vector<bool>& bits, unsigned word, int k, uint32_t Banked::*banked) const;
    void changeBits(std::vector<bool>& bits, unsigned word, int k, uint32_t Banked::*banked, uint32_t mask, bool set);

    pv::pvbusslave_t pvbus_s;
    std::vector<std::unique_ptr<IoT_Halvane_2400_NMS::Signal_63>> ports;
    std::vector<IoT_Halvane_2400_NMS::Signal_63*> irqcpu;
    std::vector<Interface> interfaces;
    std::vector<Banked> banked;
    std::vector<bool> enabled, pending, active, level;  // by interrupt id
    std::vector<uint8_t> targets;                        // by interrupt id
    std::vector<bool> interfaceEnabled;
    std::vector<fab::Signal::State> driven;
    bool distributorEnabled = false;
    unsigned cpus;

    // The debug target, which offers the checkpoint and nothing else.
    void publishCheckpoint(fab::SimulationContext* context);
    void collectDebugTargets(fab::VESKMap& map, const std::string& prefix) { populateVESKMap(map, prefix); }
    struct Record;
    void apply(const Record& record);
    std::unique_ptr<fab::VESKBase> target;
    std::unique_ptr<cp::BaseCheckpoint> checkpoint;
};

}  // namespace vantorct
