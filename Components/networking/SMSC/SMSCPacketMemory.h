#pragma once

// The Ethernet controller's packet memory: `cache_size` bytes (rounded up to 2048) in
// pages of 256 bytes, handed out to at most 64 packet numbers of up to eight pages, with
// three packet-number queues (transmit pending, transmit completion, receive). It runs
// the guest's memory commands, moves DATA register bytes, hands transmitted frames to
// the host interface and stores received frames in the receive layout:
//
//   offset 0  status word (bit 12: odd length)   2  byte count = (length + 6) & ~1
//          4  frame bytes   4 + n  even n: 0x00, 0x40; odd n: 0x60 (the control byte)
//
// With PLINTOR_SMSC_DUMP set when the first controller is built, every frame sent and
// received is hex-dumped to the standard output ("stderr": standard error).

#include <cstdint>
#include <vector>

#include "Components/networking/SMSC/SMSCPacketFIFO.h"

namespace SMSC_NS {

class SMSC;
class SMSCcore;

class MMU
{
public:
    static constexpr uint32_t PageSize = 256;
    static constexpr uint32_t PacketNumbers = 64;
    static constexpr uint32_t PagesPerPacket = 8;
    static constexpr uint32_t PacketSize = PageSize * PagesPerPacket;
    // The largest frame a packet holds with its header and control bytes.
    static constexpr uint32_t LargestFrame = PacketSize - 6;
    static constexpr uint8_t AllocationFailed = 0x80;
    static constexpr uint8_t EmptyFifo = 0x80;

    MMU(SMSC& owner, SMSCcore& core, uint32_t cacheSize);
    virtual ~MMU() = default;

    void SoftwareReset();
    void MMUCommand();
    void DoDelayedMMUCommand();
    bool busy() const { return delay != 0; }

    void DataWrite(uint8_t value);
    uint8_t DataRead();
    uint8_t lastDataByte() const { return lastRead; }

    void AcknowledgeTxInt();
    void TxEnable();
    void UpdateInterruptStatus();

    bool RoomForReceivePacket(uint32_t length) const;
    void ReceivedPacket(uint32_t length, uint16_t status, const uint8_t* data);

    uint8_t GetTotalMemory() const { return uint8_t(memorySize / PacketSize); }
    uint8_t GetFreeMemory() const { return uint8_t(freePages / PagesPerPacket); }
    uint8_t GetRxFIFOStatus() const { return headOrEmpty(rxQueue); }
    uint8_t GetTxFIFOStatus() const { return headOrEmpty(txCompletion); }

    // True when the page and packet chains are consistent; the first fault goes to the
    // controller's message hook.
    bool SelfCheck();

private:
    static constexpr uint32_t ChainEnd = 0xFFFFFFFF;

    static uint8_t headOrEmpty(const PacketFIFO& fifo) { return fifo.IsEmpty() ? EmptyFifo : uint8_t(fifo.PeekHead()); }
    bool allocated(uint32_t number) const { return number < PacketNumbers && pageTable[number][0] < pageCount; }
    uint32_t AllocPacket(uint32_t pages);
    void ReleasePacket(uint32_t number);
    void QueueTxPacket(uint32_t number);
    void SendPacket(uint32_t number);
    void completeTransmission(uint32_t number);
    void startOperation(uint32_t command, uint32_t delay);
    // The memory byte at `offset` of a packet, or null beyond its pages.
    uint8_t* packetByte(uint32_t number, uint32_t offset);
    void dump(const uint8_t* data, uint32_t length, const char* label) const;

    SMSC& owner;
    SMSCcore& core;
    uint32_t memorySize;
    uint32_t pageCount;
    std::vector<uint32_t> pageNext;
    std::vector<uint8_t> memory;
    uint32_t packetNext[PacketNumbers];
    uint32_t pageTable[PacketNumbers][PagesPerPacket];
    PacketFIFO txPending;
    PacketFIFO txCompletion;
    PacketFIFO rxQueue;
    uint32_t delay = 0;
    uint32_t command = 0;
    uint32_t freePages = 0;
    uint32_t freePageHead = ChainEnd;
    uint32_t freePacketHead = ChainEnd;
    uint8_t lastRead = 0;
    // Frames stay staged until their packet number is sent again.
    std::vector<uint8_t> staging;
};

}  // namespace SMSC_NS
