#include "Framework/Components/Core/GlobalAttributes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

class Rules : public GlobalSystemAttributes
{
public:
    explicit Rules(std::vector<std::pair<std::string, bool>> rules = {}) : m_rules(std::move(rules)) {}

    void setupGlobalSystemAttributes() override
    {
        for (const auto& rule : m_rules) {
            if (rule.second)
                exposeParameter(rule.first);
            else
                hideParameter(rule.first);
        }
    }

private:
    std::vector<std::pair<std::string, bool>> m_rules;
};

TEST(ParamGlobalAttributes, TheLastMatchingRuleDecides)
{
    const struct
    {
        std::vector<std::pair<std::string, bool>> rules;  // (pattern, expose)
        const char* name;
        bool exposed;
    } cases[] = {
        {{}, "a.size", true},
        {{}, "x", true},
        {{}, "", false},
        {{{"*", false}, {"*.size", true}}, "a.size", true},
        {{{"*", false}, {"*.size", true}}, "a.mode", false},
        {{{"*", false}, {"*.size", true}}, "", false},
        {{{"*.size", true}, {"*", false}}, "a.size", false},
        {{{"cpu?.*", false}}, "cpu0.vector", false},
        {{{"cpu?.*", false}}, "cpu10.vector", true},
        {{{"", false}}, "anything", true},  // an empty pattern adds no rule
    };
    for (const auto& c : cases) {
        Rules rules(c.rules);
        rules.setupGlobalSystemAttributes();
        EXPECT_EQ(rules.isParameterExposed(c.name), c.exposed) << c.name;
    }
}

TEST(ParamGlobalAttributes, MalformedPatternIsLeftToTheCaller)
{
    Rules rules({{"a[bc", false}});
    rules.setupGlobalSystemAttributes();
    EXPECT_THROW(rules.isParameterExposed("ab"), std::runtime_error);
}

TEST(ParamGlobalAttributes, TheLastConstructedInstanceIsCurrentUntilOneIsDestroyed)
{
    EXPECT_EQ(GlobalSystemAttributes::getGlobalSystemAttributes(), nullptr);
    Rules first;
    EXPECT_EQ(GlobalSystemAttributes::getGlobalSystemAttributes(), &first);
    {
        Rules second;
        EXPECT_EQ(GlobalSystemAttributes::getGlobalSystemAttributes(), &second);
    }
    EXPECT_EQ(GlobalSystemAttributes::getGlobalSystemAttributes(), nullptr);
}

}  // namespace
