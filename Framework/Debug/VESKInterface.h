#pragma once

// The debug target of hand-written devices: registers are declared group by group
// through calls, and every access goes to the read or write delegate of the group the
// register was declared in. All debugger-facing behaviour is the generic target's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Debug/VESKBase.h"

namespace fab {
class Params;
class SimulationContext;
struct TargetInfo;
}  // namespace fab

namespace pl {

class VESKInterface : public fab::VESKBase
{
public:
    using ReadDelegate = fastdelegate::FastDelegate3<unsigned int, unsigned char*, bool, vadedi::VESKReturn_t>;
    using WriteDelegate = fastdelegate::FastDelegate3<unsigned int, const unsigned char*, bool, vadedi::VESKReturn_t>;

    // One declared register or field; its index is its position in the register table.
    // It keeps what the generic target is given when the registers are first needed, its
    // texts shared: every instance of a kind of component declares the same ones.
    struct RegResource
    {
        RegResource(const std::string& name, const std::string& group, const std::string& description);
        // Value names at every comma, blanks kept.
        void setSymbols(const std::string& list);

        ReadDelegate read;
        WriteDelegate write;
        uint32_t registerId = 0;
        const std::string& group;
        const std::string& name;
        const std::string& description;
        uint32_t index = 0;
        std::vector<const char*> symbolPointers;  // what the generic target keeps

        uint32_t bitWidth = 0;
        vadedi::VESKRegDisplay_t display = vadedi::VESK_REGTYPE_HEX;
        vadedi::VESKRegAccessAttribute_t attribute = vadedi::VESK_REG_READ_WRITE;
        bool hasSideEffects = false;
        bool pseudoRegister = false;
        bool stringPath = false;  // served through the by-index string accessors
        int32_t dwarfIndex = -1;
        const char* fpFormat = nullptr;  // a literal
        const RegResource* parent = nullptr;  // of a field
        uint32_t lsbOffset = 0;
    };

    VESKInterface(std::string name, fab::SimulationContext* context);
    ~VESKInterface() override;

    void addParameters(const fab::TargetInfo* info, const fab::Params& params);
    std::string getRegisterName(unsigned int index) const;

    // Empty delegates keep the current ones.
    void startGroup(const std::string& name, ReadDelegate read, WriteDelegate write, bool isPseudoGroup);

    // Each returns the register's index.
    unsigned addReg(const std::string& name, uint32_t id, uint32_t bitWidth, const std::string& description,
                    vadedi::VESKRegAccessAttribute_t attribute, bool hasSideEffects, vadedi::VESKRegDisplay_t display,
                    int32_t dwarfIndex);
    unsigned addDwarfReg(const std::string& name, uint32_t id, uint32_t bitWidth, const std::string& description,
                         vadedi::VESKRegAccessAttribute_t attribute, int32_t dwarfIndex, bool hasSideEffects,
                         vadedi::VESKRegDisplay_t display);
    unsigned addFloatReg(const std::string& name, uint32_t id, uint32_t bitWidth, const std::string& description,
                         vadedi::VESKRegAccessAttribute_t attribute, bool hasSideEffects, unsigned unused);
    unsigned addSymbolReg(const std::string& name, uint32_t id, uint32_t bitWidth, const std::string& description,
                          const std::string& valueNames, vadedi::VESKRegAccessAttribute_t attribute,
                          bool hasSideEffects, int32_t dwarfIndex);
    unsigned addStringReg(const std::string& name, uint32_t id, uint32_t bitWidth, const std::string& description,
                          vadedi::VESKRegAccessAttribute_t attribute, bool hasSideEffects, unsigned unused);
    unsigned addDwarfStringReg(const std::string& name, uint32_t id, uint32_t bitWidth,
                               const std::string& description, unsigned unused,
                               vadedi::VESKRegAccessAttribute_t attribute, bool hasSideEffects);

    // Fields of the register declared last: 1 when added, 0 when not.
    int addRegField(const std::string& name, uint32_t lsbOffset, uint32_t bitWidth, const std::string& description,
                    bool hasSideEffects, vadedi::VESKRegDisplay_t display);
    int addRegSymbolField(const std::string& name, uint32_t lsbOffset, uint32_t bitWidth,
                          const std::string& description, const std::string& valueNames, bool hasSideEffects);

    int RegisterRead(unsigned index, uint64_t* value, bool doSideEffects) override;
    int RegisterReadString(unsigned index, std::string& text, bool doSideEffects) override;
    int RegisterWrite(unsigned index, const uint64_t* value, bool doSideEffects) override;
    int RegisterWriteString(unsigned index, const std::string& text, bool doSideEffects) override;
    // Accesses of groups that keep the default delegates; this class has no registers.
    virtual vadedi::VESKReturn_t readReg(unsigned int id, unsigned char* data, bool doSideEffects);
    virtual vadedi::VESKReturn_t writeReg(unsigned int id, const unsigned char* data, bool doSideEffects);

    vadedi::VESKReturn_t doReadRegister(void* entry, unsigned char* data, bool doSideEffects);
    vadedi::VESKReturn_t doWriteRegister(void* entry, const unsigned char* data, bool doSideEffects);

private:
    enum class Path { Delegates, Strings };
    RegResource& newEntry(const std::string& name, const std::string& description);
    unsigned declare(const std::string& name, uint32_t id, uint32_t bitWidth, const std::string& description,
                     vadedi::VESKRegAccessAttribute_t attribute, bool hasSideEffects, vadedi::VESKRegDisplay_t display,
                     int32_t dwarfIndex, const char* fpFormat, const std::string* valueNames, Path path);
    int declareField(const std::string& name, uint32_t lsbOffset, uint32_t bitWidth, const std::string& description,
                     bool hasSideEffects, vadedi::VESKRegDisplay_t display, const std::string* valueNames);
    RegResource* entryAt(unsigned index) const;
    // Gives the generic target the entries declared since it was last given any.
    void declarePending();
    void declareToTarget(RegResource& entry);

    std::vector<std::unique_ptr<RegResource>> table;
    size_t declaredToTarget = 0;  // entries the generic target has
    std::string currentGroup;
    RegResource* lastRegister = nullptr;
    ReadDelegate currentRead;
    WriteDelegate currentWrite;
    bool currentPseudoGroup = false;
};

}  // namespace pl
