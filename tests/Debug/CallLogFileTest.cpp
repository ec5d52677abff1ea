// The call log file on disk: its bytes after every step of the call protocol, a complete
// document after every event whichever thread interrupts a call (checked by the real
// xmllint), what a killed process leaves behind, and a log that cannot be opened.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <thread>

#include "DebugLogger/VESK2LoggerXmlGenRun.h"
#include "tests/Debug/CallLogTestSupport.h"

namespace {

using halvane_test::CallLogFileOf;
using halvane_test::ScratchDirectory;
using halvane_test::XmllintComplaints;
using VESK2Logger::VESK2LoggerXmlGenRun;

// The call logger's steps for one call (a test client of the file format): the head and
// the input parameters, then the flush that leaves the call's closing tag as tail.
uint32_t EnterCall(VESK2LoggerXmlGenRun& log, const std::string& name, const std::function<void()>& inParams = {})
{
    const uint32_t number = log.EnterVeskCall(name);
    if (inParams) {
        log.WriteIdent("in_params", true, true);
        inParams();
        log.WriteIdent("in_params", false, true);
    }
    log.FlushOutput(false, name);
    return number;
}

// A callback enters as its logger does, without EnterVeskCall.
uint32_t EnterCallback(VESK2LoggerXmlGenRun& log, const std::string& name)
{
    log.WriteCloseInterruptedFunction(name);
    log.IncCallNo();
    log.WriteDetailedIdent(name);
    log.FlushOutput(false, name);
    return log.GetCallNo();
}

// After forwarding: the results, the closing tag and the final flush.
void CompleteCall(VESK2LoggerXmlGenRun& log, uint32_t number, const std::string& name,
                  const std::function<void()>& results = {})
{
    log.WriteContinueFunction(number, name);
    if (results)
        results();
    log.WriteIdent(name, false, true);
    log.FlushOutput(true, "");
}

void OnOtherThread(const std::function<void()>& step)
{
    std::thread(step).join();
}

std::string ThisThreadId()
{
    return std::to_string(static_cast<uint32_t>(pthread_self()));
}

// Times vary: each must have its form, and is then replaced by T (the start time by D).
std::string MaskTimes(const std::string& text)
{
    std::string masked = std::regex_replace(text, std::regex(R"(="\d+\.\d{6} s")"), "=\"T\"");
    masked = std::regex_replace(masked, std::regex(R"(>\d+\.\d{6} s<)"), ">T<");
    return std::regex_replace(masked, std::regex(R"( time="\d{4}-\d\d-\d\d \d\d:\d\d:\d\d")"), " time=\"D\"");
}

std::string HostName()
{
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    return host;
}

class CallLogFile : public testing::Test
{
protected:
    std::string logName() const { return directory.file("VESKlog-cpu0"); }
    std::string fileName() const { return CallLogFileOf(logName()); }
    std::string rootName() const { return "VESKlog-cpu0-" + std::to_string(getpid()); }
    std::string contents() const { return halvane_test::read_file(fileName()); }
    std::string masked() const { return MaskTimes(contents()); }

    std::string header() const
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<" + rootName() + "\n"
               " time=\"D\"\n"
               " VESK_version=\"VESK 2.0\"\n"
               " hostname=\"" + HostName() + "\"\n"
               " OS=\"Linux\">\n";
    }
    std::string rootEnd() const { return "</" + rootName() + ">\n"; }

    ScratchDirectory directory;
};

