// The component registry of a simulation and the singletons that live as long as the
// simulation, kept in a table the registry holds as "SingletonRegistry".

#include "Framework/Components/Core/SimulationContext.h"
#include "Framework/zav/SimpleComponentRegistry.h"
#include "Framework/zav/SimulationSingletonRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using fab::details::SimulationSingletonRegistry;

// Answers each interface request with null, so a test can use nothing of it but its address.
struct Offered : vadedi::CAInterface
{
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
};

// Copies the names into strings, so the record does not depend on how long the registry keeps the
// pointers it passes. The order in `seen` is the order of the visits.
struct Collector : fab::ComponentRegistry::ComponentListVisitor
{
    std::vector<std::pair<std::string, vadedi::CAInterface*>> seen;
    void visitComponent(const char* name, vadedi::CAInterface* component) override { seen.emplace_back(name, component); }
};

using Visits = std::vector<std::pair<std::string, vadedi::CAInterface*>>;

Visits visitsOf(const fab::ComponentRegistry& registry)
{
    Collector collector;
    registry.visitComponentList(&collector);
    return collector.seen;
}

// The steps share one registry, so each expectation builds on the calls before it.
TEST(SimpleComponentRegistry, RegistersHidesAndCounts)
{
    fab::SimpleComponentRegistry registry;
    // Locals are destroyed in reverse order, so these components are gone before the registry is.
    // Its destructor must therefore not call into them.
    Offered a, b, c, other;
    // A null name or a null component is refused with false and leaves no entry behind.
    EXPECT_FALSE(registry.registerComponent(nullptr, &a));
    EXPECT_FALSE(registry.registerComponent("a", nullptr));
    EXPECT_TRUE(registry.registerComponent("b", &b));
    EXPECT_TRUE(registry.registerComponent("a", &other));
    EXPECT_TRUE(registry.registerComponent("a", &a));  // replaces
    EXPECT_TRUE(registry.registerComponent("c", &c));
    registry.hideComponent("b");
    // Hiding an unknown or null name changes nothing and creates no entry.
    registry.hideComponent("unknown");
    registry.hideComponent(nullptr);
    EXPECT_EQ(visitsOf(registry), (Visits{{"a", &a}, {"c", &c}}));
    EXPECT_EQ(registry.lookupComponent("b"), &b);  // hidden, still found
    EXPECT_EQ(registry.lookupComponent("unknown"), nullptr);
    EXPECT_EQ(registry.lookupComponent(nullptr), nullptr);
    registry.visitComponentList(nullptr);

    // The call returns the count after the change: 0 + 2 = 2, then 2 - 3 = -1. A negative count is
    // kept as it is and does not remove the entry.
    EXPECT_EQ(registry.adjustReferenceCount("a", 2), 2);
    EXPECT_EQ(registry.adjustReferenceCount("a", -3), -1);
    EXPECT_EQ(registry.lookupComponent("a"), &a);
    // A name without an entry also yields 0, so the result cannot tell it from an entry whose
    // count is 0.
    EXPECT_EQ(registry.adjustReferenceCount("unknown", 1), 0);
    EXPECT_EQ(registry.adjustReferenceCount(nullptr, 1), 0);

    // Registering anew makes an entry visible again, with its count back at 0.
    registry.adjustReferenceCount("b", 5);
    EXPECT_TRUE(registry.registerComponent("b", &b));
    // Adjusting by 0 reads the count without changing it. The 5 added above must be gone.
    EXPECT_EQ(registry.adjustReferenceCount("b", 0), 0);
    // "b" was registered first and again last, yet it is visited between "a" and "c": the order
    // follows the names, not the time of registration.
    EXPECT_EQ(visitsOf(registry), (Visits{{"a", &a}, {"b", &b}, {"c", &c}}));

    registry.unregisterComponent("a");
    registry.unregisterComponent("unknown");
    registry.unregisterComponent(nullptr);
    // Unlike hiding, unregistering also makes the lookup fail.
    EXPECT_EQ(registry.lookupComponent("a"), nullptr);
    EXPECT_EQ(visitsOf(registry), (Visits{{"b", &b}, {"c", &c}}));
}

