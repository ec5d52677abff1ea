#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Framework/Base/Reporting.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Debug/VESKBase.h"

namespace fab {

using vadedi::VESKReturn_t;

namespace {

constexpr uint32_t AllGroups = 0xFFFFFFFF;
constexpr int32_t NoParent = -1;

// The group names of a comma-separated list, trimmed, without empty ones.
std::vector<std::string> groupNames(const char* list)
{
    std::vector<std::string> names;
    std::string text = list ? list : "";
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        cropSpace(piece);
        if (!piece.empty())
            names.push_back(piece);
        if (comma == std::string::npos)
            return names;
        start = comma + 1;
    }
}

struct DefaultAccessors
{
    uint32_t bitsWide;
    VESKBase::RegisterReadAccessor read;
    VESKBase::RegisterWriteAccessor write;
};

}  // namespace

int VESKBase::construct(const RegInfo* regs, unsigned regCount, const RegInfoInstanceSpecific* instanceParts,
                        unsigned instanceCount, const ParamInfo* params, unsigned paramCount,
                        const vadedi::VESKParameterInfo_t* paramInfoList, unsigned paramInfoCount)
{
    declarePendingRegisters();
    pcMemSpaceIndex = -1;
    if (featuresFinalised)
        return 1;
    finalise();
    // Entries asking for more instance parts than there are get empty ones.
    unsigned partsUsed = 0;
    for (unsigned j = 0; regs && j < regCount; ++j) {
        RegInfoInstanceSpecific part{};
        if (regs[j].hasInstanceSpecific && instanceParts && partsUsed < instanceCount)
            part = instanceParts[partsUsed++];
        AddRegister(regs[j], part);
        if (regs[j].name && std::strcmp(regs[j].name, "PC_MEMSPACE") == 0)
            pcMemSpaceIndex = static_cast<int32_t>(j);
    }
    setParameterInfo(params, params ? paramCount : 0, paramInfoList, paramInfoList ? paramInfoCount : 0);
    return 0;
}

int VESKBase::AddRegister(const char* regName, const char* groupList, uint32_t regId, uint32_t bitsWide,
                          vadedi::VESKRegDisplay_t display, const char* description,
                          vadedi::VESKRegAccessAttribute_t attribute, RegisterReadAccessor read,
                          RegisterWriteAccessor write, void* variable, bool hasSideEffects, bool isPipeStageField,
                          const char* fpFormat, uint32_t numSymbols, const char* const* symbols, bool pseudoRegister,
                          bool hasInstanceSpecific, RegisterReadById readById, RegisterReadStringById readStringById,
                          RegisterWriteById writeById, RegisterWriteStringById writeStringById, int32_t dwarfIndex,
                          uint32_t userValue0, uint32_t userValue1, bool userFlag, bool readBreakpointAllowed,
                          bool writeBreakpointAllowed)
{
    const RegInfo reg{regName,        groupList,       regId,        bitsWide,         display,
                      description,    attribute,       read,         write,            variable,
                      hasSideEffects, 0,               isPipeStageField, fpFormat,     numSymbols,
                      symbols,        pseudoRegister,  hasInstanceSpecific, NoParent,  readById,
                      readStringById, writeById,       writeStringById, dwarfIndex,    userValue0,
                      userValue1,     userFlag,        readBreakpointAllowed, writeBreakpointAllowed};
    return AddRegister(reg, {variable, read, write, readById, readStringById, writeById, writeStringById});
}

int VESKBase::AddRegisterField(const char* fieldName, uint32_t parentRegId, uint32_t bitsWide,
                               vadedi::VESKRegDisplay_t display, const char* description, uint32_t lsbOffset,
                               bool hasSideEffects, const char* fpFormat, uint32_t numSymbols,
                               const char* const* symbols)
{
    RegInfo field{};
    field.name = fieldName;
    field.groups = "";
    field.regId = parentRegId;
    field.bitsWide = bitsWide;
    field.display = display;
    field.description = description;
    field.attribute = vadedi::VESK_REG_READ_WRITE;
    field.hasSideEffects = hasSideEffects;
    field.lsbOffset = lsbOffset;
    field.fpFormat = fpFormat;
    field.numSymbols = numSymbols;
    field.symbols = symbols;
    field.parentRegId = static_cast<int32_t>(parentRegId);
    field.dwarfIndex = -1;
    return AddRegister(field, RegInfoInstanceSpecific{});
}

void VESKBase::declareRegistersWhenNeeded(fastdelegate::FastDelegate0<void> declare)
{
    pendingRegisters.push_back(declare);
}

