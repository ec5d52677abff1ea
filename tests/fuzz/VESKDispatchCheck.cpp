// The remote debug server's call dispatch on a fake target: the first input byte picks
// the client version of the channel, the rest is one call in an allocation of exactly its
// size. The server reads nothing past the call, answers at most once, and every answer
// starts with the call's header and stays within the bounds of what may be asked.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DebugServer/VESKServer.h"
#include "DebugServer/VSKRegistry.h"
#include "FuzzChecks.h"
#include "support/FakeDebugTarget.h"
#include "support/RecordingChannel.h"

namespace halvane_fuzz {

namespace {

using namespace vadedi;

const uint32_t dispatchVersions[] = {0, 0x20000, 0x20001, 0x60000, 0x70000, 0x70001, 0x80000};
// The disassembler calls that answer nothing but its enumerations, which are on the wire
// from 7.0 on only: for an older client they answer their header alone.
constexpr uint32_t kDisassemblerTypeCall = 152;
constexpr uint32_t kInstructionTypeCall = 159;
// 16 MiB of data plus what surrounds it.
constexpr std::size_t kLargestAnswer = (16u << 20) + 4096;

uint32_t word(const std::string& bytes, std::size_t at)
{
    uint32_t value = 0;
    if (bytes.size() >= at + 4)
        std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

}  // namespace

void checkVeskDispatch(const uint8_t* data, size_t size)
{
    if (size < 1)
        return;
    halvane_test::FakeDebugTarget target;
    VESKIPCRemoteConnection::VESKWrapperHostInterface wrapper(&target);
    VESKServer server(nullptr);
    server.setWrapper(&target, &wrapper);
    RecordingChannel channel;
    channel.version = dispatchVersions[data[0] % (sizeof dispatchVersions / sizeof dispatchVersions[0])];
    const std::size_t length = size - 1;
    std::unique_ptr<char[]> call(new char[length > 0 ? length : 1]);
    std::memcpy(call.get(), data + 1, length);
    const std::string sent(call.get(), length);
    const bool prefixed = channel.version > 0x70000 && word(sent, 0) == 3;
    server.receiveCall(CallContext{Block{static_cast<uint32_t>(length), call.get()}, &channel});
    const bool enumerationsOnWire = server.getCodec()->getClientVersion() >= kVersion7;
    server.removeVESKCallback();
    VSKRegistry::deleteVSKRegistry();

    require(channel.responses.size() <= 1, "more than one answer to a call");
    if (channel.responses.empty())
        return;
    const std::string& answer = channel.responses.front();
    require(answer.size() <= kLargestAnswer, "an answer beyond every bound");
    const std::size_t header = prefixed ? 8 : 0;
    const uint32_t id = word(sent, prefixed ? 12 : 4);
    const bool answersEnumerationsAlone = id == kDisassemblerTypeCall || id == kInstructionTypeCall;
    const std::size_t results = answersEnumerationsAlone && !enumerationsOnWire ? 0 : 4;
    require(answer.size() >= header + 8 + results, "an answer shorter than its header and status");
    require(!prefixed || (word(answer, 0) == 3 && word(answer, 4) == word(sent, 4)), "a prefix not the call's");
    require(word(answer, header) == 0, "an answer whose kind is not 0");
    require(word(answer, header + 4) == id, "an answer with another call id");
}

}  // namespace halvane_fuzz
