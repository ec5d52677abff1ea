#pragma once

// Component__MORAQ_MCI: the memory-mapped multimedia card interface. Software sends SD/MMC
// commands to the card on "mmc_m" through a 4 KiB register block behind a bus slave (the
// block repeats through whatever window the board maps it into) and moves data one 32-bit
// FIFO word per register access, read from and written into the card's block in place.
// Every command completes inside the register write that issues it; the card paces the
// blocks. Two interrupt outputs follow MCIStatus under their masks.

#include <cstdint>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Storage/MMCProtocol.h"
#include "Platform/Generated/Protocols/MMC_Protocol_63.h"
#include "Platform/Generated/Protocols/PVBus_63.h"
#include "Platform/Generated/Protocols/PVDevice_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/RegisterWindow.h"

namespace IoT_Halvane_2400_NMS {

// Register offsets of the block.
enum MCIOffset : uint32_t
{
    MCIPower = 0x000,
    MCIClock = 0x004,
    MCIArgument = 0x008,
    MCICommand = 0x00C,
    MCIRespCmd = 0x010,
    MCIResponse0 = 0x014,
    MCIResponse1 = 0x018,
    MCIResponse2 = 0x01C,
    MCIResponse3 = 0x020,
    MCIDataTimer = 0x024,
    MCIDataLength = 0x028,
    MCIDataCtrl = 0x02C,
    MCIDataCnt = 0x030,
    MCIStatus = 0x034,
    MCIClear = 0x038,
    MCIMask0 = 0x03C,
    MCIMask1 = 0x040,
    MCISelect = 0x044,
    MCIFifoCnt = 0x048,
    MCIFIFO = 0x080,
};

// MCIStatus bits.
constexpr uint32_t MCI_CMDTO = 1u << 2;
constexpr uint32_t MCI_CMDRE = 1u << 6;
constexpr uint32_t MCI_CMDSENT = 1u << 7;
constexpr uint32_t MCI_DE = 1u << 8;
constexpr uint32_t MCI_DBE = 1u << 10;
constexpr uint32_t MCI_T = 1u << 12;
constexpr uint32_t MCI_R = 1u << 13;
constexpr uint32_t MCI_TXHE = 1u << 14;
constexpr uint32_t MCI_RXHF = 1u << 15;
constexpr uint32_t MCI_TXF = 1u << 16;
constexpr uint32_t MCI_RXF = 1u << 17;
constexpr uint32_t MCI_TXE = 1u << 18;
constexpr uint32_t MCI_RXE = 1u << 19;
constexpr uint32_t MCI_TXDA = 1u << 20;
constexpr uint32_t MCI_RDA = 1u << 21;

class Component__MORAQ_MCI : public GeneratedComponent<Component__MORAQ_MCI, Component__MORAQ_MCI_VESK>
{
public:
    static constexpr unsigned InterruptCount = 2;

    Component__MORAQ_MCI(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static Table<RegisterRow> registerRows();
    static const GeneratedDescription& describe();

    void init() override;
    void reset(int level) override;

    // The behaviours of "mmc_m" the card calls.
    bool Rx(const uint8_t* data, uint32_t length);
    bool Tx(uint8_t* buffer, uint32_t length);

    // The register view: the register's own access, side effects included.
    int debug_read(unsigned id, uint64_t* value, bool sideEffects) override;
    int debug_write(unsigned id, const uint64_t* value, bool sideEffects) override;

    // The name of the register at `offset`, or "Unknown".
    static const char* register_name(uint32_t offset);
    // The status for diagnostics, in one static buffer.
    const char* intstat();
    // Drives output `index` (0 or 1) when its level changes.
    void update_intr(unsigned index, uint32_t value);

    const RegisterBank& registers() const { return bank; }

    Signal_63 MCIINTR[InterruptCount];
    MMC_Protocol_63 mmc_m;
    PVBus_63 pvbus;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    void common_reset();
    void update_status();
    void sendCmd(uint32_t value);
    // Leaves the current block of either direction; a receive armed through MCIDataCtrl
    // stays armed unless `disarm`.
    void dropBlock(bool disarm);
    uint32_t read_word_from_mmc();
    void write_word_to_mmc(uint32_t value);
    void countWord();
    int32_t remainingWords() const { return int32_t(block_words - word_index); }
    uint32_t reg(uint32_t offset) const { return uint32_t(bank.value(offset)); }
    void setReg(uint32_t offset, uint32_t value) { bank.setValue(offset, value); }

    void onPowerWrite(RegisterAccess& access);
    void onCommandWrite(RegisterAccess& access);
    void onDataCtrlWrite(RegisterAccess& access);
    void onClearWrite(RegisterAccess& access);
    void onMaskWrite(RegisterAccess& access);
    void onFifoCountRead(RegisterAccess& access);
    void onFifoRead(RegisterAccess& access);
    void onFifoWrite(RegisterAccess& access);

    uint32_t moraq_fifo_depth = 16;
    RegisterBank bank;
    PVDevice_63 device;

    bool cmd_sent = false;
    bool cmd_timeout = false;
    bool cmd_resp_end = false;
    bool data_end = false;
    bool data_block_end = false;
    bool rx_active = false;
    bool tx_active = false;
    const uint8_t* rx_block = nullptr;
    uint8_t* tx_block = nullptr;
    uint32_t block_bytes = 0;
    uint32_t block_words = 0;
    uint32_t word_index = 0;
    int32_t fifo_full_level = 16;
    int32_t fifo_half_level = 8;
    fab::Signal::State intr_level[InterruptCount] = {fab::Signal::Clear, fab::Signal::Clear};
};
HALVANE_GENERATED_FACTORY(MORAQ_MCI)

using ParameterFilter_busslave_of_PVBusSlave_to_MORAQ_MCI = WindowSlaveFilter;

}  // namespace IoT_Halvane_2400_NMS
