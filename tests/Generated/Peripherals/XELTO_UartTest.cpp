// The UART built through its factory on the test scheduler, with a framework bus master
// on its register window, a serial peer, its interrupt line, a reference clock, real
// output and input files (and a pipe), and the engine's execution port standing in for
// the simulation's stop and shut-down.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Bus/SlaveTestSupport.h"
#include "Generated/ClockTestSupport.h"
#include "Components/CheckpointTestSupport.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Debug/SimExecutionControlProtocol.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/Protocols/SerialData_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/Peripherals/XELTO_Uart.h"
#include "Platform/Generated/Peripherals/XELTO_UartEscapeLine.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using halvane_test::BuiltComponent;
using halvane_test::ClockFeed;
using halvane_test::TestScheduler;

// Register offsets in the UART's window. Reading RSR gives the receive errors, and writing it
// clears them.
enum : uint32_t
{
    DR = 0x000,
    RSR = 0x004,
    FR = 0x018,
    IBRD = 0x024,
    FBRD = 0x028,
    LCR_H = 0x02C,
    CR = 0x030,
    IFLS = 0x034,
    IMSC = 0x038,
    RIS = 0x03C,
    MIS = 0x040,
    ICR = 0x044,
};
using halvane_test::Microsecond;

// The far end of "serial_out": what it receives, what it offers, its modem signals.
struct SerialPeer
{
    SerialPeer(TestScheduler& scheduler) : scheduler(scheduler)
    {
        port.dataTransmit.addBinding(fab::memberBinding(this, &SerialPeer::transmit));
        port.dataReceive.addBinding(fab::memberBinding(this, &SerialPeer::receive));
        port.signalsSet.addBinding(fab::memberBinding(this, &SerialPeer::set));
        port.signalsGet.addBinding(fab::memberBinding(this, &SerialPeer::get));
    }
    void transmit(unsigned short c)
    {
        // The character and its time are stored side by side, so entry i of one list belongs to
        // entry i of the other. The pacing test measures the gaps between the times.
        received.push_back(char(c));
        at.push_back(scheduler.now());
    }
    unsigned short receive()
    {
        // With nothing on offer the answer is 0x1000, which lies above the eight bits of a
        // character and so cannot be mistaken for one.
        if (offered.empty())
            return 0x1000;
        const unsigned short c = offered.front();
        offered.pop_front();
        return c;
    }
    // One byte serves both directions: what the UART sets here replaces what it gets back on
    // asking, so the initial value lasts only until the first call.
    void set(unsigned char value) { signals = value; }
    unsigned char get() { return signals; }

    TestScheduler& scheduler;
    SerialData_63 port;
    std::string received;
    std::vector<uint64_t> at;
    std::deque<unsigned short> offered;
    unsigned char signals = 0x02;  // clear to send
};

// Records each drive of the line and not only changes, so a test that compares the whole list also
// checks that the level was not driven twice.
struct InterruptLine
{
    InterruptLine() { port.setValue.addBinding(fab::memberBinding(this, &InterruptLine::set)); }
    void set(fab::Signal::State state) { levels.push_back(state == fab::Signal::Set); }
    Signal_63 port;
    std::vector<bool> levels;
};

// Counts the simulation's stop and shut-down requests.
struct Engine
{
    Engine()
    {
        port.stop.addBinding(fab::memberBinding(this, &Engine::stop));
        port.simShutdown.addBinding(fab::memberBinding(this, &Engine::shutdown));
    }
    void stop() { ++stops; }
    void shutdown() { ++shutdowns; }
    fab::SimExecutionControlProtocolFabrion port;
    int stops = 0;
    int shutdowns = 0;
};

// A UART with every peer, started with `params`.
struct Uart
{
    // Wires the peers and starts the UART. Without connectSerial the serial port stays open-ended,
    // which is how the test of the unconnected line gets a UART with nobody to take its
    // characters.
    explicit Uart(const fab::Params& params = fab::Params(), bool connectSerial = true)
        : uart(XELTO_Uart_GetFactory, scheduler, "uart0", params)
    {
        if (connectSerial)
            uart->findPort("serial_out").connectTo(peer.port, fab::EdgeLabelPtr());
        uart->findPort("intr").connectTo(line.port, fab::EdgeLabelPtr());
        clock.feed(uart->findPort("clk_in_ref"));
        uart.start();
        uart->getDebugTarget()->getSimExecPort().connectTo(engine.port, fab::EdgeLabelPtr());
    }

    uint32_t read(uint32_t offset) { return bus.read32(offset); }
    void write(uint32_t offset, uint32_t value) { bus.write32(offset, value); }
    void send(const std::string& text)
    {
        // Each character is a separate write of the data register. The cast keeps a byte of 0x80
        // or more from being widened as a negative number, which would set the upper bits of the
        // written word.
        for (const char c : text)
            write(DR, uint8_t(c));
    }
    // The messages of one severity, in order.
    std::vector<std::string> messages(int severity) const
    {
        // The tests below find printed text under severity 1, notices under 0, failures to open a
        // file under -1 and the fatal revision message under -2.
        std::vector<std::string> texts;
        for (const auto& m : uart.messages)
            if (m.second == severity)
                texts.push_back(m.first);
        return texts;
    }
    fab::ComponentTrace& trace()
    {
        return *dynamic_cast<fab::ComponentTrace*>(
            uart->getDebugTarget()->ObtainInterface(fab::ComponentTrace::FAB_IFNAME(), 0, nullptr));
    }
    cp::CheckpointInterface& checkpoint()
    {
        return *static_cast<cp::CheckpointInterface*>(
            uart->getDebugTarget()->ObtainInterface(cp::CheckpointInterface::IFNAME(), 0, nullptr));
    }

    // Order of declaration is order of construction: the peer and the UART take the scheduler, and
    // the bus master takes a port of the finished UART.
    TestScheduler scheduler;
    SerialPeer peer{scheduler};
    InterruptLine line;
    ClockFeed clock{14745600};
    Engine engine;
    BuiltComponent<Component__XELTO_Uart> uart;
    register_test::BusMaster bus{uart->findPort("pvbus")};
};

// Parameters are handed over as text, numbers and booleans included; what is not named keeps the
// component's default.
fab::Params paramsOf(std::initializer_list<std::pair<const char*, std::string>> values)
{
    fab::Params params;
    for (const auto& value : values)
        fab::Params::ParamRef(params, value.first) = value.second;
    return params;
}

// Reads in binary so that carriage returns and control characters arrive unchanged. A file that
// cannot be opened gives an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---------------------------------------------------------------------------------------
// Device

