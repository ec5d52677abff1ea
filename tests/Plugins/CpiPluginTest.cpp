// The built-in plug-in "CPIPerClass" as the plug-in loader and a processor model meet
// it: its parameter, what it reports when constructed, the interface it gives, and the
// handlers that answer each core's CPI queries.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Plugins/BuiltInPlugins.h"
#include "Plugins/CPIPerClass/CPIPerClassPlugin.h"
#include "tests/Plugins/CpiTestSupport.h"
#include "tests/Plugins/PrefetchPluginSupport.h"

namespace cpiplugintest {

using cpitest::captured;
using fab::CPIPluginInterface;
using fab::CpiPluginHandlerInterface;

vadedi::VESKParameterValue_t cpiFile(const std::string& path, uint32_t id = 0)
{
    vadedi::VESKParameterValue_t value{};
    value.parameterID = id;
    value.dataType = vadedi::VESK_PARAM_STRING;
    std::strncpy(value.stringValue, path.c_str(), sizeof value.stringValue - 1);
    return value;
}

ZIVO::v1::PluginFactory& factory()
{
    return *prefetchtest::factoryOf(fab::findBuiltInPlugin("CPIPerClass"));
}

// An instance made as the loader makes it, released at the end.
struct Instance
{
    explicit Instance(std::vector<vadedi::VESKParameterValue_t> values)
    {
        streams = captured([&] { plugin = prefetchtest::instantiate(factory(), "CPI.CPIPerClass", values); });
    }
    ~Instance()
    {
        if (plugin)
            captured([&] { plugin->Release(); });
    }
    CPIPluginInterface* create()
    {
        CPIPluginInterface* made = nullptr;
        created = captured([&] { made = dynamic_cast<fab::CPIPerClassPlugin*>(plugin)->create(); });
        return made;
    }

