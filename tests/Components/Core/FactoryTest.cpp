// Component factories: published targets, republishing a child's targets, the lifecycle
// rule, instantiation with parameter logging and naming, the unwrapped instantiation of
// the multithreading helpers and the forwarding component.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Framework/Components/Core/ComponentBaseForwarder.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Components/Core/FabrionComponent.h"
#include "Framework/Components/Core/MTComponentWrapper.h"
#include "Framework/Components/Core/ParamsLogger.h"

namespace {

vadedi::VESKParameterInfo_t describe(uint32_t id, const char* name)
{
    vadedi::VESKParameterInfo_t info{};
    info.id = id;
    vadedi::AssignString(info.name, name, sizeof info.name);
    info.dataType = vadedi::VESK_PARAM_INT;
    return info;
}

const vadedi::VESKParameterInfo_t FlashParameters[] = {describe(1, "size"), describe(2, "mode")};
const vadedi::VESKTargetInfo_t FlashTarget{};

fab::TargetInfo targetNamed(const char* instanceName)
{
    fab::TargetInfo target;
    target.targetInfo = &FlashTarget;
    target.parameterCount = 2;
    target.parameterInfo = FlashParameters;
    target.instanceName = instanceName;
    return target;
}

// A generated component and its factory, as the generated code has them.
class Component__Flash : public fab::FabrionComponent
{
public:
    Component__Flash(const std::string& name, fab::SimulationContext* context, const fab::Params& params)
        : fab::FabrionComponent(name.c_str(), context, params, nullptr),
          size(GetParameterValue(params, "size", 64, 0, 4096))
    {
    }
    const long size;
};

int factoriesAlive = 0;
int publishingSteps = 0;

class Flash_ComponentFactoryClass : public fab::GeneratedComponentFactory
{
public:
    Flash_ComponentFactoryClass() { ++factoriesAlive; }
    ~Flash_ComponentFactoryClass() override { --factoriesAlive; }
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override
    {
        return new Component__Flash(name, context, params);
    }

protected:
    void publishTargets() override
    {
        ++publishingSteps;
        publishTarget(targetNamed(""), "");
        publishTarget(targetNamed(""), "core");
        publishTarget(targetNamed(""), "core.timer");
    }
};

fab::ComponentFactory* Flash_GetFactory()
{
    return new Flash_ComponentFactoryClass;
}

// A hand-written factory over a plain component.
class DeviceFactory : public fab::PLComponentFactory
{
public:
    DeviceFactory() : fab::PLComponentFactory(targetNamed("")) { ++factoriesAlive; }
    ~DeviceFactory() override { --factoriesAlive; }
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params&) override
    {
        return new fab::Component(name, context);
    }
};

// A parent's factory that republishes its child's targets.
class Board : public fab::GeneratedComponentFactory
{
public:
    explicit Board(bool includeOwn) : includeOwn(includeOwn) {}
    fab::ComponentBase* instantiate(const std::string&, fab::SimulationContext*, const fab::Params&) override
    {
        return nullptr;
    }

protected:
    void publishTargets() override
    {
        fab::ComponentFactory* child = Flash_GetFactory();
        publishComponent(child, "flash0", includeOwn);
        child->dereference();
    }

private:
    bool includeOwn;
};

std::vector<std::string> instanceNames(fab::ComponentFactory& factory)
{
    std::vector<std::string> names;
    for (unsigned i = 0; i < factory.getTargetCount(); ++i)
        names.push_back(factory.getTargetInfo(i)->instanceName);
    return names;
}

