#include "Components/networking/Virtio/VirtioNet.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <ctime>
#include <iomanip>

#include "Components/networking/Backends/HostBridge.h"
#include "Components/networking/Virtio/VirtioComponent.h"
#include "Components/networking/VirtualEthernet.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/ValuePorts.h"

namespace virtio_v1 {

namespace {

const vadedi::VESKParameterInfo_t NetParameterRecords[] = {
    {0, "mac_address", vadedi::VESK_PARAM_STRING,
     "Device MAC address, if not specified, a random MAC address is generated", 0, 0, 0, 0, ""},
    {0, "checksum", vadedi::VESK_PARAM_STRING,
     "For checksum-offloaded packets, if 'tx' is specified, outgoings will be checksumed by VirtioNet device; 'rx' "
     "is specified for incomings; 'all' for both",
     0, 0, 0, 0, ""},
    {0, "offload", vadedi::VESK_PARAM_STRING, "Offload TCP/UDP segmentation/receiving operations to host", 0, 0, 0, 0,
     "gso, gro"},
};

struct NetBitRow
{
    uint32_t bit;
    const char* name;
    const char* description;
};

const NetBitRow NetFeatureRows[] = {
    {NET_F_CSUM, "NET_F_CSUM", "Device handles packets with partial checksum"},
    {NET_F_GUEST_CSUM, "NET_F_GUEST_CSUM", "Driver handles packets with partial checksum"},
    {NET_F_CTRL_GUEST_OFFLOADS, "NET_F_CTRL_GUEST_OFFLOADS", "Control channel offloads reconfiguration support"},
    {NET_F_MTU, "NET_F_MTU", "Device has initial MTU advice"},
    {NET_F_MAC, "NET_F_MAC", "Device has given MAC address"},
    {NET_F_GSO, "NET_F_GSO", "Device handles packets with any GSO type (legacy)"},
    {NET_F_GUEST_TSO4, "NET_F_GUEST_TSO4", "Driver can receive TSOv4"},
    {NET_F_GUEST_TSO6, "NET_F_GUEST_TSO6", "Driver can receive TSOv6"},
    {NET_F_GUEST_ECN, "NET_F_GUEST_ECN", "Driver can receive TSO with ECN"},
    {NET_F_GUEST_UFO, "NET_F_GUEST_UFO", "Driver can receive UFO"},
    {NET_F_HOST_TSO4, "NET_F_HOST_TSO4", "Device can receive TSOv4"},
    {NET_F_HOST_TSO6, "NET_F_HOST_TSO6", "Device can receive TSOv6"},
    {NET_F_HOST_ECN, "NET_F_HOST_ECN", "Device can receive TSO with ECN"},
    {NET_F_HOST_UFO, "NET_F_HOST_UFO", "Device can receive UFO"},
    {NET_F_MRG_RXBUF, "NET_F_MRG_RXBUF", "Driver can merge receive buffers"},
    {NET_F_STATUS, "NET_F_STATUS", "Configuration status field is available"},
    {NET_F_CTRL_VQ, "NET_F_CTRL_VQ", "Control channel is available"},
    {NET_F_CTRL_RX, "NET_F_CTRL_RX", "Control channel RX mode support"},
    {NET_F_CTRL_VLAN, "NET_F_CTRL_VLAN", "Control channel VLAN filtering"},
    {NET_F_CTRL_RX_EXTRA, "NET_F_CTRL_RX_EXTRA", "Control channel extra RX mode control support"},
    {NET_F_GUEST_ANNOUNCE, "NET_F_GUEST_ANNOUNCE", "Driver can send gratuitous packets"},
    {NET_F_MQ, "NET_F_MQ", "Device supports multiqueue with automatic receive steering"},
    {NET_F_CTRL_MAC_ADDR, "NET_F_CTRL_MAC_ADDR", "Set MAC address through control channel"},
};

// The host side's offload word.
enum HostOffload : uint32_t
{
    OffloadTso = 0x1,
    OffloadUfo = 0x2,
    OffloadTro = 0x4,
    OffloadUro = 0x8,
    OffloadPartialChecksum = 0x10,
};

// The features each host offload (or pair of them) lets the device offer.
struct OffloadOffer
{
    uint32_t offload;
    uint64_t features;
};
const OffloadOffer OffloadOffers[] = {
    {OffloadTso, featureMask(NET_F_HOST_TSO4) | featureMask(NET_F_HOST_TSO6) | featureMask(NET_F_HOST_ECN)},
    {OffloadUfo, featureMask(NET_F_HOST_UFO)},
    {OffloadTso | OffloadUfo, featureMask(NET_F_GSO)},
    {OffloadTro, featureMask(NET_F_GUEST_TSO4) | featureMask(NET_F_GUEST_TSO6) | featureMask(NET_F_GUEST_ECN)},
    {OffloadUro, featureMask(NET_F_GUEST_UFO)},
};

// Selectors of the side channel.
enum StateSelector : uint32_t
{
    StateWorker = 1,
    StateOffload = 2,
    StateHeaderLength = 3,
    StateMac = 4,
};
constexpr uint64_t WorkerStop = 1;
constexpr uint64_t WorkerStart = 2;

enum HeaderFlag : uint8_t
{
    NeedsChecksum = 1,
    DataValid = 2,
};
enum GsoType : uint8_t
{
    GsoTcpV4 = 1,
    GsoUdp = 3,
};

constexpr uint32_t EthernetHeaderBytes = 14;
constexpr uint32_t ShortHeaderBytes = 10;
constexpr uint32_t LongHeaderBytes = 12;
constexpr uint32_t SmallestFrame = 60;
constexpr uint8_t IpProtocolTcp = 6;
constexpr uint8_t IpProtocolUdp = 17;

// The maker's registered organisation prefix, then 0x76, of the "vantor" MAC scheme.
constexpr uint8_t OrganisationPrefix[3] = {0x00, 0x0A, 0xB5};
constexpr uint8_t VantorMacByte = 0x76;

// The 48-bit linear congruential generator of the POSIX drand48 family, seeded as
// srand48 seeds it; step() returns the new 48-bit state.
class Lcg48
{
public:
    explicit Lcg48(uint32_t seed) : state(uint64_t(seed) << 16 | 0x330E) {}
    uint64_t step()
    {
        state = (0x5DEECE66Dull * state + 0xB) & ((uint64_t(1) << 48) - 1);
        return state;
    }
    static uint32_t lrand48Of(uint64_t state) { return uint32_t(state >> 17); }

private:
    uint64_t state;
};

uint32_t randomWord(Lcg48& generator)
{
    const uint32_t value = Lcg48::lrand48Of(generator.step());
    const uint64_t next = generator.step();
    return (value & 0x7FFFFFFFu) | uint32_t((next >> 31) & 1) << 31;
}

std::atomic<uint16_t>& vantorCounter()
{
    static std::atomic<uint16_t> counter(
        uint16_t(Lcg48::lrand48Of(Lcg48(uint32_t(std::time(nullptr))).step())));
    return counter;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The Internet checksum of the bytes, big-endian words, an odd byte padded with zero.
uint16_t internetChecksum(const uint8_t* data, uint32_t length)
{
    uint64_t sum = 0;
    uint32_t i = 0;
    for (; i + 1 < length; i += 2)
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    if (i < length)
        sum += uint32_t(data[i]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Device type

VirtioNetClass::VirtioNetClass() : Class(1)
{
    paramTables.push_back(
        Virtio::Params{NetParameterRecords, uint32_t(sizeof NetParameterRecords / sizeof NetParameterRecords[0])});
}

void VirtioNetClass::getBeFeaturesBits(BitInfoSet& set, bool) const
{
    for (const NetBitRow& row : NetFeatureRows)
        set[row.bit] = BitInfo{row.name, row.description};
}

template <>
const VirtioNetClass VirtioDeviceWithClass<VirtioNetClass>::device_class{};

// ---------------------------------------------------------------------------------------
// Construction

VirtioNet::VirtioNet(VirtioComponent* component, const fab::Params& params, fab::ComponentFactory* hostSide)
    : VirtioDeviceWithClass<VirtioNetClass>(component, params),
      frameBuffer(std::make_unique<uint8_t[]>(FrameBufferBytes)),
      tx(*this, "tx"),
      rx(*this, "rx")
{
    const std::string checksum = lowerCased(params.getWithDefault<std::string>("checksum", ""));
    txChecksumConfigured = checksum == "all" || checksum == "tx";
    rxChecksumConfigured = checksum == "all" || checksum == "rx";
    txChecksum = txChecksumConfigured;
    rxChecksum = rxChecksumConfigured;
    setupMAC(params);
    setConfigSpace(config, sizeof config);
    if (!component->isEnabled())
        return;
    addQueue(tx, TxQueue);
    addQueue(rx, RxQueue);
    createHostSide(params, hostSide);
}

VirtioNet::~VirtioNet() = default;

void VirtioNet::createHostSide(const fab::Params& params, fab::ComponentFactory* hostSide)
{
    hostOffload = parseOffload(params.getWithDefault<std::string>("offload", "gso, gro")) | OffloadPartialChecksum;
    fab::Params bridgeParams = params.getParamsFor("hostbridge");
    bridgeParams.set<unsigned>("offload", hostOffload);
    fab::ComponentFactory* factory = hostSide ? hostSide : HostBridge_GetFactory(component);
    fab::ComponentBase* bridge = factory->instantiate(component->getHierarchicalName() + ":hostbridge",
                                                      component->getSimulationContext(), bridgeParams);
    // A child follows the component's configure, init, reset and terminate.
    component->add(bridge);

    auto link = std::make_unique<VirtualEthernet>();
    auto channel = std::make_unique<fab::ValueStatePort64>();
    ethernet = link.get();
    state = channel.get();
    component->adoptPort(std::move(link));
    component->adoptPort(std::move(channel));
    ethernet->connectTo(bridge->findPort("eth"), fab::EdgeLabelPtr());
    state->connectTo(bridge->findPort("state"), fab::EdgeLabelPtr());
    if (!hostSide)
        factory->dereference();
    ethernet->sendToMaster.addBinding(fab::memberBinding(this, &VirtioNet::receiveFrame));
}

unsigned VirtioNet::parseOffload(const std::string& text)
{
    struct Word
    {
        const char* name;
        unsigned bits;
    };
    static const Word words[] = {{"gso", 0x3}, {"tso", 0x1}, {"ufo", 0x2}, {"gro", 0xC}, {"tro", 0x4}, {"uro", 0x8}};
    unsigned bits = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string piece = text.substr(start, comma - start);
        const std::size_t first = piece.find_first_not_of(" \n\r\t");
        const std::size_t last = piece.find_last_not_of(" \n\r\t");
        piece = first == std::string::npos ? std::string() : lowerCased(piece.substr(first, last - first + 1));
        for (const Word& word : words)
            if (piece == word.name)
                bits |= word.bits;
        start = comma + 1;
    }
    return bits;
}

bool VirtioNet::parseMAC(const std::string& text, uint8_t* out)
{
    uint8_t bytes[6];
    std::size_t at = 0;
    for (uint8_t& byte : bytes) {
        int digits = 0;
        unsigned value = 0;
        for (; at < text.size() && hexDigit(text[at]) >= 0; ++at) {
            if (++digits > 2)
                return false;
            value = value << 4 | unsigned(hexDigit(text[at]));
        }
        if (digits == 0)
            return false;
        byte = uint8_t(value);
        if (at < text.size())
            ++at;
    }
    const bool allZero = std::all_of(std::begin(bytes), std::end(bytes), [](uint8_t b) { return b == 0x00; });
    const bool allOnes = std::all_of(std::begin(bytes), std::end(bytes), [](uint8_t b) { return b == 0xFF; });
    if (allZero || allOnes)
        return false;
    std::copy(std::begin(bytes), std::end(bytes), out);
    return true;
}

void VirtioNet::setupMAC(const fab::Params& params)
{
    const std::string text = lowerCased(params.getWithDefault<std::string>("mac_address", ""));
    if (text == "vantor") {
        macMode_ = 1;
        std::copy(std::begin(OrganisationPrefix), std::end(OrganisationPrefix), mac);
        mac[3] = VantorMacByte;
        const uint16_t before = vantorCounter().fetch_add(1);
        mac[4] = uint8_t(before >> 8);
        mac[5] = uint8_t(before + 1);
        return;
    }
    if (text == "guest") {
        macMode_ = 0;
        return;
    }
    if (parseMAC(text, mac)) {
        macMode_ = 1;
        return;
    }
    Lcg48 generator(uint32_t(std::time(nullptr)));
    const uint32_t a = randomWord(generator);
    const uint32_t b = randomWord(generator);
    for (int i = 0; i < 4; ++i)
        mac[i] = uint8_t(b >> (8 * i));
    mac[4] = uint8_t(a);
    mac[5] = uint8_t(a >> 8);
    mac[0] = uint8_t((mac[0] & ~1u) | 2u);
    macMode_ = 2;
}

// ---------------------------------------------------------------------------------------
// The side channel

uint64_t VirtioNet::readState(uint32_t selector)
{
    state->setValue(selector);
    return state->getValue();
}

void VirtioNet::writeState(uint32_t selector, uint64_t value)
{
    state->setValue(selector);
    state->setValue(value);
}

void VirtioNet::dropHostSide()
{
    ethernet = nullptr;
    state = nullptr;
}

// ---------------------------------------------------------------------------------------
// Hooks

void VirtioNet::initDevice()
{
    if (state && readState(StateWorker) == 0)
        dropHostSide();
    if (state) {
        hostOffload = uint32_t(readState(StateOffload));
        if (const uint64_t hostMac = readState(StateMac)) {
            for (int i = 0; i < 6; ++i)
                mac[i] = uint8_t(hostMac >> (8 * i));
            if (macMode_ == 1) {
                std::ostream& info = msgInfo() << "Override mac address with " << std::hex << std::setfill('0');
                for (int i = 0; i < 6; ++i)
                    info << (i ? ":" : "") << std::setw(2) << unsigned(mac[i]);
                info << std::dec << std::setfill(' ') << std::endl;
            }
            macMode_ = 1;
        }
    }
    uint64_t offer = featureMask(NET_F_CSUM) | featureMask(NET_F_GUEST_CSUM) | featureMask(NET_F_MRG_RXBUF) | featureMask(NET_F_STATUS);
    if (macMode_ != 0)
        offer |= featureMask(NET_F_MAC);
    if (state)
        for (const OffloadOffer& row : OffloadOffers)
            if ((hostOffload & row.offload) == row.offload)
                offer |= row.features;
    setDeviceFeatures(offer, ~uint64_t(0));
    setConfigFields();
}

bool VirtioNet::finalizeFeatures()
{
    if (state) {
        uint32_t offload = uint32_t(readState(StateOffload));
        if (!(negotiated(NET_F_GUEST_TSO4) && negotiated(NET_F_GUEST_TSO6) && negotiated(NET_F_GUEST_ECN)))
            offload &= ~uint32_t(OffloadTro);
        if (!negotiated(NET_F_GUEST_UFO))
            offload &= ~uint32_t(OffloadUro);
        writeState(StateOffload, offload);
        if (!(offload & OffloadPartialChecksum))
            txChecksum = true;
        const uint32_t header = uint32_t(readState(StateHeaderLength));
        if (header != 0 && (header < ShortHeaderBytes || header > LargestHostHeader)) {
            // The frame buffer holds a host header of up to 19 bytes, and received
            // frames need at least the 10 bytes of the guest's header from it.
            msgError() << "Host side unavailable: unsupported per-frame header length " << header << std::endl;
            dropHostSide();
        } else {
            hostHeaderLength_ = header;
        }
    }
    if (negotiated(NET_F_MRG_RXBUF) || negotiated(F_VERSION_1))
        guestHeaderLength_ = LongHeaderBytes;
    if (!negotiated(NET_F_GUEST_CSUM))
        rxChecksum = true;
    if (negotiated(NET_F_MAC) && !negotiated(NET_F_CTRL_MAC_ADDR) && !negotiated(F_VERSION_1))
        addConfigEntry(0, 6, false, nullptr);
    return true;
}

bool VirtioNet::prepareDevice()
{
    if (!ethernet)
        return false;
    writeState(StateWorker, WorkerStart);
    const uint16_t linkUp = guest16(1);
    std::memcpy(config + 6, &linkUp, 2);
    if (negotiated(NET_F_STATUS))
        notifyConfigChange();
    return true;
}

void VirtioNet::stopDevice()
{
    if (state)
        writeState(StateWorker, WorkerStop);
}

void VirtioNet::resetDevice()
{
    if (state)
        writeState(StateOffload, hostOffload);
    txChecksum = txChecksumConfigured;
    rxChecksum = rxChecksumConfigured;
    hostHeaderLength_ = 0;
    guestHeaderLength_ = ShortHeaderBytes;
    setConfigFields();
}

void VirtioNet::setConfigFields()
{
    std::memset(config, 0, sizeof config);
    if (offeredFeatures & featureMask(NET_F_MAC))
        std::memcpy(config, mac, sizeof mac);
    const uint16_t pairs = guest16(1);
    const uint16_t mtu = guest16((offeredFeatures & featureMask(NET_F_MTU)) ? Mtu : 0);
    std::memcpy(config + 8, &pairs, 2);
    std::memcpy(config + 10, &mtu, 2);
}

// ---------------------------------------------------------------------------------------
// Transmit

void VirtioNet::processQueueBuffer(uint32_t queue)
{
    if (queue != TxQueue)
        return;
    for (txRequest.clear(); tx.extractBuffer(txRequest); txRequest.clear())
        handleTxRequest(tx, txRequest);
    tx.notifyChange();
}

void VirtioNet::swapHeaderFields(NetHdr& header) const
{
    if (!swapMode())
        return;
    for (uint16_t* field : {&header.hdr_len, &header.gso_size, &header.csum_start, &header.csum_offset,
                            &header.num_buffers})
        *field = __builtin_bswap16(*field);
}

bool VirtioNet::handleTxRequest(VirtQueue& queue, RequestBuffer& request)
{
    const uint32_t headerBytes = guestHeaderLength_;
    request.usedLength = 0;
    if (request.readable.empty()) {
        queue.msgWarning() << "Found no readable buffer" << std::endl;
        queue.consumeBuffer(request);
        return false;
    }
    const uint32_t total = request.readable.total;
    if (total <= headerBytes + EthernetHeaderBytes) {
        queue.consumeBuffer(request);
        return false;
    }
    NetHdr header{};
    if (!readMemory(request.readable, &header, 0, headerBytes)) {
        queue.stop("Failed to read buffer");
        return false;
    }
    swapHeaderFields(header);
    const uint32_t frameLength = total - headerBytes;
    if (frameLength > LargestFrame) {
        queue.msgWarning() << "Too large frame with size " << std::dec << frameLength << std::endl;
        queue.consumeBuffer(request);
        return false;
    }
    uint8_t* frame = frameBuffer.get() + hostHeaderLength_;
    if (!readMemory(request.readable, frame, headerBytes, frameLength)) {
        queue.stop("Failed to read buffer in TX queue");
        return false;
    }
    if (txChecksum && header.flags == NeedsChecksum && !setFrameChecksum(header, frame, frameLength)) {
        queue.msgWarning() << "Invalid TX frame" << std::endl;
        queue.consumeBuffer(request);
        return false;
    }
    if (hostHeaderLength_) {
        std::memset(frameBuffer.get(), 0, hostHeaderLength_);
        std::memcpy(frameBuffer.get(), &header, ShortHeaderBytes);
    }
    const uint32_t sent = frameLength + hostHeaderLength_;
    EthernetFrame wrapped(frameBuffer.get(), int32_t(sent));
    ethernet->sendToSlave(&wrapped);
    request.usedLength = sent;
    queue.consumeBuffer(request);
    return true;
}

bool VirtioNet::setFrameChecksum(NetHdr& header, uint8_t* data, uint32_t length) const
{
    // Both fields are the sender's: the field's end is taken in full width, never wrapped.
    const uint32_t start = header.csum_start;
    const uint32_t end = start + uint32_t(header.csum_offset) + 2;
    if (end > length)
        return false;
    const uint16_t sum = internetChecksum(data + start, length - start);
    data[start + header.csum_offset] = uint8_t(sum >> 8);
    data[start + header.csum_offset + 1] = uint8_t(sum);
    header.flags = DataValid;
    header.csum_start = 0;
    header.csum_offset = 0;
    return true;
}

// ---------------------------------------------------------------------------------------
// Receive

void VirtioNet::receiveFrame(EthernetFrame* frame)
{
    if (!rx.running())
        return;
    handleRxRequest(rx, frame->data, uint32_t(frame->length));
    rx.notifyChange();
}

void VirtioNet::makeFrameNetHdr(NetHdr& header, const uint8_t* data, uint32_t length) const
{
    header = NetHdr{};
    if (length <= 23 || data[12] != 0x08 || data[13] != 0x00)
        return;
    const uint8_t protocol = data[23];
    if (protocol != IpProtocolTcp && protocol != IpProtocolUdp)
        return;
    header.flags = DataValid;
    if (length > uint32_t(Mtu) + EthernetHeaderBytes) {
        header.gso_type = protocol == IpProtocolTcp ? GsoTcpV4 : GsoUdp;
        header.gso_size = Mtu - 60;
    }
}

void VirtioNet::putBackChains(uint32_t count)
{
    while (count--)
        rx.putbackBuffer(rxChains[count]);
}

bool VirtioNet::takeMergeChains(uint32_t rest, uint32_t& used)
{
    while (rest) {
        if (rxChains.size() <= used)
            rxChains.emplace_back();
        RequestBuffer& chain = rxChains[used];
        chain.clear();
        if (!rx.extractBuffer(chain))
            return false;
        chain.usedLength = std::min(rest, chain.writable.total);
        rest -= chain.usedLength;
        ++used;
    }
    return true;
}

bool VirtioNet::handleRxRequest(VirtQueue& queue, const uint8_t* data, uint32_t length)
{
    const uint32_t headerBytes = guestHeaderLength_;
    NetHdr header{};
    const uint8_t* payload = data;
    uint32_t payloadLength = length;
    if (hostHeaderLength_) {
        if (hostHeaderLength_ >= length) {
            queue.msgWarning() << "Invalid RX frame" << std::endl;
            return false;
        }
        payload = data + hostHeaderLength_;
        payloadLength = length - hostHeaderLength_;
        std::memcpy(&header, data, ShortHeaderBytes);
        if (rxChecksum && header.flags == NeedsChecksum) {
            // The frame stays the sender's: the checksum is completed in a copy.
            uint8_t* copy = frameBuffer.get();
            const bool fits = payloadLength <= FrameBufferBytes;
            if (fits)
                std::memcpy(copy, payload, payloadLength);
            if (!fits || !setFrameChecksum(header, copy, payloadLength)) {
                queue.msgWarning() << "Invalid RX frame" << std::endl;
                return false;
            }
            payload = copy;
        }
    } else {
        makeFrameNetHdr(header, data, length);
    }

    if (rxChains.empty())
        rxChains.emplace_back();
    RequestBuffer& first = rxChains[0];
    first.clear();
    if (!queue.extractBuffer(first)) {
        if (queue.isAvailRingEmpty(false))
            queue.enableKickNotify(true);
        return false;
    }
    const uint32_t room = first.writable.total;
    uint32_t chains = 1;
    if (negotiated(NET_F_MRG_RXBUF)) {
        if (room < headerBytes) {
            queue.msgWarning() << "Invalid small buffer" << std::endl;
            queue.consumeBuffer(first);
            return false;
        }
        first.usedLength = std::min(payloadLength, room - headerBytes);
        if (!takeMergeChains(payloadLength - first.usedLength, chains)) {
            queue.msgWarning() << "No available buffer" << std::endl;
            putBackChains(chains);
            return false;
        }
    } else if (room >= payloadLength + headerBytes) {
        first.usedLength = payloadLength;
    } else if (room > headerBytes + SmallestFrame) {
        queue.msgWarning() << "Can not hold large frame in head buffer" << std::endl;
        queue.putbackBuffer(first);
        return false;
    } else {
        queue.msgWarning() << "Invalid small buffer" << std::endl;
        queue.consumeBuffer(first);
        return false;
    }

    // Taking further chains may have moved the first.
    RequestBuffer& head = rxChains[0];
    header.num_buffers = uint16_t(chains);
    swapHeaderFields(header);
    bool written = writeMemory(head.writable, &header, 0, headerBytes) &&
                   writeMemory(head.writable, payload, headerBytes, head.usedLength);
    uint32_t offset = head.usedLength;
    for (uint32_t i = 1; written && i < chains; ++i) {
        written = writeMemory(rxChains[i].writable, payload + offset, 0, rxChains[i].usedLength);
        offset += rxChains[i].usedLength;
    }
    if (!written) {
        queue.stop("Failed to write buffer");
        putBackChains(chains);
        return false;
    }
    head.usedLength += headerBytes;
    for (uint32_t i = 0; i < chains; ++i)
        queue.consumeBuffer(rxChains[i]);
    return true;
}

}  // namespace virtio_v1
