#include "Plugins/CPIPerClass/CPIData.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <ostream>
#include <stdexcept>

#include "Framework/Base/Streams/StandardMessages.h"

namespace CPIPerClass {

namespace Utils {

namespace {

struct ISetName
{
    const char* name;
    EnumInstructSet iSet;
};

// Input names; the first four are also the output names of their values.
constexpr std::array<ISetName, 6> c_ISets{{
    {"A32", ISET_A32},
    {"A64", ISET_A64},
    {"Stubel", ISET_STUBEL},
    {"Q7XR", ISET_Q7XR},
    {"*", ISET_ANY},
    {"T32", ISET_STUBEL},
}};

constexpr const char* InvalidISetName = "MAX Instruct Set (alias Invalid Instruct Set)";
constexpr const char* UnknownISetValue = "Unknown Enum Instruction Set Value";
constexpr const char* BrokenISetValues = "Error with broken CPIPerClass::Utils::EnumInstructSet values";
constexpr const char* SizeOfUnknownSet = "CPIPerClass::Utils::GetInstructionSize() called with unknown Instruction Set:";

// The processor models of the processor-model library, then further names of our own.
const std::vector<std::string> c_CpuTypes{
    "VANTOR_Pellix-A48", "VANTOR_Pellix-A48x4", "VANTOR_Pellix-M2+", "VANTOR_Pellix-M6",  "VANTOR_Pellix-A52",
    "VANTOR_Pellix-A56", "VANTOR_Pellix-A64",   "VANTOR_Pellix-A72", "VANTOR_Pellix-A76", "VANTOR_Pellix-R5",
    "VANTOR_Pellix-R8",  "VANTOR_Pellix-M0",    "VANTOR_Pellix-M0+", "VANTOR_Pellix-M3",  "VANTOR_Pellix-M4",
    "VANTOR_Pellix-M7",  "VANTOR_Pellix-M33",   "VANTOR_Pellix-M55", "VANTOR_Pellix-M85"};

// A 32-bit Stubel instruction begins with one of these five-bit prefixes.
constexpr uint32_t PrefixBits = 0xF8000000;
constexpr std::array<uint32_t, 3> WidePrefixes{{0xE8000000, 0xF0000000, 0xF8000000}};

bool isCompressedSet(uint32_t iSet)
{
    return iSet == ISET_STUBEL || iSet == ISET_Q7XR;
}

bool prefixPossible(uint32_t prefix, uint32_t mask, uint32_t value, const MaskValuePairs& prohibited)
{
    if ((value & PrefixBits) != (mask & PrefixBits & prefix))
        return false;
    for (const MaskValuePair& pair : prohibited) {
        const uint32_t q = pair.mask & PrefixBits;
        if (q && (pair.value & PrefixBits) == (prefix & q))
            return false;
    }
    return true;
}

}  // namespace

bool compatibleCpuTypes(const std::string& a, const std::string& b)
{
    return a == b || a == "*" || b == "*";
}

EnumInstructSet ConvertStringToEnumInstructSet(const std::string& name)
{
    for (const ISetName& entry : c_ISets)
        if (name == entry.name)
            return entry.iSet;
    fab::MessageStream(STDERR_FILENO) << "Unknown Instruction Set : '" << name << "'\n";
    return ISET_INVALID;
}

const char* ConvertEnumInstructSetToString(uint32_t iSet)
{
    if (iSet < ConcreteSetCount)
        return c_ISets[iSet].name;
    if (iSet == ISET_INVALID)
        return InvalidISetName;
    if (iSet == ISET_ANY)
        return "*";
    fab::MessageStream(STDERR_FILENO) << UnknownISetValue << "\n";
    throw std::runtime_error(BrokenISetValues);
}

const std::vector<std::string>& BuiltInCpuTypes()
{
    return c_CpuTypes;
}

std::string GetDirectoryPath(const std::string& path)
{
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

std::string AppendPath(const std::string& directory, const std::string& name)
{
    return directory + "/" + name;
}

bool IsFileExists(const std::string& path)
{
    return std::ifstream(path).good();
}

uint32_t GetInstructionSize(uint32_t mask, uint32_t value, const MaskValuePairs& prohibited,
                            const std::string& iSetName)
{
    const EnumInstructSet iSet = ConvertStringToEnumInstructSet(iSetName);
    if (iSet == ISET_INVALID) {
        fab::MessageStream(STDERR_FILENO) << SizeOfUnknownSet << iSetName << "\n";
        return 4;
    }
    if (!isCompressedSet(iSet))
        return 4;
    const bool narrowMasks = std::all_of(prohibited.begin(), prohibited.end(),
                                         [](const MaskValuePair& pair) { return pair.mask < 0x10000; });
    if (mask < 0x10000 && narrowMasks)
        return 2;
    for (uint32_t prefix : WidePrefixes)
        if (prefixPossible(prefix, mask, value, prohibited))
            return 4;
    fab::MessageStream(STDERR_FILENO)
        << "CPIPerClass:Utils::GetInstructionSize() mis-identified a instruction as being a 32-bit instruction\n";
    return 2;
}

uint32_t GetInstructionSize(uint32_t opcode, uint32_t iSet)
{
    if (isCompressedSet(iSet))
        return (opcode & PrefixBits) == 0xF0000000 || (opcode & 0xE8000000) == 0xE8000000 ? 4 : 2;
    if (iSet == ISET_INVALID) {
        fab::MessageStream(STDERR_FILENO) << SizeOfUnknownSet << InvalidISetName << "\n";
        return 4;
    }
    if (iSet < ConcreteSetCount || iSet == ISET_ANY)
        return 4;
    fab::MessageStream(STDERR_FILENO) << SizeOfUnknownSet << UnknownISetValue << "\n";
    throw std::runtime_error(BrokenISetValues);
}

}  // namespace Utils

using Utils::EnumInstructSet;

bool MaskValuePair::IsSame(const MaskValuePairs& a, const MaskValuePairs& b)
{
    if (a.size() != b.size())
        return false;
    return std::all_of(a.begin(), a.end(),
                       [&b](const MaskValuePair& pair) { return std::find(b.begin(), b.end(), pair) != b.end(); });
}

bool MaskValuePair::IsLessThan(const MaskValuePairs& a, const MaskValuePairs& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](const MaskValuePair& x, const MaskValuePair& y) {
                                            return x.mask != y.mask ? x.mask < y.mask : x.value < y.value;
                                        });
}

