#pragma once

// The profiles built from CPI files: the built-in one that every CPU type starts from,
// one per CPU type a file names, and the rules that map instance names to CPU types.
// Profiles keep their addresses for the warehouse's life: handlers refer to them, also
// across a later Build.

#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "Plugins/CPIPerClass/CPIData.h"
#include "Plugins/CPIPerClass/CorePerformanceProfile.h"

namespace CPIPerClass {

class Warehouse
{
public:
    static constexpr const char* BuiltInProfileName = "Default VANTOR Core";
    // Deeper chains of nested groups are taken for endless ones.
    static constexpr unsigned MaxGroupDepth = 64;

    struct InstanceToCore
    {
        std::string instancePattern;
        std::string coreTypeName;
    };

    Warehouse();

    // Adds the data to what is there; false after the messages of what did not fit.
    bool Build(const Data& data);
    bool FindCoreInstanceMapping(const std::string& instance, std::string& cpuType) const;
    const CorePerformanceProfile& GetCorePerformanceProfile(const std::string& cpuType) const;
    CorePerformanceProfile& AccessCorePerformanceProfile(const std::string& cpuType);
    bool AddCPIForClassToISetTree(CorePerformanceProfile& profile, const CPIRecord& record, uint32_t iSet,
                                  const Data& data) const;
    bool AddCPIForGroupToISetTree(CorePerformanceProfile& profile, const CPIRecord& record, uint32_t iSet,
                                  const Data& data) const;
    bool FindInstructionGroupContents(const std::string& group, Utils::EnumInstructSet iSet,
                                      const std::string& cpuType, const Data& data,
                                      std::vector<std::string>& out) const;
    bool FindInstructionClass(const std::string& name, Utils::EnumInstructSet iSet, const std::string& cpuType,
                              const Data& data, InstructionClass& out) const;
    void PrintAll(std::ostream& out) const;

    static bool MatchesPattern(const std::string& pattern, const std::string& instance);

private:
    using RecordAdder = bool (Warehouse::*)(CorePerformanceProfile&, const CPIRecord&, uint32_t, const Data&) const;

    void applyDefault(const Data::DefaultRecord& record);
    bool applyRecord(const CPIRecord& record, const Data& data, RecordAdder add);
    bool ExpandAllGroups(const std::vector<std::string>& members, const std::vector<InstructionGroup>& groups,
                         Utils::EnumInstructSet iSet, std::vector<std::string>& path, unsigned depth,
                         const std::string& cpuType, std::vector<std::string>& out) const;
    bool TestSingleMapping(const CorePerformanceProfile& profile, const Data& data) const;
    template <class Check>
    bool allProfiles(Check check) const;

    std::deque<CorePerformanceProfile> cpuProfiles;
    CorePerformanceProfile builtInProfile;
    std::vector<InstanceToCore> instanceMappings;
};

}  // namespace CPIPerClass