void VESKBase::declarePendingRegisters()
{
    // Taken off first: a declaration adds its registers through AddRegister, and may
    // ask for another one.
    while (!pendingRegisters.empty()) {
        const fastdelegate::FastDelegate0<void> declare = pendingRegisters.front();
        pendingRegisters.erase(pendingRegisters.begin());
        declare();
    }
}

bool VESKBase::fitsValueBuffer(vadedi::VESKRegDisplay_t display, uint32_t bitsWide, uint32_t lsbOffset)
{
    return display == vadedi::VESK_REGTYPE_STRING || uint64_t(bitsWide) + lsbOffset <= MaxRegisterBits;
}

int VESKBase::AddRegister(const RegInfo& description, const RegInfoInstanceSpecific& instance)
{
    declarePendingRegisters();
    RegInfo reg = description;
    reg.variable = instance.variable;
    reg.read = instance.read;
    reg.write = instance.write;
    reg.readById = instance.readById;
    reg.readStringById = instance.readStringById;
    reg.writeById = instance.writeById;
    reg.writeStringById = instance.writeStringById;
    const char* regName = reg.name ? reg.name : "";

    // The value of a register is assembled in a buffer of fixed size.
    if (!fitsValueBuffer(reg.display, reg.bitsWide, reg.lsbOffset)) {
        fab::printMessage(
            STDOUT_FILENO,
            "VESKBase::construct, component '%s':  Component register '%s' is %u bits wide at LSB offset %u; "
            "at most %u bits are supported. The register is not added.\n",
            name.c_str(), regName, reg.bitsWide, reg.lsbOffset, MaxRegisterBits);
        return 0;
    }

    const uint32_t n = static_cast<uint32_t>(registers.size());
    if (reg.parentRegId == NoParent) {
        compounds[reg.regId].push_back(n);
    } else {
        auto compound = compounds.find(static_cast<uint32_t>(reg.parentRegId));
        if (compound == compounds.end()) {
            fab::printMessage(
                STDOUT_FILENO,
                "VESKBase::construct, component '%s':  Component register '%s' references no existing compound "
                "register with registerId %d. The register is not added.\n",
                name.c_str(), regName, static_cast<int>(reg.regId));
            return 0;
        }
        RegisterEntry& owner = registers[compound->second.front()];
        owner.details.type = vadedi::VESK_REGTYPE_Compound;
        ++owner.details.count;
        compound->second.push_back(n);
        reg.groups = owner.info.groups;
        reg.isPipeStageField = owner.info.isPipeStageField;
    }

    RegisterEntry entry;
    entry.name = &sharedText(regName);
    entry.description = &sharedText(reg.description ? reg.description : "");
    entry.fpFormat = &sharedText(reg.display == vadedi::VESK_REGTYPE_FLOAT && reg.fpFormat ? reg.fpFormat : "");

    bindDefaultAccessors(reg, n);
    entry.info = reg;
    registers.push_back(std::move(entry));
    idInfos.insert(idInfos.begin() + n, IdInfo());
    ProcessRegisterGroups(n);
    return 1;
}

vadedi::VESKRegInfo_t VESKBase::registerRecord(uint32_t regNumber) const
{
    const RegisterEntry& entry = registers[regNumber];
    const RegInfo& reg = entry.info;
    vadedi::VESKRegInfo_t record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    vadedi::AssignString(record.name, entry.name->c_str(), sizeof record.name);
    vadedi::AssignString(record.description, entry.description->c_str(), sizeof record.description);
    record.regNumber = regNumber;
    record.bitsWide = reg.bitsWide;
    record.hasSideEffects = reg.hasSideEffects;
    record.details = entry.details;
    record.display = reg.display;
    if (reg.display == vadedi::VESK_REGTYPE_SYMBOL)
        record.symbols = {reg.numSymbols, reg.symbols};
    if (reg.display == vadedi::VESK_REGTYPE_FLOAT)
        vadedi::AssignString(record.fpFormat, entry.fpFormat->c_str(), sizeof record.fpFormat);
    record.lsbOffset = reg.lsbOffset;
    record.dwarfIndex = reg.dwarfIndex;
    record.isProfiled = false;
    record.isPipeStageField = reg.isPipeStageField;
    record.threadID = 0;
    record.attribute = reg.attribute;
    record.canonicalRegisterNumber = 0;
    return record;
}

