#pragma once

// Memory-tag metadata: one element of one byte per 16-byte granule of address space,
// holding a 4-bit colour and a dirty flag. Masters hand colours to endpoints in arrays
// with one entry per granule of their whole transfer; endpoints keep elements in stores
// and may hand a master a direct-access record for them.
//
// Every transfer takes (address A, buffer, offset O, size S): O is A's offset in the
// master's whole transfer, which starts at A - O, and the buffer holds one entry per
// granule of that transfer. A transfer works on the granules touched by [A, A + S) and
// uses buffer entries from index granule(A) - granule(A - O) on.
//
// Stores and records check that the access lies inside the range they cover (and that O
// does not exceed A); one that does not is refused (false) and nothing is transferred.

#include <cstdint>
#include <memory>
#include <ostream>
#include <type_traits>

#include "Framework/Bus/Transactions/AddressRange.h"
#include "Framework/Bus/Transactions/RemapRange.h"
#include "Framework/Bus/Transactions/TxResult.h"

namespace fab {
class ComponentTrace;
}

namespace pv {

struct Payload;
struct TransactionAttributes;

namespace MetaData {

constexpr uint64_t GRANULE_SIZE = 16;
inline uint64_t granuleOf(uint64_t address)
{
    return address / GRANULE_SIZE;
}

// A colour; only the low four bits count.
using colour_t = uint8_t;

struct MetaDataElement_t
{
    static constexpr uint8_t COLOUR_MASK = 0x0F;
    static constexpr uint8_t DIRTY_FLAG = 0x10;

    // Bits 0-3 colour, bit 4 dirty, bits 5-7 carried along.
    uint8_t value = 0;

    colour_t getColour() const { return value & COLOUR_MASK; }
    bool isDirty() const { return value & DIRTY_FLAG; }
    void setColour(colour_t colour) { value = uint8_t((value & ~COLOUR_MASK) | (colour & COLOUR_MASK)); }
    void setDirty() { value |= DIRTY_FLAG; }

    // The colour as one hexadecimal digit, then "-D" (dirty) or "-C" (clean).
    void print(std::ostream& os) const;
};
static_assert(sizeof(MetaDataElement_t) == 1, "one byte per granule");

std::ostream& operator<<(std::ostream& os, const MetaDataElement_t& element);

// What the endpoint does with the data access after a check; larger values win.
enum MetaDataAction_t : uint8_t
{
    DO_DATA_ACCESS = 0,
    DO_DOWNSTREAM_BUS_ACCESS = 1,
    ABORT_DATA_ACCESS = 2
};

enum MetaDataOpResult_t : int32_t
{
    UNUSED = 0,
    SUCCESS = 1,
    FAILURE = 2
};

std::ostream& operator<<(std::ostream& os, MetaDataAction_t action);
std::ostream& operator<<(std::ostream& os, MetaDataOpResult_t result);
MetaDataAction_t combine_op_action(MetaDataAction_t a, MetaDataAction_t b);
MetaDataOpResult_t combine_op_result(MetaDataOpResult_t a, MetaDataOpResult_t b);

class MetaDataMemoryTrace_t;

// A direct-access record: elements a master may use without a bus call. The element of
// address X is raw[granule(X) - granule(start)].
struct MetaDataDMI_t
{
    static constexpr uint64_t ACCESS_READ = 1;
    static constexpr uint64_t ACCESS_WRITE = 2;
    static constexpr uint64_t ACCESS_READ_WRITE = 3;

    MetaDataElement_t* raw = nullptr;  // element of the granule that holds start
    uint64_t start = 1;
    uint64_t end = 0;                  // inclusive; below start means empty
    uint64_t access = 0;               // bit 0: elements may be read through the record, bit 1 written

    bool isValid() const { return raw && end >= start && access != 0; }
    bool empty() const { return end < start; }
    fab::range_t<uint64_t> range() const { return fab::range_t<uint64_t>(start, end); }

    MetaDataElement_t* get_raw_dmi() { return raw; }
    const MetaDataElement_t* get_raw_dmi() const { return raw; }
    // Null for an address outside the record or an invalid record.
    MetaDataElement_t* get_raw_dmi_at_address(uint64_t address);
    const MetaDataElement_t* get_raw_dmi_at_address(uint64_t address) const;

    bool read(uint64_t address, colour_t* buffer, uint64_t offset, uint64_t size) const;
    bool debug_read(uint64_t address, colour_t* buffer, uint64_t offset, uint64_t size) const;
    bool read(uint64_t address, MetaDataElement_t* buffer, uint64_t offset, uint64_t size) const;
    bool debug_read(uint64_t address, MetaDataElement_t* buffer, uint64_t offset, uint64_t size) const;
    bool common_read_mde(uint64_t address, MetaDataElement_t* buffer, uint64_t offset, uint64_t size) const;
    // Colour writes set the dirty flag.
    bool write(uint64_t address, const colour_t* buffer, uint64_t offset, uint64_t size);
    bool write(uint64_t address, const MetaDataElement_t* buffer, uint64_t offset, uint64_t size);

