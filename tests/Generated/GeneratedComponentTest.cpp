// The generated-component pattern on three small components: a leaf with a parameter of
// each kind and a register word, a middle one holding a leaf as "X", and a top holding a
// middle one as "child" and a leaf as "leaf" whose parameters it fixes.

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Framework/Components/Core/SimulationContext.h"
#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "support/ExitInTime.h"

namespace IoT_Halvane_2400_NMS {

HALVANE_PLAIN_COMPONENT_VESK(TestLeaf, "unreleased", 0)
HALVANE_PLAIN_COMPONENT_VESK(TestMiddle, "unreleased", 0)
HALVANE_PLAIN_COMPONENT_VESK(TestTop, ReleaseVersion, 0)
HALVANE_PLAIN_COMPONENT_VESK(TestBroken, "unreleased", 0)

class Component__TestLeaf : public GeneratedComponent<Component__TestLeaf, Component__TestLeaf_VESK>
{
public:
    using GeneratedComponent::GeneratedComponent;
    static const GeneratedDescription& describe();

    uint32_t diagnostics = 0;
    uint16_t size = 0;
    bool enabled = false;
    std::string label;
    uint32_t status = 0;
};
HALVANE_GENERATED_FACTORY(TestLeaf)

const GeneratedDescription& Component__TestLeaf::describe()
{
    static const PropertyTable properties = makePropertyTable({"TestLeaf", "Other", "A leaf", "unreleased"});
    static const GeneratedParameter parameters[] = {
        parameter<&Component__TestLeaf::diagnostics>(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
        parameter<&Component__TestLeaf::size>(intParameter(0x10000010, "size", "Size", 0, 0xFFFF, 0x100, "0x100")),
        parameter<&Component__TestLeaf::enabled>(boolParameter(0x10000011, "enabled", "Enabled", true, "true")),
        parameter<&Component__TestLeaf::label>(textParameter(0x10000012, "label", "Label", "leaf")),
    };
    static const GeneratedRegister registers[] = {
        registerWord<&Component__TestLeaf::status>("STATUS", 0x10, 0xA5),
    };
    static const GeneratedDescription description{properties.data(), parameters, {}, registers, TraceReset};
    return description;
}

class Component__TestMiddle : public GeneratedComponent<Component__TestMiddle, Component__TestMiddle_VESK>
{
public:
    using GeneratedComponent::GeneratedComponent;
    static const GeneratedDescription& describe();

    using GeneratedComponentBase::child;
    uint32_t control = 0;
};
HALVANE_GENERATED_FACTORY(TestMiddle)

const GeneratedDescription& Component__TestMiddle::describe()
{
    static const PropertyTable properties = makePropertyTable({"TestMiddle", "Other", "A middle", "unreleased"});
    static const GeneratedChild children[] = {{"X", TestLeaf_GetFactory}};
    static const GeneratedRegister registers[] = {
        registerWord<&Component__TestMiddle::control>("CONTROL", 0, 7, true),
    };
    static const GeneratedDescription description{properties.data(), {}, children, registers, ZeroRegisterWordsOnReset};
    return description;
}

class Component__TestTop : public GeneratedComponent<Component__TestTop, Component__TestTop_VESK>
{
public:
    using GeneratedComponent::GeneratedComponent;
    static const GeneratedDescription& describe();

    using GeneratedComponentBase::child;
    uint32_t leafSize = 0;

private:
    void fixLeaf(fab::Params& leaf) const { fab::Params::ParamRef(leaf, "size") = static_cast<unsigned>(leafSize); }
};
HALVANE_GENERATED_FACTORY(TestTop)

// The leaf's size and label are the top's to set; its diagnostics are re-described.
constexpr ParameterRecord LeafFilterEntries[] = {
    setByParent(intParameter(0x10000010, "size", "Size", 0, 0xFFFF, 0x100, "0x100")),
    passedOnByParent(textParameter(0x10000012, "label", "Label", "leaf")),
    intParameter(0x10000000, "diagnostics", "Leaf diagnostics", 0, 2, 2, "2"),
};
using ParameterFilter_leaf_of_TestLeaf_to_TestTop = TableParameterFilter<LeafFilterEntries>;

const GeneratedDescription& Component__TestTop::describe()
{
    static const PropertyTable properties = makePropertyTable({"TestTop", "System", "The top", ReleaseVersionText});
    static const GeneratedParameter parameters[] = {
        parameter<&Component__TestTop::leafSize>(intParameter(0x10000020, "leaf_size", "Leaf size", 0, 0xFFFF, 64, "64")),
    };
    static const GeneratedChild children[] = {
        {"child", TestMiddle_GetFactory},
        {"leaf", TestLeaf_GetFactory, makeFilter<ParameterFilter_leaf_of_TestLeaf_to_TestTop>,
         fixedBy<&Component__TestTop::fixLeaf>()},
    };
    static const GeneratedDescription description{properties.data(), parameters, children};
    return description;
}

// A multithreading-domain property that does not parse.
class Component__TestBroken : public GeneratedComponent<Component__TestBroken, Component__TestBroken_VESK>
{
public:
    using GeneratedComponent::GeneratedComponent;
    static const GeneratedDescription& describe()
    {
        static const fab::FabrionComponent::property_value_pair_t overrides[] = {{"mtdomains", "a(", 0},
                                                                                 {nullptr, nullptr, 0}};
        static const PropertyTable properties =
            makePropertyTable({"TestBroken", "Other", "Broken", "unreleased", "", overrides});
        static const GeneratedDescription description{properties.data()};
        return description;
    }
};
HALVANE_GENERATED_FACTORY(TestBroken)

// A child whose factory cannot build it, as when a model library is missing.
class ThrowingFactory : public fab::BasicComponentFactory
{
public:
    void dereference() override { delete this; }
    fab::ComponentBase* instantiate(const std::string&, fab::SimulationContext*, const fab::Params&) override
    {
        throw std::runtime_error("no model library");
    }
};

fab::ComponentFactory* ThrowingFactory_GetFactory()
{
    return new ThrowingFactory;
}

HALVANE_PLAIN_COMPONENT_VESK(TestHalfBuilt, "unreleased", 0)

class Component__TestHalfBuilt : public GeneratedComponent<Component__TestHalfBuilt, Component__TestHalfBuilt_VESK>
{
public:
    using GeneratedComponent::GeneratedComponent;
    static const GeneratedDescription& describe()
    {
        static const PropertyTable properties = makePropertyTable({"TestHalfBuilt", "Other", "", "unreleased"});
        static const GeneratedChild children[] = {{"first", TestLeaf_GetFactory}, {"cpu", ThrowingFactory_GetFactory}};
        static const GeneratedDescription description{properties.data(), {}, children};
        return description;
    }
};
HALVANE_GENERATED_FACTORY(TestHalfBuilt)

HALVANE_PLAIN_COMPONENT_VESK(TestOrphan, "unreleased", 0)

// A child type whose factory cannot be had.
class Component__TestOrphan : public GeneratedComponent<Component__TestOrphan, Component__TestOrphan_VESK>
{
public:
    using GeneratedComponent::GeneratedComponent;
    static const GeneratedDescription& describe()
    {
        static const PropertyTable properties = makePropertyTable({"TestOrphan", "Other", "", "unreleased"});
        static const GeneratedChild children[] = {{"cpu", []() -> fab::ComponentFactory* { return nullptr; }}};
        static const GeneratedDescription description{properties.data(), {}, children};
        return description;
    }
};
HALVANE_GENERATED_FACTORY(TestOrphan)

// A child whose factory fails while it publishes, as an outside model's may.
class UnpublishableFactory : public fab::BasicComponentFactory
{
public:
    void dereference() override { delete this; }
    unsigned getTargetCount() override { throw std::runtime_error("no model library"); }
    fab::ComponentBase* instantiate(const std::string&, fab::SimulationContext*, const fab::Params&) override
    {
        return nullptr;
    }
};

HALVANE_PLAIN_COMPONENT_VESK(TestHalfPublished, "unreleased", 0)

class Component__TestHalfPublished
    : public GeneratedComponent<Component__TestHalfPublished, Component__TestHalfPublished_VESK>
{
public:
    using GeneratedComponent::GeneratedComponent;
    static const GeneratedDescription& describe()
    {
        static const PropertyTable properties = makePropertyTable({"TestHalfPublished", "Other", "", "unreleased"});
        static const GeneratedChild children[] = {
            {"first", TestLeaf_GetFactory},
            {"cpu", []() -> fab::ComponentFactory* { return new UnpublishableFactory; }}};
        static const GeneratedDescription description{properties.data(), {}, children};
        return description;
    }
};
HALVANE_GENERATED_FACTORY(TestHalfPublished)

// Two children of one type, whose factory function counts its calls.
int twinFactoryCalls = 0;

HALVANE_PLAIN_COMPONENT_VESK(TestTwins, "unreleased", 0)

class Component__TestTwins : public GeneratedComponent<Component__TestTwins, Component__TestTwins_VESK>
{
public:
    using GeneratedComponent::GeneratedComponent;
    static fab::ComponentFactory* countedLeafFactory()
    {
        ++twinFactoryCalls;
        return TestLeaf_GetFactory();
    }
    static const GeneratedDescription& describe()
    {
        static const PropertyTable properties = makePropertyTable({"TestTwins", "Other", "", "unreleased"});
        static const GeneratedChild children[] = {{"a", countedLeafFactory}, {"b", countedLeafFactory}};
        static const GeneratedDescription description{properties.data(), {}, children};
        return description;
    }
};
HALVANE_GENERATED_FACTORY(TestTwins)

}  // namespace IoT_Halvane_2400_NMS

namespace {

using namespace IoT_Halvane_2400_NMS;

struct FactoryDeleter
{
    void operator()(fab::ComponentFactory* factory) const { factory->dereference(); }
};
using FactoryPtr = std::unique_ptr<fab::ComponentFactory, FactoryDeleter>;

std::vector<std::string> targetNames(fab::ComponentFactory& factory)
{
    std::vector<std::string> names;
    for (unsigned index = 0; index < factory.getTargetCount(); ++index)
        names.push_back(factory.getTargetInfo(index)->instanceName);
    return names;
}

std::vector<std::string> parameterNames(const fab::TargetInfo& target)
{
    std::vector<std::string> names;
    for (unsigned index = 0; index < target.parameterCount; ++index)
        names.push_back(target.parameterInfo[index].name);
    return names;
}

template <class Component>
std::unique_ptr<Component> build(fab::ComponentFactory* (*getFactory)(), const char* name,
                                 const fab::Params& params = {})
{
    FactoryPtr factory(getFactory());
    return std::unique_ptr<Component>(static_cast<Component*>(factory->instantiate(name, nullptr, params)));
}

// What a parent or the top-level wrapper connects to a component's "$control".
struct Parent
{
    Builtin__ControlProtocol_63 port;
    std::vector<std::pair<std::string, int>> messages;

