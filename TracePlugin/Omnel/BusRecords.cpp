/*
 * Turns bus traffic into lines of trace text: the reads and writes seen by a bus logger, and
 * atomic memory updates. A bind method first obtains the component's part, then registers rows of
 * field names that point at the part's offset members, together with a callback. When an event
 * arrives, the callback casts its user pointer back to the component and hands the raw record to
 * the part, which picks the values out at those offsets, appends them to texts.text and closes
 * with endText. Bus records also need the table of transaction kinds, so it is loaded before the
 * sources are bound.
 */
#include "TracePlugin/Omnel/BusRecords.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "TracePlugin/Plugin/KorrinTrace.h"
#include "TracePlugin/Records/AtomicOperations.h"

namespace korrin {

namespace {

// The kinds of transaction that carry no data.
const char* const KindsWithoutData[] = {"CleanShared", "CleanInvalid",  "MakeInvalid",
                                        "CleanUnique", "MakeUnique",    "Memory_Barrier",
                                        "SynchronisationBarrier", "Evict"};

// Indexed directly by the response value, so the order matters. Each text brings its own trailing
// blank.
const char* const ResponseTexts[] = {"OK ", "EXOKAY ", "SLVERR ", "DECERR "};

// The bits of "ATTR".
enum AttributeBit : unsigned
{
    Shareable = 8,
    OuterShareable = 9,
    Privileged = 10,
    NonSecure = 11,
    Instruction = 12,
    Exclusive = 17,
    Locked = 20,
    Realm = 26
};

bool bit(uint32_t value, unsigned n)
{
    return (value >> n) & 1;
}

// The match is exact and case-sensitive. A name outside the list, the empty one included, counts
// as carrying data.
bool carriesData(const std::string& name)
{
    for (const char* kind : KindsWithoutData)
        if (name == kind)
            return false;
    return true;
}

// "W", "R", "C", "B" for the set bits of a group of four, from `top` down.
void appendCacheGroup(FormattedBuffer& text, uint32_t attr, unsigned top)
{
    // Letters run from the highest bit down. With top = 7, an attr of 0xC3 gives "WR__"; with top
    // = 3 the same value gives "__CB".
    const char letters[] = "WRCB";
    for (unsigned i = 0; i < 4; ++i)
        text.appendChar(bit(attr, top - i) ? letters[i] : '_');
}

void appendResponse(FormattedBuffer& text, uint8_t response)
{
    // Guards the table of four texts; a larger value prints as its number, so 5 becomes "?5?".
    if (response < 4) {
        text.appendText(ResponseTexts[response]);
        return;
    }
    text.appendChar('?');
    text.appendDec8(response);
    text.appendChar('?');
}

// Does no window check of its own, unlike the thunks built on collectPartInWindow. The part must
// exist by now, which bindAtomicAccesses ensures by creating it before it registers this callback.
// collected() also runs for a record that the part has skipped as another core's.
void collectAtomicAlways(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord* record)
{
    auto& owner = *static_cast<PerComponentWithPart<KorrinAtomicPart>*>(user);
    owner.part->collect(bytesOf(record));
    owner.collected(*owner.part);
}

// The method is a template argument because a plain callback pointer has no room for it: each
// collect method gets a function of its own, and the user pointer is left free for the component.
template <void (KorrinPVBusLoggerPart::*collect)(const uint8_t*)>
constexpr ZIVO::v1::EventCallback busThunk()
{
    using Owner = PerComponentWithPart<KorrinPVBusLoggerPart>;
    return collectPartInWindow<Owner, KorrinPVBusLoggerPart, &Owner::part, collect>;
}

void debugAccessStart(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord*)
{
    KorrinTrace& trace = *static_cast<PerComponent*>(user)->settings;
    if (trace.inWindow())
        trace.emitAllCoresAndCount();
}

// Nine fields and the closing row fill the ten places exactly. std::copy does not check the
// target's size, so a new field means raising the size here and in the arrays of bindBusAccesses.
// The rows hold pointers into `o`, which therefore has to be a member of the part and not a
// temporary.
void bindAccessFields(FieldBinding (&fields)[10], BusAccessOffsets& o)
{
    const FieldBinding rows[] = {{"PADDR", &o.paddr, false, nullptr},
                                 {"ACCESS_SIZE", &o.accessSize, false, nullptr},
                                 {"NUMBER_OF_BEATS", &o.beats, false, nullptr},
                                 {"MASTER_ID", &o.masterId, false, nullptr},
                                 {"ATTR", &o.attr, false, nullptr},
                                 {"ACE", &o.ace, false, nullptr},
                                 {"RESPONSE", &o.response, false, nullptr},
                                 {"USER_FLAGS", &o.userFlags, false, nullptr},
                                 {"DATA", &o.data, false, nullptr},
                                 EndOfFields};
    std::copy(std::begin(rows), std::end(rows), fields);
}

}  // namespace

bool labelNames(const std::string& label, const char* name)
{
    // The size test comes first so that the subtraction cannot wrap. For "DAP", both "DAP" and
    // "top.DAP" match, while "MYDAP" fails on the character before the name.
    const size_t length = std::strlen(name);
    if (label.size() < length || label.compare(label.size() - length, length, name) != 0)
        return false;
    return label.size() == length || label[label.size() - length - 1] == '.';
}

KorrinPVBusLoggerPart::KorrinPVBusLoggerPart(KorrinTrace* settings, PerComponent* owner, const std::string& label,
                                             const std::string& componentName)
    : KorrinTextPart(settings, owner, label), componentName_(componentName), isExtBus_(labelNames(componentName, "ext_bus"))
{
}

// Reads and writes share this table, though it is filled from the read source. If the source or
// its "ACE" field is absent, the table stays empty.
void KorrinPVBusLoggerPart::loadKinds(ZIVO::v1::ComponentTraceInterface* trace)
{
    const ZIVO::v1::TraceSource* source = trace->GetTraceSource("READ_ACCESS");
    const ZIVO::v1::EventFieldType* field = source ? source->GetField("ACE") : nullptr;
    if (!field)
        return;
    for (uint32_t i = 0; i < field->GetNumOfEnumConstants(); ++i) {
        const ZIVO::v1::EventFieldType::EnumConstant constant = field->GetEnumConstant(i);
        const std::string name = constant.second ? constant.second : "";
        // The key is cut to eight bits, the width at which collect reads the field. Constants that
        // agree in those bits overwrite each other, and the last one stays.
        kinds_[uint8_t(constant.first)] = {name, name == "Default", carriesData(name)};
    }
}

// Builds one record in a fixed column order. A privileged, non-secure data read of 4 bytes on the
// external bus starts "BR4D_PN"; on another bus the component's name and a blank stand in place of
// the "B".
void KorrinPVBusLoggerPart::collect(const uint8_t* record, char letter, const BusAccessOffsets& o, bool isWrite)
{
    FormattedBuffer& text = texts.text;
    const uint32_t attr = valueAt<uint32_t>(record, o.attr);
    const uint8_t response = valueAt<uint8_t>(record, o.response);
    const uint16_t length = lengthAt(record, o.data);
    if (isExtBus_) {
        text.appendChar('B');
    } else {
        text.appendBytes(componentName_.data(), componentName_.size());
        text.appendSpace();
    }
    text.appendChar(letter);
    text.appendDec32(length);
    text.appendChar(bit(attr, Instruction) ? 'I' : 'D');
    // Exclusive wins over locked when both bits are set.
    text.appendChar(bit(attr, Exclusive) ? 'X' : bit(attr, Locked) ? 'L' : '_');
    text.appendChar(bit(attr, Privileged) ? 'P' : '_');
    // With the realm bit set, the non-secure bit picks between two realm texts, so this column is
    // two characters wide instead of one.
    if (bit(attr, Realm))
        text.appendText(bit(attr, NonSecure) ? "RL" : "RT");
    else
        text.appendChar(bit(attr, NonSecure) ? 'N' : 'S');
    // A value without a loaded constant gets an empty kind inserted here. It is not the default,
    // so "()" is printed, and a read of that kind shows no data.
    const TransactionKind& kind = kinds_[valueAt<uint8_t>(record, o.ace)];
    if (!kind.isDefault) {
        text.appendChar('(');
        text.appendBytes(kind.name.data(), kind.name.size());
        text.appendChar(')');
    }
    text.appendText("  O");
    // Outer cache bits are 7 to 4, inner ones 3 to 0.
    appendCacheGroup(text, attr, 7);
    text.appendChar(bit(attr, OuterShareable) ? 'S' : '_');
    text.appendText(" I");
    appendCacheGroup(text, attr, 3);
    // Outer shareable implies inner shareable, so either bit sets the inner "S".
    text.appendChar(bit(attr, Shareable) || bit(attr, OuterShareable) ? 'S' : '_');
    text.appendSpace();
    text.appendHexDigits(valueAt<uint32_t>(record, o.masterId), 2);
    text.appendSpace();
    text.appendHexAddress(valueAt<uint64_t>(record, o.paddr));
    text.appendSpace();
    appendResponse(text, response);
    // A write shows its data whatever the response. A read shows it just for the first two
    // responses, OK and EXOKAY, and for kinds that carry data.
    if (isWrite || (response <= 1 && kind.carriesData))
        appendBytesFromLast(text, record + o.data, length);
    endText();
}

bool KorrinAtomicPart::fromTracedCore(const uint8_t* record) const
{
    // The master is compared for slave accesses alone; with no label there is no core to compare
    // with, so the update is accepted.
    if (!isSlaveAccess || label.empty())
        return true;
    // The label is a dotted path and a blank: the core is its last element.
    const size_t dot = label.rfind('.');
    const std::string core = dot == std::string::npos ? label : label.substr(dot + 1);
    // Only the low byte of the master number counts: 0x102 gives "cpu2 ", which matches the label
    // "cluster0.cpu2 ". The blank belongs to the comparison because the label ends in one.
    return core == "cpu" + std::to_string(valueAt<uint32_t>(record, masterOffset) & 0xff) + " ";
}

void KorrinAtomicPart::collect(const uint8_t* record)
{
    if (!fromTracedCore(record))
        return;
    FormattedBuffer& text = texts.text;
    // The size shown after "MU" is the length of the stored value, the same bytes that close the
    // line.
    const uint16_t length = lengthAt(record, storeOffset);
    const uint32_t operation = valueAt<uint32_t>(record, operationOffset);
    text.appendText("MU");
    text.appendDec32(length);
    text.appendChar('_');
    // "CASc" is shortened to "CAS"; an operation without a name prints as "?" and its number.
    if (const char* name = atomicOperationName(operation)) {
        text.appendText(std::strcmp(name, "CASc") == 0 ? "CAS" : name);
    } else {
        text.appendChar('?');
        text.appendDec32(operation);
    }
    text.appendSpace();
    text.appendHexAddress(valueAt<uint64_t>(record, addressOffset));
    if (valueAt<uint8_t>(record, nsOffset))
        text.appendText("_NS");
    text.appendSpace();
    appendBytesFromLast(text, record + storeOffset, length);
    endText();
}

// The part and its kinds come first, since the rows point into the part. Reads and writes keep
// separate offsets, so the two record layouts may differ.
bool KorrinTraceOmnel::PerComponentPVBusLogger::bindBusAccesses()
{
    KorrinPVBusLoggerPart& bus = ensure();
    bus.loadKinds(traceInterface);
    FieldBinding readFields[10], writeFields[10];
    bindAccessFields(readFields, bus.readOffsets);
    bindAccessFields(writeFields, bus.writeOffsets);
    // Results are kept in variables, not chained with &&, so a failed read binding does not stop
    // the write source from being bound.
    const bool read =
        addBinding("READ_ACCESS", readFields, busThunk<&KorrinPVBusLoggerPart::collectRead>(), true, this, nullptr);
    const bool write =
        addBinding("WRITE_ACCESS", writeFields, busThunk<&KorrinPVBusLoggerPart::collectWrite>(), true, this, nullptr);
    if (!labelNames(componentName, "DAP"))
        return read && write;
    // The start events bind no fields, as their callback looks at the component's settings and not
    // at the record.
    const bool readStart = addBinding("READ_ACCESS_START", &EndOfFields, debugAccessStart, true, this, nullptr);
    const bool writeStart = addBinding("WRITE_ACCESS_START", &EndOfFields, debugAccessStart, true, this, nullptr);
    return read && write && readStart && writeStart;
}

void bindSlaveAtomicFields(FieldBinding (&fields)[10], KorrinAtomicPart& a)
{
    const FieldBinding rows[] = {{"MASTER", &a.masterOffset, false, nullptr},
                                 {"PADDR", &a.addressOffset, false, nullptr},
                                 {"NS", &a.nsOffset, false, nullptr},
                                 {"OPERATION", &a.operationOffset, false, nullptr},
                                 {"ACCESS_RESULT", &a.resultOffset, false, nullptr},
                                 {"OPERAND_VALUE", &a.operandOffset, false, nullptr},
                                 {"COMPARE_VALUE", &a.compareOffset, false, nullptr},
                                 {"LOAD_VALUE", &a.loadOffset, false, nullptr},
                                 {"STORE_VALUE", &a.storeOffset, false, nullptr},
                                 EndOfFields};
    std::copy(std::begin(rows), std::end(rows), fields);
}

bool KorrinTraceOmnel::PerComponentAtomicOpBusFilter::bindAtomicAccesses()
{
    // The argument true marks slave accesses, which turns on the comparison of master and core in
    // collect.
    KorrinAtomicPart& atomic = ensurePart(part, *this, true);
    FieldBinding fields[10];
    bindSlaveAtomicFields(fields, atomic);
    // A filter's updates are traced outside the window too.
    return addBinding("ATOMIC_SLAVE_ACCESS", fields, collectAtomicAlways, true, this, nullptr);
}

}  // namespace korrin
