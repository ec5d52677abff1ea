// What a CPI file is read into: name and encoding clashes, the instruction sizes of
// classes, the ambiguity check of defaults and CPI values, and mix-in expansion.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Plugins/CPIPerClass/CPIData.h"
#include "Plugins/CPIPerClass/CPIParser.h"
#include "tests/Plugins/CpiTestSupport.h"

namespace cpidatatest {

using CPIPerClass::Data;
using CPIPerClass::MaskValuePairs;
using cpitest::captured;
namespace Utils = CPIPerClass::Utils;

// The arguments of one DefineInstructionClass call together with the text it must write to
// standard error.
struct ClassLine
{
    const char* name;
    uint32_t mask;
    uint32_t value;
    MaskValuePairs prohibited;
    const char* iSet;
    const char* cpuType;
    const char* report;  // empty: accepted
};

// Defines the classes one after the other in the same data, so each line is checked against those
// accepted before it and the order of the lines matters. An empty report stands for two
// expectations: the call returns true and nothing is printed. The instruction size is fixed at 4,
// as these cases do not depend on it.
void expectClasses(Data& data, const std::vector<ClassLine>& lines)
{
    for (const ClassLine& line : lines) {
        bool added = false;
        const auto streams = captured([&] {
            added = data.DefineInstructionClass(line.name, line.mask, line.value, line.prohibited, line.iSet,
                                                line.cpuType, 4);
        });
        EXPECT_EQ(added, *line.report == '\0') << line.name << " " << line.iSet << " " << line.cpuType;
        EXPECT_EQ(streams.err, line.report) << line.name << " " << line.iSet << " " << line.cpuType;
    }
}

const char* const SameAdd = "ERROR: The same name \"Add\" is used within the same instruction set and CPU type.\n";

// Names clash when both the instruction sets and the CPU types overlap, where "*" overlaps
// everything. The A32 and T32 definitions can stand side by side, the one for any set meets both,
// and the one for A32 on X meets the A32 definition for any CPU. Each line has its own value, so
// the report comes from the name check and not from the encoding check.
TEST(CpiData, NamesClashWithinCompatibleSetsAndCpuTypes)
{
    Data data;
    ASSERT_TRUE(data.DefineCpuType("X", {"A32"}));
    ASSERT_TRUE(data.DefineCpuType("Y", {"A32"}));
    expectClasses(data, {{"Add", 0xF0, 0x10, {}, "A32", "*", ""},
                         {"Add", 0xF0, 0x20, {}, "T32", "*", ""},
                         {"Add", 0xF0, 0x30, {}, "*", "*", SameAdd},
                         {"Add", 0xF0, 0x40, {}, "A32", "X", SameAdd}});
    // A second, empty data set, because the first already holds an Add for any CPU. With X and Y
    // as distinct CPU types, the same name and set may be used twice.
    Data typed;
    ASSERT_TRUE(typed.DefineCpuType("X", {"A32"}));
    ASSERT_TRUE(typed.DefineCpuType("Y", {"A32"}));
    expectClasses(typed, {{"Add", 0xF0, 0x10, {}, "A32", "X", ""}, {"Add", 0xF0, 0x20, {}, "A32", "Y", ""}});
    EXPECT_STREQ(Utils::ConvertEnumInstructSetToString(typed.classes[0].iSet), "A32");
}

TEST(CpiData, EncodingsAndTheirProhibitedPairsAreChecked)
{
    Data data;
    // The same two pairs in opposite order. They count as the same encoding, so the comparison
    // must not depend on the order in which a file lists them.
    const MaskValuePairs pairs{{0x100, 0x100}, {0x200, 0}};
    const MaskValuePairs reversed{{0x200, 0}, {0x100, 0x100}};
    // Other is refused although its set is "*", since that overlaps A32. Third has the mask and
    // value of Add but one prohibited pair fewer, which makes it a different encoding. Loose fails
    // because 0x1F has the bits 0x0F outside the mask 0xF0, Overlap because 0x10 lies in both
    // masks, and Unmasked because 0x300 has the bit 0x200 outside 0x100. Typed uses the unused
    // value 0x50, so its unknown CPU type is what stops it.
    expectClasses(
        data,
        {{"Any", 0, 0, {}, "A32", "*", ""},
         {"Add", 0xF0, 0x10, pairs, "A32", "*", ""},
         {"Other", 0xF0, 0x10, reversed, "*", "*",
          "Error: Instruction class \"Other\" has the same encoding as \"Add\" for the same instruction set and cpu "
          "type.\n"},
         {"Third", 0xF0, 0x10, {{0x100, 0x100}}, "A32", "*", ""},
         {"Loose", 0xF0, 0x1F, {}, "A32", "*", "ERROR: The Value isn't masked by the Mask\n"},
         {"Overlap", 0xF0, 0x10, {{0x10, 0x10}}, "A32", "*",
          "ERROR: The Value Mask and Prohibited Mask have bits in common.\n"},
         {"Unmasked", 0xF0, 0x10, {{0x100, 0x300}}, "A32", "*",
          "ERROR: The prohibited value isn't masked by the prohibited mask\n"},
         {"Typed", 0xF0, 0x50, {}, "A32", "Nobody",
          "Unknown Cpu Type: 'Nobody' (Any user defined CPU Types must be defined before use)\n"}});
}

// A mix-in carries no instruction set or CPU type, so its name must differ from those of all
// classes and groups. The check works both ways: a mix-in may not take the name of a class, and a
// group may not take that of a mix-in, here even though the group is for A64. The two directions
// have different messages.
TEST(CpiData, MixInNamesClashWithEveryClassAndGroup)
{
    Data data;
    ASSERT_TRUE(data.DefineInstructionClass("Add", 0xF, 1, {}, "Stubel", "*", 2));
    const auto clash = captured([&] { EXPECT_FALSE(data.DefineMixInType("Add", 0xF0, 0, "S")); });
    EXPECT_EQ(clash.err, "ERROR: The same name \"Add\" is used for a Mix-In as already exists.\n");
    ASSERT_TRUE(data.DefineMixInType("Cond", 0xF0, 0x10, "S"));
    const auto taken = captured([&] { EXPECT_FALSE(data.DefineInstructionGroup("Cond", {"Add"}, "A64", "*", {})); });
    EXPECT_EQ(taken.err, "ERROR: The same name \"Cond\" is used within the same instruction set and CPU type.\n");
}

// An encoding and the size in bytes expected for it. The flag misidentified means that a message
// on standard error must come with the size.
struct Size
{
    uint32_t mask;
    uint32_t value;
    MaskValuePairs prohibited;
    uint32_t size;
    bool misidentified;
};

// A Stubel instruction is four bytes long when its top five bits are 11101, 11110 or 11111. The
// size of a class follows from whether its mask, value and prohibited pairs leave one of these
// possible.
TEST(CpiData, StubelClassesAreWideOnlyWhenTheirEncodingAllowsAWidePrefix)
{
    // A mask within the low 16 bits gives 2 without complaint. A mask reaching higher should
    // describe a wide instruction: 0xF0000000 fixes 11110 and gives 4, while 0 fixes 00000 and
    // gives 2 with a message. Mask 0xE0000000 leaves two of the five bits open, so barring 01
    // there still allows 11110 and 11111. In the last row the value fixes 11101, and the
    // prohibited pair bars exactly that 01, so no wide prefix remains.
    const Size sizes[] = {{0xFFFF, 0x1234, {}, 2, false},
                          {0xF8000000, 0xF0000000, {}, 4, false},
                          {0xF8000000, 0, {}, 2, true},
                          {0xE0000000, 0xE0000000, {}, 4, false},
                          {0xE0000000, 0xE0000000, {{0x18000000, 0x08000000}}, 4, false},
                          {0xF8000000, 0xE8000000, {{0x18000000, 0x08000000}}, 2, true}};
    for (const Size& size : sizes) {
        uint32_t got = 0;
        const auto streams =
            captured([&] { got = Utils::GetInstructionSize(size.mask, size.value, size.prohibited, "Stubel"); });
        EXPECT_EQ(got, size.size) << std::hex << size.mask << " " << size.value;
        EXPECT_EQ(streams.err.empty(), !size.misidentified) << streams.err;
    }
    // The mask and value that were reported for Stubel above are fine for A32, where the size is 4
    // whatever the encoding.
    EXPECT_EQ(Utils::GetInstructionSize(0xF8000000, 0, {}, "A32"), 4u);
    EXPECT_EQ(Utils::GetInstructionSize(0xF0001234u, Utils::ISET_Q7XR), 4u);
    // This overload sizes a single instruction word by its top five bits: 0xE8001234 starts with
    // 11101 and is wide, 0xE0001234 starts with 11100 and is not.
    EXPECT_EQ(Utils::GetInstructionSize(0xE8001234u, Utils::ISET_STUBEL), 4u);
    EXPECT_EQ(Utils::GetInstructionSize(0xE0001234u, Utils::ISET_STUBEL), 2u);
    // A set number outside the enumeration is both reported and thrown, so a caller has to expect
    // the exception. The 9 is such a number.
    const auto broken = captured([] { EXPECT_THROW(Utils::GetInstructionSize(0u, 9u), std::runtime_error); });
    EXPECT_EQ(broken.err,
              "CPIPerClass::Utils::GetInstructionSize() called with unknown Instruction Set:Unknown Enum Instruction Set "
              "Value\n");
    // T32 and Stubel are two spellings of one set. Converting back yields Stubel, so a name read
    // as T32 appears as Stubel in messages.
    EXPECT_EQ(Utils::ConvertStringToEnumInstructSet("T32"), Utils::ISET_STUBEL);
    EXPECT_STREQ(Utils::ConvertEnumInstructSetToString(Utils::ISET_STUBEL), "Stubel");
}

// Two entries cross when one is narrower in the instruction set and the other in the CPU type. For
// A64 on C, both (A64, any CPU) and (any set, C) apply and neither is more specific. The CPI
// values of Add cross in the same way for A32 on C.
TEST(CpiData, DefaultsThatCrossWithoutOneForBothAreAmbiguous)
{
    Data data;
    ASSERT_TRUE(data.DefineCpuType("C", {"A32"}));
    ASSERT_TRUE(data.SetDefaults("A64", "*", 2));
    ASSERT_TRUE(data.SetDefaults("*", "C", 3));
    ASSERT_TRUE(data.SetCPI("Add", "*", "C", 4));
    ASSERT_TRUE(data.SetCPI("Add", "A32", "*", 5));
    // Copied before the check, which sorts the entries, so the resolved variant starts from the
    // same definitions in the order they were given.
    Data resolved = data;
    const auto streams = captured([&] { EXPECT_FALSE(data.SortAndReportAmbiguity()); });
    // All ambiguities are collected before the call fails: the defaults first, then the CPI
    // values, then one closing line that refers to the list.
    EXPECT_EQ(streams.err,
              "ERROR: Two defaults for CPI that could apply for CPU \"C\" with the instruction set as A64\n"
              "ERROR: Two CPI values for Class \"Add\" that could apply for CPU \"C\" with the instruction set as "
              "\"A32\"\n"
              "ERROR: Ambiguity found in the CPI Per Class file. Cases Listed above.\n");
    // An entry for exactly the crossing pair settles each conflict, since it is more specific than
    // both others. Its CPI need not match either of them.
    ASSERT_TRUE(resolved.SetDefaults("A64", "C", 6));
    ASSERT_TRUE(resolved.SetCPI("Add", "A32", "C", 7));
    EXPECT_TRUE(resolved.SortAndReportAmbiguity());
    // Least specific first: (any, any CPU), (any, C), (set, any CPU), (set, C).
    EXPECT_EQ(resolved.defaults[0].cpuType, "C");
    // The order of the entries is something other code can build on: going through them from front
    // to back, a later match is at least as specific as an earlier one. There is no entry for any
    // set on any CPU here, so the one for C comes first.
    EXPECT_EQ(resolved.defaults[1].iSet, Utils::ISET_A64);
    EXPECT_EQ(resolved.defaults[1].cpuType, "*");
    EXPECT_TRUE(Data().SortAndReportAmbiguity());
}

// Repeating the catch-all default with the same CPI is harmless; a second one with another CPI is
// an error. The message stands alone, without the closing line that follows listed ambiguities.
TEST(CpiData, TwoDifferentDefaultsForEverythingFailAtOnce)
{
    Data data;
    ASSERT_TRUE(data.SetDefaults("*", "*", 1));
    ASSERT_TRUE(data.SetDefaults("*", "*", 1));
    Data differing = data;
    EXPECT_TRUE(data.SortAndReportAmbiguity());
    ASSERT_TRUE(differing.SetDefaults("*", "*", 2));
    const auto streams = captured([&] { EXPECT_FALSE(differing.SortAndReportAmbiguity()); });
    EXPECT_EQ(streams.err, "Error: More than one default CPI matching any ISet with any CPU Typename.\n");
}

// The lines of a CPI file and what loading them must print.
struct Expansion
{
    std::vector<std::string> lines;
    const char* report;  // empty: loads
};

TEST(CpiMixIn, GroupsAreExpandedOrFailWithTheirReason)
{
    // The mix-in fixes the top four bits to 0001. The names it derives are the original name, an
    // underscore and the suffix, so Add becomes Add_NE.
    const std::string mix = "DefineMixIn Cond Mask=0xF0000000 Value=0x10000000 Suffix=NE";
    // In the second case class and mix-in share the mask bits 0x30000000, where the class wants 0
    // and the mix-in 0x10000000, so no instruction could match both. In the third, the derived
    // name Add_NE is already taken by a class with a different encoding. In the last, A contains B
    // and B contains A, which expansion must detect instead of recursing without end.
    const Expansion expansions[] = {
        // The mix-in may follow the group that names it; a member group gets its own derived group.
        {{"DefineClass Add Mask=0xFF Value=1 ISet=A32", "DefineGroup Inner ISet=A32 Classes=Add",
          "DefineGroup Outer ISet=A32 Classes=Inner Mix=Cond", mix},
         ""},
        {{mix, "DefineClass Add Mask=0x30000000 Value=0 ISet=A32", "DefineGroup G ISet=A32 Classes=Add Mix=Cond"},
         "Unable to Mix \"Cond\" with the Class \"Add\" as their Mask|Value conflicit.\n"},
        {{mix, "DefineClass Add Mask=0xFF Value=1 ISet=A32", "DefineClass Add_NE Mask=0xFF Value=2 ISet=A32",
          "DefineGroup G ISet=A32 Classes=Add Mix=Cond"},
         "There already exists an Instruction Class \"Add_NE\" which conflicts with the Mixed Class formed from "
         "Instruction Class \"Add\" and MixInType \"Cond\"\n"},
        {{"DefineClass Add Mask=0xFF Value=1 ISet=A32", "DefineGroup G ISet=A32 Classes=Add Mix=Missing"},
         "ERROR: Unable to find a definition for the Mix type:Missing\n"},
        {{mix, "DefineGroup G ISet=A32 Classes=Nothing Mix=Cond"}, "No definition for the group named:\"Nothing\"\n"},
        {{mix, "DefineGroup A ISet=A32 Classes=B Mix=Cond", "DefineGroup B ISet=A32 Classes=A"},
         "ERROR: Circular mix-in expansion of group \"A\"\n"},
    };
    for (const Expansion& expansion : expansions) {
        // A new parser for each case, as the cases define the same names.
        CPIPerClass::Parser parser;
        int result = 0;
        const auto streams = captured([&] { result = parser.LoadCPIFromStringContents(expansion.lines, nullptr); });
        // The expected result follows from the report: -1 when there is text, 0 when it is empty.
        EXPECT_EQ(result, *expansion.report ? -1 : 0) << expansion.lines.back();
        EXPECT_EQ(streams.err, expansion.report) << expansion.lines.back();
    }
}

// The mix-in is combined with the class by joining masks and values: 0xFF with 0xF0000000, and 1
// with 0x10000000. Its bits are then removed from the prohibited pair, as a class may not have
// mask bits in common with its prohibited mask. That turns 0x30000F00 and 0x10000100 into 0xF00
// and 0x100. The removed part, 0x10000000 under 0x30000000, is met by the mix-in's own value, so
// the rest alone decides what is excluded.
TEST(CpiMixIn, AMixedClassKeepsItsProhibitedPairsWithoutTheMixInsBits)
{
    CPIPerClass::Parser parser;
    ASSERT_EQ(parser.LoadCPIFromStringContents(
                  {"DefineMixIn Cond Mask=0xF0000000 Value=0x10000000 Suffix=NE",
                   "DefineClass Add Mask=0xFF Value=1 ISet=A32 ProhibitedMask=0x30000F00 ProhibitedValue=0x10000100",
                   "DefineGroup Inner ISet=A32 Classes=Add", "DefineGroup Outer ISet=A32 Classes=Inner Mix=Cond"},
                  nullptr),
              0);
    CPIPerClass::InstructionClass mixed;
    ASSERT_TRUE(parser.GetData().FindInstructionClass("Add_NE", Utils::ISET_A32, "*", mixed));
    EXPECT_EQ(mixed.mask, 0xF00000FFu);
    EXPECT_EQ(mixed.value, 0x10000001u);
    // Stops the test if the pair was dropped, since it is indexed next.
    ASSERT_EQ(mixed.prohibited.size(), 1u);
    EXPECT_EQ(mixed.prohibited[0].mask, 0x00000F00u);
    EXPECT_EQ(mixed.prohibited[0].value, 0x00000100u);
    // Outer names the group Inner rather than a class, so Inner gets a derived group of its own,
    // which lists the derived class and not Add.
    CPIPerClass::InstructionGroup inner;
    ASSERT_TRUE(parser.GetData().FindInstructionGroup("Inner_NE", Utils::ISET_A32, "*", inner));
    EXPECT_EQ(inner.classes, std::vector<std::string>{"Add_NE"});
}

TEST(CpiMixIn, AnIncludedFileSeesOnlyItsOwnMixInsAndIsNotExpandedTwice)
{
    cpitest::ScratchFolder folder;
    folder.write("group.cpi", {"DefineMixIn Cond Mask=0xF0000000 Value=0 Suffix=EQ",
                               "DefineClass Add Mask=0xFF Value=1 ISet=A32", "DefineGroup G ISet=A32 Classes=Add Mix=Cond"});
    CPIPerClass::Parser parser;
    const auto streams = captured([&] {
        EXPECT_EQ(parser.LoadFile(folder.write("main.cpi", {"Include FilePath=group.cpi"}), nullptr), 0);
    });
    EXPECT_EQ(streams.err, "");
    // G with G_EQ here, and Add with Add_EQ below. The included file is expanded when it has been
    // read, and reaching the end of main.cpi must not expand its group again.
    EXPECT_EQ(parser.GetData().groups.size(), 2u);
    EXPECT_EQ(parser.GetData().classes.size(), 2u);

    // The same class and group without the mix-in, which is now defined in the including file
    // ahead of the Include line.
    folder.write("plain.cpi", {"DefineClass Add Mask=0xFF Value=1 ISet=A32", "DefineGroup G ISet=A32 Classes=Add Mix=Cond"});
    CPIPerClass::Parser including;
    const auto hidden = captured([&] {
        EXPECT_EQ(including.LoadFile(folder.write("top.cpi", {"DefineMixIn Cond Mask=0xF0000000 Value=0 Suffix=EQ",
                                                              "Include FilePath=plain.cpi"}),
                                     nullptr),
                  -1);
    });
    // Tests that the output begins with this message. The lines after it, which name the files on
    // the include path, are left open and shown if the check fails.
    EXPECT_EQ(hidden.err.rfind("ERROR: Unable to find a definition for the Mix type:Cond\n", 0), 0u) << hidden.err;
}

}  // namespace cpidatatest
