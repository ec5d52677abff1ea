// Finding a registered component's interface and the debug-server connection through
// the simulation's global interface.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "Framework/Components/Core/ComponentRegistry.h"
#include "support/QuentaTestConnection.h"

namespace {

struct Interface : vadedi::CAInterface
{
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
};

// A component that offers "dev.Interface" in revision 2.
struct Registered : vadedi::CAInterface
{
    Interface offered;
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t minRevision, uint32_t* actual) override
    {
        // The requested revision is a minimum: 0 to 2 are served by revision 2, while 3 is
        // refused.
        if (std::strcmp(name, "dev.Interface") != 0 || minRevision > 2)
            return nullptr;
        // The caller may pass null here, and a refused query leaves its variable unchanged.
        if (actual)
            *actual = 2;
        return &offered;
    }
};

// Plays two parts: the global interface that is asked for the registry, and the registry it hands
// out.
struct Registry : fab::ComponentRegistry
{
    std::map<std::string, vadedi::CAInterface*> components;
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t, uint32_t*) override
    {
        return std::strcmp(name, IFNAME()) == 0 ? this : nullptr;
    }
    vadedi::CAInterface* lookupComponent(const char* name) const override
    {
        // A null name goes straight to the not-found result, because building the map's string key
        // from a null pointer would be undefined.
        auto entry = name ? components.find(name) : components.end();
        return entry == components.end() ? nullptr : entry->second;
    }
};

// The rows follow the order of the checks. The first has all three pointers null and still expects
// the complaint about the registry pointer, so that check has to come first.
TEST(ComponentLookup, EachFailingStepGivesItsReason)
{
    Registry registry;
    Registered device;
    registry.components["dev"] = &device;
    Interface withoutRegistry;
    const struct
    {
        vadedi::CAInterface* owner;
        const char* component;
        const char* ifName;
        uint32_t revision;
        const char* reason;  // null: found
    } cases[] = {
        {nullptr, nullptr, nullptr, 0, "componentRegistryInterface pointer may not be NULL"},
        {&registry, nullptr, "dev.Interface", 0, "componentName pointer may not be NULL"},
        {&registry, "dev", nullptr, 0, "ifName pointer may not be NULL"},
        {&withoutRegistry, "dev", "dev.Interface", 0, "ComponentRegistry interface not found"},
        {&registry, "cpu", "dev.Interface", 0, "component not found in component registry"},
        {&registry, "dev", "dev.Interface", 3, "interface not found"},
        {&registry, "dev", "dev.Other", 0, "interface not found"},
        {&registry, "dev", "dev.Interface", 1, nullptr},
    };
    for (const auto& c : cases) {
        // The marker text shows whether the reason was written: a successful lookup has to leave
        // it as it is.
        const char* reason = "untouched";
        uint32_t actual = 0;
        vadedi::CAInterface* found =
            fab::obtainComponentInterface(c.owner, c.component, c.ifName, c.revision, &actual, &reason);
        if (c.reason) {
            EXPECT_EQ(found, nullptr);
            EXPECT_STREQ(reason, c.reason);
        } else {
            EXPECT_EQ(found, &device.offered);
            EXPECT_STREQ(reason, "untouched");
            // The found row asks for revision 1 and gets back 2, the revision offered rather than
            // the one requested.
            EXPECT_EQ(actual, 2u);
        }
    }
    // Both output pointers are optional, so a failing lookup must not write a reason through a
    // null one.
    EXPECT_EQ(fab::obtainComponentInterface(&registry, "cpu", "dev.Interface", 0, nullptr, nullptr), nullptr);
}

struct Engine : fab::CAQuentaInterface
{
    // Null until a test sets it, which gives an engine that is found but has no connection.
    quenta::r0main::QuentaConnectionInterface* connection = nullptr;
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t, uint32_t*) override
    {
        return std::strcmp(name, IFNAME()) == 0 ? this : nullptr;
    }
    quenta::r0main::QuentaConnectionInterface* getQuentaConnectionInterface() override { return connection; }
};

TEST(ComponentLookup, DebugServerConnectionOfTheEngine)
{
    quenta_test::QuentaTestConnection connection;
    Engine engine;
    Interface other;
    EXPECT_EQ(fab::getQuentaConnectionInterface(nullptr), nullptr);
    EXPECT_EQ(fab::getQuentaConnectionInterface(&other), nullptr);
    // Null here comes from the engine itself; the two calls above end earlier, at a null owner and
    // at an owner without the engine interface.
    EXPECT_EQ(fab::getQuentaConnectionInterface(&engine), nullptr);
    engine.connection = &connection;
    EXPECT_EQ(fab::getQuentaConnectionInterface(&engine), &connection);
}

}  // namespace
