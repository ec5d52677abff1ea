/*
 * Answers a debugger's calls from public fields that a test fills in beforehand and inspects
 * afterwards. Register, memory-space and parameter calls read or change those fields, so a value
 * written through the interface comes back on a later read. The status fields are independent of
 * each other and stay as set until the test changes them. They differ in effect: a failing
 * register status stops the call before it touches state, while memory writes, breakpoints and
 * bypass commands are recorded even when their status reports failure.
 */
#pragma once

// A small debug target with real state, for code that drives targets through their
// debug interface: a program counter and a string register, memory spaces whose writes
// are kept per call, run-time parameters by id, a bypass that records its commands, and
// an error text. Each operation can be made to fail with a chosen status. What it does
// not model answers "not supported".

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Framework/Debug/SVESK.h"

namespace halvane_test {

class FakeDebugTarget : public fab::VESKAllUnsupported
{
public:
    struct MemoryWrite
    {
        uint32_t space;
        uint64_t address;
        std::vector<uint8_t> bytes;
    };

    FakeDebugTarget()
    {
        // Zeroing first gives every feature not named here a defined value, among them a memory
        // space count of 0 that addSpace later raises.
        std::memset(static_cast<void*>(&features), 0, sizeof features);
        features.nPCRegNum = PcRegister;
        features.nExtendedTargetFeaturesRegNum = 0xFFFFFFFF;
    }

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t, uint32_t*) override
    {
        // The match is exact, and the pointer is to this very object, so it is valid only as long
        // as the fake lives.
        return std::strcmp(name, "vadedi.VESK2") == 0 ? this : nullptr;
    }
    Status VESKXfaceGetFeatures(vadedi::VESKTargetFeatures_t* out) override
    {
        *out = features;
        return featuresStatus;
    }
    Status VESKXfaceGetError(uint32_t maxLength, uint32_t* length, char* buffer) override
    {
        *length = static_cast<uint32_t>(errorText.size() + 1);
        vadedi::AssignString(buffer, errorText.c_str(), maxLength);
        return vadedi::VESK_STATUS_OK;
    }
    Status VESKXfaceBypass(uint32_t length, const char* command, uint32_t, char*) override
    {
        // The length includes the terminating null, which is dropped here: "LoadApp:x" sent with
        // length 10 is kept as 9 characters. A length of 0 records an empty command.
        commands.push_back(std::string(command, length ? length - 1 : 0));
        if (bypassStatus == vadedi::VESK_STATUS_OK && commands.back().rfind("LoadApp:", 0) == 0)
            pc = loadedEntry;
        return bypassStatus;
    }
    Status VESKRegRead(uint32_t count, vadedi::VESKReg_t* regs, uint32_t* done, uint8_t) override
    {
        *done = 0;
        if (regStatus != vadedi::VESK_STATUS_OK)
            return regStatus;
        for (uint32_t i = 0; i < count; ++i) {
            // Clearing first makes an unknown register, or the part past the end of the string,
            // read as zeros instead of failing.
            std::memset(regs[i].bytes, 0, sizeof regs[i].bytes);
            if (regs[i].regNumber == PcRegister) {
                std::memcpy(regs[i].bytes, &pc, sizeof pc);
            } else if (regs[i].regNumber == StringRegister) {
                // The offset counts pieces of 16 bytes. With a string of 20 characters, offset 0
                // gives 16 of them, offset 1 the last 4 followed by zeros, and offset 2 only
                // zeros.
                const std::size_t from = regs[i].offset128 * 16u;
                if (from < stringRegister.size())
                    std::memcpy(regs[i].bytes, stringRegister.data() + from,
                                std::min<std::size_t>(16, stringRegister.size() - from));
            }
            ++*done;
        }
        // Counts successful calls, not registers: one call for three registers adds 1.
        ++regReads;
        return vadedi::VESK_STATUS_OK;
    }
    Status VESKRegWrite(uint32_t count, vadedi::VESKReg_t* regs, uint32_t* done, uint8_t sideEffects) override
    {
        *done = 0;
        if (regStatus != vadedi::VESK_STATUS_OK)
            return regStatus;
        for (uint32_t i = 0; i < count; ++i, ++*done)
            if (regs[i].regNumber == PcRegister)
                std::memcpy(&pc, regs[i].bytes, sizeof pc);
        lastWriteHadSideEffects = sideEffects != 0;
        return vadedi::VESK_STATUS_OK;
    }
    Status VESKMemGetSpaces(uint32_t start, uint32_t desired, uint32_t* actual,
                            vadedi::VESKMemSpaceInfo_t* out) override
    {
        *actual = 0;
        // Serves the list in pages: with three spaces, start 1 and desired 1 give the second
        // alone. A start past the end gives none and still succeeds.
        for (uint32_t i = start; i < spaces.size() && *actual < desired; ++i)
            out[(*actual)++] = spaces[i];
        return vadedi::VESK_STATUS_OK;
    }
    Status VESKMemWrite(vadedi::VESKAddrComplete_t start, uint32_t units, uint32_t unitSize, const uint8_t* data,
                        uint32_t* done, uint8_t) override
    {
        // The bytes are copied, so the caller's buffer may go afterwards. Widening before the
        // multiplication keeps a large product from wrapping at 32 bits.
        writes.push_back({start.location.spaceId, start.location.addr,
                          std::vector<uint8_t>(data, data + static_cast<std::size_t>(units) * unitSize)});
        *done = memStatus == vadedi::VESK_STATUS_OK ? units : 0;
        return memStatus;
    }
    Status VESKGetParameterValues(uint32_t count, uint32_t* done, vadedi::VESKParameterValue_t* values) override
    {
        *done = 0;
        for (uint32_t i = 0; i < count; ++i) {
            // Kept before the lookup, since the answer overwrites the entry. The first unknown id
            // ends the call: for ids 1, 9, 2 with 9 unknown, two are recorded and the done count
            // is 1.
            queried.push_back(values[i]);
            const auto found = parameters.find(values[i].parameterID);
            if (found == parameters.end())
                return vadedi::VESK_STATUS_IllegalArgument;
            values[i] = found->second;
            ++*done;
        }
        return vadedi::VESK_STATUS_OK;
    }
    Status VESKSetParameters(uint32_t count, vadedi::VESKParameterValue_t* values,
                             vadedi::VESKFactoryErrorMessage_t* error) override
    {
        for (uint32_t i = 0; i < count; ++i) {
            if (!refusal.empty()) {
                vadedi::AssignString(error->message, refusal.c_str(), sizeof error->message);
                return vadedi::VESK_STATUS_IllegalArgument;
            }
            parameters[values[i].parameterID] = values[i];
        }
        return vadedi::VESK_STATUS_OK;
    }
    Status VESKBptSet(vadedi::VESKBptRequest_t* request, uint32_t* number) override
    {
        // The number handed out is the position counted from 1, so breakpoint n is at index n - 1.
        breakpoints.push_back(*request);
        *number = static_cast<uint32_t>(breakpoints.size());
        return bptStatus;
    }

