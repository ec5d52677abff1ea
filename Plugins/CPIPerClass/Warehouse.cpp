#include "Plugins/CPIPerClass/Warehouse.h"

#include <algorithm>
#include <numeric>
#include <ostream>

#include "Framework/Base/Streams/StandardMessages.h"

namespace CPIPerClass {

namespace {

// Representative opcodes are sought among at most this many combinations of the bits
// that several prohibited masks share: the search must end on any input.
constexpr unsigned MaxSharedBitsSearched = 24;

bool masksOverlap(const MaskValuePairs& pairs)
{
    for (std::size_t i = 0; i < pairs.size(); ++i)
        for (std::size_t j = i + 1; j < pairs.size(); ++j)
            if (pairs[i].mask & pairs[j].mask)
                return true;
    return false;
}

// Pairs linked by overlapping masks, transitively: the cluster index of each pair.
std::vector<std::size_t> clusterPairs(const MaskValuePairs& pairs)
{
    std::vector<std::size_t> cluster(pairs.size());
    std::iota(cluster.begin(), cluster.end(), 0);
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < pairs.size(); ++i)
            for (std::size_t j = i + 1; j < pairs.size(); ++j)
                if ((pairs[i].mask & pairs[j].mask) && cluster[i] != cluster[j]) {
                    const std::size_t from = std::max(cluster[i], cluster[j]), to = std::min(cluster[i], cluster[j]);
                    std::replace(cluster.begin(), cluster.end(), from, to);
                    merged = true;
                }
    }
    return cluster;
}

// Bit k of `bits` into the k-th lowest set position of `positions`.
uint32_t depositBits(uint32_t bits, uint32_t positions)
{
    uint32_t result = 0;
    for (uint32_t position = positions; position; position &= position - 1, bits >>= 1)
        if (bits & 1)
            result |= position & -position;
    return result;
}

// Bits of one cluster that none of its pairs prohibits; false when there are none.
bool clusterBits(const MaskValuePairs& cluster, uint32_t& bits)
{
    uint32_t once = 0, several = 0;
    for (const MaskValuePair& pair : cluster) {
        several |= once & pair.mask;
        once |= pair.mask;
    }
    const uint32_t unique = once & ~several;
    uint32_t base = 0;
    for (const MaskValuePair& pair : cluster)
        base |= pair.mask & unique & ~pair.value;
    const unsigned sharedCount = unsigned(__builtin_popcount(several));
    const uint64_t combinations = uint64_t(1) << std::min(sharedCount, MaxSharedBitsSearched);
    for (uint64_t i = 0; i < combinations; ++i) {
        const uint32_t candidate = base | depositBits(uint32_t(i), several);
        if (std::none_of(cluster.begin(), cluster.end(),
                         [candidate](const MaskValuePair& p) { return (candidate & p.mask) == p.value; })) {
            bits = candidate;
            return true;
        }
    }
    return false;
}

// An opcode of the class that none of its prohibited pairs excludes.
bool representativeOpcode(const InstructionClass& c, uint32_t& opcode)
{
    opcode = c.value;
    if (!masksOverlap(c.prohibited)) {
        for (const MaskValuePair& pair : c.prohibited)
            opcode |= pair.mask & ~pair.value;
        return true;
    }
    const std::vector<std::size_t> cluster = clusterPairs(c.prohibited);
    for (std::size_t k = 0; k < cluster.size(); ++k) {
        if (cluster[k] != k)
            continue;
        MaskValuePairs members;
        for (std::size_t i = 0; i < cluster.size(); ++i)
            if (cluster[i] == k)
                members.push_back(c.prohibited[i]);
        uint32_t bits = 0;
        if (!clusterBits(members, bits)) {
            fab::MessageStream(STDERR_FILENO) << "ERROR: Couldn't find an opcode which could match this instruction.\n";
            return false;
        }
        opcode |= bits;
    }
    return true;
}

void reportNoDefinition(const char* what, const std::string& name, uint32_t iSet, const std::string& cpuType)
{
    fab::MessageStream(STDERR_FILENO) << "ERROR: " << what << " '" << name
                                      << "' has no definition, when Instruction Set is '"
                                      << Utils::ConvertEnumInstructSetToString(iSet) << "' and the CPU Type is '"
                                      << cpuType << "'.\n";
}

}  // namespace

Warehouse::Warehouse() : builtInProfile(BuiltInProfileName) {}

template <class Check>
bool Warehouse::allProfiles(Check check) const
{
    bool ok = check(builtInProfile);
    for (const CorePerformanceProfile& profile : cpuProfiles)
        ok = check(profile) && ok;
    return ok;
}

