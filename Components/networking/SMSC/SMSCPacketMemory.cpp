/*
 * Keeps the packet memory as pages and packet numbers, whose free ones are chained by index
 * through arrays, and carries out the memory commands on them. MMUCommand decodes and records a
 * command, and DoDelayedMMUCommand performs it. A packet to transmit waits in the pending queue if
 * sending is disabled, goes to the host interface, and is then released or put in the completion
 * queue; a received one is stored and queued until a command removes it. The interrupt bits follow
 * these queues, so the two must change together.
 */
#include "Components/networking/SMSC/SMSCPacketMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Components/networking/SMSC/SMSC.h"
#include "Components/networking/SMSC/SMSCRegisters.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Text/PlPrintfHelper.h"

namespace SMSC_NS {

namespace {

// The memory commands of MMU_COMMAND bits 7:5.
enum MemoryCommand : uint32_t
{
    NoOperation,
    AllocateForTransmit,
    ResetMemory,
    RemoveRxHead,
    RemoveAndReleaseRxHead,
    ReleasePacketNumber,
    EnqueueTransmit,
    ResetTxFifos,
};

// The nominal duration of each command, which the controller does not model.
constexpr uint32_t CommandDelays[] = {0, 20, 100, 8, 8, 8, 10, 10};

// Must not be below pageCount, since a slot counts as empty when its page is not less than
// pageCount.
constexpr uint32_t EmptySlot = 0xFFFFFFFF;
constexpr uint16_t OddLengthStatus = 0x1000;
// OddControl includes ControlOddBit and EvenControl does not (0x60 & 0x20 is 0x20, 0x40 & 0x20 is
// 0), so SendPacket recovers the right length from a packet that ReceivedPacket stored.
constexpr uint8_t OddControl = 0x60;
constexpr uint8_t EvenControl = 0x40;
constexpr uint8_t ControlOddBit = 0x20;
constexpr uint16_t ByteCountMask = 0x07FF;

// Where the frame dump goes, chosen once for the process.
struct FrameDump
{
    bool chosen = false;
    // STDOUT_FILENO or STDERR_FILENO; 0: no dump.
    int standard = 0;
    uint32_t counter = 0;
};

FrameDump& frameDump()
{
    static FrameDump dump;
    if (!dump.chosen) {
        dump.chosen = true;
        std::string value;
        if (fab::get_env_as_string("PLINTOR_SMSC_DUMP", value, true))
            dump.standard = value == "stderr" ? STDERR_FILENO : STDOUT_FILENO;
    }
    return dump;
}

}  // namespace

MMU::MMU(SMSC& owner, SMSCcore& core, uint32_t cacheSize)
    : owner(owner),
      core(core),
      memorySize((cacheSize + PacketSize - 1) / PacketSize * PacketSize),
      pageCount(memorySize / PageSize),
      pageNext(pageCount),
      memory(memorySize)
{
    frameDump();
    SoftwareReset();
}

// Chains all pages and packet numbers in ascending order, so page 0 and number 0 are handed out
// first. The queues must be emptied too, because the numbers in them no longer have pages.
void MMU::SoftwareReset()
{
    std::fill(memory.begin(), memory.end(), uint8_t(0xCC));
    for (uint32_t page = 0; page < pageCount; ++page)
        pageNext[page] = page + 1 < pageCount ? page + 1 : ChainEnd;
    freePageHead = pageCount ? 0 : ChainEnd;
    freePages = pageCount;
    for (uint32_t number = 0; number < PacketNumbers; ++number) {
        packetNext[number] = number + 1 < PacketNumbers ? number + 1 : ChainEnd;
        std::fill(std::begin(pageTable[number]), std::end(pageTable[number]), EmptySlot);
    }
    freePacketHead = 0;
    txPending.Reset();
    txCompletion.Reset();
    rxQueue.Reset();
    delay = 0;
    command = NoOperation;
    core.ClearInterruptBits(reg::PacketMemoryInterrupts);
}

// ---------------------------------------------------------------------------------------
// Pages and packet numbers

uint32_t MMU::AllocPacket(uint32_t pages)
{
    // No check is made here: the caller must know that a number and enough pages are free, as an
    // exhausted chain would give ChainEnd as an index.
    const uint32_t number = freePacketHead;
    freePacketHead = packetNext[number];
    for (uint32_t slot = 0; slot < pages; ++slot) {
        pageTable[number][slot] = freePageHead;
        freePageHead = pageNext[freePageHead];
    }
    freePages -= pages;
    return number;
}

void MMU::ReleasePacket(uint32_t number)
{
    // Releasing a number twice would link it into the free chain again, so a free one is ignored.
    if (!allocated(number))
        return;
    // Slots are filled from 0 without gaps, so the first empty one ends the packet. Pages go back
    // at the head of the chain: after pages 3 and 4 are released in that order, 4 is handed out
    // next, then 3.
    for (uint32_t slot = 0; slot < PagesPerPacket && pageTable[number][slot] < pageCount; ++slot) {
        const uint32_t page = pageTable[number][slot];
        pageTable[number][slot] = EmptySlot;
        pageNext[page] = freePageHead;
        freePageHead = page;
        ++freePages;
    }
    packetNext[number] = freePacketHead;
    freePacketHead = number;
}

uint8_t* MMU::packetByte(uint32_t number, uint32_t offset)
{
    // Bits 8 and up choose the slot and the low byte the place in its page: offset 0x123 is byte
    // 0x23 of slot 1. Bits above the slot number are masked off. A slot without a page gives null.
    const uint32_t page = pageTable[number][(offset >> 8) & (PagesPerPacket - 1)];
    return page < pageCount ? &memory[page * PageSize + (offset & 0xFF)] : nullptr;
}

// ---------------------------------------------------------------------------------------
// Commands

void MMU::startOperation(uint32_t code, uint32_t duration)
{
    // Stored before the owner is called, because the operation may be completed within that call.
    command = code;
    delay = duration;
    owner.timeMMUOperation(duration);
}

void MMU::MMUCommand()
{
    const uint32_t code = uint32_t(core.rawReadU8(reg::MMU_COMMAND) >> 5) & 7;
    if (code == NoOperation)
        return;
    if (code == AllocateForTransmit)
        core.ClearInterruptBits(reg::AllocInterrupt);
    startOperation(code, CommandDelays[code]);
}

void MMU::DoDelayedMMUCommand()
{
    delay = 0;
    const uint32_t packetNumber = core.rawReadU8(reg::PNR) & 0x3F;
    switch (command) {
    case AllocateForTransmit:
        // An allocation takes PagesPerPacket pages whatever the frame will need. On success and
        // failure alike the interrupt bit is set after the result register is written, so software
        // that sees the bit reads the new result.
        if (freePages >= PagesPerPacket && freePacketHead < PacketNumbers)
            core.rawWriteU8(reg::ARR, uint8_t(AllocPacket(PagesPerPacket)));
        else
            core.rawWriteU8(reg::ARR, AllocationFailed);
        core.SetInterruptBits(reg::AllocInterrupt);
        break;
    case ResetMemory:
        SoftwareReset();
        break;
    case RemoveRxHead:
    case RemoveAndReleaseRxHead:
        if (rxQueue.IsEmpty())
            break;
        // The number is released while it is still at the head. RemoveRxHead leaves the packet
        // allocated, to be freed later by ReleasePacketNumber.
        if (command == RemoveAndReleaseRxHead)
            ReleasePacket(rxQueue.PeekHead());
        rxQueue.RemoveHead();
        owner.PollRxFifo();
        break;
    case ReleasePacketNumber:
        ReleasePacket(packetNumber);
        break;
    case EnqueueTransmit:
        if (core.rawReadU8(reg::TCR) & reg::TxEnable)
            SendPacket(packetNumber);
        else
            QueueTxPacket(packetNumber);
        break;
    case ResetTxFifos:
        // Only the queues are emptied: the packets in them stay allocated until they are released.
        txCompletion.Reset();
        txPending.Reset();
        UpdateInterruptStatus();
        break;
    default:
        break;
    }
}

void MMU::QueueTxPacket(uint32_t number)
{
    if (txPending.IsFull())
        owner.message("MMU: FIFO for pending Tx is full");
    else
        txPending.AddTail(number);
}

void MMU::TxEnable()
{
    while (!txPending.IsEmpty()) {
        const uint32_t number = txPending.PeekHead();
        txPending.RemoveHead();
        SendPacket(number);
    }
}

void MMU::SendPacket(uint32_t number)
{
    if (!allocated(number)) {
        owner.message("MMU: Invalid Tx Packet #x%X", number);
        // An invalid packet is still completed, so software gets its interrupt rather than waiting
        // for it.
        completeTransmission(number);
        return;
    }
    // Made at the first frame sent, once: many runs send none, and frames handed out
    // must stay where they are.
    if (staging.empty())
        staging.resize(std::size_t(PacketNumbers) * PacketSize);
    uint8_t* frame = &staging[std::size_t(number) * PacketSize];
    std::memset(frame, 0xAA, PacketSize);
    const uint32_t count = uint32_t(*packetByte(number, 2) | *packetByte(number, 3) << 8) & ByteCountMask;
    const uint32_t pages = (count + PageSize - 1) / PageSize;
    bool whole = count != 0;
    for (uint32_t slot = 0; whole && slot < pages; ++slot) {
        const uint32_t page = pageTable[number][slot];
        whole = page < pageCount;
        if (whole)
            std::memcpy(frame + slot * PageSize, &memory[page * PageSize], PageSize);
    }
    // The count includes four header bytes and the control byte, plus a pad byte when the length
    // is even: count 66 gives 61 bytes with ControlOddBit set and 60 without. A count too small
    // for these gives a negative length, rejected below. The control byte is read only when the
    // whole packet was copied, which also rules out a count of 0.
    const int32_t length = whole ? int32_t(count) - (frame[count - 1] & ControlOddBit ? 5 : 6) : -1;
    if (length < 0) {
        owner.message("MMU: Invalid Tx Packet #x%X len x%X", number, count);
        completeTransmission(number);
        return;
    }
    const bool sent = owner.hostInterface().SendPacket(frame + 4, unsigned(length));
    dump(frame + 4, uint32_t(length), "Send Packet");
    // With AutoRelease a sent packet is freed at once, with no completion entry and no
    // TxInterrupt; one the interface refused is kept and completed as usual.
    if (sent && (core.rawReadU16(reg::CONTROL) & reg::AutoRelease)) {
        ReleasePacket(number);
        return;
    }
    completeTransmission(number);
}

void MMU::completeTransmission(uint32_t number)
{
    if (txCompletion.IsFull())
        owner.message("MMU: TxFIFO is full");
    else
        txCompletion.AddTail(number);
    core.SetInterruptBits(reg::TxInterrupt);
    core.ClearInterruptBits(reg::TxEmptyInterrupt);
}

void MMU::AcknowledgeTxInt()
{
    if (txCompletion.IsEmpty())
        return;
    txCompletion.RemoveHead();
    if (txCompletion.IsEmpty())
        core.SetInterruptBits(reg::TxEmptyInterrupt);
}

void MMU::UpdateInterruptStatus()
{
    if (rxQueue.IsEmpty())
        core.ClearInterruptBits(reg::RxInterrupt);
    else
        core.SetInterruptBits(reg::RxInterrupt);
    if (txCompletion.IsEmpty()) {
        core.SetInterruptBits(reg::TxEmptyInterrupt);
        core.ClearInterruptBits(reg::TxInterrupt);
    } else {
        core.ClearInterruptBits(reg::TxEmptyInterrupt);
    }
}

// ---------------------------------------------------------------------------------------
// The DATA register

void MMU::DataWrite(uint8_t value)
{
    const uint32_t number = core.rawReadU8(reg::PNR) & 0x3F;
    const uint16_t pointer = core.rawReadU16(reg::POINTER);
    if (!allocated(number)) {
        owner.message("MMU: DataWrite on unalloc packet x%X", number);
        return;
    }
    uint8_t* byte = packetByte(number, pointer);
    if (!byte) {
        owner.message("MMU: DataWrite beyond end of packet x%X (pointer x%X)", number, pointer);
        return;
    }
    *byte = value;
    // Only the offset bits advance: the mask keeps a carry from reaching the flags, and the offset
    // wraps to 0. A failed write returns earlier and leaves the pointer where it was.
    if (pointer & reg::PointerAutoIncrement)
        core.rawWriteU16(reg::POINTER,
                         uint16_t((pointer & ~reg::PointerOffset) | ((pointer + 1) & reg::PointerOffset)));
}

uint8_t MMU::DataRead()
{
    const uint16_t pointer = core.rawReadU16(reg::POINTER);
    uint32_t number = core.rawReadU8(reg::PNR) & 0x3F;
    // The receive flag replaces PNR with the packet at the head of the receive queue. An empty
    // queue reads 0 and leaves both lastRead and the pointer alone.
    if (pointer & reg::PointerReceive) {
        if (rxQueue.IsEmpty())
            return 0;
        number = rxQueue.PeekHead();
    }
    lastRead = 0;
    if (!allocated(number)) {
        owner.message("MMU: DataRead on unalloc packet x%X", number);
        return lastRead;
    }
    const uint8_t* byte = packetByte(number, pointer);
    if (!byte) {
        owner.message("MMU: DataRead beyond end of packet x%X (point x%X)", number, pointer);
        return lastRead;
    }
    lastRead = *byte;
    if (pointer & reg::PointerAutoIncrement)
        core.rawWriteU16(reg::POINTER,
                         uint16_t((pointer & ~reg::PointerOffset) | ((pointer + 1) & reg::PointerOffset)));
    return lastRead;
}

// ---------------------------------------------------------------------------------------
// Receiving

bool MMU::RoomForReceivePacket(uint32_t length) const
{
    // One transmit allocation stays in reserve.
    return freePages >= ((length + 261) >> 8) + PagesPerPacket && freePacketHead < PacketNumbers;
}

void MMU::ReceivedPacket(uint32_t length, uint16_t status, const uint8_t* data)
{
    // Six extra bytes, rounded down to even: length 60 gives 66, and 61 gives 66 too, because an
    // odd frame needs no pad byte.
    const uint32_t count = (length + 6) & ~1u;
    // The caller must have checked for room. RoomForReceivePacket never counts fewer pages than
    // this: 1514 bytes need 6 by both sums, while 251 bytes need 1 here and 2 there.
    const uint32_t number = AllocPacket((count + PageSize - 1) >> 8);
    const bool odd = length & 1;
    const uint16_t word = uint16_t(odd ? status | OddLengthStatus : status);
    *packetByte(number, 0) = uint8_t(word);
    *packetByte(number, 1) = uint8_t(word >> 8);
    *packetByte(number, 2) = uint8_t(count);
    *packetByte(number, 3) = uint8_t(count >> 8);
    for (uint32_t done = 0; done < length;) {
        const uint32_t offset = 4 + done;
        // A packet's pages need not be adjacent, so each copy stops at a page end: 300 bytes go as
        // 252, after the 4 header bytes, and then 48.
        const uint32_t chunk = std::min(length - done, PageSize - (offset & 0xFF));
        std::memcpy(packetByte(number, offset), data + done, chunk);
        done += chunk;
    }
    // The control byte lands at offset count - 1, where SendPacket looks for it: 65 for lengths 60
    // and 61 alike.
    if (odd) {
        *packetByte(number, 4 + length) = OddControl;
    } else {
        *packetByte(number, 4 + length) = 0x00;
        *packetByte(number, 5 + length) = EvenControl;
    }
    dump(data, length, "Recv Packet");
    if (rxQueue.IsFull())
        owner.message("MMU: RxFIFO full. Packet lost");
    else
        rxQueue.AddTail(number);
    core.SetInterruptBits(reg::RxInterrupt);
}

// ---------------------------------------------------------------------------------------
// Checks and dumps

bool MMU::SelfCheck()
{
    uint32_t freeNumbers = 0;
    for (uint32_t number = freePacketHead; number < PacketNumbers; number = packetNext[number]) {
        if (allocated(number)) {
            owner.message("MMU: SelfCheck FAILED: Find used page in free packet list");
            return false;
        }
        // Ends the walk if the chain loops; the count is then too high and the sum below fails.
        if (++freeNumbers > PacketNumbers)
            break;
    }
    uint32_t allocatedNumbers = 0;
    uint32_t usedPages = 0;
    for (uint32_t number = 0; number < PacketNumbers; ++number) {
        if (!allocated(number))
            continue;
        ++allocatedNumbers;
        for (uint32_t slot = 0; slot < PagesPerPacket && pageTable[number][slot] < pageCount; ++slot)
            ++usedPages;
    }
    if (freeNumbers + allocatedNumbers != PacketNumbers) {
        owner.message("MMU: SelfCheck FAILED: Packet Count inconsistent");
        return false;
    }
    uint32_t chained = 0;
    for (uint32_t page = freePageHead; page < pageCount && chained <= pageCount; page = pageNext[page])
        ++chained;
    if (chained != freePages || freePages + usedPages != pageCount) {
        owner.message("MMU: SelfCheck FAILED: Page Count inconsistent");
        return false;
    }
    return true;
}

void MMU::dump(const uint8_t* data, uint32_t length, const char* label) const
{
    FrameDump& output = frameDump();
    if (!output.standard)
        return;
    pl::PlPrintfHelper text;
    text.printf("\n#%06u %s len=%04u\n", ++output.counter, label, length);
    for (uint32_t offset = 0; offset < length; ++offset) {
        if (offset % 16 == 0)
            text.printf(offset ? "\n%04x " : "%04x ", offset);
        text.printf(" %02x", data[offset]);
    }
    text.printf("\n");
    fab::writeMessage(output.standard, text.c_str());
}

}  // namespace SMSC_NS
