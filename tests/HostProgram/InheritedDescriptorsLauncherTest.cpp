// What a program the platform starts inherits of the platform's own descriptors: none.
// The terminal program, started while the run holds a UART's input file, the user-mode
// network's pipe and the Ethernet controller's packet pipe to a server of the test's,
// lists the descriptors it has.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "BackgroundLauncher.h"
#include "HostRun.h"
#include "TickProgram.h"

namespace {

constexpr int WaitMilliseconds = 4 * 60 * 1000;

// The descriptors above the standard ones that this process's children inherit.
std::set<int> inheritedFromThisProcess()
{
    std::set<int> numbers;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int number = std::stoi(entry.path().filename().string());
        const int flags = ::fcntl(number, F_GETFD);
        if (number > STDERR_FILENO && flags >= 0 && !(flags & FD_CLOEXEC))
            numbers.insert(number);
    }
    return numbers;
}

// What the descriptors of process `pid` stand for, one a line.
std::string descriptorsOf(int pid)
{
    std::string targets;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && entry != end; entry.increment(error)) {
        std::error_code gone;
        targets += std::filesystem::read_symlink(entry->path(), gone).string() + "\n";
    }
    return targets;
}

// A TCP server on a port of the loopback address that the system picks.
struct PacketServer
{
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = 0;

    PacketServer()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket >= 0 && ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(socket, 1) == 0 && ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~PacketServer() { ::close(socket); }

    // The connection of the run's packet pipe, once it came; -1 when none came in time.
    int accepted() const
    {
        pollfd waiting{socket, POLLIN, 0};
        return ::poll(&waiting, 1, WaitMilliseconds) == 1 ? ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    }
};

TEST(InheritedDescriptorsLauncher, ATerminalProgramInheritsNoDescriptorOfThePlatform)
{
    const Scratch folder("halvane-inherited");
    const std::string path = folder.path();
    std::ofstream(path + "/input.txt") << "typed\n";
    ASSERT_EQ(::mkfifo((path + "/go.fifo").c_str(), 0600), 0);
    // It lists its descriptors once told to, by `ls` that inherits them.
    const std::string script = path + "/terminal.sh";
    std::ofstream(script) << "#!/bin/sh\nread go < go.fifo\nls -l /proc/self/fd > fds.tmp && mv fds.tmp fds.txt\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, path.c_str(), IN_MOVED_TO), 0);
    const PacketServer server;
    ASSERT_GT(server.port, 0);
    const std::set<int> passedOn = inheritedFromThisProcess();

    const std::string program = assembledProgram(folder, "tick", TickProgram);
    ASSERT_FALSE(program.empty());
    BackgroundLauncher launcher(folder,
                                "-a " + program + " -C disable_visualisation=1 -C se.secenc_terminal.terminal_command=\"'" +
                                    script + "' %port\" -C host.uart1.in_file=input.txt -C board.smsc_91c111.enabled=1" +
                                    " -C board.virtio_net.enabled=1 -C board.virtio_net.hostbridge.userNetworking=1",
                                "PLINTOR_SMSC_INTERFACE=pipe:" + std::to_string(server.port), LauncherBuild::Release);
    const int connection = server.accepted();
    ASSERT_GE(connection, 0) << launcher.output();
    // Every device has opened what it holds by then.
    ASSERT_FALSE(launcher.waitFor(std::regex("Simulation is started")).empty()) << launcher.output();
    const int pid = launcher.pid();
    ASSERT_GT(pid, 0);
    const std::string held = descriptorsOf(pid);
    EXPECT_NE(held.find(path + "/input.txt\n"), std::string::npos) << held;
    EXPECT_NE(held.find("pipe:"), std::string::npos) << held;
    // Read and write, so that it opens at once and keeps the line until the program reads it.
    const int go = ::open((path + "/go.fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(go, 0);
    ASSERT_EQ(::write(go, "go\n", 3), 3);
    pollfd moved{watch, POLLIN, 0};
    EXPECT_EQ(::poll(&moved, 1, WaitMilliseconds), 1) << launcher.output();
    ::close(go);
    ::close(watch);
    ::close(connection);
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    EXPECT_EQ(launcher.exitCode(), 128 + SIGINT) << launcher.output();

    // Above the standard descriptors: `ls`'s own listing, and what this process passes on.
    const std::string listing = contentsOf(path + "/fds.txt");
    ASSERT_NE(listing.find(" 0 -> "), std::string::npos) << listing;
    std::istringstream lines(listing);
    std::string leaked;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos)
            continue;
        const std::size_t space = line.rfind(' ', arrow - 1);
        const int number = std::stoi(line.substr(space + 1, arrow - space - 1));
        const std::string target = line.substr(arrow + 4);
        const bool listingItself = target.rfind("/proc/", 0) == 0 && target.size() > 3 &&
                                   target.compare(target.size() - 3, 3, "/fd") == 0;
        if (number > STDERR_FILENO && !listingItself && !passedOn.count(number))
            leaked += line + "\n";
    }
    EXPECT_EQ(leaked, "") << listing;
}

}  // namespace
