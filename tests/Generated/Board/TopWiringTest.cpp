// The top's wiring against the platform's list of connections, written out here on its
// own: every pair of the list connected in the platform built from its factory, and the
// top's own table the same list in the same order.

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "Generated/ClockTestSupport.h"
#include "Platform/Generated/Board/IoT_Halvane_2400.h"

namespace {

using IoT_Halvane_2400_NMS::Component__IoT_Halvane_2400;
using IoT_Halvane_2400_NMS::IoT_Halvane_2400_GetFactory;
using IoT_Halvane_2400_NMS::PortEnd;
using IoT_Halvane_2400_NMS::WiringRow;

// "child.port", "child.port[element]" or "(top) port"; a range row's ends name its first
// elements, and element i goes to element i.
struct Connection
{
    const char* from;
    const char* to;
    std::size_t count = 1;
};

const Connection PlatformConnections[] = {
    {"board.clk50Hz", "vis_dashboard.clock_50Hz"},
    {"se.se_freq", "vis_dashboard.scp_freq"},
    {"host.cluster_freq[0]", "vis_dashboard.cluster_freq[0]"},
    {"board.REFCLK", "host.REFCLK"},
    {"board.S32KCLK", "host.S32KCLK"},
    {"board.master_clock", "host.master_clock_in"},
    {"board.master_clock", "se.master_clock"},
    {"board.REFCLK", "se.refclk_in"},
    {"board.S32KCLK", "se.clk32k_in"},
    {"vis_dashboard.poreset", "(top) vis_poreset_in"},
    {"(top) vis_poreset_out", "resetOrGate.input[0]"},
    {"board.watchdog_reset_out", "resetOrGate.input[1]"},
    {"se.soc_reset_out", "resetOrGate.input[2]"},
    {"resetOrGate.output", "board.reset_in"},
    {"resetOrGate.output", "soc.soc_reset_in"},
    {"resetOrGate.output", "host.poreset"},
    {"resetOrGate.output", "se.poreset"},
    {"host.systop_reset_out", "board.reset_in"},
    {"host.cluster0_ticks[0]", "vis_dashboard.cluster0_ticks[0]"},
    {"host.cluster0_ticks[1]", "vis_dashboard.cluster0_ticks[1]"},
    {"host.cluster0_ticks[2]", "vis_dashboard.cluster0_ticks[2]"},
    {"host.cluster0_ticks[3]", "vis_dashboard.cluster0_ticks[3]"},
    {"se.ticks", "vis_dashboard.scp_ticks"},
    {"host.cluster_freq[0]", "vis_dashboard.c0_core_freq[0]"},
    {"host.cluster_freq[0]", "vis_dashboard.c0_core_freq[1]"},
    {"host.cluster_freq[0]", "vis_dashboard.c0_core_freq[2]"},
    {"host.cluster_freq[0]", "vis_dashboard.c0_core_freq[3]"},
    {"extsys0.extsys_freq", "vis_dashboard.mcp_freq"},
    {"extsys0.ticks", "vis_dashboard.mcp_ticks"},
    {"vis_dashboard.keyboard", "board.keyboard"},
    {"se.sec2ap_mhu0_intr_rec_m", "host.sec2ap_mhu0_intr_rec_s"},
    {"se.sec2ap_mhu1_intr_rec_m", "host.sec2ap_mhu1_intr_rec_s"},
    {"host.ap2sec_mhu0_intr_rec_m", "se.ap2sec_mhu0_intr_rec_s"},
    {"host.ap2sec_mhu1_intr_rec_m", "se.ap2sec_mhu1_intr_rec_s"},
    {"host.host_to_se_pvbus_m", "se.host_to_se_pvbus_s"},
    {"se.se_to_host_pvbus_m", "host.se_to_host_pvbus_s"},
    {"se.se_to_host_access_pvbus_m", "host.se_to_host_access_pvbus_s"},
    {"host.host_to_extsys_pvbus_m[0]", "extsys_harness0.host_to_extsys_pvbus_s"},
    {"extsys_harness0.extsys_to_host_pvbus_m", "host.extsys_to_host_pvbus_s[0]"},
    {"se.se_to_extsys_pvbus_m", "extsys_harness0.se_to_extsys_pvbus_s"},
    {"extsys_harness0.extsys_to_se_pvbus_m", "se.extsys_to_se_pvbus_s"},
    {"host.ext_pvbus_m", "soc.pvbus_s"},
    {"soc.pvbus_m", "board.pvbus_s"},
    {"extsys0.extsys_pvbus_m", "extsys_harness0.extsys_pvbus_s"},
    {"se.host_cpuwait", "host.cpuwait"},
    {"se.host_reset_req", "host.reset_requested"},
    {"host.extsys_cpuwait[0]", "extsys0.cpuwait"},
    {"host.extsys_reset_req[0]", "extsys0.extsys_reset_request"},
    {"host.extsys_reset_req[0]", "extsys_harness0.extsys_harness_reset"},
    {"se.se_mhu_reset", "host.se_mhu_reset"},
    {"se.se_mhu_reset", "extsys_harness0.se_mhu_reset"},
    {"host.host_mhu_reset", "se.host_mhu_reset"},
    {"host.host_mhu_reset", "extsys_harness0.host_mhu_reset"},
    {"extsys_harness0.extsys_mhu_reset", "se.extsys_mhu_reset[0]"},
    {"host.fc_tamper_interrupt", "se.fc_tamper_interrupt"},
    {"host.tamper_interrupt", "se.tamper_interrupt"},
    {"host.ICI0_shared_interrupts[0]", "se.ext_interrupts[0]", 64},
    {"host.ICI2_shared_interrupts[0]", "extsys0.shared_interrupts[0]", 64},
    {"extsys0.wd_reset", "host.extsys_wd_reset[0]"},
    {"extsys_harness0.extsys_mhu0_irq_m[0]", "extsys0.irqs[3]"},
    {"extsys_harness0.extsys_mhu1_irq_m[0]", "extsys0.irqs[5]"},
    {"extsys_harness0.extsys_mhu0_irq_m[1]", "extsys0.irqs[7]"},
    {"extsys_harness0.extsys_mhu1_irq_m[1]", "extsys0.irqs[9]"},
    {"host.host_to_extsys0_mhu0_intr_rec_m", "extsys0.irqs[2]"},
    {"host.host_to_extsys0_mhu1_intr_rec_m", "extsys0.irqs[4]"},
    {"extsys_harness0.extsys_to_host_mhu0_intr_rec_m", "host.extsys0_to_host_mhu0_intr_rec_s"},
    {"extsys_harness0.extsys_to_host_mhu1_intr_rec_m", "host.extsys0_to_host_mhu1_intr_rec_s"},
    {"se.se_to_extsys0_mhu0_intr_rec_m", "extsys0.irqs[6]"},
    {"se.se_to_extsys0_mhu1_intr_rec_m", "extsys0.irqs[8]"},
    {"extsys_harness0.extsys_to_se_mhu0_intr_rec_m", "se.extsys0_to_se_mhu0_intr_rec_s"},
    {"extsys_harness0.extsys_to_se_mhu1_intr_rec_m", "se.extsys0_to_se_mhu1_intr_rec_s"},
    {"board.smsc_91c111_intr", "host.smsc_91c111_intr"},
    {"board.mci_intr", "host.mci_intr"},
    {"board.mci_2_intr", "host.mci_2_intr"},
};

// Both ends exist on board and host; we connect them, after the list.
const Connection VirtioConnection = {"board.virtio_net_intr", "host.virtio_net_intr"};

std::vector<Connection> everyConnection()
{
    std::vector<Connection> all(std::begin(PlatformConnections), std::end(PlatformConnections));
    all.push_back(VirtioConnection);
    return all;
}

const char* const TopOwner = "(top)";

// An end as the list writes it.
std::string endText(const std::string& owner, const std::string& port, int element)
{
    return (owner == TopOwner ? owner + " " : owner + ".") + port +
           (element < 0 ? "" : "[" + std::to_string(element) + "]");
}

// One end of the list, read from its text.
struct NamedEnd
{
    std::string owner;  // a child's instance name, or TopOwner
    std::string port;
    int element = -1;

