#include "Framework/Components/Trace/TraceToggleController.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using ToggleInterface::ToggleZIVOController;
using ToggleInterface::ToggleZIVOInterface;
using Log = std::vector<std::string>;

// A unit that logs "on:<name>" and "off:<name>".
class Unit : public ToggleZIVOInterface
{
public:
    Unit(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t, uint32_t*) override
    {
        return std::strcmp(name, IFNAME()) == 0 ? this : nullptr;
    }
    void turnOn() override { log_.push_back("on:" + name_); }
    void turnOff() override { log_.push_back("off:" + name_); }

private:
    Log& log_;
    std::string name_;
};

// A component that offers no toggle interface.
class Mute : public vadedi::CAInterface
{
public:
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
};

class Registry : public fab::ComponentRegistry
{
public:
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    vadedi::CAInterface* lookupComponent(const char* name) const override
    {
        auto it = components_.find(name);
        return it == components_.end() ? nullptr : it->second;
    }
    bool registerComponent(const char* name, vadedi::CAInterface* component) override
    {
        components_[name] = component;
        return true;
    }
    void visitComponentList(ComponentListVisitor* visitor) const override
    {
        for (const auto& entry : components_)
            visitor->visitComponent(entry.first.c_str(), entry.second);
    }

private:
    std::map<std::string, vadedi::CAInterface*> components_;
};

class TraceToggle : public testing::Test
{
protected:
    TraceToggle() : alpha_(log, "Alpha"), beta_(log, "Beta")
    {
        registry.registerComponent("ToggleZIVOInterfaceAlpha", &alpha_);
        registry.registerComponent("ToggleZIVOInterfaceBeta", &beta_);
        registry.registerComponent("ToggleZIVOInterfaceMute", &mute_);
        registry.registerComponent("scheduler", &alpha_);
    }

    std::pair<std::string, std::string> configure(const std::string& json)
    {
        return controller.initGuessFormat(json, &registry);
    }
    Log lines(std::initializer_list<const char*> texts)
    {
        log.clear();
        for (const char* text : texts)
            controller.processLine(text);
        return log;
    }

    Log log;
    Registry registry;
    ToggleZIVOController controller;

private:
    Unit alpha_, beta_;
    Mute mute_;
};

TEST_F(TraceToggle, StartTokenTurnsEveryUnitOn)
{
    const auto result = configure(R"({ "start" : "Test0"})");
    EXPECT_EQ(result.first, "");
    EXPECT_EQ(result.second, "");
    EXPECT_TRUE(controller.isEnabled());
    EXPECT_EQ(log, Log({"off:Alpha", "off:Beta"}));
    EXPECT_EQ(lines({"Test", "Test0 ", "\nTest0\n"}), Log({"on:Alpha", "on:Beta"}));
    EXPECT_EQ(lines({"Test0"}), Log());
}

TEST_F(TraceToggle, StopSubstringTurnsUnitsOffForGood)
{
    configure(R"({"stop_substr": "root>"})");
    EXPECT_EQ(log, Log());
    EXPECT_EQ(lines({"login:", "[root> ls", "x"}), Log({"off:Alpha", "off:Beta"}));
    EXPECT_EQ(lines({"root>", "", "anything"}), Log());
}

TEST_F(TraceToggle, StartAndStopAlternate)
{
    configure(R"([{ "start" : "go", "stop" : "halt", "units" : ["Beta"] }, {"start_substr": "Part 1"}])");
    EXPECT_EQ(log, Log({"off:Beta", "off:Alpha", "off:Beta"}));
    EXPECT_EQ(lines({"go", "go", "halt", "Part 10", "go"}), Log({"on:Beta", "off:Beta", "on:Alpha", "on:Beta", "on:Beta"}));
}

struct ConfigCase
{
    const char* title;
    const char* json;
    const char* warnings;
    const char* errors;
    bool enabled;
    std::vector<const char*> lines;
    Log toggles;  // by the lines, after configuration
};