    // A memory space with `id` named `name`.
    void addSpace(uint32_t id, const char* name, bool program = false)
    {
        vadedi::VESKMemSpaceInfo_t info;
        std::memset(static_cast<void*>(&info), 0, sizeof info);
        info.memSpaceId = id;
        vadedi::AssignString(info.memSpaceName, name, sizeof info.memSpaceName);
        info.isProgramMemory = program ? 1 : 0;
        spaces.push_back(info);
        // Keeps the published count equal to the list; a space pushed into the list directly would
        // leave it behind.
        features.nrMemSpaces = static_cast<uint32_t>(spaces.size());
    }

    static constexpr uint32_t PcRegister = 15;
    static constexpr uint32_t StringRegister = 40;

    vadedi::VESKTargetFeatures_t features;
    Status featuresStatus = vadedi::VESK_STATUS_OK;
    Status bypassStatus = vadedi::VESK_STATUS_OK;
    Status regStatus = vadedi::VESK_STATUS_OK;
    Status memStatus = vadedi::VESK_STATUS_OK;
    Status bptStatus = vadedi::VESK_STATUS_OK;
    uint64_t pc = 0;
    uint64_t loadedEntry = 0;  // the program counter after a successful "LoadApp:"
    std::string stringRegister;
    std::string errorText;
    std::string refusal;  // when set, VESKSetParameters refuses with this message
    std::vector<std::string> commands;
    std::vector<vadedi::VESKMemSpaceInfo_t> spaces;
    std::vector<MemoryWrite> writes;
    std::map<uint32_t, vadedi::VESKParameterValue_t> parameters;
    std::vector<vadedi::VESKParameterValue_t> queried;  // what callers passed in to be read
    std::vector<vadedi::VESKBptRequest_t> breakpoints;
    int regReads = 0;
    bool lastWriteHadSideEffects = false;
};

}  // namespace halvane_test
