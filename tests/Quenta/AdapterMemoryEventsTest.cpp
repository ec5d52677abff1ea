#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "AdapterTargetRig.h"
#include "Framework/Components/Checkpoint/CPStreamInterface.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Trace/FABEventSource.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

vadedi::VESKMemSpaceInfo_t spaceOf(const char* name, uint32_t id, uint64_t maxAddress, uint8_t endianness)
{
    vadedi::VESKMemSpaceInfo_t space{};
    std::strncpy(space.memSpaceName, name, sizeof space.memSpaceName - 1);
    space.memSpaceId = id;
    space.maxAddress = maxAddress;
    space.endianness = endianness;
    return space;
}

std::string errorPairs(uint64_t address, uint64_t step, int units, QuentaErrorCode code)
{
    std::string pairs;
    for (int i = 0; i < units; ++i)
        pairs += (i ? "," : "") + std::to_string(address + i * step) + "," + std::to_string(code);
    return pairs;
}

struct AdapterMemory : AdaptedTarget
{
    AdapterMemory()
    {
        vesk.spaces = {spaceOf("ram", 7, 0xFFFF, 1), spaceOf("odd", 9, 0xFF, 3)};
        vadedi::VESKMemBlockInfo_t block{};
        const uint32_t multiples[] = {1, 2, 4, 8};
        std::memcpy(block.supportedMultiplesOfMAU, multiples, sizeof multiples);
        vesk.blocks[7] = {block};
        vesk.memory[7] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
        adapt();
    }
};

}  // namespace

TEST_F(AdapterMemory, SpacesComeFromTheTargetWithTheirWidthsAndByteOrder)
{
    std::vector<MemorySpaceInfo> spaces;
    ASSERT_EQ(caller->getNonThrowingAdapter().memory_getMemorySpaces(id, spaces), E_ok);
    ASSERT_EQ(spaces.size(), 2u);
    EXPECT_EQ(spaces[0].name, "ram");
    EXPECT_EQ(spaces[0].maxAddr, 0xFFFFu);
    EXPECT_EQ(spaces[0].endianness, "little");
    EXPECT_EQ(spaces[0].supportedByteWidths, 15u);
    EXPECT_EQ(spaces[1].endianness, "none");
    EXPECT_EQ(spaces[1].supportedByteWidths, QUENTA_UINT64_MAX);
    EXPECT_EQ(fab::VESKEndiannessToQuenta(0), "variable");
    EXPECT_EQ(fab::VESKEndiannessToQuenta(2), "big");
}

TEST_F(AdapterMemory, OneRequestIsOneTargetCallIntoTheResultWords)
{
    EXPECT_EQ(call("memory_read", "{spaceId:0,address:0,byteWidth:2,count:3}"),
              (Answer{E_ok, "{\"data\":[" + std::to_string(0x060504030201ull) + "]}"}));
    EXPECT_EQ(call("memory_read", "{spaceId:0,address:0,byteWidth:8,count:4}").text.substr(0, 9), "{\"data\":[");
    ASSERT_EQ(vesk.memoryReads.size(), 2u);
    const auto& read = vesk.memoryReads[1];
    EXPECT_EQ(read.space, 7u);
    EXPECT_EQ(read.units, 4u);
    EXPECT_EQ(read.unitSize, 8u);
    EXPECT_EQ(read.sideEffects, 0);

    EXPECT_EQ(call("memory_write", "{spaceId:0,address:4,byteWidth:4,count:2,data:[" +
                                       std::to_string(0x1122334455667788ull) + "]}"),
              (Answer{E_ok, "{}"}));
    EXPECT_EQ(call("memory_read", "{spaceId:0,address:4,byteWidth:4,count:2}"),
              (Answer{E_ok, "{\"data\":[" + std::to_string(0x1122334455667788ull) + "]}"}));
    ASSERT_EQ(vesk.memoryWrites.size(), 1u);
    EXPECT_EQ(vesk.memoryWrites[0].sideEffects, 0);
}

