#include "Components/networking/Backends/UserNet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Components/networking/Backends/UserNetSetup.h"

using namespace UserNetProxy;

namespace {
// The virtual gateway's address: locally administered, unicast, fixed.
MAC const userNetGatewayMAC = {{0x0A, 0x48, 0x41, 0x4C, 0x56, 0x01}};
char const* const userNetResolverFile = "/etc/resolv.conf";
}  // namespace

QuibBackend* QuibBackend::createQuibUserNet(fab::SimulationContext* context, fab::Component& owner,
                                            std::string const& subnet, std::string const& ports,
                                            std::string const& options, VirtualEthernet& link, unsigned features)
{
    return new UserNet(context, owner, subnet, ports, options, link, features);
}

UserNet::UserNet(fab::SimulationContext* context, fab::Component& owner, std::string const& subnet_,
                 std::string const& ports_, std::string const& options_, VirtualEthernet& link, unsigned features)
    : QuibBackend(context, owner, link, features & ~unsigned(VirtioNetHeader)),
      subnet(subnet_),
      ports(ports_),
      options{options_}
{
}

UserNet::~UserNet()
{
    stopProcess();
    stack.reset();
    world.reset();
    transmitRing.clear();
    if (wakeRead >= 0)
        close(wakeRead);
    if (wakeWrite >= 0)
        close(wakeWrite);
}

std::ostream& UserNet::warning()
{
    return msgStream(owner.warningStream);
}

bool UserNet::init()
{
    options = UserNetSetup::splitOptions(options.empty() ? std::string() : options.front());
    int pipeEnds[2];
    if (fab::pipeAboveStandard(pipeEnds, O_CLOEXEC | O_NONBLOCK) < 0) {
        msgStream(owner.errorStream) << "Unable to establish inter-thread communication" << std::endl;
        return false;
    }
    wakeRead = pipeEnds[0];
    wakeWrite = pipeEnds[1];
    return true;
}

void UserNet::reset()
{
    stack.reset();
    world.reset();
    actualPorts.clear();
    setup_network_state();
    transmitRing.clear();
}

void UserNet::setup_network_state()
{
    world = std::make_unique<UserNetWorld>(*this);
    std::string allowLoopback;
    fab::get_env_as_string("PLINTOR_USERNET_ALLOW_LOOPBACK", allowLoopback, true);
    StackSettings settings;
    settings.options = &options;
    settings.features = features;
    settings.mtu = stackMTU;
    settings.allowLoopback = allowLoopback == "1";
    stack = std::make_unique<Stack>(world.get(), settings);
    world->attach(stack.get());

    auto warn = [this]() -> std::ostream& { return warning(); };
    UserNetSetup::Subnet network = UserNetSetup::parseSubnet(subnet, warn);
    stack->ipv4->vnet_init(network.network, network.prefix);
    stack->ethernet->own = userNetGatewayMAC;

    std::ifstream resolverFile(userNetResolverFile);
    if (resolverFile) {
        UserNetSetup::Resolver resolver = UserNetSetup::readResolver(resolverFile, warn);
        for (uint32_t server : resolver.nameServers) {
            IPv4addr address;
            address.raw = server;
            if (!stack->ipv4->vnet_add_ns(address)) {
                char text[INET_ADDRSTRLEN] = "";
                inet_ntop(AF_INET, &server, text, sizeof text);
                warning() << "Name server " << text
                          << " skipped: the subnet has no address left for it outside the DHCP pool" << std::endl;
            }
        }
        stack->domains = resolver.domains;
    }
    bindPortForwards();
}

void UserNet::bindPortForwards()
{
    auto warn = [this]() -> std::ostream& { return warning(); };
    for (auto const& forward : UserNetSetup::parsePortForwards(ports, stack->ipv4->networkAddress() + 1, warn)) {
        unsigned bound =
            world->add_tcp_listener(forward.hostAddress, forward.hostPort, forward.guestAddress, forward.guestPort);
        if (bound == 0)
            continue;
        if (int(bound) != forward.hostPort)
            msgStream(owner.infoStream) << "...binding to port " << bound << " instead" << std::endl;
        actualPorts += std::to_string(bound) + "=" + forward.guestText + ",";
    }
    if (!actualPorts.empty())
        actualPorts.pop_back();
}

bool UserNet::doWrite(void* data, size_t length, int64_t* written)
{
    if (length > size_t(largestFrame) || !transmitRing.add(data, int64_t(length)))
        return false;
    signalWorkThread();
    if (written)
        *written = int64_t(length);
    return true;
}

void UserNet::signalWorkThread()
{
    // A full pipe already holds a wake-up: the result does not matter.
    char wake = '!';
    [[maybe_unused]] ssize_t written = write(wakeWrite, &wake, 1);
}

void UserNet::process()
{
    if (!world->do_select(wakeRead))
        stop = true;
    transmitRing.drain([this](uint8_t const* frame, uint32_t length) {
        PacketIn packet(frame, int(length));
        stack->ethernet->recv(packet);
    });
}