    explicit NamedEnd(const std::string& text)
    {
        const std::string topPrefix = std::string(TopOwner) + " ";
        const bool own = text.compare(0, topPrefix.size(), topPrefix) == 0;
        const std::size_t dot = own ? topPrefix.size() - 1 : text.find('.');
        owner = own ? TopOwner : text.substr(0, dot);
        const std::size_t bracket = text.find('[');
        port = text.substr(dot + 1, bracket == std::string::npos ? std::string::npos : bracket - dot - 1);
        if (bracket != std::string::npos)
            element = std::stoi(text.substr(bracket + 1));
    }
    NamedEnd advancedBy(int step) const
    {
        NamedEnd end = *this;
        if (end.element >= 0)
            end.element += step;
        return end;
    }
    std::string text() const { return endText(owner, port, element); }
};

struct Platform
{
    Platform() : top(IoT_Halvane_2400_GetFactory, scheduler, "IoT_Halvane_2400") {}

    fab::ComponentBase* childNamed(const std::string& instance) const
    {
        const auto& children = top->description().children;
        for (std::size_t index = 0; index < children.size(); ++index)
            if (instance == children[index].instance)
                return top->child(index);
        return nullptr;
    }
    // The port the end names, or null when the platform has none of that name.
    fab::Port* portOf(const NamedEnd& end) const
    {
        if (end.owner == TopOwner) {
            if (end.port == "vis_poreset_in")
                return &top->vis_poreset_in;
            return end.port == "vis_poreset_out" ? &top->vis_poreset_out : nullptr;
        }
        fab::ComponentBase* child = childNamed(end.owner);
        if (!child)
            return nullptr;
        return end.element < 0 ? child->findPortOrNullptr(end.port) : child->findPortOrNullptr(end.port, end.element);
    }
    // What is missing for `from` to reach `to`: "" when they are connected.
    std::string gap(const NamedEnd& from, const NamedEnd& to) const
    {
        const fab::Port* source = portOf(from);
        const fab::Port* target = portOf(to);
        const std::string pair = from.text() + " -> " + to.text();
        if (!source || !target)
            return pair + ": no port " + (source ? to.text() : from.text());
        return source->isConnectedTo(*target) ? "" : pair + ": not connected";
    }

