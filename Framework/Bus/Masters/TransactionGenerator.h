#pragma once

// Transaction generators: the objects through which device and processor models make bus
// accesses. The plain generator holds the attributes of its accesses (privilege,
// security, instruction or data, locking, exclusivity, memory attributes, user flags,
// master id), one payload it reuses for every access, and the channels its last reads
// and writes used, so that a run of accesses to one region goes straight into the
// remembered channel.

#include <cstdint>
#include <cstring>

#include "Framework/Bus/Masters/ChannelBusMaster.h"
#include "Framework/Bus/Masters/DMIRequestGenerator.h"
#include "Framework/Bus/Masters/TransactionGeneratorFactory.h"

namespace pv {

// What every generator with its own access context offers.
class TransactionGeneratorBase
{
public:
    virtual bool getDirectMemPtr(bool read, const TransactionAttributes* attributes, ACE::Payload* acePayload,
                                 uint64_t address, DirectMemPtrData* out) = 0;
    virtual bool getDirectMemPtr(bool read, const TransactionAttributes* attributes, ACE::Payload* acePayload,
                                 uint64_t address, DirectMemPtrData* out, UserPayloadBase* userPayload) = 0;
    // The observer of every channel of the generator's bus master, shared by all its
    // generators; null removes it.
    virtual void setBusMasterObserver(BusMasterObserver* observer) = 0;
    // Records a suspected deadlock on the bus master's trace source.
    virtual void traceBusDeadlock(bool masterReset, bool interconnectReset, bool slaveReset) = 0;
    virtual ~TransactionGeneratorBase() = default;
};

class TransactionGenerator : public TransactionGeneratorBase
{
public:
    // Attribute setters; each forgets the remembered channels when the attributes change.
    virtual void setPrivileged(bool privileged) = 0;
    virtual void setInstruction(bool instruction) = 0;
    virtual void setNonSecure(bool nonSecure) = 0;
    virtual void setPhysicalAddressSpace(PASpace_t space) = 0;
    virtual void setLocked(bool locked) = 0;
    virtual void setExclusive(bool exclusive) = 0;
    // Replaces the whole attribute record, master id and user flags included.
    virtual void setMemoryAttributes(const MemoryAttributes& attributes) = 0;
    virtual uint32_t getUserFlags() = 0;
    virtual void setUserFlags(uint32_t flags) = 0;
    virtual void setMasterID(uint32_t id) = 0;
    // The read grant hint of the last access, else its write grant hint.
    virtual uint8_t getPrefetchHint() = 0;
    virtual void setLocalTimeInTicks(uint64_t ticks) = 0;
    virtual uint64_t getLocalTimeInTicks() = 0;

    // True when the access completed OK; per-beat result codes go to `results` when it
    // is not null. An access that would cross a 4 KiB page and misses the remembered
    // channel fails without reaching the bus.
    virtual bool read(uint64_t address, AccessWidth width, uint32_t* data, bool debug, uint8_t* results) = 0;
    virtual bool write(uint64_t address, AccessWidth width, const uint32_t* data, bool debug, uint8_t* results) = 0;
    // A non-debug access with a memory-tag operation riding on it. A write without data
    // is a metadata-only write; without data and operation it fails.
    virtual bool read_data_and_metadata(uint64_t address, AccessWidth width, uint8_t* data, uint8_t* results,
                                        MetaData::MetaDataOpInterface* operation) = 0;
    virtual bool write_data_and_metadata(uint64_t address, AccessWidth width, const uint8_t* data, uint8_t* results,
                                         MetaData::MetaDataOpInterface* operation) = 0;
    // `count` beats of the width through read or write.
    virtual bool read_burst(uint64_t address, void* data, AccessWidth width, uint32_t count, bool debug,
                            uint8_t* results) = 0;
    virtual bool write_burst(uint64_t address, const void* data, AccessWidth width, uint32_t count, bool debug,
                             uint8_t* results) = 0;

