#pragma once

// The board's Ethernet controller: a bus slave whose 4 KiB window shows the
// bank-switched register file (SMSCRegisters.h) over the packet memory and the PHY, one
// interrupt output, a debug target showing the registers bank by bank, and a host packet
// interface (SMSCPacketInterface.h) chosen at interconnect: PLINTOR_SMSC_INTERFACE
// ("type" or "type:adapter") when set, else "quib" (the "eth" link) when "enabled" is
// true and "none" when it is false. With "enabled" false the window reads 0 and ignores
// writes.

#include <cstdint>
#include <memory>
#include <string>

#include "Components/networking/SMSC/SMSCPacketInterface.h"
#include "Components/networking/VirtualEthernet.h"
#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Bus/Slaves/PVDevice.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Debug/VESKInterface.h"
#include "Framework/Scheduling/AsyncSignal.h"
#include "Framework/Scheduling/ClockSignal.h"
#include "Framework/Scheduling/Signal.h"
#include "Framework/Scheduling/ValuePorts.h"

namespace fab {
class Params;
}

namespace SMSC_NS {

class SMSCcore;

class SMSC_91C111 : public fab::Component
{
public:
    SMSC_91C111(const std::string& name, fab::SimulationContext* context);
    ~SMSC_91C111() override;

    virtual void SetMACAddress(const std::string& text) = 0;
    virtual void SetHostInterfaceEnabled(bool enabled) = 0;
    virtual void SetHostPromiscuous(bool promiscuous) = 0;

protected:
    fab::ClockSignal clock;
    fab::Signal intr;
};

enum eSMSC_ACTION
{
    ACTION_NONE = 0,
    ACTION_SOFTWARE_RESET = 1,
    ACTION_MMU_COMMAND = 2,
    ACTION_MULTICAST_UPDATE = 3,
};

// Always absent: the controller has no configuration EEPROM to load from.
class ConfigurationEEPROM
{
public:
    bool configurationEEPROMpresent() const { return present; }

private:
    bool present = false;
};

class SMSC_VESK;

class SMSC : public SMSC_91C111, public PktInterface::Listener
{
public:
    static constexpr uint32_t WindowSize = 0x1000;
    static constexpr uint32_t DefaultCacheSize = 8192;

    SMSC(const std::string& name, fab::SimulationContext* context, const fab::Params& params);
    ~SMSC() override;

    void SetMACAddress(const std::string& text) override;
    void SetHostInterfaceEnabled(bool enabled) override { hostInterfaceEnabled = enabled; }
    void SetHostPromiscuous(bool promiscuous) override { hostPromiscuous = promiscuous; }
    void PacketReceived(PktInterface* interface) override;
    VirtualEthernet* getQuibPort() override { return &eth; }

    // Control behaviours.
    void connect();
    void disconnect();
    void control_reset(int level);
    void reset(bool hard);

    pv::Tx_Result PVRead(pv::ReadTransaction tx);
    pv::Tx_Result PVWrite(pv::WriteTransaction tx);

    // Takes every waiting frame the packet memory has room for.
    void PollRxFifo();
    void QueueUpdateAction(eSMSC_ACTION action);
    void driveInterrupt(bool level);
    // Operations complete at once; the durations are not modelled.
    void timeMMUOperation(uint32_t duration);
    void timeEEPROMOperation(uint32_t) {}
    // Hands a receive poll to the simulation thread.
    void raiseReceiveSignal() { receiveSignal.signal(); }
    // The parts' own diagnostic texts, which the controller keeps to itself (its
    // warnings go through fab::Component::message).
    void message(const char*, ...) const __attribute__((format(printf, 2, 3))) {}
    // A warning on the control port.
    void warn(const std::string& text) { fab::Component::message(getHierarchicalName() + ": " + text, 0); }

    HSIF& hostInterface() { return *hsif; }
    SMSCcore& registerFile() { return *core; }
    ConfigurationEEPROM& eeprom() { return configurationEEPROM; }
    bool enabled() const { return hostInterfaceEnabled; }
    uint32_t cacheSize() const { return cacheSizeBytes; }
    const unsigned char (&mac() const)[6] { return macAddress; }
    pl::VESKInterface* getDebugTarget() const;

private:
    void config(const fab::Params& params);
    void DoQueuedAction();
    void takeMacFromHostBridge();

    pv::Bus pvbus;
    pv::Device device;
    VirtualEthernet eth;
    fab::ValueStatePort64 state;
    fab::AsyncSignal receiveSignal;
    bool hostInterfaceEnabled = false;
    bool hostPromiscuous = true;
    unsigned char macAddress[6] = {};
    bool macSpecified = false;
    uint32_t cacheSizeBytes = DefaultCacheSize;
    bool notLan911x = false;
    eSMSC_ACTION queuedAction = ACTION_NONE;
    std::unique_ptr<SMSCcore> core;
    std::unique_ptr<HSIF> hsif;
    ConfigurationEEPROM configurationEEPROM;
    std::unique_ptr<SMSC_VESK> debugTarget;
};

class SMSC_Factory : public fab::PLComponentFactory
{
public:
    SMSC_Factory();
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override;
};

// The default address: a fixed prefix, 0xEF, then bytes 4 and 5 of the host's first
// non-loopback interface address (0x00, 0x02 when the host has none).
void defaultMACAddress(unsigned char (&address)[6]);

}  // namespace SMSC_NS

// A new factory with one reference, the caller's.
SMSC_NS::SMSC_Factory* SMSC_91C111_GetFactory();
