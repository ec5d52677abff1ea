// The crypto accelerator as guest software drives it: public-key request words and their
// operands, data-path descriptors, engine controls, key provisioning through the shadow
// registers and the OTP window behind the register window. The input is a run of steps
// of a selector byte and a 32-bit value: selectors below 2 * the table's rows write the
// value to a row's register or read it, the others access any offset of the window (the
// offset from the value's high half, written data its low half) or, from 250 on, give the
// accelerator a cold reset, which reloads its keys from the OTP. Counts and operand sizes
// are cut to what keeps one input short. Whatever the guest does:
// - the accelerator's memory accesses stay inside the input and output descriptors the
//   guest gave it, and never move more bytes than the descriptor counts;
// - no register event carries a secret register's value, and no run-log line the hex
//   text of a word the guest wrote only into secret registers.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Components/Vaultrix520/gen_Vaultrix520.h"
#include "Components/Vaultrix520/gen_Vaultrix520_core.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Core/FABControlProtocol.h"
#include "Framework/Components/Core/FABParams.h"
#include "FuzzChecks.h"
#include "GuestBus.h"
#include "Platform/Generated/SecureEnclave/NVM_OTP.h"
#include "support/TestScheduler.h"

namespace halvane_fuzz {

namespace {

constexpr uint64_t DinAddress = 0xC28, DinCount = 0xC2C, DoutAddress = 0xD28, DoutCount = 0xD2C;
constexpr uint32_t LliCountBits = 0x3FFFFFFF;
constexpr uint32_t ColdReset = 250;
constexpr uint32_t OtpBytes = 0x2000;

// The registers a guest's requests and key records go through, each with the bits of the
// value it keeps (counts and sizes cut so that one input stays short).
struct Row
{
    uint32_t offset;
    uint32_t keep;
};

constexpr Row Rows[] = {
    // Public-key engine: operand registers, sizes, request word, its SRAM.
    {0x000, ~0u}, {0x004, ~0u}, {0x008, ~0u}, {0x00C, ~0u}, {0x078, ~0u}, {0x07C, ~0u},
    {0x080, ~0u}, {0x084, ~0u}, {0x08C, ~0u}, {0x090, 0x7FF}, {0x094, 0x7FF}, {0x098, 0x7FF},
    {0x0D4, ~0u}, {0x0D8, ~0u}, {0x0DC, ~0u}, {0x0E4, ~0u}, {0x0F0, ~0u}, {0x0F8, ~0u},
    // Random numbers.
    {0x100, ~0u}, {0x128, ~0u}, {0x12C, ~0u}, {0x138, ~0u}, {0x140, ~0u}, {0x1C8, ~0u}, {0x1D0, ~0u},
    // ChaCha, AES, hash and GHASH: controls, keys, IVs, counters.
    {0x380, ~0u}, {0x388, ~0u}, {0x3A8, ~0u}, {0x400, ~0u}, {0x420, ~0u}, {0x440, ~0u}, {0x460, ~0u},
    {0x478, ~0u}, {0x4B4, ~0u}, {0x4BC, 0xFFFF}, {0x4C0, ~0u}, {0x4D8, ~0u}, {0x4F0, ~0u},
    {0x640, ~0u}, {0x684, ~0u}, {0x688, ~0u}, {0x6A4, ~0u}, {0x7C0, ~0u}, {0x7C8, ~0u}, {0x7CC, ~0u},
    {0x900, ~0u}, {0x960, ~0u}, {0x984, ~0u},
    // Interrupts and the data path: descriptors, SRAM transfers, FIFOs, the host SRAM port.
    {0xA04, ~0u}, {0xA08, ~0u}, {DinAddress, ~0u}, {DinCount, 0x3FFF}, {0xC30, ~0u}, {0xC34, 0xFFF},
    {0xC00, ~0u}, {0xC58, ~0u}, {DoutAddress, ~0u}, {DoutCount, 0x3FFF}, {0xD30, ~0u}, {0xD34, 0xFFF},
    {0xD00, ~0u}, {0xF00, ~0u}, {0xF04, ~0u},
    // The engines' clocks.
    {0x810, ~0u}, {0x818, ~0u}, {0x81C, ~0u}, {0x820, ~0u}, {0x858, ~0u}, {0x1C4, ~0u},
    // Key records, debug control and locks.
    {0x1F18, ~0u}, {0x1F1C, ~0u}, {0x1F20, ~0u}, {0x1F24, ~0u}, {0x1F28, ~0u}, {0x1E00, ~0u},
    {0x1E10, ~0u}, {0x1E34, ~0u}, {0x1E38, ~0u}, {0x1E40, ~0u},
};
constexpr uint32_t RowCount = sizeof Rows / sizeof Rows[0];

// One window of memory the guest handed the accelerator, and what it moved in it. The
// window starts where the guest last set its address, or at 0: the accelerator resets its
// registers on several guest writes (locks, software reset, debug enables), and the
// address register reads 0 after a reset.
struct Window
{
    uint64_t start = 0;
    uint64_t count = 0;
    uint64_t moved = 0;

