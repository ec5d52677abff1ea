#include "Quenta/Instance/QuentaEventEmitter.h"

#include "Quenta/Instance/QuentaInstance.h"

namespace quenta {
namespace r0main {

QuentaErrorCode QuentaEventEmitterBase::createEventStream(EventStream*& stream, const EventSourceInfo& source,
                                                          const std::vector<std::string>& fields)
{
    if (fieldInfos_.empty()) {
        fieldInfos_.reserve(source.fields.size());
        for (const EventSourceFieldInfo& field : source.fields)
            fieldInfos_.push_back({field.name, 0});
    }
    stream = new EventEmitterEventStream(&registry_, fields, fieldInfos_);
    return E_ok;
}

uint64_t QuentaEventEmitterBase::getSimulationTime()
{
    SimulationTimeObject time;
    if (instance_)
        instance_->getNonThrowingAdapter().simulationTime_get(1, time);
    return time.ticks;
}

QuentaEventEmitterBase::FieldInfo* EventEmitterEventStream::entryOf(const std::string& name)
{
    for (QuentaEventEmitterBase::FieldInfo& info : fieldInfos_)
        if (info.name == name)
            return &info;
    return nullptr;
}

void EventEmitterEventStream::countNames(size_t count, int32_t delta)
{
    for (size_t i = 0; i < count; ++i) {
        QuentaEventEmitterBase::FieldInfo* entry = entryOf(fieldNames_[i]);
        if (!entry)
            return;
        entry->useCount += delta;
    }
}

QuentaErrorCode EventEmitterEventStream::enable()
{
    if (isEnabled())
        return QuentaEventStream::enable();
    if (fieldNames_.empty()) {
        for (QuentaEventEmitterBase::FieldInfo& info : fieldInfos_)
            ++info.useCount;
    } else {
        // Every name is checked before any count changes.
        for (const std::string& name : fieldNames_)
            if (!entryOf(name))
                return E_unknown_event_field;
        countNames(fieldNames_.size(), 1);
    }
    return QuentaEventStream::enable();
}

QuentaErrorCode EventEmitterEventStream::disable()
{
    if (!isEnabled())
        return QuentaEventStream::disable();
    if (fieldNames_.empty()) {
        for (QuentaEventEmitterBase::FieldInfo& info : fieldInfos_)
            --info.useCount;
    } else {
        countNames(fieldNames_.size(), -1);
    }
    return QuentaEventStream::disable();
}

}  // namespace r0main
}  // namespace quenta
