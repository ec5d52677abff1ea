#pragma once

// The transport-independent half of a virtio device: offered and accepted features, the
// status byte and its state machine, the interrupt status, the configuration space with
// its write rules, the numbered queue slots and the device's own accesses to guest
// memory through its component's bus master. A concrete device derives from it, names
// its type with a static Class and owns its queues (VirtioQueue.h).

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Framework/Bus/Transactions/TransactionAttributes.h"
#include "Framework/Debug/VESKRecords.h"

namespace fab {
class Params;
}
namespace pv {
class RandomContextTransactionGenerator;
}

namespace virtio_v1 {

class VirtioComponent;

namespace Virtio {

// One segment of guest memory.
struct IoVec
{
    uint64_t address;
    uint32_t length;
};

// Segments in chain order and the total of their lengths. Clearing keeps the storage,
// so a reused list allocates only while it grows.
struct GatherIoVec
{
    void append(uint64_t address, uint32_t length)
    {
        segments.push_back(IoVec{address, length});
        total += length;
    }
    void clear()
    {
        segments.clear();
        total = 0;
    }
    bool empty() const { return segments.empty(); }

    std::vector<IoVec> segments;
    uint32_t total = 0;
};

// One table of component parameter records.
struct Params
{
    const vadedi::VESKParameterInfo_t* records;
    uint32_t count;
};

// The common parameters of every virtio component.
Params commonParams();

}  // namespace Virtio

// Standard virtio feature bits that the core itself handles.
enum FeatureBit : uint32_t
{
    F_NOTIFY_ON_EMPTY = 24,
    F_ANY_LAYOUT = 27,
    F_RING_INDIRECT_DESC = 28,
    F_RING_EVENT_IDX = 29,
    F_VERSION_1 = 32,
};

constexpr uint64_t featureMask(uint32_t bit)
{
    return uint64_t(1) << bit;
}

// The device status byte.
enum StatusBit : uint8_t
{
    S_ACKNOWLEDGE = 0x01,
    S_DRIVER = 0x02,
    S_DRIVER_OK = 0x04,
    S_FEATURES_OK = 0x08,
    S_NEEDS_RESET = 0x40,
    S_FAILED = 0x80,
};

// The interrupt status.
enum InterruptBit : uint32_t
{
    I_USED_RING = 0x1,
    I_CONFIG = 0x2,
};

// Parameter texts compare without regard to case.
std::string lowerCased(std::string text);

class VirtioDevice
{
public:
    class VirtQueue;

    struct UsedElem
    {
        uint32_t id;
        uint32_t len;
    };

    // One extracted chain.
    struct RequestBuffer
    {
        void clear()
        {
            head = 0xFFFF;
            readable.clear();
            writable.clear();
            usedLength = 0;
        }

        uint16_t head = 0xFFFF;
        Virtio::GatherIoVec readable;
        Virtio::GatherIoVec writable;
        uint32_t usedLength = 0;
    };

    // The static description of a device type.
    class Class
    {
    public:
        struct BitInfo
        {
            std::string name;
            std::string description;
        };
        using BitInfoSet = std::map<uint32_t, BitInfo>;

        explicit Class(uint16_t deviceId);
        virtual void getBeFeaturesBits(BitInfoSet& set, bool legacy) const = 0;
        virtual ~Class();

        void getFeaturesBits(BitInfoSet& set, bool legacy) const;
        void getInterruptBits(BitInfoSet& set, bool legacy) const;
        void getStatusBits(BitInfoSet& set, bool legacy) const;
        // prefix and the type name of the device id ("VirtioNet").
        std::string getName(const std::string& prefix) const;

        uint16_t deviceId;
        std::vector<Virtio::Params> paramTables;
    };

    // The write handler of a configuration range: (new bytes, length | offset-in-entry << 4).
    using ConfigHandler = bool (*)(VirtioDevice& device, const uint8_t* bytes, uint32_t packed);

    VirtioDevice(VirtioComponent* component, const Class& deviceClass, const fab::Params& params);
    VirtioDevice(const VirtioDevice&) = delete;
    VirtioDevice& operator=(const VirtioDevice&) = delete;

    // Hooks of the device type.
    virtual void initDevice() {}
    virtual bool finalizeFeatures() { return true; }
    virtual bool prepareDevice() { return true; }
    virtual void processQueueBuffer(uint32_t queue) = 0;
    virtual void stopDevice() {}
    virtual void resetDevice() {}
    virtual void terminateDevice() {}
    virtual ~VirtioDevice();
    virtual void setupQueue(uint32_t queue, uint64_t base, uint32_t alignment, uint16_t size);
    virtual void setupQueue(uint32_t queue, uint64_t desc, uint64_t avail, uint64_t used, uint16_t size);