TEST(XELTO_Uart, ResetValuesAndThePreEnabledDivisors)
{
    Uart plain;
    EXPECT_EQ(plain.read(FR), 0x91u);
    EXPECT_EQ(plain.read(CR), 0xB00u) << "RTS asserted shows in bit 11";
    EXPECT_EQ(plain.read(IFLS), 0x12u);
    EXPECT_EQ(plain.read(IBRD), 0u);
    EXPECT_EQ(plain.read(LCR_H), 0u);

    // The divisor is 24000000 / (16 * 9600) = 156.25: the whole part goes to IBRD, and the
    // fraction in 64ths, 0.25 * 64 = 16, to FBRD.
    Uart enabled(paramsOf({{"uart_enable", "true"}, {"clock_rate", "24000000"}, {"baud_rate", "9600"}}));
    EXPECT_EQ(enabled.read(IBRD), 156u);
    EXPECT_EQ(enabled.read(FBRD), 16u);
    EXPECT_EQ(enabled.read(CR), 0xB01u);

    // A baud rate of 0 gives no divisor to compute; both registers must stay 0 instead of taking
    // the result of a division by zero.
    Uart noBaud(paramsOf({{"uart_enable", "true"}, {"baud_rate", "0"}}));
    EXPECT_EQ(noBaud.read(IBRD), 0u);
    EXPECT_EQ(noBaud.read(FBRD), 0u);
}

TEST(XELTO_Uart, AccessShapes)
{
    Uart u(paramsOf({{"uart_enable", "true"}}));
    uint64_t value = 0;
    EXPECT_EQ(u.bus.read(FR, value, 8), pv::Tx_Result::ABORT);
    // A halfword has to lie on an even offset; the one at offset 2 is accepted and gives the upper
    // half of the register.
    EXPECT_EQ(u.bus.read(FR + 1, value, 2), pv::Tx_Result::ABORT);
    EXPECT_EQ(u.bus.read(FR + 2, value, 2), pv::Tx_Result::OK);
    EXPECT_EQ(value, 0u) << "bits 31:16 of UARTFR";

    EXPECT_EQ(u.bus.write(DR + 1, 'x', 1), pv::Tx_Result::OK);
    EXPECT_EQ(u.peer.received, "") << "a write inside UARTDR reaches no register";
    // Only the low byte of a write to the data register is sent: 0x4142 gives 0x42, 'B', and the
    // eight-byte write gives 0x43, 'C'. Eight bytes are accepted for writing although they are
    // refused for reading.
    EXPECT_EQ(u.bus.write(DR, 0x4142, 2), pv::Tx_Result::OK);
    EXPECT_EQ(u.bus.write(DR, 0x43, 8), pv::Tx_Result::OK);
    EXPECT_EQ(u.peer.received, "BC");

    // A read returns what was there before it and only then lets the UART fetch more. The first
    // read therefore finds nothing, and the second finds the character.
    u.peer.offered = {'q'};
    EXPECT_EQ(u.bus.read(DR, value, 1), pv::Tx_Result::OK);
    EXPECT_EQ(value, 0u) << "empty; the untimed step then takes 'q'";
    EXPECT_EQ(u.bus.read(DR, value, 1), pv::Tx_Result::OK);
    EXPECT_EQ(value, uint64_t('q'));

    // IBRD keeps 16 bits, so the leading 1 of 0x12345 is lost.
    u.write(IBRD, 0x12345);
    EXPECT_EQ(u.read(IBRD), 0x2345u);
    u.write(FBRD, 0x50);
    EXPECT_EQ(u.read(FBRD), 0x50u);
    EXPECT_EQ(u.read(0x100), 0u) << "outside the map";
}

TEST(XELTO_Uart, ControlWritesStoreFlowControlBitsUnlessMasked)
{
    Uart plain;
    // The value turns both flow control bits on and leaves out bit 11, the request to send.
    // Unmasked, it is stored as written and the peer sees its 0x20 signal fall; masked, both top
    // bits are dropped, bit 11 stays set and the signal stays up.
    plain.write(CR, 0xC301);
    EXPECT_EQ(plain.read(CR), 0xC301u) << "RTSen drops RTS";
    EXPECT_EQ(plain.peer.signals & 0x20, 0);
    Uart masked(paramsOf({{"flow_ctrl_mask_en", "true"}}));
    masked.write(CR, 0xC301);
    EXPECT_EQ(masked.read(CR), 0xB01u);
    EXPECT_EQ(masked.peer.signals & 0x20, 0x20);
}

TEST(XELTO_Uart, ReceivedCharactersFlagsOverrunAndTheInterruptLine)
{
    Uart u(paramsOf({{"uart_enable", "true"}}));
    EXPECT_EQ(u.read(DR), 0u) << "empty";
    // Opens the receive interrupt, so the arrival of a character has to show on the interrupt
    // line.
    u.write(IMSC, 0x10);
    u.peer.offered = {'a', 'b', 'c'};
    // FIFOs off: a one-entry holding register.
    u.uart->handleByteClockSignal();
    EXPECT_EQ(u.read(FR) & 0x50, 0x40u) << "full, not empty";
    EXPECT_EQ(u.line.levels, (std::vector<bool>{true}));
    // The holding register is still occupied by 'a', so this second character has nowhere to go.
    u.uart->handleByteClockSignal();  // 'b' is lost
    EXPECT_EQ(u.read(RIS) & 0x400, 0x400u);
    EXPECT_EQ(u.read(RSR), 0x08u);
    EXPECT_EQ(u.read(DR), uint32_t('a'));
    // Reading 'a' made room and 'c' was fetched. The overrun mark, bit 11, is on 'c' and not on
    // 'a', because 'a' had arrived before the loss.
    EXPECT_EQ(u.read(DR), uint32_t('c') | 0x800) << "the first character after the loss";
    u.write(RSR, 0);
    EXPECT_EQ(u.read(RSR), 0u);
    // With the characters read, the reason for the interrupt is gone and the line has to be low
    // again.
    EXPECT_EQ(u.line.levels.back(), false);
}

