// The call dispatch of a request server: one table row per call id, each a handler that
// reads the call's arguments, performs it on the target, its wrapper, its disassembler,
// the broker or the selected simulation, and writes the results.
//
// Every argument is read against the message's end, and every count or length that sizes
// a buffer has a bound; a call that breaks either is answered with its id and status 3
// (illegal argument) alone, and nothing is called.

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DebugServer/VESKServer.h"
#include "DebugServer/VSKConnServer.h"
#include "DebugServer/VSKRecordLayout.h"
#include "DebugServer/VSKRegistry.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Runtime/zav_report_handler_if.h"

namespace vadedi {

namespace {

constexpr uint32_t kMaxDesiredCount = 65536;
constexpr uint64_t kMaxDataBytes = 16u << 20;
constexpr uint32_t kMaxResponseLength = 1u << 20;
constexpr uint32_t kCommandBufferBytes = 100000;
constexpr uint32_t kMaxCommandLength = kCommandBufferBytes - 1;
constexpr uint32_t kNoValue = 0xFFFFFFFF;
constexpr uint32_t kLastCallId = 171;
constexpr std::size_t kFixedResponseBytes = 256;
constexpr const char* kVersionCommand = "DNDI_VERSION ";
constexpr const char* kInputCommand = "AcceptsAppliInput";
constexpr const char* kLoadCommand = "LoadApp:";
constexpr uint32_t kErrorTextCall = 3;
constexpr const char* kFileAccessRefusal =
    "Debuggers may not load programs or read host files (set SERVER_VESK_ALLOW_FILE_ACCESS=true to allow it)";
// The server's own simulation callbacks: messages, shutdown and kill.
char kOwnSimulationFlags[3] = {1, 1, 1};

// A record's coded size stays below twice its size in memory; register descriptions add
// their symbol texts.
template <typename T>
std::size_t codedBound(const T&)
{
    return 2 * sizeof(T) + 64;
}
std::size_t codedBound(const VESKRegInfo_t& info)
{
    std::size_t bytes = 2 * sizeof info + 64;
    for (uint32_t i = 0; info.symbols.Symbols && i < info.symbols.numSymbols; ++i)
        bytes += (info.symbols.Symbols[i] ? std::strlen(info.symbols.Symbols[i]) : 0) + 5;
    return bytes;
}

bool fileAccessAllowed()
{
    std::string value;
    if (!fab::get_env_as_string("SERVER_VESK_ALLOW_FILE_ACCESS", value, true))
        return false;
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    return value == "1" || value == "true" || value == "yes" || value == "on";
}

// `text` into a zeroed buffer of `capacity` bytes, cut to leave room for its terminator;
// the bytes it takes with the terminator.
uint32_t copyCut(const std::string& text, char* buffer, uint32_t capacity)
{
    const uint32_t used = static_cast<uint32_t>(std::min<std::size_t>(text.size() + 1, capacity));
    if (used > 0)
        std::memcpy(buffer, text.data(), used - 1);
    return used;
}

bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The C library's reading of a decimal number, which stops at the first other character.
uint32_t versionPart(const std::string& text)
{
    return static_cast<uint32_t>(std::strtol(text.c_str(), nullptr, 10));
}

void reportAllocationFailure()
{
    const int error = errno;
    fab::printMessage(STDERR_FILENO, "VESKServer::handleRequest: cannot allocate data buffer: %s\n",
                      std::strerror(error));
}

// Gathers what a disassembler reports during one call.
class DisassemblyCollector : public VESKDisassemblerCB
{
public:
    struct Mode
    {
        uint32_t mode;
        std::string name;
    };
    struct Instruction
    {
        VESKAddr_t address;
        std::string opcodes;
        std::string disassembly;
    };

    CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    void ReceiveModeName(uint32_t mode, const char* modename) override { modes.push_back({mode, text(modename)}); }
    void ReceiveSourceReference(const VESKAddr_t& addr, const char* sourceFile, uint32_t sourceLine) override
    {
        sourceAddress = addr;
        this->sourceFile = text(sourceFile);
        this->sourceLine = sourceLine;
    }
    void ReceiveDisassembly(const VESKAddr_t& addr, const char* opcodes, const char* disassembly) override
    {
        instructions.push_back({addr, text(opcodes), text(disassembly)});
    }

    std::vector<Mode> modes;
    std::vector<Instruction> instructions;
    VESKAddr_t sourceAddress{};
    std::string sourceFile;
    uint32_t sourceLine = 0;

private:
    static std::string text(const char* value) { return value ? value : ""; }
};

}  // namespace

// One call being answered: the reader of its arguments, the writer of its response and
// the server's state the handlers reach.
class ServerCall
{
public:
    enum class Outcome { Answered, Silent, Malformed };

    ServerCall(VESKServer& server, CallContext context)
        : m_server(server),
          m_channel(context.channel),
          m_pos(context.block.data),
          m_end(context.block.data + context.block.size)
    {
    }

    void dispatch();

    // Arguments. After the first one that passes the message's end nothing more is read.
    template <typename T>
    ServerCall& operator>>(T& value)
    {
        if (m_pos)
            m_pos = codec().decode(m_pos, m_end, &value);
        return *this;
    }
    ServerCall& countedText(std::string& text)
    {
        if (m_pos)
            m_pos = codec().decode_string(m_pos, m_end, text);
        return *this;
    }
    // Text of at most n bytes, and limited text (n), into `dest` of `capacity` bytes.
    ServerCall& boundedText(char* dest, std::size_t capacity, uint32_t n)
    {
        if (m_pos)
            m_pos = wire::decodeBoundedText(m_pos, m_end, dest, capacity, static_cast<int>(n));
        return *this;
    }
    ServerCall& limitedText(char* dest, std::size_t capacity, uint32_t n)
    {
        if (m_pos)
            m_pos = wire::decodeLimitedText(m_pos, m_end, dest, capacity, n);
        return *this;
    }
    ServerCall& bytes(void* dest, uint64_t count)
    {
        if (m_pos)
            m_pos = codec().decode_block(m_pos, m_end, dest, static_cast<unsigned>(count));
        return *this;
    }
    // Read in full, with every count within its bound.
    bool complete(bool withinBounds = true) const { return m_pos && withinBounds; }

    // Results.
    template <typename T>
    void put(const T& value)
    {
        char* pos = room(codedBound(value));
        m_used = static_cast<std::size_t>(codec().encode(pos, value) - m_response.data());
    }
    template <typename T>
    void putAll(const T* values, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            put(values[i]);
    }
    void putText(const std::string& text)
    {
        char* pos = room(text.size() + 5);
        m_used = static_cast<std::size_t>(codec().encode_string(pos, text) - m_response.data());
    }
    void putLimitedText(const char* text, uint32_t limit)
    {
        char* pos = room(std::size_t{limit} + 1);
        m_used = static_cast<std::size_t>(codec().encode_string(pos, text, limit) - m_response.data());
    }
    void putBytes(const void* data, uint64_t count)
    {
        char* pos = room(count);
        m_used = static_cast<std::size_t>(codec().encode_block(pos, data, static_cast<unsigned>(count)) -
                                          m_response.data());
    }
    void reserve(std::size_t bytes) { m_response.reserve(m_used + bytes); }

