#include "Components/networking/Backends/UserNetWorld.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <sstream>

#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Text/PlPrintfHelper.h"

using namespace UserNetProxy;

namespace {

void userNetNonblock(int descriptor)
{
    int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0)
        fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
}

int userNetConnectStatus(int error)
{
    switch (error) {
    case 0:
        return tcp_connected;
    case EINPROGRESS:
        return tcp_connecting;
    case ECONNREFUSED:
        return tcp_refused;
    case ENETUNREACH:
    case EHOSTUNREACH:
        return tcp_unreachable;
    case ETIMEDOUT:
        return tcp_timed_out;
    default:
        return tcp_failed;
    }
}

sockaddr_in userNetSocketAddress(uint32_t networkOrderAddress, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = networkOrderAddress;
    address.sin_port = htons(uint16_t(port));
    return address;
}

bool userNetDumpSelected(std::string const& filter, char const* label)
{
    std::istringstream entries(filter);
    std::string entry;
    while (std::getline(entries, entry, ','))
        if (entry == label)
            return true;
    // getline yields no entry for a trailing comma; an empty entry there still counts.
    return !filter.empty() && filter.back() == ',' && *label == '\0';
}

}  // namespace

plintor_tcp_socket::plintor_tcp_socket(UserNetWorld* world_, int descriptor_, int status_,
                                       socket_callback_receiver* receiver_)
    : world(world_), status(status_), receiver(receiver_), descriptor(descriptor_)
{
}

plintor_tcp_socket::~plintor_tcp_socket()
{
    if (listed)
        world->unlink(world->tcpSockets, this, world->tcpCount);
    if (descriptor >= 0)
        close(descriptor);
}

int plintor_tcp_socket::read(unsigned char* buffer, unsigned length, bool* urgent, int* state)
{
    int count = 0;
    *state = 1;
    if (!urgent || length >= 2) {
        ssize_t got = recv(descriptor, buffer, urgent ? length - 1 : length, 0);
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            *state = -1;
            status = tcp_failed;
            return 0;
        }
        if (got == 0 && length > 0) {
            *state = 0;
            return 0;
        }
        count = got < 0 ? 0 : int(got);
    }
    if (!urgent)
        return count;
    *urgent = false;
    int atMark = 0;
    if (ioctl(descriptor, SIOCATMARK, &atMark) < 0) {
        status = tcp_failed;
        return 0;
    }
    if (atMark && length > 0) {
        ssize_t got = recv(descriptor, buffer + count, 1, 0);
        if (got == 1) {
            *urgent = true;
            *state = 1;
            ++count;
        } else if (got == 0) {
            *state = 0;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            *state = -1;
            status = tcp_failed;
        }
    }
    return count;
}

int plintor_tcp_socket::write(unsigned char* data, unsigned length, bool urgent, int* state)
{
    ssize_t sent = ::send(descriptor, data, length, MSG_NOSIGNAL | (urgent ? MSG_OOB : 0));
    *state = 1;
    if (sent >= 0)
        return int(sent);
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
        *state = -1;
        status = tcp_failed;
    }
    return 0;
}

void plintor_tcp_socket::write_eof()
{
    if (shutdown(descriptor, SHUT_WR) < 0)
        status = tcp_failed;
}

void plintor_tcp_socket::pre_select()
{
    pollIndex = -1;
    ready = {};
    if (!receiver || descriptor < 0)
        return;
    bool reading = receiver->want_read();
    bool writing = receiver->want_write() || status == tcp_connecting;
    short events = short((reading ? POLLIN | POLLPRI : 0) | (writing ? POLLOUT : 0));
    if (events)
        pollIndex = world->watch(descriptor, events);
    unsigned long when;
    if (receiver->want_wakeup(&when))
        world->wakeAt(when);
}

