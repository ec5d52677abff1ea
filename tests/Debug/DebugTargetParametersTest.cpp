// Parameter descriptions and values served by a debug target from its tables, the
// read-only tables of components whose parameters are fixed at instantiation, and the
// component's own parameter calls taking precedence.

#include <gtest/gtest.h>

#include <map>

#include "DebugTargetTestSupport.h"
#include "Framework/Components/Core/FABParams.h"

namespace {

using debug_test::RecordingCallback;
using fab::VESKBase;
using vadedi::VESKParameterInfo_t;
using vadedi::VESKParameterValue_t;
using vadedi::VESKReturn_t;

constexpr uint32_t SizeId = 0x10000001;
constexpr uint32_t NameId = 0x10000002;

// The parameter storage of a component, with accessors that may be told to fail.
struct Component
{
    int readInt(unsigned id, int64_t* value)
    {
        *value = ints[id];
        return result;
    }
    int readString(unsigned id, std::string& value)
    {
        value = strings[id];
        return result;
    }
    int writeInt(unsigned id, const int64_t* value)
    {
        ints[id] = *value;
        return result;
    }
    int writeString(unsigned id, const std::string& value)
    {
        strings[id] = value;
        return result;
    }
    VESKBase::ParamInfo accessors(uint32_t id)
    {
        return {id, {this, &Component::readInt}, {this, &Component::readString}, {this, &Component::writeInt},
                {this, &Component::writeString}};
    }

    std::map<unsigned, int64_t> ints{{SizeId, 64}};
    std::map<unsigned, std::string> strings{{NameId, "ram"}};
    int result = vadedi::VESK_STATUS_OK;
};

const VESKParameterInfo_t Descriptions[] = {
    {SizeId, "size", vadedi::VESK_PARAM_INT, "bytes", 0, 1, 1024, 64, ""},
    {NameId, "name", vadedi::VESK_PARAM_STRING, "label", 1, 0, 0, 0, "ram"},
};

class DebugTargetParameters : public testing::Test
{
protected:
    void SetUp() override
    {
        const VESKBase::ParamInfo accessors[] = {component.accessors(SizeId), component.accessors(NameId)};
        target.setParameterInfo(accessors, 2, Descriptions, 2);
        callback.registerWith(target);
    }

    VESKParameterValue_t value(uint32_t id, vadedi::VESKValueDataType_t type, int64_t number = 0,
                               const char* text = "")
    {
        VESKParameterValue_t v{};
        v.parameterID = id;
        v.dataType = type;
        v.intValue = number;
        vadedi::AssignString(v.stringValue, text, sizeof v.stringValue);
        return v;
    }