    // What the handlers work on.
    VESK* target() const { return m_server.m_target; }
    VESKWrapperHostInterface* wrapper() const { return m_server.m_wrapper; }
    VESKBroker* broker() const { return m_server.m_broker; }
    VESKSimulation*& simulation() { return m_server.m_simulation; }
    VESKServer& server() { return m_server; }
    IChannel* channel() const { return m_channel; }
    uint32_t clientVersion() const { return m_server.m_clientVersion; }
    const VESKCodec& codec() const { return m_server.m_codec; }
    void announceVersion(uint32_t version);
    void registerCallbacks(const char* enable);
    void acceptInput(const std::string& debuggerName);
    bool targetCallbackRegistered() const { return m_server.m_targetCallbackRegistered; }
    // A call the server itself refuses: `text` is the channel's error text until its next
    // call other than the error-text call; the first refusal of the run is also a warning.
    void refuse(const char* text);
    std::string refusal() const;
    void addSimulationForwarders(unsigned long errorHandle, unsigned long simulationHandle, const char* enable);
    // The selection is counted per channel; the simulation's reference is given back
    // when the last selecting channel releases it.
    void holdSelection() { m_server.m_selectionHeld = m_server.m_simulation != nullptr; }
    void addSelector()
    {
        auto& selectors = m_server.m_selectors;
        if (m_server.m_simulation && std::find(selectors.begin(), selectors.end(), m_channel) == selectors.end())
            selectors.push_back(m_channel);
    }
    void releaseSelection() { m_server.releaseSelection(m_channel); }
    void releaseSimulation(bool shutdown)
    {
        if (!m_server.m_simulation)
            return;
        m_server.m_selectionHeld = false;
        m_server.m_simulation->Release(shutdown);
    }
    // After the response went out, the wrapper's second reference is released.
    bool releaseSecondReference = false;

private:
    char* room(uint64_t bytes)
    {
        if (m_response.size() - m_used < bytes)
            m_response.resize(m_used + bytes);
        return m_response.data() + m_used;
    }
    void readHeader();
    void writeHeader();
    void forgetRefusal();
    void answerStatusAlone(VESKReturn_t status);
    void send();

