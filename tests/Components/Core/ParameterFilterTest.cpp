#include "Framework/Components/Core/ParameterFilter.h"
#include "Framework/Components/Core/ParameterFilterProxy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using fab::Params;
using vadedi::VESKParameterInfo_t;
using vadedi::VESKParameterValue_t;

constexpr auto STRING = vadedi::VESK_PARAM_STRING;
constexpr auto BOOL = vadedi::VESK_PARAM_BOOL;
constexpr auto INT = vadedi::VESK_PARAM_INT;

VESKParameterInfo_t info(uint32_t id, const char* name, vadedi::VESKValueDataType_t type, int64_t min = 0,
                         int64_t max = 0, int64_t defaultValue = 0, const char* defaultString = "",
                         const char* description = "")
{
    return VESKParameterInfo_t(id, name, type, description, 0, min, max, defaultValue, defaultString);
}

// As the generated filters do, the constructor fills the map.
class TestFilter : public ParameterFilter
{
public:
    explicit TestFilter(std::vector<std::pair<std::string, VESKParameterInfo_t>> replacements)
    {
        for (auto& replacement : replacements)
            m_replacements.insert(std::move(replacement));
    }
};

std::vector<std::string> namesOf(const std::vector<VESKParameterInfo_t>& infos)
{
    std::vector<std::string> names;
    for (const auto& i : infos)
        names.push_back(i.name);
    return names;
}

TEST(ParameterFilterPublishing, ReplacesKeepingIdAndNameAndHidesFlaggedIds)
{
    const TestFilter filter({
        {"core.size", info(9, "replacement-name", INT, 16, 4096, 64, "", "re-described")},
        {"core.mode", info(0x80000000u | 2, "mode", STRING)},
        {"core.level", info(0x40000000u | 3, "level", INT)},
        {"size", info(10, "size", INT, 0, 1, 1)},  // a bare name: not the descendant's
    });
    const VESKParameterInfo_t child[] = {
        info(1, "size", INT, 0, 100, 50, "", "original"),
        info(2, "mode", STRING),
        info(3, "level", INT),
        info(4, "untouched", BOOL, 0, 1, 1),
    };

    std::vector<VESKParameterInfo_t> out = {info(77, "already there", BOOL)};
    filter.filter(child, 4, "core", out);
    ASSERT_EQ(namesOf(out), (std::vector<std::string>{"already there", "size", "untouched"}));

    const VESKParameterInfo_t& replaced = out[1];
    EXPECT_EQ(replaced.id, 1u);
    EXPECT_STREQ(replaced.description, "re-described");
    EXPECT_EQ(replaced.minValue, 16);
    EXPECT_EQ(replaced.maxValue, 4096);
    EXPECT_EQ(replaced.defaultValue, 64);
    const std::vector<char> nameRest(replaced.name + 4, replaced.name + sizeof replaced.name);
    EXPECT_EQ(nameRest, std::vector<char>(nameRest.size(), 0)) << "no trace of the replacement's longer name";
    EXPECT_EQ(std::memcmp(&out[2], &child[3], sizeof child[3]), 0);

    // Without an instance the bare names are looked up.
    std::vector<VESKParameterInfo_t> own;
    filter.filter(child, 4, "", own);
    ASSERT_EQ(namesOf(own), (std::vector<std::string>{"size", "mode", "level", "untouched"}));
    EXPECT_EQ(own[0].id, 1u);
    EXPECT_EQ(own[0].maxValue, 1);
}

TEST(ParameterFilterPublishing, ChildWithEveryParameterHiddenPublishesNone)
{
    const TestFilter filter({{"a", info(0x80000001u, "a", INT)}, {"b", info(0xC0000002u, "b", BOOL)}});
    const VESKParameterInfo_t child[] = {info(1, "a", INT), info(2, "b", BOOL)};
    std::vector<VESKParameterInfo_t> out;
    filter.filter(child, 2, "", out);
    EXPECT_TRUE(out.empty());
    filter.filter(nullptr, 3, "", out);
    EXPECT_TRUE(out.empty());
}