TEST(SimpleComponentRegistry, AnswersForItselfOnlyAtRevisionZeroUnlessItHasAnOuterInterface)
{
    fab::SimpleComponentRegistry registry;
    // The 9 is a marker: an accepted request overwrites it with 0, a refused one must leave it
    // alone.
    uint32_t revision = 9;
    EXPECT_EQ(registry.ObtainInterface("fab.ComponentRegistry", 0, &revision), &registry);
    EXPECT_EQ(revision, 0u);
    EXPECT_EQ(registry.ObtainInterface("vadedi.CAInterface", 0, nullptr), &registry);
    revision = 9;
    EXPECT_EQ(registry.ObtainInterface("fab.ComponentRegistry", 1, &revision), nullptr);
    EXPECT_EQ(revision, 9u);
    EXPECT_EQ(registry.ObtainInterface("fab.Other", 0, nullptr), nullptr);
    EXPECT_EQ(registry.ObtainInterface(nullptr, 0, nullptr), nullptr);

    // Records what it was asked and reports revision 4, which differs both from the requested 3
    // and from the registry's own 0. The results below can thus come from nowhere else.
    struct Outer : vadedi::CAInterface
    {
        vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actual) override
        {
            asked = std::string(name) + "/" + std::to_string(revision);
            if (actual)
                *actual = 4;
            return &answer;
        }
        Offered answer;
        std::string asked;
    } outer;
    fab::SimpleComponentRegistry forwarding(&outer);
    // Revision 3 would be refused by the registry itself, so the request must reach the outer
    // interface before any check of the registry's own.
    EXPECT_EQ(forwarding.ObtainInterface("fab.ComponentRegistry", 3, &revision), &outer.answer);
    EXPECT_EQ(outer.asked, "fab.ComponentRegistry/3");
    EXPECT_EQ(revision, 4u);
}

// A simulation whose global interface is its component registry.
struct Simulation : fab::SimulationContext
{
    vadedi::CAInterface* getGlobalInterface() override { return &registry; }
    // The table is registered under this name as long as it exists, so the lookup tells whether it
    // is alive.
    bool hasTable() { return registry.lookupComponent("SingletonRegistry") != nullptr; }
    fab::SimpleComponentRegistry registry;
};

// Writes its name to `destroyed` when it dies, which lets a test see when and how often that
// happens. The vector is held by reference and must outlive the object.
struct Singleton
{
    explicit Singleton(std::vector<std::string>& destroyed, std::string name)
        : destroyed(destroyed), name(std::move(name))
    {
    }
    ~Singleton() { destroyed.push_back(name); }
    std::vector<std::string>& destroyed;
    std::string name;
};

// Deletes the singleton in destroy(), not in its own destructor. Deleting the callback alone
// therefore leaves the singleton alive.
class DestroySingleton : public SimulationSingletonRegistry::DestroySingletonCallback
{
public:
    explicit DestroySingleton(Singleton* singleton) : singleton_(singleton) {}
    void destroy() override { delete singleton_; }

private:
    Singleton* singleton_;
};

// The table lives in the simulation's registry and is held by the simulation and by the references
// to its singletons. It goes, with its singletons, once simulationTerminated() has been called and
// the last reference is dropped, in either order.
class SimulationSingletons : public testing::Test
{
protected:
    // Finds the singleton `name` with a reference, creating it when there is none.
    Singleton* obtain(const std::string& name)
    {
        // Passing true takes a reference on a hit. On a miss the insert below brings the first
        // one, so each obtain() needs one decref().
        if (void* found = singletons.find(name.c_str(), true))
            return static_cast<Singleton*>(found);
        auto* created = new Singleton(destroyed, name);
        singletons.insert(name.c_str(), created, new DestroySingleton(created));
        return created;
    }

    // The simulation comes first because `singletons` takes its address. `destroyed` comes last
    // and is torn down first, so singletons must be gone by the end of the test body: their
    // destructors write to it.
    Simulation simulation;
    SimulationSingletonRegistry singletons{&simulation};
    std::vector<std::string> destroyed;
};

TEST_F(SimulationSingletons, ASingletonLivesUntilTheSimulationHasEnded)
{
    Singleton* x = obtain("x");
    EXPECT_TRUE(simulation.hasTable());
    EXPECT_EQ(obtain("x"), x);
    // Two calls of obtain() gave two references; these two calls bring the count to 0.
    singletons.decref("x");
    singletons.decref("x");
    EXPECT_TRUE(destroyed.empty());
    EXPECT_EQ(singletons.find("x", false), x);  // still cached without references
    // No references are left, so ending the simulation destroys the table at once.
    SimulationSingletonRegistry::simulationTerminated(&simulation);
    EXPECT_EQ(destroyed, std::vector<std::string>{"x"});
    EXPECT_FALSE(simulation.hasTable());
    // A later operation starts an empty table.
    EXPECT_EQ(singletons.find("x", false), nullptr);
    EXPECT_TRUE(simulation.hasTable());
    // The new table is empty and held by the simulation alone, so it must be ended again to
    // disappear.
    SimulationSingletonRegistry::simulationTerminated(&simulation);
    EXPECT_FALSE(simulation.hasTable());
}