    void invalidate() { *this = MetaDataDMI_t(); }
    // A valid record narrowed to the part of r it covers (invalid when none); an invalid
    // record is copied unchanged.
    MetaDataDMI_t get_dmi_for_range(const fab::range_t<uint64_t>& r) const;
    // Moves a valid record from the remap's target side to its master side, clipped to
    // the target window.
    void unmap_address_range(const remap_range_t<uint64_t>& remap);

    // Whether [address, address + size) lies in the record; size 0 always does.
    bool covers(uint64_t address, uint64_t size) const;
};

// Elements of a range of addresses; the element of address X is elements[(X - base) / 16].
// The store neither owns nor frees the elements or the trace.
class MetaDataStore_t
{
public:
    uint64_t base = 1;
    uint64_t end = 0;  // inclusive; below base means empty
    MetaDataElement_t* elements = nullptr;
    MetaDataMemoryTrace_t* trace = nullptr;

    bool read(uint64_t address, colour_t* buffer, uint64_t offset, uint64_t size);
    bool debug_read(uint64_t address, colour_t* buffer, uint64_t offset, uint64_t size);
    bool read(uint64_t address, MetaDataElement_t* buffer, uint64_t offset, uint64_t size);
    bool debug_read(uint64_t address, MetaDataElement_t* buffer, uint64_t offset, uint64_t size);
    // Whole elements with the dirty flag cleared in the copy.
    bool read_crossing_boundary(uint64_t address, MetaDataElement_t* buffer, uint64_t offset, uint64_t size);
    // Colour and dirty flag.
    bool write(uint64_t address, const colour_t* buffer, uint64_t offset, uint64_t size);
    // Colour only.
    bool debug_write(uint64_t address, const colour_t* buffer, uint64_t offset, uint64_t size);
    // Whole elements.
    bool write(uint64_t address, const MetaDataElement_t* buffer, uint64_t offset, uint64_t size);
    // Colours only.
    bool debug_write(uint64_t address, const MetaDataElement_t* buffer, uint64_t offset, uint64_t size);
    // Only when an entry used is dirty: every colour, and every dirty flag set.
    bool write_crossing_boundary(uint64_t address, const MetaDataElement_t* buffer, uint64_t offset,
                                 uint64_t size);

    MetaDataDMI_t get_dmi() const { return MetaDataDMI_t{elements, base, end, MetaDataDMI_t::ACCESS_READ_WRITE}; }
    void init_trace(MetaDataMemoryTrace_t* t) { trace = t; }

    bool covers(uint64_t address, uint64_t size) const;
    // Null for an address outside the store.
    MetaDataElement_t* elementAt(uint64_t address);

protected:
    void setRange(uint64_t size, uint64_t first);

private:
    template <typename Buffer, typename Transfer>
    bool transfer(uint64_t address, Buffer* buffer, uint64_t offset, uint64_t size, Transfer each);
    void reportRead(uint64_t address, uint64_t offset, uint64_t size);
    void reportWrite(uint64_t address, uint64_t offset, uint64_t size);
};

// A store over elements that the caller provides.
class MetaDataPointerArray_t : public MetaDataStore_t
{
public:
    MetaDataPointerArray_t(MetaDataElement_t* elements, uint64_t size, uint64_t base);
    // Sets range and elements; the trace stays.
    void init(MetaDataElement_t* elements, uint64_t size, uint64_t base);
};

// A store that owns its elements: size / 16 of them, each equal to fill.
class MetaDataDynamicArray_t : public MetaDataStore_t
{
public:
    MetaDataDynamicArray_t(uint64_t size, uint64_t base, MetaDataElement_t fill);
    MetaDataDynamicArray_t(const MetaDataDynamicArray_t& other);
    MetaDataDynamicArray_t& operator=(const MetaDataDynamicArray_t& other);
    MetaDataDynamicArray_t& operator=(MetaDataDynamicArray_t&& other) noexcept;

private:
    void copyFrom(const MetaDataDynamicArray_t& other);

