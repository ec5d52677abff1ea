#include "Components/networking/Backends/UserNetSetup.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <sstream>

namespace UserNetSetup {

namespace {

constexpr size_t resolverPiece = 4095;  // longer lines are read in pieces of this size

std::vector<std::string> splitAt(std::string const& text, char separator)
{
    std::vector<std::string> items;
    std::istringstream parts(text);
    std::string item;
    while (std::getline(parts, item, separator))
        items.push_back(item);
    return items;
}

bool allDigits(std::string const& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

uint32_t decimal(std::string const& digits)
{
    uint64_t value = 0;
    for (char c : digits)
        value = std::min<uint64_t>(value * 10 + uint64_t(c - '0'), 0xFFFFFFFFu);
    return uint32_t(value);
}

// The decimal number at the start of the text, 0 when there is none; numbers past 32 bits
// read as 0xFFFFFFFF.
uint32_t leadingNumber(std::string const& text)
{
    size_t end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    return decimal(text.substr(0, end));
}

// Parses "[address:]port"; false when an address is given that does not read, or the port
// lies past 65535 (a listener would take it modulo 65536).
bool parseEndpoint(std::string const& text, bool& hasAddress, uint32_t& address, int& port)
{
    size_t colon = text.rfind(':');
    hasAddress = colon != std::string::npos;
    const uint32_t number = leadingNumber(hasAddress ? text.substr(colon + 1) : text);
    if (number > 0xFFFF)
        return false;
    port = int(number);
    if (!hasAddress)
        return true;
    in_addr parsed{};
    if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &parsed) != 1)
        return false;
    address = ntohl(parsed.s_addr);
    return true;
}

std::vector<std::string> words(std::string const& line)
{
    std::istringstream stream(line);
    std::vector<std::string> result;
    std::string word;
    while (stream >> word)
        result.push_back(word);
    return result;
}

}  // namespace

std::vector<std::string> splitOptions(std::string const& text)
{
    std::vector<std::string> list;
    for (std::string item : splitAt(text, ',')) {
        char const* blank = " \t\r\n";
        size_t first = item.find_first_not_of(blank);
        if (first == std::string::npos)
            continue;
        item = item.substr(first, item.find_last_not_of(blank) - first + 1);
        for (char& c : item)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        size_t split = item.find_first_of("=:");
        list.push_back(item.substr(0, split));
        list.push_back(split == std::string::npos ? "" : item.substr(split + 1));
    }
    return list;
}

Subnet parseSubnet(std::string const& text, Warning const& warning)
{
    size_t slash = text.find('/');
    std::vector<std::string> parts = splitAt(text.substr(0, slash), '.');
    bool parsed = slash != std::string::npos && allDigits(text.substr(slash + 1)) && !parts.empty() &&
                  parts.size() <= 4 && std::all_of(parts.begin(), parts.end(), allDigits) &&
                  text[slash - 1] != '.';
    if (!parsed) {
        warning() << "Unable to parse subnet specifier '" << text << "', using default '" << defaultSubnet << "'."
                  << std::endl;
        return {0xAC143300, 24};
    }
    uint32_t address = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        uint32_t value = decimal(parts[i]);
        address |= i == 0 ? value << 24 : (value & 0xFF) << (24 - 8 * i);
    }
    uint32_t prefix = decimal(text.substr(slash + 1));
    prefix = prefix < 1 ? 24 : std::min<uint32_t>(prefix, 29);
    return {address & ~(0xFFFFFFFFu >> prefix), prefix};
}

Resolver readResolver(std::istream& file, Warning const& warning)
{
    Resolver resolver;
    std::string whole;
    while (std::getline(file, whole)) {
        for (size_t start = 0; start == 0 || start < whole.size(); start += resolverPiece) {
            std::vector<std::string> line = words(whole.substr(start, resolverPiece));
            if (line.empty() || line[0][0] == ';')
                continue;
            if (line[0] == "nameserver" && line.size() > 1) {
                in_addr server{};
                if (inet_aton(line[1].c_str(), &server))
                    resolver.nameServers.push_back(server.s_addr);
                else
                    warning() << "Ignoring name server '" << line[1] << "': not an IPv4 address" << std::endl;
            } else if (line[0] == "domain" || line[0] == "search") {
                resolver.domains.assign(line.begin() + 1, line.end());
            }
        }
    }
    return resolver;
}

std::vector<PortForward> parsePortForwards(std::string const& text, uint32_t firstGuest, Warning const& warning)
{
    std::vector<PortForward> forwards;
    if (text.empty())
        return forwards;
    for (std::string const& item : splitAt(text, ',')) {
        size_t equals = item.find('=');
        if (equals == std::string::npos) {
            warning() << "Unable to find '=' in port specification '" << item << "'" << std::endl;
            continue;
        }
        std::string hostPart = item.substr(0, equals);
        std::string guestPart = item.substr(equals + 1);
        PortForward forward{INADDR_LOOPBACK, 0, firstGuest, 0, guestPart};
        bool hasAddress;
        if (!parseEndpoint(hostPart, hasAddress, forward.hostAddress, forward.hostPort)) {
            warning() << "Unable to parse IP & Port specification '" << hostPart << "'" << std::endl;
            continue;
        }
        if (!parseEndpoint(guestPart, hasAddress, forward.guestAddress, forward.guestPort)) {
            warning() << "Unable to parse IP & Port specification '" << guestPart << "'" << std::endl;
            continue;
        }
        forwards.push_back(forward);
    }
    return forwards;
}

}  // namespace UserNetSetup
