// The container table form: decoder windows of both kinds, rows over element ranges of
// own and children's port arrays, and the rows that name what is not there.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Bus/SlaveTestSupport.h"
#include "Framework/Bus/Routing/PVBusDecoder.h"
#include "Framework/Debug/ComponentVESKClasses.h"
#include "Framework/Scheduling/PortBinding.h"
#include "OutputProbes.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/SecureEnclave/OrvexSEInterruptCollator.h"
#include "Platform/Generated/Protocols/PVBus_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/WiringRows.h"

namespace IoT_Halvane_2400_NMS {

HALVANE_PLAIN_COMPONENT_VESK(TestRowTable, "unreleased", 0)

enum TestRowChild : std::size_t
{
    // These values are positions in the `children` array of describe(), so both lists must keep
    // the same order: RowDecoder is 0, "decoder", and RowCollator is 1, "collator".
    RowDecoder,
    RowCollator,
};

// Which rows a TestRowTable makes besides its base rows.
enum class ExtraRows
{
    // The number travels through the component parameter "extra" as a long and is cast back in the
    // constructor. None must stay 0, the default used when the parameter is absent.
    None,
    OwnElementOutsideArray,
    RangeWithoutElements,
};

// A container made only to exercise connectRows(): describe() names its children,
// add_abstractports__() publishes its ports, and wire_connectionmap__() joins the two through
// tables of rows. The parameter "extra" picks whether a faulty table follows the good one.
class Component__TestRowTable : public WiredComponent<Component__TestRowTable, Component__TestRowTable_VESK>
{
public:
    Component__TestRowTable(const char* name, fab::SimulationContext* context, const fab::Params& params)
        : WiredComponent(name, context, params), extra(ExtraRows(params.getWithDefault("extra", 0l)))
    {
    }
    static const GeneratedDescription& describe()
    {
        static const PropertyTable properties = makePropertyTable({"TestRowTable", "Bus", "", "unreleased"});
        // Static, as is the description built on it, because describe() returns a reference that
        // outlives the call.
        static const GeneratedChild children[] = {
            {"decoder", decoderFactory},
            {"collator", Orvex_SE_Interrupt_Collator_GetFactory},
        };
        static const GeneratedDescription description{properties.data(), {}, children};
        return description;
    }

    PVBus_63 pvbus_s;
    PVBus_63 offset_m;
    PVBus_63 through_m;
    Signal_63 lines_in[4];
    // Two elements longer than `lines_in`, so that a range can start at a different index on each
    // side and still fit.
    Signal_63 lines_out[6];
    Signal_63 irq_in[2];
    Signal_63 irq_out;

protected:
    void add_abstractports__() override
    {
        publishSlavePort("pvbus_s", pvbus_s);
        publishMasterPort("offset_m", offset_m);
        publishMasterPort("through_m", through_m);
        for (unsigned index = 0; index < 4; ++index)
            publishSlavePortIndex("lines_in", lines_in[index], index);
        for (unsigned index = 0; index < 6; ++index)
            publishMasterPortIndex("lines_out", lines_out[index], index);
        for (unsigned index = 0; index < 2; ++index)
            publishSlavePortIndex("irq_in", irq_in[index], index);
        publishMasterPort("irq_out", irq_out);
    }
    void wire_connectionmap__() override
    {
        using C = Component__TestRowTable;
        // A row's ends carry their first element and the last number is how many pairs to join.
        // The `lines_in` row joins 0..3 to `lines_out` 2..5, and the `irq_in` row joins 0..1 to
        // collator inputs 126..127. Rows without a count join a single pair.
        static const WiringRow rows[] = {
            {ownEnd<&C::pvbus_s>(), childEnd(RowDecoder, "pvbus_s")},
            {windowOf(RowDecoder, 0x1000, 0x1FFF), ownEnd<&C::offset_m>()},
            {passThroughWindowOf(RowDecoder, 0x5000, 0x5FFF), ownEnd<&C::through_m>()},
            {ownEnd<&C::lines_in>(0), ownEnd<&C::lines_out>(2), 4},
            {ownEnd<&C::irq_in>(0), childEnd(RowCollator, "input", 126), 2},
            {childEnd(RowCollator, "output"), ownEnd<&C::irq_out>()},
        };
        connectRows(rows);
        if (extra == ExtraRows::OwnElementOutsideArray) {
            // Four elements from 1 would need `lines_in[4]`, but the array ends at 3; on the other
            // side, four from 3 would need `lines_out[6]`, one past its end.
            static const WiringRow outside[] = {{ownEnd<&C::lines_in>(1), ownEnd<&C::lines_out>(3), 4}};
            connectRows(outside);
        } else if (extra == ExtraRows::RangeWithoutElements) {
            // `irq_out` is a single port, so it has no second element for a row of two to join.
            static const WiringRow whole[] = {{ownEnd<&C::irq_out>(), ownEnd<&C::lines_out>(0), 2}};
            connectRows(whole);
        }
    }

private:
    static fab::ComponentFactory* decoderFactory() { return PVBusDecoder_GetFactory(); }
    // Kept from the constructor because the parameters are not at hand when wire_connectionmap__()
    // chooses its rows.
    ExtraRows extra;
};
HALVANE_GENERATED_FACTORY(TestRowTable)

}  // namespace IoT_Halvane_2400_NMS