    VESKServer& m_server;
    IChannel* m_channel;
    const char* m_pos;
    const char* m_end;
    bool m_prefixed = false;
    uint32_t m_sequence = 0;
    uint32_t m_id = 0;
    std::vector<char> m_response;
    std::size_t m_used = 0;
};

namespace {

using Outcome = ServerCall::Outcome;
using Handler = Outcome (*)(ServerCall&);

constexpr Outcome answered = Outcome::Answered;
constexpr Outcome malformed = Outcome::Malformed;

bool countWithin(uint32_t count)
{
    return count <= kMaxDesiredCount;
}

bool bytesWithin(uint64_t units, uint64_t unitSize, uint64_t bound = kMaxDataBytes)
{
    return units * unitSize <= bound;  // both below 2^32: no overflow in 64 bits
}

// The list pattern: start index and desired count in, actual count and records out.
template <typename Record, typename Op>
Outcome listCall(ServerCall& c, Op op, bool statusFirst = false)
{
    uint32_t start = 0, desired = 0;
    c >> start >> desired;
    if (!c.complete(countWithin(desired)))
        return malformed;
    std::vector<Record> records(desired);
    uint32_t actual = 0;
    const VESKReturn_t status = op(*c.target(), start, desired, &actual, records.data());
    actual = std::min(actual, desired);
    c.put(actual);
    if (statusFirst)
        c.put(status);
    c.putAll(records.data(), actual);
    if (!statusFirst)
        c.put(status);
    return answered;
}

// A call with no arguments answering the status alone.
template <typename Op>
Outcome statusCall(ServerCall& c, Op op)
{
    c.put(op(*c.target()));
    return answered;
}

// A call with one argument answering the status alone.
template <typename Arg, typename Op>
Outcome oneArgumentCall(ServerCall& c, Op op)
{
    Arg arg{};
    c >> arg;
    if (!c.complete())
        return malformed;
    c.put(op(*c.target(), arg));
    return answered;
}

// A call with no arguments answering one record and the status.
template <typename Record, typename Op>
Outcome recordCall(ServerCall& c, Op op)
{
    Record record{};
    const VESKReturn_t status = op(*c.target(), &record);
    c.put(record);
    c.put(status);
    return answered;
}

// Side effects: one byte, or an i32 whose lowest byte counts.
uint8_t readSideEffects(ServerCall& c, bool asByte)
{
    if (asByte) {
        uint8_t flag = 0;
        c >> flag;
        return flag;
    }
    int32_t flag = 0;
    c >> flag;
    return static_cast<uint8_t>(flag & 0xFF);
}

// ---- interface calls

Outcome xfaceAddRef(ServerCall& c)
{
    unsigned short count = 1;
    const VESKReturn_t status = c.wrapper() ? c.wrapper()->VESKXfaceAddRef(&count) : VESK_STATUS_CmdNotSupported;
    c.put(count);
    c.put(status);
    return answered;
}

Outcome xfaceRelease(ServerCall& c)
{
    unsigned short count = 0;
    c >> count;
    if (!c.complete())
        return malformed;
    const VESKReturn_t status = c.wrapper() ? c.wrapper()->VESKXfaceRelease(&count) : VESK_STATUS_CmdNotSupported;
    c.put(count);
    c.put(status);
    c.releaseSecondReference = c.wrapper() && c.clientVersion() <= kVersion7;
    return answered;
}

Outcome xfaceGetFeatures(ServerCall& c)
{
    return recordCall<VESKTargetFeatures_t>(c, [](VESK& t, VESKTargetFeatures_t* f) { return t.VESKXfaceGetFeatures(f); });
}

Outcome xfaceGetError(ServerCall& c)
{
    uint32_t maxLength = 0;
    c >> maxLength;
    if (!c.complete(maxLength <= kMaxResponseLength))
        return malformed;
    std::vector<char> text(std::size_t{maxLength} + 1, 0);
    uint32_t length = 0;
    VESKReturn_t status = VESK_STATUS_OK;
    const std::string refusal = c.refusal();
    if (refusal.empty())
        status = c.target()->VESKXfaceGetError(maxLength, &length, text.data());
    else
        length = copyCut(refusal, text.data(), maxLength);
    length = status == VESK_STATUS_OK ? std::min(length, maxLength) : 0;
    c.put(length);
    c.putLimitedText(text.data(), length);
    c.put(status);
    return answered;
}

Outcome xfaceAddCallback(ServerCall& c)
{
    char enable[VESK_CB_COUNT] = {};
    const VESKReturn_t status = c.targetCallbackRegistered() ? VESK_STATUS_OK : VESK_STATUS_CmdNotSupported;
    c.bytes(enable, c.clientVersion() == kVersion2 ? 14 : VESK_CB_COUNT);
    if (!c.complete())
        return malformed;
    c.registerCallbacks(enable);
    c.put(status);
    return answered;
}

Outcome xfaceRemoveCallback(ServerCall& c)
{
    c.server().removeCallback(c.channel());
    c.put(VESK_STATUS_OK);
    return answered;
}

// "DNDI_VERSION major.minor": the version of the client from the next call on.
uint32_t announcedVersion(const char* command)
{
    std::string text(command + std::strlen(kVersionCommand));
    text.resize(std::min<std::size_t>(text.size(), 1023));
    const std::size_t dot = text.find('.');
    const uint32_t minor = dot == std::string::npos ? 0 : versionPart(text.substr(dot + 1));
    return (versionPart(text.substr(0, dot)) << 16) | minor;
}

Outcome xfaceBypass(ServerCall& c)
{
    uint32_t commandLength = 0, maxResponseLength = 0;
    std::vector<char> command(kCommandBufferBytes, 0);
    c >> commandLength;
    c.boundedText(command.data(), command.size(), commandLength) >> maxResponseLength;
    if (!c.complete(commandLength <= kMaxCommandLength && maxResponseLength <= kMaxResponseLength))
        return malformed;
    std::vector<char> response(maxResponseLength, 0);
    if (startsWith(command.data(), kVersionCommand)) {
        command[commandLength] = 0;
        c.announceVersion(announcedVersion(command.data()));
        c.put(VESK_STATUS_OK);
        return answered;
    }
    if (c.clientVersion() > 0x5ffff)
        command[commandLength] = 0;
    VESKReturn_t status = VESK_STATUS_OK;
    if (startsWith(command.data(), kInputCommand)) {
        const char* colon = std::strchr(command.data(), ':');
        c.acceptInput(colon ? colon + 1 : "Debugger");
    } else if (startsWith(command.data(), kLoadCommand) && !fileAccessAllowed()) {
        c.refuse(kFileAccessRefusal);
        copyCut(kFileAccessRefusal, response.data(), maxResponseLength);
        status = VESK_STATUS_SecurityViolation;
    } else if (c.target()) {
        status = c.target()->VESKXfaceBypass(commandLength, command.data(), maxResponseLength, response.data());
    } else {
        status = VESK_STATUS_CmdNotSupported;
    }
    c.putBytes(response.data(), maxResponseLength);
    c.put(status);
    return answered;
}

// ---- breakpoints

Outcome bptGetList(ServerCall& c)
{
    return listCall<VESKBptDescription_t>(c, [](VESK& t, uint32_t s, uint32_t d, uint32_t* a, VESKBptDescription_t* r) {
        return t.VESKBptGetList(s, d, a, r);
    });
}

Outcome bptSet(ServerCall& c)
{
    VESKBptRequest_t request{};
    c >> request;
    if (!c.complete())
        return malformed;
    uint32_t id = 0;
    const VESKReturn_t status = c.target()->VESKBptSet(&request, &id);
    c.put(id);
    c.put(status);
    return answered;
}

Outcome bptClear(ServerCall& c)
{
    return oneArgumentCall<uint32_t>(c, [](VESK& t, uint32_t id) { return t.VESKBptClear(id); });
}

Outcome bptConfigure(ServerCall& c)
{
    uint32_t id = 0;
    VESKBptConfigure_t configuration{};
    c >> id >> configuration;
    if (!c.complete())
        return malformed;
    c.put(c.target()->VESKBptConfigure(id, configuration));
    return answered;
}

Outcome bptRead(ServerCall& c)
{
    uint32_t id = 0;
    c >> id;
    if (!c.complete())
        return malformed;
    VESKBptRequest_t request{};
    const VESKReturn_t status = c.target()->VESKBptRead(id, &request);
    c.put(request);
    c.put(status);
    return answered;
}

// ---- execution

Outcome execGetModes(ServerCall& c)
{
    return listCall<VESKExecMode_t>(c, [](VESK& t, uint32_t s, uint32_t d, uint32_t* a, VESKExecMode_t* r) {
        return t.VESKExecGetModes(s, d, a, r);
    });
}

Outcome execGetResetLevels(ServerCall& c)
{
    return listCall<VESKResetLevel_t>(c, [](VESK& t, uint32_t s, uint32_t d, uint32_t* a, VESKResetLevel_t* r) {
        return t.VESKExecGetResetLevels(s, d, a, r);
    });
}

Outcome execSetMode(ServerCall& c)
{
    return oneArgumentCall<uint32_t>(c, [](VESK& t, uint32_t mode) { return t.VESKExecSetMode(mode); });
}

Outcome execGetMode(ServerCall& c)
{
    uint32_t mode = 0;
    const VESKReturn_t status = c.target()->VESKExecGetMode(&mode);
    c.put(mode);
    c.put(status);
    return answered;
}

Outcome execSingleStep(ServerCall& c)
{
    uint32_t count = 0;
    int8_t stepCycle = 0, stepOver = 0;
    c >> count >> stepCycle >> stepOver;
    if (!c.complete())
        return malformed;
    c.put(c.target()->VESKExecSingleStep(count, stepCycle, stepOver));
    return answered;
}

Outcome execReset(ServerCall& c)
{
    return oneArgumentCall<uint32_t>(c, [](VESK& t, uint32_t level) { return t.VESKExecReset(level); });
}

Outcome execContinue(ServerCall& c)
{
    return statusCall(c, [](VESK& t) { return t.VESKExecContinue(); });
}

Outcome execStop(ServerCall& c)
{
    return statusCall(c, [](VESK& t) { return t.VESKExecStop(); });
}

Outcome execGetExceptions(ServerCall& c)
{
    return listCall<VESKException_t>(c, [](VESK& t, uint32_t s, uint32_t d, uint32_t* a, VESKException_t* r) {
        return t.VESKExecGetExceptions(s, d, a, r);
    });
}

Outcome execAssertException(ServerCall& c)
{
    uint32_t exception = 0;
    VESKExceptionAction_t action{};
    c >> exception >> action;
    if (!c.complete())
        return malformed;
    c.put(c.target()->VESKExecAssertException(exception, action));
    return answered;
}

Outcome execGetPipeStages(ServerCall& c)
{
    return listCall<VESKPipeStage_t>(c, [](VESK& t, uint32_t s, uint32_t d, uint32_t* a, VESKPipeStage_t* r) {
        return t.VESKExecGetPipeStages(s, d, a, r);
    });
}

Outcome execGetPipeStageFields(ServerCall& c)
{
    return listCall<VESKPipeStageField_t>(c,
                                          [](VESK& t, uint32_t s, uint32_t d, uint32_t* a, VESKPipeStageField_t* r) {
                                              return t.VESKExecGetPipeStageFields(s, d, a, r);
                                          });
}

// Ids 108 and 109: two long fields, never supported.
Outcome execToOrWhile(ServerCall& c)
{
    unsigned long first = 0, second = 0;
    c >> first >> second;
    if (!c.complete())
        return malformed;
    c.put(VESK_STATUS_CmdNotSupported);
    return answered;
}

// A u32 length and limited text of that length.
bool readNamedLength(ServerCall& c, std::string& text)
{
    uint32_t length = 0;
    c >> length;
    if (!c.complete(length <= kMaxCommandLength))
        return false;
    std::vector<char> buffer(std::size_t{length} + 1, 0);
    c.limitedText(buffer.data(), buffer.size(), length);
    text = buffer.data();
    return c.complete();
}

Outcome execSetApplication(ServerCall& c)
{
    std::string name;
    if (!readNamedLength(c, name))
        return malformed;
    c.put(c.wrapper() ? c.wrapper()->VESKExecSetApplication(name) : VESK_STATUS_CmdNotSupported);
    return answered;
}

Outcome execSetApplicationParameters(ServerCall& c)
{
    std::string parameters;
    if (!readNamedLength(c, parameters))
        return malformed;
    c.put(VESK_STATUS_CmdNotSupported);
    return answered;
}

Outcome execGetInstructionCount(ServerCall& c)
{
    uint64_t count = 0;
    const VESKReturn_t status = c.target()->VESKGetInstructionCount(count);
    c.put(static_cast<unsigned long>(count));
    c.put(status);
    return answered;
}

Outcome execGetCycleCount(ServerCall& c)
{
    bool systemCycles = false;
    c >> systemCycles;
    if (!c.complete())
        return malformed;
    uint64_t count = 0;
    const VESKReturn_t status = c.target()->VESKGetCycleCount(count, systemCycles);
    c.put(static_cast<unsigned long>(count));
    c.put(status);
    return answered;
}

Outcome execGetLoadedApplications(ServerCall& c)
{
    uint32_t start = 0, desired = 0, filenameLength = 0, parametersLength = 0;
    c >> start >> desired >> filenameLength >> parametersLength;
    if (!c.complete(countWithin(desired) && bytesWithin(desired, filenameLength, kMaxResponseLength) &&
                    bytesWithin(desired, parametersLength, kMaxResponseLength)))
        return malformed;
    std::vector<char> filenames(std::size_t{desired} * filenameLength + 1, 0);
    std::vector<char> parameters(std::size_t{desired} * parametersLength + 1, 0);
    uint32_t actual = 0;
    const VESKReturn_t status = c.target()->VESKExecGetLoadedApplications(
        start, desired, &actual, filenames.data(), filenameLength, parameters.data(), parametersLength);
    actual = std::min(actual, desired);
    c.put(actual);
    c.putBytes(filenames.data(), uint64_t{actual} * filenameLength);
    c.putBytes(parameters.data(), uint64_t{actual} * parametersLength);
    c.put(status);
    return answered;
}

Outcome execLoadApplication(ServerCall& c)
{
    std::string filename, parameters;
    bool loadData = false, verbose = false;
    c.countedText(filename) >> loadData >> verbose;
    c.countedText(parameters);
    if (!c.complete())
        return malformed;
    if (!fileAccessAllowed()) {
        c.refuse(kFileAccessRefusal);
        c.put(VESK_STATUS_SecurityViolation);
        return answered;
    }
    c.put(c.target()->VESKExecLoadApplication(filename.c_str(), loadData, verbose, parameters.c_str()));
    return answered;
}

Outcome execUnloadApplication(ServerCall& c)
{
    std::string filename;
    c.countedText(filename);
    if (!c.complete())
        return malformed;
    c.put(c.target()->VESKExecUnloadApplication(filename.c_str()));
    return answered;
}

Outcome getCommitedPCs(ServerCall& c)
{
    uint32_t start = 0, desired = 0;
    c >> start >> desired;
    if (!c.complete(countWithin(desired)))
        return malformed;
    std::vector<uint64_t> values(desired, 0);
    int32_t actual = 0;
    const VESKReturn_t status = c.target()->VESKGetCommitedPCs(static_cast<int32_t>(start),
                                                               static_cast<int32_t>(desired), &actual, values.data());
    const uint32_t sent = std::min<uint32_t>(static_cast<uint32_t>(std::max(actual, 0)), desired);
    c.put(sent);
    for (uint32_t i = 0; i < sent; ++i)
        c.put(static_cast<unsigned long>(values[i]));
    c.put(status);
    return answered;
}

// ---- memory

Outcome memGetSpaces(ServerCall& c)
{
    return listCall<VESKMemSpaceInfo_t>(c, [](VESK& t, uint32_t s, uint32_t d, uint32_t* a, VESKMemSpaceInfo_t* r) {
        return t.VESKMemGetSpaces(s, d, a, r);
    });
}

Outcome memGetBlocks(ServerCall& c)
{
    uint32_t space = 0;
    c >> space;
    return listCall<VESKMemBlockInfo_t>(c, [space](VESK& t, uint32_t s, uint32_t d, uint32_t* a,
                                                   VESKMemBlockInfo_t* r) { return t.VESKMemGetBlocks(space, s, d, a, r); });
}

Outcome memWrite(ServerCall& c)
{
    VESKAddrComplete_t start{};
    uint32_t units = 0, unitSize = 0;
    c >> start >> units >> unitSize;
    if (!c.complete(bytesWithin(units, unitSize)))
        return malformed;
    std::vector<uint8_t> data(std::size_t{units} * unitSize + 1, 0);
    c.bytes(data.data(), uint64_t{units} * unitSize);
    const uint8_t sideEffects = readSideEffects(c, c.clientVersion() > 0x5ffff);
    if (!c.complete())
        return malformed;
    uint32_t written = 0;
    const VESKReturn_t status = c.target()->VESKMemWrite(start, units, unitSize, data.data(), &written, sideEffects);
    c.put(written);
    c.put(status);
    return answered;
}

struct FreeDeleter
{
    void operator()(void* p) const { std::free(p); }
};

Outcome memRead(ServerCall& c)
{
    VESKAddrComplete_t start{};
    uint32_t units = 0, unitSize = 0;
    c >> start >> units >> unitSize;
    const uint8_t sideEffects = readSideEffects(c, c.clientVersion() > 0x5ffff);
    if (!c.complete(bytesWithin(units, unitSize)))
        return malformed;
    const uint64_t bytes = uint64_t{units} * unitSize;
    std::unique_ptr<uint8_t, FreeDeleter> data(static_cast<uint8_t*>(std::calloc(bytes + 1, 1)));
    if (!data) {
        reportAllocationFailure();
        return Outcome::Silent;
    }
    uint32_t read = 0;
    const VESKReturn_t status = c.target()->VESKMemRead(start, units, unitSize, data.get(), &read, sideEffects);
    read = std::min(read, units);
    c.put(read);
    c.putBytes(data.get(), uint64_t{read} * unitSize);
    c.put(status);
    return answered;
}

// Ids as u32 values: a count in, the count and the ids out.
template <typename Op>
Outcome idListCall(ServerCall& c, uint32_t desired, Op op)
{
    if (!c.complete(countWithin(desired)))
        return malformed;
    std::vector<uint32_t> ids(desired, 0);
    uint32_t actual = 0;
    const VESKReturn_t status = op(ids.data(), &actual);
    actual = std::min(actual, desired);
    c.put(actual);
    c.putAll(ids.data(), actual);
    c.put(status);
    return answered;
}

Outcome memGetOverlays(ServerCall& c)
{
    uint32_t start = 0, desired = 0;
    c >> start >> desired;
    return idListCall(c, desired, [&](uint32_t* ids, uint32_t* actual) {
        return c.target()->VESKMemGetOverlays(start, desired, actual, ids);
    });
}

template <typename Op>
Outcome translateCall(ServerCall& c, Op op)
{
    VESKAddrComplete_t address{};
    c >> address;
    if (!c.complete())
        return malformed;
    c.put(op(*c.target(), address));
    return answered;
}

Outcome virtualToPhysical(ServerCall& c)
{
    return translateCall(c, [](VESK& t, VESKAddrComplete_t a) { return t.VirtualToPhysical(a); });
}

Outcome physicalToVirtual(ServerCall& c)
{
    return translateCall(c, [](VESK& t, VESKAddrComplete_t a) { return t.PhysicalToVirtual(a); });
}

// ---- registers

Outcome regGetGroups(ServerCall& c)
{
    return listCall<VESKRegGroup_t>(
        c, [](VESK& t, uint32_t s, uint32_t d, uint32_t* a, VESKRegGroup_t* r) { return t.VESKRegGetGroups(s, d, a, r); },
        true);
}

Outcome regGetMap(ServerCall& c)
{
    uint32_t group = 0;
    c >> group;
    return listCall<VESKRegInfo_t>(
        c,
        [group](VESK& t, uint32_t s, uint32_t d, uint32_t* a, VESKRegInfo_t* r) { return t.VESKRegGetMap(group, s, d, a, r); },
        true);
}

Outcome regGetCompound(ServerCall& c)
{
    uint32_t reg = 0, index = 0, desired = 0;
    c >> reg >> index >> desired;
    return idListCall(c, desired, [&](uint32_t* ids, uint32_t* actual) {
        return c.target()->VESKRegGetCompound(reg, index, desired, actual, ids);
    });
}

// A count and that many register records.
bool readRegisters(ServerCall& c, std::vector<VESKReg_t>& registers)
{
    uint32_t count = 0;
    c >> count;
    if (!c.complete(countWithin(count)))
        return false;
    registers.assign(count, VESKReg_t{});
    for (VESKReg_t& reg : registers)
        c >> reg;
    return c.complete();
}

Outcome regWrite(ServerCall& c)
{
    std::vector<VESKReg_t> registers;
    if (!readRegisters(c, registers))
        return malformed;
    const uint8_t sideEffects = readSideEffects(c, false);
    if (!c.complete())
        return malformed;
    uint32_t written = 0;
    const VESKReturn_t status =
        c.target()->VESKRegWrite(static_cast<uint32_t>(registers.size()), registers.data(), &written, sideEffects);
    c.put(written);
    c.put(status);
    return answered;
}

Outcome regRead(ServerCall& c)
{
    std::vector<VESKReg_t> registers;
    if (!readRegisters(c, registers))
        return malformed;
    const uint8_t sideEffects = readSideEffects(c, true);
    if (!c.complete())
        return malformed;
    uint32_t read = 0;
    const auto count = static_cast<uint32_t>(registers.size());
    const VESKReturn_t status = c.target()->VESKRegRead(count, registers.data(), &read, sideEffects);
    read = std::min(read, count);
    c.reserve(kFixedResponseBytes + std::size_t{read} * codedBound(VESKReg_t{}));
    c.put(read);
    c.putAll(registers.data(), read);
    c.put(status);
    return answered;
}

Outcome getPC(ServerCall& c)
{
    c.put(static_cast<unsigned long>(c.target()->VESKGetPC()));
    return answered;
}

Outcome getPC2(ServerCall& c)
{
    bool valid = false;
    const uint64_t pc = c.target()->VESKGetPC(&valid);
    c.put(valid);
    c.put(static_cast<unsigned long>(pc));
    return answered;
}

// ---- caches

Outcome cacheGetInfo(ServerCall& c)
{
    uint32_t space = 0;
    c >> space;
    if (!c.complete())
        return malformed;
    VESKCacheInfo_t info{};
    const VESKReturn_t status = c.target()->VESKGetCacheInfo(space, &info);
    c.put(info);
    c.put(status);
    return answered;
}

// The lines of one cache transfer.
struct CacheLines
{
    uint32_t lineSize = 0;
    std::vector<uint8_t> data, tags;
    std::unique_ptr<bool[]> valid, dirty;
};

// The line size of the address's space, or the status of a space without a cache.
VESKReturn_t cacheLineSize(ServerCall& c, const VESKAddr_t& address, uint32_t& lineSize)
{
    VESKCacheInfo_t info{};
    const VESKReturn_t status = c.target()->VESKGetCacheInfo(address.spaceId, &info);
    lineSize = info.cacheLineSize;
    return status;
}

// The zeroed buffers for `lines` lines of the space's line size; false when they pass
// the bounds.
bool prepareLines(uint32_t lineSize, uint32_t lines, CacheLines& out)
{
    out.lineSize = lineSize;
    if (!bytesWithin(lines, out.lineSize) || !countWithin(lines))
        return false;
    out.data.assign(std::size_t{lines} * out.lineSize + 1, 0);
    out.tags.assign(std::size_t{lines} + 1, 0);
    out.valid.reset(new bool[lines + 1]());
    out.dirty.reset(new bool[lines + 1]());
    return true;
}

// A space without a cache moves no line: the count 0 and the status of the space's cache
// information, so that the debugger is not left waiting.
Outcome noLinesMoved(ServerCall& c, VESKReturn_t status)
{
    c.put(uint32_t{0});
    c.put(status);
    return answered;
}

Outcome cacheRead(ServerCall& c)
{
    VESKAddr_t address{};
    uint32_t lines = 0;
    c >> address >> lines;
    const uint8_t sideEffects = readSideEffects(c, false);
    if (!c.complete())
        return malformed;
    uint32_t lineSize = 0;
    const VESKReturn_t cacheStatus = cacheLineSize(c, address, lineSize);
    if (cacheStatus != VESK_STATUS_OK)
        return noLinesMoved(c, cacheStatus);
    CacheLines buffers;
    if (!prepareLines(lineSize, lines, buffers))
        return malformed;
    uint32_t read = 0;
    const VESKReturn_t status =
        c.target()->VESKCacheRead(address, lines, buffers.data.data(), buffers.tags.data(), buffers.dirty.get(),
                                  buffers.valid.get(), &read, sideEffects != 0);
    read = std::min(read, lines);
    c.put(read);
    c.putBytes(buffers.data.data(), uint64_t{read} * buffers.lineSize);
    for (uint32_t i = 0; i < read; ++i) {
        c.put(buffers.tags[i]);
        c.put(buffers.valid[i]);
        c.put(buffers.dirty[i]);
    }
    c.put(status);
    return answered;
}

Outcome cacheWrite(ServerCall& c)
{
    VESKAddr_t address{};
    uint32_t lines = 0;
    c >> address >> lines;
    if (!c.complete())
        return malformed;
    uint32_t lineSize = 0;
    const VESKReturn_t cacheStatus = cacheLineSize(c, address, lineSize);
    if (cacheStatus != VESK_STATUS_OK)
        return noLinesMoved(c, cacheStatus);
    CacheLines buffers;
    if (!prepareLines(lineSize, lines, buffers))
        return malformed;
    c.bytes(buffers.data.data(), uint64_t{lines} * buffers.lineSize);
    for (uint32_t i = 0; i < lines; ++i)
        c >> buffers.tags[i] >> buffers.valid[i] >> buffers.dirty[i];
    const uint8_t sideEffects = readSideEffects(c, false);
    if (!c.complete())
        return malformed;
    uint32_t written = 0;
    const VESKReturn_t status =
        c.target()->VESKCacheWrite(address, lines, buffers.data.data(), buffers.tags.data(), buffers.dirty.get(),
                                   buffers.valid.get(), &written, sideEffects != 0);
    c.put(written);
    c.put(status);
    return answered;
}

// ---- parameters and target information

Outcome getParameters(ServerCall& c)
{
    return listCall<VESKParameterInfo_t>(c,
                                         [](VESK& t, uint32_t s, uint32_t d, uint32_t* a, VESKParameterInfo_t* r) {
                                             return t.VESKGetParameters(s, d, a, r);
                                         });
}

Outcome setParameters(ServerCall& c)
{
    uint32_t count = 0;
    c >> count;
    if (!c.complete(countWithin(count)))
        return malformed;
    std::vector<VESKParameterValue_t> values(count, VESKParameterValue_t{});
    for (VESKParameterValue_t& value : values)
        c >> value;
    if (!c.complete())
        return malformed;
    VESKFactoryErrorMessage_t error{};
    const VESKReturn_t status = c.target()->VESKSetParameters(count, values.data(), &error);
    c.put(true);
    c.put(status);
    return answered;
}

Outcome getParameterInfo(ServerCall& c)
{
    std::string name;
    c.countedText(name);
    if (!c.complete())
        return malformed;
    VESKParameterInfo_t info;
    const VESKReturn_t status = c.target()->VESKGetParameterInfo(name.c_str(), &info);
    c.put(info);
    c.put(status);
    return answered;
}

Outcome getParameterValues(ServerCall& c)
{
    uint32_t count = 0;
    c >> count;
    if (!c.complete(countWithin(count)))
        return malformed;
    std::vector<VESKParameterValue_t> values(count, VESKParameterValue_t{});
    if (c.clientVersion() > 0x70001)
        for (VESKParameterValue_t& value : values)
            c >> value.parameterID >> value.dataType;
    if (!c.complete())
        return malformed;
    uint32_t read = 0;
    const VESKReturn_t status = c.target()->VESKGetParameterValues(count, &read, values.data());
    read = std::min(read, count);
    c.put(read);
    c.putAll(values.data(), read);
    c.put(status);
    return answered;
}

Outcome getTargetInfo(ServerCall& c)
{
    return recordCall<VESKTargetInfo_t>(c, [](VESK& t, VESKTargetInfo_t* i) { return t.VESKGetTargetInfo(i); });
}

// ---- semihosting and console

// Ids 104 and 106: two unused u32 values; no channels.
Outcome noChannels(ServerCall& c)
{
    uint32_t first = 0, second = 0;
    c >> first >> second;
    if (!c.complete())
        return malformed;
    c.put(0u);
    c.put(VESK_STATUS_CmdNotSupported);
    return answered;
}

Outcome semihostingSendInput(ServerCall& c)
{
    uint32_t channel = 0, count = 0;
    c >> channel >> count;
    if (!c.complete(countWithin(count)))
        return malformed;
    for (uint32_t i = 0, value = 0; i < count; ++i)
        c >> value;
    if (!c.complete())
        return malformed;
    c.put(VESK_STATUS_CmdNotSupported);
    return answered;
}

Outcome consoleNotifyInput(ServerCall& c)
{
    uint32_t channel = 0;
    c >> channel;
    if (!c.complete())
        return malformed;
    if (channel != kNoValue) {
        c.put(VESK_STATUS_CmdNotSupported);
        return answered;
    }
    c.server().notifyInput();
    c.put(VESK_STATUS_OK);
    return answered;
}

// ---- profiling: no target of this platform offers the profiling interface, so every
// call reads its arguments and answers zero counts and values with status 4.

template <typename Record>
bool readRecords(ServerCall& c, uint32_t count)
{
    if (!c.complete(countWithin(count)))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        Record record{};
        c >> record;
    }
    return c.complete();
}

Outcome answerUnprofiled(ServerCall& c, bool withCount, bool withResultType = false)
{
    if (!c.complete())
        return malformed;
    if (withResultType)
        c.put(VESKProfileResultType_t{});
    if (withCount)
        c.put(0u);
    c.put(VESK_STATUS_CmdNotSupported);
    return answered;
}

Outcome profileSetup(ServerCall& c)
{
    VESKProfileType_t type{};
    uint32_t count = 0;
    c >> type >> count;
    return readRecords<VESKProfileRegion_t>(c, count) ? answerUnprofiled(c, false) : malformed;
}

Outcome profileControl(ServerCall& c)
{
    VESKProfileControl_t control{};
    c >> control;
    return answerUnprofiled(c, false);
}

Outcome profileTraceControl(ServerCall& c)
{
    VESKTraceBufferControl_t buffer{};
    VESKTraceControl_t trace{};
    VESKTraceOverlayControl_t overlay{};
    c >> buffer >> trace >> overlay;
    return answerUnprofiled(c, false);
}

Outcome profileGetResults(ServerCall& c)
{
    uint32_t first = 0, desired = 0;
    c >> first >> desired;
    return answerUnprofiled(c, true, true);
}

Outcome profileGetTrace(ServerCall& c)
{
    uint32_t first = 0, desired = 0;
    c >> first >> desired;
    return answerUnprofiled(c, true);
}

Outcome profileRegAccesses(ServerCall& c)
{
    uint32_t first = 0, count = 0;
    c >> first >> count;
    return readRecords<VESKRegProfileResults_t>(c, count) ? answerUnprofiled(c, true) : malformed;
}

Outcome profileGetMemAccesses(ServerCall& c)
{
    VESKAddrComplete_t address{};
    uint32_t count = 0;
    c >> address >> count;
    return answerUnprofiled(c, true);
}

Outcome profileSetMemAccesses(ServerCall& c)
{
    VESKAddrComplete_t address{};
    uint32_t count = 0;
    c >> address >> count;
    return readRecords<VESKMemProfileResults_t>(c, count) ? answerUnprofiled(c, true) : malformed;
}

Outcome profileGetAddrFrequency(ServerCall& c)
{
    unsigned long address = 0;
    uint32_t count = 0;
    c >> address >> count;
    return answerUnprofiled(c, true);
}

Outcome profileSetAddrFrequency(ServerCall& c)
{
    unsigned long address = 0;
    uint32_t count = 0;
    c >> address >> count;
    return readRecords<unsigned long>(c, count) ? answerUnprofiled(c, true) : malformed;
}

Outcome getNumberOfInstructions(ServerCall& c)
{
    c.put(0u);
    if (c.clientVersion() > 0x6ffff)
        c.put(static_cast<uint32_t>(VESK_STATUS_CmdNotSupported));
    return answered;
}

Outcome profileInitInstructions(ServerCall& c)
{
    uint32_t count = 0;
    c >> count;
    return answerUnprofiled(c, true);
}

Outcome profileGetInstructionFrequency(ServerCall& c)
{
    uint32_t count = 0;
    c >> count;
    if (c.clientVersion() > kVersion6 && !readRecords<uint32_t>(c, count))
        return malformed;
    return answerUnprofiled(c, true);
}

Outcome profileSetInstructionFrequency(ServerCall& c)
{
    uint32_t count = 0;
    c >> count;
    if (!c.complete(countWithin(count)))
        return malformed;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t first = 0;
        unsigned long frequency = 0;
        if (c.clientVersion() > kVersion6)
            c >> first;
        c >> frequency;
    }
    return answerUnprofiled(c, true);
}

