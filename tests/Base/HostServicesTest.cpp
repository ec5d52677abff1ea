#include "Framework/Base/Host/DynLib.h"
#include "Framework/Base/Host/HostMemoryMap.h"
#include "Framework/Base/Host/HostServices.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary folder, removed with its contents.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "halvane-host-XXXXXX").string();
        if (::mkdtemp(&pattern[0]) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = fs::canonical(pattern).string();
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// --- Dynamic loading ---------------------------------------------------------

// The folder of the test executable, as it was started (not as the code under test finds
// it); the fixtures are built beside and below it.
const std::string& testBinaryDir()
{
    static const std::string dir = fs::canonical(fs::absolute(program_invocation_name).parent_path()).string();
    return dir;
}

std::string fixtureDir()
{
    return testBinaryDir() + "/dynlib_fixtures";
}

const char* const AnchorLibrary = "libhalvane_fixture_anchor.so";
const char* const NeighbourLibrary = "libhalvane_fixture_neighbour.so";
const char* const BesideExecutableLibrary = "libhalvane_fixture_beside_executable.so";

std::string fixtureName(void* handle)
{
    using NameFunction = const char* (*)();
    const auto name = reinterpret_cast<NameFunction>(fab::DynSym(handle, "halvane_fixture_name"));
    return name ? name() : "<no name function>";
}

class HostDynamicLoading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        anchor_ = fab::DynOpen(fixtureDir() + "/" + AnchorLibrary);
        ASSERT_NE(anchor_, nullptr) << fab::DynError();
    }
    void TearDown() override { fab::DynClose(anchor_); }

    // An address inside the anchor library, which lies in the fixture folder.
    void* anchorSymbol() const { return fab::DynSym(anchor_, "halvane_fixture_name"); }

    void* anchor_ = nullptr;
};

TEST_F(HostDynamicLoading, OpensFindsSymbolsAndClosesWithAndWithoutBaseNamespace)
{
    for (bool baseNamespace : {false, true}) {
        void* handle = fab::DynOpen(fixtureDir() + "/" + NeighbourLibrary, baseNamespace);
        ASSERT_NE(handle, nullptr) << fab::DynError();
        EXPECT_EQ(fixtureName(handle), "halvane_fixture_neighbour");
        EXPECT_EQ(fab::DynSym(handle, "no_such_symbol"), nullptr);
        EXPECT_FALSE(fab::DynError().empty());
        EXPECT_TRUE(fab::DynClose(handle));
    }
    EXPECT_FALSE(fab::DynClose(nullptr));
}

TEST_F(HostDynamicLoading, FailuresLeaveOneLoaderErrorThatReadingClears)
{
    fab::DynError();
    EXPECT_EQ(fab::DynOpen(""), nullptr);
    EXPECT_EQ(fab::DynError(), "") << "an empty path must not reach the loader";

    EXPECT_EQ(fab::DynOpen(fixtureDir() + "/libmissing.so"), nullptr);
    EXPECT_NE(fab::DynError().find("libmissing.so"), std::string::npos);
    EXPECT_EQ(fab::DynError(), "");
}

TEST_F(HostDynamicLoading, DefaultLookupSeesOnlyGlobalDefinitions)
{
    EXPECT_NE(fab::DynSymDefault("getpid"), nullptr);
    EXPECT_NE(anchorSymbol(), nullptr);
    // The fixture was opened locally, so it is not in the global search order.
    EXPECT_EQ(fab::DynSymDefault("halvane_fixture_name"), nullptr);
}

