#pragma once

// Component__DummyAPB: answers a bus range where no peripheral sits. With "fail" every
// access aborts with a warning naming the address and "failmsg"; otherwise it is a
// placeholder block: twelve identification words at the top of every 4 KiB page or 64 KiB
// frame ("periphid_24"), read-only words ("periphid_generic") and writable words with
// initial values ("ram_generic"), every other word reading as zero with a warning (by
// default the first time only). The lists are read at every start of simulation.

#include <cstdint>
#include <string>
#include <vector>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/PVBus_63.h"
#include "Platform/Generated/Protocols/PVDevice_63.h"

namespace IoT_Halvane_2400_NMS {

class Component__DummyAPB : public GeneratedComponent<Component__DummyAPB, Component__DummyAPB_VESK>
{
public:
    // One entry of a list: an offset A matches when (A & mask) == offset.
    struct GenericEntry
    {
        uint32_t mask;
        uint32_t offset;
        uint32_t value;
    };

    Component__DummyAPB(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

    void init() override;

    void parseGenlist(const std::string& text, std::vector<GenericEntry>& list);
    void ensureNoOverlap();
    static bool tryGeneric(const std::vector<GenericEntry>& list, uint32_t offset, uint32_t& value);
    uint32_t registerRead(uint32_t offset);
    void registerWrite(uint32_t offset, uint32_t value);
    int debug_read(unsigned offset, uint64_t* value, bool sideEffects) override;
    int debug_write(unsigned offset, const uint64_t* value, bool sideEffects) override;

    pv::Tx_Result abstract_port__device__read(pv::ReadTransaction tx);
    pv::Tx_Result abstract_port__device__write(pv::WriteTransaction tx);

    PVBus_63 pvbus_s;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    void fatal(const std::string& text);
    // The text that follows the address of a fail warning.
    std::string failText() const;
    void warnUnlisted(const std::string& text, uint32_t& warned);

    bool fail = false;
    std::string failmsg;
    std::string periphid_24;
    int32_t periph_framesize = -1;
    std::string periphid_generic;
    std::string ram_generic;
    bool warn_once = true;

    uint8_t idBytes[12] = {};
    bool idValid = false;
    uint32_t idWindowMask = 0xFFF;
    uint32_t idWindowBase = 0xFD0;
    bool idListPresent = false;
    bool ramListPresent = false;
    std::vector<GenericEntry> idList;
    std::vector<GenericEntry> ramList;
    uint32_t writeWarned = 0;
    uint32_t readWarned = 0;

    PVDevice_63 device;
};
HALVANE_GENERATED_FACTORY(DummyAPB)

}  // namespace IoT_Halvane_2400_NMS