    Component component;
    VESKBase target{"ram", nullptr};
    RecordingCallback callback;
};

TEST_F(DebugTargetParameters, DescriptionsAreListedAndFoundByName)
{
    VESKParameterInfo_t listed[4];
    uint32_t count = 0;
    ASSERT_EQ(target.VESKGetParameters(0, 4, &count, listed), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(listed[1].name, "name");
    ASSERT_EQ(target.VESKGetParameters(1, 4, &count, listed), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(listed[0].id, NameId);
    ASSERT_EQ(target.VESKGetParameters(2, 4, &count, listed), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(target.VESKGetParameters(0, 4, nullptr, listed), vadedi::VESK_STATUS_IllegalArgument);

    VESKParameterInfo_t found;
    ASSERT_EQ(target.VESKGetParameterInfo("size", &found), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(found.maxValue, 1024);
    EXPECT_EQ(target.VESKGetParameterInfo("siz", &found), vadedi::VESK_STATUS_GeneralError);
    EXPECT_EQ(target.VESKGetParameterInfo(nullptr, &found), vadedi::VESK_STATUS_IllegalArgument);

    VESKBase empty("empty", nullptr);
    EXPECT_EQ(empty.VESKGetParameters(0, 4, &count, listed), vadedi::VESK_STATUS_CmdNotSupported);
    EXPECT_EQ(empty.VESKGetParameterInfo("size", &found), vadedi::VESK_STATUS_CmdNotSupported);
}

TEST_F(DebugTargetParameters, ValuesAreReadThroughTheAccessors)
{
    component.strings[NameId] = std::string(2000, 'n');
    VESKParameterValue_t values[] = {value(SizeId, vadedi::VESK_PARAM_INT), value(NameId, vadedi::VESK_PARAM_STRING)};
    uint32_t count = 0;
    ASSERT_EQ(target.VESKGetParameterValues(2, &count, values), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(values[0].intValue, 64);
    EXPECT_EQ(std::string(values[1].stringValue), std::string(vadedi::VESK_TEXT_SIZE - 1, 'n'));
    EXPECT_EQ(target.VESKGetParameterValues(2, nullptr, values), vadedi::VESK_STATUS_IllegalArgument);

    struct Case
    {
        const char* name;
        VESKParameterValue_t second;
        int accessorResult;
        VESKReturn_t status;
        const char* message;
    };
    const Case cases[] = {
        {"unknown id", value(0x10000009, vadedi::VESK_PARAM_INT), 0, vadedi::VESK_STATUS_GeneralError, ""},
        {"unknown type", value(SizeId, vadedi::VESK_PARAM_INVALID), 0, vadedi::VESK_STATUS_GeneralError, ""},
        {"accessor refuses", value(SizeId, vadedi::VESK_PARAM_BOOL), 5, vadedi::VESK_STATUS_ArgNotSupported, ""},
        {"accessor result unknown", value(SizeId, vadedi::VESK_PARAM_BOOL), 12, vadedi::VESK_STATUS_GeneralError,
         "Error: debug interface: VESKBase::AccessFuncResultToVeskStatus(): unknown AccessFuncResult value '12'\n"},
    };
    // The text parameter reads fine; the integer accessor answers as the case says.
    Component texts;
    const VESKBase::ParamInfo accessors[] = {
        {SizeId, {&component, &Component::readInt}, {}, {}, {}},
        {NameId, {}, {&texts, &Component::readString}, {}, {}},
    };
    VESKBase mixed("mixed", nullptr);
    mixed.setParameterInfo(accessors, 2, Descriptions, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VESKParameterValue_t pair[] = {value(NameId, vadedi::VESK_PARAM_STRING), c.second};
        component.result = c.accessorResult;
        uint32_t read = 99;
        testing::internal::CaptureStderr();
        EXPECT_EQ(mixed.VESKGetParameterValues(2, &read, pair), c.status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(read, 1u);
    }
}

TEST_F(DebugTargetParameters, ValuesAreWrittenInOrderUntilOneFails)
{
    VESKParameterValue_t values[] = {value(SizeId, vadedi::VESK_PARAM_INT, 128),
                                     value(NameId, vadedi::VESK_PARAM_STRING, 0, "rom")};
    vadedi::VESKFactoryErrorMessage_t error;
    ASSERT_EQ(target.VESKSetParameters(2, values, &error), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(component.ints[SizeId], 128);
    EXPECT_EQ(component.strings[NameId], "rom");
    EXPECT_EQ(error.errorCode, 0u);
    EXPECT_EQ(error.erroneousParameterId, 0xFFFFFFFFu);
    EXPECT_EQ(callback.events, std::vector<std::string>{"refresh 8"});

    callback.events.clear();
    VESKParameterValue_t withUnknown[] = {value(SizeId, vadedi::VESK_PARAM_INT, 256),
                                          value(12345, vadedi::VESK_PARAM_INT, 1)};
    EXPECT_EQ(target.VESKSetParameters(2, withUnknown, &error), vadedi::VESK_STATUS_GeneralError);
    EXPECT_EQ(component.ints[SizeId], 256);
    EXPECT_EQ(error.errorCode, 10u);
    const std::string blanks(26, ' ');
    EXPECT_EQ(std::string(error.message),
              "Invalid parameter ID 12345 (note that the parameter IDs reported by VESKFactory::GetParameters()" +
                  blanks +
                  "can not be used for VESK::VESKSetParameters(), instead the ones reported by "
                  "VESK::VESKGetparameters()" +
                  blanks + "of the same VESK interface must be used)\n");
    EXPECT_TRUE(callback.events.empty());

    component.result = vadedi::VESK_STATUS_PermissionDenied;
    EXPECT_EQ(target.VESKSetParameters(1, values, &error), vadedi::VESK_STATUS_PermissionDenied);
    EXPECT_EQ(error.errorCode, 0u);
    VESKParameterValue_t badType[] = {value(SizeId, vadedi::VESK_PARAM_INVALID)};
    EXPECT_EQ(target.VESKSetParameters(1, badType, &error), vadedi::VESK_STATUS_GeneralError);
}

TEST_F(DebugTargetParameters, WriteArgumentsAreChecked)
{
    vadedi::VESKFactoryErrorMessage_t error;
    VESKParameterValue_t one[] = {value(SizeId, vadedi::VESK_PARAM_INT, 1)};
    EXPECT_EQ(target.VESKSetParameters(1, one, nullptr), vadedi::VESK_STATUS_IllegalArgument);
    EXPECT_EQ(target.VESKSetParameters(0, nullptr, &error), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(target.VESKSetParameters(2, nullptr, &error), vadedi::VESK_STATUS_IllegalArgument);
    EXPECT_EQ(error.errorCode, 11u);
    EXPECT_STREQ(error.message, "Argument 'params' must not be NULL");
}

TEST_F(DebugTargetParameters, TheComponentsOwnCallsComeFirst)
{
    struct Own
    {
        VESKReturn_t getParameters(uint32_t, uint32_t, uint32_t* count, VESKParameterInfo_t*)
        {
            *count = 42;
            return vadedi::VESK_STATUS_OK;
        }
        VESKReturn_t getInfo(const std::string& name, VESKParameterInfo_t* info)
        {
            *info = VESKParameterInfo_t(9, name.c_str(), vadedi::VESK_PARAM_BOOL, "", 0, 0, 1, 0, "");
            return vadedi::VESK_STATUS_OK;
        }
        VESKReturn_t setParameters(uint32_t count, VESKParameterValue_t*, vadedi::VESKFactoryErrorMessage_t*)
        {
            setCount = count;
            return vadedi::VESK_STATUS_TargetBusy;
        }
        uint32_t setCount = 0;
    } own;
    fab::VESKProtocol componentPort;
    componentPort.GetParameters.addBinding(fastdelegate::MakeDelegate(&own, &Own::getParameters).GetMemento());
    componentPort.GetParameterInfo.addBinding(fastdelegate::MakeDelegate(&own, &Own::getInfo).GetMemento());
    componentPort.SetParameters.addBinding(fastdelegate::MakeDelegate(&own, &Own::setParameters).GetMemento());
    target.getVESKPort().connectTo(componentPort, fab::EdgeLabelPtr());

    uint32_t count = 0;
    VESKParameterInfo_t info;
    EXPECT_EQ(target.VESKGetParameters(0, 1, &count, &info), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, 42u);
    EXPECT_EQ(target.VESKGetParameterInfo("anything", &info), vadedi::VESK_STATUS_OK);
    EXPECT_STREQ(info.name, "anything");
    vadedi::VESKFactoryErrorMessage_t error;
    EXPECT_EQ(target.VESKSetParameters(3, nullptr, &error), vadedi::VESK_STATUS_TargetBusy);
    EXPECT_EQ(own.setCount, 3u);
    // Not bound by the component: the target's own table.
    VESKParameterValue_t values[] = {value(SizeId, vadedi::VESK_PARAM_INT)};
    EXPECT_EQ(target.VESKGetParameterValues(1, &count, values), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(values[0].intValue, 64);
}

TEST(DebugTargetFixedParameters, ServeTheirInstantiationValuesReadOnly)
{
    const VESKParameterInfo_t descriptions[] = {
        {0, "size", vadedi::VESK_PARAM_INT, "", 0, 0, 0xFFFF, 16, ""},
        {1, "fast", vadedi::VESK_PARAM_BOOL, "", 0, 0, 1, 0, ""},
        {2, "file", vadedi::VESK_PARAM_STRING, "", 0, 0, 0, 0, "image.bin"},
        {3, "label", vadedi::VESK_PARAM_STRING, "", 0, 0, 0, 0, "none"},
    };
    fab::Params params;
    params.set("size", std::string("0x20"));
    params.set("fast", std::string("true"));
    params.set("label", std::string("boot"));
    VESKBase target("fixed", nullptr);
    target.setParameterInfoWhenOnlyNonRuntimeParameters(4, descriptions, params);

    VESKParameterValue_t values[4] = {};
    const vadedi::VESKValueDataType_t types[] = {vadedi::VESK_PARAM_INT, vadedi::VESK_PARAM_BOOL,
                                                 vadedi::VESK_PARAM_STRING, vadedi::VESK_PARAM_STRING};
    for (uint32_t i = 0; i < 4; ++i) {
        values[i].parameterID = i;
        values[i].dataType = types[i];
    }
    uint32_t count = 0;
    ASSERT_EQ(target.VESKGetParameterValues(4, &count, values), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(values[0].intValue, 0x20);
    EXPECT_EQ(values[1].intValue, 1);
    EXPECT_STREQ(values[2].stringValue, "image.bin");
    EXPECT_STREQ(values[3].stringValue, "boot");

    VESKParameterInfo_t listed[4];
    ASSERT_EQ(target.VESKGetParameters(0, 4, &count, listed), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, 4u);

    vadedi::VESKFactoryErrorMessage_t error;
    for (VESKParameterValue_t& value : values) {
        SCOPED_TRACE(value.parameterID);
        EXPECT_EQ(target.VESKSetParameters(1, &value, &error), vadedi::VESK_STATUS_IllegalArgument);
    }
    // An integer read of a text parameter finds no integer.
    VESKParameterValue_t mismatched = values[2];
    mismatched.dataType = vadedi::VESK_PARAM_INT;
    EXPECT_EQ(target.VESKGetParameterValues(1, &count, &mismatched), vadedi::VESK_STATUS_GeneralError);
}

}  // namespace