TEST_F(HostDynamicLoading, NamesTheSymbolCoveringAnAddress)
{
    using AddressFunction = void* (*)();
    const auto twiceAddress = reinterpret_cast<AddressFunction>(fab::DynSym(anchor_, "halvane_fixture_twice"));
    ASSERT_NE(twiceAddress, nullptr);

    std::string name;
    long offset = -1;
    ASSERT_TRUE(fab::DynAddrDefault(static_cast<char*>(twiceAddress()) + 2, name, &offset));
    EXPECT_EQ(name, "halvane_fixture::twice(int)");
    EXPECT_EQ(offset, 2);

    ASSERT_TRUE(fab::DynAddrDefault(anchorSymbol(), name, &offset));
    EXPECT_EQ(name, "halvane_fixture_name");
    EXPECT_EQ(offset, 0);

    void* page = fab::mmap::map(fab::mmap::getPageSize(), fab::mmap::ReadWrite);
    ASSERT_NE(page, nullptr);
    name = "unchanged";
    EXPECT_FALSE(fab::DynAddrDefault(page, name, &offset));
    EXPECT_EQ(name, "unchanged");
    fab::mmap::unmap(page, fab::mmap::getPageSize());
}

TEST_F(HostDynamicLoading, LocatesTheExecutableAndTheObjectHoldingASymbol)
{
    std::string dir;
    ASSERT_EQ(fab::GetExecutableDir(dir), 0);
    EXPECT_EQ(dir, testBinaryDir());

    ASSERT_EQ(fab::GetSymbolDir(anchorSymbol(), dir), 0);
    EXPECT_EQ(dir, fixtureDir());

    static int inTestExecutable;
    ASSERT_EQ(fab::GetSymbolDir(&inTestExecutable, dir), 0);
    EXPECT_EQ(dir, testBinaryDir());

    void* page = fab::mmap::map(fab::mmap::getPageSize(), fab::mmap::ReadWrite);
    dir = "unchanged";
    EXPECT_EQ(fab::GetSymbolDir(nullptr, dir), EINVAL);
    EXPECT_EQ(fab::GetSymbolDir(page, dir), EINVAL);
    EXPECT_EQ(dir, "unchanged");
    fab::mmap::unmap(page, fab::mmap::getPageSize());
}

