/*
 * Runs a Python child with its standard input and output on two pipes and turns each test call
 * into one command line and one answer line. The constructor blocks until the child reports its
 * port. After that, read(), send() and close() all go through command(), which writes, flushes and
 * waits for the reply, so test and child stay in step. The test's client must connect to that port
 * within 30 s of the first command, because the child only accepts then.
 */
#pragma once

// A packet server for the pipe tests: a small Python program on a loopback port that the
// test drives line by line through its standard input ("read N" answers the hex of the
// next N bytes from the client, "send HEX" sends bytes, "close" closes the connection)
// and that accepts its one client at the first command.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace controller_test {

class PacketServer
{
public:
    PacketServer()
    {
        int toServer[2];
        int fromServer[2];
        if (::pipe(toServer) != 0 || ::pipe(fromServer) != 0)
            return;
        pid = ::fork();
        // The child takes its pipe ends as descriptors 0 and 1 and closes the parent's ends: a
        // copy of its own input's write end would keep it from ever seeing end of input. _exit is
        // reached only when the exec failed, and leaves without running the test process's exit
        // handlers.
        if (pid == 0) {
            ::dup2(toServer[0], 0);
            ::dup2(fromServer[1], 1);
            ::close(toServer[1]);
            ::close(fromServer[0]);
            ::execlp("python3", "python3", "-u", "-c", Program, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toServer[0]);
        ::close(fromServer[1]);
        commands = ::fdopen(toServer[1], "w");
        answers = ::fdopen(fromServer[0], "r");
        // "port 40123" gives 40123; a child that ended without printing gives an empty line, and
        // port stays 0.
        const std::string first = answer();
        if (first.rfind("port ", 0) == 0)
            port = std::stoi(first.substr(5));
    }
    ~PacketServer()
    {
        // Closing the pipe ends the child's loop over its input; the signal ends a child still
        // blocked in accept or recv, and waitpid reaps it.
        if (commands)
            std::fclose(commands);
        if (answers)
            std::fclose(answers);
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    PacketServer(const PacketServer&) = delete;
    PacketServer& operator=(const PacketServer&) = delete;

    std::string read(unsigned bytes) { return command("read " + std::to_string(bytes)); }
    void send(const std::string& hex) { EXPECT_EQ(command("send " + hex), "ok"); }
    void close() { EXPECT_EQ(command("close"), "ok"); }

    int port = 0;

private:
    // A client that closes early makes "read" answer with fewer digits than asked for.
    static constexpr const char* Program = R"(
import socket, sys
server = socket.socket()
server.bind(('127.0.0.1', 0))
server.listen(1)
server.settimeout(30)
print('port', server.getsockname()[1])
client = None
for line in sys.stdin:
    word, _, argument = line.strip().partition(' ')
    if client is None:
        client, _ = server.accept()
        client.settimeout(30)
    if word == 'read':
        data = b''
        while len(data) < int(argument):
            chunk = client.recv(int(argument) - len(data))
            if not chunk:
                break
            data += chunk
        print(data.hex())
    elif word == 'send':
        client.sendall(bytes.fromhex(argument))
        print('ok')
    elif word == 'close':
        client.close()
        print('ok')
)";

    std::string command(const std::string& line)
    {
        std::fputs((line + "\n").c_str(), commands);
        std::fflush(commands);
        return answer();
    }
    std::string answer()
    {
        std::string text;
        char buffer[8192];
        // A long line arrives in pieces: "read 5000" answers 10000 digits, more than one buffer
        // holds, so pieces are joined until the newline.
        while (answers && std::fgets(buffer, sizeof buffer, answers)) {
            text += buffer;
            if (!text.empty() && text.back() == '\n')
                break;
        }
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    pid_t pid = -1;
    std::FILE* commands = nullptr;
    std::FILE* answers = nullptr;
};

inline std::string hexOf(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

}  // namespace controller_test
