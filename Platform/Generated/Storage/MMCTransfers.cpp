// The card's block transfers: single and multiple block reads and writes of the image,
// handed to the interface in place, and the two small register reads.

#include "Platform/Generated/Storage/MMC.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <string>

namespace IoT_Halvane_2400_NMS {

namespace {

constexpr int TransferWarning = 0;
constexpr int TransferInfo = 1;
constexpr int TransferFatal = -2;

}  // namespace

void Component__MMC::reset_transfer()
{
    if (diagnostics > 2)
        info(": reset_transfer called\n");
    remainingBlocks = 0;
    dataPointer = nullptr;
    blockOffset = 0;
    if (cardState != CARD_IDLE)
        cstate_change(CARD_TRANSFER);
    timerMode = TimerNone;
    stop_timer();
}

void Component__MMC::start_timer(uint32_t ticks)
{
    if (diagnostics == 4)
        info(": start_timer\n");
    if (p_fast_access)
        timerSignal();
    else
        timerControl.set(ticks);
}

void Component__MMC::stop_timer()
{
    if (diagnostics == 4)
        info(": stop_timer\n");
    if (timerControl.cancel.empty())
        return;
    if (timerMode == TimerWrite && timerControl.isSet())
        flushWriteBlock();
    timerControl.cancel();
}

unsigned Component__MMC::timerSignal()
{
    switch (timerMode) {
    case TimerRead:
        advanceRead();
        break;
    case TimerWrite:
        advanceWrite();
        break;
    default:
        warning(": In timer handler, unexpected state %d\n", int(timerMode));
        break;
    }
    return 0;
}

uint64_t Component__MMC::blockAddress(uint32_t argument) const
{
    return sectorAddressing ? uint64_t(argument) * BLOCKLEN : argument;
}

bool Component__MMC::check_address(uint64_t address)
{
    if (!isConnected) {
        STATUS |= OUT_OF_RANGE;
        message(TransferWarning, "%s: No image - returning OUT_OF_RANGE.\n", getInstancePath().c_str());
        return false;
    }
    if (address % BLOCKLEN != 0) {
        STATUS |= ADDRESS_ERROR;
        warning(": requested device address %" PRIx64 " is not aligned to a %u-byte boundary\n", address, BLOCKLEN);
        return false;
    }
    if (address + BLOCKLEN > usableSize) {
        STATUS |= OUT_OF_RANGE;
        warning(": 0x%x (%u)-byte block read starting at 0x%" PRIx64 " will end beyond the end of the card at 0x%" PRIx64
                "\n",
                BLOCKLEN, BLOCKLEN, address, usableSize);
        return false;
    }
    return true;
}

void Component__MMC::printStoreError(bool asWarning)
{
    if (!backingStore || (backingStore->errorState() == 0 && !asWarning))
        return;
    const int severity = asWarning || backingStore->errorState() < 0 ? TransferWarning : TransferInfo;
    message(severity, "%s backing store (%s): %s\n", getInstancePath().c_str(), p_mmc_file.c_str(),
            backingStore->errorText().c_str());
}

uint8_t* Component__MMC::blockAtOffset()
{
    uint8_t* block = backingStore ? backingStore->accessBlock(blockOffset, BLOCKLEN) : nullptr;
    if (block) {
        printStoreError(false);
        return block;
    }
    // Nothing to hand over: the transfer ends, and the next R1 tells of it.
    printStoreError(true);
    STATUS |= CARD_ERROR;
    cstate_change(CARD_TRANSFER);
    timerMode = TimerNone;
    remainingBlocks = 0;
    return nullptr;
}

mmc_resp_t Component__MMC::startRead(uint32_t argument, uint32_t* response)
{
    if (!cstate_change_carefully(CARD_TRANSFER, CARD_DATA, currentCommand)) {
        STATUS |= ILLEGAL_COMMAND;
        return MMC_RESP_NONE;
    }
    blockOffset = blockAddress(argument);
    if (check_address(blockOffset)) {
        if (diagnostics > 2)
            info(": start_rblock with block_offset=%u (%" PRIx64 ")\n", argument, blockOffset);
        timerMode = TimerRead;
        localTransfer = false;
        start_timer(BLOCKLEN * 8);
        if (diagnostics > 2)
            info(": callback set for %u ticks\n", BLOCKLEN * 8);
    } else {
        cstate_change(CARD_TRANSFER);
    }
    response[0] = r1();
    return MMC_RESP_SHORT;
}

void Component__MMC::advanceRead()
{
    if (localTransfer) {
        if (diagnostics > 2) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "advance-read-state in mode READ_FROM_BUFFER\nSending %" PRIu64 " (0x%" PRIx64
                          ") bytes starting at HOST:%p\n%s",
                          localSize, localSize, static_cast<const void*>(localPointer),
                          diagnostics == 4 ? "namely: " : "");
            if (diagnostics == 4)
                dumpBlock(0, localSize, localPointer);
            message(text, TransferInfo);
        }
        mmc.Rx(localPointer, uint32_t(localSize));
        return;
    }
    dataPointer = blockAtOffset();
    if (!dataPointer)
        return;
    if (diagnostics > 2)
        message(TransferInfo, "advance-read-state: multiple_blocks=%u block_offset=0x%08" PRIx64 ", calling Rx() now\n",
                remainingBlocks, blockOffset);
    if (diagnostics == 4)
        dumpBlock(blockOffset, BLOCKLEN, dataPointer);
    mmc.Rx(dataPointer, BLOCKLEN);
}

