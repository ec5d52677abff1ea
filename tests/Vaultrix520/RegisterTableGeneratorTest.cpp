/*
 * Runs the register generator as a child process on small hand-written tables and checks its exit
 * status, its error text and the files it leaves behind. Each row of the case table becomes a test
 * of its own, with a fresh temporary directory that the fixture creates before the test and
 * removes after it. The fixture writes the table into that directory, runs the command with both
 * output paths inside it, and keeps what the command printed to stderr. The test body then takes
 * one of two paths: a case with an empty message must generate four files, and one with a message
 * must fail with exactly that text.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/TestPaths.h"

// The generator the build runs, on tables of the tests' own: a table that would not make
// a sound register core is refused with its file and line, and nothing is written.

namespace {

using halvane_test::buildPath;

struct TableCase
{
    // Also the source of the test's name: characters that are not letters or digits become
    // underscores, and GoogleTest needs the results to differ, so two cases must not differ in
    // punctuation alone.
    const char* what;
    const char* table;
    int line;             // of the report; 0 for a report on the whole table
    const char* message;  // empty for a table that generates
};

#define ROW0 "0x0000 | PKA | MEMORY_MAP0 | read-write | 0x0 | MEMORY_MAP0[10:1] | | | Maps R0.\n"

// The messages are compared whole, so a change of wording in the generator has to be made here
// too. The valid table also covers a comment line, a blank line, quotes inside a description and a
// register without access or fields.
const TableCase tableCases[] = {
    {"valid",
     "# a comment\n" ROW0
     "0x0004 | PKA | OPCODE | write-only | 0xFFFFFFFF | TAG[5:0] OPCODE[31:27] | write | secret | Starts \"it\".\n"
     "\n0x0FD4 | ID | RESERVED | none | 0 | | | |\n",
     0, ""},
    {"too few cells", "0x0000 | PKA | MEMORY_MAP0 | read-write | 0x0\n", 1,
     "a row has the 9 cells offset | block | register | access | reset | fields | overridden | secret | description"},
    {"offset not a number", "0x00G0 | PKA | A | read-write | 0 | A[0] | | |\n", 1, "offset '0x00G0' is not a number"},
    {"unaligned offset", "0x0002 | PKA | A | read-write | 0 | A[0] | | |\n", 1, "offset 0x0002 is not a multiple of 4"},
    {"offsets out of order", ROW0 "0x0000 | PKA | B | read-write | 0 | B[0] | | |\n", 2,
     "offset 0x0 does not follow 0x0; rows run in ascending offset"},
    {"register twice", "0x0000 | PKA | A | read-write | 0 | A[0] | | |\n0x0004 | PKA | A | read-only | 0 | A[0] | | |\n", 2,
     "register PKA_A is listed twice"},
    {"block not an identifier", "0x0000 | P-KA | A | read-write | 0 | A[0] | | |\n", 1,
     "block name 'P-KA' is not an identifier"},
    {"unknown access", "0x0000 | PKA | A | read-mostly | 0 | A[0] | | |\n", 1,
     "access is one of read-write, read-only, write-only, none, not 'read-mostly'"},
    {"reset too wide", "0x0000 | PKA | A | read-write | 0x100000000 | A[0] | | |\n", 1,
     "reset 0x100000000 does not fit in 32 bits"},
    {"bad field", "0x0000 | PKA | A | read-write | 0 | A[3-0] | | |\n", 1,
     "a field is NAME[hi:lo] or NAME[bit], not 'A[3-0]'"},
    {"field past bit 31", "0x0000 | PKA | A | read-write | 0 | A[32:0] | | |\n", 1, "field A[32:0] needs 31 >= hi >= lo"},
    {"field upside down", "0x0000 | PKA | A | read-write | 0 | A[0:3] | | |\n", 1, "field A[0:3] needs 31 >= hi >= lo"},
    {"overlapping fields", "0x0000 | PKA | A | read-write | 0 | A[3:0] B[4:3] | | |\n", 1,
     "field B[4:3] shares bits with an earlier field"},
    {"fields out of order", "0x0000 | PKA | A | read-write | 0 | A[7:4] B[3:0] | | |\n", 1,
     "field B[3:0] stands below the field before it; list fields from the lowest bit up"},
    {"two fields of one name", "0x0000 | PKA | A | read-write | 0 | A[0] A[1] | | |\n", 1, "two fields are named A"},
    {"access without fields", "0x0000 | PKA | A | read-only | 0 | | | |\n", 1,
     "a register has fields exactly when it has access; read-only has none"},
    {"fields without access", "0x0000 | PKA | A | none | 0 | A[0] | | |\n", 1,
     "a register has fields exactly when it has access; none has fields"},
    {"unknown override", "0x0000 | PKA | A | read-write | 0 | A[0] | reset | |\n", 1,
     "overridden accessors are read and write, not 'reset'"},
    {"override twice", "0x0000 | PKA | A | read-write | 0 | A[0] | read read | |\n", 1,
     "an overridden accessor is listed twice"},
    {"unknown secret mark", "0x0000 | PKA | A | read-write | 0 | A[0] | | yes |\n", 1,
     "the secret cell holds 'secret' or nothing, not 'yes'"},
    {"no registers", "# only a comment\n", 0, "the table holds no register"},
};

class RegisterTableGenerator : public testing::TestWithParam<TableCase>
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable string. The
        // result is stored in the member only after success, so TearDown is never given the
        // unexpanded pattern.
        std::string pattern = testing::TempDir() + "register_table_XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        directory = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    // The generator's exit status, its error text in `errors`.
    int generate(const std::string& table)
    {
        // The temporary stream is closed at the end of this statement, so the table is complete on
        // disk before the child process opens it.
        std::ofstream(directory + "/table") << table;
        // The single quotes keep paths with spaces in one piece for the shell. Only stderr is
        // redirected to a file, as that is where the report is expected.
        const std::string command = std::string("'") + buildPath("HALVANE_PYTHON") + "' '" +
                                    buildPath("HALVANE_REGISTER_GENERATOR") + "' '" +
                                    directory + "/table' --include-dir '" + directory + "/include' --source-dir '" +
                                    directory + "/src' 2>'" + directory + "/errors'";
        const int status = std::system(command.c_str());
        std::ostringstream text;
        text << std::ifstream(directory + "/errors").rdbuf();
        errors = text.str();
        // A child that did not exit normally gives -1, which matches neither the 0 nor the 1 the
        // test expects.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bool exists(const std::string& path) const { return std::filesystem::exists(directory + "/" + path); }

    std::string directory;
    std::string errors;
};

TEST_P(RegisterTableGenerator, RefusesUnsoundTablesWithTheirLineAndWritesNothing)
{
    const TableCase& table = GetParam();
    const int status = generate(table.table);
    if (table.message[0] == '\0') {
        EXPECT_EQ(status, 0) << errors;
        EXPECT_TRUE(exists("include/Components/Vaultrix520/gen_Vaultrix520_registers.h"));
        EXPECT_TRUE(exists("include/Components/Vaultrix520/gen_Vaultrix520_core.h"));
        EXPECT_TRUE(exists("src/gen_Vaultrix520_core.cpp"));
        EXPECT_TRUE(exists("src/gen_Vaultrix520_registers.cpp"));
        return;
    }
    EXPECT_EQ(status, 1);
    const std::string where = table.line ? ":" + std::to_string(table.line) : std::string();
    EXPECT_EQ(errors, "error: " + directory + "/table" + where + ": " + table.message + "\n");
    // Not even the output directories may exist, so the generator has to finish its checks before
    // it creates anything.
    EXPECT_FALSE(exists("include"));
    EXPECT_FALSE(exists("src"));
}

INSTANTIATE_TEST_SUITE_P(Tables, RegisterTableGenerator, testing::ValuesIn(tableCases),
                         [](const testing::TestParamInfo<TableCase>& info) {
                             std::string name;
                             // Turns "offset not a number" into offset_not_a_number. The cast
                             // matters because isalnum is undefined for negative char values.
                             for (const char* c = info.param.what; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

}  // namespace