bool MaskValuePair::IsParent_Prohibited(const MaskValuePairs& a, const MaskValuePairs& b, uint32_t mask,
                                        uint32_t value)
{
    for (const MaskValuePair& p : a) {
        const bool covered = std::any_of(b.begin(), b.end(), [&p](const MaskValuePair& q) {
            return ((p.mask & ~q.mask) == 0 && (p.mask & q.value) == p.value) ||
                   ((q.mask & ~p.mask) == 0 && (p.value & q.mask) == q.value);
        });
        // A pair that contradicts the encoding on their common bits never applies to it.
        const bool contradicts = (p.value & p.mask & mask) != (value & p.mask & mask);
        if (!covered && !contradicts)
            return false;
    }
    return true;
}

bool EncodingPredicate::operator()(const InstructionClass& c) const
{
    return Utils::compatible(c.iSet, iSet) && Utils::compatibleCpuTypes(c.cpuType, cpuType) && c.mask == mask &&
           c.value == value && MaskValuePair::IsSame(c.prohibited, prohibited);
}

namespace {

constexpr const char* ValueNotMasked = "ERROR: The Value isn't masked by the Mask";

void reportSameName(const std::string& name)
{
    fab::MessageStream(STDERR_FILENO) << "ERROR: The same name \"" << name
                                      << "\" is used within the same instruction set and CPU type.\n";
}

// 0 (any set, any CPU type) to 3 (a set, a CPU type): less specific records apply first.
template <class Record>
unsigned specificity(const Record& record)
{
    return (record.iSet == Utils::ISET_ANY ? 0 : 2) + (record.cpuType == "*" ? 0 : 1);
}

// By specificity, keeping the insertion order of records of one rank: one pass per rank.
template <class Record>
void SpecifitySort(std::vector<Record>& records)
{
    std::vector<Record> sorted;
    sorted.reserve(records.size());
    for (unsigned rank = 0; rank < 4; ++rank)
        for (const Record& record : records)
            if (specificity(record) == rank)
                sorted.push_back(record);
    records = std::move(sorted);
}

template <class Record>
bool hasExactly(const std::vector<Record>& records, EnumInstructSet iSet, const std::string& cpuType)
{
    return std::any_of(records.begin(), records.end(),
                       [&](const Record& r) { return r.iSet == iSet && r.cpuType == cpuType; });
}

}  // namespace

