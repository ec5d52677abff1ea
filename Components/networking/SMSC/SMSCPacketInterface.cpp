/*
 * Steers frames between the controller and its packet interface: a sent frame goes to the chosen
 * interface or, with loopback on, into a ring that the receive calls then read. The interface
 * pointer holds "none" from construction on, and Init goes back to it on failure, so the other
 * methods call it without a check. SetLoopback empties both frame sources whenever it changes the
 * mode. A separate function lists the host's hardware addresses through socket ioctls.
 */
#include "Components/networking/SMSC/SMSCPacketInterface.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "Components/networking/SMSC/SMSC.h"
#include "Components/networking/SMSC/SMSCPacketPipe.h"
#include "Components/networking/SMSC/SMSCVirtualEthernet.h"
#include "Framework/Base/Streams/CallerDescriptors.h"

namespace SMSC_NS {

HSIF::HSIF(SMSC& owner)
    : owner(owner), messages(std::make_unique<MsgInterface>()), pktif(std::make_unique<PktNone>(&owner, messages.get()))
{
}

HSIF::~HSIF() = default;

void HSIF::Init(const std::string& type, const std::string& adapter, bool promiscuous)
{
    directDelivery = false;
    if (type == "pipe") {
        pktif = std::make_unique<PktPipe>(&owner, messages.get());
    } else if (type == "quib") {
        pktif = std::make_unique<PktVirtualEthernet>(&owner, messages.get());
        directDelivery = true;
    } else {
        pktif = std::make_unique<PktNone>(&owner, messages.get());
        if (type != "none") {
            owner.warn("unknown packet interface \"" + type + "\"; using \"none\" (no host traffic)");
            // No Init or Start is needed here, as PktNone's versions only return true.
            return;
        }
    }
    if (!pktif->Init(adapter, promiscuous)) {
        owner.message("Unable to initialise packet interface");
        fallBackToNone(type, "could not be initialised");
        return;
    }
    if (!pktif->Start()) {
        owner.message("Unable to start packet interface");
        fallBackToNone(type, "could not be started");
    }
}

void HSIF::fallBackToNone(const std::string& type, const char* failure)
{
    owner.warn("packet interface \"" + type + "\" " + failure + "; using \"none\" (no host traffic)");
    // A quib interface that failed had already set this.
    directDelivery = false;
    pktif = std::make_unique<PktNone>(&owner, messages.get());
}

void HSIF::Terminate()
{
    pktif->Stop();
}

void HSIF::Reset()
{
    // Frames left in the loopback ring are not cleared here; SetLoopback drops them when it next
    // turns loopback on.
    receiverEnabled = false;
    loopback = false;
    pktif->Reset();
}

void HSIF::SetReceiverEnabled(bool enabled)
{
    receiverEnabled = enabled;
    pktif->SetReceiverEnabled(enabled);
}

void HSIF::SetLoopback(bool on)
{
    if (on == loopback)
        return;
    loopback = on;
    if (on)
        pktif->SetReceiverEnabled(false);
    // Emptying the ring and the interface on each change keeps frames of one mode from turning up
    // in the other.
    loopRead = loopWrite;
    discardWaitingFrames();
    if (!on)
        pktif->SetReceiverEnabled(receiverEnabled);
}

// Goes to the interface directly, because HSIF's own receive calls would read the ring once
// loopback is set.
void HSIF::discardWaitingFrames()
{
    while (pktif->ReceivedPacketAvailable())
        pktif->FreePacket(pktif->ReceivedPacket());
}

bool HSIF::SendPacket(const unsigned char* frame, unsigned length)
{
    if (!loopback)
        return pktif->SendPacket(frame, length);
    const uint32_t next = (loopWrite + 1) % LoopSlots;
    // One slot stays empty to tell a full ring from an empty one, so 127 frames fit. A further
    // frame is dropped but reported as sent.
    if (next == loopRead)
        return true;
    loopFrames[loopWrite].assign(frame, frame + length);
    loopRing[loopWrite] = rxEvent{length, loopFrames[loopWrite].data(), 0};
    loopWrite = next;
    // Nothing else would announce it: with an empty receive FIFO it would wait for an
    // unrelated poll.
    owner.raiseReceiveSignal();
    return true;
}

bool HSIF::ReceivedPacketAvailable() const
{
    return loopback ? loopRead != loopWrite : pktif->ReceivedPacketAvailable();
}

uint32_t HSIF::ReceivedPacketLength() const
{
    if (!loopback)
        return pktif->ReceivedPacketLength();
    return loopRead != loopWrite ? loopRing[loopRead].length : 0;
}

rxEvent* HSIF::ReceivedPacket()
{
    if (!loopback)
        return pktif->ReceivedPacket();
    if (loopRead == loopWrite)
        return nullptr;
    // The slot just handed out becomes the one the ring keeps empty, so SendPacket cannot
    // overwrite it before the next ReceivedPacket call while loopback stays on.
    rxEvent* record = &loopRing[loopRead];
    loopRead = (loopRead + 1) % LoopSlots;
    return record;
}

void HSIF::FreePacket(rxEvent* record)
{
    // A looped-back frame's slot is reused; its buffer stays for the next frame.
    if (!loopback)
        pktif->FreePacket(record);
}

// ---------------------------------------------------------------------------------------
// The host's own addresses

namespace {

class Descriptor
{
public:
    Descriptor() : fd(fab::aboveStandard(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

constexpr unsigned InterfaceRecords = 20;

}  // namespace

bool getHostMACAddresses(unsigned char (*out)[6], unsigned max)
{
    MsgInterface messages;
    Descriptor listing;
    if (listing.fd < 0) {
        messages.Message(MsgInterface::Failure, "getHostMACAddresses(): socket() failed.");
        return false;
    }
    ifreq records[InterfaceRecords];
    ifconf configuration{};
    // The length goes in as the buffer size and comes back as the bytes filled, so interfaces
    // beyond 20 records are not listed.
    configuration.ifc_len = sizeof records;
    configuration.ifc_req = records;
    if (::ioctl(listing.fd, SIOCGIFCONF, &configuration) < 0) {
        messages.Message(MsgInterface::Failure, "getHostMACAddresses(): ioctl(SIOCGIFCONF) failed.");
        return false;
    }
    // The loop stores an address before it compares with max, so zero must be turned away first.
    if (max == 0)
        return false;
    unsigned found = 0;
    const std::size_t listed = std::size_t(configuration.ifc_len) / sizeof(ifreq);
    for (std::size_t index = 0; index < listed; ++index) {
        ifreq request = records[index];
        if (::ioctl(listing.fd, SIOCGIFFLAGS, &request) < 0) {
            messages.Message(MsgInterface::Failure, "getHostMACAddresses(): ioctl(IOCGIFFLAGS) failed.");
            return false;
        }
        if (request.ifr_flags & IFF_LOOPBACK)
            continue;
        Descriptor hardware;
        // An interface without a readable hardware address is skipped, whereas a failed flags
        // query above ends the whole search.
        if (hardware.fd < 0 || ::ioctl(hardware.fd, SIOCGIFHWADDR, &request) < 0)
            continue;
        std::memcpy(out[found], request.ifr_hwaddr.sa_data, 6);
        if (++found == max)
            return true;
    }
    return found > 0;
}

}  // namespace SMSC_NS
