#pragma once

// Multithreading domains of components, as far as this system has them: domain numbers,
// the configuration a generated component reads from its properties, and the choice of
// instantiating a component unwrapped. No domain is ever set up and no wrapper built.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace fab {

class ComponentBase;
class ComponentFactory;
class Params;
class SimulationContext;

class MTDomainID
{
public:
    explicit MTDomainID(uint8_t number = 0) : number(number) {}
    uint8_t getNumber() const { return number; }
    // "MTDomain:" and the number.
    void print(std::ostream& stream) const;

private:
    uint8_t number;
};

std::ostream& operator<<(std::ostream& stream, const MTDomainID& id);

// The multithreading-domain configuration of a generated component.
struct MTWrapperConfig
{
    struct item_t
    {
        struct string_and_pos_t
        {
            std::string text;
            uint64_t position;
        };

        std::string name;
        uint64_t position;  // of the name in the parsed text
        std::vector<string_and_pos_t> arguments;
    };

    std::string toolConfigText;  // the mtdomains_tool_config property as written
    std::string toolConfig;      // the same after parameter substitution
    std::vector<item_t> items;   // its entries
    bool failed = false;
};

struct MTComponentWrapperResult
{
    bool wrapped = false;
    ComponentBase* component = nullptr;
    ComponentBase* wrapper = nullptr;
};

// The component from `factory`, unwrapped, unless a domain is given and the "tool" entry
// of `config` asks for a wrapper other than "no_wrap": then nothing, since no wrapper
// exists here.
MTComponentWrapperResult MTComponentWrapper(ComponentFactory* factory, const MTWrapperConfig& config,
                                            const std::string& domain, const std::string& name,
                                            SimulationContext* context, const Params& params);

}  // namespace fab
