#pragma once

// The random-context generator: for clients that issue unrelated accesses, each with
// its own context. Every read and write passes its own attributes, ACE payload and a
// buffer record with the data, the beat width and count, the client's local time and
// optional requests for direct access and memory-tag metadata. An access is sent
// through the bus master's channel caches, cut into page-sized pieces when it crosses a
// 4 KiB page.

#include <cstdint>

#include "Framework/Bus/Masters/ChannelBusMaster.h"
#include "Framework/Bus/Masters/DMIRequestGenerator.h"
#include "Framework/Bus/Slaves/FastRAMMaster.h"
#include "Framework/Bus/Masters/TransactionGenerator.h"
#include "Framework/Bus/Masters/TransactionGeneratorFactory.h"

namespace pv {

class RandomContextTransactionGenerator : public TransactionGeneratorBase
{
public:
    // One access.
    struct buffer_t
    {
        enum Flag : uint32_t
        {
            FLAG_SNOOP_REQUEST = 1u << 0  // with a direct-access request
        };

        int32_t widthCode = -1;  // log2 of the beat size in bytes; -1 for no data
        uint8_t* data = nullptr;
        uint32_t beatCount = 0;
        uint8_t* results = nullptr;  // one result code per beat, or null
        uint8_t prefetchHint = 0;    // out: the grant hint of the access's direction
        uint64_t localTime = 0;      // in and out, ticks
        UserPayloadBase* userPayload = nullptr;
        DirectMemPtrData* dmiData = nullptr;  // not null: a grant is asked for and reported here
        uint32_t flags = 0;
        MetaData::MetaDataOpInterface* metadataOp = nullptr;
        MetaData::MetaDataDMI_t* metadataDMIOut = nullptr;  // the metadata grant, when not null
        uint64_t metadataArgument = 0;

        // The beats' bytes; 0 without a width or with one that no beat can have (beatBytes).
        uint64_t getByteCount() const { return uint64_t(beatCount) * beatBytes(widthCode); }
        // Moves the access's bytes from `source` into the data, or from the data to
        // `destination`.
        void copyFrom(const void* source);
        void copyTo(void* destination) const;
    };

    virtual void setNumberOfChannels(uint32_t count) = 0;
    // The access; then the record's prefetch hint goes to *prefetchHint when it is given.
    virtual Tx_Result read(const TransactionAttributes* attributes, ACE::Payload* ace, uint64_t address,
                           buffer_t* buffer, bool* prefetchHint);
    virtual Tx_Result read(const TransactionAttributes* attributes, ACE::Payload* ace, uint64_t address,
                           buffer_t* buffer) = 0;
    // Works on a copy of the record, so the caller's stays unchanged.
    virtual Tx_Result write(const TransactionAttributes* attributes, ACE::Payload* ace, uint64_t address,
                            const buffer_t* buffer, bool* prefetchHint);
    virtual Tx_Result write(const TransactionAttributes* attributes, ACE::Payload* ace, uint64_t address,
                            buffer_t* buffer) = 0;
    // A ready-made payload, which must not cross a 4 KiB page.
    virtual Tx_Result forwardReadPayload(const TransactionAttributes* attributes, uint64_t address,
                                         Payload* payload) = 0;
    virtual Tx_Result forwardWritePayload(const TransactionAttributes* attributes, uint64_t address,
                                          Payload* payload) = 0;
    virtual bool isForwardPayloadImplemented() = 0;
    // Its outcome travels in the service object; always true.
    virtual bool sendServiceRequest(uint64_t serviceId, void* data, const TransactionAttributes* attributes,
                                    uint64_t address,
                                    const MetaData::metadata_op_and_PayloadAddressOffset_t& metadata) = 0;
};

class RandomContextTransactionGeneratorImpl : public RandomContextTransactionGenerator, public FastRAM::DMI::Master
{
public:
    RandomContextTransactionGeneratorImpl(TransactionGeneratorFactory<RandomContextTransactionGenerator>& factory,
                                          ChannelBusMaster& bus);
    ~RandomContextTransactionGeneratorImpl() override;
    RandomContextTransactionGeneratorImpl(const RandomContextTransactionGeneratorImpl&) = delete;
    RandomContextTransactionGeneratorImpl& operator=(const RandomContextTransactionGeneratorImpl&) = delete;

    bool getDirectMemPtr(bool read, const TransactionAttributes* attributes, ACE::Payload* acePayload,
                         uint64_t address, DirectMemPtrData* out) override;
    bool getDirectMemPtr(bool read, const TransactionAttributes* attributes, ACE::Payload* acePayload,
                         uint64_t address, DirectMemPtrData* out, UserPayloadBase* userPayload) override;
    void setBusMasterObserver(BusMasterObserver* observer) override { bus_.setChannelObserver(observer); }
    void traceBusDeadlock(bool masterReset, bool interconnectReset, bool slaveReset) override
    {
        bus_.traceBusDeadlock(masterReset, interconnectReset, slaveReset);
    }

    void setNumberOfChannels(uint32_t) override {}
    using RandomContextTransactionGenerator::read;
    using RandomContextTransactionGenerator::write;
    Tx_Result read(const TransactionAttributes* attributes, ACE::Payload* ace, uint64_t address,
                   buffer_t* buffer) override;
    Tx_Result write(const TransactionAttributes* attributes, ACE::Payload* ace, uint64_t address,
                    buffer_t* buffer) override;
    Tx_Result forwardReadPayload(const TransactionAttributes* attributes, uint64_t address, Payload* payload) override;
    Tx_Result forwardWritePayload(const TransactionAttributes* attributes, uint64_t address,
                                  Payload* payload) override;
    bool isForwardPayloadImplemented() override { return true; }
    bool sendServiceRequest(uint64_t serviceId, void* data, const TransactionAttributes* attributes, uint64_t address,
                            const MetaData::metadata_op_and_PayloadAddressOffset_t& metadata) override;
    // The sparse storage's probe, made with the attributes of the access that needs it.
    uint8_t* FastRAM_obtainDMI(uint64_t address, uint64_t size) override;

private:
    template <typename A>
    Tx_Result access(const TransactionAttributes* attributes, ACE::Payload* ace, uint64_t address, buffer_t* buffer);
    // The access served by the sparse storage; false when it has to take the bus.
    template <typename A>
    bool accessFastRAM(const TransactionAttributes& attributes, const BeatContainers& containers,
                       const buffer_t& buffer);

    TransactionGeneratorFactory<RandomContextTransactionGenerator>& factory_;
    DMIRequestGeneratorImpl dmiRequester_;
    ChannelBusMaster& bus_;
    // Those of the latest access that tried the sparse storage; only used during it.
    const TransactionAttributes* fastRAMAttributes_ = nullptr;
};

class RandomContextTransactionGeneratorFactory
    : public TransactionGeneratorFactory<RandomContextTransactionGenerator>
{
public:
    using TransactionGeneratorFactory<RandomContextTransactionGenerator>::TransactionGeneratorFactory;
    RandomContextTransactionGenerator* create() override;
};

}  // namespace pv
