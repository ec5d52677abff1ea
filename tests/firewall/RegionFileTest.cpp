// The region file: its reader on real files (which entries apply, what is kept when the
// file goes wrong, what is reported), and where the firewall looks for it and what it
// tells the user about it.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "Components/firewall/FirewallDefault.h"
#include "Components/firewall/RegionParser.h"
#include "Framework/Base/Host/DynLib.h"
#include "firewall/FirewallTestSupport.h"

namespace RegionParser_ns {

// Sits in the namespace of region_t because std::vector's comparison finds it only by
// argument-dependent lookup; in the anonymous namespace EXPECT_EQ on region lists would not
// compile.
bool operator==(const region_t& a, const region_t& b)
{
    return a.base_address == b.base_address && a.size == b.size && a.MULnPO2 == b.MULnPO2;
}

// GoogleTest finds this by the same lookup and uses it when a comparison fails. The size is cast
// to int so that a byte-sized value prints as a number and not a character, and std::dec undoes
// std::hex so that 12 does not show as c.
void PrintTo(const region_t& region, std::ostream* out)
{
    *out << "{0x" << std::hex << region.base_address << std::dec << ", " << int(region.size) << ", "
         << region.MULnPO2 << "}";
}

}  // namespace RegionParser_ns

namespace {

using RegionParser_ns::RegionParserBase;
using RegionParser_ns::region_t;

// A directory of its own for each test, removed with what it holds.
class RegionFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/firewall_regions_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        // The callback captures the fixture, so copies of the parser's callback also append to
        // this reports list, in the order the reports are made.
        parser.error_callback = [this](const std::string& report) { reports.push_back(report); };
    }
    void TearDown() override
    {
        // rmdir removes only an empty directory, so the files go first. A path listed twice is
        // harmless, as the result of the second remove is ignored.
        for (const std::string& file : files)
            std::remove(file.c_str());
        rmdir(directory.c_str());
    }

    std::string write(const std::string& name, const std::string& content)
    {
        const std::string path = directory + "/" + name;
        // The temporary stream closes at the end of the statement, so the content is on file
        // before the path is returned. An existing file of that name is replaced.
        std::ofstream(path) << content;
        files.push_back(path);
        return path;
    }

    std::vector<std::string> reportsOf(const std::string& path, std::initializer_list<const char*> texts)
    {
        std::vector<std::string> expected;
        for (const char* text : texts)
            expected.push_back(path + ": " + text + "\n");
        return expected;
    }

    std::string directory;
    std::vector<std::string> files;
    RegionParserBase parser;
    std::vector<std::string> reports;
};

// One component entry holding the given region objects.
std::string entry(const std::string& id, const std::vector<std::string>& regions)
{
    // The id goes in as raw text, so a caller can pass a wrong type, such as a quoted "two".
    std::string text = "{\"ComponentID\": " + id + ", \"Regions\": [";
    for (std::size_t n = 0; n < regions.size(); ++n)
        text += (n ? ", " : "") + regions[n];
    return text + "]}";
}

// Base and size are inserted as raw text, which lets tests use hexadecimal, negative, fractional
// or non-numeric values that a typed parameter would rule out.
std::string region(const std::string& base, const std::string& size, bool mulnpo2 = false)
{
    return "{\"base_address\": " + base + ", \"size\": " + size + ", \"MULnPO2\": " + (mulnpo2 ? "true" : "false") +
           "}";
}

std::string document(const std::vector<std::string>& entries)
{
    std::string text = "{\"Comment\": \"starting regions\", \"FirewallComponents\": [\n";
    for (std::size_t n = 0; n < entries.size(); ++n)
        text += (n ? ",\n" : "") + entries[n];
    return text + "\n]}\n";
}

TEST_F(RegionFiles, ReadsTheRegionsOfTheMatchingEntry)
{
    const std::string path = write("regions.json",
                                   document({entry("0", {region("0x1000", "12")}),
                                             entry("1", {region("0x30000000", "268", true), region("4096", "0x0C")})}));
    // The last argument is the region count minus one: 1 asks for entries with two regions. The
    // reader takes hexadecimal and decimal numbers alike, and keeps the size in eight bits, so 268
    // becomes 268 - 256 = 12.
    const std::vector<region_t> regions = parser.parseRegionData(path, 1, 1);
    EXPECT_EQ(regions, (std::vector<region_t>{{805306368, 12, true}, {4096, 12, false}}));
    EXPECT_TRUE(reports.empty());
}

TEST_F(RegionFiles, TakesEveryApplicableEntryInFileOrderAndSkipsOthersSilently)
{
    // Component 2 with two regions is wanted. The entry with one region and the one with three are
    // both passed over, as the count has to match exactly, and the entry for 33 because its id
    // differs.
    const std::string path =
        write("regions.json", document({entry("2", {region("0x100", "8"), region("0x200", "8")}),
                                        entry("2", {region("0x300", "8")}),  // one too few
                                        entry("33", {region("0x400", "8"), region("0x500", "8")}),
                                        entry("2", {region("0x600", "9"), region("0x700", "9")}),
                                        entry("2", {region("1", "1"), region("2", "2"), region("3", "3")})}));
    const std::vector<region_t> regions = parser.parseRegionData(path, 2, 1);
    EXPECT_EQ(regions, (std::vector<region_t>{{0x100, 8, false}, {0x200, 8, false}, {0x600, 9, false},
                                              {0x700, 9, false}}));
    EXPECT_TRUE(reports.empty());
}

