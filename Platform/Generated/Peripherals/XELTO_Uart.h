#pragma once

// Component__XELTO_Uart: the serial port of the platform's subsystems. Software sees a
// 4 KiB register window (its register bank) behind the bus slave child; characters move
// to and from the serial peer on "serial_out" one per byte time, paced by a byte timer on
// the reference clock divided down to the baud rate, or at once after each data access
// with `untimed_fifos`. Transmitted text is traced line by line; a line ended by DC4
// (0x14) is an in-band command to the simulation. Received characters may come from an
// input file that can wait for the software's prompts.
//
// Files: XELTO_Uart.cpp the tables, the component's lifecycle and the device model;
// XELTO_UartText.cpp the transmit text path and the in-band commands;
// XELTO_UartInput.cpp the input file; XELTO_UartCheckpoint.cpp the debug view and the
// checkpoint record.

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Framework/Base/Files/CheckedFile.h"
#include "Framework/Base/Files/ComponentOutputFile.h"
#include "Framework/Base/Files/NonBlockingInput.h"
#include "Framework/Base/Files/RunOutputs.h"
#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Trace/FABEventSource.h"
#include "Framework/Components/Trace/TraceToggleController.h"
#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/ClockRateControl_63.h"
#include "Platform/Generated/Protocols/ClockSignal_63.h"
#include "Platform/Generated/Protocols/PVBus_63.h"
#include "Platform/Generated/Protocols/PVDevice_63.h"
#include "Platform/Generated/Protocols/SerialData_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/Protocols/TimerCallback_63.h"
#include "Platform/Generated/Protocols/TimerControl_63.h"
#include "Platform/Generated/RegisterBank.h"

namespace IoT_Halvane_2400_NMS {

// A ring of `depth` entries of which at most `limit` may be held: the depth while the
// FIFOs are enabled, 1 while they are disabled (a one-entry holding register).
template <class T>
class FIFO
{
public:
    explicit FIFO(uint32_t depth) : store(depth, T()), limit(depth) {}

    bool full() const { return count >= limit; }
    bool empty() const { return count == 0; }
    uint32_t entries() const { return count; }
    uint32_t depth() const { return uint32_t(store.size()); }
    void setLimit(uint32_t entries) { limit = entries; }

    // Callers check full() first; the ring holds at most its depth.
    void push(T value)
    {
        store[write] = value;
        write = next(write);
        ++count;
    }
    T pop()
    {
        const T value = store[read];
        read = next(read);
        --count;
        return value;
    }
    const T& head() const { return store[read]; }
    // The entry `age` places after the oldest.
    const T& at(uint32_t age) const { return store[(read + age) % store.size()]; }
    void clear() { count = read = write = 0; }

private:
    uint32_t next(uint32_t index) const { return index + 1 == store.size() ? 0 : index + 1; }

    std::vector<T> store;
    uint32_t limit;
    uint32_t count = 0;
    uint32_t read = 0;
    uint32_t write = 0;
};

class Component__XELTO_Uart : public GeneratedComponent<Component__XELTO_Uart, Component__XELTO_Uart_VESK>
{
public:
    Component__XELTO_Uart(const char* name, fab::SimulationContext* context, const fab::Params& params);
    ~Component__XELTO_Uart() override;
    static const GeneratedDescription& describe();

    void init() override;
    void reset(int level) override;
    void disconnect() override;
    void terminate() override;
    void serializeState(const char* name, cp::SerializationInterface* serializer) override;

    // The register map as the bus sees it (sbsa mode included), and the debugger's view.
    uint32_t registerRead(uint32_t offset);
    void registerWrite(uint32_t offset, uint32_t value);
    uint32_t debugRead(uint32_t offset);
    int debug_read(unsigned id, uint64_t* value, bool sideEffects) override;
    int debug_write(unsigned id, const uint64_t* value, bool sideEffects) override;