TEST_F(SimulationSingletons, TheLastReferenceAfterTheEndDestroysTheTable)
{
    obtain("x");
    obtain("y");
    singletons.decref("y");
    SimulationSingletonRegistry::simulationTerminated(&simulation);
    SimulationSingletonRegistry::simulationTerminated(&simulation);  // the simulation's hold goes once
    // Even "y", which has no references, stays while "x" has one: the singletons go together with
    // the table.
    EXPECT_TRUE(destroyed.empty());
    EXPECT_TRUE(simulation.hasTable());
    // An unknown name must not use up the reference that "x" still holds.
    singletons.decref("never inserted");
    singletons.decref("x");
    EXPECT_EQ(destroyed.size(), 2u);
    EXPECT_FALSE(simulation.hasTable());
}

TEST_F(SimulationSingletons, TerminatingAnUnusedSimulationCreatesAndDestroysTheTable)
{
    // Logs the calls before passing them on. Without the forwarding, the table could not be found
    // under its name.
    struct Watcher : fab::SimpleComponentRegistry
    {
        bool registerComponent(const char* name, vadedi::CAInterface* component) override
        {
            events.push_back(std::string("register ") + name);
            return SimpleComponentRegistry::registerComponent(name, component);
        }
        void unregisterComponent(const char* name) override
        {
            events.push_back(std::string("unregister ") + name);
            SimpleComponentRegistry::unregisterComponent(name);
        }
        std::vector<std::string> events;
    };
    struct WatchedSimulation : fab::SimulationContext
    {
        vadedi::CAInterface* getGlobalInterface() override { return &registry; }
        Watcher registry;
    } watched;
    SimulationSingletonRegistry::simulationTerminated(&watched);
    // The table is made even though there is nothing to destroy, and is registered and
    // unregistered exactly once, in this order.
    EXPECT_EQ(watched.registry.events,
              (std::vector<std::string>{"register SingletonRegistry", "unregister SingletonRegistry"}));
    EXPECT_EQ(watched.registry.lookupComponent("SingletonRegistry"), nullptr);
}

TEST_F(SimulationSingletons, TheTableAnswersForItsInterfaces)
{
    obtain("x");
    vadedi::CAInterface* table = simulation.registry.lookupComponent("SingletonRegistry");
    ASSERT_NE(table, nullptr);
    vadedi::CAInterface* interfaces = table->ObtainInterface("vadedi.CAInterfaceRegistry", 0, nullptr);
    EXPECT_NE(interfaces, nullptr);
    // Both names must lead to the same object, whereas "fab.SingletonRegistry" leads to the
    // registered table itself.
    EXPECT_EQ(table->ObtainInterface("vadedi.CAInterface", 0, nullptr), interfaces);
    EXPECT_EQ(table->ObtainInterface("fab.SingletonRegistry", 0, nullptr), table);
    // Captures the error output to check that an unsupported revision is refused silently.
    testing::internal::CaptureStderr();
    EXPECT_EQ(table->ObtainInterface("fab.SingletonRegistry", 1, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    singletons.decref("x");
    SimulationSingletonRegistry::simulationTerminated(&simulation);
}

TEST_F(SimulationSingletons, ASecondInsertUnderANameKeepsBothObjectsUntilTheEnd)
{
    obtain("x");
    auto* second = new Singleton(destroyed, "x again");
    // The second insert adds a reference to the one from obtain(), making two, and find() now
    // returns the newer object. The first object's callback must still be kept, or that object
    // would never be deleted.
    singletons.insert("x", second, new DestroySingleton(second));
    EXPECT_EQ(singletons.find("x", false), second);
    SimulationSingletonRegistry::simulationTerminated(&simulation);
    singletons.decref("x");
    EXPECT_TRUE(destroyed.empty());  // one reference is left
    singletons.decref("x");
    EXPECT_EQ(destroyed.size(), 2u);
    EXPECT_FALSE(simulation.hasTable());
}

TEST(SimulationSingletonsWithoutRegistry, FindNothingAndDropTheCallback)
{
    // Tells deleting the callback apart from running it: the destructor sets the flag, while
    // destroy() fails the test.
    struct DeletedCallback : SimulationSingletonRegistry::DestroySingletonCallback
    {
        explicit DeletedCallback(bool& deleted) : deleted(deleted) {}
        ~DeletedCallback() override { deleted = true; }
        void destroy() override { ADD_FAILURE() << "the object stays with its creator"; }
        bool& deleted;
    };
    fab::SimulationContext bare;  // no global interface
    SimulationSingletonRegistry singletons(&bare);
    int object = 0;
    bool deleted = false;
    // Without a registry there is no place for the table. The callback is still taken over and
    // deleted at once, but `object` is a local variable that nothing may free.
    singletons.insert("x", &object, new DeletedCallback(deleted));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(singletons.find("x", true), nullptr);
    // Dropping a reference and ending the simulation must both cope with the missing table.
    singletons.decref("x");
    SimulationSingletonRegistry::simulationTerminated(&bare);
}

}  // namespace