TEST_F(AdapterMemory, UnitsNotTransferredComeBackAsPairsWhileTheCallSucceeds)
{
    const struct
    {
        vadedi::VESKReturn_t status;
        uint32_t limit;
        int missing;
        QuentaErrorCode code;
    } cases[] = {
        {vadedi::VESK_STATUS_OK, 2, 3, E_ok},
        {vadedi::VESK_STATUS_PermissionDenied, 0, 5, E_error_memory_abort},
        {vadedi::VESK_STATUS_GeneralError, 0, 5, E_error_memory_abort},
        {vadedi::VESK_STATUS_TargetBusy, 4, 1, E_internal_error},
    };
    for (const auto& c : cases) {
        vesk.memoryStatus = c.status;
        vesk.memoryUnitsLimit = c.limit;
        const Answer read = call("memory_read", "{spaceId:0,address:16,byteWidth:1,count:5}");
        EXPECT_EQ(read.code, E_ok);
        EXPECT_NE(read.text.find("\"error\":[" + errorPairs(16 + 5 - c.missing, 1, c.missing, c.code) + "]"),
                  std::string::npos)
            << read.text;
        EXPECT_EQ(call("memory_write", "{spaceId:0,address:16,byteWidth:1,count:5,data:[0]}"),
                  (Answer{E_ok, "{\"error\":[" + errorPairs(16 + 5 - c.missing, 1, c.missing, c.code) + "]}"}));
    }
}

TEST_F(AdapterMemory, SidebandWidthsAreProbedFromTheSpacesOwnMask)
{
    EXPECT_EQ(call("memory_getSidebandInfo", "{spaceId:0,address:0,request:['other']}"), (Answer{E_ok, "{}"}));
    EXPECT_EQ(call("memory_getSidebandInfo", "{spaceId:0,address:0}"),
              (Answer{E_ok, "{\"supportedByteWidths\":15}"}));
    // Widths 1 to 64 of the space that states all of them.
    EXPECT_EQ(call("memory_getSidebandInfo", "{spaceId:1,address:0,request:['supportedByteWidths']}"),
              (Answer{E_ok, "{\"supportedByteWidths\":127}"}));
    vesk.memoryStatus = vadedi::VESK_STATUS_PermissionDenied;
    vesk.memoryUnitsLimit = 0;
    EXPECT_EQ(call("memory_getSidebandInfo", "{spaceId:0,address:0}"), (Answer{E_ok, "{\"supportedByteWidths\":0}"}));
}

TEST_F(AdapterMemory, ACountAboveThirtyTwoBitsIsRefusedBeforeTheTarget)
{
    // The adapter declares its spaces at the instance's first request.
    std::vector<MemorySpaceInfo> spaces;
    ASSERT_EQ(caller->getNonThrowingAdapter().memory_getMemorySpaces(id, spaces), E_ok);
    MemorySpaceInfo space;
    MemoryReadResult read;
    MemoryWriteResult write;
    const uint64_t word = 0;
    EXPECT_EQ(adapter->readMemory(space, 0, 1, uint64_t(1) << 32, QuentaValueMap(), read), E_data_size_error);
    EXPECT_EQ(adapter->writeMemory(space, 0, 1, uint64_t(1) << 32, QuentaValueMap(), &word, write), E_data_size_error);
    EXPECT_TRUE(vesk.memoryReads.empty());
    EXPECT_TRUE(vesk.memoryWrites.empty());
}

namespace {

// A component state of one stream "state" in the checkpoint directory.
struct StreamCheckpoint : cp::CheckpointInterface
{
    std::string saved;
    bool succeed = true;

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t, uint32_t*) override
    {
        return name && std::strcmp(name, IFNAME()) == 0 ? this : nullptr;
    }
    bool saveState(cp::StreamInterface* store) override
    {
        const int handle = store->openStream("state", cp::StreamInterface::MODE_WRITE);
        const bool written = store->writeBuf(handle, "abc", 3) == 3;
        store->closeStream(handle);
        return written && succeed;
    }
    bool restoreState(cp::StreamInterface* store) override
    {
        char buffer[8] = {};
        const int handle = store->openStream("state", cp::StreamInterface::MODE_READ);
        const int read = store->readBuf(handle, buffer, sizeof buffer);
        store->closeStream(handle);
        saved.assign(buffer, read > 0 ? read : 0);
        return read > 0 && succeed;
    }
};

}  // namespace

TEST_F(AdaptedTarget, CheckpointsGoThroughTheComponentsInterface)
{
    adapt();
    EXPECT_EQ(call("checkpoint_save", "{checkpointDir:'/nowhere'}").code, E_error_saving_checkpoint);
    EXPECT_EQ(call("checkpoint_restore", "{checkpointDir:'/nowhere'}").code, E_error_restoring_checkpoint);

    StreamCheckpoint checkpoint;
    vesk.checkpoint = &checkpoint;
    adapt();
    std::string directory = testing::TempDir() + "adapter_checkpoint_XXXXXX";
    ASSERT_NE(mkdtemp(&directory[0]), nullptr);
    EXPECT_EQ(call("checkpoint_save", "{checkpointDir:'" + directory + "'}"), (Answer{E_ok, "null"}));
    EXPECT_EQ(call("checkpoint_restore", "{checkpointDir:'" + directory + "'}"), (Answer{E_ok, "null"}));
    EXPECT_EQ(checkpoint.saved, "abc");
    checkpoint.succeed = false;
    EXPECT_EQ(call("checkpoint_save", "{checkpointDir:'" + directory + "'}").code, E_error_saving_checkpoint);
    std::remove((directory + "/component.t-state").c_str());
    rmdir(directory.c_str());
}

