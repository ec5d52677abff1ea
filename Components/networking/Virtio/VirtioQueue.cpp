#include "Components/networking/Virtio/VirtioQueue.h"

#include <algorithm>
#include <cstring>

namespace virtio_v1 {

namespace {

enum DescriptorFlag : uint16_t
{
    DescNext = 1,
    DescWrite = 2,
    DescIndirect = 4,
};

constexpr uint32_t DescriptorBytes = 16;
constexpr uint32_t LargestIndirectTable = 0xFFFFF;
// Legacy rings are laid out on the legacy page when the driver gives no alignment.
constexpr uint32_t LegacyPageAlignment = 4096;

}  // namespace

VirtioDevice::VirtQueue::VirtQueue(VirtioDevice& owner, std::string name) : owner(owner), name(std::move(name))
{
    std::fill(std::begin(usedCache), std::end(usedCache), UsedElem{0xFFFF, 0});
}

std::ostream& VirtioDevice::VirtQueue::msgStream(std::ostream& stream)
{
    return stream << "<vq" << slot << "-" << name << "> ";
}

// ---------------------------------------------------------------------------------------
// Set-up and closing

void VirtioDevice::VirtQueue::setup(uint64_t base, uint32_t alignment, uint16_t queueSize)
{
    const uint64_t align = alignment ? alignment : LegacyPageAlignment;
    const uint64_t avail = base + DescriptorBytes * uint64_t(queueSize);
    const uint64_t used = (base + 18 * uint64_t(queueSize) + 6 + align - 1) & ~uint64_t(uint32_t(align - 1));
    setup(base, avail, used, queueSize);
}

void VirtioDevice::VirtQueue::setup(uint64_t desc, uint64_t avail, uint64_t used, uint16_t queueSize)
{
    if (state != NotSetUp) {
        msgWarning() << "Setup the queue more than once, ignored" << std::endl;
        return;
    }
    descAddress = desc;
    availAddress = avail;
    usedAddress = used;
    size = queueSize;
    state = SetUp;
    if (size == 0)
        return stop("Ring size is not specified");
    if (!owner.probeRead(descAddress, DescriptorBytes * size))
        return stop("Fail to setup descriptor table");
    if (!owner.probeRead(availAddress, 2 * uint32_t(size) + 6))
        return stop("Fail to setup available ring");
    if (!owner.probeWrite(usedAddress, 8 * uint32_t(size) + 6))
        return stop("Fail to setup used ring");
    writeUsedRingFlags(deviceUsedFlags);
    writeUsedRingIndex(uint16_t(usedIndex));
    if (owner.negotiated(F_RING_EVENT_IDX))
        writeUsedRingAvailEvent(cachedAvailIndex);
}

void VirtioDevice::VirtQueue::close()
{
    descAddress = availAddress = usedAddress = 0;
    size = 0;
    lastAvailIndex = cachedAvailIndex = 0;
    deviceUsedFlags = 0;
    usedIndex = publishedIndex = signalledIndex = 0;
    cachedUsedEvent = 0;
    eventAhead = false;
    state = NotSetUp;
}

void VirtioDevice::VirtQueue::stop(const char* message)
{
    state = Stopped;
    msgError() << message << std::endl;
    owner.notifyError();
}

// ---------------------------------------------------------------------------------------
// Chains

bool VirtioDevice::VirtQueue::isAvailRingEmpty(bool refresh)
{
    if (lastAvailIndex != cachedAvailIndex)
        return false;
    if (!refresh)
        return true;
    return readAvailRingIndex() == lastAvailIndex;
}

bool VirtioDevice::VirtQueue::extractBuffer(RequestBuffer& buffer)
{
    if (state != Running)
        return false;
    if (lastAvailIndex == cachedAvailIndex && readAvailRingIndex() == lastAvailIndex) {
        if (owner.negotiated(F_NOTIFY_ON_EMPTY))
            owner.notifyQueueChange(slot);
        return false;
    }
    // A driver makes at most a ring's worth of chains available; an index further ahead
    // would have the device walk stale slots over and over.
    if (uint16_t(cachedAvailIndex - lastAvailIndex) > size) {
        stop("Found invalid available ring index");
        return false;
    }
    const uint16_t head = readAvailRingElement(lastAvailIndex);
    ++lastAvailIndex;
    if (cachedAvailIndex == lastAvailIndex && owner.negotiated(F_RING_EVENT_IDX) && isKickNotifyEnabled())
        writeUsedRingAvailEvent(cachedAvailIndex);
    const char* failure = nullptr;
    if (!walkChain(head, buffer, failure)) {
        stop(failure);
        return false;
    }
    buffer.head = head;
    return true;
}

bool VirtioDevice::VirtQueue::walkChain(uint16_t head, RequestBuffer& buffer, const char*& failure)
{
    uint32_t current = head;
    uint32_t steps = 0;
    uint32_t limit = size;
    uint64_t table = descAddress;
    bool indirectAllowed = owner.negotiated(F_RING_INDIRECT_DESC);
    uint32_t total = 0;
    for (;;) {
        if (current >= limit) {
            failure = "Found invalid descriptor index";
            return false;
        }
        if (steps >= limit) {
            failure = "Found unexpected loop in descriptor chain";
            return false;
        }
        Descriptor descriptor;
        readDescEntry(table, current, descriptor);
        if (descriptor.flags & DescIndirect) {
            if (!indirectAllowed) {
                failure = "Found unexpected indirect descriptor table";
                return false;
            }
            if (descriptor.length > LargestIndirectTable) {
                failure = "Too large indirect descriptor table";
                return false;
            }
            if (descriptor.length < DescriptorBytes)
                return true;
            if (!owner.probeRead(descriptor.address, descriptor.length)) {
                failure = "Failed to read indirect descriptor table";
                return false;
            }
            table = descriptor.address;
            limit = descriptor.length / DescriptorBytes;
            current = 0;
            steps = 0;
            indirectAllowed = false;
            continue;
        }
        if (descriptor.flags & DescWrite) {
            if (descriptor.length)
                buffer.writable.append(descriptor.address, descriptor.length);
        } else {
            if (!buffer.writable.empty()) {
                failure = "Writeable buffer not follow readable buffer";
                return false;
            }
            if (descriptor.length)
                buffer.readable.append(descriptor.address, descriptor.length);
        }
        if (total + descriptor.length < total) {
            failure = "Too large data buffer";
            return false;
        }
        total += descriptor.length;
        current = descriptor.next;
        ++steps;
        if (!(descriptor.flags & DescNext))
            return true;
    }
}

// ---------------------------------------------------------------------------------------
// Completion

void VirtioDevice::VirtQueue::consumeBuffer(RequestBuffer& buffer)
{
    putUsedRingElement(buffer.head, buffer.usedLength, false);
}

void VirtioDevice::VirtQueue::putUsedRingElement(uint32_t id, uint32_t len, bool flush)
{
    UsedElem element{id, len};
    putUsedRingElement(&element, flush);
}

void VirtioDevice::VirtQueue::putUsedRingElement(UsedElem* element, bool flush)
{
    insertUsedRingCache(element, true);
    if (flush)
        flushUsedRingCache();
}

void VirtioDevice::VirtQueue::putUsedRingElement(UsedElem* elements, uint32_t count, bool flush)
{
    if (!flush) {
        insertUsedRingCache(elements, count, true);
        return;
    }
    flushUsedRingCache();
    writeUsedRingElement(usedIndex, elements, count);
    usedIndex += count;
    publishedIndex = usedIndex;
    writeUsedRingIndex(uint16_t(usedIndex));
}

int VirtioDevice::VirtQueue::insertUsedRingCache(UsedElem* element, bool evenWhenFull)
{
    if (pending() == CacheSize) {
        flushUsedRingCache();
        if (!evenWhenFull)
            return 0;
    }
    usedCache[pending()] = *element;
    ++usedIndex;
    return 1;
}

uint32_t VirtioDevice::VirtQueue::insertUsedRingCache(UsedElem* elements, uint32_t count, bool all)
{
    uint32_t appended = 0;
    do {
        const uint32_t room = std::min(count - appended, CacheSize - pending());
        std::copy(elements + appended, elements + appended + room, usedCache + pending());
        usedIndex += room;
        appended += room;
        if (appended < count)
            flushUsedRingCache();
    } while (all && appended < count);
    return appended;
}

void VirtioDevice::VirtQueue::flushUsedRingCache()
{
    if (pending())
        writeUsedRingElement(publishedIndex, usedCache, pending());
    writeUsedRingIndex(uint16_t(usedIndex));
    publishedIndex = usedIndex;
}

void VirtioDevice::VirtQueue::notifyChange()
{
    const uint32_t used = usedIndex;
    if (used == signalledIndex)
        return;
    if (pending())
        flushUsedRingCache();
    if (owner.negotiated(F_RING_EVENT_IDX)) {
        const uint32_t sinceSignal = used - signalledIndex;
        if (sinceSignal > 0xFFFF) {
            eventAhead = false;
            return interrupt();
        }
        if (eventAhead) {
            if (uint16_t(sinceSignal) <= uint16_t(used - cachedUsedEvent - 1)) {
                signalledIndex = used;
                return;
            }
            eventAhead = false;
        }
        cachedUsedEvent = readAvailRingUsedEvent();
        if (uint16_t(sinceSignal) > uint16_t(used - cachedUsedEvent - 1))
            return interrupt();
        if (uint16_t(used - cachedUsedEvent + size - 1) < size)
            eventAhead = true;
        signalledIndex = used;
        return;
    }
    if ((readAvailRingFlags() & 1) == 0)
        return interrupt();
    if (used - signalledIndex > 0xFFFF)
        signalledIndex = used - 0xFFFF;
}

void VirtioDevice::VirtQueue::interrupt()
{
    signalledIndex = usedIndex;
    owner.notifyQueueChange(slot);
}

void VirtioDevice::VirtQueue::enableKickNotify(bool enable)
{
    if (enable == isKickNotifyEnabled())
        return;
    const bool eventIndex = owner.negotiated(F_RING_EVENT_IDX);
    if (enable) {
        deviceUsedFlags &= uint16_t(~1u);
        if (eventIndex)
            writeUsedRingAvailEvent(cachedAvailIndex);
        else
            writeUsedRingFlags(deviceUsedFlags);
    } else {
        deviceUsedFlags |= 1;
        if (!eventIndex)
            writeUsedRingFlags(deviceUsedFlags);
    }
}

// ---------------------------------------------------------------------------------------
// Ring fields. A failed read yields zero, never stale bytes; the walk's limits end it.

uint16_t VirtioDevice::VirtQueue::read16(uint64_t address)
{
    uint16_t value = 0;
    if (!owner.readMemory(address, &value, sizeof value))
        return 0;
    return owner.guest16(value);
}

void VirtioDevice::VirtQueue::write16(uint64_t address, uint16_t value)
{
    const uint16_t guest = owner.guest16(value);
    owner.writeMemory(address, &guest, sizeof guest);
}

void VirtioDevice::VirtQueue::writeUsedRingElement(uint32_t position, UsedElem* element)
{
    writeUsedRingElement(position, element, 1);
}

void VirtioDevice::VirtQueue::writeUsedRingElement(uint32_t position, UsedElem* elements, uint32_t count)
{
    if (size == 0)
        return;
    for (uint32_t i = 0; i < count; ++i)
        elements[i] = UsedElem{owner.guest32(elements[i].id), owner.guest32(elements[i].len)};
    uint32_t slotIndex = position & (size - 1u);
    while (count) {
        const uint32_t run = std::min(count, uint32_t(size) - slotIndex);
        owner.writeMemory(usedAddress + 4 + 8 * uint64_t(slotIndex), elements, run * uint32_t(sizeof(UsedElem)));
        elements += run;
        count -= run;
        slotIndex = 0;
    }
}

void VirtioDevice::VirtQueue::writeUsedRingIndex(uint16_t index)
{
    write16(usedAddress + 2, index);
}

void VirtioDevice::VirtQueue::writeUsedRingFlags(uint16_t flags)
{
    write16(usedAddress, flags);
}

void VirtioDevice::VirtQueue::writeUsedRingAvailEvent(uint16_t index)
{
    write16(availEventAddress(), index);
}

uint16_t VirtioDevice::VirtQueue::readAvailRingFlags()
{
    return read16(availAddress);
}

uint16_t VirtioDevice::VirtQueue::readAvailRingIndex()
{
    cachedAvailIndex = read16(availAddress + 2);
    return cachedAvailIndex;
}

uint16_t VirtioDevice::VirtQueue::readAvailRingUsedEvent()
{
    return read16(usedEventAddress());
}

uint16_t VirtioDevice::VirtQueue::readAvailRingElement(uint32_t index)
{
    return read16(availAddress + 4 + 2 * uint64_t(index & (size - 1u)));
}

void VirtioDevice::VirtQueue::readDescEntry(uint64_t table, uint32_t index, Descriptor& descriptor)
{
    uint8_t raw[DescriptorBytes] = {};
    if (!owner.readMemory(table + DescriptorBytes * uint64_t(index), raw, DescriptorBytes))
        std::memset(raw, 0, sizeof raw);
    uint64_t address;
    uint32_t length;
    uint16_t flags;
    uint16_t next;
    std::memcpy(&address, raw, 8);
    std::memcpy(&length, raw + 8, 4);
    std::memcpy(&flags, raw + 12, 2);
    std::memcpy(&next, raw + 14, 2);
    descriptor = Descriptor{owner.guest64(address), owner.guest32(length), owner.guest16(flags), owner.guest16(next)};
}

}  // namespace virtio_v1
