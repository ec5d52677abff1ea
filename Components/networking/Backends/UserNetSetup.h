#pragma once

// The texts that configure user-mode networking: the bridge's option list, subnet and port
// forwards, and the host's resolver file. Reading them is kept apart from the back end so
// that every rule can be checked on its own.

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace UserNetSetup {

// Begins a warning line; the caller completes it.
using Warning = std::function<std::ostream&()>;

constexpr char const* defaultSubnet = "172.20.51.0/24";

// Items cut at ',', trimmed, lower-cased and split at the first '=' or ':' into key and
// value: the list holds key, value, key, value...
std::vector<std::string> splitOptions(std::string const& text);

struct Subnet
{
    uint32_t network;  // host order, masked to the prefix
    unsigned prefix;   // 1 to 29
};
// a.b.c.d/n, a.b.c/n, a.b/n or a/n; anything else warns and gives the default.
Subnet parseSubnet(std::string const& text, Warning const& warning);

struct Resolver
{
    std::vector<uint32_t> nameServers;  // network order, in file order
    std::vector<std::string> domains;   // of the last "domain" or "search" line
};
// Reads resolver-file lines; name servers that are no IPv4 address are skipped with a warning.
Resolver readResolver(std::istream& file, Warning const& warning);

struct PortForward
{
    uint32_t hostAddress;  // host order
    int hostPort;
    uint32_t guestAddress;  // host order
    int guestPort;
    std::string guestText;  // the guest part as written
};
// Items "[host-address:]host-port=[guest-address:]guest-port" cut at ','; bad items (an
// address that does not read, a port past 65535) warn and are skipped. Without a host
// address a forward listens on loopback only; without a guest address it goes to
// `firstGuest` (host order).
std::vector<PortForward> parsePortForwards(std::string const& text, uint32_t firstGuest, Warning const& warning);

}  // namespace UserNetSetup
