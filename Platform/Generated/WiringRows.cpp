#include "Platform/Generated/WiringRows.h"

namespace IoT_Halvane_2400_NMS {

fab::Port& WiredComponentBase::portOf(const PortEnd& end)
{
    if (end.kind == PortEnd::Own)
        return end.own(*this);
    return end.element < 0 ? childPort(end.child, end.port) : childPort(end.child, end.port, end.element);
}

void WiredComponentBase::connectRows(Table<WiringRow> rows)
{
    for (const WiringRow& row : rows) {
        if (row.from.kind == PortEnd::Window)
            mapRange(row.from.child, row.from.start, row.from.end, 0, row.from.end - row.from.start, portOf(row.to));
        else
            portOf(row.from).connectTo(portOf(row.to), fab::EdgeLabelPtr());
    }
}

}  // namespace IoT_Halvane_2400_NMS
