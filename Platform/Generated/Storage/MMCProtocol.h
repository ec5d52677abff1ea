#pragma once

// The card protocol's command indices and response kinds by name, and the card's names
// for its commands and states. A command is only its index and argument: there are no
// CRCs, tokens or bus widths.

#include <cstdint>

#include "Platform/Generated/Storage/MMCTypes.h"

enum mmc_cmd_t : int
{
    MMC_GO_IDLE_STATE = 0,
    MMC_SEND_OP_COND = 1,
    MMC_ALL_SEND_CID = 2,
    MMC_SET_RELATIVE_ADDR = 3,
    MMC_SET_DSR = 4,
    MMC_SLEEP_AWAKE = 5,
    MMC_SWITCH = 6,
    MMC_SELDESL_CARD = 7,
    MMC_SEND_EXT_CSD = 8,
    MMC_SEND_CSD = 9,
    MMC_SEND_CID = 10,
    MMC_READ_DAT_UNTIL_STOP = 11,
    MMC_STOP_TRANSMISSION = 12,
    MMC_SEND_STATUS = 13,
    MMC_BUSTEST_R = 14,
    MMC_GO_INACTIVE_STATE = 15,
    MMC_SET_BLOCKLEN = 16,
    MMC_READ_SINGLE_BLOCK = 17,
    MMC_READ_MULTIPLE_BLOCK = 18,
    MMC_BUSTEST_W = 19,
    MMC_WRITE_DAT_UNTIL_STOP = 20,
    MMC_SET_BLOCK_COUNT = 23,
    MMC_WRITE_BLOCK = 24,
    MMC_WRITE_MULTIPLE_BLOCK = 25,
    MMC_ERASE = 38,
    MMC_APP_CMD = 55,
    MMC_GEN_CMD = 56,
    // Application commands, sent after MMC_APP_CMD under their plain numbers.
    SD_APP_SD_STATUS = 13,
    SD_APP_OP_COND = 41,
    SD_APP_SEND_SCR = 51,
};

enum mmc_resp_t : int
{
    MMC_RESP_NONE = 0,
    MMC_RESP_SHORT = 32,
    MMC_RESP_LONG = 128,
    MMC_RESP_REJECTED = 255,
};

namespace IoT_Halvane_2400_NMS {

constexpr unsigned MMCCommandCount = 64;

// The card's name of a command index; "MMC_UNKNOWN" for 64 and above.
const char* MMCcmdName(mmc_cmd_t command);

// The card states, in their numbering.
enum card_state_t : int
{
    CARD_IDLE,
    CARD_READY,
    CARD_ID,
    CARD_STANDBY,
    CARD_TRANSFER,
    CARD_DATA,
    CARD_RECEIVE,
    CARD_PROGRAM,
    CARD_DISABLED,
    CARD_BTEST,
    CARD_SLEEP,
    CARD_INACTIVE,
    CARD_IRQWAIT,
};

// "IDLE" ... "IRQWAIT"; any other value as "UNKNOWN (<n>)".
const char* MMCstateName(int state);

}  // namespace IoT_Halvane_2400_NMS
