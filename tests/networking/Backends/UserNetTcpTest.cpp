// The stack's TCP on a world the test drives: host sockets whose connect status, data and
// errors the test sets, and a clock that moves only when the test moves it. Wake-ups are
// delivered the way the host side's loop delivers them, at the times connections ask for.

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <set>

#include "Components/networking/user-stack/UserNetStack.h"
#include "networking/UserNetTcpFrames.h"

namespace {

using namespace userstack_test;
using UserNetProxy::IPv4addr;
using Connection = UserNetProxy::TCP::connection;

constexpr uint32_t guest = ip(172, 20, 51, 5);
constexpr uint32_t outsideHost = ip(203, 0, 113, 80);
constexpr uint32_t gateway = ip(172, 20, 51, 254);

class TestWorld;

// A host socket whose behaviour the test sets.
class TestSocket : public UserNetProxy::host_tcp_socket
{
public:
    TestSocket(TestWorld& world, UserNetProxy::socket_callback_receiver* receiver);
    ~TestSocket() override;

    int connect_status() override { return status; }
    int read(unsigned char* buffer, unsigned length, bool* urgent, int* state) override
    {
        *state = readError ? -1 : 1;
        if (readError)
            return 0;
        if (urgent)
            *urgent = false;
        unsigned count = 0;
        while (count < length && !incoming.empty()) {
            bool atMark = urgentAt == 0;
            buffer[count++] = incoming.front();
            incoming.pop_front();
            if (urgentAt > 0)
                --urgentAt;
            if (atMark && urgent) {
                *urgent = true;
                urgentAt = -1;
                break;
            }
        }
        if (count == 0 && ended)
            *state = 0;
        return int(count);
    }
    int write(unsigned char* data, unsigned length, bool urgent, int* state) override
    {
        *state = writeError ? -1 : 1;
        if (writeError)
            return 0;
        unsigned count = std::min(length, writeRoom);
        written.append(reinterpret_cast<char*>(data), count);
        if (urgent && count)
            urgentWrites.push_back(count);
        writeRoom -= count;
        return int(count);
    }
    void write_eof() override { writeShut = true; }

    TestWorld& world;
    UserNetProxy::socket_callback_receiver* receiver;
    int status = UserNetProxy::tcp_connecting;
    std::deque<uint8_t> incoming;
    long urgentAt = -1;  // bytes before the urgent one, -1 when none
    bool ended = false;
    bool readError = false;
    bool writeError = false;
    unsigned writeRoom = ~0u;
    std::string written;
    std::vector<unsigned> urgentWrites;
    bool writeShut = false;
};

class TestWorld : public UserNetProxy::real_world_interface
{
public:
    struct Open
    {
        uint32_t address;
        int port;
        int bufferSize;
    };

    UserNetProxy::host_tcp_socket* tcp_socket_open(IPv4addr address, int port,
                                                   UserNetProxy::socket_callback_receiver* receiver,
                                                   int bufferSize) override
    {
        opens.push_back({address.host(), port, bufferSize});
        auto* made = new TestSocket(*this, receiver);
        made->status = nextStatus;
        return made;
    }
    UserNetProxy::host_udp_socket* udp_socket_open(UserNetProxy::socket_callback_receiver*) override
    {
        return nullptr;
    }
    unsigned long get_time() override { return now; }
    bool raw_send(void const* frame, unsigned length) override
    {
        auto const* bytes = static_cast<uint8_t const*>(frame);
        frames.emplace_back(bytes, bytes + length);
        times.push_back(now);
        return true;
    }
    void dump(unsigned char const*, int, char const*) override {}
    void clear()
    {
        frames.clear();
        times.clear();
    }

    // Moves the clock to `until`, waking connections at the times they ask for.
    void runTo(uint64_t until)
    {
        for (;;) {
            uint64_t earliest = until + 1;
            UserNetProxy::socket_callback_receiver* due = nullptr;
            for (TestSocket* socket : sockets) {
                unsigned long when;
                if (socket->receiver && socket->receiver->want_wakeup(&when) && when < earliest) {
                    earliest = when;
                    due = socket->receiver;
                }
            }
            if (!due)
                break;
            now = std::max<uint64_t>(now, earliest);
            due->wakeup();
        }
        now = until;
    }