    // The registers without the sbsa gate.
    uint32_t getUARTDR();
    uint32_t getUARTRSR() const { return ((rsr & ~0x800u) | overrun) >> 8; }
    uint32_t getUARTFR() const { return fr; }
    uint32_t getUARTIBRD() const { return ibrd; }
    uint32_t getUARTFBRD() const { return fbrd; }
    uint32_t getUARTLCR_H() const { return lcr_h; }
    uint32_t getUARTCR() const { return cr | (rts ? 0x800u : 0u); }
    uint32_t getUARTIFLS() const { return ifls; }
    uint32_t getUARTIMSC() const { return irq_mask; }
    uint32_t getUARTRIS() const { return irq; }
    uint32_t getUARTMIS() const { return irq & irq_mask; }
    void putUARTDR(uint32_t value);
    void putUARTECR(uint32_t value);
    void putUARTIBRD(uint32_t value);
    void putUARTFBRD(uint32_t value);
    void putUARTLCR_H(uint32_t value);
    void putUARTCR(uint32_t value);
    void putUARTIFLS(uint32_t value);
    void putUARTIMSC(uint32_t value);
    void putUARTICR(uint32_t value);

    void enableFifo(bool enable);
    void flush();
    uint32_t byte_ticks() const { return 1u + word_len + stop_bits; }
    void update_clock();
    void update_interrupts();
    // After a restore: the divider, the interrupt line and RTS as the restored registers
    // set them.
    void driveRestoredOutputs();
    void set_rts(bool flag);
    // The byte time: 0 while disabled, else one byte-clock step.
    uint32_t handleByteClockSignal();

    // The transmit text path.
    void character_out_event(uint8_t c, bool fifo_overflow);
    void shutdownTest(uint8_t c);

    // The in-band commands.
    void executeDc4Command(const std::string& text);
    void printDc4(const std::string& text);
    static bool matchesSubstrOrWildcard(const std::string& pattern, const std::string& text);
    static bool matchesWildcard(const std::string& pattern, const std::string& text);
    static double getTime();

    // The input file.
    uint16_t computeInFile();
    void checkPrompt(uint8_t c);

    void closeFiles();
    // The output file's writes (with a flush when `flush`): the first failed write, flush
    // or close is warned about with its cause, and the file takes nothing more.
    void writeOutFile(const char* bytes, size_t size, bool flush);
    // Flushes the output file as its run output: 0, or the errno of its first failure.
    int flushOutFile();
    void warnOutFileFailed();

    // The component's debug-server instance (its adapter reaches the other instances).
    quenta::r0main::QuentaInstance* getQuentaInstance() const { return quentaInstance.get(); }

    PVBus_63 pvbus;
    SerialData_63 serial_out;
    ClockSignal_63 clk_in_ref;
    Signal_63 intr;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    class XELTO_UartCP;
    // Defined beside the checkpoint class, so that no other file needs it complete.
    struct CheckpointDeleter
    {
        void operator()(XELTO_UartCP* checkpoint) const;
    };
    struct Dc4LastRegisterValueEntry
    {
        uint64_t value;
        double time;
    };
    enum class InFileState : uint8_t
    {
        Reading,
        AtLineStart,
        WaitingForPrompt
    };

    static Table<RegisterRow> registerTable();
    // The debug register table: one entry per bank row, each with its storage slot.
    template <std::size_t Index>
    static uint32_t* debugSlot(GeneratedComponentBase& component);
    template <std::size_t... Index>
    static std::array<GeneratedRegister, sizeof...(Index)> debugRegisters(std::index_sequence<Index...>);
    void fixBusslave(fab::Params& busslave) const;
    unsigned timerSignal();
    void byteClockStep();
    void receiveStep(uint8_t signals);
    void transmitStep(uint8_t signals);
    void deviceReset();
    void claimOutFile();
    void openFiles();
    // Another output writes out_file: said once, and the UART leaves the file alone.
    void refuseOutFile(const std::string& failure);
    void configureTraceToggle();
    void resetTextState();
    void initTraceSources();
    void registerCheckpoint();
    void serializeTimer(cp::SerializationInterface* s);
    void driveBaudRate();
    // Drives `intr` at the level of the unmasked interrupts, whatever it drove before.
    void driveInterrupt();
    void releaseCheckpoint();
    bool inFileHasData() const;
    void readInFileAhead(std::size_t wanted);
    void listInstances(const std::string& pattern);
    void dumpRegisters(const std::string& argument);
    uint8_t peerSignals();

