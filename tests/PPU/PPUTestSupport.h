#pragma once

// What the power policy unit tests share: the device-model tests' parameter sets, captured
// standard output and recording signal end, and a tracer that records every event of one
// trace source as text values.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Trace/ZIVOTrace.h"
#include "Framework/Scheduling/Signal.h"
#include "support/DeviceTestSupport.h"

namespace ppu_test {

using State = fab::Signal::State;

// Shared with the other device-model tests.
using halvane_test::Line;
using halvane_test::paramsOf;
using halvane_test::printed;

// Every event of one source, each field as text: numbers in hexadecimal ("0x1a"),
// enumerations by symbol, booleans "true" or "false".
struct Tracer
{
    using Event = std::vector<std::string>;

    Tracer(ZIVO::v1::ComponentTraceInterface& trace, const char* name)
    {
        source = trace.GetTraceSource(name);
        EXPECT_NE(source, nullptr) << name;
        if (!source)
            return;
        eventClass = source->CreateEventClass((1u << source->GetNumFields()) - 1);
        eventClass->RegisterCallback(&Tracer::deliver, this);
    }
    ~Tracer()
    {
        if (eventClass)
            eventClass->UnregisterCallback(&Tracer::deliver, this);
    }

    static void deliver(void* user, const ZIVO::v1::EventClass* events, const ZIVO::v1::EventRecord* record)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(record);
        Event event;
        for (uint32_t index = 0; index < events->GetNumValues(); ++index) {
            const ZIVO::v1::EventFieldType* field = events->GetEventField(int32_t(index));
            const unsigned char* at = bytes + events->GetValueOffset(int32_t(index));
            if (field->GetType() == ZIVO::v1::EventFieldType::FT_STRING) {
                uint16_t length = 0;
                std::memcpy(&length, at - 2, sizeof length);
                event.emplace_back(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), length));
                continue;
            }
            uint64_t value = 0;
            std::memcpy(&value, at, field->GetSize());
            if (field->GetType() == ZIVO::v1::EventFieldType::FT_BOOL) {
                event.push_back(value ? "true" : "false");
            } else if (const char* symbol = field->GetNumOfEnumConstants() ? field->LookupEnum(uint32_t(value)) : nullptr) {
                event.push_back(symbol);
            } else {
                char text[24];
                std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
                event.push_back(text);
            }
        }
        Tracer& tracer = *static_cast<Tracer*>(user);
        if (tracer.journal)
            tracer.journal->push_back(tracer.label.empty() && !event.empty() ? event.front() : tracer.label);
        tracer.events.push_back(std::move(event));
    }

    ZIVO::v1::TraceSource* source = nullptr;
    ZIVO::v1::EventClass* eventClass = nullptr;
    std::vector<Event> events;
    // Where set, every event is also noted here, in order with other sources' events: as
    // `label`, or when that is empty as its first field.
    std::vector<std::string>* journal = nullptr;
    std::string label;
};

// The trace interface of a debug target.
template <class Target>
fab::ComponentTrace& traceOf(Target& target)
{
    return *static_cast<fab::ComponentTrace*>(
        target.ObtainInterface(fab::ComponentTrace::FAB_IFNAME(), fab::ComponentTrace::FAB_IFREVISION(), nullptr));
}

// A source's fields as "NAME: description" lines.
inline std::vector<std::string> fieldsOf(const ZIVO::v1::TraceSource& source)
{
    std::vector<std::string> fields;
    for (uint32_t index = 0; index < source.GetNumFields(); ++index) {
        const ZIVO::v1::EventFieldType* field = source.GetField(int32_t(index));
        fields.push_back(std::string(field->GetName()) + ": " + field->GetDescription());
    }
    return fields;
}

}  // namespace ppu_test
