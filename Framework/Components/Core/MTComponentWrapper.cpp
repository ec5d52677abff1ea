#include "Framework/Components/Core/MTComponentWrapper.h"

#include "Framework/Components/Core/FABComponentFactory.h"

namespace fab {

void MTDomainID::print(std::ostream& stream) const
{
    stream << "MTDomain:" << static_cast<unsigned>(number);
}

std::ostream& operator<<(std::ostream& stream, const MTDomainID& id)
{
    id.print(stream);
    return stream;
}

namespace {

// The first argument of the first "tool" entry; empty when there is none.
std::string wrapperChoice(const MTWrapperConfig& config)
{
    for (const MTWrapperConfig::item_t& item : config.items)
        if (item.name == "tool")
            return item.arguments.empty() ? std::string() : item.arguments.front().text;
    return std::string();
}

}  // namespace

MTComponentWrapperResult MTComponentWrapper(ComponentFactory* factory, const MTWrapperConfig& config,
                                            const std::string& domain, const std::string& name,
                                            SimulationContext* context, const Params& params)
{
    MTComponentWrapperResult result;
    if (!config.failed && !domain.empty() && wrapperChoice(config) != "no_wrap")
        return result;
    result.component = result.wrapper = factory->instantiate(name, context, params);
    return result;
}

}  // namespace fab
