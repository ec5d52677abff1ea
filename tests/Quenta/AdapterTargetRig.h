/*
 * Answers debug-target calls from tables a test fills, and lets the test see what an adapter made
 * of requests sent through a router. A request goes from the calling instance to the target
 * instance, into the adapter bound there, and on to the virtual methods here, which read the
 * tables and append to the call records. Memory writes land in the same map that reads use,
 * whereas register and parameter writes are recorded without changing later reads. Failure
 * statuses are returned after the work is done, so a failed call still leaves its record and its
 * data.
 */
#pragma once

// A component debug target driven by tables, with a record of every register, parameter
// and memory call that reached it, and an instance on a router for the adapter to fill.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Debug/SVESK.h"
#include "InstanceRig.h"
#include "Quenta/Adapter/VESKQuentaAdapter.h"

namespace quenta_test {

class ScriptedDebugTarget : public fab::VESKAllUnsupported
{
public:
    using Status = vadedi::VESKReturn_t;

    // Lists.
    std::vector<vadedi::VESKParameterInfo_t> parameters;
    std::vector<vadedi::VESKRegGroup_t> groups;
    // A group without an entry lists as empty, not as an error, since the lookup inserts an empty
    // vector.
    std::map<uint32_t, std::vector<vadedi::VESKRegInfo_t>> registers;  // by group id
    std::vector<vadedi::VESKMemSpaceInfo_t> spaces;
    std::map<uint32_t, std::vector<vadedi::VESKMemBlockInfo_t>> blocks;  // by space id

    // State: register bytes by number (chunk k at 16k), parameter values by id, memory by
    // space and address.
    std::map<uint32_t, std::vector<uint8_t>> registerBytes;
    // Just intValue and stringValue of an entry are handed out; the other members of the caller's
    // record stay as passed in.
    std::map<uint32_t, vadedi::VESKParameterValue_t> parameterValues;
    // Reads past the end give zeros, and writes past it enlarge the vector.
    std::map<uint32_t, std::vector<uint8_t>> memory;  // from address 0

    // Answers.
    Status registerStatus = vadedi::VESK_STATUS_OK;
    // Shared by getting and setting, so a test that wants one of them to fail must change this
    // between the calls.
    Status parameterStatus = vadedi::VESK_STATUS_OK;
    Status memoryStatus = vadedi::VESK_STATUS_OK;
    // With a limit of 2, a request for 5 units of 4 bytes moves 8 bytes and reports 2 done, still
    // with memoryStatus: a short transfer and a failure are scripted separately.
    uint32_t memoryUnitsLimit = ~0u;  // units transferred at most per call
    // Not owned. While null, asking for the interface by name yields null, as for a component that
    // lacks it.
    cp::CheckpointInterface* checkpoint = nullptr;
    vadedi::CAInterface* trace = nullptr;

    // Calls.
    std::vector<std::vector<vadedi::VESKReg_t>> registerReads, registerWrites;
    // Flat, unlike the register records: the values of successive calls follow one another with no
    // boundary.
    std::vector<vadedi::VESKParameterValue_t> parameterWrites;
    struct MemoryCall
    {
        uint32_t space;
        uint64_t address;
        uint32_t units;
        uint32_t unitSize;
        uint8_t sideEffects;
    };
    std::vector<MemoryCall> memoryReads, memoryWrites;
    int listsAsked = 0;  // parameter, register, space and block lists

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t, uint32_t*) override
    {
        const std::string wanted = name;
        if (wanted == vadedi::VESK::IFNAME())
            return this;
        if (wanted == cp::CheckpointInterface::IFNAME())
            return checkpoint;
        if (wanted == "ComponentTraceInterface1")
            return trace;
        return nullptr;
    }