    void check(uint64_t address, uint32_t bytes, const char* what)
    {
        moved += bytes;
        require(inside(start, address, bytes) || inside(0, address, bytes),
                std::string(what) + " outside the descriptor the guest gave");
        require(moved <= count, std::string(what) + " more bytes than the descriptor counts");
    }
    bool inside(uint64_t from, uint64_t address, uint32_t bytes) const
    {
        return address >= from && address + bytes <= from + count;
    }
};

// The memory on the accelerator's master: 64 KiB of RAM from 0, aborts past it; every
// beat checked against the descriptors.
struct Memory
{
    static constexpr uint64_t Bytes = 0x10000;

    Memory()
    {
        port.read.addBinding(fab::memberBinding(this, &Memory::read));
        port.write.addBinding(fab::memberBinding(this, &Memory::write));
        port.debugRead.addBinding(fab::memberBinding(this, &Memory::read));
        port.debugWrite.addBinding(fab::memberBinding(this, &Memory::write));
    }
    pv::Tx_Result read(pv::ReadTransaction tx)
    {
        input.check(tx.getAddress(), tx.getAccessByteWidth(), "a memory read");
        return copy(tx.getAddress(), tx.getAccessByteWidth(), tx.getPayload()->data, true);
    }
    pv::Tx_Result write(pv::WriteTransaction tx)
    {
        output.check(tx.getAddress(), tx.getAccessByteWidth(), "a memory write");
        return copy(tx.getAddress(), tx.getAccessByteWidth(), tx.getPayload()->data, false);
    }
    pv::Tx_Result copy(uint64_t address, uint32_t bytes, uint8_t* data, bool isRead)
    {
        if (address >= Bytes || bytes > Bytes - address || !data)
            return pv::Tx_Result::ABORT;
        if (isRead)
            std::memcpy(data, ram.data() + address, bytes);
        else
            std::memcpy(ram.data() + address, data, bytes);
        return pv::Tx_Result::OK;
    }

    pv::Device port;
    std::vector<uint8_t> ram = std::vector<uint8_t>(Bytes, 0x5A);
    Window input, output;
};

// The events of one trace source, as their numbers and their last text field.
class Listener
{
public:
    struct Event
    {
        std::vector<uint64_t> values;
        std::string text;
    };

    Listener(ZIVO::v1::ComponentTraceInterface& trace, const char* name)
    {
        ZIVO::v1::TraceSource* source = trace.GetTraceSource(name);
        require(source != nullptr, std::string("no trace source ") + name);
        eventClass = source->CreateEventClass((1u << source->GetNumFields()) - 1);
        eventClass->RegisterCallback(&Listener::deliver, this);
    }
    ~Listener() { eventClass->UnregisterCallback(&Listener::deliver, this); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::vector<Event> events;

private:
    static void deliver(void* user, const ZIVO::v1::EventClass* eventClass, const ZIVO::v1::EventRecord* record)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(record);
        Event event;
        for (uint32_t i = 0; i < eventClass->GetNumValues(); ++i) {
            const uint64_t offset = eventClass->GetValueOffset(int32_t(i));
            const uint16_t size = eventClass->GetEventField(int32_t(i))->GetSize();
            if (size == 0) {
                uint16_t length;
                std::memcpy(&length, bytes + offset - 2, sizeof length);
                event.text.assign(reinterpret_cast<const char*>(bytes + offset), length);
            } else {
                uint64_t value = 0;
                std::memcpy(&value, bytes + offset, std::min<uint16_t>(size, 8));
                event.values.push_back(value);
            }
        }
        static_cast<Listener*>(user)->events.push_back(std::move(event));
    }

