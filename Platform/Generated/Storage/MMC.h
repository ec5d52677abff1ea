#pragma once

// Component__MMC: one SD memory card in a card slot, standard capacity ("SD") or high
// capacity ("SDHC"), over a host image file. It answers the card interface's commands on
// its "mmc" port, keeps the card's registers, serves blocks of the image in place through
// its BackingStore (reads hand the interface a pointer into a mapped window, writes land
// in the window) and reports on "card_present" whether an image is connected. Between
// blocks it goes on at once (p_fast_access) or waits BLOCKLEN * 8 ticks of its clock on
// its "timer" child.

#include <cstdint>
#include <memory>
#include <string>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/Storage/CardBackingStore.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Storage/MMCProtocol.h"
#include "Platform/Generated/Protocols/ClockSignal_63.h"
#include "Platform/Generated/Protocols/MMC_Protocol_63.h"
#include "Platform/Generated/Protocols/StateSignal_63.h"
#include "Platform/Generated/Protocols/TimerCallback_63.h"
#include "Platform/Generated/Protocols/TimerControl_63.h"

namespace IoT_Halvane_2400_NMS {

// Card status bits the card raises.
enum CardStatusBit : uint32_t
{
    OUT_OF_RANGE = 0x80000000,
    ADDRESS_ERROR = 0x40000000,
    BLOCK_LEN_ERROR = 0x20000000,
    WP_VIOLATION = 0x04000000,
    ILLEGAL_COMMAND = 0x00400000,
    CARD_ERROR = 0x00080000,
    WP_ERASE_SKIP = 0x00008000,
    READY_FOR_DATA = 0x00000100,
    APP_CMD = 0x00000020,
};

class Component__MMC : public GeneratedComponent<Component__MMC, Component__MMC_VESK>
{
public:
    enum CardType
    {
        SD,
        SDHC
    };
    enum TimerMode
    {
        TimerRead,
        TimerWrite,
        TimerNone
    };

    Component__MMC(const char* name, fab::SimulationContext* context, const fab::Params& params);
    ~Component__MMC() override;
    static const GeneratedDescription& describe();

    void init() override;
    void reset(int level) override;
    void terminate() override;

    // The behaviours of "mmc" the card implements.
    mmc_resp_t cmd(mmc_cmd_t command, unsigned argument, void* response);
    void Rx_rdy();
    void Tx_done();
    const char* cmd_name(mmc_cmd_t command) { return MMCcmdName(command); }

    bool is_write_protected() const;
    bool connected() const { return isConnected; }
    card_state_t state() const { return cardState; }
    const BackingStore* store() const { return backingStore.get(); }

    MMC_Protocol_63 mmc;
    StateSignal_63 card_present;
    ClockSignal_63 clk_in;

    // The card registers, shown to the debugger as they are.
    uint32_t OCR = 0;
    uint32_t CID[4] = {};
    uint32_t CSD[4] = {};
    uint32_t RCA = 0;
    uint32_t DSR = 0;
    uint32_t BLOCKLEN = 0;
    uint32_t STATUS = 0;
    uint32_t BLOCK_COUNT = 0;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    static constexpr uint32_t SSR_LEN = 64;
    static constexpr uint32_t SD_VERSION_SIZE = 8;
    // The SD status, the SD configuration register, and the eight zero bytes command 51
    // sends without the application prefix.
    static const uint8_t* sdStatus();
    static const uint8_t* scr();
    static const uint8_t* noScr();

    using Handler = mmc_resp_t (Component__MMC::*)(uint32_t argument, uint32_t* response);
    static const Handler commandTable[MMCCommandCount];

    // Image and registers.
    void connectImage();
    bool openStore();
    // Whether `p_mmc_file` names an image of the user's rather than the default one.
    bool namesOwnImage() const;
    // Tells why no image is connected, as far as the user asked for one.
    void reportNoImage();
    bool pad_image(uint64_t size, uint64_t padding, std::string& error);
    void common_reset();
    void buildCSD();
    // Tells that the CSD encodes `capacity` for `usable` bytes, unless the size was told of.
    void warnSizeAdjusted(uint64_t capacity, uint64_t usable);
    void buildCID();
    fab::Signal::State presence() const { return isConnected ? fab::Signal::Set : fab::Signal::Clear; }

