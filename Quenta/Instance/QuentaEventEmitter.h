#pragma once

// The base through which a component publishes one event source of its own: it makes the
// source's streams, keeps the registry of the enabled ones, and counts per field how many
// enabled streams want it, so that emitting code can leave out fields nobody asked for.

#include <cstdint>
#include <string>
#include <vector>

#include "Quenta/Instance/QuentaEventStream.h"

namespace quenta {
namespace r0main {

class QuentaEventEmitterBase
{
public:
    struct FieldInfo
    {
        std::string name;
        int32_t useCount = 0;
    };

    void setInstance(QuentaInstance* instance) { instance_ = instance; }
    QuentaInstance* getInstance() const { return instance_; }
    QuentaEventRegistry& getRegistry() { return registry_; }
    const std::vector<FieldInfo>& getFieldInfos() const { return fieldInfos_; }

    // The stream-creation delegate of the source: a new, disabled stream.
    QuentaErrorCode createEventStream(EventStream*& stream, const EventSourceInfo& source,
                                      const std::vector<std::string>& fields);
    // The simulation time in ticks; all ones when the query failed.
    uint64_t getSimulationTime();

private:
    QuentaInstance* instance_ = nullptr;
    QuentaEventRegistry registry_;
    std::vector<FieldInfo> fieldInfos_;
};

// A stream of an emitter: counts its fields in and out of the emitter's use counts.
class EventEmitterEventStream : public QuentaEventStream
{
public:
    EventEmitterEventStream(QuentaEventRegistry* registry, const std::vector<std::string>& fieldNames,
                            std::vector<QuentaEventEmitterBase::FieldInfo>& fieldInfos)
        : QuentaEventStream(registry), fieldNames_(fieldNames), fieldInfos_(fieldInfos)
    {
    }
    // E_unknown_event_field, counts untouched, for a name the source lacks.
    QuentaErrorCode enable() override;
    QuentaErrorCode disable() override;

private:
    // The first entry of that name; null when there is none.
    QuentaEventEmitterBase::FieldInfo* entryOf(const std::string& name);
    // Adds `delta` to the counts of the first `count` names.
    void countNames(size_t count, int32_t delta);

    std::vector<std::string> fieldNames_;
    std::vector<QuentaEventEmitterBase::FieldInfo>& fieldInfos_;
};

}  // namespace r0main
}  // namespace quenta