    explicit Parent(fab::ComponentBase& component)
    {
        port.message.addBinding(fab::memberBinding(this, &Parent::onMessage));
        port.connectTo(component.findPort("$control"), fab::EdgeLabelPtr());
    }
    void onMessage(const std::string& text, int severity) { messages.emplace_back(text, severity); }
};

std::vector<std::string> keysOf(const fab::VESKMap& map)
{
    std::vector<std::string> keys;
    for (const auto& entry : map)
        keys.push_back(entry.first);
    return keys;
}

TEST(GeneratedFactory, PublishesOwnTargetThenChildrenInChildOrderOncePerProcess)
{
    FactoryPtr factory(TestTop_GetFactory());
    FactoryPtr second(TestTop_GetFactory());
    EXPECT_EQ(targetNames(*factory), (std::vector<std::string>{"", "child", "child.X", "leaf"}));
    const fab::TargetInfo* own = factory->getTargetInfo("");
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own->targetInfo->targetName, "TestTop");
    EXPECT_STREQ(own->targetInfo->version, "1.0.0");
    EXPECT_STREQ(own->targetInfo->description, "The top");
    EXPECT_STREQ(own->targetInfo->componentType, "System");
    EXPECT_STREQ(own->targetInfo->instanceName, "");
    EXPECT_EQ(own->parameterCount, 1u);
    EXPECT_EQ(own->targetInfo->numberOfParameters, 1u);
    // The terminator follows the counted records.
    EXPECT_EQ(own->parameterInfo[1].id, 0u);
    EXPECT_STREQ(own->parameterInfo[1].defaultString, "0");
    EXPECT_EQ(own->parameterInfo[1].maxValue, -1);
    EXPECT_EQ(factory->getTargetInfo(factory->getTargetCount()), nullptr);
    EXPECT_EQ(factory->getTargetInfo("child.Y"), nullptr);
    EXPECT_STREQ(factory->getTargetInfo("child.X")->targetInfo->targetName, "TestLeaf");
    // Both factories show the records built once, not copies made per factory.
    EXPECT_EQ(second->getTargetInfo("leaf")->parameterInfo, factory->getTargetInfo("leaf")->parameterInfo);
    factory.reset();
    EXPECT_EQ(second->getTargetCount(), 4u);
}

TEST(GeneratedFactory, FilterHidesFlaggedIdsAndRedescribesTheOthersUnderTheChildsIdAndName)
{
    FactoryPtr factory(TestTop_GetFactory());
    const fab::TargetInfo& leaf = *factory->getTargetInfo("leaf");
    ASSERT_EQ(parameterNames(leaf), (std::vector<std::string>{"diagnostics", "enabled"}));
    EXPECT_EQ(leaf.targetInfo->numberOfParameters, 2u);
    const vadedi::VESKParameterInfo_t& diagnostics = leaf.parameterInfo[0];
    EXPECT_EQ(diagnostics.id, 0x10000000u);
    EXPECT_STREQ(diagnostics.description, "Leaf diagnostics");
    EXPECT_EQ(diagnostics.maxValue, 2);
    EXPECT_EQ(diagnostics.defaultValue, 2);
    EXPECT_FALSE(diagnostics.isRunTime);
    const vadedi::VESKParameterInfo_t& enabled = leaf.parameterInfo[1];
    EXPECT_EQ(enabled.id, 0x10000011u);
    EXPECT_EQ(enabled.dataType, vadedi::VESK_PARAM_BOOL);
    EXPECT_EQ(enabled.minValue, FullRangeMin);
    EXPECT_STREQ(enabled.defaultString, "true");
    EXPECT_EQ(parameterNames(*factory->getTargetInfo("child.X")),
              (std::vector<std::string>{"diagnostics", "size", "enabled", "label"}));
}

TEST(GeneratedFactory, EmptyFilterPublishesAsUnfilteredAndAFullyHiddenChildKeepsItsTarget)
{
    static constexpr ParameterRecord hideAll[] = {
        setByParent(intParameter(0x10000000, "X.diagnostics", "", 0, 0, 0, "0")),
        setByParent(intParameter(0x10000010, "X.size", "", 0, 0, 0, "0")),
        passedOnByParent(boolParameter(0x10000011, "X.enabled", "", false, "false")),
        setByParent(textParameter(0x10000012, "X.label", "", "")),
    };
    auto* filtered = static_cast<ComponentFactoryBase*>(TestTop_GetFactory());
    auto* plain = static_cast<ComponentFactoryBase*>(TestTop_GetFactory());
    FactoryPtr holdFiltered(filtered), holdPlain(plain), middle(TestMiddle_GetFactory());
    filtered->publishSubComponent(middle.get(), "extra", true, GeneratedParameterFilter({}));
    plain->publishComponent(middle.get(), "extra", true);
    ASSERT_EQ(targetNames(*filtered), targetNames(*plain));
    for (unsigned index = 0; index < plain->getTargetCount(); ++index)
        EXPECT_EQ(filtered->getTargetInfo(index)->parameterInfo, plain->getTargetInfo(index)->parameterInfo);

    filtered->publishSubComponent(middle.get(), "bare", false, GeneratedParameterFilter(hideAll));
    EXPECT_EQ(filtered->getTargetInfo("bare"), nullptr);
    const fab::TargetInfo* bare = filtered->getTargetInfo("bare.X");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->parameterCount, 0u);
    EXPECT_EQ(bare->targetInfo->numberOfParameters, 0u);
    EXPECT_EQ(bare->parameterInfo, nullptr);
    EXPECT_STREQ(bare->targetInfo->targetName, "TestLeaf");
    // The same child filtered alike again shares the copy.
    filtered->publishSubComponent(middle.get(), "again", false, GeneratedParameterFilter(hideAll));
    EXPECT_EQ(filtered->getTargetInfo("again.X")->targetInfo, bare->targetInfo);
}

