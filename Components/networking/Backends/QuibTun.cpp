/*
 * Exchanges Ethernet frames with a host interface through one file descriptor, either a macvtap
 * device node or a TAP opened from /dev/net/tun. init() tries macvtap first, falls back to TAP,
 * then attaches the interface and sets the offloads through configureTap(), which setFeatures()
 * runs again later. The worker's process() waits for a frame, reads it into a private buffer and
 * queues it, while doWrite() sends on the simulation thread. A descriptor of -1 means that nothing
 * is open.
 */
#include "Components/networking/Backends/QuibTun.h"

#include <fcntl.h>
#include <net/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Components/Core/FABComponent.h"

namespace {

// An interface request naming `name` (at most 15 characters, so always terminated).
ifreq interfaceRequestFor(const std::string& name)
{
    ifreq request;
    std::memset(&request, 0, sizeof request);
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    return request;
}

bool macBytesAllAre(const std::array<uint8_t, 6>& bytes, uint8_t value)
{
    for (uint8_t byte : bytes)
        if (byte != value)
            return false;
    return true;
}

}  // namespace

QuibBackend* QuibBackend::createQuibTun(fab::SimulationContext* context, fab::Component& owner,
                                        const std::string& interfaceName, VirtualEthernet& link, unsigned features)
{
    return new QuibTun(context, owner, interfaceName, link, features);
}

// The buffer has the size of the largest frame the ring accepts, and process() reads no more than
// that.
QuibTun::QuibTun(fab::SimulationContext* context, fab::Component& owner, const std::string& name,
                 VirtualEthernet& link, unsigned features)
    : QuibBackend(context, owner, link, features), name(name), readBuffer(new uint8_t[FrameRing::LargestFrame])
{
}

QuibTun::~QuibTun()
{
    // The worker polls the descriptor and fills the read buffer, so it must be joined before
    // either goes away.
    stopProcess();
    closeTap();
}

// The text passed in ends with an opening quote, which is closed after the name: "Failed to open
// TAP 'tap0'".
void QuibTun::error(const char* what)
{
    msgStream(owner.errorStream) << what << name << "'" << std::endl;
}

// Absent sends init() on to an ordinary TAP, while Failed makes it give up: the name then belongs
// to a macvtap interface that cannot be used.
QuibTun::MacVTap QuibTun::openAsMacVTap()
{
    mac.fill(0);
    // The socket carries no traffic; it only serves the interface queries below.
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return MacVTap::Absent;
    ifreq request = interfaceRequestFor(name);
    if (::ioctl(socket, SIOCGIFINDEX, &request) < 0) {
        ::close(socket);
        return MacVTap::Absent;
    }
    char path[64];
    // A macvtap node is named after the interface index, not its name: index 7 gives /dev/tap7.
    std::snprintf(path, sizeof path, "/dev/tap%d", request.ifr_ifindex);
    device = fab::aboveStandard(::open(path, O_RDWR | O_CLOEXEC));
    if (device < 0) {
        // Saved at once, because close() may change errno.
        const int openError = errno;
        ::close(socket);
        // The interface exists but has no such node, as with a TAP created beforehand.
        if (openError == ENOENT)
            return MacVTap::Absent;
        error("Failed to setup MacVTap '");
        return MacVTap::Failed;
    }
    // Filled afresh because the index query wrote its result into the union that the address query
    // uses.
    request = interfaceRequestFor(name);
    const bool haveAddress = ::ioctl(socket, SIOCGIFHWADDR, &request) >= 0;
    ::close(socket);
    if (haveAddress)
        std::memcpy(mac.data(), request.ifr_hwaddr.sa_data, mac.size());
    if (!haveAddress || macBytesAllAre(mac, 0) || macBytesAllAre(mac, 0xFF)) {
        // Zeroed so that getSyncMAC() reports no address to adopt instead of a rejected one.
        mac.fill(0);
        closeTap();
        error("Failed to setup MacVTap '");
        return MacVTap::Failed;
    }
    return MacVTap::Opened;
}

