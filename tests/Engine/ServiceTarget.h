#pragma once

// A debug target for the engine's run services, registered with the engine from outside
// the platform: a named target (optionally a core) with a run-time and an init-time
// parameter, one program memory space whose bytes are their address's low byte and
// whose reads are recorded (and can be cut short), an instruction count, steps and
// loaded applications, a checkpoint of one word in the stream "state", and the trace
// interface it is given.

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Checkpoint/CPStreamInterface.h"
#include "Framework/Components/Trace/ZIVOTrace.h"
#include "Framework/Engine/SimulationEngine.h"
#include "support/FakeDebugTarget.h"

namespace engine_test {

class ServiceTarget : public halvane_test::FakeDebugTarget
{
public:
    struct Read
    {
        uint64_t address;
        uint32_t units;
        bool operator==(const Read& other) const { return address == other.address && units == other.units; }
    };

    // The target's checkpoint of its word `state`.
    class Checkpoint : public cp::CheckpointInterface
    {
    public:
        explicit Checkpoint(ServiceTarget& target) : target_(target) {}
        vadedi::CAInterface* ObtainInterface(const char* name, uint32_t, uint32_t*) override
        {
            return name && std::strcmp(name, IFNAME()) == 0 ? this : nullptr;
        }
        bool saveState(cp::StreamInterface* streams) override
        {
            std::ostringstream out;
            out << target_.state;
            return target_.saves && cp::writeNamedStream(streams, "state", out);
        }
        bool restoreState(cp::StreamInterface* streams) override
        {
            std::istringstream in;
            if (!cp::readNamedStream(streams, "state", in))
                return false;
            in >> target_.state;
            return true;
        }

    private:
        ServiceTarget& target_;
    };

    ServiceTarget(const std::string& instance, bool core)
    {
        vadedi::AssignString(info.instanceName, instance.c_str(), sizeof info.instanceName);
        vadedi::AssignString(info.targetName, "ServiceTarget", sizeof info.targetName);
        info.executesSoftware = core;
        vadedi::VESKMemSpaceInfo_t space{};
        vadedi::AssignString(space.memSpaceName, "Memory", sizeof space.memSpaceName);
        space.memSpaceId = 0;
        space.bitsPerMau = 8;
        space.isProgramMemory = 1;
        space.maxAddress = ~uint64_t(0);
        spaces.push_back(space);
        features.nrMemSpaces = 1;
        features.handledBreakpoints = vadedi::VESK_TARGET_FEATURE_BPT_PROGRAM;
        declared = {vadedi::VESKParameterInfo_t(0, "path", vadedi::VESK_PARAM_STRING, "a path", 0, 0, 0, 0, "none"),
                    vadedi::VESKParameterInfo_t(1, "count", vadedi::VESK_PARAM_INT, "a count", 1, 0, 100, 7, "")};
        for (const vadedi::VESKParameterInfo_t& parameter : declared) {
            vadedi::VESKParameterValue_t value{};
            value.parameterID = parameter.id;
            value.dataType = parameter.dataType;
            value.intValue = parameter.defaultValue;
            vadedi::AssignString(value.stringValue, parameter.defaultString, sizeof value.stringValue);
            parameters[parameter.id] = value;
        }
        info.numberOfParameters = static_cast<uint32_t>(declared.size());
    }