    uint64_t now = 1000;
    int nextStatus = UserNetProxy::tcp_connecting;
    std::vector<Open> opens;
    std::set<TestSocket*> sockets;
    std::vector<Bytes> frames;
    std::vector<uint64_t> times;
};

TestSocket::TestSocket(TestWorld& world_, UserNetProxy::socket_callback_receiver* receiver_)
    : world(world_), receiver(receiver_)
{
    world.sockets.insert(this);
}

TestSocket::~TestSocket()
{
    world.sockets.erase(this);
}

struct TcpRig
{
    explicit TcpRig(std::vector<std::string> optionList = {}, unsigned features = 0) : options(std::move(optionList))
    {
        UserNetProxy::StackSettings settings;
        settings.options = &options;
        settings.features = features;
        stack.reset(new UserNetProxy::Stack(&world, settings));
        stack->ipv4->vnet_init(ip(172, 20, 51, 0), 24);
        stack->ethernet->own = {{0x0A, 0x00, 0x00, 0x00, 0x00, 0xFE}};
        UserNetProxy::MAC mac;
        std::copy(guestMac.begin(), guestMac.end(), mac.bytes);
        stack->arp->enter(IPv4addr::fromHost(guest), mac);
    }

    std::vector<TcpSegment> send(uint32_t destination, TcpFields const& fields, uint32_t source = guest)
    {
        world.clear();
        Bytes frame = tcpFrame(source, destination, fields);
        UserNetProxy::PacketIn packet(frame.data(), int(frame.size()));
        stack->ethernet->recv(packet);
        return tcpSegments(world.frames);
    }
    Connection* connection(uint32_t remote = outsideHost, unsigned guestPort = 40000, unsigned remotePort = 80)
    {
        return stack->tcp->find({IPv4addr::fromHost(guest), IPv4addr::fromHost(remote), guestPort, remotePort});
    }
    TestSocket* socketOf(Connection* connection) { return static_cast<TestSocket*>(connection->socket); }

    // A guest connection to outsideHost:80, set up: guest ISN 1000, host connected.
    Connection* established(TcpFields syn = {})
    {
        send(outsideHost, syn);
        Connection* made = connection();
        socketOf(made)->status = UserNetProxy::tcp_connected;
        world.clear();
        made->connected();
        isn = tcpSegments(world.frames).at(0).seq;
        TcpFields ack;
        ack.seq = syn.seq + 1;
        ack.ack = isn + 1;
        ack.flags = tcpAck;
        ack.window = syn.window;
        send(outsideHost, ack);
        return made;
    }
    // Host data for the guest, read by the connection.
    std::vector<TcpSegment> hostSends(Connection* made, std::string const& data)
    {
        world.clear();
        socketOf(made)->incoming.insert(socketOf(made)->incoming.end(), data.begin(), data.end());
        made->readable(false);
        return tcpSegments(world.frames);
    }

    TestWorld world;
    std::vector<std::string> options;
    std::unique_ptr<UserNetProxy::Stack> stack;
    uint32_t isn = 0;
};

TEST(UserNetTcp, AGuestSynOpensOneConnectionAndIsAnsweredOnlyOnceTheHostConnectEnds)
{
    TcpRig rig;
    TcpFields syn;
    syn.window = 8192;
    syn.options = {3, 3, 2, 1};  // window scale 2, padding
    EXPECT_TRUE(rig.send(outsideHost, syn).empty());
    EXPECT_TRUE(rig.send(outsideHost, syn).empty());  // a repeated SYN changes nothing
    ASSERT_EQ(rig.world.opens.size(), 1u);
    EXPECT_EQ(rig.world.opens[0].address, outsideHost);
    EXPECT_EQ(rig.world.opens[0].port, 80);
    EXPECT_EQ(rig.world.opens[0].bufferSize, 8192 << 2);
    EXPECT_EQ(rig.stack->tcp->connectionCount(), 1u);
    Connection* made = rig.connection();
    ASSERT_NE(made, nullptr);

    rig.socketOf(made)->status = UserNetProxy::tcp_connected;
    made->connected();
    std::vector<TcpSegment> reply = tcpSegments(rig.world.frames);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0].flags, unsigned(tcpSyn | tcpAck));
    EXPECT_EQ(reply[0].source, outsideHost);
    EXPECT_EQ(reply[0].sourcePort, 80u);
    EXPECT_EQ(reply[0].destinationPort, 40000u);
    EXPECT_EQ(reply[0].ack, 1001u);
    EXPECT_TRUE(reply[0].checksumGood);
    EXPECT_EQ(reply[0].options, (Bytes{0x02, 0x04, 0x05, 0xB4, 0x03, 0x03, 0x00, 0x00}));
}

