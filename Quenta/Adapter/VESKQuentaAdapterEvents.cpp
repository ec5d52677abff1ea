// The event side of the adapter: the component's trace sources as event sources, each
// stream a subscription to one event class of the component trace.

#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Trace/TraceEventStream.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"
#include "Quenta/Adapter/VESKQuentaAdapter.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace fab {

using namespace quenta::r0main;

namespace {

// A stream on one event class: each trace record becomes one event, stamped with the
// scheduler's time in ticks (0 without a scheduler).
class ZIVOEventStream : public QuentaZivoEventStream
{
public:
    ZIVOEventStream(ZIVO::v1::EventClass* eventClass, v1_scheduler::SchedulerInterfaceForComponents* scheduler)
        : QuentaZivoEventStream(eventClass), scheduler_(scheduler)
    {
        // Wide fields travel as byte arrays unless the subscriber asks otherwise.
        std::string ignored;
        QuentaZivoEventStream::setOptions({{"useByteArray", QuentaValue(true)}}, true, ignored);
    }

    QuentaErrorCode enable() override
    {
        if (getEventClass()->RegisterCallback(&ZIVOEventStream::zivoCallbackThunk, this) != ZIVO::v1::STATUS_OK)
            return E_error_enabling_event_stream;
        enabled_ = true;
        return E_ok;
    }

    QuentaErrorCode disable() override
    {
        if (getEventClass()->UnregisterCallback(&ZIVOEventStream::zivoCallbackThunk, this) != ZIVO::v1::STATUS_OK)
            return E_error_disabling_event_stream;
        enabled_ = false;
        return E_ok;
    }

private:
    static void zivoCallbackThunk(void* context, const ZIVO::v1::EventClass* /*eventClass*/,
                                  const ZIVO::v1::EventRecord* record)
    {
        auto* stream = static_cast<ZIVOEventStream*>(context);
        stream->emitEventBegin(stream->now(), QUENTA_UINT64_MAX);
        stream->zivoTraceCallback(record);
        stream->emitEventEnd(true);
    }

    uint64_t now() const
    {
        return scheduler_ ? scheduler_->getCurrentSimulatedTime(static_cast<v1_scheduler::Tag<unsigned long>*>(nullptr))
                          : 0;
    }

    v1_scheduler::SchedulerInterfaceForComponents* scheduler_;
};

}  // namespace

void VESKQuentaAdapter::buildEvents()
{
    instance_->getBuilder()->getQuentaInstanceEvent()->setDefaultEsCreateDelegate(
        bind(&VESKQuentaAdapter::createEventStream));
    if (auto* componentTrace = dynamic_cast<ComponentTrace*>(trace_))
        componentTrace->setQuentaInstance(instance_);
    instance_->registerCppInterface(
        "ComponentTraceInterface", trace_,
        "Returns the host pointer to the ZIVO::ComponentTraceInterface of the component.");
}

VESKQuentaAdapter::ErrorCode VESKQuentaAdapter::createEventStream(EventStream*& stream, const EventSourceInfo& source,
                                                                  const std::vector<std::string>& fields)
{
    ZIVO::v1::TraceSource* traceSource = trace_->GetTraceSource(source.name.c_str());
    if (!traceSource)
        return E_internal_error;
    uint32_t mask = 0;
    for (const std::string& name : fields) {
        const ZIVO::v1::EventFieldType* field = traceSource->GetField(name.c_str());
        if (!field)
            return E_unknown_event_field;
        mask |= uint32_t(1) << (static_cast<uint32_t>(field->GetIndex()) % 32);
    }
    ZIVO::v1::EventClass* eventClass = traceSource->CreateEventClass(mask);
    if (!eventClass)
        return E_internal_error;
    stream = new ZIVOEventStream(eventClass, scheduler_);
    return E_ok;
}

}  // namespace fab
