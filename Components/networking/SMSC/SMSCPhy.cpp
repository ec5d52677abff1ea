/*
 * Decodes the management frames a guest clocks in and applies them to the PHY registers. SetMII
 * picks out rising clock edges and passes each data bit to clockIn, whose state and counter track
 * the place in the frame. A write gathers its bits in accumulator and ends in WriteRegister; a
 * read copies the register to readShift and puts out one bit per edge through output, which
 * GetMIIStatus returns.
 */
#include "Components/networking/SMSC/SMSCPhy.h"

#include "Components/networking/SMSC/SMSCRegisters.h"

namespace SMSC_NS {

namespace {

struct PhyResetValue
{
    unsigned number;
    uint16_t value;
};

// Registers not listed reset to 0.
constexpr PhyResetValue PhyResetTable[] = {
    {0, 0x3000},  {1, 0x782D},  {2, 0x0016},  {3, 0xF840},  {4, 0x01E1},
    {16, 0x0022}, {17, 0xFF00}, {18, 0x0080}, {19, 0xFFC0}, {20, 0x00A0},
};

constexpr uint32_t PreambleLength = 32;
constexpr uint16_t ControlResetBit = 0x8000;

// The serial states of one management frame.
enum PhyState : uint32_t
{
    Preamble,
    StartZero,
    StartOne,
    ReadOperation,
    WriteOperation,
    PhyAddress,
    RegisterAddress,
    FirstTurnaround,
    SecondTurnaround,
    DataBits,
};

}  // namespace

PHY::PHY(SMSCcore& core) : core(core)
{
    loadResetValues();
}

void PHY::loadResetValues()
{
    for (uint16_t& value : registers)
        value = 0;
    for (const PhyResetValue& entry : PhyResetTable)
        registers[entry.number] = entry.value;
}

void PHY::awaitPreamble()
{
    state = Preamble;
    counter = PreambleLength;
}

void PHY::SoftwareReset()
{
    // The core is not told that the loopback bit may have changed; SMSCcore::SoftwareReset calls
    // updateLoopback afterwards.
    loadResetValues();
    output = 0;
    lastWritten = 0;
    awaitPreamble();
}

void PHY::WriteRegister(unsigned number, uint16_t value)
{
    if (number != 0) {
        registers[number] = value;
        return;
    }
    const uint16_t previous = registers[0];
    // The reset bit is never stored: 0xC000 becomes 0x4000. The store comes before updateLoopback,
    // which reads this register back.
    registers[0] = value & ~ControlResetBit;
    if ((previous ^ registers[0]) & LoopbackBit)
        core.updateLoopback();
}

void PHY::SetMII(uint8_t value)
{
    // 0x05 after 0x00 is an edge carrying a 1; 0x04 after 0x05 is none, as the clock stayed high.
    const bool risingClock = ((value ^ lastWritten) & Clock) && (value & Clock);
    lastWritten = value;
    if (risingClock)
        clockIn(value & DataFromGuest);
}

void PHY::clockIn(uint32_t bit)
{
    switch (state) {
    case Preamble:
        // One zero restarts the count of 32. Extra ones do no harm, since StartZero waits for a
        // zero.
        if (!bit)
            counter = PreambleLength;
        else if (--counter == 0)
            state = StartZero;
        break;
    case StartZero:
        if (!bit)
            state = StartOne;
        break;
    case StartOne:
        if (bit)
            state = ReadOperation;
        break;
    case ReadOperation:
        readFlag = uint8_t(bit);
        state = WriteOperation;
        break;
    case WriteOperation:
        writeFlag = uint8_t(bit);
        accumulator = 0;
        counter = 5;
        state = PhyAddress;
        break;
    case PhyAddress:
        accumulator = uint16_t(accumulator << 1 | bit);
        if (--counter != 0)
            break;
        if (accumulator != 0) {
            // The 23 bits left of a frame for another PHY are too few to pass for a preamble.
            awaitPreamble();
        } else {
            address = 0;
            counter = 5;
            state = RegisterAddress;
        }
        break;
    case RegisterAddress:
        address = uint8_t((address << 1 | bit) & 0x1F);
        if (--counter == 0)
            state = FirstTurnaround;
        break;
    case FirstTurnaround:
        if (readFlag)
            output = 0;
        state = SecondTurnaround;
        break;
    case SecondTurnaround:
        counter = 16;
        state = DataBits;
        if (readFlag) {
            readShift = registers[address];
            output = readShift & 0x8000 ? DataToGuest : 0;
        }
        break;
    case DataBits: {
        const uint32_t before = counter--;
        // Bit 15 went out at the second turnaround, so the first data edge (before = 16) presents
        // bit 14, and the last (before = 1) presents 0.
        if (readFlag)
            output = before >= 2 && (readShift >> (before - 2) & 1) ? DataToGuest : 0;
        else
            accumulator = uint16_t(accumulator << 1 | bit);
        if (counter == 0) {
            if (!readFlag && writeFlag)
                WriteRegister(address, accumulator);
            awaitPreamble();
        }
        break;
    }
    default:
        awaitPreamble();
        break;
    }
}

}  // namespace SMSC_NS