TEST(XELTO_Uart, RevisionsChooseTheFifoDepth)
{
    struct Case
    {
        const char* revision;
        uint32_t depth;
        bool fatal;
    };
    // An unknown revision is reported as fatal but still leaves a working UART with the deeper
    // FIFO of 32 entries.
    const Case cases[] = {{"r1p3", 16, false}, {"r1p4", 16, false}, {"r1p5", 32, false}, {"r2p0", 32, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.revision);
        Uart u(paramsOf({{"revision", c.revision}, {"untimed_fifos", "false"}}));
        // Turns the FIFOs on; without them there is a single holding register and the depth could
        // not be seen.
        u.write(LCR_H, 0x70);
        uint32_t written = 0;
        // No simulated time passes here and untimed_fifos is off, so nothing leaves the FIFO and
        // the number of writes until the full flag is its depth. The limit of 64 ends the loop
        // should the flag never come.
        while (!(u.read(FR) & 0x20) && written < 64) {
            u.write(DR, 'x');
            ++written;
        }
        EXPECT_EQ(written, c.depth);
        const std::vector<std::string> fatal = u.messages(-2);
        if (c.fatal) {
            ASSERT_EQ(fatal.size(), 1u);
            EXPECT_EQ(fatal[0], "uart0: revision 'r2p0' not supported. Revision must be one of r1p3, r1p4, r1p5 "
                                "or sbsa\n");
        } else {
            EXPECT_TRUE(fatal.empty());
        }
    }
}

TEST(XELTO_Uart, SbsaModeHidesTheConfigurationRegisters)
{
    Uart u(paramsOf({{"revision", "sbsa"}}));
    EXPECT_EQ(u.read(CR), 0u);
    // Writing 0 to CR would switch an ordinary UART off; here it must have no effect, as the
    // character sent next shows.
    u.write(CR, 0);
    u.write(IMSC, 0x20);
    u.send("z");
    EXPECT_EQ(u.peer.received, "z") << "still enabled";
    // The raw status and the mask have a bit in common, so a visible MIS would not be 0. Its 0
    // shows that the register is hidden, not that nothing is pending.
    EXPECT_NE(u.read(RIS) & u.read(IMSC), 0u);
    EXPECT_EQ(u.read(MIS), 0u);
    EXPECT_EQ(u.read(LCR_H), 0u);
}

TEST(XELTO_Uart, TheByteClockPacesCharactersAtTheBaudRate)
{
    struct Case
    {
        uint32_t lcr;
        uint32_t ticks;
    };
    // The length of a frame follows from the line control value: ten ticks are a start bit, eight
    // data bits and one stop bit; eight ticks are a start bit, five data bits and two stop bits.
    for (const Case c : {Case{0x70, 10}, Case{0x18, 8}}) {
        SCOPED_TRACE(c.ticks);
        Uart u(paramsOf({{"untimed_fifos", "false"}}));
        // 14745600 / (16 * 24) = 38400 baud, without a fraction.
        u.write(IBRD, 24);
        u.write(FBRD, 0);
        u.write(LCR_H, c.lcr);
        u.write(CR, 0x301);
        u.send("abc");
        // Three frames of ten ticks take about 781 microseconds, so 2000 are enough for the whole
        // text.
        u.scheduler.runFor(2000 * Microsecond);
        ASSERT_EQ(u.peer.received, "abc");
        // 38400 baud from 14.7456 MHz: one tick is 26.04 µs.
        const double byteTime = c.ticks * 1e12 / 38400;
        // Compares the gaps between characters and not the first time, which also depends on where
        // the clock stood when sending began. The tolerance is 2000 scheduler ticks, or 2
        // nanoseconds.
        for (std::size_t i = 1; i < u.peer.at.size(); ++i)
            EXPECT_NEAR(double(u.peer.at[i] - u.peer.at[i - 1]), byteTime, 2000.0);
    }
}

// ---------------------------------------------------------------------------------------
// Text path and in-band commands

TEST(XELTO_Uart, PrintCommandGoesToTheSerialLineAndTheMessages)
{
    Uart u(paramsOf({{"uart_enable", "true"}}));
    // A command stands at the start of a line and is ended by the byte 0x14.
    u.send("\nprint:hi\x14");
    // The peer sees the command as it was typed, then the answer between its own line ends, then
    // the closing byte. The messages hold the answer alone.
    EXPECT_EQ(u.peer.received, "\nprint:hi\r\nhi\r\n\x14");
    EXPECT_EQ(u.messages(1), (std::vector<std::string>{"\n", "hi\n"}));
}

TEST(XELTO_Uart, LinesAreTracedCutAt255Characters)
{
    Uart u(paramsOf({{"uart_enable", "true"}}));
    slave_test::EventRecorder lines(u.trace(), "xelto_line_buffered_out");
    slave_test::EventRecorder characters(u.trace(), "xelto_character_out");
    // The first line is over the limit and the second has exactly 255 characters, the longest that
    // is shown whole.
    u.send(std::string(300, 'x') + "\r\n" + std::string(255, 'y') + "\n");
    ASSERT_EQ(lines.events.size(), 2u) << "the newline after the carriage return finds the line empty";
    const auto text = [](const slave_test::Event& e) { return std::string(e.bytes[0].begin(), e.bytes[0].end()); };
    // Only the beginning is compared, so what the event carries after the text is not checked
    // here.
    EXPECT_EQ(text(lines.events[0]).substr(0, 258), std::string(255, 'x') + "...");
    EXPECT_EQ(text(lines.events[1]).substr(0, 255), std::string(255, 'y'));
    // The tracing of single characters is not cut: 300 + 2 + 255 + 1 = 558.
    EXPECT_EQ(characters.events.size(), 558u);
}

