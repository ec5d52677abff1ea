// Prompts from several threads onto a terminal at once: the line-start thread is started
// by the first, woken by each new line start and joined as the process exits, every prompt
// shown. Built alone, on the base library only, so that ThreadSanitizer watches the
// thread, its wake and its end beside the writers.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Framework/Base/Streams/StandardStreams.h"
#include "UnreadFifo.h"

namespace line_start_threads_test {

TEST(LineStartThreads, PromptsOfSeveralThreadsOntoATerminalAllShow)
{
    constexpr int Writers = 4;
    constexpr int Prompts = 50;
    const std::string prompt = "prompt> ";
    ::setenv("PLINTOR_USE_SINGLETON_REGISTRY", "0", 1);
    int master = -1;
    int slave = -1;
    ASSERT_TRUE(openRawPty(master, slave));
    const int saved = ::dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(::dup2(slave, STDOUT_FILENO), STDOUT_FILENO);
    std::string shown;
    std::thread reader([&] { shown = readBytes(master, Writers * Prompts * prompt.size()); });
    std::vector<std::thread> writers;
    for (int writer = 0; writer < Writers; ++writer)
        writers.emplace_back([&prompt] {
            for (int count = 0; count < Prompts; ++count)
                fab::writeStandard(STDOUT_FILENO, fab::StandardText::Output, prompt.data(), prompt.size(), false);
        });
    for (std::thread& writer : writers)
        writer.join();
    reader.join();
    ASSERT_EQ(::dup2(saved, STDOUT_FILENO), STDOUT_FILENO);
    ::close(saved);
    std::string expected;
    for (int count = 0; count < Writers * Prompts; ++count)
        expected += prompt;
    EXPECT_EQ(shown, expected);
}

}  // namespace line_start_threads_test
