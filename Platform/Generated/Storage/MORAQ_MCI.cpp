#include "Platform/Generated/Storage/MORAQ_MCI.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Framework/Scheduling/PortBinding.h"

namespace IoT_Halvane_2400_NMS {

namespace {

constexpr std::size_t Busslave = 0;
constexpr PeripheralIdentity MCIIdentity = platformBlock(0x181);
constexpr uint32_t DeadFifo = 0xDEADDEAD;
constexpr uint32_t DataCtrlEnable = 1u << 0;
constexpr uint32_t DataCtrlReceive = 1u << 1;
constexpr uint32_t CommandEnable = 1u << 10;
constexpr uint32_t MaskBits = 0x3FFFFF;
constexpr std::size_t RegisterCount = 28;

// The status labels of the diagnostic text, in its order.
struct StatusLabel
{
    uint32_t bit;
    const char* label;
};
constexpr StatusLabel StatusLabels[] = {
    {MCI_R, "R"},       {MCI_T, "T"},         {MCI_TXE, "TXE"},     {MCI_TXF, "TXF"}, {MCI_TXHE, "TXHE"},
    {MCI_RXHF, "RXHF"}, {MCI_RXF, "RXF"},     {MCI_RXE, "RXE"},     {MCI_RDA, "RDA"}, {MCI_CMDTO, "CMDTO"},
    {MCI_CMDRE, "CMDRE"}, {MCI_CMDSENT, "CMDSENT"}, {MCI_DE, "DE"}, {MCI_DBE, "DBE"},
};

// Commands after which no block of the card's previous transfer is valid any more.
bool leavesTheBlock(uint32_t index)
{
    switch (index) {
    case MMC_GO_IDLE_STATE:
    case MMC_READ_SINGLE_BLOCK:
    case MMC_READ_MULTIPLE_BLOCK:
    case MMC_WRITE_BLOCK:
    case MMC_WRITE_MULTIPLE_BLOCK:
        return true;
    default:
        return false;
    }
}

}  // namespace

Table<RegisterRow> Component__MORAQ_MCI::registerRows()
{
    using Self = Component__MORAQ_MCI;
    // Every register takes its word: narrow reads are bytes of the register's read, side
    // effects included.
    static const RegisterRow rows[] = {
        readWrite(MCIPower, "MCIPower", 0, 0xFF)
            .writeHook(hook<&Self::onPowerWrite>())
            .shownAs(8)
            .describe("Power control register"),
        readWrite(MCIClock, "MCIClock", 0, 0xFFF).shownAs(16).describe("Clock control register"),
        readWrite(MCIArgument, "MCIArgument", 0).describe("Argument register"),
        readWrite(MCICommand, "MCICommand", 0, 0x7FF)
            .writeHook(hook<&Self::onCommandWrite>())
            .shownAs(16)
            .describe("Command register"),
        readOnly(MCIRespCmd, "MCIRespCmd", 0).shownAs(8).describe("Response command register"),
        readOnly(MCIResponse0, "MCIResponse0", 0).describe("Response register"),
        readOnly(MCIResponse1, "MCIResponse1", 0).describe("Response register"),
        readOnly(MCIResponse2, "MCIResponse2", 0).describe("Response register"),
        readOnly(MCIResponse3, "MCIResponse3", 0).describe("Response register"),
        readWrite(MCIDataTimer, "MCIDataTimer", 0).describe("Data timer"),
        readWrite(MCIDataLength, "MCIDataLength", 0, 0xFFFF).shownAs(16).describe("Data length register"),
        readWrite(MCIDataCtrl, "MCIDataCtrl", 0, 0xFF)
            .writeHook(hook<&Self::onDataCtrlWrite>())
            .shownAs(8)
            .describe("Data control register"),
        readOnly(MCIDataCnt, "MCIDataCnt", 0).shownAs(16).describe("Data counter"),
        readOnly(MCIStatus, "MCIStatus", 0).describe("Status register"),
        writeOnly(MCIClear, "MCIClear").writeHook(hook<&Self::onClearWrite>()).shownAs(16).describe("Clear register"),
        readWrite(MCIMask0, "MCIMask0", 0, MaskBits)
            .writeHook(hook<&Self::onMaskWrite>())
            .describe("Interrupt 0 mask register"),
        readWrite(MCIMask1, "MCIMask1", 0, MaskBits)
            .writeHook(hook<&Self::onMaskWrite>())
            .describe("Interrupt 1 mask register"),
        readOnly(MCISelect, "MCISelect", 0).shownAs(8).describe("SD card select register"),
        readOnly(MCIFifoCnt, "MCIFifoCnt", 0)
            .readHook(hook<&Self::onFifoCountRead>())
            .shownAs(16)
            .describe("FIFO counter"),
        readWrite(MCIFIFO, "MCIFIFO", 0)
            .readHook(hook<&Self::onFifoRead>())
            .writeHook(hook<&Self::onFifoWrite>())
            .describe("Data FIFO register"),
        identificationRow(MCIIdentity, PID0, "MCIPeriphID0").shownAs(8).describe("Peripheral ID bits 7:0"),
        identificationRow(MCIIdentity, PID1, "MCIPeriphID1").shownAs(8).describe("Peripheral ID bits 8:15"),
        identificationRow(MCIIdentity, PID2, "MCIPeriphID2").shownAs(8).describe("Peripheral ID bits 23:16"),
        identificationRow(MCIIdentity, PID3, "MCIPeriphID3").shownAs(8).describe("Peripheral ID bits 31:24"),
        identificationRow(MCIIdentity, CID0, "MCITvikID0").shownAs(8).describe("Tenvik ID bits 7:0"),
        identificationRow(MCIIdentity, CID1, "MCITvikID1").shownAs(8).describe("Tenvik ID bits 8:15"),
        identificationRow(MCIIdentity, CID2, "MCITvikID2").shownAs(8).describe("Tenvik ID bits 23:16"),
        identificationRow(MCIIdentity, CID3, "MCITvikID3").shownAs(8).describe("Tenvik ID bits 31:24"),
    };
    static_assert(sizeof rows / sizeof rows[0] == RegisterCount, "one row per register");
    return rows;
}

const GeneratedDescription& Component__MORAQ_MCI::describe()
{
    using Self = Component__MORAQ_MCI;
    static const fab::FabrionComponent::property_value_pair_t overrides[] = {
        {"hwversion", "N/A", 0},
        {"modelquality", "rel", 0},
        {nullptr, nullptr, 0},
    };
    static const PropertyTable properties = makePropertyTable({"MORAQ_MCI", "SystemIP",
                                                               "VANTOR Tenvik Multimedia Card Interface (MORAQ)",
                                                               ReleaseVersionText, "", overrides});
    static const GeneratedParameter parameters[] = {
        parameter<&Self::moraq_fifo_depth>(
            intParameter(0x10000018, "moraq_fifo_depth", "MORAQ FIFO Depth", 16, 512, 16, "16")),
    };
    static const GeneratedChild children[] = {
        {"busslave", windowSlaveFactory, makeFilter<ParameterFilter_busslave_of_PVBusSlave_to_MORAQ_MCI>,
         fixWindowSize},
    };
    static const auto registers =
        debugRegistersOf<RegisterCount>(registerRows(), DebugWriteRefusal::NoEffect, DebugAccessShown::FromRule);
    static const GeneratedDescription description{properties.data(), parameters, children, registers};
    return description;
}

Component__MORAQ_MCI::Component__MORAQ_MCI(const char* name, fab::SimulationContext* context,
                                           const fab::Params& params)
    : GeneratedComponent(name, context, params), bank(registerRows(), this, RegisterBank::widthsUpTo(4))
{
    using Self = Component__MORAQ_MCI;
    bank.setWritesWholeAtWordOffsets(RegisterBank::onlyWidth(4));
    // A debug bus access has exactly the effects of a normal one.
    device.read.addBinding(fab::memberBinding(&bank, &RegisterBank::read));
    device.write.addBinding(fab::memberBinding(&bank, &RegisterBank::write));
    device.debugRead.addBinding(fab::memberBinding(&bank, &RegisterBank::read));
    device.debugWrite.addBinding(fab::memberBinding(&bank, &RegisterBank::write));
    mmc_m.Rx.addBinding(fab::memberBinding(this, &Self::Rx));
    mmc_m.Tx.addBinding(fab::memberBinding(this, &Self::Tx));
}

void Component__MORAQ_MCI::add_abstractports__()
{
    for (unsigned index = 0; index < InterruptCount; ++index)
        publishMasterPortIndex("MCIINTR", MCIINTR[index], index);
    publishMasterPort("mmc_m", mmc_m);
    publishSlavePort("pvbus", pvbus);
}

void Component__MORAQ_MCI::wire_connectionmap__()
{
    pvbus >> childPort(Busslave, "pvbus_s");
    childPort(Busslave, "device") >> device;
}

// ---------------------------------------------------------------------------------------
// Lifecycle

void Component__MORAQ_MCI::init()
{
    GeneratedComponentBase::init();
    setReg(MCIStatus, 0);
    setReg(MCIPower, 0);
    common_reset();
}

void Component__MORAQ_MCI::reset(int level)
{
    GeneratedComponentBase::reset(level);
    common_reset();
}

void Component__MORAQ_MCI::common_reset()
{
    bank.reset();
    cmd_sent = cmd_timeout = cmd_resp_end = data_end = data_block_end = false;
    rx_active = tx_active = false;
    rx_block = nullptr;
    tx_block = nullptr;
    block_bytes = block_words = word_index = 0;
    for (fab::Signal::State& level : intr_level)
        level = fab::Signal::Clear;
    fifo_full_level = int32_t(moraq_fifo_depth);
    fifo_half_level = int32_t(moraq_fifo_depth >> 1);
    update_status();
}

// ---------------------------------------------------------------------------------------
// Status and interrupts

void Component__MORAQ_MCI::update_status()
{
    uint32_t status = (cmd_timeout ? MCI_CMDTO : 0) | (cmd_resp_end ? MCI_CMDRE : 0) | (cmd_sent ? MCI_CMDSENT : 0) |
                      (data_end ? MCI_DE : 0) | (data_block_end ? MCI_DBE : 0);
    const uint32_t control = reg(MCIDataCtrl);
    if (control & DataCtrlEnable) {
        status |= (tx_active ? MCI_T : 0) | (rx_active ? MCI_R : 0);
        const int32_t remaining = remainingWords();
        const bool receive = (control & DataCtrlReceive) != 0;
        if (receive && rx_active)
            status |= (remaining >= fifo_full_level ? MCI_RXF : 0) | (remaining >= fifo_half_level ? MCI_RXHF : 0) |
                      (remaining > 0 ? MCI_RDA : 0) | (remaining == 0 ? MCI_RXE : 0);
        else if (!receive && tx_active)
            status |= (remaining >= fifo_full_level ? MCI_TXF : 0) | (remaining >= fifo_half_level ? MCI_TXHE : 0) |
                      (remaining > 0 ? MCI_TXDA : 0) | (remaining == 0 ? MCI_TXE : 0);
    }
    setReg(MCIStatus, status);
    update_intr(0, status & reg(MCIMask0));
    update_intr(1, status & reg(MCIMask1));
}

void Component__MORAQ_MCI::update_intr(unsigned index, uint32_t value)
{
    if (index >= InterruptCount)
        return;
    const fab::Signal::State level = value ? fab::Signal::Set : fab::Signal::Clear;
    if (level == intr_level[index])
        return;
    intr_level[index] = level;
    if (!MCIINTR[index].setValue.empty())
        MCIINTR[index].setValue(level);
}

const char* Component__MORAQ_MCI::intstat()
{
    static char text[256];
    const uint32_t status = reg(MCIStatus);
    const char* labels[sizeof StatusLabels / sizeof StatusLabels[0]];
    for (std::size_t index = 0; index < sizeof StatusLabels / sizeof StatusLabels[0]; ++index)
        labels[index] = status & StatusLabels[index].bit ? StatusLabels[index].label : "";
    std::snprintf(text, sizeof text,
                  "0x%08x m0=0x%08x m1=0x%08x:%7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s", status,
                  reg(MCIMask0), reg(MCIMask1), labels[0], labels[1], labels[2], labels[3], labels[4], labels[5],
                  labels[6], labels[7], labels[8], labels[9], labels[10], labels[11], labels[12], labels[13]);
    return text;
}

const char* Component__MORAQ_MCI::register_name(uint32_t offset)
{
    for (const RegisterRow& row : registerRows())
        if (row.offset == offset)
            return row.name;
    return "Unknown";
}

// ---------------------------------------------------------------------------------------
// Register behaviour

void Component__MORAQ_MCI::onPowerWrite(RegisterAccess& access)
{
    if ((access.value & 3) == 2)
        access.value |= 3;
}

void Component__MORAQ_MCI::onCommandWrite(RegisterAccess& access)
{
    setReg(MCICommand, uint32_t(access.value));
    sendCmd(uint32_t(access.written));
    access.store = false;
}

void Component__MORAQ_MCI::dropBlock(bool disarm)
{
    const bool armed = rx_active && !disarm;
    block_bytes = block_words = word_index = 0;
    rx_block = nullptr;
    tx_block = nullptr;
    tx_active = false;
    rx_active = armed;
}

void Component__MORAQ_MCI::sendCmd(uint32_t value)
{
    if ((value & CommandEnable) == 0)
        return;
    const uint32_t index = value & 0x3F;
    const uint32_t responseKind = (value >> 6) & 3;
    // The card is about to leave the blocks it lent: no FIFO access may touch them.
    if (index == MMC_STOP_TRANSMISSION)
        dropBlock(true);
    else if (leavesTheBlock(index))
        dropBlock(false);
    uint32_t response[4] = {};
    const mmc_resp_t result =
        mmc_m.cmd.empty() ? MMC_RESP_REJECTED : mmc_m.cmd(mmc_cmd_t(index), reg(MCIArgument), response);
    cmd_sent = cmd_timeout = cmd_resp_end = false;
    const auto respond = [&](unsigned words) {
        cmd_resp_end = true;
        for (unsigned word = 0; word < words; ++word)
            setReg(MCIResponse0 + 4 * word, response[word]);
        setReg(MCIRespCmd, index);
    };
    if (responseKind == 1) {
        if (result == MMC_RESP_NONE || result == MMC_RESP_REJECTED)
            cmd_timeout = true;
        else
            respond(1);
    } else if (responseKind == 3) {
        if (result == MMC_RESP_LONG)
            respond(4);
        else
            cmd_timeout = true;
    } else {
        cmd_sent = true;
    }
    update_status();
}

void Component__MORAQ_MCI::onDataCtrlWrite(RegisterAccess& access)
{
    const uint32_t control = uint32_t(access.value);
    setReg(MCIDataCtrl, control);
    const uint32_t length = reg(MCIDataLength);
    if (control & DataCtrlEnable) {
        setReg(MCIDataCnt, length);
        setReg(MCIFifoCnt, (length + 3) / 4);
        if (control & DataCtrlReceive) {
            rx_active = true;
            rx_block = nullptr;
            block_bytes = block_words = word_index = 0;
        }
    } else if (control & DataCtrlReceive) {
        rx_active = false;
        rx_block = nullptr;
        block_bytes = block_words = 0;
    }
    update_status();
}

void Component__MORAQ_MCI::onClearWrite(RegisterAccess& access)
{
    const uint64_t bits = access.written;
    if (bits & MCI_CMDTO)
        cmd_timeout = false;
    if (bits & MCI_CMDRE)
        cmd_resp_end = false;
    if (bits & MCI_CMDSENT)
        cmd_sent = false;
    if (bits & MCI_DE)
        data_end = false;
    if (bits & MCI_DBE)
        data_block_end = false;
    access.store = false;
    update_status();
}

void Component__MORAQ_MCI::onMaskWrite(RegisterAccess& access)
{
    setReg(access.offset, uint32_t(access.value));
    update_status();
}

void Component__MORAQ_MCI::onFifoCountRead(RegisterAccess& access)
{
    uint32_t count = reg(MCIFifoCnt);
    if (count != 0 && count == (reg(MCIDataLength) + 3) / 4) {
        --count;
        setReg(MCIFifoCnt, count);
    }
    access.value = count;
}

void Component__MORAQ_MCI::onFifoRead(RegisterAccess& access)
{
    access.value = read_word_from_mmc();
}

void Component__MORAQ_MCI::onFifoWrite(RegisterAccess& access)
{
    write_word_to_mmc(uint32_t(access.written));
    access.store = false;
}

// ---------------------------------------------------------------------------------------
// Data path

bool Component__MORAQ_MCI::Rx(const uint8_t* data, uint32_t length)
{
    if (!data || length == 0)
        return false;
    tx_active = false;
    tx_block = nullptr;
    rx_active = true;
    rx_block = data;
    block_bytes = length;
    block_words = (length + 3) / 4;
    word_index = 0;
    update_status();
    return true;
}

bool Component__MORAQ_MCI::Tx(uint8_t* buffer, uint32_t length)
{
    if (!buffer || length == 0)
        return false;
    rx_active = false;
    rx_block = nullptr;
    tx_active = true;
    tx_block = buffer;
    block_bytes = length;
    block_words = (length + 3) / 4;
    word_index = 0;
    update_status();
    return true;
}

void Component__MORAQ_MCI::countWord()
{
    const uint32_t count = (reg(MCIDataCnt) - 4) & 0xFFFF;
    setReg(MCIDataCnt, count);
    if (count == 0)
        data_end = true;
    if (const uint32_t words = reg(MCIFifoCnt))
        setReg(MCIFifoCnt, words - 1);
}

uint32_t Component__MORAQ_MCI::read_word_from_mmc()
{
    if (!rx_active || block_words == 0 || !rx_block)
        return DeadFifo;
    data_block_end = false;
    const uint32_t first = word_index * 4;
    const uint32_t bytes = std::min<uint32_t>(4, block_bytes - first);
    uint32_t word = 0;
    for (uint32_t byte = 0; byte < bytes; ++byte)
        word |= uint32_t(rx_block[first + byte]) << (8 * byte);
    ++word_index;
    countWord();
    if (word_index >= block_words) {
        rx_active = false;
        rx_block = nullptr;
        block_bytes = block_words = 0;
        data_block_end = true;
        if (!mmc_m.Rx_rdy.empty())
            mmc_m.Rx_rdy();
    }
    update_status();
    return word;
}

void Component__MORAQ_MCI::write_word_to_mmc(uint32_t value)
{
    if (!tx_active || block_words == 0 || !tx_block)
        return;
    data_block_end = false;
    const uint32_t first = word_index * 4;
    const uint32_t bytes = std::min<uint32_t>(4, block_bytes - first);
    for (uint32_t byte = 0; byte < bytes; ++byte)
        tx_block[first + byte] = uint8_t(value >> (8 * byte));
    ++word_index;
    countWord();
    if (word_index >= block_words) {
        tx_active = false;
        tx_block = nullptr;
        block_bytes = block_words = 0;
        data_block_end = true;
        if (!mmc_m.Tx_done.empty())
            mmc_m.Tx_done();
    }
    update_status();
}

// ---------------------------------------------------------------------------------------
// Register view

int Component__MORAQ_MCI::debug_read(unsigned id, uint64_t* value, bool)
{
    if (!value)
        return vadedi::VESK_STATUS_IllegalArgument;
    *value = bank.readRegister(id, 0, RegisterOrigin::Debugger);
    return vadedi::VESK_STATUS_OK;
}

int Component__MORAQ_MCI::debug_write(unsigned id, const uint64_t* value, bool)
{
    if (!value)
        return vadedi::VESK_STATUS_IllegalArgument;
    bank.writeRegister(id, uint32_t(*value), 0, RegisterOrigin::Debugger);
    return vadedi::VESK_STATUS_OK;
}

}  // namespace IoT_Halvane_2400_NMS