TEST(GeneratedFactory, FilteredTargetsShareTheChildsRecordsWhereTheFilterChangesNothingOfThem)
{
    // Names no parameter of the middle itself; re-describes one of X's without hiding any.
    static constexpr ParameterRecord relabel[] = {
        textParameter(0x10000012, "X.label", "Relabelled", "other"),
    };
    auto* top = static_cast<ComponentFactoryBase*>(TestTop_GetFactory());
    FactoryPtr holdTop(top), middle(TestMiddle_GetFactory());
    top->publishSubComponent(middle.get(), "relabelled", true, GeneratedParameterFilter(relabel));
    const fab::TargetInfo* own = middle->getTargetInfo("");
    const fab::TargetInfo* shared = top->getTargetInfo("relabelled");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->targetInfo, own->targetInfo);
    EXPECT_EQ(shared->parameterInfo, own->parameterInfo);

    const fab::TargetInfo* original = middle->getTargetInfo("X");
    const fab::TargetInfo* changed = top->getTargetInfo("relabelled.X");
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->targetInfo, original->targetInfo);
    EXPECT_NE(changed->parameterInfo, original->parameterInfo);
    ASSERT_EQ(changed->parameterCount, original->parameterCount);
    EXPECT_EQ(parameterNames(*changed), parameterNames(*original));
    EXPECT_STREQ(changed->parameterInfo[3].description, "Relabelled");
    EXPECT_STREQ(changed->parameterInfo[3].defaultString, "other");
    EXPECT_STRNE(original->parameterInfo[3].defaultString, "other");
    top->publishSubComponent(middle.get(), "again", true, GeneratedParameterFilter(relabel));
    EXPECT_EQ(top->getTargetInfo("again.X")->parameterInfo, changed->parameterInfo);
}

