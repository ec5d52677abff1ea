// The host program against the platform's own model library, as a process: the broker,
// the published parameters of the top and the board, the board's memories through the
// debug interface, the board's parameter checks, the board watchdog's reset round the
// platform, a run, and the board's keyboard interface, first card and first flash as a
// debugger and the launcher see them.

#include <gtest/gtest.h>

#include <string>

#include "HostRun.h"
#include "support/TestPaths.h"

namespace {

using halvane_test::buildPath;

TEST(PlatformModel, ABrokerReleasedWithoutInstantiationEndsTheProcessPromptly)
{
    const HostRun run = runPlatformHost("release-broker threads");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("broker ok"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("threads 1\n"), std::string::npos) << run.output;
    EXPECT_LT(run.seconds, 30);
}

TEST(PlatformModel, TheParametersAreTheTopsAndTheBoardsWithoutWhatTheBoardFixes)
{
    const HostRun run = runPlatformHost("params release-broker");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* listed : {
             " diagnostics type=3 default=0 text=0 min=0 max=4\n",
             " disable_visualisation type=2 default=0 text=false ",
             " board.diagnostics type=3 default=0 text=0 min=0 max=4\n",
             " board.ref_clk_frequency type=3 default=50000000 text=50000000 min=25000000 max=1000000000\n",
             " board.xnvm_size type=3 default=8 text=8 min=4 max=64\n",
             " board.cvm_size type=3 default=32 text=32 min=4 max=32\n",
             " board.se_flash_size type=3 default=64 text=64 min=64 max=8192\n",
             " board.flash0.trapwrite ",
             " board.dram.fill1 ",
             " board.clock32k.div ",
             " board.flashloader0.fname ",
             " board.msd_mmc_2.p_mmc_file ",
             " board.wendal_watchdog.simhalt type=2 default=0 text=false ",
             " resetOrGate.diagnostics ",
         })
        EXPECT_NE(run.output.find(listed), std::string::npos) << listed << "\n" << run.output;
    for (const char* hidden : {" board.flash0.size ", " board.flash0.enable_read_status_logic ", " board.se_flash.size ",
                               " board.sram.size ", " board.dram.size ", " board.clock32k.mul ",
                               " board.clock24MHz.mul ", " board.clockRef.mul ", " board.clockRef.div ",
                               " board.wendal_watchdog.busslave.size "})
        EXPECT_EQ(run.output.find(hidden), std::string::npos) << hidden << "\n" << run.output;
}

