#pragma once

// A host bridge with user-mode networking and a test master on its link: the master sends
// guest frames into the bridge and collects the frames the stack sends back, which arrive
// on the simulation thread (the test's thread) as the scheduler runs.

#include <chrono>
#include <initializer_list>
#include <memory>
#include <thread>

#include "Components/networking/Backends/HostBridge.h"
#include "Components/networking/Backends/UserNet.h"
#include "Generated/ClockTestSupport.h"
#include "networking/UserStackFrames.h"
#include "support/DeviceTestSupport.h"
#include "support/TestScheduler.h"

namespace userstack_test {

// The device end of a link: sends frames and keeps copies of what it receives.
struct LinkMaster
{
    LinkMaster() { eth.sendToMaster.addBinding(fab::memberBinding(this, &LinkMaster::receive)); }
    void receive(EthernetFrame* frame) { frames.emplace_back(frame->data, frame->data + frame->length); }
    void send(Bytes const& bytes)
    {
        EthernetFrame frame(bytes.data(), int32_t(bytes.size()));
        eth.sendToSlave(&frame);
    }
    void write(unsigned long state, unsigned long value)
    {
        this->state.setValue(state);
        this->state.setValue(value);
    }

    VirtualEthernet eth;
    fab::ValueStatePort64 state;
    std::vector<Bytes> frames;
};

inline fab::ComponentFactory* userNetBridgeFactory()
{
    return HostBridge_GetFactory();
}

// A bridge named as the board's, configured, its worker started through the state
// channel as a device starts it.
class UserNetBridgeRig
{
public:
    explicit UserNetBridgeRig(std::initializer_list<std::pair<std::string, std::string>> params = {})
        : bridge(userNetBridgeFactory, scheduler, "platform.board:hostbridge", withUserNetworking(params))
    {
        master.eth >> bridge->eth;
        master.state >> bridge->state;
        bridge->configure(fab::Params{});
        bridge->init();
        start();
    }
    ~UserNetBridgeRig() { bridge->terminate(); }
    UserNetBridgeRig(UserNetBridgeRig const&) = delete;
    UserNetBridgeRig& operator=(UserNetBridgeRig const&) = delete;

    void start() { master.write(1, 2); }
    void stop() { master.write(1, 1); }
    UserNet* userNet() const { return dynamic_cast<UserNet*>(bridge->backend()); }

    // Runs the simulation side until `done` or five seconds have passed.
    template <class Done>
    bool serveUntil(Done done)
    {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            scheduler.runFor(0);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return done();
    }
    // Sends one frame and waits for the first frame back; empty when none came.
    Bytes exchange(Bytes const& frame)
    {
        master.frames.clear();
        master.send(frame);
        serveUntil([&] { return !master.frames.empty(); });
        return master.frames.empty() ? Bytes() : master.frames.front();
    }
    // The texts of the bridge's messages of one level.
    std::vector<std::string> texts(int level) const
    {
        std::vector<std::string> found;
        for (auto const& message : bridge.messages)
            if (message.second == level)
                found.push_back(message.first.substr(0, message.first.find_last_not_of('\n') + 1));
        return found;
    }

    halvane_test::TestScheduler scheduler;
    LinkMaster master;
    halvane_test::BuiltComponent<HostBridgeComponent> bridge;

private:
    static fab::Params withUserNetworking(std::initializer_list<std::pair<std::string, std::string>> given)
    {
        std::vector<std::pair<std::string, std::string>> params(given);
        params.emplace_back("userNetworking", "true");
        return halvane_test::paramsOf(params);
    }
};

}  // namespace userstack_test