TEST(ParameterFilterDefaults, OverrideWritesTheReplacementsDefault)
{
    const TestFilter filter({
        {"text", info(1, "text", STRING, 0, 0, 5, "image.bin")},
        {"number", info(2, "number", INT, -100, 100, -42)},
        {"flag", info(3, "flag", BOOL, 0, 1, 1)},
    });
    Params params;
    Params::ParamRef(params, "number") = "7";
    for (const char* name : {"text", "number", "flag", "unfiltered"})
        filter.override_default(Params::ParamRef(params, name), name);
    using Entries = std::vector<std::pair<std::string, std::string>>;
    const Entries expected = {{"flag", "1"}, {"number", "-42"}, {"text", "image.bin"}};
    EXPECT_EQ(Entries(params.begin(), params.end()), expected);
}

TEST(ParameterFilterLimits, ParameterSetEntriesAreClampedIntoTheReplacementRange)
{
    const TestFilter filter({
        {"size", info(1, "size", INT, 16, 4096)},
        {"unbounded", info(2, "unbounded", INT, 10, 0)},  // maximum below minimum: no range
        {"text", info(3, "text", STRING, 0, 1)},
    });
    const struct
    {
        const char* name;
        const char* given;  // null: absent
        const char* expected;  // null: stays absent
    } cases[] = {
        {"size", "5000", "4096"},
        {"size", "0x10", "16"},
        {"size", "3", "16"},
        {"size", "-1", "16"},
        {"size", "100", "100"},
        {"size", nullptr, "16"},
        {"unbounded", "0x20000", "131072"},
        {"unbounded", nullptr, "0"},
        {"text", "99", "99"},
        {"other", "99999", "99999"},
        {"other", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.given ? c.given : "(absent)"));
        Params params;
        if (c.given)
            Params::ParamRef(params, c.name) = c.given;
        filter.enforce_min_max(Params::ParamRef(params, c.name), c.name);
        std::string value;
        EXPECT_EQ(Params::ConstParamRef(params, c.name).get_value(value), c.expected != nullptr);
        if (c.expected) {
            EXPECT_EQ(value, c.expected);
        }
    }
}

TEST(ParameterFilterLimits, ValueRecordsAreClampedByIdWithoutTheFlagBits)
{
    const TestFilter filter({
        {"size", info(0x80000000u | 5, "size", INT, 0, 4096)},
        {"other", info(6, "other", INT, 10, 0)},
    });
    const struct
    {
        uint32_t id;
        vadedi::VESKValueDataType_t type;
        int64_t given;
        int64_t expected;
    } cases[] = {
        {5, INT, 5000, 4096}, {5, INT, -3, 0},     {5, INT, 100, 100},   {5, BOOL, 5000, 5000},
        {6, INT, 5000, 5000}, {7, INT, 5000, 5000}, {0x80000005u, INT, 5000, 5000},
    };
    for (const auto& c : cases) {
        VESKParameterValue_t value{};
        value.parameterID = c.id;
        value.dataType = c.type;
        value.intValue = c.given;
        filter.enforce_min_max(&value);
        EXPECT_EQ(value.intValue, c.expected) << c.id << " " << c.given;
    }
    filter.enforce_min_max(nullptr);
}

// A child's debug target that answers only the parameter calls (the only ones the proxy
// tests make): a fixed table, and the values last written to it.
class ParameterTableTarget : public vadedi::VESK2Proxy
{
public:
    explicit ParameterTableTarget(std::vector<VESKParameterInfo_t> table)
        : vadedi::VESK2Proxy(nullptr), m_table(std::move(table))
    {
    }

    vadedi::VESKReturn_t VESKGetParameters(uint32_t start, uint32_t desired, uint32_t* actual,
                                           VESKParameterInfo_t* infos) override
    {
        if (status != vadedi::VESK_STATUS_OK)
            return status;
        uint32_t n = 0;
        for (; n < desired && start + n < m_table.size(); ++n)
            infos[n] = m_table[start + n];
        *actual = n;
        return status;
    }

    vadedi::VESKReturn_t VESKSetParameters(uint32_t count, VESKParameterValue_t* values,
                                           vadedi::VESKFactoryErrorMessage_t*) override
    {
        written.assign(values, values + count);
        return status;
    }