bool Data::VerifyCpuTypeName(const std::string& cpuType) const
{
    const auto& builtIn = Utils::BuiltInCpuTypes();
    if (cpuType == "*" || std::find(builtIn.begin(), builtIn.end(), cpuType) != builtIn.end() ||
        std::any_of(cpuTypes.begin(), cpuTypes.end(), [&](const DefineCpuRecord& r) { return r.name == cpuType; }))
        return true;
    fab::MessageStream(STDERR_FILENO) << "Unknown Cpu Type: '" << cpuType
                                      << "' (Any user defined CPU Types must be defined before use)\n";
    return false;
}

bool Data::IsIdentifierUnique(const Identifier& identifier) const
{
    return std::none_of(identifiers.begin(), identifiers.end(),
                        [&](const Identifier& existing) { return existing.CanMatch(identifier); });
}

bool Data::AttemptAddInstructionClass(const InstructionClass& c)
{
    if (!VerifyCpuTypeName(c.cpuType))
        return false;
    if (c.value & ~c.mask) {
        fab::MessageStream(STDERR_FILENO) << ValueNotMasked << "\n";
        return false;
    }
    for (const MaskValuePair& pair : c.prohibited) {
        if (pair.value & ~pair.mask) {
            fab::MessageStream(STDERR_FILENO) << "ERROR: The prohibited value isn't masked by the prohibited mask\n";
            return false;
        }
        if (pair.mask & c.mask) {
            fab::MessageStream(STDERR_FILENO) << "ERROR: The Value Mask and Prohibited Mask have bits in common.\n";
            return false;
        }
    }
    const Identifier key{c.name, c.iSet, c.cpuType};
    if (!IsIdentifierUnique(key)) {
        reportSameName(c.name);
        return false;
    }
    const auto same = std::find_if(classes.begin(), classes.end(),
                                   EncodingPredicate{c.mask, c.value, c.prohibited, c.iSet, c.cpuType});
    if (same != classes.end()) {
        fab::MessageStream(STDERR_FILENO) << "Error: Instruction class \"" << c.name << "\" has the same encoding as "
                                          << "\"" << same->name << "\" for the same instruction set and cpu type.\n";
        return false;
    }
    classes.push_back(c);
    SaveIdentifier(key);
    return true;
}

bool Data::AttemptAddInstructionGroup(const InstructionGroup& group)
{
    if (!VerifyCpuTypeName(group.cpuType))
        return false;
    const Identifier key{group.name, group.iSet, group.cpuType};
    if (!IsIdentifierUnique(key)) {
        reportSameName(group.name);
        return false;
    }
    groups.push_back(group);
    SaveIdentifier(key);
    return true;
}

