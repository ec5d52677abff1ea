#include "Platform/Generated/ExternalSystem/OrvexExternalSystemHarness.h"

#include "Components/mhu/MHUv2.h"
#include "Framework/Bus/Routing/PVBusDecoder.h"
#include "Platform/Generated/Storage/FlashLoader.h"
#include "Platform/Generated/Storage/IntelStrataFlashJ3.h"
#include "Platform/Generated/MessageUnitPartNumber.h"

namespace IoT_Halvane_2400_NMS {

namespace {

enum HarnessChild : std::size_t
{
    HarnessFlash,
    HarnessFlashLoader,
    HarnessCommonDecoder,
    HarnessMhuDecoder,
    HarnessToHostSecure,
    HarnessToHostNonSecure,
    HarnessToSeSecure,
    HarnessToSeNonSecure,
};

constexpr uint64_t HarnessFlashBytes = 0x40000;
// Every link with the external subsystem has four doorbell channels.
constexpr uint32_t HarnessUnitChannels = 4;
constexpr uint32_t HarnessUnitMinorRevision = 1;

constexpr ParameterRecord HarnessFlashFilter[] = {
    setByParent(intParameter(0x1000000F, "size", "Memory Size", 0x40000, 0x100000000, 0x40000, "0x40000")),
};
constexpr ParameterRecord HarnessUnitFilter[] = {
    setByParent(intParameter(0x1000003A, "NUM_CH", "Number of device channels", 1, 124, 1, "1")),
    setByParent(intParameter(0x1000003B, "minor_revision", "MHUv2 minor revision, 0 for v2.0, 1 for v2.1", 0, 1, 0,
                             "0")),
    setByParent(intParameter(0x1000003C, "product_id", "MHUv2 Product ID, MHU Part Number", 0, 4095, 0, "0")),
};

void fixHarnessFlash(const GeneratedComponentBase&, fab::Params& flash)
{
    fab::Params::ParamRef(flash, "size") = int(HarnessFlashBytes);
}

void fixHarnessUnit(const GeneratedComponentBase&, fab::Params& unit)
{
    fab::Params::ParamRef(unit, "NUM_CH") = HarnessUnitChannels;
    fab::Params::ParamRef(unit, "minor_revision") = HarnessUnitMinorRevision;
    fab::Params::ParamRef(unit, "product_id") = MessageUnitPartNumber;
}

fab::ComponentFactory* harnessUnitFactory()
{
    return MessageHandlingUnitV2_GetFactory();
}

fab::ComponentFactory* harnessDecoderFactory()
{
    return PVBusDecoder_GetFactory();
}

fab::ComponentFactory* harnessFlashLoaderFactory()
{
    return FlashLoader_GetFactory();
}

}  // namespace

using ParameterFilter_extsys_flash_of_IntelStrataFlashJ3_to_Orvex_External_System_Harness_0 =
    TableParameterFilter<HarnessFlashFilter>;
using ParameterFilter_extsys_to_host_mhu_s_of_MessageHandlingUnitV2_to_Orvex_External_System_Harness_0 =
    TableParameterFilter<HarnessUnitFilter>;
using ParameterFilter_extsys_to_host_mhu_ns_of_MessageHandlingUnitV2_to_Orvex_External_System_Harness_0 =
    TableParameterFilter<HarnessUnitFilter>;
using ParameterFilter_extsys_to_se_mhu_s_of_MessageHandlingUnitV2_to_Orvex_External_System_Harness_0 =
    TableParameterFilter<HarnessUnitFilter>;
using ParameterFilter_extsys_to_se_mhu_ns_of_MessageHandlingUnitV2_to_Orvex_External_System_Harness_0 =
    TableParameterFilter<HarnessUnitFilter>;

const GeneratedDescription& Component__Orvex_External_System_Harness_0::describe()
{
    using C = Component__Orvex_External_System_Harness_0;
    static const PropertyTable properties =
        makePropertyTable({"Orvex_External_System_Harness_0", "", "", "1.0"});
    static const GeneratedParameter parameters[] = {
        parameter<&C::diagnostics>(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
    };
    static const GeneratedChild children[] = {
        {"extsys_flash", IntelStrataFlashJ3_GetFactory,
         makeFilter<ParameterFilter_extsys_flash_of_IntelStrataFlashJ3_to_Orvex_External_System_Harness_0>,
         fixHarnessFlash},
        {"extsys_flashloader", harnessFlashLoaderFactory},
        {"common_decoder", harnessDecoderFactory},
        {"mhu_busdecoder", harnessDecoderFactory},
        {"extsys_to_host_mhu_s", harnessUnitFactory,
         makeFilter<
             ParameterFilter_extsys_to_host_mhu_s_of_MessageHandlingUnitV2_to_Orvex_External_System_Harness_0>,
         fixHarnessUnit},
        {"extsys_to_host_mhu_ns", harnessUnitFactory,
         makeFilter<
             ParameterFilter_extsys_to_host_mhu_ns_of_MessageHandlingUnitV2_to_Orvex_External_System_Harness_0>,
         fixHarnessUnit},
        {"extsys_to_se_mhu_s", harnessUnitFactory,
         makeFilter<ParameterFilter_extsys_to_se_mhu_s_of_MessageHandlingUnitV2_to_Orvex_External_System_Harness_0>,
         fixHarnessUnit},
        {"extsys_to_se_mhu_ns", harnessUnitFactory,
         makeFilter<ParameterFilter_extsys_to_se_mhu_ns_of_MessageHandlingUnitV2_to_Orvex_External_System_Harness_0>,
         fixHarnessUnit},
    };
    static const GeneratedDescription description{properties.data(), parameters, children};
    return description;
}

void Component__Orvex_External_System_Harness_0::add_abstractports__()
{
    publishMasterPort("extsys_mhu_reset", extsys_mhu_reset);
    publishSlavePort("host_mhu_reset", host_mhu_reset);
    publishSlavePort("se_mhu_reset", se_mhu_reset);
    publishSlavePort("extsys_harness_reset", extsys_harness_reset);
    for (unsigned index = 0; index < 2; ++index)
        publishMasterPortIndex("extsys_mhu0_irq_m", extsys_mhu0_irq_m[index], index);
    for (unsigned index = 0; index < 2; ++index)
        publishMasterPortIndex("extsys_mhu1_irq_m", extsys_mhu1_irq_m[index], index);
    publishMasterPort("extsys_to_host_mhu0_intr_rec_m", extsys_to_host_mhu0_intr_rec_m);
    publishMasterPort("extsys_to_host_mhu1_intr_rec_m", extsys_to_host_mhu1_intr_rec_m);
    publishMasterPort("extsys_to_se_mhu0_intr_rec_m", extsys_to_se_mhu0_intr_rec_m);
    publishMasterPort("extsys_to_se_mhu1_intr_rec_m", extsys_to_se_mhu1_intr_rec_m);
    publishSlavePort("extsys_pvbus_s", extsys_pvbus_s);
    publishMasterPort("extsys_to_host_pvbus_m", extsys_to_host_pvbus_m);
    publishSlavePort("host_to_extsys_pvbus_s", host_to_extsys_pvbus_s);
    publishMasterPort("extsys_to_se_pvbus_m", extsys_to_se_pvbus_m);
    publishSlavePort("se_to_extsys_pvbus_s", se_to_extsys_pvbus_s);
}

void Component__Orvex_External_System_Harness_0::wire_connectionmap__()
{
    using C = Component__Orvex_External_System_Harness_0;
    static const WiringRow rows[] = {
        // The external processor's view; no two windows overlap.
        {ownEnd<&C::extsys_pvbus_s>(), childEnd(HarnessCommonDecoder, "pvbus_s")},
        {windowOf(HarnessCommonDecoder, 0x00000000, HarnessFlashBytes - 1), childEnd(HarnessFlash, "pvbus")},
        {windowOf(HarnessCommonDecoder, 0x40110000, 0x40110FFF), childEnd(HarnessToHostSecure, "pvbus_s_snd")},
        {windowOf(HarnessCommonDecoder, 0x40130000, 0x40130FFF), childEnd(HarnessToHostNonSecure, "pvbus_s_snd")},
        {passThroughWindowOf(HarnessCommonDecoder, 0x40100000, 0x40100FFF), ownEnd<&C::extsys_to_host_pvbus_m>()},
        {passThroughWindowOf(HarnessCommonDecoder, 0x40120000, 0x40120FFF), ownEnd<&C::extsys_to_host_pvbus_m>()},
        {passThroughWindowOf(HarnessCommonDecoder, 0x60000000, 0x9FFFFFFF), ownEnd<&C::extsys_to_host_pvbus_m>()},
        {passThroughWindowOf(HarnessCommonDecoder, 0xA0010000, 0xDFFFFFFF), ownEnd<&C::extsys_to_host_pvbus_m>()},
        {passThroughWindowOf(HarnessCommonDecoder, HarnessFlashBytes, 0x1FFFFFFF),
         ownEnd<&C::extsys_to_host_pvbus_m>()},
        {windowOf(HarnessCommonDecoder, 0x40150000, 0x40150FFF), childEnd(HarnessToSeSecure, "pvbus_s_snd")},
        {windowOf(HarnessCommonDecoder, 0x40170000, 0x40170FFF), childEnd(HarnessToSeNonSecure, "pvbus_s_snd")},
        {passThroughWindowOf(HarnessCommonDecoder, 0x40140000, 0x40140FFF), ownEnd<&C::extsys_to_se_pvbus_m>()},
        {passThroughWindowOf(HarnessCommonDecoder, 0x40160000, 0x40160FFF), ownEnd<&C::extsys_to_se_pvbus_m>()},
        // One decoder for the host's and the enclave's accesses: the receiver frames.
        {ownEnd<&C::host_to_extsys_pvbus_s>(), childEnd(HarnessMhuDecoder, "pvbus_s")},
        {ownEnd<&C::se_to_extsys_pvbus_s>(), childEnd(HarnessMhuDecoder, "pvbus_s")},
        {windowOf(HarnessMhuDecoder, 0x1B010000, 0x1B01FFFF), childEnd(HarnessToHostSecure, "pvbus_s_rec")},
        {windowOf(HarnessMhuDecoder, 0x1B030000, 0x1B03FFFF), childEnd(HarnessToHostNonSecure, "pvbus_s_rec")},
        {windowOf(HarnessMhuDecoder, 0x50011000, 0x50011FFF), childEnd(HarnessToSeSecure, "pvbus_s_rec")},
        {windowOf(HarnessMhuDecoder, 0x50013000, 0x50013FFF), childEnd(HarnessToSeNonSecure, "pvbus_s_rec")},
        // Flash loading.
        {childEnd(HarnessFlashLoader, "flash_device0"), childEnd(HarnessFlash, "flashloader")},
        // Sender-side interrupts.
        {childEnd(HarnessToHostSecure, "snd_combined_irq"), ownEnd<&C::extsys_mhu0_irq_m>(0)},
        {childEnd(HarnessToSeSecure, "snd_combined_irq"), ownEnd<&C::extsys_mhu0_irq_m>(1)},
        {childEnd(HarnessToHostNonSecure, "snd_combined_irq"), ownEnd<&C::extsys_mhu1_irq_m>(0)},
        {childEnd(HarnessToSeNonSecure, "snd_combined_irq"), ownEnd<&C::extsys_mhu1_irq_m>(1)},
        // Receiver-side interrupts.
        {childEnd(HarnessToHostSecure, "mhu_combined_irq"), ownEnd<&C::extsys_to_host_mhu0_intr_rec_m>()},
        {childEnd(HarnessToHostNonSecure, "mhu_combined_irq"), ownEnd<&C::extsys_to_host_mhu1_intr_rec_m>()},
        {childEnd(HarnessToSeSecure, "mhu_combined_irq"), ownEnd<&C::extsys_to_se_mhu0_intr_rec_m>()},
        {childEnd(HarnessToSeNonSecure, "mhu_combined_irq"), ownEnd<&C::extsys_to_se_mhu1_intr_rec_m>()},
        // Resets: the sender side of all four and, last, the copy passed on.
        {ownEnd<&C::extsys_harness_reset>(), childEnd(HarnessToHostSecure, "reset_snd")},
        {ownEnd<&C::extsys_harness_reset>(), childEnd(HarnessToHostNonSecure, "reset_snd")},
        {ownEnd<&C::extsys_harness_reset>(), childEnd(HarnessToSeSecure, "reset_snd")},
        {ownEnd<&C::extsys_harness_reset>(), childEnd(HarnessToSeNonSecure, "reset_snd")},
        {ownEnd<&C::extsys_harness_reset>(), ownEnd<&C::extsys_mhu_reset>()},
        {ownEnd<&C::host_mhu_reset>(), childEnd(HarnessToHostSecure, "reset_rec")},
        {ownEnd<&C::host_mhu_reset>(), childEnd(HarnessToHostNonSecure, "reset_rec")},
        {ownEnd<&C::se_mhu_reset>(), childEnd(HarnessToSeSecure, "reset_rec")},
        {ownEnd<&C::se_mhu_reset>(), childEnd(HarnessToSeNonSecure, "reset_rec")},
    };
    connectRows(rows);
}

}  // namespace IoT_Halvane_2400_NMS
