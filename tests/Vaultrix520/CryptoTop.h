#pragma once

// The crypto accelerator in a test top on the SystemC kernel: a scripted bus master on
// its register window (secure and privileged unless a step says otherwise), a RAM of the
// framework's bus slave on its memory master, recorders of its trace sources and of its
// lines, and the parent's end of its control port. Scripts run as a scheduler thread.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Bus/SlaveTestSupport.h"
#include "Components/Vaultrix520/gen_Vaultrix520.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Core/FABControlProtocol.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/ValuePorts.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/SecureEnclave/NVM_OTP.h"
#include "support/KernelScheduler.h"
#include "support/TestScheduler.h"

namespace crypto_test {

// Register offsets the scripts use.
namespace reg {
constexpr uint64_t ChachaControl = 0x380, ChachaKey0 = 0x388, ChachaIv0 = 0x3A8, ChachaIv1 = 0x3AC,
                   ChachaCountLow = 0x3B8, ChachaCountHigh = 0x3BC;
constexpr uint64_t AesKey0 = 0x400, AesKey1 = 0x420, AesIv0 = 0x440, AesIv1 = 0x450, AesCounter = 0x460,
                   AesRemaining = 0x4BC, AesControl = 0x4C0, AesNoIncrement = 0x4D8;
constexpr uint64_t HashH0 = 0x640, HashAutoPadding = 0x684, HashXor = 0x688, HashSelect = 0x6A4,
                   HashControl = 0x7C0, HashPadCfg = 0x7C8, HashLength0 = 0x7CC, HashLength1 = 0x7D0;
constexpr uint64_t AesClock = 0x810, HashClock = 0x818, ChachaClock = 0x858, ClockStatus = 0x824;
constexpr uint64_t CryptoCtl = 0x900, GhashSubkey = 0x960, GhashIv = 0x970, GhashInit = 0x984;
constexpr uint64_t Irr = 0xA00, Imr = 0xA04, Icr = 0xA08, HostRgfSignature = 0xA24;
constexpr uint64_t DinBuffer = 0xC00, DinMemBusy = 0xC20, DinAddress = 0xC28, DinCount = 0xC2C,
                   DinSramAddress = 0xC30, DinSramCount = 0xC34, DinSramBusy = 0xC38, DinFifoEmpty = 0xC50,
                   DinFifoReset = 0xC58;
constexpr uint64_t DoutBuffer = 0xD00, DoutAddress = 0xD28, DoutCount = 0xD2C, DoutSramAddress = 0xD30,
                   DoutSramCount = 0xD34, DoutFifoEmpty = 0xD50;
constexpr uint64_t SramData = 0xF00, SramAddress = 0xF04;
constexpr uint64_t ApbFiltering = 0x1E38;
}  // namespace reg

// Bits of the host interrupt register.
constexpr uint32_t SramToDin = 1u << 4, DoutToSram = 1u << 5, MemToDin = 1u << 6, DoutToMem = 1u << 7,
                   SymDmaCompleted = 1u << 11;

using Bytes = std::vector<uint8_t>;

inline Bytes fromHex(const std::string& hex)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline std::string toHex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// A line end that records the levels it is driven to, true for Set.
struct Line
{
    Line() { port.setValue.addBinding(fab::memberBinding(this, &Line::record)); }
    void record(fab::Signal::State state) { levels.push_back(state == fab::Signal::Set); }
    fab::Signal port;
    std::vector<bool> levels;
};

// A value end that records what it is driven to.
struct ValueLine
{
    ValueLine() { port.setValue.addBinding(fab::memberBinding(this, &ValueLine::record)); }
    void record(unsigned int value) { values.push_back(value); }
    fab::ValuePort port;
    std::vector<unsigned int> values;
};

// With an OTP, the enclave's NVM/OTP memory (8 KiB, zero, no image file) sits on the
// OTP master, and the debug-enable and lifecycle lines are connected.
struct WithOtp
{
    fab::Params params;
};

class CryptoTop
{
public:
    static constexpr uint64_t RamBytes = 0x100000;

    // Without a kernel of its own the test skips; check usable() first.
    explicit CryptoTop(const fab::Params& params = fab::Params(), bool deviceBehindMaster = false);
    CryptoTop(const fab::Params& params, const WithOtp& otp);
    ~CryptoTop();
    static bool usable() { return halvane_test::KernelScheduler::kernelFresh(); }

    // Runs the script as a scheduler thread on the kernel until it returns.
    void run(const std::function<void()>& script);