bool plintor_tcp_socket::post_select()
{
    if (!receiver)
        return false;
    bool reading = receiver->want_read();
    bool writing = receiver->want_write();
    unsigned long when = 0;
    bool waking = receiver->want_wakeup(&when);
    bool connecting = status == tcp_connecting;
    if (connecting && !reading) {
        if (ready.write) {
            ready.write = false;
            connected();
            return true;
        }
    } else {
        if (reading && ready.exception) {
            ready.exception = false;
            receiver->readable(true);
            return true;
        }
        if (reading && ready.read) {
            ready.read = false;
            receiver->readable(false);
            return true;
        }
        if ((writing || connecting) && ready.write) {
            ready.write = false;
            if (connecting)
                connected();
            else
                receiver->writable();
            return true;
        }
    }
    if (waking && world->get_time() >= when) {
        receiver->wakeup();
        return true;
    }
    return false;
}

void plintor_tcp_socket::connected()
{
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &size) < 0)
        status = tcp_failed;
    else
        status = error == EINPROGRESS ? tcp_failed : userNetConnectStatus(error);
    receiver->connected();
}

plintor_udp_socket::plintor_udp_socket(UserNetWorld* world_, socket_callback_receiver* receiver_)
    : world(world_), receiver(receiver_)
{
}

plintor_udp_socket::~plintor_udp_socket()
{
    if (listed)
        world->unlink(world->udpSockets, this, world->udpCount);
    if (descriptor >= 0)
        close(descriptor);
}

int plintor_udp_socket::send(IPv4addr address, int port, unsigned char const* data, unsigned length)
{
    if (descriptor < 0)
        return -1;
    sockaddr_in target = userNetSocketAddress(address.raw, port);
    return int(sendto(descriptor, data, length, 0, reinterpret_cast<sockaddr*>(&target), sizeof target));
}

int plintor_udp_socket::recv(IPv4addr* address, int* port, unsigned char* buffer, unsigned size)
{
    sockaddr_storage sender{};
    socklen_t senderSize = sizeof sender;
    ssize_t got = recvfrom(descriptor, buffer, size, 0, reinterpret_cast<sockaddr*>(&sender), &senderSize);
    if (got <= 0 || sender.ss_family != AF_INET)
        return 0;
    auto const& ipv4 = reinterpret_cast<sockaddr_in const&>(sender);
    address->raw = ipv4.sin_addr.s_addr;
    *port = ntohs(ipv4.sin_port);
    return int(got);
}

void plintor_udp_socket::pre_select()
{
    pollIndex = -1;
    ready = {};
    short events = short((receiver->want_read() ? POLLIN : 0) | (receiver->want_write() ? POLLOUT : 0));
    if (events)
        pollIndex = world->watch(descriptor, events);
    unsigned long when;
    if (receiver->want_wakeup(&when))
        world->wakeAt(when);
}

bool plintor_udp_socket::post_select()
{
    unsigned long when = 0;
    if (ready.read && receiver->want_read()) {
        ready.read = false;
        receiver->readable(false);
    } else if (ready.write && receiver->want_write()) {
        ready.write = false;
        receiver->writable();
    } else if (receiver->want_wakeup(&when) && world->get_time() >= when) {
        receiver->wakeup();
    } else {
        return false;
    }
    return true;
}

UserNetWorld::UserNetWorld(UserNetWorldHost& host_) : host(host_), timeBase(wallClock())
{
    fab::get_env_as_string("PLINTOR_USERNET_DUMP", dumpFilter, true);
}

UserNetWorld::~UserNetWorld()
{
    while (tcpSockets)
        delete static_cast<plintor_tcp_socket*>(tcpSockets);
    while (udpSockets)
        delete static_cast<plintor_udp_socket*>(udpSockets);
    for (listener const& port : listeners)
        close(port.descriptor);
}

uint64_t UserNetWorld::wallClock()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_usec) / 1000;
}

void UserNetWorld::link(UserNetPolledSocket*& head, UserNetPolledSocket* socket, size_t& count)
{
    socket->previous = nullptr;
    socket->next = head;
    if (head)
        head->previous = socket;
    head = socket;
    socket->listed = true;
    ++count;
}

void UserNetWorld::unlink(UserNetPolledSocket*& head, UserNetPolledSocket* socket, size_t& count)
{
    if (socket->previous)
        socket->previous->next = socket->next;
    else
        head = socket->next;
    if (socket->next)
        socket->next->previous = socket->previous;
    socket->listed = false;
    --count;
}