TEST(UserNetTcp, SegmentsWithoutAConnectionDrawTheResetReply)
{
    struct Case
    {
        char const* what;
        uint32_t destination;
        unsigned port;
        unsigned flags;
        uint32_t ack;
        unsigned replyFlags;
        uint32_t replySeq;
        uint32_t replyAck;
    } const cases[] = {
        {"SYN to the gateway's port 22", gateway, 22, tcpSyn, 0, tcpRst | tcpAck, 0, 1001},
        {"SYN to another guest address", ip(172, 20, 51, 9), 80, tcpSyn, 0, tcpRst | tcpAck, 0, 1001},
        {"SYN to the host's loopback", ip(127, 0, 0, 1), 80, tcpSyn, 0, tcpRst | tcpAck, 0, 1001},
        {"SYN to 0.0.0.0/8", ip(0, 0, 0, 7), 80, tcpSyn, 0, tcpRst | tcpAck, 0, 1001},
        {"ACK for no connection", outsideHost, 80, tcpAck, 777777, tcpRst, 777777, 0},
        {"FIN without ACK", outsideHost, 80, tcpFin, 0, tcpRst, 0, 0},
    };
    for (Case const& c : cases) {
        TcpRig rig;
        TcpFields fields;
        fields.destinationPort = c.port;
        fields.flags = c.flags;
        fields.ack = c.ack;
        std::vector<TcpSegment> reply = rig.send(c.destination, fields);
        ASSERT_EQ(reply.size(), 1u) << c.what;
        EXPECT_EQ(reply[0].flags, c.replyFlags) << c.what;
        EXPECT_EQ(reply[0].seq, c.replySeq) << c.what;
        EXPECT_EQ(reply[0].ack, c.replyAck) << c.what;
        EXPECT_EQ(reply[0].window, 0u) << c.what;
        EXPECT_EQ(reply[0].source, c.destination) << c.what;
        EXPECT_EQ(reply[0].sourcePort, c.port) << c.what;
        EXPECT_TRUE(rig.world.opens.empty()) << c.what;
        EXPECT_EQ(rig.stack->tcp->connectionCount(), 0u) << c.what;
    }
}

TEST(UserNetTcp, BroadcastsAndBadSegmentsAreDroppedSilently)
{
    TcpRig rig;
    EXPECT_TRUE(rig.send(ip(255, 255, 255, 255), {}).empty());
    EXPECT_TRUE(rig.send(ip(172, 20, 51, 255), {}).empty());
    Bytes segment = tcpSegment(guest, outsideHost, {});
    segment[17] ^= 1;  // checksum
    Bytes frame = ethernet({0x0A, 0, 0, 0, 0, 0xFE}, guestMac, 0x0800, ipv4(guest, outsideHost, 6, segment));
    UserNetProxy::PacketIn packet(frame.data(), int(frame.size()));
    rig.stack->ethernet->recv(packet);
    EXPECT_TRUE(rig.world.frames.empty());
    EXPECT_EQ(rig.stack->tcp->connectionCount(), 0u);
}

TEST(UserNetTcp, ASynToAVirtualNameServerReachesTheHostServer)
{
    TcpRig rig;
    ASSERT_TRUE(rig.stack->ipv4->vnet_add_ns(IPv4addr::fromHost(ip(10, 0, 0, 1))));
    TcpFields syn;
    syn.destinationPort = 53;
    EXPECT_TRUE(rig.send(gateway, syn).empty());
    ASSERT_EQ(rig.world.opens.size(), 1u);
    EXPECT_EQ(rig.world.opens[0].address, ip(10, 0, 0, 1));
    EXPECT_EQ(rig.world.opens[0].port, 53);
    EXPECT_NE(rig.connection(gateway, 40000, 53), nullptr);
}