    uint32_t read(uint64_t offset);
    void write(uint64_t offset, uint32_t value);
    // Consecutive registers from a byte string, each least significant byte first.
    void writeBytes(uint64_t offset, const Bytes& bytes);
    Bytes readBytes(uint64_t offset, uint32_t count);
    pv::Tx_Result access(bool isRead, uint64_t offset, uint64_t& value, uint32_t bytes);
    void setAccess(bool secure, bool privileged);

    // The RAM on the memory master.
    Bytes ram;
    // With deviceBehindMaster, the memory master reaches this device instead.
    slave_test::Device device;

    std::unique_ptr<halvane_test::KernelScheduler> kernel;
    std::unique_ptr<Vaultrix520> accelerator;
    fab::FABControlProtocol control;
    Line irq;
    Line idle;
    std::unique_ptr<register_test::BusMaster> bus;
    std::unique_ptr<pv::BusSlave> memory;
    // One recorder per source, made on first use.
    slave_test::EventRecorder& events(const std::string& source);
    std::vector<std::string> runLog(bool warnings);

    // The OTP's bytes, through its debug interface.
    void otpWrite(uint64_t offset, const Bytes& bytes);
    void otpWriteWord(uint64_t offset, uint32_t word);
    Bytes otpRead(uint64_t offset, uint32_t count);
    uint32_t otpReadWord(uint64_t offset);
    // True for the lines whose last level is Set.
    uint32_t dcuLinesSet() const;
    void forgetLines();