void VESKBase::bindDefaultAccessors(RegInfo& reg, uint32_t regNumber)
{
    const bool isString = reg.display == vadedi::VESK_REGTYPE_STRING;
    if (!reg.variable) {
        if (isString) {
            if (reg.read.empty() && reg.readStringById.empty())
                reg.readStringById.bind(this, &VESKBase::RegisterReadString);
            if (reg.write.empty() && reg.writeStringById.empty())
                reg.writeStringById.bind(this, &VESKBase::RegisterWriteString);
        } else {
            if (reg.read.empty() && reg.readById.empty())
                reg.readById.bind(this, &VESKBase::RegisterRead);
            if (reg.write.empty() && reg.writeById.empty())
                reg.writeById.bind(this, &VESKBase::RegisterWrite);
        }
        return;
    }
    // A string register with a variable uses the variable itself.
    if (isString || (!reg.read.empty() && !reg.write.empty()))
        return;

    const DefaultAccessors table[] = {
        {1, {this, &VESKBase::register_access_read_func_1bit}, {this, &VESKBase::register_access_write_func_1bit}},
        {8, {this, &VESKBase::register_access_read_func_8bit}, {this, &VESKBase::register_access_write_func_8bit}},
        {16, {this, &VESKBase::register_access_read_func_16bit}, {this, &VESKBase::register_access_write_func_16bit}},
        {32, {this, &VESKBase::register_access_read_func_32bit}, {this, &VESKBase::register_access_write_func_32bit}},
        {64, {this, &VESKBase::register_access_read_func_64bit}, {this, &VESKBase::register_access_write_func_64bit}},
    };
    const DefaultAccessors* defaults = nullptr;
    for (const DefaultAccessors& candidate : table)
        if (candidate.bitsWide == reg.bitsWide)
            defaults = &candidate;
    struct Direction
    {
        bool needed;
        const char* kind;
    };
    for (const Direction& direction : {Direction{reg.read.empty(), "read"}, Direction{reg.write.empty(), "write"}}) {
        if (!direction.needed)
            continue;
        if (reg.lsbOffset != 0)
            fab::report(fab::ReportSeverity::Error, "debug interface",
                        "VESKBase::AddRegister: Cannot assign default register access %s function for register "
                        "table entry %u, LSB offset %u",
                        direction.kind, regNumber, reg.lsbOffset);
        else if (!defaults)
            fab::report(fab::ReportSeverity::Error, "debug interface",
                        "VESKBase::AddRegister: Cannot assign default register access %s function for register "
                        "table entry %u, bitwidth %u",
                        direction.kind, regNumber, reg.bitsWide);
    }
    if (reg.lsbOffset != 0 || !defaults)
        return;
    if (reg.read.empty())
        reg.read = defaults->read;
    if (reg.write.empty())
        reg.write = defaults->write;
}

void VESKBase::ProcessRegisterGroups(unsigned regNumber)
{
    const RegisterEntry& entry = registers[regNumber];
    for (const std::string& groupName : groupNames(entry.info.groups)) {
        auto found = groupIdsByName.find(groupName);
        if (found == groupIdsByName.end()) {
            const uint32_t id = ownGroups++;
            GroupEntry group;
            std::memset(static_cast<void*>(&group.record), 0, sizeof group.record);
            group.record.groupID = id;
            vadedi::AssignString(group.record.name, groupName.c_str(), sizeof group.record.name);
            vadedi::AssignString(group.record.description, groupName.c_str(), sizeof group.record.description);
            group.record.isPseudoGroup = entry.info.pseudoRegister;
            groups.insert(groups.begin() + id, group);
            ++features.nrRegisterGroups;
            found = groupIdsByName.emplace(groupName, id).first;
        }
        GroupEntry& group = groups[found->second];
        ++group.record.numRegsInGroup;
        group.registers.push_back(regNumber);
    }
}

VESKReturn_t VESKBase::VESKRegGetGroups(uint32_t groupIndex, uint32_t desiredNumOfRegGroups,
                                        uint32_t* actualNumOfRegGroups, vadedi::VESKRegGroup_t* out)
{
    if (!actualNumOfRegGroups || !out)
        return vadedi::VESK_STATUS_IllegalArgument;
    *actualNumOfRegGroups = 0;
    prepareTableQuery();
    uint32_t filled = 0;
    uint32_t id = groupIndex;
    for (; id < ownGroups && filled < desiredNumOfRegGroups; ++id)
        out[filled++] = groups[id].record;
    while (id < groups.size() && filled < desiredNumOfRegGroups) {
        // One request per sub-target for its imported groups from this one on.
        const ImportEntry& import = groups[id].import;
        uint32_t run = 0;
        while (id + run < groups.size() && groups[id + run].import.subTarget == import.subTarget)
            ++run;
        uint32_t fetched = 0;
        if (import.subTarget->VESKRegGetGroups(import.subIndex, std::min(run, desiredNumOfRegGroups - filled), &fetched,
                                               out + filled) != vadedi::VESK_STATUS_OK ||
            fetched == 0)
            break;
        for (uint32_t i = 0; i < std::min(fetched, run); ++i, ++id) {
            vadedi::VESKRegGroup_t& group = out[filled++];
            const std::string shown = groups[id].import.prefix + group.name;
            group.groupID = id;
            vadedi::AssignString(group.name, shown.c_str(), sizeof group.name);
            vadedi::AssignString(group.description, shown.c_str(), sizeof group.description);
        }
    }
    *actualNumOfRegGroups = filled;
    return vadedi::VESK_STATUS_OK;
}

