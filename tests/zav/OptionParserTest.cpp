// The command-line option parser (what it hands out, the messages of its errors and how
// it rearranges argv), its usage printer and help texts, and the common option tables.

#include "Framework/zav/CommonOptions.h"
#include "Framework/zav/OptionParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// A writable argv of its own, as a program receives it.
class CommandLine
{
public:
    explicit CommandLine(const std::vector<std::string>& arguments) : texts(arguments)
    {
        for (std::string& text : texts)
            pointers.push_back(&text[0]);
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(texts.size()); }
    char** argv() { return pointers.data(); }

private:
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

std::string codeText(int code)
{
    return code > 32 && code < 127 ? std::string(1, static_cast<char>(code)) : std::to_string(code);
}

// What one parse handed out, call by call, until the end.
struct ParseRecord
{
    std::string trace;                    // code(argument)@element#table-index ... end@optind
    std::vector<std::string> nonOptions;  // argv from DnGetOpt_optind on, after the end
    std::string errors;
};

ParseRecord parseAll(CommandLine& line, const char* shortopts, const DnGetOpt_option* longopts)
{
    ParseRecord record;
    testing::internal::CaptureStderr();
    for (int calls = 0; calls < 100; ++calls) {
        int tableIndex = -1;
        const int code = DnGetOpt_getopt_long(line.argc(), line.argv(), shortopts, longopts, &tableIndex);
        if (code == -1) {
            EXPECT_EQ(DnGetOpt_optarg, nullptr);
            record.trace += "end@" + std::to_string(DnGetOpt_optind);
            for (int index = DnGetOpt_optind; index < line.argc(); ++index)
                record.nonOptions.push_back(line.argv()[index]);
            break;
        }
        if (code == '?') {
            record.trace += "? ";
            continue;
        }
        EXPECT_NE(DnGetOpt_optarg, nullptr) << codeText(code);
        record.trace += codeText(code) + "(" + (DnGetOpt_optarg ? DnGetOpt_optarg : "") + ")@" +
                        std::to_string(DnGetOpt_optind) + "#" + std::to_string(tableIndex) + " ";
    }
    record.errors = testing::internal::GetCapturedStderr();
    return record;
}

// Both common tables, opt-level once, as a front end assembles them.
std::vector<DnGetOpt_option> frontEndOptions()
{
    std::vector<DnGetOpt_option> options;
    for (const DnGetOpt_option* option = fab::FirstCommonOptions; option->name; ++option)
        fab::AddCommonOptionPerLong(options, option->name, false);
    for (const DnGetOpt_option* option = fab::SecondCommonOptions; option->name; ++option)
        if (std::strcmp(option->name, "opt-level") != 0)
            fab::AddCommonOptionPerLong(options, option->name, true);
    fab::AddNullTerminator(options);
    return options;
}

struct ParseCase
{
    std::vector<std::string> arguments;  // after the program
    std::string trace;
    std::vector<std::string> nonOptions;
    std::string errors;
};

void checkParses(const std::vector<ParseCase>& cases, const char* shortopts, const DnGetOpt_option* longopts)
{
    for (const ParseCase& c : cases) {
        std::vector<std::string> arguments{"/opt/tools/prog"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        CommandLine line(arguments);
        const ParseRecord record = parseAll(line, shortopts, longopts);
        const std::string label = testing::PrintToString(c.arguments);
        EXPECT_EQ(record.trace, c.trace) << label;
        EXPECT_EQ(record.nonOptions, c.nonOptions) << label;
        EXPECT_EQ(record.errors, c.errors) << label;
    }
}

// Table indices in frontEndOptions(): verbose 19, timelimit 22, output 14, dump 2, cpulimit 29.
TEST(OptionParser, HandsOutOptionsWithTheirArgumentsAndElements)
{
    const std::vector<DnGetOpt_option> options = frontEndOptions();
    checkParses(
        {
            {{"-a", "img.axf", "-C", "top.x=1", "file1"}, "a(img.axf)@1#0 C(top.x=1)@3#0 end@5", {"file1"}, ""},
            {{"file1", "--verbose", "file2"}, "V()@2#19 end@2", {"file1", "file2"}, ""},
            {{}, "end@1", {}, ""},
            {{"--verb"}, "V()@1#19 end@2", {}, ""},
            {{"--cpulimit=10"}, "0(10)@1#29 end@2", {}, ""},
            {{"--timelim=3", "--output="}, "T(3)@1#22 o()@2#14 end@3", {}, ""},
            {{"--timelimit", "5", "-b", "0x100"}, "T(5)@1#22 b(0x100)@3#0 end@5", {}, ""},
            {{"--timelimit", "--stat"}, "T(--stat)@1#22 end@3", {}, ""},
            {{"--dump", "f@0,4"}, "5(f@0,4)@1#2 end@3", {}, ""},
            {{"-qv"}, "q()@1#0 v()@1#0 end@2", {}, ""},
            {{"-Tfoo"}, "T(foo)@1#0 end@2", {}, ""},
            {{"-qT", "7", "x"}, "q()@1#0 T(7)@1#0 end@3", {"x"}, ""},
            {{"-", "x"}, "end@2", {"x"}, ""},
            {{"a", "--", "-v", "--stat", "--"}, "end@2", {"a", "-v", "--stat", "--"}, ""},
        },
        nullptr, options.data());
}

// After an error the same argv hands out what was stored before it, then ends with the
// non-option arguments seen so far.
TEST(OptionParser, ReportsErrorsWithTheProgramName)
{
    const std::vector<DnGetOpt_option> options = frontEndOptions();
    checkParses(
        {
            {{"--list"}, "? end@2", {}, "prog: option `--list' is ambiguous\n"},
            {{"--sta"}, "? end@2", {}, "prog: option `--sta' is ambiguous\n"},
            {{"--dump=f@0,4"}, "? end@2", {}, "prog: option `--dump=f@0,4' is ambiguous\n"},
            {{"--nosuch"}, "? end@2", {}, "prog: unrecognized option `--nosuch'\n"},
            {{"--timelimit"}, "? end@2", {}, "prog: option `--timelimit' requires an argument\n"},
            {{"--stat=1"}, "? end@2", {}, "prog: option `--stat=1' doesn't allow an argument\n"},
            {{"-x"}, "? end@2", {}, "prog: invalid option -- x\n"},
            {{"-q:"}, "? q()@1#0 end@2", {}, "prog: invalid option -- :\n"},
            {{"-T"}, "? end@2", {}, "prog: option requires an argument -- T\n"},
            {{"-q", "file1", "--nosuch", "file2"}, "? q()@1#0 end@4", {"file1"},
             "prog: unrecognized option `--nosuch'\n"},
        },
        nullptr, options.data());
}

TEST(OptionParser, TakesShortLettersGivenByTheCaller)
{
    const DnGetOpt_option noLongOptions[] = {{nullptr, 0, nullptr, 0, nullptr}};
    const ParseCase cases[] = {
        {{"-ab", "x", "y"}, "a()@1#0 b(x)@1#0 end@3", {"y"}, ""},
        {{"-abvalue"}, "a()@1#0 b(value)@1#0 end@2", {}, ""},
        {{"-c"}, "? end@2", {}, "prog: invalid option -- c\n"},
        {{"--long"}, "? end@2", {}, "prog: unrecognized option `--long'\n"},
    };
    checkParses({std::begin(cases), std::end(cases)}, "ab:", nullptr);
    checkParses({std::begin(cases), std::end(cases)}, "ab:", noLongOptions);
}

TEST(OptionParser, StartsANewParseForAnotherArgvOrAfterTheEnd)
{
    const std::vector<DnGetOpt_option> options = frontEndOptions();
    CommandLine first({"prog", "app", "-q", "-v"});
    CommandLine second({"prog", "-V"});
    EXPECT_EQ(DnGetOpt_getopt_long(first.argc(), first.argv(), nullptr, options.data(), nullptr), 'q');
    EXPECT_EQ(parseAll(second, nullptr, options.data()).trace, "V()@1#0 end@2");
    // The first parse was abandoned: it starts again from its first option.
    const ParseRecord again = parseAll(first, nullptr, options.data());
    EXPECT_EQ(again.trace, "q()@2#0 v()@3#0 end@3");
    EXPECT_EQ(again.nonOptions, std::vector<std::string>{"app"});
    // Once ended, the same argv is parsed afresh as it now stands: prog app -q app.
    EXPECT_EQ(parseAll(first, nullptr, options.data()).trace, "q()@2#0 end@2");
}

TEST(OptionParser, ShowsTheHelpTextOfTheVariant)
{
    const struct
    {
        const char* text;
        const char* tag;
        std::string shown;
    } cases[] = {
        {"plain", nullptr, "plain"},   {"plain", "pro", "plain"},     {"@plain", nullptr, "plain"},
        {"%pro%text", "pro", "text"},  {"%pro%text", "lite", ""},     {"%pro%text", nullptr, ""},
        {"@%pro%text", "pro", "text"}, {"@%pro%text", "lite", ""},    {"@%pro%text", nullptr, ""},
        {"%pro%text", "pr", ""},       {"%unclosed", "unclosed", "%unclosed"},
        {"%%text", "", "text"},        {"", nullptr, ""},             {"@", nullptr, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DnGetOpt_GetHelpString(c.text, c.tag), c.shown) << c.text << " / " << (c.tag ? c.tag : "null");
}

std::string usageOf(const char* header, const DnGetOpt_option* options, const char* footer, bool showAll,
                    const char* tag)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(DnGetOpt_printUsage(header, options, footer, showAll, tag), 1);
    return testing::internal::GetCapturedStdout();
}

TEST(OptionParser, LaysOutTheUsageInColumns)
{
    const DnGetOpt_option options[] = {
        {"alpha", 0, nullptr, 'a', "first switch"},
        {"beta", 1, nullptr, 200, "takes a value\x01" "VALUE"},
        {"gamma", 1, nullptr, '7', "a digit is a letter"},
        {"delta", 0, nullptr, 'd', "@expert only"},
        {"eps", 1, nullptr, 'e', nullptr},
        {"zeta", 0, nullptr, 'z', "%pro%pro only"},
        {"eta", 0, nullptr, '-', "two\nlines\n@at the margin"},
        {"a-long-option-without-help", 0, nullptr, 'x', nullptr},
        {nullptr, 0, nullptr, 0, nullptr},
    };
    const struct
    {
        bool showAll;
        const char* tag;
        std::string usage;
    } cases[] = {
        {false, nullptr,
         "Usage: prog\n"
         "-a, --alpha       first switch\n"
         "    --beta VALUE  takes a value\n"
         "-7, --gamma ARG   a digit is a letter\n"
         "    --eta         two\n"
         "                  lines\n"
         "at the margin\n"
         "Footer\n"
         "\n"},
        {false, "pro",
         "Usage: prog\n"
         "-a, --alpha       first switch\n"
         "    --beta VALUE  takes a value\n"
         "-7, --gamma ARG   a digit is a letter\n"
         "-z, --zeta        pro only\n"
         "    --eta         two\n"
         "                  lines\n"
         "at the margin\n"
         "Footer\n"
         "\n"},
        {true, "lite",
         "Usage: prog\n"
         "-a, --alpha       first switch\n"
         "    --beta VALUE  takes a value\n"
         "-7, --gamma ARG   a digit is a letter\n"
         "-d, --delta       expert only\n"
         "-e, --eps ARG     (no help)\n"
         "    --eta         two\n"
         "                  lines\n"
         "at the margin\n"
         "-x, --a-long-option-without-help  (no help)\n"
         "Footer\n"
         "\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(usageOf("Usage: prog", options, "Footer", c.showAll, c.tag), c.usage)
            << c.showAll << " " << (c.tag ? c.tag : "null");
    EXPECT_EQ(usageOf(nullptr, options + 6, nullptr, false, nullptr),
              "    --eta  two\n"
              "           lines\n"
              "at the margin\n"
              "\n");
}

TEST(CommonOptions, PrintTheirUsage)
{
    const std::string first = usageOf(nullptr, fab::FirstCommonOptions, nullptr, false, nullptr);
    const char* const lines[] = {
        "-f, --config-file FILE        load model parameters from configuration file FILE\n",
        "    --data FILE@ADDRESS       raw data to load at specified address, format: --data "
        "[INST=]FILE@[MEMSPACE:]ADDRESS (may be specified multiple times)\n",
        "    --dump FILE@ADDRESS,SIZE  dump section of memory into FILE, format: --dump "
        "[INST=]FILE@[MEMSPACE:]ADDRESS,SIZE (may be specified multiple times)\n",
        "-T, --timelimit N             number of wall clock seconds for the simulator to run, excluding startup and "
        "shutdown; -1 for none.\n"
        "                              Applies also when a debug server is started, counting while the simulation "
        "waits stopped (default: unlimited)\n",
        "-K, --keep-console            keep console window open after completion (Windows only)\n",
    };
    for (const char* line : lines)
        EXPECT_NE(first.find(line), std::string::npos) << line;
    EXPECT_EQ(first.find("--opt-level"), std::string::npos);
    EXPECT_EQ(first.substr(0, 4), "-a, ");

    EXPECT_EQ(usageOf(nullptr, fab::SecondCommonOptions, nullptr, true, nullptr),
              "-D, --allow-debug-plugin        allow a plugin to debug the simulation\n"
              "    --cpulimit N                number of host active CPU seconds for the simulation to run, "
              "excluding simulation startup and shutdown; -1 for none.\n"
              "                                Applies also when a debug server is started, counting while the "
              "simulation waits stopped (default: unlimited)\n"
              "-I, --quenta-server             Start Quenta server allowing debuggers to connect to targets in the "
              "simulation. Web pages whose Origin or Host is not loopback are refused unless "
              "QUENTA_ALLOW_ANY_ORIGIN=1\n"
              "                                It serves at most QUENTA_MAX_CONNECTIONS clients at once (default "
              "256)\n"
              "-i, --quenta-log                Quenta log level (may be specified multiple times), example: -ii for "
              "level 2\n"
              "-A, --quenta-allow-remote       Allow remote connections from other machine to Quenta server "
              "(default: disabled)\n"
              "-n, --quenta-print-port-number  print port number Quenta server is listening to\n"
              "    --quenta-connect CONSPEC    Start Quenta server according to connection specification CONSPEC. "
              "Use \"--quenta-connect help\" to get a list of supported connection types. --quenta-server, "
              "--quenta-allow-remote, --quenta-port and --quenta-port-range are ignored when using "
              "--quenta-connect. Please use \"--quenta-connect tcpserver,allowRemote,port=X,endport=Y\" to set "
              "these connection parameters.\n"
              "-P, --prefix                    prefix semihosting output with target instance name\n"
              "-p, --print-port-number         print port number debug server is listening to. Use in combination "
              "with --vesk-server or --quenta-server\n"
              "-t, --vesk-trace                enable diagnostic output of VESK calls and callbacks\n"
              "-S, --vesk-server               start VESK server allowing debuggers to connect to targets in the "
              "simulation\n"
              "-s, --save DIR                  Save checkpoint to DIR on simulation exit\n"
              "-r, --restore DIR               Restore checkpoint from DIR on simulation startup\n"
              "-R, --run                       run the simulation immediately at start of simulation when a debug "
              "server is started. Use in combination with --vesk-server or --quenta-server\n"
              "    --skip-value-check          Allow setting parameter values that are out of range reported by the "
              "model\n"
              "-O, --opt-level N               Set the translator optimization level (use -Ofast and -Og aliases for "
              "best performance and best debug respectively)\n"
              "\n");
}

size_t tableSize(const DnGetOpt_option* table)
{
    size_t size = 0;
    while (table[size].name)
        ++size;
    return size;
}

TEST(CommonOptions, HoldDistinctNamesAndCodes)
{
    EXPECT_EQ(tableSize(fab::FirstCommonOptions), 28u);
    EXPECT_EQ(tableSize(fab::SecondCommonOptions), 16u);
    const std::vector<DnGetOpt_option> options = frontEndOptions();
    std::set<std::string> names;
    std::set<int> codes;
    for (const DnGetOpt_option& option : options) {
        if (!option.name)
            break;
        EXPECT_TRUE(names.insert(option.name).second) << option.name;
        EXPECT_TRUE(codes.insert(option.val).second) << option.name;
        EXPECT_EQ(option.flag, nullptr) << option.name;
    }
    EXPECT_EQ(names.size(), 43u);
}

// The codes on which the runtime's front end acts.
TEST(CommonOptions, AreCopiedByName)
{
    const struct
    {
        const char* name;
        int code;
        bool hasArgument;
    } frontEnd[] = {
        {"vesk-log", 'L', false},        {"vesk-server", 'S', false},     {"quenta-server", 'I', false},
        {"quenta-log", 'i', false},      {"quenta-allow-remote", 'A', false},
        {"quenta-connect", 18, true},    {"cpulimit", 0, true},           {"cyclelimit", 1, true},
        {"help", 'h', false},            {"keep-console", 75, false},     {"list-instances", 2, false},
        {"list-params", 'l', false},     {"list-set-params", 19, true},   {"dump-params", 14, false},
        {"list-regs", 8, false},         {"check-regs", 10, false},       {"list-memory", 3, false},
        {"output", 'o', true},           {"parameter", 'C', true},        {"print-port-number", 'p', false},
        {"run", 'R', false},             {"stat", 6, false},              {"timelimit", 'T', true},
        {"break", 'b', true},            {"start", 7, true},              {"dump", 5, true},
        {"quiet", 'q', false},           {"config-file", 'f', true},      {"plugin", 9, true},
        {"trace-plugin", 11, true},      {"application", 'a', true},      {"fast-ram", 15, true},
        {"skip-value-check", 12, false}, {"save", 's', true},             {"restore", 'r', true},
        {"opt-level", 'O', true},        {"data", 4, true},               {"allow-debug-plugin", 'D', false},
    };
    std::vector<DnGetOpt_option> options;
    for (const auto& expected : frontEnd) {
        ASSERT_TRUE(fab::AddCommonOptionPerLong(options, expected.name, true)) << expected.name;
        EXPECT_STREQ(options.back().name, expected.name);
        EXPECT_EQ(options.back().val, expected.code) << expected.name;
        EXPECT_EQ(options.back().has_arg != 0, expected.hasArgument) << expected.name;
    }

    const size_t size = options.size();
    EXPECT_FALSE(fab::AddCommonOptionPerLong(options, "cpulimit", false));
    EXPECT_FALSE(fab::AddCommonOptionPerLong(options, "no-such-option", true));
    EXPECT_EQ(options.size(), size);

    fab::AddNullTerminator(options);
    const DnGetOpt_option& end = options.back();
    EXPECT_TRUE(end.name == nullptr && end.has_arg == 0 && end.flag == nullptr && end.val == 0 && end.help == nullptr);
}

}  // namespace
