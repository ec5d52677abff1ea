// Images requested before the run, routed to the subsystem that owns the named target
// or, for applications only, to an external target; start addresses and breakpoints,
// recorded before the run and applied once at the start of simulation.

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Framework/Base/Text/GlobStyleMatch.h"
#include "Framework/Base/Text/PlStringManip.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Components/Core/ParameterDescription.h"
#include "Framework/Debug/VESKUtils.h"
#include "Framework/Engine/ExportedVirtualSubsystem.h"
#include "Framework/Engine/SimulationEngine.h"
#include "Framework/Engine/ValidateMemSpace.h"

namespace zav {

namespace {

// Passes images to the targets that a name pattern selects, and sets start addresses and
// breakpoints on single cores. The load methods test the pattern from its widest form to its
// narrowest and hand the rest of the name to the subsystems. addStartPC() and addBreakPoint() only
// store their requests; setStartPC() and setBreakPoints() later resolve the names against
// targets_, which must be filled by then. A failed load reported here marks the run as failed,
// while a bad start address or breakpoint is warned about and skipped.
constexpr const char* EverySubsystem = "*.";
// Callers of defaultCore() recognise this case by comparing the pointer, not the text, so the
// method must hand out this very constant.
constexpr const char* MultipleCores = "multiple";

bool meansAllCores(const std::string& instance)
{
    return instance == "*" || instance == "*.*";
}

// "*.core0" qualifies and "*" does not, being shorter than the prefix. "*.*" qualifies as well,
// which is why the callers test meansAllCores() first.
bool startsWithEverySubsystem(const std::string& instance)
{
    return instance.compare(0, std::strlen(EverySubsystem), EverySubsystem) == 0;
}

std::string quotedInstance(const std::string& instance)
{
    return pl::quote_to_C(instance);
}

void warnLoading(const char* id, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Text beyond 4095 characters is cut off. The finished text goes on as an argument of "%s", so a
// percent sign in a file or instance name is not taken for a format directive.
void warnLoading(const char* id, const char* format, ...)
{
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    zav_get_curr_report_handler()->report_warning(id, __FILE__, __LINE__, "%s", text);
}

}  // namespace

// Warns as warnLoading() does and also fails the run, for requests whose image could not be
// loaded.
template <class... Args>
void SimulationEngine::warnLoadFailed(const char* id, const char* format, Args... args)
{
    warnLoading(id, format, args...);
    failRun();
}

// The memory space named by `text` (a space name, or the number of a space id); -1 with
// a report when the target has none such.
int64_t validateMemSpace(vadedi::VESK* vesk, const std::string& instance, const std::string& text)
{
    constexpr const char* Id = "parameter error";
    vadedi::VESKTargetFeatures_t features;
    if (vesk->VESKXfaceGetFeatures(&features) != vadedi::VESK_STATUS_OK) {
        warnLoading(Id, "Failed to get target features from instance '%s'", instance.c_str());
        return -1;
    }
    if (features.nrMemSpaces == 0) {
        warnLoading(Id, "'%s': instance does not have any memory\n", instance.c_str());
        return -1;
    }
    std::vector<vadedi::VESKMemSpaceInfo_t> spaces(features.nrMemSpaces);
    uint32_t count = 0;
    if (vesk->VESKMemGetSpaces(0, features.nrMemSpaces, &count, spaces.data()) != vadedi::VESK_STATUS_OK) {
        warnLoading(Id, "No memory space for instance '%s'", instance.c_str());
        return -1;
    }
    // Only a complete list is searched: with 3 spaces announced and 2 delivered, the third element
    // would be one that the target never filled in.
    if (count != features.nrMemSpaces) {
        warnLoading(Id, "Failed for instance '%s': VESKMemGetSpaces() reported '%u' memory spaces while '%u' is expected \n",
             instance.c_str(), count, features.nrMemSpaces);
        return -1;
    }
    const char* end = nullptr;
    const uint64_t number = ConstCharPtr2DnU64(text.c_str(), &end);
    // The number must take up the whole text: "12" counts as one, while "12x" can match only as a
    // name.
    const bool isNumber = !text.empty() && end && *end == '\0';
    // Name and number are both tried on one space before the next is looked at, so for "1" an
    // earlier space with id 1 wins over a later one named "1".
    for (const vadedi::VESKMemSpaceInfo_t& space : spaces) {
        if (text == space.memSpaceName)
            return space.memSpaceId;
        if (isNumber && static_cast<uint32_t>(number) == space.memSpaceId)
            return space.memSpaceId;
    }
    warnLoading(Id, "Failed for instance '%s': memory space '%s' is not found\n", instance.c_str(), text.c_str());
    return -1;
}

// The cases go from all cores through all subsystems and a single subsystem to the external
// targets, and the first that applies ends the search. A name that reaches the end is reported and
// fails the run.
void SimulationEngine::loadApplication(const std::string& instance, const std::string& file)
{
    if (meansAllCores(instance)) {
        loadApplicationAll(file);
        return;
    }
    // Strips the "*." and gives the remainder to each subsystem, so "*.core0" arrives as "core0".
    if (startsWithEverySubsystem(instance)) {
        for (const auto& entry : subsystems_)
            entry.second->loadApplication(instance.substr(std::strlen(EverySubsystem)), file);
        return;
    }
    // The lookup works on a copy, so that the external targets and the messages below still use
    // the name as it was requested.
    std::string rest = instance;
    if (ExportedVirtualSubsystem* evs = findSubsystem(rest)) {
        evs->loadApplication(rest, file);
        return;
    }
    for (const auto& external : externalTargets_) {
        bool matches = false;
        try {
            // A std::runtime_error from the matcher ends the search through the external targets,
            // and the request is then reported as not found.
            matches = GlobStyleMatch(instance, external.first);
        } catch (const std::runtime_error&) {
            break;
        }
        vadedi::VESK* vesk = matches && external.second
                                 ? static_cast<vadedi::VESK*>(external.second->ObtainInterface(
                                       vadedi::VESK::IFNAME(), vadedi::VESK::IFREVISION(), nullptr))
                                 : nullptr;
        // A match without the VESK interface is passed over. The first one that has it decides the
        // outcome, and after a failure no further target is tried.
        if (!vesk)
            continue;
        const vadedi::VESKReturn_t status = vesk->VESKExecLoadApplication(file.c_str(), true, false, nullptr);
        if (status == vadedi::VESK_STATUS_OK)
            return;
        char text[1024] = "";
        uint32_t length = 0;
        // The target's own error text is preferred; the status number stands in when that text
        // cannot be fetched or its reported length is below 2.
        if (vesk->VESKXfaceGetError(sizeof text, &length, text) != vadedi::VESK_STATUS_OK || length < 2)
            warnLoadFailed("load application failed", "'%s': target instance '%s' returned error %u", file.c_str(),
                 instance.c_str(), static_cast<unsigned>(status));
        else
            warnLoadFailed("load application failed", "%s", text);
        return;
    }
    warnLoadFailed("load application failed", "'%s': target instance not found: '%s'", file.c_str(), instance.c_str());
}

void SimulationEngine::loadApplicationAll(const std::string& file)
{
    // An empty name means that there is no core to load into. The test comes before the loop so
    // that the request fails the run here instead of being passed round.
    if (getFirstExecTargetName().empty()) {
        warnLoadFailed("load application failed", "'%s': no instance found to load application", file.c_str());
        return;
    }
    for (const auto& entry : subsystems_)
        entry.second->loadApplication("*", file);
}

// Follows the order of loadApplication() without the step for external targets. The address stays
// text and is passed on as it came, unchecked at this level.
void SimulationEngine::loadData(const std::string& instance, const std::string& file, const std::string& address)
{
    if (meansAllCores(instance)) {
        loadDataAll(file, address);
        return;
    }
    if (startsWithEverySubsystem(instance)) {
        for (const auto& entry : subsystems_)
            entry.second->loadData(instance.substr(std::strlen(EverySubsystem)), file, address);
        return;
    }
    std::string rest = instance;
    if (ExportedVirtualSubsystem* evs = findSubsystem(rest)) {
        evs->loadData(rest, file, address);
        return;
    }
    warnLoadFailed("load data failed", "'%s': target instance not found: '%s'", file.c_str(), instance.c_str());
}

void SimulationEngine::loadDataAll(const std::string& file, const std::string& address)
{
    if (getFirstExecTargetName().empty()) {
        warnLoadFailed("load data failed", "'%s': no instance found to load data", file.c_str());
        return;
    }
    for (const auto& entry : subsystems_)
        entry.second->loadData("*", file, address);
}

// Finds the core meant by a request without an instance name, which works only if there is exactly
// one: then `problem` is null and the name is returned. With 0 or 2 cores the result is empty and
// `problem` says why.
std::string SimulationEngine::defaultCore(const char*& problem) const
{
    const uint32_t cores = getNumberOfCores();
    problem = cores > 1 ? MultipleCores : cores == 0 ? "none" : nullptr;
    return problem ? std::string() : getFirstExecTargetName();
}

// Entries are kept in order and not merged, so of two addresses for the same core the later one is
// set last.
void SimulationEngine::addStartPC(const std::string& instance, uint64_t address)
{
    startPCs_.emplace_back(instance, address);
}

void SimulationEngine::setStartPC()
{
    constexpr const char* Id = "set start PC error";
    for (const auto& entry : startPCs_) {
        std::string instance = entry.first;
        if (instance.empty()) {
            const char* problem = nullptr;
            instance = defaultCore(problem);
            if (problem == MultipleCores) {
                warnLoading(Id, "platform has multiple cores, to set PC for a specific core instance, use option '--start "
                         "INST=ADDRESS'");
                continue;
            }
            if (problem) {
                warnLoading(Id, "platform has no core to set PC");
                continue;
            }
        }
        // The lookup in targets_ goes by full name, so a shorter name has to be completed first.
        instance = fullTargetName(instance);
        const auto target = targets_.find(instance);
        if (target == targets_.end()) {
            warnLoading(Id, "target instance %s not found", quotedInstance(instance).c_str());
            continue;
        }
        VESKUtils utils(target->second);
        if (!utils.setPC(entry.second))
            warnLoading(Id, "failed to set PC at %#" PRIx64 " on target instance %s: %s", entry.second,
                 quotedInstance(instance).c_str(), utils.getError().c_str());
    }
}

void SimulationEngine::addBreakPoint(const std::string& instance, uint64_t address, bool conditionalOnThread,
                                     uint32_t threadId, const std::string& memorySpace)
{
    breakpoints_.push_back({instance, address, conditionalOnThread, threadId, memorySpace});
}

void SimulationEngine::setBreakPoints()
{
    constexpr const char* Id = "breakpoint error";
    for (const cmdbp& entry : breakpoints_) {
        std::string instance = entry.instance;
        if (instance.empty()) {
            const char* problem = nullptr;
            instance = defaultCore(problem);
            if (problem == MultipleCores) {
                warnLoading(Id, "platform has multiple cores, to set a breakpoint into a specific core instance use option "
                         "'-b INST=ADDRESS'");
                continue;
            }
            if (problem) {
                warnLoading(Id, "platform has no core to set breakpoint");
                continue;
            }
        }
        instance = fullTargetName(instance);
        const auto target = targets_.find(instance);
        if (target == targets_.end()) {
            warnLoading(Id, "target instance %s not found, did you mean %s?", quotedInstance(instance).c_str(),
                 quotedInstance(getFirstExecTargetName()).c_str());
            continue;
        }
        // -1 stands for no space named and becomes 0xFFFFFFFF in the cast for bptSet() below. The
        // signed 64-bit type leaves room for a 32-bit id beside that mark.
        int64_t space = -1;
        if (!entry.memorySpace.empty()) {
            auto* vesk = static_cast<vadedi::VESK*>(
                target->second->ObtainInterface(vadedi::VESK::IFNAME(), vadedi::VESK::IFREVISION(), nullptr));
            space = vesk ? validateMemSpace(vesk, instance, entry.memorySpace) : -1;
            // A space that was asked for but not found drops the breakpoint, because going on with
            // -1 would set it as if no space had been named.
            if (space < 0)
                continue;
        }
        VESKUtils utils(target->second);
        // Mode changes are asked for only once the breakpoint is in place; a failure leads to the
        // warning alone, and the next entry is still tried.
        if (!utils.bptSet(entry.address, entry.conditionalOnThread, entry.threadId, static_cast<uint32_t>(space)))
            warnLoading(Id, "failed to set breakpoint at %#" PRIx64 " on target instance %s: %s", entry.address,
                 quotedInstance(instance).c_str(), utils.getError().c_str());
        else
            askForModeChanges(instance);
    }
}

}  // namespace zav
