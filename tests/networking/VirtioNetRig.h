#pragma once

// The virtio network card on the rig's bus and RAM, with either the real host bridge
// (built by the card itself) or a test host side that speaks the bridge's side channel
// with values the test chooses and records every frame.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Components/networking/VirtioNet.h"
#include "Components/networking/VirtualEthernet.h"
#include "Framework/Components/FABComponent.h"
#include "Framework/Components/FABComponentFactory.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/ValuePorts.h"
#include "VirtioRig.h"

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

private:
    void take(EthernetFrame* frame) { frames.emplace_back(frame->data, frame->data + frame->length); }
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

class NetRig : public DeviceRig<virtio_v1::VirtioNet>
{
public:
    // With a test host side whose initial side-channel values are `values`.
    NetRig(const fab::Params& params, TestHostFactory& factory)
        : DeviceRig<virtio_v1::VirtioNet>(
              params,
              [&factory](virtio_v1::VirtioComponent* component, const fab::Params& given) {
                  return std::make_unique<virtio_v1::VirtioNet>(component, given, &factory);
              },
              nullptr, "top.board:virtio_net"),
          host(factory.host)
    {
    }
    // With the real host bridge.
    explicit NetRig(const fab::Params& params)
        : DeviceRig<virtio_v1::VirtioNet>(
              params,
              [](virtio_v1::VirtioComponent* component, const fab::Params& given) {
                  return std::make_unique<virtio_v1::VirtioNet>(component, given);
              },
              nullptr, "top.board:virtio_net")
    {
    }

    TestHost* host = nullptr;
};

}  // namespace virtio_test
