#pragma once

// User-mode networking: the host back end that gives the guest a private NAT network with
// no host set-up and no privileges. Guest frames cross to the worker thread through a
// transmit ring and a wake-up pipe and go into the user-mode stack, which answers ARP and
// DHCP itself and carries UDP (and later TCP) over ordinary host sockets; the stack's
// frames come back through the base's receive ring.
//
// Threads: doWrite and signalWorkThread run on the simulation thread; the world, the stack
// and their sockets only on the worker, apart from reset() and destruction, which run
// while no worker exists.

#include <memory>
#include <string>
#include <vector>

#include "Components/networking/Backends/FrameRing.h"
#include "Components/networking/Backends/QuibBackend.h"
#include "Components/networking/Backends/UserNetWorld.h"

class UserNet : public QuibBackend, public UserNetWorldHost
{
public:
    static constexpr int64_t largestFrame = 65568;
    static constexpr int stackMTU = 1500;

    UserNet(fab::SimulationContext* context, fab::Component& owner, std::string const& subnet,
            std::string const& ports, std::string const& options, VirtualEthernet& link, unsigned features);
    ~UserNet() override;

    bool init() override;
    void reset() override;
    bool doWrite(void* data, size_t length, int64_t* written) override;
    void process() override;
    void signalWorkThread() override;

    // The forwards as really bound, e.g. "8022=22,8080=80".
    std::string get_port_mapping() const { return actualPorts; }
    std::string portMapping() override { return get_port_mapping(); }
    // The option list: key, value, key, value... once init() has run.
    std::vector<std::string> const& optionList() const { return options; }
    // The stack of the last reset; null before the first.
    UserNetProxy::Stack* currentStack() const { return stack.get(); }

private:
    bool deliverFrame(void const* frame, int64_t length) override { return addRxFrame(frame, length); }
    std::ostream& warning() override;
    void setup_network_state();
    void bindPortForwards();

    FrameRing transmitRing;
    std::string subnet;
    std::string ports;
    std::vector<std::string> options;
    std::string actualPorts;
    std::unique_ptr<UserNetWorld> world;
    std::unique_ptr<UserNetProxy::Stack> stack;
    int wakeRead = -1;
    int wakeWrite = -1;
};
