#pragma once

// The simulation component that carries a virtio device: the register window's bus
// port, the bus master through which the device reaches guest memory, the transport's
// register state (feature selectors, queue selection, one register bank entry per queue)
// and the lifecycle. VirtioMMIO is the memory-mapped transport built on it: one table of
// its registers drives the bus decode and the debug registers alike.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Bus/Slaves/PVDevice.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Debug/VESKInterface.h"
#include "Framework/Scheduling/PCIDevice2ClientPort.h"
#include "Framework/Scheduling/Signal.h"
#include "Framework/Scheduling/ValuePorts.h"
#include "Framework/Scheduling/TransactionMasterControl.h"

namespace fab {
struct TargetInfo;
}

namespace virtio_v1 {

class VirtioDevice;

class VirtioComponent : public fab::Component
{
public:
    struct VirtQueueConfig
    {
        uint64_t desc = 0;  // the legacy base
        uint64_t avail = 0;
        uint64_t used = 0;
        uint16_t size = 0;
        uint32_t control = 0;  // QueueAlign (legacy) or QueueReady (modern)
    };

    static constexpr uint32_t MaxQueueSize = 1024;

    VirtioComponent(const std::string& name, fab::SimulationContext* context, const fab::Params& params);
    ~VirtioComponent() override;

    virtual void initTransport() = 0;
    virtual void resetTransport() = 0;
    virtual void terminateTransport() {}
    virtual pv::Tx_Result PVRead(pv::ReadTransaction transaction) = 0;
    virtual pv::Tx_Result PVWrite(pv::WriteTransaction transaction) = 0;
    virtual pv::Tx_Result PVDebugRead(pv::ReadTransaction) { return pv::Tx_Result::ABORT; }
    virtual pv::Tx_Result PVDebugWrite(pv::WriteTransaction) { return pv::Tx_Result::ABORT; }
    // A queue number, or -1 for a configuration interrupt.
    virtual void signalInterrupt(uint32_t queue) = 0;
    virtual void clearInterrupt() = 0;
    virtual void initDebugInterfaces(const fab::TargetInfo&, const fab::Params&) {}

    void init();
    void reset(int level);
    void terminate();
    void resetState();

    // The device, built after the component; the component owns it from then on.
    void setDevice(std::unique_ptr<VirtioDevice> created);
    VirtioDevice& getDevice() { return *device; }
    const VirtioDevice& getDevice() const { return *device; }
    // Ports the device makes for its own peers; the component owns them.
    void adoptPort(std::unique_ptr<fab::Port> port) { ownedPorts.push_back(std::move(port)); }

    void selectQueue(uint32_t queue);
    uint32_t getCurrQueueMaxSize() const;
    void setCurrQueueSize(uint32_t size);
    uint32_t getCurrQueueUsedAlign() const { return selected() ? selected()->control : 0; }
    void setCurrQueueUsedAlign(uint32_t alignment);
    uint32_t getCurrQueueControl() const { return selected() ? selected()->control : 0; }
    void setCurrQueueControl(uint32_t value);
    uint32_t getCurrQueuePFN() const;
    void setCurrQueuePFN(uint32_t value);
    void setCurrQueueDescAddr(uint32_t value, uint32_t shift);
    void setCurrQueueAvailAddr(uint32_t value, uint32_t shift);
    void setCurrQueueUsedAddr(uint32_t value, uint32_t shift);
    uint32_t getCurrQueueSize() const { return selected() ? selected()->size : 0; }
    uint32_t getCurrQueueAddrHalf(uint64_t VirtQueueConfig::*address, uint32_t shift) const
    {
        return selected() ? uint32_t(selected()->*address >> shift) : 0;
    }

    // The prefix of every message of the device, its queues and the transport.
    std::ostream& msgStream(std::ostream& stream);
    void registerVESK();

