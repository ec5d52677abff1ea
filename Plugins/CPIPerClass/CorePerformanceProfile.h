#pragma once

// The CPI figures of one CPU type: per instruction set a forest of mask/value classes,
// each refinement stored below the class it refines, so that the most specific class
// matching an opcode decides its CPI; an opcode no class matches gets the set's default.

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Plugins/CPIPerClass/CPIData.h"

namespace CPIPerClass {

class Node
{
public:
    Node() = default;
    Node(uint32_t mask, uint32_t value, MaskValuePairs prohibited, double cpi, std::string name, uint32_t size)
        : classMask(mask), classValue(value), prohibitedPairs(std::move(prohibited)), classCpi(cpi),
          className(std::move(name)), instSize(size)
    {
    }

    struct Sorter
    {
        bool operator()(const Node& a, const Node& b) const;
    };

    // Inserts a copy of `node` into the forest, or updates the CPI of the same class.
    static void AddNodeToNodeVector(std::vector<Node>& nodes, const Node& node);
    static bool IsNodeInNodeVector(const std::vector<Node>& nodes, const Node& node);
    static void SortNodeVector(std::vector<Node>& nodes);
    static void PrintNodeVector(std::ostream& out, const std::vector<Node>& nodes, unsigned depth);

    bool Matches(uint32_t opcode) const
    {
        if ((opcode & classMask) != classValue)
            return false;
        for (const MaskValuePair& pair : prohibitedPairs)
            if ((opcode & pair.mask) == pair.value)
                return false;
        return true;
    }
    // The CPI of the deepest first-matching descendant, or this node's own; false when it does not match.
    bool QueryNode(uint32_t opcode, double& cpi) const
    {
        if (!Matches(opcode))
            return false;
        for (const Node& child : childNodes)
            if (child.QueryNode(opcode, cpi))
                return true;
        cpi = classCpi;
        return true;
    }
    // The most specific matching classes below and including this one, their names appended.
    unsigned GetNumMapping(uint32_t opcode, std::vector<std::string>& names) const;
    bool TestSameInstSize(uint32_t rootSize, const std::string& rootName) const;
    void Print(std::ostream& out, unsigned depth) const;

    bool SameClass(const Node& other) const;
    // `other` belongs into this node's subtree.
    bool Covers(const Node& other) const;

    uint32_t classMask = 0;
    uint32_t classValue = 0;
    MaskValuePairs prohibitedPairs;
    double classCpi = 0;
    std::string className;
    std::vector<Node> childNodes;
    uint32_t instSize = 4;
};

class CorePerformanceProfile
{
public:
    struct ISetSlot
    {
        std::vector<Node> setRoots;
        double setDefaultCpi = 1.0;
    };

    explicit CorePerformanceProfile(std::string name = std::string()) : cpuTypeName(std::move(name)) {}

    struct IsCPU
    {
        std::string name;
        bool operator()(const CorePerformanceProfile& profile) const { return profile.cpuTypeName == name; }
    };

    // "*" sets all four slots.
    void SetDefault(double cpi, Utils::EnumInstructSet iSet);
    void SetCPIClass(uint32_t iSet, uint32_t mask, uint32_t value, const MaskValuePairs& prohibited, double cpi,
                     const std::string& name, uint32_t instructionSize);
    bool HasCPIClass(uint32_t iSet, const InstructionClass& instructionClass) const;
    void Sort();
    // No allocation, no output: `iSet` is one of the four concrete sets.
    double QueryCPI(uint32_t opcode, uint32_t iSet) const
    {
        const ISetSlot& slot = slots[iSet];
        const uint32_t size = Utils::GetInstructionSize(opcode, iSet);
        double cpi = slot.setDefaultCpi;
        for (const Node& root : slot.setRoots)
            if (root.instSize == size && root.QueryNode(opcode, cpi))
                return cpi;
        return slot.setDefaultCpi;
    }
    bool HasSingleMapping(uint32_t opcode, Utils::EnumInstructSet iSet) const;
    bool TestSameInstSizeAsRoot() const;
    CorePerformanceProfile Clone(const std::string& name) const;
    void Print(std::ostream& out) const;

    const std::string& CpuTypeName() const { return cpuTypeName; }
    const ISetSlot& Slot(uint32_t iSet) const { return slots[iSet]; }

private:
    bool hasSingleMappingInSet(uint32_t opcode, uint32_t iSet) const;

    std::array<ISetSlot, Utils::ConcreteSetCount> slots;
    std::string cpuTypeName;
};

}  // namespace CPIPerClass