Outcome profileRegisterResourceAccess(ServerCall& c)
{
    std::string name;
    VESKProfileResourceAccessType_t type{};
    c.countedText(name) >> type;
    return answerUnprofiled(c, false);
}

Outcome profileUnregisterResourceAccess(ServerCall& c)
{
    std::string name;
    c.countedText(name);
    return answerUnprofiled(c, false);
}

Outcome profileCallback(ServerCall& c)
{
    return answerUnprofiled(c, false);
}

// ---- disassembler

VESKDisassembler* disassembler(ServerCall& c)
{
    return c.target() ? c.target()->VESKGetDisassembler() : nullptr;
}

Outcome getDisassembler(ServerCall& c)
{
    c.put(true);
    c.put(VESK_STATUS_OK);
    return answered;
}

Outcome disasmGetType(ServerCall& c)
{
    VESKDisassembler* d = disassembler(c);
    c.put(d ? d->GetType() : VESKDisassemblerType{});
    return answered;
}

Outcome disasmGetModeCount(ServerCall& c)
{
    VESKDisassembler* d = disassembler(c);
    c.put(d ? d->GetModeCount() : kNoValue);
    return answered;
}

Outcome disasmGetModeNames(ServerCall& c)
{
    DisassemblyCollector collector;
    if (VESKDisassembler* d = disassembler(c))
        d->GetModeNames(&collector);
    c.put(static_cast<int32_t>(collector.modes.size()));
    for (const auto& mode : collector.modes) {
        c.put(mode.mode);
        c.putText(mode.name);
    }
    return answered;
}

