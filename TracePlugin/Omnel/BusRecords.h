#pragma once

// Components on the memory buses: bus loggers, whose every read and write prints as a bus
// access record, with the debug access port's accesses opening trace steps of their own;
// and the atomic memory updates ("MU") of atomic operation filters and caches.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "TracePlugin/Omnel/OmnelRecordParts.h"
#include "TracePlugin/Omnel/TlbRecords.h"

namespace korrin {

struct BusAccessOffsets
{
    int64_t paddr = -1, accessSize = -1, beats = -1, masterId = -1, attr = -1, ace = -1, response = -1,
            userFlags = -1, data = -1;
};

struct TransactionKind
{
    std::string name;
    bool isDefault = false;
    bool carriesData = false;
};

class KorrinPVBusLoggerPart : public KorrinTextPart
{
public:
    KorrinPVBusLoggerPart(KorrinTrace* settings, PerComponent* owner, const std::string& label,
                          const std::string& componentName);

    // The transaction kinds from the constants of "ACE" in "READ_ACCESS".
    void loadKinds(ZIVO::v1::ComponentTraceInterface* trace);
    void collectRead(const uint8_t* record) { collect(record, 'R', readOffsets, false); }
    void collectWrite(const uint8_t* record) { collect(record, 'W', writeOffsets, true); }

    BusAccessOffsets readOffsets, writeOffsets;

private:
    void collect(const uint8_t* record, char letter, const BusAccessOffsets& offsets, bool isWrite);

    std::string componentName_;
    bool isExtBus_;
    std::map<uint8_t, TransactionKind> kinds_;
};

class KorrinAtomicPart : public KorrinTextPart
{
public:
    KorrinAtomicPart(KorrinTrace* settings, PerComponent* owner, const std::string& label, bool isSlaveAccess)
        : KorrinTextPart(settings, owner, label), isSlaveAccess(isSlaveAccess)
    {
    }

    void collect(const uint8_t* record);

    int64_t masterOffset = -1, addressOffset = -1, nsOffset = -1, operationOffset = -1, resultOffset = -1,
            operandOffset = -1, compareOffset = -1, loadOffset = -1, storeOffset = -1;
    const bool isSlaveAccess;

private:
    // Whether the update's master is the core the part is traced under.
    bool fromTracedCore(const uint8_t* record) const;
};

// The fields of "ATOMIC_SLAVE_ACCESS" into `atomic`'s offsets, with the closing row.
void bindSlaveAtomicFields(FieldBinding (&fields)[10], KorrinAtomicPart& atomic);

// True for "<name>" and "<path>.<name>".
bool labelNames(const std::string& label, const char* name);

class KorrinTraceOmnel::PerComponentPVBusLogger : public PerComponentWithPart<KorrinPVBusLoggerPart>
{
public:
    using PerComponentWithPart::PerComponentWithPart;

    virtual bool bindBusAccesses();
};

class KorrinTraceOmnel::PerComponentAtomicOpBusFilter : public PerComponentWithPart<KorrinAtomicPart>
{
public:
    using PerComponentWithPart::PerComponentWithPart;

    virtual bool bindAtomicAccesses();
};

}  // namespace korrin
