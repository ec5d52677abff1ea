/*
 * Answers reads from one host page filled with a byte pattern, and drops the data of writes, with
 * a result fixed per direction. Accesses come in through the ports bound in the constructor or
 * through a channel's handler call, and both ways meet in answerRead() and answerWrite(). The
 * doReadAccess and doWriteAccess ports first make the slave the channel's final end point, so that
 * later accesses reach it along the stored route. Ordinary accesses are checked against page and
 * window; atomics go to serviceRequest(), which writes its outcome into the atomic's own object.
 * The page and the kinds stay as construction left them, so accesses do not influence each other.
 */
#include "Framework/Bus/Slaves/ValueSlave.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Framework/Base/Host/HostMemoryMap.h"
#include "Framework/Bus/Transactions/BusPage.h"
#include "Framework/Bus/Coherency/FarAtomic.h"
#include "Framework/Connectors/FastDelegate.h"

namespace pv {

namespace {

using Kind = SingleValueSlaveConfig::abort_kind_t;

// Any value other than the first two kinds, not just DECODE_ABORT, ends as DECODEABORT.
Tx_Result resultOf(Kind kind)
{
    switch (kind) {
    case SingleValueSlaveConfig::NO_ABORT: return Tx_Result::OK;
    case SingleValueSlaveConfig::SLAVE_ABORT: return Tx_Result::ABORT;
    default: return Tx_Result::DECODEABORT;
    }
}

// Operations for which a read must leave the payload's buffer untouched, even if the payload
// describes beats and has a buffer.
bool movesNoData(ACE::ace_operation_t operation)
{
    switch (operation) {
    case ACE::CleanShared:
    case ACE::CleanInvalid:
    case ACE::MakeInvalid:
    case ACE::CleanUnique:
    case ACE::MakeUnique:
    case ACE::Evict:
    case ACE::MemoryBarrier:
    case ACE::SynchronisationBarrier:
        return true;
    default:
        return false;
    }
}

// What a transaction port reaches: the whole space.
const fab::range_t<uint64_t> EVERYWHERE(0, ~uint64_t(0));

// Erases the delegate's type so that one addBinding() form takes every port method. The memento
// holds the object's address, so the object must stay where it is while the port is bound.
template <class Object, class Member>
fastdelegate::DelegateMemento bindingOf(Object* object, Member member)
{
    return fastdelegate::MakeDelegate(object, member).GetMemento();
}

// Derives from the handler type of both directions, so a single object can end read and write
// channels alike; endChannelHere() picks the matching base.
class SingleValueSlave : public Bus, public Channel<AccessRead>::Handler, public Channel<AccessWrite>::Handler
{
public:
    explicit SingleValueSlave(const SingleValueSlaveConfig& config)
        : readKind_(config.readKind), writeKind_(config.writeKind), supportsDMI_(config.supportsDMI)
    {
        read.addBinding(bindingOf(this, &SingleValueSlave::from_port_read));
        write.addBinding(bindingOf(this, &SingleValueSlave::from_port_write));
        debugRead.addBinding(bindingOf(this, &SingleValueSlave::from_port_debugRead));
        debugWrite.addBinding(bindingOf(this, &SingleValueSlave::from_port_debugWrite));
        doReadAccess.addBinding(bindingOf(this, &SingleValueSlave::from_port_doReadAccess));
        doWriteAccess.addBinding(bindingOf(this, &SingleValueSlave::from_port_doWriteAccess));
        // A mapping of its own, not heap memory, lets the page be write-protected as a whole.
        void* page = fab::mmap::map(BUS_PAGE_SIZE, fab::mmap::ReadWrite);
        if (!page)
            throw std::runtime_error(std::string("single-value slave: the host refused its page: ") +
                                     std::strerror(fab::mmap::error()));
        page_ = static_cast<uint8_t*>(page);
        const size_t n = config.value.size();
        // The pattern starts again at each bus page, because every page is answered from this one.
        // With the three bytes A, B, C, offset 4095 holds A (4095 % 3 = 0), and address 4096 reads
        // A again, not B. An empty value skips the loop, and with it the division by zero.
        for (size_t i = 0; n != 0 && i < BUS_PAGE_SIZE; ++i)
            page_[i] = config.value[i % n];
        // Only after the fill: from here on a stray write through a granted pointer faults instead
        // of changing what all readers see.
        fab::mmap::protect(page_, BUS_PAGE_SIZE, fab::mmap::Read);
    }
    // Read grants point straight into this page, so none may be used once the slave is gone.
    ~SingleValueSlave() override { fab::mmap::unmap(page_, BUS_PAGE_SIZE); }

