/*
 * Declares the peripheral block as constant tables and leaves building and connecting it to the
 * framework. describe() lists the children with the functions that create them and fix their
 * parameters; wire_connectionmap__() refers to those children by index and lays their address
 * windows over one decoder. A bus access enters at the slave port, passes the decoder and ends in
 * a child or at the board's master port. The reset signal bypasses the decoder and goes straight
 * to the two register blocks.
 */
#include "Platform/Generated/SoC/OrvexSoC.h"

#include <ostream>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Bus/Routing/PVBusDecoder.h"
#include "Platform/Generated/SoC/OrvexIORegs.h"
#include "Platform/Generated/SoC/OrvexSCCRegs.h"
#include "Platform/Generated/Storage/RAMDevice.h"
#include "Platform/Generated/SoC/WarningMemory.h"

namespace IoT_Halvane_2400_NMS {

namespace {

// Positions in the children table of describe(), by which the wiring rows name a child. Both
// orders must stay the same: SocSccRegs is 3, and "SCCRegs" is the fourth row. A child added in
// one place only would shift the indexes and connect windows to the wrong component.
enum SocChild : std::size_t
{
    SocDecoder,
    SocStubI2c,
    SocStubI2s,
    SocSccRegs,
    SocIORegs,
    SocReservedMem,
};

constexpr ParameterRecord StubRamFilter[] = {
    setByParent(intParameter(0x10000012, "fill1",
                             "Fill pattern 1, initialise memory at start of simulation with alternating fill1, fill2 "
                             "pattern",
                             FullRangeMin, FullRangeMax, 0xdfdfdfcf, "0xdfdfdfcf")),
    setByParent(intParameter(0x10000013, "fill2",
                             "Fill pattern 2, initialise memory at start of simulation with alternating fill1, fill2 "
                             "pattern",
                             FullRangeMin, FullRangeMax, 0xcfdfdfdf, "0xcfdfdfdf")),
};
// The abort defaults listed here are false, but fixReservedMem sets both to true. The two warn_on_
// flags are neither listed nor set, so WarningMemory's own defaults apply to them.
constexpr ParameterRecord ReservedMemFilter[] = {
    setByParent(boolParameter(0x100000BE, "abort_on_reads", "Abort on reads (read 0 if false)", false, "false")),
    setByParent(boolParameter(0x100000BF, "abort_on_writes", "Abort on writes (ignore if false)", false, "false")),
    setByParent(textParameter(0x100000C0, "warning", "Warning string", "Invalid access")),
};

constexpr const char* ReservedRegionWarning = "Access to Host Master Expansion reserved memory region";

// Replaces the default patterns for both stub RAMs: alternating 0 with 0 gives memory that starts
// as zeros.
void fixStubRam(const GeneratedComponentBase&, fab::Params& ram)
{
    fab::Params::ParamRef(ram, "fill1") = 0u;
    fab::Params::ParamRef(ram, "fill2") = 0u;
}

void fixReservedMem(const GeneratedComponentBase&, fab::Params& memory)
{
    fab::Params::ParamRef(memory, "warning") = ReservedRegionWarning;
    fab::Params::ParamRef(memory, "abort_on_reads") = true;
    fab::Params::ParamRef(memory, "abort_on_writes") = true;
}

fab::ComponentFactory* socDecoderFactory()
{
    return PVBusDecoder_GetFactory();
}

// Converts the returned pointer to the base factory type. A function returning a derived pointer
// has a different type from one returning the base pointer, and the two function pointer types do
// not convert implicitly.
fab::ComponentFactory* socWarningMemoryFactory()
{
    return WarningMemory_GetFactory();
}

}  // namespace

using ParameterFilter_stub_i2c_of_RAMDevice_to_Orvex_SoC = TableParameterFilter<StubRamFilter>;
using ParameterFilter_stub_i2s_of_RAMDevice_to_Orvex_SoC = TableParameterFilter<StubRamFilter>;
using ParameterFilter_reservedMem_of_WarningMemory_to_Orvex_SoC = TableParameterFilter<ReservedMemFilter>;

const GeneratedDescription& Component__Orvex_SoC::describe()
{
    using C = Component__Orvex_SoC;
    static const PropertyTable properties =
        makePropertyTable({"Orvex_SoC", "System", "Orvex on-chip peripherals model", "unreleased"});
    static const GeneratedParameter parameters[] = {
        parameter<&C::diagnostics>(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
    };
    static const GeneratedChild children[] = {
        {"busdecoder", socDecoderFactory},
        {"stub_i2c", RAMDevice_GetFactory, makeFilter<ParameterFilter_stub_i2c_of_RAMDevice_to_Orvex_SoC>, fixStubRam},
        {"stub_i2s", RAMDevice_GetFactory, makeFilter<ParameterFilter_stub_i2s_of_RAMDevice_to_Orvex_SoC>, fixStubRam},
        {"SCCRegs", Orvex_SCCRegs_GetFactory},
        {"IORegs", Orvex_IORegs_GetFactory},
        {"reservedMem", socWarningMemoryFactory,
         makeFilter<ParameterFilter_reservedMem_of_WarningMemory_to_Orvex_SoC>, fixReservedMem},
    };
    // The description is built from pointers to the tables above, so they have to be static like
    // the description itself, which callers get by reference.
    static const GeneratedDescription description{properties.data(), parameters, children};
    return description;
}

void Component__Orvex_SoC::add_abstractports__()
{
    publishMasterPort("pvbus_m", pvbus_m);
    publishSlavePort("pvbus_s", pvbus_s);
    publishSlavePort("soc_reset_in", soc_reset_in);
}

// An access to 0x40010004, for example, lies in the reserved window, the board's window and the
// I/O registers' window; the last of these rows wins, so the I/O registers answer it. An access to
// 0x40040000 lies in the first two only and goes to the board. Moving the board's row below the
// peripheral rows would hide the peripherals.
void Component__Orvex_SoC::wire_connectionmap__()
{
    using C = Component__Orvex_SoC;
    // Windows in the order they are mapped: the later wins where they overlap, so the
    // board's window covers all of the reserved region, and the four peripheral windows
    // cover the board's.
    static const WiringRow rows[] = {
        {ownEnd<&C::pvbus_s>(), childEnd(SocDecoder, "pvbus_s")},
        {passThroughWindowOf(SocDecoder, 0x40000000, 0x7FFFFFFF), childEnd(SocReservedMem, "pvbus")},
        {passThroughWindowOf(SocDecoder, 0x00000000, 0xFFFFFFFF), ownEnd<&C::pvbus_m>()},
        {windowOf(SocDecoder, 0x40000000, 0x40000FFF), childEnd(SocSccRegs, "pvbus_s")},
        {windowOf(SocDecoder, 0x40010000, 0x40010FFF), childEnd(SocIORegs, "pvbus_s")},
        {windowOf(SocDecoder, 0x40020000, 0x4002FFFF), childEnd(SocStubI2s, "pvbus")},
        {windowOf(SocDecoder, 0x40030000, 0x4003FFFF), childEnd(SocStubI2c, "pvbus")},
        {ownEnd<&C::soc_reset_in>(), childEnd(SocSccRegs, "scc_reset_in")},
        {ownEnd<&C::soc_reset_in>(), childEnd(SocIORegs, "io_reset_in")},
    };
    connectRows(rows);
}

void Component__Orvex_SoC::reset(int level)
{
    // The parameter's range is 0 to 4, so only 4 prints the message. A change of soc_reset_in does
    // not come through here, because its wiring leads directly to the register blocks.
    if (diagnostics > 3)
        fab::MessageStream(STDOUT_FILENO) << "Orvex_SoC::reset()\n";
    GeneratedComponentBase::reset(level);
}

}  // namespace IoT_Halvane_2400_NMS