    ZIVO::v1::EventClass* eventClass = nullptr;
};

// The accelerator with an OTP and the memory, made once (making them takes longer than
// most inputs run); each input starts from a zeroed OTP and memory and a cold reset.
struct Accelerator
{
    Accelerator()
    {
        fab::Params otpParams;
        otpParams.set("use_image_file = false");
        otpParams.set("fill1 = 0");
        otpParams.set("fill2 = 0");
        fab::ComponentFactory* otpFactory = IoT_Halvane_2400_NMS::NVM_OTP_GetFactory();
        otp.reset(static_cast<IoT_Halvane_2400_NMS::Component__NVM_OTP*>(
            otpFactory->instantiate("top.otp", checkScheduler().context(), otpParams)));
        otpFactory->dereference();
        fab::ComponentFactory* factory = Vaultrix520_GetFactory();
        accelerator.reset(
            static_cast<Vaultrix520*>(factory->instantiate("top.vaultrix", checkScheduler().context(), fab::Params())));
        factory->dereference();
        // The slave spans every address a descriptor reaches, so that every beat meets the checks.
        memory.reset(PVBusSlave_Create("top.ram", checkScheduler().context(), 0x200000000ul, pv::ACCESS_64_BITS));
        memory->getDevice() >> ram.port;
        accelerator->findPort("pvbus_m") >> memory->getBusPort();
        accelerator->findPort("pvbus_nvm") >> otp->findPort("pvbus");
        bus = std::make_unique<GuestBus>(accelerator->findPort("pvbus_s"), true);
        start(otpControl, *otp);
        start(control, *accelerator);
        auto* trace = dynamic_cast<ZIVO::v1::ComponentTraceInterface*>(
            accelerator->debugTarget().ObtainInterface(fab::ComponentTrace::FAB_IFNAME(), 0, nullptr));
        require(trace != nullptr, "the accelerator has no trace interface");
        runLog = std::make_unique<Listener>(*trace, "RunLog");
        reads = std::make_unique<Listener>(*trace, "RegisterRead");
        writes = std::make_unique<Listener>(*trace, "RegisterWrite");
    }
    ~Accelerator()
    {
        runLog.reset();
        reads.reset();
        writes.reset();
        bus.reset();
        accelerator.reset();
        memory.reset();
        otp.reset();
    }
    void start(fab::FABControlProtocol& parent, fab::ComponentBase& component)
    {
        parent.message.addBinding(fab::memberBinding(this, &Accelerator::quiet));
        parent.connectTo(component.findPort("$control"), fab::EdgeLabelPtr());
        parent.init();
        parent.reset(0);
    }
    void quiet(const std::string&, int) {}

    void restart()
    {
        const std::vector<uint64_t> zeros(OtpBytes, 0);
        otp->debug_write(2, 0, 0, OtpBytes, zeros.data(), false, nullptr);
        std::fill(ram.ram.begin(), ram.ram.end(), 0x5A);
        ram.input = ram.output = Window{};
        secrets.clear();
        plain.clear();
        control.reset(0);
        coldReset();
        runLog->events.clear();
        reads->events.clear();
        writes->events.clear();
        // The engines' clocks on, so that a request reaches its engine.
        for (uint32_t clock : {0x810u, 0x818u, 0x81Cu, 0x820u, 0x858u, 0x1C4u})
            bus->write(clock, 1);
        // The output's destination outlives a reset: an empty one, so that no input
        // writes where the one before it pointed.
        write(DoutCount, 0);
    }

