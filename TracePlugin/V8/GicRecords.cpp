/*
 * Binds the GICv3 trace sources and turns their events into record texts. The bind methods obtain
 * the component's part, let the field bindings point at offsets inside it, and register a thunk
 * for each source the model has. When an event fires, the thunk leads to a collect method, which
 * reads the record at those offsets and appends one line to the part's shared texts. These wait
 * until printPendingRecords and clearPendingRecords, except that an ITS completion inside the
 * window starts an emission itself.
 */
#include "TracePlugin/V8/GicRecords.h"

#include <cstring>
#include <utility>

#include "TracePlugin/Plugin/KorrinTrace.h"

namespace korrin {

namespace {

using Gic = KorrinTraceV8::PerComponentGICv3;
using Part = KorrinGICv3Part;

// The component kinds a memory-mapped source name may carry, the last none.
const char* const AccessSourcePrefixes[] = {"GICv3_Distributor.",      "GICv3_Redistributor.",
                                            "GICv3_CPUInterface.cpu.", "GICv3_CPUInterface.hyp.",
                                            "GICv3_CPUInterface.virtual.", "GICv3_ITS.", "GICv3_"};

// The collect method is a template argument because a callback is a plain function with no place
// for a member pointer; the component comes in through the user pointer.
template <void (Part::*collect)(const uint8_t*)>
constexpr ZIVO::v1::EventCallback gicThunk()
{
    return collectPartInWindow<Gic, Part, &Gic::gicPart, collect>;
}

// The NUL-terminated text of a field.
void appendText(FormattedBuffer& text, const uint8_t* record, int64_t offset)
{
    // The text ends at its NUL or at the field's stored length, whichever is first: a 10-byte
    // field holding "GICD_CTLR" and its NUL yields 9 characters.
    const auto* value = reinterpret_cast<const char*>(record + offset);
    text.appendBytes(value, strnlen(value, lengthAt(record, offset)));
}

// The ITS thunks, one per source; a completion ends the trace step.
template <size_t row>
void itsThunk(void* user, const ZIVO::v1::EventClass* eventClass, const ZIVO::v1::EventRecord* record)
{
    // The completion's own record is collected before the emission below, so that it belongs to
    // the step it ends. Then the cores are emitted, and the instruction counter moves on last.
    collectPartInWindow<Gic, Part, &Gic::gicPart, &Part::collectIts<row>>(user, eventClass, record);
    KorrinTrace& trace = *static_cast<Gic*>(user)->settings;
    if (itsIsCompletion(row) && trace.inWindow()) {
        trace.emitAllCoresIfInWindow();
        ++trace.state.instructionCounter;
    }
}

// Expands to one thunk per row, with entry n calling collectIts<n>.
template <size_t... rows>
constexpr std::array<ZIVO::v1::EventCallback, ItsSourceCount> itsThunks(std::index_sequence<rows...>)
{
    return {&itsThunk<rows>...};
}

// Indexed by the same row as itsSourceName and the part's `its`, an order that bindItsSources
// relies on.
const std::array<ZIVO::v1::EventCallback, ItsSourceCount> ItsThunks =
    itsThunks(std::make_index_sequence<ItsSourceCount>());

}  // namespace

// `wide` must agree with the source's value field: it decides whether 8 or 4 bytes are read from
// the record.
void Part::collectAccess(const uint8_t* record, const char* tag, const GicAccessOffsets& o, bool wide)
{
    FormattedBuffer& text = texts.text;
    text.appendText(tag);
    // A banked register is preceded by its four numbers, A3 first: 0, 0, 1, 2 give "rd_0_0_1_2."
    // before the name.
    if (valueAt<uint8_t>(record, o.banked)) {
        text.appendText("rd_");
        for (int64_t offset : {o.a3, o.a2, o.a1}) {
            text.appendDec8(valueAt<uint8_t>(record, offset));
            text.appendChar('_');
        }
        text.appendDec8(valueAt<uint8_t>(record, o.a0));
        text.appendChar('.');
    }
    appendText(text, record, o.regName);
    text.appendSpace();
    if (wide) {
        // The halves are split by a colon: 0x180000000 is shown as 00000001:80000000. Register
        // updates print the same width without one.
        const uint64_t value = valueAt<uint64_t>(record, o.value);
        text.appendHex32(uint32_t(value >> 32));
        text.appendChar(':');
        text.appendHex32(uint32_t(value));
    } else {
        text.appendHex32(valueAt<uint32_t>(record, o.value));
    }
    endText();
}

// Has no tag or bank numbers, unlike an access: just "R ", the name and the value.
void Part::collectUpdate(const uint8_t* record, const GicUpdateOffsets& o, bool wide)
{
    texts.text.appendText("R ");
    appendText(texts.text, record, o.regName);
    texts.text.appendSpace();
    if (wide)
        texts.text.appendHex64(valueAt<uint64_t>(record, o.value));
    else
        texts.text.appendHex32(valueAt<uint32_t>(record, o.value));
    endText();
}

void Part::collectLpi(const uint8_t* record)
{
    // Any value but zero in "SETnCLEAR" counts as a set.
    texts.text.appendText(valueAt<uint8_t>(record, lpi.setNotClear) ? "SETPEND 0x" : "CLRPEND 0x");
    texts.text.appendHex32(valueAt<uint32_t>(record, lpi.interruptId));
    endText();
}

void Part::collectVlpi(const uint8_t* record)
{
    texts.text.appendText(valueAt<uint8_t>(record, vlpi.setNotClear) ? "VSETPEND 0x" : "VCLRPEND 0x");
    texts.text.appendHex32(valueAt<uint32_t>(record, vlpi.interruptId));
    texts.text.appendText(" VPT_ADDR 0x");
    texts.text.appendHex64(valueAt<uint64_t>(record, vlpi.vptAddr));
    endText();
}

void Part::collectComm(const uint8_t* record, const char* tag, const GicCommGroup& group)
{
    FormattedBuffer& text = texts.text;
    const uint8_t command = valueAt<uint8_t>(record, group.command);
    text.appendText(tag);
    text.appendDec8(valueAt<uint8_t>(record, group.dataLength));
    text.appendSpace();
    // A command the source's enumeration did not list is still recorded, by its number.
    const auto name = group.commandNames.find(command);
    if (name != group.commandNames.end()) {
        text.appendBytes(name->second.data(), name->second.size());
    } else {
        text.appendText("UNKNOWN_COMMAND_0x");
        appendHexShort(text, command);
    }
    text.appendSpace();
    // The number of bytes shown comes from the data field's own length; "DATA_LENGTH" is only
    // printed. Bytes 1, 2 and 16 give "01:02:10", and an empty field leaves the line ending after
    // the blank.
    const uint16_t length = lengthAt(record, group.data);
    for (uint16_t i = 0; i < length; ++i) {
        if (i)
            text.appendChar(':');
        text.appendHexDigits(record[group.data + i], 2);
    }
    endText();
}

// The bind methods come through here before they take the address of any offset, as those
// addresses lie inside the part.
KorrinGICv3Part& Gic::part()
{
    return ensurePart(gicPart, *this);
}

void Gic::printPendingRecords(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    // A component without a GIC part has nothing to print, and the same test guards the clearing.
    if (gicPart)
        gicPart->printPending(buffer, timeStamp, unit);
}

void Gic::clearPendingRecords()
{
    if (gicPart)
        gicPart->clearPending();
}

bool Gic::bindIfPresent(const std::string& sourceName, const FieldBinding* fields, ZIVO::v1::EventCallback callback)
{
    // Models differ in the sources they offer, so an absent one counts as success; false means
    // that a source is there but could not be bound.
    if (!traceInterface->GetTraceSource(sourceName.c_str()))
        return true;
    return addBinding(sourceName.c_str(), fields, callback, true, this, nullptr);
}

// All prefixes share one set of offsets and one callback, so sources present together must lay out
// their fields alike. The collected line does not tell which of them it came from.
bool Gic::bindAccesses(const char* suffix, GicAccessOffsets& o, const char* valueName,
                       ZIVO::v1::EventCallback callback)
{
    const FieldBinding fields[] = {{valueName, &o.value, false, nullptr}, {"REG_NAME", &o.regName, false, nullptr},
                                   {"BANKED", &o.banked, false, nullptr}, {"A3", &o.a3, false, nullptr},
                                   {"A2", &o.a2, false, nullptr},         {"A1", &o.a1, false, nullptr},
                                   {"A0", &o.a0, false, nullptr},         EndOfFields};
    bool bound = true;
    // Suffix "MemoryMapped_Read" is tried as "GICv3_ITS.MemoryMapped_Read" and so on, down to
    // "GICv3_MemoryMapped_Read". `&=` does not short-circuit, so one failure does not keep later
    // sources from being bound.
    for (const char* prefix : AccessSourcePrefixes)
        bound &= bindIfPresent(std::string(prefix) + suffix, fields, callback);
    return bound;
}

bool Gic::bindRegisterWrites()
{
    Part& gic = part();
    // The setting affects the memory-mapped writes alone; the two "RegUpdated" sources below are
    // read from "VALUE" either way.
    const char* value = settings->settings.updatedRegisters ? "UPDATED_VALUE" : "VALUE";
    bool bound = bindAccesses("MemoryMapped_Write", gic.write32, value, gicThunk<&Part::collectWrite32>());
    bound &= bindAccesses("MemoryMapped_Write64", gic.write64, value, gicThunk<&Part::collectWrite64>());
    const FieldBinding update32[] = {
        {"VALUE", &gic.update32.value, false, nullptr}, {"REG_NAME", &gic.update32.regName, false, nullptr},
        EndOfFields};
    const FieldBinding update64[] = {
        {"VALUE", &gic.update64.value, false, nullptr}, {"REG_NAME", &gic.update64.regName, false, nullptr},
        EndOfFields};
    bound &= bindIfPresent("GICv3_RegUpdated32", update32, gicThunk<&Part::collectUpdate32>());
    bound &= bindIfPresent("GICv3_RegUpdated64", update64, gicThunk<&Part::collectUpdate64>());
    return bound;
}

bool Gic::bindRegisterReads()
{
    Part& gic = part();
    const bool bound = bindAccesses("MemoryMapped_Read", gic.read32, "VALUE", gicThunk<&Part::collectRead32>());
    // The call stands before `&& bound` so that the 64-bit source is bound even when the 32-bit
    // one failed.
    return bindAccesses("MemoryMapped_Read64", gic.read64, "VALUE", gicThunk<&Part::collectRead64>()) && bound;
}

// Send and receive have a group each, since their offsets and command names come from separate
// sources; comparing the group's address picks the matching callback.
bool Gic::bindComms(const char* sendName, GicCommGroup& send, ZIVO::v1::EventCallback sendCallback,
                    const char* receiveName, GicCommGroup& receive, ZIVO::v1::EventCallback receiveCallback)
{
    bool bound = true;
    for (auto kind : {std::make_pair(sendName, &send), std::make_pair(receiveName, &receive)}) {
        GicCommGroup& group = *kind.second;
        const FieldBinding fields[] = {{"COMMAND", &group.command, false, nullptr},
                                       {"DATA_LENGTH", &group.dataLength, false, nullptr},
                                       {"DATA", &group.data, false, nullptr},
                                       EndOfFields};
        bound &= bindIfPresent(kind.first, fields, &group == &send ? sendCallback : receiveCallback);
        // Looked up again because bindIfPresent also returns true for an absent source. Without a
        // source or a "COMMAND" field the name map stays empty, and commands are shown by number.
        const ZIVO::v1::TraceSource* source = traceInterface->GetTraceSource(kind.first);
        if (const ZIVO::v1::EventFieldType* command = source ? source->GetField("COMMAND") : nullptr)
            for (uint32_t i = 0; i < command->GetNumOfEnumConstants(); ++i) {
                const ZIVO::v1::EventFieldType::EnumConstant constant = command->GetEnumConstant(i);
                // Keys are cut to a byte to match the byte that collectComm reads. A constant
                // without a name is stored as an empty text, so it prints as nothing rather than
                // as unknown.
                group.commandNames[uint8_t(constant.first)] = constant.second ? constant.second : "";
            }
    }
    return bound;
}

bool Gic::bindCpuInterfaceComms()
{
    Part& gic = part();
    return bindComms("GICv3_CPUInterface_Comms_Send", gic.cpuSend, gicThunk<&Part::collectCpuSend>(),
                     "GICv3_CPUInterface_Comms_Receive", gic.cpuReceive, gicThunk<&Part::collectCpuReceive>());
}

bool Gic::bindRedistributorComms()
{
    Part& gic = part();
    return bindComms("GICv3_Redistributor_Comms_SendBelow", gic.redistributorSend,
                     gicThunk<&Part::collectRedistributorSend>(), "GICv3_Redistributor_Comms_ReceiveBelow",
                     gic.redistributorReceive, gicThunk<&Part::collectRedistributorReceive>());
}

bool Gic::bindPendingUpdates()
{
    Part& gic = part();
    const FieldBinding lpi[] = {{"INTERRUPT_ID", &gic.lpi.interruptId, false, nullptr},
                                {"SETnCLEAR", &gic.lpi.setNotClear, false, nullptr},
                                EndOfFields};
    const FieldBinding vlpi[] = {{"INTERRUPT_ID", &gic.vlpi.interruptId, false, nullptr},
                                 {"VPTADDR", &gic.vlpi.vptAddr, false, nullptr},
                                 {"SETnCLEAR", &gic.vlpi.setNotClear, false, nullptr},
                                 EndOfFields};
    const bool bound = bindIfPresent("GICv3_LPI_PendingUpdate", lpi, gicThunk<&Part::collectLpi>());
    // Called before `bound` is tested, so a failed LPI binding does not skip the VLPI one.
    return bindIfPresent("GICv3_VLPI_PendingUpdate", vlpi, gicThunk<&Part::collectVlpi>()) && bound;
}

}  // namespace korrin

