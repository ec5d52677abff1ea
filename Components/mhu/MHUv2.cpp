#include "Components/mhu/MHUv2.h"

#include <sstream>

#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Platform/Generated/GeneratedComponentTables.h"

namespace MHUv2NS {

namespace {

// The bus slave window of each frame.
constexpr unsigned FrameWindow = 0x10000;

const vadedi::VESKParameterInfo_t Parameters[] = {
    {0, "NUM_CH", vadedi::VESK_PARAM_INT, "Number of device channels", 0, 1, MaxChannels, 1, ""},
    {1, "minor_revision", vadedi::VESK_PARAM_INT, "MHUv2 minor revision, 0 for v2.0, 1 for v2.1", 0, 0, 1, 0, ""},
    {2, "product_id", vadedi::VESK_PARAM_INT, "MHUv2 Product ID, MHU Part Number", 0, 0, 4095, 0, ""},
};
constexpr uint32_t ParameterCount = sizeof Parameters / sizeof Parameters[0];

const vadedi::VESKTargetInfo_t Target(0, "MessageHandlingUnitV2", "", "unreleased", "VANTOR Message Handling Unit v2",
                                      "Peripheral", ParameterCount, false, 0, "", 0, "", false);

const vadedi::VESKParameterInfo_t& parameterInfo(const char* name)
{
    for (const vadedi::VESKParameterInfo_t& info : Parameters)
        if (std::string(name) == info.name)
            return info;
    return Parameters[0];
}

}  // namespace

MHUv2VESK::MHUv2VESK(const std::string& name, fab::SimulationContext* context) : pl::VESKInterface(name, context)
{
    vadedi::AssignString(features.targetName, Target.targetName, sizeof features.targetName);
    vadedi::AssignString(features.targetVersion, IoT_Halvane_2400_NMS::ReleaseVersionText,
                         sizeof features.targetVersion);
}

MHUv2VESK::~MHUv2VESK() = default;

MessageHandlingUnitV2::MessageHandlingUnitV2(const std::string& name, fab::SimulationContext* context,
                                             const fab::Params& params)
    : fab::ComponentWithSchedulerAccess(name, context), senderInterface(sender), receiverInterface(receiver)
{
    const Config config = readConfig(params);
    publishPorts(config.NUM_CH);
    init_vesk();
    // The frames fill their maps first: each interface builds its bank from its frame's.
    sender.init(config);
    receiver.init(config);
    senderInterface.init(context, FrameWindow);
    receiverInterface.init(context, FrameWindow);
    // Both banks' registers reach the debug view only when a debugger first looks: most
    // runs never do, and the entries would stay alive for nothing.
    debugView->declareRegistersWhenNeeded(
        fastdelegate::MakeDelegate(this, &MessageHandlingUnitV2::init_register_handler));
    joinPorts(config.NUM_CH);
    SndRecConnection(config.NUM_CH);
}

MessageHandlingUnitV2::~MessageHandlingUnitV2()
{
    removeVESK("");
}

uint32_t MessageHandlingUnitV2::parameter(const fab::Params& params, const char* name)
{
    const vadedi::VESKParameterInfo_t& info = parameterInfo(name);
    const auto min = uint64_t(info.minValue);
    const auto max = uint64_t(info.maxValue);
    const uint64_t value = params.getWithDefault<unsigned long>(name, uint64_t(info.defaultValue));
    if (value >= min && value <= max)
        return uint32_t(value);
    const uint64_t used = value < min ? min : max;
    std::ostringstream text;
    text << getHierarchicalName() << ": " << name << " is " << value << ", outside " << min << " to " << max
         << "; using " << used;
    message(text.str(), 0);
    return uint32_t(used);
}

Config MessageHandlingUnitV2::readConfig(const fab::Params& params)
{
    Config config;
    config.NUM_CH = parameter(params, "NUM_CH");
    config.minor_revision = parameter(params, "minor_revision");
    config.product_id = parameter(params, "product_id");
    return config;
}

void MessageHandlingUnitV2::publishPorts(uint32_t channels)
{
    mhu_irq = std::vector<fab::Signal>(channels);
    mhu_snd_irq = std::vector<fab::Signal>(channels);
    publishSlavePort("reset_snd", reset_snd);
    publishSlavePort("pvbus_s_snd", pvbus_s_snd);
    publishMasterPort("int_access_r2nr", int_access_r2nr);
    publishMasterPort("int_access_nr2r", int_access_nr2r);
    publishSlavePort("pvbus_s_rec", pvbus_s_rec);
    publishSlavePort("reset_rec", reset_rec);
    publishSlavePort("wakerequest", wakerequest);
    publishMasterPort("mhu_combined_irq", mhu_combined_irq);
    publishMasterPort("snd_combined_irq", snd_combined_irq);
    publishSlavePort("qchannel_mhu_pwr", qchannel_mhu_pwr);
    for (uint32_t channel = 0; channel < channels; ++channel)
        publishPeerPortIndex("mhu_irq", mhu_irq[channel], channel);
    for (uint32_t channel = 0; channel < channels; ++channel)
        publishPeerPortIndex("mhu_snd_irq", mhu_snd_irq[channel], channel);
}

void MessageHandlingUnitV2::init_vesk()
{
    debugView = std::make_unique<MHUv2VESK>(getName(), simulationContext);
    addVESK("", debugView->ObtainInterface("vadedi.VESK2", 0, nullptr));
    auto* trace = static_cast<fab::ComponentTrace*>(
        debugView->ObtainInterface(fab::ComponentTrace::FAB_IFNAME(), fab::ComponentTrace::FAB_IFREVISION(), nullptr));
    senderInterface.init_trace_sources(trace);
    receiverInterface.init_trace_sources(trace);
    senderInterface.prefix_trace_sources("SEND_");
    receiverInterface.prefix_trace_sources("RECV_");
    sender.init_trace_sources(trace);
    receiver.init_trace_sources(trace);
    // The unit has no initialisation, termination or reset of its own: its frames are
    // reset through "reset_snd" and "reset_rec" only.
    getControlPort().populateVESKMap.addBinding(
        fab::memberBinding(static_cast<fab::Component*>(this), &fab::Component::populateVESKMap));
}

void MessageHandlingUnitV2::init_register_handler()
{
    senderInterface.publish_vesk_registers(debugView.get());
    receiverInterface.publish_vesk_registers(debugView.get());
}

void MessageHandlingUnitV2::joinPorts(uint32_t channels)
{
    const fab::EdgeLabelPtr unlabelled;
    pvbus_s_snd.connectTo(senderInterface.findPort("pvbus_s"), unlabelled);
    reset_snd.connectTo(sender.snd_reset, unlabelled);
    sender.combined_irq.connectTo(snd_combined_irq, unlabelled);
    for (uint32_t channel = 0; channel < channels; ++channel)
        sender.ch_irq[channel].connectTo(mhu_snd_irq[channel], unlabelled);
    pvbus_s_rec.connectTo(receiverInterface.findPort("pvbus_s"), unlabelled);
    receiver.combined_irq.connectTo(mhu_combined_irq, unlabelled);
    for (uint32_t channel = 0; channel < channels; ++channel)
        receiver.ch_irq[channel].connectTo(mhu_irq[channel], unlabelled);
    reset_rec.connectTo(receiver.rec_reset, unlabelled);
}

void MessageHandlingUnitV2::SndRecConnection(uint32_t count)
{
    const fab::EdgeLabelPtr unlabelled;
    sender.wakeup_request.connectTo(receiver.wakeup_request, unlabelled);
    for (uint32_t channel = 0; channel < count; ++channel) {
        sender.msg[channel].connectTo(receiver.msg[channel], unlabelled);
        receiver.msg_clr[channel].connectTo(sender.msg_clr[channel], unlabelled);
    }
    receiver.rec_awake.connectTo(sender.rec_awake, unlabelled);
}

MHUv2ComponentFactory::MHUv2ComponentFactory() : fab::PLComponentFactory(fab::componentTargetInfo(Target, Parameters))
{
}

fab::ComponentBase* MHUv2ComponentFactory::instantiate(const std::string& name, fab::SimulationContext* context,
                                                       const fab::Params& params)
{
    return new MessageHandlingUnitV2(name, context, params);
}

}  // namespace MHUv2NS

MHUv2NS::MHUv2ComponentFactory* MessageHandlingUnitV2_GetFactory()
{
    return new MHUv2NS::MHUv2ComponentFactory;
}
