#include "Framework/Components/Core/GlobalAttributes.h"

#include <atomic>

#include "Framework/Base/Text/GlobStyleMatch.h"

namespace {

// Constant-initialised, so it is valid before any static instance is constructed.
std::atomic<GlobalSystemAttributes*> currentInstance{nullptr};

}  // namespace

GlobalSystemAttributes::GlobalSystemAttributes() { currentInstance = this; }

GlobalSystemAttributes::~GlobalSystemAttributes() { currentInstance = nullptr; }

GlobalSystemAttributes* GlobalSystemAttributes::getGlobalSystemAttributes() { return currentInstance; }

void GlobalSystemAttributes::addRule(const std::string& pattern, bool expose)
{
    if (!pattern.empty())
        m_rules.push_back({pattern, expose});
}

void GlobalSystemAttributes::hideParameter(const std::string& pattern) { addRule(pattern, false); }

void GlobalSystemAttributes::exposeParameter(const std::string& pattern) { addRule(pattern, true); }

bool GlobalSystemAttributes::isParameterExposed(const std::string& name) const
{
    if (name.empty())
        return false;
    bool exposed = true;
    for (const Rule& rule : m_rules) {
        if (GlobStyleMatch(rule.pattern, name))
            exposed = rule.expose;
    }
    return exposed;
}
