#include "Platform/Generated/Storage/MMCProtocol.h"

#include <cstdio>

namespace IoT_Halvane_2400_NMS {

const char* MMCcmdName(mmc_cmd_t command)
{
    static const char* const strs[] = {
        "MMC_GO_IDLE_STATE", "MMC_SEND_OP_COND", "MMC_ALL_SEND_CID", "MMC_SET_RELATIVE_ADDR", "MMC_SET_DSR",
        "MMC_SLEEP_AWAKE", "MMC_SWITCH", "MMC_SELDESL_CARD", "MMC_SEND_EXT_CSD", "MMC_SEND_CSD", "MMC_SEND_CID",
        "MMC_READ_DAT_UNTIL_STOP", "MMC_STOP_TRANSMISSION", "MMC_SEND_STATUS", "MMC_BUSTEST_R",
        "MMC_GO_INACTIVE_STATE", "MMC_SET_BLOCKLEN", "MMC_READ_SINGLE_BLOCK", "MMC_READ_MULTIPLE_BLOCK",
        "MMC_BUSTEST_W", "MMC_WRITE_DAT_UNTIL_STOP", "MMC_CMD21", "MMC_CMD22", "MMC_SET_BLOCK_COUNT",
        "MMC_WRITE_BLOCK", "MMC_WRITE_MULTIPLE_BLOCK", "MMC_PROGRAM_CID", "MMC_PROGRAM_CSD", "MMC_SET_WRITE_PROT",
        "MMC_CLR_WRITE_PROT", "MMC_SEND_WRITE_PROT", "MMC_CMD31", "MMC_CMD32", "MMC_CMD33", "MMC_CMD34",
        "MMC_ERASE_GROUP_START", "MMC_ERASE_GROUP_END", "MMC_CMD37", "MMC_ERASE", "MMC_FAST_IO", "MMC_GO_IRQ_STATE",
        "MMC_CMD41", "MMC_LOCK_UNLOCK", "MMC_CMD43", "MMC_CMD44", "MMC_CMD45", "MMC_CMD46", "MMC_CMD47",
        "MMC_CMD48", "MMC_CMD49", "MMC_CMD50", "MMC_CMD51", "MMC_CMD52", "MMC_CMD53", "MMC_CMD54", "MMC_APP_CMD",
        "MMC_GEN_CMD", "MMC_CMD57", "MMC_CMD58", "MMC_CMD59", "MMC_CMD60", "MMC_CMD61", "MMC_CMD62", "MMC_CMD63",
    };
    static_assert(sizeof strs / sizeof strs[0] == MMCCommandCount, "one name per command index");
    const unsigned index = static_cast<unsigned>(command);
    return index < MMCCommandCount ? strs[index] : "MMC_UNKNOWN";
}

const char* MMCstateName(int state)
{
    static const char* const names[] = {"IDLE",     "READY", "ID",    "STANDBY",  "TRANSFER", "DATA",   "RECEIVE",
                                        "PROGRAM",  "DISABLED", "BTEST", "SLEEP", "INACTIVE", "IRQWAIT"};
    if (state >= 0 && unsigned(state) < sizeof names / sizeof names[0])
        return names[state];
    // Only diagnostics print it, on the simulation thread.
    static char unknown[32];
    std::snprintf(unknown, sizeof unknown, "UNKNOWN (%d)", state);
    return unknown;
}

}  // namespace IoT_Halvane_2400_NMS
