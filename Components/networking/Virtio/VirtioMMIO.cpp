/*
 * Decodes accesses to a memory-mapped window with one table of registers. PVRead and PVWrite split
 * at ConfigOffset: below it, aligned 32-bit accesses go through readReg and writeReg to the
 * table's functions; from there on, accesses of 1, 2 or 4 bytes go to the device's configuration
 * space. The debug target is built from the same table and calls the same two methods, so a
 * debugger's write has the same effects as a guest's. The device must be attached before
 * initTransport and initDebugInterfaces, because the window size and the debug view are derived
 * from it.
 */
#include <cstring>

#include "Components/networking/Virtio/VirtioComponent.h"
#include "Components/networking/Virtio/VirtioDevice.h"
#include "Components/networking/Virtio/VirtioQueue.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Core/TargetInfo.h"

namespace virtio_v1 {

namespace {

enum class Layout : uint8_t
{
    Both,
    Legacy,
    Modern,
};

// Which bit names the debug view gives a register's fields.
enum class Fields : uint8_t
{
    None,
    Features,
    Interrupt,
    Status,
};

using ReadValue = uint32_t (*)(VirtioMMIO& mmio);
using WriteValue = void (*)(VirtioMMIO& mmio, uint32_t value);

// One register of the window: its bus read, its debug value and its write. A register
// whose bus read aborts still has a value that the debugger reads; one without write
// is read-only everywhere.
struct MmioRegister
{
    // Has to be a multiple of 4 below ConfigOffset, as RegisterIndex turns it into an array index.
    // It also serves as the register's id in the debug view.
    uint32_t offset;
    // An offset outside the active layout behaves like one with no register at all.
    Layout layout;
    bool busReadable;
    ReadValue read;
    WriteValue write;
    const char* name;
    const char* description;
    Fields fields;
};

VirtioDevice& deviceOf(VirtioMMIO& mmio)
{
    return mmio.getDevice();
}

// Values above 1 are ignored and the earlier selection stays, so the feature registers have just
// two words to choose from.
void storeSelector(uint32_t& selector, uint32_t value)
{
    if (value <= 1)
        selector = value;
}

// The value must not be zero, for which the builtin is undefined; the caller deals with zero
// first. 4096 gives 12.
uint32_t log2OfPowerOfTwo(uint32_t value)
{
    return uint32_t(__builtin_ctz(value));
}

// The order here is the order in the debug view, while the bus finds registers by offset. Several
// entries depend on a selector written earlier: with DeviceFeaturesSel at 1, DeviceFeatures
// returns offer bits 32 to 63, so F_VERSION_1 appears as bit 0. The lambdas capture nothing, which
// lets them convert to plain function pointers.
const MmioRegister Registers[] = {
    {0x000, Layout::Both, true, [](VirtioMMIO&) { return VirtioMMIO::MagicValue; }, nullptr, "MagicValue",
     "Magic value", Fields::None},
    {0x004, Layout::Both, true, [](VirtioMMIO& m) { return m.isLegacy() ? 1u : 2u; }, nullptr, "Version",
     "Device version", Fields::None},
    {0x008, Layout::Both, true, [](VirtioMMIO& m) { return uint32_t(deviceOf(m).deviceClass.deviceId); }, nullptr,
     "DeviceID", "Subsystem device ID", Fields::None},
    {0x00C, Layout::Both, true, [](VirtioMMIO&) { return VirtioMMIO::VendorID; }, nullptr, "VendorID",
     "Subsystem vendor ID", Fields::None},
    {0x010, Layout::Both, true,
     [](VirtioMMIO& m) { return uint32_t(deviceOf(m).offeredFeatures >> (m.deviceFeaturesSel == 1 ? 32 : 0)); },
     nullptr, "DeviceFeatures", "Host device features flags", Fields::Features},
    {0x014, Layout::Both, false, [](VirtioMMIO& m) { return m.deviceFeaturesSel; },
     [](VirtioMMIO& m, uint32_t v) { storeSelector(m.deviceFeaturesSel, v); }, "DeviceFeaturesSel",
     "Host device features word select", Fields::None},
    {0x020, Layout::Both, false,
     [](VirtioMMIO& m) { return uint32_t(deviceOf(m).acceptedFeatures >> (m.driverFeaturesSel == 1 ? 32 : 0)); },
     [](VirtioMMIO& m, uint32_t v) { deviceOf(m).setFeatures(v, m.driverFeaturesSel); }, "DriverFeatures",
     "Guest driver features flags", Fields::Features},
    {0x024, Layout::Both, false, [](VirtioMMIO& m) { return m.driverFeaturesSel; },
     [](VirtioMMIO& m, uint32_t v) { storeSelector(m.driverFeaturesSel, v); }, "DriverFeaturesSel",
     "Guest driver features word select", Fields::None},
    {0x028, Layout::Legacy, false, [](VirtioMMIO& m) { return 1u << (m.pageShift % 32); },
     [](VirtioMMIO& m, uint32_t v) {
         // Only powers of two are taken, others leave the shift as it was: 0x1000 is stored as 12
         // and read back as 1 << 12. Zero is stored as 32, and the read reduces the shift modulo
         // 32 because shifting a 32-bit value by 32 is undefined.
         if (v == 0)
             m.pageShift = 32;
         else if ((v & (v - 1)) == 0)
             m.pageShift = log2OfPowerOfTwo(v);
     },
     "GuestPageSize", "Guest page size", Fields::None},
    {0x030, Layout::Both, false, [](VirtioMMIO& m) { return m.selectedQueue; },
     [](VirtioMMIO& m, uint32_t v) { m.selectQueue(v); }, "QueueSel", "VirtQueue index select", Fields::None},
    {0x034, Layout::Both, true, [](VirtioMMIO& m) { return m.getCurrQueueMaxSize(); }, nullptr, "QueueNumMax",
     "VirtQueue maximum size", Fields::None},
    {0x038, Layout::Both, false, [](VirtioMMIO& m) { return m.getCurrQueueSize(); },
     [](VirtioMMIO& m, uint32_t v) { m.setCurrQueueSize(v); }, "QueueNum", "VirtQueue size", Fields::None},
    {0x03C, Layout::Legacy, false, [](VirtioMMIO& m) { return m.getCurrQueueUsedAlign(); },
     [](VirtioMMIO& m, uint32_t v) { m.setCurrQueueUsedAlign(v); }, "QueueAlign",
     "Alignment of VirtQueue used-ring", Fields::None},
    {0x040, Layout::Legacy, true, [](VirtioMMIO& m) { return m.getCurrQueuePFN(); },
     [](VirtioMMIO& m, uint32_t v) { m.setCurrQueuePFN(v); }, "QueuePFN", "Guest physical page number of VirtQueue",
     Fields::None},
    {0x044, Layout::Modern, true, [](VirtioMMIO& m) { return m.getCurrQueueControl(); },
     [](VirtioMMIO& m, uint32_t v) { m.setCurrQueueControl(v); }, "QueueReady", "VirtQueue ready bit", Fields::None},
    {0x050, Layout::Both, false, [](VirtioMMIO& m) { return m.lastQueueNotify; },
     [](VirtioMMIO& m, uint32_t v) {
         VirtioDevice& device = deviceOf(m);
         // kickQueue expects an occupied slot, so numbers past the table or with an empty slot
         // stop here.
         if (v < device.queueSlots.size() && device.queueSlots[v])
             device.kickQueue(v);
         // Recorded even if no queue was kicked. The bus can't read this register, so the value
         // serves the debugger.
         m.lastQueueNotify = v;
     },
     "QueueNotify", "Notify queue N# of incoming work", Fields::None},
    {0x060, Layout::Both, true, [](VirtioMMIO& m) { return deviceOf(m).interruptStatus; }, nullptr,
     "InterruptStatus", "Interrupt status", Fields::Interrupt},
    {0x064, Layout::Both, false, [](VirtioMMIO& m) { return m.lastInterruptAck; },
     [](VirtioMMIO& m, uint32_t v) {
         // The device decides which bits count; the raw value is kept for the debugger only.
         deviceOf(m).ackInterrupt(v);
         m.lastInterruptAck = v;
     },
     "InterruptACK", "Interrupt acknowledge", Fields::None},
    {0x070, Layout::Both, true, [](VirtioMMIO& m) { return uint32_t(deviceOf(m).status); },
     [](VirtioMMIO& m, uint32_t v) {
         // Tests just the low byte, the part that setStatus receives, so both agree on what a
         // reset is: 0x100 counts as one. The transport's own state is reset before the device's.
         if ((v & 0xFF) == 0)
             m.resetState();
         deviceOf(m).setStatus(uint8_t(v));
     },
     "Status", "Device status", Fields::Status},
    {0x080, Layout::Modern, false, [](VirtioMMIO& m) { return m.getCurrQueueAddrHalf(&VirtioComponent::VirtQueueConfig::desc, 0); },
     [](VirtioMMIO& m, uint32_t v) { m.setCurrQueueDescAddr(v, 0); }, "QueueDescLow",
     "VirtQueue descriptor table low 32-bit physical address", Fields::None},
    {0x084, Layout::Modern, false, [](VirtioMMIO& m) { return m.getCurrQueueAddrHalf(&VirtioComponent::VirtQueueConfig::desc, 32); },
     [](VirtioMMIO& m, uint32_t v) { m.setCurrQueueDescAddr(v, 32); }, "QueueDescHigh",
     "VirtQueue descriptor table high 32-bit physical address", Fields::None},
    {0x090, Layout::Modern, false, [](VirtioMMIO& m) { return m.getCurrQueueAddrHalf(&VirtioComponent::VirtQueueConfig::avail, 0); },
     [](VirtioMMIO& m, uint32_t v) { m.setCurrQueueAvailAddr(v, 0); }, "QueueAvailLow",
     "VirtQueue available ring low 32-bit physical address", Fields::None},
    {0x094, Layout::Modern, false, [](VirtioMMIO& m) { return m.getCurrQueueAddrHalf(&VirtioComponent::VirtQueueConfig::avail, 32); },
     [](VirtioMMIO& m, uint32_t v) { m.setCurrQueueAvailAddr(v, 32); }, "QueueAvailHigh",
     "VirtQueue available ring high 32-bit physical address", Fields::None},
    {0x0A0, Layout::Modern, false, [](VirtioMMIO& m) { return m.getCurrQueueAddrHalf(&VirtioComponent::VirtQueueConfig::used, 0); },
     [](VirtioMMIO& m, uint32_t v) { m.setCurrQueueUsedAddr(v, 0); }, "QueueUsedLow",
     "VirtQueue used ring low 32-bit physical address", Fields::None},
    {0x0A4, Layout::Modern, false, [](VirtioMMIO& m) { return m.getCurrQueueAddrHalf(&VirtioComponent::VirtQueueConfig::used, 32); },
     [](VirtioMMIO& m, uint32_t v) { m.setCurrQueueUsedAddr(v, 32); }, "QueueUsedHigh",
     "VirtQueue used ring high 32-bit physical address", Fields::None},
    {0x0FC, Layout::Modern, true, [](VirtioMMIO& m) { return deviceOf(m).configGeneration; }, nullptr,
     "ConfigGeneration", "Configuration atomicity value", Fields::None},
};

// The registers by word offset: the decode is one index.
struct RegisterIndex
{
    RegisterIndex()
    {
        // Stores pointers into the static table. Offsets without a register stay null: 0x0A4 fills
        // entry 41, while entry 7 for 0x01C remains empty.
        for (const MmioRegister& reg : Registers)
            byWord[reg.offset / 4] = &reg;
    }
    const MmioRegister* byWord[VirtioMMIO::ConfigOffset / 4] = {};
};

const RegisterIndex& registerIndex()
{
    // Built on first use and shared by all instances, since it does not depend on the layout;
    // registerAt filters by layout afterwards.
    static const RegisterIndex index;
    return index;
}

bool inLayout(const MmioRegister& reg, bool legacy)
{
    // Legacy compares as true and Modern as false, so one comparison handles both restricted
    // kinds.
    return reg.layout == Layout::Both || (reg.layout == Layout::Legacy) == legacy;
}

const MmioRegister* registerAt(uint32_t offset, bool legacy)
{
    // The range test comes first and keeps the index below inside the array. An unaligned offset
    // such as 0x046 finds nothing and is not rounded down to 0x044.
    if (offset >= VirtioMMIO::ConfigOffset || offset % 4)
        return nullptr;
    const MmioRegister* reg = registerIndex().byWord[offset / 4];
    return reg && inLayout(*reg, legacy) ? reg : nullptr;
}

std::string releaseVersion()
{
    return std::to_string(cp::release_version[0]) + "." + std::to_string(cp::release_version[1]) + "." +
           std::to_string(cp::release_version[2]);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Transport

VirtioMMIO::VirtioMMIO(const std::string& name, fab::SimulationContext* context, const fab::Params& params)
    : VirtioComponent(name, context, params)
{
    publishMasterPort("intr", intr);
}

VirtioMMIO::~VirtioMMIO() = default;

uint32_t VirtioMMIO::getRegSpaceSize() const
{
    constexpr uint32_t Granule = 0x400;
    // Rounds registers plus configuration space up to whole granules: a sum of 0x108 gives 0x400
    // and 0x401 gives 0x800. Bytes beyond configSize are within the window, but PVRead and PVWrite
    // abort on them.
    return (ConfigOffset + getDevice().configSize() + Granule - 1) / Granule * Granule;
}

void VirtioMMIO::initTransport()
{
    // The window size is fixed here, so the device must have set its configuration size by now.
    pv::BusSlave* slave = PVBusSlave_Create(subcompHierName("bus_slave"), simulationContext, getRegSpaceSize(),
                                            pv::ACCESS_32_BITS);
    add(slave);
    // Guest accesses travel from pvbus through the slave to devicePort.
    pvbus.connectTo(slave->getBusPort(), fab::EdgeLabelPtr());
    slave->getDevice().connectTo(devicePort, fab::EdgeLabelPtr());
}

bool VirtioMMIO::readReg(uint32_t offset, uint32_t* value, bool debug)
{
    const MmioRegister* reg = registerAt(offset, isLegacy());
    // A debug read skips only the busReadable test; the layout still applies. On failure the
    // caller's value is left untouched.
    if (!reg || (!debug && !reg->busReadable))
        return false;
    *value = reg->read(*this);
    return true;
}

bool VirtioMMIO::writeReg(uint32_t offset, uint32_t value)
{
    const MmioRegister* reg = registerAt(offset, isLegacy());
    // Unknown and read-only registers fail alike. Since debugger writes also come through here,
    // writing 0 to Status from there really resets the device.
    if (!reg || !reg->write)
        return false;
    reg->write(*this, value);
    return true;
}

namespace {

// The configuration bytes an access covers, when it fits the configuration space.
bool configAccessFits(const pv::Transaction& transaction, uint32_t configSize)
{
    // The width is a power-of-two exponent: 0, 1 and 2 stand for 1, 2 and 4 bytes. Wider accesses
    // and bursts are refused.
    const int32_t width = transaction.getAccessWidth();
    if (width < 0 || width > 2 || transaction.getBeatCount() != 1)
        return false;
    // The caller has made sure that the address is not below ConfigOffset, otherwise this would
    // wrap.
    const uint64_t start = transaction.getAddress() - VirtioMMIO::ConfigOffset;
    // With 12 configuration bytes, 4 bytes at 8 end at 12 and fit, while 4 bytes at 10 end at 14
    // and do not.
    return start + transaction.getAccessByteWidth() <= configSize;
}

// Registers take single 32-bit accesses on word boundaries only, unlike the configuration space,
// where narrower ones are served too.
bool registerAccessServed(const pv::Transaction& transaction)
{
    return transaction.getAccessWidth() == 2 && transaction.getBeatCount() == 1 && transaction.getAddress() % 4 == 0;
}

}  // namespace

pv::Tx_Result VirtioMMIO::PVRead(pv::ReadTransaction transaction)
{
    const uint64_t offset = transaction.getAddress();
    VirtioDevice& device = getDevice();
    if (offset >= ConfigOffset) {
        if (!configAccessFits(transaction, device.configSize()))
            return pv::Tx_Result::ABORT;
        // Copies the bytes as the device type stores them, without any conversion of byte order
        // here.
        device.getConfig(uint32_t(offset - ConfigOffset), transaction.getPayload()->data,
                         transaction.getAccessByteWidth());
        return pv::Tx_Result::OK;
    }
    uint32_t value = 0;
    // Aborts alike for a bad shape, an unknown offset, a register of the other layout and a
    // write-only one.
    if (!registerAccessServed(transaction) || !readReg(uint32_t(offset), &value, false))
        return pv::Tx_Result::ABORT;
    transaction.setReturnData(value);
    return pv::Tx_Result::OK;
}

pv::Tx_Result VirtioMMIO::PVWrite(pv::WriteTransaction transaction)
{
    const uint64_t offset = transaction.getAddress();
    VirtioDevice& device = getDevice();
    if (offset >= ConfigOffset) {
        if (!configAccessFits(transaction, device.configSize()))
            return pv::Tx_Result::ABORT;
        // setConfig may deny the write with no more than a warning. The transaction still
        // completes with OK, so the guest has to read back to find out; only accesses outside the
        // space abort.
        device.setConfig(uint32_t(offset - ConfigOffset), transaction.getPayload()->data,
                         transaction.getAccessByteWidth());
        return pv::Tx_Result::OK;
    }
    if (!registerAccessServed(transaction) || !writeReg(uint32_t(offset), transaction.getData<uint32_t>()))
        return pv::Tx_Result::ABORT;
    return pv::Tx_Result::OK;
}

// All queues and configuration changes share one line, so the queue number is dropped and the
// driver reads InterruptStatus to learn the cause. An unconnected port is tolerated.
void VirtioMMIO::signalInterrupt(uint32_t)
{
    intr.set_if_implemented();
}

// The device calls this once none of its interrupt bits is pending, or when it shuts down.
void VirtioMMIO::clearInterrupt()
{
    intr.clear_if_implemented();
}

void VirtioMMIO::initDebugInterfaces(const fab::TargetInfo& targetInfo, const fab::Params& params)
{
    auto* target = new VirtioMMIODeviceVESK(*this, simulationContext);
    // The component's debugTarget owns the object from here on; the local pointer is just for the
    // call below.
    debugTarget.reset(target);
    registerVESK();
    target->addParameters(&targetInfo, params);
}

// ---------------------------------------------------------------------------------------
// Debug registers: the window's table, each register 32 bits wide with its offset as id

VirtioMMIODeviceVESK::VirtioMMIODeviceVESK(VirtioMMIO& component, fab::SimulationContext* context)
    : pl::VESKInterface(component.getName(), context), component(component)
{
    // Static, so the text is built once for all instances.
    static const std::string version = releaseVersion();
    const VirtioDevice::Class& deviceClass = component.getDevice().deviceClass;
    const bool legacy = component.isLegacy();
    vadedi::AssignString(features.targetName, (deviceClass.getName("Virtio") + "MMIO").c_str(),
                         sizeof features.targetName);
    vadedi::AssignString(features.targetVersion, version.c_str(), sizeof features.targetVersion);
    // Opens the group before any register is added, and binds its accesses to the two methods at
    // the end of this file.
    startGroup("Default", ReadDelegate(this, &VirtioMMIODeviceVESK::readReg),
               WriteDelegate(this, &VirtioMMIODeviceVESK::writeReg), false);

    VirtioDevice::Class::BitInfoSet featureBits;
    VirtioDevice::Class::BitInfoSet interruptBits;
    VirtioDevice::Class::BitInfoSet statusBits;
    // The three bit sets depend only on device class and layout, so they are collected once ahead
    // of the loop; both feature registers use the same one.
    deviceClass.getFeaturesBits(featureBits, legacy);
    deviceClass.getInterruptBits(interruptBits, legacy);
    deviceClass.getStatusBits(statusBits, legacy);
    for (const MmioRegister& reg : Registers) {
        // The layout is fixed when the view is built, so a legacy device never lists QueueReady,
        // nor a modern one QueuePFN.
        if (!inLayout(reg, legacy))
            continue;
        const bool readOnly = reg.write == nullptr;
        // The offset is passed as id, so readReg and writeReg below can hand an id straight to the
        // component. Writable registers are also marked as having side effects.
        addReg(reg.name, reg.offset, 32, reg.description,
               readOnly ? vadedi::VESK_REG_READ_ONLY : vadedi::VESK_REG_READ_WRITE, !readOnly,
               vadedi::VESK_REGTYPE_HEX, -1);
        switch (reg.fields) {
        case Fields::Features: addRegFields(featureBits, !readOnly); break;
        case Fields::Interrupt: addRegFields(interruptBits, false); break;
        case Fields::Status: addRegFields(statusBits, true); break;
        case Fields::None: break;
        }
    }
}

template <class Set>
void VirtioMMIODeviceVESK::addRegFields(const Set& set, bool sideEffects)
{
    // Each map entry becomes a field one bit wide at the position given by its key.
    for (const auto& entry : set)
        addRegField(entry.second.name, entry.first, 1, entry.second.description, sideEffects,
                    vadedi::VESK_REGTYPE_HEX);
}

vadedi::VESKReturn_t VirtioMMIODeviceVESK::readReg(unsigned int id, unsigned char* data, bool)
{
    uint32_t value = 0;
    // The final true allows registers that the bus can't read, such as QueueSel. The buffer is
    // filled only on success.
    if (!component.readReg(id, &value, true))
        return vadedi::VESK_STATUS_GeneralError;
    std::memcpy(data, &value, sizeof value);
    return vadedi::VESK_STATUS_OK;
}

vadedi::VESKReturn_t VirtioMMIODeviceVESK::writeReg(unsigned int id, const unsigned char* data, bool)
{
    uint32_t value = 0;
    // Copied byte by byte because the debugger's buffer need not be aligned for a 32-bit access.
    std::memcpy(&value, data, sizeof value);
    return component.writeReg(id, value) ? vadedi::VESK_STATUS_OK : vadedi::VESK_STATUS_GeneralError;
}

}  // namespace virtio_v1