    vadedi::VESKReturn_t status = vadedi::VESK_STATUS_OK;
    std::vector<VESKParameterValue_t> written;

private:
    std::vector<VESKParameterInfo_t> m_table;
};

VESKParameterValue_t value(uint32_t id, vadedi::VESKValueDataType_t type, int64_t intValue)
{
    VESKParameterValue_t v{};
    v.parameterID = id;
    v.dataType = type;
    v.intValue = intValue;
    vadedi::AssignString(v.stringValue, "5000", sizeof v.stringValue);
    return v;
}

TEST(ParameterProxy, ClampsIntegerWritesBeforeTheChildSeesThem)
{
    ParameterTableTarget child({});
    const TestFilter filter({
        {"size", info(1, "size", INT, 0, 4096)},
        {"name", info(2, "name", STRING, 0, 4096)},
        {"flag", info(3, "flag", BOOL, 0, 4096)},
    });
    VESKParameterProxy proxy(&child, &filter);
    VESKParameterValue_t values[] = {value(1, INT, 5000), value(2, STRING, 5000), value(3, BOOL, 5000)};
    child.status = vadedi::VESK_STATUS_IllegalArgument;
    EXPECT_EQ(proxy.VESKSetParameters(3, values, nullptr), vadedi::VESK_STATUS_IllegalArgument);
    ASSERT_EQ(child.written.size(), 3u);
    EXPECT_EQ(child.written[0].intValue, 4096);
    EXPECT_EQ(child.written[1].intValue, 5000);
    EXPECT_STREQ(child.written[1].stringValue, "5000");
    EXPECT_EQ(child.written[2].intValue, 5000);

    VESKParameterProxy unfiltered(&child, nullptr);
    VESKParameterValue_t raw[] = {value(1, INT, 5000)};
    unfiltered.VESKSetParameters(1, raw, nullptr);
    EXPECT_EQ(child.written.at(0).intValue, 5000);
}

TEST(ParameterProxy, PublishesTheFilteredList)
{
    ParameterTableTarget child({
        info(1, "size", INT, 0, 100),
        info(2, "hidden", INT),
        info(3, "mode", STRING),
    });
    const TestFilter filter({
        {"size", info(1, "size", INT, 0, 4096, 64)},
        {"hidden", info(0x80000002u, "hidden", INT)},
    });
    VESKParameterProxy proxy(&child, &filter);

    std::vector<VESKParameterInfo_t> infos(8);
    uint32_t actual = 99;
    ASSERT_EQ(proxy.VESKGetParameters(0, 8, &actual, infos.data()), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(actual, 2u);
    EXPECT_STREQ(infos[0].name, "size");
    EXPECT_EQ(infos[0].maxValue, 4096);
    EXPECT_STREQ(infos[1].name, "mode");

    // The window asked for is the child's; only the hidden one drops out of it.
    ASSERT_EQ(proxy.VESKGetParameters(1, 1, &actual, infos.data()), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(actual, 0u);

    // A failing child is passed on untouched.
    child.status = vadedi::VESK_STATUS_TargetBusy;
    actual = 99;
    EXPECT_EQ(proxy.VESKGetParameters(0, 8, &actual, infos.data()), vadedi::VESK_STATUS_TargetBusy);
    EXPECT_EQ(actual, 99u);
}

TEST(ParameterProxy, WithoutFilterOrWithAnEmptyOneTheListIsTheChilds)
{
    ParameterTableTarget child({info(1, "size", INT, 0, 100), info(2, "hidden", INT)});
    const TestFilter empty({});
    for (const ParameterFilter* filter : {static_cast<const ParameterFilter*>(nullptr),
                                          static_cast<const ParameterFilter*>(&empty)}) {
        VESKParameterProxy proxy(&child, filter);
        std::vector<VESKParameterInfo_t> infos(4);
        uint32_t actual = 0;
        ASSERT_EQ(proxy.VESKGetParameters(0, 4, &actual, infos.data()), vadedi::VESK_STATUS_OK);
        EXPECT_EQ(actual, 2u);
        EXPECT_EQ(infos[0].maxValue, 100);
    }
}

}  // namespace
