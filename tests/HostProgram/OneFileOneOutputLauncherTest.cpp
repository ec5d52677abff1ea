// One file, one output, through the real launcher on real files: each kind of output named
// by its path onto the file the shell gave the run as standard output (`> b.txt 2>&1`)
// writes there beside the run's own lines, none cut or overwritten; an output named onto
// the list, a record, the journal or the lock of the save of -s or of -r, by any name, is
// refused before the run, the save unchanged byte for byte; two runs in one folder do not both write the
// default NVM image, the second reads it, writes nothing back and names the first; and a
// refused output leaves no file behind.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "BackgroundLauncher.h"
#include "HostRun.h"
#include "TickProgram.h"
#include "support/TestPaths.h"

namespace one_file_one_output {

using halvane_test::buildPath;

// Every file of `folder`, hidden ones and those of its subfolders too, with its content.
std::map<std::string, std::string> filesOf(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().string()] = contentsOf(entry.path().string());
    return files;
}

// Every output written onto the shell's own file, by its path: the file starts with what
// the run printed first and holds its statistics, with the output's own content whole
// between, and a text holds no NUL byte, which a second writer at an offset of its own, or
// a truncation under the run's stream, would leave. The outputs that only repeat a path
// run instrumented elsewhere (a stream as the UART's, a whole content as the dump's) start
// the release build.
TEST(OneFileOneOutputLauncher, AnOutputOntoTheShellsOwnFileKeepsTheRunsLines)
{
    const Scratch folder("halvane-shell-file");
    const auto release = LauncherBuild::Release;
    const auto instrumented = LauncherBuild::Instrumented;
    struct Case
    {
        const char* what;
        std::string arguments;
        std::string marker;  // the output's own content, or a part of it
        bool text;
        LauncherBuild build;
    };
    const std::string run = tickProgramWords(folder, "--simlimit 0.0001 --stat ");
    const Case cases[] = {
        {"the UART's out_file", run + "-C se.uart0.out_file=b.txt", "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n0\n", true,
         instrumented},
        {"a dump", run + "--dump se.cpu=b.txt@0x30000000,32 --dump se.cpu=dumped.bin@0x30000000,32", "", false,
         instrumented},
        {"the event recorder's file", run + "-C vis_dashboard.recorder.recordingFileName=b.txt",
         "# This is a VisEventRecording recording file.", true, instrumented},
        {"the trace's file", run + tracedInto("b.txt", release), " se.cpu IT (", true, release},
        {"a listing's -o", run + "--list-instances -o b.txt", "# Instance 250: IoT_Halvane_2400.", true, release},
        {"the parameter listing's -o", "--list-params host.uart0 -o b.txt", "\nhost.uart0.out_file=", true, release},
        {"the parameter log", run + "--list-set-params b.txt", "# IoT_Halvane_2400.board.dram:bus_slave\n", true,
         release},
        {"the flash write-back", run + "-C board.flashloader0.fnameWrite=b.txt", "\x1f\x8b\x08", false, release},
    };
    for (const Case& c : cases) {
        const HostRun result = runHostCommand("cd " + folder.path() + " && " + platformLauncherCommand(c.build) +
                                              " " + c.arguments + " > b.txt 2>&1");
        const std::string file = contentsOf(folder.path() + "/b.txt");
        EXPECT_EQ(result.exitCode, 0) << c.what << "\n" << result.output << file;
        EXPECT_EQ(file.rfind("\n        SystemC ", 0), 0u) << c.what << "\n" << file;
        const bool listsParameters = c.arguments.rfind("--list-params", 0) == 0;
        if (!listsParameters) {
            EXPECT_NE(file.find("\nSimulated time "), std::string::npos) << c.what << "\n" << file;
        }
        const std::string marker = c.marker.empty() ? contentsOf(folder.path() + "/dumped.bin") : c.marker;
        EXPECT_FALSE(marker.empty()) << c.what;
        EXPECT_NE(file.find(marker), std::string::npos) << c.what << "\n" << file;
        if (c.text) {
            EXPECT_EQ(file.find('\0'), std::string::npos) << c.what << "\n" << file;
        }
    }
}