Outcome disasmGetCurrentMode(ServerCall& c)
{
    VESKDisassembler* d = disassembler(c);
    c.put(d ? d->GetCurrentMode() : kNoValue);
    return answered;
}

Outcome disasmGetSourceReference(ServerCall& c)
{
    VESKAddr_t address{};
    c >> address;
    if (!c.complete())
        return malformed;
    DisassemblyCollector collector;
    VESKDisassembler* d = disassembler(c);
    const VESKDisassemblerStatus status =
        d ? d->GetSourceReferenceForAddress(&collector, address) : VESK_DISASSEMBLER_STATUS_ERROR;
    c.put(collector.sourceAddress);
    c.putText(collector.sourceFile);
    c.put(collector.sourceLine);
    c.put(status);
    return answered;
}

Outcome disasmGetAddress(ServerCall& c)
{
    std::string file;
    uint32_t line = 0;
    c.countedText(file) >> line;
    if (!c.complete())
        return malformed;
    VESKAddr_t address{};
    VESKDisassembler* d = disassembler(c);
    const VESKDisassemblerStatus status =
        d ? d->GetAddressForSourceReference(file.c_str(), line, address) : VESK_DISASSEMBLER_STATUS_ERROR;
    c.put(address);
    c.put(status);
    return answered;
}