    // The destination is written only when the read succeeds. Inline, so that a
    // caller's access costs one call.
    bool read8(uint64_t address, uint8_t* destination, bool debug = false)
    {
        return readSized(address, ACCESS_8_BITS, destination, debug);
    }
    bool read16(uint64_t address, uint16_t* destination, bool debug = false)
    {
        return readSized(address, ACCESS_16_BITS, destination, debug);
    }
    bool read32(uint64_t address, uint32_t* destination, bool debug = false)
    {
        return readSized(address, ACCESS_32_BITS, destination, debug);
    }
    bool read64(uint64_t address, uint64_t* destination, bool debug = false)
    {
        return readSized(address, ACCESS_64_BITS, destination, debug);
    }
    bool write8(uint64_t address, const uint8_t* source, bool debug = false)
    {
        return writeSized(address, ACCESS_8_BITS, source, debug);
    }
    bool write16(uint64_t address, const uint16_t* source, bool debug = false)
    {
        return writeSized(address, ACCESS_16_BITS, source, debug);
    }
    bool write32(uint64_t address, const uint32_t* source, bool debug = false)
    {
        return writeSized(address, ACCESS_32_BITS, source, debug);
    }
    bool write64(uint64_t address, const uint64_t* source, bool debug = false)
    {
        return writeSized(address, ACCESS_64_BITS, source, debug);
    }

private:
    template <typename T>
    bool readSized(uint64_t address, AccessWidth width, T* destination, bool debug)
    {
        uint32_t words[2] = {0, 0};
        if (!read(address, width, words, debug, nullptr))
            return false;
        std::memcpy(destination, words, sizeof(T));
        return true;
    }
    template <typename T>
    bool writeSized(uint64_t address, AccessWidth width, const T* source, bool debug)
    {
        uint32_t words[2] = {0, 0};
        std::memcpy(words, source, sizeof(T));
        return write(address, width, words, debug, nullptr);
    }
};

class TransactionGeneratorImpl : public TransactionGenerator
{
public:
    TransactionGeneratorImpl(TransactionGeneratorFactory<TransactionGenerator>& factory, ChannelBusMaster& bus);
    // Leaves the factory's list.
    ~TransactionGeneratorImpl() override;
    TransactionGeneratorImpl(const TransactionGeneratorImpl&) = delete;
    TransactionGeneratorImpl& operator=(const TransactionGeneratorImpl&) = delete;

    bool getDirectMemPtr(bool read, const TransactionAttributes* attributes, ACE::Payload* acePayload,
                         uint64_t address, DirectMemPtrData* out) override;
    bool getDirectMemPtr(bool read, const TransactionAttributes* attributes, ACE::Payload* acePayload,
                         uint64_t address, DirectMemPtrData* out, UserPayloadBase* userPayload) override;
    void setBusMasterObserver(BusMasterObserver* observer) override;
    void traceBusDeadlock(bool masterReset, bool interconnectReset, bool slaveReset) override;

    void setPrivileged(bool privileged) override;
    void setInstruction(bool instruction) override;
    void setNonSecure(bool nonSecure) override;
    void setPhysicalAddressSpace(PASpace_t space) override;
    void setLocked(bool locked) override;
    void setExclusive(bool exclusive) override;
    void setMemoryAttributes(const MemoryAttributes& attributes) override;
    uint32_t getUserFlags() override { return attributes_.userFlags; }
    void setUserFlags(uint32_t flags) override;
    void setMasterID(uint32_t id) override;
    uint8_t getPrefetchHint() override;
    void setLocalTimeInTicks(uint64_t ticks) override { payload_.localTime = ticks; }
    uint64_t getLocalTimeInTicks() override { return payload_.localTime; }

