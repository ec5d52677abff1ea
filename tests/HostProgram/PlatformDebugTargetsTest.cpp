// The debug targets of the whole platform through the engine's registry: every instance of
// a device with a register view lists its registers in the register listing, and the
// widths and access of a register table reach the listing as the table gives them.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "HostRun.h"

namespace {

struct ListedInstance
{
    std::string type;
    std::size_t registerCount = 0;       // of its "All registers" line
    std::vector<std::string> registers;  // the "## Register" lines (fields too), in listing order
};

// The instances of a register listing by name.
std::map<std::string, ListedInstance> listedRegisterInstances(const std::string& listing)
{
    const std::regex instanceLine("^# Instance (\\S+) \\((.*)\\)$");
    const std::regex allRegistersLine("^## All registers \\(.*numRegs=([0-9]+)\\)$");
    std::map<std::string, ListedInstance> instances;
    ListedInstance* current = nullptr;
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string::npos)
            end = listing.size();
        const std::string line = listing.substr(start, end - start);
        std::smatch match;
        if (std::regex_match(line, match, instanceLine)) {
            current = &instances[match[1].str()];
            current->type = match[2].str();
        } else if (current && std::regex_match(line, match, allRegistersLine)) {
            current->registerCount = std::stoul(match[1].str());
        } else if (current && line.rfind("## Register ", 0) == 0) {
            current->registers.push_back(line);
        }
        start = end + 1;
    }
    return instances;
}

// A device with a register view: its instances in the platform and the registers each
// lists (its table, and the extended-target-features register where it has one).
struct DeviceView
{
    const char* type;
    unsigned instances;
    std::size_t registers;
};

const DeviceView DeviceViews[] = {
    {"BREVIK_Timer", 4, 5},
    {"BREVIK_Watchdog", 3, 10},
    {"Firewall", 2, 1994},
    {"Interrupt_Router", 1, 306},
    {"KEMBO_KMI", 1, 14},
    {"MMC", 2, 15},
    {"MORAQ_MCI", 2, 29},
    {"MemoryMappedCounterModule", 2, 32},
    {"Orvex_Boot_InstructionRegs", 1, 17},
    {"Orvex_Host_System_CtrlRegs", 1, 62},
    {"Orvex_Host_System_Id", 1, 19},
    {"Orvex_IORegs", 1, 7},
    {"Orvex_SCCRegs", 1, 12},
    {"Orvex_SE_Chassis_CtrlRegs", 1, 33},
    {"Orvex_SE_System_CtrlRegs", 1, 19},
    {"PPUv1", 6, 38},
    {"RIVNA_RTC", 1, 8},
    {"SMSC_91C111", 1, 32},
    {"Vaultrix520", 1, 271},
    {"VirtioNetMMIO", 1, 87},
    {"WENDAL_Watchdog", 1, 8},
    {"XELTO_Uart", 4, 21},
};

// One listing (a platform start under the sanitizers is costly) for both checks: the
// views of every device, and the widths and access of the card interfaces' table.
TEST(PlatformDebugTargets, EveryDeviceWithARegisterViewListsItsRegistersAsItsTableGivesThem)
{
    const Scratch folder("halvane-debug-targets");
    const HostRun run = runPlatformLauncher(folder, "--list-regs -o registers.txt");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::map<std::string, ListedInstance> instances =
        listedRegisterInstances(contentsOf(folder.path() + "/registers.txt"));

    for (const DeviceView& device : DeviceViews) {
        unsigned found = 0;
        for (const auto& instance : instances) {
            if (instance.second.type != device.type)
                continue;
            ++found;
            EXPECT_EQ(instance.second.registerCount, device.registers) << instance.first;
        }
        EXPECT_EQ(found, device.instances) << device.type << ": an instance without its view";
    }
    // The message handling units: four with their sender and receiver frames, eight
    // with one frame.
    std::map<std::size_t, unsigned> units;
    for (const auto& instance : instances)
        if (instance.second.type == "MessageHandlingUnitV2")
            ++units[instance.second.registerCount];
    EXPECT_EQ(units, (std::map<std::size_t, unsigned>{{85, 8}, {393, 4}}));

    struct Shown
    {
        const char* name;
        const char* widthAndAccess;
        const char* description;
    };
    const Shown shown[] = {
        {"MCIPower", "8bit, RW", "Power control register"},
        {"MCIClear", "16bit, WO", "Clear register"},
        {"MCIStatus", "32bit, RO", "Status register"},
        {"MCITvikID3", "8bit, RO", "Tenvik ID bits 31:24"},
    };
    for (const char* name : {"IoT_Halvane_2400.board.msd_config", "IoT_Halvane_2400.board.msd_config_2"}) {
        const auto instance = instances.find(name);
        ASSERT_NE(instance, instances.end()) << name;
        for (const Shown& entry : shown) {
            const std::regex line("## Register " + std::string(entry.name) + " +\\( *[0-9]+id, +" +
                                  entry.widthAndAccess + ", .*\\) " + entry.description);
            bool listed = false;
            for (const std::string& text : instance->second.registers)
                listed = listed || std::regex_match(text, line);
            EXPECT_TRUE(listed) << name << ": " << entry.name;
        }
    }
}

}  // namespace