// A host that does not call configure quiets the platform as -q -C disable_visualisation=1
// does, through Instantiate's list: each part's quiet switch and the window's, as the host
// guide's example sets them.
TEST(PlatformModel, AHostWithoutTheCommandLineQuietsThePlatformThroughTheInstantiateList)
{
    const char* const said[] = {"Listening for serial connection on port",
                                "Visualisation setup failed - the model will run with the Visualisation window "
                                "disabled"};
    for (const bool quieted : {false, true}) {
        SCOPED_TRACE(quieted ? "as the guide shows" : "as built");
        const HostRun run =
            runPlatformHost(std::string(quieted ? "instantiate-as-the-guide" : "instantiate") +
                                " release-sim release-broker",
                            "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("instantiate ok\n"), std::string::npos) << run.output;
        for (const char* line : said)
            EXPECT_EQ(run.output.find(line) == std::string::npos, quieted) << line << "\n" << run.output;
    }
}

// A host without configure, as the host guide's examples go: its software, loaded and run
// through the debug targets, exits with 3, which the command line's exit status gives once
// the broker is released.
TEST(PlatformModel, AHostWithoutTheCommandLineReadsTheSoftwaresExitStatusAsTheGuideShows)
{
    const HostRun run = runPlatformHost("instantiate-as-the-guide" +
                                        enclaveSteps(".org 0x30000000\nmov r0, #3\nsvc #0\n") +
                                        " run se.cpu end-as-the-guide");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("instantiate ok\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("exit status 3\n"), std::string::npos) << run.output;
}

// A part's ask for the end made as the platform is built (a help a parameter asks for)
// reaches the host's simulation callback on the simulation thread while the host still
// waits in Instantiate.
TEST(PlatformModel, AnAskForTheEndAsThePlatformIsBuiltReachesTheCallbackInsideInstantiate)
{
    const HostRun run =
        runPlatformHost("instantiate se.uart0.toggle_zivo=help disable_visualisation=1 release-sim release-broker");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const size_t instantiated = run.output.find("instantiate ok\n");
    ASSERT_NE(instantiated, std::string::npos) << run.output;
    EXPECT_LT(run.output.find("sim-shutdown\n"), instantiated) << run.output;
}

TEST(PlatformModel, TheBoardsDramIsOneMemorySpaceOfTwoGiB)
{
    const HostRun run = runPlatformHost(
        "instantiate spaces board.dram memw board.dram 0x7ffffffc a1b2c3d4 mem board.dram 0x7ffffffc 4 "
        "mem board.dram 0x200 8 memunit board.dram 0 1 3 spaces board.sram release-sim release-broker threads");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("spaces 1\nspace ram_contents maxAddress=0x7fffffff\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("memw status=0\nmem a1b2c3d4\n"), std::string::npos) << run.output;
    // Unwritten memory: fill1 then fill2, little-endian.
    EXPECT_NE(run.output.find("mem cfdfdfdfdfdfdfcf\n"), std::string::npos) << run.output;
    // Units of three bytes are not among the block's access sizes.
    EXPECT_NE(run.output.find("memunit status=5 units=0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("space ram_contents maxAddress=0x1ffffff\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("threads 1\n"), std::string::npos) << run.output;
}

TEST(PlatformModel, AnUnsupportedSeFlashSizeIsReportedOnce)
{
    const std::string message = "board: Unsupported SE Flash size 100KB. Defaulting to 64KB.";
    const HostRun refused = runPlatformHost("instantiate board.se_flash_size=100 release-sim release-broker");
    ASSERT_EQ(refused.exitCode, 0) << refused.output;
    EXPECT_EQ(occurrences(refused.output, message), 1u) << refused.output;

    const HostRun accepted = runPlatformHost("instantiate board.se_flash_size=256 release-sim release-broker");
    ASSERT_EQ(accepted.exitCode, 0) << accepted.output;
    EXPECT_EQ(accepted.output.find("Unsupported SE Flash size"), std::string::npos) << accepted.output;
}

// A value out of its range, and one for a parameter ID the platform has not: each is told,
// on the console and to the callback.
TEST(PlatformModel, ABadParameterValueReachesTheErrorCallbackAndStartUpGoesOn)
{
    const HostRun run = runPlatformHost("params instantiate board.diagnostics=9 0x7FFFFFF0=1 board.xnvm_size=16 "
                                        "targets release-broker");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string callback = "error-callback severity=1 code=11 id=";
    const struct
    {
        std::string said;
        std::string id;
    } refused[] = {
        {"'board.diagnostics': parameter not set", parameterId(run.output, "board.diagnostics")},
        {"parameter id 0x7ffffff0: no such parameter, not set", "2147483632"},
    };
    for (const auto& value : refused) {
        SCOPED_TRACE(value.said);
        EXPECT_NE(run.output.find(value.said), std::string::npos) << run.output;
        // The host's terminals may announce themselves in between.
        const std::size_t reported = run.output.find(callback + value.id + " message=parameter error\n");
        EXPECT_NE(reported, std::string::npos) << run.output;
        EXPECT_NE(run.output.find("instantiate ok\n", reported), std::string::npos) << run.output;
    }
    EXPECT_EQ(run.output.find(callback + parameterId(run.output, "board.xnvm_size")), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(" board.dram RAMDevice executesSoftware=0\n"), std::string::npos) << run.output;
}

// The board's watchdog on its 1 MHz clock, loaded with 1000 and started with its reset
// output enabled: the first expiry (1 ms) raises the interrupt, the second (2 ms) the
// reset request.
std::string startWatchdogThenRun(const std::string& instantiate)
{
    const std::string watchdog = " board.wendal_watchdog ";
    return instantiate + idleEnclaveSteps() + " regw" + watchdog + "WENDAL_WDOG_Load 1000 regw" + watchdog + "WENDAL_WDOG_CONTROL 3 run" +
           watchdog + "sleep 1500";
}

// Its reset request goes round the platform's reset gate back to its own reset input:
// stopped after both expiries, the watchdog shows its reset values, not the count it was
// started with.
TEST(PlatformModel, TheBoardWatchdogsResetRequestResetsItThroughThePlatform)
{
    const std::string watchdog = " board.wendal_watchdog WENDAL_WDOG_";
    const HostRun run = runPlatformHost(startWatchdogThenRun("instantiate") + " stop board.wendal_watchdog reg" +
                                        watchdog + "Load reg" + watchdog + "CONTROL release-sim release-broker threads");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The simulation's thread may report between the run's status and the writes'.
    EXPECT_NE(run.output.find("regw status=0\nregw status=0\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("run status=0\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("stop status=0\nreg WENDAL_WDOG_Load 4294967295\nreg WENDAL_WDOG_CONTROL 0\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("threads 1\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Sanitizer"), std::string::npos) << run.output;
}

// With simhalt the second expiry stops the simulation instead: the watchdog is left as
// it was at 2 ms, reloaded for its next period with the interrupt raised, not reset.
TEST(PlatformModel, WithSimhaltTheBoardWatchdogStopsTheRunAtItsSecondExpiry)
{
    const std::string watchdog = " board.wendal_watchdog WENDAL_WDOG_";
    const HostRun run = runPlatformHost(startWatchdogThenRun("instantiate board.wendal_watchdog.simhalt=1") + " reg" +
                                        watchdog + "Load reg" + watchdog + "CONTROL reg" + watchdog + "VALUE reg" +
                                        watchdog + "RAW_INT_STATUS release-sim release-broker threads");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("reg WENDAL_WDOG_Load 1000\nreg WENDAL_WDOG_CONTROL 3\n"
                              "reg WENDAL_WDOG_VALUE 1000\nreg WENDAL_WDOG_RAW_INT_STATUS 1\n",
                              run.output.find("run status=0\n")),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("threads 1\n"), std::string::npos) << run.output;
}

// A running platform released by the host: the simulation shuts down and every thread
// ends.
TEST(PlatformModel, ARunOfThePlatformEndsCleanly)
{
    const HostRun run = runPlatformHost("instantiate run board sleep 200 release-sim release-broker threads");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("run status=0\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("threads 1\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Sanitizer"), std::string::npos) << run.output;
}

// A host that leaves at its first failed step (a second run of the running processor is
// refused as busy), without releasing the running platform: the process's exit destroys
// the engine while the simulation thread would notify it.
TEST(PlatformModel, AHostThatLeavesWithoutReleasingEndsWithoutAFault)
{
    const HostRun run = runPlatformHost("instantiate" + idleEnclaveSteps() +
                                        " run se.cpu sleep 200 run se.cpu sleep 200 release-sim release-broker");
    EXPECT_NE(run.output.find("run status=0\nrun status=8\n"), std::string::npos) << run.output;
    // What the unreleased broker holds is left to the exit (a leak report); no fault is.
    EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("ERROR: AddressSanitizer"), std::string::npos) << run.output;
}

// The keyboard interface and the keyboard as the board places them: a debugger's write of
// 0xF2 (identify) is transmitted, and after a run the keyboard's first reply byte waits in
// KMIDATA. The run is much longer than the 3 µs the exchange takes; the second reply byte
// is sent only once the first is read.
TEST(PlatformModel, TheKeyboardAnswersADebuggerWriteOfKmiDataDuringARun)
{
    const HostRun run = runPlatformHost("instantiate" + idleEnclaveSteps() +
                                        " regcount board.kembo_kmi0 regcount board.ps2keyboard "
                                        "reg board.kembo_kmi0 KMISTAT regw board.kembo_kmi0 KMIDATA 0xF2 "
                                        "reg board.kembo_kmi0 KMISTAT run board sleep 200 stop board "
                                        "reg board.kembo_kmi0 KMISTAT reg board.kembo_kmi0 KMIDATA "
                                        "release-sim release-broker");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("registers 14\nregisters 1\n"), std::string::npos) << run.output;
    // 0x47 after reset; the write clears TXEMPTY and sets TXBUSY.
    EXPECT_NE(run.output.find("reg KMISTAT 71\nregw status=0\nreg KMISTAT 39\n"), std::string::npos) << run.output;
    // 0x53: receive full, transmit empty, the lines idle; the reply's first byte 0xAB.
    EXPECT_NE(run.output.find("reg KMISTAT 83\nreg KMIDATA 171\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Sanitizer"), std::string::npos) << run.output;
}

// The first card's identification through the interface's register view, on an image
// of its own.
TEST(PlatformModel, TheFirstCardIdentifiesItselfThroughTheInterfacesRegisterView)
{
    char folder[] = "/tmp/board-cardXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string image = std::string(folder) + "/card.img";
    ASSERT_EQ(std::system(("head -c 1048576 /dev/zero > " + image).c_str()), 0);
    std::string steps = "instantiate board.msd_mmc.p_mmc_file=" + image +
                        " regcount board.msd_config regcount board.msd_mmc";
    const auto command = [&](const char* code, const char* argument, const char* shown) {
        steps += std::string(" regw board.msd_config MCIArgument ") + argument + " regw board.msd_config MCICommand " +
                 code + " " + shown;
    };
    const std::string response0 = "reg board.msd_config MCIResponse0";
    command("0x448", "0x1AA", response0.c_str());
    command("0x477", "0", response0.c_str());
    command("0x469", "0", response0.c_str());
    command("0x4C2", "0", (response0 + " reg board.msd_config MCIResponse1 reg board.msd_config MCIResponse2 "
                                       "reg board.msd_config MCIResponse3").c_str());
    command("0x443", "0", "");
    command("0x447", "0", response0.c_str());
    const HostRun run = runPlatformHost(steps + " release-sim release-broker");
    std::system(("rm -rf " + std::string(folder)).c_str());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("registers 29\nregisters 15\n"), std::string::npos) << run.output;
    std::string responses;
    for (std::size_t at = run.output.find("reg MCIResponse"); at != std::string::npos;
         at = run.output.find("reg MCIResponse", at + 1))
        responses += run.output.substr(at + 4, run.output.find('\n', at) - at - 4) + ";";
    EXPECT_EQ(responses, "MCIResponse0 426;MCIResponse0 32;MCIResponse0 3238002560;MCIResponse0 33554518;"
                         "MCIResponse1 1414688109;MCIResponse2 1661061709;MCIResponse3 72448;MCIResponse0 1792;")
        << run.output;
}

// The first flash's loader: an 8 MB gzip image through the launcher, saved back whole,
// and the flash's contents through the broker.
TEST(PlatformModel, TheFirstFlashLoadsAGzipImageAndSavesTheWholeArray)
{
    char folder[] = "/tmp/board-flashXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string in = std::string("cd ") + folder + " && ";
    ASSERT_EQ(std::system((in + "head -c 8388608 /dev/urandom > fw && gzip -k fw").c_str()), 0);
    // The enclave waits for interrupts, so that the run lasts until its limit.
    ASSERT_EQ(std::system((in + "printf '.org 0x30000000\\nidle: wfi\\n b idle\\n' > idle.s && " + buildPath("CTASM") +
                                " idle.s idle.hctp").c_str()),
              0);
    const HostRun launched = runHostCommand(in + "env PLINTOR_SINGLETON_REGISTRY=" + buildPath("SINGLETON_REGISTRY") +
                                            " timeout 120 " + buildPath("LAUNCHER_OF_PLATFORM") +
                                            " --simlimit 0.001 -a se.cpu=idle.hctp -C board.flashloader0.fname=fw.gz"
                                            " -C board.flashloader0.fnameWrite=out.gz");
    EXPECT_EQ(launched.exitCode, 0) << launched.output;
    EXPECT_NE(launched.output.find("flashloader0: FlashLoader: Loaded 8 MB from file 'fw.gz'"), std::string::npos)
        << launched.output;
    // The image, then the fill pattern (0xE7FF0010 0xE800E800) up to 64 MiB.
    EXPECT_EQ(std::system((in + "zcat out.gz | head -c 8388608 | cmp - fw && "
                                "test $(zcat out.gz | wc -c) -eq 67108864 && "
                                "test \"$(zcat out.gz | tail -c 4 | od -An -tx1 | tr -d ' ')\" = 00e800e8")
                              .c_str()),
              0);
    const HostRun viewed = runPlatformHost("instantiate board.flashloader0.fname=" + std::string(folder) +
                                           "/fw.gz spaces board.flash0 mem board.flash0 0 8 mem board.flash0 "
                                           "0x4000000 8 release-sim release-broker");
    const HostRun head = runHostCommand(in + "head -c 8 fw | od -An -tx1 | tr -d ' \\n'");
    std::system(("rm -rf " + std::string(folder)).c_str());
    ASSERT_EQ(viewed.exitCode, 0) << viewed.output;
    EXPECT_NE(viewed.output.find("space ram_contents"), std::string::npos) << viewed.output;
    EXPECT_NE(viewed.output.find("mem " + head.output + "\nmem " + head.output + "\n"), std::string::npos)
        << head.output << "\n" << viewed.output;
}

}  // namespace