    Tx_Result send(DownstreamRequest<AccessRead>* request) override
    {
        // The channel's target window limits the access too, so one that starts inside a narrowed
        // route cannot read past its end.
        return answerRead(request->channel->attributes, *request->payload, request->address,
                          request->channel->remapRange.targetWindow());
    }
    Tx_Result send(DownstreamRequest<AccessWrite>* request) override
    {
        return answerWrite(request->channel->attributes, *request->payload, request->address,
                           request->channel->remapRange.targetWindow());
    }

private:
    Tx_Result from_port_read(ReadTransaction tx)
    {
        // A port transaction brings no channel and so no window; only the page limit is left to
        // check.
        return answerRead(*tx.attributes, *tx.payload, tx.address, EVERYWHERE);
    }
    Tx_Result from_port_write(WriteTransaction tx)
    {
        return answerWrite(*tx.attributes, *tx.payload, tx.address, EVERYWHERE);
    }
    // Debug accesses need no path of their own, since an access has no side effect on the slave.
    Tx_Result from_port_debugRead(ReadTransaction tx) { return from_port_read(tx); }
    Tx_Result from_port_debugWrite(WriteTransaction tx) { return from_port_write(tx); }
    Tx_Result from_port_doReadAccess(DownstreamRequest<AccessRead>* request) { return endChannelHere(request); }
    Tx_Result from_port_doWriteAccess(DownstreamRequest<AccessWrite>* request) { return endChannelHere(request); }

    // Completes a route that has reached this slave: narrows the channel to the page, installs the
    // slave as final end point, then sends the same request from the front, so that hops ahead of
    // the slave see this first access as well.
    template <typename A>
    Tx_Result endChannelHere(DownstreamRequest<A>* request)
    {
        Channel<A>* channel = request->channel;
        // An empty master window means the route was torn down. The access is still answered, but
        // the handlers are cleared afterwards so that the dead channel keeps no end point.
        const bool emptyAtEntry = channel->remapRange.masterEmpty();
        if (!emptyAtEntry) {
            // Address 0x12345 gives the window 0x12000 to 0x12FFF. The identity remap narrows
            // without moving anything, and comes before the end point is set so that observers
            // told there see the final window.
            const uint64_t page = request->address & ~(BUS_PAGE_SIZE - 1);
            channel->remap(
                remap_range_t<unsigned long>::identity(fab::range_t<unsigned long>(page, page + BUS_PAGE_SIZE - 1)));
        }
        channel->setFinalEndPoint(static_cast<typename Channel<A>::Handler*>(this));
        Payload& payload = *request->payload;
        const ACE::ace_operation_t requested = payload.ace.operation;
        uint32_t routeMask = 3;
        if (channel->getAceOperationMap() && requested < ACE::ACE_OPERATION_COUNT) {
            // An entry of 0x85, for example, sends operation 5 and keeps only the route bits in
            // mask 2. Without a map, mask 3 leaves both bits as they are.
            const uint8_t entry = channel->getAceOperationMap()[requested];
            payload.ace.operation = ACE::ace_operation_t(entry & 0x3Fu);
            routeMask = entry >> 6;
        }
        // Entry 0 is called directly, so a forward() from it must continue at entry 1.
        request->handlerIndex = 1;
        const Tx_Result result = channel->getHandler(0).handler->send(request);
        payload.ace.andRouteBits(routeMask);
        // The caller gets its own operation back, whatever the map put in its place for the way
        // down.
        payload.ace.operation = requested;
        if (emptyAtEntry)
            channel->clearHandlers();
        return result;
    }