TEST(UserNetTcp, GuestOptionsGiveTheSegmentSize)
{
    struct Case
    {
        Bytes options;
        unsigned mss;
        unsigned shift;
        unsigned segmentSize;
    } const cases[] = {
        {{}, 536, 0, 536},
        {{3, 3, 20, 1}, 536, 14, 536},
        {{1, 1, 1, 1, 2, 4, 0x05, 0xB4}, 1460, 0, 1460},
        {{8, 10, 0, 0, 0, 0, 0, 0, 0, 0, 2, 4, 0x02, 0x00}, 512, 0, 512},
        {mssOption(0), 0, 0, 64},              // a segment size of 0 would never finish
        {mssOption(65535), 65535, 0, 65495},  // nor may a datagram outgrow 65,535 bytes
    };
    for (Case const& c : cases) {
        TcpRig rig;
        TcpFields syn;
        syn.options = c.options;
        while (syn.options.size() % 4)
            syn.options.push_back(0);
        rig.send(outsideHost, syn);
        Connection* made = rig.connection();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->guest_mss, c.mss);
        EXPECT_EQ(made->guest_shift, c.shift);
        EXPECT_EQ(made->segment_size, c.segmentSize);
        EXPECT_EQ(made->burst_limit, std::max(3 * c.mss, c.mss + 200));
    }
}

TEST(UserNetTcp, AnOptionRunningPastTheHeaderAbandonsTheFrame)
{
    TcpRig rig;
    TcpFields syn;
    syn.options = {1, 1, 1, 2};  // an MSS option cut off by the header's end
    Bytes segment = tcpSegment(guest, outsideHost, syn);
    UserNetProxy::PacketIn packet(segment.data(), int(segment.size()));
    EXPECT_THROW(rig.stack->tcp->recv(packet, IPv4addr::fromHost(guest), IPv4addr::fromHost(outsideHost), {}),
                 UserNetProxy::DecodingFailure);
}

TEST(UserNetTcp, OptionValuesSetTheLimitsShiftAndTimers)
{
    struct Case
    {
        std::vector<std::string> options;
        uint32_t fromGuestLimit;
        uint32_t ownShift;
        uint32_t toGuestLimit;
        bool dack;
        uint64_t dackDelay;
        uint64_t forwardWait;
    } const cases[] = {
        {{}, 32768, 0, 32768, true, 18, 8},
        {{"tcp.send_buffer", "64k"}, 65536, 1, 32768, true, 18, 8},
        {{"tcp.send_buffer", "100"}, 256, 0, 32768, true, 18, 8},
        {{"tcp.send_buffer", "1g"}, 536870912, 14, 32768, true, 18, 8},
        {{"tcp.send_buffer", "4g"}, 32768, 0, 32768, true, 18, 8},
        {{"tcp.send_buffer", "lots"}, 32768, 0, 32768, true, 18, 8},
        {{"tcp.send_buffer", "256k"}, 262144, 3, 32768, true, 18, 8},
        {{"tcp.recv_buffer", "3m"}, 32768, 0, 3145728, true, 18, 8},
        {{"tcp.recv_buffer", "2g"}, 32768, 0, 536870912, true, 18, 8},
        {{"tcp.dack", "0"}, 32768, 0, 32768, false, 18, 8},
        {{"tcp.dack", "off"}, 32768, 0, 32768, false, 18, 8},
        {{"tcp.dack", "25"}, 32768, 0, 32768, true, 25, 8},
        {{"tcp.dack", "-5"}, 32768, 0, 32768, true, 18, 8},
        {{"tcp.dack", "off", "tcp.dack", "on"}, 32768, 0, 32768, true, 18, 8},
        {{"tcp.forward_wait", "30"}, 32768, 0, 32768, true, 18, 30},
        {{"tcp.forward_wait", "0"}, 32768, 0, 32768, true, 18, 8},
        {{"tcp.unknown", "1", "tcp.send_buffer", "64k", "tcp.send_buffer", "128k"}, 131072, 2, 32768, true, 18, 8},
    };
    for (Case const& c : cases) {
        TcpRig rig(c.options);
        rig.send(outsideHost, {});
        Connection* made = rig.connection();
        ASSERT_NE(made, nullptr);
        std::string what = c.options.empty() ? "defaults" : c.options[0] + "=" + c.options[1];
        EXPECT_EQ(made->from_guest_limit, c.fromGuestLimit) << what;
        EXPECT_EQ(made->own_shift, c.ownShift) << what;
        EXPECT_EQ(made->to_guest_limit, c.toGuestLimit) << what;
        EXPECT_EQ(made->dack_enabled, c.dack) << what;
        EXPECT_EQ(made->dack_delay, c.dackDelay) << what;
        EXPECT_EQ(made->forward_wait, c.forwardWait) << what;
    }
    EXPECT_EQ(Connection::parse_size_option(""), 0u);
    EXPECT_EQ(Connection::parse_size_option(" 12k"), 12288u);
    EXPECT_EQ(Connection::parse_size_option("-3k"), 0u);
    EXPECT_EQ(Connection::parse_size_option("3x"), 3u);
    EXPECT_EQ(Connection::parse_size_option("5000000k"), 0u);
    EXPECT_EQ(Connection::parse_size_option("100"), 100u);  // sizes are not raised; buffer sizes are
}

