// A trace, however it is switched on and off, is no part of the simulated timing: the
// program sees the same timer values and the run ends at the same simulated time, traced
// or not, and the records of every traced stretch carry the stamps of the whole trace.
// Nor is a debugger that stops and continues the run, reads the core while it runs, or
// switches a trace on meanwhile.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "BackgroundLauncher.h"
#include "tests/HostProgram/HostRun.h"
#include "Quenta/TransportClients.h"
#include "support/TestPaths.h"

namespace {

// Five times: reads the enclave's timer 0, which counts down from 0xffffffff, prints
// "i=N t=" and the value in hexadecimal on the enclave's UART, then pauses for more
// than a quantum, so that every read lies in another quantum.
const char* const TimerProgram = R"(
        .org 0x30000000
start:  mov r1, #0x50090000     ; the enclave's UART
        mov r2, #0x301
        st4 r2, [r1, #0x30]     ; UARTCR: UART and transmit on
        mov r8, #0x50000000     ; timer 0
        mov r2, #-1
        st4 r2, [r8, #8]        ; TimerReload
        st4 r2, [r8, #4]        ; TimerValue
        mov r2, #1
        st4 r2, [r8]            ; TimerControl: enabled
        mov r6, #line
        mov r3, #0x30           ; the round, '0'
round:  st1 r3, [r6, #2]
        ld4 r2, [r8, #4]        ; TimerValue
        st4 r2, [r6, #16]       ; behind the line's text
        add r10, r6, #16        ; the next byte of the value, lowest first
        add r7, r6, #12         ; where its two digits go
byte:   ld1 r4, [r10]
        mov r5, #0x30           ; the high digit
high:   cmp r4, #16
        blo low
        sub r4, r4, #16
        add r5, r5, #1
        b high
low:    add r4, r4, #0x30
        cmp r4, #0x3A
        blo lowdone
        add r4, r4, #39         ; 'a' to 'f'
lowdone: cmp r5, #0x3A
        blo highdone
        add r5, r5, #39
highdone: st1 r5, [r7]
        st1 r4, [r7, #1]
        add r10, r10, #1
        sub r7, r7, #2
        sub r11, r10, r6
        cmp r11, #20
        bne byte
        mov r9, r6
next:   ld1 r4, [r9]
        cmp r4, #0
        beq sent
full:   ld4 r5, [r1, #0x18]     ; UARTFR
        and r5, r5, #0x20       ; transmit FIFO full
        cmp r5, #0
        bne full
        st4 r4, [r1]            ; UARTDR
        add r9, r9, #1
        b next
sent:   mov r12, #5000
pause:  sub r12, r12, #1
        cmp r12, #0
        bne pause
        add r3, r3, #1
        cmp r3, #0x35           ; five rounds
        bne round
drain:  ld4 r5, [r1, #0x18]
        and r5, r5, #0x08       ; busy
        cmp r5, #0
        bne drain
        mov r0, #0
        svc #0
line:   .asciz "i=? t=00000000\n"
        .asciz "...."
)";

// A debugger on the debug server that runs the simulation, which waits for it. It stops the
// run where the UART's output reaches the lines "i=2" and "i=4" (a counter of the UART's
// characters that stops the simulation as it overflows), so that it acts at those points
// however fast the program runs, and prints "reads" with the number of its reads and the
// round's digit (R3) at each stop. Its way, the second argument: "read" reads R3 and a
// word of the program one after the other while the core runs, until each stop and the
// run's end; "trace" reads so too and subscribes to the core's supervisor calls just
// after it ran the run on from "i=2" (a consumer of the instruction stream that joins
// amid a quantum), ending the subscription at "i=4", printing "traced" then.
const char* const RunningDebugger = R"(
handshake(b"QuentaJson")
me = register("tool.debugger")
way = sys.argv[2]
instances = call("instanceRegistry_getList")["result"]
cpu = [i["instId"] for i in instances if i["instName"].endswith(".se.cpu")][0]
uart = [i["instId"] for i in instances if i["instName"].endswith(".se.uart0")][0]
r3 = [r["rscId"] for r in call("resource_getList", instId=cpu)["result"] if r["name"] == "R3"][0]
times = call("event_getEventSource", instId=0, name="QUENTA_SIMULATION_TIME_EVENT")["result"]["evSrcId"]
timeStream = call("eventStream_create", instId=0, evSrcId=times, ecInstId=me, ecFunc="ec_t")["result"]
characters = call("event_getEventSource", instId=uart, name="xelto_character_out")["result"]["evSrcId"]
reads = 0
def stopAfterCharacters(count):
    return call("eventStream_create", instId=uart, evSrcId=characters, ecInstId=me, ecFunc="ec_c", counter=True,
                startVal=2**64 - count, counterMode={"overflowStopSim": True})["result"]
def stopped():
    told = [e for e in events if e.get("method") == "ec_t"]
    for e in told:
        events.remove(e)
    return any(not e["params"]["fields"]["RUNNING"] for e in told)
def read():
    global reads
    answer = call("resource_read", instId=cpu, rscIds=[r3])
    if "error" in answer or "error" in call("memory_read", instId=cpu, spaceId=0, address=0x30000000,
                                            byteWidth=4, count=2):
        return None  # the run ended
    reads += 2
    return answer["result"]["data"][0]
def run():
    events.clear()
    call("simulationTime_run", instId=0)
def untilStopped():
    while not stopped():
        read()
    return read()
counter = stopAfterCharacters(31)  # two lines of 15, then the "i" of "i=2"
run()
second = untilStopped()
call("eventStream_destroy", instId=uart, esId=counter)
counter = stopAfterCharacters(30)
run()
stream = None
if way == "trace":
    source = call("event_getEventSource", instId=cpu, name="SYSCALL")["result"]["evSrcId"]
    stream = call("eventStream_create", instId=cpu, evSrcId=source, ecInstId=me, ecFunc="ec_s")["result"]
fourth = untilStopped()
traced = stream is not None and "error" not in call("eventStream_destroy", instId=cpu, esId=stream)
# The run goes on to its end with none of the debugger's streams left.
call("eventStream_destroy", instId=uart, esId=counter)
call("eventStream_destroy", instId=0, esId=timeStream)
run()
try:
    while read() is not None:
        pass
except SystemExit:
    pass  # the server closed the connection
print("reads", reads, second, fourth, "traced" if traced else "", flush=True)
)";

// A debugger that stops the run after every N characters of the UART's output (N, the
// second argument) and runs it on at once, until the run ends; it prints "stops" with the
// number of its stops.
const char* const StoppingDebugger = R"(
handshake(b"QuentaJson")
me = register("tool.debugger")
every = int(sys.argv[2])
instances = call("instanceRegistry_getList")["result"]
uart = [i["instId"] for i in instances if i["instName"].endswith(".se.uart0")][0]
times = call("event_getEventSource", instId=0, name="QUENTA_SIMULATION_TIME_EVENT")["result"]["evSrcId"]
call("eventStream_create", instId=0, evSrcId=times, ecInstId=me, ecFunc="ec_t")
characters = call("event_getEventSource", instId=uart, name="xelto_character_out")["result"]["evSrcId"]
def stopped():
    told = [e for e in events if e.get("method") == "ec_t"]
    for e in told:
        events.remove(e)
    return any(not e["params"]["fields"]["RUNNING"] for e in told)
stops = 0
try:
    while True:
        counter = call("eventStream_create", instId=uart, evSrcId=characters, ecInstId=me, ecFunc="ec_c",
                       counter=True, startVal=2**64 - every, counterMode={"overflowStopSim": True})["result"]
        events.clear()
        call("simulationTime_run", instId=0)
        while not stopped():
            take(receive())
        stops += 1
        call("eventStream_destroy", instId=uart, esId=counter)
except SystemExit:
    pass  # the server closed the connection
print("stops", stops, flush=True)
)";

// The output of the launcher of `build` on `arguments` with the debug server, driven by
// `debugger` with its second argument `way`; the debugger's last line matches `done`.
std::string debuggedRun(const std::string& arguments, const std::string& debugger, const std::string& way,
                        const std::regex& done, LauncherBuild build)
{
    const Scratch folder("halvane-trace-timing-debugger");
    BackgroundLauncher launcher(folder, arguments + quentaServerWords(), "", build);
    const int port = launcher.port("Quenta");
    EXPECT_NE(port, 0) << launcher.output();
    quenta_test::ChildProcess client(quenta_test::pythonCommand(
        "quenta_timing_debugger", quenta_test::JsonClient + debugger, std::to_string(port) + " " + way));
    std::string last;
    for (std::string line = client.line(); !line.empty(); line = client.line())
        last = line;
    client.finish();
    const bool ran = std::regex_match(last, done);
    EXPECT_TRUE(ran) << way << ": " << last;
    // A debugger that failed leaves the run stopped.
    if (const int pid = ran ? 0 : launcher.pid())
        ::kill(pid, SIGKILL);
    EXPECT_EQ(launcher.exitCode(), ran ? 0 : 128 + SIGKILL) << way << "\n" << launcher.output();
    return launcher.output();
}

// What the program printed and where the run ended: the timer lines, the simulated time
// and the enclave core's instruction count of the statistics.
std::string whatTheRunSaw(const std::string& output)
{
    const std::regex seen("i=[0-9] t=[0-9a-f]{8}\n|Simulated time +: [0-9.]+s\n|\nse\\.cpu +:[^(]*\\( *[0-9]+ Inst\\)");
    std::string text;
    for (std::sregex_iterator at(output.begin(), output.end(), seen), end; at != end; ++at)
        text += std::regex_replace(at->str(), std::regex(":[^(]*\\("), "(");
    return text;
}

// The instruction records of a trace ("IT", or "IS" for a branch not taken) by their
// instruction index.
std::map<uint64_t, std::string> instructionRecords(const std::string& path)
{
    const std::string tag = " se.cpu I";
    std::ifstream file(path);
    std::map<uint64_t, std::string> records;
    for (std::string line; std::getline(file, line);) {
        const std::size_t at = line.find(tag);
        if (at != std::string::npos && line.compare(at + tag.size() + 1, 2, " (") == 0)
            records.emplace(std::strtoull(line.c_str() + at + tag.size() + 3, nullptr, 10), line);
    }
    return records;
}

// The launcher's arguments that run `program` with the UART's output and the statistics
// on standard output.
std::string timerRunArguments(const std::string& program)
{
    return "-a se.cpu=" + program +
           " -C se.uart0.out_file=- -C se.secenc_terminal.start_telnet=0 -C disable_visualisation=1 --stat";
}

// The trace switched on by each row's way, among them a window and the UART's toggle,
// which switches it on at "i=1" and again at "i=3", each time amid a quantum that began
// untraced, and off at "i=2".
TEST(TraceTimingLauncher, SwitchingTheTraceChangesNoValueTheProgramReadsNorTheEndOfTheRun)
{
    const Scratch folder("halvane-trace-timing");
    const std::string program = assembledProgram(folder, "timer", TimerProgram);
    ASSERT_FALSE(program.empty());
    const auto plugin = [](LauncherBuild build) {
        return " --plugin " + traceLibrary(build) +
               " -C TRACE.libKorrinTrace.trace_core_registers=0"
               " -C TRACE.libKorrinTrace.trace_loads_stores=0 -C TRACE.libKorrinTrace.trace-file=";
    };
    const struct
    {
        const char* name;
        const char* settings;  // without the plug-in: untraced
        unsigned stretches;    // traced stretches of instructions
        const char* debugger;  // RunningDebugger's way, or none
        // The untraced run is the measure of the others; a trace from or within a count,
        // whose window the plug-in's own tests check under the sanitizers, otherwise takes
        // the full trace's path: the release build's launcher runs those.
        LauncherBuild build;
    } rows[] = {
        {"untraced", nullptr, 0, nullptr, LauncherBuild::Release},
        {"read by a debugger", nullptr, 0, "read", LauncherBuild::Instrumented},
        {"switched on by a debugger", nullptr, 0, "trace", LauncherBuild::Instrumented},
        {"full", "", 1, nullptr, LauncherBuild::Instrumented},
        {"from", " -C TRACE.libKorrinTrace.start-instruction-count=25000", 1, nullptr, LauncherBuild::Release},
        {"toggled", " -C 'se.uart0.toggle_zivo=[{\"start_substr\": \"i=1\", \"stop_substr\": \"i=2\"},"
                    " {\"start_substr\": \"i=3\"}]'",
         2, nullptr, LauncherBuild::Instrumented},
        {"window",
         " -C TRACE.libKorrinTrace.start-instruction-count=30000 -C TRACE.libKorrinTrace.end-instruction-count=50000",
         1, nullptr, LauncherBuild::Release},
    };
    std::string untraced;
    std::map<uint64_t, std::string> whole;
    for (const auto& row : rows) {
        std::string arguments = timerRunArguments(program);
        if (row.settings)
            arguments += plugin(row.build) + row.name + ".trace" + row.settings;
        if (row.debugger) {
            // Stopped with the round's digit '2', then '4'.
            const std::regex done(std::string("reads [1-9][0-9]* 50 52 ") +
                                  (std::string(row.debugger) == "trace" ? "traced" : ""));
            EXPECT_EQ(whatTheRunSaw(debuggedRun(arguments, RunningDebugger, row.debugger, done, row.build)), untraced)
                << row.name;
            continue;
        }
        const HostRun run = runPlatformLauncher(folder, arguments, row.build);
        ASSERT_EQ(run.exitCode, 0) << row.name << "\n" << run.output;
        const std::string saw = whatTheRunSaw(run.output);
        if (!row.settings) {
            EXPECT_EQ(occurrences(saw, " t="), 5u) << saw;
            EXPECT_EQ(occurrences(saw, "Inst)"), 1u) << saw;
            untraced = saw;
            continue;
        }
        EXPECT_EQ(saw, untraced) << row.name;

        // The first record of each stretch is stamped as in the whole trace, though the
        // trace may have joined amid a quantum.
        const std::map<uint64_t, std::string> records = instructionRecords(folder.path() + "/" + row.name + ".trace");
        if (whole.empty())
            whole = records;
        unsigned stretches = 0;
        uint64_t previous = 0;
        for (const auto& record : records) {
            if (stretches == 0 || record.first != previous + 1) {
                ++stretches;
                EXPECT_EQ(record.second, whole[record.first]) << row.name;
            }
            previous = record.first;
        }
        EXPECT_EQ(stretches, row.stretches) << row.name;
    }
}

// Each row's debugger stops the run after every so many of the UART's characters, at
// points all over the core's quanta, and runs it on at once: the program reads the same
// timer values and the run ends at the same simulated time and instruction count as the
// unstopped run.
TEST(TraceTimingLauncher, StoppingAndContinuingChangesNoValueTheProgramReadsNorTheEndOfTheRun)
{
    const Scratch folder("halvane-stop-timing");
    const std::string program = assembledProgram(folder, "timer", TimerProgram);
    ASSERT_FALSE(program.empty());
    const HostRun unstopped = runPlatformLauncher(folder, timerRunArguments(program), LauncherBuild::Release);
    ASSERT_EQ(unstopped.exitCode, 0) << unstopped.output;
    const std::string saw = whatTheRunSaw(unstopped.output);
    ASSERT_EQ(occurrences(saw, " t="), 5u) << saw;
    const unsigned characters = 5 * 15;  // five lines of 15
    for (const unsigned every : {1u, 4u, 11u}) {
        // A last stop may be told as the run ends.
        const unsigned stops = characters / every;
        const std::regex done("stops (" + std::to_string(stops) + "|" + std::to_string(stops + 1) + ")");
        EXPECT_EQ(whatTheRunSaw(debuggedRun(timerRunArguments(program), StoppingDebugger, std::to_string(every), done,
                                            LauncherBuild::Release)),
                  saw)
            << "every " << every << " characters";
    }
}

}  // namespace
