#pragma once

// A queue of packet numbers of the Ethernet controller's packet memory. Its depth equals
// the number of packet numbers, so a queue that holds each number at most once never
// overflows; callers check IsFull and IsEmpty before adding and removing.

#include <cstdint>
#include <cstring>

namespace SMSC_NS {

class PacketFIFO
{
public:
    static constexpr uint32_t Depth = 64;

    PacketFIFO() { Reset(); }
    virtual ~PacketFIFO() = default;

    // Entries read 0xCCCCCCCC until written.
    void Reset()
    {
        std::memset(entries, 0xCC, sizeof entries);
        head = tail = count = 0;
    }
    bool IsEmpty() const { return count == 0; }
    bool IsFull() const { return count == Depth; }
    void AddTail(uint32_t number)
    {
        entries[tail] = number;
        tail = (tail + 1) % Depth;
        ++count;
    }
    void RemoveHead()
    {
        head = (head + 1) % Depth;
        --count;
    }
    uint32_t PeekHead() const { return entries[head]; }

private:
    uint32_t entries[Depth];
    uint32_t head;
    uint32_t tail;
    uint32_t count;
};

}  // namespace SMSC_NS