    // The engine holds the description, so the target leaves it before it goes.
    ~ServiceTarget() override
    {
        if (registeredWith)
            registeredWith->unregisterTarget(info.instanceName);
    }
    void registerWith(zav::SimulationEngine* engine)
    {
        engine->registerTarget(&info, this, true);
        registeredWith = engine;
    }

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actual) override
    {
        if (std::strcmp(name, cp::CheckpointInterface::IFNAME()) == 0)
            return &checkpoint;
        if (std::strcmp(name, ZIVO::v1::ComponentTraceInterface::IFNAME()) == 0)
            return trace;
        return FakeDebugTarget::ObtainInterface(name, revision, actual);
    }
    Status VESKGetTargetInfo(vadedi::VESKTargetInfo_t* out) override
    {
        *out = info;
        return vadedi::VESK_STATUS_OK;
    }
    Status VESKGetParameters(uint32_t start, uint32_t desired, uint32_t* actual,
                             vadedi::VESKParameterInfo_t* out) override
    {
        *actual = 0;
        for (uint32_t i = start; i < declared.size() && *actual < desired; ++i)
            out[(*actual)++] = declared[i];
        return vadedi::VESK_STATUS_OK;
    }
    Status VESKGetParameterInfo(const char* name, vadedi::VESKParameterInfo_t* out) override
    {
        for (const vadedi::VESKParameterInfo_t& parameter : declared)
            if (std::strcmp(parameter.name, name) == 0) {
                *out = parameter;
                return vadedi::VESK_STATUS_OK;
            }
        return vadedi::VESK_STATUS_IllegalArgument;
    }
    Status VESKMemRead(vadedi::VESKAddrComplete_t start, uint32_t units, uint32_t, uint8_t* data, uint32_t* done,
                       uint8_t) override
    {
        reads.push_back({start.location.addr, units});
        const uint32_t given = shortReads.empty() ? units : shortReads.front();
        if (!shortReads.empty())
            shortReads.erase(shortReads.begin());
        for (uint32_t i = 0; i < given; ++i)
            data[i] = static_cast<uint8_t>(start.location.addr + i);
        *done = given;
        return vadedi::VESK_STATUS_OK;
    }
    // Records the command as given: `length` characters, no terminator.
    Status VESKXfaceBypass(uint32_t length, const char* command, uint32_t, char*) override
    {
        commands.emplace_back(command, length);
        return bypassStatus;
    }
    Status VESKGetInstructionCount(uint64_t& count) override
    {
        count = instructions;
        return vadedi::VESK_STATUS_OK;
    }
    Status VESKExecSingleStep(uint32_t count, int8_t cycles, int8_t) override
    {
        steps.emplace_back(count, cycles != 0);
        return stepStatus;
    }
    Status VESKExecLoadApplication(const char* file, bool, bool, const char*) override
    {
        loaded.push_back(file);
        return vadedi::VESK_STATUS_OK;
    }

    Status VESKRegGetGroups(uint32_t start, uint32_t desired, uint32_t* actual, vadedi::VESKRegGroup_t* out) override
    {
        *actual = 0;
        for (uint32_t i = start; i < groups.size() && *actual < desired; ++i)
            out[(*actual)++] = groups[i];
        return vadedi::VESK_STATUS_OK;
    }
    // Every group holds every register.
    Status VESKRegGetMap(uint32_t, uint32_t start, uint32_t desired, uint32_t* actual,
                         vadedi::VESKRegInfo_t* out) override
    {
        *actual = 0;
        for (uint32_t i = start; i < registers.size() && *actual < desired; ++i)
            out[(*actual)++] = registers[i];
        return vadedi::VESK_STATUS_OK;
    }
    Status VESKRegGetCompound(uint32_t reg, uint32_t start, uint32_t desired, uint32_t* actual,
                              uint32_t* out) override
    {
        *actual = 0;
        const std::vector<uint32_t>& members = compoundMembers[reg];
        for (uint32_t i = start; i < members.size() && *actual < desired; ++i)
            out[(*actual)++] = members[i];
        return vadedi::VESK_STATUS_OK;
    }

    vadedi::VESKTargetInfo_t info{};
    std::vector<vadedi::VESKParameterInfo_t> declared;
    std::vector<vadedi::VESKRegGroup_t> groups;
    std::vector<vadedi::VESKRegInfo_t> registers;
    std::map<uint32_t, std::vector<uint32_t>> compoundMembers;
    std::vector<Read> reads;
    std::vector<uint32_t> shortReads;  // the units the next reads return
    std::vector<std::pair<uint32_t, bool>> steps;
    Status stepStatus = vadedi::VESK_STATUS_OK;    // the answer of every step
    Status bypassStatus = vadedi::VESK_STATUS_OK;  // the answer of every bypass command
    std::vector<std::string> loaded;
    uint64_t instructions = 0;
    uint32_t state = 0;
    bool saves = true;
    Checkpoint checkpoint{*this};
    zav::SimulationEngine* registeredWith = nullptr;
    ZIVO::v1::ComponentTraceInterface* trace = nullptr;  // none by default
};

}  // namespace engine_test