TEST_F(CallLogFile, WorkedExampleByteForByte)
{
    VESK2LoggerXmlGenRun log(logName().c_str());
    log.StartLogging();
    EXPECT_EQ(masked(), header() + rootEnd());

    const std::string threadA = ThisThreadId();
    const std::string firstCall = "    <VESKBptClear call_num=\"1\"\n"
                                  "     call_time=\"T\"\n"
                                  "     threadId=\"" + threadA + "\">\n"
                                  "        <in_params>\n"
                                  "            <breakpointId>3</breakpointId>\n"
                                  "        </in_params>\n";
    const uint32_t clear = EnterCall(log, "VESKBptClear", [&] { log.WriteDecimal("breakpointId", 3); });
    EXPECT_EQ(masked(), header() + firstCall + "    </VESKBptClear>\n");

    CompleteCall(log, clear, "VESKBptClear", [&] {
        log.WriteDecimal("breakpointId[in]", 3);
        log.WriteReturnType("return", 0);
    });
    const std::string lines1To16 = header() + firstCall +
                                   "        <return_time>T</return_time>\n"
                                   "        <breakpointId_in_>3</breakpointId_in_>\n"
                                   "        <return>VESK_STATUS_OK</return>\n"
                                   "    </VESKBptClear>\n";
    EXPECT_EQ(masked(), lines1To16 + rootEnd());

    const uint32_t run = EnterCall(log, "VESKExecContinue");
    std::string threadB;
    OnOtherThread([&] {
        threadB = ThisThreadId();
        CompleteCall(log, EnterCallback(log, "VESKCallbackObj.cycleTick"), "VESKCallbackObj.cycleTick");
    });
    EXPECT_EQ(XmllintComplaints(fileName()), "");
    CompleteCall(log, run, "VESKExecContinue", [&] { log.WriteReturnType("return", 0); });

    EXPECT_NE(threadA, threadB);
    EXPECT_EQ(masked(), lines1To16 +
                            "    <VESKExecContinue call_num=\"2\"\n"
                            "     call_time=\"T\"\n"
                            "     threadId=\"" + threadA + "\">\n"
                            "    </VESKExecContinue>\n"
                            "\n"
                            "<!-- Call 2 (\"VESKExecContinue\") interrupted -->\n"
                            "\n"
                            "    <VESKCallbackObj.cycleTick call_num=\"3\"\n"
                            "     call_time=\"T\"\n"
                            "     threadId=\"" + threadB + "\">\n"
                            "        <return_time>T</return_time>\n"
                            "    </VESKCallbackObj.cycleTick>\n"
                            "\n"
                            "<!-- Continuing call 2 (\"VESKExecContinue\") -->\n"
                            "\n"
                            "    <VESKExecContinue call_num=\"2\">\n"
                            "        <return_time>T</return_time>\n"
                            "        <return>VESK_STATUS_OK</return>\n"
                            "    </VESKExecContinue>\n" +
                            rootEnd());
}

TEST_F(CallLogFile, CompleteDocumentAfterEveryEventOfATwoThreadRun)
{
    VESK2LoggerXmlGenRun log(logName().c_str());
    log.StartLogging();
    const auto wellFormed = [&](const char* after) { EXPECT_EQ(XmllintComplaints(fileName()), "") << after; };
    const auto forwarding = [&](const std::string& name) {
        const std::string text = contents();
        const std::string tail = "    </" + name + ">\n";
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail);
    };

    // Two calls interrupt each other and complete in the order they entered.
    const uint32_t first = EnterCall(log, "VESKExecContinue");
    forwarding("VESKExecContinue");
    uint32_t second = 0;
    OnOtherThread([&] { second = EnterCall(log, "VESKRegRead", [&] { log.WriteDecimal("regCount", 1); }); });
    forwarding("VESKRegRead");
    CompleteCall(log, first, "VESKExecContinue", [&] { log.WriteReturnType("return", 0); });
    wellFormed("the first call completed while the second was forwarded");
    OnOtherThread([&] { CompleteCall(log, second, "VESKRegRead", [&] { log.WriteReturnType("return", 0); }); });
    wellFormed("the second call completed after its element was closed");

    // A comment between events and one while a call is forwarded.
    log.WriteComment("between events");
    wellFormed("a comment between events");
    const uint32_t third = EnterCall(log, "VESKExecStop");
    log.WriteComment("while forwarding");
    forwarding("VESKExecStop");
    OnOtherThread([&] {
        const uint32_t callback = EnterCallback(log, "VESKCallbackObj.modeChange");
        CompleteCall(log, callback, "VESKCallbackObj.modeChange", [&] { log.WriteExecMode("newMode", 0); });
    });
    wellFormed("a callback completed while a call was forwarded");
    CompleteCall(log, third, "VESKExecStop", [&] { log.WriteReturnType("return", 0); });
    wellFormed("the interrupted call completed");

    const std::string text = contents();
    EXPECT_NE(text.find("<!-- between events -->\n\n    <VESKExecStop call_num=\"3\""), std::string::npos)
        << "the next call follows the comment";
    EXPECT_EQ(log.GetCallNo(), 4u);
    log.EndLogging();
    wellFormed("the end of logging");
}

TEST_F(CallLogFile, EndingWhileACallIsForwardedLeavesNoBytesOfTheOldTail)
{
    VESK2LoggerXmlGenRun log(logName().c_str());
    log.StartLogging();
    EnterCall(log, "VESKExecContinueWithALongName");
    log.EndLogging();
    const std::string text = contents();
    EXPECT_EQ(text.substr(text.size() - rootEnd().size()), rootEnd());
    EXPECT_EQ(text.find("</VESKExecContinueWithALongName>"), std::string::npos);
}

