// The halvane launcher as a process: the parameter listing to the byte, the JSON dump, the
// usage text, the messages of the command-line options, limits and Ctrl+C.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

#include "HostRun.h"
#include "support/OwnLoopback.h"
#include "support/TestPaths.h"

namespace {

using halvane_test::buildPath;

// What one launcher run left behind, with the two output streams apart, unlike HostRun, whose
// output holds both. The tests need them apart because they check which stream a message goes to:
// listings and stop reasons on standard output, option errors on standard error.
struct LauncherRun
{
    // Stays -1 when the shell could not be started or was itself ended by a signal. 124 means that
    // `timeout` ended the run.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `script` in `folder` through the shell, with "$L" naming the launcher; a run that
// hangs is killed after five minutes.
LauncherRun runScript(const Scratch& folder, const std::string& script)
{
    // The shell truncates this file at the start of each run, so it holds the last run's standard
    // error only. It lies in the launcher's current folder and exists before the launcher starts;
    // the `--save stderr.txt` case counts on that to name something that is there but is not a
    // directory.
    const std::string errFile = folder.path() + "/stderr.txt";
    // The script stands between single quotes, so it must not contain one itself; use double
    // quotes inside. The outer shell therefore leaves "$L" alone, and the inner `sh` expands it
    // from the environment, where the assignment in front of `timeout` put it. The redirection
    // belongs to `timeout` and what it starts, not to the `cd` before it.
    const std::string command = "cd " + folder.path() + " && L=" + buildPath("LAUNCHER") + " timeout 300 sh -c '" +
                                script +
                                "' 2>" + errFile;
    // Its standard error goes to the file: the output is its standard output alone.
    const HostRun ran = runHostCommand(command);
    LauncherRun run;
    run.exitCode = ran.exitCode;
    run.out = ran.output;
    // Read once runHostCommand has waited for the run, so the text is complete. It is kept as a
    // copy, and a later run in the same folder can overwrite the file without changing this
    // result.
    run.err = contentsOf(errFile);
    return run;
}

// Runs the launcher alone. The shell splits `arguments` into words and expands them, so a value
// with spaces or shell characters needs double quotes.
LauncherRun runLauncher(const Scratch& folder, const std::string& arguments)
{
    // With `exec` the launcher takes the place of the inner shell, so `timeout` waits for the
    // launcher itself and passes on its exit status.
    return runScript(folder, "exec $L " + arguments);
}

// What follows the start-up banner on standard output.
std::string fromLine(const std::string& text, const std::string& start)
{
    // Finds the first place where `start` stands, whether or not a line begins there. Text that is
    // not found gives an empty result, in which a search for unwanted words succeeds too, so a
    // caller has to check separately that the text was there.
    const size_t at = text.find(start);
    return at == std::string::npos ? "" : text.substr(at);
}

TEST(Launcher, ListsTheParametersToTheByte)
{
    const Scratch folder("halvane-launcher");
    const LauncherRun run = runLauncher(folder, "--list-params");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string rule = "#" + std::string(78, '-') + "\n";
    // The part that the lines of both cores share after the parameter's name. The value is printed
    // in decimal and the default in hexadecimal: 0x3e8 is 3 * 256 + 14 * 16 + 8 = 1000.
    const std::string row = "=1000                             # (int   , init-time) default = '0x3e8'  : "
                            "Simulated nanoseconds per cycle : [1..1000000]\n";
    // Compares from the heading to the end of standard output, so an extra line after the closing
    // rule fails as well as a changed column. A new parameter in the platform or its plug-ins has
    // to be added here at its place in the order.
    EXPECT_EQ(fromLine(run.out, "# Parameters:"),
              "# Parameters:\n"
              "# instance.parameter=value       #(type, mode) default = 'def value' : description : "
              "[min..max]\n" +
                  rule +
                  "REMOTE_CONNECTION.VESKServer.enable_remote_vesk=0     # (bool  , init-time) default = '0'      : "
                  "Allow connections from remote hosts\n"
                  "REMOTE_CONNECTION.VESKServer.listen_address=127.0.0.1  # (string, init-time) default = '127.0.0.1' : "
                  "If enable_remote_vesk is set, the network address the server listens on. The default is 127.0.0.1\n"
                  "REMOTE_CONNECTION.VESKServer.port=31627               # (int   , init-time) default = '0x7b8b' : "
                  "If enable_remote_vesk is set, the TCP port the server listens on. The default is 31627 : "
                  "[1..65535]\n"
                  "REMOTE_CONNECTION.VESKServer.range=0                  # (int   , init-time) default = '0x0'    : "
                  "If the requested port is not available, search for the next available port in the range "
                  "[port:port+range]. The default is zero, which means only try the requested port. : [0..100]\n"
                  "TRACE.UnpredArchMsg.enable=0                          # (bool  , init-time) default = '0'      : "
                  "Enable automatic printing of unpredictable behaviour warnings\n"
                  "cpu0.clock_period_ns" + row + "cpu1.clock_period_ns" + row + rule);

    // The listing shows the value that -C set, not the default, and -o sends it to a file in the
    // launcher's current folder. The two spaces after 25 belong to the search: they keep a longer
    // number such as 250 from matching.
    const LauncherRun changed = runLauncher(folder, "-C cpu1.clock_period_ns=25 -l -o listing.txt");
    ASSERT_EQ(changed.exitCode, 0) << changed.err;
    EXPECT_NE(contentsOf(folder.path() + "/listing.txt").find("cpu1.clock_period_ns=25  "), std::string::npos);

    // A name after the option, in either form, lists that instance's parameters alone.
    for (const char* instance : {"cpu1", "IoT_Halvane_2400.cpu1"}) {
        const LauncherRun one = runLauncher(folder, std::string("--list-params ") + instance);
        ASSERT_EQ(one.exitCode, 0) << instance << "\n" << one.err;
        // This holds for an output without a listing too; the next check, that cpu1's own line is
        // there, makes it mean something.
        EXPECT_EQ(fromLine(one.out, "# Parameters:").find("cpu0."), std::string::npos) << instance << "\n" << one.out;
        EXPECT_NE(one.out.find("cpu1.clock_period_ns=1000"), std::string::npos) << instance << "\n" << one.out;
    }
    // A name that matches nothing is an error with status 1, not an empty listing.
    const LauncherRun unknown = runLauncher(folder, "--list-params cpu7");
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("halvane: --list-params: 'cpu7' names no instance with parameters"), std::string::npos)
        << unknown.err;
}

TEST(Launcher, DumpsTheParametersAsJsonThatATextToolAccepts)
{
    const Scratch folder("halvane-launcher");
    const LauncherRun run = runLauncher(folder, "--dump-params -o ignored.txt");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The dump goes to parameter_list.json in the current folder whatever -o says, so the named
    // file must not have been created: access() returns 0 only for a file that exists.
    EXPECT_NE(access((folder.path() + "/ignored.txt").c_str(), F_OK), 0);
    // Runs in the same folder to find the file the launcher just wrote. Python's json.tool ends
    // with a status other than 0 when the text is not valid JSON, so this checks the syntax of the
    // whole file, and the searches below check a few of its entries.
    const LauncherRun check = runScript(folder, "python3 -m json.tool parameter_list.json");
    ASSERT_EQ(check.exitCode, 0) << check.err;
    const std::string json = contentsOf(folder.path() + "/parameter_list.json");
    EXPECT_NE(json.find("\"parameter_name\" : \"cpu0.clock_period_ns\""), std::string::npos) << json;
    // Values are written as hexadecimal strings here, unlike in the listing: 0x3e8 is the 1000
    // that `--list-params` prints.
    EXPECT_NE(json.find("\"value\" : \"0x3e8\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"mode\" : \"init-time\""), std::string::npos) << json;
}

TEST(Launcher, HelpReadsAsUsageOptionsAndTheTrailer)
{
    const Scratch folder("halvane-launcher");
    const LauncherRun help = runLauncher(folder, "--help");
    ASSERT_EQ(help.exitCode, 0) << help.err;
    const std::string usage = fromLine(help.out, "Usage: ");
    // rfind with position 0 can match only at the start, so this tests a prefix: the usage line,
    // then an empty line, with nothing in between.
    EXPECT_EQ(usage.rfind("Usage: halvane [OPTION]... [APPLICATION]...\n\n", 0), 0u) << usage;
    EXPECT_NE(usage.find("-C, --parameter SPEC"), std::string::npos);
    EXPECT_NE(usage.find("Runs the IoT_Halvane_2400 virtual platform"), std::string::npos);
    // One unbroken piece from the last examples to the closing sentence, so its line breaks and
    // the order of its paragraphs are checked along with the words.
    EXPECT_NE(usage.find("halvane -C board.xnvm_size=16 --list-params board\n"
                         "  halvane --vesk-server   (debuggers attach over TCP on 127.0.0.1, ports 7000 to 7063)\n"
                         "\nAn application named without an instance (-a FILE, or FILE alone) loads into se.cpu; "
                         "so do --data, and --dump, --start and --break name it.\n\nTo stop running simulation "
                         "press Ctrl+C\n"),
              std::string::npos)
        << usage;
    EXPECT_EQ(usage.find("--hhelp"), std::string::npos) << "an expert option shows only under --hhelp";
    // The time limits end a run under a debug server too (EndsAtTheWallClockLimitWithTheStatistics).
    const std::string underServer = "\n +Applies also when a debug server is started, counting while the simulation "
                                    "waits stopped \\(default: unlimited\\)\n";
    // `[^\n]*` keeps the first half of the match on the option's own line, so the sentence about
    // the debug server has to follow directly beneath that option and cannot be borrowed from
    // another one.
    for (const char* limit : {"--timelimit N", "--cpulimit N"})
        EXPECT_TRUE(std::regex_search(usage, std::regex(std::string(limit) + " +number of [^\n]*" + underServer)))
            << limit << "\n" << usage;
    EXPECT_EQ(usage.find("Ignored when debug server started"), std::string::npos) << usage;
    // What value of each limit means none.
    for (const char* limit : {"--timelimit N +number of wall clock seconds [^\n]*; -1 for none\\.\n",
                              "--cpulimit N +number of host active CPU seconds [^\n]*; -1 for none\\.\n",
                              "--cyclelimit N +number of cycles to run, 0 for none, ",
                              "--simlimit N +Number of seconds to simulate, 0 for none, "})
        EXPECT_TRUE(std::regex_search(usage, std::regex(limit))) << limit << "\n" << usage;

    // The expert help includes the option that asks for it, which the plain help above must leave
    // out.
    const LauncherRun all = runLauncher(folder, "--hhelp");
    ASSERT_EQ(all.exitCode, 0);
    EXPECT_NE(all.out.find("--hhelp"), std::string::npos);
    EXPECT_NE(all.out.find("--shutdown-on-release"), std::string::npos);
}

// Every message of the options that a run can reach, with the exit status it ends with.
TEST(Launcher, ReportsEachOptionErrorAndWarning)
{
    // One command line, the status it must end with and a text that must stand somewhere in
    // standard error. The message is a part, not the whole, so it may stop in the middle of a
    // line.
    struct Case
    {
        const char* arguments;
        int exitCode;
        const char* message;
    };
    const std::string tryLine = "Try 'halvane --help' for more information.\n";
    // Some values sit just past an edge. 18446744073709551616 is 2^64, one more than 64 bits hold.
    // 1e-400 is too small for a double and would become 0, which means no limit for --simlimit. In
    // `f@010,4k` the address is accepted and the size is what gets reported. `--data f@0x0 --data
    // g` shows that one good use does not cover a bad one after it. Rows that end with status 0
    // carry a short --simlimit, without which the run would have no early end.
    const Case cases[] = {
        {"--list", 1, "halvane: option `--list' is ambiguous\nTry 'halvane --help' for more information.\n"},
        {"--nosuch", 1, "halvane: unrecognized option `--nosuch'\nTry 'halvane --help'"},
        {"--timelimit", 1, "halvane: option `--timelimit' requires an argument\nTry 'halvane --help'"},
        {"--stat=1", 1, "halvane: option `--stat=1' doesn't allow an argument\nTry"},
        {"-Z", 1, "halvane: invalid option -- Z\nTry"},
        {"--keep-console", 1, "halvane: invalid option -- 75.\nTry 'halvane --help' for more information.\n"},
        {"--cpulimit 1x", 1, "halvane: --cpulimit: invalid value.\n"},
        {"--cyclelimit 12a", 1, "halvane: --cyclelimit: invalid value.\n"},
        {"--timelimit 2s", 1, "halvane: --timelimit: invalid value.\n"},
        {"--simlimit 0.1.2", 1, "halvane: --simlimit: invalid value.\n"},
        // A limit the run could never reach, read by the C library alone: -3 cycles are
        // 2^64 - 3, and seconds of nan or 1e400 never pass. -1 means none for the time
        // limits only.
        {"--simlimit -5", 1, "halvane: --simlimit: invalid value.\n"},
        {"--simlimit -1", 1, "halvane: --simlimit: invalid value.\n"},
        {"--simlimit nan", 1, "halvane: --simlimit: invalid value.\n"},
        {"--simlimit 1e400", 1, "halvane: --simlimit: invalid value.\n"},
        {"--simlimit 1e-400", 1, "halvane: --simlimit: invalid value.\n"},
        {"--cyclelimit -3", 1, "halvane: --cyclelimit: invalid value.\n"},
        {"--cyclelimit 18446744073709551616", 1, "halvane: --cyclelimit: invalid value.\n"},
        {"--cpulimit -2", 1, "halvane: --cpulimit: invalid value.\n"},
        {"--cpulimit inf", 1, "halvane: --cpulimit: invalid value.\n"},
        {"--timelimit nan", 1, "halvane: --timelimit: invalid value.\n"},
        {"--timelimit -0.5", 1, "halvane: --timelimit: invalid value.\n"},
        {"--timelimit -1 --cpulimit -1 --cyclelimit 0 --simlimit 0.001", 0, ""},
        {"--timelimit 1e300 --simlimit 0.001", 0, ""},
        {"--data f", 1, "halvane: --data: no address value is given.\n"},
        {"--data f@0x0 --data g", 1, "halvane: --data: no address value is given.\n"},
        {"--data cpu0=f@S:", 1, "halvane: --data: no address value is given.\n"},
        {"--dump f", 1, "halvane: --dump: no address and size is given\n"},
        {"--dump f@S:", 1, "halvane: --dump: no address value is given\n"},
        {"--dump f@0x100", 1, "halvane: --dump: no size value is given\n"},
        {"--dump f@0x1g,4", 1, "halvane: --dump: invalid address value 0x1g\n"},
        {"--dump f@010,4k", 1, "halvane: --dump: invalid size value 4k\n"},
        {"--start cpu0=12z", 1, "halvane: --start: invalid address value 12z\n"},
        {"--break 1x:0x10", 1, "halvane: --break: invalid thread ID 1x\n"},
        {"--break cpu0=@0x10", 1, "halvane: --break: no memspace specified \n"},
        {"--break 2:S@0xq", 1, "halvane: --break: invalid address value 0xq\n"},
        {"-C cpu0", 1, "halvane: --parameter: error in parameter specification, format is: INST.PARAM=VALUE.\n"},
        {"-C cpu0.nothing=1", 1, "--parameter: parameter cpu0.nothing not set\n"},
        {"--fast-ram /nonexistent/fr.cfg", 1, "halvane: --fast-ram: file /nonexistent/fr.cfg does not exist\n"},
        {"-f /nonexistent/p.cfg", 1, "halvane: --config-file: file /nonexistent/p.cfg does not exist\n"},
        {"-f .", 1, "halvane: --config-file: . is a directory, not a file\n"},
        {"--fast-ram /tmp", 1, "halvane: --fast-ram: /tmp is a directory, not a file\n"},
        {"--restore /nonexistent", 1, "halvane: --restore: '/nonexistent' is not a directory\n"},
        {"--save stderr.txt", 1, "halvane: --save: 'stderr.txt' is not a directory; create it first\n"},
        {"--quenta-port-range 7100", 1, "halvane: --quenta-port-range: invalid format. Range should be MIN:MAX\n"},
        {"--quenta-port-range x:7163", 1, "halvane: --quenta-port-range: invalid MIN value.\n"},
        {"--quenta-port-range 7100:7x", 1, "halvane: --quenta-port-range: invalid MAX value.\n"},
        {"--quenta-port 71o0", 1, "halvane: --quenta-port: invalid value.\n"},
        // A port past 65535 would be taken modulo 65536: 99999 is 34463.
        {"-I --quenta-port 99999", 1, "halvane: --quenta-port: invalid value.\n"},
        {"-I --quenta-port -1", 1, "halvane: --quenta-port: invalid value.\n"},
        {"-I --quenta-port-range 65536:65600", 1, "halvane: --quenta-port-range: invalid MIN value.\n"},
        {"-I --quenta-port-range 7100:70000", 1, "halvane: --quenta-port-range: invalid MAX value.\n"},
        // No server listens on port 0, nor on a range that ends before it starts.
        {"-I --quenta-port 0", 1, "halvane: --quenta-port: invalid value.\n"},
        {"-I --quenta-port-range 0:0", 1, "halvane: --quenta-port-range: invalid MIN value.\n"},
        {"-I --quenta-port-range 7200:7100", 1, "halvane: --quenta-port-range: invalid MAX value.\n"},
        {"-O 1 -O 2", 1, "halvane: -O: only one translator optimization level can be specified.\n"},
        {"--plugin /nonexistent/p.so", 1, "halvane: '/nonexistent/p.so': plug-in not found with path: /nonexistent/p.so\n"},
        {"--plugin Name=/nonexistent/q.so", 1, "halvane: 'Name=/nonexistent/q.so': plug-in not found with path: "
                                               "/nonexistent/q.so\n"},
        {"--plugin /tmp --simlimit 0.001", 1, "halvane: '/tmp': plug-in path is a directory, not a file: /tmp\n"},
        {"--cpi-file /nonexistent/c.cpi --simlimit 0.001", 1,
         "halvane: --cpi-file: file /nonexistent/c.cpi does not exist\n"},
        {"--cpi-file /tmp --simlimit 0.001", 1, "halvane: --cpi-file: /tmp is a directory, not a file\n"},
        {"--trace-plugin /nonexistent/t.so", 1, "halvane: --trace-plugin is deprecated. Use --plugin instead.\n"
                                                "halvane: '/nonexistent/t.so': plug-in not found"},
        {"-l -o /nonexistent/l.txt", 1, "halvane: --output: cannot open file for writing '/nonexistent/l.txt': "
                                    "No such file or directory\n"},
        {"-a /nonexistent/app.axf", 1, "halvane: '/nonexistent/app.axf': application file not found\n"},
        {"-a cpu0=/nonexistent/app.axf", 1, "halvane: '/nonexistent/app.axf': application file not found\n"},
        {"--data /nonexistent/d.bin@0x0", 1, "halvane: '/nonexistent/d.bin': data file not found\n"},
        {"-a x.axf y.axf", 1, "halvane: command line parameter 'y.axf' is appended to parameters specified by "
                              "option --application\nhalvane: 'x.axf': application file not found\n"},
        {"--print-port-number --simlimit 0.001", 0,
         "halvane: command line option --print-port-number ignored because no --vesk-server or --quenta-server "
         "option specified\n"},
        {"--quenta-port 7150 --quenta-port-range 7100:7163 --simlimit 0.001", 0,
         "halvane: command line option --quenta-port ignored because no --quenta-server option specified\n"
         "halvane: command line option --quenta-port-range ignored because no --quenta-server option specified\n"},
        {"--simlimit 0.001 --timelimit 10 --cpulimit 20", 0,
         "halvane: command line option --cpulimit is ignored because it is greater than --timelimit\n"},
    };
    const Scratch folder("halvane-launcher");
    // The rows share one folder and run in order, so a file that one of them leaves is there for
    // the next. Standard error is the exception, as it starts afresh with each run.
    for (const Case& c : cases) {
        const LauncherRun run = runLauncher(folder, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.out << run.err;
        // Searches standard error alone: an error printed on standard output would fail here,
        // though the line above shows both streams to help find the cause.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << "\n" << run.err;
    }
}

// A plug-in's parameters are checked when set, as a component's are, and the warning names
// the range a number lies outside: the debug server would otherwise be handed port 99999
// and fail to listen with no cause to show.
TEST(Launcher, APluginsParameterIsCheckedWhenSetAndTheRangeNamed)
{
    // The rejected numbers lie next to or beyond the limits that the listing gives: 0 is one below
    // the lowest port, 99999 is above the highest, and 101 is one above the largest range. The
    // boolean has no range, so its warning names the bad value alone.
    const struct
    {
        const char* setting;
        const char* warning;
    } cases[] = {
        {"REMOTE_CONNECTION.VESKServer.port=99999",
         "Warning: parameter error: 'REMOTE_CONNECTION.VESKServer.port': value is out of range: '99999' "
         "(range [1..65535])\n"},
        {"REMOTE_CONNECTION.VESKServer.port=0",
         "Warning: parameter error: 'REMOTE_CONNECTION.VESKServer.port': value is out of range: '0' "
         "(range [1..65535])\n"},
        {"REMOTE_CONNECTION.VESKServer.range=101",
         "Warning: parameter error: 'REMOTE_CONNECTION.VESKServer.range': value is out of range: '101' "
         "(range [0..100])\n"},
        {"REMOTE_CONNECTION.VESKServer.enable_remote_vesk=maybe",
         "Warning: parameter error: 'REMOTE_CONNECTION.VESKServer.enable_remote_vesk': invalid boolean value: "
         "'maybe'\n"},
    };
    const Scratch folder("halvane-launcher");
    for (const auto& c : cases) {
        const LauncherRun run = runLauncher(folder, std::string("-C ") + c.setting + " --simlimit 0.001");
        EXPECT_EQ(run.exitCode, 1) << c.setting << "\n" << run.out << run.err;
        // The two messages go to different streams: the warning with its reason to standard
        // output, and the option's own error, which ends the launcher, to standard error.
        EXPECT_NE(run.out.find(c.warning), std::string::npos) << c.setting << "\n" << run.out;
        // The part before the first '=', which is the name the error repeats:
        // `REMOTE_CONNECTION.VESKServer.range=101` gives `REMOTE_CONNECTION.VESKServer.range`.
        const std::string name = std::string(c.setting).substr(0, std::string(c.setting).find('='));
        EXPECT_NE(run.err.find("--parameter: parameter " + name + " not set\n"), std::string::npos) << run.err;
    }
    // The top of the range is itself allowed. Together with the rejected 99999 this tells a range
    // check from a refusal of large ports in general.
    const LauncherRun highest = runLauncher(folder, "-C REMOTE_CONNECTION.VESKServer.port=65535 --simlimit 0.001");
    EXPECT_EQ(highest.exitCode, 0) << highest.out << highest.err;
}

TEST(Launcher, EndsAtTheSimulatedTimeLimit)
{
    const Scratch folder("halvane-launcher");
    // At 10 ns a cycle, 0.01 s of simulated time is 1,000,000 cycles of cpu0; at the default of
    // 1000 ns it would be 10,000. The limit counts simulated seconds, so the changed clock must
    // not change how the run ends.
    const LauncherRun run = runLauncher(folder, "-C cpu0.clock_period_ns=10 --simlimit 0.01");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Info: Simulation is stopping. Reason: Simulated time has been exceeded."),
              std::string::npos)
        << run.out;
    // AddressSanitizer writes its reports to standard error, so this catches one directly and not
    // by way of the exit status.
    EXPECT_EQ(run.err.find("AddressSanitizer"), std::string::npos) << run.err;
}

// Each fault of a parameter file ends the launcher with status 1 and one report that
// names the file and the line, never with an abort.
TEST(Launcher, ParameterFileFaultsEndWithStatus1NamingTheFileAndTheLine)
{
    struct Case
    {
        // A std::string and not a pointer, because the binary case holds zero bytes, at which a C
        // string would end.
        std::string contents;
        const char* message;
    };
    // The binary case gives its length, 12, so that the bytes after the first zero are kept. Its
    // literal is split after \x7f because the E that follows is a hexadecimal digit and would
    // become part of the escape. It contains an '=', so it has to be recognised as binary and
    // cannot pass as a line that merely lacks one. The period of 0 is a number, but below the
    // range of 1 to 1000000.
    const Case cases[] = {
        {"cpu0.clock_period_ns=5\nno equals sign here\n", "p.cfg:2: Missing '='"},
        {"cpu0.nothing=1\n", "p.cfg:1: Could not set parameter 'cpu0.nothing'"},
        {"# a comment\ncpu0.clock_period_ns=fast\n", "p.cfg:2: Could not set parameter 'cpu0.clock_period_ns'"},
        {"cpu0.clock_period_ns=0\n", "p.cfg:1: Could not set parameter 'cpu0.clock_period_ns'"},
        {std::string("\x7f" "ELF\x02\x01\x01\0\0=\0\n", 12), "p.cfg:1: Binary data, not a parameter file"},
    };
    const Scratch folder("halvane-launcher");
    for (const Case& c : cases) {
        // The stream is a temporary: it is closed at the end of this statement, so the file is
        // complete before the launcher reads it. Opening it again in the next round drops the
        // earlier contents.
        std::ofstream(folder.path() + "/p.cfg", std::ios::binary) << c.contents;
        const LauncherRun run = runLauncher(folder, "-f p.cfg --simlimit 0.001");
        const std::string output = run.out + run.err;
        EXPECT_EQ(run.exitCode, 1) << c.contents << "\n" << output;
        EXPECT_EQ(occurrences(output, c.message), 1u) << c.contents << "\n" << output;
        // Counts the reports that carry a position. The closing summary also begins with the
        // file's name, so it is taken off: one fault and one summary give 2 - 1 = 1. The summary's
        // text contains the shorter one, so the unsigned difference cannot fall below 0.
        EXPECT_EQ(occurrences(output, "p.cfg:") - occurrences(output, "p.cfg: Error(s) occurred when reading"), 1u)
            << "one line names the file and a line\n"
            << output;
        // The C++ runtime prints this when an exception leaves the program uncaught.
        EXPECT_EQ(output.find("terminate called"), std::string::npos) << output;
    }
}

// An image that does not load, whatever the reason, ends the run before it simulates,
// with a status that is not 0.
TEST(Launcher, AFailedLoadEndsTheRunBeforeItSimulates)
{
    struct Case
    {
        const char* arguments;
        const char* message;
    };
    // The rows fail at different points: the contents of the file, its lack of contents, an
    // instance that does not exist, an instance name left out before the '=', a place in memory,
    // and a folder given as the file. The folder is caught with a message of its own.
    const Case cases[] = {
        {"-a cpu0=garbage.bin", "nothing was simulated"},
        {"-a cpu0=empty.bin", "nothing was simulated"},
        {"-a nosuch.cpu=garbage.bin", "nothing was simulated"},
        {"-a =garbage.bin", "nothing was simulated"},
        {"--data nosuch=garbage.bin@0x0", "nothing was simulated"},
        {"--data cpu0=garbage.bin@0x10000", "nothing was simulated"},
        {"-a cpu0=.", "halvane: '.': application file is a directory, not a file\n"},
    };
    const Scratch folder("halvane-launcher");
    std::ofstream(folder.path() + "/garbage.bin") << "not a program";
    // Opening the stream and writing nothing creates a file of length 0.
    std::ofstream(folder.path() + "/empty.bin");
    for (const Case& c : cases) {
        // `--stat` is there for the last check: its statistics would show a simulated time if the
        // run had gone on. The short limit ends a run that wrongly starts.
        const LauncherRun run = runLauncher(folder, std::string(c.arguments) + " --stat --simlimit 0.001");
        const std::string output = run.out + run.err;
        EXPECT_NE(run.exitCode, 0) << c.arguments << "\n" << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.arguments << "\n" << output;
        // A run that went on to its limit would print this line, with the time it reached. The
        // spacing is that of the statistics, so a change of their layout has to be made here too,
        // or the check no longer looks for anything real.
        EXPECT_EQ(output.find("Simulated time                          : 0.001"), std::string::npos) << output;
    }
}

// A file this process may not read, or that lies in a folder it may not enter, is named
// as such, not as missing. Root reads every file, so it runs the launcher as nobody.
TEST(Launcher, FilesThatCannotBeReadAreReportedAsUnreadable)
{
    // Put in front of the launcher's path as it stands, so it is either empty or ends in a space.
    std::string asUser;
    if (geteuid() == 0) {
        // Asks the shell whether the command exists. Without it root has no way to run the
        // launcher as another user here, and the test is skipped, not failed.
        if (std::system("command -v setpriv >/dev/null") != 0)
            GTEST_SKIP() << "every file is readable to root, and setpriv is missing";
        asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const Scratch folder("halvane-launcher");
    // mkdtemp makes the folder with mode 0700. Without this change the other user could not enter
    // it, and the files would fail for that reason and not for their own modes.
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    for (const char* file : {"locked.bin", "locked.cfg"}) {
        std::ofstream(folder.path() + "/" + file) << "x";
        // The mode is taken away after the write, as a user other than root could not open the
        // file for writing afterwards.
        ASSERT_EQ(chmod((folder.path() + "/" + file).c_str(), 0), 0);
    }
    // A folder with mode 0 cannot be entered, so looking up a name in it fails with "Permission
    // denied" before it can turn out that the file is not there. The cases name files in it that
    // were not created.
    ASSERT_EQ(mkdir((folder.path() + "/closed").c_str(), 0), 0);
    const std::pair<const char*, const char*> cases[] = {
        {"-a cpu0=locked.bin", "halvane: 'locked.bin': application file cannot be read: Permission denied\n"},
        {"-a closed/app.hctp", "halvane: 'closed/app.hctp': application file cannot be read: Permission denied\n"},
        {"--data closed/d.bin@0x0", "halvane: 'closed/d.bin': data file cannot be read: Permission denied\n"},
        {"-f locked.cfg", "halvane: --config-file: file locked.cfg cannot be read: Permission denied\n"},
        {"--fast-ram closed/fr.cfg", "halvane: --fast-ram: file closed/fr.cfg cannot be read: Permission denied\n"},
    };
    for (const auto& c : cases) {
        // Uses runScript because the prefix has to stand before "$L". The outer shell opens the
        // error file before the user changes, so the launcher can write its messages to it
        // although that user may not create files in the folder.
        const LauncherRun run = runScript(folder, asUser + "$L " + c.first);
        EXPECT_EQ(run.exitCode, 1) << c.first << "\n" << run.err;
        EXPECT_NE(run.err.find(c.second), std::string::npos) << c.first << "\n" << run.err;
    }
}

// Every option that names an instance takes its full name and its name below the top.
TEST(Launcher, OptionsNameInstancesInFullAndBelowTheTop)
{
    const Scratch folder("halvane-launcher");
    std::ofstream(folder.path() + "/data.bin", std::ios::binary) << "HALV";
    // The two spellings of one instance, in both orders. Each pass gives one spelling to --data,
    // -b and -C and the other to --dump and --start, so after two passes each of the five options
    // has seen both.
    const std::string forms[][2] = {{"cpu0", "IoT_Halvane_2400.cpu0"}, {"IoT_Halvane_2400.cpu0", "cpu0"}};
    for (const auto& form : forms) {
        const std::string& one = form[0];
        const std::string& other = form[1];
        // Takes away the dump of the pass before, so that the contents checked below come from
        // this run.
        std::remove((folder.path() + "/dump.bin").c_str());
        // The four bytes of data.bin are loaded at 0x10 and the same four are dumped from there at
        // the end. They match only if both spellings reached the same core.
        const LauncherRun run = runLauncher(folder, "--data " + one + "=data.bin@0x10 --dump " + other +
                                                        "=dump.bin@0x10,4 -b " + one + "=0x40 --start " + other +
                                                        "=0x8 -C " + one + ".clock_period_ns=25 --simlimit 0.001");
        const std::string output = run.out + run.err;
        EXPECT_EQ(run.exitCode, 0) << one << "\n" << output;
        EXPECT_EQ(contentsOf(folder.path() + "/dump.bin"), "HALV") << one << "\n" << output;
        // The pattern stays within one line, so the words "instance" and "not found" in separate
        // messages do not count.
        EXPECT_FALSE(std::regex_search(output, std::regex("instance[^\n]*not found"))) << one << "\n" << output;
        // The test core's PC cannot be written: reached, and refused by the core.
        EXPECT_NE(output.find("failed to set PC at 0x8 on target instance \"IoT_Halvane_2400.cpu0\""),
                  std::string::npos)
            << output;
    }
    const LauncherRun listed = runLauncher(folder, "-C IoT_Halvane_2400.cpu1.clock_period_ns=25 -l");
    EXPECT_NE(listed.out.find("cpu1.clock_period_ns=25 "), std::string::npos) << listed.out << listed.err;
    // A platform that a bad parameter kept from being built dumps nothing, and does not
    // call a well-named instance missing.
    std::remove((folder.path() + "/dump.bin").c_str());
    // The instance is spelled correctly and the fault lies in -C alone, so the error must be about
    // the parameter.
    const LauncherRun unbuilt = runLauncher(folder, "-C cpu0.nothing=1 --dump IoT_Halvane_2400.cpu0=dump.bin@0x10,4");
    EXPECT_EQ(unbuilt.exitCode, 1) << unbuilt.err;
    EXPECT_EQ(unbuilt.err.find("IoT_Halvane_2400.cpu0' not found"), std::string::npos) << unbuilt.err;
    // The file of the earlier passes was removed above, so one found here would have been written
    // by this run.
    EXPECT_NE(access((folder.path() + "/dump.bin").c_str(), F_OK), 0);
}

// A dump that writes no file, for whatever reason, fails the run after its warning.
TEST(Launcher, ADumpThatWritesNoFileEndsWithStatus1)
{
    // The messages give the instance in full even when the option gave the short name: `nosuch` is
    // reported as `IoT_Halvane_2400.nosuch`. In the last row the part before the colon is the
    // memory space, 0x0 the address and 4 the size.
    const std::pair<const char*, const char*> cases[] = {
        // Without an instance, the launcher's default core, which this model lacks.
        {"--dump d.bin@0x0,4", "target instance 'IoT_Halvane_2400.se.cpu' not found"},
        {"--dump nosuch=d.bin@0x0,4", "target instance 'IoT_Halvane_2400.nosuch' not found"},
        {"--dump cpu0=d.bin@nospace:0x0,4", "memory space 'nospace' is not found"},
    };
    const Scratch folder("halvane-launcher");
    for (const auto& c : cases) {
        const LauncherRun run = runLauncher(folder, std::string(c.first) + " --simlimit 0.001");
        const std::string output = run.out + run.err;
        EXPECT_EQ(run.exitCode, 1) << c.first << "\n" << output;
        EXPECT_NE(output.find(c.second), std::string::npos) << c.first << "\n" << output;
        // The run still goes to its limit: the failed dump changes the status at the end and does
        // not stop the simulation early.
        EXPECT_NE(output.find("Simulated time has been exceeded"), std::string::npos) << c.first << "\n" << output;
    }
}

// The assembler refuses a source that is a directory or holds nothing to assemble.
TEST(Launcher, TheAssemblerRefusesADirectoryOrAnEmptySource)
{
    const Scratch folder("halvane-ctasm");
    std::ofstream(folder.path() + "/empty.s") << "; only a comment\n";
    const std::pair<const char*, const char*> cases[] = {
        {".", "ctasm: '.' is a directory, not a source file\n"},
        {"empty.s", "ctasm: empty.s: no instruction or data to assemble\n"},
    };
    for (const auto& c : cases) {
        const LauncherRun run = runScript(folder, buildPath("CTASM") + " " + c.first + " out.hctp");
        EXPECT_EQ(run.exitCode, 1) << c.first << "\n" << run.err;
        EXPECT_NE(run.err.find(c.second), std::string::npos) << c.first << "\n" << run.err;
        // A refused source must leave no program file behind, which a later step could take for a
        // good one.
        EXPECT_NE(access((folder.path() + "/out.hctp").c_str(), F_OK), 0) << c.first;
    }
}

// What would fail only when the program runs, or what the loader would refuse, is refused
// at the line that does it; segments that touch, or end at the very top of the address
// space, assemble, and so do as many segments as a program file holds.
TEST(Launcher, TheAssemblerRefusesWhatWouldFailAtRunTimeAtItsLine)
{
    const Scratch folder("halvane-ctasm");
    // `count` touching segments of one instruction each, two lines a segment.
    const auto segments = [](unsigned count) {
        // An instruction takes 8 bytes, so starting each segment 8 bytes after the one before
        // makes them touch without overlapping. The addresses are printed in decimal: the first is
        // 65536, the second 65544.
        std::ostringstream source;
        for (unsigned n = 0; n < count; ++n)
            source << ".org " << 0x10000 + 8 * n << "\nnop\n";
        return source.str();
    };
    const std::pair<std::string, const char*> cases[] = {
        {".org 0x80000000\nnop\n.entry nowhere\nnop\nnop\n", "line 3: label 'nowhere' is not defined"},
        {".org 0x80000000\n.vectors nowhere\nnop\nnop\n", "line 2: label 'nowhere' is not defined"},
        {".org 0x1000\nnop\nnop\n.org 0x1008\nnop\n",
         "line 5: the bytes at 0x1008 overlap the segment of line 2 (0x1000 to 0x100f)"},
        {".org 0x2000\nnop\n.org 0x1ff8\nnop\nnop\n",
         "line 5: the bytes at 0x2000 overlap the segment of line 2 (0x2000 to 0x2007)"},
        {".org 0xfffffffffffffff8\nnop\n.dword 1\n",
         "line 3: the segment at 0xfffffffffffffff8 wraps past the top of the address space"},
        {".org 0xfffffffffffffffc\n.ascii \"abcde\"\n",
         "line 2: the segment at 0xfffffffffffffffc wraps past the top of the address space"},
        {".org 0x1000\nb data\n.ascii \"ab\"\ndata: .ascii \"c\"\n",
         "line 2: branch target 0x100a is not a multiple of 8"},
        {".org 0x1000\nnop\nbne 0x1004\n", "line 3: branch target 0x1004 is not a multiple of 8"},
        {".org 0x1000\n.ascii \"a\"\ntext: .ascii \"bc\"\n.org 0x2000\n.entry text\nnop\n",
         "line 5: entry target 0x1001 is not a multiple of 8"},
        {".org 0x1000\n.entry 0x1004\nnop\n", "line 2: entry target 0x1004 is not a multiple of 8"},
        // Without .entry the program starts at its first segment's first byte.
        {".org 3\n.ascii \"x\"\n.org 8\nnop\n",
         "line 2: entry (the first segment's address) 0x3 is not a multiple of 8"},
        {".org 0x1000\nnop\n.vectors 3\n", "line 3: vector base 0x3 is not a multiple of 8"},
        {segments(4097), "line 8194: segment 4097 is more than a program file holds (4096 segments)"},
        {".org 0x1000\nnop\n.org 0x1008\nnop\n.org 0xfffffffffffffff8\nnop\n", nullptr},
        {".org 3\n.ascii \"x\"\n.org 8\nstart: nop\n.entry start\n.vectors 0x1000\n", nullptr},
        {segments(4096), nullptr},
    };
    for (const auto& c : cases) {
        std::ofstream(folder.path() + "/mistake.s") << c.first;
        // A program left by an earlier source would make a refusal look as if it had written one.
        std::remove((folder.path() + "/out.hctp").c_str());
        const LauncherRun run = runScript(folder, buildPath("CTASM") + " mistake.s out.hctp");
        if (!c.second) {
            EXPECT_EQ(run.exitCode, 0) << c.first << "\n" << run.err;
            continue;
        }
        EXPECT_EQ(run.exitCode, 1) << c.first << "\n" << run.err;
        // Compares all of standard error, so the assembler must stop at the first fault it
        // reports: a second message would fail the test as much as a wrong line.
        EXPECT_EQ(run.err, std::string("ctasm: mistake.s: ") + c.second + "\n") << c.first;
        EXPECT_NE(access((folder.path() + "/out.hctp").c_str(), F_OK), 0) << c.first;
    }
}

// A checkpoint that does not restore ends the run before it simulates, naming its files.
TEST(Launcher, AFailedRestoreEndsTheRunBeforeItSimulates)
{
    const Scratch folder("halvane-launcher");
    // The folder is made first because --save does not create it. The short run ends at its limit
    // and leaves a valid checkpoint, from which the damaged one is made.
    const LauncherRun saved = runScript(folder, "mkdir cp && exec $L -s cp --simlimit 0.001");
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    const std::string engineState = folder.path() + "/cp/SIMULATIONENGINE-root";
    const std::string whole = contentsOf(engineState);
    // Makes sure that cutting the file in half leaves some bytes but loses others, so the restore
    // meets a shortened file and not an empty or unchanged one.
    ASSERT_GT(whole.size(), 8u);
    // Cuts one file of the checkpoint and leaves its list, cp/checkpoint, as it was. The two no
    // longer agree, and the message has to name both.
    std::ofstream(engineState, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
    const LauncherRun run = runLauncher(folder, "-r cp --stat --simlimit 0.001");
    const std::string output = run.out + run.err;
    EXPECT_EQ(run.exitCode, 1) << output;
    EXPECT_NE(output.find("the checkpoint in cp did not restore: cp/SIMULATIONENGINE-root is not as the save that "
                          "cp/checkpoint lists wrote it"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("Simulated time                          : 0.001"), std::string::npos) << output;
}

// The start of the statistics block's heading. The tests look for it after the stop message, which
// shows that the statistics are printed once the run is stopping.
const char* const StatisticsHeader = "--- IoT_Halvane_2400 statistics: ";

// Also under a debug server, where the simulation waits stopped for a debugger that
// never comes: the limit counts that wait.
TEST(Launcher, EndsAtTheWallClockLimitWithTheStatistics)
{
    HALVANE_OWN_LOOPBACK_NETWORK();
    const Scratch folder("halvane-launcher");
    for (const char* server : {"", " --vesk-server", " --quenta-server"}) {
        // A steady clock, so that a change of the system's time during the run cannot falsify the
        // measurement.
        const auto start = std::chrono::steady_clock::now();
        const LauncherRun run = runLauncher(folder, std::string("--stat --timelimit 1") + server);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(run.exitCode, 0) << server << "\n" << run.err;
        // The measured time includes starting and ending the launcher, so it cannot be shorter
        // than the limit of one second. The upper bound leaves room for a slow start but is far
        // below the five minutes after which `timeout` would step in.
        EXPECT_GE(seconds, 1.0) << server;
        EXPECT_LT(seconds, 20.0) << server;
        // Keeps only what follows the stop message, so the checks below also require the
        // statistics to come after it.
        const std::string end = fromLine(run.out, "Info: Simulation is stopping. Reason: Run time has been exceeded.");
        ASSERT_FALSE(end.empty()) << server << "\n" << run.out;
        EXPECT_NE(end.find(StatisticsHeader), std::string::npos) << server << "\n" << run.out;
        EXPECT_NE(end.find("Wall time                               : "), std::string::npos) << run.out;
        // With a debug server the simulation waits to be started by a debugger, so no simulated
        // time may have passed although the wall clock reached its limit.
        if (*server) {
            EXPECT_NE(end.find("Simulated time                          : 0.000000s"), std::string::npos)
                << server << "\n" << run.out;
        }
    }
}

TEST(Launcher, CtrlCEndsARunCleanlyWithTheStatistics)
{
    const Scratch folder("halvane-launcher");
    // A job the shell starts in the background starts with SIGINT ignored, which the
    // launcher keeps: it starts with SIGINT at its default, as from a terminal. The signal
    // is sent once the launcher's handler is in place (SigCgt bit 1). Until the shell's
    // child has become the launcher, its status shows the shell's own handlers, so the
    // launcher's file is waited for first.
    const LauncherRun run = runScript(folder, "l=$(readlink -f $L); env --default-signal=INT $L --stat & p=$!; "
                                              "until [ \"$(readlink /proc/$p/exe)\" = \"$l\" ] && "
                                              "grep -q \"^SigCgt:.*[2367abef]$\" /proc/$p/status; "
                                              "do sleep 0.05; done; kill -INT $p; wait $p; echo status=$?");
    // Searching from the stop message on makes sure that the statistics belong to the shutdown and
    // come after the signal was noticed.
    const std::string end = fromLine(run.out, "Stopping simulation...");
    ASSERT_FALSE(end.empty()) << run.out << run.err;
    EXPECT_NE(end.find(StatisticsHeader), std::string::npos) << run.out;
    // Ends by its own signal once shut down: the shell's 128 + SIGINT.
    EXPECT_NE(run.out.find("status=130"), std::string::npos) << run.out << run.err;
    EXPECT_EQ(run.err.find("AddressSanitizer"), std::string::npos) << run.err;
}

TEST(Launcher, ASecondCtrlCEndsTheRunAtOnceWhateverTheFirstIsDoing)
{
    // The second signal lands at once (the first ask again, within the run's window), while
    // the simulation thread deletes the platform, or after the end: each way the run ends by
    // the signal.
    for (const char* pause : {"0", "0.3", "1"}) {
        // A fresh folder for each pause, so the runs share no files.
        const Scratch folder("halvane-launcher");
        // The commands are joined by semicolons, so the script goes on when the second `kill`
        // finds the launcher already gone, and the complaint about that is dropped. `wait` still
        // returns the status the launcher ended with.
        const LauncherRun run = runScript(folder, std::string("l=$(readlink -f $L); env --default-signal=INT $L "
                                                              "--stat & p=$!; "
                                                              "until [ \"$(readlink /proc/$p/exe)\" = \"$l\" ] && "
                                                              "grep -q \"^SigCgt:.*[2367abef]$\" /proc/$p/status; "
                                                              "do sleep 0.05; done; kill -INT $p; sleep ") +
                                                      pause + "; kill -INT $p 2>/dev/null; wait $p; echo status=$?");
        // The statistics are not asked for here, as the second signal may end the launcher before
        // it prints them. What must hold for each pause is that the first signal was noticed and
        // that the end is by SIGINT, 128 + 2 = 130.
        EXPECT_NE(run.out.find("Stopping simulation..."), std::string::npos) << pause << "\n" << run.out << run.err;
        EXPECT_NE(run.out.find("status=130"), std::string::npos) << pause << "\n" << run.out << run.err;
        EXPECT_EQ(run.err.find("AddressSanitizer"), std::string::npos) << pause << "\n" << run.err;
    }
}

}  // namespace
