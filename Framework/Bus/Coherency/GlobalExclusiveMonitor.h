#pragma once

// The global exclusive monitor: exclusive load and store pairs across the masters of a
// memory system. An exclusive load claims a record for its master over one granule; the
// master's exclusive store succeeds only while it still holds a matching record.
// Ordinary stores, far atomics, other masters' successful exclusive stores, eviction and
// reset clear records, and every cleared record is reported to the owner.
//
// The monitor sees accesses through the route decisions of its owner's bus mapper: it
// puts observers of its own into the channels it must watch, refuses direct memory on
// exclusive accesses and on stores to pages that hold a claim, and revokes direct write
// access over a granule when it claims it. Everything runs on the simulation thread.

#include <cstdint>
#include <string>

#include "Framework/Bus/Transactions/TxResult.h"

namespace cp {
class BaseCheckpoint;
class Serializable;
}  // namespace cp

namespace vadedi {
class CAInterface;
}

namespace pv {

class RemapRequest;

// The four AXI-style responses that bus trace sources report, with their symbols.
enum AXIResponse : uint8_t
{
    AXI_OKAY = 0,
    AXI_EXOKAY = 1,
    AXI_SLVERR = 2,
    AXI_DECERR = 3
};
extern const char* const AXI_RESPONSE_NAMES[4];

// OK is EXOKAY for an exclusive access; a failed exclusive check is an ordinary OK.
AXIResponse axiResponseOf(Tx_Result result, bool exclusive);

class ExclusiveMonitor
{
public:
    // At most this many records, so that the record array stays a sane size.
    static constexpr uint32_t MAX_MONITORS = 65536;

    struct Config
    {
        uint32_t number_of_monitors = 8;  // 1 to MAX_MONITORS
        bool match_secure_state = true;   // the address space takes part in every comparison
        bool match_access_width = false;  // an exclusive store must have the load's width
        bool apply_access_width_criteria_to_non_excl_stores = true;  // carried only
        bool clear_on_stex_success = true;
        bool clear_on_stex_address_mismatch = true;
        bool clear_on_store_from_same_master = false;
        bool clear_on_atomic_from_same_master = true;
        uint32_t log2_granule_size = 0;
        uint64_t address_mask = ~uint64_t(0);
        uint32_t shareability_domain = 3;   // widest domain monitored
        uint32_t monitor_access_level = 0;  // 0 all, 1 all but write-back, 2 non-cacheable only

        // Sets the granule and the mask that goes with it.
        void setLog2GranuleSize(uint32_t log2Size);
        // 2^log2_granule_size, 0 when that does not fit 64 bits.
        uint64_t granuleBytes() const;
    };

    class DebugInterface
    {
    public:
        virtual ~DebugInterface() = default;
        // Each answers 0 for a record index not below the number of records.
        virtual uint64_t getMonitorAddress(uint32_t i) = 0;
        virtual bool isMonitorNonSecure(uint32_t i) = 0;
        virtual bool isMonitorImpDef1(uint32_t i) = 0;
        // 1 while record i is claimed ("Exclusive"), 0 while it is open.
        virtual uint32_t getMonitorState(uint32_t i) = 0;
        virtual uint32_t getMonitorMasterId(uint32_t i) = 0;
    };

    class ExternalInterface
    {
    public:
        virtual ~ExternalInterface() = default;
        virtual void signalExclusiveCleared(uint32_t master_id, uint64_t address, uint32_t log2_granule_size,
                                            bool non_secure) = 0;
        // The form the monitor calls.
        virtual void signalExclusiveCleared(uint32_t master_id, uint64_t address, uint32_t log2_granule_size,
                                            bool non_secure, bool nse) = 0;
    };

    class Impl;

    // Until init every operation does nothing and answers 0 or null.
    ExclusiveMonitor() = default;
    ~ExclusiveMonitor();
    ExclusiveMonitor(const ExclusiveMonitor&) = delete;
    ExclusiveMonitor& operator=(const ExclusiveMonitor&) = delete;

    // The configuration must have been checked by checkConfig.
    void init(ExternalInterface* external, const Config& config);
    // The route-time hook of the owner's bus mapper; always output 0.
    uint32_t remap(RemapRequest& request);
    // Clears every claimed record.
    void reset();
    // Made on the first call, on the given interface object.
    cp::BaseCheckpoint* getCheckpointInterface(vadedi::CAInterface* componentInterface);
    cp::Serializable* getSerializable();
    // Adds the two trace sources to the "fab.ComponentTrace" of the given object.
    void registerTraceSources(vadedi::CAInterface* componentInterface);
    DebugInterface* getDebugInterface();
    Impl* getImpl() { return impl_; }

    // Empty when the configuration is usable, else what is wrong with it.
    static std::string checkConfig(const Config& config);

private:
    Impl* impl_ = nullptr;
};

}  // namespace pv
