/*
 * Prints what happens to cache lines, for two sorts of cache. A set-and-way cache delivers
 * address, set and way with each event, so its part formats the record straight away. The other
 * sort names a line by entry index, and its invalidate and dirty events carry no address; its part
 * therefore remembers each allocation in entries_ and looks the address up later. That cache also
 * owns two atomic parts, and its pending text is printed and cleared across all three parts
 * together. Bind methods obtain the part before registering rows, because the rows point at
 * offsets inside it.
 */
#include "TracePlugin/Omnel/CacheRecords.h"

#include <algorithm>
#include <iterator>

#include "TracePlugin/Plugin/KorrinTrace.h"

namespace korrin {

namespace {

// An exclusive bound: 2^48 itself already needs a thirteenth hex digit.
constexpr uint64_t Below48Bits = uint64_t(1) << 48;

using Cache = KorrinTraceOmnel::PerComponentCache;
using PVCache = KorrinTraceOmnel::PerComponentPVCache;

void appendTagAndName(FormattedBuffer& text, const std::string& name)
{
    text.appendText("CACHE ");
    text.appendBytes(name.data(), name.size());
    text.appendText(" LINE ");
}

// "0x" and 12 digits below 2^48, else 16.
void appendLineAddress(FormattedBuffer& text, uint64_t address)
{
    text.appendText("0x");
    // Leading zeros keep the column steady: 0x80001000 prints as 0x000080001000.
    text.appendHexDigits(address, address < Below48Bits ? 12 : 16);
}

// The owner type is the base class that holds `part`, so the user pointer registered with these
// callbacks has to be such a component.
template <void (KorrinCachePart::*collect)(const uint8_t*)>
constexpr ZIVO::v1::EventCallback cacheThunk()
{
    using Owner = PerComponentWithPart<KorrinCachePart>;
    return collectPartInWindow<Owner, KorrinCachePart, &Owner::part, collect>;
}

// This cache holds several parts, so the thunk is told by a member pointer which of them gets the
// record.
template <typename Part, std::unique_ptr<Part> PVCache::*member, void (Part::*collect)(const uint8_t*)>
constexpr ZIVO::v1::EventCallback pvCacheThunk()
{
    return collectPartInWindow<PVCache, Part, member, collect>;
}

// A part is null until its bind method has run, and a null part prints nothing.
template <typename Part>
void printIfThere(const std::unique_ptr<Part>& part, FormattedBuffer& buffer, uint64_t timeStamp,
                  const std::string& unit)
{
    if (part)
        part->printPending(buffer, timeStamp, unit);
}

}  // namespace

// Finds out whether this is an instruction cache while the part is being built. If the
// "CACHE_INFO" source or its type field cannot be had, the constructor stops early and isDataCache
// keeps its initial value.
KorrinCachePart::KorrinCachePart(KorrinTrace* settings, PerComponent* owner, const std::string& label,
                                 const std::string& componentName)
    : KorrinTextPart(settings, owner, label), componentName_(componentName)
{
    const FieldBinding fields[] = {{"CACHE_TYPE", &cacheTypeOffset_, true, nullptr}, EndOfFields};
    ZIVO::v1::EventClass* info = nullptr;
    owner->bindTraceSource(owner->traceInterface, "CACHE_INFO", fields, false, &info);
    if (!info || cacheTypeOffset_ < 0)
        return;
    // The instruction type has to be known before DumpState is called below, since onCacheInfo
    // compares against it.
    if (const ZIVO::v1::EventFieldType* type = info->GetSource()->GetField("CACHE_TYPE"))
        for (uint32_t i = 0; i < type->GetNumOfEnumConstants(); ++i) {
            const ZIVO::v1::EventFieldType::EnumConstant constant = type->GetEnumConstant(i);
            // The type is recognised by the first letter of its name alone. If several names start
            // with "I", the last one is kept; a null or empty name matches nothing.
            if (constant.second && constant.second[0] == 'I')
                instructionCacheType_ = uint8_t(constant.first);
        }
    info->DumpState(onCacheInfo, this);
}

void KorrinCachePart::onCacheInfo(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord* record)
{
    KorrinCachePart& part = *static_cast<KorrinCachePart*>(user);
    // The flag is only cleared here, never set, so any other type leaves the cache as it was.
    if (byteAt(bytesOf(record), part.cacheTypeOffset_) == part.instructionCacheType_)
        part.isDataCache = false;
}

void KorrinCachePart::collect(const uint8_t* record, const char* operation, const CacheLineOffsets& o)
{
    // Built aside: an instruction cache's fill emits the pending lines first.
    static FormattedBuffer scratch(300);
    // The buffer is static and shared by all parts of this class, so it still holds the previous
    // record. Without the reset the texts would run together.
    scratch.length = 0;
    appendTagAndName(scratch, componentName_);
    // The set is cut to its low byte to keep two digits: set 0x1ff prints as "ff".
    scratch.appendHexDigits(valueAt<uint16_t>(record, o.set) & 0xff, 2);
    scratch.appendChar('.');
    scratch.appendHexDigits(valueAt<uint8_t>(record, o.way), 2);
    scratch.appendSpace();
    scratch.appendText(operation);
    scratch.appendSpace();
    appendLineAddress(scratch, valueAt<uint64_t>(record, o.paddr));
    if (valueAt<uint8_t>(record, o.ns))
        scratch.appendText("_NS");
    // Applies to each operation that comes through here, not to fills alone.
    if (!isDataCache)
        settings->emitAllCoresOnce();
    texts.text.appendBytes(scratch.data, scratch.length);
    endText();
}

void KorrinPVCachePart::allocate(const uint8_t* record, const PVCacheAllocOffsets& o)
{
    const uint32_t index = valueAt<uint32_t>(record, o.entryIndex);
    // An index that is already known is overwritten, so the latest allocation decides what later
    // events print.
    PVCacheEntry& entry = entries_[index];
    // The attributes are read as 32 bits, but just the low 16 are kept.
    entry = {valueAt<uint64_t>(record, o.nsAddr), uint16_t(valueAt<uint32_t>(record, o.memoryAttributes)),
             optionalAt<uint8_t>(record, o.pas)};
    appendRecord(index, "ALLOC", entry);
}

// Returns a copy, and a default entry for an index with no recorded allocation. Looking up with
// find keeps such an index from being added to the map.
PVCacheEntry KorrinPVCachePart::entryAt(uint32_t index) const
{
    const auto found = entries_.find(index);
    return found == entries_.end() ? PVCacheEntry() : found->second;
}

void KorrinPVCachePart::collectInvalid(const uint8_t* record)
{
    const uint32_t index = valueAt<uint32_t>(record, invalidIndexOffset);
    // Taken before the erase, because the record still has to show the address of the line that is
    // going away. A later event for this index prints the default entry until a new allocation
    // arrives.
    const PVCacheEntry entry = entryAt(index);
    entries_.erase(index);
    appendRecord(index, "INVAL", entry);
}

void KorrinPVCachePart::collectDirty(const uint8_t* record)
{
    const uint32_t index = valueAt<uint32_t>(record, dirtyIndexOffset);
    // A status of zero means clean. The entry stays in the map either way, as the line remains
    // allocated.
    appendRecord(index, valueAt<uint8_t>(record, dirtyStatusOffset) ? "DIRTY" : "CLEAN", entryAt(index));
}

void KorrinPVCachePart::appendRecord(uint32_t index, const char* operation, const PVCacheEntry& entry)
{
    FormattedBuffer& text = texts.text;
    appendTagAndName(text, componentName_);
    // The index is cut to 16 bits and shown as four digits, so 0x12 prints as "0012".
    text.appendHexDigits(index & 0xffff, 4);
    text.appendSpace();
    text.appendText(operation);
    text.appendSpace();
    const uint64_t bit62 = (entry.address >> 62) & 1;
    // Bit 63 is replaced by a copy of bit 62. 0x4000000080001000 prints as 0xc000000080001000 in
    // value, while 0x8000000080001000 loses its top bit, falls below 2^48 and prints with 12
    // digits.
    appendLineAddress(text, (entry.address & ~(uint64_t(1) << 63)) | (bit62 << 63));
    // With pasNames set, the address space is named on every record, whatever its value. Otherwise
    // a nonzero value adds "_NS" and zero adds nothing.
    if (pasNames) {
        text.appendChar('_');
        appendAddressSpace(text, entry.pas);
    } else if (entry.pas) {
        text.appendText("_NS");
    }
    endText();
}

// The member pointer selects which set of offsets the rows fill. Each source has its own set, so
// binding one cannot disturb the offsets of another.
bool Cache::bindLines(const char* sourceName, CacheLineOffsets KorrinCachePart::*offsets,
                      ZIVO::v1::EventCallback callback)
{
    CacheLineOffsets& o = ensure().*offsets;
    const FieldBinding fields[] = {{"PADDR", &o.paddr, false, nullptr},
                                   {"NS", &o.ns, false, nullptr},
                                   {"SET", &o.set, false, nullptr},
                                   {"WAY", &o.way, false, nullptr},
                                   EndOfFields};
    return addBinding(sourceName, fields, callback, true, this, nullptr);
}

// In this method and the three after it, the offsets passed have to be the ones the chosen collect
// method reads; a mismatch would compile, yet read the record at the wrong places.
bool Cache::bindCacheLineFill()
{
    return bindLines("CACHE_LINE_FILL", &KorrinCachePart::fill, cacheThunk<&KorrinCachePart::collectFill>());
}

bool Cache::bindCacheLineEviction()
{
    return bindLines("CACHE_LINE_EVICTION", &KorrinCachePart::eviction,
                     cacheThunk<&KorrinCachePart::collectEviction>());
}

bool Cache::bindCacheLineClean()
{
    return bindLines("CACHE_LINE_CLEAN", &KorrinCachePart::clean, cacheThunk<&KorrinCachePart::collectClean>());
}

bool Cache::bindCacheLineInvalidate()
{
    return bindLines("CACHE_LINE_INVALIDATE", &KorrinCachePart::invalidate,
                     cacheThunk<&KorrinCachePart::collectInvalidate>());
}

// Lines come before atomics, and far atomics before slave ones. Each part prints its whole pending
// text in turn, so events of different parts are not interleaved by arrival.
void PVCache::printPendingRecords(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    printIfThere(linePart, buffer, timeStamp, unit);
    printIfThere(farAtomicPart, buffer, timeStamp, unit);
    printIfThere(slaveAtomicPart, buffer, timeStamp, unit);
}

void PVCache::clearPendingRecords()
{
    // The casts bring three part types to their common base. A null pointer stays null through the
    // cast, which the test below relies on. A part added to this class belongs here and in
    // printPendingRecords, or its text would linger.
    for (KorrinTextPart* part : {static_cast<KorrinTextPart*>(linePart.get()),
                                 static_cast<KorrinTextPart*>(farAtomicPart.get()),
                                 static_cast<KorrinTextPart*>(slaveAtomicPart.get())})
        if (part)
            part->clearPending();
}

bool PVCache::bindPVCacheLines()
{
    KorrinPVCachePart& part = ensurePart(linePart, *this, componentName);
    using Part = KorrinPVCachePart;
    bool bound = true;
    // Both allocation sources have the same fields but separate offsets, so one table of rows
    // serves for each pass.
    for (PVCacheAllocOffsets* o : {&part.linefill, &part.write}) {
        const FieldBinding fields[] = {{"NS_ADDR", &o->nsAddr, false, nullptr},
                                       {"ENTRY_INDEX", &o->entryIndex, false, nullptr},
                                       {"MEMORY_ATTRIBUTES", &o->memoryAttributes, false, nullptr},
                                       {"PAS", &o->pas, false, nullptr},
                                       EndOfFields};
        const bool linefill = o == &part.linefill;
        // &= evaluates its right side even after a failure, so the remaining sources are still
        // bound and the result reports whether all succeeded. The callback is picked by a
        // condition because a thunk's method must be a compile-time constant.
        bound &= addBinding(linefill ? "ALLOC_LINEFILL" : "ALLOC_WRITE", fields,
                            linefill ? pvCacheThunk<Part, &PVCache::linePart, &Part::collectLinefill>()
                                     : pvCacheThunk<Part, &PVCache::linePart, &Part::collectWrite>(),
                            true, this, nullptr);
    }
    // The index is all that is bound here; address and attributes come from the remembered
    // allocation.
    const FieldBinding invalid[] = {{"ENTRY_INDEX", &part.invalidIndexOffset, false, nullptr}, EndOfFields};
    bound &= addBinding("ENTRY_BECOMES_INVALID", invalid,
                        pvCacheThunk<Part, &PVCache::linePart, &Part::collectInvalid>(), true, this, nullptr);
    const FieldBinding dirty[] = {{"ENTRY_INDEX", &part.dirtyIndexOffset, false, nullptr},
                                  {"STATUS", &part.dirtyStatusOffset, false, nullptr},
                                  EndOfFields};
    bound &= addBinding("ENTRY_SET_DIRTY", dirty, pvCacheThunk<Part, &PVCache::linePart, &Part::collectDirty>(),
                        true, this, nullptr);
    return bound;
}

bool PVCache::bindPVCacheAtomics()
{
    // Slave updates go through the comparison of master and core, far ones are accepted from any
    // master. Separate parts keep their offsets and pending texts apart.
    KorrinAtomicPart& slave = ensurePart(slaveAtomicPart, *this, true);
    KorrinAtomicPart& far = ensurePart(farAtomicPart, *this, false);
    FieldBinding slaveFields[10];
    bindSlaveAtomicFields(slaveFields, slave);
    // The far source names its fields differently, but they land in the same offset members, so
    // one collect method formats both. "data" fills storeOffset and thus supplies the size and the
    // bytes printed.
    const FieldBinding farFields[] = {{"master_id", &far.masterOffset, false, nullptr},
                                      {"trans_begin_address", &far.addressOffset, false, nullptr},
                                      {"ns", &far.nsOffset, false, nullptr},
                                      {"atomic_operation", &far.operationOffset, false, nullptr},
                                      {"incoming_data", &far.operandOffset, false, nullptr},
                                      {"prior_data", &far.loadOffset, false, nullptr},
                                      {"data", &far.storeOffset, false, nullptr},
                                      EndOfFields};
    using Part = KorrinAtomicPart;
    // Both bindings are attempted before the results are combined, so a missing slave source does
    // not cost the far one.
    const bool slaveBound =
        addBinding("ATOMIC_SLAVE_ACCESS", slaveFields,
                   pvCacheThunk<Part, &PVCache::slaveAtomicPart, &Part::collect>(), true, this, nullptr);
    const bool farBound = addBinding("entry_after_far_atomic", farFields,
                                     pvCacheThunk<Part, &PVCache::farAtomicPart, &Part::collect>(), true, this,
                                     nullptr);
    return slaveBound && farBound;
}

}  // namespace korrin
