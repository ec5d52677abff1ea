#pragma once

// The real world as the user-mode stack sees it: non-blocking host TCP and UDP sockets for
// the stack's connections, the stack's clock, frames out to the guest, packet dumps, and
// the listening sockets of port forwards. One pass of its loop waits (poll) for socket
// events, timer deadlines and the back end's wake-up byte, and turns them into callbacks on
// the stack's connections. Everything runs on the back end's worker thread, apart from
// construction and destruction.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <poll.h>

#include "Components/networking/user-stack/UserNetStack.h"

class UserNetWorld;

// What the world needs of the back end that owns it.
class UserNetWorldHost
{
public:
    virtual ~UserNetWorldHost() = default;
    // Worker thread: one frame towards the guest; false when it was dropped.
    virtual bool deliverFrame(void const* frame, int64_t length) = 0;
    // A warning line begun with the owner's instance path; the caller completes it.
    virtual std::ostream& warning() = 0;
};

// Readiness of one socket in the current pass; callbacks consume it.
struct UserNetReadiness
{
    bool read = false;
    bool exception = false;
    bool write = false;
};

// What every host socket of the world shares: its place in the world's list and in the
// current pass's wait list.
struct UserNetPolledSocket
{
    UserNetPolledSocket* previous = nullptr;
    UserNetPolledSocket* next = nullptr;
    bool listed = false;
    int pollIndex = -1;  // in this pass's wait list, -1 when not waited on
    UserNetReadiness ready;
};

class plintor_tcp_socket : public UserNetProxy::host_tcp_socket, public UserNetPolledSocket
{
public:
    plintor_tcp_socket(UserNetWorld* world, int descriptor, int status, UserNetProxy::socket_callback_receiver* receiver);
    ~plintor_tcp_socket() override;

    int connect_status() override { return status; }
    int read(unsigned char* buffer, unsigned length, bool* urgent, int* state) override;
    int write(unsigned char* data, unsigned length, bool urgent, int* state) override;
    void write_eof() override;

    void pre_select();
    // True when it made a callback; the socket may be gone afterwards.
    bool post_select();
    void connected();

    UserNetWorld* world;
    int status;
    UserNetProxy::socket_callback_receiver* receiver;
    int descriptor;
};

class plintor_udp_socket : public UserNetProxy::host_udp_socket, public UserNetPolledSocket
{
public:
    plintor_udp_socket(UserNetWorld* world, UserNetProxy::socket_callback_receiver* receiver);
    ~plintor_udp_socket() override;

    int send(UserNetProxy::IPv4addr address, int port, unsigned char const* data, unsigned length) override;
    int recv(UserNetProxy::IPv4addr* address, int* port, unsigned char* buffer, unsigned size) override;

    void pre_select();
    bool post_select();

    UserNetWorld* world;
    UserNetProxy::socket_callback_receiver* receiver;
    int descriptor = -1;
};

class UserNetWorld : public UserNetProxy::real_world_interface
{
public:
    // Host sockets of the stack (connections, flows, accepted forwards) open at once.
    static constexpr size_t socketLimit = 256;

    struct listener
    {
        int descriptor;
        uint32_t guestAddress;  // network order
        int guestPort;
    };

    explicit UserNetWorld(UserNetWorldHost& host);
    ~UserNetWorld() override;
    UserNetWorld(UserNetWorld const&) = delete;
    UserNetWorld& operator=(UserNetWorld const&) = delete;

    // The stack that accepted forwards go to.
    void attach(UserNetProxy::Stack* stack) { this->stack = stack; }

    UserNetProxy::host_tcp_socket* tcp_socket_open(UserNetProxy::IPv4addr address, int port,
                                                   UserNetProxy::socket_callback_receiver* receiver,
                                                   int bufferSize) override;
    UserNetProxy::host_udp_socket* udp_socket_open(UserNetProxy::socket_callback_receiver* receiver) override;
    unsigned long get_time() override { return time; }
    bool raw_send(void const* frame, unsigned length) override;
    void dump(unsigned char const* data, int length, char const* label) override;

    // Host byte order addresses; the port really bound, or 0 after a warning.
    unsigned add_tcp_listener(unsigned hostAddress, int hostPort, unsigned guestAddress, int guestPort);
    // One pass of the loop; false only when waiting failed for good.
    bool do_select(int wakeDescriptor);

    size_t openSockets() const { return tcpCount + udpCount; }

private:
    friend class plintor_tcp_socket;
    friend class plintor_udp_socket;

    // Adds a descriptor to this pass's wait list; its index there.
    int watch(int descriptor, short events);
    // Lowers the wait so that a wake-up at `when` is not missed.
    void wakeAt(unsigned long when);
    void link(UserNetPolledSocket*& head, UserNetPolledSocket* socket, size_t& count);
    void unlink(UserNetPolledSocket*& head, UserNetPolledSocket* socket, size_t& count);
    // Readiness of every socket of a list from this pass's results.
    void collect(UserNetPolledSocket* head);
    void acceptOn(listener const& port);
    static uint64_t wallClock();

    UserNetWorldHost& host;
    UserNetProxy::Stack* stack = nullptr;
    uint64_t wait = ~uint64_t(0);
    std::vector<pollfd> polled;
    std::string dumpFilter;
    std::vector<listener> listeners;
    uint64_t timeBase;
    uint64_t time = 0;
    UserNetPolledSocket* tcpSockets = nullptr;
    UserNetPolledSocket* udpSockets = nullptr;
    size_t tcpCount = 0;
    size_t udpCount = 0;
};