namespace korrin {

// One row number ties together the source's name, its fields, its ItsBinding and its thunk. A
// missing source is passed over, and a failed one makes the result false while the remaining rows
// are still bound.
bool KorrinTraceV8::PerComponentGICv3::bindItsSources()
{
    Part& gic = part();
    bool bound = true;
    for (size_t row = 0; row < ItsSourceCount; ++row) {
        const ZIVO::v1::TraceSource* source = traceInterface->GetTraceSource(itsSourceName(row));
        if (!source)
            continue;
        ItsBinding& its = gic.its[row];
        // The extra element holds EndOfFields when a row uses all ItsMaxFields.
        FieldBinding fields[ItsMaxFields + 1] = {};
        size_t count = 0;
        // The first null name ends the row's fields, so `count` is also the index where the
        // terminator goes.
        for (; itsFieldName(row, count); ++count)
            fields[count] = {itsFieldName(row, count), &its.offsets[count], false, &its.shapes[count]};
        fields[count] = EndOfFields;
        if (!addBinding(itsSourceName(row), fields, ItsThunks[row], true, this, nullptr)) {
            bound = false;
            continue;
        }
        // Enumeration names are stored at their field's index, beside its offset and shape; fields
        // of other types keep their `names` entry untouched.
        for (size_t i = 0; i < count; ++i)
            if (itsFieldIsEnumeration(row, i))
                if (const ZIVO::v1::EventFieldType* field = source->GetField(itsFieldName(row, i)))
                    its.names[i] = itsEnumerationNames(*field);
    }
    return bound;
}

}  // namespace korrin
