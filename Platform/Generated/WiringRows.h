#pragma once

// A container's connections as a table of rows, made in table order at the end of its
// construction: from a port to a port (an own port, published or internal, or a child's
// port or port-array element), or a window of a decoder child onto a port. A row may
// stand for a range of array elements: `count` rows whose ends' elements advance together.
//
//   static const WiringRow rows[] = {
//       {childEnd(Clock, "clk_out"), ownEnd<&Component__X::master_clock>()},
//       {windowOf(Decoder, 0x80000000, 0xFFFFFFFF), childEnd(Dram, "pvbus")},
//       {passThroughWindowOf(Decoder, 0x50004000, 0x50004FFF), ownEnd<&Component__X::pvbus_m>()},
//       {ownEnd<&Component__X::irq_in>(0), childEnd(Gate, "input", 0), 128},
//   };
//   void wire_connectionmap__() override { connectRows(rows); }
//
// Rows are the order in which windows are mapped; a decoder searches its windows from
// the last mapped, so overlapping windows are decided by the row order.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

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
    // What the target of a window sees of an access's address.
    enum WindowKind : uint8_t
    {
        Offset,       // the address minus the window's start
        PassThrough,  // the address unchanged
    };
    Kind kind;
    // The own port, or its array element; null when the element is outside the array.
    fab::Port* (*own)(GeneratedComponentBase&, int element);
    std::size_t child;  // the child, or the decoder of a window
    const char* port;
    int element;        // -1: the port itself, not an array element
    uint64_t start;     // a window's first and last address
    uint64_t end;
    WindowKind windowKind;
};

constexpr PortEnd childEnd(std::size_t child, const char* port, int element = -1)
{
    return {PortEnd::Child, nullptr, child, port, element, 0, 0, PortEnd::Offset};
}

namespace generated_detail {
template <auto Member>
fab::Port* ownPort(GeneratedComponentBase& component, int element)
{
    auto& field = MemberOf<Member>::of(component);
    using Field = std::remove_reference_t<decltype(field)>;
    if constexpr (std::is_array<Field>::value) {
        if (element < 0 || std::size_t(element) >= std::extent<Field>::value)
            return nullptr;
        return &field[element];
    } else {
        return element < 0 ? &field : nullptr;
    }
}
}  // namespace generated_detail

// An own port, or with `element` an element of an own port array.
template <auto Member>
constexpr PortEnd ownEnd(int element = -1)
{
    return {PortEnd::Own, &generated_detail::ownPort<Member>, 0, nullptr, element, 0, 0, PortEnd::Offset};
}

// The decoder's window [start, end], which hands accesses on relative to `start`.
constexpr PortEnd windowOf(std::size_t decoder, uint64_t start, uint64_t end)
{
    return {PortEnd::Window, nullptr, decoder, nullptr, -1, start, end, PortEnd::Offset};
}

// The decoder's window [start, end], which hands accesses on at their own address.
constexpr PortEnd passThroughWindowOf(std::size_t decoder, uint64_t start, uint64_t end)
{
    return {PortEnd::Window, nullptr, decoder, nullptr, -1, start, end, PortEnd::PassThrough};
}

struct WiringRow
{
    PortEnd from;
    PortEnd to;
    // The number of connections: element i of the range of `from` to element i of that of `to`.
    std::size_t count = 1;
};

// A row that names a port its component does not have, an element outside an own array
// or a range on a port that is not an array element.
class WiringError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

// The generated component whose wiring is a table of rows.
class WiredComponentBase : public GeneratedComponentBase
{
protected:
    using GeneratedComponentBase::GeneratedComponentBase;

    void connectRows(Table<WiringRow> rows);

private:
    void connectRow(const WiringRow& row, int step);
    fab::Port& portOf(const PortEnd& end, int step);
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
