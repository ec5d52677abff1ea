#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InstanceRig.h"
#include "Quenta/Instance/QuentaInstanceBuilder.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// Delegates that tell which one was called.
struct Reader
{
    uint64_t word;
    QuentaErrorCode read(const ResourceInfo&, ResourceReadResult& result)
    {
        result.data.push_back(word);
        return E_ok;
    }
};

QuentaInstanceResource::ReadDelegate readerOf(Reader& reader)
{
    return QuentaInstanceResource::ReadDelegate::bind(&reader, &Reader::read);
}

struct Builder : TwoInstances
{
    QuentaInstanceBuilder& builder = *target->getBuilder();

    const ResourceInfo& info(uint64_t rscId)
    {
        return builder.getQuentaInstanceResource()->getResourceInfo(rscId)->info;
    }
    std::string registerInfoOf(uint64_t rscId)
    {
        const Answer answer = callOf(*caller, "resource_getList", id, "{rscId:" + std::to_string(rscId) + "}");
        const size_t start = answer.text.find("\"registerInfo\":");
        return start == std::string::npos ? "" : answer.text.substr(start, answer.text.size() - start - 2);
    }
};

}  // namespace

TEST_F(Builder, ANewBuilderHasOnlyTheEventFacet)
{
    EXPECT_EQ(target->getEventHandler(), builder.getQuentaInstanceEvent());
    EXPECT_FALSE(builder.hasQuentaInstanceTable());
    EXPECT_EQ(callOf(*caller, "resource_getList", id).code, E_function_not_supported_by_instance);
    builder.beginResourceGroup("G", "");
    EXPECT_EQ(callOf(*caller, "resource_getList", id), (Answer{E_ok, "[]"}));
    EXPECT_EQ(callOf(*caller, "table_getList", id).code, E_function_not_supported_by_instance);
}

TEST_F(Builder, RegistersPublishWhatTheirOwnerGave)
{
    builder.beginResourceGroup("G", "");
    const uint64_t plain = builder.addRegister("PLAIN", 32, "").getResource().info.rscId;
    const uint64_t placed = builder.addRegister("PLACED", 32, "", 0x1000, 5).getResource().info.rscId;
    const uint64_t text = builder.addStringRegister("TEXT", "").getResource().info.rscId;
    const uint64_t marker = builder.addNoValueRegister("MARK", "", "%s!").getResource().info.rscId;
    const uint64_t raw = builder.getQuentaInstanceResource()->addResource("", "RAW", "").info.rscId;
    EXPECT_EQ(registerInfoOf(plain), "\"registerInfo\":{\"breakpointSupport\":\"\"}");
    EXPECT_EQ(registerInfoOf(placed), "\"registerInfo\":{\"canonicalRn\":5,\"addressOffset\":4096,\"breakpointSupport\":\"\"}");
    EXPECT_EQ(info(text).type, "string");
    EXPECT_EQ(info(marker).type, "noValue");
    EXPECT_EQ(info(marker).format, "%s!");
    EXPECT_EQ(info(marker).bitWidth, 0u);
    EXPECT_FALSE(info(raw).isRegister);
    EXPECT_EQ(info(raw).registerInfo.breakpointSupport, "?");
    const ResourceInfo& parameter = builder.addParameter("P", 12, "p").info;
    EXPECT_TRUE(parameter.isParameter);
    EXPECT_EQ(parameter.bitWidth, 12u);
    EXPECT_EQ(builder.addStringParameter("SP", "").info.type, "string");
}

TEST_F(Builder, FieldsTakeTheirRegistersDelegatesAndDefaultsReachOnlyLaterResources)
{
    Reader first{1}, second{2}, own{3};
    builder.setDefaultReadDelegate(readerOf(first));
    builder.beginResourceGroup("G", "");
    builder.addParameter("EARLY", 8, "");
    builder.setDefaultReadDelegate(readerOf(second));
    QuentaInstanceBuilder::RegisterBuilder ctrl = builder.addRegister("CTRL", 32, "");
    ctrl.getResource().read = readerOf(own);
    ctrl.getResource().info.rwMode = "r";
    const uint64_t en = ctrl.addField("EN", 4, 2, "").field.info.rscId;
    const uint64_t mode = ctrl.addLogicalField("MODE", 3, "").field.info.rscId;
    builder.addRegister("LATE", 8, "");
    EXPECT_EQ(callOf(*caller, "resource_read", id, "{rscIds:[0,1,2,3,4]}"), (Answer{E_ok, "{\"data\":[1,3,3,3,2]}"}));
    EXPECT_EQ(info(en).parentRscId, 1u);
    EXPECT_EQ(info(en).registerInfo.lsbOffset, 4u);
    EXPECT_EQ(info(en).bitWidth, 2u);
    EXPECT_EQ(info(en).rwMode, "r");
    EXPECT_EQ(info(mode).registerInfo.lsbOffset, QUENTA_UINT64_MAX);
    EXPECT_EQ(registerInfoOf(mode), "\"registerInfo\":{\"breakpointSupport\":\"\"}");
}

