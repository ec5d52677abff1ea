// The card's answer to each command: its state change, response and status bits.

#include "Platform/Generated/Storage/MMC.h"

#include <algorithm>

namespace IoT_Halvane_2400_NMS {

namespace {

constexpr int CardWarning = 0;

}  // namespace

// Entry point for commands from the port. The response buffer must have room for four words,
// because the CID and CSD answers fill that many. Without an image nothing is dispatched and the
// buffer is left untouched.
mmc_resp_t Component__MMC::cmd(mmc_cmd_t command, unsigned argument, void* response)
{
    if (!isConnected) {
        warning(": attempting to call command when no MMC connected\n");
        return MMC_RESP_REJECTED;
    }
    if (diagnostics > 1)
        info(": CMD%d (%s) called with argument %u (0x%x)\n", int(command), MMCcmdName(command), argument, argument);
    return doCommand(command, argument, static_cast<uint32_t*>(response));
}

mmc_resp_t Component__MMC::doCommand(mmc_cmd_t command, uint32_t argument, uint32_t* response)
{
    // Saved before the handler runs, since R1 reports the state in which the command arrived, not
    // the one it leads to.
    stateAtStart = cardState;
    // As an unsigned number a negative command becomes a huge index, so the one comparison below
    // guards the table at both ends.
    const unsigned index = static_cast<unsigned>(command);
    if (index >= MMCCommandCount) {
        warning(": unhandled MMC command %u (0x%x)\n", index, argument);
        return refuse();
    }
    // Several indexes share a handler; this is how the handler can still name the command in its
    // message.
    currentCommand = command;
    return (this->*commandTable[index])(argument, response);
}

// Builds the R1 word and uses up the bits that are reported once. The start state goes in from bit
// 9: a state numbered 4 with nothing pending gives 0x100 | 0x800 = 0x900.
uint32_t Component__MMC::r1()
{
    STATUS |= READY_FOR_DATA;
    const uint32_t word = STATUS | (uint32_t(stateAtStart) << 9);
    // Clears the error bits and APP_CMD but keeps READY_FOR_DATA. Calling r1() twice for one
    // command would therefore lose the errors in the second word.
    STATUS &= KeptStatusBits;
    return word;
}

// Writes no response. The host sees the rejection now, and ILLEGAL_COMMAND waits in STATUS for the
// next command that answers with r1().
mmc_resp_t Component__MMC::refuse()
{
    STATUS |= ILLEGAL_COMMAND;
    return MMC_RESP_REJECTED;
}

void Component__MMC::cstate_change(card_state_t next)
{
    if (diagnostics > 1)
        info(": setting card state unconditionally to %s (was %s)\n", MMCstateName(next), MMCstateName(cardState));
    cardState = next;
}

// Moves on only from the expected state; otherwise it warns, leaves the state alone and returns
// false, so the caller must check the result.
bool Component__MMC::cstate_change_carefully(card_state_t expected, card_state_t next, mmc_cmd_t command)
{
    if (cardState == expected) {
        if (diagnostics > 1)
            info(" Command %s moving from state %s to %s\n", MMCcmdName(command), MMCstateName(cardState),
                 MMCstateName(next));
        cardState = next;
        return true;
    }
    warning(": Command %s attempted to transition from %s to %s when it was expecting to be in %s this has been "
            "blocked\n",
            MMCcmdName(command), MMCstateName(cardState), MMCstateName(next), MMCstateName(expected));
    return false;
}

mmc_resp_t Component__MMC::goIdle(uint32_t, uint32_t*)
{
    // Ends any running transfer along with the state change. The registers keep their values here;
    // only common_reset() rebuilds them.
    reset_transfer();
    cstate_change(CARD_IDLE);
    return MMC_RESP_NONE;
}

mmc_resp_t Component__MMC::sendOpCond(uint32_t, uint32_t* response)
{
    cstate_change(CARD_READY);
    // Bit 31 says that power-up has finished, so the host has no reason to poll. A high-capacity
    // card answers 0xC0FFFF80.
    response[0] = OCR | 0x80000000u;
    return MMC_RESP_SHORT;
}

mmc_resp_t Component__MMC::allSendCid(uint32_t, uint32_t* response)
{
    cstate_change(CARD_ID);
    std::copy(CID, CID + 4, response);
    return MMC_RESP_LONG;
}

mmc_resp_t Component__MMC::setRelativeAddress(uint32_t argument, uint32_t* response)
{
    // The address sits in the upper half of the argument: 0x12340000 gives RCA 0x1234, which later
    // commands must carry in the same place.
    RCA = argument >> 16;
    cstate_change(CARD_STANDBY);
    // Called for its side effect alone: it clears the bits reported once, although the response
    // carries the address instead of the status.
    r1();
    response[0] = RCA << 16;
    return MMC_RESP_SHORT;
}

mmc_resp_t Component__MMC::setDsr(uint32_t argument, uint32_t*)
{
    DSR = argument >> 16;
    return MMC_RESP_NONE;
}

mmc_resp_t Component__MMC::sleepAwake(uint32_t, uint32_t*)
{
    if (diagnostics >= 1)
        warning(": sleep/wake not enabled for SD cards\n");
    return refuse();
}

mmc_resp_t Component__MMC::switchFunction(uint32_t, uint32_t* response)
{
    response[0] = 0;
    return MMC_RESP_SHORT;
}

mmc_resp_t Component__MMC::selectCard(uint32_t argument, uint32_t* response)
{
    // An argument with this card's address selects it; any other one, such as zero when RCA is not
    // zero, deselects it. Only the selected card answers, hence no response in the second case.
    if (argument >> 16 == RCA) {
        if (diagnostics > 1)
            info(": Card SELECTED: returning status\n");
        cstate_change(CARD_TRANSFER);
        response[0] = r1();
        return MMC_RESP_SHORT;
    }
    if (diagnostics > 1)
        info(": Card deselected: no need to return status\n");
    cstate_change(CARD_STANDBY);
    return MMC_RESP_NONE;
}

mmc_resp_t Component__MMC::sendInterfaceCondition(uint32_t argument, uint32_t* response)
{
    if (type == SDHC) {
        // The echo is the whole answer: a host that sends 0x1AA looks for the same pattern to
        // recognise a card of the newer kind. A standard card refuses.
        response[0] = argument;
        return MMC_RESP_SHORT;
    }
    if (diagnostics >= 1)
        warning(": SEND_EXT_CSD not supported for SD card\n");
    return refuse();
}

mmc_resp_t Component__MMC::sendCsd(uint32_t, uint32_t* response)
{
    cstate_change(CARD_STANDBY);
    std::copy(CSD, CSD + 4, response);
    return MMC_RESP_LONG;
}

mmc_resp_t Component__MMC::sendCid(uint32_t, uint32_t* response)
{
    cstate_change(CARD_STANDBY);
    std::copy(CID, CID + 4, response);
    return MMC_RESP_LONG;
}

mmc_resp_t Component__MMC::streaming(uint32_t, uint32_t*)
{
    warning(": streaming commands not supported\n");
    return refuse();
}

mmc_resp_t Component__MMC::stopTransmission(uint32_t argument, uint32_t* response)
{
    // Accepted only during a transfer and with bit 0 of the argument, the HPI flag, clear.
    if ((cardState == CARD_DATA || cardState == CARD_RECEIVE) && (argument & 1) == 0) {
        // The timer goes first, so that no pending tick continues a transfer whose fields are
        // being cleared.
        stop_timer();
        timerMode = TimerNone;
        remainingBlocks = 0;
        dataPointer = nullptr;
        // The order with the state change below does not affect the word, as r1() uses the state
        // saved when the command arrived.
        response[0] = r1();
        cstate_change(CARD_TRANSFER);
        return MMC_RESP_SHORT;
    }
    if (diagnostics >= 1)
        warning(": MMC_STOP_TRANSMISSION called in forbidden state %s with HPI=%u treating as illegal\n",
                MMCstateName(cardState), argument & 1);
    return refuse();
}

mmc_resp_t Component__MMC::sendStatus(uint32_t argument, uint32_t* response)
{
    // After the application prefix this index means another command: it sends the 64-byte SD
    // status as data, besides R1, and does not look at the address. The flag is cleared so that
    // the next use is the plain one again.
    if (applicationCommand) {
        applicationCommand = false;
        startLocalTransfer(sdStatus(), SSR_LEN);
        response[0] = r1();
        return MMC_RESP_SHORT;
    }
    if (argument >> 16 == RCA) {
        response[0] = r1();
        if (diagnostics > 2)
            info(": sending status %08x\n", response[0]);
        return MMC_RESP_SHORT;
    }
    warning(": SEND_STATUS(%04x)didn't match RCA(%04x\n", argument >> 16, RCA);
    return MMC_RESP_NONE;
}

mmc_resp_t Component__MMC::busTest(uint32_t, uint32_t*)
{
    warning(": BUSTEST commands unimplemented\n");
    return refuse();
}

mmc_resp_t Component__MMC::goInactive(uint32_t, uint32_t*)
{
    cstate_change(CARD_DISABLED);
    return MMC_RESP_NONE;
}

mmc_resp_t Component__MMC::setBlockLength(uint32_t argument, uint32_t* response)
{
    // The block length is fixed; BLOCKLEN is never written here. A different length sets the error
    // bit before r1() runs, so it shows in this very response.
    if ((argument & 0xFFFF) != BLOCKLEN) {
        message(CardWarning, "%s: attempt to change BLOCKLEN from 0x%04x to 0x%04x on SD-card which doesn't support it",
                getName().c_str(), BLOCKLEN, argument & 0xFFFF);
        STATUS |= BLOCK_LEN_ERROR;
    }
    response[0] = r1();
    return MMC_RESP_SHORT;
}

mmc_resp_t Component__MMC::readSingleBlock(uint32_t argument, uint32_t* response)
{
    reset_transfer();
    // Counts the blocks still to come after the first, so zero means a transfer of one block.
    remainingBlocks = 0;
    return startRead(argument, response);
}

mmc_resp_t Component__MMC::readMultipleBlock(uint32_t argument, uint32_t* response)
{
    reset_transfer();
    // BLOCK_COUNT already holds the count less one, which is why the message adds one back.
    remainingBlocks = BLOCK_COUNT;
    if (diagnostics > 2)
        message(1, "MMC_READ_MULTIPLE_BLOCK started; reading %u blocks\n", remainingBlocks + 1);
    return startRead(argument, response);
}

mmc_resp_t Component__MMC::setBlockCount(uint32_t argument, uint32_t* response)
{
    if (diagnostics > 2)
        info(": SET_BLOCK_COUNT command with argument %u\n", argument);
    // Stored less one to suit remainingBlocks: 8 becomes 7. Zero would wrap, so it is stored as 0
    // and acts like a count of one; only the lower 16 bits count, so 0x10000 is zero too.
    BLOCK_COUNT = (argument & 0xFFFF) ? (argument & 0xFFFF) - 1 : 0;
    response[0] = r1();
    return MMC_RESP_SHORT;
}

mmc_resp_t Component__MMC::writeBlock(uint32_t argument, uint32_t* response)
{
    reset_transfer();
    remainingBlocks = 0;
    return startWrite(argument, response);
}

mmc_resp_t Component__MMC::writeMultipleBlock(uint32_t argument, uint32_t* response)
{
    reset_transfer();
    // Same convention as for reading: the blocks after the first.
    remainingBlocks = BLOCK_COUNT;
    if (diagnostics > 2)
        info(": WRITE_MULTIPLE_BLOCK called with BLOCK_COUNT=%u\n", remainingBlocks);
    return startWrite(argument, response);
}

mmc_resp_t Component__MMC::writeProtection(uint32_t argument, uint32_t*)
{
    warning(": WRITE_PROT command %d sent with argument%08x.  These are not supported\n", int(currentCommand),
            argument);
    return refuse();
}

mmc_resp_t Component__MMC::statusResponse(uint32_t, uint32_t* response)
{
    // The whole answer of the commands that share this handler; what they ask for has no effect on
    // the image.
    response[0] = r1();
    return MMC_RESP_SHORT;
}

mmc_resp_t Component__MMC::classFive(uint32_t argument, uint32_t*)
{
    warning(": MMC class 5 command %d (0x%x) reserved for compatibility\n", int(currentCommand), argument);
    return refuse();
}

mmc_resp_t Component__MMC::erase(uint32_t, uint32_t* response)
{
    // The image is not changed in either case. On a protected card the skip bit is set before
    // r1(), so the host learns of it in this response.
    if (is_write_protected()) {
        warning(": attempt to call MMC_ERASE on write-protected card\n");
        STATUS |= WP_ERASE_SKIP;
    }
    response[0] = r1();
    return MMC_RESP_SHORT;
}

mmc_resp_t Component__MMC::notSupported(uint32_t argument, uint32_t*)
{
    warning(": %s command not supported; was called with argument %08x\n", MMCcmdName(currentCommand), argument);
    return refuse();
}

mmc_resp_t Component__MMC::appOpCond(uint32_t, uint32_t* response)
{
    // The high-capacity answer sets bits 31 and 30, ready and high capacity, in one go. The
    // standard answer has only the ready bit and carries no voltage window.
    if (type == SDHC) {
        applicationCommand = false;
        response[0] = OCR | 0xC0000000u;
    } else {
        response[0] = 0x80000000u;
    }
    return MMC_RESP_SHORT;
}

mmc_resp_t Component__MMC::sendScr(uint32_t, uint32_t* response)
{
    // With the prefix the real configuration register goes out as a local transfer. Without it
    // eight zero bytes are handed over at once, provided something is bound to Rx.
    if (applicationCommand) {
        applicationCommand = false;
        startLocalTransfer(scr(), SD_VERSION_SIZE);
    } else if (!mmc.Rx.empty()) {
        mmc.Rx(noScr(), SD_VERSION_SIZE);
    }
    response[0] = 0;
    return MMC_RESP_SHORT;
}

mmc_resp_t Component__MMC::appCommand(uint32_t, uint32_t* response)
{
    // There is no second table for application commands: the flag stays set until a handler that
    // knows it, such as sendStatus() or sendScr(), reads and clears it.
    applicationCommand = true;
    // Answers with the bit alone rather than through r1(), so pending error bits stay in STATUS
    // for a later response.
    response[0] = APP_CMD;
    return MMC_RESP_SHORT;
}

mmc_resp_t Component__MMC::generalCommand(uint32_t argument, uint32_t*)
{
    warning(": MMC_GEN_CMD app-specific command called with argument %08x.  This is not supported\n", argument);
    return refuse();
}

mmc_resp_t Component__MMC::manufacturer(uint32_t argument, uint32_t*)
{
    warning(": MMC command %d is reserved for manufacturer (0x%x)\n", int(currentCommand), argument);
    return refuse();
}

mmc_resp_t Component__MMC::reserved(uint32_t argument, uint32_t*)
{
    // Quiet by default, unlike most refusals here; the command is refused all the same.
    if (diagnostics >= 1)
        warning(": reserved command %d called with argument %08x.  This is not supported\n", int(currentCommand),
                argument);
    return refuse();
}

}  // namespace IoT_Halvane_2400_NMS