void Warehouse::applyDefault(const Data::DefaultRecord& record)
{
    if (record.cpuType == "*") {
        builtInProfile.SetDefault(record.cpi, record.iSet);
        for (CorePerformanceProfile& profile : cpuProfiles)
            profile.SetDefault(record.cpi, record.iSet);
        return;
    }
    const auto found =
        std::find_if(cpuProfiles.begin(), cpuProfiles.end(), CorePerformanceProfile::IsCPU{record.cpuType});
    if (found != cpuProfiles.end()) {
        found->SetDefault(record.cpi, record.iSet);
        return;
    }
    cpuProfiles.push_back(builtInProfile.Clone(record.cpuType));
    cpuProfiles.back().SetDefault(record.cpi, record.iSet);
}

bool Warehouse::applyRecord(const CPIRecord& record, const Data& data, RecordAdder add)
{
    std::vector<CorePerformanceProfile*> targets;
    if (record.cpuType == "*") {
        targets.push_back(&builtInProfile);
        for (CorePerformanceProfile& profile : cpuProfiles)
            targets.push_back(&profile);
    } else {
        targets.push_back(&AccessCorePerformanceProfile(record.cpuType));
    }
    for (CorePerformanceProfile* profile : targets)
        for (uint32_t set = 0; set < Utils::ConcreteSetCount; ++set)
            if ((record.iSet == Utils::ISET_ANY || record.iSet == set) && !(this->*add)(*profile, record, set, data))
                return false;
    return true;
}

bool Warehouse::Build(const Data& data)
{
    for (const Data::DefaultRecord& record : data.defaults)
        applyDefault(record);
    // Class records first, then group records, each in the data's order.
    std::vector<const CPIRecord*> classRecords, groupRecords;
    for (const CPIRecord& record : data.cpiRecords) {
        const bool isGroup = std::any_of(data.groups.begin(), data.groups.end(),
                                         InstructionGroup::IsInstructionGroup{record.name, record.cpuType, record.iSet});
        (isGroup ? groupRecords : classRecords).push_back(&record);
    }
    for (const CPIRecord* record : classRecords)
        if (!applyRecord(*record, data, &Warehouse::AddCPIForClassToISetTree))
            return false;
    for (const CPIRecord* record : groupRecords)
        if (!applyRecord(*record, data, &Warehouse::AddCPIForGroupToISetTree))
            return false;
    builtInProfile.Sort();
    for (CorePerformanceProfile& profile : cpuProfiles)
        profile.Sort();
    if (!allProfiles([](const CorePerformanceProfile& profile) { return profile.TestSameInstSizeAsRoot(); }))
        return false;
    if (!allProfiles([&](const CorePerformanceProfile& profile) { return TestSingleMapping(profile, data); }))
        return false;
    for (const Data::MapCpuRecord& mapping : data.cpuMappings)
        instanceMappings.push_back(InstanceToCore{mapping.instanceName, mapping.cpuType});
    return true;
}

bool Warehouse::AddCPIForClassToISetTree(CorePerformanceProfile& profile, const CPIRecord& record, uint32_t iSet,
                                         const Data& data) const
{
    InstructionClass c;
    if (!FindInstructionClass(record.name, Utils::EnumInstructSet(iSet), profile.CpuTypeName(), data, c)) {
        reportNoDefinition("Instruction Class or Group", record.name, iSet, profile.CpuTypeName());
        return false;
    }
    profile.SetCPIClass(iSet, c.mask, c.value, c.prohibited, record.cpi, record.name, c.instructionSize);
    return true;
}

bool Warehouse::AddCPIForGroupToISetTree(CorePerformanceProfile& profile, const CPIRecord& record, uint32_t iSet,
                                         const Data& data) const
{
    const auto set = Utils::EnumInstructSet(iSet);
    const std::string& cpuType = profile.CpuTypeName();
    std::vector<std::string> names;
    if (!FindInstructionGroupContents(record.name, set, cpuType, data, names)) {
        fab::MessageStream(STDERR_FILENO)
            << "ERROR: Instruction Group '" << record.name << "' could not be expanded, "
            << "Instruction Set is '" << Utils::ConvertEnumInstructSetToString(iSet) << "' "
            << "and the CPU Type is '" << cpuType << "'.\n";
        return false;
    }
    for (const std::string& name : names) {
        InstructionClass c;
        if (!FindInstructionClass(name, set, cpuType, data, c)) {
            reportNoDefinition("Instruction Class", name, iSet, cpuType);
            return false;
        }
        if (!profile.HasCPIClass(iSet, c))
            profile.SetCPIClass(iSet, c.mask, c.value, c.prohibited, record.cpi, c.name, c.instructionSize);
    }
    return true;
}

