// Checkpoints in the real launcher: a program stopped at a breakpoint and saved with -s
// goes on from there in a new process restored with -r, from the memories of the
// checkpoint or over the same programs loaded again; a damaged or missing record ends the
// run before anything is simulated, named with its cause; an interrupt-driven program
// resumed from a save at a time limit or inside its handler is the straight run; a
// debug-server client saves every instance that has a checkpoint, runs on, restores them
// and runs the same stretch again; and such a save resumes with -r.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "BackgroundLauncher.h"
#include "DemoRun.h"
#include "HostRun.h"
#include "Quenta/TransportClients.h"
#include "Support/vantorctmodel/Isa.h"
#include "Support/vantorctmodel/Program.h"

namespace {

// The instances the tests name, below the platform's top, and the checkpoint file of
// host core 0.
const std::string HostCore = "host.cluster0.cpu0";
const std::string EnclaveCore = "se.cpu";
const std::string HostCoreRecord = "IoT_Halvane_2400." + HostCore + "-root";
// UART0 to standard output, paced by its baud rate, so that characters wait in its FIFO;
// no terminal or window.
const std::vector<std::string> UartToStandardOutput = {
    "-C", "host.uart0.out_file=-",        "-C", "host.uart0.unbuffered_output=1",
    "-C", "host.uart0.untimed_fifos=0",   "-C", "host.host_terminal_0.start_telnet=0",
    "-C", "se.secenc_terminal.start_telnet=0", "-C", "disable_visualisation=1"};

// The words as one command-line text, for a launcher run through the shell.
std::string spaced(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// Host core 0 idles for about 3 ms of simulated time, then writes "n=0" to "n=9" to
// UART0, a line at a time once the last has gone out, and exits with 7. The one nop is
// passed just after "n=3" went into the UART's FIFO.
const char* const CountingProgram = R"(
        .org 0x80000000
start:  mov r7, #100000
delay:  sub r7, r7, #1
        cmp r7, #0
        bne delay
        mov r1, #0x1A510000     ; uart0
        mov r2, #17
        st4 r2, [r1, #0x24]
        mov r2, #23
        st4 r2, [r1, #0x28]
        mov r2, #0x70
        st4 r2, [r1, #0x2C]
        mov r2, #0x301
        st4 r2, [r1, #0x30]
        mov r3, #0
loop:   ld4 r5, [r1, #0x18]
        and r5, r5, #0x08       ; busy
        cmp r5, #0
        bne loop
        mov r4, #0x6E           ; n
        st4 r4, [r1]
        mov r4, #0x3D           ; =
        st4 r4, [r1]
        add r4, r3, #0x30
        st4 r4, [r1]
        mov r4, #0x0A
        st4 r4, [r1]
        cmp r3, #3
        bne next
        nop
next:   add r3, r3, #1
        cmp r3, #10
        bne loop
drain:  ld4 r5, [r1, #0x18]
        and r5, r5, #0x08
        cmp r5, #0
        bne drain
        mov r0, #7
        svc #0
)";

// Host core 0 prints "irq-driven", then "line 000" to "line 059" through UART0 from
// its transmit interrupt: the handler acknowledges it (id 51), counts the entry (and the
// entries whose UARTMIS shows nothing), and refills the FIFO until it is full. The main
// program waits in wfi with the system counter running, then prints the two counts,
// "EEE NNN", and exits with 0 once all is out. UART0 runs at IBRD 1, a byte in 3.2 us.
const char* const InterruptDrivenProgram = R"(
        .org 0x80000000         ; VBAR once the enclave releases the core
        b start                 ; reset
        b start                 ; fiq
        b handler               ; irq
start:  mov r1, #0x1A510000     ; uart0
        mov r8, #0x1C02F000     ; the interrupt controller's CPU interface
        mov r2, #0x1C010000     ; its distributor
        mov r3, #1
        st4 r3, [r2]            ; distributor on
        mov r3, #0x80000
        st4 r3, [r2, #0x104]    ; id 51: uart0
        mov r3, #1
        st4 r3, [r8]            ; CPU interface on
        mov r2, #0x1A200000     ; the system counter runs
        st4 r3, [r2]
        st4 r3, [r1, #0x24]     ; UARTIBRD 1
        mov r3, #0
        st4 r3, [r1, #0x28]     ; UARTFBRD 0
        mov r3, #0x70
        st4 r3, [r1, #0x2C]     ; 8 bits, FIFOs on
        mov r3, #0x301
        st4 r3, [r1, #0x30]
        mov r6, #line           ; the line being sent, its number counted in place
        mov r9, #0              ; place in the line
        mov r13, #60         ; lines to go
        mov r14, #0             ; all sent
        mov r15, #0             ; handler entries
        mov r7, #0              ; of them with nothing pending
        mov r3, #0x20
        st4 r3, [r1, #0x38]     ; transmit interrupt on
        mov r4, #header         ; more than half the FIFO: once it drains to half full,
head:   ld1 r3, [r4]            ; the transmit interrupt is raised
        cmp r3, #0
        beq wait
        st4 r3, [r1]
        add r4, r4, #1
        b head
wait:   wfi
        cmp r14, #1
        bne wait
        mov r12, #0             ; "EEE NNN\n": entries, then those with nothing pending
        mov r2, r15
digits: mov r3, #0x30
hun:    cmp r2, #100
        blt hout
        sub r2, r2, #100
        add r3, r3, #1
        b hun
hout:   ld4 r5, [r1, #0x18]
        and r5, r5, #0x20
        cmp r5, #0
        bne hout
        st4 r3, [r1]
        mov r3, #0x30
ten:    cmp r2, #10
        blt tout
        sub r2, r2, #10
        add r3, r3, #1
        b ten
tout:   ld4 r5, [r1, #0x18]
        and r5, r5, #0x20
        cmp r5, #0
        bne tout
        st4 r3, [r1]
        add r3, r2, #0x30
oout:   ld4 r5, [r1, #0x18]
        and r5, r5, #0x20
        cmp r5, #0
        bne oout
        st4 r3, [r1]
        mov r3, #0x20
        cmp r12, #0
        beq sep
        mov r3, #0x0A
sep:    ld4 r5, [r1, #0x18]
        and r5, r5, #0x20
        cmp r5, #0
        bne sep
        st4 r3, [r1]
        add r12, r12, #1
        mov r2, r7
        cmp r12, #2
        bne digits
drain:  ld4 r5, [r1, #0x18]
        and r5, r5, #0x08
        cmp r5, #0
        bne drain
        mov r0, #0
        svc #0

handler: add r15, r15, #1
        ld4 r2, [r8, #0xC]      ; acknowledge
        ld4 r5, [r1, #0x40]     ; UARTMIS
        cmp r5, #0
        bne refill
        add r7, r7, #1
refill: cmp r14, #1
        beq eoi
        ld4 r5, [r1, #0x18]
        and r5, r5, #0x20       ; transmit FIFO full
        cmp r5, #0
        bne eoi
        add r4, r6, r9
        ld1 r3, [r4]
        st4 r3, [r1]
        add r9, r9, #1
        cmp r9, #9
        bne refill
        mov r9, #0
        add r4, r6, #7
count:  ld1 r3, [r4]
        add r3, r3, #1
        cmp r3, #0x3A
        bne counted
        mov r3, #0x30
        st1 r3, [r4]
        sub r4, r4, #1
        b count
counted: st1 r3, [r4]
        sub r13, r13, #1
        cmp r13, #0
        bne refill
        mov r14, #1
        mov r3, #0
        st4 r3, [r1, #0x38]     ; no more transmit interrupts
eoi:    st4 r2, [r8, #0x10]
        eret

line:   .ascii "line 000\n"
header: .asciz "irq-driven\n"
)";
constexpr double InterruptDrivenByteSeconds = 3.2e-6;

// A debug-server client that runs the simulation to its first stop. call() waits for its
// answer, taking the events and acknowledging the requests that come meanwhile; run()
// runs until time stops again.
const char* const ClientToFirstStop = R"(
# Runs until time stops again.
def run():
    call("simulationTime_run", instId=0)
    while True:
        while events:
            fields = events.pop(0)["params"]["fields"]
            if not fields.get("RUNNING", True):
                return
        take(receive())
def checkpoint(function, instances):
    return [i for i in instances if "error" not in call(function, instId=i, checkpointDir=sys.argv[2])]

handshake(b"QuentaJson")
me = register("tool.checkpoints")
source = call("event_getEventSource", instId=0, name="QUENTA_SIMULATION_TIME_EVENT")["result"]["evSrcId"]
call("eventStream_create", instId=0, evSrcId=source, ecInstId=me, ecFunc="ec_t")
run()
)";

// At the first stop, every instance that answers checkpoint_save saves into sys.argv[2];
// the simulation runs to the next stop, the same instances restore and it runs to that
// stop again. A line per step.
const char* const CheckpointClient = R"(
print("stopped", flush=True)
listed = [i["instId"] for i in call("instanceRegistry_getList")["result"] if i["instName"] != "tool.checkpoints"]
saved = checkpoint("checkpoint_save", listed)
print("saved", len(saved), flush=True)
run()
print("ran", flush=True)
restored = checkpoint("checkpoint_restore", saved)
print("restored", len(restored) == len(saved), flush=True)
run()
print("ran", flush=True)
print("shutdown", json.dumps(call("simulation_requestShutdown", instId=0).get("result")), flush=True)
)";

// At the first stop, every instance that answers checkpoint_save saves into sys.argv[2];
// prints the names of those that kept a record and the answers of the others, and the
// answer of host core 0 saving into a folder that does not exist; then shuts the
// simulation down.
const char* const SaveEveryInstanceClient = R"(
kept, refused = [], set()
for instance in call("instanceRegistry_getList")["result"]:
    if instance["instName"] == "tool.checkpoints":
        continue
    answer = call("checkpoint_save", instId=instance["instId"], checkpointDir=sys.argv[2])
    if answer.get("error", {}).get("code") == 0xE110:  # no such function on the instance
        continue
    if "error" in answer:
        refused.add((hex(answer["error"]["code"]), answer["error"]["message"]))
    else:
        kept.append(instance["instName"])
print("kept", " ".join(sorted(kept)), flush=True)
print("refused", json.dumps(sorted(refused)), flush=True)
core = [i["instId"] for i in call("instanceRegistry_getList")["result"] if i["instName"].endswith(".cpu0")][0]
print("absent", json.dumps(call("checkpoint_save", instId=core, checkpointDir=sys.argv[2] + "/absent")["error"]),
      flush=True)
print("unrestored",
      json.dumps(call("checkpoint_restore", instId=core, checkpointDir=sys.argv[2] + "/absent")["error"]), flush=True)
print("shutdown", json.dumps(call("simulation_requestShutdown", instId=0).get("result")), flush=True)
)";

// At the first stop, the engine restores from the folder sys.argv[2] + "/absent", which
// does not exist; then every instance restores from sys.argv[2], a line with the names of
// those that did; the simulation runs to the next stop and shuts down.
const char* const RestoreEveryInstanceClient = R"(
names = {i["instId"]: i["instName"] for i in call("instanceRegistry_getList")["result"]}
engine = [i for i in names if names[i] == "framework.SimulationEngine"][0]
print("engine", json.dumps(call("checkpoint_restore", instId=engine, checkpointDir=sys.argv[2] + "/absent")["error"]),
      flush=True)
restored = checkpoint("checkpoint_restore", [i for i in names if names[i] != "tool.checkpoints"])
print("restored", " ".join(sorted(names[i] for i in restored)), flush=True)
run()
print("shutdown", json.dumps(call("simulation_requestShutdown", instId=0).get("result")), flush=True)
)";

std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The address of the first word of `pattern` (assembled at the same origin) in the
// program file `path`; 0 when it is not there.
uint64_t addressOf(const std::string& path, const std::string& pattern)
{
    vantorct::ProgramImage program, searched;
    std::string error;
    EXPECT_TRUE(vantorct::readProgramFile(path, program, error)) << error;
    EXPECT_TRUE(vantorct::assemble(pattern, searched, error)) << error;
    const std::vector<uint8_t>& words = searched.segments.at(0).bytes;
    for (const vantorct::Segment& segment : program.segments)
        for (size_t at = 0; at + words.size() <= segment.bytes.size(); at += vantorct::InstructionBytes)
            if (std::equal(words.begin(), words.end(), segment.bytes.begin() + long(at)))
                return segment.address + at;
    return 0;
}

// A host program assembled in a folder, with the address of a place in it.
struct Placed
{
    std::string path;
    uint64_t at;
};

// `source` assembled in `folder` as `name`, and where `code` (host code, as it is written
// there) starts in it; an empty path or address 0 when it is not there.
Placed assembledAt(const Scratch& folder, const std::string& name, const char* source, const std::string& code)
{
    const std::string path = assembledProgram(folder, name, source);
    return {path, path.empty() ? 0 : addressOf(path, ".org 0x80000000\n" + code)};
}

// The lines "n=<digit>" of a run's output, in order.
std::vector<std::string> countLines(const std::string& output)
{
    const std::regex line("^n=[0-9]$", std::regex::multiline);
    std::vector<std::string> lines;
    for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it)
        lines.push_back(it->str());
    return lines;
}

// The number --stat gives on its line `name` ("Wall time", "Performance index"); -1 when
// it says nothing.
double statistic(const std::string& output, const std::string& name)
{
    std::smatch match;
    return std::regex_search(output, match, std::regex("\n" + name + " +: ([0-9.]+)")) ? std::stod(match[1].str())
                                                                                         : -1;
}

// What --stat says of simulated time, in seconds; -1 when it says nothing.
double simulatedSeconds(const std::string& output)
{
    return statistic(output, "Simulated time");
}

// The "Total" line of --stat: the rate in MIPS and the instructions counted.
struct TotalRate
{
    double mips = -1;
    uint64_t instructions = 0;
};

TotalRate totalRate(const std::string& output)
{
    std::smatch match;
    if (!std::regex_search(output, match, std::regex("\nTotal +: +([0-9.]+) MIPS \\( *([0-9]+) Inst\\)")))
        return {};
    return {std::stod(match[1].str()), std::stoull(match[2].str())};
}

// The debug-server instances that keep a record, as a client lists them sorted.
const std::string RecordKeepers = [] {
    std::string names;
    for (const char* instance :
         {"board.dram", "board.sram", "extsys0.SRAM0", "extsys0.cpu", "extsys0.excl_mon", "extsys0.uart0",
          "host.Counter32k", "host.HostIntrRouter", "host.cluster0.cpu0", "host.cluster0.cpu1", "host.cluster0.cpu2",
          "host.cluster0.cpu3", "host.exclusive_monitor", "host.gic", "host.refcounter", "host.uart0", "host.uart1",
          "se.cpu", "se.exclusive_monitor_to_SE_RAM", "se.exclusive_monitor_to_SE_ROM", "se.exclusive_monitor_to_fc1",
          "se.nvm", "se.trustedSRAM", "se.uart0", "soc.stub_i2c", "soc.stub_i2s"})
        names += std::string("component.IoT_Halvane_2400.") + instance + " ";
    return names + "framework.SimulationEngine";
}();

// Launcher options for runs that need neither terminals nor the window.
const std::vector<std::string> Quiet = {"-C", "host.host_terminal_0.start_telnet=0", "-C",
                                        "se.secenc_terminal.start_telnet=0", "-C", "disable_visualisation=1"};

// The enclave's firmware of the demo, as its arguments load it.
std::string enclaveProgram()
{
    const std::string option = "--application=" + EnclaveCore + "=";
    for (const std::string& argument : demoArguments())
        if (argument.rfind(option, 0) == 0)
            return argument.substr(option.size());
    return "";
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The enclave's demo firmware and `hostProgram` on host core 0 with its breakpoints, UART0
// to standard output and the quenta server, as the words of a launcher run in the background.
std::string quentaRunWords(const std::string& hostProgram, const std::vector<uint64_t>& breakpoints)
{
    std::string words = " -a " + EnclaveCore + "=" + quoted(enclaveProgram()) + " -a " + HostCore + "=" +
                        quoted(hostProgram);
    for (const uint64_t at : breakpoints)
        words += " -b " + HostCore + "=" + hex(at);
    return words + " " + spaced(UartToStandardOutput) + quentaServerWords();
}

// Every file of `directory` with its contents; a FIFO, which has none, as such.
std::map<std::string, std::string> filesOf(const std::string& directory)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        files[entry.path().filename().string()] =
            entry.is_fifo() ? "(a FIFO)" : contentsOf(entry.path().string());
    return files;
}

TEST(CheckpointLauncher, AProgramSavedAtABreakpointGoesOnFromThereInANewProcess)
{
    const Scratch folder("halvane-checkpoint-count");
    const Placed assembled = assembledAt(folder, "count", CountingProgram, "nop\n");
    ASSERT_NE(assembled.at, 0u);
    const std::string& program = assembled.path;
    const uint64_t afterThree = assembled.at;
    const std::string saved = folder.path() + "/saved";
    std::filesystem::create_directory(saved);
    const std::vector<std::string> uart = joined(UartToStandardOutput, {"--stat"});

    const HostRun first = runLauncher(
        folder, joined({"-a", EnclaveCore + "=" + enclaveProgram(), "-a", HostCore + "=" + program, "-b",
                        HostCore + "=" + hex(afterThree), "-s", saved},
                       uart));
    EXPECT_EQ(first.exitCode, 1) << "a breakpoint without a debugger fails the run\n" << first.output;
    ASSERT_TRUE(std::filesystem::exists(saved + "/" + HostCoreRecord)) << first.output;
    const std::vector<std::string> before = countLines(first.output);
    ASSERT_FALSE(before.empty()) << first.output;
    EXPECT_NE(before.back(), "n=3") << "the last line waits in the FIFO\n" << first.output;
    const double savedAt = simulatedSeconds(first.output);
    EXPECT_GT(savedAt, 0.003) << first.output;

    // No program is loaded: the memories, the cores and the UART come from the checkpoint.
    const HostRun resumed = runLauncher(folder, joined({"-r", saved}, uart));
    EXPECT_EQ(resumed.exitCode, 7) << resumed.output;
    std::vector<std::string> all = before;
    for (const std::string& line : countLines(resumed.output))
        all.push_back(line);
    EXPECT_EQ(all, (std::vector<std::string>{"n=0", "n=1", "n=2", "n=3", "n=4", "n=5", "n=6", "n=7", "n=8", "n=9"}))
        << first.output << resumed.output;
    // The resumed run alone simulates less than the idle 3 ms before the save.
    EXPECT_GT(simulatedSeconds(resumed.output), savedAt) << "counts on from the saved time\n" << resumed.output;

    // Half a record of host core 0, and no record of two UARTs: each is named with its
    // cause, and nothing runs.
    const std::string record = saved + "/" + HostCoreRecord;
    std::filesystem::resize_file(record, std::filesystem::file_size(record) / 2);
    for (const char* uartRecord : {"/IoT_Halvane_2400.host.uart1-root", "/IoT_Halvane_2400.se.uart0-root"})
        std::filesystem::remove(saved + uartRecord);
    const HostRun damaged = runLauncher(folder, joined({"-r", saved}, uart));
    EXPECT_EQ(damaged.exitCode, 1) << damaged.output;
    EXPECT_NE(damaged.output.find("Target IoT_Halvane_2400." + HostCore + " checkpoint did not restore correctly."),
              std::string::npos)
        << damaged.output;
    EXPECT_NE(damaged.output.find("Reason: the checkpoint in " + saved + " did not restore: " + saved +
                                  "/IoT_Halvane_2400.host.cluster0.cpu0-root is not as the save that " + saved + "/checkpoint lists wrote it; " + saved +
                                  "/IoT_Halvane_2400.host.uart1-root is missing; " + saved +
                                  "/IoT_Halvane_2400.se.uart0-root is missing; nothing was simulated."),
              std::string::npos)
        << damaged.output;
    EXPECT_TRUE(countLines(damaged.output).empty()) << damaged.output;
    const double wall = statistic(damaged.output, "Wall time");
    ASSERT_GE(wall, 0) << damaged.output;
    EXPECT_LT(wall, 600) << "counted from the start of the run";

    const std::string empty = folder.path() + "/empty";
    std::filesystem::create_directory(empty);
    const HostRun none = runLauncher(folder, {"-r", empty, "-C", "disable_visualisation=1"});
    EXPECT_EQ(none.exitCode, 1) << none.output;
    EXPECT_NE(none.output.find("Reason: " + empty + " holds no checkpoint; nothing was simulated."), std::string::npos)
        << none.output;
    EXPECT_EQ(none.output.find("did not restore correctly"), std::string::npos) << "said in its one line\n"
                                                                               << none.output;
}

// A run that ends before it simulates (an image that did not load, a restore that failed)
// leaves the checkpoint it was to save over byte for byte as it was, and writes no dump,
// neither over an earlier file nor as a new one; its reason line says so. Saved over,
// the folder would resume, without a word, a platform that never ran. A list cut short
// is named as the fault, not the records it lists; a FIFO as the list or a record ends
// the run at once (a time limit kills a launcher that waits), naming it.
TEST(CheckpointLauncher, ARunThatNeverStartedSavesAndDumpsNothing)
{
    const Scratch folder("halvane-checkpoint-never-started");
    const std::string program = assembledProgram(folder, "exit", ".org 0x30000000\nmov r0, #3\nsvc #0\n");
    ASSERT_FALSE(program.empty());
    const std::string saved = folder.path() + "/saved";
    std::filesystem::create_directory(saved);
    // The save the runs below leave alone, made by the release build's launcher.
    ASSERT_EQ(
        runLauncher(folder, joined({"-a", EnclaveCore + "=" + program, "-s", saved}, Quiet), LauncherBuild::Release)
            .exitCode,
        3);
    const std::string bad = folder.path() + "/bad.hctp";
    const std::string earlierDump = folder.path() + "/earlier.bin", newDump = folder.path() + "/new.bin";
    {
        std::ofstream(bad) << "no program\n";
        std::ofstream(earlierDump) << "an earlier dump";
    }
    const std::vector<std::string> dumps = {"--dump", EnclaveCore + "=" + earlierDump + "@0x30000000,16", "--dump",
                                            EnclaveCore + "=" + newDump + "@0x30000000,16"};
    const std::string cpu = saved + "/IoT_Halvane_2400." + EnclaveCore + "-root";
    const std::string list = saved + "/checkpoint";
    const std::string uart = saved + "/IoT_Halvane_2400.se.uart0-root";
    const std::string restored = "the checkpoint in " + saved + " did not restore: ";
    const std::string missingUart = "; " + uart + " is missing";
    // Half the enclave core's record, no record of the enclave's UART.
    const auto damageRecords = [&] {
        if (!std::filesystem::exists(uart))
            return;
        std::filesystem::resize_file(cpu, std::filesystem::file_size(cpu) / 2);
        std::filesystem::remove(uart);
    };
    const std::string listed = contentsOf(list);
    // The list cut inside a line; a FIFO in place of the list, and of a record. Either
    // would hold a restore that waits on it.
    const auto cutList = [&] {
        size_t half = listed.size() / 2;
        half -= listed[half - 1] == '\n';
        std::ofstream(list, std::ios::binary | std::ios::trunc) << listed.substr(0, half);
    };
    const auto fifoList = [&] {
        std::filesystem::remove(list);
        ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
    };
    const auto fifoRecord = [&] {
        std::filesystem::remove(list);
        std::ofstream(list, std::ios::binary) << listed;
        std::filesystem::remove(cpu);
        ASSERT_EQ(::mkfifo(cpu.c_str(), 0600), 0);
    };
    const auto nothing = [] {};
    constexpr LauncherBuild INSTRUMENTED = LauncherBuild::Instrumented;
    // The runs without a dump or a save take the path of the run before them, and their
    // reason names two things undone as the cut list's does: they start the release build.
    constexpr LauncherBuild RELEASE = LauncherBuild::Release;
    const struct
    {
        const char* name;
        std::function<void()> damage;  // of the folder, before the run
        std::vector<std::string> arguments;
        std::string reason;
        LauncherBuild build;
    } runs[] = {
        {"an image that did not load", nothing, joined({"-a", EnclaveCore + "=" + bad, "-s", saved}, dumps),
         "an image that was asked for did not load (see above); nothing was simulated, saved or dumped.", INSTRUMENTED},
        {"an image that did not load, no dump", nothing, {"-a", EnclaveCore + "=" + bad, "-s", saved},
         "an image that was asked for did not load (see above); nothing was simulated or saved.", RELEASE},
        // The cut record differs from what the save's list names.
        {"a restore that failed", damageRecords, joined({"-r", saved, "-s", saved}, dumps),
         restored + cpu + " is not as the save that " + list + " lists wrote it" + missingUart +
             "; nothing was simulated, saved or dumped.",
         INSTRUMENTED},
        {"a restore that failed, no save", damageRecords, joined({"-r", saved}, dumps),
         restored + cpu + " is not as the save that " + list + " lists wrote it" + missingUart +
             "; nothing was simulated or dumped.",
         RELEASE},
        {"a cut list", cutList, {"-r", saved, "-s", saved},
         restored + list + " is cut short, so the records it lists cannot be checked; nothing was simulated or saved.",
         INSTRUMENTED},
        {"a FIFO as the list", fifoList, {"-r", saved},
         restored + list + " is not a regular file; nothing was simulated.", INSTRUMENTED},
        {"a FIFO as a record", fifoRecord, {"-r", saved},
         restored + cpu + " is not a regular file" + missingUart + "; nothing was simulated.", INSTRUMENTED},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        run.damage();
        const std::map<std::string, std::string> before = filesOf(saved);
        const HostRun failed = runLauncher(folder, joined(run.arguments, Quiet), run.build);
        EXPECT_EQ(failed.exitCode, 1) << failed.output;
        EXPECT_NE(failed.output.find("Error: Simulation is stopping. Reason: " + run.reason), std::string::npos)
            << failed.output;
        EXPECT_EQ(filesOf(saved), before) << failed.output;
        EXPECT_EQ(contentsOf(earlierDump), "an earlier dump");
        EXPECT_FALSE(std::filesystem::exists(newDump));
    }
}

// A run saved as it ended with its software's exit (status 3), or with the enclave's core
// stopped on the first word of the bare platform (an error: status 1): resumed from there,
// each ends at once with its status, as the saved run did, instead of going on as a
// platform whose cores have all stopped (ended by its time limit, with status 0). Each
// says again what stopped it: the exit, or the error as the reason of the stop.
TEST(CheckpointLauncher, ARunSavedAsItsCoreStoppedEndsAtOnceWithItsStatusWhenResumed)
{
    const Scratch folder("halvane-checkpoint-stopped");
    const std::string program = assembledProgram(folder, "exit", ".org 0x30000000\nmov r0, #3\nsvc #0\n");
    ASSERT_FALSE(program.empty());
    const struct
    {
        const char* name;
        std::vector<std::string> software;
        int status;
        std::string said;
    } stops[] = {
        {"exit", {"-a", EnclaveCore + "=" + program}, 3, EnclaveCore + ": software exited with code 3"},
        {"error", {}, 1, EnclaveCore + ": undefined instruction"},
    };
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.name);
        const std::string saved = folder.path() + "/" + stop.name;
        std::filesystem::create_directory(saved);
        const HostRun first = runLauncher(folder, joined(joined(stop.software, {"-s", saved}), Quiet));
        ASSERT_EQ(first.exitCode, stop.status) << first.output;
        ASSERT_NE(first.output.find(stop.said), std::string::npos) << first.output;

        const HostRun resumed = runLauncher(folder, joined({"-r", saved, "--timelimit", "30", "--stat"}, Quiet));
        EXPECT_EQ(resumed.exitCode, stop.status) << resumed.output;
        const double wall = statistic(resumed.output, "Wall time");
        EXPECT_GE(wall, 0) << resumed.output;
        EXPECT_LT(wall, 1) << resumed.output;
        EXPECT_NE(resumed.output.find(stop.said), std::string::npos) << resumed.output;
        // Starting the platform is the most of either run's processor time.
        EXPECT_LT(resumed.cpuSeconds, 2 * first.cpuSeconds + 1) << "saving run: " << first.cpuSeconds << " s";
    }
}

// Saved after two million instructions and resumed for a thousand more: the rates and the
// performance index of the resumed run are what its own span executed and simulated over
// its wall time, the counts beside them the cores' whole counts.
TEST(CheckpointLauncher, TheStatisticsOfAResumedRunRateWhatItsOwnSpanExecuted)
{
    const Scratch folder("halvane-checkpoint-statistics");
    const std::string program = assembledProgram(folder, "spin", ".org 0x30000000\nspin: b spin\n");
    ASSERT_FALSE(program.empty());
    const std::string saved = folder.path() + "/saved";
    std::filesystem::create_directory(saved);
    // The save to resume, made by the release build's launcher.
    const HostRun first = runLauncher(
        folder, joined({"-a", EnclaveCore + "=" + program, "--cyclelimit", "2000000", "-s", saved, "--stat"}, Quiet),
        LauncherBuild::Release);
    const TotalRate before = totalRate(first.output);
    ASSERT_GE(before.instructions, 2000000u) << first.output;
    const double savedAt = simulatedSeconds(first.output);

    const HostRun resumed = runLauncher(folder, joined({"-r", saved, "--cyclelimit", "1000", "--stat"}, Quiet));
    const TotalRate after = totalRate(resumed.output);
    const double wall = statistic(resumed.output, "Wall time");
    ASSERT_GT(wall, 0) << resumed.output;
    ASSERT_GT(after.instructions, before.instructions) << resumed.output;
    const uint64_t executed = after.instructions - before.instructions;
    EXPECT_GE(executed, 1000u) << resumed.output;
    EXPECT_LT(executed, before.instructions) << resumed.output;
    // Both printed with two decimals, from times printed to the microsecond.
    EXPECT_NEAR(after.mips, double(executed) / wall / 1e6, 0.01) << resumed.output;
    EXPECT_NEAR(statistic(resumed.output, "Performance index"), (simulatedSeconds(resumed.output) - savedAt) / wall,
                0.01 + 2e-6 / wall)
        << resumed.output;
}

// The demo stopped just before its enclave firmware lets the host go, resumed with the
// demo's own arguments: its programs load again, and the restore puts every core back where
// it was, so the enclave does not greet again and the host's core still starts.
TEST(CheckpointLauncher, TheDemoSavedBeforeTheEnclaveReleasesTheHostResumesOverItsProgramsLoadedAgain)
{
    const Scratch folder("halvane-checkpoint-demo");
    const uint64_t release =
        addressOf(enclaveProgram(), ".org 0x30000000\nmov r1, #0x5008E000\nmov r2, #0\nst4 r2, [r1]\n");
    ASSERT_NE(release, 0u);
    const std::string saved = folder.path() + "/saved";
    std::filesystem::create_directory(saved);
    const std::vector<std::string> demo = joined(demoArguments(), {"-C", "disable_visualisation=1"});
    const std::string greeting = "Hello from host core 0";
    const std::string enclave = "Secure enclave: host core 0 starts at 0x80000000";

    const HostRun first =
        runLauncher(folder, joined(demo, {"-b", EnclaveCore + "=" + hex(release + 2 * vantorct::InstructionBytes),
                                          "-s", saved}));
    EXPECT_EQ(first.exitCode, 1) << first.output;
    EXPECT_NE(first.output.find(enclave), std::string::npos) << first.output;
    EXPECT_EQ(first.output.find(greeting), std::string::npos) << first.output;

    const HostRun resumed = runLauncher(folder, joined(demo, {"-r", saved}));
    EXPECT_EQ(resumed.exitCode, 0) << resumed.output;
    EXPECT_NE(resumed.output.find(greeting), std::string::npos) << resumed.output;
    EXPECT_EQ(resumed.output.find(enclave), std::string::npos) << resumed.output;
}

// Saved at a time limit (characters waiting in the FIFO) and at a breakpoint inside the
// transmit handler (the UART asserting its interrupt), then resumed from the checkpoint
// alone and over the programs loaded again: the text joined is the straight run's, with
// its counts of handler entries (none with nothing pending), and the run ends when the
// straight run does. A resumed UART at its reset rate ended elsewhere, and a line the
// restore left high entered the handler with nothing pending.
TEST(CheckpointLauncher, AnInterruptDrivenProgramResumedFromEachSaveIsTheStraightRun)
{
    const Scratch folder("halvane-checkpoint-interrupts");
    const Placed program = assembledAt(folder, "irq", InterruptDrivenProgram, "ld4 r5, [r1, #0x40]\n");
    ASSERT_NE(program.at, 0u) << "the handler's read of UARTMIS";
    const std::vector<std::string> programs = {"-a", EnclaveCore + "=" + enclaveProgram(), "-a",
                                               HostCore + "=" + program.path};
    // UART0's text into `file`, paced by its baud rate.
    auto run = [&](const std::string& file, const std::vector<std::string>& arguments,
                   LauncherBuild build = LauncherBuild::Instrumented) {
        const HostRun done = runLauncher(
            folder,
            joined(arguments, {"-C", "host.uart0.out_file=" + file, "-C", "host.uart0.untimed_fifos=0", "-C",
                               "host.host_terminal_0.start_telnet=0", "-C", "se.secenc_terminal.start_telnet=0", "-C",
                               "disable_visualisation=1", "--stat"}),
            build);
        return std::make_pair(done, contentsOf(folder.path() + "/" + file));
    };

    // The measure of the saved and resumed runs, from the release build's launcher.
    const auto straight = run("straight.txt", programs, LauncherBuild::Release);
    ASSERT_EQ(straight.first.exitCode, 0) << straight.first.output;
    ASSERT_EQ(straight.second.substr(straight.second.size() - 5), " 000\n") << straight.second;
    const double straightEnd = simulatedSeconds(straight.first.output);

    // The handler's save is restored as the limit's is, with the UART's interrupt asserted:
    // its resumes repeat what the limit's run under the sanitizers.
    const struct
    {
        const char* name;
        std::vector<std::string> stop;
        LauncherBuild resumes;
    } saves[] = {
        {"limit", {"--simlimit", "0.0012"}, LauncherBuild::Instrumented},
        {"handler", {"-b", HostCore + "=" + hex(program.at)}, LauncherBuild::Release},
    };
    for (const auto& save : saves) {
        SCOPED_TRACE(save.name);
        const std::string saved = folder.path() + "/" + save.name;
        std::filesystem::create_directory(saved);
        const auto first = run(save.name + std::string(".txt"), joined(joined(programs, save.stop), {"-s", saved}));
        ASSERT_TRUE(std::filesystem::exists(saved + "/" + HostCoreRecord)) << first.first.output;
        ASSERT_LT(first.second.size(), straight.second.size()) << first.second;
        for (const bool reload : {false, true}) {
            SCOPED_TRACE(reload ? "the programs loaded again" : "the checkpoint alone");
            const auto resumed = run(save.name + std::string(reload ? "-reloaded.txt" : "-resumed.txt"),
                                     joined(reload ? programs : std::vector<std::string>{}, {"-r", saved}),
                                     save.resumes);
            EXPECT_EQ(resumed.first.exitCode, 0) << resumed.first.output;
            EXPECT_EQ(first.second + resumed.second, straight.second);
            EXPECT_NEAR(simulatedSeconds(resumed.first.output), straightEnd, InterruptDrivenByteSeconds)
                << resumed.first.output;
        }
    }
}

TEST(CheckpointLauncher, ADebugServerClientSavesRunsOnRestoresAndRunsTheSameStretchAgain)
{
    const Scratch folder("halvane-checkpoint-quenta");
    const std::string program = assembledProgram(folder, "count", CountingProgram);
    ASSERT_FALSE(program.empty());
    const uint64_t afterThree = addressOf(program, ".org 0x80000000\nnop\n");
    const uint64_t beforeExit = addressOf(program, ".org 0x80000000\nmov r0, #7\nsvc #0\n");
    ASSERT_NE(afterThree, 0u);
    ASSERT_NE(beforeExit, 0u);
    const std::string saved = folder.path() + "/saved";
    std::filesystem::create_directory(saved);
    BackgroundLauncher launcher(folder, quentaRunWords(program, {afterThree, beforeExit}),
                                "QUENTA_ALLOW_REMOTE_FILE_ACCESS=1");
    const int port = launcher.port("Quenta");
    ASSERT_NE(port, 0) << launcher.output();

    quenta_test::ChildProcess client(quenta_test::pythonCommand(
        "quenta_checkpoint_client", std::string(quenta_test::JsonClient) + ClientToFirstStop + CheckpointClient,
        std::to_string(port) + " " + saved));
    std::vector<std::string> lines;
    client.line();
    client.line();
    for (std::string line = client.line(); !line.empty(); line = client.line())
        lines.push_back(line);
    EXPECT_EQ(client.finish(), 0);
    ASSERT_EQ(lines.size(), 6u) << ::testing::PrintToString(lines) << launcher.output();
    EXPECT_EQ(lines[0], "stopped");
    EXPECT_EQ(lines[2], "ran");
    EXPECT_EQ(lines[3], "restored True");
    EXPECT_EQ(lines[5], "shutdown null");
    EXPECT_NE(launcher.exitCode(), 124) << launcher.output();
    EXPECT_TRUE(std::filesystem::exists(saved + "/SIMULATIONENGINE-root"));

    // "n=3" waited in the FIFO at the save; to the stop before the exit, twice.
    const std::vector<std::string> stretch = {"n=3", "n=4", "n=5", "n=6", "n=7", "n=8", "n=9"};
    std::vector<std::string> expected = {"n=0", "n=1", "n=2"};
    expected = joined(joined(expected, stretch), stretch);
    EXPECT_EQ(countLines(launcher.output()), expected) << launcher.output();
}

// Every instance of a stopped simulation saved over the debug server: the components keep
// their records under their instance names ("component." and the platform's name), which
// -r reads, so the resumed run goes on to the straight run's end. An instance that keeps no
// record answers as a failed save does, whose cause is on the console.
TEST(CheckpointLauncher, APlatformSavedOverTheDebugServerResumesWithTheCommandLine)
{
    const Scratch folder("halvane-checkpoint-quenta-resume");
    const Placed program = assembledAt(folder, "count", CountingProgram, "nop\n");
    ASSERT_NE(program.at, 0u);
    const std::string saved = folder.path() + "/saved";
    std::filesystem::create_directory(saved);
    BackgroundLauncher launcher(folder, quentaRunWords(program.path, {program.at}), "QUENTA_ALLOW_REMOTE_FILE_ACCESS=1");
    const int port = launcher.port("Quenta");
    ASSERT_NE(port, 0) << launcher.output();
    quenta_test::ChildProcess client(quenta_test::pythonCommand(
        "quenta_save_every_instance",
        std::string(quenta_test::JsonClient) + ClientToFirstStop + SaveEveryInstanceClient,
        std::to_string(port) + " " + saved));
    client.line();
    client.line();
    const std::string kept = client.line(), refused = client.line(), absent = client.line(),
                      unrestored = client.line(), shutdown = client.line();
    EXPECT_EQ(client.finish(), 0);
    EXPECT_NE(launcher.exitCode(), 124) << launcher.output();
    EXPECT_EQ(kept, "kept " + RecordKeepers);
    EXPECT_EQ(refused, "refused [[\"0xe151\", \"Failed to save checkpoint\"]]") << refused;
    // A save that fails answers the same; its cause is on the console.
    EXPECT_EQ(absent, "absent {\"code\": 57681, \"message\": \"Failed to save checkpoint\"}");
    EXPECT_NE(launcher.output().find("Error: cannot create checkpoint file: " + saved + "/absent/component." +
                                     HostCoreRecord + ": No such file or directory"),
              std::string::npos)
        << launcher.output();
    // So does a restore that fails, whose cause is on the console as well.
    EXPECT_EQ(unrestored, "unrestored {\"code\": 57682, \"message\": \"Failed to restore checkpoint\"}");
    EXPECT_NE(launcher.output().find("Warning: component.IoT_Halvane_2400." + HostCore + ": the checkpoint in " + saved +
                                     "/absent did not restore: " + saved + "/absent/" + HostCoreRecord + " is missing"),
              std::string::npos)
        << launcher.output();
    EXPECT_EQ(shutdown, "shutdown null");
    const std::vector<std::string> before = countLines(launcher.output());
    ASSERT_EQ(before, (std::vector<std::string>{"n=0", "n=1", "n=2"})) << launcher.output();
    ASSERT_TRUE(std::filesystem::exists(saved + "/component." + HostCoreRecord));

    const HostRun resumed = runLauncher(folder, joined({"-r", saved}, UartToStandardOutput));
    EXPECT_EQ(resumed.exitCode, 7) << resumed.output;
    EXPECT_EQ(joined(before, countLines(resumed.output)),
              (std::vector<std::string>{"n=0", "n=1", "n=2", "n=3", "n=4", "n=5", "n=6", "n=7", "n=8", "n=9"}))
        << resumed.output;
}

// A platform saved with -s at a breakpoint, restored instance by instance over the debug
// server into a run of the same programs stopped before their exit: every instance that
// keeps a record reads it under the name -s gave it, and the run goes on from the save as
// the command line's resumed run does. The engine's own restore from a folder that does
// not exist names the missing file.
TEST(CheckpointLauncher, ASaveOfTheCommandLineRestoresOverTheDebugServer)
{
    const Scratch folder("halvane-checkpoint-quenta-restore");
    const Placed program = assembledAt(folder, "count", CountingProgram, "nop\n");
    ASSERT_NE(program.at, 0u);
    const uint64_t beforeExit = addressOf(program.path, ".org 0x80000000\nmov r0, #7\nsvc #0\n");
    ASSERT_NE(beforeExit, 0u);
    const std::string saved = folder.path() + "/saved";
    std::filesystem::create_directory(saved);
    // The save at a breakpoint, made under the sanitizers by the case of a save resumed in
    // a new process: the release build's launcher.
    const HostRun first = runLauncher(folder,
                                      joined({"-a", EnclaveCore + "=" + enclaveProgram(), "-a",
                                              HostCore + "=" + program.path, "-b", HostCore + "=" + hex(program.at),
                                              "-s", saved},
                                             UartToStandardOutput),
                                      LauncherBuild::Release);
    ASSERT_EQ(first.exitCode, 1) << first.output;
    ASSERT_TRUE(std::filesystem::exists(saved + "/" + HostCoreRecord)) << first.output;

    BackgroundLauncher launcher(folder, quentaRunWords(program.path, {beforeExit}), "QUENTA_ALLOW_REMOTE_FILE_ACCESS=1");
    const int port = launcher.port("Quenta");
    ASSERT_NE(port, 0) << launcher.output();
    quenta_test::ChildProcess client(quenta_test::pythonCommand(
        "quenta_restore_every_instance",
        std::string(quenta_test::JsonClient) + ClientToFirstStop + RestoreEveryInstanceClient,
        std::to_string(port) + " " + saved));
    client.line();
    client.line();
    const std::string engine = client.line(), restored = client.line(), shutdown = client.line();
    EXPECT_EQ(client.finish(), 0);
    EXPECT_NE(launcher.exitCode(), 124) << launcher.output();
    EXPECT_EQ(engine, "engine {\"code\": 57682, \"message\": \"Failed to restore checkpoint\"}");
    EXPECT_NE(launcher.output().find("Simulation engine checkpoint did not restore correctly: " + saved +
                                     "/absent/SIMULATIONENGINE-root is missing"),
              std::string::npos)
        << launcher.output();
    EXPECT_EQ(restored, "restored " + RecordKeepers) << launcher.output();
    EXPECT_EQ(shutdown, "shutdown null");

    // The whole count to the stop before the exit, then from the save on to it again.
    const std::vector<std::string> all = {"n=0", "n=1", "n=2", "n=3", "n=4", "n=5", "n=6", "n=7", "n=8", "n=9"};
    const std::vector<std::string> before = countLines(first.output);
    ASSERT_FALSE(before.empty()) << first.output;
    EXPECT_EQ(countLines(launcher.output()),
              joined(all, std::vector<std::string>(all.begin() + long(before.size()), all.end())))
        << launcher.output();
}

}  // namespace