void Component__MMC::Rx_rdy()
{
    if (diagnostics > 2)
        info(": RX-rdy called\n");
    if (cardState != CARD_DATA)
        return;
    if (remainingBlocks > 0) {
        --remainingBlocks;
        blockOffset += BLOCKLEN;
        if (diagnostics > 2)
            message(TransferInfo, "%smultiple_blocks=%u now; block offset is now 0x%" PRIx64 "\n",
                    diagnostics == 4 ? (getInstancePath() + ": starting timer to read next block; ").c_str() : "",
                    remainingBlocks, blockOffset);
        if (check_address(blockOffset)) {
            start_timer(BLOCKLEN * 8);
            return;
        }
        if (diagnostics > 0)
            info(": block_offset 0x%" PRIx64 " has hit end of buffer; forcing state back from DATA -> TRANSFER",
                 blockOffset);
    } else if (diagnostics > 2) {
        info(": DATA -> TRANSFER at end of last block (addr=0x%" PRIx64 ")\n", blockOffset);
    }
    cstate_change(CARD_TRANSFER);
    timerMode = TimerNone;
}

mmc_resp_t Component__MMC::startWrite(uint32_t argument, uint32_t* response)
{
    if (is_write_protected()) {
        warning(": attempt to write to write-protected card\n");
        STATUS |= WP_VIOLATION;
        return MMC_RESP_NONE;
    }
    if (!cstate_change_carefully(CARD_TRANSFER, CARD_RECEIVE, currentCommand)) {
        STATUS |= ILLEGAL_COMMAND;
        return MMC_RESP_REJECTED;
    }
    blockOffset = blockAddress(argument);
    if (diagnostics > 2)
        info(": starting write at offset 0x%" PRIx64 "\n", blockOffset);
    if (check_address(blockOffset)) {
        dataPointer = blockAtOffset();
        if (dataPointer) {
            if (diagnostics > 2) {
                info(": calling accessBlock with block size %u at offset 0x%" PRIx64 " and got data_pointer %p\n",
                     BLOCKLEN, blockOffset, static_cast<void*>(dataPointer));
                message(TransferInfo,
                        "about to call Tx with multiple_blocks=%u, block_offset=0x%" PRIx64
                        " and data_pointer = %p, BLOCKLEN_REG=%u\n",
                        remainingBlocks, blockOffset, static_cast<void*>(dataPointer), BLOCKLEN);
            }
            timerMode = TimerWrite;
            mmc.Tx(dataPointer, BLOCKLEN);
        }
    } else {
        cstate_change(CARD_TRANSFER);
    }
    response[0] = r1();
    return MMC_RESP_SHORT;
}

void Component__MMC::Tx_done()
{
    if (cardState != CARD_RECEIVE)
        return;
    if (remainingBlocks > 0) {
        if (diagnostics > 2)
            info(": starting timer to write back data block\n");
        start_timer(BLOCKLEN * 8);
        return;
    }
    if (diagnostics > 2)
        info(": RECEIVE -> TRANSFER at end of last block (addr=0x%" PRIx64 ")\n", blockOffset);
    cstate_change(CARD_TRANSFER);
    timerMode = TimerNone;
}

void Component__MMC::advanceWrite()
{
    if (remainingBlocks == 0) {
        message(TransferFatal, "%s: advance_writeToCard called with multiple_blocks=0\n", getInstancePath().c_str());
        return;
    }
    if (diagnostics >= 3)
        message(TransferInfo, "advance_writeToCard_state called; multiple_blocks=%u and block_offset=0x%" PRIx64 "\n",
                remainingBlocks, blockOffset);
    blockOffset += BLOCKLEN;
    if (!check_address(blockOffset)) {
        message(TransferWarning,
                "advance_writeToCard_state: next block address 0x%" PRIx64 " not valid: forcing state back to TRANSFER\n",
                blockOffset);
        stop_timer();
        cstate_change(CARD_TRANSFER);
        timerMode = TimerNone;
        return;
    }
    --remainingBlocks;
    if (diagnostics == 4 && dataPointer)
        dumpBlock(blockOffset - BLOCKLEN, BLOCKLEN, dataPointer);
    dataPointer = blockAtOffset();
    if (!dataPointer)
        return;
    if (diagnostics > 1)
        message(TransferInfo, "advance_writeToCard_state: next block at %p multiple_blocks=%u\n",
                static_cast<void*>(dataPointer), remainingBlocks);
    mmc.Tx(dataPointer, BLOCKLEN);
}

void Component__MMC::flushWriteBlock()
{
    if (diagnostics > 2)
        message(TransferInfo, "Flushing block at %p multiple_blocks=%u now (actually doing nothing except dump)\n",
                static_cast<void*>(dataPointer), remainingBlocks);
    if (diagnostics == 4 && dataPointer)
        dumpBlock(blockOffset, BLOCKLEN, dataPointer);
}

void Component__MMC::startLocalTransfer(const uint8_t* data, uint32_t length)
{
    localPointer = data;
    localSize = length;
    timerMode = TimerRead;
    localTransfer = true;
    cstate_change(CARD_DATA);
    mmc.Rx(localPointer, length);
}

void Component__MMC::dumpBlock(uint64_t offset, uint64_t length, const uint8_t* data)
{
    char line[128];
    std::snprintf(line, sizeof line, "(dump at device offset %016" PRIx64 ")\n", offset);
    std::string text = line;
    for (uint64_t row = 0; row + 16 <= length; row += 16) {
        std::snprintf(line, sizeof line, "%016" PRIx64 ":", offset + row);
        text += line;
        for (unsigned column = 0; column < 16; ++column) {
            std::snprintf(line, sizeof line, " %02x%s", data[row + column], column == 7 ? " " : "");
            text += line;
        }
        text += " | ";
        for (unsigned column = 0; column < 16; ++column)
            text += std::isprint(data[row + column]) ? char(data[row + column]) : '.';
        text += " |\n";
    }
    message(text, TransferInfo);
}

}  // namespace IoT_Halvane_2400_NMS
