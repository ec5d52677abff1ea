#pragma once

// The Ethernet controller's internal PHY: 32 management registers with fixed reset
// values, reached bit by bit through the management register (bit 0 data from the
// guest, bit 1 data to the guest, bit 2 clock). Frames are acted on at rising clock
// edges: 32 ones of preamble, start bits 0 1, operation (read 1 0, write 0 1), PHY
// address (only 0 answers), register address, two turnaround bits, 16 data bits. The
// link is always up; nothing changes on its own.

#include <cstdint>

namespace SMSC_NS {

class SMSCcore;

class PHY
{
public:
    static constexpr uint8_t DataFromGuest = 0x01;
    static constexpr uint8_t DataToGuest = 0x02;
    static constexpr uint8_t Clock = 0x04;
    static constexpr uint16_t LoopbackBit = 0x4000;

    explicit PHY(SMSCcore& core);
    virtual ~PHY() = default;

    void SoftwareReset();
    void SetMII(uint8_t value);
    uint8_t GetMIIStatus() const { return uint8_t((lastWritten & ~DataToGuest) | output); }
    // Numbers are 0 to 31.
    uint16_t ReadRegister(unsigned number) const { return registers[number]; }
    void WriteRegister(unsigned number, uint16_t value);
    bool inLoopback() const { return registers[0] & LoopbackBit; }

private:
    void loadResetValues();
    void awaitPreamble();
    void clockIn(uint32_t bit);

    SMSCcore& core;
    uint32_t state = 0;
    uint32_t counter = 32;
    uint8_t readFlag = 0;
    uint8_t writeFlag = 0;
    uint8_t address = 0;
    uint16_t readShift = 0;
    uint16_t accumulator = 0;
    uint8_t output = 0;
    uint8_t lastWritten = 0;
    uint16_t registers[32];
};

}  // namespace SMSC_NS
