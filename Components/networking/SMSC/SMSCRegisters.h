#pragma once

// The Ethernet controller's bank-switched register file: 64 bytes, four banks of 16;
// position = 16 x bank + offset. The bus sees the 16 bytes of the bank that the bank
// select register names (offsets 14-15 of every bank; its high byte reads 0x33). Each
// byte's read and write behaviour is a row of one table; the register file turns them
// into packet memory commands, packet data moves, interrupt status, receive settings
// for the host interface, loopback and the PHY's management interface.

#include <cstdint>

#include "Components/networking/SMSC/SMSCPacketMemory.h"
#include "Components/networking/SMSC/SMSCPhy.h"

namespace SMSC_NS {

class SMSC;

// Register positions and bits the controller's parts share.
namespace reg {
constexpr unsigned TCR = 0;
constexpr unsigned RCR = 4;
constexpr unsigned MIR = 8;
constexpr unsigned BANK = 14;
constexpr unsigned CONFIG = 16;
constexpr unsigned BASE = 18;
constexpr unsigned IA = 20;
constexpr unsigned CONTROL = 28;
constexpr unsigned MMU_COMMAND = 32;
constexpr unsigned PNR = 34;
constexpr unsigned ARR = 35;
constexpr unsigned FIFO = 36;
constexpr unsigned POINTER = 38;
constexpr unsigned DATA = 40;
constexpr unsigned INTERRUPT = 44;
constexpr unsigned INTERRUPT_MASK = 45;
constexpr unsigned MT = 48;
constexpr unsigned MGMT = 56;
constexpr unsigned REVISION = 58;
constexpr unsigned ERCV = 60;

constexpr uint8_t TxEnable = 0x01;           // TCR bit 0
constexpr uint16_t EphLoopback = 0x2000;     // TCR bit 13
constexpr uint16_t AutoRelease = 0x0800;     // CONTROL bit 11
constexpr uint16_t PointerReceive = 0x8000;  // POINTER bit 15
constexpr uint16_t PointerAutoIncrement = 0x4000;
constexpr uint16_t PointerOffset = 0x07FF;
constexpr uint16_t Revision = 0x3391;

// Interrupt status bits.
constexpr uint8_t RxInterrupt = 0x01;
constexpr uint8_t TxInterrupt = 0x02;
constexpr uint8_t TxEmptyInterrupt = 0x04;
constexpr uint8_t AllocInterrupt = 0x08;
constexpr uint8_t PacketMemoryInterrupts = 0x1F;
}  // namespace reg

class SMSCcore
{
public:
    static constexpr unsigned Positions = 64;
    static constexpr unsigned BankSize = 16;
    // The one offset above 15 that the file answers: it reads as nothing.
    static constexpr unsigned QuietOffset = 0x50;

    SMSCcore(SMSC& owner, uint32_t cacheSize);
    virtual ~SMSCcore();

    // One byte with its behaviour; positions are taken modulo 64.
    uint8_t readReg(unsigned position);
    void writeReg(unsigned position, uint8_t value);

    // The stored bytes, without behaviour.
    uint8_t rawReadU8(unsigned position) const { return regs[position % Positions]; }
    uint16_t rawReadU16(unsigned position) const
    {
        return uint16_t(rawReadU8(position) | rawReadU8(position + 1) << 8);
    }
    void rawWriteU8(unsigned position, uint8_t value) { regs[position % Positions] = value; }
    void rawWriteU16(unsigned position, uint16_t value)
    {
        rawWriteU8(position, uint8_t(value));
        rawWriteU8(position + 1, uint8_t(value >> 8));
    }

    // Bus accesses at an offset of the selected bank: sizes 1, 2 and 4; false when refused.
    bool read(unsigned offset, uint32_t& out, unsigned size);
    bool write(unsigned offset, uint32_t value, unsigned size);
    // The same in a given bank.
    bool write(unsigned bank, unsigned offset, uint32_t value, unsigned size);
    // The debugger's accesses by position; a debug read of DATA gives the last byte read
    // and moves nothing.
    bool debug_read(unsigned position, uint32_t& out, unsigned size);
    bool debug_write(unsigned position, uint32_t value, unsigned size);

    unsigned bank() const { return regs[reg::BANK] & 3; }
    void selectBank(uint8_t value) { regs[reg::BANK] = value; }

    void hardReset();
    void resetConfiguration();
    void SoftwareReset();
    void communicate();
    void SetInterruptBits(uint8_t mask) { regs[reg::INTERRUPT] |= mask; }
    void ClearInterruptBits(uint8_t mask) { regs[reg::INTERRUPT] &= uint8_t(~mask); }
    void GetMulticastTable(unsigned char (&table)[8]) const;
    void updateLoopback();

    MMU& packetMemory() { return mmu; }
    PHY& phy() { return phyDevice; }

private:
    static bool validSize(unsigned size) { return size == 1 || size == 2 || size == 4; }
    static unsigned positionOf(unsigned bank, unsigned offset) { return (BankSize * bank + offset) % Positions; }
    bool writeAt(unsigned position, uint32_t value, unsigned size);
    uint32_t readAt(unsigned position, unsigned size, bool debug);
    void noteUnmodelledBits(unsigned position, uint8_t value);
    void writeTcrLow(uint8_t value);
    void writeTcrHigh(uint8_t value);
    void writeRcrLow(uint8_t value);
    void writeRcrHigh(uint8_t value);
    void writeControlLow(uint8_t value);
    void acknowledgeInterrupts(uint8_t value);

    SMSC& owner;
    // Before the parts: the packet memory's reset already clears interrupt bits.
    uint8_t regs[Positions] = {};
    bool irqLevel = false;
    MMU mmu;
    PHY phyDevice;
};

}  // namespace SMSC_NS
