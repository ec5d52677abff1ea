// The generated-component pattern on three small components: a leaf with a parameter of
// each kind and a register word, a middle one holding a leaf as "X", and a top holding a
// middle one as "child" and a leaf as "leaf" whose parameters it fixes.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Components/SimulationContext.h"
#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/GeneratedComponentFactory.h"

namespace IoT_Halvane_2400_NMS {

HALVANE_PLAIN_COMPONENT_VESK(TestLeaf, "unreleased", 0)
HALVANE_PLAIN_COMPONENT_VESK(TestMiddle, "unreleased", 0)
HALVANE_PLAIN_COMPONENT_VESK(TestTop, ReleaseVersion, 0)

class Component__TestLeaf : public GeneratedComponent<Component__TestLeaf, Component__TestLeaf_VESK>
{
public:
    Component__TestLeaf(const char* name, fab::SimulationContext* context, const fab::Params& params)
        : GeneratedComponent(name, context, params)
    {
    }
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
    Component__TestMiddle(const char* name, fab::SimulationContext* context, const fab::Params& params)
        : GeneratedComponent(name, context, params)
    {
    }
    static const GeneratedDescription& describe();
};
HALVANE_GENERATED_FACTORY(TestMiddle)

const GeneratedDescription& Component__TestMiddle::describe()
{
    static const PropertyTable properties = makePropertyTable({"TestMiddle", "Other", "A middle", "unreleased"});
    static const GeneratedChild children[] = {{"X", TestLeaf_GetFactory}};
    static const GeneratedDescription description{properties.data(), {}, children};
    return description;
}

class Component__TestTop : public GeneratedComponent<Component__TestTop, Component__TestTop_VESK>
{
public:
    Component__TestTop(const char* name, fab::SimulationContext* context, const fab::Params& params)
        : GeneratedComponent(name, context, params)
    {
    }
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

TEST(GeneratedFactory, PublishesOwnTargetThenChildrenInChildOrder)
{
    FactoryPtr factory(TestTop_GetFactory());
    EXPECT_EQ(targetNames(*factory), (std::vector<std::string>{"", "child", "child.X", "leaf"}));
    const fab::TargetInfo* own = factory->getTargetInfo("");
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own->targetInfo->targetName, "TestTop");
    EXPECT_STREQ(own->targetInfo->version, "1.0.0");
    EXPECT_EQ(own->parameterCount, 1u);
    EXPECT_EQ(factory->getTargetInfo(factory->getTargetCount()), nullptr);
}

}  // namespace
