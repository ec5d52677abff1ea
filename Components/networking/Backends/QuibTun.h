#pragma once

// The back end that joins a host bridge to a Linux network interface: a macvtap
// interface of that name through its character device "/dev/tap<index>", otherwise a TAP
// interface attached or created through "/dev/net/tun". Device frames are written at once
// on the simulation thread; the worker waits at most 10 ms for the device, reads one
// frame and queues it. With any of feature bits 0 to 4 set, every frame carries a 12-byte
// virtio-net header and the kernel's checksum and segmentation offloads follow the
// feature word (refused segmentation offloads clear their bits).

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Components/networking/Backends/QuibBackend.h"

class QuibTun : public QuibBackend
{
public:
    // The Linux limit of an interface name.
    static constexpr size_t NameLimit = 15;
    static constexpr int ReadWaitMilliseconds = 10;
    static constexpr int VnetHeaderLength = 12;

    QuibTun(fab::SimulationContext* context, fab::Component& owner, const std::string& name, VirtualEthernet& link,
            unsigned features);
    ~QuibTun() override;

    bool init() override;
    bool doWrite(void* data, size_t length, int64_t* written) override;
    void process() override;
    bool setFeatures(unsigned newFeatures) override;
    unsigned getVnetHdr() override;
    uint64_t getSyncMAC() override;

    // Worker thread: waits for the device and reads one frame; false when none arrived.
    bool doRead(void* buffer, size_t size, int64_t* count);
    void closeTap();
    const std::string& interfaceName() const { return name; }

private:
    enum class MacVTap { Absent, Opened, Failed };

    MacVTap openAsMacVTap();
    bool configureTap();
    bool wantsVnetHeader() const { return (features & KnownFeatures) != 0; }
    void error(const char* what);

    std::string name;
    int device = -1;
    std::array<uint8_t, 6> mac{};
    std::unique_ptr<uint8_t[]> readBuffer;
};