namespace {

using IoT_Halvane_2400_NMS::Signal_63;

// Builds a table with the chosen extra rows and hands its ownership to the caller. A wiring error
// leaves through here as an exception, for the cases that expect one.
std::unique_ptr<fab::ComponentBase> buildRowTable(IoT_Halvane_2400_NMS::ExtraRows extra)
{
    fab::Params params;
    fab::Params::ParamRef(params, "extra") = long(extra);
    fab::ComponentFactory* factory = IoT_Halvane_2400_NMS::TestRowTable_GetFactory();
    std::unique_ptr<fab::ComponentBase> built;
    // A faulty table makes instantiate() throw, so the factory reference is given back on that
    // path too before the error goes on.
    try {
        built.reset(factory->instantiate("top:rows", nullptr, params));
    } catch (...) {
        factory->dereference();
        throw;
    }
    factory->dereference();
    return built;
}

TEST(WiringRows, WindowsHandOnRelativeOrUnchangedAndNothingOutsideThem)
{
    std::unique_ptr<fab::ComponentBase> rows = buildRowTable(IoT_Halvane_2400_NMS::ExtraRows::None);
    pv::Bus masterPort;
    slave_test::Master master(masterPort);
    slave_test::Bench offsetTarget;
    slave_test::Bench throughTarget;
    std::vector<uint64_t> offsetAddresses;
    std::vector<uint64_t> throughAddresses;
    // Each device records the address as it arrives behind the decoder, which is what tells the
    // two kinds of window apart.
    offsetTarget.device.onRead = [&](pv::ReadTransaction& tx) { offsetAddresses.push_back(tx.address); };
    throughTarget.device.onRead = [&](pv::ReadTransaction& tx) { throughAddresses.push_back(tx.address); };
    ASSERT_TRUE(masterPort >> rows->findPort("pvbus_s"));
    ASSERT_TRUE(rows->findPort("offset_m") >> offsetTarget.slave->getBusPort());
    ASSERT_TRUE(rows->findPort("through_m") >> throughTarget.slave->getBusPort());

    // The first window takes its base off, 0x1010 - 0x1000 = 0x10, while the pass-through window
    // hands 0x5FFC on as it is. 0x5FFC is also the last whole word in its window.
    master.read32(0x1010);
    master.read32(0x5FFC);
    // The words directly below and above each window: 0x0FFC ends at 0x0FFF, just before 0x1000,
    // and 0x2000 follows 0x1FFF. The second pair does the same around 0x5000..0x5FFF.
    for (uint64_t outside : {0x0FFCull, 0x2000ull, 0x4FFCull, 0x6000ull}) {
        slave_test::Access access(4);
        EXPECT_EQ(master.read(outside, access), pv::Tx_Result::ABORT) << std::hex << outside;
    }
    // One entry in each list also shows that none of the aborted reads reached a device.
    EXPECT_EQ(offsetAddresses, (std::vector<uint64_t>{0x10}));
    EXPECT_EQ(throughAddresses, (std::vector<uint64_t>{0x5FFC}));
    master.forget();
}

TEST(WiringRows, ARangeRowJoinsElementIToElementI)
{
    std::unique_ptr<fab::ComponentBase> rows = buildRowTable(IoT_Halvane_2400_NMS::ExtraRows::None);
    window_test::OutputProbes probes(*rows);
    // All six outputs are probed, including 0 and 1, which no row joins, so a signal that came out
    // at a wrong index would show up in the list.
    for (int index = 0; index < 6; ++index)
        probes.signal("lines_out", index);
    probes.signal("irq_out");
    std::vector<std::unique_ptr<Signal_63>> drivers;
    auto drive = [&](const char* port, int index) -> Signal_63& {
        // Held by pointer, so the references handed out stay valid when the vector grows and moves
        // its elements.
        drivers.emplace_back(new Signal_63);
        EXPECT_TRUE(*drivers.back() >> rows->findPort(port, index));
        return *drivers.back();
    };
    Signal_63& line0 = drive("lines_in", 0);
    Signal_63& line3 = drive("lines_in", 3);
    Signal_63& irq1 = drive("irq_in", 1);

    line0.setValue(fab::Signal::Set);
    line3.setValue(fab::Signal::Set);
    irq1.setValue(fab::Signal::Set);
    // Element i lands at the row's start plus i: 0 at 2 + 0 and 3 at 2 + 3. `irq_in[1]` goes to
    // collator input 127 and comes out on `irq_out`.
    EXPECT_EQ(probes.take(), (std::vector<std::string>{"lines_out[2]=Set", "lines_out[5]=Set", "irq_out=Set"}));
}

TEST(WiringRows, RowsNamingWhatIsNotThereEndConstructionWithAnError)
{
    // The base rows are connected before the extra ones in both builds, and the case above shows
    // that they wire without an error, so the throw comes from the extra table.
    EXPECT_THROW(buildRowTable(IoT_Halvane_2400_NMS::ExtraRows::OwnElementOutsideArray),
                 IoT_Halvane_2400_NMS::WiringError);
    EXPECT_THROW(buildRowTable(IoT_Halvane_2400_NMS::ExtraRows::RangeWithoutElements),
                 IoT_Halvane_2400_NMS::WiringError);
}

}  // namespace
