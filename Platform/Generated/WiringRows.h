#pragma once

// A container's connections as a table of rows, made in table order at the end of its
// construction: from a port to a port (an own port, published or internal, or a child's
// port or port-array element), or a window of a decoder child onto a port.
//
//   static const WiringRow rows[] = {
//       {childEnd(Clock, "clk_out"), ownEnd<&Component__X::master_clock>()},
//       {windowOf(Decoder, 0x80000000, 0xFFFFFFFF), childEnd(Dram, "pvbus")},
//   };
//   void wire_connectionmap__() override { connectRows(rows); }

#include <cstddef>
#include <cstdint>

#include "Platform/Generated/GeneratedComponent.h"

namespace IoT_Halvane_2400_NMS {

struct PortEnd
{
    enum Kind : uint8_t
    {
        Own,
        Child,
        Window,
    };
    Kind kind;
    fab::Port& (*own)(GeneratedComponentBase&);
    std::size_t child;  // the child, or the decoder of a window
    const char* port;
    int element;        // -1: the port itself, not an array element
    uint64_t start;     // a window's first and last address
    uint64_t end;
};

constexpr PortEnd childEnd(std::size_t child, const char* port, int element = -1)
{
    return {PortEnd::Child, nullptr, child, port, element, 0, 0};
}

namespace generated_detail {
template <auto Member>
fab::Port& ownPort(GeneratedComponentBase& component)
{
    return MemberOf<Member>::of(component);
}
}  // namespace generated_detail

template <auto Member>
constexpr PortEnd ownEnd()
{
    return {PortEnd::Own, &generated_detail::ownPort<Member>, 0, nullptr, -1, 0, 0};
}

// The decoder's window [start, end], which hands accesses on relative to `start`.
constexpr PortEnd windowOf(std::size_t decoder, uint64_t start, uint64_t end)
{
    return {PortEnd::Window, nullptr, decoder, nullptr, -1, start, end};
}

struct WiringRow
{
    PortEnd from;
    PortEnd to;
};

// The generated component whose wiring is a table of rows.
class WiredComponentBase : public GeneratedComponentBase
{
protected:
    using GeneratedComponentBase::GeneratedComponentBase;

    void connectRows(Table<WiringRow> rows);

private:
    fab::Port& portOf(const PortEnd& end);
};

template <class Component, class DebugTarget>
class WiredComponent : public WiredComponentBase
{
public:
    WiredComponent(const char* name, fab::SimulationContext* context, const fab::Params& params)
        : WiredComponentBase(name, context, params, Component::describe())
    {
    }

protected:
    fab::VESKBase* makeDebugTarget(fab::ComponentBase* simulationEngine) override
    {
        return new DebugTarget(static_cast<Component*>(this), simulationEngine);
    }
};

}  // namespace IoT_Halvane_2400_NMS
