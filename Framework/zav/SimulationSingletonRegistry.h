#pragma once

// Named singletons that live as long as a simulation, not the process. Their table is
// kept as the component "SingletonRegistry" in the simulation's component registry; it
// is created by the first operation and destroyed, destroying every singleton through
// its callback, once the simulation has terminated and no reference is left.
//
// Use: find(name, true); when null, create the object and insert it; when done with it,
// decref(name). A context without a component registry has no table: find answers null
// and insert deletes the callback unused.

namespace fab {

class SimulationContext;

namespace details {

class SimulationSingletonRegistry
{
public:
    // Supplied with each singleton; owned by the registry from insertion on.
    class DestroySingletonCallback
    {
    public:
        // Destroys the singleton this callback was made for. Runs with the table locked:
        // it must not call back into the registry.
        virtual void destroy() = 0;
        virtual ~DestroySingletonCallback() {}
    };

    explicit SimulationSingletonRegistry(SimulationContext* context);

    // The singleton under `name`, or null; with `addReference` the caller holds one
    // reference more.
    void* find(const char* name, bool addReference);
    // Registers `object` under `name` with one reference held by the caller.
    void insert(const char* name, void* object, DestroySingletonCallback* destroyCallback);
    void decref(const char* name);
    // Releases the running simulation's hold on the context's table (once).
    static void simulationTerminated(SimulationContext* context);

private:
    class Registry;

    // The context's table, created when there is none; null without a component registry.
    Registry* table() const;

    SimulationContext* context_;
};

}  // namespace details
}  // namespace fab