    // What the transport calls.
    void init() { initDevice(); }
    void setFeatures(uint32_t value, uint32_t select);
    void setStatus(uint8_t status);
    void getConfig(uint32_t offset, uint8_t* destination, uint32_t length) const;
    void setConfig(uint32_t offset, const uint8_t* source, uint32_t length);
    void closeQueue(uint32_t queue);
    void kickQueue(uint32_t queue);
    void ackInterrupt(uint32_t bits);
    void reset(bool keep);
    void terminate();

    // What a device type calls.
    void setDeviceFeatures(uint64_t bits, uint64_t commonMask);
    void addConfigEntry(uint32_t offset, uint32_t size, bool exact, ConfigHandler handler);
    void addQueue(VirtQueue& queue, uint32_t number);
    void removeQueue(VirtQueue& queue);
    void notifyQueueChange(uint32_t queue);
    void notifyConfigChange();
    void notifyError();
    int checkFeatures() { return finalizeFeatures() ? 1 : 2; }
    bool readMemory(uint64_t address, void* destination, uint32_t length);
    bool readMemorySafe(uint64_t address, void* destination, uint32_t length)
    {
        return readMemory(address, destination, length);
    }
    bool writeMemory(uint64_t address, const void* source, uint32_t length);
    bool writeMemorySafe(uint64_t address, const void* source, uint32_t length)
    {
        return writeMemory(address, source, length);
    }
    bool readMemory(const Virtio::GatherIoVec& list, void* destination, uint32_t offset, uint32_t length);
    bool writeMemory(const Virtio::GatherIoVec& list, const void* source, uint32_t offset, uint32_t length);
    // One byte at the address and at the start of every further 4 KiB page of the range.
    bool probeRead(uint64_t address, uint32_t length);
    bool probeWrite(uint64_t address, uint32_t length);

    std::ostream& msgError();
    std::ostream& msgWarning();
    std::ostream& msgInfo();

    // Guest byte order of ring, descriptor, configuration and header fields.
    uint16_t guest16(uint16_t value) const { return swap ? __builtin_bswap16(value) : value; }
    uint32_t guest32(uint32_t value) const { return swap ? __builtin_bswap32(value) : value; }
    uint64_t guest64(uint64_t value) const { return swap ? __builtin_bswap64(value) : value; }
    bool swapMode() const { return swap; }
    bool negotiated(uint32_t bit) const { return (acceptedFeatures & featureMask(bit)) != 0; }
    bool legacy() const;

    // What the transport reads directly.
    const Class& deviceClass;
    uint64_t offeredFeatures = 0;
    uint64_t acceptedFeatures = 0;
    int featuresCheck = 0;
    bool prepared = false;
    uint32_t interruptStatus = 0;
    uint32_t configGeneration = 0;
    uint8_t status = 0;
    std::vector<VirtQueue*> queueSlots;
    uint32_t configSize() const { return configSize_; }

protected:
    // The device type's configuration bytes; they stay the type's.
    void setConfigSpace(uint8_t* bytes, uint32_t size)
    {
        configBuffer = bytes;
        configSize_ = size;
    }
    VirtioComponent* component;

private:
    struct ConfigEntry
    {
        uint32_t offset;
        uint32_t size;
        bool exact;
        ConfigHandler handler;
    };

    void cleanup();
    void prepare();
    void raiseConfigInterrupt();
    // A write leaves the bytes as they are.
    bool access(bool write, uint64_t address, uint8_t* bytes, uint32_t length);
    bool accessList(bool write, const Virtio::GatherIoVec& list, uint8_t* bytes, uint32_t offset, uint32_t length);

    bool swap = true;
    std::vector<ConfigEntry> configEntries;
    uint8_t* configBuffer = nullptr;
    uint32_t configSize_ = 0;
    std::unique_ptr<pv::RandomContextTransactionGenerator> generator;
    pv::TransactionAttributes readAttributes;
    pv::TransactionAttributes writeAttributes;
    bool secureAccesses = false;
};

// A device core bound to its type's one static description.
template <class C>
class VirtioDeviceWithClass : public VirtioDevice
{
public:
    VirtioDeviceWithClass(VirtioComponent* component, const fab::Params& params)
        : VirtioDevice(component, device_class, params)
    {
    }

    static const C device_class;
};

}  // namespace virtio_v1
