#include "Components/networking/VirtualEthernet.h"

#include <algorithm>
#include <cstring>

bool EthernetFrame::routeTo(const uint8_t* mac) const
{
    if (std::memcmp(destination, mac, AddressLength) == 0)
        return true;
    return std::all_of(destination, destination + AddressLength, [](uint8_t byte) { return byte == 0xFF; });
}

VirtualEthernet::VirtualEthernet()
{
    addConnector("sendToSlave", &sendToSlave);
    addConnector("sendToMaster", &sendToMaster);
}

VirtualEthernet::~VirtualEthernet() = default;