VESKReturn_t VESKBase::VESKRegGetMap(uint32_t groupID, uint32_t startRegisterIndex, uint32_t desiredNumOfRegisters,
                                     uint32_t* actualNumOfRegisters, vadedi::VESKRegInfo_t* out)
{
    if (!actualNumOfRegisters || !out)
        return vadedi::VESK_STATUS_IllegalArgument;
    *actualNumOfRegisters = 0;
    prepareTableQuery();

    if (groupID == AllGroups) {
        // A target without register groups has no registers to list.
        if (groups.empty())
            return vadedi::VESK_STATUS_OK;
        std::vector<vadedi::VESKRegGroup_t> all(groups.size());
        uint32_t groupCount = 0;
        VESKReturn_t status =
            VESKRegGetGroups(0, static_cast<uint32_t>(all.size()), &groupCount, all.data());
        if (status != vadedi::VESK_STATUS_OK)
            return status;
        // The groups' registers one after the other: only those asked for are read, so
        // that reading them one by one costs no more than reading them all.
        uint32_t skip = startRegisterIndex;
        uint32_t filled = 0;
        for (uint32_t g = 0; g < groupCount && filled < desiredNumOfRegisters; ++g) {
            const uint32_t inGroup = all[g].numRegsInGroup;
            if (skip >= inGroup) {
                skip -= inGroup;
                continue;
            }
            uint32_t read = 0;
            status = VESKRegGetMap(g, skip, std::min(inGroup - skip, desiredNumOfRegisters - filled), &read,
                                   out + filled);
            if (status != vadedi::VESK_STATUS_OK)
                return status;
            filled += read;
            skip = 0;
        }
        *actualNumOfRegisters = filled;
        return vadedi::VESK_STATUS_OK;
    }

    if (groupID < ownGroups) {
        const std::vector<uint32_t>& members = groups[groupID].registers;
        uint32_t filled = 0;
        for (size_t i = startRegisterIndex; i < members.size() && filled < desiredNumOfRegisters; ++i)
            out[filled++] = registerRecord(members[i]);
        *actualNumOfRegisters = filled;
        return vadedi::VESK_STATUS_OK;
    }

    if (groupID < groups.size()) {
        const GroupEntry& group = groups[groupID];
        uint32_t fetched = 0;
        const VESKReturn_t status = group.import.subTarget->VESKRegGetMap(
            group.import.subIndex, startRegisterIndex, desiredNumOfRegisters, &fetched, out);
        if (status != vadedi::VESK_STATUS_OK)
            return status;
        fetched = std::min(fetched, desiredNumOfRegisters);
        for (uint32_t i = 0; i < fetched; ++i)
            out[i].regNumber = group.baseRegisterNumber + startRegisterIndex + i;
        *actualNumOfRegisters = fetched;
    }
    return vadedi::VESK_STATUS_OK;
}

VESKReturn_t VESKBase::VESKRegGetCompound(uint32_t reg, uint32_t componentIndex, uint32_t desiredNumOfComponents,
                                          uint32_t* actualNumOfComponents, uint32_t* components)
{
    if (!actualNumOfComponents || !components)
        return vadedi::VESK_STATUS_IllegalArgument;
    *actualNumOfComponents = 0;
    prepareTableQuery();

    if (reg < registers.size()) {
        auto compound = compounds.find(registers[reg].info.regId);
        if (compound == compounds.end())
            return vadedi::VESK_STATUS_OK;
        const std::vector<uint32_t>& members = compound->second;
        uint32_t filled = 0;
        for (size_t i = size_t(componentIndex) + 1; i < members.size() && filled < desiredNumOfComponents; ++i)
            components[filled++] = members[i];
        *actualNumOfComponents = filled;
        return vadedi::VESK_STATUS_OK;
    }
    if (reg < idInfos.size()) {
        const IdInfo& imported = idInfos[reg];
        uint32_t fetched = 0;
        const VESKReturn_t status = imported.subTarget->VESKRegGetCompound(
            imported.subRegNumber, componentIndex, desiredNumOfComponents, &fetched, components);
        if (status != vadedi::VESK_STATUS_OK)
            return status;
        // Members are numbered here by where their imported groups put them, which need not
        // follow the sub-target's numbering; members this target does not show are left out.
        fetched = std::min(fetched, desiredNumOfComponents);
        uint32_t filled = 0;
        for (uint32_t i = 0; i < fetched; ++i) {
            auto shown = std::find_if(idInfos.begin() + registers.size(), idInfos.end(), [&](const IdInfo& info) {
                return info.subTarget == imported.subTarget && info.subRegNumber == components[i];
            });
            if (shown != idInfos.end())
                components[filled++] = static_cast<uint32_t>(shown - idInfos.begin());
        }
        *actualNumOfComponents = filled;
        return vadedi::VESK_STATUS_OK;
    }
    return vadedi::VESK_STATUS_IllegalArgument;
}