Outcome disasmGetDisassembly(ServerCall& c)
{
    VESKAddr_t address{};
    uint32_t mode = 0, desired = 0;
    c >> address >> mode >> desired;
    if (!c.complete())
        return malformed;
    DisassemblyCollector collector;
    VESKAddr_t next{};
    VESKDisassembler* d = disassembler(c);
    const VESKDisassemblerStatus status =
        d ? d->GetDisassembly(&collector, address, next, mode, desired) : VESK_DISASSEMBLER_STATUS_ERROR;
    c.put(static_cast<int32_t>(collector.instructions.size()));
    for (const auto& instruction : collector.instructions) {
        c.put(instruction.address);
        c.putText(instruction.opcodes);
        c.putText(instruction.disassembly);
    }
    c.put(next);
    c.put(status);
    return answered;
}

Outcome disasmGetInstructionType(ServerCall& c)
{
    VESKAddr_t address{};
    c >> address;
    if (!c.complete())
        return malformed;
    VESKDisassemblerInstructionType type{};
    VESKDisassembler* d = disassembler(c);
    const VESKDisassemblerStatus status = d ? d->GetInstructionType(address, type) : VESK_DISASSEMBLER_STATUS_ERROR;
    c.put(type);
    c.put(status);
    return answered;
}

// ---- broker channel