TEST_F(Builder, SchemesAndTagsLandOnTheInstanceAndItsResources)
{
    builder.setPropertyCanonicalRnScheme("one");
    builder.setPropertyCanonicalRnScheme("two");
    builder.setPropertyCanonicalMsnScheme("msn");
    EXPECT_EQ(target->properties().at("register.canonicalRnScheme"), QuentaValue("two"));
    EXPECT_EQ(target->properties().at("memory.canonicalMsnScheme"), QuentaValue("msn"));
    EXPECT_THROW(builder.addRegister("EARLY", 8, ""), QuentaInternalError);
    builder.beginResourceGroup("G", "");
    builder.setTag(0, "pc");
    EXPECT_EQ(info(0).tags.at("pc"), QuentaValue(true));
}

TEST_F(Builder, BreakpointSupportTellsWhichRegisterEventsWereCurrent)
{
    builder.beginResourceGroup("G", "");
    const auto supportOf = [&](const char* name) {
        return builder.addRegister(name, 32, "").getResource().info.registerInfo.breakpointSupport;
    };
    EXPECT_EQ(supportOf("NONE"), "");
    builder.setRegisterReadEvent("READS", "");
    EXPECT_EQ(supportOf("R"), "r");
    builder.setRegisterUpdateEvent("UPDATES", "");
    EXPECT_EQ(supportOf("RW"), "rw");
    builder.resetRegisterReadEvent();
    EXPECT_EQ(supportOf("W"), "w");
    builder.resetRegisterUpdateEvent();
    builder.finalizeRegisterReadEvent();
    builder.finalizeRegisterUpdateEvent();
    QuentaInstanceEvent& events = *builder.getQuentaInstanceEvent();
    const EventSourceInfo& reads = events.enhanceEventSource("READS");
    ASSERT_EQ(reads.fields.size(), 3u);
    ASSERT_EQ(reads.fields[0].enums.size(), 2u);
    EXPECT_EQ(reads.fields[0].enums[1].symbol, "RW");
    EXPECT_EQ(reads.fields[0].enums[1].value, QuentaValue(uint64_t(2)));
    EXPECT_EQ(events.enhanceEventSource("UPDATES").fields[3].name, "NEW_VALUE");
}

TEST_F(Builder, RegisterEventValueFieldsFollowTheRegisters)
{
    const struct
    {
        std::vector<std::pair<const char*, uint64_t>> registers;  // type and bit width
        bool update;
        const char* type;
        uint64_t size;
    } cases[] = {
        {{{"", 32}, {"", 64}}, false, "uint", 8},
        {{{"", 1}}, false, "uint", 0},
        {{{"", 12}}, false, "uint", 1},
        {{{"numericSigned", 71}}, false, "int", 8},
        {{{"", 128}, {"", 32}}, true, "uint[]", 0},
        {{{"", 32}, {"", 128}}, true, "uint[]", 0},
        {{{"", 128}, {"numericSigned", 32}}, false, "uint[]", 0},
        {{{"numericFp", 64}, {"", 128}}, true, "uint[]", 0},
        {{{"string", 0}}, false, "string", 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "E" + std::to_string(n++);
        builder.beginResourceGroup(name, "");
        if (c.update)
            builder.setRegisterUpdateEvent(name, "updates");
        else
            builder.setRegisterReadEvent(name, "reads");
        for (const auto& reg : c.registers) {
            QuentaInstanceBuilder::RegisterBuilder added = builder.addRegister(name + "R", reg.second, "");
            added.getResource().info.type = reg.first;
        }
        builder.resetRegisterReadEvent();
        builder.resetRegisterUpdateEvent();
        builder.finalizeRegisterReadEvent();
        builder.finalizeRegisterUpdateEvent();
        const EventSourceInfo& source = builder.getQuentaInstanceEvent()->enhanceEventSource(name);
        for (size_t field = 2; field < source.fields.size(); ++field) {
            EXPECT_EQ(source.fields[field].type, c.type) << name;
            EXPECT_EQ(source.fields[field].size, c.size) << name;
        }
        EXPECT_EQ(source.description, c.update ? "updates" : "reads");
    }
}

TEST_F(Builder, RegisterEventsThatCannotBePublishedRaise)
{
    builder.beginResourceGroup("G", "");
    const auto finalizing = [&](std::vector<const char*> types) {
        builder.setRegisterReadEvent("MIXED", "");
        for (const char* type : types)
            builder.addRegister("R", std::string(type) == "wide" ? 128 : 32, "").getResource().info.type =
                std::string(type) == "wide" ? "" : type;
        try {
            builder.finalizeRegisterReadEvent();
        } catch (const QuentaInternalError& error) {
            return error.getMessage();
        }
        return std::string();
    };
    EXPECT_EQ(finalizing({"", "string"}), "Register event has mismatched resource types");
    EXPECT_EQ(finalizing({"wide", "numericFp"}), "Register event has mismatched resource types");
    EXPECT_EQ(finalizing({"odd"}), "Invalid resource type");
    EXPECT_EQ(finalizing({"numeric"}), "");
    EXPECT_EQ(finalizing({"numeric"}), "Duplicate event source added");
    // An event left without registers publishes nothing.
    builder.setRegisterUpdateEvent("IDLE", "");
    builder.resetRegisterUpdateEvent();
    builder.addRegister("AFTER", 8, "");
    builder.finalizeRegisterUpdateEvent();
    EXPECT_FALSE(builder.getQuentaInstanceEvent()->hasEventSource("IDLE"));
    EXPECT_THROW(builder.finalizeRegisterEvent(nullptr, true), QuentaInternalError);
}
