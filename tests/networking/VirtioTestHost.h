#pragma once

// A test host side for the virtio network card: it speaks the host bridge's side channel
// with values the test chooses, records every frame the card sends (or only counts them),
// and delivers frames to the card.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Components/networking/VirtualEthernet.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/ValuePorts.h"

namespace virtio_test {

using Bytes = std::vector<uint8_t>;

class TestHost : public fab::Component
{
public:
    TestHost(const std::string& name, fab::SimulationContext* context, const fab::Params& params)
        : fab::Component(name, context), params(params)
    {
        publishPeerPort("eth", eth);
        publishPeerPort("state", state);
        eth.sendToSlave.addBinding(fab::memberBinding(this, &TestHost::take));
        state.setValue.addBinding(fab::memberBinding(this, &TestHost::setState));
        state.getValue.addBinding(fab::memberBinding(this, &TestHost::getState));
    }

    void deliver(const Bytes& frame)
    {
        EthernetFrame wrapped(frame.data(), int32_t(frame.size()));
        eth.sendToMaster(&wrapped);
    }

    VirtualEthernet eth;
    fab::ValueStatePort64 state;
    fab::Params params;
    // Selector 1 worker (1 idle), 2 offload word, 3 header length, 4 MAC.
    std::map<unsigned long, unsigned long> values{{1, 1}, {2, 0x1F}, {3, 0}, {4, 0}};
    std::vector<std::pair<unsigned long, unsigned long>> writes;
    std::vector<Bytes> frames;
    bool keepFrames = true;
    uint64_t framesSent = 0;
    uint64_t bytesSent = 0;

private:
    void take(EthernetFrame* frame)
    {
        ++framesSent;
        bytesSent += uint64_t(frame->length);
        if (keepFrames)
            frames.emplace_back(frame->data, frame->data + frame->length);
    }
    void setState(unsigned long value)
    {
        if (!selected) {
            selected = value;
            return;
        }
        values[selected] = value;
        writes.emplace_back(selected, value);
        selected = 0;
    }
    unsigned long getState()
    {
        const unsigned long value = values[selected];
        selected = 0;
        return value;
    }

    unsigned long selected = 0;
};

class TestHostFactory : public fab::ComponentFactory
{
public:
    void dereference() override {}
    uint32_t getTargetCount() override { return 0; }
    const fab::TargetInfo* getTargetInfo(unsigned) override { return nullptr; }
    const fab::TargetInfo* getTargetInfo(const std::string&) override { return nullptr; }
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override
    {
        host = new TestHost(name, context, params);
        host->values = values;
        return host;
    }
    // Set before the card is built, so the card's initialisation reads them.
    std::map<unsigned long, unsigned long> values{{1, 1}, {2, 0x1F}, {3, 0}, {4, 0}};
    TestHost* host = nullptr;
};

}  // namespace virtio_test
