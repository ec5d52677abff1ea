// Real clients against the user-mode stack: udhcpc and ping on a TAP device of the test's
// own network namespace, relayed to a user-mode bridge.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <sys/stat.h>

#include "networking/UserNetRelay.h"

namespace {

using namespace userstack_test;

// Runs udhcpc and ping as child programs on tap0 inside a network namespace, with a TapToUserNet
// joining tap0 to the user-mode stack. A test skips when a program it needs is missing, then hands
// its body to inOwnNetworkNamespace, whose non-empty return text becomes a second reason to skip.
// Inside the body the interface is configured first and the client runs after it, and checks read
// the client's exit code and text. LeaseScript turns a granted lease into one line of that text.
bool installed(char const* program)
{
    std::string command = std::string("command -v ") + program + " > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Splits the file on whitespace and looks for the bare word; a file that cannot be opened yields
// no words, hence false.
bool hostHasNameServer()
{
    std::ifstream file("/etc/resolv.conf");
    std::string word;
    while (file >> word)
        if (word == "nameserver")
            return true;
    return false;
}

// A udhcpc event script that configures tap0 and prints what the lease said.
class LeaseScript
{
public:
    LeaseScript()
    {
        // mkstemp replaces the X's in place, so the name must be a writable array and is copied to
        // path only after the call.
        char name[] = "/tmp/usernet-lease-XXXXXX";
        int file = mkstemp(name);
        path = name;
        std::string script = "#!/bin/sh\n"
                             "case \"$1\" in bound|renew)\n"
                             "  ip addr add \"$ip/$mask\" dev \"$interface\"\n"
                             "  echo \"lease ip=$ip mask=$mask router=$router dns=$dns broadcast=$broadcast "
                             "lease=$lease\"\n"
                             ";; esac\n";
        EXPECT_EQ(write(file, script.data(), script.size()), ssize_t(script.size()));
        // mkstemp creates the file without execute permission, which udhcpc needs to run it. The
        // descriptor is closed next because Linux refuses to execute a file that is open for
        // writing.
        fchmod(file, 0700);
        close(file);
    }
    ~LeaseScript() { unlink(path.c_str()); }
    std::string path;
};

TEST(UserNetClients, UdhcpcGetsTheFirstAddressAndASecondMacTheNext)
{
    if (!installed("udhcpc") || !installed("ip"))
        GTEST_SKIP() << "needs udhcpc and ip (scripts/setup installs them)";
    LeaseScript script;
    std::string refused = inOwnNetworkNamespace([&] {
        TapToUserNet net;
        ASSERT_TRUE(net.ready()) << "the TAP device could not be made";
        // The expected dns field depends on the machine: the gateway's address when the resolver
        // file names a server, otherwise nothing after "dns=".
        std::string dns = hostHasNameServer() ? "172.20.51.254" : "";
        struct Case
        {
            char const* mac;
            char const* lease;
        } const cases[] = {
            {"02:00:00:00:00:20", "lease ip=172.20.51.1 mask=24 router=172.20.51.254 dns=%s broadcast=172.20.51.255 "
                                  "lease=86400"},
            {"02:00:00:00:00:21", "lease ip=172.20.51.2 mask=24 router=172.20.51.254 dns=%s broadcast=172.20.51.255 "
                                  "lease=86400"},
        };
        for (Case const& c : cases) {
            // Removes the address the lease script added in the round before, so tap0 does not
            // carry two leases at once.
            EXPECT_EQ(net.run({"ip", "addr", "flush", "dev", "tap0"}).exitCode, 0);
            EXPECT_EQ(net.run({"ip", "link", "set", "dev", "tap0", "address", c.mac}).exitCode, 0);
            EXPECT_EQ(net.run({"ip", "link", "set", "dev", "tap0", "up"}).exitCode, 0);
            // With -q the client exits once it has a lease and with -n it fails if none comes, so
            // the run ends either way and the exit code tells which.
            ChildProgram& client =
                net.run({"udhcpc", "-i", "tap0", "-f", "-q", "-n", "-t", "5", "-T", "1", "-s", script.path});
            char expected[256];
            std::snprintf(expected, sizeof expected, c.lease, dns.c_str());
            EXPECT_EQ(client.exitCode, 0) << client.text;
            EXPECT_NE(client.text.find(expected), std::string::npos) << client.text;
        }
    });
    if (!refused.empty())
        GTEST_SKIP() << "needs a network namespace of its own: " << refused;
}

TEST(UserNetClients, PingsOfTheGatewayAreAnsweredAndOutsideDrawsProtocolUnreachable)
{
    if (!installed("ping") || !installed("ip"))
        GTEST_SKIP() << "needs ping and ip (scripts/setup installs them)";
    std::string refused = inOwnNetworkNamespace([&] {
        TapToUserNet net;
        ASSERT_TRUE(net.ready()) << "the TAP device could not be made";
        EXPECT_EQ(net.run({"ip", "link", "set", "dev", "tap0", "up"}).exitCode, 0);
        EXPECT_EQ(net.run({"ip", "addr", "add", "172.20.51.1/24", "dev", "tap0"}).exitCode, 0);
        EXPECT_EQ(net.run({"ip", "route", "add", "default", "via", "172.20.51.254"}).exitCode, 0);

        // A payload of 4000 bytes plus the 8-byte ICMP header exceeds the usual 1500-byte MTU, so
        // it travels as fragments; 56 bytes fit in one frame.
        for (char const* size : {"56", "4000"}) {
            ChildProgram& ping = net.run({"ping", "-c", "1", "-W", "5", "-s", size, "172.20.51.254"});
            EXPECT_EQ(ping.exitCode, 0) << ping.text;
            // The leading space matters: "0% packet loss" alone would also match "100% packet
            // loss".
            EXPECT_NE(ping.text.find(" 0% packet loss"), std::string::npos) << ping.text;
        }
        ChildProgram& outside = net.run({"ping", "-c", "1", "-W", "5", "198.51.100.1"});
        EXPECT_NE(outside.exitCode, 0);
        EXPECT_NE(outside.text.find("From 172.20.51.254"), std::string::npos) << outside.text;
        EXPECT_NE(outside.text.find("Protocol Unreachable"), std::string::npos) << outside.text;
    });
    if (!refused.empty())
        GTEST_SKIP() << "needs a network namespace of its own: " << refused;
}

}  // namespace