bool Data::AttemptAddMixInType(const MixInType& mixIn)
{
    const Identifier key{mixIn.name, Utils::ISET_ANY, "*"};
    if (!IsIdentifierUnique(key)) {
        fab::MessageStream(STDERR_FILENO)
            << "ERROR: The same name \"" << mixIn.name << "\" is used for a Mix-In as already exists.\n";
        return false;
    }
    if (mixIn.value & ~mixIn.mask) {
        fab::MessageStream(STDERR_FILENO) << ValueNotMasked << "\n";
        return false;
    }
    mixInTypes.push_back(mixIn);
    SaveIdentifier(key);
    return true;
}

bool Data::DefineInstructionClass(const std::string& name, uint32_t mask, uint32_t value,
                                  const MaskValuePairs& prohibited, const std::string& iSetName,
                                  const std::string& cpuType, uint32_t instructionSize)
{
    const EnumInstructSet iSet = Utils::ConvertStringToEnumInstructSet(iSetName);
    if (iSet == Utils::ISET_INVALID)
        return false;
    return AttemptAddInstructionClass(InstructionClass{name, mask, value, prohibited, iSet, cpuType, instructionSize});
}

bool Data::DefineInstructionGroup(const std::string& name, const std::vector<std::string>& members,
                                  const std::string& iSetName, const std::string& cpuType,
                                  const std::vector<std::string>& mixIns)
{
    const EnumInstructSet iSet = Utils::ConvertStringToEnumInstructSet(iSetName);
    if (iSet == Utils::ISET_INVALID)
        return false;
    return AttemptAddInstructionGroup(InstructionGroup{name, members, mixIns, iSet, cpuType});
}

bool Data::DefineMixInType(const std::string& name, uint32_t mask, uint32_t value, const std::string& suffix)
{
    return AttemptAddMixInType(MixInType{name, suffix, mask, value});
}

bool Data::SetDefaults(const std::string& iSetName, const std::string& cpuType, double cpi)
{
    const EnumInstructSet iSet = Utils::ConvertStringToEnumInstructSet(iSetName);
    if (iSet == Utils::ISET_INVALID || !VerifyCpuTypeName(cpuType))
        return false;
    defaults.push_back(DefaultRecord{iSet, cpuType, cpi});
    return true;
}

bool Data::SetCPI(const std::string& name, const std::string& iSetName, const std::string& cpuType, double cpi)
{
    const EnumInstructSet iSet = Utils::ConvertStringToEnumInstructSet(iSetName);
    if (iSet == Utils::ISET_INVALID || !VerifyCpuTypeName(cpuType))
        return false;
    cpiRecords.push_back(CPIRecord{name, iSet, cpuType, cpi});
    return true;
}

bool Data::MapCpu(const std::string& instanceName, const std::string& cpuType)
{
    if (!VerifyCpuTypeName(cpuType))
        return false;
    if (cpuType == "*") {
        fab::MessageStream(STDERR_FILENO) << "ERROR: Nonsense to MapCPU to * (any) CPU\n";
        return false;
    }
    cpuMappings.push_back(MapCpuRecord{instanceName, cpuType});
    return true;
}

bool Data::DefineCpuType(const std::string& name, const std::vector<std::string>& iSetNames)
{
    DefineCpuRecord record{name, {}};
    for (const std::string& iSetName : iSetNames) {
        const EnumInstructSet iSet = Utils::ConvertStringToEnumInstructSet(iSetName);
        if (iSet == Utils::ISET_INVALID)
            return false;
        record.iSets.push_back(iSet);
    }
    cpuTypes.push_back(record);
    return true;
}

bool Data::IncludeExtraData(const Data& other)
{
    cpuTypes.insert(cpuTypes.end(), other.cpuTypes.begin(), other.cpuTypes.end());
    defaults.insert(defaults.end(), other.defaults.begin(), other.defaults.end());
    for (const InstructionClass& c : other.classes)
        if (!AttemptAddInstructionClass(c))
            return false;
    for (const InstructionGroup& group : other.groups)
        if (!AttemptAddInstructionGroup(group))
            return false;
    for (const MixInType& mixIn : other.mixInTypes)
        if (!AttemptAddMixInType(mixIn))
            return false;
    cpiRecords.insert(cpiRecords.end(), other.cpiRecords.begin(), other.cpiRecords.end());
    cpuMappings.insert(cpuMappings.end(), other.cpuMappings.begin(), other.cpuMappings.end());
    return true;
}

