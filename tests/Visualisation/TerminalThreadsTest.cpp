// A simulation thread that keeps writing to a terminal whose ring is full (so every
// byte discards the oldest) while the listener thread sends to a reading client: run
// under ThreadSanitizer by scripts/test, it shows that the two sides' moves of the read
// position do not race, and the client still ends with the newest bytes in order.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Components/Visualisation/TelnetTerminal.h"
#include "Framework/Components/Core/FABParams.h"
#include "support/TestScheduler.h"

namespace {

using namespace std::chrono_literals;

TEST(TerminalThreads, DiscardsWhileTheListenerSendsKeepTheTailInOrder)
{
    halvane_test::TestScheduler scheduler;
    fab::Params params;
    fab::Params::ParamRef(params, "start_port") = "0";
    fab::Params::ParamRef(params, "start_telnet") = "false";
    fab::Params::ParamRef(params, "mode") = "raw";
    fab::Params::ParamRef(params, "quiet") = "true";
    fab::ComponentFactory* factory = TelnetTerminal_GetFactory();
    std::unique_ptr<TelnetTerminal> terminal(
        static_cast<TelnetTerminal*>(factory->instantiate("top:host_terminal_0", scheduler.context(), params)));
    factory->dereference();
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (terminal->GetPort() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_NE(terminal->GetPort(), 0);

    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(terminal->GetPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // Writes regardless of CTS, as a UART without flow control would.
    constexpr uint32_t Total = 3000000;
    std::atomic<bool> written{false};
    std::thread simulation([&] {
        for (uint32_t i = 0; i < Total; ++i)
            terminal->writeData(uint8_t(i % 251));
        written = true;
    });
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) {
            char chunk[1024];  // a slow reader, so that the ring stays full
            const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
            ASSERT_GT(got, 0);
            received.append(chunk, size_t(got));
            std::this_thread::sleep_for(1ms);
        } else if (written && terminal->server().txFifo.IsEmpty()) {
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    }
    simulation.join();
    ::close(client);

    ASSERT_GE(received.size(), 16383u);
    EXPECT_EQ(uint8_t(received.back()), uint8_t((Total - 1) % 251)) << "the newest byte arrives last";
    for (size_t i = received.size() - 16383 + 1; i < received.size(); ++i)
        ASSERT_EQ(uint8_t(received[i]), uint8_t((uint8_t(received[i - 1]) + 1) % 251)) << "tail out of order at " << i;
    terminal.reset();
}

}  // namespace