// A copy of the probe program deep enough that its path exceeds the first link
// buffer, started under a bare name and from another working directory.
TEST_F(HostDynamicLoading, LocatesAnExecutableWithALongPathStartedUnderABareName)
{
    TempDir temp;
    std::string dir = temp.path();
    while (dir.size() <= 300)
        dir += "/" + std::string(60, 'd');
    fs::create_directories(dir);
    const std::string probe = dir + "/probe";
    fs::copy_file(fixtureDir() + "/halvane_executable_dir_probe", probe);
    fs::permissions(probe, fs::perms::owner_all);

    const std::string report = temp / "report";
    char argv0[] = "probe";
    std::vector<char*> argv = {argv0, const_cast<char*>(report.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    EXPECT_EQ(lines(readFile(report)), (std::vector<std::string>{"0", dir, "0", dir}));
}

TEST_F(HostDynamicLoading, OpensNextToASymbolThenNextToTheExecutableThenBySearch)
{
    const struct
    {
        const char* what;
        bool withAnchor;
        std::string name;
        bool baseNamespace;
        const char* expected;  // fixture name, or null when nothing is found
    } cases[] = {
        {"next to the symbol", true, NeighbourLibrary, false, "halvane_fixture_neighbour"},
        {"base namespace skips the symbol", true, NeighbourLibrary, true, nullptr},
        {"no symbol", false, NeighbourLibrary, false, nullptr},
        {"next to the executable", false, BesideExecutableLibrary, false, "halvane_fixture_beside_executable"},
        {"next to the executable, base namespace", true, BesideExecutableLibrary, true,
         "halvane_fixture_beside_executable"},
        {"path in the name", false, fixtureDir() + "/" + NeighbourLibrary, true, "halvane_fixture_neighbour"},
    };
    for (const auto& c : cases) {
        std::ostringstream log;
        void* handle = fab::DynOpenRelativeOrSearched(c.withAnchor ? anchorSymbol() : nullptr, c.name, log,
                                                      c.baseNamespace);
        if (c.expected) {
            ASSERT_NE(handle, nullptr) << c.what << ": " << log.str();
            EXPECT_EQ(fixtureName(handle), c.expected) << c.what;
            EXPECT_EQ(log.str(), "") << c.what;
            fab::DynClose(handle);
            continue;
        }
        EXPECT_EQ(handle, nullptr) << c.what;
        const std::vector<std::string> logged = lines(log.str());
        ASSERT_EQ(logged.size(), 3u) << c.what << ": " << log.str();
        EXPECT_EQ(logged[0], "") << c.what << ": the first place was skipped";
        EXPECT_NE(logged[1].find(testBinaryDir() + "/" + NeighbourLibrary), std::string::npos) << c.what;
        EXPECT_NE(logged[2].find(NeighbourLibrary), std::string::npos) << c.what;
    }
}

TEST_F(HostDynamicLoading, SearchFindsSystemLibrariesAndLogsEveryFailedPlace)
{
    std::ostringstream log;
    void* handle = fab::DynOpenRelativeOrSearched(anchorSymbol(), "libm.so.6", log, false);
    ASSERT_NE(handle, nullptr) << log.str();
    EXPECT_NE(fab::DynSym(handle, "cos"), nullptr);
    fab::DynClose(handle);

    EXPECT_EQ(fab::DynOpenRelativeOrSearched(anchorSymbol(), "libnowhere.so", log, false), nullptr);
    EXPECT_EQ(log.str().back(), '\n');
    const std::vector<std::string> logged = lines(log.str());
    ASSERT_EQ(logged.size(), 3u) << log.str();
    EXPECT_NE(logged[0].find(fixtureDir() + "/libnowhere.so"), std::string::npos);
    EXPECT_NE(logged[1].find(testBinaryDir() + "/libnowhere.so"), std::string::npos);
    EXPECT_NE(logged[2].find("libnowhere.so"), std::string::npos);
}

// --- Clocks ------------------------------------------------------------------

// Bracketed by the system clock read to the microsecond: std::time() follows the kernel's
// coarse clock, which may still give the last second a few milliseconds into the next.
TEST(HostClock, WallTimeIsMicrosecondsSinceTheEpoch)
{
    const auto micros = [] {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
    };
    const uint64_t before = micros();
    uint64_t now = 0;
    ASSERT_EQ(fab::GetWallTime(&now), 0);
    const uint64_t after = micros();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    EXPECT_EQ(fab::GetWallTime(nullptr), EINVAL);
}

TEST(HostClock, ProcessTimeCountsCpuTimeSpent)
{
    fab::ProcessTime before{};
    ASSERT_EQ(fab::GetProcessTime(&before), 0);
    // Spend at least 50 ms of processor time, as the C library measures it.
    const std::clock_t start = std::clock();
    volatile uint64_t sink = 0;
    while (std::clock() - start < CLOCKS_PER_SEC / 20)
        sink = sink + 1;
    fab::ProcessTime after{};
    ASSERT_EQ(fab::GetProcessTime(&after), 0);
    EXPECT_GE(after.user, before.user);
    EXPECT_GE(after.system, before.system);
    EXPECT_GE((after.user + after.system) - (before.user + before.system), 40000u);
    EXPECT_EQ(fab::GetProcessTime(nullptr), EINVAL);
}

TEST(HostClock, ConvertsToCalendarTime)
{
    const time_t moment = 1700000000;  // 2023-11-14 22:13:20 UTC
    tm utc{};
    ASSERT_TRUE(fab::GmTime(&moment, &utc));
    EXPECT_EQ(utc.tm_year, 123);
    EXPECT_EQ(utc.tm_mon, 10);
    EXPECT_EQ(utc.tm_mday, 14);
    EXPECT_EQ(utc.tm_hour, 22);
    EXPECT_EQ(utc.tm_min, 13);
    EXPECT_EQ(utc.tm_sec, 20);

    ::setenv("TZ", "UTC", 1);
    ::tzset();
    tm local{};
    ASSERT_TRUE(fab::LocalTime(&moment, &local));
    EXPECT_EQ(std::mktime(&local), moment);
    EXPECT_EQ(local.tm_hour, 22);

    EXPECT_FALSE(fab::GmTime(nullptr, &utc));
    EXPECT_FALSE(fab::LocalTime(&moment, nullptr));
}

// --- File system -------------------------------------------------------------

class HostFileSystem : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directory(temp_ / "dir");
        writeFile(temp_ / "file", "content");
        fs::create_symlink(temp_ / "file", temp_ / "link-to-file");
        fs::create_symlink(temp_ / "dir", temp_ / "link-to-dir");
        fs::create_symlink(temp_ / "missing", temp_ / "dangling");
        ASSERT_EQ(::mkfifo((temp_ / "fifo").c_str(), 0600), 0);
    }

    TempDir temp_;
};