TEST_F(RegionFiles, ABaseBeyondThirtyTwoBitsEndsTheReadingAndKeepsWhatCameBefore)
{
    // 0x100000000 is 2^32, one more than the largest 32-bit base. Its entry has already given
    // 0x1000, which stays; the second entry is valid but is not reached.
    const std::string path =
        write("regions.json", document({entry("1", {region("0x1000", "12"), region("0x100000000", "12")}),
                                        entry("1", {region("0x3000", "12"), region("0x4000", "12")})}));
    EXPECT_EQ(parser.parseRegionData(path, 1, 1), (std::vector<region_t>{{0x1000, 12, false}}));
    EXPECT_EQ(reports, reportsOf(path, {"Ill-formatted input file"}));
}

TEST_F(RegionFiles, ReportsEachFaultOfTheFile)
{
    const struct
    {
        const char* what;
        std::string content;
        std::vector<const char*> texts;
        // Number of regions kept, which is not zero where a good entry comes before the fault or
        // the fault lies where the reader does not look.
        std::size_t regions;
    } cases[] = {
        {"not JSON", "FirewallComponents = []", {"unable to read file", "Ill-formatted input file"}, 0},
        {"no component list", "{\"Components\": []}", {"Ill-formatted input file"}, 0},
        {"component list not an array", "{\"FirewallComponents\": 3}", {"Ill-formatted input file"}, 0},
        {"negative size", document({entry("1", {region("0", "-1")})}), {"Ill-formatted input file"}, 0},
        {"fractional base", document({entry("1", {region("1.5", "8")})}), {"Ill-formatted input file"}, 0},
        {"flag as a number", document({entry("1", {"{\"base_address\": 0, \"size\": 8, \"MULnPO2\": 1}"})}),
         {"Ill-formatted input file"}, 0},
        {"missing size", document({entry("1", {"{\"base_address\": 0, \"MULnPO2\": false}"})}),
         {"Ill-formatted input file"}, 0},
        {"bad id of another entry after a good one",
         document({entry("1", {region("0x100", "8")}), entry("\"two\"", {region("0", "8")}),
                   entry("1", {region("0x200", "8")})}),
         {"Ill-formatted input file"}, 1},
        {"bad region of another component", document({entry("2", {"{}"}), entry("1", {region("0x100", "8")})}), {}, 1},
        {"text after the value", document({entry("1", {region("0x100", "8")})}) + "trailing words", {}, 1},
    };
    for (const auto& c : cases) {
        // The fixture's parser would carry regions over from one case to the next, so each case
        // gets its own.
        RegionParserBase fresh;
        std::vector<std::string> seen;
        fresh.error_callback = [&seen](const std::string& report) { seen.push_back(report); };
        const std::string path = write("case.json", c.content);
        EXPECT_EQ(fresh.parseRegionData(path, 1, 0).size(), c.regions) << c.what;
        std::vector<std::string> expected;
        for (const char* text : c.texts)
            expected.push_back(path + ": " + text + "\n");
        EXPECT_EQ(seen, expected) << c.what;
    }
}

TEST_F(RegionFiles, AFileThatCannotBeOpenedGivesNoRegionsAndThreeReports)
{
    // The path is never created. Unlike text that opens but is not JSON, which gives two reports,
    // this one has the read failure reported twice.
    const std::string path = directory + "/absent.json";
    EXPECT_TRUE(parser.parseRegionData(path, 1, 0).empty());
    EXPECT_EQ(reports, reportsOf(path, {"unable to read file", "unable to read file", "Ill-formatted input file"}));
}

TEST_F(RegionFiles, TheParserKeepsEveryRegionItHasRead)
{
    const std::string first = write("first.json", document({entry("1", {region("0x100", "8")})}));
    const std::string second = write("second.json", document({entry("1", {region("0x200", "9")})}));
    parser.parseRegionData(first, 1, 0);
    // Copied between the two reads: the copy keeps one region while the original grows to two.
    const RegionParserBase copy = parser;
    EXPECT_EQ(parser.parseRegionData(second, 1, 0), (std::vector<region_t>{{0x100, 8, false}, {0x200, 9, false}}));
    EXPECT_EQ(copy.regions.size(), 1u);
    // The copied callback still points at this fixture, so the report arrives in reports. Only ":
    // " is added between the arguments; the newline is the caller's.
    copy.report_init_values_error("copy", "keeps the callback\n");
    EXPECT_EQ(reports.back(), "copy: keeps the callback\n");
}

