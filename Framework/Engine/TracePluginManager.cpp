#include "Framework/Engine/TracePluginManager.h"

#include <cstdlib>

namespace fab {

namespace {

// Reads the plug-in lists and keeps the entry names; see the header.
class NamedPluginManager : public TracePluginManager
{
public:
    void LoadPlugins() override
    {
        for (const char* variable : {"KV_TRACE_PLUGINS", "KV_PLUGINS"})
            if (const char* list = std::getenv(variable))
                for (const std::string& name : pluginEntryNames(list))
                    newTranslator_ = newTranslator_ || name == "newt";
    }
    bool WasNewTranslatorPluginLoaded() override { return newTranslator_; }
    std::vector<vadedi::VESKParameterInfo_t> GetParameterInfos() override { return {}; }
    std::vector<ZIVO::v1::PluginInstance*> Instantiate(std::vector<vadedi::VESKParameterValue_t>&) override
    {
        return {};
    }
    void setQuentaInstance(quenta::r0main::QuentaInstance*) override {}

private:
    bool newTranslator_ = false;
};

TracePluginManager* makeNamedPluginManager()
{
    return new NamedPluginManager;
}

TracePluginManager::Creator& creator()
{
    static TracePluginManager::Creator current = makeNamedPluginManager;
    return current;
}

std::string entryName(std::string entry)
{
    // Leading "|name=value|" pairs belong to the plug-in's parameters.
    while (!entry.empty() && entry[0] == '|') {
        const std::size_t close = entry.find('|', 1);
        entry = close == std::string::npos ? std::string() : entry.substr(close + 1);
    }
    const std::size_t equals = entry.find('=');
    if (equals != std::string::npos)
        return entry.substr(0, equals);
    const std::size_t slash = entry.rfind('/');
    std::string file = slash == std::string::npos ? entry : entry.substr(slash + 1);
    const std::size_t dot = file.find('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

}  // namespace

TracePluginManager* TracePluginManager::GetInstance()
{
    return creator()();
}

void TracePluginManager::setCreator(Creator replacement)
{
    creator() = replacement ? replacement : makeNamedPluginManager;
}

std::vector<std::string> pluginEntryNames(const std::string& list)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    // A separator inside "<<internal><NAME>>" or a "|...|" pair does not split.
    int angle = 0;
    bool inPair = false;
    for (std::size_t i = 0; i <= list.size(); ++i) {
        const char c = i < list.size() ? list[i] : ';';
        if (c == '<')
            ++angle;
        else if (c == '>' && angle > 0)
            --angle;
        else if (c == '|')
            inPair = !inPair;
        else if ((c == ';' || c == ':') && angle == 0 && !inPair) {
            const std::string name = entryName(list.substr(start, i - start));
            if (!name.empty())
                names.push_back(name);
            start = i + 1;
        }
    }
    return names;
}

TracePluginInstancesManager::TracePluginInstancesManager(std::vector<ZIVO::v1::PluginInstance*> instances)
    : instances_(std::move(instances))
{
}

std::vector<std::pair<std::string, vadedi::VESK*>> TracePluginInstancesManager::ExtractRuntimeParameterVESKs()
{
    std::vector<std::pair<std::string, vadedi::VESK*>> found;
    for (ZIVO::v1::PluginInstance* instance : instances_)
        if (vadedi::VESK* vesk = instance->GetRuntimeParameterVESK())
            found.emplace_back(instance->GetName(), vesk);
    return found;
}

bool TracePluginInstancesManager::sendPluginRegistrationPhase(vadedi::CAInterface* registry, uint32_t phase)
{
    for (ZIVO::v1::PluginInstance* instance : instances_)
        if (!instance->RegisterPhase(registry, phase))
            return false;
    return true;
}

bool TracePluginInstancesManager::RegisterInstances(vadedi::CAInterface* registry)
{
    return sendPluginRegistrationPhase(registry, 2);
}

void TracePluginInstancesManager::ReleaseInstances()
{
    if (released_)
        return;
    released_ = true;
    for (ZIVO::v1::PluginInstance* instance : instances_)
        instance->Release();
}

}  // namespace fab
