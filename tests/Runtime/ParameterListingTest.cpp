// The parameter listing of --list-params and --dump-params, to the byte, from given
// descriptions and current values.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Framework/Runtime/zav_cmdline.h"

namespace {

using vadedi::VESKParameterInfo_t;

// Every row gets 0 as its lower bound, and a row that names no maximum gets 0 for that too. No
// range is expected for such rows, whereas cpu.rvbar with a maximum of -1 is expected as
// [0..18446744073709551615].
VESKParameterInfo_t parameter(const char* name, vadedi::VESKValueDataType_t type, const char* description,
                              bool runTime, int64_t defaultValue, const char* defaultString = "", int64_t maxValue = 0)
{
    return VESKParameterInfo_t(0, name, type, description, runTime ? 1 : 0, 0, maxValue, defaultValue, defaultString);
}

// The rows stand out of name order, so the sorted output cannot come from the order given here.
// Two defaults test a conversion: board.enable's 5 is expected as '1', and cpu.rvbar's -1 as
// sixteen f digits. The row with type 9 is expected to read (error) instead of being dropped.
const std::vector<VESKParameterInfo_t> Descriptions = {
    // A maximum below the minimum reads unsigned.
    parameter("cpu.rvbar", vadedi::VESK_PARAM_INT, "Reset address", false, -1, "", -1),
    parameter("TRANSLATOR.level", vadedi::VESK_PARAM_INT, "never listed", false, 0),
    parameter("board.enable", vadedi::VESK_PARAM_BOOL, "First line\nsecond line\nthird line", true, 5),
    parameter("board.name", vadedi::VESK_PARAM_STRING, "Board name", false, 0, "proto"),
    parameter("board.enable", vadedi::VESK_PARAM_STRING, "a second description of a name loses", false, 0),
    parameter("a.very.long.parameter.name.that.runs.past.the.first.column", static_cast<vadedi::VESKValueDataType_t>(9),
              "odd type", false, 0),
};

std::string listing(bool json, const std::map<std::string, std::string>& values,
                    const std::set<std::string>& secrets = {})
{
    std::ostringstream out;
    zav::write_parameter_listing(out, json, Descriptions, values, secrets);
    return out.str();
}

TEST(ParameterListing, TheTableIsAlignedAndSortedByName)
{
    const std::string rule = "#" + std::string(78, '-') + "\n";
    // Lines the columns up with the row above: 52 blanks and two more put the # at index 54, and
    // the 37 blanks put the colon at index 95, where the first line of a description has them.
    const std::string continuation = std::string(52, ' ') + "  #  " + std::string(37, ' ') + " : ";
    // Nothing is cut to fit a column: the long name pushes its # to the right, and the hexadecimal
    // default of cpu.rvbar pushes its colon.
    const std::string expected =
        "# Parameters:\n"
        "# instance.parameter=value       #(type, mode) default = 'def value' : description : [min..max]\n" +
        rule +
        "a.very.long.parameter.name.that.runs.past.the.first.column=  # ((error), init-time) default = ''       : "
        "odd type\n"
        "board.enable=1                                        # (bool  , run-time ) default = '1'      : First line\n" +
        continuation + "second line\n" + continuation + "third line\n" +
        "board.name=proto                                      # (string, init-time) default = 'proto'  : Board name\n"
        "cpu.rvbar=18446744073709551615                        # (int   , init-time) default = '0xffffffffffffffff' : "
        "Reset address : [0..18446744073709551615]\n" +
        rule;
    // The long name has no current value, so nothing follows its equals sign. TRANSLATOR.level has
    // one and still stays out of the table.
    EXPECT_EQ(listing(false, {{"board.enable", "1"}, {"board.name", "proto"}, {"cpu.rvbar", "18446744073709551615"},
                              {"TRANSLATOR.level", "3"}}),
              expected);
}

TEST(ParameterListing, JsonHoldsEveryMemberAndHexadecimalIntValues)
{
    // The text -1 becomes the 64-bit pattern 0xffffffffffffffff, the same digits as the default of
    // -1.
    const std::string minusOne = listing(true, {{"cpu.rvbar", "-1"}});
    EXPECT_NE(minusOne.find("\"value\" : \"0xffffffffffffffff\""), std::string::npos) << minusOne;
    EXPECT_NE(minusOne.find("\"default_value\" : \"0xffffffffffffffff\""), std::string::npos) << minusOne;
    EXPECT_NE(minusOne.find("\"mode\" : \"run-time \""), std::string::npos) << minusOne;
    EXPECT_NE(minusOne.find("\"description\" : \"First line\\nsecond line\\nthird line\""), std::string::npos)
        << minusOne;
    EXPECT_EQ(minusOne.find("TRANSLATOR"), std::string::npos);

    // The message goes out while the listing is written, so the capture has to start before the
    // call. A value that is no number is then listed as its own text.
    testing::internal::CaptureStderr();
    const std::string letters = listing(true, {{"cpu.rvbar", "abc"}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Value could not be converted to hex equivalent");
    EXPECT_NE(letters.find("\"value\" : \"abc\""), std::string::npos) << letters;
}

TEST(ParameterListing, SecretParametersShowNeitherTheirValueNorTheirDefault)
{
    const std::map<std::string, std::string> values = {{"board.name", "s3cr3t-key"}, {"cpu.rvbar", "4660"}};
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "table");
        const std::string text = listing(json, values, {"board.name", "cpu.rvbar"});
        // 4660 is 0x1234, so the value is looked for in both notations; proto and the sixteen f
        // digits are the defaults of the two secret parameters.
        for (const char* revealing : {"s3cr3t", "proto", "4660", "0x1234", "0xffffffffffffffff"})
            EXPECT_EQ(text.find(revealing), std::string::npos) << revealing << " in\n" << text;
        // Equal positions mean no second occurrence. They would be equal for an absent name as
        // well, so the checks after the loop look for the row itself.
        EXPECT_EQ(text.find("board.name"), text.rfind("board.name")) << "listed once";
    }
    EXPECT_NE(listing(false, values, {"board.name"}).find("board.name=[ hidden ]  "), std::string::npos);
    EXPECT_NE(listing(false, values, {"board.name"}).find("default = '[ hidden ]' : Board name"), std::string::npos);
    const std::string json = listing(true, values, {"board.name"});
    EXPECT_NE(json.find("\"value\" : \"[ hidden ]\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"default_value\" : \"[ hidden ]\""), std::string::npos) << json;
}

}  // namespace
