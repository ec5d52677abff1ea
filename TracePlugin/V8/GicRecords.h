#pragma once

// The components of a GICv3 or GICv4 interrupt controller: their memory-mapped register
// writes and reads, register updates, LPI and virtual LPI pending updates, and the
// communications of CPU interfaces, redistributors and the distributor.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "TracePlugin/Omnel/OmnelRecordParts.h"
#include "TracePlugin/Plugin/KorrinTraceLayers.h"
#include "TracePlugin/V8/ItsRecords.h"

namespace korrin {

// A memory-mapped access: its value, register name and bank.
struct GicAccessOffsets
{
    int64_t value = -1, regName = -1, banked = -1, a3 = -1, a2 = -1, a1 = -1, a0 = -1;
};

struct GicUpdateOffsets
{
    int64_t value = -1, regName = -1;
};

struct GicCommGroup
{
    int64_t command = -1, dataLength = -1, data = -1;
    std::map<uint8_t, std::string> commandNames;
};

struct GicPendingOffsets
{
    int64_t interruptId = -1, vptAddr = -1, setNotClear = -1;
};

class KorrinGICv3Part : public KorrinTextPart
{
public:
    using KorrinTextPart::KorrinTextPart;

    void collectWrite32(const uint8_t* record) { collectAccess(record, "R ", write32, false); }
    void collectWrite64(const uint8_t* record) { collectAccess(record, "R ", write64, true); }
    void collectRead32(const uint8_t* record) { collectAccess(record, "RR ", read32, false); }
    void collectRead64(const uint8_t* record) { collectAccess(record, "RR ", read64, true); }
    void collectUpdate32(const uint8_t* record) { collectUpdate(record, update32, false); }
    void collectUpdate64(const uint8_t* record) { collectUpdate(record, update64, true); }
    void collectLpi(const uint8_t* record);
    void collectVlpi(const uint8_t* record);
    void collectCpuSend(const uint8_t* record) { collectComm(record, "SEND ", cpuSend); }
    void collectCpuReceive(const uint8_t* record) { collectComm(record, "RECV ", cpuReceive); }
    void collectRedistributorSend(const uint8_t* record) { collectComm(record, "SEND ", redistributorSend); }
    void collectRedistributorReceive(const uint8_t* record) { collectComm(record, "RECV ", redistributorReceive); }

    GicAccessOffsets write32, write64, read32, read64;
    GicUpdateOffsets update32, update64;
    GicCommGroup cpuSend, cpuReceive, redistributorSend, redistributorReceive;
    GicPendingOffsets lpi, vlpi;
    std::array<ItsBinding, ItsSourceCount> its;

    template <size_t row>
    void collectIts(const uint8_t* record)
    {
        appendItsRecord(texts.text, row, its[row], record);
        endText();
    }

private:
    void collectAccess(const uint8_t* record, const char* tag, const GicAccessOffsets& offsets, bool wide);
    void collectComm(const uint8_t* record, const char* tag, const GicCommGroup& group);
    void collectUpdate(const uint8_t* record, const GicUpdateOffsets& offsets, bool wide);
};

class KorrinTraceV8::PerComponentGICv3 : public PerComponent
{
public:
    using PerComponent::PerComponent;

    void printPendingRecords(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) override;
    void clearPendingRecords() override;

    // Each binds the sources of its kind the component has; true when all of them bound.
    virtual bool bindRegisterWrites();
    virtual bool bindRegisterReads();
    virtual bool bindCpuInterfaceComms();
    virtual bool bindRedistributorComms();
    virtual bool bindPendingUpdates();
    virtual bool bindItsSources();

    std::unique_ptr<KorrinGICv3Part> gicPart;

private:
    KorrinGICv3Part& part();
    // The named source, when the component has it.
    bool bindIfPresent(const std::string& sourceName, const FieldBinding* fields, ZIVO::v1::EventCallback callback);
    // The seven memory-mapped sources named `suffix`.
    bool bindAccesses(const char* suffix, GicAccessOffsets& offsets, const char* valueName,
                      ZIVO::v1::EventCallback callback);
    bool bindComms(const char* sendName, GicCommGroup& send, ZIVO::v1::EventCallback sendCallback,
                   const char* receiveName, GicCommGroup& receive, ZIVO::v1::EventCallback receiveCallback);
};

}  // namespace korrin
