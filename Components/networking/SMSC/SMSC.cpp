#include "Components/networking/SMSC/SMSC.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "Components/networking/SMSC/SMSCRegisters.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Scheduling/PortBinding.h"

namespace SMSC_NS {

namespace {

constexpr uint32_t SmallestCache = 8192;
constexpr uint32_t LargestCache = 131072;
constexpr unsigned NotLan911xProbe = 0x64;
constexpr unsigned NotLan911xId = 0x84;
// The host bridge's "state" items: its MAC address, its back end's run state, start.
constexpr unsigned long BridgeMacItem = 4;
constexpr unsigned long BridgeRunStateItem = 1;
constexpr unsigned long BridgeStart = 2;
// The prefix of the default address: locally administered, not a maker's.
constexpr unsigned char DefaultMacPrefix[3] = {0x02, 0x48, 0x4C};

vadedi::VESKParameterInfo_t Parameters[] = {
    {1, "enabled", vadedi::VESK_PARAM_BOOL, "Host interface connection enabled", 0, 0, 1, 0, ""},
    {2, "mac_address", vadedi::VESK_PARAM_STRING, "Host/model MAC address", 0, 0, 0, 0, ""},
    {3, "promiscuous", vadedi::VESK_PARAM_BOOL, "Put host into promiscuous mode", 0, 0, 1, 1, ""},
    {4, "cache_size", vadedi::VESK_PARAM_INT, "Size of cache memory in SMSC MMU", 0, SmallestCache, LargestCache,
     65536, ""},
    {5, "not_lan911x", vadedi::VESK_PARAM_BOOL, "Gracefully fail SMSC LAN911x driver probe", 0, 0, 1, 0, ""},
};

const vadedi::VESKTargetInfo_t Target(0, "SMSC_91C111", "", "1.00", "SMSC 91C111 ethernet controller", "Target",
                                      sizeof Parameters / sizeof Parameters[0], false, 0, "", 0, "", false);

std::string macText(const unsigned char (&address)[6])
{
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1], address[2],
                  address[3], address[4], address[5]);
    return text;
}

