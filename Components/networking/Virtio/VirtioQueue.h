#pragma once

// The device side of one split virtqueue in guest memory: takes descriptor chains from
// the available ring, hands finished ones back through the used ring with a write-behind
// cache, decides when the guest is interrupted and whether it should notify the device.
// Every guest access goes through the owning device, every ring field through its byte
// order. A malformed chain stops the queue.

#include <cstdint>
#include <ostream>
#include <string>

#include "Components/networking/Virtio/VirtioDevice.h"

namespace virtio_v1 {

// A descriptor in host order.
struct Descriptor
{
    uint64_t address;
    uint32_t length;
    uint16_t flags;
    uint16_t next;
};

class VirtioDevice::VirtQueue
{
public:
    enum State : uint8_t
    {
        NotSetUp = 0,
        SetUp = 1,
        Running = 2,
        Stopped = 3,
    };
    static constexpr uint32_t NoSlot = 512;
    static constexpr uint32_t CacheSize = 128;
    static constexpr uint16_t MaxSize = 1024;

    VirtQueue(VirtioDevice& owner, std::string name);

    void setup(uint64_t desc, uint64_t avail, uint64_t used, uint16_t size);
    void setup(uint64_t base, uint32_t alignment, uint16_t size);
    // Back to state 0 with every address and index cleared.
    void close();
    // State 1 to running, at device preparation.
    void start()
    {
        if (state == SetUp)
            state = Running;
    }

    bool extractBuffer(RequestBuffer& buffer);
    void consumeBuffer(RequestBuffer& buffer);
    void putbackBuffer(RequestBuffer&) { --lastAvailIndex; }
    void notifyChange();
    void enableKickNotify(bool enable);
    bool isKickNotifyEnabled() const { return (deviceUsedFlags & 1) == 0; }
    bool isAvailRingEmpty(bool refresh);
    void stop(const char* message);

    void putUsedRingElement(UsedElem* element, bool flush);
    void putUsedRingElement(uint32_t id, uint32_t len, bool flush);
    void putUsedRingElement(UsedElem* elements, uint32_t count, bool flush);
    int insertUsedRingCache(UsedElem* element, bool evenWhenFull);
    uint32_t insertUsedRingCache(UsedElem* elements, uint32_t count, bool all);
    void flushUsedRingCache();
    void writeUsedRingElement(uint32_t position, UsedElem* element);
    void writeUsedRingElement(uint32_t position, UsedElem* elements, uint32_t count);
    void writeUsedRingIndex(uint16_t index);
    void writeUsedRingFlags(uint16_t flags);
    void writeUsedRingAvailEvent(uint16_t index);
    uint16_t readAvailRingFlags();
    uint16_t readAvailRingIndex();
    uint16_t readAvailRingUsedEvent();
    uint16_t readAvailRingElement(uint32_t index);
    void readDescEntry(uint64_t table, uint32_t index, Descriptor& descriptor);

    std::ostream& msgError() { return msgStream(owner.msgError()); }
    std::ostream& msgWarning() { return msgStream(owner.msgWarning()); }
    std::ostream& msgInfo() { return msgStream(owner.msgInfo()); }
    std::ostream& msgStream(std::ostream& stream);

    bool running() const { return state == Running; }

    VirtioDevice& owner;
    const std::string name;
    uint64_t descAddress = 0;
    uint64_t availAddress = 0;
    uint64_t usedAddress = 0;
    uint16_t size = 0;
    uint16_t lastAvailIndex = 0;
    uint16_t cachedAvailIndex = 0;
    uint16_t deviceUsedFlags = 0;
    uint32_t usedIndex = 0;
    uint32_t publishedIndex = 0;
    uint32_t signalledIndex = 0;
    UsedElem usedCache[CacheSize];
    uint16_t cachedUsedEvent = 0;
    bool eventAhead = false;
    State state = NotSetUp;
    uint32_t slot = NoSlot;

private:
    bool walkChain(uint16_t head, RequestBuffer& buffer, const char*& failure);
    uint32_t pending() const { return usedIndex - publishedIndex; }
    void interrupt();
    uint16_t read16(uint64_t address);
    void write16(uint64_t address, uint16_t value);
    uint64_t availEventAddress() const { return usedAddress + 4 + 8 * uint64_t(size); }
    uint64_t usedEventAddress() const { return availAddress + 4 + 2 * uint64_t(size); }
};

}  // namespace virtio_v1
