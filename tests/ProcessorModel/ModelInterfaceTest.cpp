// The four models of the processor-model library, loaded through the model library's
// loader: their targets and parameters, and every port the containers connect, with
// the protocol they connect it with.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Runtime/CTModelLoader.h"
#include "Platform/Generated/Protocols/PortProtocols.h"
#include "support/TestScheduler.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using Maker = std::function<std::unique_ptr<fab::Port>()>;

template <class P>
Maker protocol()
{
    return [] { return std::make_unique<P>(); };
}

struct PortUse
{
    const char* name;
    int elements;  // 0 for a single port
    Maker partner;  // a port of the protocol the container joins it with
};

struct ModelUse
{
    const char* model;
    fab::ComponentFactory* (*getFactory)();
    std::vector<std::string> parameters;  // keys as the containers' filters and values name them
    std::vector<PortUse> ports;
    unsigned targets;
};

std::vector<std::string> perCore(std::vector<std::string> keys, const std::vector<std::string>& names)
{
    for (unsigned n = 0; n < 4; ++n)
        for (const std::string& name : names)
            keys.push_back("cpu" + std::to_string(n) + "." + name);
    return keys;
}

std::vector<std::string> interfaces(std::vector<std::string> keys)
{
    for (unsigned k = 1; k < 4; ++k)
        for (const char* name : {"cluster_id", "core_id", "inout_port_number_to_use"})
            keys.push_back("interface" + std::to_string(k) + "." + name);
    return keys;
}

const std::vector<ModelUse>& uses()
{
    static const std::vector<ModelUse> table = {
        {"VANTOR_Pellix-A48x4",
         VANTORPellixA48x4CT_GetFactory,
         perCore({"CLUSTER_ID", "GICDISABLE", "icache-state_modelled", "dcache-state_modelled"},
                 {"RVBARADDR", "semihosting-heap_base", "semihosting-heap_limit", "semihosting-stack_base",
                  "semihosting-stack_limit"}),
         {{"pvbus_m0", 0, protocol<PVBus_63>()},
          {"clk_in", 0, protocol<ClockSignal_63>()},
          {"cntvalueb", 0, protocol<CounterInterface_63>()},
          {"event", 0, protocol<Signal_63>()},
          {"presetdbg", 0, protocol<Signal_63>()},
          {"l2reset", 0, protocol<Signal_63>()},
          {"reset", 4, protocol<Signal_63>()},
          {"cpuporeset", 4, protocol<Signal_63>()},
          {"irq", 4, protocol<Signal_63>()},
          {"fiq", 4, protocol<Signal_63>()},
          {"virq", 4, protocol<Signal_63>()},
          {"vfiq", 4, protocol<Signal_63>()},
          {"CNTPNSIRQ", 4, protocol<Signal_63>()},
          {"CNTPSIRQ", 4, protocol<Signal_63>()},
          {"CNTVIRQ", 4, protocol<Signal_63>()},
          {"CNTHPIRQ", 4, protocol<Signal_63>()},
          {"ticks", 4, protocol<InstructionCount_63>()},
          {"cryptodisable", 4, protocol<Signal_63>()},
          {"cfgend", 4, protocol<Signal_63>()},
          {"vinithi", 4, protocol<Signal_63>()},
          {"aa64naa32", 4, protocol<Signal_63>()},
          {"rvbaraddr", 4, protocol<Value_64_63>()},
          {"cfgte", 4, protocol<Signal_63>()},
          {"cp15sdisable", 4, protocol<Signal_63>()}},
         5},
        {"GIC_287",
         GIC_287_GetFactory,
         interfaces({"NUM_CPUS", "NUM_SPIS", "interface0.core_id", "interface0.inout_port_number_to_use"}),
         {{"pvbus_s", 0, protocol<PVBus_63>()},
          {"irqs", 224, protocol<Signal_63>()},
          {"reset_signal", 0, protocol<Signal_63>()},
          {"cfgsdisable", 0, protocol<Signal_63>()},
          {"irqcpu", 4, protocol<Signal_63>()},
          {"fiqcpu", 4, protocol<Signal_63>()},
          {"virqcpu", 4, protocol<Signal_63>()},
          {"vfiqcpu", 4, protocol<Signal_63>()},
          {"cntpnsirq", 4, protocol<Signal_63>()},
          {"cntpsirq", 4, protocol<Signal_63>()},
          {"cntvirq", 4, protocol<Signal_63>()},
          {"cnthpirq", 4, protocol<Signal_63>()}},
         1},
        {"VANTOR_Pellix-M2+",
         VANTORPellixM2PlusCT_GetFactory,
         {"NUM_MPU_REGION", "WIC", "VTOR"},
         {{"clk_in", 0, protocol<ClockSignal_63>()},
          {"stclk", 0, protocol<ClockSignal_63>()},
          {"stcalib", 0, protocol<Value_63>()},
          {"intisr", 32, protocol<Signal_63>()},
          {"intnmi", 0, protocol<Signal_63>()},
          {"poreset", 0, protocol<Signal_63>()},
          {"sysreset", 0, protocol<Signal_63>()},
          {"sysresetreq", 0, protocol<Signal_63>()},
          {"ticks", 0, protocol<InstructionCount_63>()},
          {"pvbus_m", 0, protocol<PVBus_63>()},
          {"io_port_out", 0, protocol<Value_63>()},
          {"io_port_in", 0, protocol<Value_63>()}},
         1},
        {"VANTOR_Pellix-M6",
         VANTORPellixM6CT_GetFactory,
         {"WIC"},
         {{"clk_in", 0, protocol<ClockSignal_63>()},
          {"stclk", 0, protocol<ClockSignal_63>()},
          {"poreset", 0, protocol<Signal_63>()},
          {"sysreset", 0, protocol<Signal_63>()},
          {"pvbus_m", 0, protocol<PVBus_63>()},
          {"intisr", 240, protocol<Signal_63>()},
          {"intnmi", 0, protocol<Signal_63>()},
          {"event", 0, protocol<Signal_63>()},
          {"ticks", 0, protocol<InstructionCount_63>()}},
         1},
    };
    return table;
}

