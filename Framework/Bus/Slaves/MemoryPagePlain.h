#pragma once

// The plain path of a memory page: ordinary beats into a page of one memory granule,
// served with the same effects as the general path without its tests, and the call of
// the device for a page of one device granule. Inline, for the page's end point and for
// masters that reach the page straight from a stored channel.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Framework/Bus/Slaves/MemoryPage.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"

namespace pv {

namespace plain {

// What completing every beat with OK leaves: each result OK, the data pointer on beat 0.
inline __attribute__((always_inline)) void completePlainBeats(Payload& payload)
{
    const uint8_t ok = uint8_t(Tx_Result(Tx_Result::OK).getCode());
    if (payload.beatResults && payload.beatCount == 1)
        payload.beatResults[0] = ok;
    else if (payload.beatResults)
        std::memset(payload.beatResults, ok, payload.beatCount);
    payload.currentBeat = payload.beatCount;
}

// Copies of up to 64 bytes take no library call and no jump table: overlapping words
// of the widest size that fits cover every length of a size class. All are read before
// any is written.
template <typename Word>
void copyOverlapping(uint8_t* to, const uint8_t* from, uint32_t bytes)
{
    Word first, last;
    std::memcpy(&first, from, sizeof(Word));
    std::memcpy(&last, from + bytes - sizeof(Word), sizeof(Word));
    std::memcpy(to, &first, sizeof(Word));
    std::memcpy(to + bytes - sizeof(Word), &last, sizeof(Word));
}

struct Block16
{
    uint64_t half[2];
};

// 33 to 64 bytes: two blocks from each end.
inline void copyUpToCacheLine(uint8_t* to, const uint8_t* from, uint32_t bytes)
{
    Block16 a, b, c, d;
    std::memcpy(&a, from, 16);
    std::memcpy(&b, from + 16, 16);
    std::memcpy(&c, from + bytes - 32, 16);
    std::memcpy(&d, from + bytes - 16, 16);
    std::memcpy(to, &a, 16);
    std::memcpy(to + 16, &b, 16);
    std::memcpy(to + bytes - 32, &c, 16);
    std::memcpy(to + bytes - 16, &d, 16);
}

template <typename Word>
void copyWord(uint8_t* to, const uint8_t* from)
{
    Word word;
    std::memcpy(&word, from, sizeof(Word));
    std::memcpy(to, &word, sizeof(Word));
}

inline __attribute__((always_inline)) void copyBeats(uint8_t* to, const uint8_t* from, uint32_t bytes)
{
    // The commonest sizes first: a word, a double word, a cache line.
    if (bytes == 4)
        copyWord<uint32_t>(to, from);
    else if (bytes == 8)
        copyWord<uint64_t>(to, from);
    else if (bytes == 64)
        copyUpToCacheLine(to, from, 64);
    else if (bytes - 4 <= 4)
        copyOverlapping<uint32_t>(to, from, bytes);
    else if (bytes - 9 <= 7)
        copyOverlapping<uint64_t>(to, from, bytes);
    else if (bytes - 17 <= 15)
        copyOverlapping<Block16>(to, from, bytes);
    else if (bytes - 33 <= 31)
        copyUpToCacheLine(to, from, bytes);
    else if (bytes > 64)
        std::memcpy(to, from, bytes);
    else if (bytes != 0) {
        // One to three bytes: the first, middle and last, which coincide when short.
        const uint8_t first = from[0], middle = from[bytes / 2], last = from[bytes - 1];
        to[0] = first;
        to[bytes / 2] = middle;
        to[bytes - 1] = last;
    }
}

// What the plain test requires to be clear in a payload besides its beats, and what a
// master that keeps windows watches after an access it did not serve from one: any of
// them set, as a bit pattern that is not 0.
inline __attribute__((always_inline)) uintptr_t extrasOf(const Payload& payload)
{
    return uintptr_t(payload.userPayload) | uintptr_t(payload.prefetchWanted) | uintptr_t(payload.companionRequest);
}

template <typename A>
inline auto& deviceBehaviour(Device& device, bool debug)
{
    if constexpr (isReadDirection<A>())
        return debug ? device.debugRead : device.read;
    else
        return debug ? device.debugWrite : device.write;
}

// Calls a device behaviour as its connector does, through the connector's cached delegate,
// with the transaction going into the call as built, without the copy that each layer of
// the connector's call adds. Its address and payload are stored as one 16-byte value:
// built field by field, as the compiler builds a transaction passed by value, it would be
// copied into the call 16 bytes at a time across two 8-byte stores, which the processor
// cannot forward and waits out on every call.
template <typename Tx>
inline Tx_Result callDevice(const fab::SlaveConnector<Tx_Result(Tx)>& behaviour, uint64_t address, Payload* payload,
                            const TransactionAttributes* attributes)
{
    static_assert(offsetof(Transaction, payload) == sizeof(uint64_t) &&
                      offsetof(Transaction, attributes) == 2 * sizeof(uint64_t),
                  "address and payload lead the transaction");
    using Head = uint64_t __attribute__((vector_size(2 * sizeof(uint64_t))));
    const Head head = {address, uint64_t(reinterpret_cast<uintptr_t>(payload))};
    Tx tx;
    std::memcpy(static_cast<void*>(&tx), &head, sizeof(head));
    tx.attributes = attributes;
    return behaviour.getInvocableBehaviour().GetMemento().template call<Tx_Result, Tx>(tx);
}

}  // namespace plain

// The tests of the general path that could change the outcome for the access itself,
// passed: no width split or granule split, one of the plain operations the channel keeps
// for its attributes (an accepted data-moving operation; none for a debug, exclusive or
// unordinary access), no service request, no grant asked for (so no pointer to hand
// back), and no tracking, latency or direct-access trace. The tests that all must pass
// are folded into few branches. Gives the bytes of such an access, 0 for any other.
inline __attribute__((always_inline)) uint64_t MemoryPage::plainAccessBytes(uint32_t plainOperations,
                                                                            const Payload& payload,
                                                                            uint64_t address) const
{
    // The access first, then the page, so that few values are live at once.
    const uint32_t width = uint32_t(payload.widthCode);
    if (width >= owner_->plainWidthBound())
        return 0;
    const uintptr_t extras = plain::extrasOf(payload) | uintptr_t(payload.currentBeat);
    const uint32_t operation = payload.ace.operation;
    const uint64_t offset = address - base_;
    const uint64_t bytes = uint64_t(payload.beatCount) << width;
    // bytes - 1 wraps for no bytes at all. Measured from the address rather than from its
    // container, which starts at or below it: stricter than the beats' page test, and
    // passed by what the plain access relies on (plainAccess).
    if (extras != 0 || offset >= PAGE_SIZE || bytes - 1 >= PAGE_SIZE - offset ||
        operation >= ACE::ACE_OPERATION_COUNT || !((plainOperations >> operation) & 1u))
        return 0;
    return bytes;
}

// A page of one memory granule with storage to serve from. A write needs storage of the
// page's own, and no reader that asked to hear of writes; the general path sees to both.
template <typename A>
inline __attribute__((always_inline)) bool MemoryPage::servesPlainly() const
{
    const GranuleRecord& record = pageRecord_;
    return record.hasMode<A>(ACCESSMODE_MEMORY) && record.readStorage &&
           (isReadDirection<A>() || (record.writeStorage && !record.has(READ_WINDOW_GRANTED)));
}

// What channelRead and channelWrite leave of their grant when none was asked for: the
// grant of the access's direction over the whole page and, with it, that of the other
// direction where the other direction goes to memory too (for a read, writes with storage
// of their own and no reader that asked to hear of them). The pointers stay unset, as the
// channel drops them for an access that wants none.
template <typename A>
inline __attribute__((always_inline)) bool MemoryPage::grantsOtherPlainly(const GranuleRecord& record)
{
    if (isReadDirection<A>())
        return record.mode<AccessWrite>() == ACCESSMODE_MEMORY && !record.has(READ_WINDOW_GRANTED) &&
               record.writeStorage;
    return record.mode<AccessRead>() == ACCESSMODE_MEMORY;
}

template <typename A>
inline __attribute__((always_inline)) void MemoryPage::grantPlainly(Payload& payload, bool other)
{
    if (isReadDirection<A>() || other) {
        payload.readGrantValid = true;
        payload.grantReadLatency = 0;
    }
    if (!isReadDirection<A>() || other) {
        payload.writeGrantValid = true;
        payload.grantWriteLatency = 0;
    }
}

template <typename A>
inline __attribute__((always_inline)) void MemoryPage::plainAccess(Payload& payload, uint64_t address,
                                                                   uint32_t bytes)
{
    GranuleRecord& record = pageRecord_;
    assert(bytes != 0 && beatContainers(address, payload).inside(base_, base_ + (PAGE_SIZE - 1)));
    // The data first: its stores go out while the records are updated.
    if (payload.data) {
        const uint32_t container = containerOffset(offsetOf(address), payload.widthCode);
        if (isReadDirection<A>())
            plain::copyBeats(payload.data, record.readStorage + container, bytes);
        else
            plain::copyBeats(record.writeStorage + container, payload.data, bytes);
    }
    const bool other = grantsOtherPlainly<A>(record);
    grantPlainly<A>(payload, other);
    const uint16_t own = isReadDirection<A>() ? READ_HANDED_OUT : WRITE_HANDED_OUT;
    const uint16_t both = READ_HANDED_OUT | WRITE_HANDED_OUT;
    record.flags |= other ? both : own;
    plain::completePlainBeats(payload);
}

template <typename A>
inline __attribute__((always_inline)) bool MemoryPage::servePlainly(uint64_t bytes, Payload& payload,
                                                                      uint64_t address)
{
    if (!bytes || !servesPlainly<A>())
        return false;
    plainAccess<A>(payload, address, uint32_t(bytes));
    return true;
}

// The device's part: inline, for the page's own paths and for masters that reach the page
// straight from a stored channel.

template <typename A>
inline Tx_Result MemoryPage::deviceCall(uint64_t address, Payload& payload, const TransactionAttributes* attributes)
{
    const Tx_Result result =
        plain::callDevice(plain::deviceBehaviour<A>(owner_->getDevice(), false), address, &payload, attributes);
    if (payload.beatResults && payload.beatCount)
        payload.beatResults[0] = uint8_t(result.getCode());
    payload.rollForward(payload.beatCount);
    if (payload.prefetchWanted)
        recordDeviceGrant(payload);
    return result;
}

// One call of the device for each beat it leaves unanswered.
template <typename A>
inline Tx_Result MemoryPage::deviceBurst(bool debug, uint64_t address, Payload& payload,
                                         const TransactionAttributes* attributes)
{
    const auto& behaviour = plain::deviceBehaviour<A>(owner_->getDevice(), debug);
    if (payload.beatCount == 0)
        return plain::callDevice(behaviour, address, &payload, attributes);
    Tx_Result overall = Tx_Result::OK;
    bool more = !payload.isFinished();
    while (more) {
        const Tx_Result result = plain::callDevice(behaviour, address, &payload, attributes);
        if (result != Tx_Result::OK)
            overall = result;
        more = payload.nextBeat(result);
        address += payload.getByteWidth();
    }
    if (overall != Tx_Result::OK) {
        payload.clearPrefetch<A>();
        payload.setPrefetchRange(fab::range_t<uint64_t>());
    } else if (payload.prefetchWanted) {
        recordDeviceGrant(payload);
    }
    return overall;
}

// The device's answer to an access of a device-mode granule. A granule that the device
// made memory meanwhile counts as granted, as it would had memory served the access,
// unless the access is exclusive.
template <typename A>
inline Tx_Result MemoryPage::forwardToDevice(bool burst, bool debug, uint64_t address, Payload& payload,
                                             const TransactionAttributes* attributes, bool exclusive)
{
    const Tx_Result result =
        burst ? deviceBurst<A>(debug, address, payload, attributes) : deviceCall<A>(address, payload, attributes);
    const GranuleRecord& record = granules_ ? granuleAt(offsetOf(address)) : pageRecord_;
    if (record.hasMode<A>(ACCESSMODE_MEMORY) && !owner_->getConfig().tracksUnknown && !exclusive) {
        if constexpr (isReadDirection<A>())
            payload.readGrantValid = true;
        else
            payload.writeGrantValid = true;
    }
    return result;
}

// A plain access to a device-mode page is what the general path hands the device, and goes
// to it at once. Plain accesses are never exclusive.
template <typename A>
inline __attribute__((always_inline)) Tx_Result MemoryPage::serveAtDevice(Channel<A>& channel, Payload& payload,
                                                                            uint64_t address)
{
    return forwardToDevice<A>(payload.beatCount != 1, false, address, payload, &channel.attributes, false);
}

template <typename Window, typename A>
inline Window MemoryPage::plainWindowAlong(Channel<A>& channel, bool atDevice)
{
    const remap_range_t<unsigned long>& route = channel.remapRange;
    const fab::range_t<uint64_t> reached =
        fab::range_t<uint64_t>(base_, base_ + (PAGE_SIZE - 1)).intersect(route.targetWindow());
    Window window;
    // The plain path serves only routes whose window starts on a boundary of the widest
    // beat and reaches the page's end (serveOtherwise), so every container lies at the same
    // offset from the window's start as from the page's.
    if (reached.empty())
        return window;
    assert((offsetOf(reached.low) & (WidestBeatBytes - 1)) == 0);
    const GranuleRecord& record = pageRecord_;
    window.low = reached.low - route.targetLow + route.masterLow;
    window.size = reached.high - reached.low + 1;
    window.readStorage = record.readStorage;
    window.writeStorage = record.writeStorage;
    if (!atDevice)
        window.host = const_cast<uint8_t*>(record.storage<A>()) + offsetOf(reached.low);
    window.page = this;
    window.owner = owner_;
    window.channel = &channel;
    window.generation = channel.getRouteGeneration();
    window.flags = record.flags;
    window.grantsOther = !atDevice && grantsOtherPlainly<A>(record);
    window.atDevice = atDevice;
    return window;
}

// With the route's generation, the page's flags and storage as the window saw them, the
// plain test comes out as it did then: what is left is the width bound, which a listener of
// the direct-access trace moves without telling.
template <typename A, typename Window>
inline __attribute__((always_inline)) bool MemoryPage::windowHolds(const Window& window, const Payload& payload,
                                                                     uint64_t offset)
{
    const uint32_t width = uint32_t(payload.widthCode);
    if (width >= window.owner->plainWidthBound())
        return false;
    // bytes - 1 wraps for no bytes at all.
    const uint64_t bytes = uint64_t(payload.beatCount) << width;
    const GranuleRecord& record = window.page->pageRecord_;
    return bytes - 1 < window.size - offset && window.channel->getRouteGeneration() == window.generation &&
           record.flags == window.flags && record.readStorage == window.readStorage &&
           record.writeStorage == window.writeStorage;
}

// The plain path comes out as it did for the window's access too, and the flags it sets
// are set already: what is left is the data and the grants.
template <typename A, typename Window>
inline __attribute__((always_inline)) void MemoryPage::serveFromWindow(const Window& window, Payload& payload,
                                                                         uint64_t offset)
{
    const uint32_t bytes = payload.beatCount << uint32_t(payload.widthCode);
    // The containers, measured from the window's start, lie in the window (windowHolds).
    assert(bytes != 0 && BeatContainers(offset, payload.widthCode, payload.beatCount).inside(0, window.size - 1));
    if (payload.data) {
        uint8_t* host = window.host + containerOffset(uint32_t(offset), payload.widthCode);
        if (isReadDirection<A>())
            plain::copyBeats(payload.data, host, bytes);
        else
            plain::copyBeats(host, payload.data, bytes);
    }
    grantPlainly<A>(payload, window.grantsOther);
    plain::completePlainBeats(payload);
}

}  // namespace pv
