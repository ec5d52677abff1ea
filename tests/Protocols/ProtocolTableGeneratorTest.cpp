#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/TestPaths.h"

// The generator the build runs, on tables of the tests' own: a table that would not make
// sound port classes is refused with its file and line, and nothing is written.

namespace {

using halvane_test::buildPath;

struct TableCase
{
    const char* what;
    const char* table;
    int line;  // of the report; 0 for a table that generates
    const char* message;
};

const TableCase tableCases[] = {
    {"valid",
     "# a comment\nprotocol Lamp id VANTOR::fab.Lamp\n    P void setValue(fab::Signal::State)\n"
     "    S void provide(unsigned long, unsigned long, unsigned char const*) default: provideEx(..., 0.0)\n"
     "    S void provideEx(unsigned long, unsigned long, unsigned char const*, double)\n",
     0, ""},
    {"bad protocol line", "protocol Lamp bright\n    S void on()\n", 1,
     "expected 'protocol <name> [id <protocol id>]'"},
    {"id of another protocol", "protocol Signal id VANTOR::fab.Lamp\n    P void setValue(fab::Signal::State)\n", 1,
     "protocol id 'VANTOR::fab.Lamp' is not 'VANTOR::<area>.Signal'"},
    {"id outside the scope", "protocol Lamp id OTHER::fab.Lamp\n    S void on()\n", 1,
     "protocol id 'OTHER::fab.Lamp' is not 'VANTOR::<area>.Lamp'"},
    {"listed twice", "protocol Lamp\n    S void on()\nprotocol Lamp\n    S void off()\n", 3,
     "protocol Lamp is listed twice"},
    {"no behaviours", "protocol Lamp\n\nprotocol Other\n    S void on()\n", 1, "protocol Lamp has no behaviours"},
    {"behaviour first", "    S void on()\n", 1, "behaviour before the first protocol"},
    {"unknown kind", "protocol Lamp\n    X void on()\n", 2, "behaviour kind must be S, M or P, not 'X'"},
    {"no argument list", "protocol Lamp\n    S void on\n", 2, "expected '<kind> <result> <name>(<argument types>)'"},
    {"unclosed argument list", "protocol Lamp\n    S void on(int\n", 2,
     "expected '<kind> <result> <name>(<argument types>)'"},
    {"empty argument type", "protocol Lamp\n    S void on(int, )\n", 2, "empty argument type in (int, )"},
    {"text after the arguments", "protocol Lamp\n    S void on() soon\n", 2,
     "unexpected text after the argument list: 'soon'"},
    {"two behaviours of one name", "protocol Lamp\n    S void on()\n    S void on()\n", 3,
     "Lamp has two behaviours named on"},
    {"member name of the port class", "protocol Lamp\n    S void implementation()\n", 2,
     "the name implementation is kept for the port class's own members"},
    {"signature without connector", "protocol Lamp\n    P void on(bool)\n", 2,
     "the connector signature table has no peer connector over void(bool); add its row there"},
    {"unknown default", "protocol Lamp\n    S void on() default: later\n", 2,
     "a default is \"nothing\" or \"<behaviour>(..., <values>)\", not \"later\""},
    {"default without own arguments", "protocol Lamp\n    S void on(unsigned int) default: set(0)\n", 2,
     "a forwarding default starts with \"...\" and names each further value: \"set(0)\""},
    {"default to a missing behaviour", "protocol Lamp\n    S void on(unsigned int) default: set(..., 0)\n", 2,
     "default of on calls 'set', which is no other behaviour of Lamp"},
    {"default to itself", "protocol Lamp\n    S void on(unsigned int) default: on(...)\n", 2,
     "default of on calls 'on', which is no other behaviour of Lamp"},
    {"default with missing values",
     "protocol Lamp\n    S void on(unsigned int) default: set(...)\n    S void set(unsigned int, unsigned int)\n", 2,
     "default of on cannot call void(unsigned int, unsigned int): its result and first arguments must be on's"},
    {"default of another result", "protocol Lamp\n    S void on() default: isOn(...)\n    S bool isOn()\n", 2,
     "default of on cannot call bool(): its result and first arguments must be on's"},
    {"defaults that forward twice",
     "protocol Lamp\n    S void on(unsigned int) default: set(..., 0)\n"
     "    S void set(unsigned int, unsigned int) default: setAll(...)\n    S void setAll(unsigned int, unsigned int)\n",
     2, "default of on calls set, whose own default forwards again"},
};

class ProtocolTableGenerator : public testing::TestWithParam<TableCase>
{
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "protocol_table_XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        directory = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + directory + "'").c_str()); }

    // The generator's exit status, its error text in `errors`.
    int generate(const std::string& table)
    {
        std::ofstream(directory + "/table") << table;
        const std::string command = std::string("'") + buildPath("HALVANE_PYTHON") + "' '" +
                                    buildPath("HALVANE_PROTOCOL_GENERATOR") + "' '" +
                                    directory + "/table' --signatures '" + buildPath("HALVANE_CONNECTOR_SIGNATURES") +
                                    "' --include-dir '" + directory + "/include' --source-dir '" + directory +
                                    "/src' 2>'" + directory + "/errors'";
        const int status = std::system(command.c_str());
        std::ostringstream text;
        text << std::ifstream(directory + "/errors").rdbuf();
        errors = text.str();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bool exists(const std::string& path) const
    {
        struct stat info;
        return stat((directory + "/" + path).c_str(), &info) == 0;
    }

    std::string directory;
    std::string errors;
};

TEST_P(ProtocolTableGenerator, RefusesUnsoundTablesWithTheirLineAndWritesNothing)
{
    const TableCase& table = GetParam();
    const int status = generate(table.table);
    if (table.line == 0) {
        EXPECT_EQ(status, 0) << errors;
        EXPECT_TRUE(exists("include/Platform/Generated/Protocols/Lamp_63.h"));
        EXPECT_TRUE(exists("include/Platform/Generated/Protocols/PortProtocols.h"));
        EXPECT_TRUE(exists("src/Lamp_63.cpp"));
        return;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(errors, "error: " + directory + "/table:" + std::to_string(table.line) + ": " + table.message + "\n");
    EXPECT_FALSE(exists("include"));
    EXPECT_FALSE(exists("src"));
}

INSTANTIATE_TEST_SUITE_P(Tables, ProtocolTableGenerator, testing::ValuesIn(tableCases),
                         [](const testing::TestParamInfo<TableCase>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

}  // namespace