TEST(UserNetTcp, TheStacksSynCarriesItsMssAndShift)
{
    TcpRig rig({"tcp.send_buffer", "256k"});
    rig.send(outsideHost, {});
    Connection* made = rig.connection();
    rig.socketOf(made)->status = UserNetProxy::tcp_connected;
    made->connected();
    std::vector<TcpSegment> reply = tcpSegments(rig.world.frames);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0].options, (Bytes{0x02, 0x04, 0x05, 0xB4, 0x03, 0x03, 0x03, 0x00}));
    EXPECT_EQ(reply[0].window, 262144u >> 3);
}

TEST(UserNetTcp, AFailedHostConnectIsReportedToTheGuest)
{
    struct Case
    {
        int status;
        bool reset;
        bool icmp;
    } const cases[] = {
        {UserNetProxy::tcp_refused, true, false},
        {UserNetProxy::tcp_failed, true, false},
        {UserNetProxy::tcp_unreachable, false, true},
        {UserNetProxy::tcp_timed_out, false, false},
    };
    for (bool atOnce : {false, true}) {
        for (Case const& c : cases) {
            TcpRig rig;
            if (atOnce)
                rig.world.nextStatus = c.status;  // the connect failed before it could wait
            rig.send(outsideHost, {});
            if (!atOnce) {
                Connection* made = rig.connection();
                ASSERT_NE(made, nullptr);
                rig.socketOf(made)->status = c.status;
                rig.world.clear();
                made->connected();
            }
            EXPECT_EQ(rig.stack->tcp->connectionCount(), 0u) << c.status;
            EXPECT_TRUE(rig.world.sockets.empty()) << c.status;
            std::vector<TcpSegment> segments = tcpSegments(rig.world.frames);
            ASSERT_EQ(segments.size(), c.reset ? 1u : 0u) << c.status;
            if (c.reset) {
                EXPECT_EQ(segments[0].flags, unsigned(tcpRst | tcpAck));
                EXPECT_EQ(segments[0].seq, 0u);
                EXPECT_EQ(segments[0].ack, 1001u);
            }
            bool sawIcmp = false;
            for (Bytes const& frame : rig.world.frames) {
                Datagram datagram = parseIPv4(parseFrame(frame).payload);
                if (datagram.protocol == 1) {
                    sawIcmp = true;
                    EXPECT_EQ(datagram.source, gateway);
                    EXPECT_EQ(datagram.payload[0], 3);  // destination unreachable
                    EXPECT_EQ(datagram.payload[1], 1);  // host
                }
            }
            EXPECT_EQ(sawIcmp, c.icmp) << c.status;
        }
    }
}