    std::unique_ptr<MetaDataElement_t[]> owned_;
};

struct MetaDataStorageOpArguments_t
{
    uint64_t address;
    const TransactionAttributes* attributes;
    Payload* payload;
    MetaDataStore_t* store;
};

struct MetaDataDMIOpArguments_t
{
    MetaDataDMI_t* record;
    uint64_t address;
    uint64_t offset;
    uint64_t size;
};

MetaDataStorageOpArguments_t makeMetaDataStorageArgs(uint64_t address, const TransactionAttributes* attributes,
                                                      Payload* payload, MetaDataStore_t* store);

// A memory-tag operation riding on an access. An endpoint that keeps metadata asks it
// whether the data access may go ahead, then lets it work on its store or record.
class MetaDataOpInterface
{
public:
    virtual ~MetaDataOpInterface() = default;
    virtual MetaDataAction_t check_permission_on_storage(MetaDataStorageOpArguments_t& arguments) const = 0;
    virtual MetaDataAction_t check_permission_on_dmi(MetaDataDMIOpArguments_t& arguments) const = 0;
    virtual Tx_Result do_operation_on_storage(MetaDataStorageOpArguments_t& arguments, Tx_Result result) = 0;
    virtual Tx_Result do_operation_on_dmi(MetaDataDMIOpArguments_t& arguments, Tx_Result result) = 0;

    MetaDataOpResult_t getResult() const { return result_; }

protected:
    // Written by the constant checks too.
    mutable MetaDataOpResult_t result_ = UNUSED;
};

// Handed over with a service request; when the operation is present the request's
// payload carries both.
struct metadata_op_and_PayloadAddressOffset_t
{
    MetaDataOpInterface* operation = nullptr;
    uint64_t payloadAddressOffset = 0;
};

namespace details {

// The part of a colour check shared by its two forms: compares the master's colours
// with the stored ones.
class CheckColourOp_t : public MetaDataOpInterface
{
public:
    MetaDataAction_t check_permission_on_storage(MetaDataStorageOpArguments_t& arguments) const override;
    MetaDataAction_t check_permission_on_dmi(MetaDataDMIOpArguments_t& arguments) const override;
    Tx_Result do_operation_on_storage(MetaDataStorageOpArguments_t&, Tx_Result result) override { return result; }
    Tx_Result do_operation_on_dmi(MetaDataDMIOpArguments_t&, Tx_Result result) override { return result; }

    const colour_t* colours;

protected:
    explicit CheckColourOp_t(const colour_t* colours) : colours(colours) {}
    // Called for each granule whose colour differs; returns whether to stop comparing.
    virtual bool mismatch(uint64_t address, uint64_t offset, uint64_t size, uint64_t granule) const = 0;
    virtual MetaDataAction_t actionAfterMismatch() const = 0;

private:
    template <typename StoredColour>
    MetaDataAction_t check(uint64_t address, uint64_t offset, uint64_t size, StoredColour stored) const;
};

// Records a mismatch and never stops the data access.
class WeakCheckColourOp_t : public CheckColourOp_t
{
public:
    explicit WeakCheckColourOp_t(const colour_t* colours) : CheckColourOp_t(colours) {}

private:
    bool mismatch(uint64_t, uint64_t, uint64_t, uint64_t) const override { return true; }
    MetaDataAction_t actionAfterMismatch() const override { return DO_DATA_ACCESS; }
};

// Aborts the data access on a mismatch, marking with 2 the status byte of every data
// byte of a mismatching granule (status is indexed by offset in the transfer; may be null).
class StrongCheckColourOp_t : public CheckColourOp_t
{
public:
    StrongCheckColourOp_t(const colour_t* colours, unsigned char* status) : CheckColourOp_t(colours), status(status)
    {
    }

    unsigned char* status;

private:
    bool mismatch(uint64_t address, uint64_t offset, uint64_t size, uint64_t granule) const override;
    MetaDataAction_t actionAfterMismatch() const override { return ABORT_DATA_ACCESS; }
};

// A transfer between the master's buffer and the endpoint's elements, run as the
// operation's work on a store or a record over the payload's access (store) or the
// arguments' range (record).
class TransferOp_t : public MetaDataOpInterface
{
public:
    MetaDataAction_t check_permission_on_storage(MetaDataStorageOpArguments_t&) const override
    {
        return DO_DATA_ACCESS;
    }
    MetaDataAction_t check_permission_on_dmi(MetaDataDMIOpArguments_t& arguments) const override;
    Tx_Result do_operation_on_storage(MetaDataStorageOpArguments_t& arguments, Tx_Result result) override;
    Tx_Result do_operation_on_dmi(MetaDataDMIOpArguments_t& arguments, Tx_Result result) override;

protected:
    // recordAccess: the record rights the transfer needs; 0 when records cannot serve it.
    explicit TransferOp_t(uint64_t recordAccess) : recordAccess_(recordAccess) {}
    virtual bool onStore(MetaDataStore_t& store, uint64_t address, uint64_t offset, uint64_t size) = 0;
    virtual bool onRecord(MetaDataDMI_t& record, uint64_t address, uint64_t offset, uint64_t size) = 0;

private:
    uint64_t recordAccess_;
};

// The transfer operations: Get/Set, Debug or not, of colours or whole elements.
template <typename Buffer, bool Write, bool Debug>
class BufferTransferOp_t : public TransferOp_t
{
public:
    explicit BufferTransferOp_t(Buffer* buffer)
        : TransferOp_t(Write ? (Debug ? 0 : MetaDataDMI_t::ACCESS_WRITE) : MetaDataDMI_t::ACCESS_READ),
          buffer(buffer)
    {
    }