    Status VESKGetParameters(uint32_t start, uint32_t desired, uint32_t* actual,
                             vadedi::VESKParameterInfo_t* records) override
    {
        return list(parameters, start, desired, actual, records);
    }
    // Fills the records in place by their parameterID. An unknown id keeps the caller's contents
    // and is still counted in `actual`, so a missing table entry does not show as an error.
    Status VESKGetParameterValues(uint32_t count, uint32_t* actual, vadedi::VESKParameterValue_t* values) override
    {
        for (uint32_t i = 0; i < count; ++i) {
            const auto found = parameterValues.find(values[i].parameterID);
            if (found != parameterValues.end()) {
                values[i].intValue = found->second.intValue;
                std::memcpy(values[i].stringValue, found->second.stringValue, sizeof values[i].stringValue);
            }
        }
        *actual = count;
        return parameterStatus;
    }
    // Leaves parameterValues alone, so a read after a set returns the old value unless the test
    // changes the table.
    Status VESKSetParameters(uint32_t count, vadedi::VESKParameterValue_t* values,
                             vadedi::VESKFactoryErrorMessage_t*) override
    {
        for (uint32_t i = 0; i < count; ++i)
            parameterWrites.push_back(values[i]);
        return parameterStatus;
    }
    Status VESKRegGetGroups(uint32_t start, uint32_t desired, uint32_t* actual, vadedi::VESKRegGroup_t* records) override
    {
        return list(groups, start, desired, actual, records);
    }
    Status VESKRegGetMap(uint32_t group, uint32_t start, uint32_t desired, uint32_t* actual,
                         vadedi::VESKRegInfo_t* records) override
    {
        return list(registers[group], start, desired, actual, records);
    }
    Status VESKRegRead(uint32_t count, vadedi::VESKReg_t* records, uint32_t* done, uint8_t) override
    {
        // Copied before the bytes are filled in, so the record shows what the caller passed.
        registerReads.emplace_back(records, records + count);
        for (uint32_t i = 0; i < count; ++i) {
            const std::vector<uint8_t>& bytes = registerBytes[records[i].regNumber];
            for (size_t b = 0; b < 16; ++b) {
                // Byte 3 of the chunk with offset128 1 is byte 19 of the register. Bytes beyond
                // the scripted ones read as zero, so a 4-byte entry fills the rest of its chunk
                // with zeros.
                const size_t at = size_t(records[i].offset128) * 16 + b;
                records[i].bytes[b] = at < bytes.size() ? bytes[at] : 0;
            }
        }
        *done = count;
        return registerStatus;
    }
    Status VESKRegWrite(uint32_t count, vadedi::VESKReg_t* records, uint32_t* done, uint8_t) override
    {
        registerWrites.emplace_back(records, records + count);
        *done = count;
        return registerStatus;
    }
    Status VESKMemGetSpaces(uint32_t start, uint32_t desired, uint32_t* actual,
                            vadedi::VESKMemSpaceInfo_t* records) override
    {
        return list(spaces, start, desired, actual, records);
    }
    Status VESKMemGetBlocks(uint32_t space, uint32_t start, uint32_t desired, uint32_t* actual,
                            vadedi::VESKMemBlockInfo_t* records) override
    {
        return list(blocks[space], start, desired, actual, records);
    }
    Status VESKMemRead(vadedi::VESKAddrComplete_t address, uint32_t units, uint32_t unitSize, uint8_t* data,
                       uint32_t* done, uint8_t sideEffects) override
    {
        // Records the units asked for, before the limit is applied.
        memoryReads.push_back({address.location.spaceId, address.location.addr, units, unitSize, sideEffects});
        std::vector<uint8_t>& bytes = memory[address.location.spaceId];
        *done = std::min(units, memoryUnitsLimit);
        // Widened to 64 bits before multiplying, so that large unit counts do not wrap.
        for (uint64_t i = 0; i < uint64_t(*done) * unitSize; ++i)
            data[i] = address.location.addr + i < bytes.size() ? bytes[address.location.addr + i] : 0;
        return memoryStatus;
    }
    Status VESKMemWrite(vadedi::VESKAddrComplete_t address, uint32_t units, uint32_t unitSize, const uint8_t* data,
                        uint32_t* done, uint8_t sideEffects) override
    {
        memoryWrites.push_back({address.location.spaceId, address.location.addr, units, unitSize, sideEffects});
        std::vector<uint8_t>& bytes = memory[address.location.spaceId];
        *done = std::min(units, memoryUnitsLimit);
        const uint64_t end = address.location.addr + uint64_t(*done) * unitSize;
        // Grows but never shrinks. Writing 4 bytes at 0x10 to an empty space makes it 20 bytes
        // long, the first 16 of them zero.
        if (bytes.size() < end)
            bytes.resize(end);
        std::memcpy(bytes.data() + address.location.addr, data, uint64_t(*done) * unitSize);
        return memoryStatus;
    }

private:
    template <typename Record>
    Status list(const std::vector<Record>& all, uint32_t start, uint32_t desired, uint32_t* actual, Record* records)
    {
        // Counts pages, not lists: a caller that fetches a list in two parts adds 2.
        ++listsAsked;
        *actual = 0;
        // Of 5 records, start 4 with desired 4 yields one; a start at or past the end yields none.
        for (uint32_t i = start; i < all.size() && *actual < desired; ++i)
            records[(*actual)++] = all[i];
        return vadedi::VESK_STATUS_OK;
    }
};

