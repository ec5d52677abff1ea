/*
 * Keeps, for each instruction set, a default CPI and a forest of instruction classes, where a
 * class sits below a more general one that covers it. Insertion maintains that nesting through
 * Covers and SameClass, and the ambiguity check depends on it: the deepest matching classes count,
 * and their matching ancestors do not. Sorting and printing walk the same trees without changing
 * which class lies below which. The consistency checks write their findings to standard error and
 * return false.
 */
#include "Plugins/CPIPerClass/CorePerformanceProfile.h"

#include <algorithm>
#include <iomanip>
#include <ostream>

#include "Framework/Base/Streams/StandardMessages.h"

namespace CPIPerClass {

namespace {

void printHex(std::ostream& out, uint32_t number)
{
    // setw lasts for one output only, so it is repeated per number, whereas hex stays set on the
    // stream. 0x12 prints as 00000012.
    out << std::hex << std::setw(8) << std::setfill('0') << number;
}

void printPair(std::ostream& out, uint32_t mask, uint32_t value)
{
    out << "(0x";
    printHex(out, mask);
    out << "|0x";
    printHex(out, value);
    out << ")";
}

}  // namespace

// Orders by numeric value, not by how many bits a mask has: mask 0x0F000000 comes before
// 0xF0000000. Value and then prohibited pairs break ties.
bool Node::Sorter::operator()(const Node& a, const Node& b) const
{
    if (a.classMask != b.classMask)
        return a.classMask < b.classMask;
    if (a.classValue != b.classValue)
        return a.classValue < b.classValue;
    return MaskValuePair::IsLessThan(a.prohibitedPairs, b.prohibitedPairs);
}

// Identity leaves out name, CPI and instruction size, so two definitions that differ only in those
// are the same class.
bool Node::SameClass(const Node& other) const
{
    return classMask == other.classMask && classValue == other.classValue &&
           MaskValuePair::IsSame(prohibitedPairs, other.prohibitedPairs);
}

bool Node::Covers(const Node& other) const
{
    // The mask must use no bit the other lacks, and the values must agree on the shared bits. Mask
    // 0xF0000000 with value 0xE0000000 passes both tests against mask 0xFF000000 with value
    // 0xE1000000, since 0xF0000000 & 0xE1000000 is 0xE0000000. The prohibited pairs must fit as
    // well. Excluding SameClass keeps a class from covering itself.
    return (classMask & ~other.classMask) == 0 && classValue == (classMask & other.classValue) &&
           MaskValuePair::IsParent_Prohibited(prohibitedPairs, other.prohibitedPairs, other.classMask,
                                              other.classValue) &&
           !SameClass(other) && instSize == other.instSize;
}

// Keeps siblings free of covering relations: a node goes below the first entry that covers it, and
// otherwise joins this level after taking over the entries it covers itself.
void Node::AddNodeToNodeVector(std::vector<Node>& nodes, const Node& node)
{
    for (Node& entry : nodes) {
        if (entry.Covers(node)) {
            AddNodeToNodeVector(entry.childNodes, node);
            return;
        }
        if (entry.SameClass(node)) {
            // A repeated definition replaces just the CPI; the first name, size and children stay.
            entry.classCpi = node.classCpi;
            return;
        }
    }
    // A new general class pulls every entry it covers below itself.
    std::vector<Node> replaced;
    replaced.reserve(nodes.size() + 1);
    replaced.push_back(node);
    for (Node& entry : nodes) {
        if (replaced.front().Covers(entry))
            AddNodeToNodeVector(replaced.front().childNodes, entry);
        else
            replaced.push_back(std::move(entry));
    }
    nodes = std::move(replaced);
}

bool Node::IsNodeInNodeVector(const std::vector<Node>& nodes, const Node& node)
{
    for (const Node& entry : nodes) {
        if (entry.SameClass(node))
            return true;
        // Follows the first covering entry only, the same choice AddNodeToNodeVector makes when it
        // descends.
        if (entry.Covers(node))
            return IsNodeInNodeVector(entry.childNodes, node);
    }
    return false;
}

void Node::SortNodeVector(std::vector<Node>& nodes)
{
    std::sort(nodes.begin(), nodes.end(), Sorter());
    for (Node& node : nodes)
        SortNodeVector(node.childNodes);
}

void Node::PrintNodeVector(std::ostream& out, const std::vector<Node>& nodes, unsigned depth)
{
    for (const Node& node : nodes)
        node.Print(out, depth);
}

// Counts the deepest matches and adds one name for each. A matching node with two matching leaf
// children gives 2 and the children's names; with no matching child it gives 1 and its own.
unsigned Node::GetNumMapping(uint32_t opcode, std::vector<std::string>& names) const
{
    if (!Matches(opcode))
        return 0;
    unsigned sum = 0;
    for (const Node& child : childNodes)
        sum += child.GetNumMapping(opcode, names);
    if (sum != 0)
        return sum;
    names.push_back(className);
    return 1;
}

bool Node::TestSameInstSize(uint32_t rootSize, const std::string& rootName) const
{
    if (instSize != rootSize) {
        fab::MessageStream(STDERR_FILENO)
            << "ERROR: Inst \"" << className << "\" has size " << instSize << " but its root is Inst \"" << rootName
            << "\" of size " << rootSize << ".\n";
        return false;
    }
    bool same = true;
    // The call stands left of && so that the remaining children are still tested and reported
    // after a mismatch.
    for (const Node& child : childNodes)
        same = child.TestSameInstSize(rootSize, rootName) && same;
    return same;
}

void Node::Print(std::ostream& out, unsigned depth) const
{
    // printHex leaves the stream in hex, so the caller's format flags are saved here and put back
    // at the end.
    const std::ios_base::fmtflags flags = out.flags();
    out << std::string(depth, ' ');
    printPair(out, classMask, classValue);
    out << " ";
    if (prohibitedPairs.size() == 1) {
        out << "Prohibited";
        printPair(out, prohibitedPairs[0].mask, prohibitedPairs[0].value);
        out << " ";
    } else if (prohibitedPairs.size() > 1) {
        out << "Prohibited[";
        for (std::size_t i = 0; i < prohibitedPairs.size(); ++i) {
            if (i)
                out << " && ";
            printPair(out, prohibitedPairs[i].mask, prohibitedPairs[i].value);
        }
        out << "] ";
    }
    out << "Cpi:" << std::dec << classCpi << " Name:" << className << std::endl;
    for (const Node& child : childNodes)
        child.Print(out, depth + 4);
    out.flags(flags);
}

void CorePerformanceProfile::SetDefault(double cpi, Utils::EnumInstructSet iSet)
{
    // ISET_ANY writes the default of every concrete set. A value that is neither ISET_ANY nor a
    // concrete set changes nothing.
    for (uint32_t set = 0; set < Utils::ConcreteSetCount; ++set)
        if (iSet == Utils::ISET_ANY || iSet == set)
            slots[set].setDefaultCpi = cpi;
}

void CorePerformanceProfile::SetCPIClass(uint32_t iSet, uint32_t mask, uint32_t value,
                                         const MaskValuePairs& prohibited, double cpi, const std::string& name,
                                         uint32_t instructionSize)
{
    // iSet is used directly as an index, so it must be a concrete set; ISET_ANY is not expanded
    // here as it is in SetDefault.
    Node::AddNodeToNodeVector(slots[iSet].setRoots, Node(mask, value, prohibited, cpi, name, instructionSize));
}

bool CorePerformanceProfile::HasCPIClass(uint32_t iSet, const InstructionClass& c) const
{
    // The CPI of 0 is only a filler, as the search never compares it. The size does matter,
    // because Covers requires equal sizes on the way down.
    return Node::IsNodeInNodeVector(slots[iSet].setRoots,
                                    Node(c.mask, c.value, c.prohibited, 0, c.name, c.instructionSize));
}

void CorePerformanceProfile::Sort()
{
    for (ISetSlot& slot : slots)
        Node::SortNodeVector(slot.setRoots);
}

bool CorePerformanceProfile::hasSingleMappingInSet(uint32_t opcode, uint32_t iSet) const
{
    const uint32_t size = Utils::GetInstructionSize(opcode, iSet);
    std::vector<std::string> names;
    unsigned sum = 0;
    for (const Node& root : slots[iSet].setRoots) {
        // Roots of another size are skipped, so classes of different instruction sizes cannot
        // conflict over one opcode.
        if (root.instSize != size || !root.Matches(opcode))
            continue;
        unsigned below = 0;
        for (const Node& child : root.childNodes)
            below += child.GetNumMapping(opcode, names);
        // A root counts only when nothing below it matched, the rule GetNumMapping applies further
        // down. This keeps a general class and its refinement from being reported as ambiguous.
        if (below != 0) {
            sum += below;
        } else {
            sum += 1;
            names.push_back(root.className);
        }
    }
    // A sum of 0 passes too: an opcode without any class is not ambiguous.
    if (sum <= 1)
        return true;
    fab::MessageStream failure(STDERR_FILENO);
    failure << "ERROR: Instruction with opcode:0x" << std::hex << opcode << std::dec
            << " maps to multiple instruction classes"
            << " in instruction set \"" << Utils::ConvertEnumInstructSetToString(iSet) << "\" (";
    for (std::size_t i = 0; i < names.size(); ++i)
        failure << (i ? "," : "") << "\"" << names[i] << "\"";
    failure << ")\n";
    return false;
}

bool CorePerformanceProfile::HasSingleMapping(uint32_t opcode, Utils::EnumInstructSet iSet) const
{
    if (iSet != Utils::ISET_ANY)
        return hasSingleMappingInSet(opcode, iSet);
    bool single = true;
    for (uint32_t set = 0; set < Utils::ConcreteSetCount; ++set)
        single = hasSingleMappingInSet(opcode, set) && single;
    return single;
}

bool CorePerformanceProfile::TestSameInstSizeAsRoot() const
{
    bool same = true;
    for (const ISetSlot& slot : slots)
        for (const Node& root : slot.setRoots)
            same = root.TestSameInstSize(root.instSize, root.className) && same;
    return same;
}

CorePerformanceProfile CorePerformanceProfile::Clone(const std::string& name) const
{
    CorePerformanceProfile copy(*this);
    // Everything except the CPU type name is taken over from this profile.
    copy.cpuTypeName = name;
    return copy;
}

void CorePerformanceProfile::Print(std::ostream& out) const
{
    const std::string rule(80, '-');
    out << rule << std::endl;
    out << "Core Performance Profile: " << cpuTypeName << std::endl;
    out << rule << std::endl;
    for (uint32_t set = 0; set < Utils::ConcreteSetCount; ++set) {
        out << "Instruction Set: " << Utils::ConvertEnumInstructSetToString(set)
            << " Default Cpi:" << slots[set].setDefaultCpi << std::endl;
        Node::PrintNodeVector(out, slots[set].setRoots, 4);
    }
}

}  // namespace CPIPerClass