TEST(UserNetTcp, DataGoesBothWaysAndBothHalfClosesEndTheConnection)
{
    TcpRig rig({"tcp.dack", "off"});
    TcpFields syn;
    syn.options = mssOption(100);
    Connection* made = rig.established(syn);
    ASSERT_TRUE(made->established);
    TestSocket* host = rig.socketOf(made);

    TcpFields data;
    data.seq = 1001;
    data.ack = rig.isn + 1;
    data.flags = tcpAck | tcpPsh;
    data.payload = Bytes{'h', 'e', 'l', 'l', 'o'};
    std::vector<TcpSegment> acks = rig.send(outsideHost, data);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].ack, 1006u);
    EXPECT_TRUE(made->want_write());
    made->writable();
    EXPECT_EQ(host->written, "hello");

    std::string reply(250, 'r');
    std::vector<TcpSegment> out = rig.hostSends(made, reply);
    // Segments of the guest's MSS up to the burst limit of 3 x MSS; the last one pushed.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].payload.size(), 100u);
    EXPECT_EQ(out[2].payload.size(), 50u);
    EXPECT_EQ(out[0].seq, rig.isn + 1);
    EXPECT_EQ(out[2].flags, unsigned(tcpAck | tcpPsh));
    EXPECT_EQ(out[0].flags, unsigned(tcpAck));

    // The host closes: the FIN follows the data once the guest has it all.
    host->ended = true;
    made->readable(false);
    TcpFields ack;
    ack.seq = 1006;
    ack.ack = rig.isn + 1 + 250;
    ack.flags = tcpAck;
    std::vector<TcpSegment> fin = rig.send(outsideHost, ack);
    ASSERT_EQ(fin.size(), 1u);
    EXPECT_EQ(fin[0].flags, unsigned(tcpAck | tcpFin));
    EXPECT_EQ(fin[0].seq, rig.isn + 1 + 250);

    TcpFields guestFin;
    guestFin.seq = 1006;
    guestFin.ack = rig.isn + 1 + 251;
    guestFin.flags = tcpAck | tcpFin;
    std::vector<TcpSegment> last = rig.send(outsideHost, guestFin);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].ack, 1007u);
    EXPECT_TRUE(host->writeShut);
    EXPECT_TRUE(made->close_running);

    // Closed both ways: gone 120 s later; a segment for it afterwards draws a reset.
    rig.world.runTo(rig.world.now + 119999);
    EXPECT_EQ(rig.stack->tcp->connectionCount(), 1u);
    rig.world.runTo(rig.world.now + 1);
    EXPECT_EQ(rig.stack->tcp->connectionCount(), 0u);
    std::vector<TcpSegment> reset = rig.send(outsideHost, ack);
    ASSERT_EQ(reset.size(), 1u);
    EXPECT_EQ(reset[0].flags, unsigned(tcpRst));
}

TEST(UserNetTcp, AnUnansweredSynIsRetransmittedOnADoublingTimerThenDropped)
{
    TcpRig rig;
    auto* host = new TestSocket(rig.world, nullptr);
    host->status = UserNetProxy::tcp_connected;
    uint64_t start = rig.world.now;
    UserNetProxy::socket_callback_receiver* made =
        rig.stack->tcp->incoming(IPv4addr::fromHost(ip(172, 20, 51, 253)), IPv4addr::fromHost(guest), 5555, 22, host);
    host->receiver = made;
    rig.world.runTo(start + 1000000);
    std::vector<uint64_t> expected = {0, 3000, 9000, 21000, 45000, 93000, 189000};
    ASSERT_EQ(rig.world.times.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rig.world.times[i] - start, expected[i]) << i;
        TcpSegment syn = parseTcp(rig.world.frames[i]);
        EXPECT_EQ(syn.flags, unsigned(tcpSyn));
        EXPECT_EQ(syn.source, ip(172, 20, 51, 253));
        EXPECT_EQ(syn.destinationPort, 22u);
    }
    EXPECT_EQ(rig.stack->tcp->connectionCount(), 0u);
    EXPECT_TRUE(rig.world.sockets.empty());
}

TEST(UserNetTcp, UnacknowledgedDataIsRetransmittedFromTheOldestByte)
{
    TcpRig rig;
    Connection* made = rig.established();
    rig.hostSends(made, "abc");
    rig.world.clear();
    rig.world.runTo(rig.world.now + 3000);
    std::vector<TcpSegment> again = tcpSegments(rig.world.frames);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].seq, rig.isn + 1);
    EXPECT_EQ(again[0].payload, (Bytes{'a', 'b', 'c'}));
    EXPECT_TRUE(made->retransmitting);
    TcpFields ack;
    ack.seq = 1001;
    ack.ack = rig.isn + 4;
    ack.flags = tcpAck;
    rig.send(outsideHost, ack);
    EXPECT_FALSE(made->retransmitting);
    EXPECT_FALSE(made->retransmission_running);
    EXPECT_EQ(made->buffered_to_guest, 0u);
}