void VESKBase::ImportVESK(vadedi::VESK* target, const std::string& subName)
{
    if (target)
        subTargets[name + "." + subName] = target;
}

void VESKBase::ImportSubcomponentVESK()
{
    declarePendingRegisters();  // own register numbers come before the imported ones
    if (!subComponentImportEnabled || subComponentsImported)
        return;
    pcMemSpaceIndex = -1;
    finalise();
    subComponentsImported = true;

    uint32_t nextRegister = static_cast<uint32_t>(registers.size());
    uint32_t nextSpace = features.nrMemSpaces;
    const size_t firstImportedGroup = groups.size();
    for (const auto& sub : subTargets) {
        if (sub.first == name)
            continue;
        vadedi::VESK* target = sub.second;
        vadedi::VESKTargetFeatures_t subFeatures;
        if (target->VESKXfaceGetFeatures(&subFeatures) != vadedi::VESK_STATUS_OK)
            continue;
        std::string prefix = sub.first + ".";
        prefix.erase(0, prefix.find('.') + 1);

        std::vector<vadedi::VESKRegGroup_t> subGroups(subFeatures.nrRegisterGroups);
        uint32_t groupCount = 0;
        if (!subGroups.empty() &&
            target->VESKRegGetGroups(0, subFeatures.nrRegisterGroups, &groupCount, subGroups.data()) ==
                vadedi::VESK_STATUS_OK) {
            for (uint32_t k = 0; k < groupCount; ++k) {
                std::vector<vadedi::VESKRegInfo_t> members(subGroups[k].numRegsInGroup);
                uint32_t memberCount = 0;
                if (!members.empty() &&
                    target->VESKRegGetMap(k, 0, subGroups[k].numRegsInGroup, &memberCount, members.data()) !=
                        vadedi::VESK_STATUS_OK)
                    memberCount = 0;
                memberCount = std::min(memberCount, subGroups[k].numRegsInGroup);
                GroupEntry group;
                group.record = subGroups[k];
                group.import = {prefix, k, target, 0};
                group.baseRegisterNumber = nextRegister;
                groups.push_back(group);
                ++features.nrRegisterGroups;
                for (uint32_t i = 0; i < memberCount; ++i)
                    idInfos.push_back({std::string(), members[i].regNumber, target, memberCount - i});
                nextRegister += memberCount;
            }
        }

        std::vector<vadedi::VESKMemSpaceInfo_t> spaces(subFeatures.nrMemSpaces);
        uint32_t spaceCount = 0;
        if (!spaces.empty() &&
            target->VESKMemGetSpaces(0, subFeatures.nrMemSpaces, &spaceCount, spaces.data()) == vadedi::VESK_STATUS_OK) {
            spaceCount = std::min(spaceCount, subFeatures.nrMemSpaces);
            for (uint32_t i = 0; i < spaceCount; ++i)
                importedMemorySpaces[nextSpace++] = {prefix, i, target, spaceCount - i};
            features.nrMemSpaces += spaceCount;
        }
    }

    // Imported group names lose the part of their prefixes that all of them share, up to
    // its last dot.
    if (firstImportedGroup == groups.size())
        return;
    std::string common = groups[firstImportedGroup].import.prefix;
    for (size_t g = firstImportedGroup + 1; g < groups.size(); ++g)
        common = getCommonPrefix(common, groups[g].import.prefix);
    const size_t lastDot = common.rfind('.');
    const size_t cut = lastDot == std::string::npos ? 0 : lastDot + 1;
    for (size_t g = firstImportedGroup; g < groups.size(); ++g)
        groups[g].import.prefix.erase(0, cut);
}

}  // namespace fab