    // Commands.
    mmc_resp_t doCommand(mmc_cmd_t command, uint32_t argument, uint32_t* response);
    uint32_t r1();
    mmc_resp_t refuse();
    void cstate_change(card_state_t next);
    bool cstate_change_carefully(card_state_t expected, card_state_t next, mmc_cmd_t command);
    mmc_resp_t goIdle(uint32_t, uint32_t*);
    mmc_resp_t sendOpCond(uint32_t, uint32_t*);
    mmc_resp_t allSendCid(uint32_t, uint32_t*);
    mmc_resp_t setRelativeAddress(uint32_t, uint32_t*);
    mmc_resp_t setDsr(uint32_t, uint32_t*);
    mmc_resp_t sleepAwake(uint32_t, uint32_t*);
    mmc_resp_t switchFunction(uint32_t, uint32_t*);
    mmc_resp_t selectCard(uint32_t, uint32_t*);
    mmc_resp_t sendInterfaceCondition(uint32_t, uint32_t*);
    mmc_resp_t sendCsd(uint32_t, uint32_t*);
    mmc_resp_t sendCid(uint32_t, uint32_t*);
    mmc_resp_t streaming(uint32_t, uint32_t*);
    mmc_resp_t stopTransmission(uint32_t, uint32_t*);
    mmc_resp_t sendStatus(uint32_t, uint32_t*);
    mmc_resp_t busTest(uint32_t, uint32_t*);
    mmc_resp_t goInactive(uint32_t, uint32_t*);
    mmc_resp_t setBlockLength(uint32_t, uint32_t*);
    mmc_resp_t readSingleBlock(uint32_t, uint32_t*);
    mmc_resp_t readMultipleBlock(uint32_t, uint32_t*);
    mmc_resp_t setBlockCount(uint32_t, uint32_t*);
    mmc_resp_t writeBlock(uint32_t, uint32_t*);
    mmc_resp_t writeMultipleBlock(uint32_t, uint32_t*);
    mmc_resp_t writeProtection(uint32_t, uint32_t*);
    mmc_resp_t statusResponse(uint32_t, uint32_t*);
    mmc_resp_t classFive(uint32_t, uint32_t*);
    mmc_resp_t erase(uint32_t, uint32_t*);
    mmc_resp_t notSupported(uint32_t, uint32_t*);
    mmc_resp_t appOpCond(uint32_t, uint32_t*);
    mmc_resp_t sendScr(uint32_t, uint32_t*);
    mmc_resp_t appCommand(uint32_t, uint32_t*);
    mmc_resp_t generalCommand(uint32_t, uint32_t*);
    mmc_resp_t manufacturer(uint32_t, uint32_t*);
    mmc_resp_t reserved(uint32_t, uint32_t*);

    // Transfers.
    void reset_transfer();
    void start_timer(uint32_t ticks);
    void stop_timer();
    unsigned timerSignal();
    bool check_address(uint64_t address);
    uint64_t blockAddress(uint32_t argument) const;
    mmc_resp_t startRead(uint32_t argument, uint32_t* response);
    mmc_resp_t startWrite(uint32_t argument, uint32_t* response);
    void advanceRead();
    void advanceWrite();
    void startLocalTransfer(const uint8_t* data, uint32_t length);
    // The block at the block offset, or null after the store failed, which ends the
    // transfer with CARD_ERROR for the next R1.
    uint8_t* blockAtOffset();
    void printStoreError(bool asWarning);
    void flushWriteBlock();
    void dumpBlock(uint64_t offset, uint64_t length, const uint8_t* data);

    // Messages, with the instance path first.
    void info(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void fatal(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Parameters.
    uint32_t diagnostics = 0;
    std::string p_mmc_file;
    std::string p_prodName;
    uint32_t p_prodRev = 0;
    uint32_t p_manid = 0;
    uint32_t p_OEMid = 0;
    uint32_t p_sernum = 0;
    bool p_fast_access = true;
    bool force_sector_addressing = false;
    std::string card_type;
    uint32_t p_max_block_count = 0;
    bool support_unpadded_images = false;

    CardType type = SDHC;
    uint32_t READ_BL_LEN = 9;
    bool sectorAddressing = false;
    bool isConnected = false;
    uint64_t cardSize = 0;
    uint64_t usableSize = 0;
    // The image's size was told of (refused, or adjusted): every reset rebuilds the CSD,
    // and the size is told once a run.
    bool sizeTold = false;
    card_state_t cardState = CARD_IDLE;
    card_state_t stateAtStart = CARD_IDLE;
    bool applicationCommand = false;
    mmc_cmd_t currentCommand = MMC_GO_IDLE_STATE;
    std::unique_ptr<BackingStore> backingStore;

    uint32_t remainingBlocks = 0;
    uint64_t blockOffset = 0;
    uint8_t* dataPointer = nullptr;
    TimerMode timerMode = TimerNone;
    bool localTransfer = false;
    const uint8_t* localPointer = nullptr;
    uint64_t localSize = 0;

    TimerCallback_63 timerCallback;
    TimerControl_63 timerControl;
};
HALVANE_GENERATED_FACTORY(MMC)

}  // namespace IoT_Halvane_2400_NMS
