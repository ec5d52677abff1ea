// Core performance profiles and the warehouse: the trees of classes and their lookup,
// the consistency checks, the diagnostic print, and profiles built from CPI files with
// their defaults, group records and instance mappings.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Plugins/CPIPerClass/CPIParser.h"
#include "Plugins/CPIPerClass/CorePerformanceProfile.h"
#include "Plugins/CPIPerClass/Warehouse.h"
#include "tests/Plugins/CpiTestSupport.h"

namespace cpiprofiletest {

using CPIPerClass::CorePerformanceProfile;
using CPIPerClass::Warehouse;
using cpitest::captured;
namespace Utils = CPIPerClass::Utils;

constexpr uint32_t A32 = Utils::ISET_A32;
constexpr uint32_t A64 = Utils::ISET_A64;
constexpr uint32_t Stubel = Utils::ISET_STUBEL;

CPIPerClass::Data parsed(const std::vector<std::string>& lines)
{
    CPIPerClass::Parser parser;
    EXPECT_EQ(parser.LoadCPIFromStringContents(lines, nullptr), 0) << lines.back();
    return parser.GetData();
}

// The standard error of a build that is expected to give `built`.
std::string build(Warehouse& warehouse, const std::vector<std::string>& lines, bool built = true)
{
    const CPIPerClass::Data data = parsed(lines);
    return captured([&] { EXPECT_EQ(warehouse.Build(data), built) << lines.back(); }).err;
}

TEST(CpiWarehouse, TheFormatsExampleGivesMyCoreItsFigures)
{
    Warehouse warehouse;
    EXPECT_EQ(build(warehouse, cpitest::exampleLines()), "");
    const CorePerformanceProfile& myCore = warehouse.GetCorePerformanceProfile("MyCore");
    EXPECT_EQ(myCore.CpuTypeName(), "MyCore");
    EXPECT_DOUBLE_EQ(myCore.QueryCPI(0x00800000, A32), 2.0);
    EXPECT_DOUBLE_EQ(myCore.QueryCPI(0xE0800000, A32), 1.5);
    EXPECT_DOUBLE_EQ(myCore.QueryCPI(0x12345678, A32), 1.2);
    EXPECT_DOUBLE_EQ(myCore.QueryCPI(0xB400, Stubel), 3.0);
    EXPECT_DOUBLE_EQ(myCore.QueryCPI(0x00800000, A64), 1.0);
    const CorePerformanceProfile& other = warehouse.GetCorePerformanceProfile("Someone");
    EXPECT_EQ(other.CpuTypeName(), Warehouse::BuiltInProfileName);
    EXPECT_DOUBLE_EQ(other.QueryCPI(0x00800000, A32), 1.5);
    EXPECT_DOUBLE_EQ(other.QueryCPI(0x12345678, A32), 1.0);

    std::string type;
    const auto streams = captured([&] { EXPECT_TRUE(warehouse.FindCoreInstanceMapping("cluster.cpu0", type)); });
    EXPECT_EQ(type, "MyCore");
    EXPECT_EQ(streams.out, "CPIPerClassPlugin:cluster.cpu0 matched cluster.cpu0 (mapped to MyCore)\n");
    EXPECT_FALSE(warehouse.FindCoreInstanceMapping("cluster.cpu1", type));
}

struct Pattern
{
    const char* pattern;
    const char* instance;
    bool matches;
};

TEST(CpiWarehouse, InstancePatternsMatchWithStars)
{
    const Pattern patterns[] = {{"cluster.cpu0", "cluster.cpu0", true}, {"cluster.cpu0", "cluster.cpu00", false},
                                {"cluster*", "cluster", true},          {"cluster*", "cluster.cpu3", true},
                                {"cluster*", "top.cluster", false},     {"*cpu0", "top.cpu0", true},
                                {"*cpu0", "cpu0.cpu0", false},          {"*", "", true},
                                {"*", "anything", true},                {"a*c*e", "abcde", true},
                                {"a*c*e", "abcdef", false},             {"a**e", "ae", true}};
    for (const Pattern& p : patterns)
        EXPECT_EQ(Warehouse::MatchesPattern(p.pattern, p.instance), p.matches) << p.pattern << " " << p.instance;

    Warehouse warehouse;
    build(warehouse, {"DefineCpuType T1 ISets=A32", "MapCpu core* ToCpuType=T1"});
    build(warehouse, {"DefineCpuType T2 ISets=A32", "MapCpu core0 ToCpuType=T2"});
    std::string type;
    captured([&] { EXPECT_TRUE(warehouse.FindCoreInstanceMapping("core0", type)); });
    EXPECT_EQ(type, "T1") << "the first file's rule wins";
}

TEST(CpiWarehouse, DefaultsMakeProfilesOfTheirTypesFromTheBuiltInOneAtThatMoment)
{
    Warehouse warehouse;
    build(warehouse, {"Defaults ISet=* Cpi=2.5"});
    EXPECT_EQ(&warehouse.GetCorePerformanceProfile("VANTOR_Pellix-A48"), &warehouse.GetCorePerformanceProfile(""));
    EXPECT_DOUBLE_EQ(warehouse.GetCorePerformanceProfile("VANTOR_Pellix-M6").QueryCPI(0, Stubel), 2.5);

    build(warehouse, {"Defaults ISet=A64 Cpi=4 CpuType=VANTOR_Pellix-M6", "DefineCpi Add ISet=A32 Cpi=9",
                      "DefineClass Add Mask=0xF Value=1 ISet=A32"});
    const CorePerformanceProfile& m6 = warehouse.GetCorePerformanceProfile("VANTOR_Pellix-M6");
    EXPECT_EQ(m6.CpuTypeName(), "VANTOR_Pellix-M6");
    EXPECT_DOUBLE_EQ(m6.QueryCPI(0, A64), 4.0);
    EXPECT_DOUBLE_EQ(m6.QueryCPI(0, A32), 2.5);
    EXPECT_DOUBLE_EQ(m6.QueryCPI(1, A32), 9.0);

    // A later "*" default reaches every profile there is; the profiles stay where they are.
    build(warehouse, {"Defaults ISet=A32 Cpi=7"});
    EXPECT_EQ(&warehouse.GetCorePerformanceProfile("VANTOR_Pellix-M6"), &m6);
    EXPECT_DOUBLE_EQ(m6.QueryCPI(0, A32), 7.0);
    EXPECT_DOUBLE_EQ(warehouse.GetCorePerformanceProfile("").QueryCPI(0, A32), 7.0);
}

TEST(CpiWarehouse, ClassRecordsWinOverGroupRecordsAndTheFirstGroupRecordWins)
{
    Warehouse warehouse;
    build(warehouse, {"DefineCpuType Y ISets=A32", "DefineClass Add Mask=0xF Value=1 ISet=A32",
                      "DefineClass Sub Mask=0xF Value=2 ISet=A32", "DefineGroup G ISet=A32 Classes=Add,Sub",
                      "DefineCpi G ISet=A32 Cpi=5 CpuType=Y", "DefineCpi G ISet=A32 Cpi=3",
                      "DefineCpi Add ISet=A32 Cpi=8 CpuType=Y"});
    const CorePerformanceProfile& y = warehouse.GetCorePerformanceProfile("Y");
    EXPECT_DOUBLE_EQ(y.QueryCPI(1, A32), 8.0);
    EXPECT_DOUBLE_EQ(y.QueryCPI(2, A32), 3.0) << "the every-CPU record came first";
    EXPECT_DOUBLE_EQ(warehouse.GetCorePerformanceProfile("").QueryCPI(1, A32), 3.0);
}

struct FailedBuild
{
    std::vector<std::string> lines;
    const char* report;
};

std::vector<std::string> nestedGroups(unsigned count)
{
    std::vector<std::string> lines{"DefineClass Leaf Mask=0xF Value=1 ISet=A32"};
    lines.push_back("DefineGroup G0 ISet=A32 Classes=Leaf");
    for (unsigned i = 1; i < count; ++i)
        lines.push_back("DefineGroup G" + std::to_string(i) + " ISet=A32 Classes=G" + std::to_string(i - 1));
    lines.push_back("DefineCpi G" + std::to_string(count - 1) + " ISet=A32 Cpi=2");
    return lines;
}

TEST(CpiWarehouse, RecordsThatCannotBeResolvedFailTheBuild)
{
    std::string endless = "ERROR: Aparently endless group indirection detected: G65";
    for (int i = 64; i >= 0; --i)
        endless += " contains G" + std::to_string(i);
    const FailedBuild failures[] = {
        {{"DefineCpi Nothing ISet=A32 Cpi=2"},
         "ERROR: Instruction Class or Group 'Nothing' has no definition, when Instruction Set is 'A32' and the CPU "
         "Type is 'Default VANTOR Core'.\n"},
        {{"DefineClass Add Mask=0xF Value=1 ISet=A32", "DefineCpi Add ISet=* Cpi=2"},
         "ERROR: Instruction Class or Group 'Add' has no definition, when Instruction Set is 'A64' and the CPU Type "
         "is 'Default VANTOR Core'.\n"},
        {{"DefineGroup A ISet=A32 Classes=B", "DefineGroup B ISet=A32 Classes=C", "DefineGroup C ISet=A32 Classes=A",
          "DefineCpi A ISet=A32 Cpi=2"},
         "ERROR: Circular dependency detected: A contains B contains C contains A\n"
         "ERROR: Instruction Group 'A' could not be expanded, Instruction Set is 'A32' and the CPU Type is 'Default "
         "VANTOR Core'.\n"},
        {{"DefineGroup G ISet=A32 Classes=Ghost", "DefineCpi G ISet=A32 Cpi=2"},
         "ERROR: Instruction Class 'Ghost' has no definition, when Instruction Set is 'A32' and the CPU Type is "
         "'Default VANTOR Core'.\n"},
        {nestedGroups(66), nullptr},
    };
    for (const FailedBuild& failure : failures) {
        Warehouse warehouse;
        const std::string report = build(warehouse, failure.lines, false);
        if (failure.report)
            EXPECT_EQ(report, failure.report);
        else
            EXPECT_EQ(report, endless + "\nERROR: Instruction Group 'G65' could not be expanded, Instruction Set is "
                                        "'A32' and the CPU Type is 'Default VANTOR Core'.\n");
    }
    Warehouse deep;
    EXPECT_EQ(build(deep, nestedGroups(65)), "");
    EXPECT_DOUBLE_EQ(deep.GetCorePerformanceProfile("").QueryCPI(1, A32), 2.0);
}

TEST(CpiWarehouse, OverlappingClassesWithoutAMostSpecificOneFailTheBuild)
{
    const std::vector<std::string> overlapping{"DefineClass Low Mask=0x0F Value=0x01 ISet=A32",
                                               "DefineClass High Mask=0xF0 Value=0x10 ISet=A32",
                                               "DefineCpi Low ISet=A32 Cpi=2", "DefineCpi High ISet=A32 Cpi=3"};
    Warehouse warehouse;
    EXPECT_EQ(build(warehouse, overlapping), "") << "each class's own opcode matches it alone";
    // Neither covers the other: after sorting, the smaller mask answers.
    EXPECT_DOUBLE_EQ(warehouse.GetCorePerformanceProfile("").QueryCPI(0x11, A32), 2.0);

    std::vector<std::string> withBoth = overlapping;
    withBoth.push_back("DefineClass Both Mask=0xFF Value=0x11 ISet=A32");
    Warehouse ambiguous;
    EXPECT_EQ(build(ambiguous, withBoth, false),
              "ERROR: Instruction with opcode:0x11 maps to multiple instruction classes in instruction set \"A32\" "
              "(\"Low\",\"High\")\n");

    CorePerformanceProfile profile("P");
    profile.SetCPIClass(A32, 0x0F, 0x01, {}, 2, "Low", 4);
    profile.SetCPIClass(A32, 0xF0, 0x10, {}, 3, "High", 4);
    profile.SetCPIClass(A64, 0x0F, 0x01, {}, 2, "Low", 4);
    profile.SetCPIClass(A64, 0xF0, 0x10, {}, 3, "High", 4);
    profile.Sort();
    const auto streams = captured([&] { EXPECT_FALSE(profile.HasSingleMapping(0x11, Utils::ISET_ANY)); });
    EXPECT_EQ(streams.err,
              "ERROR: Instruction with opcode:0x11 maps to multiple instruction classes in instruction set \"A32\" "
              "(\"Low\",\"High\")\n"
              "ERROR: Instruction with opcode:0x11 maps to multiple instruction classes in instruction set \"A64\" "
              "(\"Low\",\"High\")\n");
}

// The tree, printed.
std::string tree(const CorePerformanceProfile& profile, uint32_t iSet)
{
    std::ostringstream out;
    CPIPerClass::Node::PrintNodeVector(out, profile.Slot(iSet).setRoots, 0);
    return out.str();
}

TEST(CpiProfile, ClassesSortIntoTreesWhicheverOrderTheyCome)
{
    CorePerformanceProfile specificFirst("S"), generalFirst("G");
    specificFirst.SetCPIClass(A32, 0xFF, 0x12, {}, 3, "Specific", 4);
    specificFirst.SetCPIClass(A32, 0xF0, 0x10, {}, 2, "General", 4);
    generalFirst.SetCPIClass(A32, 0xF0, 0x10, {}, 2, "General", 4);
    generalFirst.SetCPIClass(A32, 0xFF, 0x12, {}, 3, "Specific", 4);
    EXPECT_EQ(tree(specificFirst, A32), tree(generalFirst, A32));
    EXPECT_EQ(tree(generalFirst, A32), "(0x000000f0|0x00000010) Cpi:2 Name:General\n"
                                       "    (0x000000ff|0x00000012) Cpi:3 Name:Specific\n");
    EXPECT_DOUBLE_EQ(generalFirst.QueryCPI(0x12, A32), 3.0);
    EXPECT_DOUBLE_EQ(generalFirst.QueryCPI(0x13, A32), 2.0);
    EXPECT_DOUBLE_EQ(generalFirst.QueryCPI(0x23, A32), 1.0);

    // The same class again only replaces the CPI: the name and the subtree stay.
    generalFirst.SetCPIClass(A32, 0xF0, 0x10, {}, 5, "Renamed", 4);
    EXPECT_EQ(tree(generalFirst, A32), "(0x000000f0|0x00000010) Cpi:5 Name:General\n"
                                       "    (0x000000ff|0x00000012) Cpi:3 Name:Specific\n");
}

TEST(CpiProfile, AStubelOpcodeOnlySelectsClassesOfItsOwnSize)
{
    CorePerformanceProfile profile("P");
    profile.SetCPIClass(Stubel, 0, 0, {}, 4, "Wide", 4);
    profile.SetCPIClass(Stubel, 0xFF00, 0xB400, {}, 3, "Narrow", 2);
    profile.SetDefault(1.5, Utils::ISET_STUBEL);
    profile.Sort();
    EXPECT_EQ(profile.Slot(Stubel).setRoots.size(), 2u) << "a class of another size stays beside";
    EXPECT_DOUBLE_EQ(profile.QueryCPI(0xB400, Stubel), 3.0);
    EXPECT_DOUBLE_EQ(profile.QueryCPI(0x1200, Stubel), 1.5);
    EXPECT_DOUBLE_EQ(profile.QueryCPI(0xF000B400, Stubel), 4.0);
    EXPECT_TRUE(profile.TestSameInstSizeAsRoot());
}

TEST(CpiProfile, ANodeOfAnotherSizeThanItsRootIsReportedOnce)
{
    // Insertion never puts a node below a root of another size: such a tree is made by hand.
    CPIPerClass::Node root(0xF0, 0x10, {}, 2, "Root", 2);
    CPIPerClass::Node child(0xFF, 0x11, {}, 2, "Child", 4);
    child.childNodes.emplace_back(0xFFF, 0x111, CPIPerClass::MaskValuePairs{}, 2, "Grandchild", 4);
    root.childNodes.push_back(child);
    root.childNodes.emplace_back(0xF3, 0x12, CPIPerClass::MaskValuePairs{}, 2, "Sibling", 2);
    const auto streams = captured([&] { EXPECT_FALSE(root.TestSameInstSize(2, "Root")); });
    EXPECT_EQ(streams.err, "ERROR: Inst \"Child\" has size 4 but its root is Inst \"Root\" of size 2.\n");
}

TEST(CpiProfile, ThePrintShowsEachFormOfProhibitedPairs)
{
    CorePerformanceProfile profile("Printed");
    profile.SetCPIClass(A64, 0xF0, 0x10, {}, 1.25, "None", 4);
    profile.SetCPIClass(A64, 0xF00, 0x100, {{0x1, 0x1}}, 2, "One", 4);
    profile.SetCPIClass(A64, 0xF000, 0x1000, {{0x1, 0}, {0x2, 0x2}, {0x4, 0}}, 3, "Three", 4);
    profile.Sort();
    std::ostringstream out;
    profile.Print(out);
    const std::string rule(80, '-');
    EXPECT_EQ(out.str(), rule + "\nCore Performance Profile: Printed\n" + rule +
                             "\nInstruction Set: A32 Default Cpi:1\n"
                             "Instruction Set: A64 Default Cpi:1\n"
                             "    (0x000000f0|0x00000010) Cpi:1.25 Name:None\n"
                             "    (0x00000f00|0x00000100) Prohibited(0x00000001|0x00000001) Cpi:2 Name:One\n"
                             "    (0x0000f000|0x00001000) Prohibited[(0x00000001|0x00000000) && "
                             "(0x00000002|0x00000002) && (0x00000004|0x00000000)] Cpi:3 Name:Three\n"
                             "Instruction Set: Stubel Default Cpi:1\n"
                             "Instruction Set: Q7XR Default Cpi:1\n");
}

}  // namespace cpiprofiletest
