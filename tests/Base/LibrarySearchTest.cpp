// A library named without a '/' is refused where the loader would open a FIFO for it: in a
// hardware subfolder of a folder it searches, or in a later folder behind a file it passes
// over. And the text of a refusal outlives an exit beside a DynOpen. Each case runs in a
// probe process of its own, started with its LD_LIBRARY_PATH, under `timeout`.

#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestPaths.h"
#include "tests/Base/CaseFiles.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using halvane_test::buildPath;

using halvane_test::CaseFolder;

struct ProbeRun
{
    int status = -1;  // the exit status; 124 where `timeout` ended a probe that hung
    std::string output;
};

// The probe with `arguments`, LD_LIBRARY_PATH set to `searchPath`, ended after 10 s.
ProbeRun runProbe(const std::vector<std::string>& arguments, const std::string& searchPath)
{
    std::vector<std::string> words{"timeout", "10", buildPath("LIBRARY_SEARCH_PROBE")};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables{"LD_LIBRARY_PATH=" + searchPath};
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "LD_LIBRARY_PATH=", 16) != 0)
            variables.emplace_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    ProbeRun run;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    char buffer[4096];
    for (ssize_t got; spawned == 0 && (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, size_t(got));
    ::close(ends[0]);
    int status = 0;
    if (spawned == 0 && ::waitpid(pid, &status, 0) == pid)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

void makeFifo(const std::string& path)
{
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path << ": " << std::strerror(errno);
}

// The start of an ELF file of the given class and machine, which the loader reads first.
void writeElfStart(const std::string& path, unsigned char elfClass, uint16_t machine)
{
    unsigned char header[64] = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3, elfClass, ELFDATA2LSB, EV_CURRENT};
    const uint16_t type = ET_DYN;
    const uint32_t version = EV_CURRENT;
    std::memcpy(header + EI_NIDENT, &type, sizeof type);
    std::memcpy(header + EI_NIDENT + 2, &machine, sizeof machine);
    std::memcpy(header + EI_NIDENT + 4, &version, sizeof version);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
}

// A machine other than this one's.
uint16_t otherMachine()
{
#if defined(__x86_64__)
    return EM_AARCH64;
#else
    return EM_X86_64;
#endif
}

void expectRefused(const ProbeRun& run, const std::string& fifo)
{
    EXPECT_EQ(run.status, 0) << "status 124: the probe waited on the FIFO\n" << run.output;
    EXPECT_EQ(run.output, "refused: " + fifo + ": not a regular file\n");
}

TEST(LibrarySearch, AFifoInAGlibcHwcapsSubfolderIsRefused)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "the x86-64 levels of glibc-hwcaps are this test's";
#endif
    for (const char* level : {"x86-64-v2", "x86-64-v3"}) {
        SCOPED_TRACE(level);
        const CaseFolder folder;
        const std::string fifo = folder.place(std::string("libs/glibc-hwcaps/") + level + "/libname.so");
        makeFifo(fifo);
        expectRefused(runProbe({"open", "libname.so"}, folder.path() + "/libs"), fifo);
    }
}

TEST(LibrarySearch, AFifoInALaterFolderBehindAFileTheLoaderPassesOverIsRefused)
{
    const struct
    {
        const char* name;
        unsigned char elfClass;
        uint16_t machine;
    } skipped[] = {
        {"an ELF file of the other class", ELFCLASS32, EM_386},
        {"an ELF file of another machine", ELFCLASS64, otherMachine()},
    };
    for (const auto& first : skipped) {
        SCOPED_TRACE(first.name);
        const CaseFolder folder;
        writeElfStart(folder.place("first/libname.so"), first.elfClass, first.machine);
        const std::string fifo = folder.place("second/libname.so");
        makeFifo(fifo);
        expectRefused(runProbe({"open", "libname.so"}, folder.path() + "/first:" + folder.path() + "/second"), fifo);

        // Where the later folder holds the library, that is what the loader loads.
        ASSERT_EQ(::unlink(fifo.c_str()), 0);
        fs::copy_file(buildPath("SEARCHED_FIXTURE"), fifo);
        const ProbeRun loaded =
            runProbe({"open", "libname.so"}, folder.path() + "/first:" + folder.path() + "/second");
        EXPECT_EQ(loaded.output, "loaded\n");
    }
}

TEST(LibrarySearch, AFifoInALaterFolderBehindAnUnreadableFileIsRefused)
{
    const CaseFolder folder;
    const std::string unreadable = folder.place("first/libname.so");
    std::ofstream(unreadable) << "not to be read\n";
    ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
    if (::access(unreadable.c_str(), R_OK) == 0)
        GTEST_SKIP() << "this user reads a file without permissions (root)";
    const std::string fifo = folder.place("second/libname.so");
    makeFifo(fifo);
    expectRefused(runProbe({"open", "libname.so"}, folder.path() + "/first:" + folder.path() + "/second"), fifo);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressesChecked = true;
#elif defined(__has_feature)
constexpr bool AddressesChecked = __has_feature(address_sanitizer);
#else
constexpr bool AddressesChecked = false;
#endif

// An exit that destroyed the kept refusal frees its text twice as the other thread reads it:
// a double free, which the address sanitizer ends the probe on.
TEST(LibrarySearch, AnExitBesideARefusingDynOpenLeavesItsTextWhole)
{
    if (!AddressesChecked)
        GTEST_SKIP() << "a text freed twice is seen only under the address sanitizer";
    const CaseFolder folder;
    const std::string fifo = folder.place("fifo.so");
    makeFifo(fifo);
    const ProbeRun ended = runProbe({"exit-while-refusing", fifo}, "");
    EXPECT_EQ(ended.status, 0) << ended.output;
}

}  // namespace