    // Register hooks: the accessors above, with the sbsa gate.
    void readRegister(RegisterAccess& access);
    void writeRegister(RegisterAccess& access);

    // Parameters.
    uint32_t clock_rate = 14745600;
    uint32_t baud_rate = 38400;
    bool uart_enable = false;
    bool untimed_fifos = true;
    std::string out_file;
    std::string in_file;
    bool unbuffered_output = false;
    std::string in_file_escape_sequence;
    bool shutdown_on_eot = false;
    std::string shutdown_tag;
    bool halt = false;
    bool enable_dc4 = true;
    std::string revision;
    bool flow_ctrl_mask_en = false;
    std::string toggle_zivo;

    // Device state, by the names of the checkpoint record.
    uint8_t lcr_h = 0;
    uint32_t irq = 0;
    uint32_t irq_mask = 0;
    uint16_t fr = 0x91;
    uint16_t ibrd = 0;
    uint8_t fbrd = 0;
    uint16_t ifls = 0x12;
    uint16_t cr = 0x300;
    uint16_t rsr = 0;
    uint8_t word_len = 8;
    uint8_t stop_bits = 1;
    uint32_t rx_intlevel = 8;
    uint32_t tx_intlevel = 8;
    bool fifo_enabled = false;
    bool enabled = false;
    bool tx_enable = true;
    bool rx_enable = true;
    uint16_t overrun = 0;
    uint16_t fifo_overrun = 0;
    bool rts = true;
    std::unique_ptr<FIFO<unsigned int>> in;
    std::unique_ptr<FIFO<unsigned int>> out;
    uint32_t last_dr = 0;
    bool interruptLevel = false;
    uint32_t triggerLevels[8] = {};
    uint32_t fifoDepth = 16;
    uint8_t periphId2 = 0;
    bool sbsa = false;
    RegisterBank bank;
    // The debugger's storage slot of each hardware register.
    uint32_t debugSlots[20] = {};

    // Trace and text path.
    uint64_t ticks = 0;
    // A traced line shows at most LineTraceLimit bytes; the buffer keeps one more, which
    // tells that the line was cut.
    static constexpr std::size_t LineTraceLimit = 255;
    static constexpr std::size_t LineBufferLimit = LineTraceLimit + 1;
    std::string line_buffer;
    uint32_t tag_index = 0;
    std::string matchedTag;
    fab::EventSourceBase characterIn{"", ""};
    fab::EventSourceBase characterOut{"", ""};
    fab::EventSourceBase lineBufferedOut{"", ""};
    ToggleInterface::ToggleZIVOController traceToggle;
    bool traceToggleActive = false;
    // Null without out_file, or when it could not be opened.
    std::unique_ptr<fab::CheckedFile> outFile;
    // outFile named by a path among the run's outputs, flushed before a checkpoint's save
    // and resumed after a restore.
    std::unique_ptr<fab::RunOutput> outFileOutput;
    fab::ComponentOutputFile outFileClaim;

    // In-band commands.
    uint32_t dc4OutputMode = 9;
    // "dumpregs:" reads every register with debugger rights: only with KV_UART_DC4_DUMPREGS.
    bool dumpregsEnabled = false;
    double timeBase = 0;
    uint64_t instructionBase = 0;
    double startTime = 0;
    std::map<std::string, Dc4LastRegisterValueEntry> lastRegisterValues;

    // Input file: closed without in_file, or when it could not be opened.
    fab::NonBlockingInput inFile;
    InFileState inFileState = InFileState::AtLineStart;
    // Bytes read from the file and not fed yet, from lookaheadPosition on.
    std::string inFileLookahead;
    std::size_t lookaheadPosition = 0;
    std::string prompt;
    uint32_t promptPosition = 0;

    std::unique_ptr<XELTO_UartCP, CheckpointDeleter> checkpoint;

    PVDevice_63 device;
    TimerCallback_63 timerCallback;
    TimerControl_63 timerControl;
    ClockRateControl_63 rateControl;
};
HALVANE_GENERATED_FACTORY(XELTO_Uart)

}  // namespace IoT_Halvane_2400_NMS