TEST_F(HostFileSystem, ClassifiesPathsFollowingLinks)
{
    const struct
    {
        std::string path;
        bool directory;
        bool file;
    } cases[] = {
        {temp_ / "dir", true, false},          {temp_ / "file", false, true},
        {temp_ / "link-to-file", false, true}, {temp_ / "link-to-dir", true, false},
        {temp_ / "dangling", false, false},    {temp_ / "missing", false, false},
        {temp_ / "fifo", false, false},        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fab::isDirectory(c.path), c.directory) << c.path;
        EXPECT_EQ(fab::isFile(c.path), c.file) << c.path;
    }
    EXPECT_TRUE(fab::isPathAbsolute("/"));
    EXPECT_TRUE(fab::isPathAbsolute("/a/b"));
    EXPECT_FALSE(fab::isPathAbsolute("a/b"));
    EXPECT_FALSE(fab::isPathAbsolute("./a"));
    EXPECT_FALSE(fab::isPathAbsolute(""));
}

TEST_F(HostFileSystem, ResolvesCanonicalAndFullFilePaths)
{
    const std::string file = temp_ / "file";
    const std::string dir = temp_ / "dir";
    const struct
    {
        std::string path;
        std::string real;
        std::string fullFile;
    } cases[] = {
        {file, file, file},
        {temp_ / "link-to-file", file, file},
        {temp_ / "dir/../file", file, file},
        {temp_ / "link-to-dir", dir, ""},
        {temp_ / "dir/.", dir, ""},
        {temp_ / "fifo", temp_ / "fifo", temp_ / "fifo"},
        {temp_ / "missing", "", ""},
        {temp_ / "dangling", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fab::getRealPath(c.path), c.real) << c.path;
        EXPECT_EQ(fab::getFullFilePath(c.path), c.fullFile) << c.path;
    }
    EXPECT_EQ(fab::getFullFilePath(temp_.path(), "link-to-file"), file);
    EXPECT_EQ(fab::getFullFilePath(temp_.path(), "dir"), "");
    EXPECT_EQ(fab::getFullFilePath("", "file"), "");
    EXPECT_EQ(fab::getFullFilePath(temp_.path(), ""), "");
}

