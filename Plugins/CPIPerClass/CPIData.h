#pragma once

// What a CPI file is read into: instruction classes (mask and value, with prohibited
// encodings), groups of them, mix-ins that derive variants of a group's classes, CPU
// types, defaults, CPI values and the instance-to-CPU-type mapping; with the checks for
// clashing and ambiguous definitions. Every failed operation has written its message to
// standard error and changed nothing.

#include <cstdint>
#include <string>
#include <vector>

namespace CPIPerClass {

namespace Utils {

enum EnumInstructSet : uint32_t
{
    ISET_A32 = 0,
    ISET_A64 = 1,
    ISET_STUBEL = 2,
    ISET_Q7XR = 3,
    ISET_INVALID = 4,
    ISET_ANY = 5
};

// The four sets a profile has a slot for.
constexpr uint32_t ConcreteSetCount = 4;

// Equal, or either is any.
inline bool compatible(EnumInstructSet a, EnumInstructSet b)
{
    return a == b || a == ISET_ANY || b == ISET_ANY;
}
bool compatibleCpuTypes(const std::string& a, const std::string& b);

// ISET_INVALID after a message for an unknown name.
EnumInstructSet ConvertStringToEnumInstructSet(const std::string& name);
// Throws std::runtime_error for a value no conversion gives.
const char* ConvertEnumInstructSetToString(uint32_t iSet);

// The built-in CPU types: processor model names.
const std::vector<std::string>& BuiltInCpuTypes();

std::string GetDirectoryPath(const std::string& path);
std::string AppendPath(const std::string& directory, const std::string& name);
bool IsFileExists(const std::string& path);

}  // namespace Utils

// Excludes every encoding whose bits under `mask` equal `value`.
struct MaskValuePair
{
    uint32_t mask = 0;
    uint32_t value = 0;

    bool operator==(const MaskValuePair& other) const { return mask == other.mask && value == other.value; }

    // Same length, every pair of `a` somewhere in `b`.
    static bool IsSame(const std::vector<MaskValuePair>& a, const std::vector<MaskValuePair>& b);
    // Lexicographic by mask, then value; a proper prefix is less.
    static bool IsLessThan(const std::vector<MaskValuePair>& a, const std::vector<MaskValuePair>& b);
    // Every exclusion of `a` also excludes the encodings of (`mask`, `value`) with the exclusions `b`.
    static bool IsParent_Prohibited(const std::vector<MaskValuePair>& a, const std::vector<MaskValuePair>& b,
                                    uint32_t mask, uint32_t value);
};

using MaskValuePairs = std::vector<MaskValuePair>;

namespace Utils {

// 2 or 4: the size of a class's instructions.
uint32_t GetInstructionSize(uint32_t mask, uint32_t value, const MaskValuePairs& prohibited,
                            const std::string& iSetName);
// 2 or 4: the size of one opcode; throws std::runtime_error for a value no conversion gives.
uint32_t GetInstructionSize(uint32_t opcode, uint32_t iSet);

}  // namespace Utils

// A record of that name for a compatible instruction set and CPU type.
template <class Record>
struct IsNamedRecord
{
    std::string name;
    std::string cpuType;
    Utils::EnumInstructSet iSet;
    bool operator()(const Record& r) const
    {
        return r.name == name && Utils::compatible(r.iSet, iSet) && Utils::compatibleCpuTypes(r.cpuType, cpuType);
    }
};

struct InstructionClass
{
    std::string name;
    uint32_t mask = 0;
    uint32_t value = 0;
    MaskValuePairs prohibited;
    Utils::EnumInstructSet iSet = Utils::ISET_ANY;
    std::string cpuType = "*";
    uint32_t instructionSize = 4;

    using IsInstructionClass = IsNamedRecord<InstructionClass>;
};

struct InstructionGroup
{
    std::string name;
    std::vector<std::string> classes;
    std::vector<std::string> mixIns;
    Utils::EnumInstructSet iSet = Utils::ISET_ANY;
    std::string cpuType = "*";