TEST(Factory, ChildTargetsAreRepublishedUnderTheChildsInstanceName)
{
    Board withOwn(true), withoutOwn(false);
    EXPECT_EQ(instanceNames(withOwn), (std::vector<std::string>{"flash0", "flash0.core", "flash0.core.timer"}));
    EXPECT_EQ(instanceNames(withoutOwn), (std::vector<std::string>{"flash0.core", "flash0.core.timer"}));

    const fab::TargetInfo* core = withOwn.getTargetInfo("flash0.core");
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core, withOwn.getTargetInfo(1));
    EXPECT_EQ(core->parameterInfo, FlashParameters);  // descriptions are shared, not copied
    EXPECT_EQ(core->parameterCount, 2u);
    EXPECT_EQ(core->targetInfo, &FlashTarget);
    EXPECT_EQ(withOwn.getTargetInfo(3), nullptr);
    EXPECT_EQ(withOwn.getTargetInfo("core"), nullptr);
    EXPECT_EQ(factoriesAlive, 0);
}

TEST(Factory, EmptyListAnswersNothing)
{
    struct Empty : fab::BasicComponentFactory
    {
        void dereference() override {}
        fab::ComponentBase* instantiate(const std::string&, fab::SimulationContext*, const fab::Params&) override
        {
            return nullptr;
        }
    } empty;
    EXPECT_EQ(empty.getTargetCount(), 0u);
    EXPECT_EQ(empty.getTargetInfo(0u), nullptr);
    EXPECT_EQ(empty.getTargetInfo(""), nullptr);
}

TEST(Factory, GeneratedFactoriesPublishOnFirstUseAndGoWithTheirOneRelease)
{
    publishingSteps = 0;
    fab::ComponentFactory* factory = Flash_GetFactory();
    EXPECT_EQ(factoriesAlive, 1);
    EXPECT_EQ(publishingSteps, 0);
    EXPECT_NE(factory->getTargetInfo("core.timer"), nullptr);
    EXPECT_EQ(factory->getTargetCount(), 3u);
    EXPECT_EQ(publishingSteps, 1);
    factory->dereference();
    EXPECT_EQ(factoriesAlive, 0);

    auto* handWritten = new DeviceFactory;
    EXPECT_EQ(handWritten->getTargetCount(), 1u);
    handWritten->reference();
    handWritten->dereference();
    EXPECT_EQ(factoriesAlive, 1);
    handWritten->dereference();
    EXPECT_EQ(factoriesAlive, 0);
}

TEST(Factory, InstantiatedChildrenAreNamedByTheirParent)
{
    fab::Params params;
    params.set("size", "8192");
    fab::ComponentFactory* factory = Flash_GetFactory();
    std::unique_ptr<fab::ComponentBase> flash(factory->instantiate_parameter_logging("a:b", nullptr, params));
    factory->dereference();  // the component does not need its factory
    EXPECT_EQ(flash->getName(), "b");
    EXPECT_EQ(flash->getHierarchicalName(), "a.b");
    EXPECT_EQ(static_cast<Component__Flash&>(*flash).size, 4096);
    fab::Port& control = flash->findPort("$control");
    EXPECT_EQ(control.find("message")->second->getHierarchicalName(), "a.b.$control.message");

    DeviceFactory* device = new DeviceFactory;
    std::unique_ptr<fab::ComponentBase> plain(device->instantiate_parameter_logging("a.top:dev", nullptr, params));
    device->dereference();
    EXPECT_EQ(plain->getName(), "dev");
    EXPECT_EQ(plain->findPort("$control").find("init")->second->getHierarchicalName(), "a.top.dev.$control.init");
}

