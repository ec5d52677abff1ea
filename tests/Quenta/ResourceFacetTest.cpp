#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "InstanceRig.h"
#include "Quenta/Facets/QuentaInstanceResource.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// The owner of a target's resources: reads answer the stored words or string, a resource
// without a stored value fails after appending a stray word; writes are logged.
struct ResourceOwner
{
    std::map<uint64_t, std::vector<uint64_t>> words;
    std::map<uint64_t, std::vector<uint64_t>> undefinedBits;
    std::map<uint64_t, std::string> strings;
    std::vector<uint64_t> readsOf;
    std::vector<std::string> writes;

    QuentaErrorCode read(const ResourceInfo& info, ResourceReadResult& result)
    {
        readsOf.push_back(info.rscId);
        if (info.type == "string" && strings.count(info.rscId)) {
            result.strings.push_back(strings[info.rscId]);
            return E_ok;
        }
        if (!words.count(info.rscId)) {
            result.data.push_back(0xBAD);
            return E_error_reading_resource;
        }
        result.data.insert(result.data.end(), words[info.rscId].begin(), words[info.rscId].end());
        const auto undefined = undefinedBits.find(info.rscId);
        if (undefined != undefinedBits.end())
            result.undefinedBits.insert(result.undefinedBits.end(), undefined->second.begin(), undefined->second.end());
        return E_ok;
    }
    QuentaErrorCode write(const ResourceInfo& info, const ResourceWriteValue& value)
    {
        std::string entry = info.name + "=";
        if (value.string)
            entry += "'" + *value.string + "'";
        for (uint64_t i = 0; value.data && i < (info.bitWidth + 63) / 64; ++i)
            entry += (i ? "," : "") + std::to_string(value.data[i]);
        writes.push_back(entry);
        return info.name == "RO" ? E_error_writing_resource : E_ok;
    }
};

struct ResourceFacet : TwoInstances
{
    ResourceOwner owner;
    QuentaInstanceResource& facet = *target->getBuilder()->getQuentaInstanceResource();

    // A resource with the owner's delegates.
    uint64_t add(const std::string& type, const std::string& name, uint64_t bitWidth, bool bound = true)
    {
        QuentaInstanceResource::ResourceInfoAndAccess& resource = facet.addResource(type, name, "");
        resource.info.bitWidth = bitWidth;
        if (bound) {
            resource.read = QuentaInstanceResource::ReadDelegate::bind(&owner, &ResourceOwner::read);
            resource.write = QuentaInstanceResource::WriteDelegate::bind(&owner, &ResourceOwner::write);
        }
        return resource.info.rscId;
    }
    Answer call(const std::string& method, const std::string& arguments) { return callOf(*caller, method, id, arguments); }
};

const Answer unknownResourceId{E_unknown_resource_id, "Unknown resource id."};

}  // namespace

TEST_F(ResourceFacet, GroupsNumberTheirResourcesAndSubResourcesInOrderOfAddition)
{
    EXPECT_EQ(call("resource_getList", "{}"), (Answer{E_ok, "[]"}));
    facet.beginResourceGroup("Core registers", "first", 16, "");
    add("", "R0", 32);
    add("", "R1", 32);
    facet.beginResourceGroup("Other", "", QUENTA_UINT64_MAX, "OTHER");
    add("string", "S", 0);
    facet.beginResourceGroup("Core registers", "second", 16, "ignored");
    add("", "R2", 32);
    EXPECT_EQ(call("resource_getListOfResourceGroups", "{}"),
              (Answer{E_ok, "[{\"name\":\"Core registers\",\"cname\":\"Core_registers\",\"description\":\"first\","
                            "\"resourceList\":[0,1,3]},{\"name\":\"Other\",\"cname\":\"OTHER\",\"resourceList\":[2]}]"}));
    EXPECT_EQ(call("resource_getList", "{group:'Other'}"),
              (Answer{E_ok, "[{\"rscId\":2,\"name\":\"S\",\"cname\":\"S\",\"bitWidth\":0,\"type\":\"string\"}]"}));
    EXPECT_EQ(call("resource_getList", "{rscId:3}"),
              (Answer{E_ok, "[{\"rscId\":3,\"name\":\"R2\",\"cname\":\"R2\",\"bitWidth\":32,\"subRscId\":16}]"}));
    EXPECT_NE(call("resource_getList", "{group:'Core registers',rscId:1}").text.find("\"subRscId\":17"),
              std::string::npos);
    EXPECT_EQ(call("resource_getList", "{group:'Other',rscId:1}"), (Answer{E_ok, "[]"}));
    EXPECT_EQ(call("resource_getList", "{group:'nope',rscId:4}"), unknownResourceId);
    EXPECT_EQ(call("resource_getList", "{group:'nope'}"), (Answer{E_unknown_resource_group, "Unknown resource group."}));
    EXPECT_EQ(call("resource_getList", "{group:7}").code, E_argument_type_mismatch);
}

