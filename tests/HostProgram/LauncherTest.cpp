// The halvane launcher as a process: the parameter listing to the byte, the JSON dump, the
// usage text, the messages of the command-line options, limits and Ctrl+C.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "HostRun.h"

namespace {

struct LauncherRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `script` in `folder` through the shell, with "$L" naming the launcher; a run that
// hangs is killed after five minutes.
LauncherRun runScript(const Scratch& folder, const std::string& script)
{
    const std::string errFile = folder.path() + "/stderr.txt";
    const std::string command = "cd " + folder.path() + " && L=" LAUNCHER " timeout 300 sh -c '" + script +
                                "' 2>" + errFile;
    LauncherRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buffer;
    size_t length = 0;
    while ((length = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.out.append(buffer.data(), length);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = contentsOf(errFile);
    return run;
}

LauncherRun runLauncher(const Scratch& folder, const std::string& arguments)
{
    return runScript(folder, "exec $L " + arguments);
}

// What follows the start-up banner on standard output.
std::string fromLine(const std::string& text, const std::string& start)
{
    const size_t at = text.find(start);
    return at == std::string::npos ? "" : text.substr(at);
}

TEST(Launcher, ListsTheParametersToTheByte)
{
    const Scratch folder("halvane-launcher");
    const LauncherRun run = runLauncher(folder, "--list-params");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string rule = "#" + std::string(78, '-') + "\n";
    const std::string row = "=1000                             # (int   , init-time) default = '0x3e8'  : "
                            "Simulated nanoseconds per cycle\n";
    EXPECT_EQ(fromLine(run.out, "# Parameters:"),
              "# Parameters:\n"
              "# instance.parameter=value       #(type, mode) default = 'def value' : description : "
              "[min..max]\n" +
                  rule + "cpu0.clock_period_ns" + row + "cpu1.clock_period_ns" + row + rule);

    const LauncherRun changed = runLauncher(folder, "-C cpu1.clock_period_ns=25 -l -o listing.txt");
    ASSERT_EQ(changed.exitCode, 0) << changed.err;
    EXPECT_NE(contentsOf(folder.path() + "/listing.txt").find("cpu1.clock_period_ns=25  "), std::string::npos);
}

TEST(Launcher, DumpsTheParametersAsJsonThatATextToolAccepts)
{
    const Scratch folder("halvane-launcher");
    const LauncherRun run = runLauncher(folder, "--dump-params -o ignored.txt");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(access((folder.path() + "/ignored.txt").c_str(), F_OK), 0);
    const LauncherRun check = runScript(folder, "python3 -m json.tool parameter_list.json");
    ASSERT_EQ(check.exitCode, 0) << check.err;
    const std::string json = contentsOf(folder.path() + "/parameter_list.json");
    EXPECT_NE(json.find("\"parameter_name\" : \"cpu0.clock_period_ns\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"value\" : \"0x3e8\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"mode\" : \"init-time\""), std::string::npos) << json;
}

TEST(Launcher, HelpReadsAsUsageOptionsAndTheTrailer)
{
    const Scratch folder("halvane-launcher");
    const LauncherRun help = runLauncher(folder, "--help");
    ASSERT_EQ(help.exitCode, 0) << help.err;
    const std::string usage = fromLine(help.out, "Usage: ");
    EXPECT_EQ(usage.rfind("Usage: halvane [OPTION]... [APPLICATION]...\n\n", 0), 0u) << usage;
    EXPECT_NE(usage.find("-C, --parameter SPEC"), std::string::npos);
    EXPECT_NE(usage.find("Runs the IoT_Halvane_2400 virtual platform"), std::string::npos);
    EXPECT_NE(usage.find("halvane -C board.xnvm_size=8 --stat --simlimit 0.01\n\nTo stop running simulation press "
                         "Ctrl+C\n"),
              std::string::npos);
    EXPECT_EQ(usage.find("--hhelp"), std::string::npos) << "an expert option shows only under --hhelp";

    const LauncherRun all = runLauncher(folder, "--hhelp");
    ASSERT_EQ(all.exitCode, 0);
    EXPECT_NE(all.out.find("--hhelp"), std::string::npos);
    EXPECT_NE(all.out.find("--shutdown-on-release"), std::string::npos);
}

// Every message of the options that a run can reach, with the exit status it ends with.
TEST(Launcher, ReportsEachOptionErrorAndWarning)
{
    struct Case
    {
        const char* arguments;
        int exitCode;
        const char* message;
    };
    const std::string tryLine = "Try 'halvane --help' for more information.\n";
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
        {"--restore /nonexistent", 1, "halvaneThe input argument provided is not a directory\n"},
        {"--save stderr.txt", 1, "halvaneThe input argument provided is not a directory\n"},
        {"--quenta-port-range 7100", 1, "halvane: --quenta-port-range: invalid format. Range should be MIN:MAX\n"},
        {"--quenta-port-range x:7163", 1, "halvane: --quenta-port-range: invalid MIN value.\n"},
        {"--quenta-port-range 7100:7x", 1, "halvane: --quenta-port-range: invalid MAX value.\n"},
        {"--quenta-port 71o0", 1, "halvane: --quenta-port: invalid value.\n"},
        {"-O 1 -O 2", 1, "halvane: -O: only one translator optimization level can be specified.\n"},
        {"--plugin /nonexistent/p.so", 1, "halvane: '/nonexistent/p.so': plug-in not found with path: /nonexistent/p.so\n"},
        {"--plugin Name=/nonexistent/q.so", 1, "halvane: 'Name=/nonexistent/q.so': plug-in not found with path: "
                                               "/nonexistent/q.so\n"},
        {"--trace-plugin /nonexistent/t.so", 1, "halvane: --trace-plugin is deprecated. Use --plugin instead.\n"
                                                "halvane: '/nonexistent/t.so': plug-in not found"},
        {"-l -o /nonexistent/l.txt", 1, "halvane: --output: cannot open file for writing '/nonexistent/l.txt'\n"},
        {"-a /nonexistent/app.axf", 1, "halvane: '/nonexistent/app.axf': application file not found\n"},
        {"-a cpu0=/nonexistent/app.axf", 1, "halvane: '/nonexistent/app.axf': application file not found\n"},
        {"--data /nonexistent/d.bin@0x0", 1, "halvane: '/nonexistent/d.bin': data file not found\n"},
        {"-a x.axf y.axf", 1, "halvane: command line parameter 'y.axf' is appended to parameters specified by "
                              "option --application\nhalvane: 'x.axf': application file not found\n"},
        {"--print-port-number --simlimit 0.001", 0,
         "halvane: command line option --print-port-number ignored because no --vesk-server or --quenta-server "
         "option specified\n"},
        {"--simlimit 0.001 --timelimit 10 --cpulimit 20", 0,
         "halvane: command line option --cpulimit is ignored because it is greater than --timelimit\n"},
    };
    const Scratch folder("halvane-launcher");
    for (const Case& c : cases) {
        const LauncherRun run = runLauncher(folder, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << "\n" << run.err;
    }
}

TEST(Launcher, EndsAtTheSimulatedTimeLimit)
{
    const Scratch folder("halvane-launcher");
    const LauncherRun run = runLauncher(folder, "-C cpu0.clock_period_ns=10 --simlimit 0.01");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Info: Simulation is stopping. Reason: Simulated time has been exceeded."),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err.find("AddressSanitizer"), std::string::npos) << run.err;
}

const char* const StatisticsHeader = "--- IoT_Halvane_2400 statistics: ";

TEST(Launcher, EndsAtTheWallClockLimitWithTheStatistics)
{
    const Scratch folder("halvane-launcher");
    const auto start = std::chrono::steady_clock::now();
    const LauncherRun run = runLauncher(folder, "--stat --timelimit 1");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_GE(seconds, 1.0);
    EXPECT_LT(seconds, 20.0);
    const std::string end = fromLine(run.out, "Info: Simulation is stopping. Reason: Run time has been exceeded.");
    ASSERT_FALSE(end.empty()) << run.out;
    EXPECT_NE(end.find(StatisticsHeader), std::string::npos) << run.out;
    EXPECT_NE(end.find("Wall time                               : "), std::string::npos) << run.out;
}

TEST(Launcher, CtrlCEndsARunCleanlyWithTheStatistics)
{
    const Scratch folder("halvane-launcher");
    // A job the shell starts in the background ignores SIGINT until the launcher catches
    // it: the signal is sent once the launcher's handler is in place (SigCgt bit 1). Until
    // the shell's child has become the launcher, its status shows the shell's own handlers,
    // so the launcher's file is waited for first.
    const LauncherRun run = runScript(folder, "l=$(readlink -f $L); $L --stat & p=$!; "
                                              "until [ \"$(readlink /proc/$p/exe)\" = \"$l\" ] && "
                                              "grep -q \"^SigCgt:.*[2367abef]$\" /proc/$p/status; "
                                              "do sleep 0.05; done; kill -INT $p; wait $p; echo status=$?");
    const std::string end = fromLine(run.out, "Stopping simulation...");
    ASSERT_FALSE(end.empty()) << run.out << run.err;
    EXPECT_NE(end.find(StatisticsHeader), std::string::npos) << run.out;
    // Ends by its own signal once shut down: the shell's 128 + SIGINT.
    EXPECT_NE(run.out.find("status=130"), std::string::npos) << run.out << run.err;
    EXPECT_EQ(run.err.find("AddressSanitizer"), std::string::npos) << run.err;
}

}  // namespace