// The save of -s and the save resumed with -r are held: the flash write-back and a UART,
// each onto the list and onto a record, by their names or through hard links (the engine's
// record of the outputs too), onto the names of the save's subfolders, and a dump, onto
// any of them, are refused before the run (a dump before the platform is built), and every
// file of the save, the lock too, keeps its bytes; the folder then resumes and saves. A
// folder that is both names -s.
TEST(OneFileOneOutputLauncher, AnOutputOntoASavesFilesIsRefusedAndTheSaveStaysWhole)
{
    const Scratch folder("halvane-save-outputs");
    ASSERT_TRUE(std::filesystem::create_directory(folder.path() + "/ck"));
    const HostRun saved = runPlatformLauncher(folder, tickProgramWords(folder, "-q --simlimit 0.0001 -s ck"),
                                              LauncherBuild::Release);
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    const std::map<std::string, std::string> save = filesOf(folder.path() + "/ck");
    ASSERT_EQ(save.count(folder.path() + "/ck/checkpoint"), 1u);

    const std::string list = "ck/checkpoint";
    const std::string record = "ck/IoT_Halvane_2400.se.cpu-root";
    const auto flash = [](const std::string& file, const std::string& folderOption) {
        return "FlashLoader: cannot save to file '" + file + "': the file is in ck, the folder of " + folderOption +
               "\n";
    };
    const auto uart = [](const std::string& file, const std::string& folderOption) {
        return "uart0: could not open output file <" + file + "> for writing: the file is in ck, the folder of " +
               folderOption + "\n";
    };
    const auto dump = [](const std::string& file, const std::string& folderOption) {
        return "halvane: --dump se.cpu=" + file + "@0x30000000,64: cannot write '" + file +
               "': the file is in ck, the folder of " + folderOption + ".\n";
    };
    struct Case
    {
        std::string arguments;
        std::vector<std::string> lines;
        LauncherBuild build;
    };
    // The same files by other names: hard links beside the folder.
    const std::string linkedList = "list.txt", linkedRecord = "record.txt", linkedOutputs = "outputs.txt";
    for (const auto& link : {std::make_pair(list, linkedList), std::make_pair(record, linkedRecord),
                             std::make_pair(std::string("ck/SIMULATIONENGINE-outputs"), linkedOutputs)})
        std::filesystem::create_hard_link(folder.path() + "/" + link.first, folder.path() + "/" + link.second);
    const Case cases[] = {
        {"-s ck -C board.flashloader0.fnameWrite=" + list + " -C se.uart0.out_file=" + record,
         {flash(list, "-s ck"), uart(record, "-s ck")}, LauncherBuild::Instrumented},
        {"-s ck -C board.flashloader0.fnameWrite=" + linkedRecord + " -C se.uart0.out_file=" + linkedList,
         {flash(linkedRecord, "-s ck"), uart(linkedList, "-s ck")}, LauncherBuild::Release},
        {"-r ck -C board.flashloader0.fnameWrite=" + linkedList + " -C se.uart0.out_file=" + linkedOutputs,
         {flash(linkedList, "-r ck"), uart(linkedOutputs, "-r ck")}, LauncherBuild::Release},
        {"-s ck --dump se.cpu=" + linkedOutputs + "@0x30000000,64", {dump(linkedOutputs, "-s ck")},
         LauncherBuild::Release},
        {"-r ck --dump se.cpu=" + linkedRecord + "@0x30000000,64", {dump(linkedRecord, "-r ck")},
         LauncherBuild::Release},
        // The names of the save's subfolders, free as they are between saves.
        {"-s ck -C se.uart0.out_file=ck/.checkpoint.journal", {uart("ck/.checkpoint.journal", "-s ck")},
         LauncherBuild::Release},
        {"-r ck -C board.flashloader0.fnameWrite=ck/.checkpoint.new", {flash("ck/.checkpoint.new", "-r ck")},
         LauncherBuild::Release},
        {"-r ck -C board.flashloader0.fnameWrite=" + record + " -C se.uart0.out_file=" + list,
         {flash(record, "-r ck"), uart(list, "-r ck")}, LauncherBuild::Release},
        {"-s ck --dump se.cpu=" + record + "@0x30000000,64", {dump(record, "-s ck")}, LauncherBuild::Release},
        {"-r ck --dump se.cpu=" + list + "@0x30000000,64", {dump(list, "-r ck")}, LauncherBuild::Release},
        {"-r ck -s ck -C se.uart0.out_file=ck/.checkpoint.lock", {uart("ck/.checkpoint.lock", "-s ck")},
         LauncherBuild::Release},
    };
    for (const Case& c : cases) {
        const HostRun run = runPlatformLauncher(folder, tickProgramWords(folder, "--simlimit 0.0001 " + c.arguments),
                                                c.build);
        EXPECT_EQ(run.exitCode, 1) << c.arguments << "\n" << run.output;
        for (const std::string& line : c.lines)
            EXPECT_EQ(occurrences(run.output, line), 1u) << c.arguments << ": " << line << run.output;
        EXPECT_EQ(run.output.find("Simulation is started"), std::string::npos) << c.arguments << "\n" << run.output;
        EXPECT_TRUE(filesOf(folder.path() + "/ck") == save) << c.arguments;
    }
    // The folder refused to them all resumes and takes a save.
    const HostRun resumed = runPlatformLauncher(
        folder, tickProgramWords(folder, "-q --simlimit 0.0001 -r ck -s ck"), LauncherBuild::Release);
    EXPECT_EQ(resumed.exitCode, 0) << resumed.output;
    EXPECT_FALSE(filesOf(folder.path() + "/ck") == save) << "saved anew";
    // The user's own files beside a save are outputs as any: a UART's file, and the default
    // NVM image of a run that saves into the folder it runs in.
    const HostRun beside =
        runPlatformLauncher(folder, tickProgramWords(folder, "-q --simlimit 0.0001 -s . -C se.uart0.out_file=uart.txt"),
                            LauncherBuild::Release);
    EXPECT_EQ(beside.exitCode, 0) << beside.output;
    EXPECT_TRUE(std::filesystem::exists(folder.path() + "/checkpoint")) << beside.output;
    EXPECT_TRUE(std::filesystem::exists(folder.path() + "/uart.txt")) << beside.output;
}