    Buffer* buffer;

private:
    bool onStore(MetaDataStore_t& store, uint64_t address, uint64_t offset, uint64_t size) override;
    bool onRecord(MetaDataDMI_t& record, uint64_t address, uint64_t offset, uint64_t size) override;
};

using GetColourOp_t = BufferTransferOp_t<colour_t, false, false>;
using DebugGetColourOp_t = BufferTransferOp_t<colour_t, false, true>;
using SetColourOp_t = BufferTransferOp_t<const colour_t, true, false>;
using DebugSetColourOp_t = BufferTransferOp_t<const colour_t, true, true>;
using GetMetaDataOp_t = BufferTransferOp_t<MetaDataElement_t, false, false>;
using DebugGetMetaDataOp_t = BufferTransferOp_t<MetaDataElement_t, false, true>;
using SetMetaDataOp_t = BufferTransferOp_t<const MetaDataElement_t, true, false>;
using DebugSetMetaDataOp_t = BufferTransferOp_t<const MetaDataElement_t, true, true>;

// Obtains the store's direct-access record into the payload of the access.
class AcquireMetaDataDMIOp_t : public MetaDataOpInterface
{
public:
    MetaDataAction_t check_permission_on_storage(MetaDataStorageOpArguments_t&) const override
    {
        return DO_DATA_ACCESS;
    }
    MetaDataAction_t check_permission_on_dmi(MetaDataDMIOpArguments_t&) const override { return DO_DATA_ACCESS; }
    Tx_Result do_operation_on_storage(MetaDataStorageOpArguments_t& arguments, Tx_Result result) override;
    Tx_Result do_operation_on_dmi(MetaDataDMIOpArguments_t& arguments, Tx_Result result) override;
};

}  // namespace details

details::GetColourOp_t makeGetColourOp(colour_t* buffer);
details::DebugGetColourOp_t makeDebugGetColourOp(colour_t* buffer);
details::SetColourOp_t makeSetColourOp(const colour_t* buffer);
details::DebugSetColourOp_t makeDebugSetColourOp(const colour_t* buffer);
details::GetMetaDataOp_t makeGetMetaDataOp(MetaDataElement_t* buffer);
details::DebugGetMetaDataOp_t makeDebugGetMetaDataOp(MetaDataElement_t* buffer);
details::SetMetaDataOp_t makeSetMetaDataOp(const MetaDataElement_t* buffer);
details::DebugSetMetaDataOp_t makeDebugSetMetaDataOp(const MetaDataElement_t* buffer);
details::WeakCheckColourOp_t makeWeakCheckColourOp(const colour_t* colours);
details::StrongCheckColourOp_t makeStrongCheckColourOp(const colour_t* colours, unsigned char* status);
details::AcquireMetaDataDMIOp_t makeAcquireMetaDataDMIOp();
details::AcquireMetaDataDMIOp_t makeDebugAcquireMetaDataDMIOp();

// Data bytes of a range with the element of each byte's granule, for printing.
template <bool Const>
struct data_metadata_pointer_base_t
{
    using Byte = typename std::conditional<Const, const uint8_t, uint8_t>::type;
    using Element = typename std::conditional<Const, const MetaDataElement_t, MetaDataElement_t>::type;

    Byte* data = nullptr;           // one byte per address
    Element* metadata = nullptr;    // element of the granule holding begin first
    uint64_t begin = 1;
    uint64_t end = 0;               // inclusive
};

std::ostream& operator<<(std::ostream& os, const data_metadata_pointer_base_t<true>& range);
std::ostream& operator<<(std::ostream& os, const data_metadata_pointer_base_t<false>& range);

// The READ_METADATA and WRITE_METADATA trace sources of a store.
class MetaDataMemoryTrace_t
{
public:
    MetaDataMemoryTrace_t();
    ~MetaDataMemoryTrace_t();
    MetaDataMemoryTrace_t(const MetaDataMemoryTrace_t&) = delete;
    MetaDataMemoryTrace_t& operator=(const MetaDataMemoryTrace_t&) = delete;

    // Names, describes and registers both sources; nothing for a null trace.
    void init_trace(fab::ComponentTrace* componentTrace);
    void trace_read(uint64_t address, const MetaDataElement_t* elements, uint64_t offset, uint64_t size,
                    uint64_t count) const;
    void trace_write(uint64_t address, const MetaDataElement_t* elements, uint64_t offset, uint64_t size,
                     uint64_t count) const;

    struct Sources;

private:
    std::unique_ptr<Sources> sources_;
};

}  // namespace MetaData
}  // namespace pv
