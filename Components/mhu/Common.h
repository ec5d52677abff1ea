#pragma once

// The message handling unit's register engine. A frame (register_handler) fills an
// ordered map from offset to record with its register objects; a register_interface in
// front of the frame serves the frame's bus slave window from that map through a
// register bank: it applies each record's access state and each register's semantic,
// moves narrow accesses to and from their byte lanes, calls getValue and writeValue,
// traces the accesses and warns about reserved and blocked locations.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Components/mhu/KitsRegisters.h"
#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Bus/Slaves/PVDevice.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Trace/FABTraceSource.h"
#include "Platform/Generated/RegisterBank.h"

namespace fab {
class ComponentTrace;
}
namespace pl {
class VESKInterface;
}
namespace pv {
class BusSlave;
}

namespace MHUBase {

// How a location answers accesses.
enum access_state_t : int32_t
{
    normal = 0,    // accesses reach the register
    reserved = 1,  // reads 0, writes ignored, with a warning
    aborted = 2,   // refused with an abort and a warning
};

// One mapped offset. The record is also the bank's cell of its register: the bank reaches
// the register's value through it.
struct MHURegister final : IoT_Halvane_2400_NMS::RegisterCell
{
    uint64_t load() const override { return reg->getValue(); }
    void store(uint64_t value) override { reg->writeValue(uint32_t(value)); }
    void reset() override { reg->reset(); }

    KitsNS::RegisterBase* reg = nullptr;  // not owned
    bool in_access = false;               // set only while a bus write calls writeValue
    int32_t access_state = normal;
};

class RegisterHandlerBase
{
public:
    virtual ~RegisterHandlerBase() = default;
    virtual MHURegister* getRegister(unsigned long offset) const = 0;
    virtual void add_registers() = 0;
};

class register_handler : public RegisterHandlerBase
{
public:
    using Map = std::map<unsigned long, MHURegister*>;

    // An offset already present keeps its first record.
    void addRegisterToMap(unsigned long offset, MHURegister* record) { map.emplace(offset, record); }
    MHURegister* getRegister(unsigned long offset) const override;
    // Every mapped register's reset, in ascending offset order.
    void reset();
    void init_trace_sources(fab::ComponentTrace*) {}
    const Map& registers() const { return map; }

private:
    Map map;
};

namespace trace_detail {

// One of the interface's sources: its name, description and a (name, description) pair
// per field, given at construction and applied by init() where the source is unnamed.
template <class Signature>
class AccessSource;

template <class... Args>
class AccessSource<void(Args...)> : public trace_source_t<void(Args...)>
{
public:
    static constexpr std::size_t Texts = 2 * sizeof...(Args);

    AccessSource(const char* name, const char* description, const std::array<const char*, Texts>& fields)
        : sourceName(name), sourceDescription(description), fields(fields)
    {
    }
    void init() override
    {
        this->nameIfUnnamed(sourceName, sourceDescription);
        describe(std::make_index_sequence<Texts>());
    }

private:
    template <std::size_t... I>
    void describe(std::index_sequence<I...>)
    {
        this->describe_fields(fields[I]...);
    }

    const char* sourceName;
    const char* sourceDescription;
    std::array<const char*, Texts> fields;
};

using Name = trace_fixed_length_string<40u>;

}  // namespace trace_detail

class register_interface : public fab::Component
{
public:
    explicit register_interface(const register_handler& handler);
    ~register_interface() override;

    // Makes the bus slave of `size` bytes and the bank over the frame's map, which must be
    // complete by then.
    void init(fab::SimulationContext* context, unsigned size);
    void init_trace_sources(fab::ComponentTrace* trace);
    void prefix_trace_sources(const std::string& prefix);
    // The frame's registers as a group "Default" of `view`, in ascending offset.
    void publish_vesk_registers(pl::VESKInterface* view);

private:
    using RegisterAccess = IoT_Halvane_2400_NMS::RegisterAccess;

    // The seven sources in the order they are registered and renamed.
    std::array<fab::EventSourceBase*, 7> traceSources();
    MHURegister& recordOf(const RegisterAccess& access) const;
    void onRead(RegisterAccess& access);
    void onWrite(RegisterAccess& access);
    void onUnmapped(RegisterAccess& access);
    // A location without register, or reserved.
    void readReserved(uint64_t offset);
    void writeReserved(uint64_t offset, uint32_t data);
    void blocked(uint64_t offset);

    pv::Bus pvbus_s;
    pv::Device device;
    const register_handler& handler;
    uint64_t size = 0;

    trace_detail::AccessSource<void(unsigned long, unsigned int, trace_detail::Name)> readSource;
    trace_detail::AccessSource<void(unsigned long, unsigned int, unsigned int, trace_detail::Name)> writeSource;
    trace_detail::AccessSource<void(unsigned long, trace_detail::Name)> readWriteOnlySource;
    trace_detail::AccessSource<void(unsigned long, unsigned int, trace_detail::Name)> writeReadOnlySource;
    trace_detail::AccessSource<void(unsigned long)> readReservedSource;
    trace_detail::AccessSource<void(unsigned long, unsigned int)> writeReservedSource;
    trace_detail::AccessSource<void(unsigned long)> abortedSource;

    // The bank's table: one row per mapped offset, with the record of each row.
    std::vector<IoT_Halvane_2400_NMS::RegisterRow> rows;
    std::vector<MHURegister*> records;
    std::unique_ptr<IoT_Halvane_2400_NMS::RegisterBank> bank;
};

}  // namespace MHUBase