TEST_F(ResourceFacet, AResourceBeforeAnyGroupRaisesButKeepsItsId)
{
    try {
        add("", "LOST", 8);
        FAIL() << "no internal error";
    } catch (const QuentaInternalError& error) {
        EXPECT_EQ(error.getMessage(), "Please call QuentaInstanceResource::beginResourceGroup() before calling "
                                      "addResource(). All resources must be in (at least one) resource group.");
    }
    facet.beginResourceGroup("G", "", QUENTA_UINT64_MAX, "");
    EXPECT_EQ(add("", "KEPT", 8), 1u);
    EXPECT_EQ(facet.getNumResources(), 2u);
    EXPECT_EQ(call("resource_getListOfResourceGroups", "{}"),
              (Answer{E_ok, "[{\"name\":\"G\",\"cname\":\"G\",\"resourceList\":[1]}]"}));
}

TEST_F(ResourceFacet, ResourcesAreFoundByTheirPlainNameInAGroupTheLastOneWinning)
{
    facet.beginResourceGroup("G", "", QUENTA_UINT64_MAX, "");
    const uint64_t ctrl = add("", "CTRL", 32);
    facet.getResourceInfo(add("", "EN", 1))->info.parentRscId = ctrl;
    add("", "EN", 2);
    facet.setTag(ctrl, "pc");
    EXPECT_EQ(call("resource_getResourceInfo", "{group:'G',name:'EN'}"),
              (Answer{E_ok, "{\"rscId\":2,\"name\":\"EN\",\"cname\":\"EN\",\"bitWidth\":2}"}));
    EXPECT_EQ(call("resource_getResourceInfo", "{group:'G',name:'CTRL.EN'}"),
              (Answer{E_unknown_resource_name, "Unknown resource name."}));
    EXPECT_EQ(call("resource_getResourceInfo", "{group:'H',name:'EN'}"),
              (Answer{E_unknown_resource_group, "Unknown resource group."}));
    EXPECT_EQ(call("resource_getResourceInfo", "{group:'G'}"),
              (Answer{E_missing_mandatory_argument, "Missing mandatory argument. data={\"name\":\"name\"}"}));
    EXPECT_EQ(call("resource_getList", "{rscId:0}"),
              (Answer{E_ok, "[{\"rscId\":0,\"name\":\"CTRL\",\"cname\":\"CTRL\",\"bitWidth\":32,\"tags\":{\"pc\":true}}]"}));
    EXPECT_THROW(facet.setTag(9, "pc"), QuentaInternalError);
}

TEST(ResourceNames, FieldsAreNamedAfterTheirParentsAndCyclesEnd)
{
    std::vector<ResourceInfo> list(5);
    const struct
    {
        uint64_t rscId;
        const char* name;
        uint64_t parent;
    } rows[] = {{0, "CTRL", QUENTA_UINT64_MAX}, {1, "EN", 0}, {2, "MODE 1", 0}, {3, "LOOSE", 77}, {4, "BIT", 2}};
    for (size_t i = 0; i < list.size(); ++i) {
        list[i].rscId = rows[i].rscId;
        list[i].name = rows[i].name;
        list[i].cname = nameToCname(rows[i].name);
        list[i].parentRscId = rows[i].parent;
    }
    QuentaInstanceResource::makeNamesHierarchical(list);
    const char* names[] = {"CTRL", "CTRL.EN", "CTRL.MODE 1", "LOOSE", "CTRL.MODE 1.BIT"};
    const char* cnames[] = {"CTRL", "CTRL_EN", "CTRL_MODE_1", "LOOSE", "CTRL_MODE_1_BIT"};
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, names[i]);
        EXPECT_EQ(list[i].cname, cnames[i]);
    }
    // Two records that name each other stop when the first is met again.
    std::vector<ResourceInfo> cycle(2);
    cycle[0].rscId = 0, cycle[0].name = cycle[0].cname = "A", cycle[0].parentRscId = 1;
    cycle[1].rscId = 1, cycle[1].name = cycle[1].cname = "B", cycle[1].parentRscId = 0;
    QuentaInstanceResource::calcHierarchicalNames(cycle);
    EXPECT_EQ(cycle[0].hierarchicalName, "A.B.A");
    EXPECT_EQ(cycle[1].hierarchicalName, "A.B");
}

