#include "Components/Visualisation/Visualisation.h"

#include "Components/Visualisation/SDLVisualisation.h"

#include <string>

VisRegion::~VisRegion() = default;
Visualisation::~Visualisation() = default;

std::string visualisationTitle(const char* cpuName, const char* titleTemplate)
{
    std::string title(titleTemplate);
    const std::string placeholder = "%cpu%";
    const size_t at = title.find(placeholder);
    if (at != std::string::npos)
        title.replace(at, placeholder.size(), cpuName ? cpuName : "");
    return title;
}

Visualisation* createVisualisation(const char* cpuName, const char* titleTemplate)
{
    return new SDLVisualisation(visualisationTitle(cpuName, titleTemplate));
}
