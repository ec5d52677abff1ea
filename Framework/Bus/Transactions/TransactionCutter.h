#pragma once

// Cuts one access into consecutive chunks that each lie inside one naturally aligned
// block, so that the caller can send them one after the other through the same payload,
// gathers their results and restores the payload at the end. The access is measured by
// its beats' containers (BeatContainers), as the bus serves it: the cuts fall between
// containers, and the first chunk keeps the access's address.
//
//   TransactionCutter<ReadTransaction> cutter(4096, address, payload, attributes, KEEP_DMI);
//   for (; !cutter.empty(); cutter.pop_front())
//       cutter.accumulate_result(send(cutter.front()));
//   Tx_Result result = cutter.finalise_and_get_accumulated_result();

#include <cstdint>

#include "Framework/Bus/Transactions/Payload.h"
#include "Framework/Bus/Transactions/RemapRange.h"
#include "Framework/Bus/Transactions/Transaction.h"
#include "Framework/Bus/Transactions/TransactionAttributes.h"
#include "Framework/Bus/Transactions/TxResult.h"

namespace pv {

enum DMITruncationMode
{
    TRUNCATE_DMI = 0,  // a grant handed back never reaches beyond the access's block
    KEEP_DMI = 1
};

template <typename T>
class TransactionCutter
{
public:
    TransactionCutter(uint32_t chunkSize, uint64_t address, Payload* payload, const TransactionAttributes* attributes,
                      DMITruncationMode mode)
        : chunkSize_(chunkSize),
          front_(address, payload, attributes),
          mode_(mode),
          firstData_(payload->data),
          firstBeatResults_(payload->beatResults),
          savedBeatCount_(payload->beatCount),
          savedAddressOffset_(payload->payloadAddressOffset)
    {
        // An access that runs past the top of the address space goes whole, for the bus to
        // refuse.
        const BeatContainers containers(address, payload->widthCode, payload->beatCount);
        if (containers.bytes != 0 && containers.bytes - 1 <= ~containers.first)
            transfer_ = fab::range_t<uint64_t>(containers.first, containers.first + containers.bytes - 1);
        const uint64_t blockBase = chunkSize == 0 ? 0 : containers.first & ~uint64_t(chunkSize - 1);
        if (chunkSize != 0 && chunkSize - 1 <= ~blockBase)
            chunk_ = fab::range_t<uint64_t>(blockBase, blockBase + chunkSize - 1);
        assert_tx_range();
        assert_chunk_range();

        whole_ = transfer_.empty() || (!chunk_.empty() && chunk_.low <= transfer_.low && transfer_.high <= chunk_.high);
        if (whole_)
            return;
        const uint32_t byteWidth = payload->getByteWidth();
        if (attributes->hasFlag(ATTR_EXCLUSIVE)) {
            fail(Tx_Result::EXCLUSIVEABORT);
        } else if (byteWidth != 0 && chunkSize >= byteWidth && !chunk_.empty()) {
            payload->setPrefetchRange(fab::range_t<uint64_t>());
            payload->prefetchReadPtr = nullptr;
            payload->prefetchWritePtr = nullptr;
            payload->prefetchWanted = false;
            payload->companionRequest = false;
            payload->currentBeat = 0;
            payload->beatCount = uint32_t((chunk_.high - transfer_.low + 1) / byteWidth);
            beatsDone_ = payload->beatCount;
        } else {
            fail(Tx_Result::ABORT);
        }
    }

    bool empty() const { return empty_; }
    T& front() { return front_; }

    // A plain maximum of the codes: EXCLUSIVEABORT ranks above ABORT here.
    void accumulate_result(Tx_Result result) { accumulated_ = largerResultCode(accumulated_, result); }
    bool accumulated_result_is_abort() const { return accumulated_.getCode() > Tx_Result::OK; }

    void pop_front()
    {
        Payload& payload = *front_.payload;
        if (payload.beatCount == 0 || chunk_.empty() || transfer_.high <= chunk_.high) {
            empty_ = true;
            return;
        }
        const uint64_t first = chunk_.high + 1;
        const uint64_t blockLast = first + chunkSize_ - 1;
        chunk_ = fab::range_t<uint64_t>(first, blockLast < transfer_.high && blockLast >= first ? blockLast
                                                                                                 : transfer_.high);
        assert_chunk_range();
        front_.address = first;
        const uint32_t byteWidth = payload.getByteWidth();
        const uint32_t beats = byteWidth == 0 ? 0 : uint32_t((chunk_.high - chunk_.low + 1) / byteWidth);
        payload.currentBeat = 0;
        payload.beatCount = beats;
        payload.beatResults = firstBeatResults_ ? firstBeatResults_ + beatsDone_ : nullptr;
        payload.data = firstData_ ? firstData_ + uint64_t(beatsDone_) * byteWidth : nullptr;
        payload.payloadAddressOffset = first + savedAddressOffset_ - transfer_.low;
        beatsDone_ += beats;
    }

    Tx_Result finalise_and_get_accumulated_result() const
    {
        Payload& payload = *front_.payload;
        if (mode_ == TRUNCATE_DMI && whole_ && payload.prefetchWanted && !payload.prefetchRangeEmpty())
            truncateGrant(payload);
        payload.data = firstData_;
        payload.beatResults = firstBeatResults_;
        payload.payloadAddressOffset = savedAddressOffset_;
        payload.beatCount = savedBeatCount_;
        payload.currentBeat = savedBeatCount_;
        return accumulated_;
    }

    // Consistency hooks run after each range update.
    void assert_chunk_range() const {}
    void assert_tx_range() const {}

private:
    void fail(Tx_Result code)
    {
        Payload& payload = *front_.payload;
        accumulated_ = code;
        payload.currentBeat = payload.beatCount;
        if (payload.beatResults) {
            for (uint32_t beat = 0; beat < payload.beatCount; ++beat)
                payload.beatResults[beat] = uint8_t(code.getCode());
        }
        empty_ = true;
    }

    void truncateGrant(Payload& payload) const
    {
        const fab::range_t<uint64_t> old = payload.prefetchRange();
        const fab::range_t<uint64_t> narrowed = old.intersect(chunk_);
        payload.setPrefetchRange(narrowed);
        if (!narrowed.empty()) {
            const uint64_t moved = narrowed.low - old.low;
            if (payload.prefetchReadPtr)
                payload.prefetchReadPtr += moved;
            if (payload.prefetchWritePtr)
                payload.prefetchWritePtr += moved;
        }
        payload.metaDataDMI.unmap_address_range(remap_range_t<uint64_t>::identity(chunk_));
    }

    uint32_t chunkSize_;
    T front_;
    uint32_t beatsDone_ = 0;
    bool empty_ = false;
    fab::range_t<uint64_t> transfer_;
    bool whole_ = false;
    DMITruncationMode mode_;
    fab::range_t<uint64_t> chunk_;
    uint8_t* firstData_;
    uint8_t* firstBeatResults_;
    uint32_t savedBeatCount_;
    uint64_t savedAddressOffset_;
    Tx_Result accumulated_ = Tx_Result::UNDEFINED;
};

}  // namespace pv