    std::unique_ptr<IoT_Halvane_2400_NMS::Component__NVM_OTP> otp;
    fab::FABControlProtocol otpControl;
    Line dcuEn[128];
    ValueLine lcs;
    std::unique_ptr<register_test::BusMaster> code;

private:
    void build(const fab::Params& params, bool deviceBehindMaster, const fab::Params* otpParams);
    std::map<std::string, std::unique_ptr<slave_test::EventRecorder>> recorders;
};

// The text of a string field of an event, without its terminating zero.
inline std::string textOf(const slave_test::Event& event, size_t field)
{
    const Bytes& bytes = event.bytes.at(field);
    return std::string(bytes.begin(), bytes.empty() ? bytes.end() : bytes.end() - 1);
}

inline CryptoTop::CryptoTop(const fab::Params& params, bool deviceBehindMaster) : ram(RamBytes, 0)
{
    build(params, deviceBehindMaster, nullptr);
}

inline CryptoTop::CryptoTop(const fab::Params& params, const WithOtp& withOtp) : ram(RamBytes, 0)
{
    build(params, false, &withOtp.params);
}

inline void CryptoTop::build(const fab::Params& params, bool deviceBehindMaster, const fab::Params* otpParams)
{
    if (!usable())
        return;
    kernel = std::make_unique<halvane_test::KernelScheduler>();
    if (otpParams) {
        fab::Params memoryParams = *otpParams;
        memoryParams.set("use_image_file = false");
        memoryParams.set("fill1 = 0");
        memoryParams.set("fill2 = 0");
        fab::ComponentFactory* otpFactory = IoT_Halvane_2400_NMS::NVM_OTP_GetFactory();
        otp.reset(static_cast<IoT_Halvane_2400_NMS::Component__NVM_OTP*>(
            otpFactory->instantiate("top.otp", kernel->context(), memoryParams)));
        otpFactory->dereference();
        EXPECT_TRUE(otpControl.connectTo(otp->findPort("$control"), fab::EdgeLabelPtr()));
        otpControl.init();
        otpControl.reset(0);
    }
    fab::ComponentFactory* factory = Vaultrix520_GetFactory();
    accelerator.reset(static_cast<Vaultrix520*>(factory->instantiate("top.vaultrix", kernel->context(), params)));
    factory->dereference();
    EXPECT_TRUE(control.connectTo(accelerator->findPort("$control"), fab::EdgeLabelPtr()));
    EXPECT_TRUE(accelerator->findPort("irq") >> irq.port);
    EXPECT_TRUE(accelerator->findPort("is_idle") >> idle.port);
    memory.reset(PVBusSlave_Create("top.ram", kernel->context(), RamBytes, pv::ACCESS_64_BITS));
    if (deviceBehindMaster)
        EXPECT_TRUE(memory->getDevice() >> device.port);
    else {
        memory->setAccess(0, RamBytes, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
        memory->provideReadWriteStorage(0, RamBytes, ram.data());
    }
    EXPECT_TRUE(accelerator->findPort("pvbus_m") >> memory->getBusPort());
    bus = std::make_unique<register_test::BusMaster>(accelerator->findPort("pvbus_s"));
    code = std::make_unique<register_test::BusMaster>(accelerator->findPort("pvbus_code"));
    if (otp) {
        EXPECT_TRUE(accelerator->findPort("pvbus_nvm") >> otp->findPort("pvbus"));
        for (uint32_t line = 0; line < 128; ++line)
            EXPECT_TRUE(accelerator->findPort("dcu_en", line) >> dcuEn[line].port);
        EXPECT_TRUE(accelerator->findPort("lcs") >> lcs.port);
    }
    setAccess(true, true);
    control.init();
    control.reset(0);
    // Messages are recorded from the start, where the component has its sources.
    auto* trace = dynamic_cast<ZIVO::v1::ComponentTraceInterface*>(
        accelerator->debugTarget().ObtainInterface(fab::ComponentTrace::FAB_IFNAME(), 0, nullptr));
    if (trace && trace->GetTraceSource("RunLog"))
        events("RunLog");
}

inline CryptoTop::~CryptoTop()
{
    recorders.clear();
    bus.reset();
    code.reset();
    accelerator.reset();
    memory.reset();
    otp.reset();
}

inline void CryptoTop::otpWrite(uint64_t offset, const Bytes& bytes)
{
    std::vector<uint64_t> values(bytes.begin(), bytes.end());
    EXPECT_EQ(otp->debug_write(2, 0, offset, uint32_t(values.size()), values.data(), false, nullptr), 0);
}

inline void CryptoTop::otpWriteWord(uint64_t offset, uint32_t word)
{
    otpWrite(offset, {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)});
}

inline Bytes CryptoTop::otpRead(uint64_t offset, uint32_t count)
{
    std::vector<uint64_t> values(count);
    EXPECT_EQ(otp->debug_read(2, 0, offset, count, values.data(), false, nullptr), 0);
    return Bytes(values.begin(), values.end());
}

inline uint32_t CryptoTop::otpReadWord(uint64_t offset)
{
    const Bytes bytes = otpRead(offset, 4);
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

inline uint32_t CryptoTop::dcuLinesSet() const
{
    uint32_t count = 0;
    for (const Line& line : dcuEn)
        count += !line.levels.empty() && line.levels.back();
    return count;
}

inline void CryptoTop::forgetLines()
{
    for (Line& line : dcuEn)
        line.levels.clear();
    lcs.values.clear();
}

inline void CryptoTop::run(const std::function<void()>& script)
{
    halvane_test::FunctionRunnable runnable(script, "firmware");
    std::unique_ptr<fab::v1_scheduler::SchedulerThread> thread(kernel->scheduler().createThread("firmware", &runnable));
    thread->start();
    kernel->runFor(1);
}

inline void CryptoTop::setAccess(bool secure, bool privileged)
{
    bus->attributes.setFlag(pv::ATTR_NON_SECURE, !secure);
    bus->attributes.setFlag(pv::ATTR_PRIVILEGED, privileged);
}

inline pv::Tx_Result CryptoTop::access(bool isRead, uint64_t offset, uint64_t& value, uint32_t bytes)
{
    return isRead ? bus->read(offset, value, bytes) : bus->write(offset, value, bytes);
}

inline uint32_t CryptoTop::read(uint64_t offset)
{
    return bus->read32(offset);
}

inline void CryptoTop::write(uint64_t offset, uint32_t value)
{
    bus->write32(offset, value);
}

inline void CryptoTop::writeBytes(uint64_t offset, const Bytes& bytes)
{
    for (size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t word = 0;
        for (size_t b = 0; b < 4 && i + b < bytes.size(); ++b)
            word |= uint32_t(bytes[i + b]) << (8 * b);
        write(offset + i, word);
    }
}

inline Bytes CryptoTop::readBytes(uint64_t offset, uint32_t count)
{
    Bytes bytes;
    for (uint32_t i = 0; i < count; i += 4) {
        const uint32_t word = read(offset + i);
        for (uint32_t b = 0; b < 4 && i + b < count; ++b)
            bytes.push_back(uint8_t(word >> (8 * b)));
    }
    return bytes;
}

inline slave_test::EventRecorder& CryptoTop::events(const std::string& source)
{
    std::unique_ptr<slave_test::EventRecorder>& recorder = recorders[source];
    if (!recorder) {
        auto* trace = dynamic_cast<ZIVO::v1::ComponentTraceInterface*>(accelerator->debugTarget().ObtainInterface(
            fab::ComponentTrace::FAB_IFNAME(), 0, nullptr));
        recorder = std::make_unique<slave_test::EventRecorder>(*trace, source.c_str());
    }
    return *recorder;
}

inline std::vector<std::string> CryptoTop::runLog(bool warnings)
{
    std::vector<std::string> texts;
    for (const slave_test::Event& event : events("RunLog").events)
        if (bool(event.values[0]) == warnings)
            texts.push_back(textOf(event, 0));
    return texts;
}

}  // namespace crypto_test