namespace {

// A traced component without a debug interface: one trace source with a wide field.
struct TracedComponent : testing::Test
{
    TracedComponent()
    {
        auto* source = new fab::EventSourceBase("SRC", "The source.");
        source->AddField("ADDR", "", ZIVO::v1::EventFieldType::FT_UINT, 8, 0);
        source->AddField("WIDE", "", ZIVO::v1::EventFieldType::FT_UINT, 16, 0);
        trace.AddTraceSource(source);
        vadedi::VESKTargetInfo_t info;
        std::strcpy(info.targetName, "Widget");
        std::strcpy(info.version, "2.0");
        adapter.reset(new fab::VESKQuentaAdapter(target.get(), &trace, nullptr, &info));
        subscriber->registerEventCallback(
            "ec_SRC",
            [this](uint64_t, const QuentaValueMap& fields, uint64_t time, uint64_t, bool, std::string&) {
                events.push_back(fields);
                times.push_back(time);
                return E_ok;
            },
            "Keeps the fields.");
    }
    Answer call(const std::string& method, const std::string& arguments)
    {
        return callOf(*subscriber, method, target->getInstId(), arguments);
    }
    std::string create(const std::string& more)
    {
        return "{evSrcId:0,ecInstId:" + std::to_string(subscriber->getInstId()) + more + "}";
    }
    fab::EventSourceBase& source() { return *static_cast<fab::EventSourceBase*>(trace.GetTraceSource("SRC")); }

    // The trace outlives the instance, which ends its streams' subscriptions.
    fab::ComponentTrace trace{"Widget", "2.0"};
    QuentaGlobalInstance connection;
    std::unique_ptr<QuentaInstance> subscriber = instanceOn(connection, "subscriber");
    std::unique_ptr<QuentaInstance> target = instanceOn(connection, "component.widget");
    std::unique_ptr<fab::VESKQuentaAdapter> adapter;
    std::vector<QuentaValueMap> events;
    std::vector<uint64_t> times;
};

}  // namespace

TEST_F(TracedComponent, GetsPropertiesAndEventsOnly)
{
    EXPECT_EQ(adapter->getDebugInterface(), nullptr);
    const QuentaValueMap& properties = target->properties();
    EXPECT_EQ(properties.at("componentName"), QuentaValue("Widget"));
    EXPECT_EQ(properties.at("componentType"), QuentaValue(""));
    EXPECT_EQ(properties.at("description"), QuentaValue(""));
    EXPECT_EQ(properties.at("executesSoftware"), QuentaValue(uint64_t(0)));
    EXPECT_EQ(call("resource_getList", "{}").code, E_function_not_supported_by_instance);
    EXPECT_EQ(call("instance_getCppInterfaceComponentTraceInterface", "{}").code, E_ok);
}

TEST_F(TracedComponent, AStreamSubscribesToItsFieldsAndEmitsEachRecordAtTimeZero)
{
    EXPECT_EQ(call("eventStream_create", create(",fields:['NOPE']")).code, E_unknown_event_field);
    EXPECT_EQ(call("eventStream_getState", "{esId:0}").code, E_unknown_event_stream_id);

    ASSERT_EQ(call("eventStream_create", create(",fields:['ADDR','WIDE']")).code, E_ok);
    source().fireEvent(uint64_t(0x40), uint64_t(1), uint64_t(2));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(times[0], 0u);
    EXPECT_EQ(events[0].at("ADDR"), QuentaValue(uint64_t(0x40)));
    EXPECT_EQ(events[0].at("WIDE").getType(), QuentaValueType::ByteArray);

    EXPECT_EQ(call("eventStream_setOptions", "{esId:0,options:{useByteArray:'false'}}").code, E_ok);
    source().fireEvent(uint64_t(0x41), uint64_t(1), uint64_t(2));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].at("WIDE").getType(), QuentaValueType::U64Array);
    const Answer unknown = call("eventStream_setOptions", "{esId:0,options:{colour:1}}");
    EXPECT_EQ(unknown.code, E_unsupported_option_name);
    EXPECT_NE(unknown.text.find("colour"), std::string::npos) << unknown.text;

    ASSERT_EQ(call("eventStream_destroy", "{esId:0}").code, E_ok);
    source().fireEvent(uint64_t(0x42), uint64_t(1), uint64_t(2));
    EXPECT_EQ(events.size(), 2u);
}
