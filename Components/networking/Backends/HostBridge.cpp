/*
 * Connects the "eth" and "state" ports of a bridge component to one network back end, and shows
 * that back end's port forwards in a debug register. The constructor picks the back end from the
 * parameters, configure() opens its host resources, and terminate() or the destructor drops it.
 * From then on the back end pointer decides the behaviour: frames and state accesses are forwarded
 * to it when it is set and dropped when it is null. The state port keeps one selection between
 * calls, which the next access uses up.
 */
#include "Components/networking/Backends/HostBridge.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Scheduling/PortBinding.h"

namespace {

constexpr const char* BridgeTargetName = "HostBridge";
constexpr const char* DefaultUserNetSubnet = "172.20.51.0/24";
constexpr uint32_t PortForwardsRegister = 0;
// What a debugger's text buffer holds, the terminating zero included.
constexpr size_t RegisterTextLimit = 256;

// The selectable states must stay consecutive, since setState() accepts the range from WorkerState
// to SyncMacState.
enum BridgeState : unsigned
{
    NoBridgeState = 0,
    WorkerState = 1,
    FeatureState = 2,
    VnetHeaderState = 3,
    SyncMacState = 4,
};

// The same two values serve as commands in writeState() and as the running status in readState().
enum WorkerCommand : unsigned long
{
    StopBridgeWorker = 1,
    StartBridgeWorker = 2,
};

// The names must match the strings the constructor looks up. The constructor also reads "offload",
// which has no row here.
const vadedi::VESKParameterInfo_t BridgeParameters[] = {
    {0, "interfaceName", vadedi::VESK_PARAM_STRING, "Host Interface", 0, 0, 0, 0, ""},
    {1, "userNetworking", vadedi::VESK_PARAM_BOOL, "Enable user-mode networking", 0, 0, 1, 0, ""},
    {2, "userNetSubnet", vadedi::VESK_PARAM_STRING, "Virtual subnet for user-mode networking", 0, 0, 0, 0,
     DefaultUserNetSubnet},
    {3, "userNetPorts", vadedi::VESK_PARAM_STRING, "Listening ports to expose in user-mode networking", 0, 0, 0, 0,
     ""},
    {4, "userNetOptions", vadedi::VESK_PARAM_STRING,
     "Control options for UserNet TCP/IP (for internal use only, please do not use)", 0, 0, 0, 0, ""},
};

// The parameter count is computed from the table, so a new row needs no change here.
const vadedi::VESKTargetInfo_t BridgeTarget(0, BridgeTargetName, "", "unreleased", "Host Socket Interface Component",
                                            "Peripheral", sizeof BridgeParameters / sizeof BridgeParameters[0],
                                            false, 0, "", 0, "", false);

// Built on the first call and then shared by the bridges and their factories, which hold or pass
// on references to this one object.
const fab::TargetInfo& bridgeTargetInfo()
{
    static const fab::TargetInfo info = fab::componentTargetInfo(BridgeTarget, BridgeParameters);
    return info;
}

std::string bridgeVersionText()
{
    return std::to_string(cp::release_version[0]) + "." + std::to_string(cp::release_version[1]) + "." +
           std::to_string(cp::release_version[2]);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Debug target

HostBridgeComponentVESK::HostBridgeComponentVESK(HostBridgeComponent& bridge, fab::SimulationContext* context)
    : pl::VESKInterface(BridgeTargetName, context), bridge(bridge)
{
    vadedi::AssignString(features.targetName, BridgeTargetName, sizeof features.targetName);
    vadedi::AssignString(features.targetVersion, bridgeVersionText().c_str(), sizeof features.targetVersion);
}

void HostBridgeComponentVESK::declareRegisters()
{
    // Makes a repeated init() harmless: the group and its register are declared a single time.
    if (declared)
        return;
    declared = true;
    startGroup("Default", ReadDelegate(this, &HostBridgeComponentVESK::readReg), WriteDelegate(), false);
    // The size passed is 8 * 256 = 2,048 and follows RegisterTextLimit, the limit readReg() keeps
    // to.
    addStringReg("actualUserNetPorts", PortForwardsRegister, 8 * RegisterTextLimit,
                 "Listening ports exposed in user-mode networking.", vadedi::VESK_REG_READ_ONLY, false, 0);
}

// The register id is ignored because the target has a single register. The buffer must hold
// RegisterTextLimit bytes.
vadedi::VESKReturn_t HostBridgeComponentVESK::readReg(unsigned int, unsigned char* data, bool)
{
    const std::string text = bridge.getPortMapping();
    // Longer text is cut to 255 characters, which leaves the 256th byte for the terminating zero.
    // Empty text yields just that zero.
    const size_t length = std::min(text.size(), RegisterTextLimit - 1);
    std::memcpy(data, text.data(), length);
    data[length] = 0;
    return vadedi::VESK_STATUS_OK;
}

// ---------------------------------------------------------------------------------------
// Bridge

HostBridgeComponent::HostBridgeComponent(const std::string& name, fab::SimulationContext* context,
                                         const fab::Params& params, fab::Component* parent)
    : fab::Component(name, context), debugTarget(*this, context), parent(parent)
{
    using Self = HostBridgeComponent;
    const unsigned offload = params.getWithDefault<unsigned>("offload", 0);
    userNetworking = params.getWithDefault<bool>("userNetworking", false);
    interfaceName = params.getWithDefault<std::string>("interfaceName", "");
    // User-mode networking wins when an interface name is given as well. With neither, no back end
    // is made and the first use of the bridge warns about it.
    if (userNetworking) {
        quib.reset(QuibBackend::createQuibUserNet(
            context, *this, params.getWithDefault<std::string>("userNetSubnet", DefaultUserNetSubnet),
            params.getWithDefault<std::string>("userNetPorts", ""),
            params.getWithDefault<std::string>("userNetOptions", ""), eth, offload));
    } else if (!interfaceName.empty()) {
        quib.reset(QuibBackend::createQuibTun(context, *this, interfaceName, eth, offload));
    }

    // The back end above already holds a reference to eth, but it has no worker until
    // startProcess(), so nothing is received before these bindings exist.
    publishPeerPort("eth", eth);
    publishPeerPort("state", state);
    eth.sendToSlave.addBinding(fab::memberBinding(this, &Self::sendToSlave));
    state.getValue.addBinding(fab::memberBinding(this, &Self::getState));
    state.setValue.addBinding(fab::memberBinding(this, &Self::setState));
    getControlPort().configure.addBinding(fab::memberBinding(this, &Self::configure));
    getControlPort().init.addBinding(fab::memberBinding(this, &Self::init));
    getControlPort().terminate.addBinding(fab::memberBinding(this, &Self::terminate));
    getControlPort().populateVESKMap.addBinding(
        fab::memberBinding(static_cast<fab::Component*>(this), &fab::Component::populateVESKMap));

    if (parent)
        parent->addVESK("hostbridge", &debugTarget);
    else
        addVESK("", &debugTarget);
    debugTarget.addParameters(&bridgeTargetInfo(), params);
}

HostBridgeComponent::~HostBridgeComponent()
{
    // The back end goes first, while eth and the message streams it refers to still exist. After
    // terminate() the pointer is already null and this does nothing.
    quib.reset();
    // The names must be the ones the constructor registered, under the same choice between the
    // parent and this component.
    if (parent)
        parent->removeVESK("hostbridge");
    else
        removeVESK("");
}

void HostBridgeComponent::configure(const fab::Params&)
{
    // A back end that cannot open its host resources is dropped, and the simulation goes on
    // without a network. Later accesses then stay silent, because noBackend() warns only when no
    // back end was asked for.
    if (quib && !quib->init())
        quib.reset();
}

void HostBridgeComponent::init()
{
    debugTarget.declareRegisters();
}

void HostBridgeComponent::terminate()
{
    quib.reset();
}

void HostBridgeComponent::warn(const std::string& text)
{
    warningStream << getInstancePath() << ": " << text << std::endl;
}

void HostBridgeComponent::noBackend()
{
    // Frames may arrive in large numbers, so the flag limits the message to one per bridge.
    if (warned || userNetworking || !interfaceName.empty())
        return;
    warned = true;
    warn("No TAP device is specified");
}

void HostBridgeComponent::sendToSlave(EthernetFrame* frame)
{
    if (!quib) {
        noBackend();
        return;
    }
    // A frame the back end refuses is lost after the warning; nothing is queued or retried.
    if (!quib->doWrite(const_cast<uint8_t*>(frame->data), static_cast<size_t>(frame->length), nullptr))
        warn("Failed to send ethernet frame, size=" + std::to_string(frame->length));
}

unsigned long HostBridgeComponent::getState()
{
    // The selection is used up before anything can return early, so selecting and accessing stay
    // in step even without a back end. After setState(4), one getState() returns the MAC; a second
    // one warns and returns 0.
    const unsigned selected = selectedState;
    selectedState = NoBridgeState;
    if (selected == NoBridgeState) {
        warn("Retrieve invalid state #0");
        return 0;
    }
    if (!quib) {
        noBackend();
        return 0;
    }
    unsigned long value = 0;
    readState(selected, value);
    return value;
}

void HostBridgeComponent::readState(unsigned selected, unsigned long& value)
{
    switch (selected) {
    case WorkerState:
        value = quib->workerRunning() ? StartBridgeWorker : StopBridgeWorker;
        break;
    case FeatureState:
        value = quib->getFeatures();
        break;
    case VnetHeaderState:
        value = quib->getVnetHdr();
        break;
    case SyncMacState:
        value = quib->getSyncMAC();
        break;
    // setState() lets no other selection through; the caller's initial 0 would stand.
    default:
        break;
    }
}

void HostBridgeComponent::setState(unsigned long value)
{
    // The meaning of a value depends on the step: setState(1) followed by setState(2) selects the
    // worker and starts it, while setState(2) on its own selects the feature word. A value out of
    // range leaves nothing selected, so the next call selects again.
    if (selectedState == NoBridgeState) {
        if (value >= WorkerState && value <= SyncMacState)
            selectedState = static_cast<unsigned>(value);
        else
            warn("Specify invalid state #" + std::to_string(value));
        return;
    }
    const unsigned selected = selectedState;
    // Cleared before the write, so a refused or dropped write also ends the selection.
    selectedState = NoBridgeState;
    if (!quib) {
        noBackend();
        return;
    }
    writeState(selected, value);
}

void HostBridgeComponent::writeState(unsigned selected, unsigned long value)
{
    // Both worker commands may be repeated: stopping without a worker does nothing, and starting
    // with one running restarts it.
    if (selected == WorkerState && value == StopBridgeWorker) {
        quib->stopProcess();
    } else if (selected == WorkerState && value == StartBridgeWorker) {
        quib->startProcess();
    } else if (selected == FeatureState) {
        const auto features = static_cast<unsigned>(value);
        // An unchanged word is not applied again. The comparison is with what the back end kept,
        // not with what was last asked for: if 0x1C was reduced to 0x14, writing 0x14 is skipped
        // but writing 0x1C tries again.
        if (features != quib->getFeatures())
            quib->setFeatures(features);
    } else {
        // Reached by the read-only states 3 and 4, and by worker values other than 1 and 2.
        warn("Ignore setting on state #" + std::to_string(selected));
    }
}

std::string HostBridgeComponent::getPortMapping()
{
    if (!userNetworking)
        return NotUserNetworking;
    // With user-mode networking but no back end left, the text is empty, unlike the fixed message
    // for other bridges.
    return quib ? quib->portMapping() : std::string();
}

// ---------------------------------------------------------------------------------------
// Factory

HostBridgeComponentFactory::HostBridgeComponentFactory(fab::Component* parent)
    : fab::PLComponentFactory(bridgeTargetInfo()), parent(parent)
{
}

fab::ComponentBase* HostBridgeComponentFactory::instantiate(const std::string& name, fab::SimulationContext* context,
                                                            const fab::Params& params)
{
    // Each bridge gets the factory's parent. When that is null, the bridge lists its debug target
    // on itself.
    return new HostBridgeComponent(name, context, params, parent);
}

fab::ComponentFactory* HostBridge_GetFactory()
{
    return new HostBridgeComponentFactory;
}

fab::ComponentFactory* HostBridge_GetFactory(fab::Component* parent)
{
    return new HostBridgeComponentFactory(parent);
}
