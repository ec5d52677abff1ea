#include "Quenta/Facets/QuentaInstanceResource.h"

#include "Quenta/Core/QuentaUtils.h"
#include "Quenta/Instance/QuentaFunctionDecoder.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace quenta {
namespace r0main {

namespace {

const QuentaFunctionRow<QuentaInstanceResource> resourceFunctions[] = {
    {"resource_getList", &QuentaInstanceResource::impl_resource_getList},
    {"resource_getListOfResourceGroups", &QuentaInstanceResource::impl_resource_getListOfResourceGroups},
    {"resource_getResourceInfo", &QuentaInstanceResource::impl_resource_getResourceInfo},
    {"resource_read", &QuentaInstanceResource::impl_resource_read},
    {"resource_write", &QuentaInstanceResource::impl_resource_write},
};

// The words a numeric value of `bitWidth` bits takes.
uint64_t wordsOf(uint64_t bitWidth)
{
    return bitWidth / 64 + (bitWidth % 64 != 0);
}

}  // namespace

QuentaInstanceResource::QuentaInstanceResource(QuentaInstance* instance)
    : logger_("unattached QuentaInstanceResource")
{
    if (instance)
        attachTo(instance);
}

void QuentaInstanceResource::attachTo(QuentaInstance* instance)
{
    instance_ = instance;
    logger_.setName(instance->getInstName());
    instance->getFunctionDecoder().registerFunctions(this, resourceFunctions, "QuentaInstanceResource");
}

void QuentaInstanceResource::beginResourceGroup(const std::string& name, const std::string& description,
                                                uint64_t subRscIdStart, const std::string& cname)
{
    const auto found = groupIndex_.find(name);
    if (found != groupIndex_.end()) {
        currentGroup_ = found->second;
    } else {
        currentGroup_ = groups_.size();
        groupIndex_[name] = currentGroup_;
        groups_.push_back({name, cname.empty() ? nameToCname(name) : cname, description, {}});
    }
    nextSubRscId_ = subRscIdStart;
}

QuentaInstanceResource::ResourceInfoAndAccess& QuentaInstanceResource::addResource(const std::string& type,
                                                                                   const std::string& name,
                                                                                   const std::string& description)
{
    resources_.emplace_back();
    ResourceInfo& info = resources_.back().info;
    info.rscId = resources_.size() - 1;
    info.name = name;
    info.cname = nameToCname(name);
    info.description = description;
    info.type = type;
    info.subRscId = nextSubRscId_;
    if (nextSubRscId_ != QUENTA_UINT64_MAX)
        ++nextSubRscId_;
    if (currentGroup_ == NO_GROUP)
        throw QuentaInternalError("Please call QuentaInstanceResource::beginResourceGroup() before calling "
                                  "addResource(). All resources must be in (at least one) resource group.");
    groups_[currentGroup_].resourceList.push_back(info.rscId);
    return resources_.back();
}

void QuentaInstanceResource::setTag(uint64_t rscId, const std::string& tag)
{
    ResourceInfoAndAccess* resource = getResourceInfo(rscId);
    if (!resource)
        throw QuentaInternalError("QuentaInstanceResource::setTag(): unknown resource id " + std::to_string(rscId));
    resource->info.tags[tag] = QuentaValue(true);
}

QuentaInstanceResource::ResourceInfoAndAccess* QuentaInstanceResource::getResourceInfo(uint64_t rscId)
{
    return rscId < resources_.size() ? &resources_[rscId] : nullptr;
}

void QuentaInstanceResource::calcHierarchicalNames(std::vector<ResourceInfo>& resources)
{
    std::map<uint64_t, size_t> positionById;
    for (size_t i = 0; i < resources.size(); ++i) {
        ResourceInfo& info = resources[i];
        if (info.rscId == QUENTA_UINT64_MAX)
            continue;
        positionById[info.rscId] = i;
        info.hierarchicalName = info.name;
        info.hierarchicalCname = info.cname;
    }
    std::vector<bool> visited(resources.size(), false);
    for (size_t i = 0; i < resources.size(); ++i)
        calcHierarchicalNamesInternal(resources, positionById, visited, i);
}

void QuentaInstanceResource::calcHierarchicalNamesInternal(std::vector<ResourceInfo>& resources,
                                                           const std::map<uint64_t, size_t>& positionById,
                                                           std::vector<bool>& visited, size_t position)
{
    // Marked before the parent is resolved, so a cycle of parents ends.
    if (visited[position])
        return;
    visited[position] = true;
    ResourceInfo& info = resources[position];
    const auto parent = positionById.find(info.parentRscId);
    if (parent == positionById.end())
        return;
    calcHierarchicalNamesInternal(resources, positionById, visited, parent->second);
    const ResourceInfo& parentInfo = resources[parent->second];
    info.hierarchicalName = parentInfo.hierarchicalName + "." + info.hierarchicalName;
    info.hierarchicalCname = parentInfo.hierarchicalCname + "_" + info.hierarchicalCname;
}

void QuentaInstanceResource::makeNamesHierarchical(std::vector<ResourceInfo>& resources)
{
    calcHierarchicalNames(resources);
    for (ResourceInfo& info : resources) {
        info.name = info.hierarchicalName;
        info.cname = info.hierarchicalCname;
    }
}

void QuentaInstanceResource::answer(QuentaReceivedRequest& request)
{
    sendQuentaResponse(instance_->getSendingInterface(), request);
}

void QuentaInstanceResource::impl_resource_getList(QuentaReceivedRequest& request)
{
    uint64_t rscId = QUENTA_UINT64_MAX;
    const bool hasRscId = request.getOptionalArg("rscId", rscId);
    std::string group;
    const bool hasGroup = request.getOptionalArg("group", group);
    if (hasRscId && rscId >= resources_.size())
        throw QuentaErrorExceptionString(E_unknown_resource_id, "Unknown resource id.", "");
    const auto found = groupIndex_.find(group);
    if (hasGroup && found == groupIndex_.end())
        throw QuentaErrorExceptionString(E_unknown_resource_group, "Unknown resource group.", "");
    {
        QuentaU64JsonWriter::Array list(&request.startOkResponse());
        const auto write = [&](uint64_t id) {
            if (!hasRscId || id == rscId)
                list.element(resources_[id].info);
        };
        if (hasGroup) {
            for (uint64_t id : groups_[found->second].resourceList)
                write(id);
        } else {
            for (uint64_t id = 0; id < resources_.size(); ++id)
                write(id);
        }
    }
    answer(request);
}

void QuentaInstanceResource::impl_resource_getListOfResourceGroups(QuentaReceivedRequest& request)
{
    PersistPSH<QuentaU64JsonWriter, std::vector<ResourceGroupInfo>>::persist(request.startOkResponse(), groups_);
    answer(request);
}

void QuentaInstanceResource::impl_resource_getResourceInfo(QuentaReceivedRequest& request)
{
    std::string name, group;
    request.getArg("name", name);
    request.getArg("group", group);
    const auto found = groupIndex_.find(group);
    if (found == groupIndex_.end())
        throw QuentaErrorExceptionString(E_unknown_resource_group, "Unknown resource group.", "");
    // The last of several resources of that name wins.
    const ResourceInfo* match = nullptr;
    for (uint64_t id : groups_[found->second].resourceList)
        if (resources_[id].info.name == name)
            match = &resources_[id].info;
    if (!match)
        throw QuentaErrorExceptionString(E_unknown_resource_name, "Unknown resource name.", "");
    PersistPSH<QuentaU64JsonWriter, ResourceInfo>::persist(request.startOkResponse(), *match);
    answer(request);
}

void QuentaInstanceResource::readInto(const ResourceInfoAndAccess& resource, ResourceReadResult& result)
{
    const size_t d = result.data.size(), s = result.strings.size(), u = result.undefinedBits.size();
    const bool isString = resource.info.type == "string";
    const QuentaErrorCode code = resource.read(resource.info, result);
    if (code != E_ok) {
        result.error.push_back(resource.info.rscId);
        result.error.push_back(static_cast<uint64_t>(static_cast<int64_t>(code)));
        if (isString) {
            result.strings.resize(s);
        } else {
            result.data.resize(d);
            result.undefinedBits.resize(u);
        }
    }
    // A resource owns only its own slot: what a delegate added to the other lists would
    // shift the resources after it.
    if (isString) {
        result.strings.resize(s + 1);
        result.data.resize(d);
        result.undefinedBits.resize(u);
        return;
    }
    result.strings.resize(s);
    const size_t slotEnd = d + wordsOf(resource.info.bitWidth);
    result.data.resize(slotEnd);
    std::vector<uint64_t>& undefinedBits = result.undefinedBits;
    if (!undefinedBits.empty() && undefinedBits.size() != slotEnd) {
        // The first resource to report undefined bits: all before it were defined.
        if (u == 0)
            undefinedBits.insert(undefinedBits.begin(), d, 0);
        undefinedBits.resize(slotEnd);
    }
}

void QuentaInstanceResource::impl_resource_read(QuentaReceivedRequest& request)
{
    std::vector<uint64_t> rscIds;
    request.getArg("rscIds", rscIds);
    ResourceReadResult result;
    for (uint64_t rscId : rscIds) {
        if (rscId >= resources_.size())
            throw QuentaErrorExceptionString(E_unknown_resource_id, "Unknown resource id.", "");
        readInto(resources_[rscId], result);
    }
    PersistPSH<QuentaU64JsonWriter, ResourceReadResult>::persist(request.startOkResponse(), result);
    answer(request);
}

void QuentaInstanceResource::impl_resource_write(QuentaReceivedRequest& request)
{
    std::vector<uint64_t> rscIds, data;
    std::vector<std::string> strings;
    request.getArg("rscIds", rscIds);
    request.getArg("data", data);
    request.getOptionalArg("strings", strings);
    ResourceWriteResult result;
    size_t word = 0, string = 0;
    for (uint64_t rscId : rscIds) {
        if (rscId >= resources_.size())
            throw QuentaErrorExceptionString(E_unknown_resource_id, "Unknown resource id.", "");
        const ResourceInfoAndAccess& resource = resources_[rscId];
        const std::string& type = resource.info.type;
        ResourceWriteValue value;
        uint64_t words = 0;
        if (type == "string") {
            if (string >= strings.size())
                throw QuentaErrorExceptionString(E_data_size_error, "Not enough strings for specified resources.", "");
            value.string = &strings[string];
        } else if (type != "noValue") {
            words = wordsOf(resource.info.bitWidth);
            if (data.size() - word < words)
                throw QuentaErrorExceptionString(E_data_size_error, "Not enough data for specified resources.", "");
            value.data = data.data() + word;
        }
        const QuentaErrorCode code = resource.write(resource.info, value);
        instance_->notifyStateChanged();
        if (code != E_ok) {
            result.error.push_back(rscId);
            result.error.push_back(static_cast<uint64_t>(static_cast<int64_t>(code)));
        }
        if (type == "string")
            ++string;
        else
            word += words;
    }
    PersistPSH<QuentaU64JsonWriter, ResourceWriteResult>::persist(request.startOkResponse(), result);
    answer(request);
}

}  // namespace r0main
}  // namespace quenta