constexpr unsigned long kSimulationHandle = 1;

unsigned long simulationHandle(ServerCall& c)
{
    return c.simulation() ? kSimulationHandle : 0;
}

VESKHostInterface* hostInterface()
{
    return VSKRegistry::getVSKRegistry()->getVESKHostInterface();
}

Outcome shutdown(ServerCall& c)
{
    uint32_t flag = 0;
    c >> flag;
    if (!c.complete())
        return malformed;
    c.releaseSimulation(flag != 0);
    if (VESKHostInterface* host = hostInterface())
        host->disconnect(flag != 0);
    return Outcome::Silent;
}

// The callback handles and enable bytes that follow a selection or instantiation.
bool readForwarders(ServerCall& c)
{
    unsigned long errorHandle = 0, simulationHandle = 0;
    char enable[3] = {};
    c >> errorHandle >> simulationHandle;
    c.bytes(enable, sizeof enable);
    if (!c.complete())
        return false;
    c.addSimulationForwarders(errorHandle, simulationHandle, enable);
    return true;
}

Outcome selectSimulation(ServerCall& c)
{
    uint32_t requested = 0;
    c >> requested;
    if (!c.complete() || !readForwarders(c))
        return malformed;
    if (!c.simulation() && c.broker()) {
        VESKSimulationInfo_t info{};
        uint32_t count = 0;
        c.broker()->GetSimulationInfos(0, 1, &info, &count);
        c.simulation() = c.broker()->SelectSimulation(info.id, &c.server(), &c.server(), kOwnSimulationFlags);
        c.holdSelection();
        if (c.simulation())
            if (VESKHostInterface* host = hostInterface())
                host->debuggerConnected();
    }
    c.addSelector();
    c.put(simulationHandle(c));
    return answered;
}

Outcome simulationGetTargetInfos(ServerCall& c)
{
    unsigned long handle = 0;
    uint32_t start = 0, desired = 0;
    c >> handle >> start >> desired;
    if (!c.complete(countWithin(desired)))
        return malformed;
    std::vector<VESKTargetInfo_t> infos(desired, VESKTargetInfo_t{});
    uint32_t actual = 0;
    const VESKReturn_t status = c.simulation()
                                    ? c.simulation()->GetTargetInfos(start, desired, infos.data(), &actual)
                                    : VESK_STATUS_GeneralError;
    actual = std::min(actual, desired);
    c.put(status);
    c.put(actual);
    c.putAll(infos.data(), actual);
    return answered;
}

Outcome simulationRelease(ServerCall& c)
{
    unsigned long handle = 0;
    bool shutdownToo = false;
    c >> handle >> shutdownToo;
    if (!c.complete())
        return malformed;
    c.server().removeVESKErrorCallback(c.channel());
    c.server().removeVESKSimulationCallback(c.channel());
    c.releaseSelection();
    return Outcome::Silent;
}

Outcome factoryGetParameterInfos(ServerCall& c)
{
    unsigned long handle = 0;
    uint32_t start = 0, desired = 0;
    c >> handle >> start >> desired;
    if (!c.complete(countWithin(desired)))
        return malformed;
    std::vector<VESKParameterInfo_t> infos(desired);
    uint32_t actual = 0;
    VESKSimulationFactory* factory = factoryOfHandle(c.broker(), handle);
    const VESKReturn_t status =
        factory ? factory->GetParameterInfos(start, desired, infos.data(), &actual) : VESK_STATUS_GeneralError;
    actual = std::min(actual, desired);
    c.put(status);
    c.put(actual);
    c.putAll(infos.data(), actual);
    return answered;
}

Outcome factoryInstantiate(ServerCall& c)
{
    unsigned long handle = 0;
    c >> handle;
    std::vector<VESKParameterValue_t> values;
    do {
        if (!c.complete(countWithin(static_cast<uint32_t>(values.size()))))
            return malformed;
        VESKParameterValue_t value{};
        value.parameterID = VESK_PARAMETER_LIST_END;
        c >> value;
        values.push_back(value);
    } while (values.back().parameterID != VESK_PARAMETER_LIST_END);
    if (!c.complete() || !readForwarders(c))
        return malformed;
    VESKSimulationFactory* factory = factoryOfHandle(c.broker(), handle);
    if (!c.simulation() && factory)
        c.simulation() = factory->Instantiate(values.data(), &c.server(), &c.server(), kOwnSimulationFlags);
    c.put(simulationHandle(c));
    return answered;
}

// ---- the table

struct CallRow
{
    uint32_t id;
    Handler handle;
    bool needsTarget;
};

constexpr bool T = true;
constexpr bool F = false;

