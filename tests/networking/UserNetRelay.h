#pragma once

// Real network clients against the user-mode stack: inside a network namespace of the
// test's own (on a thread of its own), a TAP bridge (device "tap0") and a user-mode bridge are joined by a relay
// on their links, so that programs run on tap0 (udhcpc, ping) talk to the stack. Child
// programs are run in the namespace while the test's thread serves the simulation side.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "networking/NetworkNamespace.h"
#include "networking/UserNetBridgeRig.h"

extern char** environ;

namespace userstack_test {

// Runs `body` on a thread of its own inside a fresh network namespace (its threads and
// programs inherit it), so that the test's process keeps its network for the tests after
// it. Returns why the host refused the namespace, empty when `body` ran.
template <class Body>
std::string inOwnNetworkNamespace(Body body)
{
    std::string refused;
    std::thread([&] {
        if (network_test::enterNetworkNamespace(refused))
            body();
    }).join();
    return refused;
}

// One child program; its standard output and error are collected. A child still running
// when the object goes is ended by its process id.
class ChildProgram
{
public:
    explicit ChildProgram(std::vector<std::string> const& arguments)
    {
        int ends[2];
        if (pipe(ends) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        std::vector<char*> argv;
        for (std::string const& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            child = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        output = ends[0];
        fcntl(output, F_SETFL, O_NONBLOCK);
    }
    ~ChildProgram()
    {
        if (child > 0 && !exited) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (output >= 0)
            close(output);
    }
    ChildProgram(ChildProgram const&) = delete;
    ChildProgram& operator=(ChildProgram const&) = delete;

    // Collects output; true once the program has ended.
    bool finished()
    {
        char buffer[4096];
        ssize_t got;
        while ((got = read(output, buffer, sizeof buffer)) > 0)
            text.append(buffer, size_t(got));
        if (child <= 0)
            return true;
        int status = 0;
        if (!exited && waitpid(child, &status, WNOHANG) == child) {
            exited = true;
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return exited;
    }
    int exitCode = -1;
    std::string text;

private:
    pid_t child = -1;
    int output = -1;
    bool exited = false;
};

// Carries every frame between the links of two bridges.
struct LinkRelay
{
    LinkRelay()
    {
        tapSide.eth.sendToMaster.addBinding(fab::memberBinding(this, &LinkRelay::fromTap));
        userSide.eth.sendToMaster.addBinding(fab::memberBinding(this, &LinkRelay::fromUser));
    }
    void fromTap(EthernetFrame* frame) { userSide.eth.sendToSlave(frame); }
    void fromUser(EthernetFrame* frame) { tapSide.eth.sendToSlave(frame); }

    LinkMaster tapSide;
    LinkMaster userSide;
};

// The two bridges and the relay, built inside the caller's namespace.
class TapToUserNet
{
public:
    // `userParams` are further parameters of the user-mode bridge.
    explicit TapToUserNet(std::vector<std::pair<std::string, std::string>> userParams = {})
        : tapBridge(userNetBridgeFactory, scheduler, "platform.board:tapbridge",
                    halvane_test::paramsOf({{"interfaceName", "tap0"}})),
          userBridge(userNetBridgeFactory, scheduler, "platform.board:hostbridge",
                     halvane_test::paramsOf(withUserNetworking(std::move(userParams))))
    {
        relay.tapSide.eth >> tapBridge->eth;
        relay.tapSide.state >> tapBridge->state;
        relay.userSide.eth >> userBridge->eth;
        relay.userSide.state >> userBridge->state;
        for (auto* bridge : {&*tapBridge, &*userBridge}) {
            bridge->configure(fab::Params{});
            bridge->init();
        }
        relay.tapSide.write(1, 2);
        relay.userSide.write(1, 2);
    }
    ~TapToUserNet()
    {
        tapBridge->terminate();
        userBridge->terminate();
    }
    bool ready() const { return tapBridge->backend() && userBridge->backend(); }

    // Runs a program to its end (at most `seconds`) while serving the simulation side.
    ChildProgram& run(std::vector<std::string> const& arguments, int seconds = 20)
    {
        programs.emplace_back(new ChildProgram(arguments));
        ChildProgram& program = *programs.back();
        serveUntil([&] { return program.finished(); }, seconds);
        return program;
    }

    halvane_test::TestScheduler scheduler;
    LinkRelay relay;
    halvane_test::BuiltComponent<HostBridgeComponent> tapBridge;
    halvane_test::BuiltComponent<HostBridgeComponent> userBridge;

    // Serves the simulation side until `done` holds or `seconds` have gone.
    template <class Done>
    bool serveUntil(Done done, int seconds = 60)
    {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= limit)
                return false;
            scheduler.runFor(0);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

private:
    static std::vector<std::pair<std::string, std::string>> withUserNetworking(
        std::vector<std::pair<std::string, std::string>> params)
    {
        params.emplace_back("userNetworking", "true");
        return params;
    }

    std::vector<std::unique_ptr<ChildProgram>> programs;
};

}  // namespace userstack_test