TEST_F(HostFileSystem, MakesPrivateDirectories)
{
    const std::string made = temp_ / "made";
    ASSERT_TRUE(fab::mkdir_wrapper(made));
    struct stat status;
    ASSERT_EQ(::stat(made.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_FALSE(fab::mkdir_wrapper(made));
    EXPECT_FALSE(fab::mkdir_wrapper(temp_ / "missing/child"));
}

TEST_F(HostFileSystem, MakesAbsoluteDirectoriesResolvingDotsInTheText)
{
    const std::string root = temp_.path();
    EXPECT_EQ(fab::makeDirectoryAbsolute(root + "/tmp/a/../b/./c"), root + "/tmp/b/c");
    EXPECT_TRUE(fab::isDirectory(root + "/tmp/b/c"));
    EXPECT_FALSE(fs::exists(root + "/tmp/a"));
    // A directory that already exists is a success too.
    EXPECT_EQ(fab::makeDirectoryAbsolute(root + "/tmp/b/c/"), root + "/tmp/b/c");
    EXPECT_EQ(fab::makeDirectoryAbsolute(root + "//tmp///b"), root + "/tmp/b");
    EXPECT_EQ(fab::makeDirectoryAbsolute(root + "/link-to-dir/x"), root + "/dir/x");
    EXPECT_EQ(fab::makeDirectoryAbsolute("/"), "/");

    const std::string failing[] = {
        "", "relative/path", root + "/file/below-a-file", root + "/file", "/../x", "/a/../../x",
    };
    for (const std::string& path : failing)
        EXPECT_EQ(fab::makeDirectoryAbsolute(path), "") << path;
}

TEST_F(HostFileSystem, ChecksWritablePathsWithoutLeavingTraces)
{
    const std::string fresh = temp_ / "fresh";
    EXPECT_TRUE(fab::is_file_path_valid(fresh));
    EXPECT_FALSE(fs::exists(fresh)) << "the check must not leave a file behind";

    EXPECT_TRUE(fab::is_file_path_valid(temp_ / "file"));
    EXPECT_EQ(readFile(temp_ / "file"), "content");

    EXPECT_FALSE(fab::is_file_path_valid(temp_ / "dir"));
    EXPECT_FALSE(fab::is_file_path_valid(temp_ / "missing/file"));
    EXPECT_FALSE(fab::is_file_path_valid(temp_ / "fifo")) << "a FIFO without a reader must not block";
    EXPECT_FALSE(fab::is_file_path_valid(""));
}

TEST_F(HostFileSystem, ReportsWorkingDirectoriesBeyondTheFirstBuffer)
{
    const std::string start = fab::getCurrentWorkingDirectory();
    EXPECT_EQ(start, fs::current_path().string());

    ASSERT_EQ(::chdir(temp_.path().c_str()), 0);
    EXPECT_EQ(fab::getCurrentWorkingDirectory(), temp_.path());
    // Deeper than 4096 bytes, reached one step at a time.
    const std::string component(200, 'w');
    int depth = 0;
    for (; depth < 25; ++depth)
        ASSERT_TRUE(::mkdir(component.c_str(), 0700) == 0 && ::chdir(component.c_str()) == 0) << depth;
    const std::string deep = fab::getCurrentWorkingDirectory();
    EXPECT_GT(deep.size(), 4096u);
    EXPECT_EQ(deep.rfind(temp_.path(), 0), 0u);
    EXPECT_EQ(deep.size(), temp_.path().size() + 25 * (component.size() + 1));
    // Climb back out so that the folder can be removed with ordinary path lengths.
    for (; depth > 0; --depth)
        ASSERT_TRUE(::chdir("..") == 0 && ::rmdir(component.c_str()) == 0);
    ASSERT_EQ(::chdir(start.c_str()), 0);
}

// --- Page mappings -------------------------------------------------------------

// The access rights of the mapping holding `address`, as "rwx" with dashes.
std::string mappedRights(const void* address)
{
    const auto target = reinterpret_cast<uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        unsigned long begin = 0, end = 0;
        char rights[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, rights) == 3 && target >= begin && target < end)
            return std::string(rights, 3);
    }
    return "unmapped";
}

TEST(HostMemoryMap, MapsWithTheRequestedRights)
{
    const size_t page = fab::mmap::getPageSize();
    const struct
    {
        int prot;
        const char* rights;
    } cases[] = {
        {fab::mmap::NoAccess, "---"}, {fab::mmap::Read, "r--"},        {fab::mmap::ReadWrite, "rw-"},
        {fab::mmap::Execute, "--x"},  {fab::mmap::ReadExecute, "r-x"}, {fab::mmap::ReadWriteExecute, "rwx"},
        {9, "---"},                   {-1, "---"},
    };
    for (const auto& c : cases) {
        void* address = fab::mmap::map(page, static_cast<fab::mmap::Prot>(c.prot));
        ASSERT_NE(address, nullptr) << c.prot;
        EXPECT_EQ(mappedRights(address), c.rights) << c.prot;
        EXPECT_TRUE(fab::mmap::unmap(address, page));
        EXPECT_EQ(mappedRights(address), "unmapped");
    }
}

