// The debug targets of the whole platform through the engine's registry, against what the
// platform's own tables say (written by halvane_register_views): every target the
// registry lists has the name its platform publishes, every generated component lists the
// registers of its description with their widths, access and descriptions, and every
// device with a register view of its own lists registers. A device whose view is
// missing fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "HostRun.h"
#include "support/TestPaths.h"

namespace {

// One register as a listing or a table gives it: "name bits access description".
using RegisterLines = std::vector<std::string>;

struct ListedView
{
    std::string type;
    RegisterLines registers;  // of the "All registers" block, in listing order
};

// The instances of a register listing by name.
std::map<std::string, ListedView> listedViews(const std::string& listing)
{
    const std::regex instanceLine("^# Instance (\\S+) \\((.*)\\)$");
    const std::regex registerLine("^## Register (\\S+) +\\( *[0-9]+id, +([0-9]+)bit, (\\w+), [^)]*\\) ?(.*)$");
    std::map<std::string, ListedView> views;
    ListedView* current = nullptr;
    bool inAllRegisters = false;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, instanceLine)) {
            current = &views[match[1].str()];
            current->type = match[2].str();
            inAllRegisters = false;
        } else if (line.rfind("## All registers", 0) == 0) {
            inAllRegisters = current != nullptr;
        } else if (line.rfind("## Register Group", 0) == 0) {
            inAllRegisters = false;
        } else if (inAllRegisters && std::regex_match(line, match, registerLine)) {
            current->registers.push_back(match[1].str() + " " + match[2].str() + " " + match[3].str() + " " +
                                         match[4].str());
        }
    }
    return views;
}

// What the platform's tables give: its targets' names and its generated views.
struct TableViews
{
    std::map<std::string, std::string> targets;  // instance, target name
    std::map<std::string, ListedView> generated;
    std::vector<std::string> errors;
};

TableViews tableViews(const std::string& text)
{
    TableViews tables;
    ListedView* current = nullptr;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        if (fields.size() == 3 && fields[0] == "target") {
            tables.targets[fields[1]] = fields[2];
        } else if (fields.size() == 3 && fields[0] == "view") {
            current = &tables.generated[fields[1]];
            current->type = fields[2];
        } else if (fields.size() >= 4 && fields[0] == "register" && current) {
            current->registers.push_back(fields[1] + " " + fields[2] + " " + fields[3] + " " +
                                         (fields.size() > 4 ? fields[4] : ""));
        } else {
            tables.errors.push_back(line);
        }
    }
    return tables;
}

// The devices whose register views are tables of their own rather than a generated
// description: each instance lists registers besides the extended-target-features one.
const std::set<std::string> OwnViews = {
    "Firewall",     "Interrupt_Router", "MemoryMappedCounterModule", "MessageHandlingUnitV2",
    "PPUv1",        "SMSC_91C111",      "Vaultrix520",               "VirtioNetMMIO",
};

// One listing (a platform start under the sanitizers is costly) for all checks: the
// names, the generated views, the other views, and the widths, access and descriptions
// the card interfaces' table gives.
TEST(PlatformDebugTargets, EveryDeviceListsTheRegistersItsTablesGiveThroughTheEnginesRegistry)
{
    const HostRun written = runHostCommand(halvane_test::buildPath("REGISTER_VIEWS"));
    ASSERT_EQ(written.exitCode, 0) << written.output;
    const TableViews tables = tableViews(written.output);
    EXPECT_TRUE(tables.errors.empty()) << tables.errors.front();
    ASSERT_GT(tables.generated.size(), 100u) << written.output;

    const Scratch folder("halvane-debug-targets");
    const HostRun run = runPlatformLauncher(folder, "--list-regs -o registers.txt");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::map<std::string, ListedView> listed = listedViews(contentsOf(folder.path() + "/registers.txt"));

    // A target without a debug interface once built (a processor cluster, a component
    // that was not built) is left out of the registry; every other keeps its name.
    std::set<std::string> ownViewTypesSeen;
    for (const auto& target : tables.targets) {
        const auto view = listed.find(target.first);
        const bool ownView = OwnViews.count(target.second) != 0;
        if (ownView)
            ownViewTypesSeen.insert(target.second);
        if (view == listed.end()) {
            EXPECT_FALSE(ownView) << target.first << " (" << target.second << "): no view in the registry";
            continue;
        }
        EXPECT_EQ(view->second.type, target.second) << target.first;
        if (ownView) {
            EXPECT_GT(view->second.registers.size(), 1u) << target.first << " (" << target.second << "): no registers";
        }
    }
    EXPECT_EQ(ownViewTypesSeen, OwnViews) << "a device with a view of its own is not in the platform";

    for (const auto& generated : tables.generated) {
        const auto view = listed.find(generated.first);
        ASSERT_NE(view, listed.end()) << generated.first << ": no view in the registry";
        EXPECT_EQ(view->second.type, generated.second.type) << generated.first;
        EXPECT_EQ(view->second.registers, generated.second.registers) << generated.first;
    }

    // What the tables themselves must say of the card interfaces' registers.
    const char* const shown[] = {
        "MCIPower 8 RW Power control register",
        "MCIClear 16 WO Clear register",
        "MCIStatus 32 RO Status register",
        "MCITvikID3 8 RO Tenvik ID bits 31:24",
    };
    for (const char* name : {"IoT_Halvane_2400.board.msd_config", "IoT_Halvane_2400.board.msd_config_2"}) {
        const auto view = listed.find(name);
        ASSERT_NE(view, listed.end()) << name;
        for (const char* entry : shown)
            EXPECT_EQ(std::count(view->second.registers.begin(), view->second.registers.end(), entry), 1)
                << name << ": " << entry;
    }
}

}  // namespace