    ZIVO::v1::PluginInstance* plugin = nullptr;
    cpitest::Streams streams;
    cpitest::Streams created;
};

TEST(CpiPlugin, TheFactoryOffersOneStringParameterAndAFixedName)
{
    ZIVO::v1::PluginFactory& cpi = factory();
    EXPECT_STREQ(cpi.GetPrefix(), "CPI");
    ASSERT_EQ(cpi.GetNumberOfParameters(), 1u);
    vadedi::VESKParameterInfo_t info;
    EXPECT_EQ(cpi.GetParameterInfos(&info), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(info.id, 0u);
    EXPECT_STREQ(info.name, "cpi_file");
    EXPECT_EQ(info.dataType, vadedi::VESK_PARAM_STRING);
    EXPECT_STREQ(info.description, "A file path to the CPI file to be used for this simulation");
    EXPECT_STREQ(info.defaultString, "");
    Instance instance({});
    ASSERT_NE(instance.plugin, nullptr);
    EXPECT_STREQ(instance.plugin->GetName(), "CPIPerClassPlugin");
    const auto released = captured([&] { instance.plugin->Release(); });
    instance.plugin = nullptr;
    EXPECT_EQ(released.out, "CPIPerClassPlugin: destructed\n");
}

TEST(CpiPlugin, WithoutAUsableFileTheInterfaceIsRefused)
{
    cpitest::ScratchFolder folder;
    const std::string good = folder.write("good.cpi", {"Defaults ISet=* Cpi=2.0"});
    const std::string unbuildable = folder.write("bad.cpi", {"DefineCpi Nothing ISet=A32 Cpi=2"});
    struct Case
    {
        std::vector<vadedi::VESKParameterValue_t> values;
        const char* constructed;
    } cases[] = {
        {{}, "CPIPerClassPlugin: constructed - The CPI file load has been deferred\n"},
        {{cpiFile(folder.path() + "/none.cpi")}, ""},
        {{cpiFile(good, 5), cpiFile(folder.path() + "/none.cpi"), cpiFile(good)}, ""},
        {{cpiFile(unbuildable)}, "CPIPerClassPlugin: constructed - Original CPI file had errors unfortunately\n"},
    };
    for (const Case& c : cases) {
        Instance instance(c.values);
        EXPECT_EQ(instance.streams.out, c.constructed);
        EXPECT_EQ(instance.create(), nullptr);
        EXPECT_EQ(instance.created.out, "CPIPerClassPlugin: create() returned a null interface\n");
    }
}

TEST(CpiPlugin, HandlersAnswerByCodeTypeFromTheProfileOfTheirCore)
{
    cpitest::ScratchFolder folder;
    Instance instance({cpiFile(folder.write("ex.cpi", cpitest::exampleLines()))});
    EXPECT_EQ(instance.streams.out, "CPIPerClassPlugin: constructed - CPI file loaded correctly\n");
    std::unique_ptr<CPIPluginInterface> cpi(instance.create());
    ASSERT_NE(cpi, nullptr);
    EXPECT_EQ(instance.created.out, "CPIPerClassPlugin: create() returns a interface\n");
    std::unique_ptr<CPIPluginInterface> second(instance.create());
    EXPECT_NE(second.get(), cpi.get());

    CpiPluginHandlerInterface* handler = nullptr;
    const auto requested = captured([&] { handler = cpi->CreateHandlerInterface("cluster.cpu0", "Y"); });
    EXPECT_EQ(requested.out, "CPIPerClassPlugin: Requested Core Perfomance Profile for Instance:\"cluster.cpu0\" of "
                             "Type:\"Y\"\nCPIPerClassPlugin:cluster.cpu0 matched cluster.cpu0 (mapped to MyCore)\n");
    ASSERT_NE(handler, nullptr);
    const struct
    {
        uint32_t opcode;
        uint32_t codeType;
        double cpi;
        const char* message;
    } queries[] = {
        {0x00800000, 0, 2.0, ""}, {0x12345678, 0, 1.2, ""},
        {0xB400, 1, 3.0, ""},     {0x1234, 3, 1.0, ""},
        {0x00800000, 4, 1.0, ""}, {0x00800000, 2, 0.0, "CPIPerClas plugin doesn't support Hoxbel Code\n"},
        {0x00800000, 7, 0.0, "Unknown code type passed to ComputeCpi\n"},
    };
    for (const auto& query : queries) {
        double cpiValue = -1;
        const auto streams =
            captured([&] { cpiValue = handler->ComputeCpi(query.opcode, fab::CodeType(query.codeType)); });
        EXPECT_DOUBLE_EQ(cpiValue, query.cpi) << query.codeType;
        EXPECT_EQ(streams.err, query.message) << query.codeType;
    }

    // An unmapped core gets the profile of the type it names, or the built-in one.
    CpiPluginHandlerInterface* byType = nullptr;
    CpiPluginHandlerInterface* unknown = nullptr;
    captured([&] {
        byType = cpi->CreateHandlerInterface("other.cpu", "MyCore");
        unknown = cpi->CreateHandlerInterface("other.cpu", "Nobody");
    });
    EXPECT_DOUBLE_EQ(byType->ComputeCpi(0x12345678, fab::CODE_TYPE_A32), 1.2);
    EXPECT_DOUBLE_EQ(unknown->ComputeCpi(0x12345678, fab::CODE_TYPE_A32), 1.0);

    // A further file changes what the handlers already given answer.
    bool loaded = false;
    captured([&] { loaded = cpi->LoadCPIFile(folder.write("more.cpi", {"Defaults ISet=A32 Cpi=4"}).c_str()); });
    EXPECT_TRUE(loaded);
    EXPECT_DOUBLE_EQ(handler->ComputeCpi(0x12345678, fab::CODE_TYPE_A32), 4.0);
    captured([&] { EXPECT_FALSE(cpi->LoadCPIFile((folder.path() + "/none.cpi").c_str())); });
    EXPECT_FALSE(cpi->LoadCPIFile(nullptr));
    captured([&] { EXPECT_EQ(cpi->CreateHandlerInterface(nullptr, "MyCore"), nullptr); });

    for (CpiPluginHandlerInterface* given : {handler, byType, unknown})
        cpi->ReleaseHandlerInterface(given);
    cpi->ReleaseHandlerInterface(nullptr);
}

TEST(CpiPlugin, TheInstanceRegistersItselfAsTheFactoryOfItsInterface)
{
    std::unique_ptr<prefetchtest::Registered<CPIPluginInterface>> registered;
    captured([&] {
        registered.reset(new prefetchtest::Registered<CPIPluginInterface>(
            fab::findBuiltInPlugin("CPIPerClass"), "CPI.CPIPerClass", {}, false));
    });
    ASSERT_NE(registered->point.factory, nullptr);
    captured([&] { EXPECT_EQ(registered->point.factory->create(), nullptr) << "no file: deferred"; });
    captured([&] { registered.reset(); });
}

}  // namespace cpiplugintest
