// The running guide's echo program, taken from the guide as a reader copies it, on the
// enclave's terminal in its default mode (telnet) through the release launcher, with Enter
// as telnet clients send it: CR, CR NUL or CR LF. A socket client sends the bytes the
// system telnet sends; the system telnet itself types in a pseudo-terminal.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>

#include "BackgroundLauncher.h"
#include "HostRun.h"
#include "support/Descriptor.h"
#include "support/ReadUntil.h"
#include "support/TelnetClient.h"
#include "support/TestPaths.h"

namespace guide_echo_telnet {

using halvane_test::Descriptor;

// How long a release run may take to reach a sign on a loaded machine; only a guest that
// never answers goes past it.
constexpr std::chrono::seconds SignBound{240};

// The guide's here-document that writes echo.s; empty if the guide holds none.
std::string guideEchoProgram()
{
    const std::string guide = contentsOf(halvane_test::buildPath("RUNNING_GUIDE"));
    const std::string opening = "cat > echo.s <<'EOF'\n";
    const std::size_t start = guide.find(opening);
    const std::size_t end = start == std::string::npos ? start : guide.find("\nEOF\n", start);
    if (end == std::string::npos)
        return "";
    return guide.substr(start + opening.size(), end + 1 - start - opening.size());
}

// The release launcher on the guide's echo program, the enclave's terminal on a port the
// system picks; ended by SIGTERM with the object.
class EchoRun
{
public:
    EchoRun()
        : program_(assembledProgram(folder_, "echo", guideEchoProgram())),
          launcher_(folder_,
                    "-a se.cpu=" + program_ +
                        " -C se.secenc_terminal.start_port=0 -C se.secenc_terminal.start_telnet=0"
                        " -C host.host_terminal_0.start_telnet=0 -C disable_visualisation=1 --timelimit 120",
                    "", LauncherBuild::Release)
    {
    }
    ~EchoRun()
    {
        if (const int pid = launcher_.pid())
            ::kill(pid, SIGTERM);
    }
    EchoRun(const EchoRun&) = delete;
    EchoRun& operator=(const EchoRun&) = delete;

    bool assembled() const { return !program_.empty(); }
    // The terminal's port; 0 when the run ended first.
    uint16_t port()
    {
        const std::smatch said =
            launcher_.waitFor(std::regex("secenc_terminal: Listening for serial connection on port ([0-9]+)\n"));
        return said.empty() ? 0 : uint16_t(std::stoi(said[1].str()));
    }

private:
    Scratch folder_{"halvane-guide-echo"};
    std::string program_;
    BackgroundLauncher launcher_;
};

// The bytes the system telnet sends once offered the terminal's five options: WILL and DO
// suppress go-ahead, WILL and DO binary, DO echo.
const std::string TelnetAnswers("\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00\xFF\xFD\x01", 15);

// Each line end telnet may send for Enter is one line end: CR LF is one, not two.
TEST(GuideEchoOnTelnet, EachLineEndTelnetSendsIsOneLineEnd)
{
    EchoRun run;
    ASSERT_TRUE(run.assembled()) << "the guide's echo program does not assemble";
    const uint16_t port = run.port();
    ASSERT_NE(port, 0) << "the run ended before its terminal listened";
    Descriptor client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(client.get(), TelnetAnswers.data(), TelnetAnswers.size(), MSG_NOSIGNAL),
              ssize_t(TelnetAnswers.size()));
    std::string shown;
    ASSERT_TRUE(halvane_test::readUntilShown(client.get(), shown, "QZ> ", SignBound)) << shown;
    const struct
    {
        const char* name;
        std::string typed;
        std::string answer;
    } lines[] = {
        {"CR", "a\r", "got: a\r\nQZ> "},
        {"CR NUL", std::string("b\r\0", 3), "got: b\r\nQZ> "},
        {"CR LF", "c\r\n", "got: c\r\nQZ> "},
        {"LF", "d\n", "got: d\nQZ> "},
    };
    std::string transcript = shown.substr(shown.find("QZ> "));
    for (const auto& line : lines) {
        SCOPED_TRACE(line.name);
        ASSERT_EQ(::send(client.get(), line.typed.data(), line.typed.size(), MSG_NOSIGNAL), ssize_t(line.typed.size()));
        transcript += line.answer;
        ASSERT_TRUE(halvane_test::readUntilShown(client.get(), shown, line.answer, SignBound)) << shown;
    }
    EXPECT_EQ(shown.substr(shown.find("QZ> ")), transcript) << "one answer for each line";
}

// The system telnet, as a user runs it: each line typed and Enter gets its answer.
TEST(GuideEchoOnTelnet, TheSystemTelnetGetsAnAnswerToEachLine)
{
    if (::access("/usr/bin/telnet", X_OK) != 0)
        GTEST_SKIP() << "telnet is not installed (scripts/setup installs it)";
    EchoRun run;
    ASSERT_TRUE(run.assembled()) << "the guide's echo program does not assemble";
    const uint16_t port = run.port();
    ASSERT_NE(port, 0) << "the run ended before its terminal listened";
    halvane_test::TelnetClient telnet;
    telnet.start(port);
    const auto shows = [&](const std::string& text) {
        const auto until = std::chrono::steady_clock::now() + SignBound;
        while (telnet.screen(std::chrono::milliseconds(100)).find(text) == std::string::npos)
            if (std::chrono::steady_clock::now() > until)
                return false;
        return true;
    };
    ASSERT_TRUE(shows("QZ> ")) << telnet.screen();
    telnet.type("hello\r");
    EXPECT_TRUE(shows("got: hello")) << telnet.screen();
    telnet.type("again\r");
    EXPECT_TRUE(shows("got: again")) << telnet.screen();
}

}  // namespace guide_echo_telnet
