/*
 * Turns a table of wiring rows into port connections and decoder windows, in table order.
 * connectRows checks that a row's range has elements to step through, then calls connectRow once
 * per step, which resolves the ends through portOf. A bad row throws WiringError and leaves the
 * rows before it connected.
 */
#include "Platform/Generated/WiringRows.h"

namespace IoT_Halvane_2400_NMS {

fab::Port& WiredComponentBase::portOf(const PortEnd& end, int step)
{
    const int element = end.element < 0 ? end.element : end.element + step;
    if (end.kind == PortEnd::Own) {
        if (fab::Port* port = end.own(*this, element))
            return *port;
        throw WiringError(getHierarchicalName() + ": wiring row names own port element " + std::to_string(element) +
                          ", which the port does not have");
    }
    return element < 0 ? childPort(end.child, end.port) : childPort(end.child, end.port, element);
}

void WiredComponentBase::connectRow(const WiringRow& row, int step)
{
    const PortEnd& from = row.from;
    if (from.kind != PortEnd::Window) {
        portOf(from, step).connectTo(portOf(row.to, step), fab::EdgeLabelPtr());
        return;
    }
    // The window 0x50004000 to 0x50004FFF maps to targets 0 to 0xFFF as an offset window, and to
    // its own addresses as a pass-through one.
    const uint64_t targetStart = from.windowKind == PortEnd::PassThrough ? from.start : 0;
    mapRange(from.child, from.start, from.end, targetStart, targetStart + (from.end - from.start),
             portOf(row.to, step));
}

void WiredComponentBase::connectRows(Table<WiringRow> rows)
{
    for (const WiringRow& row : rows) {
        if (row.count > 1 && (row.from.element < 0 || row.to.element < 0))
            throw WiringError(getHierarchicalName() + ": a wiring row for " + std::to_string(row.count) +
                              " connections needs an array element at both ends");
        for (std::size_t step = 0; step < row.count; ++step)
            connectRow(row, int(step));
    }
}

}  // namespace IoT_Halvane_2400_NMS
