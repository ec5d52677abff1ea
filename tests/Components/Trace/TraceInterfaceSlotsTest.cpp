// The binary slot order of the trace interfaces that plug-ins are built against.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Framework/Components/Trace/ActivationFlag.h"
#include "Framework/Components/Core/ComponentRegistry.h"
#include "Framework/Components/Trace/FABEventSource.h"
#include "Framework/Components/Trace/TraceBypass.h"
#include "Framework/Components/Trace/TraceToggleController.h"
#include "Framework/Components/Trace/ZIVOTrace.h"

namespace {

// Under the 64-bit Itanium ABI a pointer to a virtual member function holds one plus the
// byte offset of its slot from the vtable's address point.
template <typename Method>
size_t slotOf(Method method)
{
    static_assert(sizeof(Method) == 2 * sizeof(uintptr_t), "unexpected member pointer representation");
    uintptr_t words[2];
    std::memcpy(words, &method, sizeof words);
    EXPECT_EQ(words[0] & 1u, 1u) << "not a virtual function";
    return (words[0] - 1) / sizeof(void*);
}

void expectSlotsFrom(size_t first, const std::vector<size_t>& slots)
{
    for (size_t i = 0; i < slots.size(); ++i)
        EXPECT_EQ(slots[i], first + i) << "operation " << i;
}

using namespace ZIVO::v1;

TEST(TraceInterfaceSlots, FieldSourceAndClassOperationsFollowTheDestructors)
{
    expectSlotsFrom(2, {slotOf(&EventFieldType::GetSource), slotOf(&EventFieldType::GetIndex),
                        slotOf(&EventFieldType::GetName), slotOf(&EventFieldType::GetDescription),
                        slotOf(&EventFieldType::GetType), slotOf(&EventFieldType::GetSize),
                        slotOf(&EventFieldType::GetMaxSize), slotOf(&EventFieldType::GetNumOfEnumConstants),
                        slotOf(&EventFieldType::GetEnumConstant), slotOf(&EventFieldType::LookupEnum)});
    expectSlotsFrom(
        2, {slotOf(&TraceSource::GetIndex), slotOf(&TraceSource::GetName), slotOf(&TraceSource::GetDescription),
            slotOf(&TraceSource::GetNumFields),
            slotOf(static_cast<const EventFieldType* (TraceSource::*)(int32_t) const>(&TraceSource::GetField)),
            slotOf(static_cast<const EventFieldType* (TraceSource::*)(const char*) const>(&TraceSource::GetField)),
            slotOf(&TraceSource::CreateEventClass),
            slotOf(static_cast<Status (TraceSource::*)(uint64_t*)>(&TraceSource::RegisterCounter)),
            slotOf(static_cast<Status (TraceSource::*)(uint64_t*)>(&TraceSource::UnregisterCounter)),
            slotOf(static_cast<Status (TraceSource::*)(uint32_t*)>(&TraceSource::RegisterCounter)),
            slotOf(static_cast<Status (TraceSource::*)(uint32_t*)>(&TraceSource::UnregisterCounter)),
            slotOf(&TraceSource::EndTrace), slotOf(&TraceSource::Update),
            slotOf(&fab::EventSourceBase::DumpState), slotOf(&fab::EventSourceBase::activeStateChanged),
            slotOf(&fab::EventSourceBase::notifyCounterListOrCallbackListChanged)});
    expectSlotsFrom(2, {slotOf(&EventClass::GetId), slotOf(&EventClass::GetSource), slotOf(&EventClass::GetMask),
                        slotOf(&EventClass::GetEventRecordSize), slotOf(&EventClass::GetNumValues),
                        slotOf(&EventClass::GetEventField), slotOf(&EventClass::GetValueIndex),
                        slotOf(&EventClass::GetValueOffset), slotOf(&EventClass::RegisterCallback),
                        slotOf(&EventClass::UnregisterCallback), slotOf(&EventClass::DumpState)});
}

TEST(TraceInterfaceSlots, InterfacesFoundByNameFollowObtainInterface)
{
    expectSlotsFrom(2, {slotOf(&ComponentTraceInterface::ObtainInterface),
                        slotOf(&ComponentTraceInterface::GetNumOfTraceSources),
                        slotOf(static_cast<TraceSource* (ComponentTraceInterface::*)(int32_t) const>(
                            &ComponentTraceInterface::GetTraceSource)),
                        slotOf(static_cast<TraceSource* (ComponentTraceInterface::*)(const char*) const>(
                            &ComponentTraceInterface::GetTraceSource)),
                        slotOf(&ComponentTraceInterface::GetEventClass),
                        slotOf(&ComponentTraceInterface::GetComponentType),
                        slotOf(&ComponentTraceInterface::GetComponentVersion)});
    using ToggleInterface::ToggleZIVOInterface;
    expectSlotsFrom(2, {slotOf(&ToggleZIVOInterface::ObtainInterface), slotOf(&ToggleZIVOInterface::turnOn),
                        slotOf(&ToggleZIVOInterface::turnOff)});
    using fab::ComponentRegistry;
    expectSlotsFrom(2, {slotOf(&ComponentRegistry::ObtainInterface), slotOf(&ComponentRegistry::lookupComponent),
                        slotOf(&ComponentRegistry::registerComponent),
                        slotOf(&ComponentRegistry::unregisterComponent),
                        slotOf(&ComponentRegistry::visitComponentList), slotOf(&ComponentRegistry::hideComponent),
                        slotOf(&ComponentRegistry::adjustReferenceCount)});
}

TEST(TraceInterfaceSlots, BypassConsumerAndObserverOrder)
{
    using fab::BypassTraceConsumer;
    using Token = BypassTraceConsumer::TraceSourceToken;
    using C = BypassTraceConsumer;
    expectSlotsFrom(2, {slotOf(static_cast<void (C::*)(Token*, uint32_t, bool)>(&C::traceField)),
                        slotOf(static_cast<void (C::*)(Token*, uint32_t, char)>(&C::traceField)),
                        slotOf(static_cast<void (C::*)(Token*, uint32_t, signed char)>(&C::traceField)),
                        slotOf(static_cast<void (C::*)(Token*, uint32_t, unsigned char)>(&C::traceField)),
                        slotOf(static_cast<void (C::*)(Token*, uint32_t, short)>(&C::traceField)),
                        slotOf(static_cast<void (C::*)(Token*, uint32_t, unsigned short)>(&C::traceField)),
                        slotOf(static_cast<void (C::*)(Token*, uint32_t, int)>(&C::traceField)),
                        slotOf(static_cast<void (C::*)(Token*, uint32_t, unsigned int)>(&C::traceField)),
                        slotOf(static_cast<void (C::*)(Token*, uint32_t, long)>(&C::traceField)),
                        slotOf(static_cast<void (C::*)(Token*, uint32_t, unsigned long)>(&C::traceField)),
                        slotOf(static_cast<void (C::*)(Token*, uint32_t, long long)>(&C::traceField)),
                        slotOf(static_cast<void (C::*)(Token*, uint32_t, unsigned long long)>(&C::traceField)),
                        slotOf(static_cast<void (C::*)(Token*, uint32_t, const void*, unsigned long)>(&C::traceField)),
                        slotOf(static_cast<void (C::*)(Token*, uint32_t, const char*)>(&C::traceField)),
                        slotOf(static_cast<void (C::*)(Token*, uint32_t, const void*)>(&C::traceField)),
                        slotOf(&C::unknownTypeField), slotOf(&C::traceRecordComplete),
                        slotOf(&C::lazyInitialiseSource), slotOf(&C::eventSourceBeingDetached),
                        slotOf(&pl::OstreamBypassTraceConsumer::RegisterTraceSource),
                        slotOf(&pl::OstreamBypassTraceConsumer::RegisterTraceSourceHidden)});
    // The observer's operations come before its destructor pair.
    expectSlotsFrom(0, {slotOf(&ActivationFlagObserver::flagStateChanged),
                        slotOf(&ActivationFlagObserver::flagDestroyed)});
    expectSlotsFrom(2, {slotOf(&fab::EventCounter::onHitZero)});
}

}  // namespace
