#pragma once

// One Ethernet frame as it travels over a VirtualEthernet link: a view of bytes that the
// sender owns, valid for the one call that carries it. The bytes start at the destination
// address, without preamble; whether the last four are a frame check sequence is the
// sender's business (the Ethernet controller sends none).

#include <cstdint>

struct EthernetFrame
{
    static constexpr int AddressLength = 6;

    // Nothing is checked: a frame shorter than 14 bytes still gets every field pointer.
    EthernetFrame(const uint8_t* frameData, int32_t frameLength)
        : data(frameData),
          length(frameLength),
          destination(frameData),
          source(frameData + 6),
          etherType(frameData + 12),
          trailer(frameData + frameLength - 4)
    {
    }

    // True when the frame is addressed to `mac` exactly or to the broadcast address;
    // other group addresses match only themselves.
    bool routeTo(const uint8_t* mac) const;

    const uint8_t* data;
    int32_t length;
    const uint8_t* destination;
    const uint8_t* source;
    const uint8_t* etherType;
    const uint8_t* trailer;
};