// A process killed at any point leaves a readable log: whole between events, ending in
// the outstanding call's closing tag during a forward.
TEST_F(CallLogFile, KilledProcessLeavesAReadableFile)
{
    struct Case
    {
        const char* when;
        bool duringForward;
    };
    for (const Case& c : {Case{"between events", false}, Case{"during a forward", true}}) {
        SCOPED_TRACE(c.when);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            VESK2LoggerXmlGenRun log(logName().c_str());
            log.StartLogging();
            CompleteCall(log, EnterCall(log, "VESKBptClear"), "VESKBptClear");
            if (c.duringForward)
                EnterCall(log, "VESKExecContinue");
            raise(SIGKILL);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        const std::string file = CallLogFileOf(logName(), child);
        const std::string text = halvane_test::read_file(file);
        if (c.duringForward) {
            const std::string tail = "    </VESKBptClear>\n    <VESKExecContinue";
            EXPECT_NE(text.find(tail), std::string::npos);
            EXPECT_EQ(text.substr(text.size() - 24), "    </VESKExecContinue>\n");
        } else {
            EXPECT_EQ(XmllintComplaints(file), "");
        }
    }
}

TEST_F(CallLogFile, OnlyItsOwnerMayReadTheLog)
{
    const mode_t previous = umask(0);
    VESK2LoggerXmlGenRun log(logName().c_str());
    log.StartLogging();
    umask(previous);
    struct stat info{};
    ASSERT_EQ(stat(fileName().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(CallLogFile, UnopenableLogIsReportedAndLaterWritesAreDropped)
{
    const std::string victim = directory.path() + "/victim";
    struct Case
    {
        const char* what;
        std::string logName;
        std::function<void()> prepare;
        std::string osText;
    };
    const std::string linked = logName();
    const Case cases[] = {
        {"a missing directory", directory.path() + "/missing/VESKlog-cpu0", [] {}, "No such file or directory"},
        {"a symbolic link at the path", linked,
         [&] {
             std::ofstream(victim) << "keep";
             ASSERT_EQ(symlink(victim.c_str(), CallLogFileOf(linked).c_str()), 0);
         },
         "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        VESK2LoggerXmlGenRun log(c.logName.c_str());
        testing::internal::CaptureStderr();
        log.StartLogging();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, "Error: VESKLogger: Unable to open logfile \"" + CallLogFileOf(c.logName) + "\": " + c.osText +
                            "\n");
        CompleteCall(log, EnterCall(log, "VESKExecStop"), "VESKExecStop",
                     [&] { log.WriteReturnType("return", 0); });
        log.EndLogging();
    }
    EXPECT_EQ(halvane_test::read_file(victim), "keep");
}

// A file size limit makes the writes past it fail, as a full disk would: told once with
// the cause, the limit named, nothing written after it, and the file taken back to the
// last whole document it held, which a reader takes as it is.
TEST_F(CallLogFile, AFailedWriteIsToldOnceWithItsCause)
{
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 300;
    void (*const previous)(int) = signal(SIGXFSZ, SIG_IGN);
    VESK2LoggerXmlGenRun log(logName().c_str());
    testing::internal::CaptureStderr();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    log.StartLogging();
    for (int call = 0; call < 10; ++call)
        CompleteCall(log, EnterCall(log, "VESKExecStop"), "VESKExecStop", [&] { log.WriteReturnType("return", 0); });
    log.EndLogging();
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: VESKLogger: cannot write logfile \"" + fileName() +
                  "\": File too large: this process's file-size limit (ulimit -f) is 300 bytes, and a higher limit "
                  "or none lets it be written\n");
    struct stat info{};
    ASSERT_EQ(stat(fileName().c_str(), &info), 0);
    EXPECT_LE(info.st_size, 300);
    EXPECT_EQ(XmllintComplaints(fileName()), "");
}

// A log that could not write even its first whole document leaves no file at all.
TEST_F(CallLogFile, ALogCutBeforeItWasEverWholeIsRemoved)
{
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 40;
    void (*const previous)(int) = signal(SIGXFSZ, SIG_IGN);
    {
        VESK2LoggerXmlGenRun log(logName().c_str());
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        log.StartLogging();
        log.EndLogging();
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, previous);
    }
    struct stat info{};
    EXPECT_NE(stat(fileName().c_str(), &info), 0) << "a cut file is left";
}

// A writer whose call number can be set close to its end.
class NumberedLog : public VESK2LoggerXmlGenRun
{
public:
    using VESK2LoggerXmlGenRun::VESK2LoggerXmlGenRun;
    void setCallNo(uint32_t number) { callNo_ = number; }
};

TEST_F(CallLogFile, CallNumberWrapsAfterItsLargestValue)
{
    NumberedLog log(logName().c_str());
    log.StartLogging();
    log.setCallNo(4294967294u);
    EXPECT_EQ(EnterCall(log, "VESKExecStop"), 4294967295u);
    EXPECT_EQ(EnterCall(log, "VESKExecStop"), 0u);
    EXPECT_NE(contents().find("<!-- Call 4294967295 (\"VESKExecStop\") interrupted -->"), std::string::npos);
    EXPECT_NE(contents().find("<VESKExecStop call_num=\"0\""), std::string::npos);
}

}  // namespace