bool Data::FindInstructionClass(const std::string& name, EnumInstructSet iSet, const std::string& cpuType,
                                InstructionClass& out) const
{
    const auto found =
        std::find_if(classes.begin(), classes.end(), InstructionClass::IsInstructionClass{name, cpuType, iSet});
    if (found == classes.end())
        return false;
    out = *found;
    return true;
}

bool Data::FindInstructionGroup(const std::string& name, EnumInstructSet iSet, const std::string& cpuType,
                                InstructionGroup& out) const
{
    const auto found =
        std::find_if(groups.begin(), groups.end(), InstructionGroup::IsInstructionGroup{name, cpuType, iSet});
    if (found == groups.end())
        return false;
    out = *found;
    return true;
}

bool Data::checkAnyAnyDefaults() const
{
    const DefaultRecord* first = nullptr;
    for (const DefaultRecord& d : defaults) {
        if (d.iSet != Utils::ISET_ANY || d.cpuType != "*")
            continue;
        if (!first) {
            first = &d;
        } else if (d.cpi != first->cpi) {
            fab::MessageStream(STDERR_FILENO) << "Error: More than one default CPI matching "
                                              << "any ISet with any CPU Typename.\n";
            return false;
        }
    }
    return true;
}

// True when something was reported.
bool Data::reportCrossingDefaults() const
{
    bool reported = false;
    for (const DefaultRecord& d : defaults) {
        if (d.cpuType == "*" || d.iSet != Utils::ISET_ANY)
            continue;
        for (const DefaultRecord& e : defaults) {
            if (e.cpuType != "*" || e.iSet == Utils::ISET_ANY || hasExactly(defaults, e.iSet, d.cpuType))
                continue;
            fab::MessageStream(STDERR_FILENO)
                << "ERROR: Two defaults for CPI that could apply for CPU \"" << d.cpuType
                << "\" with the instruction set as " << Utils::ConvertEnumInstructSetToString(e.iSet) << "\n";
            reported = true;
        }
    }
    return reported;
}

bool Data::reportCrossingCpiRecords() const
{
    bool reported = false;
    for (const CPIRecord& p : cpiRecords) {
        if (p.cpuType == "*" || p.iSet != Utils::ISET_ANY)
            continue;
        for (const CPIRecord& q : cpiRecords) {
            if (q.name != p.name || q.cpuType != "*" || q.iSet == Utils::ISET_ANY)
                continue;
            const bool exact = std::any_of(cpiRecords.begin(), cpiRecords.end(), [&](const CPIRecord& r) {
                return r.name == p.name && r.iSet == q.iSet && r.cpuType == p.cpuType;
            });
            if (exact)
                continue;
            fab::MessageStream(STDERR_FILENO)
                << "ERROR: Two CPI values for Class \"" << p.name << "\""
                << " that could apply for CPU \"" << p.cpuType << "\""
                << " with the instruction set as \"" << Utils::ConvertEnumInstructSetToString(q.iSet) << "\"\n";
            reported = true;
        }
    }
    return reported;
}

bool Data::SortAndReportAmbiguity()
{
    SpecifitySort(defaults);
    SpecifitySort(cpiRecords);
    if (!checkAnyAnyDefaults())
        return false;
    const bool crossingDefaults = reportCrossingDefaults();
    const bool crossingCpis = reportCrossingCpiRecords();
    if (!crossingDefaults && !crossingCpis)
        return true;
    fab::MessageStream(STDERR_FILENO) << "ERROR: Ambiguity found in the CPI Per Class file. Cases Listed above.\n";
    return false;
}

}  // namespace CPIPerClass
