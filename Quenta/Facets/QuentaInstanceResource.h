#pragma once

// The resource facet of an instance: its registers and parameters, each a description
// and the two delegates that read and write its value, kept in named groups. A
// resource's id is its position; resources and groups are only ever appended. The facet
// holds no values: it lays out the values the delegates give in one result and keeps
// that layout intact when a delegate fails or misbehaves.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaLogger.h"
#include "Quenta/Core/QuentaRecords.h"
#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Instance/QuentaEventStream.h"
#include "Quenta/QuentaCppAdapter.h"

namespace quenta {
namespace r0main {

class QuentaInstance;

// The value a write delegate writes; both point into the request and are valid only
// during the call. `data` holds ceil(bitWidth / 64) words of a numeric resource.
struct ResourceWriteValue
{
    const uint64_t* data = nullptr;
    const std::string* string = nullptr;
};

class QuentaInstanceResource
{
public:
    using ReadDelegate = QuentaDelegate<const ResourceInfo&, ResourceReadResult&>;
    using WriteDelegate = QuentaDelegate<const ResourceInfo&, const ResourceWriteValue&>;

    struct ResourceInfoAndAccess
    {
        ResourceInfo info;
        ReadDelegate read;
        WriteDelegate write;
    };

    explicit QuentaInstanceResource(QuentaInstance* instance);
    QuentaInstanceResource(const QuentaInstanceResource&) = delete;
    QuentaInstanceResource& operator=(const QuentaInstanceResource&) = delete;

    void attachTo(QuentaInstance* instance);

    // Makes the group called `name` current, creating it first; the next resources take
    // sub-resource ids from `subRscIdStart` on, none when it is all ones.
    void beginResourceGroup(const std::string& name, const std::string& description, uint64_t subRscIdStart,
                            const std::string& cname);
    // Appends a resource to the current group. Without a current group the resource stays
    // in the list and QuentaInternalError is thrown. The reference lasts until the next add.
    ResourceInfoAndAccess& addResource(const std::string& type, const std::string& name,
                                       const std::string& description);
    void setTag(uint64_t rscId, const std::string& tag);
    // Null when `rscId` names no resource.
    ResourceInfoAndAccess* getResourceInfo(uint64_t rscId);
    size_t getNumResources() const { return resources_.size(); }

    // The names joined with the parents' names: "CTRL.EN", and "CTRL_EN" for the cnames.
    static void calcHierarchicalNames(std::vector<ResourceInfo>& resources);
    // The same, then the hierarchical names replace the names.
    static void makeNamesHierarchical(std::vector<ResourceInfo>& resources);
    static void calcHierarchicalNamesInternal(std::vector<ResourceInfo>& resources,
                                              const std::map<uint64_t, size_t>& positionById,
                                              std::vector<bool>& visited, size_t position);

    void impl_resource_getList(QuentaReceivedRequest& request);
    void impl_resource_getListOfResourceGroups(QuentaReceivedRequest& request);
    void impl_resource_getResourceInfo(QuentaReceivedRequest& request);
    void impl_resource_read(QuentaReceivedRequest& request);
    void impl_resource_write(QuentaReceivedRequest& request);

private:
    static constexpr size_t NO_GROUP = ~size_t(0);

    // Reads one resource into `result` and repairs its slot.
    void readInto(const ResourceInfoAndAccess& resource, ResourceReadResult& result);
    void answer(QuentaReceivedRequest& request);

    QuentaInstance* instance_ = nullptr;
    QuentaLogger logger_;
    std::vector<ResourceInfoAndAccess> resources_;
    std::vector<ResourceGroupInfo> groups_;
    std::map<std::string, size_t> groupIndex_;
    size_t currentGroup_ = NO_GROUP;
    uint64_t nextSubRscId_ = QUENTA_UINT64_MAX;
};

}  // namespace r0main
}  // namespace quenta