    using IsInstructionGroup = IsNamedRecord<InstructionGroup>;
};

struct CPIRecord
{
    std::string name;
    Utils::EnumInstructSet iSet = Utils::ISET_ANY;
    std::string cpuType = "*";
    double cpi = 1.0;
};

// Classes of the same encoding for compatible sets and CPU types.
struct EncodingPredicate
{
    uint32_t mask;
    uint32_t value;
    MaskValuePairs prohibited;
    Utils::EnumInstructSet iSet;
    std::string cpuType;
    bool operator()(const InstructionClass& c) const;
};

class Data
{
public:
    struct MixInType
    {
        std::string name;
        std::string suffix;
        uint32_t mask = 0;
        uint32_t value = 0;
    };
    struct Identifier
    {
        std::string name;
        Utils::EnumInstructSet iSet;
        std::string cpuType;
        bool CanMatch(const Identifier& other) const
        {
            return name == other.name && Utils::compatible(iSet, other.iSet) &&
                   Utils::compatibleCpuTypes(cpuType, other.cpuType);
        }
    };
    struct DefaultRecord
    {
        Utils::EnumInstructSet iSet;
        std::string cpuType;
        double cpi;
    };
    struct MapCpuRecord
    {
        std::string instanceName;
        std::string cpuType;
    };
    struct DefineCpuRecord
    {
        std::string name;
        std::vector<Utils::EnumInstructSet> iSets;
    };

    bool VerifyCpuTypeName(const std::string& cpuType) const;
    bool IsIdentifierUnique(const Identifier& identifier) const;
    void SaveIdentifier(const Identifier& identifier) { identifiers.push_back(identifier); }

    bool AttemptAddInstructionClass(const InstructionClass& instructionClass);
    bool AttemptAddInstructionGroup(const InstructionGroup& group);
    bool AttemptAddMixInType(const MixInType& mixIn);

    bool DefineInstructionClass(const std::string& name, uint32_t mask, uint32_t value, const MaskValuePairs& prohibited,
                                const std::string& iSetName, const std::string& cpuType, uint32_t instructionSize);
    bool DefineInstructionGroup(const std::string& name, const std::vector<std::string>& classes,
                                const std::string& iSetName, const std::string& cpuType,
                                const std::vector<std::string>& mixIns);
    bool DefineMixInType(const std::string& name, uint32_t mask, uint32_t value, const std::string& suffix);
    bool SetDefaults(const std::string& iSetName, const std::string& cpuType, double cpi);
    bool SetCPI(const std::string& name, const std::string& iSetName, const std::string& cpuType, double cpi);
    bool MapCpu(const std::string& instanceName, const std::string& cpuType);
    bool DefineCpuType(const std::string& name, const std::vector<std::string>& iSetNames);

    // Merges an included file's data; a failure leaves what was merged before it.
    bool IncludeExtraData(const Data& other);

    bool FindInstructionClass(const std::string& name, Utils::EnumInstructSet iSet, const std::string& cpuType,
                              InstructionClass& out) const;
    bool FindInstructionGroup(const std::string& name, Utils::EnumInstructSet iSet, const std::string& cpuType,
                              InstructionGroup& out) const;

    // Orders the defaults and CPI records least specific first, then checks that no two
    // of them could apply to one CPU type and set without a record for exactly those.
    bool SortAndReportAmbiguity();

    std::vector<DefaultRecord> defaults;
    std::vector<CPIRecord> cpiRecords;
    std::vector<InstructionClass> classes;
    std::vector<InstructionGroup> groups;
    std::vector<MixInType> mixInTypes;
    std::vector<MapCpuRecord> cpuMappings;
    std::vector<DefineCpuRecord> cpuTypes;
    std::vector<Identifier> identifiers;

private:
    bool checkAnyAnyDefaults() const;
    bool reportCrossingDefaults() const;
    bool reportCrossingCpiRecords() const;
};

}  // namespace CPIPerClass
