/*
 * Implements the register file of the controller, four banks of sixteen bytes, and what each byte
 * does when read or written. Accesses of several bytes are split into single ones, lowest first,
 * and RegisterTable selects the behaviour that readReg and writeReg run for each. Bytes with side
 * effects reach the packet memory, the PHY or the host interface, or queue an action with the
 * owner. The interrupt line is not driven by register writes: communicate works it out from the
 * status and mask bytes and passes on changes of level.
 */
#include "Components/networking/SMSC/SMSCRegisters.h"

#include "Components/networking/SMSC/SMSC.h"

namespace SMSC_NS {

namespace {

// What a read of one register byte gives.
enum class ByteRead : uint8_t
{
    Stored,
    TotalMemory,   // MIR low: memory size in 2 KiB units
    FreeMemory,    // MIR high: free memory in 2 KiB units
    BankNumber,    // bank select low byte
    BankHigh,      // 0x33
    MmuCommand,    // stored, bit 0 the packet memory's busy state
    PointerHigh,   // stored, bit 11 reads 0
    TxFifo,        // head of the transmit-completion FIFO, or 0x80
    RxFifo,        // head of the receive FIFO, or 0x80
    Data,          // one packet byte
    Interrupt,     // status after a refresh from the packet memory
    Management,    // the PHY's management status
    RevisionLow,
    RevisionHigh,
};

// What a write of one register byte does.
enum class ByteWrite : uint8_t
{
    Stored,
    Ignored,
    TcrLow,
    TcrHigh,
    RcrLow,
    RcrHigh,
    BankSelect,
    ControlLow,
    MmuCommand,
    Data,
    Interrupt,
    Multicast,
    Management,
};

// One row of the table: readReg switches on the first field, writeReg on the second, and hardReset
// uses the other two.
struct RegisterByte
{
    ByteRead read;
    ByteWrite write;
    uint8_t reset;
    bool keptAtReset;  // a hard reset leaves the byte as it is
};

constexpr RegisterByte stored(uint8_t reset = 0)
{
    return {ByteRead::Stored, ByteWrite::Stored, reset, false};
}
// For the low byte of a pair: a guest write is dropped, and a read gives what the register array
// holds.
constexpr RegisterByte storedHighOnly()
{
    return {ByteRead::Stored, ByteWrite::Ignored, 0, false};
}
constexpr RegisterByte kept()
{
    return {ByteRead::Stored, ByteWrite::Stored, 0, true};
}
// The bank select appears at the end of every bank, but one stored byte serves all four: reads and
// writes go to regs[reg::BANK] whichever position is used.
constexpr RegisterByte bankLow(bool keptAtReset)
{
    return {ByteRead::BankNumber, ByteWrite::BankSelect, 0x00, keptAtReset};
}
constexpr RegisterByte bankHigh(bool keptAtReset)
{
    return {ByteRead::BankHigh, ByteWrite::Ignored, 0x33, keptAtReset};
}
constexpr RegisterByte multicast()
{
    return {ByteRead::Stored, ByteWrite::Multicast, 0, false};
}

// The register file, one row per position.
constexpr RegisterByte RegisterTable[SMSCcore::Positions] = {
    // Bank 0
    {ByteRead::Stored, ByteWrite::TcrLow, 0, false},  // 0 TCR
    {ByteRead::Stored, ByteWrite::TcrHigh, 0, false},
    storedHighOnly(),  // 2 EPH status: the low byte ignores writes
    stored(),
    {ByteRead::Stored, ByteWrite::RcrLow, 0, false},  // 4 RCR
    {ByteRead::Stored, ByteWrite::RcrHigh, 0, false},
    storedHighOnly(),  // 6 COUNTER
    stored(),
    {ByteRead::TotalMemory, ByteWrite::Ignored, 0, false},  // 8 MIR
    {ByteRead::FreeMemory, ByteWrite::Stored, 0, false},
    stored(),  // 10 RPCR
    stored(),
    kept(),  // 12, 13: no register
    kept(),
    bankLow(false),  // 14 BANK
    bankHigh(false),
    // Bank 1
    stored(0xB1),  // 16 CONFIG
    stored(0xA0),
    stored(0x00),  // 18 BASE
    stored(0x18),
    stored(),  // 20 IA0-IA5
    stored(),
    stored(),
    stored(),
    stored(),
    stored(),
    stored(),  // 26 GENERAL
    stored(),
    {ByteRead::Stored, ByteWrite::ControlLow, 0x10, false},  // 28 CONTROL
    stored(0x12),
    bankLow(true),
    bankHigh(true),
    // Bank 2
    {ByteRead::MmuCommand, ByteWrite::MmuCommand, 0, false},  // 32 MMU COMMAND
    stored(),
    stored(),                                                // 34 PNR
    {ByteRead::Stored, ByteWrite::Ignored, 0x80, false},     // 35 ARR
    {ByteRead::TxFifo, ByteWrite::Ignored, 0, false},        // 36 FIFO
    {ByteRead::RxFifo, ByteWrite::Ignored, 0, false},        // 37
    stored(),                                                // 38 POINTER
    {ByteRead::PointerHigh, ByteWrite::Stored, 0, false},    // 39
    {ByteRead::Data, ByteWrite::Data, 0, true},              // 40-43 DATA
    {ByteRead::Data, ByteWrite::Data, 0, true},
    {ByteRead::Data, ByteWrite::Data, 0, true},
    {ByteRead::Data, ByteWrite::Data, 0, true},
    {ByteRead::Interrupt, ByteWrite::Interrupt, 0x04, false},  // 44 INTERRUPT
    stored(),                                                  // 45 INTERRUPT MASK
    bankLow(true),
    bankHigh(true),
    // Bank 3
    multicast(),  // 48 MT0-MT7
    multicast(),
    multicast(),
    multicast(),
    multicast(),
    multicast(),
    multicast(),
    multicast(),
    {ByteRead::Management, ByteWrite::Management, 0x30, false},  // 56 MGMT
    stored(0x33),
    {ByteRead::RevisionLow, ByteWrite::Ignored, 0x91, false},  // 58 REVISION
    {ByteRead::RevisionHigh, ByteWrite::Ignored, 0x33, false},
    stored(0x1F),  // 60 ERCV
    stored(0x00),
    bankLow(true),
    bankHigh(true),
};

// Bits that are stored but not modelled: the first write of each as 1 in the process
// is noted once.
struct UnmodelledBit
{
    unsigned position;
    uint8_t mask;
    const char* name;
};

constexpr UnmodelledBit UnmodelledBits[] = {
    {0, 0x80, "TCR_LO_PAD_EN"},       {0, 0x04, "TCR_LO_FORCOL"},
    {0, 0x02, "TCR_LO_LOOP"},         {1, 0x80, "TCR_HI_SWFDUP"},
    {1, 0x10, "TCR_HI_STP_SQET"},     {1, 0x04, "TCR_HI_MON_CSN"},
    {1, 0x01, "TCR_HI_NOCRC"},        {4, 0x01, "RCR_LO_RX_ABORT"},
    {5, 0x40, "RCR_HI_FILT_CAR"},     {5, 0x20, "RCR_HI_ABORT_ENB"},
    {5, 0x02, "RCR_HI_STRIP_CRC"},    {17, 0x80, "CR_HI_EPH_POWER_EN"},
    {17, 0x10, "CR_HI_NO_WAIT"},      {17, 0x04, "CR_HI_GPCNTRL"},
    {17, 0x02, "CR_HI_EXT_PHY"},      {28, 0x80, "CTR_LO_LE_ENABLE"},
    {28, 0x40, "CTR_LO_CR_ENABLE"},   {28, 0x20, "CTR_LO_TE_ENABLE"},
    {29, 0x40, "CTR_HI_RCV_BAD"},     {39, 0x10, "PTR_HI_ETEN"},
    {57, 0x40, "MGMT_HI_MSK_CRS100"},
};
constexpr std::size_t UnmodelledBitCount = sizeof UnmodelledBits / sizeof UnmodelledBits[0];

// Per position, the unmodelled bits not yet noted; shared by all controllers.
struct UnnotedBits
{
    UnnotedBits()
    {
        // Entries for one position are merged: the three for position 0 (0x80, 0x04, 0x02) give
        // the mask 0x86.
        for (const UnmodelledBit& bit : UnmodelledBits)
            masks[bit.position] |= bit.mask;
    }
    uint8_t masks[SMSCcore::Positions] = {};
};

uint8_t& unnotedBitsAt(unsigned position)
{
    // Built at the first call and then kept for the life of the process. The reference lets the
    // caller clear bits for good.
    static UnnotedBits unnoted;
    return unnoted.masks[position];
}

constexpr uint8_t RcrPromiscuous = 0x02;    // RCR bit 1
constexpr uint8_t RcrAllMulticasts = 0x04;  // RCR bit 2
constexpr uint8_t RcrSoftReset = 0x80;      // RCR bit 15, in the high byte
constexpr uint8_t RcrReceiveEnable = 0x01;  // RCR bit 8, in the high byte
constexpr uint8_t TcrLoopbackHigh = 0x20;   // TCR bit 13, in the high byte
constexpr uint8_t TcrFullDuplexHigh = 0x08; // TCR bit 11, in the high byte
constexpr uint8_t ControlStore = 0x01;
constexpr uint8_t ControlReload = 0x02;
// Bits 1, 2, 4, 6 and 7 are cleared by writing a 1; for bits 0, 3 and 5 such a write changes
// nothing.
constexpr uint8_t InterruptWriteClears = 0xD6;
constexpr unsigned SelectOffset = 12;  // a 32-bit write here writes only the bank select

}  // namespace

SMSCcore::SMSCcore(SMSC& owner, uint32_t cacheSize) : owner(owner), mmu(owner, *this, cacheSize), phyDevice(*this) {}

SMSCcore::~SMSCcore() = default;

// ---------------------------------------------------------------------------------------
// Byte behaviour

uint8_t SMSCcore::readReg(unsigned position)
{
    position %= Positions;
    switch (RegisterTable[position].read) {
    case ByteRead::Stored:
        return regs[position];
    case ByteRead::TotalMemory:
        return mmu.GetTotalMemory();
    case ByteRead::FreeMemory:
        return mmu.GetFreeMemory();
    case ByteRead::BankNumber:
        return regs[reg::BANK];
    case ByteRead::BankHigh:
        return 0x33;
    case ByteRead::MmuCommand:
        // Bit 0 comes from the packet memory's pending delay, not from the command last written.
        return uint8_t((regs[position] & ~1u) | (mmu.busy() ? 1 : 0));
    case ByteRead::PointerHigh:
        return regs[position] & 0xF7;
    case ByteRead::TxFifo:
        return mmu.GetTxFIFOStatus();
    case ByteRead::RxFifo:
        return mmu.GetRxFIFOStatus();
    case ByteRead::Data:
        return mmu.DataRead();
    case ByteRead::Interrupt:
        // The refresh must come first, as the stored status byte can lag behind the packet
        // memory's queues.
        mmu.UpdateInterruptStatus();
        return regs[position];
    case ByteRead::Management:
        return phyDevice.GetMIIStatus();
    case ByteRead::RevisionLow:
        return uint8_t(reg::Revision);
    case ByteRead::RevisionHigh:
        return uint8_t(reg::Revision >> 8);
    }
    return 0;
}

void SMSCcore::writeReg(unsigned position, uint8_t value)
{
    // writeAt can pass a position beyond the last: a 32-bit write at 62 covers 62 and 63, then
    // wraps to 0 and 1.
    position %= Positions;
    switch (RegisterTable[position].write) {
    case ByteWrite::Ignored:
        return;
    case ByteWrite::Stored:
        regs[position] = value;
        break;
    case ByteWrite::TcrLow:
        writeTcrLow(value);
        break;
    case ByteWrite::TcrHigh:
        writeTcrHigh(value);
        break;
    case ByteWrite::RcrLow:
        writeRcrLow(value);
        break;
    case ByteWrite::RcrHigh:
        writeRcrHigh(value);
        break;
    case ByteWrite::BankSelect:
        regs[reg::BANK] = value;
        return;
    case ByteWrite::ControlLow:
        writeControlLow(value);
        break;
    case ByteWrite::MmuCommand:
        // The queued action is given no value, so the command byte has to be in place before it.
        regs[position] = value;
        owner.QueueUpdateAction(ACTION_MMU_COMMAND);
        return;
    case ByteWrite::Data:
        mmu.DataWrite(value);
        return;
    case ByteWrite::Interrupt:
        acknowledgeInterrupts(value);
        return;
    case ByteWrite::Multicast:
        // GetMulticastTable copies from regs, so the new byte is stored before the update is
        // queued.
        regs[position] = value;
        owner.QueueUpdateAction(ACTION_MULTICAST_UPDATE);
        return;
    case ByteWrite::Management:
        // The byte goes to the PHY and is not kept in regs; reads of this position ask the PHY
        // too.
        phyDevice.SetMII(value);
        return;
    }
    // Reached only by the cases that end in break. An entry added to UnmodelledBits for a position
    // whose case returns would never be reported.
    noteUnmodelledBits(position, value);
}

void SMSCcore::noteUnmodelledBits(unsigned position, uint8_t value)
{
    // A reference into the shared masks, so a noted bit stays noted for every controller. A first
    // write of 0x82 to position 0 reports two names and leaves 0x04 of the mask 0x86; the same
    // write again is silent.
    uint8_t& unnoted = unnotedBitsAt(position);
    if (!(value & unnoted))
        return;
    for (std::size_t index = 0; index < UnmodelledBitCount; ++index) {
        const UnmodelledBit& bit = UnmodelledBits[index];
        if (bit.position == position && (value & unnoted & bit.mask)) {
            unnoted &= uint8_t(~bit.mask);
            owner.message("LAN91C111 simulation does not support %s", bit.name);
        }
    }
}

void SMSCcore::writeTcrLow(uint8_t value)
{
    // Acts on a change from 0 to 1, not on rewriting a set bit. The call comes before the store,
    // so code it reaches still finds the old TCR byte.
    if (!(regs[reg::TCR] & reg::TxEnable) && (value & reg::TxEnable))
        mmu.TxEnable();
    regs[reg::TCR] = value;
}

void SMSCcore::writeTcrHigh(uint8_t value)
{
    // Keeps the host interface from being told of settings that stay as they are: 0x20 followed by
    // 0x28 gives 0x08, so only the duplex setting is passed on.
    const uint8_t changed = regs[reg::TCR + 1] ^ value;
    // Stored before updateLoopback, which reads the TCR back from regs.
    regs[reg::TCR + 1] = value;
    if (changed & TcrLoopbackHigh)
        updateLoopback();
    if (changed & TcrFullDuplexHigh)
        owner.hostInterface().SetFullDuplex(value & TcrFullDuplexHigh);
}

void SMSCcore::writeRcrLow(uint8_t value)
{
    const uint8_t changed = regs[reg::RCR] ^ value;
    // SetPromiscuous takes the opposite sense, true for filtering, hence the negation: setting the
    // bit passes false.
    if (changed & RcrPromiscuous)
        owner.hostInterface().SetPromiscuous(!(value & RcrPromiscuous));
    if (changed & RcrAllMulticasts)
        owner.hostInterface().SetAllMulticasts(value & RcrAllMulticasts);
    regs[reg::RCR] = value;
}

void SMSCcore::writeRcrHigh(uint8_t value)
{
    const uint8_t previous = regs[reg::RCR + 1];
    // Holding the bit at 1 queues no second reset; the guest has to write 0 and then 1 again.
    if (!(previous & RcrSoftReset) && (value & RcrSoftReset))
        owner.QueueUpdateAction(ACTION_SOFTWARE_RESET);
    if ((previous ^ value) & RcrReceiveEnable)
        owner.hostInterface().SetReceiverEnabled(value & RcrReceiveEnable);
    regs[reg::RCR + 1] = value;
}

void SMSCcore::writeControlLow(uint8_t value)
{
    // The store and reload bits are masked out, so they read back as 0 straight after the write.
    regs[reg::CONTROL] = value & 0xFC;
    const uint8_t operation = value & (ControlStore | ControlReload);
    // Exactly one of the two bits must be set; with both or neither, no EEPROM operation takes
    // place.
    if (operation == ControlStore || operation == ControlReload) {
        owner.message("EEPROM op x%X", value);
        owner.eeprom().configurationEEPROMpresent();
    }
}

void SMSCcore::acknowledgeInterrupts(uint8_t value)
{
    // The packet memory is told only when the guest writes a 1 to a transmit interrupt that is
    // really pending, and before the status bit is cleared below.
    if ((value & reg::TxInterrupt) && (regs[reg::INTERRUPT] & reg::TxInterrupt))
        mmu.AcknowledgeTxInt();
    // Writing 0xFF to a status of 0x2F leaves 0x29, the bits outside the clearing mask.
    regs[reg::INTERRUPT] &= uint8_t(~(value & InterruptWriteClears));
}

// ---------------------------------------------------------------------------------------
// Accesses

uint32_t SMSCcore::readAt(unsigned position, unsigned size, bool debug)
{
    uint32_t value = 0;
    for (unsigned byte = 0; byte < size; ++byte) {
        const unsigned at = (position + byte) % Positions;
        // A debug read of DATA repeats the byte last read there and so does not call DataRead.
        // Other positions behave as in a guest read, including the interrupt refresh.
        const bool data = at >= reg::DATA && at < reg::DATA + 4;
        // The lowest position gives the lowest byte: the reset values 0xB1 and 0xA0 at 16 and 17
        // read as 0xA0B1.
        value |= uint32_t(debug && data ? mmu.lastDataByte() : readReg(at)) << (8 * byte);
    }
    return value;
}

bool SMSCcore::writeAt(unsigned position, uint32_t value, unsigned size)
{
    // Holds in every bank. The value 0x00020000 selects bank 2; its lower half and top byte are
    // dropped, so in bank 3 the register at offset 12 keeps its contents.
    if (size == 4 && position % BankSize == SelectOffset) {
        writeReg(reg::BANK, uint8_t(value >> 16));
        return true;
    }
    if (size == 2 && position == reg::REVISION)
        return true;
    // Each byte has its own effect, in rising order: a 16-bit write of 0x0102 at 44 acknowledges
    // with 0x02, then sets the interrupt mask to 0x01.
    for (unsigned byte = 0; byte < size; ++byte)
        writeReg(position + byte, uint8_t(value >> (8 * byte)));
    return true;
}

bool SMSCcore::read(unsigned offset, uint32_t& out, unsigned size)
{
    // Tested before the range and size checks. The access succeeds and leaves out as the caller
    // set it.
    if (offset == QuietOffset)
        return true;
    if (offset >= BankSize || !validSize(size))
        return false;
    out = readAt(positionOf(bank(), offset), size, false);
    return true;
}

bool SMSCcore::write(unsigned offset, uint32_t value, unsigned size)
{
    return write(bank(), offset, value, size);
}

// Takes the bank from the caller, so a register in another bank can be written without touching
// the bank select.
bool SMSCcore::write(unsigned bankNumber, unsigned offset, uint32_t value, unsigned size)
{
    if (offset >= BankSize || !validSize(size))
        return false;
    return writeAt(positionOf(bankNumber, offset), value, size);
}

// Positions count through all banks from 0, so the result does not depend on the bank the guest
// has selected.
bool SMSCcore::debug_read(unsigned position, uint32_t& out, unsigned size)
{
    if (position >= Positions || !validSize(size))
        return false;
    out = readAt(position, size, true);
    return true;
}

bool SMSCcore::debug_write(unsigned position, uint32_t value, unsigned size)
{
    if (position >= Positions || !validSize(size))
        return false;
    // Unlike debug_read, this makes no exception for DATA: a debug write has the same side effects
    // as a guest's.
    return writeAt(position, value, size);
}

// ---------------------------------------------------------------------------------------
// Resets and interrupts

void SMSCcore::hardReset()
{
    // Writes the array directly and not through writeReg, so the host interface, the PHY and the
    // packet memory hear nothing of it.
    for (unsigned position = 0; position < Positions; ++position)
        if (!RegisterTable[position].keptAtReset)
            regs[position] = RegisterTable[position].reset;
}

void SMSCcore::resetConfiguration()
{
    // The remembered level and the line are brought low together; otherwise communicate would
    // compare with a level that is not on the line and miss a change.
    irqLevel = false;
    owner.driveInterrupt(false);
    regs[reg::BANK] = 0;
    rawWriteU16(reg::BASE, 0x1800);
}

void SMSCcore::SoftwareReset()
{
    phyDevice.SoftwareReset();
    mmu.SoftwareReset();
    // The PHY's loopback bit may just have gone: the host interface follows the registers.
    updateLoopback();
}

void SMSCcore::communicate()
{
    mmu.UpdateInterruptStatus();
    // One enabled pending bit is enough: status 0x06 with mask 0x02 raises the line, with mask
    // 0x01 it stays low.
    const bool level = (regs[reg::INTERRUPT] & regs[reg::INTERRUPT_MASK]) != 0;
    if (level == irqLevel)
        return;
    irqLevel = level;
    owner.driveInterrupt(level);
}

void SMSCcore::GetMulticastTable(unsigned char (&table)[8]) const
{
    for (unsigned index = 0; index < 8; ++index)
        table[index] = regs[reg::MT + index];
}

void SMSCcore::updateLoopback()
{
    // Either source is enough, so clearing the TCR bit leaves loopback on while the PHY's bit is
    // set. Callers store their register first, as both are read back here.
    owner.hostInterface().SetLoopback((rawReadU16(reg::TCR) & reg::EphLoopback) || phyDevice.inLoopback());
}

}  // namespace SMSC_NS
