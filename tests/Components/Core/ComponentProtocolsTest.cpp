// The built-in control, debug and execution-control port classes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Framework/Components/Core/FABControlProtocol.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Debug/SimExecutionControlProtocol.h"
#include "Framework/Debug/VESKProtocol.h"

namespace {

// Checks that the three built-in port classes list their behaviours in a fixed order and that two
// control ports, once connected, call each other's bound functions. A port is iterated as pairs of
// behaviour name and connector, which the helpers here use to read the names and the binding
// state. For the connected case, each side binds member functions to its own port's connectors
// first, then the ports are joined, and a call made on one port runs the function bound on the
// other. The calls are logged per side, so the logs show which side was reached and in what order.
std::vector<std::string> behaviourNames(const fab::Port& port)
{
    std::vector<std::string> names;
    for (const auto& entry : port)
        names.push_back(entry.first);
    return names;
}

// The cast is unchecked, so this suits ports whose behaviours are all connectors. A port without
// behaviours counts as unbound.
bool allUnbound(const fab::Port& port)
{
    for (const auto& entry : port)
        if (!static_cast<fab::ConnectorBase*>(entry.second)->empty())
            return false;
    return true;
}

TEST(BuiltInProtocols, FreshPortsHaveEveryBehaviourInOrderAndUnbound)
{
    fab::FABControlProtocol control;
    fab::VESKProtocol debug;
    fab::SimExecutionControlProtocolFabrion execution;
    // The vectors are compared element by element, so a behaviour that is added, renamed or moved
    // in a port class fails here.
    EXPECT_EQ(behaviourNames(control),
              (std::vector<std::string>{"configure", "init", "interconnect", "reset", "loadApplicationFile",
                                        "serializeState", "interrupt", "disconnect", "terminate", "populateVESKMap",
                                        "step", "getProperty", "bypass", "callSimEngine", "run", "stop", "idle",
                                        "quit", "setSimulationEngine", "message", "setParameterAttribute"}));
    EXPECT_EQ(behaviourNames(debug),
              (std::vector<std::string>{"GetParameters", "GetParameterInfo", "GetParameterValues", "SetParameters",
                                        "GetInstructionCount", "GetCycleCount", "LoadApplicationFile", "GetProperty",
                                        "GetApplicationsAndCommandLineParams", "simShutdown", "veskRefresh"}));
    EXPECT_EQ(behaviourNames(execution), (std::vector<std::string>{"stop", "stopAndFatalError", "simShutdown",
                                                                   "simMessage", "simKilled", "getGlobalInterface"}));
    EXPECT_EQ(control.getProtocolID(), "VANTOR::Builtin.ControlProtocol");
    EXPECT_EQ(debug.getProtocolID(), "");
    EXPECT_EQ(execution.getProtocolID(), "");
    // The casts give the list one element type; the three classes differ, and a braced list cannot
    // deduce a common base by itself.
    for (const fab::Port* port : {static_cast<fab::Port*>(&control), static_cast<fab::Port*>(&debug),
                                  static_cast<fab::Port*>(&execution)}) {
        EXPECT_TRUE(allUnbound(*port));
        // A behaviour must point back to the port object that holds it, here the local one.
        for (const auto& entry : *port)
            EXPECT_EQ(entry.second->getParent(), port);
    }
}

// Both sides of a connection: the parent calls the child's slave behaviours, the child
// calls the parent's master ones, and either reaches the peer behaviour.
struct Side
{
    fab::FABControlProtocol port;
    std::vector<std::string> calls;

    // The memento drops the function's signature, so the compiler cannot compare it with the
    // connector's: member must have the parameters and result the connector calls with. It also
    // holds this side's address, so the side must stay in place while bound.
    template <class Connector, class Member>
    void bind(Connector& connector, Member member)
    {
        connector.addBinding(fastdelegate::MakeDelegate(this, member).GetMemento());
    }
    void configure(const fab::Params& params) { calls.push_back("configure " + params.get("x")); }
    void reset(int level) { calls.push_back("reset " + std::to_string(level)); }
    std::string getProperty(const std::string& key) { return "value of " + key; }
    // The severity is appended without a space, so "hello" with severity 0 is logged as "hello0".
    void message(const std::string& text, int severity) { calls.push_back(text + std::to_string(severity)); }
    std::string callSimEngine(const std::string& command) { return "engine: " + command; }
    void idle() { calls.push_back("idle"); }
    void quit() { calls.push_back("quit"); }
};

TEST(BuiltInProtocols, ConnectedControlPortsJoinEveryBehaviourByName)
{
    Side parent, child;
    // Each side binds just the behaviours it is to receive; a call on the opposite port ends up in
    // these functions.
    child.bind(child.port.configure, &Side::configure);
    child.bind(child.port.reset, &Side::reset);
    child.bind(child.port.getProperty, &Side::getProperty);
    child.bind(child.port.idle, &Side::idle);
    parent.bind(parent.port.message, &Side::message);
    parent.bind(parent.port.callSimEngine, &Side::callSimEngine);
    parent.bind(parent.port.quit, &Side::quit);
    ASSERT_TRUE(parent.port >> child.port);

    fab::Params params;
    params.set("x", "1");
    parent.port.configure(params);
    parent.port.reset(2);
    EXPECT_EQ(parent.port.getProperty("k"), "value of k");
    parent.port.idle();
    child.port.message("hello", 0);
    // A result travels back across the connection as well, so the caller sees the string made by
    // the parent's function.
    EXPECT_EQ(child.port.callSimEngine("run"), "engine: run");
    child.port.quit();
    EXPECT_EQ(child.calls, (std::vector<std::string>{"configure 1", "reset 2", "idle"}));
    EXPECT_EQ(parent.calls, (std::vector<std::string>{"hello0", "quit"}));
    // Connectors that are not directed return null and are skipped. The rest must have exactly one
    // partner, including those without a binding such as "init", so joining goes by name and not
    // by what is bound.
    for (const auto& entry : parent.port) {
        if (const auto* directed = entry.second->asDirectedConnector()) {
            EXPECT_EQ(directed->getConnectedTo().size(), 1u) << entry.first;
        }
    }
}

}  // namespace
