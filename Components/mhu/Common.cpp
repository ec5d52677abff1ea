#include "Components/mhu/Common.h"

#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Debug/VESKInterface.h"

namespace MHUBase {

using namespace IoT_Halvane_2400_NMS;

namespace {

constexpr const char* OffsetText = "Offset of address within the MHU.";
constexpr const char* WrittenText = "Value written.";

RegisterRule ruleOf(KitsNS::register_semantic_t semantic)
{
    switch (semantic) {
    case KitsNS::RO:
        return RegisterRule::ReadOnly;
    case KitsNS::WO:
        return RegisterRule::WriteOnly;
    default:
        return RegisterRule::ReadWrite;
    }
}

}  // namespace

MHURegister* register_handler::getRegister(unsigned long offset) const
{
    const auto entry = map.find(offset);
    return entry == map.end() ? nullptr : entry->second;
}

void register_handler::reset()
{
    for (const auto& entry : map)
        if (entry.second)
            entry.second->reg->reset();
}

register_interface::register_interface(const register_handler& handler)
    : fab::Component("RegisterInterface", nullptr),
      handler(handler),
      readSource("MemoryMapped_Read", "Trace read from a memory-mapped register.",
                 {"OFFSET", OffsetText, "VALUE", "Value returned.", "REG_NAME", "Name of the register being read."}),
      writeSource("MemoryMapped_Write", "Trace write to a memory-mapped register.",
                  {"OFFSET", OffsetText, "VALUE", WrittenText, "UPDATED_VALUE",
                   "New value read back from the register; for write-only registers this will be equal to VALUE.",
                   "REG_NAME", "Name of the register being written."}),
      readWriteOnlySource("ArchMsg.Warning.MemoryMapped_ReadWriteOnlyReg",
                          "DISPLAY Write-only register %{REG_NAME} attempting to be read.",
                          {"OFFSET", OffsetText, "REG_NAME", "Name of the register being read."}),
      writeReadOnlySource("ArchMsg.Warning.MemoryMapped_WriteReadOnlyReg",
                          "DISPLAY Read-only register %{REG_NAME} attempting to be written with value %{VALUE}.",
                          {"OFFSET", OffsetText, "VALUE", WrittenText, "REG_NAME",
                           "Name of the register being written."}),
      readReservedSource("ArchMsg.Warning.MemoryMapped_ReadReserved",
                         "DISPLAY Reserved location attempting to be read.", {"OFFSET", OffsetText}),
      writeReservedSource("ArchMsg.Warning.MemoryMapped_WriteReserved",
                          "DISPLAY Reserved location attempting to be written with value %{VALUE}.",
                          {"OFFSET", OffsetText, "VALUE", WrittenText}),
      abortedSource("ArchMsg.Warning.MemoryMapped_AccessAborted",
                    "DISPLAY Receiver is asleep, access to message registers BLOCKED, address=%{OFFSET}.",
                    {"OFFSET", OffsetText})
{
    publishSlavePort("pvbus_s", pvbus_s);
}

register_interface::~register_interface() = default;

void register_interface::init(fab::SimulationContext* context, unsigned windowSize)
{
    size = windowSize;
    // Both live as long as the unit: no spare capacity.
    rows.reserve(handler.registers().size());
    records.reserve(handler.registers().size());
    for (const auto& entry : handler.registers()) {
        if (!entry.second)
            continue;
        const KitsNS::RegisterBase& reg = *entry.second->reg;
        rows.push_back(registerRow(uint32_t(entry.first), reg.getName().c_str(), ruleOf(reg.getSemantic()), 0)
                           .readHook(hook<&register_interface::onRead>())
                           .writeHook(hook<&register_interface::onWrite>())
                           .describe(reg.getDescription().c_str()));
        records.push_back(entry.second);
    }
    bank = std::make_unique<RegisterBank>(Table<RegisterRow>(rows.data(), rows.size()), this,
                                          RegisterBank::widthsUpTo(4));
    for (std::size_t index = 0; index < rows.size(); ++index)
        bank->setCell(rows[index].offset, records[index]);
    bank->setUnmappedHook(hook<&register_interface::onUnmapped>());
    bank->setDebuggerFollowsRules(true);

    pv::BusSlave* slave = PVBusSlave_Create(subcompHierName("bus_slave"), context, size, pv::ACCESS_64_BITS);
    add(slave);
    slave->getDevice().connectTo(device, fab::EdgeLabelPtr());
    pvbus_s.connectTo(slave->getBusPort(), fab::EdgeLabelPtr());
    bank->bindDevice(device);
}

std::array<fab::EventSourceBase*, 7> register_interface::traceSources()
{
    return {&readSource,         &writeSource,         &readWriteOnlySource, &writeReadOnlySource,
            &readReservedSource, &writeReservedSource, &abortedSource};
}

void register_interface::init_trace_sources(fab::ComponentTrace* trace)
{
    readSource.init();
    writeSource.init();
    readWriteOnlySource.init();
    writeReadOnlySource.init();
    readReservedSource.init();
    writeReservedSource.init();
    abortedSource.init();
    for (fab::EventSourceBase* source : traceSources())
        trace->RegisterTraceSource(source);
}

void register_interface::prefix_trace_sources(const std::string& prefix)
{
    for (fab::EventSourceBase* source : traceSources())
        source->setName(prefix + source->GetName());
}

void register_interface::publish_vesk_registers(pl::VESKInterface* view)
{
    bank->declareDebugRegisters(*view, "Default");
}

// ---------------------------------------------------------------------------------------
// Accesses. The bank has checked width and alignment and answers the debugger's register
// view itself: that view reaches the registers whatever their access state, untraced.

MHURegister& register_interface::recordOf(const RegisterAccess& access) const
{
    return *records[std::size_t(access.row - rows.data())];
}

void register_interface::readReserved(uint64_t offset)
{
    readReservedSource.fireEvent(offset);
    message(0, "MHUv2 %s : register is Reserved", getHierarchicalName().c_str());
}

void register_interface::writeReserved(uint64_t offset, uint32_t data)
{
    writeReservedSource.fireEvent(offset, data);
    message(0, "MHUv2 %s : register is Reserved", getHierarchicalName().c_str());
}

void register_interface::blocked(uint64_t offset)
{
    abortedSource.fireEvent(offset);
    message(0, "MHUv2 %s : access to register is Aborted", getHierarchicalName().c_str());
}

void register_interface::onRead(RegisterAccess& access)
{
    if (access.origin == RegisterOrigin::Debugger)
        return;
    const MHURegister& record = recordOf(access);
    const uint64_t offset = access.offset + access.lane;
    if (record.access_state == reserved) {
        access.value = 0;
        readReserved(offset);
    } else if (record.access_state == aborted) {
        access.refused = true;
        blocked(offset);
    } else if (record.reg->getSemantic() == KitsNS::WO) {
        readWriteOnlySource.fireEvent(offset, record.reg->getName().c_str());
    } else {
        readSource.fireEvent(offset, uint32_t(access.value), record.reg->getName().c_str());
    }
}

void register_interface::onWrite(RegisterAccess& access)
{
    if (access.origin == RegisterOrigin::Debugger)
        return;
    access.store = false;
    MHURegister& record = recordOf(access);
    const uint64_t offset = access.offset + access.lane;
    // The data as the master wrote it, and placed in its lane (the rest 0): a narrow
    // write replaces the whole word, subject to the register's own mask.
    const uint32_t data = uint32_t(access.written >> (8 * access.lane));
    const uint32_t word = uint32_t(access.written);
    if (record.access_state == reserved) {
        writeReserved(offset, data);
    } else if (record.access_state == aborted) {
        access.refused = true;
        blocked(offset);
    } else if (record.reg->getSemantic() == KitsNS::RO) {
        writeReadOnlySource.fireEvent(offset, data, record.reg->getName().c_str());
    } else {
        record.in_access = true;
        record.reg->writeValue(word);
        record.in_access = false;
        writeSource.fireEvent(offset, word, record.reg->getValue(), record.reg->getName().c_str());
    }
}

void register_interface::onUnmapped(RegisterAccess& access)
{
    const uint64_t offset = access.offset + access.lane;
    if (access.write)
        writeReserved(offset, uint32_t(access.written));
    else
        readReserved(offset);
}

}  // namespace MHUBase