inline vadedi::VESKRegInfo_t registerOf(const char* name, uint32_t number, uint32_t bitsWide,
                                        vadedi::VESKRegDisplay_t display = vadedi::VESK_REGTYPE_HEX,
                                        vadedi::VESKRegAccessAttribute_t attribute = vadedi::VESK_REG_READ_WRITE)
{
    vadedi::VESKRegInfo_t info{};
    // One byte less than the array is copied into a zeroed record, so a name that is too long is
    // cut but still terminated.
    std::strncpy(info.name, name, sizeof info.name - 1);
    info.regNumber = number;
    info.bitsWide = bitsWide;
    info.display = display;
    info.attribute = attribute;
    return info;
}

inline vadedi::VESKRegGroup_t groupOf(uint32_t id, const char* name)
{
    vadedi::VESKRegGroup_t group{};
    group.groupID = id;
    std::strncpy(group.name, name, sizeof group.name - 1);
    return group;
}

// The words of `bytes`, least significant byte first, the last word zero-padded.
inline std::vector<uint64_t> wordsOfBytes(const std::vector<uint8_t>& bytes)
{
    // Rounds up: 9 bytes need 2 words, and no bytes give no words.
    std::vector<uint64_t> words((bytes.size() + 7) / 8, 0);
    for (size_t i = 0; i < bytes.size(); ++i)
        words[i / 8] |= uint64_t(bytes[i]) << (8 * (i % 8));
    return words;
}

// A scripted target whose tables the test fills before calling adapt(), which binds an
// adapter on the instance "component.t"; a caller on the same router asks it.
struct AdaptedTarget : testing::Test
{
    // Members are destroyed in reverse order, so the adapter goes before the target and instance
    // it points to, and the connection goes last. Keep this order when adding members.
    quenta::r0main::QuentaGlobalInstance connection;
    std::unique_ptr<QuentaInstance> caller = instanceOn(connection, "caller");
    std::unique_ptr<QuentaInstance> target = instanceOn(connection, "component.t");
    uint64_t id = target->getInstId();
    ScriptedDebugTarget vesk;
    std::unique_ptr<fab::VESKQuentaAdapter> adapter;

    // On a second call the new adapter is built before reset() destroys the old one, so for a
    // moment both exist on the same instance.
    void adapt(const vadedi::VESKTargetInfo_t* info = nullptr)
    {
        adapter.reset(new fab::VESKQuentaAdapter(target.get(), &vesk, nullptr, info));
    }
    Answer call(const std::string& method, const std::string& arguments = "{}")
    {
        return callOf(*caller, method, id, arguments);
    }
    std::vector<quenta::r0main::ResourceInfo> resources()
    {
        std::vector<quenta::r0main::ResourceInfo> list;
        EXPECT_EQ(caller->getNonThrowingAdapter().resource_getList(id, "", list), quenta::r0main::E_ok);
        return list;
    }
    // The reference points into all_, which the next call replaces; copy the result before asking
    // for another resource.
    const quenta::r0main::ResourceInfo& resource(const std::string& name)
    {
        all_ = resources();
        for (const auto& info : all_)
            if (info.name == name)
                return info;
        ADD_FAILURE() << "no resource " << name;
        // Gives the reference something to refer to after a failed lookup, so the test goes on
        // with default values instead of crashing.
        static const quenta::r0main::ResourceInfo none;
        return none;
    }

private:
    std::vector<quenta::r0main::ResourceInfo> all_;
};

}  // namespace quenta_test
