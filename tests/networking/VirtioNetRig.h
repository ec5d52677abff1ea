#pragma once

// The virtio network card on the rig's bus and RAM, with either the real host bridge
// (built by the card itself) or a test host side that speaks the bridge's side channel
// with values the test chooses and records every frame.

#include <gtest/gtest.h>

#include <memory>

#include "Components/networking/Virtio/VirtioNet.h"
#include "VirtioRig.h"
#include "VirtioTestHost.h"

namespace virtio_test {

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