TEST_F(ResourceFacet, ReadsGiveEveryResourceExactlyItsSlot)
{
    facet.beginResourceGroup("G", "", QUENTA_UINT64_MAX, "");
    const uint64_t r32 = add("", "R32", 32), r128 = add("", "R128", 128), s = add("string", "S", 0);
    const uint64_t unbound = add("", "UNBOUND", 64, false), failing = add("", "FAILING", 64);
    const uint64_t many = add("", "MANY", 64), none = add("", "NONE", 64), text = add("string", "NOSTRING", 0);
    owner.words = {{r32, {7}}, {r128, {1, 2}}, {many, {3, 4, 5}}, {none, {}}};
    owner.strings = {{s, "text"}};
    EXPECT_EQ(call("resource_read", "{rscIds:[]}"), (Answer{E_ok, "{\"data\":[]}"}));
    EXPECT_EQ(call("resource_read", "{rscIds:[0,1,2,0]}"),
              (Answer{E_ok, "{\"data\":[7,1,2,7],\"strings\":[\"text\"]}"}));
    EXPECT_EQ(call("resource_read", "{rscIds:[" + std::to_string(unbound) + "," + std::to_string(failing) + "," +
                                        std::to_string(many) + "," + std::to_string(none) + "," +
                                        std::to_string(text) + "]}"),
              (Answer{E_ok, "{\"data\":[0,0,3,0],\"strings\":[\"\"],\"error\":[3," + std::to_string(E_not_implemented) +
                                ",4," + std::to_string(E_error_reading_resource) + ",7," +
                                std::to_string(E_error_reading_resource) + "]}"}));
    owner.readsOf.clear();
    EXPECT_EQ(call("resource_read", "{rscIds:[0,99]}"), unknownResourceId);
    EXPECT_EQ(owner.readsOf, std::vector<uint64_t>{r32});
    EXPECT_EQ(call("resource_read", "{}").code, E_missing_mandatory_argument);
}

TEST_F(ResourceFacet, UndefinedBitsStayParallelToTheData)
{
    facet.beginResourceGroup("G", "", QUENTA_UINT64_MAX, "");
    const uint64_t a = add("", "A", 64), b = add("", "B", 64), c = add("", "C", 128);
    owner.words = {{a, {1}}, {b, {2}}, {c, {3, 4}}};
    owner.undefinedBits = {{b, {0xF0}}};
    EXPECT_EQ(call("resource_read", "{rscIds:[0,1]}"), (Answer{E_ok, "{\"data\":[1,2],\"undefinedBits\":[0,240]}"}));
    EXPECT_EQ(call("resource_read", "{rscIds:[1,2,0]}"),
              (Answer{E_ok, "{\"data\":[2,3,4,1],\"undefinedBits\":[240,0,0,0]}"}));
}

TEST_F(ResourceFacet, WritesWalkTheDataAndStopAtTheFirstResourceShortOfIt)
{
    facet.beginResourceGroup("G", "", QUENTA_UINT64_MAX, "");
    add("", "A", 64);
    add("", "B", 96);
    add("string", "S", 0);
    add("noValue", "N", 0);
    add("", "RO", 8);
    add("", "UNBOUND", 8, false);
    EXPECT_EQ(call("resource_write", "{rscIds:[0,3,1,2],data:[1,2,3,9],strings:['x','y']}"), (Answer{E_ok, "{}"}));
    EXPECT_EQ(owner.writes, (std::vector<std::string>{"A=1", "N=", "B=2,3", "S='x'"}));
    owner.writes.clear();
    EXPECT_EQ(call("resource_write", "{rscIds:[0,1],data:[1,2]}"),
              (Answer{E_data_size_error, "Not enough data for specified resources."}));
    EXPECT_EQ(owner.writes, std::vector<std::string>{"A=1"});
    EXPECT_EQ(call("resource_write", "{rscIds:[2],data:[]}"),
              (Answer{E_data_size_error, "Not enough strings for specified resources."}));
    EXPECT_EQ(call("resource_write", "{rscIds:[0,6],data:[1]}"), unknownResourceId);
    EXPECT_EQ(call("resource_write", "{rscIds:[4,5],data:[1,2]}"),
              (Answer{E_ok, "{\"error\":[4," + std::to_string(E_error_writing_resource) + ",5," +
                                std::to_string(E_not_implemented) + "]}"}));
    EXPECT_EQ(call("resource_write", "{rscIds:[2],data:[],strings:5}"),
              (Answer{E_argument_type_mismatch, "Expected array. data={\"name\":\"strings\"}"}));
    EXPECT_EQ(call("resource_write", "{rscIds:[2],data:[],strings:[5]}").code, E_argument_type_mismatch);
}