TEST(XELTO_Uart, ShutdownTagAndEndOfTransmission)
{
    struct Case
    {
        const char* text;
        bool halt;
        int shutdowns;
        int stops;
    };
    // The match keeps one position in the tag. In "ddone" the second d is not the expected o; it
    // sends the position back to the start and is itself used up, so "one" matches nothing. In
    // "donedone" the tag is complete after four characters, the next d only resets the position,
    // and a single stop results. With halt set, a stop takes the place of the shutdown.
    const Case cases[] = {
        {"done", false, 1, 0},
        {"ddone", false, 0, 0},
        {"donedone", true, 0, 1},  // the second d restarts the position
        {"xx\x04", false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Uart u(paramsOf({{"uart_enable", "true"},
                         {"shutdown_tag", "done"},
                         {"shutdown_on_eot", "true"},
                         {"halt", c.halt ? "true" : "false"}}));
        u.send(c.text);
        EXPECT_EQ(u.engine.shutdowns, c.shutdowns);
        EXPECT_EQ(u.engine.stops, c.stops);
    }
}

TEST(XELTO_Uart, ATagChangedWhileRunningStartsMatchingAgain)
{
    Uart u(paramsOf({{"uart_enable", "true"}, {"shutdown_tag", "abcdef"}}));
    // Leaves the match four characters into the old tag, which is beyond the end of the new one.
    // Unless the change put the position back to the start, "ab" could not match.
    u.send("abcd");
    std::string tag = "ab";
    // The id belongs to the shutdown_tag parameter; 0 means the write was accepted.
    ASSERT_EQ(u.uart->parameter_write_string_func(0x10000035, tag), 0);
    u.send("ab");
    EXPECT_EQ(u.engine.shutdowns, 1);
}

// A debug server standing in for the platform's instances.
struct FakeAdapter : quenta::r0main::QuentaCppAdapter
{
    using Value = quenta::r0main::QuentaValue;
    quenta::r0main::QuentaErrorCode instanceRegistry_getList(std::vector<quenta::r0main::InstanceInfo>& list,
                                                            const std::string&, bool) override
    {
        // Two instances: the first gets properties and registers from the functions below, while
        // the second gets neither and is listed with "?" as its component.
        list = {{3, "sys.cpu0", {}}, {7, "sys.uart0", {}}};
        return quenta::r0main::E_ok;
    }
    quenta::r0main::QuentaErrorCode instance_getProperties(uint64_t id,
                                                          std::map<std::string, Value>& properties) override
    {
        if (id == 3)
            properties = {{"componentName", Value("ScriptCore")}, {"executesSoftware", Value(true)}};
        return quenta::r0main::E_ok;
    }
    quenta::r0main::QuentaErrorCode resource_getListOfResourceGroups(
        uint64_t id, std::vector<quenta::r0main::ResourceGroupInfo>& groups) override
    {
        if (id == 3)
            groups = {{"Core", "Core", "", {}}};
        return quenta::r0main::E_ok;
    }
    quenta::r0main::QuentaErrorCode resource_getList(uint64_t, const std::string&,
                                                     std::vector<quenta::r0main::ResourceInfo>& list) override
    {
        // One row for each way a register can be printed: as an integer, as a floating point
        // number, as a string and as a failed read.
        const struct
        {
            uint64_t rscId;
            const char* name;
            const char* type;
            uint64_t bitWidth;
        } rows[] = {{1, "R0", "numericInt", 32}, {2, "FPSCR", "numericFp", 32}, {3, "NAME", "string", 0},
                    {4, "BAD", "numericInt", 64}};
        list.clear();
        for (const auto& row : rows) {
            quenta::r0main::ResourceInfo resource;
            resource.rscId = row.rscId;
            resource.name = row.name;
            resource.type = row.type;
            resource.bitWidth = row.bitWidth;
            list.push_back(resource);
        }
        return quenta::r0main::E_ok;
    }
    // Answers for the first id only, so it serves a caller that reads one register at a time. The
    // id 4 has no case and comes back as an error.
    quenta::r0main::QuentaErrorCode resource_read(uint64_t, const std::vector<uint64_t>& ids,
                                                  quenta::r0main::ResourceReadResult& result) override
    {
        float half = 0.5f;
        uint32_t bits = 0;
        // The bits of 0.5 are copied unchanged, because register data travel as integers and the
        // UART has to turn them back into a number from the register's type and width.
        std::memcpy(&bits, &half, sizeof bits);
        switch (ids.at(0)) {
        case 1: result.data = {0x2A}; break;
        case 2: result.data = {bits}; break;
        case 3: result.strings = {"core"}; break;
        default: return quenta::r0main::E_internal_error;
        }
        return quenta::r0main::E_ok;
    }
};

TEST(XELTO_Uart, InstanceListAndRegisterDumpThroughTheDebugServer)
{
    ::setenv("KV_UART_DC4_DUMPREGS", "1", 1);
    // The environment variable is set only while the UART is built and the dump still works
    // afterwards, so the switch is read during construction. Clearing it at once keeps it from
    // reaching the other tests, one of which needs it unset.
    Uart u(paramsOf({{"uart_enable", "true"}}));
    ::unsetenv("KV_UART_DC4_DUMPREGS");
    FakeAdapter adapter;
    u.uart->getQuentaInstance()->setAdapter(&adapter);
    // Five commands in a row, each closed by 0x14; the answer to each opens with an empty line,
    // which accounts for the five bare newlines expected. The unknown flag x is reported, and the
    // dump goes ahead all the same.
    u.send("\noutput:1\x14listinsts:\x14listinsts:core\x14listinsts:inst*uart0\x14"
           "dumpregs:cpu0:dx\x14");
    const std::vector<std::string> expected = {
        "\n",
        "\n",
        "inst   3 core ScriptCore                sys.cpu0\n",
        "inst   7      ?                         sys.uart0\n",
        "(2 instances)\n",
        "\n",
        "inst   3 core ScriptCore                sys.cpu0\n",
        "(1 instances)\n",
        "\n",
        "(0 instances)\n",
        "\n",
        "error: dumpregs: invalid flag 'x'\n",
        "sys.cpu0/ScriptCore:RES:Core/R0=42\n",
        "sys.cpu0/ScriptCore:RES:Core/FPSCR=0.5\n",
        "sys.cpu0/ScriptCore:RES:Core/NAME=\"core\"\n",
        "sys.cpu0/ScriptCore:RES:Core/BAD=(read error: E_internal_error)\n",
        "(4 regs total)\n",
    };
    EXPECT_EQ(u.messages(1), expected);
    // The adapter is declared after the UART and is destroyed before it, so it has to be detached
    // first or the UART would be left with a pointer to a dead object.
    u.uart->getQuentaInstance()->setAdapter(nullptr);
}

TEST(XELTO_Uart, RegisterDumpIsRefusedUnlessSwitchedOn)
{
    Uart u(paramsOf({{"uart_enable", "true"}}));
    FakeAdapter adapter;
    u.uart->getQuentaInstance()->setAdapter(&adapter);
    // The variable is not set here, so the answer names the switch and the adapter's registers do
    // not appear.
    u.send("\ndumpregs:\x14");
    EXPECT_EQ(u.messages(1), (std::vector<std::string>{"\n", "dumpregs: disabled (set KV_UART_DC4_DUMPREGS=1)\n"}));
    u.uart->getQuentaInstance()->setAdapter(nullptr);
}

TEST(XELTO_Uart, WildcardPatterns)
{
    struct Case
    {
        const char* pattern;
        const char* text;
        bool matches;
    };
    // A pattern has to cover the whole text. A backslash takes the next character literally, and
    // one at the very end, with nothing to follow it, makes the pattern match neither "ab" nor the
    // text with the backslash.
    const Case cases[] = {
        {"a?c", "abc", true},       {"a?c", "ac", false},          {"*", "", true},
        {"a*c", "abbbc", true},     {"a*c", "abbbd", false},       {"\\*x", "*x", true},
        {"\\*x", "ax", false},      {"ab\\", "ab", false},         {"ab\\", "ab\\", false},
        {"*b*", "aaba", true},      {"", "", true},                {"abc", "abcd", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Component__XELTO_Uart::matchesWildcard(c.pattern, c.text), c.matches)
            << c.pattern << " / " << c.text;
    // Exponential by plain backtracking; bounded here.
    const std::string many(5000, 'a');
    // The text holds no b, so the match must fail, but only after the stars could have been spread
    // over 5000 characters in a vast number of ways. A matcher that tried them all would not come
    // back.
    EXPECT_FALSE(Component__XELTO_Uart::matchesWildcard("*a*a*a*a*a*a*a*a*a*a*a*a*b", many));
    // An empty filter accepts anything, and plain text is looked for anywhere in the name. A
    // leading "=" asks for a match of the whole name, in which wildcards still count.
    EXPECT_TRUE(Component__XELTO_Uart::matchesSubstrOrWildcard("", "x"));
    EXPECT_TRUE(Component__XELTO_Uart::matchesSubstrOrWildcard("cpu", "sys.cpu0"));
    EXPECT_FALSE(Component__XELTO_Uart::matchesSubstrOrWildcard("=cpu", "sys.cpu0"));
    EXPECT_TRUE(Component__XELTO_Uart::matchesSubstrOrWildcard("=*", "sys.cpu0"));
}

// ---------------------------------------------------------------------------------------
// Files

TEST(XELTO_Uart, OutputFileAndAnOutputFileThatCannotBeOpened)
{
    halvane_test::ScratchDirectory directory;
    const std::string path = directory.file("out.txt");
    {
        Uart u(paramsOf({{"uart_enable", "true"}, {"out_file", path}}));
        // The length is given because the text has a NUL inside, where a plain literal would end.
        u.send(std::string("a\0b", 3));
        EXPECT_EQ(u.peer.received, std::string("a\0b", 3));
        // The file is read only after the UART has been terminated, since without
        // unbuffered_output the last characters need not have been written before that.
        u.uart.terminate();
    }
    // The file spells the NUL out, while the peer got the byte itself.
    EXPECT_EQ(readFile(path), "a<NUL>b");

    // The directory does not exist, so the file cannot be created. The failure is reported, and
    // the serial line goes on working without the file.
    const std::string bad = directory.file("missing/out.txt");
    Uart u(paramsOf({{"uart_enable", "true"}, {"out_file", bad}}));
    EXPECT_EQ(u.messages(-1), (std::vector<std::string>{"uart0: could not open output file <" + bad +
                                                        "> for writing: No such file or directory\n"}));
    u.send("ok");
    EXPECT_EQ(u.peer.received, "ok");
}

TEST(XELTO_Uart, UnconnectedSerialLineDrainsIntoTheOutputFile)
{
    halvane_test::ScratchDirectory directory;
    const std::string path = directory.file("out.txt");
    {
        // Without a peer the characters still have to leave the transmit FIFO, or it would fill up
        // and the flags would tell the software to wait. unbuffered_output lets the file be read
        // while the UART is running.
        Uart u(paramsOf({{"uart_enable", "true"}, {"out_file", path}, {"unbuffered_output", "true"}}), false);
        u.send("hello\n\x04");
        EXPECT_EQ(u.read(FR) & 0x81, 0x81u) << "clear to send, transmit FIFO empty";
        EXPECT_EQ(readFile(path), "hello\n\x04");
    }
}

struct InputCase
{
    const char* name;
    std::string file;
    std::string fed;  // after the prompt
};

TEST(XELTO_Uart, InputFileWaitsForThePrompt)
{
    // The blank after the colon is part of the prompt, while blanks and tabs between the words of
    // the escape line are not. Either kind of line end closes the escape line and is not fed.
    const InputCase cases[] = {
        {"LF", "## WaitForPrompt login: \nroot\n", "root\n"},
        {"CRLF", "##\tWaitForPrompt  login: \r\nroot\r\n", "root\r\n"},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        halvane_test::ScratchDirectory directory;
        const std::string path = directory.file("in.txt");
        halvane_test::write_file(path, c.file);
        Uart u(paramsOf({{"uart_enable", "true"}, {"in_file", path}}));
        u.write(LCR_H, 0x70);
        // Waits on the serial line throughout: should the UART ask the line while it holds for the
        // prompt, this character would turn up.
        u.peer.offered = {'!'};
        for (int i = 0; i < 5; ++i)
            u.uart->handleByteClockSignal();
        EXPECT_EQ(u.read(FR) & 0x10, 0x10u) << "nothing arrives, not even from the line";
        // The prompt comes in two parts, and it is complete only with the final blank.
        u.send("login:");
        u.send(" ");
        std::string got;
        // Two reads more than there are characters, since a read of an empty FIFO gives 0 and only
        // then fetches. The surplus may also bring in the '!' of the line, so only the beginning
        // is compared.
        for (std::size_t i = 0; i < c.fed.size() + 2; ++i) {
            const uint32_t value = u.read(DR);
            if (value)
                got.push_back(char(value));
        }
        EXPECT_EQ(got.substr(0, c.fed.size()), c.fed);
    }
}

// LCR_H is left alone, so the FIFOs are off. The input file is then passed over and the characters
// come from the serial line.
TEST(XELTO_Uart, InputFileIsNotReadWithoutFifos)
{
    halvane_test::ScratchDirectory directory;
    const std::string path = directory.file("in.txt");
    halvane_test::write_file(path, "abc");
    Uart u(paramsOf({{"uart_enable", "true"}, {"in_file", path}}));
    u.peer.offered = {'s'};
    EXPECT_EQ(u.read(DR), 0u);
    EXPECT_EQ(u.read(DR), uint32_t('s')) << "the line, not the file";
}

TEST(XELTO_Uart, APipeAsInputFileLosesNothingToTheLookAhead)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The whole text is in the pipe before the UART opens it. A pipe cannot be wound back, so what
    // is read ahead in search of an escape line has to be kept and fed later, or "after" would be
    // lost in part.
    const std::string text = "plain line\n##WaitForPrompt$\nafter\n";
    ASSERT_EQ(::write(ends[1], text.data(), text.size()), ssize_t(text.size()));
    ::close(ends[1]);
    Uart u(paramsOf({{"uart_enable", "true"}, {"in_file", "/dev/fd/" + std::to_string(ends[0])}}));
    ::close(ends[0]);
    u.write(LCR_H, 0x70);
    std::string got;
    // Twenty reads are more than the 11 characters before the escape line, so the text stops
    // because the UART waits for the prompt and not because the loop ran out.
    for (int i = 0; i < 20; ++i)
        if (const uint32_t value = u.read(DR))
            got.push_back(char(value));
    EXPECT_EQ(got, "plain line\n");
    u.send("$");
    for (int i = 0; i < 10; ++i)
        if (const uint32_t value = u.read(DR))
            got.push_back(char(value));
    EXPECT_EQ(got, "plain line\nafter\n");
}

// What reading the data register `times` over gives, the zeros of an empty FIFO left out.
std::string receivedOf(Uart& u, int times)
{
    // Allow at least one read more than the characters expected: the first read of an empty FIFO
    // gives 0 and only then fetches. A NUL that was really received would be left out as well.
    std::string got;
    for (int i = 0; i < times; ++i)
        if (const uint32_t value = u.read(DR))
            got.push_back(char(value));
    return got;
}

void writeAll(int fd, const std::string& text)
{
    // A failed assertion leaves only this function; the calling test is marked as failed but runs
    // on.
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
}

// A FIFO is opened and read without waiting for a writer: the UART receives nothing while
// no writer has it open, or its writer wrote nothing, and the line is not asked meanwhile
// (a FIFO has no end, another writer may come); what writers write arrives as it comes, a
// partial escape line waiting for its rest, and a writer that leaves and another that
// comes are both read.
TEST(XELTO_Uart, AFifoAsInputFileIsReadAsItsWritersWrite)
{
    halvane_test::ScratchDirectory directory;
    const std::string path = directory.file("in.fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    Uart u(paramsOf({{"uart_enable", "true"}, {"in_file", path}}));
    const std::vector<std::string> waiting = {"uart0: waiting for a writer on FIFO '" + path + "'\n"};
    EXPECT_EQ(u.messages(0), waiting);
    u.write(LCR_H, 0x70);
    // If the UART turned to the serial line while the FIFO is silent, this character would spoil
    // one of the comparisons below.
    u.peer.offered = {'!'};
    EXPECT_EQ(receivedOf(u, 5), "") << "no writer";

    // Opening a FIFO for writing without waiting fails when nobody has it open for reading, so
    // success proves that the UART keeps its end open.
    const int first = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(first, 0) << "the UART holds the FIFO open for reading";
    EXPECT_EQ(receivedOf(u, 5), "") << "a writer that wrote nothing";
    writeAll(first, "ec");
    EXPECT_EQ(receivedOf(u, 5), "ec") << "a line that cannot be an escape line is fed as it comes";
    // The newline finishes a line of plain text, which is fed. "##Wait" may still become an escape
    // line and is held back until the rest decides it.
    writeAll(first, "ho\n##Wait");
    EXPECT_EQ(receivedOf(u, 5), "ho\n");
    writeAll(first, "ForPrompt $ \nls");
    EXPECT_EQ(receivedOf(u, 5), "") << "waiting for the prompt, the escape line consumed";
    u.send("$ ");
    EXPECT_EQ(receivedOf(u, 5), "ls");
    ::close(first);
    EXPECT_EQ(receivedOf(u, 5), "") << "the writer left: nothing, and not the line";

    const int second = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(second, 0);
    // Starts in the middle of the line "ls" that the first writer left, so the text goes on across
    // the change of writers.
    writeAll(second, "\npwd\n");
    EXPECT_EQ(receivedOf(u, 8), "\npwd\n");
    ::close(second);
    EXPECT_EQ(u.messages(0), waiting) << "said once";
}

// A regular file and a pipe end: once all was fed, a line without its newline too, the
// serial line takes over.
TEST(XELTO_Uart, AtTheEndOfAFileOrAPipeTheLineTakesOver)
{
    // Both have an end, unlike a named FIFO. "##WaitFor" could still become an escape line, so it
    // is held back until the end shows that nothing follows; then it is fed as text.
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "file");
        halvane_test::ScratchDirectory directory;
        std::string path = directory.file("in.txt");
        int ends[2] = {-1, -1};
        if (pipe) {
            ASSERT_EQ(::pipe(ends), 0);
            writeAll(ends[1], "##WaitFor");
            ::close(ends[1]);
            path = "/dev/fd/" + std::to_string(ends[0]);
        } else {
            halvane_test::write_file(path, "##WaitFor");
        }
        Uart u(paramsOf({{"uart_enable", "true"}, {"in_file", path}}));
        // The test's read end has to stay open until the UART has opened the path that names it.
        if (pipe)
            ::close(ends[0]);
        u.write(LCR_H, 0x70);
        u.peer.offered = {'!'};
        // Fifteen reads for ten characters: nine from the input, then the one from the line.
        EXPECT_EQ(receivedOf(u, 15), "##WaitFor!");
    }
}

