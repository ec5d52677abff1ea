#pragma once

// Typed calls of other debug-server instances, as far as the component framework makes
// them until the server core is built. Each call waits for its response and returns an
// error code (E_ok on success); the base answers every call with E_internal_error.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaErrorCode.h"
#include "Quenta/Core/QuentaRecords.h"

namespace quenta {
namespace r0main {

struct ResourceGroupInfo
{
    std::string name;
    std::string description;
};

class QuentaCppAdapter
{
public:
    virtual ~QuentaCppAdapter() {}
    // Every registered instance whose name starts with `prefix`.
    virtual QuentaErrorCode instanceRegistry_getList(std::vector<InstanceInfo>& result, const std::string& prefix,
                                                     bool)
    {
        (void)result;
        (void)prefix;
        return E_internal_error;
    }
    // The instance's properties by name.
    virtual QuentaErrorCode instance_getProperties(uint64_t instId, std::map<std::string, QuentaValue>& result)
    {
        (void)instId;
        (void)result;
        return E_internal_error;
    }
    // The instance's resource groups.
    virtual QuentaErrorCode resource_getListOfResourceGroups(uint64_t instId, std::vector<ResourceGroupInfo>& result)
    {
        (void)instId;
        (void)result;
        return E_internal_error;
    }
    // The instance's resources of `group`, of every group when it is empty.
    virtual QuentaErrorCode resource_getList(uint64_t instId, const std::string& group,
                                             std::vector<ResourceInfo>& result)
    {
        (void)instId;
        (void)group;
        (void)result;
        return E_internal_error;
    }
    virtual QuentaErrorCode resource_read(uint64_t instId, const std::vector<uint64_t>& rscIds,
                                          ResourceReadResult& result)
    {
        (void)instId;
        (void)rscIds;
        (void)result;
        return E_internal_error;
    }
    // Plug-in loading through the global instance (instance id 0): the factory instances
    // that the library at `path` registered.
    virtual QuentaErrorCode plugin_load(uint64_t instId, const std::string& path, std::vector<InstanceInfo>& result)
    {
        (void)instId;
        (void)path;
        (void)result;
        return E_internal_error;
    }
    // Whether the instance supports every function named.
    virtual QuentaErrorCode instance_checkFunctionSupport(uint64_t instId, const std::vector<std::string>& functions,
                                                          bool& result)
    {
        (void)instId;
        (void)functions;
        (void)result;
        return E_internal_error;
    }
    virtual QuentaErrorCode plugin_getInstantiationParameterInfo(uint64_t instId, std::vector<ResourceInfo>& result)
    {
        (void)instId;
        (void)result;
        return E_internal_error;
    }
    virtual QuentaErrorCode plugin_instantiate(uint64_t instId, const std::string& instName,
                                               const std::vector<InstantiationParameterValue>& paramValues,
                                               PluginInstantiationResult& result)
    {
        (void)instId;
        (void)instName;
        (void)paramValues;
        (void)result;
        return E_internal_error;
    }
};

}  // namespace r0main
}  // namespace quenta