TEST(GeneratedComponent, ConstructionReadsClampedParametersAndGivesChildrenTheFixedValues)
{
    fab::Params params;
    params.set("leaf_size = 0x2345");
    params.set("leaf.size = 7");  // the top's value wins
    params.set("child.X.size = 0x12345");
    params.set("child.X.label = custom");
    params.set("child.X.enabled = false");
    auto top = build<Component__TestTop>(TestTop_GetFactory, "top", params);
    auto* middle = static_cast<Component__TestMiddle*>(top->child(0));
    auto* x = static_cast<Component__TestLeaf*>(middle->child(0));
    EXPECT_EQ(x->size, 0xFFFFu);  // clamped into the declared range
    EXPECT_EQ(x->label, "custom");
    EXPECT_FALSE(x->enabled);
    EXPECT_EQ(x->getHierarchicalName(), "top.child.X");
    auto* leaf = static_cast<Component__TestLeaf*>(top->child(1));
    EXPECT_EQ(top->leafSize, 0x2345u);
    EXPECT_EQ(leaf->size, 0x2345u);
    EXPECT_EQ(leaf->diagnostics, 2u);  // re-defaulted by the filter
    EXPECT_TRUE(leaf->enabled);
    EXPECT_EQ(leaf->label, "leaf");
    EXPECT_EQ(leaf->status, 0xA5u);
    EXPECT_EQ(leaf->getHierarchicalName(), "top.leaf");
    EXPECT_EQ(middle->getHierarchicalName(), "top.child");
    EXPECT_EQ(leaf->getParent(), top.get());
}