    // How the top's table names one of its ends, as the list does.
    std::string textOf(const PortEnd& end) const
    {
        if (end.kind == PortEnd::Own) {
            const fab::Port* port = end.own(*top, end.element);
            if (port == &top->vis_poreset_in)
                return endText(TopOwner, "vis_poreset_in", -1);
            return endText(TopOwner, port == &top->vis_poreset_out ? "vis_poreset_out" : "unknown port", -1);
        }
        if (end.kind == PortEnd::Window)
            return "a window";
        return endText(top->description().children[end.child].instance, end.port, end.element);
    }

    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__IoT_Halvane_2400> top;
};

TEST(TopWiring, EveryPairOfTheListIsConnectedInTheBuiltPlatform)
{
    std::size_t listed = 0;
    for (const Connection& row : PlatformConnections)
        listed += row.count;
    ASSERT_EQ(std::size(PlatformConnections), 74u);
    ASSERT_EQ(listed, 200u);

    const Platform platform;
    std::vector<std::string> gaps;
    std::size_t checked = 0;
    for (const Connection& row : everyConnection()) {
        for (std::size_t step = 0; step < row.count; ++step, ++checked) {
            const std::string gap =
                platform.gap(NamedEnd(row.from).advancedBy(int(step)), NamedEnd(row.to).advancedBy(int(step)));
            if (!gap.empty())
                gaps.push_back(gap);
        }
    }
    EXPECT_EQ(checked, 201u);
    EXPECT_EQ(gaps, std::vector<std::string>()) << gaps.size() << " gaps";
}

TEST(TopWiring, TheTopsTableIsTheListInItsOrder)
{
    const Platform platform;
    std::vector<std::string> table;
    for (const WiringRow& row : Component__IoT_Halvane_2400::wiring())
        table.push_back(platform.textOf(row.from) + " -> " + platform.textOf(row.to) + " x" +
                        std::to_string(row.count));
    std::vector<std::string> list;
    for (const Connection& row : everyConnection())
        list.push_back(NamedEnd(row.from).text() + " -> " + NamedEnd(row.to).text() + " x" +
                       std::to_string(row.count));
    EXPECT_EQ(table, list);
}

// The list leaves these out, and so does the platform; they also show that a pair
// without its connection is found.
TEST(TopWiring, OnlyElementZeroOfTheHostsExternalSystemArraysAndNoneOfICI1IsConnected)
{
    const Platform platform;
    struct Unconnected
    {
        const char* from;
        const char* to;
    };
    const Unconnected pairs[] = {
        {"host.extsys_cpuwait[1]", "extsys0.cpuwait"},
        {"host.extsys_reset_req[3]", "extsys0.extsys_reset_request"},
        {"host.host_to_extsys_pvbus_m[1]", "extsys_harness0.host_to_extsys_pvbus_s"},
        {"extsys_harness0.extsys_to_host_pvbus_m", "host.extsys_to_host_pvbus_s[1]"},
        {"extsys0.wd_reset", "host.extsys_wd_reset[1]"},
    };
    for (int line : {0, 63}) {
        const std::string element = "[" + std::to_string(line) + "]";
        for (const char* to : {"se.ext_interrupts", "extsys0.shared_interrupts"}) {
            const std::string from = "host.ICI1_shared_interrupts" + element;
            const std::string target = to + element;
            EXPECT_EQ(platform.gap(NamedEnd(from), NamedEnd(target)), from + " -> " + target + ": not connected");
        }
    }
    for (const Unconnected& pair : pairs)
        EXPECT_EQ(platform.gap(NamedEnd(pair.from), NamedEnd(pair.to)),
                  std::string(pair.from) + " -> " + pair.to + ": not connected");
}

}  // namespace