// The first run holds the default image from its start until it ends; a second run in the
// same folder, a host of the model library writing the NVM as a debugger does, reads the
// image, warns naming the first run's process and writes nothing back; once the first has
// ended, the same run writes the image.
TEST(OneFileOneOutputLauncher, TwoRunsInOneFolderDoNotBothWriteTheNvmImage)
{
    const Scratch folder("halvane-two-runs");
    const std::string program = idleEnclaveProgram(folder);
    ASSERT_FALSE(program.empty());
    BackgroundLauncher first(folder, "-a " + program + " -C se.secenc_terminal.start_telnet=0 "
                                     "-C disable_visualisation=1 --timelimit 240", "", LauncherBuild::Release);
    if (first.waitFor(std::regex("Simulation is started\n")).empty())
        FAIL() << "the first run ended before it simulated:\n" << first.output();
    const int holder = first.pid();
    ASSERT_NE(holder, 0);
    const std::string image = folder.path() + "/nvm_image.bin";
    const std::string held = contentsOf(image);
    ASSERT_EQ(held.size(), 8192u);
    const std::string steps = "instantiate se.secenc_terminal.start_telnet=false disable_visualisation=1 "
                              "memw se.nvm 0 55aa55aa release-sim release-broker";
    const std::string writer = "cd " + folder.path() + " && " + hostCommandOn(buildPath("PLATFORM_MODEL"), steps);

    const HostRun second = runHostCommand(writer);
    EXPECT_NE(second.output.find("memw status=0\n"), std::string::npos) << second.output;
    EXPECT_EQ(occurrences(second.output, "IoT_Halvane_2400.se.nvm - nvm file 'nvm_image.bin' is held writable by "
                                         "process " + std::to_string(holder) +
                                         "; this run reads it and writes nothing back to it\n"),
              1u)
        << second.output;
    EXPECT_EQ(contentsOf(image), held);

    ASSERT_EQ(::kill(holder, SIGINT), 0);
    EXPECT_EQ(first.exitCode(), 130) << first.output();
    const HostRun alone = runHostCommand(writer);
    EXPECT_EQ(alone.output.find("is held writable"), std::string::npos) << alone.output;
    EXPECT_EQ(contentsOf(image).substr(0, 4), "\x55\xaa\x55\xaa") << alone.output;
}

// An output refused for a file that is not there yet (another output's, or a name a save's
// records take in its folder) makes none.
TEST(OneFileOneOutputLauncher, ARefusedOutputMakesNoFile)
{
    const Scratch folder("halvane-refused-output");
    ASSERT_TRUE(std::filesystem::create_directory(folder.path() + "/ck"));
    struct Case
    {
        std::string arguments;
        std::string refused;  // the file that must not be made
        std::string line;
        LauncherBuild build;
    };
    const Case cases[] = {
        {tracedInto("x.txt", LauncherBuild::Instrumented) + " --dump se.cpu=x.txt@0x30000000,64", "x.txt",
         "Failed to open trace-file 'x.txt': the file is written by --dump se.cpu=x.txt@0x30000000,64 too\n",
         LauncherBuild::Instrumented},
        {tracedInto("ck/new-trace", LauncherBuild::Release) + " -s ck", "ck/new-trace",
         "Failed to open trace-file 'ck/new-trace': the file is in ck, the folder of -s ck\n", LauncherBuild::Release},
        {"-C vis_dashboard.recorder.recordingFileName=ck/new-rec -s ck", "ck/new-rec",
         "recording file 'ck/new-rec' cannot be written: the file is in ck, the folder of -s ck, disabling "
         "recording\n",
         LauncherBuild::Release},
    };
    for (const Case& c : cases) {
        const HostRun run =
            runPlatformLauncher(folder, tickProgramWords(folder, "-q --simlimit 0.0001 " + c.arguments), c.build);
        EXPECT_EQ(run.exitCode, 1) << c.arguments << "\n" << run.output;
        EXPECT_EQ(occurrences(run.output, c.line), 1u) << c.arguments << "\n" << run.output;
        EXPECT_FALSE(std::filesystem::exists(folder.path() + "/" + c.refused)) << c.arguments;
    }
}

}  // namespace one_file_one_output
