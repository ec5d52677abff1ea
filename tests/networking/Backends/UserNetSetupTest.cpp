// The configuration texts of user-mode networking: subnet, option list, resolver file and
// port forwards, with their warnings.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <sstream>

#include "Components/networking/Backends/UserNetSetup.h"
#include "networking/UserStackFrames.h"

namespace {

using userstack_test::ip;

// Feeds configuration texts to the parsers of UserNetSetup and compares both the parsed values and
// the warnings they write. Warnings gathers those messages: its sink returns a callable that
// refers back to the object, so the object must outlive the parser call. Table rows get a fresh
// Warnings each, which keeps one row's message out of the next. Addresses are compared in host
// byte order, as ip() builds them.
struct Warnings
{
    UserNetSetup::Warning sink()
    {
        return [this]() -> std::ostream& { return text; };
    }
    std::ostringstream text;
};

TEST(UserNetSetup, SubnetTexts)
{
    struct Case
    {
        char const* text;
        uint32_t network;
        // The prefix in use can differ from the one written, without a warning: 30 becomes 29, and
        // 0 becomes 24.
        unsigned prefix;
        bool warned;
    } const cases[] = {
        {"10.0.2.15/24", ip(10, 0, 2, 0), 24, false},   {"192.168/16", ip(192, 168, 0, 0), 16, false},
        {"10.1.2.3/30", ip(10, 1, 2, 0), 29, false},    {"10/0", ip(10, 0, 0, 0), 24, false},
        {"172.20.51.0/24", ip(172, 20, 51, 0), 24, false}, {"10.0.0.9/28", ip(10, 0, 0, 0), 28, false},
        {"10.1.300.4/8", ip(10, 0, 0, 0), 8, false},    {"fish", ip(172, 20, 51, 0), 24, true},
        {"10.0.0.0", ip(172, 20, 51, 0), 24, true},     {"10.0.0.0/", ip(172, 20, 51, 0), 24, true},
        {"1.2.3.4.5/8", ip(172, 20, 51, 0), 24, true},  {"10..1/8", ip(172, 20, 51, 0), 24, true},
        {"10.0.0.0/24x", ip(172, 20, 51, 0), 24, true}, {"", ip(172, 20, 51, 0), 24, true},
    };
    for (Case const& c : cases) {
        Warnings warnings;
        UserNetSetup::Subnet subnet = UserNetSetup::parseSubnet(c.text, warnings.sink());
        EXPECT_EQ(subnet.network, c.network) << c.text;
        EXPECT_EQ(subnet.prefix, c.prefix) << c.text;
        // Rows that expect no warning compare with an empty string, so an unexpected message fails
        // them too.
        std::string expected = c.warned ? std::string("Unable to parse subnet specifier '") + c.text +
                                              "', using default '172.20.51.0/24'.\n"
                                        : "";
        EXPECT_EQ(warnings.text.str(), expected);
    }
}

TEST(UserNetSetup, OptionsAreTrimmedLowerCasedAndSplitIntoPairs)
{
    // Keys and values alternate in one flat list. Trimming applies to the ends of each
    // comma-separated piece, not around the separator, hence "tcp.dack " and " off". Only the
    // first separator splits, so "a=b=c" gives "a" and "b=c", and a piece without one gets an
    // empty value.
    std::vector<std::string> const expected = {"tcp.dack ", " off", "tcp.recv_limit", "4096", "flag", "",
                                               "a", "b=c"};
    EXPECT_EQ(UserNetSetup::splitOptions(" TCP.DACK = Off, tcp.recv_limit:4096,,flag,\ta=b=c\r\n"), expected);
    EXPECT_TRUE(UserNetSetup::splitOptions("").empty());
    EXPECT_TRUE(UserNetSetup::splitOptions(" , \t,").empty());
}

TEST(UserNetSetup, ResolverFileLines)
{
    // Covers a commented-out line, leading blanks, a trailing comment, and a domain line after a
    // search line; the later line replaces the earlier list, so only three.test remains.
    std::istringstream file("; nameserver 10.9.9.9\n"
                            "  nameserver 192.168.1.1  # first\n"
                            "search one.test two.test\n"
                            "\n"
                            "options ndots:2\n"
                            "nameserver 127.0.0.53\n"
                            "nameserver not-an-address\n"
                            "domain three.test\n");
    Warnings warnings;
    UserNetSetup::Resolver resolver = UserNetSetup::readResolver(file, warnings.sink());
    ASSERT_EQ(resolver.nameServers.size(), 2u);
    // The parser stores name servers in network byte order, hence the ntohl before comparing.
    EXPECT_EQ(ntohl(resolver.nameServers[0]), ip(192, 168, 1, 1));
    EXPECT_EQ(ntohl(resolver.nameServers[1]), ip(127, 0, 0, 53));
    EXPECT_EQ(resolver.domains, std::vector<std::string>{"three.test"});
    EXPECT_NE(warnings.text.str().find("not-an-address"), std::string::npos);

    // A line longer than 5000 characters must still be read as one line, with its entry found at
    // the end.
    std::istringstream longLine(std::string(5000, ' ') + "nameserver 10.0.0.1\n");
    EXPECT_EQ(UserNetSetup::readResolver(longLine, warnings.sink()).nameServers.size(), 1u);
}

TEST(UserNetSetup, PortForwards)
{
    struct Case
    {
        char const* text;
        uint32_t hostAddress;
        int hostPort;
        // A forward that names no guest address goes to the one passed as the second argument,
        // here 10.0.2.1.
        uint32_t guestAddress;
        int guestPort;
    } const good[] = {
        {"8022=22", ip(127, 0, 0, 1), 8022, ip(10, 0, 2, 1), 22},  // loopback unless asked
        {"0.0.0.0:8022=22", 0, 8022, ip(10, 0, 2, 1), 22},
        {"127.0.0.1:8080=10.0.2.20:80", ip(127, 0, 0, 1), 8080, ip(10, 0, 2, 20), 80},
        {"80x=22y", ip(127, 0, 0, 1), 80, ip(10, 0, 2, 1), 22},
        {"65535=0000000000022", ip(127, 0, 0, 1), 65535, ip(10, 0, 2, 1), 22},
    };
    for (Case const& c : good) {
        Warnings warnings;
        auto forwards = UserNetSetup::parsePortForwards(c.text, ip(10, 0, 2, 1), warnings.sink());
        // Stops the test here if nothing was parsed, since the checks below index the first
        // element.
        ASSERT_EQ(forwards.size(), 1u) << c.text;
        EXPECT_EQ(forwards[0].hostAddress, c.hostAddress) << c.text;
        EXPECT_EQ(forwards[0].hostPort, c.hostPort) << c.text;
        EXPECT_EQ(forwards[0].guestAddress, c.guestAddress) << c.text;
        EXPECT_EQ(forwards[0].guestPort, c.guestPort) << c.text;
        EXPECT_EQ(warnings.text.str(), "");
    }
    struct Bad
    {
        // The last row is 2^64 + 1, which would wrap to port 1 in 64-bit arithmetic; it must be
        // refused, not reduced.
        char const* text;
        // The message quotes only the side that failed: "1=x.y:2" reports 'x.y:2'.
        char const* warning;
    } const bad[] = {
        {"8022", "Unable to find '=' in port specification '8022'\n"},
        {"x.y:1=2", "Unable to parse IP & Port specification 'x.y:1'\n"},
        {"1=x.y:2", "Unable to parse IP & Port specification 'x.y:2'\n"},
        {",1=2", "Unable to find '=' in port specification ''\n"},
        // A listener would take a port past 65535 modulo 65536.
        {"65536=22", "Unable to parse IP & Port specification '65536'\n"},
        {"10.0.0.1:70000=22", "Unable to parse IP & Port specification '10.0.0.1:70000'\n"},
        {"8022=10.0.2.20:99999", "Unable to parse IP & Port specification '10.0.2.20:99999'\n"},
        {"18446744073709551617=22", "Unable to parse IP & Port specification '18446744073709551617'\n"},
    };
    for (Bad const& c : bad) {
        Warnings warnings;
        auto forwards = UserNetSetup::parsePortForwards(c.text, ip(10, 0, 2, 1), warnings.sink());
        EXPECT_EQ(warnings.text.str(), c.warning) << c.text;
        // A bad entry does not discard its neighbours: ",1=2" warns about the empty first entry
        // and still yields the forward 1=2. The other rows yield none.
        EXPECT_EQ(forwards.size(), std::string(c.text)[0] == ',' ? 1u : 0u) << c.text;
    }
    Warnings warnings;
    // A trailing comma adds no empty entry and no warning, unlike a leading one.
    EXPECT_EQ(UserNetSetup::parsePortForwards("1=2,3=4,", 1, warnings.sink()).size(), 2u);
    EXPECT_EQ(warnings.text.str(), "");
}

}  // namespace
