#pragma once

// Distributed-virtual-memory (DVM) messages: TLB, branch-predictor and instruction-cache
// maintenance, synchronisation and hints as they travel between processors and
// interconnect components. Each kind has its validity rule, its text form and its
// two-word address-channel (AxADDR) encoding; newMessageFromAxADDR rebuilds a message
// from the two words. The node graph that carries messages is in DVMNode.h.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Framework/Bus/Transactions/TransactionAttributes.h"

class DVMNode;

namespace DVM {

class DownstreamVisitor;
class UpstreamVisitor;

enum message_t : uint32_t
{
    MESSAGE_TLB_INVALIDATE = 0,
    MESSAGE_BRANCH_PREDICTOR_INVALIDATE = 1,
    MESSAGE_PHYSICAL_ICACHE_INVALIDATE = 2,
    MESSAGE_VIRTUAL_ICACHE_INVALIDATE = 3,
    MESSAGE_SYNC = 4,
    MESSAGE_HINT = 6,
    // Kinds private to the simulator start here.
    MESSAGE_SIMULATOR = 10000
};

enum scope_t : uint32_t
{
    SCOPE_INNER = 0,
    SCOPE_OUTER = 1
};

enum destination_os_t : uint32_t
{
    OS_HYP_AND_GUEST = 0,
    OS_RESERVED = 1,
    OS_GUEST = 2,
    OS_HYP = 3,
    OS_MONITOR = 4
};

enum destination_world_t : uint32_t
{
    WORLD_SECURE_AND_NON_SECURE = 0,
    WORLD_RESERVED = 1,
    WORLD_SECURE = 2,
    WORLD_NON_SECURE = 3,
    WORLD_REALM = 4,
    WORLD_ROOT = 5
};

// The answer of the nodes a message reached; see combine_error_responses.
enum error_response_t : uint32_t
{
    RESPONSE_OK = 0,
    RESPONSE_ERROR = 2
};

// The identifier of one port of a DVM node, a type of its own so that it prints as
// "id:<decimal>".
enum id_t : uint32_t
{
};

// The 4-bit size code of a realm-management TLB invalidation by physical address range.
using tlbiRpaEncodedSize_t = uint32_t;

std::ostream& operator<<(std::ostream& os, message_t value);
std::ostream& operator<<(std::ostream& os, scope_t value);
std::ostream& operator<<(std::ostream& os, destination_os_t value);
std::ostream& operator<<(std::ostream& os, destination_world_t value);
std::ostream& operator<<(std::ostream& os, error_response_t value);
std::ostream& operator<<(std::ostream& os, id_t value);

// The larger of the two (compared as signed values): any error wins over ok.
error_response_t combine_error_responses(error_response_t a, error_response_t b);

class Message
{
public:
    Message(message_t type, scope_t scope) : type(type), scope(scope) {}
    virtual ~Message();

    virtual std::ostream& print(std::ostream& os) const = 0;
    // The first AxADDR word; the second (0 without an address) goes to `second`.
    virtual uint64_t encodeAxADDR(uint64_t& second) const = 0;
    virtual void decodeAxADDR(uint64_t first, uint64_t second) = 0;

    message_t type;
    scope_t scope;
};

std::ostream& operator<<(std::ostream& os, const Message& message);

class TLBInvalidate : public Message
{
public:
    // Bits of the realm-management word.
    static constexpr uint64_t RME_BY_RANGE = uint64_t(1) << 0;
    static constexpr uint64_t RME_BY_PA = uint64_t(1) << 1;
    static constexpr unsigned RME_SIZE_SHIFT = 44;
    static constexpr uint64_t RME_SIZE_MASK = uint64_t(0xF) << RME_SIZE_SHIFT;
    static constexpr uint64_t RME_FLAG_63 = uint64_t(1) << 63;

    TLBInvalidate() : Message(MESSAGE_TLB_INVALIDATE, SCOPE_INNER) {}

    std::ostream& print(std::ostream& os) const override;
    uint64_t encodeAxADDR(uint64_t& second) const override;
    void decodeAxADDR(uint64_t first, uint64_t second) override;
    bool check() const;

    destination_os_t destination_os = OS_HYP_AND_GUEST;
    destination_world_t destination_world = WORLD_SECURE_AND_NON_SECURE;
    bool has_vmid = false;
    bool has_asid = false;
    bool leaf = false;   // last-level entries only
    bool ipa = false;    // the address is an intermediate physical address
    bool stage1 = false; // stage-1 entries only
    bool has_address = false;
    uint32_t asid = 0; // 16 bits carried
    uint32_t vmid = 0; // 8 bits carried
    uint64_t address = 0;
    // 0 for ordinary invalidations; not carried by the AxADDR encoding.
    uint64_t realm_management = 0;

private:
    bool checkGuest() const;
};

class BranchPredictorInvalidate : public Message
{
public:
    BranchPredictorInvalidate() : Message(MESSAGE_BRANCH_PREDICTOR_INVALIDATE, SCOPE_INNER) {}

