#include "Platform/Generated/Host/MemoryMappedGenericWatchdog.h"

#include <cstring>
#include <sstream>

#include "Framework/Scheduling/PortBinding.h"

namespace IoT_Halvane_2400_NMS {

namespace {

enum WatchdogOffset : uint32_t
{
    WCS = 0x000,
    WOR_LO = 0x008,
    WOR_HI = 0x00C,
    WCV_LO = 0x010,
    WCV_HI = 0x014,
    W_IIDR = 0xFCC,
    WRR = 0x000,
};

constexpr uint64_t Raised = 0x6;  // WCS bits 1 (WS0) and 2 (WS1)
// Fields of WCS.
constexpr uint64_t WS0Raised = 0x2;
constexpr uint64_t WS1Raised = 0x4;

// Reserved in architecture version 0 ("arch_version"): a read answers 0 and a write is
// ignored, each with a warning.
constexpr uint32_t ReservedInVersion0 = WOR_HI;

constexpr PeripheralIdentity WatchdogControlBlock = platformBlock(0x8B6);
constexpr PeripheralIdentity WatchdogRefreshBlock = platformBlock(0x8B7);

std::string watchdogHex(uint64_t value)
{
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

uint32_t widthCode(uint32_t bytes)
{
    uint32_t code = 0;
    while ((1u << code) < bytes)
        ++code;
    return code;
}

}  // namespace

#define HALVANE_WATCHDOG_ID_ROWS(IDENTITY, HOOK)                                                                 \
    identificationRow(IDENTITY, PID4, "PID4").writeHook(HOOK),                                                   \
        identificationRow(IDENTITY, PID0, "PID0").writeHook(HOOK),                                               \
        identificationRow(IDENTITY, PID1, "PID1").writeHook(HOOK),                                               \
        identificationRow(IDENTITY, PID2, "PID2").writeHook(HOOK),                                               \
        identificationRow(IDENTITY, PID3, "PID3").writeHook(HOOK),                                               \
        identificationRow(IDENTITY, CID0, "CID0").writeHook(HOOK),                                               \
        identificationRow(IDENTITY, CID1, "CID1").writeHook(HOOK),                                               \
        identificationRow(IDENTITY, CID2, "CID2").writeHook(HOOK), identificationRow(IDENTITY, CID3, "CID3").writeHook(HOOK)

Table<RegisterRow> Component__MemoryMappedGenericWatchdog::controlRows()
{
    using Self = Component__MemoryMappedGenericWatchdog;
    constexpr RegisterHook offsetWrite = hook<&Self::onOffsetWrite>();
    constexpr RegisterHook compareWrite = hook<&Self::onCompareWrite>();
    static const RegisterRow rows[] = {
        readWrite(WCS, "WCS", 0).writeHook(hook<&Self::onStatusWrite>()),
        readWrite(WOR_LO, "WOR_LO", 0).writeHook(offsetWrite),
        readWrite(WOR_HI, "WOR_HI", 0, 0xFFFF).readHook(hook<&Self::onOffsetHighRead>()).writeHook(offsetWrite),
        readWrite(WCV_LO, "WCV_LO", 0).writeHook(compareWrite),
        readWrite(WCV_HI, "WCV_HI", 0).writeHook(compareWrite),
        readOnly(W_IIDR, "W_IIDR", 0).readHook(hook<&Self::onInterfaceRead>()),
        HALVANE_WATCHDOG_ID_ROWS(WatchdogControlBlock, nullptr),
    };
    return rows;
}

Table<RegisterRow> Component__MemoryMappedGenericWatchdog::refreshRows()
{
    using Self = Component__MemoryMappedGenericWatchdog;
    constexpr RegisterHook invalid = hook<&Self::onRefreshInvalid>();
    static const RegisterRow rows[] = {
        writeOnly(WRR, "WRR").writeHook(hook<&Self::onRefresh>()),
        readOnly(W_IIDR, "W_IIDR", 0).readHook(hook<&Self::onInterfaceRead>()).writeHook(invalid),
        HALVANE_WATCHDOG_ID_ROWS(WatchdogRefreshBlock, invalid),
    };
    return rows;
}

#undef HALVANE_WATCHDOG_ID_ROWS

Component__MemoryMappedGenericWatchdog::Component__MemoryMappedGenericWatchdog(const char* name,
                                                                               fab::SimulationContext* context,
                                                                               const fab::Params& params)
    : GeneratedComponent(name, context, params),
      control(controlRows(), this, RegisterBank::widthsUpTo(8), RegisterDecode::WordLowBits),
      refresh(refreshRows(), this, RegisterBank::widthsUpTo(8), RegisterDecode::WordLowBits)
{
    using fab::memberBinding;
    using Self = Component__MemoryMappedGenericWatchdog;
    control.setUnmappedHook(hook<&Self::onControlInvalid>());
    refresh.setUnmappedHook(hook<&Self::onRefreshInvalid>());
    // A debugger's access is a bus access, side effects included.
    ctlbase_device.read.addBinding(memberBinding(this, &Self::abstract_port__ctlbase_device__read));
    ctlbase_device.debugRead.addBinding(memberBinding(this, &Self::abstract_port__ctlbase_device__read));
    ctlbase_device.write.addBinding(memberBinding(this, &Self::abstract_port__ctlbase_device__write));
    ctlbase_device.debugWrite.addBinding(memberBinding(this, &Self::abstract_port__ctlbase_device__write));
    refbase_device.read.addBinding(memberBinding(this, &Self::abstract_port__refbase_device__read));
    refbase_device.debugRead.addBinding(memberBinding(this, &Self::abstract_port__refbase_device__read));
    refbase_device.write.addBinding(memberBinding(this, &Self::abstract_port__refbase_device__write));
    refbase_device.debugWrite.addBinding(memberBinding(this, &Self::abstract_port__refbase_device__write));
    reset_in.setValue.addBinding(memberBinding(this, &Self::abstract_port__reset_in__setValue));
    cntvalueb.signalUpdate.addBinding(memberBinding(this, &Self::abstract_port__cntvalueb__signalUpdate));
    cntvalueb.setEnabled.addBinding(memberBinding(this, &Self::abstract_port__cntvalueb__setEnabled));
    cntvalueb.eventUpdate.addBinding(memberBinding(this, &Self::abstract_port__cntvalueb__eventUpdate));
}

const GeneratedDescription& Component__MemoryMappedGenericWatchdog::describe()
{
    using Self = Component__MemoryMappedGenericWatchdog;
    static const PropertyTable properties =
        makePropertyTable({"MemoryMappedGenericWatchdog", "Peripheral", "VANTOR Generic Watchdog", "unreleased"});
    static const GeneratedParameter parameters[] = {
        parameter<&Self::nonSecure>(boolParameter(0x1000006C, "NONSECURE", "Non-Secure", false, "false")),
        parameter<&Self::productId>(
            intParameter(0x1000003C, "product_id", "Product Identifier", FullRangeMin, FullRangeMax, 0, "0x0")),
        parameter<&Self::diagnostics>(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
        parameter<&Self::archVersion>(intParameter(0x100000A3, "arch_version",
                                                   "Architecture version. Available 0 and 1", 0, 1, 0, "0")),
    };
    static const GeneratedChild children[] = {
        {"busctlbase", windowSlaveFactory,
         makeFilter<ParameterFilter_busctlbase_of_PVBusSlave_to_MemoryMappedGenericWatchdog>, fixWindowSize},
        {"busrefbase", windowSlaveFactory,
         makeFilter<ParameterFilter_busrefbase_of_PVBusSlave_to_MemoryMappedGenericWatchdog>, fixWindowSize},
    };
    static const GeneratedDescription description{properties.data(), parameters, children};
    return description;
}

void Component__MemoryMappedGenericWatchdog::add_abstractports__()
{
    publishSlavePort("ctl_pvbus_s", ctl_pvbus_s);
    publishSlavePort("ref_pvbus_s", ref_pvbus_s);
    publishMasterPort("WS0", WS0);
    publishMasterPort("WS1", WS1);
    publishSlavePort("reset_in", reset_in);
    publishSlavePort("cntvalueb", cntvalueb);
}

void Component__MemoryMappedGenericWatchdog::wire_connectionmap__()
{
    ctl_pvbus_s.connectTo(childPort(0, "pvbus_s"), fab::EdgeLabelPtr());
    childPort(0, "device").connectTo(ctlbase_device, fab::EdgeLabelPtr());
    ref_pvbus_s.connectTo(childPort(1, "pvbus_s"), fab::EdgeLabelPtr());
    childPort(1, "device").connectTo(refbase_device, fab::EdgeLabelPtr());
}

// ---------------------------------------------------------------------------------------
// Lifecycle

void Component__MemoryMappedGenericWatchdog::init()
{
    GeneratedComponentBase::init();
    secure = !nonSecure;
    if (diagnostics != 0)
        message(getName() + ": device is configured " + (secure ? "Secure" : "Non-Secure") + "\n", 1);
}

void Component__MemoryMappedGenericWatchdog::reset(int level)
{
    GeneratedComponentBase::reset(level);
    common_reset();
}

void Component__MemoryMappedGenericWatchdog::common_reset()
{
    // A request still pending at the counter later finds EN clear.
    control.reset();
    drive(WS0, fab::Signal::Clear);
    drive(WS1, fab::Signal::Clear);
}

void Component__MemoryMappedGenericWatchdog::abstract_port__reset_in__setValue(fab::Signal::State state)
{
    if (state == fab::Signal::Set)
        common_reset();
}

// ---------------------------------------------------------------------------------------
// Counting

uint64_t Component__MemoryMappedGenericWatchdog::offset() const
{
    return control.value(WOR_LO) | (control.value(WOR_HI) << 32);
}

uint64_t Component__MemoryMappedGenericWatchdog::compareValue() const
{
    return control.value(WCV_LO) | (control.value(WCV_HI) << 32);
}

void Component__MemoryMappedGenericWatchdog::setCompareValue(uint64_t value)
{
    control.setValue(WCV_LO, value & 0xFFFFFFFF);
    control.setValue(WCV_HI, value >> 32);
}

uint64_t Component__MemoryMappedGenericWatchdog::count()
{
    return cntvalueb.getCounterValue.empty() ? 0 : cntvalueb.getCounterValue();
}

void Component__MemoryMappedGenericWatchdog::request(uint64_t at)
{
    if (!cntvalueb.requestSignalUpdate.empty())
        cntvalueb.requestSignalUpdate(at);
}

void Component__MemoryMappedGenericWatchdog::drive(Signal_63& line, fab::Signal::State state)
{
    if (!line.setValue.empty())
        line.setValue(state);
}

void Component__MemoryMappedGenericWatchdog::watchdogRefresh()
{
    control.setValue(WCS, control.value(WCS) & ~Raised);
    drive(WS0, fab::Signal::Clear);
    drive(WS1, fab::Signal::Clear);
    setCompareValue(count() + offset());
    request(compareValue());
}

void Component__MemoryMappedGenericWatchdog::clearSignals()
{
    control.setValue(WCS, control.value(WCS) & ~Raised);
    drive(WS0, fab::Signal::Clear);
    drive(WS1, fab::Signal::Clear);
}

void Component__MemoryMappedGenericWatchdog::updateWatchdog()
{
    if (compareValue() > count())
        return;
    if (!(control.value(WCS) & WS0Raised)) {
        drive(WS0, fab::Signal::Set);
        control.setValue(WCS, control.value(WCS) | WS0Raised);
        setCompareValue(count() + offset());
        request(compareValue());
    } else {
        drive(WS1, fab::Signal::Set);
        control.setValue(WCS, control.value(WCS) | WS1Raised);
    }
}

void Component__MemoryMappedGenericWatchdog::abstract_port__cntvalueb__signalUpdate()
{
    if (diagnostics != 0)
        warn(std::string(": CounterInterface::signalUpdate() invoked: watchdog is ") +
             (enabled() ? "enabled" : "disabled") + "\n");
    if (enabled())
        updateWatchdog();
}

void Component__MemoryMappedGenericWatchdog::abstract_port__cntvalueb__setEnabled(bool on)
{
    if (diagnostics != 0)
        warn(std::string(": CounterInterface::setEnabled(") + (on ? "1" : "0") + ") has been invoked\n");
}

void Component__MemoryMappedGenericWatchdog::abstract_port__cntvalueb__eventUpdate()
{
    if (diagnostics != 0)
        warn(std::string(": CounterInterface::eventUpdate() unexpectedly invoked: watchdog is ") +
             (enabled() ? "enabled" : "disabled") + "\n");
}

// ---------------------------------------------------------------------------------------
// Frames

void Component__MemoryMappedGenericWatchdog::accessMessage(const char* frame, const pv::Transaction& tx, bool write,
                                                           uint64_t data)
{
    if (diagnostics == 0)
        return;
    std::string text = std::string(": ") + frame + (write ? " write" : " read") + " at offset 0x" +
                       watchdogHex(tx.address) + ", width=" + std::to_string(widthCode(tx.getAccessByteWidth()));
    if (write)
        text += ", data=0x" + watchdogHex(data);
    warn(text + "\n");
}

pv::Tx_Result Component__MemoryMappedGenericWatchdog::abortAccess()
{
    if (diagnostics != 0)
        message("==> generating Abort\n", 0);
    return pv::Tx_Result::ABORT;
}

namespace {

void answerNothing(pv::ReadTransaction& tx)
{
    if (tx.payload->data)
        std::memset(tx.payload->data, 0, tx.getAccessByteWidth());
}

uint64_t writtenData(const pv::WriteTransaction& tx)
{
    return tx.getAccessByteWidth() >= 8 ? tx.getData<uint64_t>() : tx.getData<uint32_t>();
}

}  // namespace

pv::Tx_Result Component__MemoryMappedGenericWatchdog::abstract_port__ctlbase_device__read(pv::ReadTransaction tx)
{
    accessMessage("Control Frame", tx, false, 0);
    if (refusedAsNonSecure(tx)) {
        answerNothing(tx);
        return pv::Tx_Result::OK;
    }
    if (!control.acceptsShape(tx.address, tx.getAccessByteWidth()))
        return abortAccess();
    return control.read(tx);
}

pv::Tx_Result Component__MemoryMappedGenericWatchdog::abstract_port__ctlbase_device__write(pv::WriteTransaction tx)
{
    const uint32_t width = tx.getAccessByteWidth();
    accessMessage("Control Frame", tx, true, writtenData(tx));
    if (refusedAsNonSecure(tx))
        return pv::Tx_Result::OK;
    if ((width != 4 && width != 8) || tx.address % width != 0)
        return abortAccess();
    if (width == 8 && tx.address == WCV_LO) {
        // All 64 bits of the compare value in one write.
        setCompareValue(tx.getData<uint64_t>());
        if (enabled())
            request(compareValue());
        return pv::Tx_Result::OK;
    }
    return control.write(tx);
}

pv::Tx_Result Component__MemoryMappedGenericWatchdog::abstract_port__refbase_device__read(pv::ReadTransaction tx)
{
    accessMessage("Refresh Frame", tx, false, 0);
    if (refusedAsNonSecure(tx)) {
        answerNothing(tx);
        return pv::Tx_Result::OK;
    }
    if (!refresh.acceptsShape(tx.address, tx.getAccessByteWidth()))
        return abortAccess();
    return refresh.read(tx);
}

pv::Tx_Result Component__MemoryMappedGenericWatchdog::abstract_port__refbase_device__write(pv::WriteTransaction tx)
{
    accessMessage("Refresh Frame", tx, true, writtenData(tx));
    if (refusedAsNonSecure(tx))
        return pv::Tx_Result::OK;
    if (tx.getAccessByteWidth() != 4 || tx.address % 4 != 0)
        return abortAccess();
    return refresh.write(tx);
}

// ---------------------------------------------------------------------------------------
// Register hooks

void Component__MemoryMappedGenericWatchdog::onStatusWrite(RegisterAccess& access)
{
    access.store = false;
    control.setValue(WCS, access.value);
    if (access.value & 1)
        watchdogRefresh();
    else
        clearSignals();
}

void Component__MemoryMappedGenericWatchdog::onOffsetWrite(RegisterAccess& access)
{
    access.store = false;
    if (reserved(access.offset)) {
        warnReserved(access.offset);
        return;
    }
    control.setValue(access.offset, access.value);
    watchdogRefresh();
}

bool Component__MemoryMappedGenericWatchdog::reserved(uint32_t offset) const
{
    return offset == ReservedInVersion0 && archVersion == 0;
}

void Component__MemoryMappedGenericWatchdog::warnReserved(uint32_t offset)
{
    warn(" : Address 0x" + watchdogHex(offset) + " is reserved in architecture version " +
         std::to_string(archVersion) + "\n");
}

void Component__MemoryMappedGenericWatchdog::onOffsetHighRead(RegisterAccess& access)
{
    if (!reserved(access.offset))
        return;
    access.value = 0;
    warnReserved(access.offset);
}

void Component__MemoryMappedGenericWatchdog::onCompareWrite(RegisterAccess& access)
{
    access.store = false;
    control.setValue(access.offset, access.value);
    if (enabled())
        request(compareValue());
}

void Component__MemoryMappedGenericWatchdog::onInterfaceRead(RegisterAccess& access)
{
    access.value = (uint32_t(productId) << 24) | (uint32_t(archVersion & 0xF) << 16) |
                   implementerCode(WatchdogControlBlock);
}

void Component__MemoryMappedGenericWatchdog::onControlInvalid(RegisterAccess& access)
{
    if (!access.write)
        warn(": Control Frame access(read) error: Invalid address 0x" + watchdogHex(access.offset & ~3u) + "\n");
}

void Component__MemoryMappedGenericWatchdog::onRefresh(RegisterAccess& access)
{
    access.store = false;
    watchdogRefresh();
}

void Component__MemoryMappedGenericWatchdog::onRefreshInvalid(RegisterAccess& access)
{
    if (access.write)
        warn(": Refresh Frame access(write) error: invalid address 0x" + watchdogHex(access.offset) + "\n");
    else
        warn(": Refresh Frame access(read) error: Invalid address 0x" + watchdogHex(access.offset) + "\n");
}

}  // namespace IoT_Halvane_2400_NMS
