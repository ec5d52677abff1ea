// The record decoders of the remote debug codec: the first input byte picks the record,
// the second the client version, the rest is the message, in an allocation of exactly
// its size. A decoder must read nothing past the message, leave every text it wrote
// terminated within its field, and decode what it encodes again to the same bytes.

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DebugServer/VSKCodec.h"
#include "FuzzChecks.h"

namespace halvane_fuzz {

namespace {

using namespace vadedi;

// Not zero, so a field the decoder never wrote has no terminator and can be told from one it did
// write. Both decodings of a record start from this same pattern, so a field the decoder leaves
// alone is encoded the same way each time.
constexpr uint8_t kUntouched = 0x7F;

// The second input byte picks an entry modulo the nine here: byte 10 gives entry 1, 0x20001.
const uint32_t versions[] = {0x20000, 0x20001, 0x30000, 0x30001, 0x40000, 0x50000, 0x60000, 0x70000, 0x80000};

// A text field is either untouched or terminated inside its array.
template <std::size_t N>
void requireText(const char (&text)[N], const char* field)
{
    // One zero anywhere in the array is enough; what follows it is not looked at.
    if (std::memchr(text, 0, N))
        return;
    // With no zero in the array, each byte must still hold the fill pattern, so text that ran to
    // the very end of the field fails at its first other character.
    for (char c : text)
        require(static_cast<uint8_t>(c) == kUntouched, std::string(field) + " is not terminated");
}

// Taken by record types that have no overload of their own below. A record that gains a text field
// needs such an overload, or this one accepts it without checking anything.
template <typename R>
void requireTexts(const R&)
{
}
void requireTexts(const VESKExecMode_t& r) { requireText(r.name, "name"); }
void requireTexts(const VESKResetLevel_t& r) { requireText(r.name, "name"); }
void requireTexts(const VESKException_t& r) { requireText(r.name, "name"); }
void requireTexts(const VESKPipeStage_t& r) { requireText(r.name, "name"); }
void requireTexts(const VESKSemiHostingInputChannel_t& r) { requireText(r.name, "name"); }
void requireTexts(const VESKConsoleChannel_t& r) { requireText(r.name, "name"); }
void requireTexts(const VESKParameterValue_t& r) { requireText(r.stringValue, "stringValue"); }
void requireTexts(const VESKFactoryErrorMessage_t& r) { requireText(r.message, "message"); }
void requireTexts(const VESKBptRequest_t& r) { requireText(r.conditions, "conditions"); }
void requireTexts(const VESKBptDescription_t& r) { requireText(r.bptInfo.conditions, "conditions"); }
void requireTexts(const VESKRegGroup_t& r)
{
    requireText(r.description, "description");
    requireText(r.name, "name");
}
void requireTexts(const VESKSimulationInfo_t& r)
{
    requireText(r.name, "name");
    requireText(r.description, "description");
}
void requireTexts(const VESKInstructionProfileResults_t& r)
{
    requireText(r.name, "name");
    requireText(r.description, "description");
}
void requireTexts(const VESKMemSpaceInfo_t& r)
{
    requireText(r.memSpaceName, "memSpaceName");
    requireText(r.description, "description");
}
void requireTexts(const VESKMemBlockInfo_t& r)
{
    requireText(r.name, "name");
    requireText(r.description, "description");
}
void requireTexts(const VESKParameterInfo_t& r)
{
    requireText(r.name, "name");
    requireText(r.description, "description");
    requireText(r.defaultString, "defaultString");
}
void requireTexts(const VESKTargetFeatures_t& r)
{
    requireText(r.targetName, "targetName");
    requireText(r.targetVersion, "targetVersion");
    requireText(r.canonicalRegisterDescription, "canonicalRegisterDescription");
    requireText(r.canonicalMemoryDescription, "canonicalMemoryDescription");
}
void requireTexts(const VESKTargetInfo_t& r)
{
    requireText(r.targetName, "targetName");
    requireText(r.instanceName, "instanceName");
    requireText(r.version, "version");
    requireText(r.description, "description");
    requireText(r.componentType, "componentType");
    requireText(r.systemName, "systemName");
    requireText(r.systemDescription, "systemDescription");
}
void requireTexts(const VESKRegInfo_t& r)
{
    requireText(r.name, "name");
    requireText(r.description, "description");
    requireText(r.fpFormat, "fpFormat");
}

// A record filled with the untouched pattern; symbol lists start empty so that only
// what the decoder allocated is freed.
template <typename R>
std::unique_ptr<R> untouched()
{
    // The fill covers padding as well as fields, and it would overwrite whatever a constructor set
    // up, so it suits plain records only.
    auto record = std::make_unique<R>();
    std::memset(static_cast<void*>(record.get()), kUntouched, sizeof(R));
    return record;
}
// Has to run between the fill and the decoding: otherwise the list's pointer would be the fill
// pattern, and releaseSymbols() could be handed an address nobody allocated.
void clearSymbols(VESKRegInfo_t& r) { r.symbols = VESKRegSymbols_t{0, nullptr}; }
void clearSymbols(VESKRegSymbols_t& r) { r = VESKRegSymbols_t{0, nullptr}; }
template <typename R>
void clearSymbols(R&)
{
}
void releaseSymbols(VESKRegInfo_t& r) { VESKCodec::releaseSymbols(r.symbols); }
void releaseSymbols(VESKRegSymbols_t& r) { VESKCodec::releaseSymbols(r); }
template <typename R>
void releaseSymbols(R&)
{
}

// Decodes `message`; on success checks the texts and returns the record encoded again.
template <typename R>
bool decodeAndEncode(const VESKCodec& codec, const std::string& message, std::string& encoded)
{
    // An allocation of just the message's size, with no terminator, lets a memory checker see a
    // read one byte past it. An empty message gives begin equal to end, and a pointer that is
    // still not null.
    std::unique_ptr<char[]> bytes(new char[message.size()]);
    message.copy(bytes.get(), message.size());
    const char* begin = bytes.get();
    const char* end = begin + message.size();
    std::unique_ptr<R> record = untouched<R>();
    clearSymbols(*record);
    // Null means the message was refused, which is a valid outcome for arbitrary bytes.
    const char* next = codec.decode(begin, end, record.get());
    if (!next)
        return false;
    // Stopping before the end is allowed, so bytes left over after the record do not appear in its
    // encoding.
    require(next >= begin && next <= end, "the decoder ended outside the message");
    requireTexts(*record);
    // The encoder is given no size, so the buffer must exceed what it can write: a message of 100
    // bytes gets 65,736.
    std::vector<char> buffer(64 * 1024 + 2 * message.size());
    encoded.assign(buffer.data(), codec.encode(buffer.data(), *record));
    // Only after encoding, which still reads the symbol list.
    releaseSymbols(*record);
    return true;
}

// The first encoding is compared with the second and not with the message, since the message may
// carry bytes after its record.
template <typename R>
void checkRecord(const VESKCodec& codec, const std::string& message)
{
    std::string once;
    if (!decodeAndEncode<R>(codec, message, once))
        return;
    std::string twice;
    require(decodeAndEncode<R>(codec, once, twice), "the decoder refuses what the encoder wrote");
    require(twice == once, "encoding what was decoded changes the bytes");
}

using Check = void (*)(const VESKCodec&, const std::string&);
// Yields one function pointer and a comma for each record type in the list, so a type added there
// is checked too. The position in that list decides which first byte selects the type, so
// reordering it changes what a stored input tests.
#define VESK_RECORD_CHECK(type) &checkRecord<type>,
const Check checks[] = {VESK_WIRE_RECORDS(VESK_RECORD_CHECK)};
#undef VESK_RECORD_CHECK

}  // namespace

// An input of exactly two bytes is still run, with an empty message.
void checkVeskRecords(const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    VESKCodec codec;
    codec.setClientVersion(versions[data[1] % (sizeof versions / sizeof versions[0])]);
    const std::string message(reinterpret_cast<const char*>(data) + 2, size - 2);
    checks[data[0] % (sizeof checks / sizeof checks[0])](codec, message);
}

}  // namespace halvane_fuzz