    void write(uint32_t offset, uint32_t value)
    {
        if (offset == DinCount)
            ram.input = Window{dinStart, value & LliCountBits, 0};
        else if (offset == DoutCount)
            ram.output = Window{doutStart, value & LliCountBits, 0};
        else if (offset == DinAddress)
            dinStart = value;
        else if (offset == DoutAddress)
            doutStart = value;
        noteWritten(offset, value);
        bus->write(offset, value);
    }
    void noteWritten(uint32_t offset, uint32_t value)
    {
        if (Vaultrix520_core::is_secret_register(offset))
            secrets.insert(value);
        else
            plain.insert(value);
    }
    void coldReset()
    {
        accelerator->po_reset_n_setValue(fab::Signal::Set);
        accelerator->po_reset_n_setValue(fab::Signal::Clear);
        accelerator->po_reset_n_setValue(fab::Signal::Set);
    }

    std::unique_ptr<IoT_Halvane_2400_NMS::Component__NVM_OTP> otp;
    fab::FABControlProtocol otpControl;
    std::unique_ptr<Vaultrix520> accelerator;
    fab::FABControlProtocol control;
    Memory ram;
    std::unique_ptr<pv::BusSlave> memory;
    std::unique_ptr<GuestBus> bus;
    std::unique_ptr<Listener> runLog, reads, writes;
    uint32_t dinStart = 0, doutStart = 0;
    std::set<uint32_t> secrets, plain;
};

void checkRegisterEvents(const Listener& listener, size_t valueFields)
{
    for (const Listener::Event& event : listener.events) {
        if (event.values.size() < 2 + valueFields || !Vaultrix520_core::is_secret_register(event.values[1]))
            continue;
        for (size_t field = 4; field < 4 + valueFields && field < event.values.size(); ++field)
            require(event.values[field] == 0, "a register event carries a secret register's value");
        require(event.text.empty() || event.text.find(":[ hidden ]") != std::string::npos,
                "a register event prints a secret register: " + event.text);
    }
}

// Only words that are long and were never written anywhere plain are searched for, so
// that an address or a count that happens to look like a key is not taken for one.
void checkRunLog(const Accelerator& device)
{
    for (uint32_t secret : device.secrets) {
        if (secret < 0x10000000u || device.plain.count(secret))
            continue;
        char lower[9], upper[9];
        std::snprintf(lower, sizeof lower, "%08x", secret);
        std::snprintf(upper, sizeof upper, "%08X", secret);
        for (const Listener::Event& event : device.runLog->events)
            require(event.text.find(lower) == std::string::npos && event.text.find(upper) == std::string::npos,
                    "a run-log line shows a secret word: " + event.text);
    }
}

}  // namespace

void checkCryptoRequests(const uint8_t* data, size_t size)
{
    static Accelerator device;
    device.restart();
    for (size_t at = 0; at + 5 <= size; at += 5) {
        const uint32_t selector = data[at];
        const uint32_t value = uint32_t(data[at + 1]) | uint32_t(data[at + 2]) << 8 | uint32_t(data[at + 3]) << 16 |
                               uint32_t(data[at + 4]) << 24;
        if (selector < 2 * RowCount) {
            const Row& row = Rows[selector / 2];
            if (selector % 2 == 0)
                device.write(row.offset, value & row.keep);
            else
                device.bus->read(row.offset);
        } else if (selector >= ColdReset) {
            device.coldReset();
        } else {
            // Offsets past the register file reach the OTP window; counts written here
            // are cut like the rows' ones.
            const uint32_t offset = (value >> 16) & 0x3FFC;
            const uint32_t written = value & 0xFFFF;
            if (selector % 2 == 0)
                device.write(offset, written & 0x3FFF);
            else
                device.bus->read(offset);
        }
    }
    checkRegisterEvents(*device.reads, 1);
    checkRegisterEvents(*device.writes, 2);
    checkRunLog(device);
}

}  // namespace halvane_fuzz
