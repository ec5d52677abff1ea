// Text commands a debugger sends for what the debug interface has no operation for.

#include <cstdlib>
#include <cstring>
#include <string>

#include "Framework/Debug/VESKBase.h"

namespace fab {

using vadedi::VESKReturn_t;

namespace {

// An array rather than a pointer, so that sizeof gives the prefix length plus its terminator.
// Routing and execution share it and thus look for the same text.
constexpr char LoadAppPrefix[] = "LoadApp:";

// A reply text into the caller's buffer: whole when it fits with its terminator, else cut
// to the buffer with BufferSize.
VESKReturn_t copyReply(const std::string& value, uint32_t maxResponseLength, char* response, VESKReturn_t status)
{
    // The strict comparison reserves a byte for the terminator: "hello" needs a buffer of 6. With
    // 4 the caller gets "hel" and BufferSize, which replaces the status passed in.
    if (value.size() < maxResponseLength) {
        std::memcpy(response, value.c_str(), value.size() + 1);
        return status;
    }
    // Without this exit the subtraction below would wrap around for an empty buffer.
    if (maxResponseLength == 0)
        return vadedi::VESK_STATUS_BufferSize;
    std::memcpy(response, value.data(), maxResponseLength - 1);
    response[maxResponseLength - 1] = '\0';
    return vadedi::VESK_STATUS_BufferSize;
}

// Writes exactly four bytes, lowest first on any host: 0x12345678 becomes 78 56 34 12.
void storeLittleEndian32(char* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

// With rest given this is a prefix match, and rest points into the command itself, so it lives
// only as long as that buffer. With a null rest the whole text must be equal.
bool IsBypassCommand(unsigned commandLength, const char* command, const char* prefix, const char** rest)
{
    if (!command || !prefix)
        return false;
    const size_t prefixLength = std::strlen(prefix);
    // The length must exceed the prefix: "GetProperty:" has 12 characters, so a length of 12 is
    // refused and 13 goes on to the comparison.
    if (prefixLength >= commandLength)
        return false;
    if (rest) {
        if (std::strncmp(command, prefix, prefixLength) != 0)
            return false;
        *rest = command + prefixLength;
        return true;
    }
    return std::strcmp(command, prefix) == 0;
}

bool VESKBase::IsBypassCommand(unsigned commandLength, const char* command, const char* prefix, const char** rest)
{
    // The fab:: qualifier selects the free function; without it the member would call itself.
    return commandLength != 0 && command && fab::IsBypassCommand(commandLength, command, prefix, rest);
}

bool VESKBase::doProxyVESKXfaceBypass(unsigned commandLength, const char* command)
{
    return commandLength != 0 && command && std::strncmp(command, LoadAppPrefix, sizeof LoadAppPrefix - 1) == 0;
}

VESKReturn_t VESKBase::simthread_VESKXfaceBypass(uint32_t commandLength, const char* command,
                                                 uint32_t maxResponseLength, char* response)
{
    declarePendingRegisters();
    // The length may or may not count the terminator, but one must appear within the first
    // commandLength + 1 bytes. The parsing below relies on that. Widening to size_t first keeps
    // the addition from wrapping at 0xFFFFFFFF.
    if (!command || commandLength == 0 || strnlen(command, size_t(commandLength) + 1) > commandLength)
        return vadedi::VESK_STATUS_IllegalArgument;
    const char* rest = nullptr;
    if (IsBypassCommand(commandLength, command, LoadAppPrefix, &rest))
        return VESKExecLoadApplication(rest, true, false, nullptr);
    if (IsBypassCommand(commandLength, command, "GetProperty:", &rest)) {
        if (getVESKPort().GetProperty.empty())
            return vadedi::VESK_STATUS_GeneralError;
        if (!response)
            return vadedi::VESK_STATUS_IllegalArgument;
        std::string value;
        const VESKReturn_t status = getVESKPort().GetProperty(rest, value);
        // The text is copied even when the property call reports a failure, and that status is
        // returned unless the reply had to be cut.
        return copyReply(value, maxResponseLength, response, status);
    }
    if (IsBypassCommand(commandLength, command, "getSystemProperty:", &rest)) {
        if (veskExecPort.getSystemProperty.empty())
            return vadedi::VESK_STATUS_GeneralError;
        if (!response)
            return vadedi::VESK_STATUS_IllegalArgument;
        return copyReply(veskExecPort.getSystemProperty(rest), maxResponseLength, response, vadedi::VESK_STATUS_OK);
    }
    if (IsBypassCommand(commandLength, command, "GetProfiledRegs", &rest)) {
        if (!response)
            return vadedi::VESK_STATUS_IllegalArgument;
        // Demands room for a count plus four bytes per register, so 10 registers need 44 bytes,
        // even though only the zero count is written. The 64-bit product cannot wrap.
        if (maxResponseLength < 4 * uint64_t(registers.size()) + 4)
            return vadedi::VESK_STATUS_BufferSize;
        storeLittleEndian32(response, 0);  // no profiled registers
        return vadedi::VESK_STATUS_OK;
    }
    if (IsBypassCommand(commandLength, command, "GetDWARFIndexForRegNumber:", &rest)) {
        if (!response)
            return vadedi::VESK_STATUS_IllegalArgument;
        // Base 0 accepts decimal, 0x and octal forms, so "0x10" means 16. Text without a number
        // becomes id 0 and is looked up as such.
        const uint32_t regId = static_cast<uint32_t>(std::strtoul(rest, nullptr, 0));
        auto compound = compounds.find(regId);
        if (compound == compounds.end())
            return vadedi::VESK_STATUS_ArgNotSupported;
        if (maxResponseLength < 5)
            return vadedi::VESK_STATUS_BufferSize;
        // The first register of the compound supplies the index. The reply is four binary bytes
        // plus a terminator, hence the minimum of 5; an index of 5 is sent as 05 00 00 00, so it
        // cannot be read as a string.
        storeLittleEndian32(response, static_cast<uint32_t>(registers[compound->second.front()].info.dwarfIndex));
        response[4] = '\0';
        return vadedi::VESK_STATUS_OK;
    }
    return vadedi::VESK_STATUS_UnknownCommand;
}

}  // namespace fab