constexpr CallRow kCalls[] = {
    {0, xfaceAddRef, F},           {1, xfaceRelease, F},
    {2, xfaceGetFeatures, T},      {3, xfaceGetError, T},
    {4, xfaceAddCallback, F},      {5, xfaceRemoveCallback, F},
    {6, xfaceBypass, F},           {7, bptGetList, T},
    {8, bptSet, T},                {9, bptClear, T},
    {10, bptConfigure, T},         {11, execGetModes, T},
    {12, execGetResetLevels, T},   {13, execSetMode, T},
    {14, execGetMode, T},          {15, execSingleStep, T},
    {16, execReset, T},            {17, execContinue, T},
    {18, execStop, T},             {19, execGetExceptions, T},
    {20, execAssertException, T},  {21, execGetPipeStages, T},
    {22, memGetSpaces, T},         {23, memGetBlocks, T},
    {24, memWrite, T},             {25, memRead, T},
    {26, memGetOverlays, T},       {27, regGetGroups, T},
    {28, regGetMap, T},            {29, regGetCompound, T},
    {30, regWrite, T},             {31, regRead, T},
    {32, profileSetup, F},         {33, profileControl, F},
    {34, profileTraceControl, F},  {35, profileGetResults, F},
    {36, profileGetResults, F},    {37, profileGetTrace, F},
    {98, cacheGetInfo, T},         {99, cacheRead, T},
    {100, cacheWrite, T},          {102, getParameters, T},
    {103, setParameters, T},       {104, noChannels, F},
    {105, semihostingSendInput, F}, {106, noChannels, F},
    {107, consoleNotifyInput, F},  {108, execToOrWhile, F},
    {109, execToOrWhile, F},       {110, execGetPipeStageFields, T},
    {111, execSetApplication, F},  {112, execSetApplicationParameters, F},
    {113, execGetInstructionCount, T}, {114, execGetCycleCount, T},
    {115, getPC, T},               {116, getPC2, T},
    {117, virtualToPhysical, T},   {118, physicalToVirtual, T},
    {119, profileRegAccesses, F},  {120, profileRegAccesses, F},
    {121, profileGetMemAccesses, F}, {122, profileSetMemAccesses, F},
    {123, profileGetAddrFrequency, F}, {124, profileSetAddrFrequency, F},
    {125, getNumberOfInstructions, F}, {126, profileInitInstructions, F},
    {127, profileGetInstructionFrequency, F}, {128, profileSetInstructionFrequency, F},
    {129, getDisassembler, F},     {138, bptRead, T},
    {139, execGetLoadedApplications, T}, {140, execLoadApplication, T},
    {141, execUnloadApplication, T}, {142, getCommitedPCs, T},
    {143, getParameterInfo, T},    {144, getParameterValues, T},
    {145, getTargetInfo, T},       {146, profileRegisterResourceAccess, F},
    {147, profileUnregisterResourceAccess, F}, {148, profileCallback, F},
    {149, profileCallback, F},     {152, disasmGetType, F},
    {153, disasmGetModeCount, F},  {154, disasmGetModeNames, F},
    {155, disasmGetCurrentMode, F}, {156, disasmGetSourceReference, F},
    {157, disasmGetAddress, F},    {158, disasmGetDisassembly, F},
    {159, disasmGetInstructionType, F}, {161, shutdown, F},
    {163, selectSimulation, F},    {164, simulationGetTargetInfos, F},
    {165, simulationRelease, F},   {170, factoryGetParameterInfos, F},
    {171, factoryInstantiate, F},
};

const CallRow* findCall(uint32_t id)
{
    static const std::array<const CallRow*, kLastCallId + 1> byId = [] {
        std::array<const CallRow*, kLastCallId + 1> index{};
        for (const CallRow& row : kCalls)
            index[row.id] = &row;
        return index;
    }();
    return id <= kLastCallId ? byId[id] : nullptr;
}

}  // namespace

void ServerCall::readHeader()
{
    uint32_t first = 0;
    *this >> first;
    if (m_channel->getVersion() > kVersion7 && first == kExtensionMarker) {
        uint32_t kind = 0;
        *this >> m_sequence >> kind;
        m_prefixed = m_pos != nullptr;
    }
    *this >> m_id;
}

void ServerCall::writeHeader()
{
    m_used = 0;
    if (m_prefixed) {
        put(kExtensionMarker);
        put(m_sequence);
    }
    put(static_cast<int32_t>(kCall));
    put(m_id);
}

void ServerCall::answerStatusAlone(VESKReturn_t status)
{
    writeHeader();
    put(status);
    send();
}

void ServerCall::send()
{
    m_channel->sendWireResponse(Block{static_cast<uint32_t>(m_used), m_response.data()});
}

void ServerCall::dispatch()
{
    readHeader();
    if (!m_pos)
        return;  // not even a call id: nothing to answer to
    if (m_id != kErrorTextCall)
        forgetRefusal();
    const CallRow* row = findCall(m_id);
    if (!row)
        return answerStatusAlone(VESK_STATUS_UnknownCommand);
    if (row->needsTarget && !target())
        return answerStatusAlone(VESK_STATUS_CmdNotSupported);
    m_response.reserve(kFixedResponseBytes);
    writeHeader();
    switch (row->handle(*this)) {
    case Outcome::Answered:
        send();
        if (releaseSecondReference)
            wrapper()->VESKXfaceRelease2();
        break;
    case Outcome::Malformed:
        answerStatusAlone(VESK_STATUS_IllegalArgument);
        break;
    case Outcome::Silent:
        break;
    }
}

void ServerCall::announceVersion(uint32_t version)
{
    m_server.m_clientVersion = version;
    m_server.m_codec.setClientVersion(version);
    if (m_server.m_wrapper)
        m_server.m_wrapper->setClientVersion(version);
    m_channel->setVersion(version);
}

void ServerCall::registerCallbacks(const char* enable)
{
    VESKServerCallback* forwarder = m_server.addCallback(m_channel, enable);
    std::lock_guard<std::mutex> lock(m_server.m_mutex);
    const auto pending = m_server.m_pendingDebuggerNames.find(m_channel);
    if (pending == m_server.m_pendingDebuggerNames.end())
        return;
    forwarder->setEnable(VESK_CB_AppliInput, 1);
    forwarder->setDebuggerName(pending->second);
    m_server.m_pendingDebuggerNames.erase(pending);
}

void ServerCall::refuse(const char* text)
{
    static std::once_flag warned;
    std::call_once(warned, [text] {
        zav::zav_get_curr_report_handler()->report_warning("VESKServer", __FILE__, __LINE__, "%s", text);
    });
    std::lock_guard<std::mutex> lock(m_server.m_mutex);
    m_server.m_refusals[m_channel] = text;
}

std::string ServerCall::refusal() const
{
    std::lock_guard<std::mutex> lock(m_server.m_mutex);
    const auto found = m_server.m_refusals.find(m_channel);
    return found == m_server.m_refusals.end() ? std::string() : found->second;
}

void ServerCall::forgetRefusal()
{
    std::lock_guard<std::mutex> lock(m_server.m_mutex);
    m_server.m_refusals.erase(m_channel);
}

void ServerCall::acceptInput(const std::string& debuggerName)
{
    std::lock_guard<std::mutex> lock(m_server.m_mutex);
    for (const auto& forwarder : m_server.m_clientCallbacks) {
        if (forwarder->getChannel() == m_channel) {
            forwarder->setEnable(VESK_CB_AppliInput, 1);
            forwarder->setDebuggerName(debuggerName);
            return;
        }
    }
    m_server.m_pendingDebuggerNames[m_channel] = debuggerName;
}

void ServerCall::addSimulationForwarders(unsigned long errorHandle, unsigned long simulationHandle, const char* enable)
{
    m_server.addVESKErrorCallback(m_channel, errorHandle);
    m_server.addVESKSimulationCallback(m_channel, simulationHandle, enable);
}

void VESKServer::receiveCall(CallContext context)
{
    ServerCall(*this, context).dispatch();
}

}  // namespace vadedi
