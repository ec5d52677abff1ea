/*
 * Takes a device from feature offer to running queues. setDeviceFeatures makes the offer,
 * setFeatures masks the driver's choice with it, and setStatus has the choice checked before
 * FEATURES_OK sticks; a newly set DRIVER_OK then reaches prepare, which starts the queues. From
 * there kickQueue passes work to the device type, whose guest memory traffic ends in access, and
 * the notify methods set pending bits before they signal the component. Writing status 0 unwinds
 * this through cleanup, while the feature offer and the queue slots stay. featuresCheck links the
 * steps: 0 is undecided, 1 accepted, 2 refused.
 */
#include "Components/networking/Virtio/VirtioDevice.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iomanip>

#include "Components/networking/Virtio/VirtioComponent.h"
#include "Components/networking/Virtio/VirtioQueue.h"
#include "Framework/Bus/Coherency/ACE.h"
#include "Framework/Bus/Masters/RandomContextTransactionGenerator.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/TransactionMasterControl.h"

namespace virtio_v1 {

namespace {

constexpr uint64_t PageBytes = 0x1000;
// Bits that setDeviceFeatures takes from its common mask instead of the device type's bits.
// F_RING_INDIRECT_DESC is not among them, so the device type has to offer that one itself.
constexpr uint64_t TransportFeatures = featureMask(F_NOTIFY_ON_EMPTY) | featureMask(F_ANY_LAYOUT) |
                                       featureMask(F_RING_EVENT_IDX) | featureMask(F_VERSION_1);
constexpr uint32_t MasterIdOfDevice = 0xFFFFFFFF;
constexpr uint32_t ReadMemoryAttributes = 0x1BB;   // inner and outer 0xB, inner shareable
constexpr uint32_t WriteMemoryAttributes = 0x177;  // inner and outer 7, inner shareable

// The constructor below reads only secure_accesses from this table. Ids are not settled here: the
// factory renumbers each record when it joins the tables.
const vadedi::VESKParameterInfo_t CommonParameterRecords[] = {
    {0, "secure_accesses", vadedi::VESK_PARAM_BOOL, "Make device generate transactions with NS=0", 0, 0, 1, 0, ""},
    {0, "enabled", vadedi::VESK_PARAM_BOOL,
     "Enable or disable device. If disabled, device can be accessed, but will not be activated", 0, 0, 1, 0, ""},
    {0, "transport", vadedi::VESK_PARAM_STRING,
     "Choose legacy or modern virtio transport, if not specified, modern transport is used", 0, 0, 0, 0, "modern"},
    {0, "target_endian", vadedi::VESK_PARAM_BOOL, "Target cpu endianness(0-LE, 1-BE)", 0, 0, 1, 0, ""},
};

// Which transports list a bit in the debug view.
enum class Listed
{
    Always,
    LegacyOnly,
    ModernOnly,
};

struct BitRow
{
    // Becomes the key of the BitInfoSet map, so the debug view walks the bits in ascending order
    // whatever the order of the rows.
    uint32_t bit;
    const char* name;
    const char* description;
    Listed listed;
};

const BitRow TransportFeatureRows[] = {
    {F_NOTIFY_ON_EMPTY, "Notify on Empty", "Notify when available ring is empty", Listed::LegacyOnly},
    {F_ANY_LAYOUT, "Any Layout", "Handle any description layout", Listed::Always},
    {F_RING_INDIRECT_DESC, "Ring Indirect Desc", "Indirect buffer descriptors", Listed::Always},
    {F_RING_EVENT_IDX, "Ring Event Index", "Event when index is catched up", Listed::Always},
    {F_VERSION_1, "Version 1", "V1.0 compliant", Listed::Always},
    {33, "IOMMU", "IOMMU enabled", Listed::Always},
};

const BitRow InterruptRows[] = {
    {0, "Used Ring Update", "Used ring update has occurred", Listed::Always},
    {1, "Configuration Change", "Device configuration has changed", Listed::Always},
};

const BitRow StatusRows[] = {
    {0, "Acknowledge", "Guest OS has found this device", Listed::Always},
    {1, "Driver", "Guest OS has a driver for this device", Listed::Always},
    {2, "Driver OK", "Guest OS driver initialized successfully", Listed::Always},
    {3, "Features OK", "Features negotiation was completed", Listed::ModernOnly},
    {6, "Needs Reset", "Device entered invalid state", Listed::ModernOnly},
    {7, "Failed", "Guest OS driver mismatched this device", Listed::Always},
};

// The second test covers both restricted kinds: LegacyOnly gives true and matches legacy == true,
// ModernOnly gives false and matches legacy == false. If two rows of a table name the same bit,
// the later one wins. N comes from the array, so a table can grow without a count to update.
template <std::size_t N>
void fillBits(VirtioDevice::Class::BitInfoSet& set, const BitRow (&rows)[N], bool legacy)
{
    set.clear();
    for (const BitRow& row : rows)
        if (row.listed == Listed::Always || (row.listed == Listed::LegacyOnly) == legacy)
            set[row.bit] = VirtioDevice::Class::BitInfo{row.name, row.description};
}

// Ids without a case yield "Reserved" and not null, so getName can append the result to any
// prefix.
const char* deviceTypeName(uint16_t id)
{
    switch (id) {
    case 1: return "Net";
    case 2: return "Block";
    case 3: return "Console";
    case 4: return "Entropy";
    case 5: return "Balloon";
    case 6: return "IoMemory";
    case 7: return "Rpmsg";
    case 8: return "SCSI";
    case 9: return "9P";
    case 10: return "Mac80211";
    case 11: return "Rproc";
    case 12: return "Caif";
    case 16: return "GPU";
    case 18: return "Input";
    case 19: return "Vsock";
    case 20: return "Crypto";
    default: return "Reserved";
    }
}

pv::TransactionAttributes deviceAttributes(uint32_t memoryAttributes, bool secure)
{
    pv::TransactionAttributes attributes;
    attributes.attributeWord = memoryAttributes;
    attributes.masterID = MasterIdOfDevice;
    // The flag has the opposite sense of the parameter: secure accesses leave it cleared.
    attributes.setFlag(pv::ATTR_NON_SECURE, !secure);
    return attributes;
}

}  // namespace

std::string lowerCased(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 0x7F can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

Virtio::Params Virtio::commonParams()
{
    // The result points into the static table, so it stays valid however long a Class keeps it in
    // paramTables.
    return Params{CommonParameterRecords, uint32_t(sizeof CommonParameterRecords / sizeof CommonParameterRecords[0])};
}

// ---------------------------------------------------------------------------------------
// Device type description

VirtioDevice::Class::Class(uint16_t deviceId) : deviceId(deviceId), paramTables{Virtio::commonParams()} {}

VirtioDevice::Class::~Class() = default;

void VirtioDevice::Class::getFeaturesBits(BitInfoSet& set, bool legacy) const
{
    fillBits(set, TransportFeatureRows, legacy);
    BitInfoSet own;
    getBeFeaturesBits(own, legacy);
    // insert does not replace existing keys, so where a device type describes a bit that the
    // transport table already has, the transport's text stays.
    set.insert(own.begin(), own.end());
}

void VirtioDevice::Class::getInterruptBits(BitInfoSet& set, bool legacy) const
{
    fillBits(set, InterruptRows, legacy);
}

void VirtioDevice::Class::getStatusBits(BitInfoSet& set, bool legacy) const
{
    fillBits(set, StatusRows, legacy);
}

std::string VirtioDevice::Class::getName(const std::string& prefix) const
{
    return prefix + deviceTypeName(deviceId);
}

// ---------------------------------------------------------------------------------------
// Construction and features

VirtioDevice::VirtioDevice(VirtioComponent* component, const Class& deviceClass, const fab::Params& params)
    : deviceClass(deviceClass), queueSlots(2, nullptr), component(component)
{
    // Must be read before the two attribute words are built, since both take their non-secure flag
    // from it.
    secureAccesses = params.getWithDefault<bool>("secure_accesses", false);
    // The component has to exist with a working master control by now; the device owns the
    // generator and sends its guest memory accesses through it.
    generator.reset(component->masterControl().createRandomContextTransactionGenerator());
    readAttributes = deviceAttributes(ReadMemoryAttributes, secureAccesses);
    writeAttributes = deviceAttributes(WriteMemoryAttributes, secureAccesses);
}

VirtioDevice::~VirtioDevice() = default;

bool VirtioDevice::legacy() const
{
    return component->isLegacy();
}

void VirtioDevice::setDeviceFeatures(uint64_t bits, uint64_t commonMask)
{
    // For example, indirect descriptors in bits and event index in commonMask are both offered,
    // but event index in bits alone is dropped.
    offeredFeatures = (bits & ~TransportFeatures) | (commonMask & TransportFeatures);
    // F_VERSION_1 follows the transport mode, whatever the caller passed in either mask.
    if (legacy())
        offeredFeatures &= ~featureMask(F_VERSION_1);
    else
        offeredFeatures |= featureMask(F_VERSION_1);
    swap = true;
}

void VirtioDevice::setFeatures(uint32_t value, uint32_t select)
{
    // Once FEATURES_OK or DRIVER_OK is set the choice is frozen; only a reset or a FAILED status
    // opens it again.
    if (status & (S_FEATURES_OK | S_DRIVER_OK)) {
        msgWarning() << "Set features more than once, ignored" << std::endl;
        return;
    }
    if (select != 0) {
        // Bits that were not offered are dropped silently. The high word can be written repeatedly
        // until the status freezes it.
        const uint32_t high = value & uint32_t(offeredFeatures >> 32);
        if (legacy() && high != 0)
            msgWarning() << "Legacy device used high 32 feature bits 0x" << std::hex << std::setw(8)
                         << std::setfill('0') << high << std::dec << std::setfill(' ') << std::endl;
        acceptedFeatures = (acceptedFeatures & 0xFFFFFFFFu) | uint64_t(high) << 32;
        return;
    }
    // A low word is refused once a check has run, with either result; status 0 puts featuresCheck
    // back to 0.
    if (featuresCheck != 0)
        return;
    // With 0x30000000 offered in the low word, a driver that writes 0xFFFFFFFF ends up with
    // 0x30000000. The high word is preserved, so the halves can arrive in either order.
    acceptedFeatures = (acceptedFeatures & ~uint64_t(0xFFFFFFFFu)) | (value & uint32_t(offeredFeatures));
    // Legacy drivers have no FEATURES_OK step that could trigger the check, so the low word does
    // it at once. Modern devices wait for setStatus, when both words are in.
    if (legacy())
        featuresCheck = checkFeatures();
}

// ---------------------------------------------------------------------------------------
// Status

void VirtioDevice::setStatus(uint8_t written)
{
    // Zero is the reset request. Queues and interrupt go down first, while the negotiated features
    // are still readable by stopDevice. resetDevice comes last, so configuration entries it adds
    // are not wiped by the clear above it.
    if (written == 0) {
        cleanup();
        swap = false;
        configEntries.clear();
        status = 0;
        acceptedFeatures = 0;
        featuresCheck = 0;
        prepared = false;
        resetDevice();
        return;
    }
    // A driver that gives up loses FEATURES_OK and DRIVER_OK, but the queues are not closed here;
    // that takes a write of zero or terminate.
    if (written & S_FAILED) {
        status = uint8_t(written & ~(S_FEATURES_OK | S_DRIVER_OK));
        return;
    }
    // These two bits are sticky: a later write without them does not clear them.
    const uint8_t kept = status & (S_FEATURES_OK | S_DRIVER_OK);
    const uint8_t next = written | kept;
    // Entered only when FEATURES_OK is new. A return from here leaves status unchanged, so a
    // driver that reads it back finds the bit missing. Going from 0x03, a write of 0x0B gives 0x0B
    // if the check passes and stays 0x03 otherwise.
    if ((next & S_FEATURES_OK) && !(status & S_FEATURES_OK)) {
        if (legacy()) {
            // The legacy check already ran in setFeatures, so only its result counts here.
            if (featuresCheck != 1)
                return;
        } else if (!negotiated(F_VERSION_1)) {
            msgError() << "F_VERSION_1 feature should be specified for modern transport" << std::endl;
            featuresCheck = 2;
            return;
        } else {
            featuresCheck = checkFeatures();
            if (featuresCheck != 1)
                return;
        }
    }
    // Compares with the old status, so it has to be computed before the assignment. A repeated
    // write of 0x0F therefore does not prepare the device twice.
    const bool driverOk = (next & S_DRIVER_OK) && !(status & S_DRIVER_OK);
    status = next;
    if (driverOk)
        prepare();
}

void VirtioDevice::prepare()
{
    // Features must have been accepted first. The early returns in this method are silent: status
    // keeps DRIVER_OK while prepared stays false.
    if (prepared || featuresCheck != 1)
        return;
    // One queue in the Stopped state holds back the whole device. All slots are looked at before
    // prepareDevice runs, so the hook has no effect to undo in that case.
    for (VirtQueue* queue : queueSlots)
        if (queue && queue->state == VirtQueue::Stopped)
            return;
    // The device type gets ready before any queue starts; if it refuses, no queue is started.
    if (!prepareDevice())
        return;
    for (VirtQueue* queue : queueSlots)
        if (queue)
            queue->start();
    prepared = true;
}

void VirtioDevice::cleanup()
{
    // The device type stops first, while its queues are still open, and only then are they closed.
    stopDevice();
    for (VirtQueue* queue : queueSlots)
        if (queue && queue->state != VirtQueue::NotSetUp)
            queue->close();
    // Signals are withdrawn last, which also covers any raised while the device was stopping.
    if (interruptStatus != 0) {
        component->clearInterrupt();
        interruptStatus = 0;
    }
}

void VirtioDevice::reset(bool keep)
{
    // With keep set the call does nothing, and the device carries on with its negotiated state.
    if (!keep)
        setStatus(0);
}

void VirtioDevice::terminate()
{
    // Shares the shutdown with a reset but leaves status, features and configuration entries as
    // they were, then lets the device type finish.
    cleanup();
    terminateDevice();
}

// ---------------------------------------------------------------------------------------
// Interrupts

void VirtioDevice::ackInterrupt(uint32_t bits)
{
    if (bits & ~uint32_t(I_USED_RING | I_CONFIG))
        msgWarning() << "Ignore ACK bits other than QUEUE and CONFIG" << std::endl;
    const uint32_t valid = bits & (I_USED_RING | I_CONFIG);
    if (!valid)
        return;
    // The signal is withdrawn only when no cause is left: with both bits pending (3),
    // acknowledging 1 leaves 2 and the interrupt stays raised.
    interruptStatus &= ~valid;
    if (interruptStatus == 0)
        component->clearInterrupt();
}

void VirtioDevice::notifyQueueChange(uint32_t queue)
{
    // The bit is set before the signal, so a driver that reacts at once finds the cause. Each call
    // signals, even if the bit was already pending.
    interruptStatus |= I_USED_RING;
    component->signalInterrupt(queue);
}

void VirtioDevice::raiseConfigInterrupt()
{
    // Signals again while only one of the two bits is pending, and stays quiet only when both are.
    if ((interruptStatus & (I_USED_RING | I_CONFIG)) == (I_USED_RING | I_CONFIG))
        return;
    interruptStatus |= I_USED_RING | I_CONFIG;
    component->signalInterrupt(uint32_t(-1));
}

void VirtioDevice::notifyConfigChange()
{
    // The generation moves before the interrupt, so a driver that wakes up already sees a changed
    // number. A device type should update its bytes before calling this.
    ++configGeneration;
    raiseConfigInterrupt();
}

void VirtioDevice::notifyError()
{
    // Needs Reset exists only for modern devices; without F_VERSION_1 the error is not reported to
    // the driver.
    if (!negotiated(F_VERSION_1))
        return;
    status |= S_NEEDS_RESET;
    notifyConfigChange();
}

// ---------------------------------------------------------------------------------------
// Configuration space

void VirtioDevice::getConfig(uint32_t offset, uint8_t* destination, uint32_t length) const
{
    // No range check is made here: the caller must keep offset + length within configSize, as the
    // MMIO transport does before it calls.
    std::memcpy(destination, configBuffer + offset, length);
}

void VirtioDevice::addConfigEntry(uint32_t offset, uint32_t size, bool exact, ConfigHandler handler)
{
    // Keeps the entries sorted by offset, which the search in setConfig relies on. An entry with
    // an offset already present goes behind the older one, so the older one is met first.
    const auto after = std::upper_bound(configEntries.begin(), configEntries.end(), offset,
                                        [](uint32_t at, const ConfigEntry& entry) { return at < entry.offset; });
    configEntries.insert(after, ConfigEntry{offset, size, exact, handler});
}

void VirtioDevice::setConfig(uint32_t offset, const uint8_t* source, uint32_t length)
{
    for (const ConfigEntry& entry : configEntries) {
        // Skips entries that end at or before the offset. The sum is 64 bits wide so that an entry
        // near the top of the range can't wrap.
        if (uint64_t(entry.offset) + entry.size <= offset)
            continue;
        // The write must lie within this one entry; one that starts in a gap or runs into the next
        // entry is denied.
        const bool inside = offset >= entry.offset && uint64_t(offset) + length <= uint64_t(entry.offset) + entry.size;
        const bool shapeFits = !entry.exact || (offset == entry.offset && length == entry.size);
        // The handler runs before the copy, so it can still compare the new bytes with the old
        // ones and veto by returning false. For 2 bytes at offset 4 within the entry it gets 2 | 4
        // << 4 = 0x42, so length has to stay below 16.
        if (inside && shapeFits &&
            (!entry.handler || entry.handler(*this, source, length | (offset - entry.offset) << 4))) {
            std::memcpy(configBuffer + offset, source, length);
            return;
        }
        // Only the first entry that reaches past the offset is tried; later ones are not a
        // fallback.
        break;
    }
    msgWarning() << "Denied the write to config space @" << std::dec << offset << std::endl;
}

// ---------------------------------------------------------------------------------------
// Queues

void VirtioDevice::addQueue(VirtQueue& queue, uint32_t number)
{
    // An explicit number grows the table as needed and takes over the slot even if it is occupied.
    // NoSlot asks for the first free slot, so on a fresh device such queues get 0, then 1, then
    // new slots at the end.
    if (number < VirtQueue::NoSlot) {
        if (queueSlots.size() <= number)
            queueSlots.resize(number + 1, nullptr);
    } else {
        const auto empty = std::find(queueSlots.begin(), queueSlots.end(), nullptr);
        // Taken before push_back, which may move the storage and leave the iterator dangling.
        number = uint32_t(empty - queueSlots.begin());
        if (empty == queueSlots.end())
            queueSlots.push_back(nullptr);
    }
    queueSlots[number] = &queue;
    queue.slot = number;
}

void VirtioDevice::removeQueue(VirtQueue& queue)
{
    // The identity test protects a slot that another queue has since taken over: the displaced
    // queue only forgets its number.
    if (queue.slot < queueSlots.size() && queueSlots[queue.slot] == &queue)
        queueSlots[queue.slot] = nullptr;
    queue.slot = VirtQueue::NoSlot;
}

void VirtioDevice::setupQueue(uint32_t queue, uint64_t base, uint32_t alignment, uint16_t size)
{
    // The legacy form: one base address and an alignment, from which the queue works out its
    // parts. The number must name an occupied slot, as in the other methods here that take one.
    queueSlots[queue]->setup(base, alignment, size);
}

void VirtioDevice::setupQueue(uint32_t queue, uint64_t desc, uint64_t avail, uint64_t used, uint16_t size)
{
    // The modern form, where the driver places the three parts independently.
    queueSlots[queue]->setup(desc, avail, used, size);
}

void VirtioDevice::closeQueue(uint32_t queue)
{
    if (queueSlots[queue]->state != VirtQueue::NotSetUp)
        queueSlots[queue]->close();
}

void VirtioDevice::kickQueue(uint32_t queue)
{
    // A notification for a queue that isn't running is dropped, not remembered.
    if (queueSlots[queue]->running())
        processQueueBuffer(queue);
}

// ---------------------------------------------------------------------------------------
// Guest memory: one bus access per 4 KiB page

bool VirtioDevice::access(bool write, uint64_t address, uint8_t* bytes, uint32_t length)
{
    while (length) {
        // Cuts at page boundaries: 0x30 bytes at 0x1FF0 become 0x10 bytes there and 0x20 at
        // 0x2000. A length of zero makes no access and succeeds.
        const uint32_t piece = uint32_t(std::min<uint64_t>(length, PageBytes - address % PageBytes));
        pv::RandomContextTransactionGenerator::buffer_t buffer;
        // Together with the beat count this describes the piece as single-byte beats, so neither
        // address nor length needs any alignment.
        buffer.widthCode = 0;
        buffer.beatCount = piece;
        buffer.data = bytes;
        ACE::Payload ace;
        const pv::Tx_Result result = write ? generator->write(&writeAttributes, &ace, address, &buffer)
                                           : generator->read(&readAttributes, &ace, address, &buffer);
        // A failed read zeroes the rest of the destination, so no stale bytes remain there, while
        // earlier pieces keep their data. A failed write leaves the earlier pieces in guest
        // memory.
        if (!result.isOK()) {
            if (!write)
                std::memset(bytes, 0, length);
            return false;
        }
        address += piece;
        bytes += piece;
        length -= piece;
    }
    return true;
}

bool VirtioDevice::readMemory(uint64_t address, void* destination, uint32_t length)
{
    return access(false, address, static_cast<uint8_t*>(destination), length);
}

bool VirtioDevice::writeMemory(uint64_t address, const void* source, uint32_t length)
{
    // The cast only lets both directions share access, which takes a non-const pointer.
    return access(true, address, const_cast<uint8_t*>(static_cast<const uint8_t*>(source)), length);
}

bool VirtioDevice::accessList(bool write, const Virtio::GatherIoVec& list, uint8_t* bytes, uint32_t offset,
                              uint32_t length)
{
    for (const Virtio::IoVec& segment : list.segments) {
        if (!length)
            break;
        // Whole segments are skipped until the offset falls inside one. With segments of 10 and 20
        // bytes, offset 12 and length 5, the first leaves offset 2 and the 5 bytes come from the
        // second at 2.
        if (offset >= segment.length) {
            offset -= segment.length;
            continue;
        }
        const uint32_t piece = std::min(length, segment.length - offset);
        if (!access(write, segment.address + offset, bytes, piece))
            return false;
        bytes += piece;
        length -= piece;
        // Only the first segment touched starts part way in; the following ones are used from
        // their beginning.
        offset = 0;
    }
    // True means that no access failed. If the segments end before length is used up, the
    // remainder is not transferred, so compare with the list's total where that matters.
    return true;
}

bool VirtioDevice::readMemory(const Virtio::GatherIoVec& list, void* destination, uint32_t offset, uint32_t length)
{
    return accessList(false, list, static_cast<uint8_t*>(destination), offset, length);
}

bool VirtioDevice::writeMemory(const Virtio::GatherIoVec& list, const void* source, uint32_t offset, uint32_t length)
{
    return accessList(true, list, const_cast<uint8_t*>(static_cast<const uint8_t*>(source)), offset, length);
}

bool VirtioDevice::probeRead(uint64_t address, uint32_t length)
{
    // Address zero counts as not set by the guest and fails without a bus access.
    if (address == 0)
        return false;
    // The step rounds down to the page and adds one: a range of 0x1000 bytes at 0x1800 is probed
    // at 0x1800 and 0x2000. A length of zero probes nothing and succeeds.
    for (uint64_t at = address; at < address + length; at = (at / PageBytes + 1) * PageBytes) {
        uint8_t byte = 0;
        if (!readMemory(at, &byte, 1))
            return false;
    }
    return true;
}

bool VirtioDevice::probeWrite(uint64_t address, uint32_t length)
{
    if (address == 0)
        return false;
    // This probe changes guest memory: each probed byte becomes zero, so it must run before the
    // range holds data worth keeping.
    for (uint64_t at = address; at < address + length; at = (at / PageBytes + 1) * PageBytes) {
        const uint8_t zero = 0;
        if (!writeMemory(at, &zero, 1))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Messages

std::ostream& VirtioDevice::msgError()
{
    return component->msgStream(component->errorStream);
}

std::ostream& VirtioDevice::msgWarning()
{
    return component->msgStream(component->warningStream);
}

std::ostream& VirtioDevice::msgInfo()
{
    return component->msgStream(component->infoStream);
}

}  // namespace virtio_v1