TEST(GeneratedComponent, AChildThatCannotBeBuiltFailsTheWholeConstructionWithoutLeaks)
{
    FactoryPtr factory(TestHalfBuilt_GetFactory());
    try {
        factory->instantiate("top", nullptr, fab::Params());
        ADD_FAILURE() << "built without its child";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "top: child 'cpu' could not be built: no model library");
    }
    FactoryPtr orphan(TestOrphan_GetFactory());
    EXPECT_THROW(orphan->getTargetCount(), std::runtime_error);
    EXPECT_THROW(orphan->instantiate("top", nullptr, fab::Params()), std::runtime_error);
    // The child factories taken for publication are released on the way out as well.
    FactoryPtr halfPublished(TestHalfPublished_GetFactory());
    EXPECT_THROW(halfPublished->getTargetCount(), std::runtime_error);
}

TEST(GeneratedComponent, ChildrenOfOneTypeAreBuiltByOneFactory)
{
    twinFactoryCalls = 0;
    auto twins = build<Component__TestTwins>(TestTwins_GetFactory, "twins");
    ASSERT_NE(twins, nullptr);
    EXPECT_EQ(twinFactoryCalls, 1);
}

TEST(GeneratedComponent, ParameterAccessById)
{
    auto leaf = build<Component__TestLeaf>(TestLeaf_GetFactory, "leaf");
    EXPECT_EQ(leaf->paramNameToParamAccessFuncID(""), 0xFFFFFFFFu);
    EXPECT_EQ(leaf->paramNameToParamAccessFuncID("unknown"), 0u);
    EXPECT_EQ(leaf->paramNameToParamAccessFuncID("diagnostics"), 0x10000000u);
    EXPECT_EQ(leaf->paramNameToParamAccessFuncID("label"), 0x10000012u);

    int64_t value = 0;
    std::string text;
    const int64_t wide = 0x12345;
    const struct
    {
        const char* call;
        int result;
        const char* printed;
    } cases[] = {
        {"read null", 3, ""},
        {"write null", 3, ""},
        {"read unknown", 1, "error: Component__TestLeaf::parameter_read_func: undefined parameter id '0x10000002'\n"},
        {"write id 0", 1, "error: Component__TestLeaf::parameter_write_func: undefined parameter id '0x00000000'\n"},
        {"read text of an integer", 1,
         "error: Component__TestLeaf::parameter_read_string_func: undefined parameter id '0x10000010'\n"},
        {"write integer of a text", 1,
         "error: Component__TestLeaf::parameter_write_func: undefined parameter id '0x10000012'\n"},
        {"write text of unknown", 1,
         "error: Component__TestLeaf::parameter_write_string_func: undefined parameter id '0x10000099'\n"},
        {"write wide size", 0, ""},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        const std::string call = c.call;
        int result = -1;
        if (call == "read null")
            result = leaf->parameter_read_func(0x10000002, nullptr);
        else if (call == "write null")
            result = leaf->parameter_write_func(0x10000010, nullptr);
        else if (call == "read unknown")
            result = leaf->parameter_read_func(0x10000002, &value);
        else if (call == "write id 0")
            result = leaf->parameter_write_func(leaf->paramNameToParamAccessFuncID("nothing"), &wide);
        else if (call == "read text of an integer")
            result = leaf->parameter_read_string_func(0x10000010, text);
        else if (call == "write integer of a text")
            result = leaf->parameter_write_func(0x10000012, &wide);
        else if (call == "write text of unknown")
            result = leaf->parameter_write_string_func(0x10000099, "x");
        else
            result = leaf->parameter_write_func(0x10000010, &wide);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.call;
        EXPECT_EQ(result, c.result) << c.call;
    }
    // A write keeps the member's width; a flag takes any non-zero value as true.
    EXPECT_EQ(leaf->size, 0x2345u);
    const int64_t five = 5;
    ASSERT_EQ(leaf->parameter_write_func(0x10000011, &five), 0);
    ASSERT_EQ(leaf->parameter_read_func(0x10000011, &value), 0);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(leaf->parameter_write_string_func(0x10000012, "renamed"), 0);
    ASSERT_EQ(leaf->parameter_read_string_func(0x10000012, text), 0);
    EXPECT_EQ(text, "renamed");
}

