#pragma once

// Switches trace plug-ins on and off while the simulation runs, driven by the lines the
// simulated software prints: a line matching a profile's start token turns its units
// on, one matching its stop token turns them off. Units are plug-ins that register a
// component named "ToggleZIVOInterface" + unit name offering "ToggleZIVOInterface".
// The configuration is JSON: one profile object or an array of them (see help()).
//
// Simulation thread only; configured once by its owner, then fed its output lines.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Framework/Components/Core/ComponentRegistry.h"
#include "Framework/Debug/CAInterface.h"

namespace ToggleInterface {

// What a plug-in offers to be switched. A unit may be switched by several profiles and
// keeps its own count of how often it was turned on and off.
class ToggleZIVOInterface : public vadedi::CAInterface
{
public:
    static constexpr const char* IFNAME() { return "ToggleZIVOInterface"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    virtual void turnOn() = 0;
    virtual void turnOff() = 0;
};

// Collects every registered unit.
class ToggleZIVOVisitor : public fab::ComponentRegistry::ComponentListVisitor
{
public:
    void visitComponent(const char* name, vadedi::CAInterface* component) override;

    std::vector<ToggleZIVOInterface*> units;
};

enum Method : int32_t
{
    exact = 0,
    substr = 1
};

// One configured object.
struct ToggleProfile
{
    std::string startToken;
    std::string stopToken;
    std::vector<ToggleZIVOInterface*> units;
    Method startMethod = exact;
    Method stopMethod = exact;
    bool on = true;  // whether the profile's units are tracing
};

class ToggleZIVOController
{
public:
    class ToggleZIVOConfigImplementation;

    ToggleZIVOController();
    // Units are not touched.
    ~ToggleZIVOController();

    std::string help() const;
    // Configures from the JSON text; returns the warnings and the errors. Problems never
    // throw: each is reported and the other members and profiles are still read, but no
    // profile is accepted after the first error.
    std::pair<std::string, std::string> initGuessFormat(const std::string& config, fab::ComponentRegistry* registry);
    // Applies one output line to every profile.
    void processLine(const std::string& line);
    // Lines are to be handed over only while true: after a configuration that accepted
    // a profile or reported no error.
    bool isEnabled() const { return enabled_; }

private:
    std::unique_ptr<ToggleZIVOConfigImplementation> implementation_;
    bool enabled_ = false;
};

}  // namespace ToggleInterface