bool Warehouse::FindInstructionGroupContents(const std::string& group, Utils::EnumInstructSet iSet,
                                             const std::string& cpuType, const Data& data,
                                             std::vector<std::string>& out) const
{
    InstructionGroup found;
    if (!data.FindInstructionGroup(group, iSet, cpuType, found)) {
        fab::MessageStream(STDERR_FILENO) << "ERROR: Couldn't find definition for group named:" << group << "\n";
        return false;
    }
    std::vector<std::string> path{found.name};
    return ExpandAllGroups(found.classes, data.groups, iSet, path, 0, cpuType, out);
}

bool Warehouse::ExpandAllGroups(const std::vector<std::string>& members, const std::vector<InstructionGroup>& groups,
                                Utils::EnumInstructSet iSet, std::vector<std::string>& path, unsigned depth,
                                const std::string& cpuType, std::vector<std::string>& out) const
{
    if (depth > MaxGroupDepth) {
        fab::MessageStream failure(STDERR_FILENO);
        failure << "ERROR: Aparently endless group indirection detected: ";
        for (std::size_t i = 0; i < path.size(); ++i)
            failure << (i ? " contains " : "") << path[i];
        failure << "\n";
        return false;
    }
    for (const std::string& member : members) {
        const auto group =
            std::find_if(groups.begin(), groups.end(), InstructionGroup::IsInstructionGroup{member, cpuType, iSet});
        if (group == groups.end()) {
            out.push_back(member);
            continue;
        }
        if (std::find(path.begin(), path.end(), member) != path.end()) {
            fab::MessageStream failure(STDERR_FILENO);
            failure << "ERROR: Circular dependency detected: ";
            for (const std::string& name : path)
                failure << name << " contains ";
            failure << member << "\n";
            return false;
        }
        path.push_back(member);
        const bool expanded = ExpandAllGroups(group->classes, groups, iSet, path, depth + 1, cpuType, out);
        path.pop_back();
        if (!expanded)
            return false;
    }
    return true;
}

bool Warehouse::FindInstructionClass(const std::string& name, Utils::EnumInstructSet iSet,
                                     const std::string& cpuType, const Data& data, InstructionClass& out) const
{
    return data.FindInstructionClass(name, iSet, cpuType, out);
}

bool Warehouse::TestSingleMapping(const CorePerformanceProfile& profile, const Data& data) const
{
    bool single = true;
    for (const InstructionClass& c : data.classes) {
        uint32_t opcode = 0;
        if (!representativeOpcode(c, opcode)) {
            single = false;
            continue;
        }
        single = profile.HasSingleMapping(opcode, c.iSet) && single;
    }
    return single;
}

bool Warehouse::MatchesPattern(const std::string& pattern, const std::string& instance)
{
    std::size_t star = pattern.find('*');
    if (star == std::string::npos)
        return pattern == instance;
    if (instance.compare(0, star, pattern, 0, star) != 0)
        return false;
    std::size_t position = star;
    while (star != std::string::npos) {
        const std::size_t next = pattern.find('*', star + 1);
        const std::string part = pattern.substr(star + 1, next == std::string::npos ? std::string::npos : next - star - 1);
        const std::size_t found = instance.find(part, position);
        if (found == std::string::npos)
            return false;
        position = found + part.size();
        star = next;
    }
    return pattern.back() == '*' || position == instance.size();
}

bool Warehouse::FindCoreInstanceMapping(const std::string& instance, std::string& cpuType) const
{
    for (const InstanceToCore& rule : instanceMappings)
        if (MatchesPattern(rule.instancePattern, instance)) {
            fab::MessageStream(STDOUT_FILENO) << "CPIPerClassPlugin:" << instance << " matched " << rule.instancePattern
                                              << " (mapped to " << rule.coreTypeName << ")\n";
            cpuType = rule.coreTypeName;
            return true;
        }
    return false;
}

const CorePerformanceProfile& Warehouse::GetCorePerformanceProfile(const std::string& cpuType) const
{
    const auto found = std::find_if(cpuProfiles.begin(), cpuProfiles.end(), CorePerformanceProfile::IsCPU{cpuType});
    return found == cpuProfiles.end() ? builtInProfile : *found;
}

CorePerformanceProfile& Warehouse::AccessCorePerformanceProfile(const std::string& cpuType)
{
    const auto found = std::find_if(cpuProfiles.begin(), cpuProfiles.end(), CorePerformanceProfile::IsCPU{cpuType});
    if (found != cpuProfiles.end())
        return *found;
    cpuProfiles.push_back(builtInProfile.Clone(cpuType));
    return cpuProfiles.back();
}

void Warehouse::PrintAll(std::ostream& out) const
{
    if (!instanceMappings.empty()) {
        out << "CPI Per Class Mappings:" << std::endl;
        for (const InstanceToCore& rule : instanceMappings)
            out << rule.instancePattern << " -> " << rule.coreTypeName << std::endl;
    }
    builtInProfile.Print(out);
    for (const CorePerformanceProfile& profile : cpuProfiles)
        profile.Print(out);
}

}  // namespace CPIPerClass