TEST(GeneratedComponent, ConfigurePopulatesTheDebugMapOnceAndTerminateReleasesIt)
{
    auto top = build<Component__TestTop>(TestTop_GetFactory, "top");
    Parent parent(*top);
    fab::VESKMap early;  // asked for before any debug target exists
    parent.port.populateVESKMap(early, "");
    EXPECT_EQ(early["top"], nullptr);
    fab::Params configuration;
    parent.port.configure(configuration);
    ASSERT_NE(top->getDebugTarget(), nullptr);
    EXPECT_EQ(top->parameterProxy(0), nullptr);  // the top fixes nothing of "child"
    VESKParameterProxy* proxy = top->parameterProxy(1);
    ASSERT_NE(proxy, nullptr);

    fab::VESKMap map;
    parent.port.populateVESKMap(map, "sys.");
    EXPECT_EQ(keysOf(map), (std::vector<std::string>{"sys.top", "sys.top.child", "sys.top.child.X", "sys.top.leaf"}));
    EXPECT_EQ(map["sys.top"], top->getDebugTarget());
    auto* leaf = static_cast<Component__TestLeaf*>(top->child(1));
    EXPECT_EQ(map["sys.top.leaf"], leaf->getDebugTarget());

    fab::VESKMap again{{"other.top", nullptr}};
    parent.port.populateVESKMap(again, "other.");
    EXPECT_EQ(keysOf(again),
              (std::vector<std::string>{"other.top", "other.top.child", "other.top.child.X", "other.top.leaf"}));
    EXPECT_EQ(again["other.top"], nullptr);  // entries already present stay
    EXPECT_EQ(top->parameterProxy(1), proxy);  // not built again

    // The proxy shows the leaf's parameters as the top publishes them.
    uint32_t count = 0;
    vadedi::VESKParameterInfo_t listed[4];
    ASSERT_EQ(proxy->VESKGetParameters(0, 4, &count, listed), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(listed[0].name, "diagnostics");
    EXPECT_STREQ(listed[1].name, "enabled");
    EXPECT_TRUE(top->ForwardParameterValueToSubcomponent(proxy, "enabled", 0, ""));
    EXPECT_FALSE(leaf->enabled);
    EXPECT_FALSE(top->ForwardParameterValueToSubcomponent(nullptr, "enabled", 0, ""));

    parent.port.terminate();
    EXPECT_EQ(top->getDebugTarget(), nullptr);
    EXPECT_EQ(leaf->getDebugTarget(), nullptr);
    EXPECT_EQ(top->parameterProxy(1), nullptr);
    parent.port.terminate();  // nothing left to release twice
}

TEST(GeneratedComponent, ForwardingAParameterValueGoesThroughTheParentsFilter)
{
    auto top = build<Component__TestTop>(TestTop_GetFactory, "top");
    Parent parent(*top);
    parent.port.configure(fab::Params());
    auto* leaf = static_cast<Component__TestLeaf*>(top->child(1));
    VESKParameterProxy* proxy = top->parameterProxy(1);
    ASSERT_NE(proxy, nullptr);
    leaf->diagnostics = 1;
    leaf->size = 0x40;
    struct Case
    {
        const char* name;
        int64_t value;
        bool forwarded;
        uint32_t diagnostics;  // the leaf's afterwards
    };
    const Case cases[] = {
        {"diagnostics", 2, true, 2},
        {"diagnostics", 9, true, 2},   // held to the filter's maximum
        {"diagnostics", -3, true, 0},  // and minimum
        {"size", 0x80, true, 0},       // hidden from the top's published list, yet the top's to set
        {"no_such_parameter", 1, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Component__TestTop::ForwardParameterValueToSubcomponent(proxy, c.name, c.value, nullptr), c.forwarded)
            << c.name << " " << c.value;
        EXPECT_EQ(leaf->diagnostics, c.diagnostics) << c.name << " " << c.value;
    }
    EXPECT_EQ(leaf->size, 0x80u);
    EXPECT_FALSE(Component__TestTop::ForwardParameterValueToSubcomponent(nullptr, "diagnostics", 1, ""));
    EXPECT_EQ(leaf->diagnostics, 0u);
    parent.port.terminate();
}

TEST(GeneratedComponent, LifecycleReachesEveryDescendantAndTheDebugTablesEndWithTheFeatureRegister)
{
    auto top = build<Component__TestTop>(TestTop_GetFactory, "top");
    auto* x = static_cast<Component__TestLeaf*>(static_cast<Component__TestMiddle*>(top->child(0))->child(0));
    auto* leaf = static_cast<Component__TestLeaf*>(top->child(1));
    Parent parent(*top);
    auto* middle = static_cast<Component__TestMiddle*>(top->child(0));
    EXPECT_EQ(middle->control, 0u);  // this component zeroes its words instead of loading reset values
    parent.port.configure(fab::Params());
    x->status = leaf->status = 0;
    const uint64_t written = 9;
    EXPECT_EQ(middle->debug_write(0, &written, false), 0);
    EXPECT_EQ(middle->control, 9u);
    parent.port.reset(1);
    EXPECT_EQ(x->status, 0xA5u);
    EXPECT_EQ(leaf->status, 0xA5u);
    EXPECT_EQ(middle->control, 0u);

    uint32_t count = 0;
    vadedi::VESKRegGroup_t groups[4];
    ASSERT_EQ(leaf->getDebugTarget()->VESKRegGetGroups(0, 4, &count, groups), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(groups[0].name, "Default");
    EXPECT_EQ(groups[0].numRegsInGroup, 1u);
    EXPECT_STREQ(groups[1].name, "ExtendedTargetFeatureRegisterGroup");
    vadedi::VESKRegInfo_t registers[2];
    ASSERT_EQ(leaf->getDebugTarget()->VESKRegGetMap(groups[0].groupID, 0, 1, &count, registers),
              vadedi::VESK_STATUS_OK);
    EXPECT_STREQ(registers[0].name, "STATUS");
    uint64_t word = 0;
    EXPECT_EQ(leaf->debug_read(0x10, &word, false), 0);
    EXPECT_EQ(word, 0xA5u);
    parent.port.terminate();
}

TEST(GeneratedComponent, PropertiesApplicationsAndReadOnlyRegisterWrites)
{
    auto top = build<Component__TestTop>(TestTop_GetFactory, "top");
    Parent parent(*top);
    EXPECT_EQ(parent.port.getProperty("component_name"), "TestTop");
    EXPECT_EQ(parent.port.getProperty("has_vesk"), "1");
    EXPECT_EQ(parent.port.getProperty("no_such_key"), "");
    std::string value = "stale";
    EXPECT_EQ(top->veskPort__GetProperty("no_such_key", value), 1);
    EXPECT_EQ(value, "");
    EXPECT_EQ(top->veskPort__GetProperty("version", value), 0);
    EXPECT_EQ(value, "1.0.0");

    top->veskPort__LoadApplicationFile("app.axf");
    top->veskPort__LoadApplicationFile("app.axf");
    std::map<std::string, std::string> applications{{"old", "x"}};
    top->veskPort__GetApplicationsAndCommandLineParams(applications);
    EXPECT_EQ(applications, (std::map<std::string, std::string>{{"app.axf", ""}}));

    parent.port.init();
    const uint64_t word = 1;
    EXPECT_EQ(top->write_no_effect(0x1c, &word, false), 0);
    ASSERT_EQ(parent.messages.size(), 1u);
    EXPECT_EQ(parent.messages[0].first, "top: Write access error: Read only register - 0x1c\n");
    EXPECT_EQ(parent.messages[0].second, 0);
}

TEST(GeneratedComponent, ResetTracesAboveDiagnosticsThreeAndReloadsRegisterWords)
{
    const struct
    {
        const char* diagnostics;
        const char* printed;
    } cases[] = {
        {"3", ""},
        {"4", "leaf::reset() enter\nleaf::reset() about to trigger composition.reset()\nleaf::reset() leave\n"},
        {"5", "leaf::reset() enter\nleaf::reset() about to trigger composition.reset()\nleaf::reset() leave\n"},
    };
    for (const auto& c : cases) {
        fab::Params params;
        params.set(std::string("diagnostics = ") + c.diagnostics);
        auto leaf = build<Component__TestLeaf>(TestLeaf_GetFactory, "sys:leaf", params);
        Parent parent(*leaf);
        leaf->status = 0;
        testing::internal::CaptureStdout();
        parent.port.reset(0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.diagnostics;
        EXPECT_EQ(leaf->status, 0xA5u);
        EXPECT_LE(leaf->diagnostics, 4u);
        EXPECT_TRUE(parent.messages.empty());
    }
}

TEST(GeneratedComponentDeathTest, PriorErrorsShutTheSimulationDownAtTheFirstReset)
{
    auto broken = build<Component__TestBroken>(TestBroken_GetFactory, "broken");
    EXPECT_EXIT_IN_TIME(
        {
            fflush(stdout);
            dup2(STDERR_FILENO, STDOUT_FILENO);
            broken->control_port__reset(0);
        },
        testing::KilledBySignal(SIGABRT),
        "ERROR: broken: .*mtdomains.*\nFATAL ERROR: Shutting down due to prior errors.");
}

}  // namespace