    bool isLegacy() const { return legacy; }
    pl::VESKInterface* getDebugTarget() const { return debugTarget.get(); }
    bool isEnabled() const { return enabled; }
    pv::TransactionMasterControl& masterControl() { return control; }
    fab::SimulationContext* getSimulationContext() const { return simulationContext; }

    uint32_t selectedQueue = 0;
    bool selectionValid = false;
    uint32_t deviceFeaturesSel = 0;
    uint32_t driverFeaturesSel = 0;
    uint32_t lastQueueNotify = 0;
    uint32_t lastInterruptAck = 0;
    uint32_t pageShift = 12;

protected:
    pv::Bus pvbus;
    pv::Bus virtio_m;
    pv::Device devicePort;
    std::unique_ptr<pl::VESKInterface> debugTarget;

private:
    VirtQueueConfig* selected();
    const VirtQueueConfig* selected() const;
    void setAddressBits(uint64_t& address, uint32_t value, uint32_t shift);

    pv::TransactionMasterControl control;
    std::unique_ptr<VirtioDevice> device;
    std::vector<VirtQueueConfig> queueBank;
    bool legacy = false;
    bool enabled = false;
    std::vector<std::unique_ptr<fab::Port>> ownedPorts;
};

class VirtioMMIO : public VirtioComponent
{
public:
    static constexpr uint32_t ConfigOffset = 0x100;
    static constexpr uint32_t MagicValue = 0x74726976;  // "virt"
    static constexpr uint32_t VendorID = 0x76525456;    // "VTRv"

    VirtioMMIO(const std::string& name, fab::SimulationContext* context, const fab::Params& params);
    ~VirtioMMIO() override;

    void initTransport() override;
    void resetTransport() override {}
    pv::Tx_Result PVRead(pv::ReadTransaction transaction) override;
    pv::Tx_Result PVWrite(pv::WriteTransaction transaction) override;
    void signalInterrupt(uint32_t queue) override;
    void clearInterrupt() override;
    void initDebugInterfaces(const fab::TargetInfo& targetInfo, const fab::Params& params) override;

    bool readReg(uint32_t offset, uint32_t* value, bool debug);
    bool writeReg(uint32_t offset, uint32_t value);
    uint32_t getRegSpaceSize() const;

private:
    fab::Signal intr;
};

// The PCI transport: its ports and interrupt routing exist, but it has no register
// interface and nothing in the platform creates it.
class VirtioPCI : public VirtioComponent
{
public:
    static constexpr uint16_t NoVector = 0xFFFF;

    VirtioPCI(const std::string& name, fab::SimulationContext* context, const fab::Params& params);
    ~VirtioPCI() override;

    void initTransport() override {}
    void resetTransport() override;
    pv::Tx_Result PVRead(pv::ReadTransaction) override { return pv::Tx_Result::ABORT; }
    pv::Tx_Result PVWrite(pv::WriteTransaction) override { return pv::Tx_Result::ABORT; }
    void signalInterrupt(uint32_t queue) override;
    void clearInterrupt() override;
    void setPCIInfo(unsigned long info);

    uint64_t pciInfo = 0;
    bool messageInterrupts = false;
    uint16_t queueVector = NoVector;
    uint16_t configVector = NoVector;

private:
    fab::Signal intr;
    fab::Signal msixintr[2];
    fab::ValuePort64 info_s;
    fab::PCIDevice2Client_port_t client_s;
};

// The debug registers of the MMIO transport, read and written through its decode.
class VirtioMMIODeviceVESK : public pl::VESKInterface
{
public:
    VirtioMMIODeviceVESK(VirtioMMIO& component, fab::SimulationContext* context);

    vadedi::VESKReturn_t readReg(unsigned int id, unsigned char* data, bool sideEffects) override;
    vadedi::VESKReturn_t writeReg(unsigned int id, const unsigned char* data, bool sideEffects) override;

private:
    template <class Set>
    void addRegFields(const Set& set, bool sideEffects);

    VirtioMMIO& component;
};

}  // namespace virtio_v1
