/*
 * Rearranges an address range by table: seven 4 KiB windows leave on pvbus_out at consecutive
 * pages, and the holes between them go to a DummyAPB child. wire_connectionmap() feeds the table
 * to the decoder child row by row; no code here runs per access. The parent fixes the 'fail' and
 * 'failmsg' parameters of the DummyAPB child, which makes it abort and log what lands in a hole.
 */
#include "Platform/Generated/Host/GICAdaptor.h"

#include "Framework/Bus/Routing/PVBusDecoder.h"
#include "Platform/Generated/Host/DummyAPB.h"

namespace IoT_Halvane_2400_NMS {

namespace {

// Positions in the children table of describe(); reordering either one alone would wire the wrong
// child.
enum AdaptorChild : std::size_t
{
    AdaptorDecoder,
    AdaptorReserved,
};

constexpr const char* ReservedRegionMessage = "Access to reserved region of emulated-GICv3 memory map";

// These two parameters are the ones fixReservedRegions() assigns, and the ids and names match the
// rows in DummyAPB's own describe().
constexpr ParameterRecord AdaptorReservedFilter[] = {
    setByParent(boolParameter(0x100000a4, "fail", "Abort all accesses", false, "false")),
    setByParent(textParameter(0x100000a5, "failmsg", "String to print when 'fail'=true and access occurred", "")),
};

// With fail set, the responder aborts before it looks at its lists, so its other parameters can
// keep their defaults.
void fixReservedRegions(const GeneratedComponentBase&, fab::Params& responder)
{
    fab::Params::ParamRef(responder, "fail") = true;
    fab::Params::ParamRef(responder, "failmsg") = ReservedRegionMessage;
}

fab::ComponentFactory* adaptorDecoderFactory()
{
    return PVBusDecoder_GetFactory();
}

enum class AdaptorTarget
{
    Controller,
    Reserved,
};

// One row of the translation table: input offsets [start, end] leave at outStart.
struct AdaptorWindow
{
    // Both ends are inclusive. Together the rows cover 0 to 0x8ffff without gap or overlap, and an
    // edited row has to keep it so.
    uint64_t start;
    uint64_t end;
    uint64_t outStart;
    AdaptorTarget target;
};

// Controller pages 1 to 7, then the reserved holes, each starting at the responder's 0.
constexpr AdaptorWindow AdaptorTranslationWindows[] = {
    {0x10000, 0x10fff, 0x1000, AdaptorTarget::Controller}, {0x2f000, 0x2ffff, 0x2000, AdaptorTarget::Controller},
    {0x30000, 0x30fff, 0x3000, AdaptorTarget::Controller}, {0x4f000, 0x4ffff, 0x4000, AdaptorTarget::Controller},
    {0x50000, 0x50fff, 0x5000, AdaptorTarget::Controller}, {0x6f000, 0x6ffff, 0x6000, AdaptorTarget::Controller},
    {0x70000, 0x70fff, 0x7000, AdaptorTarget::Controller}, {0x00000, 0x0ffff, 0x0000, AdaptorTarget::Reserved},
    {0x11000, 0x2efff, 0x0000, AdaptorTarget::Reserved},   {0x31000, 0x4efff, 0x0000, AdaptorTarget::Reserved},
    {0x51000, 0x6efff, 0x0000, AdaptorTarget::Reserved},   {0x71000, 0x8ffff, 0x0000, AdaptorTarget::Reserved},
};

}  // namespace

using ParameterFilter_GICv3_reserved_regions_of_DummyAPB_to_GIC_adaptor = TableParameterFilter<AdaptorReservedFilter>;

const GeneratedDescription& Component__GIC_adaptor::describe()
{
    using C = Component__GIC_adaptor;
    static const PropertyTable properties = makePropertyTable(
        {"GIC_adaptor", "Peripheral", "Adaptor for GICv3->GICv2 memory layout", "unreleased"});
    static const GeneratedParameter parameters[] = {
        parameter<&C::diagnostics>(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
    };
    static const GeneratedChild children[] = {
        {"decoder", adaptorDecoderFactory},
        {"GICv3_reserved_regions", DummyAPB_GetFactory,
         makeFilter<ParameterFilter_GICv3_reserved_regions_of_DummyAPB_to_GIC_adaptor>, fixReservedRegions},
    };
    static const GeneratedDescription description{properties.data(), parameters, children};
    return description;
}

void Component__GIC_adaptor::add_abstractports__()
{
    publishSlavePort("pvbus_in", pvbus_in);
    publishMasterPort("pvbus_out", pvbus_out);
}

void Component__GIC_adaptor::wire_connectionmap__()
{
    pvbus_in.connectTo(childPort(AdaptorDecoder, "pvbus_s"), fab::EdgeLabelPtr());
    // The output range is as long as the input range: 0x2f000 to 0x2ffff leaves at 0x2000 to
    // 0x2fff, so 0x2f010 becomes 0x2010. Holes restart at 0, so a read at 0x11004 is logged by the
    // responder as offset 0x4. The cast gives both arms of the choice the type fab::Port&.
    for (const AdaptorWindow& window : AdaptorTranslationWindows)
        mapRange(AdaptorDecoder, window.start, window.end, window.outStart,
                 window.outStart + (window.end - window.start),
                 window.target == AdaptorTarget::Controller ? static_cast<fab::Port&>(pvbus_out)
                                                            : childPort(AdaptorReserved, "pvbus_s"));
}

}  // namespace IoT_Halvane_2400_NMS
