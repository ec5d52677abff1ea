// The value type's conversions and the records read and written by their member lists.

#include <gtest/gtest.h>

#include <string>

#include "QuentaTestWords.h"
#include "Quenta/Core/QuentaJsonParser.h"
#include "Quenta/Core/QuentaRecords.h"
#include "Quenta/Instance/QuentaEventSourceInfo.h"

namespace {

using namespace quenta::r0main;
using namespace quenta_test;

TEST(QuentaValue, StrictGettersRefuseWithFixedTexts)
{
    const struct
    {
        QuentaValue value;
        std::function<void(const QuentaValue&)> get;
        const char* text;
    } cases[] = {
        {QuentaValue(uint64_t(2)), [](const QuentaValue& v) { v.getBool(); },
         "Not implicitly converting non-0/1 integer to bool."},
        {QuentaValue("x"), [](const QuentaValue& v) { v.getBool(); }, "Not implicitly converting String to bool."},
        {QuentaValue(1.5), [](const QuentaValue& v) { v.getU64(); },
         "Not implicitly converting NumberDouble to NumberU64."},
        {QuentaValue(), [](const QuentaValue& v) { v.getU64(); }, "Not implicitly converting Null to NumberU64."},
        {QuentaValue(int64_t(-1)), [](const QuentaValue& v) { v.getU64(); },
         "Not implicitly converting negative integer to NumberU64."},
        {QuentaValue(uint64_t(1) << 63), [](const QuentaValue& v) { v.getS64(); },
         "Not implicitly converting high positive integer to NumberS64."},
        {QuentaValue("x"), [](const QuentaValue& v) { v.getDouble(); },
         "Not implicitly converting String to NumberDouble."},
        {QuentaValue(uint64_t(1)), [](const QuentaValue& v) { v.getString(); },
         "Not implicitly converting NumberU64 to String."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf([&] { c.get(c.value); }), std::string("QuentaErrorTypeMismatch: ") + c.text) << c.text;
    EXPECT_TRUE(QuentaValue(int64_t(1)).getBool());
    EXPECT_EQ(QuentaValue(true).getS64(), 1);
    EXPECT_EQ(QuentaValue(uint64_t(INT64_MAX)).getS64(), INT64_MAX);
    QuentaValue twelve;
    QuentaU64JsonWriter::writePackedU8ArrayToQuentaValue(std::vector<uint8_t>(12).data(), 12, twelve);
    EXPECT_EQ(failureOf([&] { twelve.getVectorU64(); }),
              "QuentaErrorTypeMismatch: Not implicitly converting ByteArray which is not a multiple of 8 to U64Array.");
    QuentaValue word;
    QuentaU64JsonWriter::writeU64ArrayToQuentaValue({0x0807060504030201}, word);
    EXPECT_EQ(word.getVectorU8(4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(QuentaValue, LenientNumbersAndTexts)
{
    const struct
    {
        const char* text;
        uint64_t value;
    } texts[] = {{" 42", 42}, {"42 ", 42}, {"42x", 0}, {"0x10", 16}, {"1e3", 1000}, {"2.5", 3}, {"-0.4", 0}, {"", 0}};
    for (const auto& t : texts)
        EXPECT_EQ(QuentaValue(t.text).getAsU64(0), t.value) << t.text;
    EXPECT_EQ(QuentaValue(-0.6).getAsU64(0), 0u);
    EXPECT_EQ(QuentaValue(1e30).getAsU64(7), 7u);
    QuentaValue bytes;
    QuentaU64JsonWriter::writePackedU8ArrayToQuentaValue(std::vector<uint8_t>{1, 2}.data(), 2, bytes);
    EXPECT_EQ(bytes.getAsU64(0), 0x0201u);
    EXPECT_EQ(QuentaValue(int64_t(-16)).getAsString(), "-0x10");
    EXPECT_EQ(QuentaValue(uint64_t(255)).getAsString(), "0xff");
    QuentaU64JsonWriter::writePackedU8ArrayToQuentaValue(std::vector<uint8_t>{0x0A, 0xFF}.data(), 2, bytes);
    EXPECT_EQ(bytes.getAsString(), "0A FF");
    EXPECT_EQ(jsonToQuentaValue("{a:[1,2]}").getAsString(), "{a:[0x1, 0x2]}");
    QuentaValue response;
    const Words words = {0xE220000000000005, 0, 0, 0, u64json::c_null};
    response.setU64JsonDataForObjectOrArray(words.data(), words.size());
    EXPECT_EQ(response.getType(), QuentaValue::Type::Message);
}

TEST(QuentaValue, ReadsEveryEncodingAndWritesItBack)
{
    const Words null1 = {0xCD00000000000001};
    QuentaU64JsonReader reader(null1.data(), null1.data() + 1);
    EXPECT_EQ(failureOf([&] { QuentaValue value(reader); }),
              "QuentaErrorTypeMismatch: Got non-Null value when expecting Null.");
    const Words bytes = encoded(std::vector<uint8_t>{1, 2, 3});
    QuentaU64JsonReader bytesReader(bytes.data(), bytes.data() + bytes.size());
    const QuentaValue fromObject(bytesReader);
    EXPECT_EQ(fromObject.getType(), QuentaValue::Type::ByteArray);
    for (const char* text : {"[1,[2]]", "{a:{b:null}}", "-7", "1.25", "'s'", "[1,2]"}) {
        const QuentaValue value = jsonToQuentaValue(text);
        QuentaU64JsonWriter writer;
        writer.persist(value);
        QuentaValue back;
        writer.copyToQuentaValue(back);
        EXPECT_EQ(back, value) << text;
    }
}

template <typename Record>
Record readRecord(const std::string& json)
{
    QuentaU64JsonWriter writer;
    convertJsonToU64Json(json, writer);
    QuentaU64JsonReader reader(writer.getStart(), writer.getEnd());
    Record record;
    PersistPSH<QuentaU64JsonReader, Record>::persist(reader, record);
    EXPECT_EQ(reader.getPosition(), writer.getEnd()) << json;
    return record;
}

template <typename Record>
std::string failureReading(const std::string& json)
{
    try {
        readRecord<Record>(json);
    } catch (const QuentaErrorException& error) {
        return error.getMessage() + " " + error.getData();
    }
    return "no exception";
}

template <typename Record>
std::string written(const Record& record)
{
    QuentaU64JsonWriter writer;
    PersistPSH<QuentaU64JsonWriter, Record>::persist(writer, record);
    return messageToString(writer.getStart(), IncorrectSingleLineFormat);
}

TEST(QuentaRecords, ReadByKeyWithDefaults)
{
    const InstanceInfo info = readRecord<InstanceInfo>("{properties:{a:1,a:2}, instName:'x.y', extra:5, instId:3}");
    EXPECT_EQ(info.instId, 3u);
    EXPECT_EQ(info.instName, "x.y");
    EXPECT_EQ(info.properties.at("a"), QuentaValue(uint64_t(2)));

    const ResourceInfo minimal = readRecord<ResourceInfo>("{name:'R0', cname:'R0', bitWidth:32}");
    EXPECT_EQ(minimal.rscId, QUENTA_UINT64_MAX);
    EXPECT_EQ(minimal.subRscId, QUENTA_UINT64_MAX);
    EXPECT_EQ(minimal.parentRscId, QUENTA_UINT64_MAX);
    EXPECT_FALSE(minimal.isParameter || minimal.isRegister);
    EXPECT_EQ(minimal.registerInfo.breakpointSupport, "?");
    EXPECT_EQ(minimal.registerInfo.lsbOffset, QUENTA_UINT64_MAX);

    const ResourceInfo reg = readRecord<ResourceInfo>("{name:'R', cname:'R', bitWidth:8, registerInfo:{}}");
    EXPECT_TRUE(reg.isRegister);
    EXPECT_FALSE(reg.registerInfo.hasCanonicalRn);
    const ResourceInfo enums =
        readRecord<ResourceInfo>("{name:'R', cname:'R', bitWidth:8, enums:[{value:1}, {value:2, symbol:'TWO'}]}");
    ASSERT_EQ(enums.enums.size(), 2u);
    EXPECT_EQ(enums.enums[1].symbol, "TWO");
    EXPECT_EQ(enums.enums[0].description, "");

    const ResourceReadResult read = readRecord<ResourceReadResult>("{data:[5], strings:['a','b']}");
    EXPECT_EQ(read.data, (std::vector<uint64_t>{5}));
    EXPECT_EQ(read.strings, (std::vector<std::string>{"a", "b"}));
}

TEST(QuentaRecords, FailuresNameTheOutermostMember)
{
    EXPECT_EQ(failureReading<InstanceInfo>("{instId:1}"), "Unknown object member. {name:\"instName\"}");
    EXPECT_EQ(failureReading<ResourceInfo>("{name:'R', cname:'R', bitWidth:'32'}"),
              "Cannot convert non-numeric type to Number. {name:\"bitWidth\"}");
    EXPECT_EQ(failureReading<ResourceInfo>("{name:'R', cname:'R', bitWidth:8, parameterInfo:{min:'low'}}"),
              "Expected an array of uint64_t but got String. {name:\"parameterInfo\"}");
    EXPECT_EQ(failureReading<ResourceInfo>("{name:'R', cname:'R', bitWidth:8, enums:[{symbol:'A'}]}"),
              "Unknown object member. {name:\"value\"}");
    EXPECT_EQ(failureReading<ResourceReadResult>("{}"), "Unknown object member. {name:\"data\"}");
    EXPECT_EQ(failureReading<CppInterfacePointer>("{pointer:1, typeidName:'T', typeidHashCode:2, pid:4}"),
              "Unknown object member. {name:\"sizeof\"}");
}

TEST(QuentaRecords, WrittenByTheSameMemberLists)
{
    InstanceInfo info;
    info.instId = 3;
    info.instName = "x";
    EXPECT_EQ(written(info), "{instId:3, instName:\"x\"}");
    info.properties["b"] = QuentaValue(true);
    info.properties["a"] = QuentaValue("t");
    EXPECT_EQ(written(info), "{instId:3, instName:\"x\", properties:{a:\"t\", b:true}}");

    ResourceInfo parameter;
    parameter.name = parameter.cname = "P";
    parameter.bitWidth = 1;
    parameter.isParameter = true;
    parameter.parameterInfo.initOnly = true;
    EXPECT_EQ(written(parameter), "{name:\"P\", cname:\"P\", bitWidth:1, parameterInfo:{initOnly:true}}");
    parameter.isParameter = false;
    parameter.isRegister = true;
    EXPECT_EQ(written(parameter), "{rscId:18446744073709551615 /*0xffffffffffffffffu*/, name:\"P\", cname:\"P\", "
                                  "bitWidth:1, registerInfo:{breakpointSupport:\"?\"}}");
    // What the writer writes, the reader reads back.
    QuentaU64JsonWriter writer;
    PersistPSH<QuentaU64JsonWriter, ResourceInfo>::persist(writer, parameter);
    QuentaU64JsonReader reader(writer.getStart(), writer.getEnd());
    ResourceInfo back;
    PersistPSH<QuentaU64JsonReader, ResourceInfo>::persist(reader, back);
    EXPECT_EQ(written(back), written(parameter));
}

TEST(QuentaEventRecords, SourcesWriteOnlyWhatDiffersFromTheDefaults)
{
    EventSourceInfo source;
    source.name = "INST";
    source.evSrcId = 2;
    EXPECT_EQ(written(source), "{name:\"INST\", fields:[], evSrcId:2}");
    source.isHidden = true;
    EXPECT_EQ(written(source), "{name:\"INST\", fields:[], evSrcId:2}");

    source.description = "d";
    source.counter = true;
    source.options["mode"].type = "string";
    source.addField("PC", "uint", 8, "").addEnumElement(4, "", "");
    source.fields.back().addEnumElement(5, "FIVE", "five");
    EXPECT_EQ(written(source), "{name:\"INST\", fields:[{name:\"PC\", type:\"uint\", size:8, enums:[{value:4}, "
                               "{value:5, symbol:\"FIVE\", description:\"five\"}]}], evSrcId:2, description:\"d\", "
                               "counter:true, options:{mode:{type:\"string\"}}}");
    // What the writer writes, the reader reads back.
    QuentaU64JsonWriter writer;
    PersistPSH<QuentaU64JsonWriter, EventSourceInfo>::persist(writer, source);
    QuentaU64JsonReader reader(writer.getStart(), writer.getEnd());
    EventSourceInfo back;
    PersistPSH<QuentaU64JsonReader, EventSourceInfo>::persist(reader, back);
    EXPECT_EQ(written(back), written(source));
    EXPECT_FALSE(back.isHidden);

    EventCounterMode mode;
    mode.overflowTrace = true;
    EXPECT_EQ(written(mode), "{overflowTrace:true}");
}

TEST(QuentaEventRecords, StreamDefaultsDifferBetweenMemoryAndWire)
{
    EXPECT_EQ(written(EventStreamInfo()), "{sInstId:18446744073709551615 /*0xffffffffffffffffu*/, startVal:0}");

    const EventStreamInfo read = readRecord<EventStreamInfo>("{sInstId:3}");
    EXPECT_EQ(read.esId, 0u);
    EXPECT_EQ(read.ecInstId, 0u);
    EXPECT_EQ(read.evSrcId, QUENTA_UINT64_MAX);
    EXPECT_FALSE(read.hasFields || read.hasCounterMode);
    EXPECT_EQ(written(read), "{sInstId:3, ecInstId:0, startVal:0, esId:0}");

    const EventStreamInfo present = readRecord<EventStreamInfo>(
        "{esId:4, syncEc:true, counterMode:{}, fields:[], evSrcName:'E', sInstId:3, startVal:18446744073709551615}");
    EXPECT_TRUE(present.hasFields);
    EXPECT_TRUE(present.fields.empty());
    EXPECT_TRUE(present.hasCounterMode);
    EXPECT_EQ(written(present), "{sInstId:3, evSrcName:\"E\", fields:[], counterMode:{}, ecInstId:0, syncEc:true, esId:4}");

    const EventStreamInfo full = readRecord<EventStreamInfo>(
        "{sInstId:1, evSrcId:2, fields:['A','B'], options:{o:1}, disable:true, counter:true, "
        "counterMode:{overflowReload:true, nonOverflowTrace:true}, ecFunc:'ec_f', ecInstId:5, startVal:7, stop:true}");
    EXPECT_EQ(full.fields, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(full.counterMode.overflowReload && full.counterMode.nonOverflowTrace);
    EXPECT_FALSE(full.counterMode.overflowTrace);
    EXPECT_EQ(written(full), "{sInstId:1, evSrcId:2, fields:[\"A\", \"B\"], options:{o:1}, disable:true, counter:true, "
                             "counterMode:{overflowReload:true, nonOverflowTrace:true}, ecFunc:\"ec_f\", ecInstId:5, "
                             "startVal:7, stop:true, esId:0}");
}

TEST(QuentaEventRecords, FailuresNameTheMember)
{
    const struct
    {
        std::string json;
        std::string failure;
    } sources[] = {
        {"{fields:[], evSrcId:1}", "Unknown object member. {name:\"name\"}"},
        {"{name:'E', evSrcId:1}", "Unknown object member. {name:\"fields\"}"},
        {"{name:'E', fields:[]}", "Unknown object member. {name:\"evSrcId\"}"},
        {"{name:'E', fields:[{name:'F', type:'uint'}], evSrcId:1}", "Unknown object member. {name:\"size\"}"},
        {"{name:'E', fields:[], evSrcId:1, counter:3}", "Cannot convert value to bool. {name:\"counter\"}"},
        {"{name:'E', fields:[], evSrcId:'1'}", "Cannot convert non-numeric type to Number. {name:\"evSrcId\"}"},
    };
    for (const auto& c : sources)
        EXPECT_EQ(failureReading<EventSourceInfo>(c.json), c.failure) << c.json;
    EXPECT_EQ(failureReading<EventStreamInfo>("{esId:1}"), "Unknown object member. {name:\"sInstId\"}");
    EXPECT_EQ(failureReading<EventStreamInfo>("{sInstId:1, fields:'A'}"), "Expected array. {name:\"fields\"}");
}

}  // namespace