    // As memory refuses them: accesses whose beats' containers reach past the page (the
    // channel layer delivers one page at a time) or out of the route's window on the slave.
    static bool holds(const BeatContainers& containers, const fab::range_t<uint64_t>& window)
    {
        return containers.insidePage() && containers.carriedBy(window);
    }

    Tx_Result answerRead(const TransactionAttributes& attributes, Payload& payload, uint64_t address,
                         const fab::range_t<uint64_t>& window)
    {
        if (attributes.getAccessKind() != ACCESS_KIND_ORDINARY)
            return complete(payload, serviceRequest(attributes, payload, address));
        const bool noCopy = attributes.hasFlag(ATTR_NO_DATA_COPY);
        const BeatContainers containers = beatContainers(address, payload);
        // Comes before the configured kind: an access that does not fit gives ABORT even where
        // reads are set to DECODE_ABORT.
        if (!holds(containers, window))
            return complete(payload, Tx_Result::ABORT);
        // The copy does not depend on readKind_; an aborting slave fills the buffer too, and only
        // the result tells the difference. A first container at 0x3004 reads from page offset 4.
        if (containers.bytes && !movesNoData(payload.ace.operation) && !noCopy && payload.data)
            std::memcpy(payload.data, page_ + (containers.first & BUS_PAGE_OFFSET_MASK), containers.bytes);
        // An access without beats can only ask for a grant, and without DMI there is none to give.
        if (payload.beatCount == 0 && !supportsDMI_)
            return complete(payload, Tx_Result::WONTPREFETCH);
        if (supportsDMI_) {
            // With a direct pointer later reads would no longer come here, so an aborting slave
            // must not give one out.
            const bool candidate =
                readKind_ == SingleValueSlaveConfig::NO_ABORT && !attributes.hasFlag(ATTR_EXCLUSIVE) && !noCopy;
            offerPage(payload, address, candidate);
            payload.bothDirections = true;
        }
        return complete(payload, resultOf(readKind_));
    }

    // Mirrors answerRead() without a copy: the payload's data is never looked at, and with
    // NO_ABORT the write reports OK although nothing is stored.
    Tx_Result answerWrite(const TransactionAttributes& attributes, Payload& payload, uint64_t address,
                          const fab::range_t<uint64_t>& window)
    {
        if (attributes.getAccessKind() != ACCESS_KIND_ORDINARY)
            return complete(payload, serviceRequest(attributes, payload, address));
        if (!holds(beatContainers(address, payload), window))
            return complete(payload, Tx_Result::ABORT);
        if (payload.beatCount == 0 && !supportsDMI_)
            return complete(payload, Tx_Result::WONTPREFETCH);
        if (supportsDMI_) {
            // Tests readKind_, not writeKind_, because even a write can only bring back a read
            // grant.
            const bool candidate = readKind_ == SingleValueSlaveConfig::NO_ABORT &&
                                   !attributes.hasFlag(ATTR_EXCLUSIVE) && !attributes.hasFlag(ATTR_NO_DATA_COPY);
            offerPage(payload, address, candidate);
            if (!candidate)
                payload.bothDirections = true;
        }
        return complete(payload, resultOf(writeKind_));
    }

    // A read grant of the page, never a write grant.
    void offerPage(Payload& payload, uint64_t address, bool candidate)
    {
        // When a grant was asked for, the page range is filled in even on refusal, with null
        // pointers, so the answer covers the whole page. Otherwise only the valid flag is raised,
        // and pointers and range stay untouched.
        if (payload.prefetchWanted) {
            const uint64_t page = address & ~(BUS_PAGE_SIZE - 1);
            payload.prefetchWritePtr = nullptr;
            payload.prefetchReadPtr = candidate ? page_ : nullptr;
            payload.setPrefetchRange(fab::range_t<uint64_t>(page, page + BUS_PAGE_SIZE - 1));
            payload.readGrantValid = candidate;
            payload.writeGrantValid = false;
        } else if (candidate) {
            payload.readGrantValid = true;
        }
    }

