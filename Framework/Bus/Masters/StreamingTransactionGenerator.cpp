#include "Framework/Bus/Masters/StreamingTransactionGenerator.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "Framework/Bus/Transactions/BusPage.h"
#include "Framework/Bus/Masters/DMIRequestGenerator.h"
#include "Framework/Bus/Slaves/FastRAM.h"
#include "Framework/Bus/Masters/TransactionGenerator.h"

namespace pv {

// A part of the stream's range with at most one page pointer or one own buffer.
class PrefetchBuffer
{
public:
    virtual ~PrefetchBuffer() = default;

    bool holds(uint64_t address) const { return first <= address && address <= last; }
    bool holdsDirect() const { return data && direct; }
    void dropBuffer()
    {
        own_.reset();
        data = nullptr;
        direct = false;
    }
    void dropDirect()
    {
        if (holdsDirect()) {
            data = nullptr;
            direct = false;
        }
    }
    void useOwnBuffer()
    {
        own_.reset(new uint8_t[BUS_PAGE_SIZE]);
        data = own_.get();
        direct = false;
    }
    void useDirect(uint8_t* pointer)
    {
        own_.reset();
        data = pointer;
        direct = true;
    }

    uint64_t first = 1;  // inclusive; (1, 0) is empty
    uint64_t last = 0;
    uint8_t* data = nullptr;
    bool direct = false;  // data points into host memory granted by the slave

private:
    std::unique_ptr<uint8_t[]> own_;
};

class PrefetchRegion : public PrefetchBuffer,
                       private Channel<AccessRead>::Observer,
                       private BusMasterObserver,
                       public FastRAM::DMI::Master
{
public:
    PrefetchRegion(StreamingTransactionGeneratorImpl& generator, uint64_t first, uint64_t last, PrefetchRegion* next)
        : next(next), generator_(generator)
    {
        this->first = first;
        this->last = last;
        fastRAMEnabled = generator.bus_.fastRAMEnabled;
    }
    ~PrefetchRegion() override;

    // Takes a page pointer for the page of the address when the slave grants one.
    bool getPrefetch(uint64_t address);
    // Reads at most `want` bytes at the address, never past its page, into the own
    // buffer.
    bool readData(uint64_t address, uint64_t want, uint64_t* count);

    uint8_t* FastRAM_obtainDMI(uint64_t address, uint64_t size) override;
    // A store by any thread into the page; the pointer is dropped by the generator's
    // own thread at its next chunk.
    void FastRAM_revokeReadDMI(uint64_t, uint64_t) override { revoked_.store(true, std::memory_order_release); }
    void takeRevocation()
    {
        if (revoked_.exchange(false, std::memory_order_acquire))
            dropDirect();
    }

    PrefetchRegion* next;

private:
    void notifyChannelDestroyed(Channel<AccessRead>* channel) override;
    void invalidateDirectMemPtr(fab::range_t<unsigned long>) override { dropDirect(); }
    void busDeadlock(bool, bool, bool) override {}

    void makeChannel();
    bool sendRequest(uint64_t address, Payload& payload);
    // A probe for a grant without an access.
    static Payload probe(bool snoop)
    {
        Payload payload;
        payload.prefetchWanted = true;
        payload.companionRequest = snoop;
        return payload;
    }

    // The page read through the sparse storage; false when the bus must serve it.
    bool readFastRAM(uint64_t address, Payload& payload);

    StreamingTransactionGeneratorImpl& generator_;
    Channel<AccessRead>* channel_ = nullptr;
    std::atomic<bool> revoked_{false};
};

PrefetchRegion::~PrefetchRegion()
{
    // Before anything else, so that no store of another thread reaches a region that is
    // going away.
    leaveList();
    if (!channel_)
        return;
    channel_->removeBusMasterObserver(this);
    channel_->destroyAndNotifyAllObserversExcept(this);
    channel_->dereference();
}

void PrefetchRegion::makeChannel()
{
    channel_ = Channel<AccessRead>::create(&generator_.bus_, generator_.attributes_);
    channel_->dereference();
    channel_->addObserver(this);
    channel_->addBusMasterObserver(this);
}

void PrefetchRegion::notifyChannelDestroyed(Channel<AccessRead>* channel)
{
    // The channel may outlive the region through other references.
    channel->removeBusMasterObserver(this);
    channel_ = nullptr;
    dropDirect();
    channel->dereference();
}

bool PrefetchRegion::readFastRAM(uint64_t address, Payload& payload)
{
    FastRAM::BusMaster& storage = *generator_.bus_.fastRAM->get();
    // The beats' containers, as the memory behind the storage serves them.
    const BeatContainers containers = beatContainers(address, payload);
    if (!storage.isEligible(*this, containers.first, containers.bytes))
        return false;
    const uint8_t* page =
        storage.read(containers.first, containers.bytes, payload.data, this, payload.companionRequest);
    if (!page)
        return false;
    const uint64_t pageBase = address & ~BUS_PAGE_OFFSET_MASK;
    payload.prefetchReadPtr = page;
    payload.setPrefetchRange(fab::range_t<uint64_t>(pageBase, pageBase + BUS_PAGE_OFFSET_MASK));
    payload.readGrantValid = true;
    return true;
}

bool PrefetchRegion::sendRequest(uint64_t address, Payload& payload)
{
    if (fastRAMEnabled && !payload.metaDataOp && readFastRAM(address, payload))
        return true;
    if (!channel_)
        makeChannel();
    const bool carriesData = payload.beatCount != 0;
    if (carriesData)
        payload.localTime = generator_.getLocalTimeInTicks();
    const Tx_Result result = sendThroughChannel(channel_, address, payload);
    if (carriesData)
        generator_.setLocalTimeInTicks(payload.localTime);
    return result.isOK();
}

bool PrefetchRegion::getPrefetch(uint64_t address)
{
    Payload payload = probe(generator_.snooping_);
    if (!sendRequest(address, payload) || !payload.prefetchWanted || payload.prefetchRangeEmpty())
        return false;
    const fab::range_t<uint64_t> page = usableGrantRange(payload);
    if (page.empty() || !page.contains(address) || !payload.prefetchReadPtr)
        return false;
    const uint8_t* pointer = payload.prefetchReadPtr + (page.low - payload.prefetchRangeFirst);
    if (page.high - page.low != BUS_PAGE_OFFSET_MASK || reinterpret_cast<uintptr_t>(pointer) % BUS_PAGE_SIZE != 0)
        return false;
    first = std::max(first, page.low);
    last = page.high;
    if (next && last >= next->first)
        last = next->first - 1;
    // A page that reaches past the stream's range is handed out only up to its end.
    last = std::min(last, generator_.range_.high);
    useDirect(const_cast<uint8_t*>(pointer) + (first - page.low));
    return true;
}

bool PrefetchRegion::readData(uint64_t address, uint64_t want, uint64_t* count)
{
    const uint64_t pageEnd = std::min(last, address | BUS_PAGE_OFFSET_MASK);
    if (!data || direct) {
        first = std::max(first, address & ~BUS_PAGE_OFFSET_MASK);
        last = pageEnd;
        useOwnBuffer();
    }
    *count = std::min(pageEnd - address + 1, want);
    Payload payload;
    payload.widthCode = ACCESS_8_BITS;
    payload.beatCount = uint32_t(*count);
    payload.data = data;
    return sendRequest(address, payload);
}

uint8_t* PrefetchRegion::FastRAM_obtainDMI(uint64_t address, uint64_t)
{
    // Probed at the address itself, so that the storage can check how far the memory
    // behind the slab reaches.
    return FastRAM::probeHostAddress(generator_.bus_, address, generator_.attributes_);
}

// ---------------------------------------------------------------------------------------

StreamingTransactionGeneratorImpl::StreamingTransactionGeneratorImpl(
    TransactionGeneratorFactory<StreamingTransactionGenerator>& factory, ChannelBusMaster& bus)
    : factory_(factory), bus_(bus), attributes_(initialGeneratorAttributes())
{
}

StreamingTransactionGeneratorImpl::~StreamingTransactionGeneratorImpl()
{
    factory_.removeGenerator(this);
    destroyRegions();
}

void StreamingTransactionGeneratorImpl::destroyRegions()
{
    while (head_) {
        PrefetchRegion* region = head_;
        head_ = region->next;
        delete region;
    }
    current_ = nullptr;
    contiguous_ = false;
}

PrefetchRegion* StreamingTransactionGeneratorImpl::makeRegion(uint64_t first, uint64_t last, PrefetchRegion* next)
{
    if (last < first) {
        first = 1;
        last = 0;
    }
    return new PrefetchRegion(*this, first, last, next);
}

PrefetchRegion* StreamingTransactionGeneratorImpl::nextContiguous(PrefetchRegion* region, uint64_t limit)
{
    if (PrefetchRegion* next = region->next) {
        if (region->last + 1 == next->first)
            return next;
        region->next = makeRegion(region->last + 1, next->first - 1, next);
        return region->next;
    }
    if (limit <= region->last)
        return nullptr;
    region->next = makeRegion(region->last + 1, limit, nullptr);
    return region->next;
}

void StreamingTransactionGeneratorImpl::setRange(uint64_t base, uint64_t size)
{
    const fab::range_t<uint64_t> wanted =
        size == 0 || size - 1 > ~base ? fab::range_t<uint64_t>() : fab::range_t<uint64_t>(base, base + size - 1);
    if (wanted == range_)
        return;
    destroyRegions();
    range_ = wanted;
}

void StreamingTransactionGeneratorImpl::setTransactionAttributes(const TransactionAttributes& attributes)
{
    attributes_ = attributes;
    destroyRegions();
}

void StreamingTransactionGeneratorImpl::disableSnoopingDma(bool disable)
{
    snooping_ = !disable;
    destroyRegions();
}

void StreamingTransactionGeneratorImpl::startDma(uint64_t address)
{
    if (!range_.contains(address)) {
        current_ = nullptr;
        return;
    }
    if (current_ && contiguous_)
        current_->dropBuffer();
    if (!head_)
        head_ = makeRegion(range_.low, range_.high, nullptr);
    if (address < head_->first)
        head_ = makeRegion(range_.low, head_->first - 1, head_);
    currentAddress_ = address;
    contiguous_ = false;
    PrefetchRegion* region = head_;
    while (region && !region->holds(address))
        region = nextContiguous(region, range_.high);
    current_ = region;
}

bool StreamingTransactionGeneratorImpl::getDmaData(const uint8_t** data, uint32_t* length)
{
    const uint32_t want = *length;
    *data = nullptr;
    *length = 0;
    if (!current_) {
        contiguous_ = false;
        return false;
    }
    const uint64_t address = currentAddress_;
    PrefetchRegion* region = current_;
    const uint8_t* chunk = nullptr;
    uint64_t available = 0;
    region->takeRevocation();
    if (region->holdsDirect() || region->getPrefetch(address)) {
        chunk = region->data + (address - region->first);
        available = region->last - address + 1;
    } else if (region->readData(address, want, &available)) {
        chunk = region->data;
    } else {
        return false;
    }

    const uint64_t delivered = std::min<uint64_t>(want, available);
    currentAddress_ = address + delivered;
    // The region ends at or before the range's end, so reaching its end covers both.
    if (delivered == region->last - address + 1) {
        current_ = nextContiguous(region, range_.high);
        contiguous_ = false;
    } else {
        contiguous_ = true;
    }
    *data = chunk;
    *length = uint32_t(delivered);
    return true;
}

StreamingTransactionGenerator* StreamingTransactionGeneratorFactory::create()
{
    return adopt(new StreamingTransactionGeneratorImpl(*this, getChannelBusMaster()));
}

}  // namespace pv
