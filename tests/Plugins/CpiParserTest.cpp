// The CPI file reader: its line-numbered reports for lines in error, the attribute
// syntax, numbers and lists, line ends, includes and the end-of-file steps.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Plugins/CPIPerClass/CPIParser.h"
#include "tests/Plugins/CpiTestSupport.h"

namespace cpiparsertest {

using CPIPerClass::Parser;
using cpitest::captured;
using cpitest::ScratchFolder;

// Replaces every occurrence and resumes the search behind the inserted text, so a replacement that
// contains the pattern is not replaced again. The pattern must not be empty: it would match at any
// position and the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The outcome of reading one file: the parser's return value and what was printed meanwhile.
struct Load
{
    int result;
    cpitest::Streams streams;
};

// Reads the file with a parser of its own, so no definitions carry over from one call to the next.
// Tests that look at the parsed data create the parser themselves, as it is gone when this
// returns.
Load load(const std::string& path)
{
    Parser parser;
    Load outcome{0, {}};
    outcome.streams = captured([&] { outcome.result = parser.LoadFile(path, nullptr); });
    return outcome;
}

// PVLIB_HOME as the case needs it, restored afterwards.
class PvlibHome
{
public:
    // A null value removes the variable for the lifetime of the object, which is different from
    // setting it to an empty string.
    explicit PvlibHome(const char* value)
    {
        // The old value is copied before the variable is changed, because setenv and unsetenv may
        // invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("PVLIB_HOME"))
            saved = old, hadValue = true;
        value ? ::setenv("PVLIB_HOME", value, 1) : ::unsetenv("PVLIB_HOME");
    }
    ~PvlibHome() { hadValue ? ::setenv("PVLIB_HOME", saved.c_str(), 1) : ::unsetenv("PVLIB_HOME"); }

private:
    std::string saved;
    // Tells a variable that was unset from one that was set but empty, so the destructor can
    // restore either state.
    bool hadValue = false;
};

// A faulty line and the messages specific to it. The closing message common to all such lines is
// added by the test, so an empty report means that the closing message stands alone, as for the
// lower-case keyword defineclass.
struct BadLine
{
    const char* line;
    const char* report;  // every line written to standard error, "{f}" the file, "{l}" the line
};

// Each line is line 3 of a file whose first two lines are a comment and a blank one.
const BadLine BadLines[] = {
    {"Defaults ISet=* Cpi=1.0 # note",
     "ERROR [{f}, Line:3] Syntax Error: Unexpected token\n"
     "ERROR [{f}, Line:3] \"{l}\" Should have attributes ISet and Cpi with optional attribute CpuType.\n"},
    {"defineclass Add Mask=1 Value=1 ISet=A32", ""},
    {"DefineClass Add", "ERROR [{f}, Line:3] Missing Instruction Class Name property\n"},
    {"DefineClass   ", "ERROR [{f}, Line:3] Missing Instruction Class Name property\n"},
    {"DefineClass Add.2 Mask=0x1 Value=0x1 ISet=A32",
     "ERROR [{f}, Line:3] Invalid Instruction class name. Alphanumerical values only with '_ 'and '-' characters.\n"},
    {"DefineCpi Add ISet=A32 Cpi=0", "ERROR [{f}, Line:3] \"{l}\" Cpi needs to be a positive non-zero number\n"},
    {"DefineCpi Add ISet=A32 Cpi=-1", "ERROR [{f}, Line:3] \"{l}\" Cpi needs to be a positive non-zero number\n"},
    {"Defaults ISet=A32 Cpi=abc", "ERROR [{f}, Line:3] \"{l}\" Cpi needs to be a positive non-zero number\n"},
    {"Defaults ISet=A32 Cpi=1 Foo=1",
     "ERROR [{f}, Line:3] \"{l}\" Unknown attribute present. Accepts ISet, Cpi and CpuType\n"},
    {"DefineGroup G ISet=A32 Classes=A,",
     "ERROR [{f}] Ill Formed Comma-separated list\nERROR [{f}, Line:3] Missing Classes attribute\n"},
    {"DefineClass Add Mask=1 Value=1 ISet=A32 Mask=1",
     "ERROR [{f}, Line:3] \"{l}\" Unknown attribute present. Accepts Mask, Value, ISet and optionally CpuType, "
     "ProhibitedMask and ProhibitedValue\n"},
    {"DefineClass Add Mask=1 Value=1 ISet=A32 ProhibitedMask=2 ProhibitedValue=0 ProhibitedMask=4",
     "ERROR [{f}, Line:3] \"{l}\" ProhibitedMask and ProhibitedValue attributes must be present as matched pairs if "
     "either are present.\n"},
    {"DefineClass Add Mask=0X0 Value=0 ISet=A32", "ERROR [{f}, Line:3] Missing Mask attribute\n"},
    {"DefineClass Add Mask=1 Value=1 ISet=\"A32\"",
     "Unknown Instruction Set : '\"A32\"'\n"
     "CPIPerClass::Utils::GetInstructionSize() called with unknown Instruction Set:\"A32\"\n"
     "Unknown Instruction Set : '\"A32\"'\n"},
    {"MapCpu cpu0 ToCpuType=*", "ERROR: Nonsense to MapCPU to * (any) CPU\n"},
    {"MapCpu cpu0 ToCpuType=Nobody",
     "Unknown Cpu Type: 'Nobody' (Any user defined CPU Types must be defined before use)\n"},
    {"Defaults =1 ISet=A32", "ERROR [{f}, Line:3] Syntax Error: '=' missing Left Hand Side\n"
                             "ERROR [{f}, Line:3] \"{l}\" Should have attributes ISet and Cpi with optional attribute "
                             "CpuType.\n"},
    {"Include FilePath=\"x", "ERROR [{f}, Line:3] Contians un-matched '\"'\n"
                             "ERROR [{f}, Line:3] \"{l}\" Should have a single attribute FilePath\n"},
    {"DefineMixIn M Mask=1 Value=1 Suffix=a.b",
     "ERROR [{f}, Line:3] Invalid Mix-In Suffix. Alphanumerical values only with '_ 'and '-' characters.\n"},
    {"DefineCpuType T ISets=A32,Bogus", "Unknown Instruction Set : 'Bogus'\n"},
    {"DefineGroup G ISet=A32", "ERROR [{f}, Line:3] \"{l}\" Should have attributes ISet and Classes with optional "
                               "attributes CpuType and Mix\n"},
};

TEST(CpiParser, ALineInErrorIsReportedWithItsNumberAndEndsTheLoad)
{
    ScratchFolder folder;
    for (const BadLine& bad : BadLines) {
        const std::string path =
            folder.write("f", {"   # note", "", bad.line, "DefineClass Never Mask=1 Value=1 ISet=Bogus"});
        const Load outcome = load(path);
        EXPECT_EQ(outcome.result, -1) << bad.line;
        // Fills in the path and then the text of the line, after appending the closing message.
        // That message holds both placeholders, so it has to be added before the replacements.
        const std::string expected = replaced(
            replaced(std::string(bad.report) + "ERROR [{f}, Line:3] \"{l}\" Line Contains Errors\n", "{f}", path),
            "{l}", bad.line);
        EXPECT_EQ(outcome.streams.err, expected) << bad.line;
        EXPECT_EQ(outcome.streams.out, "") << bad.line;
    }
}

TEST(CpiParser, TheFormatsExampleLoadsWithItsMixedGroup)
{
    ScratchFolder folder;
    Parser parser;
    const auto streams = captured([&] { EXPECT_EQ(parser.LoadFile(folder.write("ex.cpi", cpitest::exampleLines()), nullptr), 0); });
    EXPECT_EQ(streams.err, "");
    // A reference into the parser, which therefore has to stay alive for the rest of the test.
    const CPIPerClass::Data& data = parser.GetData();
    CPIPerClass::InstructionGroup mixed;
    // The lookup fills the last argument and returns whether it found anything. The derived group
    // is found under the set and CPU type asked for here, and its members are the derived classes
    // in the order of the original list.
    ASSERT_TRUE(data.FindInstructionGroup("Arith_EQ", CPIPerClass::Utils::ISET_A32, "MyCore", mixed));
    EXPECT_EQ(mixed.classes, (std::vector<std::string>{"Add_EQ", "Sub_EQ"}));
    CPIPerClass::InstructionClass sub;
    ASSERT_TRUE(data.FindInstructionClass("Sub_EQ", CPIPerClass::Utils::ISET_A32, "*", sub));
    EXPECT_EQ(sub.mask, 0xFFE00000u);
    EXPECT_EQ(sub.value, 0x00400000u);
    ASSERT_EQ(sub.prohibited.size(), 1u);
    EXPECT_EQ(sub.prohibited[0].mask, 0x000F0000u);
    CPIPerClass::InstructionClass push;
    ASSERT_TRUE(data.FindInstructionClass("Push", CPIPerClass::Utils::ISET_STUBEL, "*", push));
    // The size is worked out from the encoding when the class is read: a Stubel class without a
    // wide prefix takes two bytes.
    EXPECT_EQ(push.instructionSize, 2u);
    ASSERT_EQ(data.cpuMappings.size(), 1u);
    EXPECT_EQ(data.cpuMappings[0].instanceName, "cluster.cpu0");
    // Least specific first: (any set, any CPU) before (A32, MyCore).
    ASSERT_EQ(data.defaults.size(), 2u);
    EXPECT_EQ(data.defaults[0].cpuType, "*");
}

TEST(CpiParser, CarriageReturnLineFeedReadsAsLineFeed)
{
    ScratchFolder folder;
    // Each list after the example ends in a faulty line. Its report quotes the line, so a carriage
    // return left over from the line end would show up as a difference in the text.
    for (const std::vector<std::string>& lines :
         {cpitest::exampleLines(), std::vector<std::string>{"Defaults ISet=* Cpi=1.0", "DefineClass X Mask=1"},
          // A line in error that ends in a carriage return of its own, reported alike.
          std::vector<std::string>{"Defaults ISet=* Cpi=1.0\r", "DefineClass X Mask=1\r"}}) {
        const Load lf = load(folder.write("f", lines));
        // Written under the same name as before, since the messages contain the path and could not
        // be compared otherwise. The first version has already been read by then.
        const Load crlf = load(folder.write("f", lines, "\r\n"));
        EXPECT_EQ(lf.result, crlf.result);
        EXPECT_EQ(lf.streams.err, crlf.streams.err);
    }
    // A file without any lines is valid and defines nothing.
    EXPECT_EQ(load(folder.write("empty", {})).result, 0);
}

// The text after the equals sign, whether it counts as a value, and the number it gives.
struct Number
{
    const char* token;
    bool present;
    uint32_t value;
};

// The base follows the prefix, as with strtoul: 010 is octal and gives 8, 0X10 gives 16, and
// conversion stops at the comma in "0x10,". The result is cut to 32 bits, so 4294967297 becomes 1.
// Since a failed conversion also gives 0, a zero is accepted only if the token is written as one.
// Thus 00 and 0x pass, but 0X0 with its capital X does not, and neither does 4294967296, which is
// cut to 0.
TEST(CpiParser, UnsignedValuesConvertLikeTheCLibraryAndAZeroMustBeSpelledAsOne)
{
    const Number numbers[] = {{"0X10", true, 16},       {"010", true, 8},          {"0x", true, 0},
                              {"+0", true, 0},          {"-0x00", true, 0},        {"00", true, 0},
                              {"0X0", false, 0},        {"x0", false, 0},          {"abc", false, 0},
                              {"\"5\"", false, 0},      {"4294967297", true, 1},   {"4294967296", false, 0},
                              {"0x10,", true, 16},      {"", false, 0}};
    for (const Number& number : numbers) {
        // Preset so that an absent or refused attribute can be seen to leave the caller's variable
        // unchanged.
        uint32_t value = 77;
        std::size_t end = 0;
        const std::string attrs = std::string(" Mask=") + number.token + " Value=1";
        EXPECT_EQ(Parser::GetUnsignedIntAttribute(attrs, "Mask", 0, value, end), number.present) << number.token;
        EXPECT_EQ(value, number.present ? number.value : 77u) << number.token;
    }
}

TEST(CpiParser, AttributesAreFoundByWholeNameAndListsAllowBlanksAroundCommas)
{
    std::string text;
    // The name must match as a whole: Mask is not found inside ProhibitedMask, nor ISet at the
    // start of ISets. Otherwise one attribute could be answered with the value of another.
    EXPECT_FALSE(Parser::GetStringAttribute(" ProhibitedMask=1 ISets=A32", "Mask", 0, text));
    EXPECT_FALSE(Parser::GetStringAttribute(" ISets=A32", "ISet", 0, text));
    // The search has to go on past ISets to reach ISet, and blanks around the equals sign are not
    // part of the value.
    EXPECT_TRUE(Parser::GetStringAttribute(" ISets=A32 ISet = A64", "ISet", 0, text));
    EXPECT_EQ(text, "A64");
    // The same list with blanks in different places. It counts as one attribute however many items
    // or blanks it has, so the last row gives 2 because of Mix. The parser compares such counts to
    // detect unknown attributes, and a miscounted list would make a correct line fail.
    const struct
    {
        const char* attrs;
        int count;
    } lists[] = {{" Classes=A,B", 1}, {" Classes=A, B", 1}, {" Classes=A ,B", 1}, {" Classes = A , B Mix=M", 2}};
    Parser parser;
    for (const auto& list : lists) {
        std::vector<std::string> values;
        EXPECT_TRUE(parser.GetStringListAttribute(list.attrs, "Classes", 0, values)) << list.attrs;
        EXPECT_EQ(values, (std::vector<std::string>{"A", "B"})) << list.attrs;
        EXPECT_EQ(parser.CountAttributes(list.attrs, 1), list.count) << list.attrs;
    }
}

// The include candidates: the name itself, beside the including file, under PVLIB_HOME.
TEST(CpiParser, AnIncludeThatIsNowhereListsThePathsItTried)
{
    ScratchFolder folder;
    // Cleared so that the third candidate cannot be formed whatever the environment of the test
    // run holds. The parser then adds a message about the variable after the list of paths it
    // tried.
    const PvlibHome unset(nullptr);
    const std::string path = folder.write("main.cpi", {"Include FilePath=gone.cpi"});
    const Load beside = load(path);
    EXPECT_EQ(beside.result, -1);
    EXPECT_EQ(beside.streams.err,
              "ERROR [" + path + ", Line:1] The File \"gone.cpi\" included in \"" + path +
                  "\" could not be read.\n\tINFO: Tried to read \"gone.cpi\"\n\tINFO: Tried to read \"" +
                  folder.path() + "/gone.cpi\"\n\n" + "ERROR [" + path +
                  ", Line:1] PVLIB_HOME enviroment variable not defined. Is the Include file path relative to it?\n" +
                  "ERROR [" + path + ", Line:1] \"Include FilePath=gone.cpi\" Line Contains Errors\n");

    // A file named without a directory has none to look in: not the filesystem's root.
    char* before = ::getcwd(nullptr, 0);
    // Changing the directory allows the file to be opened by its bare name, leaving the parser
    // with no directory part to search beside.
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    const Load plain = load("main.cpi");
    // Restored straight after the load and before the checks, as the working directory is shared
    // with the tests that run later.
    EXPECT_EQ(::chdir(before), 0);
    // getcwd allocated the buffer itself because it was given a null pointer, so it is the
    // caller's to free.
    std::free(before);
    // The empty line directly after the first path shows that it was the sole candidate. Joining
    // an empty directory with the name would have given "/gone.cpi", which the next check rules
    // out.
    EXPECT_NE(plain.streams.err.find("\tINFO: Tried to read \"gone.cpi\"\n\n"), std::string::npos) << plain.streams.err;
    EXPECT_EQ(plain.streams.err.find("\"/gone.cpi\""), std::string::npos) << plain.streams.err;
}

TEST(CpiParser, IncludedDefinitionsCountFromTheIncludeLineAndPvlibHomeIsTriedLast)
{
    ScratchFolder folder;
    // Kept in a different folder from main.cpi, so looking beside the including file fails and the
    // path under PVLIB_HOME has to be used.
    folder.write("types.cpi", {"DefineCpuType Big ISets=A64", "DefineClass Ld Mask=0xFF Value=0x10 ISet=A64"});
    const PvlibHome home(folder.path().c_str());
    ScratchFolder other;
    const std::string path = other.write(
        "main.cpi", {"Include FilePath=types.cpi", "DefineCpi Ld ISet=A64 Cpi=4 CpuType=Big", "MapCpu c0 ToCpuType=Big"});
    Parser parser;
    const auto streams = captured([&] { EXPECT_EQ(parser.LoadFile(path, nullptr), 0); });
    EXPECT_EQ(streams.err, "");
    // Included definitions go into the same data as those of the including file, which is why the
    // CPI line and the mapping can use Ld and Big.
    EXPECT_EQ(parser.GetData().classes.size(), 1u);
    EXPECT_EQ(parser.GetData().cpiRecords.size(), 1u);

    // Used before the include, the type is still unknown.
    const std::string early = other.write("early.cpi", {"MapCpu c0 ToCpuType=Big", "Include FilePath=types.cpi"});
    // Lines are handled as they are read, so an Include does not help the lines above it.
    EXPECT_EQ(load(early).result, -1);
}

TEST(CpiParser, AFileThatIncludesItselfThroughAnotherFailsItsIncludeLine)
{
    ScratchFolder folder;
    const std::string a = folder.write("a.cpi", {"# a", "Include FilePath=b.cpi"});
    const std::string b = folder.write("b.cpi", {"Include FilePath=a.cpi"});
    const Load outcome = load(a);
    EXPECT_EQ(outcome.result, -1);
    // The cycle is found in b.cpi, where a.cpi is named for the second time, and the failure then
    // passes up through each Include line, innermost first. The first message quotes the name as
    // written in the file, while the brackets hold the full path.
    EXPECT_EQ(outcome.streams.err,
              "ERROR [" + b + ", Line:1] Include cycle: \"a.cpi\" is already being read\n"
              "ERROR [" + b + ", Line:1] \"Include FilePath=a.cpi\" Line Contains Errors\n"
              "ERROR [" + a + ", Line:2] \"Include FilePath=b.cpi\" Line Contains Errors\n");
}

// Nothing has been read at this point, so the message has a path but no line number, and no
// closing line follows it.
TEST(CpiParser, AFileThatCannotBeOpenedIsReportedByName)
{
    const Load outcome = load("/nonexistent/cpi/file");
    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(outcome.streams.err, "ERROR [/nonexistent/cpi/file] File could not be opened\n");
}

}  // namespace cpiparsertest