TEST_F(RegionFiles, ReportsGoNowhereWithoutACallback)
{
    RegionParserBase silent;
    silent.report_init_values_error("path", "text");  // nothing to call, nothing fails
    EXPECT_TRUE(silent.parseRegionData(directory + "/absent.json", 1, 0).empty());
}

// The firewall's side: where it looks for the file, and what it tells the user.
class FirewallRegionFile : public RegionFiles
{
protected:
    // Components 0 and 1 at protection level 1, component 2 at level 2, each with
    // `num_rgn` + 1 regions.
    Firewall_ns::FirewallDefault load(uint8_t fc_id, const std::string& file, const std::string& num_rgn = "1")
    {
        // One value for each of the three components; "1" stands for two regions, "0" for one.
        const std::string regions = num_rgn + "," + num_rgn + "," + num_rgn;
        return Firewall_ns::FirewallDefault(
            fc_id, firewall_test::firewallParams({{"PE_LVL", "1,1,2"}, {"NUM_RGN", regions}, {"CONFIG_FILE", file}}),
            &firewall);
    }

    fab::Component firewall{"firewall", nullptr};
    // Declared after firewall because it is constructed from it, and members are built in
    // declaration order.
    firewall_test::MessageLog log{firewall};
};

TEST_F(FirewallRegionFile, ProtectionLevelOneComponentsOtherThanZeroReadTheFile)
{
    // Each entry has two regions to match the default NUM_RGN of 1; the second, with base and size
    // 0, only fills up the count and is still returned.
    const std::string path = write("regions.json", document({entry("0", {region("0x1000", "12"), region("0", "0")}),
                                                             entry("1", {region("0x2000", "12"), region("0", "0")}),
                                                             entry("2", {region("0x3000", "12"), region("0", "0")})}));
    // Component 0 gets nothing although its entry matches in id and count, so the level alone does
    // not decide.
    EXPECT_TRUE(load(0, path).regions.empty());
    EXPECT_EQ(load(1, path).regions, (std::vector<region_t>{{0x2000, 12, false}, {0, 0, false}}));
    EXPECT_TRUE(load(2, path).regions.empty()) << "protection level 2 is programmed by software";
    EXPECT_TRUE(log.messages.empty());
}

TEST_F(FirewallRegionFile, ANameFoundOnlyBesideTheExecutableIsReadThere)
{
    std::string executableDirectory;
    ASSERT_EQ(fab::GetExecutableDir(executableDirectory), 0);
    // The process id keeps test processes running at the same time from sharing the name in the
    // executable's directory.
    const std::string name = "firewall_regions_" + std::to_string(getpid()) + ".json";
    const std::string besideExecutable = executableDirectory + "/" + name;
    std::ofstream(besideExecutable) << document({entry("1", {region("0x5000", "13")})});
    files.push_back(besideExecutable);

    // Looked up from a working directory that does not hold the name.
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(directory.c_str()), 0);
    // The file is looked up while the object is constructed, so this has to happen before the
    // working directory is put back.
    const std::vector<region_t> regions = load(1, name, "0").regions;
    EXPECT_EQ(chdir(previous), 0);
    free(previous);
    EXPECT_EQ(regions, (std::vector<region_t>{{0x5000, 13, false}}));
    EXPECT_TRUE(log.messages.empty());
}

TEST_F(FirewallRegionFile, AMissingFileLeavesTheComponentWithoutRegionsSilently)
{
    // Silence is checked on both ways out, standard output and the message log. The parser by
    // itself reports an absent file three times, none of which may get through here.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(load(1, directory + "/absent.json").regions.empty());
    EXPECT_TRUE(load(1, "firewall_regions_nowhere.json").regions.empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(log.messages.empty());
}

TEST_F(FirewallRegionFile, AFileThatIsThereButCannotBeParsedIsWarnedAbout)
{
    const std::string broken = write("broken.json", "{\"FirewallComponents\": [");
    EXPECT_TRUE(load(1, broken).regions.empty());
    // The warnings carry the parser's texts without the trailing newline that its callback
    // receives.
    EXPECT_EQ(log.messages, (firewall_test::Messages{{broken + ": unable to read file", 0},
                                                     {broken + ": Ill-formatted input file", 0}}));

    log.messages.clear();
    // The second size is true, not a number, so reading stops there; the component ends up with
    // one region of the two it is configured for, plus a warning.
    const std::string partial =
        write("partial.json", document({entry("1", {region("0x1000", "12"), region("0x1000", "true")})}));
    EXPECT_EQ(load(1, partial).regions, (std::vector<region_t>{{0x1000, 12, false}}));
    EXPECT_EQ(log.messages, (firewall_test::Messages{{partial + ": Ill-formatted input file", 0}}));

    log.messages.clear();
    EXPECT_TRUE(load(1, directory).regions.empty()) << "a directory is there but cannot be read";
    // Two messages, as for the broken file, where an absent path would give none.
    EXPECT_EQ(log.messages.size(), 2u);
}

}  // namespace