    std::ostream& print(std::ostream& os) const override;
    uint64_t encodeAxADDR(uint64_t& second) const override;
    void decodeAxADDR(uint64_t first, uint64_t second) override;
    bool check() const { return true; }

    bool has_address = false;
    uint64_t address = 0;
};

class PhysicalInstructionCacheInvalidate : public Message
{
public:
    PhysicalInstructionCacheInvalidate() : Message(MESSAGE_PHYSICAL_ICACHE_INVALIDATE, SCOPE_INNER) {}

    std::ostream& print(std::ostream& os) const override;
    uint64_t encodeAxADDR(uint64_t& second) const override;
    void decodeAxADDR(uint64_t first, uint64_t second) override;
    bool check() const;

    destination_world_t destination_world = WORLD_SECURE_AND_NON_SECURE;
    bool has_address = false;
    bool has_va_index = false;
    uint64_t physical_address = 0;
    uint64_t va_index = 0; // a virtual index, multiple of 4 KiB
};

class VirtualInstructionCacheInvalidate : public Message
{
public:
    VirtualInstructionCacheInvalidate() : Message(MESSAGE_VIRTUAL_ICACHE_INVALIDATE, SCOPE_INNER) {}

    std::ostream& print(std::ostream& os) const override;
    uint64_t encodeAxADDR(uint64_t& second) const override;
    void decodeAxADDR(uint64_t first, uint64_t second) override;
    bool check() const;

    destination_os_t destination_os = OS_HYP_AND_GUEST;
    destination_world_t destination_world = WORLD_SECURE_AND_NON_SECURE;
    bool has_vmid = false;
    bool has_asid = false;
    bool has_address = false;
    uint32_t vmid = 0;
    uint32_t asid = 0;
    uint64_t address = 0;
};

// A message that carries nothing but its kind: one fixed first AxADDR word, no second.
class BareMessage : public Message
{
public:
    std::ostream& print(std::ostream& os) const override;
    uint64_t encodeAxADDR(uint64_t& second) const override;
    void decodeAxADDR(uint64_t, uint64_t) override {}
    bool check() const { return true; }

protected:
    BareMessage(message_t type, uint64_t firstAxADDR) : Message(type, SCOPE_INNER), firstAxADDR(firstAxADDR) {}

private:
    uint64_t firstAxADDR;
};

class Sync : public BareMessage
{
public:
    Sync() : BareMessage(MESSAGE_SYNC, 0xC000) {}
};

class Hint : public BareMessage
{
public:
    Hint() : BareMessage(MESSAGE_HINT, 0x6000) {}
};

// A new message of the kind that bits [14:12] of `first` name, decoded from both
// words; null for a kind outside the list. The caller owns (and deletes) the result.
Message* newMessageFromAxADDR(uint64_t first, uint64_t second);

// Realm-management TLB invalidations: of every entry by physical address, and by
// physical address range.
TLBInvalidate make_RME_TLBIPAALL();
TLBInvalidate make_RME_TLBIRPA(uint64_t address, tlbiRpaEncodedSize_t size, bool leaf);

enum rme_tlbi_kind_t : uint32_t
{
    RME_TLBI_NONE = 0,     // not a realm-management invalidation
    RME_TLBI_BY_RANGE = 1,
    RME_TLBI_ALL = 2
};

struct rme_tlbi_classification_t
{
    rme_tlbi_kind_t kind = RME_TLBI_NONE;
    // Set for RME_TLBI_BY_RANGE only.
    bool leaf = false;
    uint32_t size = 0;
    uint64_t address = 0;
};

rme_tlbi_classification_t classify_RME_TLBI(const TLBInvalidate& tlbi);

// Instruction-cache invalidations by physical address, and of everything, in the world
// of a physical address space.
PhysicalInstructionCacheInvalidate make_IC_IVAU_by_PA(uint64_t address, pv::PASpace_t space);
PhysicalInstructionCacheInvalidate make_IC_IALLU(pv::PASpace_t space);

namespace details {

// Presents one port of a multi-port node as a node of its own: bound into a bus port's
// discovery behaviour, it registers its parent under its id.
class Thunk
{
public:
    Thunk(DVMNode* parent, id_t id) : parent(parent), id(id) {}

    void setParentAndId(DVMNode* newParent, id_t newId)
    {
        parent = newParent;
        id = newId;
    }
    id_t getId() const { return id; }
    void discoverDownstreamChildDVMNodes(DownstreamVisitor* visitor);
    void discoverUpstreamParentDVMNodes(UpstreamVisitor* visitor);

private:
    DVMNode* parent;
    id_t id;
};

}  // namespace details

}  // namespace DVM

namespace pv {

// One DVM neighbour as a bus mapper found it.
struct DVMNodeRecord
{
    DVMNode* from = nullptr; // the mapper's node
    DVMNode* node = nullptr; // the neighbour
    DVM::id_t id = DVM::id_t(0);
    // The mapper port it was found through: an input port for upstream records, an
    // output port for downstream ones.
    uint32_t port = 0;
    bool upstream = false;
};

}  // namespace pv
