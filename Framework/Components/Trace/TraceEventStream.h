#pragma once

// Glue between the model's trace sources and the debug server: the base of the event
// streams that turn each record of a trace event class into the fields of a debug-server
// event (who subscribes to the class decides how the stream is enabled), and the total of
// the instruction counters of all cores.

#include <cstdint>
#include <map>
#include <string>

#include "Framework/Components/Trace/ZIVOTrace.h"
#include "Quenta/Instance/QuentaEventStream.h"
#include "Quenta/Core/QuentaErrorCode.h"
#include "Quenta/Core/QuentaValue.h"

namespace quenta {
namespace r0main {
class QuentaInstance;
}  // namespace r0main
}  // namespace quenta

namespace fab {

class QuentaZivoEventStream : public quenta::r0main::EventStream
{
public:
    // The class is not owned.
    explicit QuentaZivoEventStream(ZIVO::v1::EventClass* eventClass) : eventClass_(eventClass) {}

    // Appends one member per field of the class to the event being emitted, between the
    // base's emitEventBegin and emitEventEnd. Enumerations go as numbers; fields of an
    // unknown type are skipped.
    void zivoTraceCallback(const ZIVO::v1::EventRecord* record);
    // The member or members of one integer-like field; T is uint64_t or int64_t and
    // chooses the number encoding of fields of 1 to 8 bytes.
    template <typename T>
    void addIntegerField(const uint8_t* record, const ZIVO::v1::EventFieldType* field, int32_t index,
                         const std::string& name);
    // Accepts only "useByteArray".
    quenta::r0main::QuentaErrorCode setOptions(const quenta::r0main::QuentaValueMap& options, bool eventStreamCreate,
                                               std::string& errorText) override;

    ZIVO::v1::EventClass* getEventClass() const { return eventClass_; }
    bool getUseByteArray() const { return useByteArray_; }

private:
    ZIVO::v1::EventClass* eventClass_;
    bool useByteArray_ = false;
};

// Whether a debug-server value reads as true: a bool itself, a number when non-zero, a
// text as the server reads truth values (false when unreadable), arrays when not empty.
bool quentaValueIsTrue(const quenta::r0main::QuentaValue& value);

// Adds up the first word of every resource tagged "isInstructionCounter" in the
// "Simulation" group of every debug-server instance; the number of counters goes to
// `numCores` when it is not null. Calls go through the instance's adapter and wait.
uint64_t GetTotalInstructionCountOfAllCoresInTheSystem(quenta::r0main::QuentaInstance* instance,
                                                       unsigned int* numCores);

}  // namespace fab
