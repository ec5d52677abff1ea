// A UART's file cut by another program while the run goes on writing it (logrotate's
// copytruncate empties it; a cut can keep a part), through the real launcher: the run goes
// on at the end the cut left, so no hole of NUL bytes is made, says the cut once as it
// finds it, and its save at SIGTERM records the file as it stands, which the resumed run
// keeps and goes on with.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "BackgroundLauncher.h"
#include "DemoRun.h"
#include "FolderWatch.h"
#include "HostRun.h"

namespace cut_output_launcher {

// Sends its line on the enclave's UART for ever.
const char* const RepeatingProgram = R"(        .org 0x30000000
start:  mov r1, #0x50090000
        mov r2, #0x301
        st4 r2, [r1, #0x30]
send:   mov r6, #text
next:   ld1 r3, [r6]
        cmp r3, #0
        beq send
        st4 r3, [r1]
        add r6, r6, #1
        b next
text:   .asciz "a line of the run\n"
)";

const std::string Uart = "IoT_Halvane_2400.se.uart0";
const std::string Restarted = "Warning: Run output started afresh: ";

// The enclave's UART into u.txt, without terminals or the window.
std::vector<std::string> uartIntoFile(std::vector<std::string> arguments)
{
    const std::vector<std::string> rest = {"-C", "se.uart0.out_file=u.txt", "-q", "-C",
                                           "host.host_terminal_0.start_telnet=0", "-C",
                                           "se.secenc_terminal.start_telnet=0", "-C", "disable_visualisation=1"};
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    return arguments;
}

std::string words(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& argument : arguments)
        text += " " + quoted(argument);
    return text;
}

uintmax_t sizeOf(const std::string& path)
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

TEST(CutOutputLauncher, AFileCutWhileTheRunWritesItGoesOnAtItsEndSavedAndResumed)
{
    const Scratch folder("halvane-cut-output");
    const std::string program = assembledProgram(folder, "repeating", RepeatingProgram);
    ASSERT_FALSE(program.empty());
    const std::string ck = folder.path() + "/ck", file = folder.path() + "/u.txt";
    constexpr uintmax_t Grown = 64 * 1024;
    const struct
    {
        const char* name;
        bool half;  // cut to half of what it holds, else emptied
    } cases[] = {{"emptied", false}, {"cut to half", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(ck);
        std::filesystem::create_directory(ck);
        std::filesystem::remove(file);
        uintmax_t kept = 0;
        {
            FolderWatch grows(folder.path(), IN_MODIFY);
            BackgroundLauncher saving(folder, words(uartIntoFile({"-a", program, "-s", ck})), "",
                                      LauncherBuild::Release);
            ASSERT_TRUE(grows.waitFor([&](const std::string& name) { return name == "u.txt" && sizeOf(file) >= Grown; }))
                << saving.output();
            kept = c.half ? sizeOf(file) / 2 : 0;
            std::filesystem::resize_file(file, kept);
            // Written on since the cut.
            ASSERT_TRUE(grows.waitFor([&](const std::string& name) {
                return name == "u.txt" && sizeOf(file) >= kept + Grown;
            })) << saving.output();
            const int pid = saving.pid();
            ASSERT_GT(pid, 0) << saving.output();
            ::kill(pid, SIGTERM);
            EXPECT_EQ(saving.exitCode(), 128 + SIGTERM) << saving.output();
            const std::regex told("Warning: Run output cut by another program: u\\.txt, the output of " + Uart +
                                  ", holds " + std::to_string(kept) +
                                  " bytes of the [0-9]+ the run wrote; the save records it as it stands\n");
            EXPECT_TRUE(std::regex_search(saving.output(), told)) << saving.output();
            EXPECT_EQ(occurrences(saving.output(), "Run output cut by another program"), 1u) << saving.output();
            EXPECT_EQ(saving.output().find("did not complete"), std::string::npos) << saving.output();
        }
        const std::string saved = contentsOf(file);
        EXPECT_EQ(saved.find('\0'), std::string::npos) << "a hole at " << saved.find('\0') << " of " << saved.size();
        EXPECT_GT(saved.size(), kept);

        const HostRun resumed =
            runLauncher(folder, uartIntoFile({"-r", ck, "--simlimit", "0.001"}), LauncherBuild::Release);
        EXPECT_EQ(resumed.exitCode, 0) << resumed.output;
        EXPECT_EQ(resumed.output.find(Restarted), std::string::npos) << "the save recorded the file as it stood\n"
                                                                     << resumed.output;
        const std::string after = contentsOf(file);
        EXPECT_EQ(after.find('\0'), std::string::npos);
        EXPECT_GT(after.size(), saved.size());
        EXPECT_EQ(after.compare(0, saved.size(), saved), 0);
    }
}

}  // namespace cut_output_launcher
