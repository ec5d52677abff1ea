/*
 * Drives a client's lookups against a few simulated components, finding instances, registers,
 * memory spaces and event sources by name, pattern or number, and reading and writing registers by
 * name. SetUp gives cpu0 its registers and spaces; those registers forward to one RegisterOwner,
 * whose reply code and recorded writes the tests set and inspect. The client remembers what it has
 * fetched, so some checks depend on the order of the lookups and on when that memory is cleared.
 * Failing calls go through failureOf, which checks the error code and returns the message for
 * comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientRig.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// The message of what `call` throws, "" when it throws nothing.
template <typename Call>
std::string failureOf(Call call, QuentaErrorCode expected)
{
    try {
        call();
    } catch (const QuentaErrorException& failure) {
        EXPECT_EQ(failure.getErrorCode(), expected) << failure.getMessage();
        return failure.getMessage();
    }
    // The code is checked only in the handler, so a call that does not throw is noticed only when
    // the caller compares this empty text with the expected message.
    return std::string();
}

// Registers of cpu0: group Core with PC (tag pc, canonical number 15), X, Y and CTRL
// with its field EN; group Text with a string and a no-value register.
struct RegisterOwner
{
    std::vector<std::string> writes;
    // Returned by each read after the result has been filled, so a test can pair good data with a
    // failing code.
    QuentaErrorCode readCode = E_ok;

    QuentaErrorCode read(const ResourceInfo& info, ResourceReadResult& result)
    {
        // The type decides which half of the result is filled: strings for a string register,
        // nothing for a no-value one, a number otherwise. Register 0, the PC, gives 0x1000 and the
        // other numeric ones 0xFF.
        if (info.type == "string")
            result.strings.push_back("hello");
        else if (info.type != "noValue")
            result.data.push_back(info.rscId == 0 ? 0x1000 : 0xFF);
        return readCode;
    }
    QuentaErrorCode write(const ResourceInfo& info, const ResourceWriteValue& value)
    {
        // The write is recorded before the code is chosen, so a refused write to Y leaves an entry
        // too. Text is logged in quotes and numbers in decimal: writing 0x20 to PC gives "PC=32".
        writes.push_back(info.name + (value.string ? "='" + *value.string + "'" : "") +
                         (value.data ? "=" + std::to_string(*value.data) : ""));
        return info.name == "Y" ? E_error_writing_resource : E_ok;
    }
};

// A listed space of that id, name and canonical number.
MemorySpaceInfo listedSpace(uint64_t spaceId, const char* name, uint64_t canonicalMsn)
{
    MemorySpaceInfo space;
    space.spaceId = spaceId;
    space.name = name;
    space.canonicalMsn = canonicalMsn;
    return space;
}

struct MetaInfo : Components
{
    RegisterOwner owner;
    // Initialised before SetUp runs, which works because the base class part, with cpu0 in it, is
    // constructed first.
    uint64_t cpuId = cpu0->getInstId();

    void SetUp() override
    {
        Components::SetUp();
        QuentaInstanceBuilder& builder = *cpu0->getBuilder();
        // The delegates keep the address of owner, so it has to stay in place for as long as
        // registers are accessed.
        builder.setDefaultReadDelegate(QuentaInstanceResource::ReadDelegate::bind(&owner, &RegisterOwner::read));
        builder.setDefaultWriteDelegate(QuentaInstanceResource::WriteDelegate::bind(&owner, &RegisterOwner::write));
        builder.beginResourceGroup("Core", "");
        builder.addRegister("PC", 32, "", QUENTA_UINT64_MAX, 15);
        // Id 0 is the PC, the first register added above; another register placed before it would
        // shift the ids that the tests spell out.
        builder.setTag(0, "pc");
        builder.addRegister("X", 8, "");
        // The signed type makes the 8-bit value 0xFF read as -0x1 and lets a negative number be
        // written, unlike X.
        builder.addRegister("Y", 8, "").getResource().info.type = "numericSigned";
        builder.addRegister("CTRL", 32, "").addField("EN", 0, 1, "");
        builder.beginResourceGroup("Text", "");
        builder.addStringRegister("NAME", "");
        builder.addNoValueRegister("MARK", "", "");
        // The values collide on purpose: space 0 has a name that looks like an id lookup for space
        // 2, and spaces 1 and 2 share canonical number 16.
        cpu0Things.spaces = {listedSpace(0, "id:2", 7), listedSpace(1, "Data", 16), listedSpace(2, "Code", 16)};
    }
};

}  // namespace

TEST_F(MetaInfo, InstancesAreFoundByIdAndByFilter)
{
    // An id that no instance has still yields a made-up name instead of an error.
    EXPECT_EQ(client->getInstanceName(7), "instance.7");
    EXPECT_EQ(client->getInstanceName(cpuId), "component.cpu0");
    EXPECT_EQ(client->getInstanceInfo(cpuId).properties.at("executesSoftware"), QuentaValue("no"));
    EXPECT_EQ(client->lookupInstanceNameLocal(cpuId), "component.cpu0");
    EXPECT_EQ(client->getInstanceId("component.uart"), uart->getInstId());
    // The word "core" selects by property rather than by name: cpu0 has executesSoftware "no", so
    // cpu1 is the single match.
    EXPECT_EQ(client->getInstanceId("core"), cpu1->getInstId());
    EXPECT_EQ(client->getInstanceId(std::to_string(uart->getInstId())), uart->getInstId());
    EXPECT_EQ(failureOf([&] { client->getInstanceInfo("component.*"); }, E_unknown_instance_name),
              "More than one instance matched the pattern 'component.*'");
    EXPECT_EQ(failureOf([&] { client->getInstanceInfo("nothing"); }, E_unknown_instance_name),
              "No instance matched the pattern 'nothing'");
    std::vector<std::string> names;
    for (const InstanceInfo& info : client->findInstanceInfos("component.uart,component.cpu*"))
        names.push_back(info.instName);
    // Results follow the order of the comma-separated patterns, so uart comes before the two cpus.
    EXPECT_EQ(names, (std::vector<std::string>{"component.uart", "component.cpu0", "component.cpu1"}));

    // The list is not fetched again for an instance that registered later.
    std::unique_ptr<QuentaInstance> late = instanceOn(connection, "component.late");
    EXPECT_EQ(failureOf([&] { client->getInstanceInfo(late->getInstId()); }, E_unknown_instance_id),
              "Unknown instance id");
    // Dropping the remembered list makes the next lookup fetch a new one, which includes the late
    // instance.
    client->clearCachedMetaInfo();
    EXPECT_EQ(client->getInstanceName(late->getInstId()), "component.late");
}

TEST(MetaInfoUnconnected, NamesStillComeFromIds)
{
    // With no connection there is nothing to ask: id 0 has a fixed name, other ids get the
    // generated form, and the purely local lookup finds nothing.
    QuentaInstance alone;
    EXPECT_EQ(alone.getInstanceName(0), "framework.GlobalInstance");
    EXPECT_EQ(alone.getInstanceName(3), "instance.3");
    EXPECT_EQ(alone.lookupInstanceNameLocal(0), "");
}

TEST_F(MetaInfo, ResourceSpecificationsResolveByNameTagNumberGroupAndPattern)
{
    for (const char* spec : {"PC", "tag:pc", "crn:15", "Core.PC", "Core.tag:pc", "*PC"})
        EXPECT_EQ(client->getResourceId(cpuId, spec), 0u) << spec;
    EXPECT_EQ(client->getResourceId(cpuId, "CTRL.EN"), 4u);
    EXPECT_EQ(client->getResourceId(cpuId, "Core.CTRL.EN"), 4u);
    // The rscId: form is not checked against the register list: 16 comes back although no such
    // register was added, and text that is not a number gives 0.
    EXPECT_EQ(client->getResourceId(cpuId, "rscId:0x10"), 16u);
    EXPECT_EQ(client->getResourceId(cpuId, "rscId:abc"), 0u);
    // The wildcard stands for exactly one character, so PC and CTRL are too long and only X and Y
    // match; the message names both.
    EXPECT_EQ(failureOf([&] { client->getResourceId(cpuId, "Core.?"); }, E_unknown_resource_name),
              "resourceSpec 'Core.?' matches more than one resource (Core.X and Core.Y)");
    EXPECT_EQ(failureOf([&] { client->getResourceId(cpuId, "Q"); }, E_unknown_resource_name),
              "resourceSpec 'Q' does not match any resource");
    EXPECT_EQ(failureOf([&] { client->getResourceInfo(cpuId, 99); }, E_unknown_resource_id), "unknown resource id 99");
    const ResourceInfo& en = client->getResourceInfo(cpuId, "CTRL.EN");
    EXPECT_EQ(en.groupDotName(), "Core.CTRL.EN");

    // A group and plain name that is no key is fetched once, then remembered.
    EXPECT_EQ(client->getResourceId(cpuId, "Core.EN"), 4u);
    EXPECT_EQ(client->getInstanceMetaInfo(cpuId).rscIdBySpec.count("Core.EN"), 1u);
    EXPECT_EQ(client->getResourceInfos(cpuId).size(), 8u);
    EXPECT_EQ(client->getResourceGroups(cpuId).size(), 2u);
    // An empty group name is not taken to mean any group, so this fails although EN exists.
    EXPECT_EQ(failureOf([&] { client->getResourceId(cpuId, ".EN"); }, E_unknown_resource_name),
              "resourceSpec '.EN' does not match any resource");
}

TEST_F(MetaInfo, ResourcesAreReadAndWrittenByName)
{
    EXPECT_EQ(client->resourceRead(cpuId, "PC"), 0x1000u);
    EXPECT_EQ(client->resourceReadStr(cpuId, "Y"), "-0x1");
    EXPECT_EQ(client->resourceReadStr(cpuId, "NAME"), "hello");
    EXPECT_EQ(client->resourceReadStr(cpuId, "MARK"), "");
    EXPECT_EQ(failureOf([&] { client->resourceRead(cpuId, "NAME"); }, E_type_mismatch), "not a numeric resource");
    owner.readCode = E_approximation;
    // An approximate result does not turn into error text, but the 0xFF supplied by the owner is
    // not shown either.
    EXPECT_EQ(client->resourceReadStr(cpuId, "X"), "0x0");
    owner.readCode = E_error_reading_resource;
    EXPECT_EQ(client->resourceReadStr(cpuId, "X"), "(error:E_error_reading_resource)");
    // The string read above puts the error into its text, whereas the numeric read throws for the
    // same reply.
    EXPECT_EQ(failureOf([&] { client->resourceRead(cpuId, "X"); }, E_error_reading_resource),
              "resource_read(X) succeeded but returned an error result for the read resource");
    // As rscId: is passed on unchecked, the unknown id is discovered only by the read itself, with
    // a different message from the one getResourceInfo gives.
    EXPECT_EQ(failureOf([&] { client->resourceRead(cpuId, "rscId:99"); }, E_unknown_resource_id),
              "Unknown resource id.");

    client->resourceWrite(cpuId, "X", 7);
    client->resourceWriteStr(cpuId, "NAME", "text");
    client->resourceWriteStr(cpuId, "PC", "0x20");
    EXPECT_EQ(owner.writes, (std::vector<std::string>{"X=7", "NAME='text'", "PC=32"}));
    // Y is signed, so -3 reaches the owner, which refuses it. This has to follow the comparison of
    // owner.writes, as it adds an entry.
    EXPECT_EQ(failureOf([&] { client->resourceWriteStr(cpuId, "Y", "-3"); }, E_error_writing_resource),
              "resource_write() succeeded but returned an error result for the written resource");
    // X is unsigned, so the conversion of the text fails with a type mismatch.
    EXPECT_EQ(failureOf([&] { client->resourceWriteStr(cpuId, "X", "-3"); }, E_type_mismatch),
              "Not implicitly converting negative integer to NumberU64.");
}

TEST_F(MetaInfo, MemorySpacesAreFoundByNameCanonicalNumberOrId)
{
    EXPECT_EQ(client->getMemorySpaceId(cpuId, "Code"), 2u);
    // 0x10 is 16, which both Data and Code carry; the first in the list wins.
    EXPECT_EQ(client->getMemorySpaceId(cpuId, "cmn:0x10"), 1u);
    // A matching name is preferred to the id: form, so this finds space 0. In the next check no
    // space is named "id:1", so the number is used as an id.
    EXPECT_EQ(client->getMemorySpaceId(cpuId, "id:2"), 0u);
    EXPECT_EQ(client->getMemorySpaceId(cpuId, "id:1"), 1u);
    // A plain number is compared with the canonical number, not the space id: 7 belongs to space
    // 0.
    EXPECT_EQ(client->getMemorySpaceId(cpuId, uint64_t(7)), 0u);
    EXPECT_EQ(failureOf([&] { client->getMemorySpaceInfo(cpuId, uint64_t(4096)); }, E_unknown_memory_space_id),
              "unknown memory space with canonicalMsn 0x1000");
    EXPECT_EQ(failureOf([&] { client->getMemorySpaceInfo(cpuId, "Stack"); }, E_unknown_memory_space_id),
              "unknown memory space 'Stack'");
    // An instance without spaces is asked again; one that cannot answer has none.
    EXPECT_TRUE(client->getMemorySpaceInfos(uart->getInstId()).empty());
    uartThings.spaces = {listedSpace(0, "Regs", QUENTA_UINT64_MAX)};
    // The empty answer was not remembered, so the new space shows up without clearing the cache.
    EXPECT_EQ(client->getMemorySpaceInfos(uart->getInstId()).size(), 1u);
    EXPECT_TRUE(client->getMemorySpaceInfos(client->getInstId()).empty());
}

TEST_F(MetaInfo, EventSourcesOfAllInstancesCarryTheirOwners)
{
    cpu0Things.addSource("INST", {"PC"});
    cpu1Things.addSource("INST", {"PC"});
    uartThings.addSource("TX", {"BYTE"});
    // The global instance's own sources come first, then those of the others by id.
    std::vector<std::string> owners;
    size_t global = 0;
    for (const EventSourceInfo& source : client->findEventSources("all")) {
        // Id 0 counts as global only until another owner has appeared; a global source listed
        // later would land in owners and fail the comparison.
        if (source.ownerInstId == 0 && owners.empty())
            ++global;
        else
            owners.push_back(source.ownerInstName + "." + source.name);
    }
    EXPECT_GT(global, 0u);
    EXPECT_EQ(owners, (std::vector<std::string>{"component.cpu0.INST", "component.cpu1.INST", "component.uart.TX"}));
    EXPECT_EQ(client->findEventSources("components").size(), 3u);
    // cpu0 has a source as well, but its "no" for executesSoftware keeps it out of this filter.
    const std::vector<EventSourceInfo> cores = client->findEventSources("cores");
    ASSERT_EQ(cores.size(), 1u);
    EXPECT_EQ(cores[0].ownerInstId, cpu1->getInstId());
    EXPECT_EQ(cores[0].ownerInstProperties.at("executesSoftware"), QuentaValue(true));
}
