#pragma once

// The device half of the virtio network card: moves Ethernet frames between the guest's
// receive (slot 0) and transmit (slot 1) virtqueues and a host bridge that it builds as
// its own child, and negotiates with the bridge what the host side can offload.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Components/networking/Virtio/VirtioDevice.h"
#include "Components/networking/Virtio/VirtioQueue.h"

class VirtualEthernet;
struct EthernetFrame;
namespace fab {
class ComponentFactory;
class ValueStatePort64;
}  // namespace fab

namespace virtio_v1 {

// Device-specific feature bits.
enum NetFeatureBit : uint32_t
{
    NET_F_CSUM = 0,
    NET_F_GUEST_CSUM = 1,
    NET_F_CTRL_GUEST_OFFLOADS = 2,
    NET_F_MTU = 3,
    NET_F_MAC = 5,
    NET_F_GSO = 6,
    NET_F_GUEST_TSO4 = 7,
    NET_F_GUEST_TSO6 = 8,
    NET_F_GUEST_ECN = 9,
    NET_F_GUEST_UFO = 10,
    NET_F_HOST_TSO4 = 11,
    NET_F_HOST_TSO6 = 12,
    NET_F_HOST_ECN = 13,
    NET_F_HOST_UFO = 14,
    NET_F_MRG_RXBUF = 15,
    NET_F_STATUS = 16,
    NET_F_CTRL_VQ = 17,
    NET_F_CTRL_RX = 18,
    NET_F_CTRL_VLAN = 19,
    NET_F_CTRL_RX_EXTRA = 20,
    NET_F_GUEST_ANNOUNCE = 21,
    NET_F_MQ = 22,
    NET_F_CTRL_MAC_ADDR = 23,
};

// The header in front of every frame in the guest's buffers (10 bytes, or 12 with
// num_buffers), in host order.
struct NetHdr
{
    uint8_t flags;
    uint8_t gso_type;
    uint16_t hdr_len;
    uint16_t gso_size;
    uint16_t csum_start;
    uint16_t csum_offset;
    uint16_t num_buffers;
};
static_assert(sizeof(NetHdr) == 12, "the header has no padding");

class VirtioNetClass : public VirtioDevice::Class
{
public:
    VirtioNetClass();
    void getBeFeaturesBits(BitInfoSet& set, bool legacy) const override;
};

template <>
const VirtioNetClass VirtioDeviceWithClass<VirtioNetClass>::device_class;

class VirtioNet : public VirtioDeviceWithClass<VirtioNetClass>
{
public:
    static constexpr uint32_t LargestFrame = 65549;
    // The frame and a host header of up to 19 bytes in front of it.
    static constexpr uint32_t LargestHostHeader = 19;
    static constexpr uint32_t FrameBufferBytes = 65568;
    static constexpr uint16_t Mtu = 1500;
    static constexpr uint32_t RxQueue = 0;
    static constexpr uint32_t TxQueue = 1;

    // The host side comes from the host bridge factory unless one is given.
    VirtioNet(VirtioComponent* component, const fab::Params& params, fab::ComponentFactory* hostSide = nullptr);
    ~VirtioNet() override;

    void initDevice() override;
    bool finalizeFeatures() override;
    bool prepareDevice() override;
    void processQueueBuffer(uint32_t queue) override;
    void stopDevice() override;
    void resetDevice() override;

    void receiveFrame(EthernetFrame* frame);

    static unsigned parseOffload(const std::string& text);
    static bool parseMAC(const std::string& text, uint8_t* mac);

    bool hasHostSide() const { return ethernet != nullptr; }
    const uint8_t* macAddress() const { return mac; }
    int macMode() const { return macMode_; }
    uint32_t hostHeaderLength() const { return hostHeaderLength_; }
    uint32_t guestHeaderLength() const { return guestHeaderLength_; }

private:
    bool handleTxRequest(VirtQueue& queue, RequestBuffer& request);
    bool handleRxRequest(VirtQueue& queue, const uint8_t* data, uint32_t length);
    void makeFrameNetHdr(NetHdr& header, const uint8_t* data, uint32_t length) const;
    bool setFrameChecksum(NetHdr& header, uint8_t* data, uint32_t length) const;
    void setupMAC(const fab::Params& params);
    void createHostSide(const fab::Params& params, fab::ComponentFactory* hostSide);
    // The side channel's two steps.
    uint64_t readState(uint32_t selector);
    void writeState(uint32_t selector, uint64_t value);
    void dropHostSide();
    void setConfigFields();
    void swapHeaderFields(NetHdr& header) const;
    // Takes the further chains a merged frame needs beyond the first; false when the
    // ring runs out.
    bool takeMergeChains(uint32_t rest, uint32_t& used);
    void putBackChains(uint32_t count);

    bool txChecksumConfigured = false;
    bool rxChecksumConfigured = false;
    bool txChecksum = false;
    bool rxChecksum = false;
    int macMode_ = 0;
    uint8_t mac[6] = {};
    uint32_t hostOffload = 0;
    uint32_t hostHeaderLength_ = 0;
    uint32_t guestHeaderLength_ = 10;
    uint8_t config[12] = {};
    std::unique_ptr<uint8_t[]> frameBuffer;
    VirtQueue tx;
    VirtQueue rx;
    VirtualEthernet* ethernet = nullptr;
    fab::ValueStatePort64* state = nullptr;
    RequestBuffer txRequest;
    // The chains of one received frame, kept so that a frame allocates nothing.
    std::vector<RequestBuffer> rxChains;
};

}  // namespace virtio_v1