TEST(UserNetTcp, AZeroWindowIsProbedWithOneByteEvery100ms)
{
    TcpRig rig;
    Connection* made = rig.established();
    TcpFields closed;
    closed.seq = 1001;
    closed.ack = rig.isn + 1;
    closed.flags = tcpAck;
    closed.window = 0;
    rig.send(outsideHost, closed);
    EXPECT_TRUE(rig.hostSends(made, "xyz").empty());
    uint64_t start = rig.world.now;
    rig.world.runTo(start + 350);
    std::vector<TcpSegment> probes = tcpSegments(rig.world.frames);
    ASSERT_EQ(probes.size(), 3u);
    for (size_t i = 0; i < probes.size(); ++i) {
        EXPECT_EQ(rig.world.times[i] - start, 100 * (i + 1)) << i;
        EXPECT_EQ(probes[i].payload.size(), 1u);
        EXPECT_EQ(probes[i].flags, unsigned(tcpAck | tcpPsh));
    }
    // The window opens: transmission resumes from where it stood.
    TcpFields open = closed;
    open.window = 65535;
    std::vector<TcpSegment> resumed = rig.send(outsideHost, open);
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed[0].payload, (Bytes{'x', 'y', 'z'}));
    EXPECT_EQ(resumed[0].seq, rig.isn + 1);
}

TEST(UserNetTcp, AcknowledgementsWaitTheDelayAndUnpushedDataTheForwardWait)
{
    TcpRig rig;
    Connection* made = rig.established();
    TestSocket* host = rig.socketOf(made);
    TcpFields data;
    data.seq = 1001;
    data.ack = rig.isn + 1;
    data.flags = tcpAck;
    data.payload = Bytes(10, 'd');
    uint64_t start = rig.world.now;
    EXPECT_TRUE(rig.send(outsideHost, data).empty());
    EXPECT_FALSE(made->want_write());
    rig.world.runTo(start + 7);
    EXPECT_FALSE(made->want_write());
    rig.world.runTo(start + 8);
    EXPECT_TRUE(made->want_write());
    EXPECT_TRUE(rig.world.frames.empty());
    rig.world.runTo(start + 17);
    EXPECT_TRUE(rig.world.frames.empty());
    rig.world.runTo(start + 18);
    std::vector<TcpSegment> ack = tcpSegments(rig.world.frames);
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0].ack, 1011u);
    made->writable();
    EXPECT_EQ(host->written, std::string(10, 'd'));
}

TEST(UserNetTcp, DataBeyondTheFreeRoomIsTakenInPartAndItsFinIgnored)
{
    TcpRig rig({"tcp.send_buffer", "256", "tcp.dack", "off"});
    Connection* made = rig.established();
    TestSocket* host = rig.socketOf(made);
    TcpFields data;
    data.seq = 1001;
    data.ack = rig.isn + 1;
    data.flags = tcpAck | tcpPsh | tcpFin;
    data.payload = Bytes(300, 'p');
    std::vector<TcpSegment> ack = rig.send(outsideHost, data);
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0].ack, 1001u + 256);
    EXPECT_EQ(ack[0].window, 0u);
    EXPECT_FALSE(made->fin_received);
    made->writable();
    EXPECT_EQ(host->written.size(), 256u);
    EXPECT_FALSE(host->writeShut);

    // A gap: out of order data is not kept, the acknowledgement says where to resume.
    TcpFields gap = data;
    gap.seq = 1001 + 300;
    gap.payload = Bytes(10, 'g');
    ack = rig.send(outsideHost, gap);
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0].ack, 1001u + 256);
    EXPECT_EQ(made->buffered_from_guest, 0u);
}

TEST(UserNetTcp, UrgentBytesFromTheHostCarryTheUrgentPointer)
{
    TcpRig rig;
    Connection* made = rig.established();
    TestSocket* host = rig.socketOf(made);
    std::string data = "0123!";
    host->incoming.assign(data.begin(), data.end());
    host->urgentAt = 4;
    rig.world.clear();
    made->readable(true);
    EXPECT_EQ(made->urgent_mark, 5u);
    std::vector<TcpSegment> out = tcpSegments(rig.world.frames);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].flags & unsigned(tcpUrg), unsigned(tcpUrg));
    EXPECT_EQ(out[0].urgent, 5u);
    EXPECT_EQ(out[0].payload.size(), 5u);

    // And urgent data from the guest is written as such, up to its urgent offset.
    TcpFields urgent;
    urgent.seq = 1001;
    urgent.ack = rig.isn + 6;
    urgent.flags = tcpAck | tcpPsh | tcpUrg;
    urgent.payload = Bytes{'a', 'b', 'c', 'd'};
    urgent.urgent = 3;
    rig.send(outsideHost, urgent);
    made->writable();
    EXPECT_EQ(host->written, "abc");
    EXPECT_EQ(host->urgentWrites, std::vector<unsigned>{3});
    made->writable();
    EXPECT_EQ(host->written, "abcd");
}

