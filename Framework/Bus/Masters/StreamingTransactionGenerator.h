#pragma once

// The streaming generator: for readers that consume memory as a stream, such as DMA
// engines. The client sets a range, positions the stream and then asks again and again
// for the next chunk: wherever the slave grants direct access the chunk points straight
// into the host memory of a 4 KiB page, so a whole page is consumed without a bus
// transaction per access; elsewhere the generator reads through the bus into a 4 KiB
// buffer of its own. The parts of the range visited are kept as prefetch regions, each
// with its own read channel, its page pointer or buffer, and its watch on revocations.

#include <cstdint>

#include "Framework/Bus/Masters/ChannelBusMaster.h"
#include "Framework/Bus/Masters/TransactionGeneratorFactory.h"

namespace pv {

class StreamingTransactionGenerator
{
public:
    virtual ~StreamingTransactionGenerator() = default;
    // Bus reads pass the local time on and take back what the slave returns.
    virtual void setLocalTimeInTicks(uint64_t ticks) = 0;
    virtual uint64_t getLocalTimeInTicks() = 0;
    // [base, base + size - 1]; size 0 or a range past the top of the address space is
    // empty. A different range discards what was prefetched.
    virtual void setRange(uint64_t base, uint64_t size) = 0;
    // Positions the stream; outside the range the stream stops.
    virtual void startDma(uint64_t address) = 0;
    // On entry *length is the most the client wants; on return the chunk. False, with a
    // null pointer and length 0, when the stream is stopped or the read failed.
    virtual bool getDmaData(const uint8_t** data, uint32_t* length) = 0;
    // Discards what was prefetched, always.
    virtual void setTransactionAttributes(const TransactionAttributes& attributes) = 0;
    // With snooping the slave is asked to watch the pages handed out; either way
    // discards what was prefetched.
    virtual void disableSnoopingDma(bool disable) = 0;
};

class PrefetchRegion;

class StreamingTransactionGeneratorImpl : public StreamingTransactionGenerator
{
public:
    StreamingTransactionGeneratorImpl(TransactionGeneratorFactory<StreamingTransactionGenerator>& factory,
                                      ChannelBusMaster& bus);
    ~StreamingTransactionGeneratorImpl() override;
    StreamingTransactionGeneratorImpl(const StreamingTransactionGeneratorImpl&) = delete;
    StreamingTransactionGeneratorImpl& operator=(const StreamingTransactionGeneratorImpl&) = delete;

    void setLocalTimeInTicks(uint64_t ticks) override { localTime_ = ticks; }
    uint64_t getLocalTimeInTicks() override { return localTime_; }
    void setRange(uint64_t base, uint64_t size) override;
    void startDma(uint64_t address) override;
    bool getDmaData(const uint8_t** data, uint32_t* length) override;
    void setTransactionAttributes(const TransactionAttributes& attributes) override;
    void disableSnoopingDma(bool disable) override;

private:
    friend class PrefetchRegion;

    void destroyRegions();
    PrefetchRegion* makeRegion(uint64_t first, uint64_t last, PrefetchRegion* next);
    // The region that follows `region` without a gap, made when missing; null past
    // `limit`.
    PrefetchRegion* nextContiguous(PrefetchRegion* region, uint64_t limit);

    TransactionGeneratorFactory<StreamingTransactionGenerator>& factory_;
    ChannelBusMaster& bus_;
    fab::range_t<uint64_t> range_;
    uint64_t currentAddress_ = 0;
    PrefetchRegion* head_ = nullptr;
    PrefetchRegion* current_ = nullptr;  // null: the stream is stopped
    uint64_t localTime_ = 0;
    bool snooping_ = true;
    TransactionAttributes attributes_;
    bool contiguous_ = false;  // the next address lies in the current region and range
};

class StreamingTransactionGeneratorFactory : public TransactionGeneratorFactory<StreamingTransactionGenerator>
{
public:
    using TransactionGeneratorFactory<StreamingTransactionGenerator>::TransactionGeneratorFactory;
    StreamingTransactionGenerator* create() override;
};

}  // namespace pv
