// Real TCP peers on both sides of the user-mode stack: a TAP bridge on tap0 joined to a
// user-mode bridge inside the test's own network namespace. The namespace's kernel plays
// the guest on tap0 (172.20.51.1); the host side's servers sit on 198.51.100.1, an address
// of the namespace that only the guest's source address routes through tap0.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include "networking/LoopbackSockets.h"
#include "networking/UserNetRelay.h"

namespace {

using namespace userstack_test;

// Moves bulk data between real TCP programs through the user-mode stack, once in each direction
// and once with the server killed midway. Loopback is brought up first, then the TapToUserNet is
// made, then setUpGuestAndOutside installs the addresses and routes that force guest traffic
// through tap0. From there the main thread waits in net.run or net.serveUntil, so blocking socket
// calls that depend on the relay run in threads or child programs. ServedFile holds the content
// that is sent, and comparing it or its digest shows whether the bytes survived.
constexpr size_t transferSize = 16u << 20;

bool installedProgram(char const* program)
{
    std::string command = std::string("command -v ") + program + " > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The fixed seed gives the same bytes on every run, and random content makes lost, repeated or
// reordered data show up in a comparison. The last copy is clipped: a size of 10 copies 8 bytes,
// then 2.
std::string randomBytes(size_t size)
{
    std::mt19937_64 generator(61);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i += 8) {
        uint64_t value = generator();
        std::memcpy(&bytes[i], &value, std::min<size_t>(8, size - i));
    }
    return bytes;
}

std::string firstWord(std::string const& text)
{
    return text.substr(0, text.find_first_of(" \n"));
}

// A scratch directory holding the file the host side serves.
struct ServedFile
{
    ServedFile()
    {
        char name[] = "/tmp/usernet-tcp-XXXXXX";
        directory = mkdtemp(name) ? name : "";
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before a server opens it.
        std::ofstream(directory + "/blob", std::ios::binary) << content;
    }
    ~ServedFile()
    {
        // rmdir removes only an empty directory, so both files go first. stream.py exists in just
        // one of the tests; elsewhere its unlink simply fails.
        unlink((directory + "/blob").c_str());
        unlink((directory + "/stream.py").c_str());
        rmdir(directory.c_str());
    }
    // Members are initialised before the constructor body runs, so the content is ready when the
    // body writes it out.
    std::string content = randomBytes(transferSize);
    std::string directory;
};

// Makes tap0 the guest's interface and 198.51.100.1 the outside server's address.
void setUpGuestAndOutside(TapToUserNet& net)
{
    char const* steps[] = {
        "ip link set dev tap0 up",
        "ip addr add 172.20.51.1/24 dev tap0",
        "ip addr add 198.51.100.1/32 dev lo",
        // The guest's own address routes everything through tap0, ahead of the local table.
        "ip rule add pref 50 from 172.20.51.1 lookup 100",
        "ip rule add pref 100 lookup local",
        "ip rule del pref 0",
        "ip route add default via 172.20.51.254 dev tap0 table 100",
        // Segments from the outside address arrive on tap0 although it is local here.
        "echo 1 > /proc/sys/net/ipv4/conf/tap0/accept_local",
        "echo 0 > /proc/sys/net/ipv4/conf/all/rp_filter",
        "echo 0 > /proc/sys/net/ipv4/conf/tap0/rp_filter",
    };
    // Each step goes through a shell because some of them redirect into /proc.
    for (char const* step : steps) {
        ChildProgram& program = net.run({"sh", "-c", step});
        EXPECT_EQ(program.exitCode, 0) << step << ": " << program.text;
    }
}

bool bringLoopbackUp()
{
    // A new network namespace starts with lo down, while the forward's listener and the outside
    // address both need it. No TapToUserNet exists at this point, so the wait is a plain poll.
    ChildProgram up({"ip", "link", "set", "dev", "lo", "up"});
    while (!up.finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return up.exitCode == 0;
}

bool waitForServer(TapToUserNet& net, uint32_t address, int port)
{
    // Tries a connection repeatedly until one succeeds or the limit of 20 is reached. The
    // successful probe is closed without sending anything, so a server under test has to survive
    // such a visitor.
    return net.serveUntil([&] {
        int probe = connectTo(address, port);
        if (probe < 0)
            return false;
        close(probe);
        return true;
    }, 20);
}

TEST(UserNetTcpClients, SixteenMiBCrossEachWayIntactThroughAForwardAndToAnOutsideServer)
{
    for (char const* program : {"socat", "curl", "ip", "python3", "sha256sum"})
        if (!installedProgram(program))
            GTEST_SKIP() << "needs " << program << " (scripts/setup installs it)";
    ServedFile served;
    std::string refused = inOwnNetworkNamespace([&] {
        ASSERT_TRUE(bringLoopbackUp());
        TapToUserNet net({std::make_pair(std::string("userNetPorts"), std::string("18022=5000"))});
        ASSERT_TRUE(net.ready()) << "the TAP device could not be made";
        setUpGuestAndOutside(net);

        // A host client on loopback, through the forward, to an echo server on the guest.
        ChildProgram echo({"socat", "-d", "-d", "TCP-LISTEN:5000,bind=172.20.51.1,reuseaddr", "EXEC:cat"});
        // Waits for socat's own log line instead of probing the port, so the only connection the
        // echo server accepts is the one under test. The two -d options make socat log at the
        // level of these messages.
        ASSERT_TRUE(net.serveUntil([&] {
            echo.finished();
            return echo.text.find("listening on") != std::string::npos;
        }, 20)) << echo.text;
        int client = connectTo(ip(127, 0, 0, 1), 18022);
        ASSERT_GE(client, 0);
        std::string echoed;
        std::atomic<bool> done{false};
        // Sending and receiving need separate threads: cat echoes while the upload is still
        // running, and sending all 16 MiB before reading would stall once the buffers in between
        // fill up.
        std::thread writer([&] {
            size_t sent = 0;
            while (sent < served.content.size()) {
                // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
                // connection into an error return instead of a SIGPIPE that would end the test
                // process.
                ssize_t n = ::send(client, served.content.data() + sent, served.content.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
            // Closes only the sending half. The end of input makes cat finish, which in turn ends
            // the reader's loop; without it the reader would wait until the time limit.
            shutdown(client, SHUT_WR);
        });
        std::thread reader([&] {
            char buffer[65536];
            ssize_t n;
            while ((n = recv(client, buffer, sizeof buffer, 0)) > 0)
                echoed.append(buffer, size_t(n));
            done = true;
        });
        bool finished = net.serveUntil([&] { return done.load(); }, 180);
        // On a timeout, shutting down both directions wakes threads blocked in send or recv, so
        // the joins below can return.
        if (!finished)
            shutdown(client, SHUT_RDWR);
        writer.join();
        reader.join();
        // Closed only after both joins, so neither thread can use a descriptor number that has
        // been reused. The joins also make it valid to read echoed, which has no lock.
        close(client);
        EXPECT_TRUE(finished);
        EXPECT_EQ(echoed.size(), served.content.size());
        EXPECT_TRUE(echoed == served.content) << "the echoed bytes differ";
        echo.finished();
        EXPECT_NE(echo.text.find("accepting connection from AF=2 172.20.51.253:"), std::string::npos) << echo.text;

        // A guest client pulls the file from an outside server.
        ChildProgram web({"python3", "-m", "http.server", "8080", "--bind", "198.51.100.1", "--directory",
                          served.directory});
        ASSERT_TRUE(waitForServer(net, ip(198, 51, 100, 1), 8080)) << web.text;
        // Prints two digests, first of the bytes received and then of the file on disk. The shell
        // returns the status of its last command, so a failed download shows up in the digests and
        // not in the exit code.
        ChildProgram& pull = net.run({"sh", "-c",
                                      "curl -sS --interface 172.20.51.1 http://198.51.100.1:8080/blob | sha256sum; "
                                      "sha256sum < " + served.directory + "/blob"},
                                     180);
        EXPECT_EQ(pull.exitCode, 0) << pull.text;
        std::string pulled = firstWord(pull.text);
        std::string expected = firstWord(pull.text.substr(pull.text.find('\n') + 1));
        // A SHA-256 digest is 64 hex digits; this keeps two equal error words from passing as a
        // match.
        EXPECT_EQ(pulled.size(), 64u) << pull.text;
        EXPECT_EQ(pulled, expected) << pull.text;
    });
    if (!refused.empty())
        GTEST_SKIP() << "needs a network namespace of its own: " << refused;
}

TEST(UserNetTcpClients, KillingTheHostServerMidTransferResetsTheGuest)
{
    for (char const* program : {"curl", "ip", "python3"})
        if (!installedProgram(program))
            GTEST_SKIP() << "needs " << program << " (scripts/setup installs it)";
    ServedFile served;
    // Streams without end; its socket resets when the process dies.
    std::ofstream(served.directory + "/stream.py")
        << "import socket, struct\n"
           "s = socket.socket()\n"
           "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
           "s.bind(('198.51.100.1', 8081))\n"
           "s.listen(1)\n"
           "while True:\n"
           "    c, _ = s.accept()\n"
           "    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))\n"
           "    if not c.recv(4096).startswith(b'GET'):\n"
           "        c.close()\n"
           "        continue\n"
           "    c.sendall(b'HTTP/1.0 200 OK\\r\\nContent-Length: 1000000000\\r\\n\\r\\n')\n"
           "    while True:\n"
           "        c.sendall(b'x' * 65536)\n";
    std::string refused = inOwnNetworkNamespace([&] {
        ASSERT_TRUE(bringLoopbackUp());
        TapToUserNet net;
        ASSERT_TRUE(net.ready()) << "the TAP device could not be made";
        setUpGuestAndOutside(net);
        // Held by pointer so that the server can be destroyed at a chosen moment while the
        // transfer runs.
        auto server = std::make_unique<ChildProgram>(
            std::vector<std::string>{"python3", served.directory + "/stream.py"});
        // The script closes any connection that does not begin with GET and accepts the next, so
        // this probe does not use up the server.
        ASSERT_TRUE(waitForServer(net, ip(198, 51, 100, 1), 8081)) << server->text;

        // At 4 MiB per second the announced 1,000,000,000 bytes would take nearly four minutes, so
        // the transfer is still going when the server dies.
        ChildProgram pull({"curl", "-sS", "--limit-rate", "4M", "--interface", "172.20.51.1", "-o", "/dev/null",
                           "http://198.51.100.1:8081/"});
        auto started = std::chrono::steady_clock::now();
        // Lets two seconds pass while the relay keeps being served; a plain sleep would hold up
        // the transfer.
        net.serveUntil([&] { return std::chrono::steady_clock::now() - started > std::chrono::seconds(2); }, 5);
        ASSERT_FALSE(pull.finished()) << pull.text;
        server.reset();  // killed mid-transfer
        ASSERT_TRUE(net.serveUntil([&] { return pull.finished(); }, 60));
        // curl exits with 56 when receiving fails. A connection that merely ended early would give
        // 18, so this tells a reset from an ordinary close.
        EXPECT_EQ(pull.exitCode, 56) << pull.text;
        EXPECT_NE(pull.text.find("reset"), std::string::npos) << pull.text;

        // The simulator goes on: the gateway still answers.
        ChildProgram& ping = net.run({"ping", "-c", "1", "-W", "5", "172.20.51.254"});
        EXPECT_EQ(ping.exitCode, 0) << ping.text;
    });
    if (!refused.empty())
        GTEST_SKIP() << "needs a network namespace of its own: " << refused;
}

}  // namespace
