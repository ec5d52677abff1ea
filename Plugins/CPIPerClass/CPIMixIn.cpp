// Mix-in expansion: a group that names a mix-in X gets a derived group "<group>_<suffix>"
// of mixed copies of its classes (the class's encoding with X's bits added) and of
// derived copies of its member groups.

#include <algorithm>
#include <ostream>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Plugins/CPIPerClass/CPIParser.h"

namespace CPIPerClass {

namespace {

using Chain = std::vector<const InstructionGroup*>;

// CreateMixInGroup looks up finished groups by this name, and derived member lists are built with
// it too, so names must not be formed any other way.
std::string derivedName(const std::string& name, const Data::MixInType& mixIn)
{
    return name + "_" + mixIn.suffix;
}

bool sameGroup(const InstructionGroup& a, const InstructionGroup& b)
{
    return a.name == b.name && a.iSet == b.iSet && a.cpuType == b.cpuType;
}

// Works on a copy, so the set, CPU type and instruction size carry over from `c`. With class mask
// 0xF0, value 0x10 and mix-in mask 0x0F, value 0x03, the result has mask 0xFF and value 0x13.
InstructionClass mixedClass(const InstructionClass& c, const Data::MixInType& mixIn)
{
    InstructionClass mixed = c;
    mixed.name = derivedName(c.name, mixIn);
    mixed.mask = c.mask | mixIn.mask;
    mixed.value = c.value | mixIn.value;
    for (MaskValuePair& pair : mixed.prohibited)
        if (pair.mask & mixIn.mask) {
            pair.mask &= ~mixIn.mask;
            pair.value &= ~mixIn.mask;
        }
    return mixed;
}

// Adds the mixed copy of `c`, or finds the same one already there.
bool addMixedClass(const InstructionClass& c, const Data::MixInType& mixIn, Data& data)
{
    // Any shared mask bit refuses the mix, even when both values agree on it: class mask 0xF0 and
    // mix-in mask 0x30 overlap in 0x30.
    if (mixIn.mask & c.mask) {
        fab::MessageStream(STDERR_FILENO) << "Unable to Mix \"" << mixIn.name << "\" with the Class \"" << c.name
                                          << "\" as their Mask|Value conflicit.\n";
        return false;
    }
    const InstructionClass mixed = mixedClass(c, mixIn);
    InstructionClass existing;
    // A class that belongs to two groups with the same mix-in arrives here twice. The second time
    // its mixed copy is already stored, and an equal encoding counts as success; only a different
    // encoding under that name is an error.
    if (data.FindInstructionClass(mixed.name, mixed.iSet, mixed.cpuType, existing)) {
        if (existing.mask == mixed.mask && existing.value == mixed.value &&
            MaskValuePair::IsSame(existing.prohibited, mixed.prohibited))
            return true;
        fab::MessageStream(STDERR_FILENO) << "There already exists an Instruction Class \"" << mixed.name
                                          << "\" which conflicts with the Mixed Class formed from Instruction Class \""
                                          << c.name << "\" and MixInType \"" << mixIn.name << "\"\n";
        return false;
    }
    if (data.AttemptAddInstructionClass(mixed))
        return true;
    fab::MessageStream(STDERR_FILENO) << "Unable to Mix \"" << mixIn.name << "\" with the Class \"" << c.name
                                      << "\" (See above in the error log)\n";
    return false;
}

// One body for both the class and the group lookup, chosen by the member pointer. This file's own
// data goes first; `parentData`, null when no other data stands behind it, is asked only after
// that.
template <class Record>
bool findInEither(bool (Data::*find)(const std::string&, Utils::EnumInstructSet, const std::string&, Record&) const,
                  const std::string& name, const InstructionGroup& group, const Data& data, const Data* parentData,
                  Record& out)
{
    return (data.*find)(name, group.iSet, group.cpuType, out) ||
           (parentData && (parentData->*find)(name, group.iSet, group.cpuType, out));
}

// `chain`: the groups whose expansion waits for this one.
bool CreateMixInGroup(const InstructionGroup& group, const Data::MixInType& mixIn, Data& data, const Data* parentData,
                      Chain& chain)
{
    InstructionGroup derived;
    // The derived group is stored only after all its members are done, so finding it here means
    // the work is complete.
    if (data.FindInstructionGroup(derivedName(group.name, mixIn), group.iSet, group.cpuType, derived))
        return true;
    // A group that contains itself, directly or through others, has no derived group stored yet,
    // so the lookup above cannot stop the recursion. The chain does.
    if (std::any_of(chain.begin(), chain.end(), [&](const InstructionGroup* g) { return sameGroup(*g, group); })) {
        fab::MessageStream(STDERR_FILENO) << "ERROR: Circular mix-in expansion of group \"" << group.name << "\"\n";
        return false;
    }
    // The pointer stays valid while it is in the chain: it refers to the caller's `inner` or to
    // the group copy held by CreateExtraMixedElements, and both outlive this call. Error returns
    // skip the pop, which is harmless because the whole expansion then stops.
    chain.push_back(&group);
    derived = InstructionGroup{derivedName(group.name, mixIn), {}, {}, group.iSet, group.cpuType};
    for (const std::string& member : group.classes) {
        InstructionClass c;
        InstructionGroup inner;
        // A member name is tried as a class first and as a group second. For members A and H and
        // suffix S, the derived group lists A_S and H_S.
        if (findInEither(&Data::FindInstructionClass, member, group, data, parentData, c)) {
            if (!addMixedClass(c, mixIn, data))
                return false;
            derived.classes.push_back(derivedName(c.name, mixIn));
        } else if (findInEither(&Data::FindInstructionGroup, member, group, data, parentData, inner)) {
            if (!CreateMixInGroup(inner, mixIn, data, parentData, chain))
                return false;
            derived.classes.push_back(derivedName(inner.name, mixIn));
        } else {
            fab::MessageStream(STDERR_FILENO) << "No definition for the group named:\"" << member << "\"\n";
            return false;
        }
    }
    chain.pop_back();
    if (data.AttemptAddInstructionGroup(derived))
        return true;
    fab::MessageStream(STDERR_FILENO) << "Unable to Mix \"" << mixIn.name << "\" with the Group \"" << group.name
                                      << "\" (See above in the error log)\n";
    return false;
}

}  // namespace

bool Parser::CreateExtraMixedElements(const Data* parentData)
{
    // Groups derived on the way are not expanded themselves.
    const std::vector<InstructionGroup> groups = data.groups;
    for (const InstructionGroup& group : groups)
        for (const std::string& name : group.mixIns) {
            // Runs after all lines are read, so a mix-in may be defined below the group that names
            // it. Only this parser's own `data` is searched, not `parentData`.
            const auto mixIn = std::find_if(data.mixInTypes.begin(), data.mixInTypes.end(),
                                            [&](const Data::MixInType& m) { return m.name == name; });
            if (mixIn == data.mixInTypes.end()) {
                fab::MessageStream(STDERR_FILENO)
                    << "ERROR: Unable to find a definition for the Mix type:" << name << "\n";
                return false;
            }
            // Expansion adds classes and groups only, so the mix-in stays where it is.
            Chain chain;
            if (!CreateMixInGroup(group, *mixIn, data, parentData, chain))
                return false;
        }
    return true;
}

}  // namespace CPIPerClass
