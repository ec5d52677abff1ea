// The end-of-run statistics block, the default core, and the listings of the debug
// targets, their registers and their memory spaces written at the end of elaboration.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

#include "Framework/Base/Files/CheckedFile.h"
#include "Framework/Base/Files/ListingFile.h"
#include "Framework/Base/Streams/StandardStreams.h"
#include "Framework/Base/Host/HostServices.h"
#include "Framework/Debug/VESKUtils.h"
#include "Framework/Engine/EngineTrace.h"
#include "Framework/Engine/ExportedVirtualSubsystem.h"
#include "Framework/Engine/SimulationEngine.h"
#include "Framework/zav/HostStatistics.h"

namespace zav {

namespace {

// Measures a run between two marks and writes text reports about its targets. initStatistics()
// stores clocks, instruction counts and simulated time, collectStatistics() stores the end values,
// and printStatistics() subtracts the two and formats the block, so they must run in that order;
// statEnabled_ gates all three. The list and check calls only record a request and a file name,
// which writeListings() later carries out by running the printers into memory streams and then
// writing each stream once. Printers share allRegisters_ and printedCompoundMembers_ to resolve
// and avoid repeating members of compound registers. A statistics block or listing that cannot be
// written whole ends in failRun().
constexpr const char* StatisticsTraceId = "SimulationEngine";
constexpr int StatisticsTitleWidth = 62;
const std::string ListingRule = "#" + std::string(94, '-');

const char* trueOrFalse(bool value)
{
    return value ? "true" : "false";
}

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Builds in a fixed buffer, so a result holds at most 1023 characters and longer text is cut.
// Callers that join names or descriptions of open length do so with string concatenation and use
// this for the numbers.
std::string formatted(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

void listingError(const char* id, const char* format, ...) __attribute__((format(printf, 2, 3)));
void listingError(const char* id, const char* format, ...)
{
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes in as an argument to "%s" and not as the format, because it can
    // contain instance or file names, and a percent sign in one of them would otherwise be read as
    // a conversion.
    zav_get_curr_report_handler()->report_error(id, __FILE__, __LINE__, "%s", text);
}

// `text` as the whole of what the run writes to standard output at this point; false,
// reported as `id`'s error with the cause, when standard output did not take all of it
// (fab::WholeOnStandardOutput). With `asMessage`, the text is one of the platform's
// messages (fab::StandardText): once standard output failed or was given up, standard
// error takes it, as it takes the reports, and it still fails.
bool writeStandardOutput(const char* id, const std::string& text, bool asMessage = false)
{
    // Has to exist before the first byte is written, as its shortfall() is asked about this write
    // further down.
    const fab::WholeOnStandardOutput whole;
    std::string failure;
    if (asMessage) {
        // errno is turned into text at once, before another call can change it.
        if (!fab::writeStandard(STDOUT_FILENO, fab::StandardText::Messages, text.data(), text.size(), true))
            failure = std::strerror(errno);
    } else {
        fab::CheckedFile out(STDOUT_FILENO, "standard output");
        out.write(text);
        // The cause is asked for only after close(), whose result covers the write above as well.
        if (!out.close())
            failure = out.cause();
    }
    // A write that reported no error is not yet a success: the object made before it may still
    // name a shortfall. The first cause found is kept, so this never replaces the more direct one
    // from the write itself.
    if (failure.empty())
        failure = whole.shortfall(asMessage ? 0 : text.size());
    if (failure.empty())
        return true;
    listingError(id, "Failed to write standard output: %s", failure.c_str());
    return false;
}

// The rate of the instructions executed in the span, beside the core's whole count.
std::string rate(uint64_t executed, uint64_t instructions, double wallSeconds, bool mips)
{
    // A span of zero wall time gives a rate of 0 and no division. For example, 500000 instructions
    // in 2 s are 250000 per second and print as 250.00 KIPS, or as 0.25 MIPS when `mips` forces
    // the unit; 3000000 in 2 s print as 1.50 MIPS either way.
    const double perSecond = wallSeconds > 0 ? static_cast<double>(executed) / wallSeconds : 0;
    if (mips || perSecond >= 1000000)
        return formatted("%6.2f MIPS (%12" PRIu64 " Inst)\n", perSecond / 1000000, instructions);
    return formatted("%6.2f KIPS (%12" PRIu64 " Inst)\n", perSecond / 1000, instructions);
}

// What a count grew by since `start`; a count that went back (a restore of an earlier
// state) has executed nothing in the span.
uint64_t gained(uint64_t count, uint64_t start)
{
    // The comparison also prevents unsigned wrap-around: a count of 100 against a start of 400
    // gives 0, not a number near 2^64.
    return count > start ? count - start : 0;
}

// Asks the target for the VESK interface by name and revision. The result is null both for a null
// target and for a target that does not offer the interface, so each caller needs just one test
// before use.
vadedi::VESK* debugInterface(vadedi::VESK* target)
{
    return target ? static_cast<vadedi::VESK*>(
                        target->ObtainInterface(vadedi::VESK::IFNAME(), vadedi::VESK::IFREVISION(), nullptr))
                  : nullptr;
}

// The restricted variants share the mark of their plain form. Every attribute outside the
// read-only and write-only pairs is shown as RW.
const char* accessMark(vadedi::VESKRegAccessAttribute_t attribute)
{
    if (attribute == vadedi::VESK_REG_READ_ONLY || attribute == vadedi::VESK_REG_READ_ONLY_RESTRICTED)
        return "RO";
    if (attribute == vadedi::VESK_REG_WRITE_ONLY || attribute == vadedi::VESK_REG_WRITE_ONLY_RESTRICTED)
        return "WO";
    return "RW";
}

// A value outside 0 to 2 yields an empty name, so the line in printAllMemory() then has nothing in
// front of the word "endian".
const char* endiannessName(uint8_t endianness)
{
    switch (endianness) {
    case 0: return "arch defined";
    case 1: return "little";
    case 2: return "big";
    default: return "";
    }
}

}  // namespace

uint32_t SimulationEngine::getNumberOfCores() const
{
    uint32_t cores = 0;
    for (const TargetDescription& info : targetInfos_)
        cores += info.executesSoftware ? 1 : 0;
    return cores;
}

// targetInfos_ is filled by appending in registerTarget(), so this is the earliest registered core
// that is still registered. The result is empty when no target executes software.
std::string SimulationEngine::getFirstExecTargetName() const
{
    for (const TargetDescription& info : targetInfos_)
        if (info.executesSoftware)
            return info.instanceName;
    return std::string();
}

void SimulationEngine::initStatistics()
{
    ZAV_ENGINE_TRACE(StatisticsTraceId, "initStatistics(): m_statEnabled=%s", trueOrFalse(statEnabled_));
    if (!statEnabled_)
        return;
    fab::ProcessTime time{0, 0};
    fab::GetProcessTime(&time);
    userTimeStart_ = time.user;
    systemTimeStart_ = time.system;
    fab::GetWallTime(&wallTimeStart_);
    // Remembered here because printStatistics() uses the state at the start of the span, whatever
    // subsystems exist by then: it decides whether the performance index is shown and whether
    // rates are forced to MIPS.
    subsystemsAtStatisticsStart_ = !subsystems_.empty();
    instructionCountsAtStart_ = coreInstructionCounts();
    simulatedTimeAtStart_ = currentSimulatedSeconds();
    // Host counting starts last here and is ended first in collectStatistics(), which keeps the
    // reading of clocks and core counts at both ends out of the host figure.
    initHostInstCount();
}

void SimulationEngine::collectStatistics()
{
    ZAV_ENGINE_TRACE(StatisticsTraceId, "collectStatistics(): m_statEnabled=%s", trueOrFalse(statEnabled_));
    if (!statEnabled_)
        return;
    hostInstructionCount_ = getTotalHostInstCountAndEndCounting();
    fab::ProcessTime time{0, 0};
    fab::GetProcessTime(&time);
    userTimeEnd_ = time.user;
    systemTimeEnd_ = time.system;
    fab::GetWallTime(&wallTimeEnd_);
    instructionCounts_ = coreInstructionCounts();
}

// Maps each core's display name to its instruction count. It is called at both ends of the span,
// and printStatistics() pairs the two maps by name. A core without the debug interface, or one
// whose query fails, is left out and so appears neither as a line nor in the total.
std::map<std::string, uint64_t> SimulationEngine::coreInstructionCounts()
{
    std::map<std::string, uint64_t> counts;
    for (const TargetDescription& info : targetInfos_) {
        if (!info.executesSoftware)
            continue;
        vadedi::VESK* vesk = debugInterface(GetTarget(info.id));
        uint64_t count = 0;
        if (!vesk || vesk->VESKGetInstructionCount(count) != vadedi::VESK_STATUS_OK)
            continue;
        std::string name = info.instanceName;
        // With exactly one subsystem its prefix carries no information and is cut from the front
        // of the name; a name that does not start with the prefix stays whole.
        if (singleSubsystem_ && subsystems_.size() == 1) {
            const std::string prefix = subsystems_.begin()->second->getVESKNamePrefix();
            if (name.compare(0, prefix.size(), prefix) == 0)
                name.erase(0, prefix.size());
        }
        counts[name] = count;
    }
    return counts;
}

double SimulationEngine::currentSimulatedSeconds()
{
    // Without a scheduler no time has been simulated, and the interface must not be asked for it.
    return scheduler_ ? getSchedulerInterface()->getCurrentSimulatedTime() : 0;
}

void SimulationEngine::printStatistics()
{
    ZAV_ENGINE_TRACE(StatisticsTraceId, "printStatistics(): m_statEnabled=%s", trueOrFalse(statEnabled_));
    if (!statEnabled_)
        return;
    // Switched off before anything is written, so a second call prints nothing, even when the
    // write below fails. Later calls of initStatistics() and collectStatistics() then return early
    // too, unless it is enabled again.
    statEnabled_ = false;
    // The clock differences are taken as microseconds: 2500000 becomes 2.5 s.
    const double wall = static_cast<double>(wallTimeEnd_ - wallTimeStart_) / 1000000;
    const double user = static_cast<double>(userTimeEnd_ - userTimeStart_) / 1000000;
    const double system = static_cast<double>(systemTimeEnd_ - systemTimeStart_) / 1000000;
    const double simulated = currentSimulatedSeconds();
    // The block shows the whole simulated time, but the performance index needs the part that
    // falls in the span. If time went back behind the start mark, that part is 0, as with
    // instruction counts in gained().
    const double simulatedInSpan = simulated > simulatedTimeAtStart_ ? simulated - simulatedTimeAtStart_ : 0;
    // Pads the title to the width of the closing rule: 4 characters in front of the name, 13 after
    // it, and 62 shared by name and dashes make 79. A name of 16 characters gets 46 dashes; one of
    // 62 or more gets none, and the title grows longer.
    const int dashes = StatisticsTitleWidth - static_cast<int>(name_.size());

    std::string block = "\n--- " + name_ + " statistics: " + std::string(dashes > 0 ? dashes : 0, '-') + "\n";
    block += formatted("%-40s: %.6fs\n", "Simulated time", simulated);
    block += formatted("%-40s: %.6fs\n", "User time", user);
    block += formatted("%-40s: %.6fs\n", "System time", system);
    block += formatted("%-40s: %.6fs\n", "Wall time", wall);
    if (subsystemsAtStatisticsStart_)
        block += formatted("%-40s: %.2f\n", "Performance index", wall > 0 ? simulatedInSpan / wall : 0);
    uint64_t total = 0, totalExecuted = 0;
    for (const auto& core : instructionCounts_) {
        const auto start = instructionCountsAtStart_.find(core.first);
        // A core that has no entry at the start, because it was missing or did not answer then, is
        // counted from 0. The rate uses this growth while the figure in brackets is the core's
        // whole count.
        const uint64_t executed =
            gained(core.second, start == instructionCountsAtStart_.end() ? 0 : start->second);
        block += formatted("%-40s: ", core.first.c_str()) +
                 rate(executed, core.second, wall, subsystemsAtStatisticsStart_);
        total += core.second;
        totalExecuted += executed;
    }
    // With a single core the total would repeat its line. "Total" and 35 spaces fill the same 40
    // columns as the other labels.
    if (instructionCounts_.size() > 1)
        block += "Total" + std::string(35, ' ') + ": " + rate(totalExecuted, total, wall, subsystemsAtStatisticsStart_);
    // A count of 0 is treated as no measurement and both host lines are dropped. The ratio is host
    // instructions per instruction executed in the span, so 5000 against 1000 prints 5.00; it is 0
    // when the cores executed nothing.
    if (hostInstructionCount_ != 0) {
        std::ostringstream host;
        host << std::left << std::setw(40) << "Host instructions used" << ": " << std::setw(12) << hostInstructionCount_
             << " Inst\n"
             << std::setw(40) << "Host insts per simulated Vantor inst" << ": " << std::fixed << std::setprecision(2)
             << std::setw(6)
             << (totalExecuted ? static_cast<double>(hostInstructionCount_) / totalExecuted : 0.0) << "\n";
        block += host.str();
    }
    const uint64_t peak = getPeakMemoryUsage();
    // Scaling by 1/2^30 makes the unit a binary gigabyte: 0xC0000000 bytes print as 3.000 GB.
    block += formatted("%-40s: 0x%" PRIx64 " bytes ( %.3f GB )\n", "Memory highwater mark", peak,
                       static_cast<double>(static_cast<float>(peak) * (1.0f / (1u << 30))));
    block += std::string(79, '-') + "\n";
    // Statistics of a run whose output's reader left (`| head`) still reach the user.
    if (!writeStandardOutput("statistics error", block, true))
        failRun();
}

// Records the request only; the file is not touched until writeListings(), so a bad path is not
// noticed here and the result is always true. An empty name selects standard output. The same
// holds for the other list calls.
bool SimulationEngine::listAllInstances(const std::string& file)
{
    instancesFile_ = file;
    listInstances_ = true;
    return true;
}

bool SimulationEngine::listAllRegisters(const std::string& file)
{
    registersFile_ = file;
    listRegisters_ = true;
    return true;
}

// Implies the register listing and shares its file name with listAllRegisters(), so the name given
// last wins. The check flag is not cleared by a later listAllRegisters(), whichever order the two
// are called in.
bool SimulationEngine::checkAllRegisters(const std::string& file)
{
    registersFile_ = file;
    listRegisters_ = true;
    checkRegisters_ = true;
    return true;
}

bool SimulationEngine::listAllMemory(const std::string& file)
{
    memoryFile_ = file;
    listMemory_ = true;
    return true;
}

// Works in two passes: the first runs the requested printers into memory streams, the second
// writes each stream out. A printer's own errors are therefore reported before any listing is
// written, and what it had produced up to then is still written.
void SimulationEngine::writeListings()
{
    struct Listing
    {
        bool requested;
        // A reference to the engine's member, so the table below must not outlive the engine's
        // names; it lives only for this call.
        const std::string& file;
        const char* errorId;
        void (SimulationEngine::*print)(std::ostream&);
    };
    // Listings that name one file share it, in this order; each file is written once.
    // Standard output (no file named) is one such file.
    std::vector<std::pair<const Listing*, std::ostringstream>> files;
    const Listing listings[] = {
        {listInstances_, instancesFile_, "list instance error", &SimulationEngine::printAllInstances},
        {listMemory_, memoryFile_, "list memory error", &SimulationEngine::printAllMemory},
        {listRegisters_, registersFile_, "list register error", &SimulationEngine::printAllRegisters}};
    for (const Listing& listing : listings) {
        if (!listing.requested)
            continue;
        // The key is the file name as text. If instances and registers both name "out.txt", they
        // meet in one stream, instances first, and a failure to write it is reported under "list
        // instance error", the id of the listing that opened the entry.
        auto file = std::find_if(files.begin(), files.end(),
                                 [&](const auto& entry) { return entry.first->file == listing.file; });
        // The iterator has to be replaced by the one insert() returns, since growing the vector
        // may move its entries and make older iterators invalid.
        if (file == files.end())
            file = files.insert(files.end(), {&listing, std::ostringstream()});
        (this->*listing.print)(file->second);
    }
    for (auto& entry : files) {
        const Listing& listing = *entry.first;
        if (listing.file.empty()) {
            if (!writeStandardOutput(listing.errorId, entry.second.str()))
                failRun();
            continue;
        }
        const char* file = listing.file.c_str();
        std::string shortfall;
        // The cause comes from a different place for each result: errno when the file could not be
        // opened or written, and `shortfall` when the result is NotTaken.
        switch (fab::writeListingFile(listing.file, entry.second.str(), shortfall)) {
        case fab::ListingWrite::Written: break;
        // A listing not written whole fails the run, whatever ended it.
        case fab::ListingWrite::NotOpened:
            listingError(listing.errorId, "Fatal Error: Failed to open output stream %s: %s", file, std::strerror(errno));
            failRun();
            break;
        case fab::ListingWrite::NotWritten:
            listingError(listing.errorId, "Failed to write output stream %s: %s", file, std::strerror(errno));
            failRun();
            break;
        case fab::ListingWrite::NotTaken:
            listingError(listing.errorId, "Failed to write output stream %s: %s", file, shortfall.c_str());
            failRun();
            break;
        // The one incomplete outcome that does not fail the run: ending early was requested, so a
        // warning is enough.
        case fab::ListingWrite::GivenUp:
            zav_get_curr_report_handler()->report_warning(
                listing.errorId, __FILE__, __LINE__,
                "the listing was not written to %s: the run was asked to end; %s is as it was", file, file);
            break;
        }
    }
}

void SimulationEngine::printAllInstances(std::ostream& out)
{
    out << "# Instances:\n"
        << "# Instance id: instance name (SW: y/n, component, type, version) : description\n"
        << ListingRule << "\n";
    for (const TargetDescription& info : targetInfos_) {
        // std::right and std::left stay in force on the stream, while std::setw applies to the
        // next item only, so alignment is set again for each row.
        out << "# Instance " << std::right << std::setw(2) << info.id << ": " << std::left << std::setw(32)
            << (info.instanceName.empty() ? "<top level component>" : info.instanceName.c_str())
            << " (SW: " << std::setw(3) << (info.executesSoftware ? "yes" : "no") << "," << info.targetName << ","
            << info.componentType << "," << info.version << ") : " << info.description << std::endl;
    }
    out << ListingRule << "\n";
}

// A target without the debug interface keeps its heading and is passed over. A failed query of
// features or groups ends the whole listing, including the targets after it and the closing rule,
// whereas a wrong group count is reported and the listing goes on.
void SimulationEngine::printAllRegisters(std::ostream& out)
{
    constexpr const char* Id = "list register error";
    out << ListingRule << "\n";
    for (const TargetDescription& info : targetInfos_) {
        const std::string instance = info.instanceName;
        out << "# Instance " << (instance.empty() ? "<top level component>" : instance) << " (" << info.targetName
            << ")\n";
        vadedi::VESK* vesk = debugInterface(GetTarget(info.id));
        if (!vesk)
            continue;
        vadedi::VESKTargetFeatures_t features;
        if (vesk->VESKXfaceGetFeatures(&features) != vadedi::VESK_STATUS_OK) {
            listingError(Id, "Failed to get register info from instance '%s'\n", instance.c_str());
            return;
        }
        out << "## targetFeatures.nrRegisterGroups=" << features.nrRegisterGroups << "\n";
        // One slot more than the target declares, so that a surplus shows: with 3 groups declared,
        // 4 are asked for, and a target that has 4 reports a count that differs from 3. It also
        // keeps the buffer non-empty when 0 are declared.
        std::vector<vadedi::VESKRegGroup_t> groups(features.nrRegisterGroups + 1);
        uint32_t count = 0;
        if (vesk->VESKRegGetGroups(0, features.nrRegisterGroups + 1, &count, groups.data()) !=
            vadedi::VESK_STATUS_OK) {
            listingError(Id, "Failed to get register group info from instance '%s'\n", instance.c_str());
            return;
        }
        if (count != features.nrRegisterGroups)
            listingError(Id,
                         "Failed to get register group info from instance '%s': VESKRegGetGroups() reported '%u' "
                         "register groups while '%u' is expected \n",
                         instance.c_str(), count, features.nrRegisterGroups);
        // Cuts the buffer to what was reported but never beyond its size, so a count larger than
        // the request cannot add blank entries.
        groups.resize(count < groups.size() ? count : groups.size());
        // Fetches each group again on its own and compares it with the bulk answer. Differences
        // are reported as errors, yet the listing still prints the bulk data.
        if (checkRegisters_)
            for (uint32_t index = 0; index < groups.size(); ++index) {
                vadedi::VESKRegGroup_t single;
                uint32_t one = 0;
                const vadedi::VESKReturn_t status = vesk->VESKRegGetGroups(index, 1, &one, &single);
                if (status != vadedi::VESK_STATUS_OK)
                    listingError(Id, "VESKRegGetGroups(index=%d, 1) failed status %d\n", index, status);
                else if (!(single == groups[index]))
                    listingError(Id, "VESKRegGetGroups(index=%d, 1) is inconsistent with getting all groups at once\n",
                                 index);
            }
        // The sum over the groups serves as the expected count for the all-groups query: groups of
        // 16 and 8 registers make printRegGroup() expect 24 and report any other number.
        uint32_t registers = 0;
        for (const vadedi::VESKRegGroup_t& group : groups)
            registers += group.numRegsInGroup;
        out << "## All registers (groupId=VESK_REG_ALLGROUPS, numRegs=" << registers << ")\n";
        // Must come before the single groups: this pass fills allRegisters_ and clears
        // printedCompoundMembers_ for the target, and the later passes look up compound members
        // there.
        printRegGroup(0xFFFFFFFFu, registers, vesk, instance, out);
        for (const vadedi::VESKRegGroup_t& group : groups) {
            out << "## Register Group '" << group.name << "' (groupID=" << group.groupID
                << ", numRegs=" << group.numRegsInGroup << ", isPseudo=" << (group.isPseudoGroup ? 1 : 0)
                << ", description='" << group.description << "')\n";
            printRegGroup(group.groupID, group.numRegsInGroup, vesk, instance, out);
        }
    }
    out << ListingRule << "\n";
}

// Fetches the register map of one group and prints it through printReg(). As with the groups, one
// spare slot exposes a surplus, a wrong count is reported without stopping, and a failed query
// leaves this group out while the caller continues with the next.
void SimulationEngine::printRegGroup(uint32_t groupId, uint32_t registerCount, vadedi::VESK* vesk,
                                     const std::string& instance, std::ostream& out)
{
    constexpr const char* Id = "list register error";
    std::vector<vadedi::VESKRegInfo_t> registers(registerCount + 1);
    uint32_t count = 0;
    if (vesk->VESKRegGetMap(groupId, 0, registerCount + 1, &count, registers.data()) != vadedi::VESK_STATUS_OK) {
        listingError(Id, "Failed to get register map info from instance '%s'", instance.c_str());
        return;
    }
    if (count != registerCount)
        listingError(Id,
                     "Failed to get register map info from instance '%s': VESKRegGetMap() reported '%u' registers "
                     "while '%u' is expected \n",
                     instance.c_str(), count, registerCount);
    registers.resize(count < registers.size() ? count : registers.size());
    // Only the all-groups pass replaces the shared state. A single group may hold a compound whose
    // members lie in other groups, so members are looked up in the full map; the set of printed
    // members likewise carries over from pass to pass of one target.
    if (groupId == 0xFFFFFFFFu) {
        allRegisters_ = registers;
        printedCompoundMembers_.clear();
    }
    if (checkRegisters_)
        for (uint32_t index = 0; index < registers.size(); ++index) {
            vadedi::VESKRegInfo_t single;
            uint32_t one = 0;
            const vadedi::VESKReturn_t status = vesk->VESKRegGetMap(groupId, index, 1, &one, &single);
            if (status != vadedi::VESK_STATUS_OK)
                listingError(Id, "VESKRegGetMap(groupID=%d, index=%d, 1) failed status %d\n", groupId, index, status);
            else if (!(single == registers[index]))
                listingError(Id, "VESKRegGetMap(groupID=%d, index=%d, 1) is inconsistent with getting all reg infos "
                                 "at once\n",
                             groupId, index);
        }
    for (const vadedi::VESKRegInfo_t& reg : registers)
        printReg(reg, "", vesk, instance, out);
}

// Prints one register and, for a compound, its members by recursion, each level indented by four
// more spaces. The empty indentation also marks a call from printRegGroup(), as opposed to one for
// a member.
void SimulationEngine::printReg(const vadedi::VESKRegInfo_t& reg, const std::string& indentation, vadedi::VESK* vesk,
                                const std::string& instance, std::ostream& out)
{
    constexpr const char* Id = "list register error";
    // A register already shown beneath its compound is not repeated at the top level. Nested calls
    // skip this test, because a member is entered in the set just before it is printed and would
    // otherwise suppress itself.
    if (indentation.empty() && printedCompoundMembers_.count(reg.regNumber) != 0)
        return;
    const bool compound = reg.details.type == vadedi::VESK_REGTYPE_Compound;
    // The name column shrinks by the indentation so the columns after it stay aligned: 30 at the
    // top level, 26 for a member, 22 for a member's member, and never below 0.
    const int nameWidth = 30 - static_cast<int>(indentation.size());
    out << "## " << indentation << "Register " << std::left << std::setw(nameWidth > 0 ? nameWidth : 0) << reg.name
        << " (" << std::right << std::setw(4) << reg.regNumber << "id, " << std::setw(3) << reg.bitsWide << "bit, "
        << accessMark(reg.attribute) << ", " << std::setw(3) << reg.lsbOffset << "lsb, "
        << (compound ? "Compound" : "  Simple") << ") " << reg.description << std::endl;
    if (!compound)
        return;
    std::vector<uint32_t> members(reg.details.count + 1);
    uint32_t count = 0;
    if (vesk->VESKRegGetCompound(reg.regNumber, 0, reg.details.count + 1, &count, members.data()) !=
        vadedi::VESK_STATUS_OK) {
        listingError(Id, "Failed to get register map info from instance '%s'", instance.c_str());
        return;
    }
    if (count != reg.details.count)
        listingError(Id,
                     "Fatal error: Failed to get register compound info from instance '%s': VESKRegGetCompound() "
                     "reported '%u' registers while '%u' is expected \n",
                     instance.c_str(), count, reg.details.count);
    members.resize(count < members.size() ? count : members.size());
    for (uint32_t member : members) {
        printedCompoundMembers_.insert(member);
        const vadedi::VESKRegInfo_t* found = nullptr;
        // A compound lists its members by number only, so name, width and the rest come from the
        // full map. A number that is not in it is reported, and the remaining members are still
        // printed.
        for (const vadedi::VESKRegInfo_t& candidate : allRegisters_)
            if (candidate.regNumber == member) {
                found = &candidate;
                break;
            }
        if (!found) {
            listingError(Id, "Fatal error: Register with id %d not found (in compound reg)\n", member);
            continue;
        }
        const vadedi::VESKRegInfo_t copy = *found;
        printReg(copy, indentation + "    ", vesk, instance, out);
    }
}

// Stricter than the register listing: a failed query or a wrong number of spaces ends it for all
// remaining targets, without the closing rule. Targets that lack the interface or have no memory
// spaces leave no trace, as their heading is written only after all checks.
void SimulationEngine::printAllMemory(std::ostream& out)
{
    constexpr const char* Id = "list memory error";
    out << "## Memory space 'name' (id, DWARF id, canonical id) [minAddress..maxAdress], MAU in bits, flags, "
           "endianness : description\n"
        << ListingRule << "\n";
    for (const TargetDescription& info : targetInfos_) {
        const std::string instance = info.instanceName;
        vadedi::VESK* vesk = debugInterface(GetTarget(info.id));
        if (!vesk)
            continue;
        vadedi::VESKTargetFeatures_t features;
        if (vesk->VESKXfaceGetFeatures(&features) != vadedi::VESK_STATUS_OK) {
            listingError(Id, "Fatal error: Failed to get memory info from instance '%s'", instance.c_str());
            return;
        }
        if (features.nrMemSpaces == 0)
            continue;
        std::vector<vadedi::VESKMemSpaceInfo_t> spaces(features.nrMemSpaces);
        uint32_t count = 0;
        if (vesk->VESKMemGetSpaces(0, features.nrMemSpaces, &count, spaces.data()) != vadedi::VESK_STATUS_OK) {
            listingError(Id, "Fatal error: Failed to get memory info from instance '%s'", instance.c_str());
            return;
        }
        if (count != features.nrMemSpaces) {
            listingError(Id,
                         "Fatal error: Failed to get memory info from instance '%s': VESKMemGetSpaces() reported "
                         "'%u' memory spaces while '%u' is expected \n",
                         instance.c_str(), count, features.nrMemSpaces);
            return;
        }
        out << "# Instance " << (instance.empty() ? "<top level component>" : instance) << "\n";
        for (const vadedi::VESKMemSpaceInfo_t& space : spaces) {
            std::string line = "## Memory space '" + std::string(space.memSpaceName) + "' (" +
                               formatted("id=%u", space.memSpaceId);
            // An id with all bits set stands for no DWARF id, and the field is left out.
            if (space.dwarfMemSpaceId != static_cast<uint32_t>(-1))
                line += formatted(" DWARF=%u", space.dwarfMemSpaceId);
            // The description belongs to the target and the number to the space, so all spaces of
            // a target share the text in brackets: "abc" with number 2 gives "canonical(abc)=2".
            // An empty description drops the field.
            if (features.canonicalMemoryDescription[0])
                line += " canonical(" + std::string(features.canonicalMemoryDescription) +
                        formatted(")=%u", space.canonicalMemoryNumber);
            line += ") [" + formatted("0x%" PRIX64, space.minAddress) + ".." +
                    formatted("0x%" PRIX64, space.maxAddress) + "], " + std::to_string(space.bitsPerMau) +
                    " bit MAU, ";
            // Set flags are joined by single spaces in a fixed order, so a virtual cache space
            // shows "virtual cache". With none set the text is empty and only the comma after it
            // remains.
            std::string flags;
            for (const auto& flag : {std::make_pair(space.isVirtualMemory != 0, "virtual"),
                                     std::make_pair(space.isProgramMemory != 0, "program"),
                                     std::make_pair(space.isCache != 0, "cache")})
                if (flag.first)
                    flags += (flags.empty() ? "" : " ") + std::string(flag.second);
            line += flags + " , " + endiannessName(space.endianness) + " endian, " +
                    (space.invariance ? formatted("%u byte", space.invariance) : std::string("fixed")) +
                    " invariance: " + space.description + "\n";
            out << line;
        }
    }
    out << ListingRule << "\n";
}

}  // namespace zav