std::set<std::string> publishedParameterKeys(fab::ComponentFactory& factory)
{
    std::set<std::string> keys;
    for (unsigned t = 0; t < factory.getTargetCount(); ++t) {
        const fab::TargetInfo* target = factory.getTargetInfo(t);
        for (uint32_t p = 0; p < target->parameterCount; ++p) {
            const std::string name = target->parameterInfo[p].name;
            keys.insert(target->instanceName.empty() ? name : target->instanceName + "." + name);
        }
    }
    return keys;
}

class EveryModel : public ::testing::TestWithParam<ModelUse>
{
protected:
    halvane_test::TestScheduler scheduler;
};

TEST_P(EveryModel, PublishesItsTargetsAndTheParametersTheContainersFixAndFilter)
{
    const ModelUse& use = GetParam();
    fab::ComponentFactory* factory = use.getFactory();
    ASSERT_EQ(factory->getTargetCount(), use.targets);
    const fab::TargetInfo* own = factory->getTargetInfo(0u);
    EXPECT_EQ(own->instanceName, "");
    EXPECT_STREQ(own->targetInfo->targetName, use.model);
    for (unsigned core = 1; core < use.targets; ++core) {
        const fab::TargetInfo* target = factory->getTargetInfo(core);
        EXPECT_EQ(target->instanceName, "cpu" + std::to_string(core - 1));
        EXPECT_TRUE(target->targetInfo->executesSoftware);
        EXPECT_EQ(factory->getTargetInfo(target->instanceName), target);
    }
    EXPECT_EQ(factory->getTargetInfo(use.targets), nullptr);
    const std::set<std::string> keys = publishedParameterKeys(*factory);
    for (const std::string& key : use.parameters)
        EXPECT_TRUE(keys.count(key)) << use.model << " publishes no parameter " << key;
    factory->dereference();
}

TEST_P(EveryModel, InstantiatesWithEveryPortTheContainersJoinInTheirProtocol)
{
    const ModelUse& use = GetParam();
    fab::ComponentFactory* factory = use.getFactory();
    std::unique_ptr<fab::ComponentBase> model(
        factory->instantiate(std::string("top:") + "model", scheduler.context(), fab::Params()));
    factory->dereference();
    ASSERT_NE(model, nullptr);
    for (const PortUse& port : use.ports) {
        const int elements = port.elements ? port.elements : 1;
        for (int element = 0; element < elements; ++element) {
            fab::Port* found =
                port.elements ? model->findPortOrNullptr(port.name, element) : model->findPortOrNullptr(port.name);
            ASSERT_NE(found, nullptr) << use.model << " has no port " << port.name << "[" << element << "]";
            std::unique_ptr<fab::Port> partner = port.partner();
            EXPECT_TRUE(partner->canConnectTo(*found)) << use.model << "." << port.name << " speaks another protocol";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ProcessorModels, EveryModel, ::testing::ValuesIn(uses()),
                         [](const ::testing::TestParamInfo<ModelUse>& info) {
                             std::string name;
                             for (const char* c = info.param.model; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(ProcessorModelLoader, EachCallMakesAFactoryOfItsOwnAndAnUnknownModelIsRefusedWithTheLibrarysText)
{
    fab::ComponentFactory* first = GIC_287_GetFactory();
    fab::ComponentFactory* second = GIC_287_GetFactory();
    EXPECT_NE(first, second);
    first->dereference();
    EXPECT_EQ(second->getTargetCount(), 1u);
    second->dereference();
    try {
        zav::CreateFactory("VANTOR_Pellix-Z9");
        FAIL() << "an unknown model was accepted";
    } catch (const std::runtime_error& failure) {
        EXPECT_NE(std::string(failure.what()).find("Unknown processor model 'VANTOR_Pellix-Z9'"), std::string::npos);
    }
}

}  // namespace