TEST(HostMemoryMap, FreshPagesReadZeroAndKeepDataAcrossProtectionChanges)
{
    const size_t size = 3 * fab::mmap::getPageSize();
    auto* bytes = static_cast<unsigned char*>(fab::mmap::map(size, fab::mmap::ReadWrite));
    ASSERT_NE(bytes, nullptr);
    for (size_t i = 0; i < size; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    bytes[size - 1] = 0x5A;
    ASSERT_TRUE(fab::mmap::protect(bytes, size, fab::mmap::Read));
    EXPECT_EQ(mappedRights(bytes + size - 1), "r--");
    EXPECT_EQ(bytes[size - 1], 0x5A);
    EXPECT_TRUE(fab::mmap::advise(bytes, size, fab::mmap::NormalPages));
    EXPECT_TRUE(fab::mmap::unmap(bytes, size));
}

TEST(HostMemoryMap, ReportsFailuresThroughTheErrorCode)
{
    EXPECT_EQ(fab::mmap::map(0, fab::mmap::ReadWrite), nullptr);
    EXPECT_EQ(fab::mmap::error(), EINVAL);

    const size_t page = fab::mmap::getPageSize();
    void* address = fab::mmap::map(page, fab::mmap::ReadWrite);
    ASSERT_TRUE(fab::mmap::unmap(address, page));
    EXPECT_FALSE(fab::mmap::protect(address, page, fab::mmap::Read));
    EXPECT_EQ(fab::mmap::error(), ENOMEM);
    EXPECT_FALSE(fab::mmap::advise(address, page, fab::mmap::NormalPages));
    EXPECT_EQ(fab::mmap::error(), ENOMEM);
    EXPECT_FALSE(fab::mmap::unmap(static_cast<char*>(address) + 1, page));
    EXPECT_EQ(fab::mmap::error(), EINVAL);
}

TEST(HostMemoryMap, RunsCodeWrittenAtRunTime)
{
#if defined(__x86_64__)
    const unsigned char code[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};  // mov eax, 42; ret
#elif defined(__aarch64__)
    const unsigned char code[] = {0x40, 0x05, 0x80, 0x52, 0xC0, 0x03, 0x5F, 0xD6};  // mov w0, #42; ret
#else
    GTEST_SKIP() << "no sample code for this processor";
    const unsigned char code[] = {0};
#endif
    const size_t page = fab::mmap::getPageSize();
    void* address = fab::mmap::map(page, fab::mmap::ReadWrite);
    ASSERT_NE(address, nullptr);
    std::memcpy(address, code, sizeof(code));
    ASSERT_TRUE(fab::mmap::protect(address, page, fab::mmap::ReadExecute));
    fab::mmap::invalidateInstCache(address, sizeof(code));
    EXPECT_EQ(reinterpret_cast<int (*)()>(address)(), 42);
    fab::mmap::unmap(address, page);
}

TEST(HostMemoryMap, ReportsPageAndPhysicalMemorySizes)
{
    const size_t page = fab::mmap::getPageSize();
    EXPECT_EQ(page, static_cast<size_t>(::sysconf(_SC_PAGESIZE)));
    const size_t physical = fab::mmap::getPhysicalMemorySize();
    EXPECT_GT(physical, 0u);
    EXPECT_EQ(physical % page, 0u);
}

// --- Threads -------------------------------------------------------------------

std::string threadName(pthread_t thread)
{
    char name[16] = {};
    return ::pthread_getname_np(thread, name, sizeof(name)) == 0 ? name : "<unreadable>";
}

TEST(HostThreads, CountsAtLeastOneHardwareThread)
{
    EXPECT_GE(fab::num_host_hardware_threads(), 1u);
}

TEST(HostThreads, NamesTheCallingOrAGivenThreadWithinTheHostLimit)
{
    fab::set_thread_name(nullptr, "KV 20 characters xx");
    EXPECT_EQ(threadName(::pthread_self()), "KV 20 character");

    std::promise<void> release;
    std::thread other([done = release.get_future()] { done.wait(); });
    fab::set_thread_name(&other, "KV Telnet");
    EXPECT_EQ(threadName(other.native_handle()), "KV Telnet");
    release.set_value();
    other.join();

    std::thread none;
    fab::set_thread_name(&none, "ignored");
    EXPECT_EQ(threadName(::pthread_self()), "KV 20 character");
}

} // namespace