bool QuibTun::init()
{
    if (name.size() > NameLimit)
        name.resize(NameLimit);
    const MacVTap macvtap = openAsMacVTap();
    if (macvtap == MacVTap::Failed)
        return false;
    if (macvtap == MacVTap::Absent) {
        device = fab::aboveStandard(::open("/dev/net/tun", O_RDWR | O_CLOEXEC));
        if (device < 0) {
            error("Failed to open TAP '");
            return false;
        }
    }
    ifreq request = interfaceRequestFor(name);
    // IFF_NO_PI stops the kernel from putting its own packet information before each frame, so the
    // data starts with the virtio-net header, if enabled, or the Ethernet header.
    request.ifr_flags = IFF_TAP | IFF_NO_PI | (wantsVnetHeader() ? IFF_VNET_HDR : 0);
    if (::ioctl(device, TUNSETIFF, &request) < 0) {
        closeTap();
        error("Failed to setup TAP '");
        return false;
    }
    if (wantsVnetHeader()) {
        int length = VnetHeaderLength;
        // A failure here only warns, since getVnetHdr() asks the kernel for the length actually in
        // force.
        if (::ioctl(device, TUNSETVNETHDRSZ, &length) < 0)
            msgStream(owner.warningStream) << "Failed to configure vnet_hdr on TAP '" << name << "'" << std::endl;
    }
    if (!configureTap()) {
        closeTap();
        return false;
    }
    return true;
}

bool QuibTun::configureTap()
{
    // Each TUNSETOFFLOAD replaces the whole set, so the steps below pass the accepted flags again
    // along with the new ones. It starts from the minimum, which must succeed.
    unsigned long offloads = wantsVnetHeader() ? TUN_F_CSUM : 0;
    if (::ioctl(device, TUNSETOFFLOAD, offloads) < 0) {
        error("Failed to reset offload on TAP '");
        return false;
    }
    if (features & ReceiveTcpSegmentation) {
        const unsigned long withTso = offloads | TUN_F_TSO4 | TUN_F_TSO6 | TUN_F_TSO_ECN;
        // A refused offload is removed from the feature word, so getFeatures() shows what is in
        // effect. Asking for 0x1C when only UDP fragmentation is refused leaves 0x14.
        if (::ioctl(device, TUNSETOFFLOAD, withTso) < 0)
            features &= ~unsigned(ReceiveTcpSegmentation);
        else
            offloads = withTso;
    }
    if (features & ReceiveUdpFragmentation) {
        if (::ioctl(device, TUNSETOFFLOAD, offloads | TUN_F_UFO) < 0)
            features &= ~unsigned(ReceiveUdpFragmentation);
    }
    return true;
}

bool QuibTun::setFeatures(unsigned newFeatures)
{
    // Stored first because configureTap() reads the word and may clear bits in it.
    features = newFeatures;
    msgStream(owner.infoStream) << "Reconfigure TAP '" << name << "'" << std::endl;
    return configureTap();
}

unsigned QuibTun::getVnetHdr()
{
    // The kernel is asked instead of the feature word. A missing header flag or a failed query
    // gives 0.
    ifreq request;
    std::memset(&request, 0, sizeof request);
    if (::ioctl(device, TUNGETIFF, &request) < 0) {
        error("Failed to get interface of TAP '");
        return 0;
    }
    if (!(request.ifr_flags & IFF_VNET_HDR))
        return 0;
    int length = 0;
    if (::ioctl(device, TUNGETVNETHDRSZ, &length) < 0) {
        error("Failed to get vnet hdr size of TAP '");
        return 0;
    }
    return static_cast<unsigned>(length);
}

uint64_t QuibTun::getSyncMAC()
{
    uint64_t value = 0;
    for (size_t i = 0; i < mac.size(); ++i)
        value |= uint64_t(mac[i]) << (8 * i);
    return value;
}

bool QuibTun::doWrite(void* data, size_t length, int64_t* written)
{
    ssize_t result;
    do
        result = ::write(device, data, length);
    while (result < 0 && errno == EINTR);
    // On failure this stores -1, so the return value has to be checked before the count is used.
    if (written)
        *written = result;
    return result >= 0;
}

bool QuibTun::doRead(void* buffer, size_t size, int64_t* count)
{
    // poll, not select: the descriptor may lie above what an fd_set holds.
    pollfd readable{device, POLLIN, 0};
    // The wait is limited so that the worker returns to its loop and sees a stop request. A
    // timeout, an interrupted wait or an error without data returns false and leaves the count
    // untouched.
    if (::poll(&readable, 1, ReadWaitMilliseconds) <= 0 || !(readable.revents & POLLIN))
        return false;
    ssize_t result;
    do
        result = ::read(device, buffer, size);
    while (result < 0 && errno == EINTR);
    if (count)
        *count = result;
    return result >= 0;
}

void QuibTun::process()
{
    int64_t count = 0;
    // A read of 0 bytes counts as success here, but the ring refuses it. A frame that finds the
    // ring full is dropped.
    if (doRead(readBuffer.get(), FrameRing::LargestFrame, &count))
        addRxFrame(readBuffer.get(), count);
}

void QuibTun::closeTap()
{
    if (device >= 0)
        ::close(device);
    // Lets closeTap() run again without effect, as when init() has failed and the destructor
    // follows.
    device = -1;
}