host_tcp_socket* UserNetWorld::tcp_socket_open(IPv4addr address, int port, socket_callback_receiver* receiver,
                                               int bufferSize)
{
    int descriptor =
        openSockets() < socketLimit ? fab::aboveStandard(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) : -1;
    int on = 1;
    if (descriptor >= 0 && setsockopt(descriptor, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on) < 0) {
        close(descriptor);
        descriptor = -1;
    }
    if (descriptor < 0)
        return new plintor_tcp_socket(this, -1, tcp_failed, receiver);
    setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    userNetNonblock(descriptor);
    sockaddr_in target = userNetSocketAddress(address.raw, port);
    int result = connect(descriptor, reinterpret_cast<sockaddr*>(&target), sizeof target);
    auto* opened = new plintor_tcp_socket(this, descriptor, userNetConnectStatus(result == 0 ? 0 : errno), receiver);
    link(tcpSockets, opened, tcpCount);
    return opened;
}

host_udp_socket* UserNetWorld::udp_socket_open(socket_callback_receiver* receiver)
{
    auto* opened = new plintor_udp_socket(this, receiver);
    if (openSockets() >= socketLimit)
        return opened;
    int descriptor = fab::aboveStandard(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (descriptor < 0)
        return opened;
    userNetNonblock(descriptor);
    sockaddr_in any = userNetSocketAddress(htonl(INADDR_ANY), 0);
    if (bind(descriptor, reinterpret_cast<sockaddr*>(&any), sizeof any) < 0) {
        close(descriptor);
        return opened;
    }
    opened->descriptor = descriptor;
    link(udpSockets, opened, udpCount);
    return opened;
}

bool UserNetWorld::raw_send(void const* frame, unsigned length)
{
    return host.deliverFrame(frame, length);
}

void UserNetWorld::dump(unsigned char const* data, int length, char const* label)
{
    if (dumpFilter.empty() || !userNetDumpSelected(dumpFilter, label))
        return;
    pl::PlPrintfHelper text;
    text.printf("#%lu %s:\n", static_cast<unsigned long>(time), label);
    for (int offset = 0; offset < length; offset += 16) {
        text.printf("%06x  ", offset);
        for (int i = 0; i < 16; ++i) {
            if (offset + i < length)
                text.printf(" %02x", data[offset + i]);
            else
                text.printf("   ");
        }
        text.printf(" | ");
        for (int i = 0; i < 16 && offset + i < length; ++i)
            text.printf("%c", std::isprint(data[offset + i]) ? data[offset + i] : '.');
        text.printf(" |\n");
    }
    fab::writeMessage(STDOUT_FILENO, text.c_str());
}

unsigned UserNetWorld::add_tcp_listener(unsigned hostAddress, int hostPort, unsigned guestAddress, int guestPort)
{
    int descriptor = fab::aboveStandard(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (descriptor < 0) {
        host.warning() << "Unable to create tcp listener socket" << std::endl;
        return 0;
    }
    userNetNonblock(descriptor);
    char text[INET_ADDRSTRLEN];
    in_addr address{htonl(hostAddress)};
    std::string addressText = "BAD ADDRESS";
    if (inet_ntop(AF_INET, &address, text, sizeof text))
        addressText = text;
    else
        host.warning() << "couldn't convert ip address to string!" << std::endl;
    bool anyAddress = hostAddress == INADDR_ANY;
    auto where = [&](int port) {
        return anyAddress ? "port '" + std::to_string(port) + "'" : "'" + addressText + ":" + std::to_string(port) + "'";
    };

    int port = hostPort;
    for (;; ++port) {
        sockaddr_in local = userNetSocketAddress(htonl(hostAddress), port);
        if (bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0)
            break;
        host.warning() << "Unable to bind to " << where(port) << std::endl;
        if (port - hostPort >= 99) {
            close(descriptor);
            return 0;
        }
    }
    if (listen(descriptor, 5) < 0) {
        host.warning() << "Failed to launch tcp listener on " << where(port) << std::endl;
        close(descriptor);
        return 0;
    }
    listeners.push_back({descriptor, htonl(guestAddress), guestPort});
    return unsigned(port);
}

int UserNetWorld::watch(int descriptor, short events)
{
    polled.push_back(pollfd{descriptor, events, 0});
    return int(polled.size() - 1);
}

void UserNetWorld::wakeAt(unsigned long when)
{
    if (when > time && when - time < wait)
        wait = when - time;
}

void UserNetWorld::collect(UserNetPolledSocket* head)
{
    for (UserNetPolledSocket* socket = head; socket; socket = socket->next) {
        if (socket->pollIndex < 0)
            continue;
        pollfd const& entry = polled[size_t(socket->pollIndex)];
        short failed = POLLERR | POLLHUP | POLLNVAL;
        socket->ready.read = (entry.events & POLLIN) && (entry.revents & (POLLIN | failed));
        socket->ready.exception = (entry.events & POLLPRI) && (entry.revents & POLLPRI);
        socket->ready.write = (entry.events & POLLOUT) && (entry.revents & (POLLOUT | failed));
    }
}

void UserNetWorld::acceptOn(listener const& port)
{
    sockaddr_in peer{};
    socklen_t peerSize = sizeof peer;
    int descriptor =
        fab::aboveStandard(accept4(port.descriptor, reinterpret_cast<sockaddr*>(&peer), &peerSize, SOCK_CLOEXEC));
    if (descriptor < 0)
        return;
    if (openSockets() >= socketLimit || !stack) {
        close(descriptor);
        return;
    }
    userNetNonblock(descriptor);
    IPv4addr source;
    source.raw = peer.sin_addr.s_addr;
    if (source.host() == INADDR_LOOPBACK)
        source = stack->ipv4->host_alias;
    IPv4addr guest;
    guest.raw = port.guestAddress;
    auto* accepted = new plintor_tcp_socket(this, descriptor, tcp_connected, nullptr);
    link(tcpSockets, accepted, tcpCount);
    socket_callback_receiver* receiver =
        stack->tcp->incoming(source, guest, ntohs(peer.sin_port), unsigned(port.guestPort), accepted);
    if (receiver)
        accepted->receiver = receiver;
}

bool UserNetWorld::do_select(int wakeDescriptor)
{
    polled.clear();
    wait = ~uint64_t(0);
    int wakeIndex = watch(wakeDescriptor, POLLIN);
    for (UserNetPolledSocket* socket = tcpSockets; socket; socket = socket->next)
        static_cast<plintor_tcp_socket*>(socket)->pre_select();
    for (UserNetPolledSocket* socket = udpSockets; socket; socket = socket->next)
        static_cast<plintor_udp_socket*>(socket)->pre_select();
    size_t firstListener = polled.size();
    for (listener const& port : listeners)
        watch(port.descriptor, POLLIN);

    int timeout = wait == ~uint64_t(0) ? -1 : int(std::min<uint64_t>(wait, INT_MAX));
    int result = poll(polled.data(), polled.size(), timeout);
    if (result == 0) {
        time += uint64_t(timeout);  // the earliest wake-up is now due
    } else if (result > 0 || errno == EINTR || errno == EAGAIN) {
        time = wallClock() - timeBase;
    } else {
        return false;
    }
    if (result < 0)
        return true;

    if (polled[size_t(wakeIndex)].revents & POLLIN) {
        // Wake-up bytes only end the wait; a failed read of the non-blocking pipe loses nothing.
        char discard[4096];
        [[maybe_unused]] ssize_t drained = ::read(wakeDescriptor, discard, sizeof discard);
    }
    collect(tcpSockets);
    collect(udpSockets);
    auto walk = [](UserNetPolledSocket*& head, auto post) {
        // A callback may delete any socket: every one starts the walk again.
        bool called = true;
        while (called) {
            called = false;
            for (UserNetPolledSocket* socket = head; socket; socket = socket->next)
                if (post(socket)) {
                    called = true;
                    break;
                }
        }
    };
    walk(tcpSockets, [](UserNetPolledSocket* socket) { return static_cast<plintor_tcp_socket*>(socket)->post_select(); });
    walk(udpSockets, [](UserNetPolledSocket* socket) { return static_cast<plintor_udp_socket*>(socket)->post_select(); });
    for (size_t i = 0; i < listeners.size(); ++i)
        if (polled[firstListener + i].revents & POLLIN)
            acceptOn(listeners[i]);
    return true;
}