// An input file that cannot be read is said with its cause, and the line serves alone.
TEST(XELTO_Uart, AnInputFileThatCannotBeOpenedIsSaidWithItsCause)
{
    halvane_test::ScratchDirectory directory;
    const struct
    {
        std::string path;
        const char* cause;
    } cases[] = {{directory.file("missing"), "No such file or directory"}, {directory.path(), "Is a directory"}};
    // One path does not exist, and the other exists but is a directory. The message differs, but
    // in both cases the UART goes on with the serial line alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Uart u(paramsOf({{"uart_enable", "true"}, {"in_file", c.path}}));
        EXPECT_EQ(u.messages(-1), (std::vector<std::string>{"uart0: could not open input file <" + c.path +
                                                            "> for reading: " + c.cause + "\n"}));
        u.write(LCR_H, 0x70);
        u.peer.offered = {'!'};
        EXPECT_EQ(receivedOf(u, 3), "!");
    }
}

// The line at the start of the unfed input, as much of it as has come.
TEST(XELTO_Uart, EscapeLinesAreDecidedOnlyOnceEnoughOfThemCame)
{
    // 16 bytes up to the prompt and 482 of prompt make 498, the longest escape line without its
    // line end. One more character and the line is plain text, however it goes on.
    const std::string longLine = "##WaitForPrompt " + std::string(482, 'p');  // 498 bytes
    // Each row gives the unfed input and says whether more can come. The length counts what an
    // escape line takes out of the input, line end included: "##WaitForPrompt $ " is 18 bytes and
    // its newline makes 19. Rows that are text or undecided leave the prompt empty and the length
    // 0.
    const struct
    {
        const char* name;
        std::string escape, pending;
        bool ended;
        EscapeLine::Kind kind;
        std::string prompt;
        std::size_t length;
    } cases[] = {
        {"nothing yet", "##", "", false, EscapeLine::Undecided, "", 0},
        {"nothing more", "##", "", true, EscapeLine::Text, "", 0},
        {"a part of the sequence", "##", "#", false, EscapeLine::Undecided, "", 0},
        {"a part of the word", "##", "## \tWaitFo", false, EscapeLine::Undecided, "", 0},
        {"a prompt without its line end", "##", "##WaitForPrompt $ ", false, EscapeLine::Undecided, "", 0},
        {"a carriage return without what follows", "##", "##WaitForPrompt $\r", false, EscapeLine::Undecided, "", 0},
        {"the same, ended", "##", "##WaitForPrompt $ ", true, EscapeLine::Text, "", 0},
        {"an escape line", "##", "##WaitForPrompt $ \nls\n", false, EscapeLine::Escape, "$ ", 19},
        {"with CRLF", "##", "## WaitForPrompt $\r\nls", false, EscapeLine::Escape, "$", 20},
        {"a carriage return alone", "##", "##WaitForPrompt $\rx", false, EscapeLine::Text, "", 0},
        {"another word", "##", "##Wait for", false, EscapeLine::Text, "", 0},
        {"plain text", "##", "ls", false, EscapeLine::Text, "", 0},
        {"an empty line", "##", "\n", false, EscapeLine::Text, "", 0},
        {"no prompt", "##", "##WaitForPrompt  \n", false, EscapeLine::Text, "", 0},
        {"the longest", "##", longLine, false, EscapeLine::Undecided, "", 0},
        {"the longest ended", "##", longLine + "\n", false, EscapeLine::Escape, longLine.substr(16), 499},
        {"one longer", "##", longLine + "p\n", false, EscapeLine::Text, "", 0},
        {"an empty sequence", "", "WaitForPrompt >\n", false, EscapeLine::Escape, ">", 16},
        {"an empty sequence's text", "", "Wa", false, EscapeLine::Undecided, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Three characters that were already fed stand in front, so the line has to be judged from
        // position 3 and not from the start of the buffer.
        const EscapeLine line = classifyLine("fed" + c.pending, 3, c.escape, c.ended);
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_EQ(line.prompt, c.prompt);
        EXPECT_EQ(line.length, c.length);
    }
}

// ---------------------------------------------------------------------------------------
// Debug view and checkpoint

TEST(XELTO_Uart, DebugReadsOfTheDataRegisterGiveTheLastValue)
{
    Uart u(paramsOf({{"uart_enable", "true"}}));
    u.peer.offered = {'k'};
    u.write(DR, 'w');
    uint64_t value = 0;
    EXPECT_EQ(u.uart->debug_read(DR, &value, true), 0);
    // The debugger's read shows the character written last, not the one waiting to be received.
    EXPECT_EQ(value, uint64_t('w'));
    // Looks at the head of the receive FIFO and leaves it there, as the bus read that follows
    // still gets it.
    EXPECT_EQ(u.uart->debugRead(DR), uint32_t('k')) << "the head, not consumed";
    EXPECT_EQ(u.read(DR), uint32_t('k'));
    const uint64_t send = 'd';
    // A debugger's write to the data register sends the character as a bus write does.
    EXPECT_EQ(u.uart->debug_write(DR, &send, false), 0);
    EXPECT_EQ(u.peer.received, "wd");
}

TEST(XELTO_Uart, CheckpointRestoresTheFifosIntoAFreshUart)
{
    halvane_test::ScratchDirectory directory;
    zav::ZAVStreamInterface store(directory.path(), "uart");
    {
        // Closed in a block of its own so that the saving UART is gone before another one takes up
        // its record.
        Uart saved(paramsOf({{"untimed_fifos", "false"}}));
        saved.write(LCR_H, 0x70);
        saved.write(CR, 0x201);  // receive only
        saved.peer.offered = {'x', 'y', 'z'};
        // One character comes in with each call, so three calls leave x, y and z in the receive
        // FIFO for the record.
        for (int i = 0; i < 3; ++i)
            saved.uart->handleByteClockSignal();
        ASSERT_TRUE(saved.checkpoint().saveState(&store));
    }
    const std::string record = readFile(directory.file("uart-root"));
    EXPECT_NE(record.find("\"tx_enabled\" : 1"), std::string::npos) << record;
    EXPECT_NE(record.find("\"rx_enabled\" : 0"), std::string::npos) << record;

    Uart restored;
    ASSERT_TRUE(restored.checkpoint().restoreState(&store));
    // The characters have to come out in the order of their arrival, and the peer of this UART
    // offers none, so they can only stem from the record.
    EXPECT_EQ(restored.read(DR), uint32_t('x'));
    EXPECT_EQ(restored.read(DR), uint32_t('y'));
    EXPECT_EQ(restored.read(DR), uint32_t('z'));
    EXPECT_EQ(restored.read(CR) & 0x301, 0x201u);

    // An array longer than the ring is refused.
    std::string longer = record;
    const std::size_t in = longer.find("\"in\" : [");
    ASSERT_NE(in, std::string::npos);
    std::string many = "\"in\" : [";
    // Seventeen values for a ring of sixteen. They are written into the saved text itself, so the
    // rest of the record stays valid and the length is the only reason to refuse it.
    for (int i = 0; i < 17; ++i)
        many += std::to_string(65 + i) + (i < 16 ? ", " : "");
    // Replaces the array up to its closing bracket, which stays in place.
    longer.replace(in, longer.find(']', in) - in, many);
    halvane_test::write_file(directory.file("uart-root"), longer);
    Uart refusing;
    EXPECT_FALSE(refusing.checkpoint().restoreState(&store));
    EXPECT_EQ(refusing.read(DR), 0u) << "the receive FIFO is left empty";
}

// The record with each byte timer saved as a tick count ("timer" : "<digits>") given as
// `timer` instead; the record as it is when it holds none.
std::string withTickTimers(const std::string& record, const std::string& timer)
{
    const std::string key = "\"timer\" : \"";
    std::string out;
    std::size_t copied = 0;
    // Copies the record piece by piece: the text before each match, then the new value. `copied`
    // marks where the unread rest begins, just behind the closing quote of the replaced value.
    for (std::size_t at = record.find(key); at != std::string::npos; at = record.find(key, at + 1)) {
        const std::size_t digits = at + key.size();
        const std::size_t end = record.find_first_not_of("0123456789", digits);
        // Passes over values that are not made of digits alone, such as "None" or an empty text;
        // they remain as they were saved.
        if (end == digits || end == std::string::npos || record[end] != '"')
            continue;
        out += record.substr(copied, at - copied) + "\"timer\" : " + timer;
        copied = end + 1;
        at = end;
    }
    return out + record.substr(copied);
}

// The byte timer is part of the record: characters still in the transmit FIFO at the save
// go out of the restored UART at the baud rate; a timer that is not a tick count or
// "None" is refused.
TEST(XELTO_Uart, CheckpointKeepsTheByteTimerSoTheTransmitFifoDrainsAfterARestore)
{
    halvane_test::ScratchDirectory directory;
    zav::ZAVStreamInterface store(directory.path(), "uart");
    {
        Uart saved(paramsOf({{"untimed_fifos", "false"}}));
        saved.write(IBRD, 24);
        saved.write(LCR_H, 0x70);
        saved.write(CR, 0x301);
        // No time is run before the save, so all three characters are still in the transmit FIFO
        // and the peer has received none.
        saved.send("abc");
        ASSERT_TRUE(saved.checkpoint().saveState(&store));
        EXPECT_EQ(saved.peer.received, "");
    }
    const std::string record = readFile(directory.file("uart-root"));
    // It holds the timer as a tick count.
    ASSERT_NE(withTickTimers(record, "\"None\""), record) << record;

    // With the timer as saved, the three characters go out. "None" is a valid record of a timer
    // that is not running, so the restore succeeds but nothing moves. 4294967296 is 2^32, one more
    // than 32 bits can hold, and is refused like the texts that are not numbers.
    struct Case
    {
        const char* timer;
        bool restored;
        const char* sent;
    } const cases[] = {
        {nullptr, true, "abc"},       {"\"None\"", true, ""},           {"\"x\"", false, ""},
        {"\"-1\"", false, ""},       {"\"4294967296\"", false, ""},   {"\"\"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timer ? c.timer : "as saved");
        halvane_test::write_file(directory.file("uart-root"),
                                 c.timer ? withTickTimers(record, c.timer) : record);
        Uart restored(paramsOf({{"untimed_fifos", "false"}}));
        EXPECT_EQ(restored.checkpoint().restoreState(&store), c.restored);
        // At 38400 baud three frames take about 781 microseconds, so an empty result after 2000
        // means that the timer stands still and not that the time was too short.
        restored.scheduler.runFor(2000 * Microsecond);
        EXPECT_EQ(restored.peer.received, c.sent);
    }
}

// The "line_buffer" text of a saved record.
std::string savedLine(const std::string& record)
{
    // Takes the text up to the next quote, which is right for the plain letters used here but not
    // for a line that contains a quote itself.
    const std::string key = "\"line_buffer\" : \"";
    const std::size_t start = record.find(key);
    if (start == std::string::npos)
        return "(no line_buffer)";
    const std::size_t from = start + key.size();
    return record.substr(from, record.find('"', from) - from);
}

TEST(XELTO_Uart, ALineNeverEndedKeepsOnlyWhatItsTraceShowsAndLongerSavedLinesAreRefused)
{
    halvane_test::ScratchDirectory directory;
    zav::ZAVStreamInterface store(directory.path(), "uart");
    std::string record;
    {
        Uart u(paramsOf({{"uart_enable", "true"}}));
        slave_test::EventRecorder lines(u.trace(), "xelto_line_buffered_out");
        u.send(std::string(5000, 'x'));
        ASSERT_TRUE(u.checkpoint().saveState(&store));
        record = readFile(directory.file("uart-root"));
        // Of 5000 characters 256 are kept: the 255 that the trace can show and one more, from
        // which it can tell that the line was longer and needs the dots. A line that never ends
        // thus cannot grow without limit.
        EXPECT_EQ(savedLine(record), std::string(256, 'x'));
        u.send("\n");
        ASSERT_EQ(lines.events.size(), 1u);
        const slave_test::Event& line = lines.events[0];
        EXPECT_EQ(std::string(line.bytes[0].begin(), line.bytes[0].end()).substr(0, 258), std::string(255, 'x') + "...");
    }
    // 256 is the most a UART saves itself and is accepted; 257 is the first length that is
    // refused.
    struct Case
    {
        std::size_t length;
        bool restored;
    } const cases[] = {{256, true}, {257, false}, {5000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string edited = record;
        const std::size_t at = edited.find(savedLine(record));
        edited.replace(at, 256, std::string(c.length, 'y'));
        halvane_test::write_file(directory.file("uart-root"), edited);
        Uart restoring(paramsOf({{"uart_enable", "true"}}));
        slave_test::EventRecorder lines(restoring.trace(), "xelto_line_buffered_out");
        EXPECT_EQ(restoring.checkpoint().restoreState(&store), c.restored);
        // A newline brings out whatever line the UART holds. After a refused restore it holds
        // none, and an empty line gives no event.
        restoring.send("\n");
        EXPECT_EQ(lines.events.size(), c.restored ? 1u : 0u) << "a refused line is not taken";
    }
}

// ---------------------------------------------------------------------------------------
// Factory

TEST(XELTO_Uart, FactoryPublishesTheUartAndItsChildren)
{
    fab::ComponentFactory* factory = XELTO_Uart_GetFactory();
    ASSERT_GE(factory->getTargetCount(), 4u);
    const fab::TargetInfo* own = factory->getTargetInfo(0u);
    EXPECT_STREQ(own->targetInfo->targetName, "XELTO_Uart");
    EXPECT_STREQ(own->targetInfo->description, "VANTOR Tenvik UART(XELTO)");
    ASSERT_EQ(own->targetInfo->numberOfParameters, 15u);
    EXPECT_STREQ(own->parameterInfo[0].name, "clock_rate");
    EXPECT_STREQ(own->parameterInfo[12].name, "revision");
    // The entry behind the last parameter has the id 0 and closes the table.
    EXPECT_EQ(own->parameterInfo[15].id, 0u);
    for (uint32_t i = 0; i < 15; ++i)
        EXPECT_STRNE(own->parameterInfo[i].name, "size");
    std::vector<std::string> names;
    for (unsigned index = 0; index < factory->getTargetCount(); ++index)
        names.push_back(factory->getTargetInfo(index)->instanceName);
    // The bus slave's factory publishes no target of its own, so "busslave" adds none.
    EXPECT_EQ(names.front(), "");
    const auto divider = std::find(names.begin(), names.end(), "clk_divider");
    EXPECT_NE(divider, names.end());
    // The search begins at the divider, so the timer has to be listed behind it, as a child
    // follows its parent. If the divider is missing, nothing is left to search and this check
    // fails too.
    EXPECT_NE(std::find(divider, names.end(), "timer"), names.end());
    // An index equal to the count is one past the end and has to give null instead of reading
    // beyond the list.
    EXPECT_EQ(factory->getTargetInfo(factory->getTargetCount()), nullptr);
    factory->dereference();
}

}  // namespace