TEST(Factory, ParametersAreLoggedOnlyWhenAsked)
{
    fab::Params first, second, empty;
    first.set("size", "1");
    first.set("mode", "");
    second.set("size", "2");
    second.set("mode", "fast");
    fab::ParamsLogger& logger = *fab::ParamsLogger::getInstance();
    EXPECT_EQ(&logger, fab::ParamsLogger::getInstance());

    const struct
    {
        const char* value;  // null: unset
        bool logs;
    } settings[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
    for (const auto& setting : settings) {
        if (setting.value)
            setenv("PLINTOR_LOGPARAMS", setting.value, 1);
        else
            unsetenv("PLINTOR_LOGPARAMS");
        const std::string instance = std::string("top.flash.") + (setting.value ? setting.value : "unset");
        DeviceFactory* factory = new DeviceFactory;
        delete factory->instantiate_parameter_logging(instance, nullptr, first);
        delete factory->instantiate_parameter_logging(instance, nullptr, second);
        delete factory->instantiate_parameter_logging(instance, nullptr, empty);
        factory->dereference();
        const auto records = logger.records().find(instance);
        ASSERT_EQ(records != logger.records().end(), setting.logs) << instance;
        if (setting.logs) {
            EXPECT_EQ(records->second, (std::map<std::string, std::string>{{"mode", "fast"}, {"size", "1 -> 2"}}));
        }
    }
}

TEST(MTComponentWrapper, InstantiatesUnwrappedUnlessAWrapperIsAskedFor)
{
    auto config = [](const char* tool, bool failed) {
        fab::MTWrapperConfig c;
        c.failed = failed;
        if (tool)
            c.items.push_back({"tool", 0, {{tool, 5}}});
        return c;
    };
    const struct
    {
        fab::MTWrapperConfig config;
        const char* domain;
        bool instantiated;
    } cases[] = {
        {config("no_wrap", false), "d0", true},  {config(nullptr, false), "", true},
        {config("other", true), "d0", true},     {config("other", false), "", true},
        {config("other", false), "d0", false},   {config(nullptr, false), "d0", false},
    };
    for (const auto& c : cases) {
        DeviceFactory* factory = new DeviceFactory;
        fab::MTComponentWrapperResult result =
            fab::MTComponentWrapper(factory, c.config, c.domain, "top:dev", nullptr, fab::Params());
        factory->dereference();
        EXPECT_FALSE(result.wrapped);
        EXPECT_EQ(result.component != nullptr, c.instantiated);
        EXPECT_EQ(result.component, result.wrapper);
        delete result.component;
    }
    std::ostringstream text;
    text << fab::MTDomainID(200);
    EXPECT_EQ(text.str(), "MTDomain:200");
}

// A port of one behaviour that answers a fixed number when bound.
struct AnswerPort : fab::Port
{
    fab::SlaveConnector<int()> value;
    int answer = 0;

    AnswerPort() { addConnector("value", &value); }
    void answerWith(int number)
    {
        answer = number;
        value.addBinding(fastdelegate::MakeDelegate(this, &AnswerPort::get).GetMemento());
    }
    int get() { return answer; }
};

TEST(ComponentBaseForwarder, ForwardsToTheComponentItOwns)
{
    auto* wrapped = new fab::Component("top:dev", nullptr);
    AnswerPort irq[2], out;
    irq[0].answerWith(10);
    irq[1].answerWith(11);
    wrapped->publishPeerPortIndex("irq", irq[0], 0);
    wrapped->publishPeerPortIndex("irq", irq[1], 1);
    wrapped->publishPeerPort("out", out);
    fab::ComponentBaseForwarder forwarder(wrapped);
    EXPECT_EQ(forwarder.getName(), "dev");
    EXPECT_EQ(forwarder.getHierarchicalName(), "top.dev");
    EXPECT_EQ(forwarder.getClassName(), wrapped->getClassName());
    EXPECT_EQ(&forwarder.findPort("irq", 1), &irq[1]);
    EXPECT_EQ(forwarder.findPortOrNullptr("none"), nullptr);

    AnswerPort outer[2], sink;
    sink.answerWith(7);
    forwarder.connectPortArray(fab::ComponentBaseForwarder::PortToWrapped, "irq", outer, 2);
    forwarder.connectPort(fab::ComponentBaseForwarder::WrappedToPort, "out", sink);
    EXPECT_EQ(outer[0].value(), 10);
    EXPECT_EQ(outer[1].value(), 11);
    EXPECT_EQ(out.value(), 7);
}

}  // namespace
