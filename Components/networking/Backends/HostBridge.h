#pragma once

// The host bridge: joins one Ethernet link of the platform to the host's network through
// one back end (a TAP or macvtap device, or user-mode networking). Every frame the device
// sends on "eth" is written to the back end; the back end delivers received frames on
// "eth" itself, on the simulation thread.
//
// The "state" port is a two-step channel: a setValue(n) with nothing selected selects
// state n (1 to 4); the next getValue() reads it, or the next setValue(v) writes v to it.
//   1  worker thread: reads 2 running, 1 not; write 2 starts (or restarts), 1 stops
//   2  offload feature word: read, or write a new word
//   3  virtio-net header length: read only
//   4  MAC to adopt, byte 0 in bits 0 to 7 (0: keep your own): read only
// Without a back end every state reads 0 and writes are dropped.

#include <cstdint>
#include <memory>
#include <string>

#include "Components/networking/Backends/QuibBackend.h"
#include "Components/networking/VirtualEthernet.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Debug/VESKInterface.h"
#include "Framework/Scheduling/ValuePorts.h"

namespace fab {
class Params;
}

class HostBridgeComponent;

// The bridge's debug target: one read-only text register, the user-mode port forwards.
class HostBridgeComponentVESK : public pl::VESKInterface
{
public:
    HostBridgeComponentVESK(HostBridgeComponent& bridge, fab::SimulationContext* context);

    // Declares the register group; once.
    void declareRegisters();
    vadedi::VESKReturn_t readReg(unsigned int id, unsigned char* data, bool doSideEffects) override;

private:
    HostBridgeComponent& bridge;
    bool declared = false;
};

class HostBridgeComponent : public fab::Component
{
public:
    static constexpr const char* NotUserNetworking = "Only valid for user-mode networking";

    // With a parent, the debug target is listed under the parent as "hostbridge".
    HostBridgeComponent(const std::string& name, fab::SimulationContext* context, const fab::Params& params,
                        fab::Component* parent);
    ~HostBridgeComponent() override;

    void configure(const fab::Params& params);
    void init();
    void terminate();

    void sendToSlave(EthernetFrame* frame);
    unsigned long getState();
    void setState(unsigned long value);

    // The user-mode back end's active port forwards, "Only valid for user-mode
    // networking" for any other back end.
    std::string getPortMapping();
    std::string getInstancePath() const { return instancePathOf(*this); }

    // Null when none was asked for or it failed to initialise.
    QuibBackend* backend() const { return quib.get(); }

private:
    void warn(const std::string& text);
    // The one warning of a bridge that was given no back end to make.
    void noBackend();
    void readState(unsigned state, unsigned long& value);
    void writeState(unsigned state, unsigned long value);

    HostBridgeComponentVESK debugTarget;

public:
    VirtualEthernet eth;
    fab::ValueStatePort64 state;

private:
    unsigned selectedState = 0;
    bool userNetworking = false;
    std::string interfaceName;
    bool warned = false;
    std::unique_ptr<QuibBackend> quib;
    fab::Component* parent;
};

class HostBridgeComponentFactory : public fab::PLComponentFactory
{
public:
    explicit HostBridgeComponentFactory(fab::Component* parent = nullptr);
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override;

private:
    fab::Component* parent;
};

// A new factory with one reference, the caller's; the board's stand-alone bridge.
fab::ComponentFactory* HostBridge_GetFactory();
// The same for a bridge that is a child of `parent` and lists its debug target there.
fab::ComponentFactory* HostBridge_GetFactory(fab::Component* parent);
