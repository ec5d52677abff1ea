#pragma once

// A register-window block built through its factory and started as the simulation starts
// it, with a bus master on its "pvbus_s", its messages, and its debug target's registers.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Debug/VESKBase.h"
#include "Generated/ClockTestSupport.h"
#include "Generated/RegisterBusMaster.h"

namespace window_test {

// The instance path of every block built here.
constexpr const char* BlockName = "top.host.block";
constexpr const char* BlockPath = "host.block";

template <class Component>
class Window
{
public:
    explicit Window(fab::ComponentFactory* (*getFactory)(), const fab::Params& params = fab::Params())
        : block(getFactory, scheduler, BlockName, params), bus(block->findPort("pvbus_s"))
    {
        block.start();
        block.messages.clear();
    }
    ~Window() { block.terminate(); }

    uint32_t read(uint64_t offset) { return bus.read32(offset); }
    void write(uint64_t offset, uint32_t value) { bus.write32(offset, value); }
    pv::Tx_Result read(uint64_t offset, uint32_t bytes, uint64_t& value) { return bus.read(offset, value, bytes); }

    // The texts of the messages since the last call, and their severities.
    std::vector<std::pair<std::string, int>> takeMessages()
    {
        std::vector<std::pair<std::string, int>> taken;
        taken.swap(block.messages);
        return taken;
    }
    std::vector<std::string> takeTexts()
    {
        std::vector<std::string> texts;
        for (const auto& entry : takeMessages())
            texts.push_back(entry.first);
        return texts;
    }

    // The debug target's registers, every group in group order.
    std::vector<vadedi::VESKRegInfo_t> debugRegisters()
    {
        fab::VESKBase* target = block->getDebugTarget();
        std::vector<vadedi::VESKRegInfo_t> all;
        vadedi::VESKRegGroup_t groups[8];
        uint32_t groupCount = 0;
        EXPECT_EQ(target->VESKRegGetGroups(0, 8, &groupCount, groups), vadedi::VESK_STATUS_OK);
        for (uint32_t group = 0; group < groupCount; ++group) {
            std::vector<vadedi::VESKRegInfo_t> registers(groups[group].numRegsInGroup);
            uint32_t count = 0;
            EXPECT_EQ(target->VESKRegGetMap(groups[group].groupID, 0, uint32_t(registers.size()), &count,
                                            registers.data()),
                      vadedi::VESK_STATUS_OK);
            all.insert(all.end(), registers.begin(), registers.begin() + count);
        }
        return all;
    }
    std::vector<std::string> debugRegisterNames()
    {
        std::vector<std::string> names;
        for (const vadedi::VESKRegInfo_t& info : debugRegisters())
            names.push_back(info.name);
        return names;
    }
    // A debugger's write and read of the register `name` through the debug target.
    void debugWrite(const std::string& name, uint64_t value)
    {
        vadedi::VESKReg_t reg{};
        reg.regNumber = registerNumber(name);
        std::memcpy(reg.bytes, &value, sizeof value);
        uint32_t done = 0;
        EXPECT_EQ(block->getDebugTarget()->VESKRegWrite(1, &reg, &done, true), vadedi::VESK_STATUS_OK);
    }
    uint64_t debugRead(const std::string& name)
    {
        vadedi::VESKReg_t reg{};
        reg.regNumber = registerNumber(name);
        uint32_t done = 0;
        EXPECT_EQ(block->getDebugTarget()->VESKRegRead(1, &reg, &done, true), vadedi::VESK_STATUS_OK);
        uint64_t value = 0;
        std::memcpy(&value, reg.bytes, sizeof value);
        return value;
    }

    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component> block;
    register_test::BusMaster bus;

private:
    uint32_t registerNumber(const std::string& name)
    {
        for (const vadedi::VESKRegInfo_t& info : debugRegisters())
            if (name == info.name)
                return info.regNumber;
        ADD_FAILURE() << "no debug register " << name;
        return 0;
    }
};

// A block's parameters from name and value texts.
inline fab::Params parameters(std::initializer_list<std::pair<const char*, const char*>> values)
{
    fab::Params params;
    for (const auto& value : values)
        fab::Params::ParamRef(params, value.first) = value.second;
    return params;
}

struct ReleaseFactory
{
    void operator()(fab::ComponentFactory* factory) const { factory->dereference(); }
};
using OwnedFactory = std::unique_ptr<fab::ComponentFactory, ReleaseFactory>;

// The window's size is fixed by the block, so no target the factory publishes offers it.
inline void expectNoSizeParameter(fab::ComponentFactory& factory)
{
    for (unsigned target = 0; target < factory.getTargetCount(); ++target) {
        const fab::TargetInfo* info = factory.getTargetInfo(target);
        for (unsigned index = 0; index < info->parameterCount; ++index)
            EXPECT_STRNE(info->parameterInfo[index].name, "size") << info->instanceName;
    }
}

// "<instance>.<parameter>" for every parameter the factory's targets publish.
inline std::set<std::string> publishedParameters(fab::ComponentFactory& factory)
{
    std::set<std::string> names;
    for (unsigned target = 0; target < factory.getTargetCount(); ++target) {
        const fab::TargetInfo* info = factory.getTargetInfo(target);
        for (unsigned index = 0; index < info->parameterCount; ++index)
            names.insert(std::string(info->instanceName) + "." + info->parameterInfo[index].name);
    }
    return names;
}

// "<path><text>" as the blocks' messages are.
inline std::string at(const std::string& text)
{
    return std::string(BlockPath) + text;
}

// A register of a debug target's first register group, by name.
inline uint32_t debugRegisterNumber(vadedi::VESK& target, const std::string& name)
{
    vadedi::VESKRegInfo_t registers[16];
    uint32_t count = 0;
    target.VESKRegGetMap(0, 0, 16, &count, registers);
    for (uint32_t index = 0; index < count; ++index)
        if (name == registers[index].name)
            return registers[index].regNumber;
    ADD_FAILURE() << "no register " << name;
    return 0;
}

}  // namespace window_test