TEST_F(TraceToggle, ConfigurationProblems)
{
    const ConfigCase cases[] = {
        {"unknown method", R"({"start_prefix": "x", "stop": "y", "units": ["Alpha"]})",
         "Method 'prefix' is not a valid method. Using 'exact' method instead. \n"
         "Please refer to the 'help' parameter for a list of all valid methods.\n",
         "", true, {"xx", "x"}, {"on:Alpha"}},
        {"second start key", R"({"start": "a", "start_substr": "b", "units": ["Alpha"]})",
         "Detect multiple occurrences of start which may only appear once in a group.\n"
         "Ignoring the additional occurrence.\n",
         "", true, {"b", "a"}, {"on:Alpha"}},
        {"wrong token type", R"({"stop": 5})",
         "Expected the value of the key stop to be astring.\n"
         "Instead got type integer. Setting this value to default instead.\n"
         "At index: 0 of JSON. An empty start token and empty stop token are not allowed at the same time.\n"
         "Skipping this profile.\n",
         "", true, {"5"}, {}},
        {"missing unit", R"({"start": "a", "units": ["absent"]})", "",
         "Missing trace plugin: absent. If this was intended then add the argument in the JSON: \"required\" : false\n",
         false, {"a"}, {}},
        {"missing unit not required", R"({"start": "a", "units": ["absent", "Beta"], "required": false})", "", "",
         true, {"a"}, {"on:Beta"}},
        {"no unit found, none required", R"({"start": "a", "units": ["absent"], "required": false})", "", "", true,
         {"a"}, {}},
        {"unit without the interface", R"({"start": "a", "units": ["Mute"], "required": false})", "",
         "ToggleZIVOInterfaceMute was found, but it does not support the ToggleZIVOInterface.\n", false, {"a"}, {}},
        {"required of wrong type", R"({"start": "a", "units": ["absent"], "required": "no"})",
         "Expected the value of the key required to be atrue.\n"
         "Instead got type string. Setting this value to default instead.\n",
         "Missing trace plugin: absent. If this was intended then add the argument in the JSON: \"required\" : false\n",
         false, {"a"}, {}},
        {"units of wrong types", R"({"start": "a", "units": [7, "Alpha"]})",
         "Expected the value of the key units to be astring.\n"
         "Instead got type integer. Setting this value to default instead.\n",
         "", true, {"a"}, {"on:Alpha"}},
        {"invalid parameter", R"({"start": "a", "colour": "red"})", "",
         "Parameter colour is not a valid parameter. Use the 'help' argument to see a list of valid parameters\n",
         false, {"a"}, {}},
        {"error stops later profiles", R"([{"start": "a"}, {"start": "b", "units": ["absent"]}, {"start": "c"}])",
         "",
         "Missing trace plugin: absent. If this was intended then add the argument in the JSON: \"required\" : false\n",
         true, {"b", "c", "a"}, {"on:Alpha", "on:Beta"}},
        {"empty array", "[]", "", "", true, {"a", ""}, {}},
        {"scalar top level", "17", "Top level of JSON parameter given does not start with either an array or object.\n",
         "", true, {"17"}, {}},
        {"array of scalars", R"([3, {"start": "a", "units": ["Beta"]}])",
         "At index: 0 of JSON. Expected an object. Skipping this profile.\n", "", true, {"a"}, {"on:Beta"}},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.title);
        log.clear();
        ToggleZIVOController fresh;
        const auto result = fresh.initGuessFormat(c.json, &registry);
        EXPECT_EQ(result.first, c.warnings);
        EXPECT_EQ(result.second, c.errors);
        EXPECT_EQ(fresh.isEnabled(), c.enabled);
        log.clear();
        for (const char* line : c.lines)
            fresh.processLine(line);
        EXPECT_EQ(log, c.toggles);
    }
}

TEST_F(TraceToggle, UnreadableConfigurations)
{
    // A cut text is one error: where it ends and what was expected there.
    const auto syntax = configure(R"([{"start": "n=3")");
    EXPECT_EQ(syntax.first, "");
    EXPECT_EQ(syntax.second, "Error: the text ends where ',' or '}' was expected at line 0 column 16\n");
    EXPECT_FALSE(controller.isEnabled());
    const auto notAProfile = configure("7");
    EXPECT_EQ(notAProfile.first, "Top level of JSON parameter given does not start with either an array or object.\n");

    ToggleZIVOController unregistered;
    const auto noRegistry = unregistered.initGuessFormat(R"({"start": "a", "units": ["Alpha"]})", nullptr);
    EXPECT_EQ(noRegistry.second,
              "Component registry is a nullptr\n"
              "Missing trace plugin: Alpha. If this was intended then add the argument in the JSON: \"required\" : "
              "false\n");
    EXPECT_FALSE(unregistered.isEnabled());
}

TEST(TraceToggleHelp, TextIsExact)
{
    const char* expected = R"HELP(The configuration is JSON formatted.

At the top level this can be either:

    {...}
    [{...}, {...}, ...]

The keys are:

"start" : "TOKEN" or
    * same functionality as the key 'start_exact'.
"start_exact : "TOKEN" or
    * if the line output matches exactly TOKEN, then turn on the ToggleZIVO sources.
    * optional, if not supplied then will be enabled at startup.
"start_substr : "TOKEN"
    * if the line output is a substring of TOKEN, then turn on the ToggleZIVO sources.
    * optional, if not supplied then will be enabled at startup.

"stop" : "TOKEN" or
    * same functionality as the key 'stop_exact'.
"stop_exact" : "TOKEN" or
    * if the line output matches exactly TOKEN, then turn off the ToggleZIVO sources.
    * optional, if not supplied then will never be disabled.
"stop_substr : "TOKEN"
    * if the line output is a substring of TOKEN, then turn off the ToggleZIVO sources.
    * optional, if not supplied then will never be disabled.

"units" : ["unit0", "unit1", ...]
    * the toggleZIVO units that will be started/stopped.
    * optional, if not supplied then it will default to all toggleZIVO units.

"required" : "true" or
"required" : "false" or
    * if any of the units cannot be found then it is an error unless "required" is false.
      This allows the user to have a single value of the "units" key that does not need to
      be changed if the plugin supplying a unit is not loaded.
    * optional, by default "true"

Examples:

    { "start" : "Test0"}
    { "start" : "Test0", "stop" : "Test Passed!" }
    [{"stop_substr": "root>", units : [ "KorrinTrace", "BrindleTrace" ], required : false}, { "start": "Part 10" }]

Notes

    The different matching clauses may refer to the same unit. It is up to the unit
    to keep a counter of the times it is enabled/disabled by the ToggleZIVO mechanism.

    A profile/object can not have an empty start and stop token at the same time.

    The start/stop tokens are matched against the lines output. A line value is
    considered to finish at any control character included \n.
)HELP";
    EXPECT_EQ(ToggleZIVOController().help(), expected);
}

}  // namespace
