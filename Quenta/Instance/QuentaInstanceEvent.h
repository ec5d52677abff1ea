#pragma once

// The event facet of a debug-server instance: its event source descriptions by name, as
// far as the component framework keeps them until the server's instances are built.
// Descriptions are never removed, so references to them stay valid.

#include <deque>
#include <map>
#include <string>

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Instance/QuentaEventSourceInfo.h"

namespace quenta {
namespace r0main {

class QuentaInstanceEvent
{
public:
    explicit QuentaInstanceEvent(const std::string& instanceName = std::string()) : instanceName_(instanceName) {}

    bool hasEventSource(const std::string& name) const { return idsByName_.count(name) != 0; }

    // A new description under `name`, which then names it also when it named another.
    EventSourceInfo& addEventSource(const std::string& name, bool isHidden)
    {
        sources_.emplace_back();
        EventSourceInfo& info = sources_.back();
        info.evSrcId = sources_.size() - 1;
        info.name = name;
        info.isHidden = isHidden;
        idsByName_[name] = info.evSrcId;
        return info;
    }
    void deleteEventSource(const std::string& name)
    {
        if (!idsByName_.erase(name))
            throw QuentaInternalError("Internal Error: Unknown event in deleteEventSource, instance name = " +
                                      instanceName_ + ", event name = " + name);
    }
    void renameEventSource(const std::string& oldName, const std::string& newName)
    {
        auto it = idsByName_.find(oldName);
        if (it == idsByName_.end())
            throw QuentaInternalError("renameEventSource(" + oldName + ", " + newName + "): Unknown event source");
        const uint64_t id = it->second;
        if (hasEventSource(newName))
            deleteEventSource(newName);
        idsByName_.erase(oldName);
        sources_[id].name = newName;
        idsByName_[newName] = id;
    }
    EventSourceInfo& enhanceEventSource(const std::string& name)
    {
        auto it = idsByName_.find(name);
        if (it == idsByName_.end())
            throw QuentaInternalError("enhanceEventSource(" + name + "): Unknown event source");
        return sources_[it->second];
    }

private:
    std::string instanceName_;
    std::deque<EventSourceInfo> sources_;
    std::map<std::string, uint64_t> idsByName_;
};

}  // namespace r0main
}  // namespace quenta
