#include "Framework/Components/Trace/FABTraceSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using trace_source_details::description;
using ZIVO::v1::EventFieldType;
using Constants = std::vector<std::pair<uint32_t, std::string>>;

// One unsigned field DATA, described by the description it is given.
class OneField : public trace_source_t<void(unsigned)>
{
public:
    explicit OneField(description d) : description_(std::move(d)) {}
    void init() override
    {
        if (!*GetName())
            setName("Value");
        describe_fields("DATA", description_);
    }

private:
    description description_;
};

Constants constantsOf(const EventFieldType& field)
{
    Constants constants;
    for (uint32_t i = 0; i < field.GetNumOfEnumConstants(); ++i)
        constants.emplace_back(field.GetEnumConstant(i).first, field.GetEnumConstant(i).second);
    return constants;
}

struct DescriptionCase
{
    const char* title;
    description given;
    std::function<void(OneField&)> overrides;
    const char* fieldName;
    EventFieldType::Type type;
    Constants constants;
};

TEST(TraceSourceDescription, SymbolsAndOverridesShapeTheField)
{
    const auto none = [](OneField&) {};
    const DescriptionCase cases[] = {
        {"plain", description("value"), none, "DATA", EventFieldType::FT_UINT, {}},
        {"symbols make an enumeration", description("value")(0, "OFF")(1, "ON"), none, "DATA",
         EventFieldType::FT_ENUM, {{0, "OFF"}, {1, "ON"}}},
        {"first of a value wins", description("value")(2, "A")(2, "B"), none, "DATA", EventFieldType::FT_ENUM,
         {{2, "A"}}},
        {"appended symbols merge, later wins", description("value")(2, "A")(2, "B"),
         [](OneField& s) { s.append_field_description_symbols("DATA", {{2, "C"}, {3, "D"}}); }, "DATA",
         EventFieldType::FT_ENUM, {{2, "C"}, {3, "D"}}},
        {"replaced symbols", description("value")(2, "A"),
         [](OneField& s) { s.override_field_description_symbols("DATA", {{5, "X"}}); }, "DATA",
         EventFieldType::FT_ENUM, {{5, "X"}}},
        {"renamed field", description("value"), [](OneField& s) { s.override_field_name("DATA", "VALUE"); },
         "VALUE", EventFieldType::FT_UINT, {}},
        {"override of another name", description("value"),
         [](OneField& s) {
             s.override_field_name("OTHER", "X");
             s.override_field_description_symbols("OTHER", {{1, "Y"}});
         },
         "DATA", EventFieldType::FT_UINT, {}},
    };
    for (const DescriptionCase& c : cases) {
        SCOPED_TRACE(c.title);
        OneField source(c.given);
        c.overrides(source);
        source.init();
        ASSERT_EQ(source.GetNumFields(), 1u);
        const EventFieldType& field = *source.GetField(0);
        EXPECT_STREQ(field.GetName(), c.fieldName);
        EXPECT_EQ(field.GetType(), c.type);
        EXPECT_EQ(constantsOf(field), c.constants);
    }
}

TEST(TraceSourceDescription, DescriptionTextCanBeOverridden)
{
    OneField source(description("original"));
    source.setName("Kept");
    EXPECT_TRUE(source.override_field_description("DATA", "replaced"));
    source.init();
    EXPECT_STREQ(source.GetName(), "Kept");
    EXPECT_STREQ(source.GetField(0)->GetDescription(), "replaced");
}

TEST(TraceSourceDescription, DescriptionSymbolLookup)
{
    const description d = description("text")(4, std::string("FOUR"))(4, "AGAIN");
    EXPECT_STREQ(d.get_symbol_name_from_value(4), "FOUR");
    EXPECT_EQ(d.get_symbol_name_from_value(5), nullptr);
    EXPECT_EQ(d.get_symbol(1).first, 4u);
    EXPECT_STREQ(d.get_symbol(1).second, "AGAIN");
    EXPECT_THROW(d.get_symbol(2), std::out_of_range);
}

enum class Mode : uint32_t
{
    Off,
    On
};

}  // namespace

template <>
struct trace_source_details::enum_symbol_table<Mode>
{
    static std::vector<std::pair<unsigned, const char*>> get() { return {{0, "OFF"}, {1, "ON"}}; }
};

namespace {

class RegisterRead
    : public trace_source_t<void(bool, unsigned long, Mode, trace_fixed_length_string<8>, fab::size_and_pointer<16>)>
{
public:
    void init() override
    {
        setName("RegRead");
        setDescription("Register read.\nDISPLAY %{NSECURE:(S|NS)} register read returns %{DATA}");
        describe_fields("NSECURE", "non-secure", "DATA", "value", "MODE", description("mode")(1, "RUNNING"), "NAME",
                        "register", "BYTES", "raw");
    }
};

void capture(void* user, const ZIVO::v1::EventClass* eventClass, const ZIVO::v1::EventRecord* record)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    static_cast<std::vector<uint8_t>*>(user)->assign(bytes, bytes + eventClass->GetEventRecordSize());
}

TEST(TraceSourceDescription, SignatureGivesFieldTypesAndSizes)
{
    RegisterRead source;
    source.init();
    const struct
    {
        EventFieldType::Type type;
        uint16_t size;
        uint16_t maxSize;
    } expected[] = {
        {EventFieldType::FT_BOOL, 1, 1}, {EventFieldType::FT_UINT, 8, 8},   {EventFieldType::FT_ENUM, 4, 4},
        {EventFieldType::FT_STRING, 0, 8}, {EventFieldType::FT_UINT, 0, 16},
    };
    ASSERT_EQ(source.GetNumFields(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        const EventFieldType& field = *source.GetField(static_cast<int32_t>(i));
        EXPECT_EQ(field.GetType(), expected[i].type) << field.GetName();
        EXPECT_EQ(field.GetSize(), expected[i].size) << field.GetName();
        EXPECT_EQ(field.GetMaxSize(), expected[i].maxSize) << field.GetName();
    }
    // The description's own symbol for 1 comes first; the table adds the value it lacks.
    EXPECT_EQ(constantsOf(*source.GetField(2)), Constants({{0, "OFF"}, {1, "RUNNING"}}));

    std::vector<uint8_t> record;
    ZIVO::v1::EventClass* all = source.CreateEventClass(0x1F);
    all->RegisterCallback(&capture, &record);
    const uint8_t raw[] = {0xAA, 0xBB};
    source.fire(true, 0x55ul, Mode::On, "r0", fab::size_and_pointer<16>(2, raw));
    ASSERT_EQ(record.size(), all->GetEventRecordSize());
    EXPECT_EQ(record[2], 1u);
    uint32_t mode = 0;
    std::memcpy(&mode, &record[all->GetValueOffset(2)], 4);
    EXPECT_EQ(mode, 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&record[all->GetValueOffset(3)]), "r0");
    EXPECT_EQ(record[all->GetValueOffset(4)], 0xAA);
    source.EndTrace();
}

}  // namespace