TEST(UserNetTcp, AnUrgentMarkBeyondTheFieldsReachShowsAsTheFarthestPointer)
{
    TcpRig rig({"tcp.recv_buffer", "1m"});
    Connection* made = rig.established();
    TestSocket* host = rig.socketOf(made);
    host->incoming.assign(70001, 'u');
    host->urgentAt = 70000;
    while (made->urgent_mark == 0 && !host->incoming.empty())
        made->readable(true);
    ASSERT_EQ(made->urgent_mark, 70001u);
    TcpFields ack;
    ack.seq = 1001;
    ack.ack = rig.isn + 1 + made->next_offset;
    ack.flags = tcpAck;
    uint32_t offset = made->next_offset;
    std::vector<TcpSegment> out = rig.send(outsideHost, ack);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].flags & unsigned(tcpUrg), unsigned(tcpUrg));
    EXPECT_EQ(out[0].urgent, 70001u - offset > 0xFFFF ? 0xFFFFu : 70001u - offset);
}

TEST(UserNetTcp, ResetsAndHostErrorsEndTheConnection)
{
    struct Case
    {
        char const* what;
        unsigned flags;
        uint32_t seqOffset;  // from the guest's next sequence number
        bool ends;
    } const cases[] = {
        {"RST in the window", tcpRst, 0, true},
        {"RST with ACK in the window", tcpRst | tcpAck, 0, true},
        {"RST before the window", tcpRst, uint32_t(-1), false},
        {"RST past the window", tcpRst, 5, false},
    };
    for (Case const& c : cases) {
        TcpRig rig;
        rig.established();
        TcpFields reset;
        reset.seq = 1001 + c.seqOffset;
        reset.ack = rig.isn + 1;
        reset.flags = c.flags;
        EXPECT_TRUE(rig.send(outsideHost, reset).empty()) << c.what;
        EXPECT_EQ(rig.stack->tcp->connectionCount(), c.ends ? 0u : 1u) << c.what;
    }

    TcpRig readFails;
    Connection* made = readFails.established();
    readFails.socketOf(made)->readError = true;
    readFails.world.clear();
    made->readable(false);
    EXPECT_EQ(readFails.stack->tcp->connectionCount(), 0u);
    EXPECT_TRUE(readFails.world.frames.empty());

    TcpRig writeFails;
    made = writeFails.established();
    TcpFields data;
    data.seq = 1001;
    data.ack = writeFails.isn + 1;
    data.flags = tcpAck | tcpPsh;
    data.payload = Bytes{1, 2, 3};
    writeFails.send(outsideHost, data);
    writeFails.socketOf(made)->writeError = true;
    writeFails.socketOf(made)->status = UserNetProxy::tcp_failed;
    writeFails.world.clear();
    made->writable();
    EXPECT_EQ(writeFails.stack->tcp->connectionCount(), 0u);
    std::vector<TcpSegment> segments = tcpSegments(writeFails.world.frames);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].flags, unsigned(tcpRst | tcpAck));
}

TEST(UserNetTcp, AForwardedConnectionReplacesOneWithItsKeyAndUnreachableDestroysSilently)
{
    TcpRig rig;
    IPv4addr alias = IPv4addr::fromHost(ip(172, 20, 51, 253));
    IPv4addr guestAddress = IPv4addr::fromHost(guest);
    for (int i = 0; i < 2; ++i) {
        auto* host = new TestSocket(rig.world, nullptr);
        host->status = UserNetProxy::tcp_connected;
        host->receiver = rig.stack->tcp->incoming(alias, guestAddress, 5555, 22, host);
    }
    EXPECT_EQ(rig.stack->tcp->connectionCount(), 1u);
    EXPECT_EQ(rig.world.sockets.size(), 1u);  // the old connection and its socket are gone
    rig.world.clear();
    rig.stack->tcp->recv_icmp_unreachable(guestAddress, alias, 22, 5555);
    EXPECT_EQ(rig.stack->tcp->connectionCount(), 0u);
    EXPECT_TRUE(rig.world.sockets.empty());
    EXPECT_TRUE(rig.world.frames.empty());
}

TEST(UserNetTcp, InitialSequenceNumbersDoNotFollowTheProcessGenerator)
{
    std::set<uint32_t> seen;
    for (int i = 0; i < 4; ++i) {
        std::srand(0);  // other models reseed the process generator
        TcpRig rig;
        rig.established();
        seen.insert(rig.isn);
    }
    EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