    bool read(uint64_t address, AccessWidth width, uint32_t* data, bool debug, uint8_t* results) override;
    bool write(uint64_t address, AccessWidth width, const uint32_t* data, bool debug, uint8_t* results) override;
    bool read_data_and_metadata(uint64_t address, AccessWidth width, uint8_t* data, uint8_t* results,
                                MetaData::MetaDataOpInterface* operation) override;
    bool write_data_and_metadata(uint64_t address, AccessWidth width, const uint8_t* data, uint8_t* results,
                                 MetaData::MetaDataOpInterface* operation) override;
    bool read_burst(uint64_t address, void* data, AccessWidth width, uint32_t count, bool debug,
                    uint8_t* results) override;
    bool write_burst(uint64_t address, const void* data, AccessWidth width, uint32_t count, bool debug,
                     uint8_t* results) override;

    const TransactionAttributes& getAttributes() const { return attributes_; }

private:
    template <typename Change>
    void changeAttributes(Change change);
    // The debug bit switches between two remembered channels instead of forgetting them.
    void selectDebug(bool debug);
    // `beats` beats from the generator's context.
    template <typename A>
    bool access(uint64_t address, AccessWidth width, uint8_t* data, uint32_t beats, bool debug, uint8_t* results,
                StoredChannel<A>& stored);
    // Out of line, so that the common access keeps its arguments in registers.
    template <typename A>
    __attribute__((noinline)) bool accessSwitchingDebug(uint64_t address, AccessWidth width, uint8_t* data,
                                                        uint32_t beats, bool debug, uint8_t* results,
                                                        StoredChannel<A>& stored);
    template <typename A>
    bool send(uint64_t address, AccessWidth width, uint8_t* data, uint8_t* results, StoredChannel<A>& stored);
    // The access along the remembered channel, or on the bus when it does not cover it.
    template <typename A>
    __attribute__((noinline)) bool sendAlongRoute(uint64_t address, StoredChannel<A>& stored);
    // A plain access to the device of the page at the front of the channel.
    template <typename A>
    __attribute__((noinline)) bool sendToDevice(uint64_t address, Channel<A>& channel, MemoryPage& page);
    // Before any access that may leave the payload otherwise than the plain test requires.
    void forgetPlainWindows();
    // No access of the generator wants a grant, so every access leaves the payload's
    // grant dropped: only the direction's grant flag is left to clear.
    template <typename A>
    void clearGrantFlag()
    {
        if (isReadDirection<A>())
            payload_.readGrantValid = false;
        else
            payload_.writeGrantValid = false;
    }
    // A miss of the stored channel: the access finds its route on the bus.
    template <typename A>
    __attribute__((noinline)) bool sendOnBus(uint64_t address, StoredChannel<A>& stored);
    // Slaves only read the bytes of a write.
    static uint8_t* writtenBytes(const void* data) { return static_cast<uint8_t*>(const_cast<void*>(data)); }
    bool metadataAccess(bool read, uint64_t address, AccessWidth width, uint8_t* data, uint8_t* results,
                        MetaData::MetaDataOpInterface* operation);
    bool metadataOnlyWrite(uint64_t address, MetaData::MetaDataOpInterface* operation);

    TransactionGeneratorFactory<TransactionGenerator>& factory_;
    DMIRequestGeneratorImpl dmiRequester_;
    Payload payload_;
    TransactionAttributes attributes_;
    ChannelBusMaster& bus_;
    StoredChannel<AccessRead> readChannel_;
    StoredChannel<AccessWrite> writeChannel_;
};

// The plain-generator factory of a bus master.
class LegacyTransactionGeneratorFactory : public TransactionGeneratorFactory<TransactionGenerator>
{
public:
    using TransactionGeneratorFactory<TransactionGenerator>::TransactionGeneratorFactory;
    TransactionGenerator* create() override;
};

// The attributes of a new generator: secure, unprivileged data accesses by master
// 0xFFFFFFFF, no flags.
TransactionAttributes initialGeneratorAttributes();

}  // namespace pv