bool isHexDigit(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

unsigned hexValue(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) ? unsigned(c - '0')
                                                       : unsigned(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}

// ---------------------------------------------------------------------------------------
// The debug target's registers: id = register-file position.

struct DebugRegister
{
    const char* name;
    uint32_t id;
    uint32_t bits;
    const char* description;
    bool readOnly;
    bool sideEffects;
};

struct DebugGroup
{
    const char* name;
    DebugRegister registers[9];
    unsigned count;
};

constexpr DebugRegister BankSelect = {"BANK", 14, 16, "Bank select", false, true};

constexpr DebugGroup DebugGroups[] = {
    {"Bank0",
     {{"TCR", 0, 16, "Transmit control", false, true},
      {"EPH", 2, 16, "Status of last transmitted frame", true, true},
      {"RCR", 4, 16, "Receive control", false, true},
      {"COUNTER", 6, 16, "Counts of MAC statistics", false, true},
      {"MIR", 8, 16, "Memory information", false, true},
      {"RPCR", 10, 16, "Receive/Phy control", false, true},
      BankSelect},
     7},
    {"Bank1",
     {{"CONFIG", 16, 16, "Configuration", false, true},
      {"BASE", 18, 16, "Base address", false, true},
      {"IA0_1", 20, 16, "MAC address 0,1", false, true},
      {"IA2_3", 22, 16, "MAC address 2,3", false, true},
      {"IA4_5", 24, 16, "MAC address 4,5", false, true},
      {"GP", 26, 16, "General purpose", false, true},
      {"CONTROL", 28, 16, "Control", false, true},
      BankSelect},
     8},
    {"Bank2",
     {{"MMU_COMMAND", 32, 16, "MMU commands", false, true},
      {"PNR", 34, 8, "Packet number", false, true},
      {"ALLOCATED", 35, 8, "Allocated packet number", false, true},
      {"FIFO_PORTS", 36, 16, "TX/RX fifo packet number", false, true},
      {"POINTER", 38, 16, "Address to access in tx/rx", false, true},
      {"DATA", 40, 16, "Data register", false, true},
      {"INTERRUPT", 44, 8, "Interrupt status", false, true},
      {"INTERRUPT_MASK", 45, 8, "Interrupt masks", false, true},
      BankSelect},
     9},
    {"Bank3",
     {{"MT0_1", 48, 16, "Multicast table 0,1", false, true},
      {"MT2_3", 50, 16, "Multicast table 2,3", false, true},
      {"MT4_5", 52, 16, "Multicast table 4,5", false, true},
      {"MT6_7", 54, 16, "Multicast table 6,7", false, true},
      {"MGMT", 56, 16, "Management interface", false, true},
      {"REVISION", 58, 16, "chip revision id", true, false},
      {"ERCV", 60, 16, "Early receive", false, true},
      BankSelect},
     8},
};

// Bytes of the debug register with this id: 1 for the 8-bit ones, else 2.
unsigned debugRegisterBytes(uint32_t id)
{
    for (const DebugGroup& group : DebugGroups)
        for (unsigned index = 0; index < group.count; ++index)
            if (group.registers[index].id == id)
                return group.registers[index].bits / 8;
    return 2;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The debug target

class SMSC_VESK : public pl::VESKInterface
{
public:
    SMSC_VESK(SMSC& controller, fab::SimulationContext* context, const fab::Params& params)
        : pl::VESKInterface("SMSC_91C111", context), controller(controller)
    {
        vadedi::AssignString(features.targetName, Target.targetName, sizeof features.targetName);
        vadedi::AssignString(features.targetVersion, Target.version, sizeof features.targetVersion);
        const fab::TargetInfo info = fab::componentTargetInfo(Target, Parameters);
        addParameters(&info, params);
        for (const DebugGroup& group : DebugGroups) {
            startGroup(group.name, {}, {}, false);
            for (unsigned index = 0; index < group.count; ++index) {
                const DebugRegister& entry = group.registers[index];
                addReg(entry.name, entry.id, entry.bits, entry.description,
                       entry.readOnly ? vadedi::VESK_REG_READ_ONLY : vadedi::VESK_REG_READ_WRITE, entry.sideEffects,
                       vadedi::VESK_REGTYPE_HEX, -1);
            }
        }
    }

    vadedi::VESKReturn_t readReg(unsigned int id, unsigned char* data, bool sideEffects) override;
    vadedi::VESKReturn_t writeReg(unsigned int id, const unsigned char* data, bool sideEffects) override;

private:
    // A register access with side effects is the bus access in the register's bank.
    template <class Access>
    void inBankOf(unsigned int id, Access access);

    SMSC& controller;
};

template <class Access>
void SMSC_VESK::inBankOf(unsigned int id, Access access)
{
    SMSCcore& file = controller.registerFile();
    const uint8_t saved = file.rawReadU8(reg::BANK);
    if (id != reg::BANK)
        file.selectBank(uint8_t(id / SMSCcore::BankSize));
    access(file, id % SMSCcore::BankSize);
    file.selectBank(saved);
    file.communicate();
}

vadedi::VESKReturn_t SMSC_VESK::readReg(unsigned int id, unsigned char* data, bool sideEffects)
{
    if (!data)
        return vadedi::VESK_STATUS_IllegalArgument;
    uint64_t value = 0;
    if (controller.enabled()) {
        const unsigned bytes = debugRegisterBytes(id);
        uint32_t read = 0;
        if (sideEffects)
            inBankOf(id, [&](SMSCcore& file, unsigned offset) { file.read(offset, read, bytes); });
        else
            controller.registerFile().debug_read(id, read, bytes);
        value = read;
    }
    std::memcpy(data, &value, sizeof value);
    return vadedi::VESK_STATUS_OK;
}

vadedi::VESKReturn_t SMSC_VESK::writeReg(unsigned int id, const unsigned char* data, bool sideEffects)
{
    if (!data)
        return vadedi::VESK_STATUS_IllegalArgument;
    if (!controller.enabled())
        return vadedi::VESK_STATUS_OK;
    uint64_t value = 0;
    std::memcpy(&value, data, sizeof value);
    const unsigned bytes = debugRegisterBytes(id);
    if (sideEffects)
        inBankOf(id, [&](SMSCcore& file, unsigned offset) { file.write(offset, uint32_t(value), bytes); });
    else
        controller.registerFile().debug_write(id, uint32_t(value), bytes);
    return vadedi::VESK_STATUS_OK;
}

// ---------------------------------------------------------------------------------------
// Construction

SMSC_91C111::SMSC_91C111(const std::string& name, fab::SimulationContext* context) : fab::Component(name, context)
{
}

SMSC_91C111::~SMSC_91C111() = default;

void defaultMACAddress(unsigned char (&address)[6])
{
    unsigned char host[1][6] = {{0, 0, 0, 0, 0x00, 0x02}};
    getHostMACAddresses(host, 1);
    address[0] = DefaultMacPrefix[0];
    address[1] = DefaultMacPrefix[1];
    address[2] = DefaultMacPrefix[2];
    address[3] = 0xEF;
    address[4] = host[0][4];
    address[5] = host[0][5];
}

SMSC::SMSC(const std::string& name, fab::SimulationContext* context, const fab::Params& params)
    : SMSC_91C111(name, context), receiveSignal(subcompHierName("SMSC::packet_received"), context)
{
    defaultMACAddress(macAddress);
    config(params);
    core = std::make_unique<SMSCcore>(*this, cacheSizeBytes);
    hsif = std::make_unique<HSIF>(*this);
    pv::BusSlave* slave = PVBusSlave_Create(subcompHierName("SMSC slave"), context, WindowSize, pv::ACCESS_64_BITS);
    add(slave);
    publishSlavePort("pvbus", pvbus);
    publishSlavePort("clock", clock);
    publishMasterPort("intr", intr);
    publishMasterPort("eth", eth);
    publishPeerPort("state", state);

    using fab::memberBinding;
    device.read.addBinding(memberBinding(this, &SMSC::PVRead));
    device.debugRead.addBinding(memberBinding(this, &SMSC::PVRead));
    device.write.addBinding(memberBinding(this, &SMSC::PVWrite));
    device.debugWrite.addBinding(memberBinding(this, &SMSC::PVWrite));
    receiveSignal.async_callback.signal.addBinding(memberBinding(this, &SMSC::PollRxFifo));
    getControlPort().interconnect.addBinding(memberBinding(this, &SMSC::connect));
    getControlPort().reset.addBinding(memberBinding(this, &SMSC::control_reset));
    getControlPort().disconnect.addBinding(memberBinding(this, &SMSC::disconnect));
    getControlPort().populateVESKMap.addBinding(
        memberBinding(static_cast<fab::Component*>(this), &fab::Component::populateVESKMap));
    pvbus.connectTo(slave->getBusPort(), fab::EdgeLabelPtr());
    slave->getDevice().connectTo(device, fab::EdgeLabelPtr());

    debugTarget = std::make_unique<SMSC_VESK>(*this, context, params);
    addVESK("", debugTarget.get());
}

SMSC::~SMSC()
{
    hsif.reset();
    core.reset();
    removeVESK("");
}

pl::VESKInterface* SMSC::getDebugTarget() const
{
    return debugTarget.get();
}

void SMSC::config(const fab::Params& params)
{
    hostInterfaceEnabled = params.getWithDefault<bool>("enabled", false);
    if (!hostInterfaceEnabled)
        return;
    std::string text;
    if (params.get("mac_address", text) || params.get("ethernet_mac", text))
        SetMACAddress(text);
    bool flag = false;
    if (params.get("promiscuous", flag))
        SetHostPromiscuous(flag);
    unsigned long size = 0;
    if (params.get("cache_size", size)) {
        if (size < SmallestCache || size > LargestCache) {
            const unsigned long used = size < SmallestCache ? SmallestCache : LargestCache;
            warn("cache_size " + std::to_string(size) + " lies outside " + std::to_string(SmallestCache) + " to " +
                 std::to_string(LargestCache) + "; using " + std::to_string(used));
            size = used;
        }
        cacheSizeBytes = uint32_t(size);
    }
    if (params.get("not_lan911x", flag))
        notLan911x = flag;
}

void SMSC::SetMACAddress(const std::string& text)
{
    if (text == "auto" || text == "automatic") {
        // A generator of its own: reseeding the C library's would disturb other models.
        std::mt19937 generator(std::random_device{}() ^ uint32_t(std::time(nullptr)));
        for (unsigned char& byte : macAddress)
            byte = uint8_t(generator());
        macAddress[0] = uint8_t((macAddress[0] & ~0x01) | 0x02);
        macSpecified = true;
        message("Ethernet: mac_address(auto generated)=%2X:%2X:%2X:%2X:%2X:%2X", macAddress[0], macAddress[1],
                macAddress[2], macAddress[3], macAddress[4], macAddress[5]);
        return;
    }
    std::size_t at = 0;
    for (unsigned char& byte : macAddress) {
        unsigned value = 0;
        if (at < text.size() && isHexDigit(text[at])) {
            value = hexValue(text[at++]);
            if (at < text.size() && isHexDigit(text[at]))
                value = value * 16 + hexValue(text[at++]);
        }
        byte = uint8_t(value);
        if (at >= text.size())
            break;
        if (!isHexDigit(text[at]))
            ++at;
    }
    macSpecified = true;
    message("Ethernet: mac_address(specified)=%02x:%02x:%02x:%02x:%02x:%02x", macAddress[0], macAddress[1],
            macAddress[2], macAddress[3], macAddress[4], macAddress[5]);
}

// ---------------------------------------------------------------------------------------
// Control

void SMSC::connect()
{
    std::string type = hostInterfaceEnabled ? "quib" : "none";
    std::string adapter;
    std::string variable;
    if (fab::get_env_as_string("PLINTOR_SMSC_INTERFACE", variable, true)) {
        const std::size_t colon = variable.find(':');
        type = colon == std::string::npos ? variable : variable.substr(0, colon);
        adapter = colon == std::string::npos ? variable : variable.substr(colon + 1);
    }
    hsif->Init(type, adapter, hostPromiscuous);
}

void SMSC::disconnect()
{
    hsif->Terminate();
}

void SMSC::control_reset(int)
{
    reset(true);
}

void SMSC::reset(bool hard)
{
    core->SoftwareReset();
    hsif->Reset();
    if (hard)
        core->hardReset();
    core->resetConfiguration();
    if (hard && hsif->direct() && !state.getValue.empty())
        takeMacFromHostBridge();
    if (macSpecified)
        message("Ethernet: override mac_address with %02x:%02x:%02x:%02x:%02x:%02x", macAddress[0], macAddress[1],
                macAddress[2], macAddress[3], macAddress[4], macAddress[5]);
    for (unsigned pair = 0; pair < 3; ++pair)
        core->write(1, 4 + 2 * pair, uint32_t(macAddress[2 * pair] | macAddress[2 * pair + 1] << 8), 2);
    hsif->SetMAC(macAddress);
}

void SMSC::takeMacFromHostBridge()
{
    state.setValue(BridgeMacItem);
    const unsigned long bridgeMac = state.getValue();
    if (bridgeMac != 0)
        for (unsigned byte = 0; byte < 6; ++byte)
            macAddress[byte] = uint8_t(bridgeMac >> (8 * byte));
    state.setValue(BridgeRunStateItem);
    state.setValue(BridgeStart);
}

// ---------------------------------------------------------------------------------------
// The bus window

pv::Tx_Result SMSC::PVRead(pv::ReadTransaction tx)
{
    const unsigned size = tx.getAccessByteWidth();
    if (size != 1 && size != 2 && size != 4)
        return pv::Tx_Result::ABORT;
    uint32_t value = 0;
    if (hostInterfaceEnabled) {
        const unsigned offset = unsigned(tx.getAddress());
        const bool served = core->read(offset, value, size);
        core->communicate();
        if (!served) {
            if (!notLan911x || (offset != NotLan911xProbe && offset != NotLan911xId))
                return pv::Tx_Result::ABORT;
            value = offset == NotLan911xProbe ? 0xFFFFFFFF : 0;
        }
    }
    if (tx.payload->data)
        std::memcpy(tx.payload->data, &value, size);
    return pv::Tx_Result::OK;
}

pv::Tx_Result SMSC::PVWrite(pv::WriteTransaction tx)
{
    const unsigned size = tx.getAccessByteWidth();
    if (size != 1 && size != 2 && size != 4)
        return pv::Tx_Result::ABORT;
    if (!hostInterfaceEnabled)
        return pv::Tx_Result::OK;
    const bool served = core->write(unsigned(tx.getAddress()), tx.getData<uint32_t>(), size);
    core->communicate();
    return served ? pv::Tx_Result::OK : pv::Tx_Result::ABORT;
}

// ---------------------------------------------------------------------------------------
// Receiving and register actions

void SMSC::PacketReceived(PktInterface*)
{
    if (hsif->direct())
        PollRxFifo();
    else
        receiveSignal.signal();
}

void SMSC::PollRxFifo()
{
    MMU& memory = core->packetMemory();
    while (hsif->ReceivedPacketAvailable()) {
        const uint32_t length = hsif->ReceivedPacketLength();
        // A frame too long for any packet can never be taken: it is dropped.
        const bool fits = length <= MMU::LargestFrame;
        if (fits && !memory.RoomForReceivePacket(length)) {
            if (hsif->direct())
                hsif->FreePacket(hsif->ReceivedPacket());
            break;
        }
        rxEvent* frame = hsif->ReceivedPacket();
        if (fits)
            memory.ReceivedPacket(frame->length, frame->status, frame->data);
        hsif->FreePacket(frame);
    }
    core->communicate();
}

void SMSC::QueueUpdateAction(eSMSC_ACTION action)
{
    queuedAction = action;
    DoQueuedAction();
}

void SMSC::DoQueuedAction()
{
    switch (queuedAction) {
    case ACTION_SOFTWARE_RESET:
        core->SoftwareReset();
        break;
    case ACTION_MMU_COMMAND:
        core->packetMemory().MMUCommand();
        break;
    case ACTION_MULTICAST_UPDATE: {
        unsigned char table[8];
        core->GetMulticastTable(table);
        hsif->SetMulticasts(table);
        break;
    }
    case ACTION_NONE:
        break;
    }
    queuedAction = ACTION_NONE;
}

void SMSC::driveInterrupt(bool level)
{
    intr.setValue(level ? fab::Signal::Set : fab::Signal::Clear);
}

void SMSC::timeMMUOperation(uint32_t)
{
    core->packetMemory().DoDelayedMMUCommand();
}

// ---------------------------------------------------------------------------------------
// Factory

SMSC_Factory::SMSC_Factory() : fab::PLComponentFactory(fab::componentTargetInfo(Target, Parameters)) {}

fab::ComponentBase* SMSC_Factory::instantiate(const std::string& name, fab::SimulationContext* context,
                                             const fab::Params& params)
{
    return new SMSC(name, context, params);
}

}  // namespace SMSC_NS

SMSC_NS::SMSC_Factory* SMSC_91C111_GetFactory()
{
    unsigned char address[6];
    SMSC_NS::defaultMACAddress(address);
    vadedi::AssignString(SMSC_NS::Parameters[1].defaultString, SMSC_NS::macText(address).c_str(),
                         sizeof SMSC_NS::Parameters[1].defaultString);
    return new SMSC_NS::SMSC_Factory;
}