    // Answers atomics. Their outcome goes into the service object, so the bus result is
    // WONTPREFETCH on every path.
    Tx_Result serviceRequest(const TransactionAttributes& attributes, Payload& payload, uint64_t address)
    {
        // Must precede the casts below, which rely on serviceData belonging to a service request.
        if (!payload.userPayload || !payload.userPayload->isServiceRequest())
            return Tx_Result::WONTPREFETCH;
        const uint64_t offset = address % BUS_PAGE_SIZE;
        const bool bothPlain =
            readKind_ == SingleValueSlaveConfig::NO_ABORT && writeKind_ == SingleValueSlaveConfig::NO_ABORT;
        if (attributes.getAccessKind() == ACCESS_KIND_FAR_ATOMIC) {
            auto* atomic = static_cast<far_atomic::FarAtomic*>(payload.userPayload->serviceData);
            atomic->performed = true;
            // A far atomic both reads and writes, so either kind can abort it, and the read kind
            // wins: SLAVE_ABORT for reads with DECODE_ABORT for writes gives ABORT.
            if (!bothPlain) {
                atomic->abortAtomicOperation(
                    resultOf(readKind_ != SingleValueSlaveConfig::NO_ABORT ? readKind_ : writeKind_));
            } else {
                const uint32_t size = atomic->size;
                // The prior value must lie within the page: at offset 4090 only 6 bytes are left,
                // so size 8 is not copyable.
                const bool copyable = (size == 1 || size == 2 || size == 4 || size == 8 || size == 16) &&
                                      size <= BUS_PAGE_SIZE - offset;
                if (atomic->returnsPriorValue && copyable) {
                    std::memcpy(atomic->priorValue, page_ + offset, size);
                    atomic->priorValueValid = true;
                }
                // Despite its name the call also ends the atomic with OK. The page keeps its
                // value, and the size matters only if a prior value is to be returned.
                atomic->abortAtomicOperation(atomic->returnsPriorValue && !copyable ? Tx_Result::ABORT
                                                                                     : Tx_Result::OK);
            }
        } else if (attributes.getAccessKind() == ACCESS_KIND_ACCELERATOR_ATOMIC) {
            auto* atomic = static_cast<accelerator_atomic::AcceleratorAtomic*>(payload.userPayload->serviceData);
            atomic->performed = true;
            switch (atomic->operation) {
            case accelerator_atomic::store:
            case accelerator_atomic::store_with_status:
                if (!bothPlain) {
                    atomic->abortAcceleratorAtomicOperation(resultOf(writeKind_));
                } else {
                    if (atomic->operation == accelerator_atomic::store_with_status)
                        atomic->status = 0;
                    atomic->abortAcceleratorAtomicOperation(Tx_Result::OK);
                }
                break;
            case accelerator_atomic::load:
                // A load depends on the read kind alone. It is given the bytes up to the page end
                // as its limit, 64 at offset 4032.
                if (readKind_ != SingleValueSlaveConfig::NO_ABORT)
                    atomic->abortAcceleratorAtomicOperation(resultOf(readKind_));
                else
                    atomic->doAcceleratorAtomicOperation(page_ + offset, BUS_PAGE_SIZE - offset);
                break;
            default:
                break;
            }
        }
        return Tx_Result::WONTPREFETCH;
    }

    // The common way out of both answer methods: gives every beat the same result and rolls the
    // payload over all its beats, on aborts too.
    static Tx_Result complete(Payload& payload, Tx_Result result)
    {
        if (payload.beatResults)
            std::memset(payload.beatResults, int(result.getCode()), payload.beatCount);
        payload.rollForward(payload.beatCount);
        payload.grantReadLatency = 0;
        payload.grantWriteLatency = 0;
        return result;
    }

    // Owned; mapped in the constructor and read-only once filled.
    uint8_t* page_ = nullptr;
    Kind readKind_;
    Kind writeKind_;
    bool supportsDMI_;
};

}  // namespace

// The class is local to this source, so this is the one way to make it, and users see only a Bus.
std::unique_ptr<Bus> makeSingleValueSlave(const SingleValueSlaveConfig& config)
{
    return std::unique_ptr<Bus>(new SingleValueSlave(config));
}

}  // namespace pv
